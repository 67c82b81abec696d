// Shared-secret objects (DH, ECDH on P-256, X25519 with engine-held keys)
// reused with one peer over a run of own keys, refused keys in between.
// Every secret must be libcrypto's agreement of the same keys and what a
// fresh object gives.
#include <openssl/x509.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pk_keys.h"
#include "vokasnkeyrecords.h"
#include "vokasnoid.h"

namespace kryreuse {
namespace {

// An own key as the object is given it, with the public value libcrypto
// agrees with.
struct Own {
  VOKKRYKey key;
  PKey forLibcrypto;  // the own key (DH, P-256) or its public value (X25519)
  // An engine-held key is the pair's own object: a copy of it is no longer
  // the engine's key.
  std::shared_ptr<VOKKRYKeyPair> pair;
  const VOKKRYKey& use() const { return pair ? pair->getPrivateKey() : key; }
};

// A family: its name and the make operation of its agreement objects.
struct Family {
  const char* name;
  VOKKRYPublicKeyComputeAlgorithm* (VOKKRYAlgorithmFactory::*make)(const VOKKRYKey&) const;
};

using AgreementReuse = ReuseFactories;

// run feeds |owns| and |refused| to one object in turns and checks each
// answer. |expected| is libcrypto's secret of an own key.
void run(const VOKKRYAlgorithmFactory& f, const Family& fam, const VOKKRYKey& peer, const std::vector<Own>& owns,
         const std::vector<std::pair<VOKKRYKey, int>>& refused, const std::function<Bytes(const Own&)>& expected) {
  SCOPED_TRACE(fam.name);
  Owned<VOKKRYPublicKeyComputeAlgorithm> reused((f.*fam.make)(peer));
  ASSERT_TRUE(reused);
  // Each own key twice, the refused keys between the rounds.
  const std::vector<size_t> order = {0, 1, 2, 0, 2, 1};
  for (size_t i = 0; i < order.size(); ++i) {
    SCOPED_TRACE("call " + std::to_string(i));
    const Own& own = owns[order[i] % owns.size()];
    const VOKKRYKey secret = reused->computeKey(own.use());
    EXPECT_TRUE(secret.getKeyBlob().isSensitiveData());
    const Bytes got = bytesOf(secret.getKeyBlob());
    EXPECT_EQ(hexOf(got), hexOf(expected(own)));
    Owned<VOKKRYPublicKeyComputeAlgorithm> fresh((f.*fam.make)(peer));
    ASSERT_TRUE(fresh);
    EXPECT_EQ(hexOf(got), hexOf(bytesOf(fresh->computeKey(own.use()).getKeyBlob())));
    const auto& bad = refused[i % refused.size()];
    EXPECT_EQ(codeOf([&] { reused->computeKey(bad.first); }), bad.second);
  }
}

const VOKKRYKey& rsaOwnKey() {
  static const VOKKRYKey k = privateKey(VOKKRYKey::ALGORITHM_RSA, derPkcs8(rsaKey()));
  return k;
}

TEST_F(AgreementReuse, DiffieHellman) {
  PKey peer = generate("DH", "ffdhe2048");
  std::vector<Own> owns;
  for (int i = 0; i < 3; ++i) {
    PKey k = generate("DH", "ffdhe2048");
    owns.push_back({dhPrivateKey(k.get()), std::move(k), nullptr});
  }
  PKey otherGroup = generate("DH", "ffdhe3072");
  for (bool inFips : {false, true}) {
    SCOPED_TRACE(inFips ? "FIPS mode" : "standard mode");
    run(of(inFips), {"DH", &VOKKRYAlgorithmFactory::make_DH_PublicKeyComputeAlgorithm}, dhPublicKey(peer.get()), owns,
        {{rsaOwnKey(), 571004}, {dhPrivateKey(otherGroup.get()), 572022}},
        [&](const Own& o) { return derive(o.forLibcrypto.get(), peer.get()); });
  }
}

TEST_F(AgreementReuse, EcdhP256) {
  PKey peer = generate("EC", "P-256");
  std::vector<Own> owns;
  for (int i = 0; i < 3; ++i) {
    PKey k = generate("EC", "P-256");
    owns.push_back({ecPrivateKey(k.get(), kOidP256, 32), std::move(k), nullptr});
  }
  PKey otherCurve = generate("EC", "P-384");
  for (bool inFips : {false, true}) {
    SCOPED_TRACE(inFips ? "FIPS mode" : "standard mode");
    run(of(inFips), {"ECDH", &VOKKRYAlgorithmFactory::make_ECDH_PublicKeyComputeAlgorithm},
        publicKey(VOKKRYKey::ALGORITHM_EC, derPublic(peer.get())), owns,
        {{rsaOwnKey(), 571004}, {ecPrivateKey(otherCurve.get(), kOidP384, 48), 572022}},
        [&](const Own& o) { return derive(o.forLibcrypto.get(), peer.get()); });
  }
}

// spkiBits is the BIT STRING content of a SubjectPublicKeyInfo.
Bytes spkiBits(const VOKKRYKey& pub) {
  const unsigned char* p = pub.getKeyBlob().getValue();
  X509_PUBKEY* xp = d2i_X509_PUBKEY(nullptr, &p, pub.getKeyBlob().getLength());
  const unsigned char* pk = nullptr;
  int n = 0;
  if (xp) X509_PUBKEY_get0_param(nullptr, &pk, &n, nullptr, xp);
  Bytes out(pk, pk + n);
  X509_PUBKEY_free(xp);
  return out;
}

// X25519 own keys are held in the engine, as the factory's key-pair
// generator leaves them; libcrypto's peer agrees with their public values.
TEST_F(AgreementReuse, X25519EngineHeldKeys) {
  VOKASNECParameters curve(VOKASN_ORDINARY);
  ASSERT_EQ(curve.namedCurve.set_value(VOKASNOID::VALUE_EC_NamedCurve_x25519, 4), 0);
  ASSERT_EQ(curve.select(0), 0);
  Owned<VOKKRYPublicKeyGenAlgorithm> generator(factory->make_ECDHE_PublicKeyGenAlgorithm(curve));
  ASSERT_TRUE(generator);
  PKey peer = generate("X25519", nullptr);
  const Bytes peerPoint = octetParam(peer.get(), OSSL_PKEY_PARAM_PUB_KEY);
  const VOKKRYKey peerKey = publicKey(
      VOKKRYKey::ALGORITHM_EC, seq(concat(seq(concat(oid(kOidEcPublicKey), oid(kOidX25519))), bits(peerPoint))));
  std::vector<Own> owns;
  for (int i = 0; i < 3; ++i) {
    auto pair = std::make_shared<VOKKRYKeyPair>(generator->generateKeyPair());
    ASSERT_EQ(pair->getPrivateKey().getFormat(), VOKKRYKey::FORMAT_ENGINE);
    const Bytes point = spkiBits(pair->getPublicKey());
    owns.push_back({VOKKRYKey(),
                    PKey(EVP_PKEY_new_raw_public_key_ex(nullptr, "X25519", nullptr, point.data(), point.size())),
                    pair});
    ASSERT_TRUE(owns.back().forLibcrypto);
  }
  run(*factory, {"X25519", &VOKKRYAlgorithmFactory::make_ECDH_PublicKeyComputeAlgorithm}, peerKey, owns,
      {{rsaOwnKey(), 571004}}, [&](const Own& o) { return derive(peer.get(), o.forLibcrypto.get()); });
}

}  // namespace
}  // namespace kryreuse
