// jemkryapiinternal.h: what the source files of the engine binding share
// (kryjem/src/jemkryapi/*.cpp): the shared constants and text helpers, the
// owners of engine objects and the ASN.1 check. jemkryapi.h stays the face
// of the binding; nothing outside the binding includes this header.
//
// One file per family: startup.cpp (the handle, start-up, shut-down, lock set),
// status.cpp (status records, texts, exceptions), digest.cpp, cipher.cpp,
// base64.cpp, random.cpp, records.cpp (ASN.1 records), rsa.cpp,
// signature.cpp, dh.cpp, dsa.cpp, ec.cpp, versioncheck.cpp. The family files
// build on the start-up, status and records files, never the reverse.
#ifndef VOK_KRYJEM_JEMKRYAPIINTERNAL_H
#define VOK_KRYJEM_JEMKRYAPIINTERNAL_H

#include "jemkryapi.h"
#include "kryjemglobal.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>

// A non-zero ASN.1 toolkit code becomes a VOKASNException raised at the
// calling line.
#define ASN_CHECK(expr) JEMKRYAPI::checkASN(__LINE__, (expr))

namespace jemkryapi_internal {

// ---- Start-up and status -------------------------------------------------------

inline constexpr int kPathBufferSize = 4096;
inline constexpr int kValueBufferSize = 4096;
// The mode bit of a status record that marks the FIPS mode.
inline constexpr int kFipsModeBit = 1;

// Engine attribute ids used by the start-up.
inline constexpr int kAttrFipsApprovedMode = 0;
inline constexpr int kAttrInstallPath = 1;
inline constexpr int kAttrVersion = 2;
inline constexpr int kAttrRandomGenerator = 9;
inline constexpr int kAttrSeedGenerator = 10;
inline constexpr int kAttrCpuCapabilityMask = 14;
inline constexpr int kAttrRngInstances = 15;
inline constexpr int kAttrActiveLibs = 52;

// A text the engine wrote into a buffer of |size| bytes; never reads past
// it, and a null text is empty.
inline VOKString boundedText(const char* text, size_t size) {
  if (text == nullptr) return VOKString("");
  return VOKString(text, strnlen(text, size));
}

inline VOKString decimal(long long value) { return VOKUtility::numToString(value); }

// The clock of the old generator's reseed rules (JEMKRYAPI::setTimeFunction).
time_t now();

// The largest DH or DSA size, in bits, that key generation takes. The
// engine refuses larger ones anyway, and the random draw before it takes as
// many bytes as the size has bits.
inline constexpr unsigned long kMaxFieldBits = 10000;

// ---- Bounds of the engine's Update and Final calls -------------------------------

inline constexpr uint64_t kMaxBufferLength = UINT32_MAX;

// fits reports whether a buffer of |length| bytes can take |extra| more
// without its 32-bit length overflowing.
inline bool fits(uint64_t length, uint64_t extra) { return length + extra <= kMaxBufferLength; }

// hasRoom reports whether |out| has at least |most| bytes free beyond its
// content: what an engine Update or Final may write at its end.
inline bool hasRoom(const VOKASNBuffer& out, uint64_t most) {
  return out.length <= out.capacity() && out.capacity() - out.length >= most;
}

// The engine takes input lengths and reports counts as int: a larger
// 32-bit length would reach it negative and be dropped without a word.
inline constexpr uint64_t kMaxEngineLength = INT_MAX;
inline bool fitsEngine(uint64_t length) { return length <= kMaxEngineLength; }

// appendFrom runs one engine Update or Final that writes at the end of |out|
// and adds the count it reports to the length, before its result is looked
// at (a failing call may have reported a count too). Returns the result.
template <class Call>
int appendFrom(VOKASNBuffer& out, Call&& call) {
  int count = 0;
  int rc = call(out.data + out.length, &count);
  if (count > 0) out.length += static_cast<unsigned>(count);
  return rc;
}

// ---- Engine objects and ASN.1 values -------------------------------------------

// EngineObject owns one engine object of type T, released with Free on
// the context that made it unless it was handed on first.
template <class T, void (*Free)(JEM_CTX*, T*)>
class EngineObject {
 public:
  explicit EngineObject(JEM_CTX* ctx, T* object = nullptr) : ctx_(ctx), p(object) {}
  ~EngineObject() { reset(); }
  EngineObject(const EngineObject&) = delete;
  EngineObject& operator=(const EngineObject&) = delete;

  // reset releases the object now.
  void reset() {
    if (p != nullptr) Free(ctx_, p);
    p = nullptr;
  }
  // release hands the object on; the holder forgets it.
  T* release() {
    T* q = p;
    p = nullptr;
    return q;
  }

 private:
  JEM_CTX* ctx_;

 public:
  T* p;
};

using RSAHolder = EngineObject<JEM_RSA, JEM_RSA_free>;
using DHHolder = EngineObject<JEM_DH, JEM_DH_free>;
using BNHolder = EngineObject<JEM_BIGNUM, JEM_BN_clear_free>;
using DSAHolder = EngineObject<JEM_DSA, JEM_DSA_free>;
using PKeyCtxHolder = EngineObject<JEM_EVP_PKEY_CTX, JEM_EVP_PKEY_CTX_free>;
using PKeyHolder = EngineObject<JEM_EVP_PKEY, JEM_EVP_PKEY_free>;
using GroupHolder = EngineObject<JEM_EC_GROUP, JEM_EC_GROUP_free>;

// copyByDER makes |to| a copy of |from| through its DER encoding.
void copyByDER(const VOKASNObject& from, VOKASNObject& to);

}  // namespace jemkryapi_internal

#endif  // VOK_KRYJEM_JEMKRYAPIINTERNAL_H
