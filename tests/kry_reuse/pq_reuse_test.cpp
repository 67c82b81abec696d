// Dilithium signing and verification objects, and the Kyber mechanism, reused
// over a run of messages, keys and ciphertexts, with failing ones between.
// Signed messages must carry libcrypto's digest of the message and pass the
// engine's own ML-DSA verification (checked against the published vectors in
// tests/pq); decapsulations must give the ML-KEM-768 vector files' secrets;
// every answer must be what a fresh object gives.
#include <openssl/asn1.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "mldsa.h"
#include "mlkem.h"
#include "asnkeyinfo.h"
#include "pk_keys.h"
#include "vokkryutility.h"

namespace kryreuse {
namespace {

namespace mldsa = jem::pq::mldsa;
namespace mlkem = jem::pq::mlkem;

// The provider's key records: the identifier of the key type, its parameter
// set as an INTEGER, the raw key.
enum class Pq { kDilithium = 1, kKyber = 2 };
Bytes algorithmId(Pq a, unsigned char mode) {
  const Bytes oidDer = tlv(0x06, {0x2b, 0x06, 0x01, 0x04, 0x01, 0x81, 0xfd, 0x59, 0x01, 0x02, 0x01, 0x01,
                                  static_cast<unsigned char>(a)});
  return seq(concat(oidDer, tlv(0x02, {mode})));
}
VOKKRYKey pqPublicKey(Pq a, unsigned char mode, const Bytes& key) {
  return publicKey(a == Pq::kDilithium ? VOKKRYKey::ALGORITHM_DILITHIUM : VOKKRYKey::ALGORITHM_KYBER,
                   seq(concat(algorithmId(a, mode), bits(key))));
}
VOKKRYKey pqPrivateKey(Pq a, unsigned char mode, const Bytes& key) {
  return privateKey(a == Pq::kDilithium ? VOKKRYKey::ALGORITHM_DILITHIUM : VOKKRYKey::ALGORITHM_KYBER,
                    seq(concat(concat(tlv(0x02, {0x00}), algorithmId(a, mode)), octets(key))));
}

// bitString is the content of the BIT STRING of a SubjectPublicKeyInfo
// record (no unused bits).
Bytes bitString(const VOKKRYKey& k) {
  const unsigned char* p = k.getKeyBlob().getValue();
  ASN1_SEQUENCE_ANY* s = d2i_ASN1_SEQUENCE_ANY(nullptr, &p, k.getKeyBlob().getLength());
  Bytes out;
  if (s && sk_ASN1_TYPE_num(s) == 2 && sk_ASN1_TYPE_value(s, 1)->type == V_ASN1_BIT_STRING) {
    const ASN1_BIT_STRING* b = sk_ASN1_TYPE_value(s, 1)->value.bit_string;
    out.assign(b->data, b->data + b->length);
  }
  sk_ASN1_TYPE_pop_free(s, ASN1_TYPE_free);
  return out;
}

// ---- Dilithium ----------------------------------------------------------------------

constexpr unsigned char kMlDsa44 = 2;

struct DilithiumKeys {
  Bytes pk, sk;
};

// The ML-DSA-44 key of the Wycheproof signing file's seed, which the file's
// public key confirms.
const DilithiumKeys& dilithiumKeys() {
  static const DilithiumKeys keys = [] {
    const nlohmann::json doc = vectors("mldsa_44_sign_seed_test.json");
    const auto& group = doc["testGroups"][0];
    const mldsa::Params& p = *mldsa::params_for_level(44);
    DilithiumKeys k{Bytes(p.pk_bytes), Bytes(p.sk_bytes)};
    mldsa::keygen_internal(p, hex(group["privateSeed"].get<std::string>()).data(), k.pk.data(), k.sk.data());
    EXPECT_EQ(hexOf(k.pk), group["publicKey"].get<std::string>());
    return k;
  }();
  return keys;
}

using MakeDilithiumSigner = VOKKRYSignatureAlgorithm* (VOKKRYAlgorithmFactory::*)(const VOKKRYKey&) const;
using MakeDilithiumVerifier = VOKKRYVerificationAlgorithm* (VOKKRYAlgorithmFactory::*)(const VOKKRYKey&) const;

struct DilithiumRow {
  const char* name;
  const char* digest;
  MakeDilithiumSigner signer;
  MakeDilithiumVerifier verifier;
};
void PrintTo(const DilithiumRow& r, std::ostream* os) { *os << r.name; }

const DilithiumRow kDilithiumRows[] = {
    {"SHA256", "SHA256", &VOKKRYAlgorithmFactory::make_DilithiumWithSHA256_SignatureAlgorithm,
     &VOKKRYAlgorithmFactory::make_DilithiumWithSHA256_VerificationAlgorithm},
    {"SHA384", "SHA384", &VOKKRYAlgorithmFactory::make_DilithiumWithSHA384_SignatureAlgorithm,
     &VOKKRYAlgorithmFactory::make_DilithiumWithSHA384_VerificationAlgorithm},
    {"SHA512", "SHA512", &VOKKRYAlgorithmFactory::make_DilithiumWithSHA512_SignatureAlgorithm,
     &VOKKRYAlgorithmFactory::make_DilithiumWithSHA512_VerificationAlgorithm},
};

// signedMessage is the engine's signature of |digest| followed by the digest,
// made directly with the engine's ML-DSA and a fixed rnd.
Bytes signedMessage(const Bytes& digest) {
  const mldsa::Params& p = *mldsa::params_for_level(44);
  Bytes sig(p.sig_bytes);
  const Bytes rnd(mldsa::kSeedBytes, 0x5c);
  EXPECT_EQ(mldsa::sign_internal(p, dilithiumKeys().sk.data(), p.sk_bytes, digest.data(), digest.size(), nullptr, 0,
                                 rnd.data(), sig.data()),
            0);
  return concat(sig, digest);
}

// opens is true when |sm| is the engine's signed form of |digest|.
bool opens(const Bytes& sm, const Bytes& digest) {
  const mldsa::Params& p = *mldsa::params_for_level(44);
  if (sm.size() != p.sig_bytes + digest.size()) return false;
  const Bytes inner(sm.begin() + static_cast<long>(p.sig_bytes), sm.end());
  return inner == digest && mldsa::verify(p, dilithiumKeys().pk.data(), p.pk_bytes, digest.data(), digest.size(),
                                          nullptr, 0, sm.data(), p.sig_bytes);
}

enum class Flow {
  kFinalOnly,      // Final straight after construction: the empty message
  kOneShot,        // the one-shot, after Updates it must drop
  kStreamed,       // Init, Updates, Final
  kInitAfterData,  // Init, Updates of other data, Init, Updates, Final
  kContinued,      // Updates after a Final extend the message of that Final
  kFinalAgain,     // a second Final without Init: the same message again
};

const std::vector<std::pair<Flow, size_t>>& dilithiumPlan() {
  static const std::vector<std::pair<Flow, size_t>> plan = {
      {Flow::kFinalOnly, 0}, {Flow::kOneShot, 0},   {Flow::kStreamed, 1},      {Flow::kFinalAgain, 0},
      {Flow::kContinued, 9}, {Flow::kOneShot, 100}, {Flow::kInitAfterData, 5}, {Flow::kStreamed, 3000},
      {Flow::kContinued, 0}, {Flow::kOneShot, 64}};
  return plan;
}

class DilithiumReuse : public ReuseFactories, public ::testing::WithParamInterface<DilithiumRow> {
 protected:
  VOKKRYKey signingKey() const { return pqPrivateKey(Pq::kDilithium, kMlDsa44, dilithiumKeys().sk); }
  VOKKRYKey verificationKey() const { return pqPublicKey(Pq::kDilithium, kMlDsa44, dilithiumKeys().pk); }
  Bytes digest(const Bytes& m) const { return Libcrypto::digest(GetParam().digest, m); }
  std::mt19937 rng{0xd11};
};

TEST_P(DilithiumReuse, SignerGivesEachMessageAsAFreshOne) {
  const DilithiumRow& r = GetParam();
  Owned<VOKKRYSignatureAlgorithm> reused((factory.get()->*r.signer)(signingKey()));
  ASSERT_TRUE(reused);
  Bytes held;  // the message the object holds after a Final
  const auto stream = [&](const Bytes& data) {
    for (const Bytes& p : pieces(rng, data)) reused->signDataUpdate(view(p));
  };
  for (size_t i = 0; i < dilithiumPlan().size(); ++i) {
    const auto& [flow, length] = dilithiumPlan()[i];
    SCOPED_TRACE("message " + std::to_string(i) + " of " + std::to_string(length) + " bytes");
    Bytes msg = randomBytes(rng, length);
    Bytes sm;
    switch (flow) {
      case Flow::kFinalOnly: sm = bytesOf(reused->signDataFinal()); break;
      case Flow::kOneShot:
        reused->signDataInit();
        stream(randomBytes(rng, 50));
        sm = bytesOf(reused->signData(view(msg)));
        break;
      case Flow::kStreamed:
        reused->signDataInit();
        stream(msg);
        sm = bytesOf(reused->signDataFinal());
        break;
      case Flow::kInitAfterData:
        reused->signDataInit();
        stream(randomBytes(rng, 70));
        reused->signDataInit();
        stream(msg);
        sm = bytesOf(reused->signDataFinal());
        break;
      case Flow::kContinued:
        stream(msg);
        msg = concat(held, msg);
        sm = bytesOf(reused->signDataFinal());
        break;
      case Flow::kFinalAgain:
        msg = held;
        sm = bytesOf(reused->signDataFinal());
        break;
    }
    held = msg;
    EXPECT_TRUE(opens(sm, digest(msg)));
    Owned<VOKKRYSignatureAlgorithm> fresh((factory.get()->*r.signer)(signingKey()));
    ASSERT_TRUE(fresh);
    EXPECT_TRUE(opens(bytesOf(fresh->signData(view(msg))), digest(msg)));
    Owned<VOKKRYVerificationAlgorithm> verifier((factory.get()->*r.verifier)(verificationKey()));
    ASSERT_TRUE(verifier);
    EXPECT_TRUE(verifier->verifyData(view(msg), view(sm)));
  }
}

// Verdicts on signed messages the engine's ML-DSA made directly, with
// forged ones, ones over another message's digest and cut ones between.
TEST_P(DilithiumReuse, VerifierGivesEachVerdictAsAFreshOne) {
  const DilithiumRow& r = GetParam();
  Owned<VOKKRYVerificationAlgorithm> reused((factory.get()->*r.verifier)(verificationKey()));
  ASSERT_TRUE(reused);
  Bytes held;
  const auto stream = [&](const Bytes& data) {
    for (const Bytes& p : pieces(rng, data)) reused->verifyDataUpdate(view(p));
  };
  size_t bad = 0;
  for (size_t i = 0; i < 2 * dilithiumPlan().size(); ++i) {
    const auto& [flow, length] = dilithiumPlan()[i / 2];
    const bool good = i % 2 == 0 || flow == Flow::kFinalOnly || flow == Flow::kContinued || flow == Flow::kFinalAgain;
    if (i % 2 == 1 && good) continue;  // these steps depend on the message before; no twin
    SCOPED_TRACE("message " + std::to_string(i) + " of " + std::to_string(length) + " bytes");
    Bytes msg = randomBytes(rng, length);
    Bytes signedMsg = msg;
    if (flow == Flow::kContinued) signedMsg = concat(held, msg);
    if (flow == Flow::kFinalAgain) signedMsg = held;
    Bytes sm = signedMessage(digest(signedMsg));
    if (!good) {
      switch (bad++ % 3) {
        case 0: sm[100] ^= 0x01; break;
        case 1: sm = signedMessage(digest(concat(msg, {1}))); break;
        default: sm.resize(sm.size() / 2); break;
      }
    }
    bool verdict = false;
    switch (flow) {
      case Flow::kFinalOnly:
      case Flow::kFinalAgain: verdict = reused->verifyDataFinal(view(sm)); break;
      case Flow::kOneShot:
        reused->verifyDataInit();
        stream(randomBytes(rng, 50));
        verdict = reused->verifyData(view(msg), view(sm));
        break;
      case Flow::kStreamed:
        reused->verifyDataInit();
        stream(msg);
        verdict = reused->verifyDataFinal(view(sm));
        break;
      case Flow::kInitAfterData:
        reused->verifyDataInit();
        stream(randomBytes(rng, 70));
        reused->verifyDataInit();
        stream(msg);
        verdict = reused->verifyDataFinal(view(sm));
        break;
      case Flow::kContinued:
        stream(msg);
        verdict = reused->verifyDataFinal(view(sm));
        break;
    }
    held = signedMsg;
    EXPECT_EQ(verdict, good);
    EXPECT_EQ(opens(sm, digest(signedMsg)), good);
    Owned<VOKKRYVerificationAlgorithm> fresh((factory.get()->*r.verifier)(verificationKey()));
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->verifyData(view(signedMsg), view(sm)), good);
  }
}

INSTANTIATE_TEST_SUITE_P(Digests, DilithiumReuse, ::testing::ValuesIn(kDilithiumRows),
                         [](const ::testing::TestParamInfo<DilithiumRow>& i) { return std::string(i.param.name); });

// ---- Kyber ---------------------------------------------------------------------------

constexpr unsigned char kMlKem768 = 3;

struct KemVector {
  int tcId;
  bool valid;
  Bytes ek, dk, c, K;
};

// The ML-KEM-768 decapsulation vectors whose seed makes a key: the
// decapsulation key from the engine's deterministic key generation (its
// encapsulation key is the file's).
std::vector<KemVector> kemVectors() {
  std::vector<KemVector> out;
  const nlohmann::json doc = vectors("mlkem_768_test.json");
  const mlkem::Params& p = *mlkem::params_for_k(3);
  for (const auto& g : doc["testGroups"])
    for (const auto& t : g["tests"]) {
      const Bytes seed = hex(t["seed"].get<std::string>());
      if (seed.size() != 2 * mlkem::kSymBytes) continue;
      KemVector v{t["tcId"].get<int>(), t["result"] == "valid", Bytes(p.ek_bytes), Bytes(p.dk_bytes),
                  hex(t["c"].get<std::string>()), t.contains("K") ? hex(t["K"].get<std::string>()) : Bytes()};
      mlkem::keygen_internal(p, seed.data(), seed.data() + mlkem::kSymBytes, v.ek.data(), v.dk.data());
      if (t.contains("ek")) {
        EXPECT_EQ(hexOf(v.ek), t["ek"].get<std::string>()) << v.tcId;
      }
      out.push_back(std::move(v));
    }
  return out;
}

using KyberReuse = ReuseFactories;

// One mechanism takes each vector's private key and ciphertext in turn;
// refused ciphertexts (wrong lengths) leave no secret and do not disturb
// the next vector.
TEST_F(KyberReuse, OneMechanismDecapsulatesEveryVector) {
  const std::vector<KemVector> all = kemVectors();
  ASSERT_GT(all.size(), 150u);
  Owned<VOKKRYPublicKeyKemAlgorithm> reused(factory->make_KemAlgorithm(pqPrivateKey(Pq::kKyber, kMlKem768, all[0].dk)));
  ASSERT_TRUE(reused);
  std::string disagree;
  for (const KemVector& v : all) {
    reused->setPrivateKey(pqPrivateKey(Pq::kKyber, kMlKem768, v.dk));
    const VOKKRYKey ct = pqPublicKey(Pq::kKyber, kMlKem768, v.c);
    const int code = codeOf([&] { reused->decapsulate(ct); });
    const Bytes secret = bytesOf(reused->sharedSecret().getKeyBlob());
    Owned<VOKKRYPublicKeyKemAlgorithm> fresh(factory->make_KemAlgorithm(pqPrivateKey(Pq::kKyber, kMlKem768, v.dk)));
    bool ok = fresh != nullptr;
    if (ok && v.valid) {
      ok = code == 0 && secret == v.K &&
           bytesOf(fresh->recoverSharedSecret(ct).getKeyBlob()) == v.K;
    } else if (ok) {
      ok = code == 572017 && secret.empty() && codeOf([&] { fresh->recoverSharedSecret(ct); }) == 572017;
    }
    if (!ok) disagree += " " + std::to_string(v.tcId);
  }
  EXPECT_EQ(disagree, "") << "disagreeing tcIds";
}

// One sender encapsulates to the vectors' keys in turn, a refused peer key
// between; every ciphertext opens, with the engine's ML-KEM and with a fresh
// receiver, to the secret the sender holds.
TEST_F(KyberReuse, OneSenderEncapsulatesToEveryPeer) {
  const std::vector<KemVector> all = kemVectors();
  VOKASNKyberParms parms;
  ASSERT_EQ(VOKKRYUtility::setParam(parms, kMlKem768), 0);
  Owned<VOKKRYPublicKeyKemAlgorithm> reused(factory->make_Kyber_KemAlgorithm(parms));
  ASSERT_TRUE(reused);
  const mlkem::Params& p = *mlkem::params_for_k(3);
  for (size_t i = 0; i < all.size() && i < 24; ++i) {
    const KemVector& v = all[i];
    SCOPED_TRACE("tcId " + std::to_string(v.tcId));
    if (i % 5 == 4) {
      const Bytes cut(v.ek.begin(), v.ek.end() - 1);
      EXPECT_EQ(codeOf([&] { reused->encapsulate(pqPublicKey(Pq::kKyber, kMlKem768, cut)); }), 572016);
      EXPECT_EQ(reused->sharedSecret().getKeyBlob().getLength(), 0u);
    }
    const VOKKRYKey ct = i % 2 ? reused->encapsulate(pqPublicKey(Pq::kKyber, kMlKem768, v.ek))
                               : (reused->computeSharedSecret(pqPublicKey(Pq::kKyber, kMlKem768, v.ek)),
                                  reused->getPublicKey());
    const Bytes secret = bytesOf(reused->sharedSecret().getKeyBlob());
    EXPECT_EQ(secret.size(), mlkem::kSymBytes);
    EXPECT_EQ(reused->getPublicKey().compare(ct), 0);
    const Bytes c = bitString(ct);
    ASSERT_EQ(c.size(), p.ct_bytes);
    Bytes opened(mlkem::kSymBytes);
    ASSERT_EQ(mlkem::decaps(p, v.dk.data(), v.dk.size(), c.data(), c.size(), opened.data()), 0);
    EXPECT_EQ(hexOf(secret), hexOf(opened));
    Owned<VOKKRYPublicKeyKemAlgorithm> receiver(factory->make_KemAlgorithm(pqPrivateKey(Pq::kKyber, kMlKem768, v.dk)));
    ASSERT_TRUE(receiver);
    EXPECT_EQ(hexOf(bytesOf(receiver->recoverSharedSecret(ct).getKeyBlob())), hexOf(secret));
  }
}

// octetString is the content of the OCTET STRING of a PrivateKeyInfo record.
Bytes octetString(const VOKKRYKey& k) {
  const unsigned char* p = k.getKeyBlob().getValue();
  ASN1_SEQUENCE_ANY* s = d2i_ASN1_SEQUENCE_ANY(nullptr, &p, k.getKeyBlob().getLength());
  Bytes out;
  if (s && sk_ASN1_TYPE_num(s) >= 3 && sk_ASN1_TYPE_value(s, 2)->type == V_ASN1_OCTET_STRING) {
    const ASN1_OCTET_STRING* o = sk_ASN1_TYPE_value(s, 2)->value.octet_string;
    out.assign(o->data, o->data + o->length);
  }
  sk_ASN1_TYPE_pop_free(s, ASN1_TYPE_free);
  return out;
}

// A receiver that makes a new key pair again and again: each ciphertext to
// its newest public key opens to the sender's secret, with the mechanism and
// with the engine's ML-KEM over the private key it holds; a refused
// ciphertext between changes nothing.
TEST_F(KyberReuse, ReceiverMakingNewKeyPairs) {
  VOKASNKyberParms parms;
  ASSERT_EQ(VOKKRYUtility::setParam(parms, kMlKem768), 0);
  Owned<VOKKRYPublicKeyKemAlgorithm> receiver(factory->make_Kyber_KemAlgorithm(parms));
  Owned<VOKKRYPublicKeyKemAlgorithm> sender(factory->make_Kyber_KemAlgorithm(parms));
  ASSERT_TRUE(receiver && sender);
  const mlkem::Params& p = *mlkem::params_for_k(3);
  std::vector<std::string> publicKeys;
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE("key pair " + std::to_string(i));
    const VOKKRYKey pub = receiver->generateKeyPair();
    publicKeys.push_back(hexOf(bitString(pub)));
    const Bytes dk = octetString(receiver->getPrivateKey());
    ASSERT_EQ(dk.size(), p.dk_bytes);
    const VOKKRYKey ct = sender->encapsulate(pub);
    const Bytes secret = bytesOf(sender->sharedSecret().getKeyBlob());
    EXPECT_EQ(codeOf([&] { receiver->decapsulate(pqPublicKey(Pq::kKyber, kMlKem768, Bytes(p.ct_bytes - 1, 7))); }),
              572017);
    receiver->decapsulate(ct);
    EXPECT_EQ(hexOf(bytesOf(receiver->sharedSecret().getKeyBlob())), hexOf(secret));
    const Bytes c = bitString(ct);
    Bytes opened(mlkem::kSymBytes);
    ASSERT_EQ(mlkem::decaps(p, dk.data(), dk.size(), c.data(), c.size(), opened.data()), 0);
    EXPECT_EQ(hexOf(opened), hexOf(secret));
  }
  for (size_t a = 0; a < publicKeys.size(); ++a)
    for (size_t b = a + 1; b < publicKeys.size(); ++b) EXPECT_NE(publicKeys[a], publicKeys[b]);
}

}  // namespace
}  // namespace kryreuse
