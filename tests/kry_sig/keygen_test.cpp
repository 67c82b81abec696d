// Key-pair generators: pairs of every kind read back by libcrypto (or checked
// with libcrypto's arithmetic where the record is the provider's own), the
// curves of EC generation, DH and DSA on given and on engine-made parameters.
#include <openssl/bn.h>
#include <openssl/core_names.h>

#include "asnkeyinfo.h"
#include "jemkrypublickeygenalgorithm.h"
#include "vokasnoid.h"
#include "sig_test_util.h"

using namespace sigtest;

namespace {

using Generator = std::unique_ptr<JEMKRYPublicKeyGenAlgorithm>;

BN bnOf(const VOKASNInteger& v) {
  VOKASNCBuffer magnitude;
  EXPECT_EQ(v.get_unsigned_value(magnitude), 0);
  return BN(BN_bin2bn(magnitude.data, static_cast<int>(magnitude.length), nullptr));
}

BN bnParam(EVP_PKEY* k, const char* name) {
  BIGNUM* b = nullptr;
  EXPECT_EQ(EVP_PKEY_get_bn_param(k, name, &b), 1) << name;
  return BN(b);
}

// expectCodes checks the three codes of a generated key.
void expectCodes(const VOKKRYKey& key, VOKKRYKey::Type type, VOKKRYKey::Algorithm algorithm,
                 VOKKRYKey::Format format) {
  EXPECT_EQ(key.getType(), type);
  EXPECT_EQ(key.getAlgorithm(), algorithm);
  EXPECT_EQ(key.getFormat(), format);
}

// expectMatchingPair reads both halves with libcrypto and checks that they
// are one key pair; returns the public key.
PKey expectMatchingPair(const VOKKRYKeyPair& pair, const char* libcryptoType) {
  PKey pub = parsePublic(pair.getPublicKey().getKeyBlob());
  PKey pri = parsePrivate(pair.getPrivateKey().getKeyBlob());
  EXPECT_NE(pub, nullptr);
  EXPECT_NE(pri, nullptr);
  if (pub == nullptr || pri == nullptr) return PKey();
  EXPECT_TRUE(EVP_PKEY_is_a(pub.get(), libcryptoType)) << libcryptoType;
  EXPECT_EQ(EVP_PKEY_eq(pub.get(), pri.get()), 1);
  EXPECT_TRUE(pair.getPrivateKey().getKeyBlob().isSensitiveData());
  return pub;
}

// ---- RSA -------------------------------------------------------------------------------

TEST(RsaKeyGen, PairsReadBackAndDiffer) {
  JEMKRYPublicKeyGenAlgorithm g(api(), VOKKRYKey::ALGORITHM_RSA, 2048);
  const VOKKRYKeyPair first = g.generateKeyPair();
  const VOKKRYKeyPair second = g.generateKeyPair();
  for (const VOKKRYKeyPair* pair : {&first, &second}) {
    expectCodes(pair->getPublicKey(), VOKKRYKey::TYPE_PUBLIC, VOKKRYKey::ALGORITHM_RSA,
                VOKKRYKey::FORMAT_PUBLIC_KEY_INFO);
    expectCodes(pair->getPrivateKey(), VOKKRYKey::TYPE_PRIVATE, VOKKRYKey::ALGORITHM_RSA,
                VOKKRYKey::FORMAT_PRIVATE_KEY_INFO);
    PKey pub = expectMatchingPair(*pair, "RSA");
    ASSERT_NE(pub, nullptr);
    EXPECT_EQ(EVP_PKEY_get_bits(pub.get()), 2048);
    EXPECT_EQ(BN_get_word(bnParam(pub.get(), OSSL_PKEY_PARAM_RSA_E).get()), 65537u);
  }
  EXPECT_NE(first.getPublicKey().getKeyBlob(), second.getPublicKey().getKeyBlob());
}

TEST(RsaKeyGen, SizeZeroConstructsButNeverGenerates) {
  JEMKRYPublicKeyGenAlgorithm g(api(), VOKKRYKey::ALGORITHM_RSA, 0);
  TraceCapture trace;
  for (int i = 0; i < 2; ++i) {
    const Thrown t = thrownBy([&] { g.generateKeyPair(); });
    EXPECT_TRUE(t.isJEM);
    EXPECT_EQ(t.code, 571004);
    EXPECT_EQ(t.message, "Invalid ModulusBits");
  }
  EXPECT_EQ(trace.records(VOK_TRACE_WARNING, "Invalid ModulusBits"), 2u);
}

// ---- EC ---------------------------------------------------------------------------------

struct CurveCase {
  const char* label;
  size_t size;                  // 0: from the parameters
  const unsigned long* arcs;    // null: by size
  unsigned arcCount;
  const char* libcryptoType;    // "EC", "X25519", "X448"
  const char* group;            // libcrypto group name for EC
};

void PrintTo(const CurveCase& c, std::ostream* os) { *os << c.label; }

const CurveCase kCurves[] = {
    {"P256BySize", 256, nullptr, 0, "EC", "prime256v1"},
    {"P384BySize", 384, nullptr, 0, "EC", "secp384r1"},
    {"P521BySize", 512, nullptr, 0, "EC", "secp521r1"},
    {"P256Named", 0, VOKASNOID::VALUE_EC_NamedCurve_secp256r1, 7, "EC", "prime256v1"},
    {"P384Named", 0, VOKASNOID::VALUE_EC_NamedCurve_secp384r1, 5, "EC", "secp384r1"},
    {"P521Named", 0, VOKASNOID::VALUE_EC_NamedCurve_secp521r1, 5, "EC", "secp521r1"},
    {"X25519Named", 0, VOKASNOID::VALUE_EC_NamedCurve_x25519, 4, "X25519", nullptr},
    {"X448Named", 0, VOKASNOID::VALUE_EC_NamedCurve_x448, 4, "X448", nullptr},
};

// xPublicKey is the provider's SubjectPublicKeyInfo form of an X25519 or X448
// value: id-ecPublicKey with the curve as namedCurve.
VOKKRYKey xPublicKey(const CurveCase& c, const Bytes& value) {
  VOKASNSubjectPublicKeyInfo spki;
  EXPECT_EQ(spki.algorithm.algorithm.set_value(VOKASNOID::VALUE_EC_ecPublicKey), 0);
  auto curve = makeCurve(c.arcs, c.arcCount);
  VOKASNBuffer der;
  EXPECT_EQ(curve->write(der), 0);
  EXPECT_EQ(spki.algorithm.parameters.set_value(VOKASNCBuffer(der)), 0);
  EXPECT_EQ(spki.subjectPublicKey.set_value(value.data(), static_cast<unsigned>(value.size() * 8)), 0);
  return VOKKRYKey(spki);
}

void expectXAgreement(const VOKKRYKeyPair& pair, const CurveCase& c) {
  VOKASNSubjectPublicKeyInfo spki;
  ASSERT_EQ(pair.getPublicKey().getAsn(spki), 0);
  EXPECT_TRUE(spki.algorithm.algorithm.is_equal(VOKASNOID::VALUE_EC_ecPublicKey));
  VOKASNCBuffer value;
  unsigned bits = 0;
  ASSERT_EQ(spki.subjectPublicKey.get_value(value, bits), 0);
  EVP_PKEY* theirs = generated(c.libcryptoType, "");
  PKey ours(EVP_PKEY_new_raw_public_key(EVP_PKEY_get_base_id(theirs), nullptr, value.data,
                                        value.length));
  ASSERT_NE(ours, nullptr);
  EVP_PKEY_CTX* dc = EVP_PKEY_CTX_new(theirs, nullptr);
  ASSERT_EQ(EVP_PKEY_derive_init(dc), 1);
  ASSERT_EQ(EVP_PKEY_derive_set_peer(dc, ours.get()), 1);
  Bytes secret(64);
  size_t n = secret.size();
  ASSERT_EQ(EVP_PKEY_derive(dc, secret.data(), &n), 1);
  EVP_PKEY_CTX_free(dc);
  secret.resize(n);
  Bytes theirValue(64);
  size_t m = theirValue.size();
  ASSERT_EQ(EVP_PKEY_get_raw_public_key(theirs, theirValue.data(), &m), 1);
  theirValue.resize(m);
  const VOKKRYKey shared = api().generateDHSharedSecret(pair.getPrivateKey(), xPublicKey(c, theirValue));
  EXPECT_EQ(toBytes(shared.getKeyBlob()), secret);
}

class EcKeyGen : public ::testing::TestWithParam<CurveCase> {
 protected:
  Generator generator() const {
    const CurveCase& c = GetParam();
    if (c.arcs == nullptr) {
      return std::make_unique<JEMKRYPublicKeyGenAlgorithm>(api(), VOKKRYKey::ALGORITHM_EC, c.size);
    }
    auto params = makeCurve(c.arcs, c.arcCount);
    return std::make_unique<JEMKRYPublicKeyGenAlgorithm>(api(), VOKKRYKey::ALGORITHM_EC, *params);
  }
};

TEST_P(EcKeyGen, PairsOnTheCurveReadBack) {
  const CurveCase& c = GetParam();
  Generator g = generator();
  const VOKKRYKeyPair pair = g->generateKeyPair();
  expectCodes(pair.getPublicKey(), VOKKRYKey::TYPE_PUBLIC, VOKKRYKey::ALGORITHM_EC,
              VOKKRYKey::FORMAT_PUBLIC_KEY_INFO);
  if (c.group == nullptr) {
    // X25519 and X448 private keys stay inside the engine; the pair agrees
    // with a libcrypto key on the same secret.
    EXPECT_EQ(pair.getPrivateKey().getFormat(), VOKKRYKey::FORMAT_ENGINE);
    EXPECT_EQ(pair.getPrivateKey().getType(), VOKKRYKey::TYPE_PRIVATE);
    expectXAgreement(pair, c);
  } else {
    expectCodes(pair.getPrivateKey(), VOKKRYKey::TYPE_PRIVATE, VOKKRYKey::ALGORITHM_EC,
                VOKKRYKey::FORMAT_PRIVATE_KEY_INFO);
    PKey pub = expectMatchingPair(pair, "EC");
    ASSERT_NE(pub, nullptr);
    char group[64] = {0};
    size_t n = 0;
    ASSERT_EQ(EVP_PKEY_get_group_name(pub.get(), group, sizeof group, &n), 1);
    EXPECT_STREQ(group, c.group);
  }
  const VOKKRYKeyPair other = g->generateKeyPair();
  EXPECT_NE(pair.getPublicKey().getKeyBlob(), other.getPublicKey().getKeyBlob());
  EXPECT_EQ(g->getInstanceName(), "JEMKRYPublicKeyGenAlgorithm");
}

INSTANTIATE_TEST_SUITE_P(Curves, EcKeyGen, ::testing::ValuesIn(kCurves),
                         [](const ::testing::TestParamInfo<CurveCase>& i) { return std::string(i.param.label); });

TEST(EcKeyGenSizes, OtherSizesFailAtGeneration) {
  // Size 0 without parameters names no curve at all.
  JEMKRYPublicKeyGenAlgorithm none(api(), VOKKRYKey::ALGORITHM_EC, 0);
  EXPECT_TRUE(thrownBy([&] { none.generateKeyPair(); }).thrown);
  for (size_t size : {size_t{128}, size_t{521}, size_t{1024}, ~size_t{0} - 255}) {
    JEMKRYPublicKeyGenAlgorithm g(api(), VOKKRYKey::ALGORITHM_EC, size);
    const Thrown t = thrownBy([&] { g.generateKeyPair(); });
    EXPECT_TRUE(t.isJEM) << size;
    EXPECT_EQ(t.code, 572006) << size;
  }
}

// ---- DSA --------------------------------------------------------------------------------

// The domain parameters of the first key of the Wycheproof DSA file.
std::unique_ptr<VOKASNDssParms> wycheproofDssParms() {
  const nlohmann::json doc = loadVectors("dsa_2048_224_sha256_test.json");
  const nlohmann::json& k = doc["testGroups"][0]["publicKey"];
  auto parms = std::make_unique<VOKASNDssParms>(VOKASN_ORDINARY);
  for (auto [field, name] : {std::pair<VOKASNInteger*, const char*>{&parms->p, "p"},
                             {&parms->q, "q"}, {&parms->g, "g"}}) {
    const Bytes v = hex(k[name].get<std::string>());
    EXPECT_EQ(field->set_value(v.data(), static_cast<unsigned>(v.size())), 0);
  }
  return parms;
}

// expectDsaPair checks a DSA pair with libcrypto: both halves read back, match,
// and a libcrypto signature by the private half verifies with the public one.
PKey expectDsaPair(const VOKKRYKeyPair& pair) {
  expectCodes(pair.getPublicKey(), VOKKRYKey::TYPE_PUBLIC, VOKKRYKey::ALGORITHM_DSA,
              VOKKRYKey::FORMAT_PUBLIC_KEY_INFO);
  expectCodes(pair.getPrivateKey(), VOKKRYKey::TYPE_PRIVATE, VOKKRYKey::ALGORITHM_DSA,
              VOKKRYKey::FORMAT_PRIVATE_KEY_INFO);
  PKey pub = expectMatchingPair(pair, "DSA");
  PKey pri = parsePrivate(pair.getPrivateKey().getKeyBlob());
  if (pub != nullptr && pri != nullptr) {
    const Bytes msg = bytesOf("dsa pair");
    EXPECT_TRUE(libcryptoVerifies(pub.get(), EVP_sha256(), libcryptoSigns(pri.get(), EVP_sha256(), msg), msg));
  }
  return pub;
}

TEST(DsaKeyGen, OnGivenParameters) {
  auto parms = wycheproofDssParms();
  std::unique_ptr<JEMKRYPublicKeyGenAlgorithm> g(
      JEMKRYPublicKeyGenAlgorithm::createNew(api(), VOKKRYKey::ALGORITHM_DSA, *parms));
  const VOKKRYKeyPair pair = g->generateKeyPair();
  PKey pub = expectDsaPair(pair);
  ASSERT_NE(pub, nullptr);
  EXPECT_EQ(BN_cmp(bnParam(pub.get(), OSSL_PKEY_PARAM_FFC_P).get(), bnOf(parms->p).get()), 0);
  EXPECT_EQ(BN_cmp(bnParam(pub.get(), OSSL_PKEY_PARAM_FFC_Q).get(), bnOf(parms->q).get()), 0);
  EXPECT_EQ(BN_cmp(bnParam(pub.get(), OSSL_PKEY_PARAM_FFC_G).get(), bnOf(parms->g).get()), 0);
  const VOKKRYKeyPair other = g->generateKeyPair();
  EXPECT_NE(pair.getPublicKey().getKeyBlob(), other.getPublicKey().getKeyBlob());
  EXPECT_EQ(g->getInstanceName(), "JEMKRYPublicKeyGenAlgorithm");
  EXPECT_TRUE(g->isKindOf(VOKString("JEMKRYPublicKeyGenAlgorithm")));
}

TEST(DsaKeyGen, OnEngineMadeParameters) {
  std::unique_ptr<JEMKRYPublicKeyGenAlgorithm> g(
      JEMKRYPublicKeyGenAlgorithm::createNew(api(), VOKKRYKey::ALGORITHM_DSA, 2048));
  PKey pub = expectDsaPair(g->generateKeyPair());
  ASSERT_NE(pub, nullptr);
  EXPECT_EQ(BN_num_bits(bnParam(pub.get(), OSSL_PKEY_PARAM_FFC_P).get()), 2048);
}

// ---- DH ---------------------------------------------------------------------------------

// The provider's DH records: p and g in the algorithm parameters, the raw
// public value in the BIT STRING, and x as SEQUENCE { INTEGER } in the
// PKCS#8 privateKey. Read with the host's toolkit and checked with
// libcrypto's arithmetic: y = g^x mod p.
void expectDhPair(const VOKKRYKeyPair& pair, const VOKASNDHParms* given, int primeBits) {
  expectCodes(pair.getPublicKey(), VOKKRYKey::TYPE_PUBLIC, VOKKRYKey::ALGORITHM_DH,
              VOKKRYKey::FORMAT_PUBLIC_KEY_INFO);
  expectCodes(pair.getPrivateKey(), VOKKRYKey::TYPE_PRIVATE, VOKKRYKey::ALGORITHM_DH,
              VOKKRYKey::FORMAT_PRIVATE_KEY_INFO);
  EXPECT_TRUE(pair.getPrivateKey().getKeyBlob().isSensitiveData());

  VOKASNSubjectPublicKeyInfo spki;
  ASSERT_EQ(pair.getPublicKey().getAsn(spki), 0);
  VOKASNDHParms parms;
  VOKASNCBuffer der;
  ASSERT_EQ(spki.algorithm.parameters.get_value(der), 0);
  ASSERT_EQ(parms.read(der), 0);
  VOKASNCBuffer yBytes;
  unsigned bits = 0;
  ASSERT_EQ(spki.subjectPublicKey.get_value(yBytes, bits), 0);
  BN y(BN_bin2bn(yBytes.data, static_cast<int>(yBytes.length), nullptr));

  VOKASNPrivateKeyInfo info(VOKASN_SENSITIVE);
  ASSERT_EQ(pair.getPrivateKey().getAsn(info), 0);
  VOKASNCBuffer xRecord;
  ASSERT_EQ(info.privateKey.get_value(xRecord), 0);
  VOKASNDHPrivateKey x(VOKASN_SENSITIVE);
  ASSERT_EQ(x.read(xRecord), 0);

  BN p = bnOf(parms.prime), g = bnOf(parms.base);
  EXPECT_EQ(BN_num_bits(p.get()), primeBits);
  if (given != nullptr) {
    EXPECT_EQ(BN_cmp(p.get(), bnOf(given->prime).get()), 0);
    EXPECT_EQ(BN_cmp(g.get(), bnOf(given->base).get()), 0);
  }
  BN expected(BN_new());
  BN_CTX* bc = BN_CTX_new();
  ASSERT_EQ(BN_mod_exp(expected.get(), g.get(), bnOf(x.privateValue).get(), p.get(), bc), 1);
  BN_CTX_free(bc);
  EXPECT_EQ(BN_cmp(expected.get(), y.get()), 0);
}

TEST(DhKeyGen, OnGivenParameters) {
  const Bytes groupDer = dhGroupDer("ffdhe2048");
  VOKASNDHParms parms;
  ASSERT_EQ(parms.read(view(groupDer)), 0);
  std::unique_ptr<JEMKRYPublicKeyGenAlgorithm> g(
      JEMKRYPublicKeyGenAlgorithm::createNew(api(), VOKKRYKey::ALGORITHM_DH, parms));
  const VOKKRYKeyPair pair = g->generateKeyPair();
  expectDhPair(pair, &parms, 2048);
  const VOKKRYKeyPair other = g->generateKeyPair();
  EXPECT_NE(pair.getPublicKey().getKeyBlob(), other.getPublicKey().getKeyBlob());
  EXPECT_EQ(g->getInstanceName(), "JEMKRYPublicKeyGenAlgorithm");
}

TEST(DhKeyGen, OnEngineMadeParameters) {
  std::unique_ptr<JEMKRYPublicKeyGenAlgorithm> g(
      JEMKRYPublicKeyGenAlgorithm::createNew(api(), VOKKRYKey::ALGORITHM_DH, 512));
  expectDhPair(g->generateKeyPair(), nullptr, 512);
}

// ---- Sizes, algorithms and creation --------------------------------------------------

TEST(FiniteFieldKeyGen, SizesBeyondTheEngineAreRefusedFirst) {
  for (unsigned algorithm : {2u, 3u}) {
    for (size_t size : {size_t{10001}, size_t{1} << 31, ~size_t{0}}) {
      std::unique_ptr<JEMKRYPublicKeyGenAlgorithm> g(
          JEMKRYPublicKeyGenAlgorithm::createNew(api(), algorithm, size));
      const Thrown t = thrownBy([&] { g->generateKeyPair(); });
      EXPECT_TRUE(t.isJEM) << algorithm << "/" << size;
      EXPECT_EQ(t.code, 571004);
      EXPECT_EQ(t.message, "Invalid ModulusBits");
    }
  }
}

TEST(KeyGenCreation, RecordsMustMatchTheAlgorithm) {
  auto dss = wycheproofDssParms();
  const Bytes groupDer = dhGroupDer("ffdhe2048");
  VOKASNDHParms dh;
  ASSERT_EQ(dh.read(view(groupDer)), 0);
  const Thrown notDsa = thrownBy([&] { JEMKRYPublicKeyGenAlgorithm::createNew(api(), 3, *dss); });
  EXPECT_EQ(notDsa.code, 571004);
  EXPECT_EQ(notDsa.message, "Algorithm not DSA");
  const Thrown notDh = thrownBy([&] { JEMKRYPublicKeyGenAlgorithm::createNew(api(), 2, dh); });
  EXPECT_EQ(notDh.code, 571004);
  EXPECT_EQ(notDh.message, "Algorithm not DH");
}

TEST(KeyGenCreation, OtherAlgorithmsMakeAPlainGenerator) {
  std::unique_ptr<JEMKRYPublicKeyGenAlgorithm> g(JEMKRYPublicKeyGenAlgorithm::createNew(api(), 7, 1024));
  EXPECT_EQ(g->getInstanceName(), "JEMKRYPublicKeyGenAlgorithm");
  const Thrown t = thrownBy([&] { g->generateKeyPair(); });
  EXPECT_EQ(t.code, 571004);
  EXPECT_EQ(t.message, "Algorithm is not supported");
}

TEST(KeyGenCreation, LoadKeyPairReturnsExactlyTheRecords) {
  const Bytes dsaPub = derPublic(generated("DSA", "2048"));
  const Bytes rsaPri = derPkcs8(generated("RSA", "2048"));
  VOKASNSubjectPublicKeyInfo pub;
  ASSERT_EQ(pub.read(view(dsaPub)), 0);
  VOKASNPrivateKeyInfo pri(VOKASN_SENSITIVE);
  ASSERT_EQ(pri.read(view(rsaPri)), 0);
  JEMKRYPublicKeyGenAlgorithm g(api(), VOKKRYKey::ALGORITHM_EC, 256);
  const VOKKRYKeyPair pair = g.loadKeyPair(pub, pri);
  EXPECT_EQ(toBytes(pair.getPublicKey().getKeyBlob()), dsaPub);
  EXPECT_EQ(toBytes(pair.getPrivateKey().getKeyBlob()), rsaPri);
  EXPECT_EQ(pair.getPublicKey().getAlgorithm(), VOKKRYKey::ALGORITHM_DSA);
  EXPECT_EQ(pair.getPrivateKey().getAlgorithm(), VOKKRYKey::ALGORITHM_RSA);
}

}  // namespace
