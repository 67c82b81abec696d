// provider_loader.h: loads the provider the way a host does (dlopen, then the
// entry registered under "vok8kjem") and unloads it again, so that every test
// starts with a freshly loaded library and empty factory caches.
#ifndef VOK_TESTS_PROVIDER_LOADER_H
#define VOK_TESTS_PROVIDER_LOADER_H

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jem_test.h"
#include "vokkry.h"
#include "vokkryattachinfo.h"
#include "voklibrarymanager.h"
#include "voktrace.h"
#include "vok_test_trace.h"

namespace providertest {

inline const char kRegisteredName[] = "vok8kjem";
inline const std::string kLibDir = VOK_LIB_DIR;
// The provider as shipped, and the same sources linked to the scriptable
// engine build.
inline const std::string kShippedProvider = kLibDir + "/libvok8kjem_64.so";
inline const std::string kTestEngineProvider = kLibDir + "/libvok8kjem_testengine_64.so";
inline const std::string kTestEngine = kLibDir + "/libvok8jems_test_64.so";

// The controls of the scriptable engine, looked up at run time so that a test
// binary links neither engine.
struct EngineControls {
  void* handle = nullptr;
  long (*calls)(const char*) = nullptr;
  void (*reset)() = nullptr;
  void (*failFipsStartup)(int) = nullptr;
  int (*scriptRet)(const char*, long, unsigned long) = nullptr;
  int (*script)(const char*, const JEM_TEST_Script*) = nullptr;

  // Keeps the engine loaded for the controls' lifetime, so call counts
  // survive the provider's unload.
  EngineControls() {
    handle = dlopen(kTestEngine.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return;
    calls = reinterpret_cast<long (*)(const char*)>(dlsym(handle, "JEM_TEST_calls"));
    reset = reinterpret_cast<void (*)()>(dlsym(handle, "JEM_TEST_reset"));
    failFipsStartup = reinterpret_cast<void (*)(int)>(dlsym(handle, "JEM_TEST_fail_fips_startup"));
    scriptRet = reinterpret_cast<int (*)(const char*, long, unsigned long)>(dlsym(handle, "JEM_TEST_script_ret"));
    script = reinterpret_cast<int (*)(const char*, const JEM_TEST_Script*)>(dlsym(handle, "JEM_TEST_script"));
  }
  ~EngineControls() {
    if (reset) reset();
    if (handle) dlclose(handle);
  }
  EngineControls(const EngineControls&) = delete;
  EngineControls& operator=(const EngineControls&) = delete;
  bool ok() const { return calls && reset && failFipsStartup && scriptRet && script; }
};

// LoadedProvider holds one dlopen of a provider file.
class LoadedProvider {
 public:
  explicit LoadedProvider(const std::string& file) : m_handle(dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL)) {}
  ~LoadedProvider() { unload(); }
  LoadedProvider(const LoadedProvider&) = delete;
  LoadedProvider& operator=(const LoadedProvider&) = delete;

  bool loaded() const { return m_handle != nullptr; }
  void* handle() const { return m_handle; }
  // unload closes the library; returns dlclose's result (0 on success).
  int unload() {
    if (m_handle == nullptr) return 0;
    const int rc = dlclose(m_handle);
    m_handle = nullptr;
    return rc;
  }

  static VOKLibraryEntry entry() { return VOKLibraryManager::getLibEntry(VOKString(kRegisteredName)); }
  // cached asks the entry with null arguments: a library-owned factory.
  static VOKKRYAlgorithmFactory* cached() { return static_cast<VOKKRYAlgorithmFactory*>(entry()(nullptr)); }
  // make asks the entry with attach settings: a factory the caller owns.
  static VOKKRYAlgorithmFactory* make(VOKKRYAttachInfo::JEM& info) {
    return static_cast<VOKKRYAlgorithmFactory*>(entry()(&info));
  }

 private:
  void* m_handle;
};

// Attach settings with every value at its default.
inline VOKKRYAttachInfo::JEM settings(bool fips, int prng = 0) {
  return VOKKRYAttachInfo::JEM(false, fips, false, prng, 0, 0, false, nullptr, nullptr, false, false);
}

// TraceCapture keeps every trace record written while it lives.
class TraceCapture : public voktest::TraceSession {
 public:
  using voktest::TraceSession::TraceSession;
  // count returns how many records of |level| carry |text|.
  size_t count(unsigned int level, const std::string& text) const {
    size_t n = 0;
    for (const VOKTraceRecord& r : records())
      if (r.level == level && r.text == text) ++n;
    return n;
  }
};

}  // namespace providertest

#endif  // VOK_TESTS_PROVIDER_LOADER_H
