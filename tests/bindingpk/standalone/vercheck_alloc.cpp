// The version check's engine context is cleaned up on every path, also when
// an allocation fails inside the check and the failure is no VOKException:
// each allocation the check makes in this program is failed in turn.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "jem_test.h"
#include "jemkryapi.h"

#if defined(__SANITIZE_ADDRESS__)
#define VOK_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VOK_SANITIZED 1
#endif
#endif

namespace {

// Allocations made from this program's own code (the binding is linked in)
// count down while armed; the one that reaches zero fails. Those of the
// engine and the host libraries never fail, so the engine's own state stays
// whole.
std::atomic<long> g_countdown{0};
std::atomic<long> g_failed{0};

bool fromThisProgram(void* caller) {
  static void* base = [] {
    Dl_info self{};
    dladdr(reinterpret_cast<void*>(&fromThisProgram), &self);
    return self.dli_fbase;
  }();
  Dl_info info{};
  return dladdr(caller, &info) != 0 && info.dli_fbase == base;
}

void* allocate(std::size_t n, void* caller) {
  if (g_countdown.load() > 0 && fromThisProgram(caller) && --g_countdown == 0) {
    ++g_failed;
    throw std::bad_alloc();
  }
  void* p = std::malloc(n != 0 ? n : 1);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

void* operator new(std::size_t n) { return allocate(n, __builtin_return_address(0)); }
void* operator new[](std::size_t n) { return allocate(n, __builtin_return_address(0)); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

void scriptAttachFailure() {
  JEM_TEST_Script s{};
  s.ret = 2;
  s.majRC = 2;
  s.minRC = 11;
  s.text = "scripted";
  s.outCount = -1;
  s.repeat = 1;
  ASSERT_EQ(JEM_TEST_script("JEM_Attach", &s), 1);
}

TEST(VersionCheckAllocation, EveryFailedAllocationLeavesNoContext) {
#if defined(VOK_SANITIZED)
  GTEST_SKIP() << "the sanitizer's allocator replaces operator new";
#endif
  for (bool attachFails : {false, true}) {
    SCOPED_TRACE(attachFails ? "attach fails" : "attach works");
    long failures = 0;
    for (long k = 1; k < 2000; ++k) {
      JEM_TEST_reset();
      if (attachFails) scriptAttachFailure();
      g_failed = 0;
      g_countdown = k;
      bool threw = false;
      try {
        std::string report = JEMKRYAPI::vokVerCheckJem("/opt/x/lib/libx.so", "1.2.0", 1);
      } catch (const std::bad_alloc&) {
        threw = true;
      }
      g_countdown = 0;
      EXPECT_EQ(JEM_TEST_calls("JEM_Cleanup"), JEM_TEST_calls("JEM_Init")) << "allocation " << k;
      if (g_failed == 0) break;  // every allocation of the check has been failed once
      failures += threw;
    }
    EXPECT_GT(failures, 0) << "some failed allocation reached the caller";
  }
}

}  // namespace
