// The factory's Kyber mechanism operations: a mechanism by parameter set and
// one by key agree on the secret; a key the mechanism refuses gives the
// error record and null.
#include <gtest/gtest.h>

#include "kry_pk_util.h"
#include "vokkryutility.h"

namespace krypk {
namespace {

constexpr unsigned kError = 2;

TEST(KyberThroughFactory, MechanismsAgreeInBothModes) {
  for (bool fips : {false, true}) {
    SCOPED_TRACE(fips ? "FIPS" : "standard");
    Owned<VOKKRYAlgorithmFactory> f = factory(fips);
    ASSERT_NE(f, nullptr);
    for (unsigned mode : {2u, 3u, 4u}) {
      SCOPED_TRACE(mode);
      VOKASNKyberParms parms;
      ASSERT_EQ(VOKKRYUtility::setParam(parms, mode), 0);
      Owned<VOKKRYPublicKeyKemAlgorithm> receiver(f->make_Kyber_KemAlgorithm(parms));
      ASSERT_NE(receiver, nullptr);
      const VOKKRYKey pub = receiver->generateKeyPair();
      // The sender's mechanism takes its parameter set from the key.
      Owned<VOKKRYPublicKeyKemAlgorithm> sender(f->make_KemAlgorithm(pub));
      ASSERT_NE(sender, nullptr);
      const VOKKRYKey ciphertext = sender->encapsulate(pub);
      receiver->decapsulate(ciphertext);
      const Bytes sent = toBytes(sender->sharedSecret().getKeyBlob());
      EXPECT_EQ(sent.size(), 32u);
      EXPECT_EQ(toBytes(receiver->sharedSecret().getKeyBlob()), sent);
    }
  }
}

// A Kyber pair of the key-pair operation serves the mechanism made from its
// keys: the private key's mechanism recovers what the public key's sent.
TEST(KyberThroughFactory, GeneratedPairServesTheMechanism) {
  Owned<VOKKRYAlgorithmFactory> f = factory(false);
  VOKASNKyberParms parms;
  ASSERT_EQ(VOKKRYUtility::setParam(parms, 3), 0);
  Owned<VOKKRYPublicKeyGenAlgorithm> g(f->make_Kyber_PublicKeyGenAlgorithm(parms));
  ASSERT_NE(g, nullptr);
  const VOKKRYKeyPair pair = g->generateKeyPair();
  Owned<VOKKRYPublicKeyKemAlgorithm> sender(f->make_KemAlgorithm(pair.getPublicKey()));
  Owned<VOKKRYPublicKeyKemAlgorithm> receiver(f->make_KemAlgorithm(pair.getPrivateKey()));
  ASSERT_NE(sender, nullptr);
  ASSERT_NE(receiver, nullptr);
  const VOKKRYKey ciphertext = sender->encapsulate(pair.getPublicKey());
  EXPECT_EQ(toBytes(receiver->recoverSharedSecret(ciphertext).getKeyBlob()),
            toBytes(sender->sharedSecret().getKeyBlob()));
}

// A Dilithium pair of the key-pair operation signs and verifies through the
// factory's Dilithium objects.
TEST(DilithiumThroughFactory, GeneratedPairSignsAndVerifies) {
  Owned<VOKKRYAlgorithmFactory> f = factory(false);
  VOKASNDilithiumParms parms;
  ASSERT_EQ(VOKKRYUtility::setParam(parms, 2), 0);
  Owned<VOKKRYPublicKeyGenAlgorithm> g(f->make_Dilithium_PublicKeyGenAlgorithm(parms));
  ASSERT_NE(g, nullptr);
  const VOKKRYKeyPair pair = g->generateKeyPair();
  Owned<VOKKRYSignatureAlgorithm> s(f->make_DilithiumWithSHA256_SignatureAlgorithm(pair.getPrivateKey()));
  Owned<VOKKRYVerificationAlgorithm> v(f->make_DilithiumWithSHA256_VerificationAlgorithm(pair.getPublicKey()));
  ASSERT_NE(s, nullptr);
  ASSERT_NE(v, nullptr);
  const Bytes message = {'m', 'e', 's', 's', 'a', 'g', 'e'};
  const VOKBuffer signature = s->signData(view(message));
  EXPECT_TRUE(v->verifyData(view(message), signature));
  EXPECT_FALSE(v->verifyData(view(Bytes{'o', 't', 'h', 'e', 'r'}), signature));
}

TEST(KyberThroughFactory, RefusedKeyGivesNull) {
  Owned<VOKKRYAlgorithmFactory> f = factory(false);
  PKey rsa = libcryptoKey("RSA", nullptr, 2048);
  const VOKKRYKey notKyber = publicKey(VOKKRYKey::ALGORITHM_RSA, pktest::derPublic(rsa.get()));
  pktest::TraceCapture trace;
  EXPECT_EQ(Owned<VOKKRYPublicKeyKemAlgorithm>(f->make_KemAlgorithm(notKyber)), nullptr);
  EXPECT_EQ(trace.records(kError, "Failed to make_KemAlgorithm."), 1u);
}

}  // namespace
}  // namespace krypk
