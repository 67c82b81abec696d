// Random data: the old generator's reseed rules under a test clock, the
// dedicated generator and its fork reseed, engine seeds and DES keys.
// DES_set_odd_parity is the independent answer for the parity test.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "binding_test_util.h"

#include <openssl/des.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <thread>

using namespace bindingtest;

namespace {

std::atomic<time_t> g_now{1700000000};
time_t testClock(time_t* out) {
  time_t t = g_now.load();
  if (out != nullptr) *out = t;
  return t;
}

class BindingRandom : public BindingTest {
 protected:
  void SetUp() override {
    BindingTest::SetUp();
    previous_ = JEMKRYAPI::setTimeFunction(&testClock);
  }
  void TearDown() override {
    JEMKRYAPI::setTimeFunction(previous_);
    BindingTest::TearDown();
  }
  JEMKRYGlobalLockSet& set() { return *JEMKRYAPI::getGlobalLockSet(); }
  // Brings the old generator to a fresh seed at the test clock's now.
  void reseedNow(JEMKRYAPI& api) {
    api.seedRandomNumberGenerator(VOKASNCBuffer());
    ASSERT_EQ(set().callCount, 0);
    ASSERT_EQ(set().lastSeedTime, g_now.load());
  }
  JEMKRYAPI::TimeFunction previous_ = nullptr;
};

TEST_F(BindingRandom, OldGeneratorReseedsAfter300Requests) {
  auto api = startStandard(-1);
  JEM_TEST_reset();
  reseedNow(*api);
  EXPECT_EQ(calls("JEM_RAND_seed"), 1);
  for (int i = 1; i <= 300; ++i) {
    VOKBuffer b = api->generateRandomData(i % 3);
    EXPECT_EQ(b.getLength(), static_cast<unsigned>(i % 3));
    EXPECT_TRUE(b.isSensitiveData());
  }
  EXPECT_EQ(set().callCount, 300);
  EXPECT_EQ(calls("JEM_RAND_seed"), 1);
  long draws = calls("JEM_RAND_bytes");
  EXPECT_EQ(draws, 200);  // zero-length requests draw nothing
  // Request 301 reseeds with 16 fresh bytes and records no time.
  g_now += 5;
  api->generateRandomData(4);
  EXPECT_EQ(calls("JEM_RAND_seed"), 2);
  EXPECT_EQ(calls("JEM_RAND_bytes"), draws + 2);
  EXPECT_EQ(set().callCount, 0);
  EXPECT_EQ(set().lastSeedTime, g_now.load());
}

TEST_F(BindingRandom, OldGeneratorReseedsWhenTheLastSeedIsOld) {
  auto api = startStandard(-1);
  JEM_TEST_reset();
  reseedNow(*api);
  g_now += 300;
  api->generateRandomData(8);
  EXPECT_EQ(calls("JEM_RAND_seed"), 1);
  EXPECT_EQ(set().callCount, 1);
  g_now += 1;  // 301 seconds after the seed
  api->generateRandomData(8);
  EXPECT_EQ(calls("JEM_RAND_seed"), 2);
  EXPECT_EQ(set().callCount, 0);
  // A clock set back reseeds as well.
  g_now -= 10;
  api->generateRandomData(0);
  EXPECT_EQ(calls("JEM_RAND_seed"), 3);
}

TEST_F(BindingRandom, FailedReseedLeavesTheStateAndIsRetried) {
  auto api = startStandard(-1);
  reseedNow(*api);
  api->generateRandomData(1);
  g_now += 1000;
  JEM_TEST_reset();
  scriptRet("JEM_RAND_bytes", 0, 8);
  VOKJEMException e = jemFailure([&] { api->generateRandomData(16); });
  EXPECT_EQ(e.getCode(), 572009);
  EXPECT_EQ(e.getFunctionName(), "JEM_RAND_bytes");
  EXPECT_EQ(calls("JEM_RAND_seed"), 0);
  EXPECT_EQ(set().callCount, 1);
  EXPECT_EQ(set().lastSeedTime, g_now.load() - 1000);
  // The lock is free again and the next request reseeds.
  api->generateRandomData(16);
  EXPECT_EQ(calls("JEM_RAND_seed"), 1);
  // A failing draw of the request itself.
  scriptRet("JEM_RAND_bytes", 0, 8);
  EXPECT_EQ(jemFailure([&] { api->generateRandomData(16); }).getFunctionName(), "JEM_RAND_bytes");
}

TEST_F(BindingRandom, SeedingRestartsTheCount) {
  auto api = startStandard(-1);
  reseedNow(*api);
  api->generateRandomData(1);
  api->generateRandomData(1);
  EXPECT_EQ(set().callCount, 2);
  JEM_TEST_reset();
  g_now += 3;
  api->seedRandomNumberGenerator(VOKASNCBuffer("seed", 4));
  EXPECT_EQ(calls("JEM_RAND_seed"), 1);
  EXPECT_EQ(set().callCount, 0);
  EXPECT_EQ(set().lastSeedTime, g_now.load());
}

TEST_F(BindingRandom, SeedLongerThanTheEngineTakesIsRefused) {
  auto api = startStandard(-1);
  reseedNow(*api);
  api->generateRandomData(1);
  JEM_TEST_reset();
  // The refusal comes before a byte is read, so a short buffer stands in
  // for a seed of 2^31 bytes.
  unsigned char seed[4] = {1, 2, 3, 4};
  VOKJEMException e = jemFailure(
      [&] { api->seedRandomNumberGenerator(VOKASNCBuffer(seed, 0x80000000u)); });
  EXPECT_EQ(e.getCode(), 572009);
  EXPECT_FALSE(e.hasEngineDetail());
  EXPECT_EQ(calls("JEM_RAND_seed"), 0);
  // Nothing was mixed in, so the reseed state is as it was.
  EXPECT_EQ(set().callCount, 1);
  // The lock was given back.
  api->seedRandomNumberGenerator(VOKASNCBuffer(seed, 4));
  EXPECT_EQ(calls("JEM_RAND_seed"), 1);
}

TEST_F(BindingRandom, DedicatedGenerator) {
  for (int prng : {0, 1, 2}) {
    SCOPED_TRACE(prng);
    auto api = startStandard(prng);
    ASSERT_NE(api->getAttrs()->rngCtx, nullptr);
    JEM_TEST_reset();
    TraceCapture trace;
    VOKBuffer none = api->generateRandomData(0);
    EXPECT_EQ(none.getLength(), 0u);
    EXPECT_EQ(calls("JEM_RNG_Generate"), 0);
    EXPECT_TRUE(trace.has(kJEMKRYTraceInfo, "Using JEM_RNG_Generate"));
    // An empty request makes no fork check.
    EXPECT_EQ(trace.count(kJEMKRYTraceEntry, "JEMKRYAPIAttrs::getPID"), 0u);
    VOKBuffer a = api->generateRandomData(32);
    VOKBuffer b = api->generateRandomData(32);
    // Each draw compares the recorded process id, traced like every method.
    EXPECT_EQ(trace.count(kJEMKRYTraceEntry, "JEMKRYAPIAttrs::getPID"), 2u);
    EXPECT_TRUE(trace.balanced());
    EXPECT_EQ(a.getLength(), 32u);
    EXPECT_TRUE(a.isSensitiveData());
    EXPECT_NE(toHex(a), toHex(b));
    EXPECT_EQ(calls("JEM_RNG_Generate"), 2);
    EXPECT_EQ(calls("JEM_RAND_bytes"), 0);
    // 4 counts as success; anything else but 2 fails.
    scriptRet("JEM_RNG_Generate", 4);
    api->generateRandomData(8);
    scriptRet("JEM_RNG_Generate", 3, 2);
    VOKJEMException e = jemFailure([&] { api->generateRandomData(8); });
    EXPECT_EQ(e.getCode(), 572009);
    EXPECT_EQ(e.getFunctionName(), "JEM_RNG_Generate");
    EXPECT_EQ(e.getReturnCode(), 3);
    api->generateRandomData(8);  // the mutex was released
  }
}

TEST_F(BindingRandom, OtherSelectionsUseTheOldGenerator) {
  for (int prng : {3, -2, -1}) {
    SCOPED_TRACE(prng);
    auto api = startStandard(prng);
    EXPECT_EQ(api->getAttrs()->rngCtx, nullptr);
    JEM_TEST_reset();
    TraceCapture trace;
    EXPECT_EQ(api->generateRandomData(20).getLength(), 20u);
    EXPECT_FALSE(trace.has(kJEMKRYTraceInfo, "Using JEM_RNG_Generate"));
    EXPECT_GE(calls("JEM_RAND_bytes"), 1);
    EXPECT_EQ(calls("JEM_RNG_Generate"), 0);
  }
}

TEST_F(BindingRandom, LengthsAboveIntMaxAreRefused) {
  auto api = startStandard(1);
  for (unsigned long n : {static_cast<unsigned long>(INT_MAX) + 1, ULONG_MAX}) {
    EXPECT_EQ(jemFailure([&] { api->generateRandomData(n); }).getCode(), 572009);
    EXPECT_EQ(jemFailure([&] { api->generateSeed(n); }).getCode(), 572009);
  }
}

// Runs |child| in a forked process and returns its exit status.
int inChild(const std::function<int()>& child) {
  pid_t pid = fork();
  if (pid == 0) {
    int rc = 1;
    try {
      rc = child();
    } catch (...) {
      rc = 99;
    }
    _exit(rc);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

TEST_F(BindingRandom, ForkedChildReseedsOnceAndRecordsItsId) {
  auto api = startStandard(1);
  int parentPid = api->getAttrs()->getPID();
  JEM_TEST_reset();
  int rc = inChild([&]() -> int {
    TraceCapture trace;
    api->generateRandomData(0);  // no lock, no fork check
    if (JEM_TEST_calls("JEM_RNG_ReSeed") != 0) return 2;
    api->generateRandomData(16);
    if (JEM_TEST_calls("JEM_RNG_ReSeed") != 1) return 3;
    if (!trace.has(kJEMKRYTraceInfo, "thisPID != d_this->getPID()")) return 4;
    if (api->getAttrs()->getPID() != vok_getpid()) return 5;
    api->generateRandomData(16);
    if (JEM_TEST_calls("JEM_RNG_ReSeed") != 1) return 6;
    // The child's id was stored once, through the traced setter.
    if (trace.count(kJEMKRYTraceEntry, "JEMKRYAPIAttrs::setPID") != 1) return 7;
    if (!trace.balanced()) return 8;
    return 0;
  });
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(api->getAttrs()->getPID(), parentPid);
  api->generateRandomData(16);
  EXPECT_EQ(calls("JEM_RNG_ReSeed"), 0);
}

TEST_F(BindingRandom, FailedForkReseedKeepsTheOldIdAndRetries) {
  auto api = startStandard(1);
  int parentPid = api->getAttrs()->getPID();
  JEM_TEST_reset();
  int rc = inChild([&]() -> int {
    JEM_TEST_script_ret("JEM_RNG_ReSeed", 0, 9);
    try {
      api->generateRandomData(16);
      return 2;
    } catch (const VOKJEMException& e) {
      if (e.getCode() != 572009 || e.getFunctionName() != "JEM_RNG_ReSeed") return 3;
    }
    if (api->getAttrs()->getPID() != parentPid) return 4;
    if (JEM_TEST_calls("JEM_RNG_Generate") != 0) return 5;
    api->generateRandomData(16);
    if (JEM_TEST_calls("JEM_RNG_ReSeed") != 2) return 6;
    if (api->getAttrs()->getPID() != vok_getpid()) return 7;
    return 0;
  });
  EXPECT_EQ(rc, 0);
}

TEST_F(BindingRandom, EngineSeed) {
  auto api = startStandard();
  JEM_TEST_reset();
  VOKBuffer seed = api->generateSeed(48);
  EXPECT_EQ(seed.getLength(), 48u);
  EXPECT_EQ(api->generateSeed(0).getLength(), 0u);
  EXPECT_EQ(calls("JEM_GenerateRandomSeed"), 2);
  scriptStatus("JEM_GenerateRandomSeed", 4, 5, "read failed", 0, false);
  VOKJEMException e = jemFailure([&] { api->generateSeed(16); });
  EXPECT_EQ(e.getCode(), 572009);
  EXPECT_EQ(e.getFunctionName(), "JEM_GenerateRandomSeed");
  EXPECT_EQ(e.getReturnCode(), 4);
  EXPECT_EQ(e.getEngineText(), "read failed JEM_OS_ERROR=5");
}

int parity(unsigned char b) { return __builtin_popcount(b) & 1; }

TEST_F(BindingRandom, DesKeysHaveOddParity) {
  auto api = startStandard(-1);
  reseedNow(*api);
  JEM_TEST_reset();
  VOKBuffer key = api->generateDESKey();
  ASSERT_EQ(key.getLength(), 8u);
  for (unsigned i = 0; i < 8; ++i) EXPECT_EQ(parity(key.getValue()[i]), 1);
  EXPECT_EQ(calls("JEM_DES_random_key"), 1);
  // The empty request before the key counts with the old generator.
  EXPECT_EQ(set().callCount, 1);
  scriptRet("JEM_DES_random_key", 0, 3);
  VOKJEMException e = jemFailure([&] { api->generateDESKey(); });
  EXPECT_EQ(e.getCode(), 572011);
  EXPECT_EQ(e.getFunctionName(), "JEM_DES_random_key");
}

TEST_F(BindingRandom, DesParityAgreesWithLibcrypto) {
  auto api = startStandard();
  Bytes blob(26);
  for (size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<unsigned char>(i * 37 + 11);
  for (unsigned long numKeys : {1ul, 2ul, 3ul}) {
    VOKBuffer out = api->setDESParity(buffer(blob), numKeys);
    ASSERT_EQ(out.getLength(), 8 * numKeys);
    EXPECT_TRUE(out.isSensitiveData());
    for (unsigned long k = 0; k < numKeys; ++k) {
      DES_cblock block;
      std::memcpy(block, blob.data() + 8 * k, 8);
      DES_set_odd_parity(&block);
      EXPECT_EQ(toHex(out.getValue() + 8 * k, 8), toHex(block, 8));
    }
  }
  JEM_TEST_reset();
  EXPECT_EQ(api->setDESParity(buffer(blob), 0).getLength(), 0u);
  EXPECT_EQ(calls("JEM_DES_set_odd_parity"), 0);
  for (unsigned long numKeys : {4ul, ULONG_MAX / 4, ULONG_MAX}) {
    VOKJEMException e = jemFailure([&] { api->setDESParity(buffer(blob), numKeys); });
    EXPECT_EQ(e.getCode(), 571002);
    EXPECT_EQ(e.getMessage(), "keyBlob not large enough");
  }
}

TEST(BindingRandomConcurrency, ManyThreadsDrawFromBothGenerators) {
  JEM_TEST_reset();
  // One start-up per mode: the old generator in FIPS mode, the dedicated one
  // in standard mode.
  Settings fips;
  fips.fipsMode = true;
  fips.prngSelection = -1;
  auto old = start(fips);
  auto dedicated = startStandard(1);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      JEMKRYAPI mine(t % 2 ? *old : *dedicated);
      for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(mine.generateRandomData(16).getLength(), 16u);
        if (i % 50 == 0) mine.seedRandomNumberGenerator(VOKASNCBuffer("s", 1));
      }
    });
  }
  for (std::thread& t : threads) t.join();
  JEMKRYGlobalLockSet* set = JEMKRYAPI::getGlobalLockSet();
  ASSERT_NE(set, nullptr);
  VOKMutexLock guard(set->rngMutex);
  EXPECT_LE(set->callCount, 300);
}

}  // namespace

// The old generator's reseed input: the 16 fresh bytes it drew, then the
// 300 request times since the last seed as 64-bit numbers in the order the
// requests came, 2416 bytes in all.
TEST_F(BindingRandom, ReseedMixesFreshBytesThenTheRequestTimes) {
  auto api = startStandard(-1);
  reseedNow(*api);
  const time_t t0 = g_now.load();
  for (int i = 0; i < 300; ++i) {
    g_now = t0 + i;
    api->generateRandomData(1);
  }
  JEM_TEST_reset();
  g_now = t0 + 300;  // not yet too old: the count triggers this reseed
  api->generateRandomData(0);
  ASSERT_EQ(calls("JEM_RAND_seed"), 1);
  ASSERT_EQ(calls("JEM_RAND_bytes"), 1) << "only the fresh bytes are drawn";
  unsigned char fresh[16];
  ASSERT_EQ(JEM_TEST_captured("JEM_RAND_bytes", fresh, sizeof fresh), 16);
  std::vector<unsigned char> seed(4096);
  const long n = JEM_TEST_captured("JEM_RAND_seed", seed.data(), static_cast<long>(seed.size()));
  ASSERT_EQ(n, 16 + 300 * 8);
  EXPECT_EQ(toHex(seed.data(), 16), toHex(fresh, 16));
  for (int i = 0; i < 300; ++i) {
    int64_t t = 0;
    std::memcpy(&t, seed.data() + 16 + 8 * i, sizeof t);
    EXPECT_EQ(t, static_cast<int64_t>(t0 + i)) << i;
  }
}

// A weak key drawn by the engine is refused and drawn again, as often as it
// comes: the key returned is never weak and has odd parity (libcrypto's
// DES_is_weak_key and DES_check_key_parity are the answer); a generator that
// only ever gives weak keys ends in 572011.
TEST_F(BindingRandom, WeakDesKeysAreDrawnAgain) {
  auto api = startStandard();
  for (long weak : {0L, 3L, 15L}) {
    SCOPED_TRACE(weak);
    JEM_TEST_reset();
    scriptRet("JEM_DES_random_key:draw", weak);
    scriptRet("JEM_DES_random_key:draw", (weak + 1) % 16);
    VOKBuffer key = api->generateDESKey();
    ASSERT_EQ(key.getLength(), 8u);
    DES_cblock block;
    std::memcpy(block, key.getValue(), 8);
    EXPECT_EQ(DES_is_weak_key(&block), 0);
    EXPECT_EQ(DES_check_key_parity(&block), 1);
    EXPECT_EQ(calls("JEM_DES_random_key:draw"), 3) << "two weak draws, then a good one";
    EXPECT_TRUE(key.isSensitiveData());
  }
  JEM_TEST_Script always{};
  always.ret = 1;
  always.outCount = -1;
  always.repeat = -1;
  ASSERT_EQ(JEM_TEST_script("JEM_DES_random_key:draw", &always), 1);
  VOKJEMException e = jemFailure([&] { api->generateDESKey(); });
  EXPECT_EQ(e.getCode(), 572011);
  EXPECT_EQ(e.getFunctionName(), "JEM_DES_random_key");
  JEM_TEST_reset();
}
