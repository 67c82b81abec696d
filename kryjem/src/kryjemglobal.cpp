// kryjemglobal.cpp: the provider's entry unit: load and unload, the factory
// cache and the exported version texts.
#include "kryjemglobal.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <cstdint>

#include "jemkryalgorithmfactory.h"
#include "jemkryapi.h"
#include "vokexception.h"
#include "vokkry.h"
#include "voklibrarymanager.h"
#include "vokmutex.h"
#include "voktrace.h"

namespace {

const char kSourceFile[] = "./kryjem/src/kryjemglobal";
const char kLibraryName[] = "vok8kjem";

// Trace components: the provider's own records, and the two load-time lines
// that report where the library was loaded from.
constexpr unsigned int kComponent = 0x1000;
constexpr unsigned int kLoadComponent = 0x1;

// Code of an entry argument that is not attach settings.
constexpr int kInvalidArgs = 571002;

// realpath writes at most this many bytes, the terminating zero included.
constexpr size_t kPathBufferSize = 4096;
static_assert(kPathBufferSize >= PATH_MAX, "realpath needs PATH_MAX bytes");

void traceInfo(unsigned int component, int line, const char* text) {
  VOKTrace* trace = VOKTrace::s_defaultTracePtr;
  if (trace && trace->isActive(component, VOK_TRACE_INFO))
    trace->write(component, VOK_TRACE_INFO, kSourceFile, line, text);
}

}  // namespace

// ---- Library-wide objects ------------------------------------------------------
// Built when the library loads, before the objects of every other unit of the
// provider (a lower initialisation priority runs first), and destroyed after
// them in the reverse order. Within this unit they are built in the order of
// their definitions; each registers its destructor as soon as it is built, so
// the constants outlive the KRYJEMGlobal object whose destruction deletes the
// cached factories, and the host's initialisation object outlives them all.
#define VOKKJEM_FIRST __attribute__((init_priority(101)))

namespace {
VOKKJEM_FIRST VOKRUXGlobal s_ruxGlobal;
VOKKJEM_FIRST VOKMutex s_factoryMutex;
}  // namespace

VOKKJEM_FIRST const VOKString s_digestNameMD2("MD2");
VOKKJEM_FIRST const VOKString s_digestNameMD5("MD5");
VOKKJEM_FIRST const VOKString s_digestNameSHA1("SHA1");
VOKKJEM_FIRST const VOKString s_digestNameSHA256("SHA256");
VOKKJEM_FIRST const VOKString s_digestNameSHA384("SHA384");
VOKKJEM_FIRST const VOKString s_digestNameSHA512("SHA512");
VOKKJEM_FIRST const VOKString s_digestNameSHA224("SHA224");
VOKKJEM_FIRST const VOKString s_digestNameSHA3_256("SHA3-256");
VOKKJEM_FIRST const VOKString s_digestNameSHA3_384("SHA3-384");
VOKKJEM_FIRST const VOKString s_digestNameSHA3_512("SHA3-512");
VOKKJEM_FIRST const VOKString s_digestNameSHA3_224("SHA3-224");
VOKKJEM_FIRST const VOKString s_signatureNameRSA_MD2("RSA-MD2");
VOKKJEM_FIRST const VOKString s_signatureNameRSA_MD5("RSA-MD5");
VOKKJEM_FIRST const VOKString s_signatureNameRSA_SHA1("RSA-SHA1");
VOKKJEM_FIRST const VOKString s_signatureNameRSA_SHA256("RSA-SHA256");
VOKKJEM_FIRST const VOKString s_signatureNameRSA_SHA384("RSA-SHA384");
VOKKJEM_FIRST const VOKString s_signatureNameRSA_SHA512("RSA-SHA512");
VOKKJEM_FIRST const VOKString s_signatureNameRSA_SHA224("RSA-SHA224");
VOKKJEM_FIRST const VOKString s_signatureNameRSA_SHA3_256("RSA-SHA3-256");
VOKKJEM_FIRST const VOKString s_signatureNameRSA_SHA3_384("RSA-SHA3-384");
VOKKJEM_FIRST const VOKString s_signatureNameRSA_SHA3_512("RSA-SHA3-512");
VOKKJEM_FIRST const VOKString s_signatureNameRSA_SHA3_224("RSA-SHA3-224");
VOKKJEM_FIRST const VOKString s_dsaDigestNameSHA1("SHA1");
VOKKJEM_FIRST const VOKString s_dsaDigestNameSHA256("SHA256");
VOKKJEM_FIRST const VOKString s_signatureNameRSASSAPSS("RSASSAPSS");

namespace {

// Number of live KRYJEMGlobal objects. Only the loading and unloading thread
// touches it, during static construction and destruction.
int64_t s_initCount = 0;

// The canonical path of the library file as found while it loads. The loader
// reports a library opened through a relative path by that relative name,
// which a later change of the working directory would resolve to another
// file or to nothing; the path found at load, while the directory is still
// the one the host opened the library from, stays right. Written once by init,
// before the host can call anything of the library.
char s_loadedFromPath[kPathBufferSize];

// The cached factories, owned by the library. A slot is written once, under
// s_factoryMutex, after its factory is fully built, and read without the
// mutex: the store releases and the unlocked loads acquire, so a thread that
// sees a factory also sees it complete. Constant-initialised, so they are
// valid before any constructor of the library runs.
std::atomic<VOKKRYAlgorithmFactory*> s_fipsFactory{nullptr};
std::atomic<VOKKRYAlgorithmFactory*> s_nonFipsFactory{nullptr};

using FactorySlot = std::atomic<VOKKRYAlgorithmFactory*>;

// getCachedAlgorithmFactory returns the factory in |slot|, first making it
// from |info| when the slot is empty. A failed construction propagates and
// leaves the slot empty, so the next call tries again.
VOKKRYAlgorithmFactory* getCachedAlgorithmFactory(FactorySlot* slot, const VOKKRYAttachInfo::JEM* info) {
  VOKTraceScope scope(kComponent, kSourceFile, __LINE__, "getCachedAlgorithmFactory");
  if (VOKKRYAlgorithmFactory* cached = slot->load(std::memory_order_acquire)) return cached;
  VOKMutexLock lock(s_factoryMutex);
  VOKKRYAlgorithmFactory* factory = slot->load(std::memory_order_relaxed);
  if (factory == nullptr) {
    if (info->inFIPSMode())
      factory = new JEMFIPSKRYAlgorithmFactory(*info);
    else
      factory = new JEMKRYAlgorithmFactory(*info);
    slot->store(factory, std::memory_order_release);
  }
  return factory;
}

void deleteCachedFactory(FactorySlot* slot) {
  delete slot->exchange(nullptr, std::memory_order_acq_rel);
}

void init() {
  VOKTraceScope scope(kComponent, kSourceFile, __LINE__, "init");
  VOKLibraryManager::addLibEntry(VOKString(kLibraryName), &KRYJEMGlobal::libraryFunction);
  JEMKRYAPI::globalLockSet(1);
  if (char* path = vokkjem_loaded_from()) {
    memcpy(s_loadedFromPath, path, strlen(path) + 1);
    traceInfo(kLoadComponent, __LINE__, path);
    free(path);
  } else {
    traceInfo(kLoadComponent, __LINE__, "Could not determine where Kry JEM was loaded from");
  }
}

// fini takes no lock: the host must not call the entry or use a cached
// factory while the library unloads. The binding's use counters and lock-set
// count are constant-initialised atomics, alive through all of unload, so the
// factories' bindings can still shut their engine contexts down here.
void fini() {
  VOKTraceScope scope(kComponent, kSourceFile, __LINE__, "fini");
  VOKLibraryManager::removeLibEntries(&KRYJEMGlobal::libraryFunction);
  deleteCachedFactory(&s_nonFipsFactory);
  deleteCachedFactory(&s_fipsFactory);
  JEMKRYAPI::globalLockSet(0);
}

VOKKJEM_FIRST KRYJEMGlobal s_kryjemGlobal;

}  // namespace

KRYJEMGlobal::KRYJEMGlobal() {
  VOKTraceScope scope(kComponent, kSourceFile, __LINE__, "KRYJEMGlobal::ctor");
  if (++s_initCount == 1) init();
}

KRYJEMGlobal::~KRYJEMGlobal() {
  VOKTraceScope scope(kComponent, kSourceFile, __LINE__, "KRYJEMGlobal::dtor");
  if (--s_initCount == 0) fini();
}

void* KRYJEMGlobal::libraryFunction(void* args) {
  VOKTraceScope scope(kComponent, kSourceFile, __LINE__, "KRYJEMGlobal::libraryFunction");
  if (args != nullptr) {
    const VOKKRYAttachInfo* attach = static_cast<const VOKKRYAttachInfo*>(args);
    if (!attach->isKindOf(VOKKRYAttachInfo::JEM::getClassName()))
      throw VOKJEMException(kSourceFile, __LINE__, kInvalidArgs, "args is invalid");
    const VOKKRYAttachInfo::JEM* info = static_cast<const VOKKRYAttachInfo::JEM*>(attach);
    const bool fips = info->inFIPSMode();
    VOKKRYAlgorithmFactory* copy =
        getCachedAlgorithmFactory(fips ? &s_fipsFactory : &s_nonFipsFactory, info)->duplicate();
    if (fips) traceInfo(kComponent, __LINE__, "Using FIPS mode JEM crypto algorithm factory");
    return copy;
  }

  if (VOKKRYAlgorithmFactory* cached = s_fipsFactory.load(std::memory_order_acquire)) return cached;
  try {
    const VOKKRYAttachInfo::JEM fipsSettings(false, true, false, 0, 0, 0, false, nullptr, nullptr, false, false);
    return getCachedAlgorithmFactory(&s_fipsFactory, &fipsSettings);
  } catch (...) {
    traceInfo(kComponent, __LINE__, "No FIPS mode JEM crypto algorithm factory, trying Non FIPS");
  }
  if (VOKKRYAlgorithmFactory* cached = s_nonFipsFactory.load(std::memory_order_acquire)) return cached;
  const VOKKRYAttachInfo::JEM standardSettings(false, false, false, 0, 0, 0, false, nullptr, nullptr, false, false);
  return getCachedAlgorithmFactory(&s_nonFipsFactory, &standardSettings);
}

// ---- Exports -------------------------------------------------------------------------

extern "C" char* vokkjem_loaded_from(void) {
  // The loader is asked about an address that only this library holds: the
  // exported function's address can be the host's own (a program built
  // without PIE that takes it gets a stub in its own image), and so can any
  // symbol the host interposes.
  Dl_info info;
  if (dladdr(static_cast<const void*>(s_loadedFromPath), &info) == 0 || info.dli_fname == nullptr)
    return nullptr;
  char resolved[kPathBufferSize];
  const char* path = resolved;
  if (info.dli_fname[0] != '/' && s_loadedFromPath[0] != '\0')
    path = s_loadedFromPath;
  else if (realpath(info.dli_fname, resolved) == nullptr)
    return nullptr;
  const size_t length = strlen(path);
  char* copy = static_cast<char*>(malloc(length + 1));
  if (copy == nullptr) return nullptr;
  memcpy(copy, path, length + 1);
  return copy;
}

#define VOKKJEM_LEGAL_NOTICE \
  "Copyright (c) 2026 the vok8kjem project authors. All rights reserved."

extern "C" const char vokkjem_LegalNotice[] = VOKKJEM_LEGAL_NOTICE;

extern "C" const char vokkjem_SCCSInfo[] =
    "CompanyName\tthe vok8kjem project\n"
    "LegalTrademarks\tnone\n"
    "FileDescription\tJEM cryptographic provider for the KRY algorithm layer\n"
    "FileVersion\t1.0.0\n"
    "InternalName\tvok8kjem\n"
    "LegalNotice\t" VOKKJEM_LEGAL_NOTICE "\n"
    "FileName\tlibvok8kjem_64.so\n"
    "ProductName\tvok8kjem\n"
    "ProductVersion\t1.0.0\n";
