// The AES-GCM and AES-CCM classes constructed directly, with what the factory
// never lets reach them or turns into a null result: their own failure codes
// and texts, and that the engine is not asked first.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "jem_test.h"
#include "jemkryaeaddecryptionalgorithm.h"
#include "jemkryaeadencryptionalgorithm.h"
#include "jemkryaesccm.h"
#include "jemkryapi.h"
#include "vokexception.h"

namespace {

using Bytes = std::vector<unsigned char>;

VOKASNCBuffer view(const Bytes& b) { return VOKASNCBuffer(b.data(), static_cast<unsigned>(b.size())); }

VOKKRYKey secretKey(VOKKRYKey::Algorithm algorithm, const Bytes& bytes) {
  return VOKKRYKey(VOKKRYKey::TYPE_SECRET, algorithm, VOKKRYKey::FORMAT_RAW, view(bytes));
}

// Failure is what a VOKJEMException carried, or code 0 when none came.
struct Failure {
  int code = 0;
  std::string text;
  bool engineForm = false;
};

Failure failureOf(const std::function<void()>& body) {
  Failure f;
  try {
    body();
  } catch (const VOKJEMException& e) {
    f.code = e.getCode();
    f.engineForm = e.hasEngineDetail();
    f.text = f.engineForm ? e.getFunctionName().str() : e.getMessage().str();
  }
  return f;
}

class AeadClassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    JEM_TEST_reset();
    api = std::make_unique<JEMKRYAPI>(false, nullptr, 0, 0, 0, false, nullptr, nullptr, false, false);
  }
  void TearDown() override {
    api.reset();
    JEM_TEST_reset();
  }
  std::unique_ptr<JEMKRYAPI> api;
};

// Keys that are not AES keys of 16, 24 or 32 bytes fail in the GCM
// constructors with 572006, before any engine GCM context is made.
TEST_F(AeadClassTest, GcmConstructorsRefuseOtherKeys) {
  const VOKBuffer iv(view(Bytes(12, 0x21)));
  struct Row {
    VOKKRYKey::Algorithm algorithm;
    size_t keyLength;
    const char* text;
  } rows[] = {
      {VOKKRYKey::ALGORITHM_AES, 0, "Unsupported AES key length"},
      {VOKKRYKey::ALGORITHM_AES, 15, "Unsupported AES key length"},
      {VOKKRYKey::ALGORITHM_AES, 20, "Unsupported AES key length"},
      {VOKKRYKey::ALGORITHM_AES, 33, "Unsupported AES key length"},
      {VOKKRYKey::ALGORITHM_DES, 16, "Unsupported key type"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.text) + ", " + std::to_string(r.keyLength) + " bytes");
    const VOKKRYKey key = secretKey(r.algorithm, Bytes(r.keyLength, 0x42));
    const long contexts = JEM_TEST_calls("JEM_AES_GCM_CTX_new");
    for (const Failure& f : {failureOf([&] { JEMKRYAEADEncryptionAlgorithm e(*api, key, iv, false); }),
                             failureOf([&] { JEMKRYAEADDecryptionAlgorithm d(*api, key, iv, false); })}) {
      EXPECT_EQ(f.code, 572006);
      EXPECT_EQ(f.text, r.text);
      EXPECT_FALSE(f.engineForm);
    }
    EXPECT_EQ(JEM_TEST_calls("JEM_AES_GCM_CTX_new"), contexts);
  }
  // The three AES key lengths construct, each with a GCM context.
  for (size_t n : {16u, 24u, 32u}) {
    const long contexts = JEM_TEST_calls("JEM_AES_GCM_CTX_new");
    EXPECT_EQ(failureOf([&] {
                JEMKRYAEADEncryptionAlgorithm e(*api, secretKey(VOKKRYKey::ALGORITHM_AES, Bytes(n, 1)), iv, false);
              }).code,
              0);
    EXPECT_EQ(JEM_TEST_calls("JEM_AES_GCM_CTX_new"), contexts + 1);
  }
}

// CCM tags are 4, 6, ..., 16 bytes; any other length, odd ones included, is
// refused by the class at Final with its own text, and the engine's CCM call
// is never made.
TEST_F(AeadClassTest, CcmRefusesOtherTagLengthsBeforeTheEngine) {
  const Bytes key(16, 0x33), nonce(13, 0x44), msg(24, 0x55), aad(6, 0x66);
  const VOKKRYKey aes = secretKey(VOKKRYKey::ALGORITHM_AES, key);
  for (unsigned tag : {0u, 1u, 2u, 3u, 5u, 7u, 9u, 11u, 13u, 15u, 17u, 18u}) {
    SCOPED_TRACE("tag of " + std::to_string(tag) + " bytes");
    JEMKRYAESCCMEncryptionAlgorithm e(*api, aes, tag);
    JEMKRYAESCCMDecryptionAlgorithm d(*api, aes, tag);
    const long encrypts = JEM_TEST_calls("JEM_AES_CCM_Encrypt");
    const long decrypts = JEM_TEST_calls("JEM_AES_CCM_Decrypt");
    for (const Failure& f : {failureOf([&] { e.encryptData(view(nonce), view(msg), view(aad)); }),
                             failureOf([&] { d.decryptData(view(nonce), view(Bytes(40, 0x77)), view(aad)); })}) {
      EXPECT_EQ(f.code, 572016);
      EXPECT_EQ(f.text, "Unsupported tag length");
      EXPECT_FALSE(f.engineForm);
    }
    EXPECT_EQ(JEM_TEST_calls("JEM_AES_CCM_Encrypt"), encrypts);
    EXPECT_EQ(JEM_TEST_calls("JEM_AES_CCM_Decrypt"), decrypts);
  }
  // The even lengths reach the engine and come back whole.
  for (unsigned tag = 4; tag <= 16; tag += 2) {
    SCOPED_TRACE("tag of " + std::to_string(tag) + " bytes");
    JEMKRYAESCCMEncryptionAlgorithm e(*api, aes, tag);
    const long encrypts = JEM_TEST_calls("JEM_AES_CCM_Encrypt");
    EXPECT_EQ(e.encryptData(view(nonce), view(msg), view(aad)).getLength(), msg.size() + tag);
    EXPECT_EQ(JEM_TEST_calls("JEM_AES_CCM_Encrypt"), encrypts + 1);
  }
}

}  // namespace
