// Key pairs and the Kyber mechanism as a host obtains them from a loaded
// provider's factory: every parameter set the engine offers round-trips, the
// others are refused at generation, and the records are read by libcrypto's
// generic DER parser and the raw keys checked with the engine's table.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "factory_fixture.h"
#include "kry_pq_util.h"

namespace krypqtest {
namespace {

using PostQuantumFactory = LoadedFactory;

// Kyber: the generator's pair in its records, the mechanism of each side,
// and the secret checked against the engine's own decapsulation of the
// ciphertext with the raw secret key.
TEST_F(PostQuantumFactory, KyberRoundTripsAndRefusals) {
  for (unsigned mode = 0; mode <= 7; ++mode) {
    SCOPED_TRACE("Kyber mode " + std::to_string(mode));
    std::unique_ptr<VOKKRYPublicKeyGenAlgorithm> gen(
        factory->make_Kyber_PublicKeyGenAlgorithm(ParmsOf<VOKASNKyberParms>(mode)));
    ASSERT_NE(gen, nullptr);
    if (mode < 2 || mode > 4) {
      Failure f = failureOf([&] { gen->generateKeyPair(); });
      EXPECT_EQ(f.code, 572010);
      EXPECT_EQ(f.function, "crypto_kem_keypair");
      continue;
    }
    const VOKKRYKeyPair pair = gen->generateKeyPair();
    Record pub, priv;
    checkPair(pair, Alg::Kyber, mode, pub.key, priv.key);
    EXPECT_EQ(pub.key.size(), 384 * mode + 32);
    EXPECT_EQ(priv.key.size(), 768 * mode + 96);

    std::unique_ptr<VOKKRYPublicKeyKemAlgorithm> sender(
        factory->make_Kyber_KemAlgorithm(ParmsOf<VOKASNKyberParms>(mode)));
    std::unique_ptr<VOKKRYPublicKeyKemAlgorithm> receiver(factory->make_KemAlgorithm(pair.getPrivateKey()));
    ASSERT_NE(sender, nullptr);
    ASSERT_NE(receiver, nullptr);
    const VOKKRYKey secret = sender->computeSharedSecret(pair.getPublicKey());
    const VOKKRYKey ct = sender->getPublicKey();
    EXPECT_EQ(bytesOf(receiver->recoverSharedSecret(ct).getKeyBlob()), bytesOf(secret.getKeyBlob()));
    const Bytes rawCt = readRecord(ct.getKeyBlob(), false).key;
    ASSERT_EQ(rawCt.size(), mode == 4 ? 1568u : 320 * mode + 128);
    Bytes ss(32);
    ASSERT_EQ(tableEntry<JEM_PQ_kem_dec_fn>(JEM_PQ_CRYPTO_KEM_DEC)(ss.data(), rawCt.data(), priv.key.data(), mode), 0);
    EXPECT_EQ(ss, bytesOf(secret.getKeyBlob()));
  }
}

// Dilithium: the generator's pair signs through the factory's signer; the
// signed message opens with the table and the raw public key of the record
// to libcrypto's digest of the data.
TEST_F(PostQuantumFactory, DilithiumRoundTripsAndRefusals) {
  const Bytes data = {'p', 'a', 'i', 'r'};
  for (unsigned mode = 0; mode <= 6; ++mode) {
    SCOPED_TRACE("Dilithium mode " + std::to_string(mode));
    std::unique_ptr<VOKKRYPublicKeyGenAlgorithm> gen(
        factory->make_Dilithium_PublicKeyGenAlgorithm(ParmsOf<VOKASNDilithiumParms>(mode)));
    ASSERT_NE(gen, nullptr);
    if (mode != 2 && mode != 3 && mode != 5) {
      Failure f = failureOf([&] { gen->generateKeyPair(); });
      EXPECT_EQ(f.code, 572010);
      EXPECT_EQ(f.function, "crypto_sign_keypair");
      continue;
    }
    const VOKKRYKeyPair pair = gen->generateKeyPair();
    Record pub, priv;
    checkPair(pair, Alg::Dilithium, mode, pub.key, priv.key);
    EXPECT_EQ(pub.key.size(), dilithiumLength(JEM_PQ_DILITHIUM_PK_LENGTH, mode));
    EXPECT_EQ(priv.key.size(), dilithiumLength(JEM_PQ_DILITHIUM_SK_LENGTH, mode));
    std::unique_ptr<VOKKRYSignatureAlgorithm> signer(
        factory->make_DilithiumWithSHA512_SignatureAlgorithm(pair.getPrivateKey()));
    ASSERT_NE(signer, nullptr);
    Bytes inner;
    ASSERT_TRUE(openSigned(mode, bytesOf(signer->signData(view(data))), pub.key, inner));
    EXPECT_EQ(inner, digestOf("SHA512", data));
  }
}

}  // namespace
}  // namespace krypqtest
