// ECDSA signing and verification objects: Wycheproof, signatures checked by
// libcrypto and libcrypto's checked here for every digest and curve, the
// message life cycle and the key forms the constructors accept or refuse.
#include <openssl/ec.h>

#include "asnkeyinfo.h"
#include "jemkryecsignaturealgorithm.h"
#include "jemkryecverificationalgorithm.h"
#include "vokasnoid.h"
#include "sig_test_util.h"

using namespace sigtest;

namespace {

EVP_PKEY* ecKey(const char* curve) { return generated("EC", curve); }

VOKKRYKey ecPrivate(const char* curve) { return privateKey(VOKKRYKey::ALGORITHM_EC, derPkcs8(ecKey(curve))); }
VOKKRYKey ecPublic(const char* curve) { return publicKey(VOKKRYKey::ALGORITHM_EC, derPublic(ecKey(curve))); }

struct DigestCase {
  const char* label;
  unsigned selector;
  const EVP_MD* (*md)();
};

void PrintTo(const DigestCase& c, std::ostream* os) { *os << c.label; }

const DigestCase kDigests[] = {
    {"SHA1", 0, EVP_sha1},         {"SHA224", 1, EVP_sha224},     {"SHA256", 2, EVP_sha256},
    {"SHA384", 3, EVP_sha384},     {"SHA512", 4, EVP_sha512},     {"SHA3_224", 5, EVP_sha3_224},
    {"SHA3_256", 6, EVP_sha3_256}, {"SHA3_384", 7, EVP_sha3_384}, {"SHA3_512", 8, EVP_sha3_512},
};

const char* const kCurves[] = {"P-256", "P-384", "P-521"};

class EcdsaDigest : public ::testing::TestWithParam<DigestCase> {};

// On every curve: signatures made here verify with libcrypto, libcrypto's
// verify here, and changed messages or signatures do not.
TEST_P(EcdsaDigest, AgreesWithLibcryptoBothWays) {
  const DigestCase& c = GetParam();
  const Bytes msg = bytesOf("a message signed with ECDSA");
  for (const char* curve : kCurves) {
    SCOPED_TRACE(curve);
    JEMKRYECSignatureAlgorithm s(api(), ecPrivate(curve), c.selector);
    JEMKRYECVerificationAlgorithm v(api(), ecPublic(curve), c.selector);
    const VOKBuffer ours = s.signData(view(msg));
    EXPECT_FALSE(ours.isSensitiveData());
    EXPECT_TRUE(libcryptoVerifies(ecKey(curve), c.md(), toBytes(ours), msg));
    const Bytes theirs = libcryptoSigns(ecKey(curve), c.md(), msg);
    EXPECT_TRUE(v.verifyData(view(msg), view(theirs)));
    EXPECT_TRUE(v.verifyData(view(msg), ours.view()));
    EXPECT_FALSE(v.verifyData(view(bytesOf("another message")), view(theirs)));
    ASSERT_FALSE(theirs.empty());
    Bytes flipped = theirs;
    flipped[theirs.size() - 1] ^= 1;
    EXPECT_FALSE(v.verifyData(view(msg), view(flipped)));
  }
}

INSTANTIATE_TEST_SUITE_P(Digests, EcdsaDigest, ::testing::ValuesIn(kDigests),
                         [](const ::testing::TestParamInfo<DigestCase>& i) { return std::string(i.param.label); });

// Final hashes the whole message and does not empty it; Init does.
TEST(EcdsaMessage, LifeCycle) {
  JEMKRYECSignatureAlgorithm s(api(), ecPrivate("P-256"), 2);
  JEMKRYECVerificationAlgorithm v(api(), ecPublic("P-256"), 2);
  EVP_PKEY* key = ecKey("P-256");

  s.signDataInit();
  const Bytes empty = toBytes(s.signDataFinal());
  EXPECT_TRUE(libcryptoVerifies(key, EVP_sha256(), empty, Bytes()));

  s.signDataInit();
  s.signDataUpdate(view(bytesOf("ab")));
  s.signDataUpdate(view(Bytes()));
  s.signDataUpdate(view(bytesOf("c")));
  const Bytes streamed = toBytes(s.signDataFinal());
  EXPECT_TRUE(libcryptoVerifies(key, EVP_sha256(), streamed, bytesOf("abc")));
  s.signDataUpdate(view(bytesOf("x")));
  const Bytes continued = toBytes(s.signDataFinal());
  EXPECT_TRUE(libcryptoVerifies(key, EVP_sha256(), continued, bytesOf("abcx")));
  const Bytes once = toBytes(s.signData(view(bytesOf("abc"))));
  EXPECT_TRUE(libcryptoVerifies(key, EVP_sha256(), once, bytesOf("abc")));

  v.verifyDataInit();
  v.verifyDataUpdate(view(bytesOf("a")));
  v.verifyDataUpdate(view(bytesOf("bc")));
  EXPECT_TRUE(v.verifyDataFinal(view(streamed)));
  v.verifyDataUpdate(view(bytesOf("x")));
  EXPECT_TRUE(v.verifyDataFinal(view(continued)));
  v.verifyDataInit();
  EXPECT_TRUE(v.verifyDataFinal(view(empty)));
  EXPECT_FALSE(v.verifyData(view(bytesOf("abc")), view(Bytes())));
  EXPECT_FALSE(v.verifyData(view(bytesOf("abc")), view(bytesOf("not a signature"))));
}

TEST(EcdsaMessage, SignatureSizeFollowsTheCurve) {
  size_t previous = 0;
  for (const char* curve : kCurves) {
    JEMKRYECSignatureAlgorithm s(api(), ecPrivate(curve), 4);
    const size_t n = s.signData(view(bytesOf("m"))).getLength();
    EXPECT_GT(n, previous) << curve;
    previous = n;
  }
  EXPECT_GT(previous, 128u);  // P-521 signatures run to 139 bytes
}

// ---- Key forms ---------------------------------------------------------------------------

// rewrapped returns |curve|'s PKCS#8 key with the SEC 1 record and the
// wrapper's curve changed by |edit|, through the host's toolkit.
Bytes rewrapped(const char* curve, const std::function<void(VOKASNPrivateKeyInfo&, VOKASNECPrivateKey&)>& edit) {
  const Bytes der = derPkcs8(ecKey(curve));
  VOKASNPrivateKeyInfo info(VOKASN_SENSITIVE);
  EXPECT_EQ(info.read(view(der)), 0);
  VOKASNCBuffer inner;
  EXPECT_EQ(info.privateKey.get_value(inner), 0);
  VOKASNECPrivateKey record(VOKASN_SENSITIVE);
  EXPECT_EQ(record.read(inner), 0);
  edit(info, record);
  VOKASNBuffer sec1(VOKASN_SENSITIVE);
  EXPECT_EQ(record.write(sec1), 0);
  EXPECT_EQ(info.privateKey.set_value(sec1.data, sec1.length), 0);
  VOKASNBuffer out(VOKASN_SENSITIVE);
  EXPECT_EQ(info.write(out), 0);
  return Bytes(out.data, out.data + out.length);
}

TEST(EcdsaKeys, CurveFromTheWrapperWhenTheRecordHasNone) {
  // libcrypto's PKCS#8 leaves the curve out of the SEC 1 record already.
  const Bytes key = rewrapped("P-384", [](VOKASNPrivateKeyInfo&, VOKASNECPrivateKey& r) {
    r.parameters.clear();
    EXPECT_FALSE(r.parameters.is_present());
  });
  JEMKRYECSignatureAlgorithm s(api(), privateKey(VOKKRYKey::ALGORITHM_EC, key), 3);
  const Bytes msg = bytesOf("m");
  EXPECT_TRUE(libcryptoVerifies(ecKey("P-384"), EVP_sha384(), toBytes(s.signData(view(msg))), msg));
}

TEST(EcdsaKeys, RecordCurveWinsOverTheWrapper) {
  const Bytes key = rewrapped("P-256", [](VOKASNPrivateKeyInfo& info, VOKASNECPrivateKey& r) {
    auto own = makeCurve(VOKASNOID::VALUE_EC_NamedCurve_secp256r1, 7);
    VOKASNBuffer ownDer;
    EXPECT_EQ(own->write(ownDer), 0);
    EXPECT_EQ(r.parameters.inner.read(VOKASNCBuffer(ownDer)), 0);
    EXPECT_TRUE(r.parameters.is_present());
    auto other = makeCurve(VOKASNOID::VALUE_EC_NamedCurve_secp384r1, 5);
    VOKASNBuffer der;
    EXPECT_EQ(other->write(der), 0);
    EXPECT_EQ(info.privateKeyAlgorithm.parameters.set_value(VOKASNCBuffer(der)), 0);
  });
  JEMKRYECSignatureAlgorithm s(api(), privateKey(VOKKRYKey::ALGORITHM_EC, key), 2);
  const Bytes msg = bytesOf("m");
  EXPECT_TRUE(libcryptoVerifies(ecKey("P-256"), EVP_sha256(), toBytes(s.signData(view(msg))), msg));
}

TEST(EcdsaKeys, NoCurveAnywhereIsRefused) {
  const Bytes key = rewrapped("P-256", [](VOKASNPrivateKeyInfo& info, VOKASNECPrivateKey& r) {
    r.parameters.clear();
    info.privateKeyAlgorithm.parameters.clear();
  });
  const Thrown t = thrownBy([&] {
    JEMKRYECSignatureAlgorithm s(api(), privateKey(VOKKRYKey::ALGORITHM_EC, key), 2);
  });
  EXPECT_TRUE(t.isJEM);
  EXPECT_EQ(t.code, 572006);
  EXPECT_EQ(t.message, "Unable to load key");
}

struct Refusal {
  const char* label;
  std::function<void()> construct;
  bool jem;
  const char* message;  // null: any
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.label; }

// A public key whose point is changed to another on no curve.
Bytes pointOffCurve() {
  Bytes der = derPublic(ecKey("P-256"));
  der.back() ^= 1;
  return der;
}

// A public key on a curve the engine does not offer (secp256k1).
Bytes otherCurvePublic() {
  PKey k(EVP_EC_gen("secp256k1"));
  return derPublic(k.get());
}

std::vector<Refusal> refusals() {
  return {
      {"SelectorNineSigning", [] { JEMKRYECSignatureAlgorithm(api(), ecPrivate("P-256"), 9); }, true,
       "Unsupported digest type"},
      {"SelectorHugeVerifying", [] { JEMKRYECVerificationAlgorithm(api(), ecPublic("P-256"), 0xffffffffu); },
       true, "Unsupported digest type"},
      {"RsaKeySigning",
       [] {
         JEMKRYECSignatureAlgorithm(api(), privateKey(VOKKRYKey::ALGORITHM_RSA, derPkcs8(generated("RSA", "2048"))), 2);
       },
       true, "Unsupported key type"},
      {"RsaCodeOnEcKeyVerifying",
       [] { JEMKRYECVerificationAlgorithm(api(), publicKey(VOKKRYKey::ALGORITHM_RSA, derPublic(ecKey("P-256"))), 2); },
       true, "Unsupported key type"},
      {"PointOffCurve", [] { JEMKRYECVerificationAlgorithm(api(), publicKey(VOKKRYKey::ALGORITHM_EC, pointOffCurve()), 2); },
       true, "Unable to load key"},
      {"CurveNotOffered",
       [] { JEMKRYECVerificationAlgorithm(api(), publicKey(VOKKRYKey::ALGORITHM_EC, otherCurvePublic()), 2); }, true,
       "Unsupported parameters"},
      {"GarbagePrivateBlob", [] { JEMKRYECSignatureAlgorithm(api(), privateKey(VOKKRYKey::ALGORITHM_EC, hex("3000")), 2); },
       false, nullptr},
      {"GarbagePublicBlob", [] { JEMKRYECVerificationAlgorithm(api(), publicKey(VOKKRYKey::ALGORITHM_EC, hex("3000")), 2); },
       false, nullptr},
  };
}

class EcdsaRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(EcdsaRefusal, ConstructorThrows) {
  const Thrown t = thrownBy(GetParam().construct);
  ASSERT_TRUE(t.thrown);
  if (GetParam().jem) {
    EXPECT_TRUE(t.isJEM);
    EXPECT_EQ(t.code, 572006);
    EXPECT_EQ(t.message, GetParam().message);
  } else {
    EXPECT_TRUE(t.isASN);
  }
}

INSTANTIATE_TEST_SUITE_P(Keys, EcdsaRefusal, ::testing::ValuesIn(refusals()),
                         [](const ::testing::TestParamInfo<Refusal>& i) { return std::string(i.param.label); });

TEST(EcdsaKeys, Identity) {
  JEMKRYECSignatureAlgorithm s(api(), ecPrivate("P-256"), 2);
  JEMKRYECVerificationAlgorithm v(api(), ecPublic("P-256"), 2);
  EXPECT_EQ(s.getInstanceName(), "JEMKRYECSignatureAlgorithm");
  EXPECT_EQ(v.getInstanceName(), "JEMKRYECVerificationAlgorithm");
  EXPECT_TRUE(s.isKindOf(VOKString("JEMKRYECSignatureAlgorithm")));
  EXPECT_TRUE(s.isKindOf(VOKKRYSignatureAlgorithm::getClassName()));
  EXPECT_TRUE(v.isKindOf(VOKString("JEMKRYECVerificationAlgorithm")));
  EXPECT_FALSE(v.isKindOf(VOKString("JEMKRYVerificationAlgorithm")));
}

// ---- Wycheproof -----------------------------------------------------------------------------

TEST(Wycheproof, EcdsaSecp256r1Sha256) {
  nlohmann::json doc = loadVectors("ecdsa_secp256r1_sha256_test.json");
  std::vector<int> disagreeing;
  size_t count = 0;
  for (const auto& group : doc["testGroups"]) {
    JEMKRYECVerificationAlgorithm v(api(), publicKey(VOKKRYKey::ALGORITHM_EC, hex(group["publicKeyDer"])), 2);
    for (const auto& tc : group["tests"]) {
      ++count;
      bool ok = false;
      const Thrown t = thrownBy([&] { ok = v.verifyData(view(hex(tc["msg"])), view(hex(tc["sig"]))); });
      const std::string result = tc["result"];
      if (t.thrown || (result == "valid") != ok) disagreeing.push_back(tc["tcId"]);
    }
  }
  EXPECT_EQ(count, static_cast<size_t>(doc["numberOfTests"].get<int>()));
  EXPECT_EQ(disagreeing, std::vector<int>());
}

}  // namespace
