// RSA through the engine: Wycheproof decryption and signature files, and
// round trips checked by libcrypto.
#include "pk_test_util.h"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/rsa.h>

#include <cstring>

using namespace pktest;

namespace {

// One RSA-2048 key per binary: generation is slow.
JEM_RSA* shared_rsa() {
  static JEM_RSA* rsa = JEM_RSA_generate_key(standard().ctx(), 2048, 65537, nullptr, nullptr);
  return rsa;
}

Bytes i2d_rsa(JEM_CTX* ctx, const JEM_RSA* rsa, bool priv) {
  int n = priv ? JEM_i2d_RSAPrivateKey(ctx, rsa, nullptr) : JEM_i2d_RSAPublicKey(ctx, rsa, nullptr);
  if (n <= 0) return {};
  Bytes out(static_cast<size_t>(n));
  unsigned char* p = out.data();
  int m = priv ? JEM_i2d_RSAPrivateKey(ctx, rsa, &p) : JEM_i2d_RSAPublicKey(ctx, rsa, &p);
  EXPECT_EQ(m, n);
  EXPECT_EQ(p, out.data() + n);
  return out;
}

JEM_EVP_PKEY* d2i(JEM_CTX* ctx, bool priv, const Bytes& der) {
  const unsigned char* p = der.data();
  return priv ? JEM_d2i_PrivateKey(ctx, JEM_EVP_PKEY_RSA, nullptr, &p, static_cast<long>(der.size()))
              : JEM_d2i_PublicKey(ctx, JEM_EVP_PKEY_RSA, nullptr, &p, static_cast<long>(der.size()));
}

Bytes ossl_digest(const char* name, const Bytes& msg) {
  EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
  Bytes out(EVP_MAX_MD_SIZE);
  unsigned n = 0;
  EXPECT_NE(md, nullptr) << name;
  EXPECT_EQ(EVP_Digest(msg.data(), msg.size(), out.data(), &n, md, nullptr), 1);
  EVP_MD_free(md);
  out.resize(n);
  return out;
}

// The DigestInfo prefixes of RFC 8017, 9.2 note 1 (and the SHA-3 ones with
// their NIST identifiers), written out here as the independent answer.
struct DigestCase {
  const char* engine_name;
  const char* ossl_name;  // null: libcrypto has no such digest
  const char* prefix;
};
const DigestCase kDigests[] = {
    {"MD2", nullptr, "3020300c06082a864886f70d020205000410"},
    {"MD5", "MD5", "3020300c06082a864886f70d020505000410"},
    {"SHA1", "SHA1", "3021300906052b0e03021a05000414"},
    {"SHA224", "SHA224", "302d300d06096086480165030402040500041c"},
    {"SHA256", "SHA256", "3031300d060960864801650304020105000420"},
    {"SHA384", "SHA384", "3041300d060960864801650304020205000430"},
    {"SHA512", "SHA512", "3051300d060960864801650304020305000440"},
    {"SHA3-224", "SHA3-224", "302d300d06096086480165030402070500041c"},
    {"SHA3-256", "SHA3-256", "3031300d060960864801650304020805000420"},
    {"SHA3-384", "SHA3-384", "3041300d060960864801650304020905000430"},
    {"SHA3-512", "SHA3-512", "3051300d060960864801650304020a05000440"},
};

// RFC 1319, A.5: MD2("abc").
const char kMd2Abc[] = "da853b0d3f88d99b30283a69e6ded6bb";

}  // namespace

TEST(RsaWycheproof, Pkcs1DecryptionFile) {
  JEM_CTX* ctx = standard().ctx();
  auto j = load_vectors("rsa_pkcs1_2048_test.json");
  ASSERT_FALSE(j.is_null());
  Report report;
  for (auto& g : j["testGroups"]) {
    Bytes inner = pkcs8_inner(hex(g["privateKeyPkcs8"]));
    EngineKey key(ctx, d2i(ctx, true, inner));
    ASSERT_NE(key.k, nullptr);
    for (auto& t : g["tests"]) {
      Bytes ct = hex(t["ct"]), msg = hex(t["msg"]);
      Bytes out(256, 0xAA);
      int n = JEM_EVP_PKEY_decrypt(ctx, out.data(), ct.data(), static_cast<int>(ct.size()), key.k);
      bool ok = n >= 0 && static_cast<size_t>(n) == msg.size() && std::equal(msg.begin(), msg.end(), out.begin());
      std::string result = t["result"];
      if (result == "valid") report.check(ok, t["tcId"]);
      else if (result == "invalid") report.check(n == -1, t["tcId"]);
      drain(ctx);
    }
  }
  EXPECT_GT(report.run, 60);
  EXPECT_TRUE(report.bad.empty()) << "disagreeing tcIds: " << report.text();
}

TEST(RsaWycheproof, Pkcs1DecryptionFailuresAreUniform) {
  // Every padding fault gives the same result and the same queued code.
  JEM_CTX* ctx = standard().ctx();
  auto j = load_vectors("rsa_pkcs1_2048_test.json");
  auto& g = j["testGroups"][0];
  Bytes inner = pkcs8_inner(hex(g["privateKeyPkcs8"]));
  EngineKey key(ctx, d2i(ctx, true, inner));
  std::vector<unsigned long> codes;
  for (auto& t : g["tests"]) {
    if (t["result"] != "invalid") continue;
    Bytes ct = hex(t["ct"]);
    if (ct.size() != 256) continue;  // a wrong length is public, not a padding fault
    Bytes out(256, 0xA5);
    drain(ctx);
    ASSERT_EQ(JEM_EVP_PKEY_decrypt(ctx, out.data(), ct.data(), 256, key.k), -1);
    codes.push_back(JEM_ERR_get_error(ctx));
    EXPECT_EQ(JEM_ERR_get_error(ctx), 0u);
    for (uint8_t b : out) ASSERT_EQ(b, 0xA5);  // nothing of the failed block leaks out
  }
  ASSERT_FALSE(codes.empty());
  for (unsigned long c : codes) EXPECT_EQ(c, codes[0]);
}

TEST(RsaWycheproof, Pkcs1SignatureFile) {
  JEM_CTX* ctx = standard().ctx();
  auto j = load_vectors("rsa_signature_2048_sha256_test.json");
  ASSERT_FALSE(j.is_null());
  Report report;
  for (auto& g : j["testGroups"]) {
    EngineKey key(ctx, d2i(ctx, false, hex(g["publicKeyAsn"])));
    ASSERT_NE(key.k, nullptr);
    verify_group(ctx, key.k, "SHA256", g, &report);
  }
  EXPECT_GT(report.run, 200);
  EXPECT_TRUE(report.bad.empty()) << "disagreeing tcIds: " << report.text();
}

TEST(RsaWycheproof, PssSignatureFile) {
  JEM_CTX* ctx = standard().ctx();
  auto j = load_vectors("rsa_pss_2048_sha256_mgf1_32_test.json");
  ASSERT_FALSE(j.is_null());
  const JEM_EVP_MD* sha256 = JEM_EVP_get_digestbyname(ctx, "SHA256");
  Report report;
  for (auto& g : j["testGroups"]) {
    EngineKey key(ctx, d2i(ctx, false, hex(g["publicKeyAsn"])));
    ASSERT_NE(key.k, nullptr);
    int salt = g["sLen"];
    for (auto& t : g["tests"]) {
      EngineMd md(ctx);
      Bytes msg = hex(t["msg"]), sig = hex(t["sig"]);
      JEM_EVP_PKEY_CTX* p = nullptr;
      ASSERT_EQ(JEM_EVP_DigestVerifyInit(ctx, md.c, &p, sha256, nullptr, key.k), 1);
      ASSERT_EQ(JEM_EVP_PKEY_CTX_ctrl(ctx, p, 6, -1, JEM_EVP_PKEY_CTRL_RSA_PADDING, 6, nullptr), 1);
      ASSERT_EQ(JEM_EVP_PKEY_CTX_ctrl(ctx, p, 6, -1, JEM_EVP_PKEY_CTRL_RSA_PSS_SALTLEN, salt, nullptr), 1);
      ASSERT_EQ(JEM_EVP_PKEY_CTX_ctrl(ctx, p, 6, -1, JEM_EVP_PKEY_CTRL_RSA_MGF1_MD, 0, const_cast<JEM_EVP_MD*>(sha256)), 1);
      ASSERT_EQ(JEM_EVP_DigestUpdate(ctx, md.c, msg.data(), msg.size()), 1);
      int r = JEM_EVP_DigestVerifyFinal(ctx, md.c, sig.data(), sig.size());
      EXPECT_GE(r, 0);
      std::string result = t["result"];
      if (result == "valid") report.check(r == 1, t["tcId"]);
      else if (result == "invalid") report.check(r == 0, t["tcId"]);
      drain(ctx);
    }
  }
  EXPECT_GT(report.run, 100);
  EXPECT_TRUE(report.bad.empty()) << "disagreeing tcIds: " << report.text();
}

TEST(RsaVerify, LeavesTheRunningDigestUntouched) {
  JEM_CTX* ctx = standard().ctx();
  auto j = load_vectors("rsa_signature_2048_sha256_test.json");
  auto& g = j["testGroups"][0];
  EngineKey key(ctx, d2i(ctx, false, hex(g["publicKeyAsn"])));
  EngineMd md(ctx);
  Bytes msg = {'a', 'b', 'c'}, junk(256, 1);
  ASSERT_TRUE(start_digest(ctx, md.c, "SHA256", msg));
  EXPECT_EQ(JEM_EVP_VerifyFinal(ctx, md.c, junk.data(), 256, key.k), 0);
  unsigned char out[JEM_MAX_MD_SIZE];
  unsigned n = 0;
  ASSERT_EQ(JEM_EVP_DigestFinal(ctx, md.c, out, &n), 1);
  EXPECT_EQ(Bytes(out, out + n), ossl_digest("SHA256", msg));
  drain(ctx);
}

// The public operation on a signature that a verification has just opened
// must give libcrypto's answer for that key and that signature, whichever
// signature the key opened last and whatever another key opened.
TEST(RsaVerify, ReopeningASignatureGivesLibcryptosBlock) {
  JEM_CTX* ctx = standard().ctx();
  auto j = load_vectors("rsa_signature_2048_sha256_test.json");
  ASSERT_FALSE(j.is_null());
  Bytes otherDer = hex(j["testGroups"][0]["publicKeyAsn"]);
  EngineKey other(ctx, d2i(ctx, false, otherDer));
  OsslKey otherOssl = ossl_public(EVP_PKEY_RSA, otherDer);
  Bytes pubDer = i2d_rsa(ctx, shared_rsa(), false);
  EngineKey pub(ctx, d2i(ctx, false, pubDer));
  OsslKey ossl = ossl_public(EVP_PKEY_RSA, pubDer);
  ASSERT_TRUE(other.k && pub.k && otherOssl && ossl);
  auto ossl_raw = [](EVP_PKEY* key, const Bytes& in) {
    EVP_PKEY_CTX* c = EVP_PKEY_CTX_new(key, nullptr);
    Bytes out(256);
    size_t len = out.size();
    bool ok = EVP_PKEY_encrypt_init(c) == 1 && EVP_PKEY_CTX_set_rsa_padding(c, RSA_NO_PADDING) == 1 &&
              EVP_PKEY_encrypt(c, out.data(), &len, in.data(), in.size()) == 1;
    EVP_PKEY_CTX_free(c);
    ERR_clear_error();
    out.resize(ok ? len : 0);
    return out;
  };
  auto engine_raw = [&](JEM_EVP_PKEY* key, const Bytes& in) {
    JEM_RSA* rsa = JEM_EVP_PKEY_get1_RSA(ctx, key);
    Bytes out(256);
    int n = JEM_RSA_public_encrypt(ctx, 256, in.data(), out.data(), rsa, 3);
    JEM_RSA_free(ctx, rsa);
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    drain(ctx);
    return out;
  };
  auto verify = [&](JEM_EVP_PKEY* key, const Bytes& sig) {
    EngineMd md(ctx);
    EXPECT_TRUE(start_digest(ctx, md.c, "SHA256", Bytes{'a', 'b', 'c'}));
    int r = JEM_EVP_VerifyFinal(ctx, md.c, sig.data(), 256, key);
    drain(ctx);
    return r;
  };
  Bytes good(256);
  {
    EngineKey priv(ctx, d2i(ctx, true, i2d_rsa(ctx, shared_rsa(), true)));
    EngineMd md(ctx);
    ASSERT_TRUE(start_digest(ctx, md.c, "SHA256", Bytes{'a', 'b', 'c'}));
    unsigned len = 256;
    ASSERT_EQ(JEM_EVP_SignFinal(ctx, md.c, good.data(), &len, priv.k), 1);
  }
  Bytes junk(256, 0x07);
  junk[0] = 0x00;  // below either modulus, opens to no signature block
  ASSERT_EQ(verify(pub.k, good), 1);
  EXPECT_EQ(engine_raw(pub.k, good), ossl_raw(ossl.get(), good));
  EXPECT_EQ(engine_raw(other.k, good), ossl_raw(otherOssl.get(), good));
  ASSERT_EQ(verify(other.k, junk), 0);
  EXPECT_EQ(engine_raw(pub.k, junk), ossl_raw(ossl.get(), junk));
  EXPECT_EQ(engine_raw(other.k, junk), ossl_raw(otherOssl.get(), junk));
  ASSERT_EQ(verify(pub.k, junk), 0);
  EXPECT_EQ(engine_raw(pub.k, good), ossl_raw(ossl.get(), good));
  EXPECT_EQ(engine_raw(pub.k, junk), ossl_raw(ossl.get(), junk));
  // A signature not below the modulus opens to nothing, verified or not.
  Bytes ff(256, 0xFF);
  EXPECT_EQ(verify(pub.k, ff), 0);
  EXPECT_TRUE(engine_raw(pub.k, ff).empty());
}

TEST(RsaKeys, GeneratedKeyEncodesAsLibcryptoReadsIt) {
  JEM_CTX* ctx = standard().ctx();
  JEM_RSA* rsa = shared_rsa();
  ASSERT_NE(rsa, nullptr);
  Bytes priv = i2d_rsa(ctx, rsa, true), pub = i2d_rsa(ctx, rsa, false);
  OsslKey op = ossl_private(EVP_PKEY_RSA, priv), ou = ossl_public(EVP_PKEY_RSA, pub);
  ASSERT_TRUE(op && ou);
  EXPECT_EQ(EVP_PKEY_get_bits(op.get()), 2048);
  EXPECT_EQ(EVP_PKEY_eq(op.get(), ou.get()), 1);
  // Decoding the engine's own DER and encoding again gives the same bytes.
  EngineKey k(ctx, d2i(ctx, true, priv));
  ASSERT_NE(k.k, nullptr);
  JEM_RSA* again = JEM_EVP_PKEY_get1_RSA(ctx, k.k);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(i2d_rsa(ctx, again, true), priv);
  JEM_RSA_free(ctx, again);
  EXPECT_EQ(JEM_EVP_PKEY_size(ctx, k.k), 256);
  // i2d with *out null allocates.
  unsigned char* alloc = nullptr;
  int n = JEM_i2d_RSAPublicKey(ctx, rsa, &alloc);
  ASSERT_EQ(n, static_cast<int>(pub.size()));
  EXPECT_EQ(Bytes(alloc, alloc + n), pub);
  JEM_CRYPTO_free(ctx, alloc);
}

TEST(RsaKeys, PublicKeyHasNoPrivateEncoding) {
  JEM_CTX* ctx = standard().ctx();
  EngineKey k(ctx, d2i(ctx, false, i2d_rsa(ctx, shared_rsa(), false)));
  JEM_RSA* rsa = JEM_EVP_PKEY_get1_RSA(ctx, k.k);
  ASSERT_NE(rsa, nullptr);
  EXPECT_LT(JEM_i2d_RSAPrivateKey(ctx, rsa, nullptr), 1);
  JEM_RSA_free(ctx, rsa);
  drain(ctx);
}

TEST(RsaKeys, GenerationLimits) {
  struct Case {
    bool fips;
    int bits;
    unsigned long e;
    bool ok;
  } cases[] = {
      {false, 1024, 65537, true}, {true, 1024, 65537, false}, {false, 511, 65537, false},
      {false, 1024, 4, false},    {false, 1024, 1, false},
  };
  for (const Case& c : cases) {
    JEM_CTX* ctx = (c.fips ? fips() : standard()).ctx();
    JEM_RSA* rsa = JEM_RSA_generate_key(ctx, c.bits, c.e, nullptr, nullptr);
    EXPECT_EQ(rsa != nullptr, c.ok) << c.bits << " bits, fips " << c.fips;
    if (rsa == nullptr) {
      EXPECT_NE(JEM_ERR_get_error(ctx), 0u);
    }
    JEM_RSA_free(ctx, rsa);
    drain(ctx);
  }
}

TEST(RsaSign, Pkcs1SignaturesForEveryDigest) {
  JEM_CTX* ctx = standard().ctx();
  Bytes priv = i2d_rsa(ctx, shared_rsa(), true);
  EngineKey k(ctx, d2i(ctx, true, priv));
  EngineKey kp(ctx, d2i(ctx, false, i2d_rsa(ctx, shared_rsa(), false)));
  OsslKey ossl = ossl_private(EVP_PKEY_RSA, priv);
  Bytes msg = {'a', 'b', 'c'};
  for (const DigestCase& d : kDigests) {
    EngineMd md(ctx);
    ASSERT_TRUE(start_digest(ctx, md.c, d.engine_name, msg)) << d.engine_name;
    Bytes sig(256 + 8, 0x5C);
    unsigned len = 256;
    ASSERT_EQ(JEM_EVP_SignFinal(ctx, md.c, sig.data(), &len, k.k), 1) << d.engine_name;
    ASSERT_EQ(len, 256u);
    for (size_t i = 256; i < sig.size(); ++i) ASSERT_EQ(sig[i], 0x5C);
    sig.resize(256);
    // libcrypto opens the signature to the DigestInfo of the digest.
    Bytes expect = hex(d.prefix);
    Bytes dig = d.ossl_name != nullptr ? ossl_digest(d.ossl_name, msg) : hex(kMd2Abc);
    expect.insert(expect.end(), dig.begin(), dig.end());
    EVP_PKEY_CTX* c = EVP_PKEY_CTX_new(ossl.get(), nullptr);
    Bytes opened(256);
    size_t olen = opened.size();
    ASSERT_EQ(EVP_PKEY_verify_recover_init(c), 1);
    ASSERT_EQ(EVP_PKEY_CTX_set_rsa_padding(c, RSA_PKCS1_PADDING), 1);
    ASSERT_EQ(EVP_PKEY_verify_recover(c, opened.data(), &olen, sig.data(), sig.size()), 1);
    EVP_PKEY_CTX_free(c);
    opened.resize(olen);
    EXPECT_EQ(opened, expect) << d.engine_name;
    // ...and the engine verifies it, and refuses it for another message.
    EngineMd v(ctx);
    ASSERT_TRUE(start_digest(ctx, v.c, d.engine_name, msg));
    EXPECT_EQ(JEM_EVP_VerifyFinal(ctx, v.c, sig.data(), 256, kp.k), 1) << d.engine_name;
    EngineMd w(ctx);
    ASSERT_TRUE(start_digest(ctx, w.c, d.engine_name, Bytes{'a', 'b', 'd'}));
    EXPECT_EQ(JEM_EVP_VerifyFinal(ctx, w.c, sig.data(), 256, kp.k), 0) << d.engine_name;
  }
  drain(ctx);
}

TEST(RsaSign, NeverWritesPastTheCapacity) {
  JEM_CTX* ctx = standard().ctx();
  EngineKey k(ctx, d2i(ctx, true, i2d_rsa(ctx, shared_rsa(), true)));
  EngineMd md(ctx);
  ASSERT_TRUE(start_digest(ctx, md.c, "SHA256", Bytes{1, 2, 3}));
  Bytes sig(256, 0x77);
  unsigned len = 255;
  EXPECT_EQ(JEM_EVP_SignFinal(ctx, md.c, sig.data(), &len, k.k), 0);
  for (uint8_t b : sig) ASSERT_EQ(b, 0x77);
  EXPECT_NE(JEM_ERR_get_error(ctx), 0u);
  drain(ctx);
}

TEST(RsaSign, PssSignatureVerifiesInLibcrypto) {
  JEM_CTX* ctx = standard().ctx();
  Bytes priv = i2d_rsa(ctx, shared_rsa(), true);
  EngineKey k(ctx, d2i(ctx, true, priv));
  OsslKey pub = ossl_private(EVP_PKEY_RSA, priv);
  const JEM_EVP_MD* sha256 = JEM_EVP_get_digestbyname(ctx, "SHA256");
  const JEM_EVP_MD* sha1 = JEM_EVP_get_digestbyname(ctx, "SHA1");
  Bytes msg(1000, 0x42);
  struct Case {
    int salt;
    const JEM_EVP_MD* mgf;
    const char* ossl_mgf;
  } cases[] = {{32, sha256, "SHA256"}, {20, sha1, "SHA1"}, {-1, sha256, "SHA256"}, {0, sha256, "SHA256"}};
  for (const Case& c : cases) {
    EngineMd md(ctx);
    JEM_EVP_PKEY_CTX* p = nullptr;
    ASSERT_EQ(JEM_EVP_DigestSignInit(ctx, md.c, &p, sha256, nullptr, k.k), 1);
    ASSERT_EQ(JEM_EVP_PKEY_CTX_ctrl(ctx, p, 6, -1, JEM_EVP_PKEY_CTRL_RSA_PADDING, 6, nullptr), 1);
    ASSERT_EQ(JEM_EVP_PKEY_CTX_ctrl(ctx, p, 6, -1, JEM_EVP_PKEY_CTRL_RSA_PSS_SALTLEN, c.salt, nullptr), 1);
    ASSERT_EQ(JEM_EVP_PKEY_CTX_ctrl(ctx, p, 6, -1, JEM_EVP_PKEY_CTRL_RSA_MGF1_MD, 0, const_cast<JEM_EVP_MD*>(c.mgf)), 1);
    ASSERT_EQ(JEM_EVP_DigestUpdate(ctx, md.c, msg.data(), 500), 1);
    ASSERT_EQ(JEM_EVP_DigestUpdate(ctx, md.c, msg.data() + 500, 500), 1);
    size_t len = 0;
    ASSERT_EQ(JEM_EVP_DigestSignFinal(ctx, md.c, nullptr, &len), 1);
    ASSERT_EQ(len, 256u);
    Bytes sig(len);
    ASSERT_EQ(JEM_EVP_DigestSignFinal(ctx, md.c, sig.data(), &len), 1);
    sig.resize(len);

    EVP_MD_CTX* m = EVP_MD_CTX_new();
    EVP_PKEY_CTX* pc = nullptr;
    ASSERT_EQ(EVP_DigestVerifyInit_ex(m, &pc, "SHA256", nullptr, nullptr, pub.get(), nullptr), 1);
    ASSERT_EQ(EVP_PKEY_CTX_set_rsa_padding(pc, RSA_PKCS1_PSS_PADDING), 1);
    ASSERT_EQ(EVP_PKEY_CTX_set_rsa_pss_saltlen(pc, c.salt), 1);
    ASSERT_EQ(EVP_PKEY_CTX_set_rsa_mgf1_md_name(pc, c.ossl_mgf, nullptr), 1);
    EXPECT_EQ(EVP_DigestVerify(m, sig.data(), sig.size(), msg.data(), msg.size()), 1) << c.salt;
    EVP_MD_CTX_free(m);
  }
  // The capacity is honoured here too.
  EngineMd md(ctx);
  ASSERT_EQ(JEM_EVP_DigestSignInit(ctx, md.c, nullptr, sha256, nullptr, k.k), 1);
  Bytes small(100, 0x11);
  size_t len = small.size();
  EXPECT_EQ(JEM_EVP_DigestSignFinal(ctx, md.c, small.data(), &len), 0);
  for (uint8_t b : small) ASSERT_EQ(b, 0x11);
  drain(ctx);
}

TEST(RsaCrypt, Pkcs1EncryptionAgainstLibcrypto) {
  JEM_CTX* ctx = standard().ctx();
  Bytes priv = i2d_rsa(ctx, shared_rsa(), true);
  EngineKey k(ctx, d2i(ctx, true, priv));
  EngineKey kp(ctx, d2i(ctx, false, i2d_rsa(ctx, shared_rsa(), false)));
  OsslKey ossl = ossl_private(EVP_PKEY_RSA, priv);
  for (size_t mlen : {size_t{0}, size_t{1}, size_t{100}, size_t{245}}) {
    Bytes msg(mlen, 0x3C);
    // Engine encrypts, libcrypto decrypts.
    Bytes ct(256);
    ASSERT_EQ(JEM_EVP_PKEY_encrypt(ctx, ct.data(), msg.data(), static_cast<int>(mlen), kp.k), 256);
    EVP_PKEY_CTX* c = EVP_PKEY_CTX_new(ossl.get(), nullptr);
    ASSERT_EQ(EVP_PKEY_decrypt_init(c), 1);
    ASSERT_EQ(EVP_PKEY_CTX_set_rsa_padding(c, RSA_PKCS1_PADDING), 1);
    Bytes pt(256);
    size_t ptlen = pt.size();
    ASSERT_EQ(EVP_PKEY_decrypt(c, pt.data(), &ptlen, ct.data(), ct.size()), 1);
    EXPECT_EQ(Bytes(pt.begin(), pt.begin() + static_cast<long>(ptlen)), msg);
    // libcrypto encrypts, the engine decrypts; an empty message gives 0.
    ASSERT_EQ(EVP_PKEY_encrypt_init(c), 1);
    ASSERT_EQ(EVP_PKEY_CTX_set_rsa_padding(c, RSA_PKCS1_PADDING), 1);
    size_t ctlen = ct.size();
    ASSERT_EQ(EVP_PKEY_encrypt(c, ct.data(), &ctlen, msg.data(), msg.size()), 1);
    EVP_PKEY_CTX_free(c);
    Bytes out(256, 0xA5);
    EXPECT_EQ(JEM_EVP_PKEY_decrypt(ctx, out.data(), ct.data(), 256, k.k), static_cast<int>(mlen));
    EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<long>(mlen)), msg);
    for (size_t i = mlen; i < out.size(); ++i) ASSERT_EQ(out[i], 0xA5);  // nothing past the count
    JEM_RSA* rsa = JEM_EVP_PKEY_get1_RSA(ctx, k.k);
    EXPECT_EQ(JEM_RSA_private_decrypt(ctx, 256, ct.data(), out.data(), rsa, 1), static_cast<int>(mlen));
    JEM_RSA_free(ctx, rsa);
  }
  Bytes too_long(246, 1), ct(256);
  EXPECT_EQ(JEM_EVP_PKEY_encrypt(ctx, ct.data(), too_long.data(), 246, kp.k), -1);
  drain(ctx);
}

TEST(RsaCrypt, RawOperationsMatchLibcrypto) {
  JEM_CTX* ctx = standard().ctx();
  Bytes priv = i2d_rsa(ctx, shared_rsa(), true);
  OsslKey ossl = ossl_private(EVP_PKEY_RSA, priv);
  JEM_RSA* rsa = shared_rsa();
  Bytes x(256, 0x01);
  x[0] = 0x00;  // below the modulus
  auto ossl_op = [&](bool sign_like, int padding, const Bytes& in) {
    EVP_PKEY_CTX* c = EVP_PKEY_CTX_new(ossl.get(), nullptr);
    Bytes out(256);
    size_t len = out.size();
    int ok = sign_like ? EVP_PKEY_sign_init(c) : EVP_PKEY_encrypt_init(c);
    ok = ok == 1 && EVP_PKEY_CTX_set_rsa_padding(c, padding) == 1 &&
         (sign_like ? EVP_PKEY_sign(c, out.data(), &len, in.data(), in.size())
                    : EVP_PKEY_encrypt(c, out.data(), &len, in.data(), in.size())) == 1;
    EVP_PKEY_CTX_free(c);
    out.resize(ok ? len : 0);
    return out;
  };
  Bytes out(256);
  // Public operation without padding.
  ASSERT_EQ(JEM_RSA_public_encrypt(ctx, 256, x.data(), out.data(), rsa, 3), 256);
  EXPECT_EQ(out, ossl_op(false, RSA_NO_PADDING, x));
  Bytes y = out;
  // The private operation undoes it, and public_decrypt without padding is
  // the public operation again.
  ASSERT_EQ(JEM_RSA_private_decrypt(ctx, 256, y.data(), out.data(), rsa, 3), 256);
  EXPECT_EQ(out, x);
  ASSERT_EQ(JEM_RSA_private_encrypt(ctx, 256, x.data(), out.data(), rsa, 3), 256);
  Bytes s = out;
  ASSERT_EQ(JEM_RSA_public_decrypt(ctx, 256, s.data(), out.data(), rsa, 3), 256);
  EXPECT_EQ(out, x);
  // Type-1 padding is deterministic: the same bytes as libcrypto's.
  Bytes t(35, 0x29);
  ASSERT_EQ(JEM_RSA_private_encrypt(ctx, 35, t.data(), out.data(), rsa, 1), 256);
  EXPECT_EQ(out, ossl_op(true, RSA_PKCS1_PADDING, t));
  Bytes opened(256);
  EXPECT_EQ(JEM_RSA_public_decrypt(ctx, 256, out.data(), opened.data(), rsa, 1), 35);
  EXPECT_EQ(Bytes(opened.begin(), opened.begin() + 35), t);
  // Faults: unknown padding, input longer than the modulus, a value not
  // below the modulus.
  Bytes big(257, 0), ff(256, 0xFF);
  EXPECT_EQ(JEM_RSA_public_encrypt(ctx, 256, x.data(), out.data(), rsa, 4), -1);
  EXPECT_EQ(JEM_RSA_public_encrypt(ctx, 257, big.data(), out.data(), rsa, 3), -1);
  EXPECT_EQ(JEM_RSA_public_encrypt(ctx, 256, ff.data(), out.data(), rsa, 3), -1);
  EXPECT_EQ(JEM_RSA_public_decrypt(ctx, 256, ff.data(), out.data(), rsa, 3), -1);
  drain(ctx);
}

TEST(RsaKeys, WrongFamiliesAreRefused) {
  JEM_CTX* ctx = standard().ctx();
  JEM_EVP_PKEY* empty = JEM_EVP_PKEY_new(ctx);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(JEM_EVP_PKEY_get1_RSA(ctx, empty), nullptr);
  EXPECT_EQ(JEM_EVP_PKEY_size(ctx, empty), 0);
  Bytes out(256), in(10);
  EXPECT_EQ(JEM_EVP_PKEY_decrypt(ctx, out.data(), in.data(), 10, empty), -1);
  EngineMd md(ctx);
  ASSERT_TRUE(start_digest(ctx, md.c, "SHA256", in));
  EXPECT_LT(JEM_EVP_VerifyFinal(ctx, md.c, out.data(), 256, empty), 0);
  EXPECT_LT(JEM_EVP_VerifyFinal(ctx, md.c, out.data(), 256, nullptr), 0);
  JEM_EVP_PKEY_free(ctx, empty);
  JEM_EVP_PKEY_free(ctx, nullptr);
  JEM_RSA_free(ctx, nullptr);
  drain(ctx);
}

TEST(RsaKeys, InconsistentPrivateKeysAreRefused) {
  JEM_CTX* ctx = standard().ctx();
  Bytes priv = i2d_rsa(ctx, shared_rsa(), true);
  Tlv top;
  ASSERT_TRUE(read_tlv(priv.data(), priv.size(), &top));
  auto f = children(top);  // version, n, e, d, p, q, dp, dq, qinv
  ASSERT_EQ(f.size(), 9u);
  auto rebuild = [&](std::vector<Bytes> fields) {
    Bytes body;
    for (const Bytes& b : fields) body.insert(body.end(), b.begin(), b.end());
    return der_tlv(0x30, body);
  };
  std::vector<Bytes> fields;
  for (const Tlv& t : f) fields.push_back(bytes_of(t));
  EngineKey ok(ctx, d2i(ctx, true, rebuild(fields)));
  EXPECT_NE(ok.k, nullptr);
  struct Case {
    const char* what;
    std::vector<Bytes> fields;
  } cases[] = {
      {"p = 1, q = n", {fields[0], fields[1], fields[2], fields[3], {0x02, 0x01, 0x01}, fields[1], fields[6], fields[7], fields[8]}},
      {"p and q swapped for another pair", {fields[0], fields[1], fields[2], fields[3], fields[4], fields[4], fields[6], fields[7], fields[8]}},
      {"version 1 (more primes)", {{0x02, 0x01, 0x01}, fields[1], fields[2], fields[3], fields[4], fields[5], fields[6], fields[7], fields[8]}},
      {"a field missing", {fields[0], fields[1], fields[2], fields[3], fields[4], fields[5], fields[6], fields[7]}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(d2i(ctx, true, rebuild(c.fields)), nullptr) << c.what;
    drain(ctx);
  }
  // An even modulus or exponent is no RSA public key.
  Bytes even_n = content_of(f[1]);
  even_n.back() &= 0xFE;
  EXPECT_EQ(d2i(ctx, false, der_tlv(0x30, [&] {
              Bytes b = der_tlv(0x02, even_n);
              Bytes e = bytes_of(f[2]);
              b.insert(b.end(), e.begin(), e.end());
              return b;
            }())),
            nullptr);
  drain(ctx);
}

TEST(RsaSign, FipsModeKeepsRsaButNotMd2OrSmallKeys) {
  JEM_CTX* ctx = fips().ctx();
  JEM_RSA* rsa = JEM_RSA_generate_key(ctx, 2048, 65537, nullptr, nullptr);
  ASSERT_NE(rsa, nullptr);
  Bytes priv = i2d_rsa(ctx, rsa, true), pub = i2d_rsa(ctx, rsa, false);
  JEM_RSA_free(ctx, rsa);
  EngineKey k(ctx, d2i(ctx, true, priv)), kp(ctx, d2i(ctx, false, pub));
  ASSERT_TRUE(k.k && kp.k);
  Bytes msg(77, 0x0F);
  for (const char* name : {"SHA256", "SHA3-384"}) {
    EngineMd md(ctx);
    ASSERT_TRUE(start_digest(ctx, md.c, name, msg));
    Bytes sig(256);
    unsigned len = 256;
    ASSERT_EQ(JEM_EVP_SignFinal(ctx, md.c, sig.data(), &len, k.k), 1) << name;
    EXPECT_EQ(JEM_EVP_VerifyFinal(ctx, md.c, sig.data(), len, kp.k), 1) << name;
  }
  EXPECT_EQ(JEM_EVP_get_digestbyname(ctx, "MD2"), nullptr);
  // Encryption and decryption stay.
  Bytes ct(256), out(256);
  ASSERT_EQ(JEM_EVP_PKEY_encrypt(ctx, ct.data(), msg.data(), static_cast<int>(msg.size()), kp.k), 256);
  EXPECT_EQ(JEM_EVP_PKEY_decrypt(ctx, out.data(), ct.data(), 256, k.k), static_cast<int>(msg.size()));
  EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<long>(msg.size())), msg);
  drain(ctx);
}
