// DH, ECDH and X25519 agreement through the factory: the published ECDH and
// X25519 vectors, DH and the P-curves against libcrypto, and the peers that
// must be refused (another curve or group, values out of range).
#include <gtest/gtest.h>

#include "kry_pk_util.h"
#include "vokexception.h"

namespace krypk {
namespace {

// The provider's cached factories are released by its entry unit's static
// destructor at exit, and their last engine calls reach the scriptable
// engine's call registry, which comes to life at its first use. Using it
// before any other static object of the program exists makes it outlive the
// entry unit.
struct EngineRegistryFirst {
  EngineRegistryFirst() { JEM_TEST_calls("JEM_Init"); }
};
EngineRegistryFirst engineRegistryFirst __attribute__((init_priority(101)));

using MakeCompute = VOKKRYPublicKeyComputeAlgorithm* (VOKKRYAlgorithmFactory::*)(const VOKKRYKey&) const;

// computeWith makes the agreement object for |peer| with |make| and returns
// its secret with |own|.
VOKKRYKey computeWith(const VOKKRYAlgorithmFactory& f, MakeCompute make, const VOKKRYKey& peer,
                      const VOKKRYKey& own) {
  Owned<VOKKRYPublicKeyComputeAlgorithm> c((f.*make)(peer));
  if (c == nullptr) throw std::runtime_error("no agreement object");
  return c->computeKey(own);
}

VOKKRYKey ecdh(const VOKKRYAlgorithmFactory& f, const VOKKRYKey& peer, const VOKKRYKey& own) {
  return computeWith(f, &VOKKRYAlgorithmFactory::make_ECDH_PublicKeyComputeAlgorithm, peer, own);
}

VOKKRYKey dh(const VOKKRYAlgorithmFactory& f, const VOKKRYKey& peer, const VOKKRYKey& own) {
  return computeWith(f, &VOKKRYAlgorithmFactory::make_DH_PublicKeyComputeAlgorithm, peer, own);
}

// fixedLength gives the big-endian |value| (possibly with a sign octet) as
// exactly |n| bytes.
Bytes fixedLength(Bytes value, size_t n) {
  while (value.size() > n && value[0] == 0) value.erase(value.begin());
  value.insert(value.begin(), n - value.size(), 0x00);
  return value;
}

// An X25519 key held in the factory's engine, made from known bytes as key
// generation would hold a generated one.
std::unique_ptr<VOKKRYJEMKey> heldX25519(const VOKKRYAlgorithmFactory& f, const Bytes& priv) {
  const JEMKRYAPI& api = FactoryBinding::of(f);
  JEM_CTX* ctx = api.getContext();
  JEM_EVP_PKEY* k = JEM_EVP_PKEY_new_raw_private_key(ctx, JEM_EVP_PKEY_X25519, priv.data(), priv.size());
  if (k == nullptr) return nullptr;
  JEM_EVP_PKEY_CTX* derive = JEM_EVP_PKEY_CTX_new(ctx, k, nullptr);
  JEM_EVP_PKEY_free(ctx, k);
  return std::make_unique<VOKKRYJEMKey>(api, JEM_EVP_PKEY_CTX_new_id(ctx, JEM_OBJ_txt2nid(ctx, "X25519"), nullptr),
                                        derive, VOKKRYKey::TYPE_PRIVATE, VOKKRYKey::ALGORITHM_EC, 256);
}

// checkVector records a disagreement of one vector's outcome with its
// expected result ("valid" must give |expected|, "invalid" must be refused,
// "acceptable" may go either way but must not give another secret).
void checkVector(Disagreements& disagree, int tcId, const std::string& result, const Bytes& expected,
                 const std::function<Bytes()>& compute) {
  Bytes got;
  const Thrown thrown = thrownBy([&] { got = compute(); });
  if (thrown.thrown) {
    if (result == "valid") disagree.add(tcId, "refused: " + thrown.message);
  } else if (result == "invalid") {
    disagree.add(tcId, "accepted");
  } else if (got != expected) {
    disagree.add(tcId, "wrong secret");
  }
}

using Agreement = ModeTest;

TEST_P(Agreement, WycheproofEcdhSecp256r1) {
  const nlohmann::json doc = pktest::loadVectors("ecdh_secp256r1_test.json");
  Disagreements disagree;
  size_t cases = 0;
  for (const auto& group : doc["testGroups"]) {
    for (const auto& t : group["tests"]) {
      ++cases;
      const VOKKRYKey own =
          privateKey(VOKKRYKey::ALGORITHM_EC, ecPrivateKey(kOidP256, fixedLength(hex(t["private"].get<std::string>()), 32)));
      const VOKKRYKey peer = publicKey(VOKKRYKey::ALGORITHM_EC, hex(t["public"].get<std::string>()));
      checkVector(disagree, t["tcId"].get<int>(), t["result"].get<std::string>(), hex(t["shared"].get<std::string>()),
                  [&] {
                    const VOKKRYKey secret = ecdh(*f, peer, own);
                    EXPECT_TRUE(secret.getKeyBlob().isSensitiveData());
                    return toBytes(secret.getKeyBlob());
                  });
    }
  }
  EXPECT_GT(cases, 600u);
  disagree.expectNone("ecdh_secp256r1_test.json");
}

TEST_P(Agreement, WycheproofX25519) {
  if (GetParam()) GTEST_SKIP() << "X25519 is refused in FIPS mode";
  const nlohmann::json doc = pktest::loadVectors("x25519_test.json");
  Disagreements disagree;
  size_t cases = 0;
  for (const auto& group : doc["testGroups"]) {
    for (const auto& t : group["tests"]) {
      ++cases;
      std::unique_ptr<VOKKRYJEMKey> own = heldX25519(*f, hex(t["private"].get<std::string>()));
      ASSERT_NE(own, nullptr);
      const VOKKRYKey peer = publicKey(VOKKRYKey::ALGORITHM_EC, ecPublicKey(kOidX25519, hex(t["public"].get<std::string>())));
      checkVector(disagree, t["tcId"].get<int>(), t["result"].get<std::string>(), hex(t["shared"].get<std::string>()),
                  [&] { return toBytes(ecdh(*f, peer, *own).getKeyBlob()); });
    }
  }
  EXPECT_GT(cases, 500u);
  disagree.expectNone("x25519_test.json");
}

// ecPrivateKeyOf is the PKCS#8 form of a libcrypto EC key whose SEC 1 record
// names its curve (libcrypto's own PKCS#8 leaves the curve out of it).
VOKKRYKey ecPrivateKeyOf(EVP_PKEY* k, const Bytes& curveOid, size_t orderBytes) {
  return privateKey(VOKKRYKey::ALGORITHM_EC,
                    ecPrivateKey(curveOid, fixedLength(bnParam(k, OSSL_PKEY_PARAM_PRIV_KEY), orderBytes)));
}

// P-curve keys: both directions give libcrypto's secret, as long as the
// field; the peers are libcrypto's own SubjectPublicKeyInfo.
TEST_P(Agreement, PCurvesAgreeWithLibcrypto) {
  struct Curve {
    const char* name;
    const Bytes& oid;
    size_t secretSize;
  };
  for (const Curve& c : {Curve{"P-256", kOidP256, 32}, Curve{"P-384", kOidP384, 48}, Curve{"P-521", kOidP521, 66}}) {
    SCOPED_TRACE(c.name);
    PKey a = libcryptoKey("EC", c.name);
    PKey b = libcryptoKey("EC", c.name);
    const Bytes expected = libcryptoDerive(a.get(), b.get());
    ASSERT_EQ(expected.size(), c.secretSize);
    const VOKKRYKey aPriv = ecPrivateKeyOf(a.get(), c.oid, c.secretSize);
    const VOKKRYKey bPub = publicKey(VOKKRYKey::ALGORITHM_EC, pktest::derPublic(b.get()));
    const VOKKRYKey bPriv = ecPrivateKeyOf(b.get(), c.oid, c.secretSize);
    const VOKKRYKey aPub = publicKey(VOKKRYKey::ALGORITHM_EC, pktest::derPublic(a.get()));
    Owned<VOKKRYPublicKeyComputeAlgorithm> withB(f->make_ECDH_PublicKeyComputeAlgorithm(bPub));
    ASSERT_NE(withB, nullptr);
    EXPECT_EQ(toBytes(withB->computeKey(aPriv).getKeyBlob()), expected);
    EXPECT_EQ(toBytes(withB->computeKey(aPriv).getKeyBlob()), expected);  // again, the same
    EXPECT_EQ(toBytes(ecdh(*f, aPub, bPriv).getKeyBlob()), expected);
  }
}

// DH keys in the provider's record forms: {p, g} under dhKeyAgreement, y as
// the BIT STRING's bytes, x as SEQUENCE { INTEGER } in the OCTET STRING.
struct DHKey {
  PKey key;
  Bytes domain;
  VOKKRYKey pub;
  VOKKRYKey priv;
};

Bytes dhPublicRecord(const Bytes& domain, const Bytes& y) {
  return seq(concat(seq(concat(oid(kOidDhKeyAgreement), domain)), bits(y)));
}

DHKey dhKey(const char* group) {
  PKey k = libcryptoKey("DH", group);
  const Bytes domain = pktest::dhGroupDer(group);
  const Bytes y = bnParam(k.get(), OSSL_PKEY_PARAM_PUB_KEY);
  const Bytes x = bnParam(k.get(), OSSL_PKEY_PARAM_PRIV_KEY);
  const Bytes pkcs8 = seq(concat(concat(Bytes{0x02, 0x01, 0x00}, seq(concat(oid(kOidDhKeyAgreement), domain))),
                                 octets(seq(unsignedInteger(x)))));
  return DHKey{std::move(k), domain, publicKey(VOKKRYKey::ALGORITHM_DH, dhPublicRecord(domain, y)),
               privateKey(VOKKRYKey::ALGORITHM_DH, pkcs8)};
}

TEST_P(Agreement, DHAgreesWithLibcrypto) {
  const DHKey a = dhKey("ffdhe2048");
  const DHKey b = dhKey("ffdhe2048");
  const Bytes expected = libcryptoDerive(a.key.get(), b.key.get());
  ASSERT_FALSE(expected.empty());
  const VOKKRYKey ab = dh(*f, b.pub, a.priv);
  EXPECT_EQ(toBytes(ab.getKeyBlob()), expected);
  EXPECT_TRUE(ab.getKeyBlob().isSensitiveData());
  EXPECT_EQ(toBytes(dh(*f, a.pub, b.priv).getKeyBlob()), expected);
}

// Peers that must be refused before or by the computation.
TEST_P(Agreement, RefusedPeers) {
  const DHKey a = dhKey("ffdhe2048");
  const DHKey other = dhKey("ffdhe3072");
  PKey p256 = libcryptoKey("EC", "P-256");
  PKey p384 = libcryptoKey("EC", "P-384");
  const VOKKRYKey ecOwn = ecPrivateKeyOf(p256.get(), kOidP256, 32);
  const Bytes p = bnParam(a.key.get(), OSSL_PKEY_PARAM_FFC_P);
  Bytes pMinus1 = p;
  pMinus1.back() ^= 0x01;  // p is odd
  const Bytes ecPoint = octetParam(p256.get(), OSSL_PKEY_PARAM_PUB_KEY);
  Bytes offCurve = ecPoint;
  offCurve.back() ^= 0x01;
  // libcrypto's PKCS#8 names the curve only in the AlgorithmIdentifier, not
  // in the SEC 1 record, which alone counts.
  const Bytes noCurve = pktest::derPkcs8(p256.get());
  struct Case {
    const char* name;
    std::function<VOKKRYKey()> run;
    int code;
    const char* text;  // message or engine function
  };
  const Case cases[] = {
      {"DH peer of another group", [&] { return dh(*f, other.pub, a.priv); }, 572022, "DH peer key of other domain parameters"},
      {"DH peer y = 1", [&] { return dh(*f, publicKey(VOKKRYKey::ALGORITHM_DH, dhPublicRecord(a.domain, {0x01})), a.priv); },
       572022, "JEM_DH_compute_key"},
      {"DH peer y = p - 1", [&] { return dh(*f, publicKey(VOKKRYKey::ALGORITHM_DH, dhPublicRecord(a.domain, pMinus1)), a.priv); },
       572022, "JEM_DH_compute_key"},
      {"DH peer that is a private key", [&] { return dh(*f, a.priv, a.priv); }, 571002, "VOKKRYKey::Type is not supported"},
      {"EC peer on another curve", [&] { return ecdh(*f, publicKey(VOKKRYKey::ALGORITHM_EC, pktest::derPublic(p384.get())), ecOwn); },
       572022, "JEM_ECDH_compute_key"},
      {"EC peer point off the curve", [&] { return ecdh(*f, publicKey(VOKKRYKey::ALGORITHM_EC, ecPublicKey(kOidP256, offCurve)), ecOwn); },
       572006, "Unable to load key"},
      {"own SEC 1 record without curve",
       [&] { return ecdh(*f, publicKey(VOKKRYKey::ALGORITHM_EC, ecPublicKey(kOidP256, ecPoint)), privateKey(VOKKRYKey::ALGORITHM_EC, noCurve)); },
       572006, "Unable to load key"},
      {"RSA own key", [&] { return dh(*f, a.pub, privateKey(VOKKRYKey::ALGORITHM_RSA, Bytes{0x30, 0x00})); }, 571004,
       "Algorithm is not supported"},
  };
  JEM_CTX* ctx = FactoryBinding::of(*f).getContext();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JEM_ERR_clear_error(ctx);
    const Thrown t = thrownBy([&] { c.run(); });
    ASSERT_TRUE(t.thrown);
    EXPECT_EQ(t.code, c.code);
    EXPECT_TRUE(t.message == c.text || t.function == c.text) << t.message;
    // Nothing the refusal queued is left for the thread's next failure.
    EXPECT_EQ(JEM_ERR_peek_error(ctx), 0u);
  }
}

// The peer point is checked when the engine loads it, on every P-curve: what
// is not a point of the curve's group never reaches the computation, and the
// refusal leaves the engine's queue empty.
TEST_P(Agreement, PeerPointsRefusedOnEveryCurve) {
  struct Curve {
    const char* name;
    const Bytes& oid;
    size_t field;
  };
  JEM_CTX* ctx = FactoryBinding::of(*f).getContext();
  PKey p256 = libcryptoKey("EC", "P-256");
  PKey p384 = libcryptoKey("EC", "P-384");
  for (const Curve& c : {Curve{"P-256", kOidP256, 32}, Curve{"P-384", kOidP384, 48}, Curve{"P-521", kOidP521, 66}}) {
    SCOPED_TRACE(c.name);
    PKey own = libcryptoKey("EC", c.name);
    PKey peer = libcryptoKey("EC", c.name);
    const VOKKRYKey ownKey = ecPrivateKeyOf(own.get(), c.oid, c.field);
    const Bytes point = octetParam(peer.get(), OSSL_PKEY_PARAM_PUB_KEY);
    ASSERT_EQ(point.size(), 1 + 2 * c.field);
    Bytes offCurve = point;
    offCurve.back() ^= 0x01;
    Bytes xAllOnes = point;  // above the field prime on every P-curve
    std::fill(xAllOnes.begin() + 1, xAllOnes.begin() + 1 + static_cast<long>(c.field), 0xff);
    if (c.field == 66) xAllOnes[1] = 0x01;  // P-521's 521 bits: 2^521 - 1 is p itself
    const struct {
      const char* what;
      Bytes point;
    } refused[] = {
        {"off the curve", offCurve},
        {"point at infinity", Bytes{0x00}},
        {"x not below the field prime", xAllOnes},
        {"truncated", Bytes(point.begin(), point.end() - 1)},
        {"a point of another curve", octetParam((c.field == 32 ? p384 : p256).get(), OSSL_PKEY_PARAM_PUB_KEY)},
    };
    for (const auto& r : refused) {
      SCOPED_TRACE(r.what);
      JEM_ERR_clear_error(ctx);
      const Thrown t = thrownBy([&] { ecdh(*f, publicKey(VOKKRYKey::ALGORITHM_EC, ecPublicKey(c.oid, r.point)), ownKey); });
      ASSERT_TRUE(t.thrown);
      EXPECT_TRUE(t.isJEM);
      EXPECT_EQ(t.code, 572006);
      EXPECT_EQ(t.message, "Unable to load key");
      EXPECT_EQ(JEM_ERR_peek_error(ctx), 0u);
    }
    // The point itself, uncompressed, gives libcrypto's secret.
    EXPECT_EQ(toBytes(ecdh(*f, publicKey(VOKKRYKey::ALGORITHM_EC, ecPublicKey(c.oid, point)), ownKey).getKeyBlob()),
              libcryptoDerive(own.get(), peer.get()));
  }
}

// The computation's count as the engine reports it: 0 and -1 are failures,
// a count above the 256 bytes given (taken as unsigned) is one of its own,
// and 256 itself is a secret. After each failure the engine's queue is empty
// and the same object computes the right secret again.
TEST_P(Agreement, ComputationCountsFromTheEngine) {
  JEM_CTX* ctx = FactoryBinding::of(*f).getContext();
  PKey a = libcryptoKey("EC", "P-256");
  PKey b = libcryptoKey("EC", "P-256");
  const VOKKRYKey own = ecPrivateKeyOf(a.get(), kOidP256, 32);
  const VOKKRYKey peer = publicKey(VOKKRYKey::ALGORITHM_EC, pktest::derPublic(b.get()));
  const Bytes expected = libcryptoDerive(a.get(), b.get());
  Owned<VOKKRYPublicKeyComputeAlgorithm> c(f->make_ECDH_PublicKeyComputeAlgorithm(peer));
  ASSERT_NE(c, nullptr);
  constexpr unsigned long kQueued = 0x5a5a5aUL;  // what the scripted call leaves queued
  const struct {
    long count;
    const char* function;  // null: accepted
  } cases[] = {
      {0, "JEM_ECDH_compute_key"},
      {-1, "JEM_ECDH_compute_key"},
      {257, "JEM_ECDH_compute_key outlen too big"},
      {-2, "JEM_ECDH_compute_key outlen too big"},
      {256, nullptr},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.count);
    JEM_TEST_reset();
    JEM_ERR_clear_error(ctx);
    ASSERT_EQ(JEM_TEST_script_ret("JEM_ECDH_compute_key", k.count, kQueued), 1);
    VOKKRYKey secret;
    const Thrown t = thrownBy([&] { secret = c->computeKey(own); });
    EXPECT_EQ(JEM_TEST_pending("JEM_ECDH_compute_key"), 0);
    if (k.function == nullptr) {
      EXPECT_FALSE(t.thrown) << t.message;
      EXPECT_EQ(secret.getKeyBlob().getLength(), 256u);
    } else {
      ASSERT_TRUE(t.thrown);
      EXPECT_TRUE(t.isJEM);
      EXPECT_EQ(t.code, 572022);
      EXPECT_EQ(t.function, k.function);
      EXPECT_EQ(t.returnCode, static_cast<int>(k.count));
      EXPECT_EQ(t.engineText, "");
      EXPECT_EQ(JEM_ERR_peek_error(ctx), 0u);
    }
    EXPECT_EQ(toBytes(c->computeKey(own).getKeyBlob()), expected);
  }
  JEM_ERR_clear_error(ctx);
}

// An engine-held X25519 key refuses a peer that is labelled as another
// curve, even when its bytes have the X25519 length.
TEST_P(Agreement, EngineHeldKeyRefusesMislabelledPeer) {
  if (GetParam()) GTEST_SKIP() << "X25519 is refused in FIPS mode";
  PKey a = libcryptoKey("X25519", nullptr);
  PKey b = libcryptoKey("X25519", nullptr);
  std::unique_ptr<VOKKRYJEMKey> own = heldX25519(*f, octetParam(a.get(), OSSL_PKEY_PARAM_PRIV_KEY));
  ASSERT_NE(own, nullptr);
  const Bytes point = octetParam(b.get(), OSSL_PKEY_PARAM_PUB_KEY);
  // The same point in the RFC 8410 form is accepted.
  const Bytes rfc8410 = seq(concat(seq(oid(kOidX25519)), bits(point)));
  EXPECT_EQ(toBytes(ecdh(*f, publicKey(VOKKRYKey::ALGORITHM_EC, rfc8410), *own).getKeyBlob()),
            libcryptoDerive(a.get(), b.get()));
  JEM_CTX* ctx = FactoryBinding::of(*f).getContext();
  JEM_ERR_clear_error(ctx);
  const Thrown t = thrownBy([&] { ecdh(*f, publicKey(VOKKRYKey::ALGORITHM_EC, ecPublicKey(kOidP256, point)), *own); });
  EXPECT_TRUE(t.isASN);
  EXPECT_EQ(t.code, 0);
  EXPECT_EQ(JEM_ERR_peek_error(ctx), 0u);
  // The right length under the other X curve's name.
  const Thrown x448Named = thrownBy([&] { ecdh(*f, publicKey(VOKKRYKey::ALGORITHM_EC, ecPublicKey(kOidX448, point)), *own); });
  EXPECT_TRUE(x448Named.isASN);
  EXPECT_EQ(JEM_ERR_peek_error(ctx), 0u);
  // An X448 point for an X25519 key: the engine refuses its length.
  PKey x448 = libcryptoKey("X448", nullptr);
  const Thrown wrongLength = thrownBy([&] {
    ecdh(*f, publicKey(VOKKRYKey::ALGORITHM_EC, ecPublicKey(kOidX448, octetParam(x448.get(), OSSL_PKEY_PARAM_PUB_KEY))), *own);
  });
  EXPECT_TRUE(wrongLength.isASN);
  EXPECT_EQ(JEM_ERR_peek_error(ctx), 0u);
}

TEST_P(Agreement, ClassIdentity) {
  PKey k = libcryptoKey("EC", "P-256");
  const VOKKRYKey peer = publicKey(VOKKRYKey::ALGORITHM_EC, pktest::derPublic(k.get()));
  Owned<VOKKRYPublicKeyComputeAlgorithm> c(f->make_ECDH_PublicKeyComputeAlgorithm(peer));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->getInstanceName().str(), "JEMKRYPublicKeyComputeAlgorithm");
  EXPECT_TRUE(c->isKindOf(VOKString("JEMKRYPublicKeyComputeAlgorithm")));
  EXPECT_TRUE(c->isKindOf(VOKKRYPublicKeyComputeAlgorithm::getClassName()));
}

INSTANTIATE_TEST_SUITE_P(Modes, Agreement, ::testing::Bool(), modeName);

}  // namespace
}  // namespace krypk
