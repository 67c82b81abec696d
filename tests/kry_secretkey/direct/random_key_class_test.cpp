// The random key object itself, with sizes the factory never passes on (it
// refuses a size that is not whole bytes): the key takes the whole bytes of
// its size in bits, drawn from the engine's generator.
#include "direct_test_util.h"
#include "jemkrysecretkeygenalgorithm.h"

namespace secretkeytest {
namespace {

using RandomKeyClassTest = StartedEngine;

TEST_F(RandomKeyClassTest, KeySizeRoundsDownToWholeBytes) {
  // Every draw of the generator is scripted to the bytes 0x40, 0x41, ...,
  // so the key is known without the code under test.
  JEM_TEST_Script fixed{};
  fixed.ret = 1;  // JEM_RAND_bytes: done
  fixed.outCount = 0x40;
  fixed.repeat = -1;
  ASSERT_EQ(JEM_TEST_script("JEM_RAND_bytes", &fixed), 1);
  fixed.ret = 2;  // JEM_RNG_Generate: done without a reseed
  ASSERT_EQ(JEM_TEST_script("JEM_RNG_Generate", &fixed), 1);
  struct Row {
    unsigned algorithm;
    size_t bits;
    size_t bytes;
  } rows[] = {
      {VOKKRYKey::ALGORITHM_RC2, 40, 5},  {VOKKRYKey::ALGORITHM_RC2, 41, 5},  {VOKKRYKey::ALGORITHM_RC2, 47, 5},
      {VOKKRYKey::ALGORITHM_RC2, 48, 6},  {VOKKRYKey::ALGORITHM_RC2, 15, 1},  {VOKKRYKey::ALGORITHM_RC4, 41, 5},
      {VOKKRYKey::ALGORITHM_AES, 129, 16}, {VOKKRYKey::ALGORITHM_AES, 255, 31},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE("algorithm " + std::to_string(r.algorithm) + ", " + std::to_string(r.bits) + " bits");
    JEMKRYSecretKeyGenAlgorithm gen(*api, r.algorithm, r.bits);
    VOKKRYKey key = gen.generateKey();
    Bytes expected(r.bytes);
    for (size_t i = 0; i < r.bytes; ++i) expected[i] = static_cast<unsigned char>(0x40 + i);
    EXPECT_EQ(toHex(key.getKeyBlob()), toHex(expected));
    EXPECT_EQ(key.getType(), VOKKRYKey::TYPE_SECRET);
    EXPECT_EQ(static_cast<unsigned>(key.getAlgorithm()), r.algorithm);
    EXPECT_EQ(key.getFormat(), VOKKRYKey::FORMAT_RAW);
    EXPECT_TRUE(key.getKeyBlob().isSensitiveData());
  }
}

}  // namespace
}  // namespace secretkeytest
