// The PBKDF2 object itself: every Wycheproof case, whatever its key length
// (the factory asks only for cipher key sizes), DES parity and its failures.
#include <openssl/evp.h>

#include "direct_test_util.h"
#include "jemkrysecretkeygenalgorithm.h"

namespace secretkeytest {
namespace {

// Identifier is an object identifier set from its arcs at construction.
struct Identifier : VOKASNObjectID {
  // set_value gives 0 on success. A failure is recorded by the expectation but does not stop the
  // constructor, so the test goes on with the identifier as it is.
  Identifier(const unsigned long* arcs, unsigned count) { EXPECT_EQ(set_value(arcs, count), 0); }
};

using PBKDF2ClassTest = StartedEngine;

// Each vector has one of three outcomes, chosen from its iteration count and password alone. The
// file's own "result" is not read, so each case that is not refused must give its "dk".
TEST_F(PBKDF2ClassTest, WycheproofEveryKeyLength) {
  const std::pair<const char*, const unsigned long*> files[] = {
      {"pbkdf2_hmacsha1_test.json", VOKASNOID::VALUE_HMACWithSHA1DigestAlgorithm},
      {"pbkdf2_hmacsha256_test.json", VOKASNOID::VALUE_HMACWithSHA256DigestAlgorithm},
  };
  size_t run = 0;
  for (const auto& [file, prfArcs] : files) {
    // The arc arrays carry no length, so the count of 6 is passed with them; it must match the
    // identifiers in the table.
    const Identifier prf(prfArcs, 6);
    nlohmann::json doc = vectors(file);
    for (const auto& group : doc["testGroups"]) {
      for (const auto& t : group["tests"]) {
        SCOPED_TRACE(std::string(file) + " tcId " + std::to_string(t["tcId"].get<int>()));
        const Bytes password = hex(t["password"]), salt = hex(t["salt"]);
        const size_t iterations = t["iterationCount"].get<size_t>();
        const size_t dkLen = t["dkLen"].get<size_t>();
        // Construction is wrapped because the refusals come from the constructor. The key size is
        // given in bits, so a dkLen of 20 bytes becomes 160.
        auto make = [&] {
          return std::make_unique<JEMKRYSecretKeyGenPBKDF2Algorithm>(*api, VOKKRYKey::ALGORITHM_AES, dkLen * 8,
                                                                     view(Bytes()), view(password), view(salt),
                                                                     iterations, prf);
        };
        ++run;
        // The iteration limit is tested before the password, in the order the object must keep: a
        // vector that breaks both rules expects the iteration error, which is a VOKASNException
        // and not a VOKJEMException.
        if (iterations > 10000000) {
          EXPECT_EQ(thrown<VOKASNException>([&] { make(); }).getCode(), 82313238);
        } else if (password.empty()) {
          EXPECT_EQ(thrown<VOKJEMException>([&] { make(); }).getCode(), 571004);
        } else {
          EXPECT_EQ(toHex(make()->generateKey().getKeyBlob()), t["dk"].get<std::string>());
        }
      }
    }
  }
  EXPECT_GT(run, 100u);
}

TEST_F(PBKDF2ClassTest, DESFamilyParityOnEveryWholeBlock) {
  const Bytes password = bytes("parity"), salt = bytes("salty salt");
  const Identifier prf(VOKASNOID::VALUE_HMACWithSHA512DigestAlgorithm, 6);
  struct Case {
    VOKKRYKey::Algorithm algorithm;
    size_t bits;
    bool parity;
  };
  // DES3KEY and AES share 192 bits, DES3KEY and DES2KEY share 128, and only DES3KEY gets parity in
  // each pair: the algorithm decides, not the key length.
  for (const Case& c : {Case{VOKKRYKey::ALGORITHM_DES, 64, true}, Case{VOKKRYKey::ALGORITHM_DES3KEY, 128, true},
                        Case{VOKKRYKey::ALGORITHM_DES3KEY, 192, true}, Case{VOKKRYKey::ALGORITHM_AES, 192, false},
                        Case{VOKKRYKey::ALGORITHM_DES2KEY, 128, false}}) {
    SCOPED_TRACE(c.bits);
    JEMKRYSecretKeyGenPBKDF2Algorithm gen(*api, c.algorithm, c.bits, view(bytes("iv")), view(password), view(salt), 5,
                                          prf);
    // The reference takes its length in bytes, the object in bits. Parity is applied to the
    // reference afterwards, since it changes the low bit of derived bytes.
    Bytes expected = pbkdf2(password, salt, 5, EVP_sha512(), c.bits / 8);
    if (c.parity) expected = withOddParity(expected);
    EXPECT_EQ(toHex(gen.generateKey().getKeyBlob()), toHex(expected));
    EXPECT_EQ(gen.generateKey().getAlgorithm(), c.algorithm);
  }
  // Bytes after the last whole block stay as derived.
  JEMKRYSecretKeyGenPBKDF2Algorithm odd(*api, VOKKRYKey::ALGORITHM_DES3KEY, 160, view(Bytes()), view(password),
                                        view(salt), 5, prf);
  // 160 bits are 20 bytes: two whole 8-byte DES blocks, which get odd parity, and 4 bytes left
  // over, which are copied unchanged from the derived output.
  Bytes expected = pbkdf2(password, salt, 5, EVP_sha512(), 20);
  Bytes head = withOddParity(Bytes(expected.begin(), expected.begin() + 16));
  head.insert(head.end(), expected.begin() + 16, expected.end());
  EXPECT_EQ(toHex(odd.generateKey().getKeyBlob()), toHex(head));
}

TEST_F(PBKDF2ClassTest, Refusals) {
  const Bytes password = bytes("pw"), salt = bytes("salt");
  const Identifier sha1(VOKASNOID::VALUE_HMACWithSHA1DigestAlgorithm, 6);
  // The lambda only constructs the object and never asks for a key, so each refusal below, the
  // engine's failure included, must already come from the constructor.
  auto make = [&](size_t bits, size_t iterations, const VOKASNObjectID& prf, const Bytes& pw) {
    JEMKRYSecretKeyGenPBKDF2Algorithm gen(*api, VOKKRYKey::ALGORITHM_AES, bits, view(Bytes()), view(pw), view(salt),
                                          iterations, prf);
  };
  // A PRF outside the four HMACs asks the engine for the empty name.
  VOKJEMException e = thrown<VOKJEMException>(
      [&] { make(128, 1, Identifier(VOKASNOID::VALUE_HMACWithSHA224DigestAlgorithm, 6), password); });
  EXPECT_EQ(e.getCode(), 572006);
  EXPECT_EQ(e.getMessage().str(), "Failed to create digest algorithm:");

  EXPECT_EQ(thrown<VOKJEMException>([&] { make(128, 0, sha1, password); }).getCode(), 571004);
  EXPECT_EQ(thrown<VOKJEMException>([&] { make(128, 1, sha1, Bytes()); }).getCode(), 571004);
  // 2^31 bytes is one more than INT_MAX, and the size in bits, 2^34, needs a 64-bit size_t. It is
  // refused with its own code, 572009.
  EXPECT_EQ(thrown<VOKJEMException>([&] { make((size_t{1} << 31) * 8, 1, sha1, password); }).getCode(), 572009);
  // 10000001 is the first count above the limit, the same bound that the Wycheproof test uses to
  // pick the expected outcome.
  VOKASNException limit = thrown<VOKASNException>([&] { make(128, 10000001, sha1, password); });
  EXPECT_EQ(limit.getCode(), 82313238);
  EXPECT_EQ(limit.getMessage().str(), "iteration count > max");

  // Derivation runs during construction, so the scripted return of 0 surfaces there.
  ASSERT_EQ(JEM_TEST_script_ret("JEM_PKCS5_PBKDF2_HMAC", 0, 0), 1);
  e = thrown<VOKJEMException>([&] { make(128, 1, sha1, password); });
  EXPECT_EQ(e.getCode(), 572006);
  // Here the exception carries the engine's function name and return code, while the HKDF object
  // reports a failed engine call by message only.
  EXPECT_TRUE(e.hasEngineDetail());
  EXPECT_EQ(e.getFunctionName().str(), "JEM_PKCS5_PBKDF2_HMAC");
  EXPECT_EQ(e.getReturnCode(), 0);
}

TEST_F(PBKDF2ClassTest, PasswordPassesWithoutTheConversionsTerminator) {
  const Bytes password = bytes("exact"), salt = bytes("salt");
  JEMKRYSecretKeyGenPBKDF2Algorithm gen(*api, VOKKRYKey::ALGORITHM_AES, 256, view(Bytes()), view(password), view(salt),
                                        3, Identifier(VOKASNOID::VALUE_HMACWithSHA256DigestAlgorithm, 6));
  EXPECT_EQ(toHex(gen.generateKey().getKeyBlob()), toHex(pbkdf2(password, salt, 3, EVP_sha256(), 32)));
  // The object was built with an empty initialization vector, and asking for 16 bytes still gives
  // length 0: none is generated to fill the request.
  EXPECT_EQ(gen.generateInitVector(16).getLength(), 0u);
}

}  // namespace
}  // namespace secretkeytest
