// The factory's Dilithium signature and verification operations, as a host
// obtains them from a loaded provider: the key checks, the catch of a failed
// construction, the trace names, and signatures in both factories.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kry_pq_util.h"
#include "factory_fixture.h"

namespace krypqtest {
namespace {

struct DilithiumOperation {
  const char* name;
  MakeSigner sign;      // one of the two is set
  MakeVerifier verify;
  const char* digest;
  bool qualifiedEntry;  // the entry record carries "JEMKRYAlgorithmFactory::"
};

const DilithiumOperation kOperations[] = {
    {"make_DilithiumWithSHA256_SignatureAlgorithm", &VOKKRYAlgorithmFactory::make_DilithiumWithSHA256_SignatureAlgorithm,
     nullptr, "SHA256", true},
    {"make_DilithiumWithSHA384_SignatureAlgorithm", &VOKKRYAlgorithmFactory::make_DilithiumWithSHA384_SignatureAlgorithm,
     nullptr, "SHA384", true},
    {"make_DilithiumWithSHA512_SignatureAlgorithm", &VOKKRYAlgorithmFactory::make_DilithiumWithSHA512_SignatureAlgorithm,
     nullptr, "SHA512", true},
    {"make_DilithiumWithSHA256_VerificationAlgorithm", nullptr,
     &VOKKRYAlgorithmFactory::make_DilithiumWithSHA256_VerificationAlgorithm, "SHA256", false},
    {"make_DilithiumWithSHA384_VerificationAlgorithm", nullptr,
     &VOKKRYAlgorithmFactory::make_DilithiumWithSHA384_VerificationAlgorithm, "SHA384", false},
    {"make_DilithiumWithSHA512_VerificationAlgorithm", nullptr,
     &VOKKRYAlgorithmFactory::make_DilithiumWithSHA512_VerificationAlgorithm, "SHA512", false},
};

const DilithiumOperation& operation(bool signing, const std::string& digest) {
  for (const DilithiumOperation& o : kOperations)
    if ((o.sign != nullptr) == signing && digest == o.digest) return o;
  throw std::runtime_error("no operation");
}

// make runs |op| and tells whether it gave an object, deleting it.
bool make(const VOKKRYAlgorithmFactory& f, const DilithiumOperation& op, const VOKKRYKey& key) {
  if (op.sign) {
    std::unique_ptr<VOKKRYSignatureAlgorithm> s((f.*op.sign)(key));
    return s != nullptr;
  }
  std::unique_ptr<VOKKRYVerificationAlgorithm> v((f.*op.verify)(key));
  return v != nullptr;
}

using DilithiumFactory = LoadedFactory;

// Every operation's key check as one table: only a private key in its
// PKCS#8 record signs, only a public key in its SubjectPublicKeyInfo
// verifies; every other key gets null with no record but entry and exit.
TEST_F(DilithiumFactory, KeyChecks) {
  Bytes pk, sk;
  dilithiumKeyPair(2, pk, sk);
  const VOKKRYKey priv = privateKey(Alg::Dilithium, 2, sk), pub = publicKey(Alg::Dilithium, 2, pk);
  struct KeyCase {
    const char* what;
    VOKKRYKey key;
    bool signs, verifies;
  };
  const KeyCase keys[] = {
      {"private, PKCS#8", priv, true, false},
      {"public, SubjectPublicKeyInfo", pub, false, true},
      {"private in format 3",
       recoded(priv, VOKKRYKey::TYPE_PRIVATE, VOKKRYKey::ALGORITHM_DILITHIUM, VOKKRYKey::FORMAT_PUBLIC_KEY_INFO), false,
       false},
      {"public in format 4",
       recoded(pub, VOKKRYKey::TYPE_PUBLIC, VOKKRYKey::ALGORITHM_DILITHIUM, VOKKRYKey::FORMAT_PRIVATE_KEY_INFO), false,
       false},
      {"private coded RSA", recoded(priv, VOKKRYKey::TYPE_PRIVATE, VOKKRYKey::ALGORITHM_RSA, VOKKRYKey::FORMAT_PRIVATE_KEY_INFO),
       false, false},
      {"public coded Kyber", recoded(pub, VOKKRYKey::TYPE_PUBLIC, VOKKRYKey::ALGORITHM_KYBER, VOKKRYKey::FORMAT_PUBLIC_KEY_INFO),
       false, false},
      {"secret key", recoded(priv, VOKKRYKey::TYPE_SECRET, VOKKRYKey::ALGORITHM_DILITHIUM, VOKKRYKey::FORMAT_RAW), false, false},
  };
  for (const KeyCase& k : keys)
    for (const DilithiumOperation& op : kOperations) {
      SCOPED_TRACE(std::string(op.name) + " with " + k.what);
      TraceCapture trace(0x1000);
      const bool expected = op.sign ? k.signs : k.verifies;
      EXPECT_EQ(make(*factory, op, k.key), expected);
      if (!expected) {
        const std::string entry = std::string(op.qualifiedEntry ? "JEMKRYAlgorithmFactory::" : "") + op.name;
        const auto records = trace.records();
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[0].level, VOK_TRACE_ENTRY);
        EXPECT_EQ(records[0].text, entry);
        EXPECT_EQ(records[1].level, VOK_TRACE_EXIT);
      }
    }
}

// A failed construction is caught: the error record, the exception's own
// trace, null. The keys pass the codes but not the raw length: one byte short,
// of another offered set, or of a set the engine does not offer (4: length 0).
TEST_F(DilithiumFactory, FailedConstructionGivesNull) {
  Bytes pk, sk;
  dilithiumKeyPair(3, pk, sk);
  struct Bad {
    const char* what;
    VOKKRYKey secret, pub;
  };
  const Bad bad[] = {
      {"one byte short", privateKey(Alg::Dilithium, 3, Bytes(sk.begin(), sk.end() - 1)),
       publicKey(Alg::Dilithium, 3, Bytes(pk.begin(), pk.end() - 1))},
      {"another set", privateKey(Alg::Dilithium, 2, sk), publicKey(Alg::Dilithium, 2, pk)},
      {"a set not offered", privateKey(Alg::Dilithium, 4, sk), publicKey(Alg::Dilithium, 4, pk)},
  };
  for (const Bad& b : bad)
    for (const DilithiumOperation& op : kOperations) {
      SCOPED_TRACE(std::string(op.name) + ", " + b.what);
      TraceCapture trace(0x1000, VOK_TRACE_ERROR);
      EXPECT_FALSE(make(*factory, op, op.sign ? b.secret : b.pub));
      const auto records = trace.records();
      ASSERT_EQ(records.size(), 2u);
      EXPECT_EQ(records[0].text, std::string("Failed to ") + op.name + ".");
      EXPECT_NE(records[1].text.find("Invalid key length"), std::string::npos) << records[1].text;
    }
}

// Signing and verification through the objects of both factories for every
// parameter set and digest; the signed message opens with the engine's
// table to libcrypto's digest of the data.
TEST_F(DilithiumFactory, SignaturesInBothFactories) {
  VOKKRYAlgorithmFactory* cached = LoadedProvider::cached();
  ASSERT_NE(cached, nullptr);
  const Bytes data = {'f', 'a', 'c', 't', 'o', 'r', 'y'};
  for (VOKKRYAlgorithmFactory* f : {factory, cached})
    for (int mode : {2, 3, 5})
      for (const char* digest : {"SHA256", "SHA384", "SHA512"}) {
        SCOPED_TRACE(std::string(f == cached ? "cached" : "standard") + " mode " + std::to_string(mode) + " " + digest);
        Bytes pk, sk;
        dilithiumKeyPair(mode, pk, sk);
        const unsigned char m = static_cast<unsigned char>(mode);
        std::unique_ptr<VOKKRYSignatureAlgorithm> signer((f->*operation(true, digest).sign)(privateKey(Alg::Dilithium, m, sk)));
        std::unique_ptr<VOKKRYVerificationAlgorithm> verifier(
            (f->*operation(false, digest).verify)(publicKey(Alg::Dilithium, m, pk)));
        ASSERT_NE(signer, nullptr);
        ASSERT_NE(verifier, nullptr);
        const Bytes sm = bytesOf(signer->signData(view(data)));
        Bytes inner;
        ASSERT_TRUE(openSigned(mode, sm, pk, inner));
        EXPECT_EQ(inner, digestOf(digest, data));
        EXPECT_TRUE(verifier->verifyData(view(data), view(sm)));
        EXPECT_FALSE(verifier->verifyData(view(inner), view(sm)));
      }
}

}  // namespace
}  // namespace krypqtest
