// Key-pair generators asked again and again: every call gives a new pair,
// and each pair holds together, as libcrypto (RSA, EC) or the engine's
// ML-DSA and ML-KEM (Dilithium, Kyber) check it.
#include <openssl/asn1.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <set>
#include <string>
#include <vector>

#include "asnkeyinfo.h"
#include "mldsa.h"
#include "mlkem.h"
#include "pk_keys.h"
#include "vokkryutility.h"

namespace kryreuse {
namespace {

namespace mldsa = jem::pq::mldsa;
namespace mlkem = jem::pq::mlkem;

constexpr int kPairs = 3;

// d2i_PUBKEY moves the pointer it is given past what it read, so it gets the local p. A record it
// can't parse gives a null PKey, which the caller has to assert on before use.
PKey parsePublic(const VOKKRYKey& k) {
  const unsigned char* p = k.getKeyBlob().getValue();
  return PKey(d2i_PUBKEY(nullptr, &p, k.getKeyBlob().getLength()));
}
PKey parsePrivate(const VOKKRYKey& k) {
  const unsigned char* p = k.getKeyBlob().getValue();
  // The key type is worked out from the encoding, so one helper serves both the RSA and the EC
  // records.
  return PKey(d2i_AutoPrivateKey(nullptr, &p, k.getKeyBlob().getLength()));
}

// rawKeys are the BIT STRING of the public record and the OCTET STRING of
// the private one.
void rawKeys(const VOKKRYKeyPair& pair, Bytes* pk, Bytes* sk) {
  // Copies out the element at index if it has the wanted ASN.1 type. A record that doesn't parse,
  // is too short or holds another type there gives empty Bytes, which the callers' size assertions
  // then catch.
  const auto element = [](const VOKKRYKey& k, int index, int type) {
    const unsigned char* p = k.getKeyBlob().getValue();
    ASN1_SEQUENCE_ANY* s = d2i_ASN1_SEQUENCE_ANY(nullptr, &p, k.getKeyBlob().getLength());
    Bytes out;
    if (s && sk_ASN1_TYPE_num(s) > index && sk_ASN1_TYPE_value(s, index)->type == type) {
      // BIT STRING and OCTET STRING share the ASN1_STRING layout. The decoder has already taken
      // off a BIT STRING's leading unused-bits octet, so data is the bare key.
      const ASN1_STRING* v = sk_ASN1_TYPE_value(s, index)->value.asn1_string;
      out.assign(v->data, v->data + v->length);
    }
    sk_ASN1_TYPE_pop_free(s, ASN1_TYPE_free);
    return out;
  };
  *pk = element(pair.getPublicKey(), 1, V_ASN1_BIT_STRING);
  *sk = element(pair.getPrivateKey(), 2, V_ASN1_OCTET_STRING);
}

using KeyPairReuse = ReuseFactories;

TEST_F(KeyPairReuse, RsaAndEcGeneratorsGiveNewPairsThatHoldTogether) {
  struct Generator {
    const char* name;
    Owned<VOKKRYPublicKeyGenAlgorithm> object;
  };
  Generator all[] = {{"RSA", Owned<VOKKRYPublicKeyGenAlgorithm>(factory->make_RSA_PublicKeyGenAlgorithm(2048))},
                     {"EC P-256", Owned<VOKKRYPublicKeyGenAlgorithm>(factory->make_ECDSA_PublicKeyGenAlgorithm(256))},
                     {"EC P-384", Owned<VOKKRYPublicKeyGenAlgorithm>(factory->make_ECDHE_PublicKeyGenAlgorithm(384))}};
  for (Generator& g : all) {
    SCOPED_TRACE(g.name);
    ASSERT_TRUE(g.object);
    // Starts empty for each generator, so a pair is compared only with earlier ones from the same
    // object.
    std::set<std::string> seen;
    for (int i = 0; i < kPairs; ++i) {
      const VOKKRYKeyPair pair = g.object->generateKeyPair();
      PKey pub = parsePublic(pair.getPublicKey());
      PKey priv = parsePrivate(pair.getPrivateKey());
      ASSERT_TRUE(pub && priv);
      // Compares public components only, and errors come back as other values than 1, some of them
      // negative.
      EXPECT_EQ(EVP_PKEY_eq(pub.get(), priv.get()), 1);
      EVP_PKEY_CTX* check = EVP_PKEY_CTX_new_from_pkey(nullptr, priv.get(), nullptr);
      // Covers what the comparison above can't: that the private value really belongs to the
      // public one.
      EXPECT_EQ(EVP_PKEY_pairwise_check(check), 1);
      EVP_PKEY_CTX_free(check);
      // insert reports false in second when the same public key came up before.
      EXPECT_TRUE(seen.insert(hexOf(derPublic(pub.get()))).second);
    }
  }
}

TEST_F(KeyPairReuse, DilithiumAndKyberGeneratorsGiveNewPairsThatHoldTogether) {
  VOKASNDilithiumParms dilithium;
  ASSERT_EQ(VOKKRYUtility::setParam(dilithium, 2), 0);  // ML-DSA-44
  VOKASNKyberParms kyber;
  ASSERT_EQ(VOKKRYUtility::setParam(kyber, 3), 0);  // ML-KEM-768
  Owned<VOKKRYPublicKeyGenAlgorithm> signing(factory->make_Dilithium_PublicKeyGenAlgorithm(dilithium));
  Owned<VOKKRYPublicKeyGenAlgorithm> kem(factory->make_Kyber_PublicKeyGenAlgorithm(kyber));
  ASSERT_TRUE(signing && kem);
  // The engine knows this set as 44 where setParam takes 2; for ML-KEM both sides use 3. A
  // mismatch would show in the size assertions below.
  const mldsa::Params& ds = *mldsa::params_for_level(44);
  const mlkem::Params& ks = *mlkem::params_for_k(3);
  std::set<std::string> seen;
  for (int i = 0; i < kPairs; ++i) {
    SCOPED_TRACE("pair " + std::to_string(i));
    Bytes pk, sk;
    rawKeys(signing->generateKeyPair(), &pk, &sk);
    ASSERT_EQ(pk.size(), ds.pk_bytes);
    ASSERT_EQ(sk.size(), ds.sk_bytes);
    EXPECT_TRUE(seen.insert(hexOf(pk)).second);
    const Bytes msg = bytesOf("pair " + std::to_string(i)), rnd(mldsa::kSeedBytes, 0x17);
    Bytes sig(ds.sig_bytes);
    // Signing with the raw private key and verifying with the raw public one ties the two halves
    // together.
    ASSERT_EQ(mldsa::sign_internal(ds, sk.data(), sk.size(), msg.data(), msg.size(), nullptr, 0, rnd.data(), sig.data()),
              0);
    EXPECT_TRUE(mldsa::verify(ds, pk.data(), pk.size(), msg.data(), msg.size(), nullptr, 0, sig.data(), sig.size()));

    rawKeys(kem->generateKeyPair(), &pk, &sk);
    ASSERT_EQ(pk.size(), ks.ek_bytes);
    ASSERT_EQ(sk.size(), ks.dk_bytes);
    EXPECT_TRUE(seen.insert(hexOf(pk)).second);
    const Bytes m(mlkem::kSymBytes, static_cast<unsigned char>(i));
    Bytes ct(ks.ct_bytes), sent(mlkem::kSymBytes), opened(mlkem::kSymBytes);
    ASSERT_EQ(mlkem::encaps_internal(ks, pk.data(), pk.size(), m.data(), ct.data(), sent.data()), 0);
    ASSERT_EQ(mlkem::decaps(ks, sk.data(), sk.size(), ct.data(), ct.size(), opened.data()), 0);
    // This comparison is the real check of the pair: by implicit rejection, ML-KEM decapsulation
    // with a key that doesn't match yields a different secret, not an error.
    EXPECT_EQ(hexOf(opened), hexOf(sent));
  }
}

}  // namespace
}  // namespace kryreuse
