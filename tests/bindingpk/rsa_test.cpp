// RSA keys and RSA encryption through the binding, checked with libcrypto.
#include <openssl/rsa.h>

#include <set>

#include "pk_test_util.h"

using namespace pktest;

namespace {

// One RSA key made by libcrypto, shared by the tests of this file.
EVP_PKEY* libcryptoKey() {
  static EVP_PKEY* key = [] {
    EVP_PKEY* k = EVP_RSA_gen(2048);
    return k;
  }();
  return key;
}

BN bnParam(EVP_PKEY* k, const char* name) {
  BIGNUM* b = nullptr;
  EVP_PKEY_get_bn_param(k, name, &b);
  return BN(b);
}

// libcryptoDecrypt opens a PKCS#1 v1.5 ciphertext with libcrypto; empty
// with |ok| false when libcrypto refuses it.
Bytes libcryptoDecrypt(EVP_PKEY* k, const VOKBuffer& ct, bool& ok) {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(k, nullptr);
  Bytes back(256);
  size_t backLen = back.size();
  ok = EVP_PKEY_decrypt_init(ctx) == 1 && EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1 &&
       EVP_PKEY_decrypt(ctx, back.data(), &backLen, ct.getValue(), ct.getLength()) == 1;
  EVP_PKEY_CTX_free(ctx);
  back.resize(ok ? backLen : 0);
  return back;
}

}  // namespace

TEST(RsaOrder, TableOfPrimeOctets) {
  struct Case {
    Bytes a, b;
    int32_t expected;
  } cases[] = {
      {{0x10, 0x20}, {0x10, 0x20}, 0}, {{0x10, 0x20}, {0x10, 0x25}, 5},
      {{0x10, 0x20}, {0x11, 0x00}, 1}, {{0x12, 0x20}, {0x11, 0x30}, 0},
      {{0xff}, {0x00}, 0},             {{0x00, 0x00, 0x01}, {0x00, 0x00, 0x02}, 1},
      {{}, {}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JEMKRYAPI::primeOrder(c.a.data(), c.b.data(), static_cast<unsigned>(c.a.size())),
              c.expected);
  }
}

TEST(RsaKeys, GeneratedPairReadsBackInLibcrypto) {
  for (unsigned long bits : {2048UL, 1031UL}) {
    VOKKRYKeyPair pair = api().generateRSAKey(bits);
    const VOKKRYKey& pub = pair.getPublicKey();
    const VOKKRYKey& priv = pair.getPrivateKey();
    EXPECT_EQ(pub.getType(), VOKKRYKey::TYPE_PUBLIC);
    EXPECT_EQ(priv.getType(), VOKKRYKey::TYPE_PRIVATE);
    EXPECT_EQ(pub.getAlgorithm(), VOKKRYKey::ALGORITHM_RSA);
    EXPECT_EQ(priv.getAlgorithm(), VOKKRYKey::ALGORITHM_RSA);
    EXPECT_TRUE(priv.getKeyBlob().isSensitiveData());

    PKey lpub = parsePublic(pub.getKeyBlob());
    PKey lpriv = parsePrivate(priv.getKeyBlob());
    ASSERT_TRUE(lpub && lpriv) << bits;
    EXPECT_EQ(EVP_PKEY_get_bits(lpriv.get()), static_cast<int>(bits));
    EXPECT_EQ(EVP_PKEY_eq(lpub.get(), lpriv.get()), 1);
    BN p = bnParam(lpriv.get(), "rsa-factor1");
    BN q = bnParam(lpriv.get(), "rsa-factor2");
    BN e = bnParam(lpub.get(), "e");
    ASSERT_TRUE(p && q && e);
    EXPECT_GT(BN_cmp(p.get(), q.get()), 0) << "prime1 must be the larger prime";
    EXPECT_TRUE(BN_is_word(e.get(), 65537));

    // The SubjectPublicKeyInfo carries rsaEncryption with NULL parameters,
    // as libcrypto writes it too.
    EXPECT_EQ(derPublic(lpub.get()), toBytes(pub.getKeyBlob()));
  }
}

TEST(RsaKeys, LibcryptoKeyConvertsAndWorks) {
  EVP_PKEY* lk = libcryptoKey();
  ASSERT_NE(lk, nullptr);
  VOKKRYKey pub = hostKey(VOKKRYKey::TYPE_PUBLIC, VOKKRYKey::ALGORITHM_RSA, derPublic(lk));
  VOKKRYKey priv = hostKey(VOKKRYKey::TYPE_PRIVATE, VOKKRYKey::ALGORITHM_RSA, derPkcs8(lk));
  EngineKey epub(pub);
  EngineKey epriv(priv);

  // libcrypto encrypts, the binding decrypts.
  const Bytes message = {'a', 'b', 'c', 0, 1, 2};
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(lk, nullptr);
  ASSERT_EQ(EVP_PKEY_encrypt_init(ctx), 1);
  ASSERT_EQ(EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING), 1);
  Bytes ct(256);
  size_t ctLen = ct.size();
  ASSERT_EQ(EVP_PKEY_encrypt(ctx, ct.data(), &ctLen, message.data(), message.size()), 1);
  EVP_PKEY_CTX_free(ctx);
  VOKBuffer plain = api().decryptRSAPrivate(epriv.get(), view(ct), true);
  EXPECT_EQ(toBytes(plain), message);
  EXPECT_TRUE(plain.isSensitiveData());

  // The binding encrypts, libcrypto decrypts.
  VOKBuffer ct2 = api().encryptRSAPublic(epub.get(), view(message), true);
  EXPECT_EQ(ct2.getLength(), 256u);
  EXPECT_FALSE(ct2.isSensitiveData());
  bool opened = false;
  EXPECT_EQ(libcryptoDecrypt(lk, ct2, opened), message);
  EXPECT_TRUE(opened);

  // Raw operations are inverse to each other, and PKCS#1 v1.5 type-1
  // padding with the private key opens with the public key.
  Bytes block(256, 0x5a);
  block[0] = 0x00;
  VOKBuffer raw = api().encryptRSAPublic(epub.get(), view(block), false);
  EXPECT_EQ(toBytes(api().decryptRSAPrivate(epriv.get(), raw.view(), false)), block);
  VOKBuffer signedBlock = api().encryptRSAPrivate(epriv.get(), view(message), true);
  EXPECT_EQ(toBytes(api().decryptRSAPublic(epub.get(), signedBlock.view(), true)), message);

  // An empty message survives padded encryption (a result of 0 bytes).
  VOKBuffer ctEmpty = api().encryptRSAPublic(epub.get(), VOKASNCBuffer(), true);
  EXPECT_EQ(api().decryptRSAPrivate(epriv.get(), ctEmpty.view(), true).getLength(), 0u);
}

TEST(RsaKeys, ConversionFailures) {
  EVP_PKEY* lk = libcryptoKey();
  struct Case {
    VOKKRYKey key;
    int code;
    std::string text;
  } cases[] = {
      {hostKey(VOKKRYKey::TYPE_PUBLIC, VOKKRYKey::ALGORITHM_DH, derPublic(lk)), 572006,
       "Unsupported key algorithm"},
      {hostKey(VOKKRYKey::TYPE_PUBLIC, VOKKRYKey::ALGORITHM_EC, derPublic(lk)), 572006,
       "Unsupported key algorithm"},
      {VOKKRYKey(VOKKRYKey::TYPE_SECRET, VOKKRYKey::ALGORITHM_RSA, VOKKRYKey::FORMAT_RAW,
                 view(Bytes{1, 2, 3})),
       571002, "VOKKRYKey::Type is not supported"},
  };
  for (const Case& c : cases) {
    Thrown t = thrownBy([&] { JEM_EVP_PKEY* k = api().convertKey(c.key); api().destroyPKey(k); });
    EXPECT_TRUE(t.isJEM);
    EXPECT_EQ(t.code, c.code);
    EXPECT_EQ(t.message, c.text);
  }
  // A SubjectPublicKeyInfo whose BIT STRING is no RSAPublicKey: the engine
  // refuses it.
  PKey ec(EVP_EC_gen("P-256"));
  Thrown t = thrownBy([&] {
    JEM_EVP_PKEY* k = api().convertKey(
        hostKey(VOKKRYKey::TYPE_PUBLIC, VOKKRYKey::ALGORITHM_RSA, derPublic(ec.get())));
    api().destroyPKey(k);
  });
  EXPECT_TRUE(t.isJEM);
  EXPECT_EQ(t.code, 571002);
  EXPECT_EQ(t.function, "JEM_d2i_PublicKey");

  JEM_EVP_PKEY* k = api().convertKey(
      hostKey(VOKKRYKey::TYPE_PUBLIC, VOKKRYKey::ALGORITHM_RSA, derPublic(lk)));
  api().destroyPKey(k);
  EXPECT_EQ(k, nullptr);
  api().destroyPKey(k);  // a second release hands null to the engine
}

// Wycheproof RSAES-PKCS1-v1_5 decryption: valid ciphertexts give the
// message; every invalid one fails with one and the same code and text.
TEST(RsaDecryption, WycheproofPkcs1) {
  nlohmann::json doc = loadVectors("rsa_pkcs1_2048_test.json");
  std::vector<int> disagreeing;
  std::set<std::string> failureForms;
  for (const auto& group : doc["testGroups"]) {
    VOKKRYKey key = hostKey(VOKKRYKey::TYPE_PRIVATE, VOKKRYKey::ALGORITHM_RSA,
                            hex(group["privateKeyPkcs8"]));
    EngineKey ek(key);
    for (const auto& tc : group["tests"]) {
      const Bytes ct = hex(tc["ct"]);
      const Bytes msg = hex(tc["msg"]);
      const std::string result = tc["result"];
      Bytes got;
      Thrown t = thrownBy([&] { got = toBytes(api().decryptRSAPrivate(ek.get(), view(ct), true)); });
      bool ok = !t.thrown && got == msg;
      if (t.thrown) {
        failureForms.insert(std::to_string(t.code) + "/" + t.function + "/" +
                            std::to_string(t.returnCode) + "/" + t.message + "/" + t.engineText);
      }
      if ((result == "valid" && !ok) || (result == "invalid" && ok)) {
        disagreeing.push_back(tc["tcId"]);
      }
    }
  }
  EXPECT_TRUE(disagreeing.empty()) << ::testing::PrintToString(disagreeing);
  EXPECT_EQ(failureForms.size(), 1u) << ::testing::PrintToString(failureForms);
}

// The four directions of RSA encryption, each opened by libcrypto or opened
// here from a block libcrypto made: padded and raw, with an empty message,
// and with the sensitive mark only on decrypted output.
TEST(RsaCrypt, EveryDirectionAgreesWithLibcrypto) {
  EVP_PKEY* lk = libcryptoKey();
  ASSERT_NE(lk, nullptr);
  EngineKey epub(hostKey(VOKKRYKey::TYPE_PUBLIC, VOKKRYKey::ALGORITHM_RSA, derPublic(lk)));
  EngineKey epriv(hostKey(VOKKRYKey::TYPE_PRIVATE, VOKKRYKey::ALGORITHM_RSA, derPkcs8(lk)));
  BN n = bnParam(lk, OSSL_PKEY_PARAM_RSA_N);
  BN e = bnParam(lk, OSSL_PKEY_PARAM_RSA_E);
  BN d = bnParam(lk, OSSL_PKEY_PARAM_RSA_D);
  BN_CTX* bc = BN_CTX_new();
  // x^k mod n as 256 big-endian bytes.
  auto power = [&](const Bytes& x, const BIGNUM* k) {
    BN in(BN_bin2bn(x.data(), static_cast<int>(x.size()), nullptr));
    BN out(BN_new());
    EXPECT_EQ(BN_mod_exp(out.get(), in.get(), k, n.get(), bc), 1);
    Bytes b(256);
    BN_bn2binpad(out.get(), b.data(), 256);
    return b;
  };
  // The type-1 block a private-key padded encryption makes (RFC 8017, 9.2).
  auto type1 = [](const Bytes& m) {
    Bytes b(256, 0xff);
    b[0] = 0x00;
    b[1] = 0x01;
    b[256 - m.size() - 1] = 0x00;
    std::copy(m.begin(), m.end(), b.end() - static_cast<long>(m.size()));
    return b;
  };

  for (const Bytes& message : {Bytes{}, Bytes{'m', 0, 's', 'g'}}) {
    SCOPED_TRACE(message.size());
    // Private-key padded encryption is deterministic: the block raised to d.
    VOKBuffer signedBlock = api().encryptRSAPrivate(epriv.get(), view(message), true);
    EXPECT_FALSE(signedBlock.isSensitiveData());
    EXPECT_EQ(toBytes(signedBlock), power(type1(message), d.get()));
    VOKBuffer opened = api().decryptRSAPublic(epub.get(), signedBlock.view(), true);
    EXPECT_EQ(toBytes(opened), message) << "an empty message opens as one";
    EXPECT_TRUE(opened.isSensitiveData());

    // Public-key padded encryption, opened by libcrypto and by the binding.
    VOKBuffer ct = api().encryptRSAPublic(epub.get(), view(message), true);
    EXPECT_FALSE(ct.isSensitiveData());
    bool libcryptoOpened = false;
    EXPECT_EQ(libcryptoDecrypt(lk, ct, libcryptoOpened), message);
    EXPECT_TRUE(libcryptoOpened);
    VOKBuffer plain = api().decryptRSAPrivate(epriv.get(), ct.view(), true);
    EXPECT_EQ(toBytes(plain), message);
    EXPECT_TRUE(plain.isSensitiveData());
  }

  // The raw operations are the bare exponentiations, in both pairings.
  Bytes x(256, 0x3c);
  x[0] = 0x00;
  VOKBuffer rawPrivate = api().encryptRSAPrivate(epriv.get(), view(x), false);
  EXPECT_EQ(toBytes(rawPrivate), power(x, d.get()));
  VOKBuffer rawOpened = api().decryptRSAPublic(epub.get(), rawPrivate.view(), false);
  EXPECT_EQ(toBytes(rawOpened), x);
  EXPECT_TRUE(rawOpened.isSensitiveData());
  VOKBuffer rawPublic = api().encryptRSAPublic(epub.get(), view(x), false);
  EXPECT_EQ(toBytes(rawPublic), power(x, e.get()));
  EXPECT_FALSE(rawPublic.isSensitiveData());
  VOKBuffer rawPlain = api().decryptRSAPrivate(epriv.get(), rawPublic.view(), false);
  EXPECT_EQ(toBytes(rawPlain), x);
  EXPECT_TRUE(rawPlain.isSensitiveData());
  BN_CTX_free(bc);
}
