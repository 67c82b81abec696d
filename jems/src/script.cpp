// script.cpp: the test build's scripting of entry-point results, and the
// helpers that apply a script (compiled in both builds; the shipped build
// never has a script to apply).
#include "core.h"

#include <cstdio>
#include <cstring>

#if defined(JEM_TEST_HOOKS)
#include "jem_test.h"

#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#endif

namespace jem {

void script_status(const Script& s, JEMStatus* status) {
  if (status != nullptr) {
    status->majRC = s.majRC;
    status->minRC = s.minRC;
    std::snprintf(status->description, sizeof status->description, "%s", s.text);
    status->mode = s.mode;
  }
}

void script_value(const Script& s, void* buffer, int length) {
  if (buffer == nullptr || length <= 0 || s.valueLength <= 0) return;
  const int n = s.valueLength < length ? s.valueLength : length;
  std::memcpy(buffer, s.value, static_cast<size_t>(n));
}

#if defined(JEM_TEST_HOOKS)
namespace {

struct Pending {
  Script script;
  long left;  // calls still covered; -1 = until reset
};

struct Entry {
  long calls = 0;
  std::deque<Pending> scripts;
};

// Set when the registry is destroyed. A program that links the provider
// statically frees the provider's cached objects at exit, after this
// registry (made at first use) is already gone; their engine calls then run
// unscripted instead of touching freed maps.
std::atomic<bool> g_registry_gone{false};

struct Registry {
  ~Registry() { g_registry_gone.store(true); }
  std::mutex mu;
  std::map<std::string, Entry, std::less<>> entries;
  std::map<std::string, std::string, std::less<>> captured;
  bool failFips = false;
};

Registry& registry() {
  // An object, not a leaked pointer: the test engine is loaded and unloaded
  // by tests, and a pointer lost at unload would be reported as a leak. Users
  // of the engine that outlive it find g_registry_gone set.
  static Registry r;
  return r;
}

}  // namespace

bool script_take(const char* func, Script* out) {
  if (g_registry_gone.load()) return false;
  Registry& r = registry();
  {
    std::lock_guard<std::mutex> lock(r.mu);
    Entry& e = r.entries[func];
    ++e.calls;
    if (e.scripts.empty()) return false;
    Pending& p = e.scripts.front();
    *out = p.script;
    if (p.left > 0 && --p.left == 0) e.scripts.pop_front();
  }
  if (out->err != 0) err_push(out->err, func, "scripted error");
  return true;
}

void capture(const char* func, const void* p, size_t n) {
  if (g_registry_gone.load()) return;
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mu);
  r.captured[func] = std::string(static_cast<const char*>(p), p != nullptr ? n : 0);
}

bool test_fips_startup_fails() {
  if (g_registry_gone.load()) return false;
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mu);
  return r.failFips;
}

#else
void capture(const char*, const void*, size_t) {}
bool test_fips_startup_fails() { return false; }
#endif

}  // namespace jem

#if defined(JEM_TEST_HOOKS)
extern "C" {

JEM_EXPORT int JEM_TEST_script(const char* func, const JEM_TEST_Script* script) {
  if (func == nullptr || script == nullptr) return 0;
  jem::Pending p;
  p.script.ret = script->ret;
  p.script.majRC = script->majRC;
  p.script.minRC = script->minRC;
  std::snprintf(p.script.text, sizeof p.script.text, "%s",
                script->text != nullptr ? script->text : "");
  p.script.mode = script->mode;
  p.script.run = script->run != 0;
  p.script.outCount = script->outCount;
  p.script.err = script->err;
  if (script->value != nullptr && script->valueLength > 0) {
    const size_t n = static_cast<size_t>(script->valueLength) < sizeof p.script.value
                         ? static_cast<size_t>(script->valueLength)
                         : sizeof p.script.value;
    std::memcpy(p.script.value, script->value, n);
    p.script.valueLength = static_cast<int>(n);
  }
  p.left = script->repeat < 0 ? -1 : (script->repeat == 0 ? 1 : script->repeat);
  jem::Registry& r = jem::registry();
  std::lock_guard<std::mutex> lock(r.mu);
  r.entries[func].scripts.push_back(p);
  return 1;
}

JEM_EXPORT int JEM_TEST_script_ret(const char* func, long ret, unsigned long err) {
  JEM_TEST_Script s{};
  s.ret = ret;
  s.outCount = -1;
  s.err = err;
  s.repeat = 1;
  return JEM_TEST_script(func, &s);
}

JEM_EXPORT long JEM_TEST_calls(const char* func) {
  if (func == nullptr) return 0;
  jem::Registry& r = jem::registry();
  std::lock_guard<std::mutex> lock(r.mu);
  auto it = r.entries.find(func);
  return it == r.entries.end() ? 0 : it->second.calls;
}

JEM_EXPORT long JEM_TEST_pending(const char* func) {
  if (func == nullptr) return 0;
  jem::Registry& r = jem::registry();
  std::lock_guard<std::mutex> lock(r.mu);
  auto it = r.entries.find(func);
  if (it == r.entries.end()) return 0;
  long n = 0;
  for (const auto& p : it->second.scripts) {
    if (p.left < 0) return -1;
    n += p.left;
  }
  return n;
}

JEM_EXPORT long JEM_TEST_captured(const char* func, unsigned char* buf, long cap) {
  if (func == nullptr) return -1;
  jem::Registry& r = jem::registry();
  std::lock_guard<std::mutex> lock(r.mu);
  auto it = r.captured.find(func);
  if (it == r.captured.end()) return -1;
  const std::string& bytes = it->second;
  if (buf != nullptr && cap > 0) {
    const size_t n = bytes.size() < static_cast<size_t>(cap) ? bytes.size() : static_cast<size_t>(cap);
    std::memcpy(buf, bytes.data(), n);
  }
  return static_cast<long>(bytes.size());
}

JEM_EXPORT void JEM_TEST_reset(void) {
  jem::Registry& r = jem::registry();
  std::lock_guard<std::mutex> lock(r.mu);
  r.entries.clear();
  r.captured.clear();
  r.failFips = false;
}

JEM_EXPORT void JEM_TEST_fail_fips_startup(int on) {
  jem::Registry& r = jem::registry();
  std::lock_guard<std::mutex> lock(r.mu);
  r.failFips = on != 0;
}

}  // extern "C"
#endif
