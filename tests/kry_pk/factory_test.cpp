// The key checks of the factory's public-key operations, as one table: which
// keys give an object, which give null, and which reach the caller as the
// constructor's exception.
#include <gtest/gtest.h>

#include <functional>

#include "kry_pk_util.h"
#include "vokexception.h"

namespace krypk {
namespace {

// What an operation answers for one key.
enum class Answer { kObject, kNull, kThrows };

// Turns an answer into a word so that a mismatch in the table test prints "null" or "exception"
// instead of a number. The final return serves only a value outside the three enumerators.
const char* answerName(Answer a) {
  switch (a) {
    case Answer::kObject: return "object";
    case Answer::kNull: return "null";
    case Answer::kThrows: return "exception";
  }
  return "?";
}

// Members initialise in declaration order, so rsa, ec and rsaPkcs8 must stay above the records
// built from them.
struct Keys {
  PKey rsa = libcryptoKey("RSA", nullptr, 2048);
  PKey ec = libcryptoKey("EC", "P-256");
  VOKKRYKey rsaPublic = publicKey(VOKKRYKey::ALGORITHM_RSA, pktest::derPublic(rsa.get()));
  VOKKRYKey rsaPrivate = privateKey(VOKKRYKey::ALGORITHM_RSA, pktest::derPkcs8(rsa.get()));
  Bytes rsaPkcs8 = pktest::derPkcs8(rsa.get());
  // This record and rsaEngine pair the RSA key's PKCS#8 bytes with another format label, so the
  // format alone decides the refusal.
  VOKKRYKey rsaRaw{VOKKRYKey::TYPE_PRIVATE, VOKKRYKey::ALGORITHM_RSA, VOKKRYKey::FORMAT_RAW, view(rsaPkcs8)};
  VOKKRYKey rsaEngine{VOKKRYKey::TYPE_PRIVATE, VOKKRYKey::ALGORITHM_RSA, VOKKRYKey::FORMAT_ENGINE, view(rsaPkcs8)};
  VOKKRYKey rsaSecretType{VOKKRYKey::TYPE_SECRET, VOKKRYKey::ALGORITHM_RSA, VOKKRYKey::FORMAT_PRIVATE_KEY_INFO,
                          view(rsaPkcs8)};
  // An RSA SubjectPublicKeyInfo labelled DSA: it differs from rsaPublic only in the algorithm.
  VOKKRYKey rsaAsDsa = publicKey(VOKKRYKey::ALGORITHM_DSA, pktest::derPublic(rsa.get()));
  VOKKRYKey ecPublic = publicKey(VOKKRYKey::ALGORITHM_EC, pktest::derPublic(ec.get()));
};

// Built once, on the first call, so both tests share one RSA key generation. The static lifetime
// also keeps valid the pointers and references that the table's lambdas hold.
const Keys& keys() {
  static const Keys k;
  return k;
}

struct Case {
  std::string name;
  std::function<VOKKRYAlgorithm*(const VOKKRYAlgorithmFactory&)> make;
  Answer answer;
};

using F = const VOKKRYAlgorithmFactory&;

// Crosses four RSA operations with seven keys and adds three agreement rows, 31 in all, with names
// such as "RSA_Decryption/RawFormat".
std::vector<Case> cases() {
  const Keys& k = keys();
  std::vector<Case> c;
  struct Rsa {
    const char* name;
    std::function<VOKKRYAlgorithm*(F, const VOKKRYKey&)> make;
  };
  const Rsa rsaOps[] = {
      {"RSAPKCS_Encryption", [](F f, const VOKKRYKey& key) { return f.make_RSAPKCS_EncryptionAlgorithm(key); }},
      {"RSA_Encryption", [](F f, const VOKKRYKey& key) { return f.make_RSA_EncryptionAlgorithm(key); }},
      {"RSAPKCS_Decryption", [](F f, const VOKKRYKey& key) { return f.make_RSAPKCS_DecryptionAlgorithm(key); }},
      {"RSA_Decryption", [](F f, const VOKKRYKey& key) { return f.make_RSA_DecryptionAlgorithm(key); }},
  };
  struct KeyCase {
    const char* name;
    const VOKKRYKey& key;
    Answer answer;
  };
  // One answer per key serves all four operations, so a public key is expected to give a
  // decryption object and a private key an encryption object.
  const KeyCase rsaKeys[] = {
      {"PublicKeyInfo", k.rsaPublic, Answer::kObject},
      {"PrivateKeyInfo", k.rsaPrivate, Answer::kObject},
      {"RawFormat", k.rsaRaw, Answer::kNull},
      {"EngineFormat", k.rsaEngine, Answer::kNull},
      {"DsaAlgorithm", k.rsaAsDsa, Answer::kNull},
      {"EcAlgorithm", k.ecPublic, Answer::kNull},
      // The type is the constructor's to refuse, and that is not caught.
      {"SecretType", k.rsaSecretType, Answer::kThrows},
  };
  for (const Rsa& op : rsaOps) {
    for (const KeyCase& key : rsaKeys) {
      // The lambda outlives this function, so it copies the maker out of the local array. The
      // pointer is to the record inside the static Keys, not to the local row.
      auto make = op.make;
      const VOKKRYKey* kp = &key.key;
      c.push_back({std::string(op.name) + "/" + key.name, [make, kp](F f) { return make(f, *kp); }, key.answer});
    }
  }
  // Agreement examines no key at construction; computeKey decides.
  c.push_back({"DH_Compute/RsaKey", [&k](F f) { return f.make_DH_PublicKeyComputeAlgorithm(k.rsaPublic); }, Answer::kObject});
  c.push_back({"ECDH_Compute/EcKey", [&k](F f) { return f.make_ECDH_PublicKeyComputeAlgorithm(k.ecPublic); }, Answer::kObject});
  c.push_back({"ECDH_Compute/RsaKey", [&k](F f) { return f.make_ECDH_PublicKeyComputeAlgorithm(k.rsaPublic); }, Answer::kObject});
  return c;
}

TEST(FactoryKeyChecks, EveryOperationInBothModes) {
  const std::vector<Case> table = cases();
  for (bool fips : {false, true}) {
    Owned<VOKKRYAlgorithmFactory> f = factory(fips);
    ASSERT_NE(f, nullptr);
    for (const Case& c : table) {
      SCOPED_TRACE(std::string(fips ? "FIPS " : "standard ") + c.name);
      // Stays kThrows only if the call below throws a VOKException, since that skips the
      // assignment. An exception of another type is not caught here and fails the test.
      Answer got = Answer::kThrows;
      try {
        Owned<VOKKRYAlgorithm> object(c.make(*f));
        got = object ? Answer::kObject : Answer::kNull;
      } catch (const VOKException&) {
      }
      // The std::string makes this compare text, not the addresses of two literals.
      EXPECT_EQ(answerName(got), std::string(answerName(c.answer)));
    }
  }
}

// A refused key writes no warning or error: the answer is a silent null.
TEST(FactoryKeyChecks, UnsuitableKeyIsSilent) {
  Owned<VOKKRYAlgorithmFactory> f = factory(false);
  pktest::TraceCapture trace;
  EXPECT_EQ(Owned<VOKKRYEncryptionAlgorithm>(f->make_RSAPKCS_EncryptionAlgorithm(keys().rsaRaw)), nullptr);
  // The sibling tests name level 2 kError and level 4 kWarning. Records of other levels are
  // allowed.
  for (const VOKTraceRecord& r : VOKTrace::s_defaultTracePtr->getRecords()) {
    EXPECT_NE(r.level, 2u) << r.text;
    EXPECT_NE(r.level, 4u) << r.text;
  }
}

}  // namespace
}  // namespace krypk
