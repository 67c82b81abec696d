// Random secret keys and IVs from the factories' random generators.
#include <set>

#include <ostream>

#include "secretkey_test_util.h"

namespace secretkeytest {
namespace {

struct RandomCase {
  const char* name;
  std::function<VOKKRYSecretKeyGenAlgorithm*(const VOKKRYAlgorithmFactory&)> make;
  VOKKRYKey::Algorithm algorithm;
  unsigned keyLength;  // bytes
  unsigned ivLength;   // bytes of generateInitVector(0)
  bool des;            // made of 8-byte DES keys with odd parity
};

// Cases print by name, in test lists and failure messages alike.
void PrintTo(const RandomCase& c, std::ostream* os) { *os << c.name; }

const RandomCase kRandomCases[] = {
    {"DES", [](const VOKKRYAlgorithmFactory& f) { return f.make_DES_SecretKeyGenAlgorithm(); },
     VOKKRYKey::ALGORITHM_DES, 8, 8, true},
    {"DES2KEY", [](const VOKKRYAlgorithmFactory& f) { return f.make_DES2KEY_SecretKeyGenAlgorithm(); },
     VOKKRYKey::ALGORITHM_DES2KEY, 16, 8, true},
    {"DES3KEY", [](const VOKKRYAlgorithmFactory& f) { return f.make_DES3KEY_SecretKeyGenAlgorithm(); },
     VOKKRYKey::ALGORITHM_DES3KEY, 24, 8, true},
    {"RC2_40", [](const VOKKRYAlgorithmFactory& f) { return f.make_RC2_SecretKeyGenAlgorithm(40); },
     VOKKRYKey::ALGORITHM_RC2, 5, 8, false},
    {"RC2_1024", [](const VOKKRYAlgorithmFactory& f) { return f.make_RC2_SecretKeyGenAlgorithm(1024); },
     VOKKRYKey::ALGORITHM_RC2, 128, 8, false},
    {"RC4_8", [](const VOKKRYAlgorithmFactory& f) { return f.make_RC4_SecretKeyGenAlgorithm(8); },
     VOKKRYKey::ALGORITHM_RC4, 1, 0, false},
    {"RC4_2048", [](const VOKKRYAlgorithmFactory& f) { return f.make_RC4_SecretKeyGenAlgorithm(2048); },
     VOKKRYKey::ALGORITHM_RC4, 256, 0, false},
    {"AES128", [](const VOKKRYAlgorithmFactory& f) { return f.make_AES_SecretKeyGenAlgorithm(128); },
     VOKKRYKey::ALGORITHM_AES, 16, 16, false},
    {"AES192", [](const VOKKRYAlgorithmFactory& f) { return f.make_AES_SecretKeyGenAlgorithm(192); },
     VOKKRYKey::ALGORITHM_AES, 24, 16, false},
    {"AES256", [](const VOKKRYAlgorithmFactory& f) { return f.make_AES_SecretKeyGenAlgorithm(256); },
     VOKKRYKey::ALGORITHM_AES, 32, 16, false},
};

class RandomKeyTest : public SecretKeyTest, public ::testing::WithParamInterface<RandomCase> {};

TEST_P(RandomKeyTest, KeysAndIVsHaveTheAlgorithmsShapeAndAreFreshEachCall) {
  const RandomCase& c = GetParam();
  for (VOKKRYAlgorithmFactory* f : factories()) {
    SCOPED_TRACE(f->getInstanceName().str());
    Owned<VOKKRYSecretKeyGenAlgorithm> gen(c.make(*f));
    ASSERT_NE(gen, nullptr);
    EXPECT_TRUE(gen->isKindOf("JEMKRYSecretKeyGenAlgorithm"));
    EXPECT_TRUE(gen->isKindOf("VOKKRYSecretKeyGenAlgorithm"));
    EXPECT_EQ(gen->getInstanceName().str(), "JEMKRYSecretKeyGenAlgorithm");

    VOKKRYKey first = gen->generateKey();
    VOKKRYKey second = gen->generateKey();
    for (const VOKKRYKey* k : {&first, &second}) {
      EXPECT_EQ(k->getType(), VOKKRYKey::TYPE_SECRET);
      EXPECT_EQ(k->getAlgorithm(), c.algorithm);
      EXPECT_EQ(k->getFormat(), VOKKRYKey::FORMAT_RAW);
      EXPECT_TRUE(k->getKeyBlob().isSensitiveData());
      ASSERT_EQ(k->getKeyBlob().getLength(), c.keyLength);
      if (c.des) {
        Bytes blob = bytesOf(k->getKeyBlob());
        EXPECT_TRUE(oddParity(blob)) << toHex(blob);
        for (size_t off = 0; off < blob.size(); off += 8) EXPECT_FALSE(isWeakDESKey(blob.data() + off));
      }
    }
    // A key of one byte repeats by chance once in 256 draws; every other key
    // size repeats never in practice.
    if (c.keyLength > 1) {
      EXPECT_NE(toHex(first.getKeyBlob()), toHex(second.getKeyBlob()));
    }

    VOKBuffer iv = gen->generateInitVector(0);
    EXPECT_EQ(iv.getLength(), c.ivLength);
    EXPECT_TRUE(iv.isSensitiveData());
    VOKBuffer iv12a = gen->generateInitVector(12);
    VOKBuffer iv12b = gen->generateInitVector(12);
    EXPECT_EQ(iv12a.getLength(), 12u);
    EXPECT_NE(toHex(iv12a), toHex(iv12b));
  }
}

INSTANTIATE_TEST_SUITE_P(Algorithms, RandomKeyTest, ::testing::ValuesIn(kRandomCases),
                         [](const ::testing::TestParamInfo<RandomCase>& i) { return std::string(i.param.name); });

TEST_F(SecretKeyTest, RandomRC2KeyRoundsItsSizeDownToWholeBytes) {
  // Only whole-byte sizes reach the object through the factory; 41 bits is
  // refused there, while 40 gives 5 bytes.
  Owned<VOKKRYSecretKeyGenAlgorithm> gen(standard->make_RC2_SecretKeyGenAlgorithm(40));
  ASSERT_NE(gen, nullptr);
  EXPECT_EQ(gen->generateKey().getKeyBlob().getLength(), 5u);
}

struct SizeCase {
  const char* name;
  std::function<VOKKRYSecretKeyGenAlgorithm*(const VOKKRYAlgorithmFactory&)> make;
  const char* warning;
};

// Cases print by name, in test lists and failure messages alike.
void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

const SizeCase kRefusedSizes[] = {
    {"RC2_0", [](const VOKKRYAlgorithmFactory& f) { return f.make_RC2_SecretKeyGenAlgorithm(0); }, "Invalid KeySizeInBits"},
    {"RC2_41", [](const VOKKRYAlgorithmFactory& f) { return f.make_RC2_SecretKeyGenAlgorithm(41); }, "Invalid KeySizeInBits"},
    {"RC4_0", [](const VOKKRYAlgorithmFactory& f) { return f.make_RC4_SecretKeyGenAlgorithm(0); }, "Invalid KeySizeInBits"},
    {"RC4_12", [](const VOKKRYAlgorithmFactory& f) { return f.make_RC4_SecretKeyGenAlgorithm(12); }, "Invalid KeySizeInBits"},
    {"AES_0", [](const VOKKRYAlgorithmFactory& f) { return f.make_AES_SecretKeyGenAlgorithm(0); }, "Invalid KeySizeInBits"},
    {"AES_64", [](const VOKKRYAlgorithmFactory& f) { return f.make_AES_SecretKeyGenAlgorithm(64); }, "Invalid KeySizeInBits"},
    {"AES_129", [](const VOKKRYAlgorithmFactory& f) { return f.make_AES_SecretKeyGenAlgorithm(129); }, "Invalid KeySizeInBits"},
    {"AES_512", [](const VOKKRYAlgorithmFactory& f) { return f.make_AES_SecretKeyGenAlgorithm(512); }, "Invalid KeySizeInBits"},
};

class RefusedSizeTest : public SecretKeyTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(RefusedSizeTest, AnswersNullWithTheWarning) {
  WarningCapture warnings;
  Owned<VOKKRYSecretKeyGenAlgorithm> gen(GetParam().make(*standard));
  EXPECT_EQ(gen, nullptr);
  EXPECT_EQ(warnings.texts(), std::vector<std::string>{GetParam().warning});
}

INSTANTIATE_TEST_SUITE_P(Sizes, RefusedSizeTest, ::testing::ValuesIn(kRefusedSizes),
                         [](const ::testing::TestParamInfo<SizeCase>& i) { return std::string(i.param.name); });

TEST_F(SecretKeyTest, RandomKeyTraceRecordsNameTheOperations) {
  providertest::TraceCapture trace(0x1000, VOK_TRACE_ENTRY | VOK_TRACE_EXIT);
  {
    Owned<VOKKRYSecretKeyGenAlgorithm> gen(standard->make_AES_SecretKeyGenAlgorithm(128));
    ASSERT_NE(gen, nullptr);
    gen->generateKey();
    gen->generateInitVector(0);
  }
  for (const char* name : {"make_AES_SecretKeyGenAlgorithm", "JEMKRYSecretKeyGenAlgorithm::ctor",
                           "JEMKRYSecretKeyGenAlgorithm::generateKey",
                           "JEMKRYSecretKeyGenAlgorithm::generateInitVector", "JEMKRYSecretKeyGenAlgorithm::dtor"}) {
    EXPECT_EQ(trace.count(VOK_TRACE_ENTRY, name), 1u) << name;
    EXPECT_EQ(trace.count(VOK_TRACE_EXIT, name), 1u) << name;
  }
}

TEST_F(SecretKeyTest, EngineFailuresOfTheGeneratorsPropagate) {
  Owned<VOKKRYSecretKeyGenAlgorithm> des(standard->make_DES3KEY_SecretKeyGenAlgorithm());
  ASSERT_NE(des, nullptr);
  const long before = engine.calls("JEM_DES_random_key");
  VOKKRYKey ok = des->generateKey();
  EXPECT_EQ(engine.calls("JEM_DES_random_key") - before, 3);
  ASSERT_EQ(engine.scriptRet("JEM_DES_random_key", 0, 0), 1);
  VOKJEMException e = thrown<VOKJEMException>([&] { des->generateKey(); });
  EXPECT_EQ(e.getCode(), 572011);
  EXPECT_EQ(e.getFunctionName().str(), "JEM_DES_random_key");

  Owned<VOKKRYSecretKeyGenAlgorithm> aes(standard->make_AES_SecretKeyGenAlgorithm(256));
  ASSERT_NE(aes, nullptr);
  ASSERT_EQ(engine.scriptRet("JEM_RNG_Generate", 0, 0), 1);
  e = thrown<VOKJEMException>([&] { aes->generateKey(); });
  EXPECT_EQ(e.getCode(), 572009);
}

}  // namespace
}  // namespace secretkeytest

namespace secretkeytest {
namespace {

TEST_F(SecretKeyTest, WeakDESDrawsAreNeverHandedOut) {
  // The engine's first draw of each key is made weak (each of the 16 weak
  // and semi-weak keys in turn); the key handed out is a later draw.
  Owned<VOKKRYSecretKeyGenAlgorithm> des(standard->make_DES3KEY_SecretKeyGenAlgorithm());
  ASSERT_NE(des, nullptr);
  for (long weak = 0; weak < 16; ++weak) {
    SCOPED_TRACE(weak);
    const long draws = engine.calls("JEM_DES_random_key:draw");
    ASSERT_EQ(engine.scriptRet("JEM_DES_random_key:draw", weak, 0), 1);
    Bytes key = bytesOf(des->generateKey().getKeyBlob());
    ASSERT_EQ(key.size(), 24u);
    EXPECT_TRUE(oddParity(key));
    for (size_t off = 0; off < key.size(); off += 8) EXPECT_FALSE(isWeakDESKey(key.data() + off)) << toHex(key);
    // Three parts, one of them drawn twice.
    EXPECT_EQ(engine.calls("JEM_DES_random_key:draw") - draws, 4);
  }
}

}  // namespace
}  // namespace secretkeytest
