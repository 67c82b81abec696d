// The entry's factory cache: which factory each argument form hands out, who
// owns it, and when the engine is started.
#include <gtest/gtest.h>

#include "fixture.h"
#include "jem_test.h"
#include "vokexception.h"

namespace providertest {
namespace {

using ProviderCache = FreshProvider;

const char kFipsFallbackLine[] = "No FIPS mode JEM crypto algorithm factory, trying Non FIPS";
const char kFipsFactoryLine[] = "Using FIPS mode JEM crypto algorithm factory";

bool digestsAbc(const VOKKRYAlgorithmFactory& factory) {
  Owned<VOKKRYDigestAlgorithm> sha(factory.make_SHA256_DigestAlgorithm());
  if (!sha) return false;
  static const unsigned char kAbcSha256[] = {0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea, 0x41, 0x41, 0x40,
                                             0xde, 0x5d, 0xae, 0x22, 0x23, 0xb0, 0x03, 0x61, 0xa3, 0x96, 0x17,
                                             0x7a, 0x9c, 0xb4, 0x10, 0xff, 0x61, 0xf2, 0x00, 0x15, 0xad};
  VOKBuffer d = sha->digestData(VOKASNCBuffer("abc", 3));
  return d.compare(VOKASNCBuffer(kAbcSha256, sizeof kAbcSha256)) == 0;
}

TEST_F(ProviderCache, NullArgumentsGiveTheOneCachedFipsFactory) {
  VOKKRYAlgorithmFactory* first = LoadedProvider::cached();
  VOKKRYAlgorithmFactory* second = LoadedProvider::cached();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  EXPECT_EQ(first->getInstanceName(), "JEMFIPSKRYAlgorithmFactory");
  EXPECT_TRUE(first->isKindOf("JEMFIPSKRYAlgorithmFactory"));
  EXPECT_TRUE(first->isKindOf("JEMKRYAlgorithmFactory"));
  EXPECT_TRUE(first->isKindOf("VOKKRYAlgorithmFactory"));
  EXPECT_FALSE(first->isKindOf("VOKKRYAttachInfo"));
  EXPECT_EQ(engine.calls("JEM_Init"), 1);
  EXPECT_TRUE(digestsAbc(*first));
}

TEST_F(ProviderCache, SettingsGiveDistinctCopiesSharingOneEngineContext) {
  VOKKRYAttachInfo::JEM standard = settings(false);
  Owned<VOKKRYAlgorithmFactory> a(LoadedProvider::make(standard));
  Owned<VOKKRYAlgorithmFactory> b(LoadedProvider::make(standard));
  ASSERT_TRUE(a && b);
  EXPECT_NE(a.get(), b.get());
  for (VOKKRYAlgorithmFactory* f : {a.get(), b.get()}) {
    EXPECT_EQ(f->getInstanceName(), "JEMKRYAlgorithmFactory");
    EXPECT_TRUE(f->isKindOf("JEMKRYAlgorithmFactory"));
    EXPECT_FALSE(f->isKindOf("JEMFIPSKRYAlgorithmFactory"));
  }
  EXPECT_EQ(engine.calls("JEM_Init"), 1);
  EXPECT_EQ(settingsOf(a.get()).inFIPSMode(), false);

  // Deleting one copy leaves the other, and the cached factory behind it, working.
  a.reset();
  EXPECT_TRUE(digestsAbc(*b));
  Owned<VOKKRYAlgorithmFactory> c(LoadedProvider::make(standard));
  ASSERT_TRUE(c);
  EXPECT_TRUE(digestsAbc(*c));
  EXPECT_EQ(engine.calls("JEM_Init"), 1);
  EXPECT_EQ(engine.calls("JEM_Cleanup"), 0);

  // The standard cache is separate from the FIPS one: null arguments start FIPS mode.
  VOKKRYAlgorithmFactory* fips = LoadedProvider::cached();
  ASSERT_NE(fips, nullptr);
  EXPECT_TRUE(fips->isKindOf("JEMFIPSKRYAlgorithmFactory"));
  EXPECT_EQ(engine.calls("JEM_Init"), 2);
}

TEST_F(ProviderCache, DuplicateKeepsTheClass) {
  VOKKRYAlgorithmFactory* fips = LoadedProvider::cached();
  ASSERT_NE(fips, nullptr);
  Owned<VOKKRYAlgorithmFactory> copy(fips->duplicate());
  ASSERT_TRUE(copy);
  EXPECT_NE(copy.get(), fips);
  EXPECT_EQ(copy->getInstanceName(), "JEMFIPSKRYAlgorithmFactory");
  EXPECT_TRUE(digestsAbc(*copy));
  EXPECT_EQ(engine.calls("JEM_Init"), 1);
}

TEST_F(ProviderCache, FirstSettingsOfAModeWin) {
  VOKKRYAttachInfo::JEM first = settings(true, 1);
  VOKKRYAttachInfo::JEM later = settings(true, 2);
  Owned<VOKKRYAlgorithmFactory> a(LoadedProvider::make(first));
  ASSERT_TRUE(a);
  const long setValues = engine.calls("JEM_SetValue");
  Owned<VOKKRYAlgorithmFactory> b(LoadedProvider::make(later));
  ASSERT_TRUE(b);
  EXPECT_EQ(engine.calls("JEM_Init"), 1);
  EXPECT_EQ(engine.calls("JEM_SetValue"), setValues) << "the later settings reached the engine";
  EXPECT_EQ(settingsOf(b.get()).getPrngSelection(), 1);
  EXPECT_TRUE(b->isKindOf("JEMFIPSKRYAlgorithmFactory"));
  // The cached FIPS factory is the same one null arguments hand out.
  EXPECT_EQ(settingsOf(LoadedProvider::cached()).getPrngSelection(), 1);
}

TEST_F(ProviderCache, FipsSettingsWriteTheFipsFactoryLine) {
  TraceCapture trace(0x1000, VOK_TRACE_INFO);
  VOKKRYAttachInfo::JEM fips = settings(true);
  VOKKRYAttachInfo::JEM standard = settings(false);
  Owned<VOKKRYAlgorithmFactory> a(LoadedProvider::make(fips));
  Owned<VOKKRYAlgorithmFactory> b(LoadedProvider::make(standard));
  ASSERT_TRUE(a && b);
  EXPECT_EQ(trace.count(VOK_TRACE_INFO, kFipsFactoryLine), 1u);
}

// Attach settings of another provider.
class OtherAttachInfo : public VOKKRYAttachInfo {
 public:
  bool isKindOf(const VOKString& name) const override {
    return name == "OtherAttachInfo" || VOKKRYAttachInfo::isKindOf(name);
  }
};

TEST_F(ProviderCache, OtherAttachSettingsAreRefused) {
  OtherAttachInfo other;
  try {
    LoadedProvider::entry()(&other);
    FAIL() << "no exception";
  } catch (const VOKJEMException& e) {
    EXPECT_EQ(e.getCode(), 571002);
    EXPECT_EQ(e.getMessage(), "args is invalid");
  }
  EXPECT_EQ(engine.calls("JEM_Init"), 0);
}

TEST_F(ProviderCache, FailedFipsStartUpFallsBackToStandardEveryTime) {
  TraceCapture trace(0x1000, VOK_TRACE_INFO);
  engine.failFipsStartup(1);
  VOKKRYAlgorithmFactory* first = LoadedProvider::cached();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->getInstanceName(), "JEMKRYAlgorithmFactory");
  EXPECT_EQ(trace.count(VOK_TRACE_INFO, kFipsFallbackLine), 1u);
  EXPECT_TRUE(digestsAbc(*first));

  // Every later call tries FIPS again, writes the line again and gets the same standard factory.
  VOKKRYAlgorithmFactory* second = LoadedProvider::cached();
  EXPECT_EQ(second, first);
  EXPECT_EQ(trace.count(VOK_TRACE_INFO, kFipsFallbackLine), 2u);
  EXPECT_EQ(engine.calls("JEM_Init"), 3);
  // Each failed start-up released what it had made.
  EXPECT_EQ(engine.calls("JEM_Cleanup"), 2);

  // FIPS settings do not fall back: the start-up's exception reaches the caller.
  VOKKRYAttachInfo::JEM fips = settings(true);
  EXPECT_THROW(LoadedProvider::make(fips), VOKJEMException);

  // Once FIPS mode works, null arguments hand out the FIPS factory and keep it.
  engine.failFipsStartup(0);
  VOKKRYAlgorithmFactory* third = LoadedProvider::cached();
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(third->getInstanceName(), "JEMFIPSKRYAlgorithmFactory");
  EXPECT_EQ(LoadedProvider::cached(), third);
  EXPECT_EQ(trace.count(VOK_TRACE_INFO, kFipsFallbackLine), 2u);
}

TEST_F(ProviderCache, FailedStartUpLeavesTheSlotEmptyForTheNextCall) {
  engine.failFipsStartup(1);
  VOKKRYAttachInfo::JEM fips = settings(true);
  EXPECT_THROW(LoadedProvider::make(fips), VOKJEMException);
  EXPECT_THROW(LoadedProvider::make(fips), VOKJEMException);
  EXPECT_EQ(engine.calls("JEM_Init"), 2);
  engine.failFipsStartup(0);
  Owned<VOKKRYAlgorithmFactory> a(LoadedProvider::make(fips));
  ASSERT_TRUE(a);
  EXPECT_TRUE(digestsAbc(*a));
}

TEST_F(ProviderCache, ObjectsOutliveTheirFactory) {
  VOKKRYAttachInfo::JEM standard = settings(false);
  Owned<VOKKRYAlgorithmFactory> copy(LoadedProvider::make(standard));
  ASSERT_TRUE(copy);
  Owned<VOKKRYDigestAlgorithm> sha(copy->make_SHA1_DigestAlgorithm());
  copy.reset();
  ASSERT_TRUE(sha);
  VOKBuffer d = sha->digestData(VOKASNCBuffer("abc", 3));
  EXPECT_EQ(d.getLength(), 20u);
  EXPECT_EQ(engine.calls("JEM_Cleanup"), 0);
}

}  // namespace
}  // namespace providertest

namespace providertest {
namespace {

// A call without settings whose FIPS attempt and standard fallback both fail
// hands its caller the exception of the standard attempt, the last one made.
TEST_F(ProviderCache, BothStartUpsFailingPropagatesTheStandardAttemptsException) {
  using ScriptFn = int (*)(const char*, const JEM_TEST_Script*);
  auto scriptFn = reinterpret_cast<ScriptFn>(dlsym(engine.handle, "JEM_TEST_script"));
  ASSERT_NE(scriptFn, nullptr);
  engine.failFipsStartup(1);
  // The FIPS attempt's initialisation runs as it is; the standard one's
  // returns no context.
  JEM_TEST_Script live{};
  live.run = 1;
  live.outCount = -1;
  ASSERT_EQ(scriptFn("JEM_Init", &live), 1);
  ASSERT_EQ(engine.scriptRet("JEM_Init", 0, 0), 1);
  try {
    LoadedProvider::cached();
    ADD_FAILURE() << "no exception";
  } catch (const VOKJEMException& e) {
    EXPECT_EQ(e.getCode(), 572003);
    EXPECT_EQ(e.getFunctionName().str(), "JEM_Init");
  }
  EXPECT_EQ(engine.calls("JEM_Init"), 2);
  EXPECT_EQ(engine.calls("JEM_Attach"), 1) << "only the FIPS attempt got as far";
  EXPECT_EQ(engine.calls("JEM_Cleanup"), 1) << "the FIPS attempt released its context";
}

}  // namespace
}  // namespace providertest
