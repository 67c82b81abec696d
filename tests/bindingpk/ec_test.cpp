// EC key pairs and X25519/X448 agreement through the binding, checked with
// libcrypto and the RFC 7748 and Wycheproof answers.
#include <openssl/core_names.h>
#include <openssl/ec.h>

#include "pk_test_util.h"

using namespace pktest;

namespace {

const unsigned long kX25519[] = {1, 3, 101, 110};
const unsigned long kX448[] = {1, 3, 101, 111};

// The DER of an ECParameters namedCurve of |oidContent|.
Bytes namedCurveDer(const Bytes& oidContent) {
  Bytes b = {0x06, static_cast<unsigned char>(oidContent.size())};
  b.insert(b.end(), oidContent.begin(), oidContent.end());
  return b;
}

// The SubjectPublicKeyInfo the binding writes for an X25519 or X448 value:
// id-ecPublicKey with the curve as namedCurve.
Bytes xSpki(const Bytes& oidContent, const Bytes& value) {
  Bytes alg = {0x06, 0x07, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x02, 0x01};
  Bytes curve = namedCurveDer(oidContent);
  alg.insert(alg.end(), curve.begin(), curve.end());
  Bytes algSeq = {0x30, static_cast<unsigned char>(alg.size())};
  algSeq.insert(algSeq.end(), alg.begin(), alg.end());
  Bytes bits = {0x03, static_cast<unsigned char>(value.size() + 1), 0x00};
  bits.insert(bits.end(), value.begin(), value.end());
  Bytes body = algSeq;
  body.insert(body.end(), bits.begin(), bits.end());
  Bytes out = {0x30, static_cast<unsigned char>(body.size())};
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// The BIT STRING content (after the pad-bit count) of a SubjectPublicKeyInfo.
Bytes spkiValue(const VOKBuffer& blob) {
  const unsigned char* p = blob.getValue();
  X509_PUBKEY* xp = d2i_X509_PUBKEY(nullptr, &p, blob.getLength());
  const unsigned char* pk = nullptr;
  int pklen = 0;
  X509_PUBKEY_get0_param(nullptr, &pk, &pklen, nullptr, xp);
  Bytes out(pk, pk + pklen);
  X509_PUBKEY_free(xp);
  return out;
}

// An engine-held key made from raw private bytes, as generateECKey would
// hold a generated one, for the known-answer tests.
std::unique_ptr<VOKKRYJEMKey> heldKey(int type, const char* name, const Bytes& priv) {
  JEM_CTX* ctx = api().getContext();
  const int nid = JEM_OBJ_txt2nid(ctx, name);
  JEM_EVP_PKEY* k = JEM_EVP_PKEY_new_raw_private_key(ctx, type, priv.data(), priv.size());
  EXPECT_NE(k, nullptr);
  JEM_EVP_PKEY_CTX* derive = JEM_EVP_PKEY_CTX_new(ctx, k, nullptr);
  JEM_EVP_PKEY_free(ctx, k);
  return std::make_unique<VOKKRYJEMKey>(api(), JEM_EVP_PKEY_CTX_new_id(ctx, nid, nullptr), derive,
                                        VOKKRYKey::TYPE_PRIVATE, VOKKRYKey::ALGORITHM_EC, 256);
}

Bytes derive(const VOKKRYKey& own, const Bytes& peerSpki) {
  VOKKRYKey peer = hostKey(VOKKRYKey::TYPE_PUBLIC, VOKKRYKey::ALGORITHM_EC, peerSpki);
  return toBytes(api().generateECDHSharedSecret(own, peer).getKeyBlob());
}

}  // namespace

TEST(EcKeys, PCurvePairsReadBackInLibcrypto) {
  struct Case {
    long size;
    const char* group;
    Bytes oid;
  } cases[] = {
      {256, "prime256v1", {0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07}},
      {384, "secp384r1", {0x2b, 0x81, 0x04, 0x00, 0x22}},
      {512, "secp521r1", {0x2b, 0x81, 0x04, 0x00, 0x23}},
  };
  auto ignoredRecord = makeCurve(kX25519, 4);
  const VOKASNECParameters& ignored = *ignoredRecord;
  for (const Case& c : cases) {
    VOKKRYKeyPair pair = api().generateECKey(c.size, ignored);
    const VOKKRYKey& pub = pair.getPublicKey();
    const VOKKRYKey& priv = pair.getPrivateKey();
    EXPECT_EQ(pub.getType(), VOKKRYKey::TYPE_PUBLIC);
    EXPECT_EQ(pub.getFormat(), VOKKRYKey::FORMAT_PUBLIC_KEY_INFO);
    EXPECT_EQ(priv.getType(), VOKKRYKey::TYPE_PRIVATE);
    EXPECT_EQ(priv.getFormat(), VOKKRYKey::FORMAT_PRIVATE_KEY_INFO);
    EXPECT_EQ(priv.getAlgorithm(), VOKKRYKey::ALGORITHM_EC);
    PKey lpub = parsePublic(pub.getKeyBlob());
    PKey lpriv = parsePrivate(priv.getKeyBlob());
    ASSERT_TRUE(lpub && lpriv) << c.size;
    char name[64] = {0};
    size_t len = 0;
    EVP_PKEY_get_utf8_string_param(lpub.get(), OSSL_PKEY_PARAM_GROUP_NAME, name, sizeof name, &len);
    EXPECT_STREQ(name, c.group);
    EXPECT_EQ(EVP_PKEY_eq(lpub.get(), lpriv.get()), 1);
    // The SubjectPublicKeyInfo is the one libcrypto writes for that key.
    EXPECT_EQ(derPublic(lpub.get()), toBytes(pub.getKeyBlob()));

    // Two generated pairs agree on a secret in libcrypto's ECDH, both ways.
    VOKKRYKeyPair other = api().generateECKey(c.size, ignored);
    PKey opub = parsePublic(other.getPublicKey().getKeyBlob());
    PKey opriv = parsePrivate(other.getPrivateKey().getKeyBlob());
    ASSERT_TRUE(opub && opriv);
    auto ecdh = [](EVP_PKEY* own, EVP_PKEY* peer) {
      EVP_PKEY_CTX* dc = EVP_PKEY_CTX_new(own, nullptr);
      EVP_PKEY_derive_init(dc);
      EVP_PKEY_derive_set_peer(dc, peer);
      Bytes secret(80);
      size_t n = secret.size();
      EXPECT_EQ(EVP_PKEY_derive(dc, secret.data(), &n), 1);
      EVP_PKEY_CTX_free(dc);
      secret.resize(n);
      return secret;
    };
    EXPECT_EQ(ecdh(lpriv.get(), opub.get()), ecdh(opriv.get(), lpub.get())) << c.size;
  }
  // Size 0 with a record naming P-384 gives the parameters of size 384.
  const unsigned long p384[] = {1, 3, 132, 0, 34};
  VOKKRYKeyPair a = api().generateECKey(0, *makeCurve(p384, 5));
  PKey la = parsePublic(a.getPublicKey().getKeyBlob());
  ASSERT_TRUE(la);
  EXPECT_EQ(EVP_PKEY_get_bits(la.get()), 384);
}

TEST(EcKeys, UnsupportedSizesAndCurvesRefused) {
  VOKASNECParameters none(VOKASN_ORDINARY);
  for (long size : {1L, 255L, 521L, -256L}) {
    Thrown t = thrownBy([&] { api().generateECKey(size, none); });
    EXPECT_TRUE(t.isJEM) << size;
    EXPECT_EQ(t.code, 572006);
    EXPECT_EQ(t.message, "Unsupported parameters");
  }
  const unsigned long secp256k1[] = {1, 3, 132, 0, 10};
  Thrown t = thrownBy([&] { api().generateECKey(0, *makeCurve(secp256k1, 5)); });
  EXPECT_TRUE(t.isJEM);
  EXPECT_EQ(t.message, "Unsupported parameters");
}

TEST(EcAgreement, GeneratedXPairsAgree) {
  struct Case {
    const unsigned long* arcs;
    const char* name;
    size_t secretSize;
    Bytes oid;
  } cases[] = {{kX25519, "X25519", 32, {0x2b, 0x65, 0x6e}}, {kX448, "X448", 56, {0x2b, 0x65, 0x6f}}};
  for (const Case& c : cases) {
    VOKKRYKeyPair a = api().generateECKey(0, *makeCurve(c.arcs, 4));
    VOKKRYKeyPair b = api().generateECKey(0, *makeCurve(c.arcs, 4));
    const VOKKRYKey& priv = a.getPrivateKey();
    EXPECT_EQ(priv.getType(), VOKKRYKey::TYPE_PRIVATE);
    EXPECT_EQ(priv.getAlgorithm(), VOKKRYKey::ALGORITHM_EC);
    EXPECT_EQ(priv.getFormat(), VOKKRYKey::FORMAT_ENGINE);
    EXPECT_EQ(priv.getKeyBlob().getLength(), 0u);
    EXPECT_EQ(priv.getSize(), 256);
    const Bytes aPub = spkiValue(a.getPublicKey().getKeyBlob());
    EXPECT_EQ(aPub.size(), c.secretSize);
    EXPECT_EQ(toBytes(a.getPublicKey().getKeyBlob()), xSpki(c.oid, aPub));

    VOKKRYKey ab = api().generateDHSharedSecret(priv, b.getPublicKey());
    VOKKRYKey ba = api().generateDHSharedSecret(b.getPrivateKey(), a.getPublicKey());
    EXPECT_EQ(ab.getKeyBlob().getLength(), c.secretSize);
    EXPECT_TRUE(ab.getKeyBlob().isSensitiveData());
    EXPECT_EQ(toBytes(ab.getKeyBlob()), toBytes(ba.getKeyBlob()));
    // The same key derives again with the same answer.
    EXPECT_EQ(toBytes(api().generateDHSharedSecret(priv, b.getPublicKey()).getKeyBlob()),
              toBytes(ab.getKeyBlob()));

    // libcrypto, given a fresh private key of its own, agrees with the
    // binding's engine-held key.
    PKey mine(EVP_PKEY_Q_keygen(nullptr, nullptr, c.name));
    size_t pubLen = 0;
    EVP_PKEY_get_raw_public_key(mine.get(), nullptr, &pubLen);
    Bytes minePub(pubLen);
    EVP_PKEY_get_raw_public_key(mine.get(), minePub.data(), &pubLen);
    PKey theirs(EVP_PKEY_new_raw_public_key(EVP_PKEY_get_base_id(mine.get()), nullptr, aPub.data(),
                                            aPub.size()));
    EVP_PKEY_CTX* dc = EVP_PKEY_CTX_new(mine.get(), nullptr);
    EVP_PKEY_derive_init(dc);
    EVP_PKEY_derive_set_peer(dc, theirs.get());
    Bytes expected(c.secretSize);
    size_t n = expected.size();
    ASSERT_EQ(EVP_PKEY_derive(dc, expected.data(), &n), 1);
    EVP_PKEY_CTX_free(dc);
    EXPECT_EQ(derive(priv, xSpki(c.oid, minePub)), expected) << c.name;
  }
}

TEST(EcAgreement, PeerOfAnotherCurveRefusedAndKeyStillWorks) {
  VOKKRYKeyPair a = api().generateECKey(0, *makeCurve(kX25519, 4));
  VOKKRYKeyPair b = api().generateECKey(0, *makeCurve(kX25519, 4));
  VOKKRYKeyPair other = api().generateECKey(0, *makeCurve(kX448, 4));
  Thrown t = thrownBy([&] { api().generateDHSharedSecret(a.getPrivateKey(), other.getPublicKey()); });
  EXPECT_TRUE(t.isASN);
  EXPECT_EQ(t.code, 0);
  EXPECT_EQ(api().generateDHSharedSecret(a.getPrivateKey(), b.getPublicKey()).getKeyBlob().getLength(),
            32u);

  // A P-curve private key (format 4), and a format-8 key that is no
  // engine-held key, are refused.
  VOKKRYKeyPair p = api().generateECKey(256, VOKASNECParameters(VOKASN_ORDINARY));
  t = thrownBy([&] { api().generateECDHSharedSecret(p.getPrivateKey(), b.getPublicKey()); });
  EXPECT_TRUE(t.isASN);
  EXPECT_EQ(t.code, 0);
  VOKKRYKey fake(VOKKRYKey::TYPE_PRIVATE, VOKKRYKey::ALGORITHM_EC, VOKKRYKey::FORMAT_ENGINE,
                 VOKASNCBuffer());
  t = thrownBy([&] { api().generateECDHSharedSecret(fake, b.getPublicKey()); });
  EXPECT_TRUE(t.isASN);
  EXPECT_EQ(t.code, 0);
}

// A peer whose key record names another curve than the own key's is
// refused even when its value has the own curve's length; the same value
// under the own curve's name (or with no curve named) agrees.
TEST(EcAgreement, PeerRecordNamingAnotherCurveRefused) {
  const Bytes x25519 = {0x2b, 0x65, 0x6e}, x448 = {0x2b, 0x65, 0x6f};
  const Bytes p256 = {0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07};
  struct Case {
    const unsigned long* own;
    const Bytes* ownOid;
    const Bytes* namedOid;  // the curve the peer record names
  } cases[] = {{kX25519, &x25519, &x448}, {kX448, &x448, &x25519}, {kX25519, &x25519, &p256}};
  for (const Case& c : cases) {
    VOKKRYKeyPair a = api().generateECKey(0, *makeCurve(c.own, 4));
    VOKKRYKeyPair b = api().generateECKey(0, *makeCurve(c.own, 4));
    const Bytes value = spkiValue(b.getPublicKey().getKeyBlob());
    const Bytes expected = derive(a.getPrivateKey(), xSpki(*c.ownOid, value));
    EXPECT_EQ(expected, toBytes(api().generateDHSharedSecret(b.getPrivateKey(), a.getPublicKey())
                                    .getKeyBlob()));
    Thrown t = thrownBy([&] { derive(a.getPrivateKey(), xSpki(*c.namedOid, value)); });
    EXPECT_TRUE(t.isASN) << c.namedOid->size();
    EXPECT_EQ(t.code, 0);
  }
}

// RFC 7748, section 6: Alice's and Bob's keys and their shared secret.
TEST(EcAgreement, Rfc7748Examples) {
  struct Case {
    int type;
    const char* name;
    Bytes oid;
    const char *alicePriv, *bobPub, *bobPriv, *alicePub, *shared;
  } cases[] = {
      {1034, "X25519", {0x2b, 0x65, 0x6e},
       "77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a",
       "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f",
       "5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb",
       "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a",
       "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742"},
      {1035, "X448", {0x2b, 0x65, 0x6f},
       "9a8f4925d1519f5775cf46b04b5800d4ee9ee8bae8bc5565d498c28dd9c9baf574a9419744897391006382a6f127ab1d9ac2d8c0a598726b",
       "3eb7a829b0cd20f5bcfc0b599b6feccf6da4627107bdb0d4f345b43027d8b972fc3e34fb4232a13ca706dcb57aec3dae07bdc1c67bf33609",
       "1c306a7ac2a0e2e0990b294470cba339e6453772b075811d8fad0d1d6927c120bb5ee8972b0d3e21374c9c921b09d1b0366f10b65173992d",
       "9b08f7cc31b7e3e67d22d5aea121074a273bd2b83de09c63faa73d2c22c5d9bbc836647241d953d40c5b12da88120d53177f80e532c41fa0",
       "07fff4181ac6cc95ec1c16a94a0f74d12da232ce40a77552281d282bb60c0b56fd2464c335543936521c24403085d59a449a5037514a879d"},
  };
  for (const Case& c : cases) {
    auto alice = heldKey(c.type, c.name, hex(c.alicePriv));
    auto bob = heldKey(c.type, c.name, hex(c.bobPriv));
    EXPECT_EQ(derive(*alice, xSpki(c.oid, hex(c.bobPub))), hex(c.shared)) << c.name;
    EXPECT_EQ(derive(*bob, xSpki(c.oid, hex(c.alicePub))), hex(c.shared)) << c.name;
  }
}

// Wycheproof x25519: valid cases give the shared secret; invalid ones fail;
// acceptable ones (low-order and zero-secret peers) may go either way, but
// a success must give the listed secret.
TEST(EcAgreement, WycheproofX25519) {
  nlohmann::json doc = loadVectors("x25519_test.json");
  std::vector<int> disagreeing;
  for (const auto& group : doc["testGroups"]) {
    for (const auto& tc : group["tests"]) {
      auto own = heldKey(1034, "X25519", hex(tc["private"]));
      Bytes got;
      Thrown t = thrownBy([&] { got = derive(*own, xSpki({0x2b, 0x65, 0x6e}, hex(tc["public"]))); });
      const std::string result = tc["result"];
      const bool ok = !t.thrown && got == hex(tc["shared"]);
      const bool wrong = !t.thrown && got != hex(tc["shared"]);
      if ((result == "valid" && !ok) || (result == "invalid" && !t.thrown) || wrong) {
        disagreeing.push_back(tc["tcId"]);
      }
    }
  }
  EXPECT_TRUE(disagreeing.empty()) << ::testing::PrintToString(disagreeing);
}

TEST(EcKeys, HolderOwnsOneEngineKey) {
  VOK_JEM_EC_KEY holder(api());
  EXPECT_NE(holder.get(), nullptr);
  EXPECT_EQ(*holder.getAddress(), holder.get());
}

// Entry and exit records name the operations; the EC route of the DH
// agreement writes none of its own.
TEST(EcAgreement, TraceRecordsNameTheOperations) {
  VOKKRYKeyPair a = api().generateECKey(0, *makeCurve(kX25519, 4));
  VOKKRYKeyPair b = api().generateECKey(0, *makeCurve(kX25519, 4));
  TraceCapture trace;
  api().generateDHSharedSecret(a.getPrivateKey(), b.getPublicKey());
  EXPECT_EQ(trace.records(0x80000000u, "JEMKRYAPI::generateECDHSharedSecret"), 1u);
  EXPECT_EQ(trace.records(0x40000000u, "JEMKRYAPI::generateECDHSharedSecret"), 1u);
  EXPECT_EQ(trace.records(0x80000000u, "JEMKRYAPI::generateDHSharedSecret"), 0u);
  // A failing generation still writes its exit record.
  Thrown t = thrownBy([&] { api().generateECKey(7, *makeCurve(kX25519, 4)); });
  EXPECT_TRUE(t.thrown);
  EXPECT_EQ(trace.records(0x80000000u, "JEMKRYAPI::generateECKey"), 1u);
  EXPECT_EQ(trace.records(0x40000000u, "JEMKRYAPI::generateECKey"), 1u);
}
