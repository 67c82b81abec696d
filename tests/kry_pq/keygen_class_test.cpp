// The Dilithium and Kyber key-pair generators through their classes: the
// records read by libcrypto's generic DER parser, lengths from the engine's
// table and FIPS 203, keys that work with the engine's table, and the
// refusal of parameter sets the engine does not offer.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "jemkrypqcalgorithm.h"
#include "kry_pq_util.h"

namespace krypqtest {
namespace {

std::unique_ptr<JEMKRYAPI> startStandard() {
  return std::make_unique<JEMKRYAPI>(false, nullptr, 0, 0, 0, false, nullptr, nullptr, false, false);
}

template <typename Parms>
struct ParmsOf : Parms {
  explicit ParmsOf(unsigned mode) { EXPECT_EQ(this->set_value(static_cast<long>(mode)), 0); }
};

// checkPair reads both records of |pair| and returns the raw keys; the two
// AlgorithmIdentifiers must be byte-identical with the INTEGER set present.
void checkPair(const VOKKRYKeyPair& pair, Alg a, unsigned mode, Bytes& pk, Bytes& sk) {
  const VOKKRYKey& pub = pair.getPublicKey();
  const VOKKRYKey& priv = pair.getPrivateKey();
  EXPECT_EQ(pub.getType(), VOKKRYKey::TYPE_PUBLIC);
  EXPECT_EQ(pub.getFormat(), VOKKRYKey::FORMAT_PUBLIC_KEY_INFO);
  EXPECT_EQ(pub.getAlgorithm(), keyAlgorithm(a));
  EXPECT_EQ(priv.getType(), VOKKRYKey::TYPE_PRIVATE);
  EXPECT_EQ(priv.getFormat(), VOKKRYKey::FORMAT_PRIVATE_KEY_INFO);
  EXPECT_EQ(priv.getAlgorithm(), keyAlgorithm(a));
  EXPECT_TRUE(priv.getKeyBlob().isSensitiveData());
  const Record p = readRecord(pub.getKeyBlob(), false), s = readRecord(priv.getKeyBlob(), true);
  ASSERT_TRUE(p.ok);
  ASSERT_TRUE(s.ok);
  EXPECT_EQ(p.elements, 2u);
  EXPECT_EQ(s.elements, 3u);  // no attributes
  EXPECT_EQ(s.version, 0);
  EXPECT_EQ(p.oid, oidText(a));
  EXPECT_EQ(p.parameter, static_cast<long>(mode));
  EXPECT_EQ(p.algorithmDer, s.algorithmDer);
  pk = p.key;
  sk = s.key;
}

TEST(DilithiumKeyPairs, RecordsAndKeysOfEverySet) {
  auto api = startStandard();
  for (int mode : {2, 3, 5}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    JEMKRYPublicKeyGenAlgorithmDilithium gen(*api, ParmsOf<VOKASNDilithiumParms>(mode));
    EXPECT_EQ(gen.getInstanceName().str(), "JEMKRYPublicKeyGenAlgorithm");
    EXPECT_TRUE(gen.isKindOf(VOKString("JEMKRYPublicKeyGenAlgorithm")));
    Bytes pk, sk;
    checkPair(gen.generateKeyPair(), Alg::Dilithium, mode, pk, sk);
    EXPECT_EQ(pk.size(), dilithiumLength(JEM_PQ_DILITHIUM_PK_LENGTH, mode));
    EXPECT_EQ(sk.size(), dilithiumLength(JEM_PQ_DILITHIUM_SK_LENGTH, mode));
    // The secret key signs with the table; the public key opens the result.
    const Bytes msg = {'k', 'e', 'y'};
    Bytes sm(dilithiumLength(JEM_PQ_DILITHIUM_SIG_LENGTH, mode) + msg.size());
    uint64_t n = sm.size();
    ASSERT_EQ(tableEntry<JEM_PQ_sign_fn>(JEM_PQ_CRYPTO_SIGN)(sm.data(), &n, msg.data(), msg.size(), sk.data(), mode), 0);
    Bytes opened;
    ASSERT_TRUE(openSigned(mode, sm, pk, opened));
    EXPECT_EQ(opened, msg);
    Bytes pk2, sk2;
    checkPair(gen.generateKeyPair(), Alg::Dilithium, mode, pk2, sk2);
    EXPECT_NE(pk, pk2);
  }
}

TEST(KyberKeyPairs, RecordsAndKeysOfEverySet) {
  auto api = startStandard();
  const struct {
    unsigned mode;
    size_t pk, sk, ct;
  } sets[] = {{2, 800, 1632, 768}, {3, 1184, 2400, 1088}, {4, 1568, 3168, 1568}};
  for (const auto& s : sets) {
    SCOPED_TRACE("mode " + std::to_string(s.mode));
    JEMKRYPublicKeyGenAlgorithmKyber gen(*api, ParmsOf<VOKASNKyberParms>(s.mode));
    EXPECT_EQ(gen.getInstanceName().str(), "JEMKRYPublicKeyGenAlgorithm");
    Bytes pk, sk;
    checkPair(gen.generateKeyPair(), Alg::Kyber, s.mode, pk, sk);
    ASSERT_EQ(pk.size(), s.pk);
    ASSERT_EQ(sk.size(), s.sk);
    // The pair works with the table: encapsulation to the public key,
    // decapsulation with the secret key.
    Bytes ct(s.ct), ss(32), ss2(32);
    ASSERT_EQ(tableEntry<JEM_PQ_kem_enc_fn>(JEM_PQ_CRYPTO_KEM_ENC)(ct.data(), ss.data(), pk.data(), s.mode), 0);
    ASSERT_EQ(tableEntry<JEM_PQ_kem_dec_fn>(JEM_PQ_CRYPTO_KEM_DEC)(ss2.data(), ct.data(), sk.data(), s.mode), 0);
    EXPECT_EQ(ss, ss2);
    Bytes pk2, sk2;
    checkPair(gen.generateKeyPair(), Alg::Kyber, s.mode, pk2, sk2);
    EXPECT_NE(sk, sk2);
  }
}

// A parameter set the engine does not offer is accepted by the constructor
// and refused at generation.
TEST(PostQuantumKeyPairs, RefusedSetsFailAtGeneration) {
  auto api = startStandard();
  for (unsigned mode : {0u, 1u, 4u, 6u}) {
    SCOPED_TRACE("Dilithium mode " + std::to_string(mode));
    JEMKRYPublicKeyGenAlgorithmDilithium gen(*api, ParmsOf<VOKASNDilithiumParms>(mode));
    Failure f = failureOf([&] { gen.generateKeyPair(); });
    EXPECT_EQ(f.code, 572010);
    EXPECT_EQ(f.function, "crypto_sign_keypair");
    EXPECT_NE(f.returnCode, 0);
  }
  for (unsigned mode : {0u, 1u, 5u, 13u}) {
    SCOPED_TRACE("Kyber mode " + std::to_string(mode));
    JEMKRYPublicKeyGenAlgorithmKyber gen(*api, ParmsOf<VOKASNKyberParms>(mode));
    Failure f = failureOf([&] { gen.generateKeyPair(); });
    EXPECT_EQ(f.code, 572010);
    EXPECT_EQ(f.function, "crypto_kem_keypair");
  }
  // A parameter record without a value fails at construction.
  VOKASNDilithiumParms empty;
  EXPECT_THROW(JEMKRYPublicKeyGenAlgorithmDilithium(*api, empty), VOKException);
}

}  // namespace
}  // namespace krypqtest
