// EC keys, ECDSA and ECDH through the engine: Wycheproof files and round
// trips on P-256, P-384 and P-521 checked by libcrypto.
#include "pk_test_util.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/objects.h>

#include <algorithm>
#include <cstring>

using namespace pktest;

namespace {

struct CurveCase {
  const char* name;   // libcrypto group name
  Bytes params;       // DER ECParameters (namedCurve)
  size_t field;
};

std::vector<CurveCase> curves() {
  return {{"prime256v1", hex("06082a8648ce3d030107"), 32},
          {"secp384r1", hex("06052b81040022"), 48},
          {"secp521r1", hex("06052b81040023"), 66}};
}


JEM_EC_GROUP* group(JEM_CTX* ctx, const Bytes& params) {
  const unsigned char* p = params.data();
  return JEM_d2i_ECPKParameters(ctx, nullptr, &p, static_cast<long>(params.size()));
}

// public_key loads a point on the curve of |params|, as a verifier does.
JEM_EC_KEY* public_key(JEM_CTX* ctx, const Bytes& params, const Bytes& point) {
  JEM_EC_GROUP* g = group(ctx, params);
  if (g == nullptr) return nullptr;
  JEM_EC_KEY* k = JEM_EC_KEY_new(ctx);
  int ok = JEM_EC_KEY_set_group(ctx, k, g);
  JEM_EC_GROUP_free(ctx, g);
  if (ok != 1) {
    JEM_EC_KEY_free(ctx, k);
    return nullptr;
  }
  const unsigned char* p = point.data();
  return JEM_o2i_ECPublicKey(ctx, &k, &p, static_cast<long>(point.size()));
}

JEM_EC_KEY* private_key(JEM_CTX* ctx, const Bytes& sec1) {
  const unsigned char* p = sec1.data();
  return JEM_d2i_ECPrivateKey(ctx, nullptr, &p, static_cast<long>(sec1.size()));
}

Bytes i2d_ec(JEM_CTX* ctx, const JEM_EC_KEY* k) {
  int n = JEM_i2d_ECPrivateKey(ctx, k, nullptr);
  if (n <= 0) return {};
  Bytes out(static_cast<size_t>(n));
  unsigned char* p = out.data();
  EXPECT_EQ(JEM_i2d_ECPrivateKey(ctx, k, &p), n);
  return out;
}

// sec1 writes an ECPrivateKey {1, d, [0] params} by hand, for keys given as
// raw scalars.
Bytes sec1(Bytes d, size_t field, const Bytes& params) {
  while (d.size() > field && d[0] == 0) d.erase(d.begin());
  while (d.size() < field) d.insert(d.begin(), 0);
  Bytes body = {0x02, 0x01, 0x01, 0x04, static_cast<uint8_t>(d.size())};
  body.insert(body.end(), d.begin(), d.end());
  body.push_back(0xA0);
  body.push_back(static_cast<uint8_t>(params.size()));
  body.insert(body.end(), params.begin(), params.end());
  Bytes out = {0x30};
  if (body.size() >= 0x80) out.push_back(0x81);
  out.push_back(static_cast<uint8_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

Bytes sha(const char* name, const Bytes& msg) {
  Bytes out(EVP_MAX_MD_SIZE);
  unsigned n = 0;
  EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
  EVP_Digest(msg.data(), msg.size(), out.data(), &n, md, nullptr);
  EVP_MD_free(md);
  out.resize(n);
  return out;
}

// ossl_ec_private reads the engine's SEC 1 encoding with libcrypto.
OsslKey ossl_ec_private(const Bytes& der) { return ossl_private(EVP_PKEY_EC, der); }

}  // namespace

TEST(EcWycheproof, EcdsaP256Sha256File) {
  JEM_CTX* ctx = standard().ctx();
  auto j = load_vectors("ecdsa_secp256r1_sha256_test.json");
  ASSERT_FALSE(j.is_null());
  Report report;
  for (auto& g : j["testGroups"]) {
    Spki spki = parse_spki(hex(g["publicKeyDer"]));
    ASSERT_TRUE(spki.ok);
    EcKey key(ctx, public_key(ctx, spki.params, spki.key));
    ASSERT_NE(key.k, nullptr);
    for (auto& t : g["tests"]) {
      Bytes h = sha("SHA256", hex(t["msg"])), sig = hex(t["sig"]);
      int r = JEM_ECDSA_verify(ctx, 0, h.data(), static_cast<int>(h.size()), sig.data(),
                               static_cast<int>(sig.size()), key.k);
      EXPECT_GE(r, 0) << "tcId " << t["tcId"];
      std::string result = t["result"];
      if (result == "valid") report.check(r == 1, t["tcId"]);
      else if (result == "invalid") report.check(r == 0, t["tcId"]);
      drain(ctx);
    }
  }
  EXPECT_GT(report.run, 400);
  EXPECT_TRUE(report.bad.empty()) << "disagreeing tcIds: " << report.text();
}

TEST(EcWycheproof, EcdhP256File) {
  JEM_CTX* ctx = standard().ctx();
  auto j = load_vectors("ecdh_secp256r1_test.json");
  ASSERT_FALSE(j.is_null());
  const Bytes p256 = curves()[0].params;
  Report report;
  for (auto& g : j["testGroups"]) {
    for (auto& t : g["tests"]) {
      Bytes shared = hex(t["shared"]);
      EcKey own(ctx, private_key(ctx, sec1(hex(t["private"]), 32, p256)));
      ASSERT_NE(own.k, nullptr) << t["tcId"];
      Spki spki = parse_spki(hex(t["public"]));
      EcKey peer(ctx, spki.ok ? public_key(ctx, spki.params, spki.key) : nullptr);
      Bytes out(256);
      int n = -1;
      if (peer.k != nullptr) {
        n = JEM_ECDH_compute_key(ctx, out.data(), out.size(),
                                 JEM_EC_KEY_get0_public_key(ctx, peer.k), own.k, nullptr);
      }
      bool agree = n >= 0 && Bytes(out.begin(), out.begin() + n) == shared;
      std::string result = t["result"];
      if (result == "valid") report.check(agree, t["tcId"]);
      else if (result == "invalid") report.check(n < 0, t["tcId"]);
      drain(ctx);
    }
  }
  EXPECT_GT(report.run, 350);
  EXPECT_TRUE(report.bad.empty()) << "disagreeing tcIds: " << report.text();
}

TEST(EcKeys, RoundTripOnEveryCurveInBothModes) {
  for (bool mode : {false, true}) {
    JEM_CTX* ctx = (mode ? fips() : standard()).ctx();
    for (const CurveCase& c : curves()) {
      SCOPED_TRACE(std::string(c.name) + (mode ? " fips" : " standard"));
      JEM_EC_GROUP* g = group(ctx, c.params);
      ASSERT_NE(g, nullptr);
      EcKey k(ctx, JEM_EC_KEY_new(ctx));
      ASSERT_EQ(JEM_EC_KEY_set_group(ctx, k.k, g), 1);
      JEM_EC_GROUP_free(ctx, g);
      ASSERT_EQ(JEM_EC_KEY_generate_key(ctx, k.k), 1);
      Bytes der = i2d_ec(ctx, k.k);
      ASSERT_FALSE(der.empty());
      // libcrypto reads the SEC 1 record; its public point is the one the
      // record carries.
      OsslKey ossl = ossl_ec_private(der);
      ASSERT_TRUE(ossl);
      unsigned char pub[200];
      size_t publen = 0;
      ASSERT_EQ(EVP_PKEY_get_octet_string_param(ossl.get(), OSSL_PKEY_PARAM_PUB_KEY, pub, sizeof(pub), &publen), 1);
      EXPECT_EQ(publen, 1 + 2 * c.field);
      // Engine signs, libcrypto verifies; libcrypto signs, the engine verifies.
      Bytes h = sha("SHA512", Bytes{'a', 'b', 'c'});  // longer than P-256's order: truncated
      Bytes sig(static_cast<size_t>(JEM_ECDSA_size(ctx, k.k)) + 4, 0xEE);
      unsigned siglen = 0;
      ASSERT_EQ(JEM_ECDSA_sign(ctx, 0, h.data(), static_cast<int>(h.size()), sig.data(), &siglen, k.k), 1);
      ASSERT_LE(siglen, static_cast<unsigned>(JEM_ECDSA_size(ctx, k.k)));
      for (size_t i = sig.size() - 4; i < sig.size(); ++i) ASSERT_EQ(sig[i], 0xEE);
      EVP_PKEY_CTX* pc = EVP_PKEY_CTX_new(ossl.get(), nullptr);
      ASSERT_EQ(EVP_PKEY_verify_init(pc), 1);
      EXPECT_EQ(EVP_PKEY_verify(pc, sig.data(), siglen, h.data(), h.size()), 1);
      Bytes s2(256);
      size_t s2len = s2.size();
      ASSERT_EQ(EVP_PKEY_sign_init(pc), 1);
      ASSERT_EQ(EVP_PKEY_sign(pc, s2.data(), &s2len, h.data(), h.size()), 1);
      EVP_PKEY_CTX_free(pc);
      EcKey verifier(ctx, public_key(ctx, c.params, Bytes(pub, pub + publen)));
      ASSERT_NE(verifier.k, nullptr);
      EXPECT_EQ(JEM_ECDSA_verify(ctx, 0, h.data(), static_cast<int>(h.size()), s2.data(), static_cast<int>(s2len), verifier.k), 1);
      h[0] ^= 1;
      EXPECT_EQ(JEM_ECDSA_verify(ctx, 0, h.data(), static_cast<int>(h.size()), s2.data(), static_cast<int>(s2len), verifier.k), 0);
      // Decoding the engine's record and encoding again gives the same bytes.
      EcKey again(ctx, private_key(ctx, der));
      ASSERT_NE(again.k, nullptr);
      EXPECT_EQ(i2d_ec(ctx, again.k), der);
      // ECDH against a libcrypto key: both sides agree.
      EVP_PKEY* other = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", c.name);
      ASSERT_NE(other, nullptr);
      unsigned char opub[200];
      size_t opublen = 0;
      ASSERT_EQ(EVP_PKEY_get_octet_string_param(other, OSSL_PKEY_PARAM_PUB_KEY, opub, sizeof(opub), &opublen), 1);
      EcKey peer(ctx, public_key(ctx, c.params, Bytes(opub, opub + opublen)));
      ASSERT_NE(peer.k, nullptr);
      Bytes mine(256);
      int n = JEM_ECDH_compute_key(ctx, mine.data(), mine.size(), JEM_EC_KEY_get0_public_key(ctx, peer.k), k.k, nullptr);
      ASSERT_EQ(n, static_cast<int>(c.field));
      EVP_PKEY_CTX* dc = EVP_PKEY_CTX_new(other, nullptr);
      Bytes theirs(256);
      size_t tlen = theirs.size();
      ASSERT_EQ(EVP_PKEY_derive_init(dc), 1);
      ASSERT_EQ(EVP_PKEY_derive_set_peer(dc, ossl.get()), 1);
      ASSERT_EQ(EVP_PKEY_derive(dc, theirs.data(), &tlen), 1);
      EVP_PKEY_CTX_free(dc);
      EVP_PKEY_free(other);
      EXPECT_EQ(Bytes(mine.begin(), mine.begin() + n), Bytes(theirs.begin(), theirs.begin() + static_cast<long>(tlen)));
    }
  }
}

TEST(EcKeys, RecordWithoutCurveTakesTheKeysCurve) {
  JEM_CTX* ctx = standard().ctx();
  // {1, d} only: the curve comes from the key object handed in.
  Bytes d(32, 0);
  d[31] = 7;
  Bytes der = {0x30, 0x25, 0x02, 0x01, 0x01, 0x04, 0x20};
  der.insert(der.end(), d.begin(), d.end());
  EXPECT_EQ(private_key(ctx, der), nullptr);
  JEM_EC_GROUP* g = group(ctx, curves()[0].params);
  JEM_EC_KEY* k = JEM_EC_KEY_new(ctx);
  ASSERT_EQ(JEM_EC_KEY_set_group(ctx, k, g), 1);
  JEM_EC_GROUP_free(ctx, g);
  const unsigned char* p = der.data();
  JEM_EC_KEY* same = JEM_d2i_ECPrivateKey(ctx, &k, &p, static_cast<long>(der.size()));
  EXPECT_EQ(same, k);
  EXPECT_EQ(p, der.data() + der.size());
  JEM_EC_KEY_free(ctx, k);
  drain(ctx);
}

TEST(EcKeys, HostileKeysAreRefused) {
  JEM_CTX* ctx = standard().ctx();
  const Bytes p256 = curves()[0].params, p384 = curves()[1].params;
  // The P-256 generator: a valid point to start from.
  Bytes gen = hex("046b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c2964fe342e2fe1a7f9b8ee7eb4a7c0f9e162bce33576b315ececbb6406837bf51f5");
  struct Case {
    const char* what;
    Bytes params;
    Bytes point;
  } cases[] = {
      {"off the curve", p256, [&] { Bytes b = gen; b[64] ^= 1; return b; }()},
      {"point at infinity", p256, Bytes{0x00}},
      {"truncated", p256, Bytes(gen.begin(), gen.end() - 1)},
      {"hybrid form", p256, [&] { Bytes b = gen; b[0] = 0x06; return b; }()},
      {"P-256 point on P-384", p384, gen},
      {"explicit parameters", hex("3003020101"), gen},
      {"implicitlyCA", hex("0500"), gen},
      {"unknown curve", hex("06052b8104000a"), gen},  // secp256k1
  };
  for (const Case& c : cases) {
    EXPECT_EQ(public_key(ctx, c.params, c.point), nullptr) << c.what;
    drain(ctx);
  }
  // A failed o2i releases the caller's object and clears its pointer.
  JEM_EC_GROUP* g = group(ctx, p256);
  JEM_EC_KEY* k = JEM_EC_KEY_new(ctx);
  JEM_EC_KEY_set_group(ctx, k, g);
  JEM_EC_GROUP_free(ctx, g);
  Bytes bad = {0x04, 1, 2, 3};
  const unsigned char* p = bad.data();
  EXPECT_EQ(JEM_o2i_ECPublicKey(ctx, &k, &p, 4), nullptr);
  EXPECT_EQ(k, nullptr);
  // Private values 0 and n, and a record whose public key is not its own.
  Bytes order = hex("ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551");
  EXPECT_EQ(private_key(ctx, sec1(Bytes(32, 0), 32, p256)), nullptr);
  EXPECT_EQ(private_key(ctx, sec1(order, 32, p256)), nullptr);
  EcKey real(ctx, JEM_EC_KEY_new(ctx));
  g = group(ctx, p256);
  JEM_EC_KEY_set_group(ctx, real.k, g);
  JEM_EC_GROUP_free(ctx, g);
  ASSERT_EQ(JEM_EC_KEY_generate_key(ctx, real.k), 1);
  Bytes der = i2d_ec(ctx, real.k);
  der[der.size() - 1] ^= 1;  // last byte of the public point's y
  EXPECT_EQ(private_key(ctx, der), nullptr);
  drain(ctx);
}

TEST(EcKeys, AgreementRefusesAPeerOnAnotherCurve) {
  JEM_CTX* ctx = standard().ctx();
  auto make = [&](const Bytes& params) {
    JEM_EC_GROUP* g = group(ctx, params);
    JEM_EC_KEY* k = JEM_EC_KEY_new(ctx);
    JEM_EC_KEY_set_group(ctx, k, g);
    JEM_EC_GROUP_free(ctx, g);
    JEM_EC_KEY_generate_key(ctx, k);
    return k;
  };
  EcKey a(ctx, make(curves()[0].params)), b(ctx, make(curves()[1].params));
  Bytes out(256);
  EXPECT_EQ(JEM_ECDH_compute_key(ctx, out.data(), out.size(), JEM_EC_KEY_get0_public_key(ctx, b.k), a.k, nullptr), -1);
  EXPECT_NE(JEM_ERR_get_error(ctx), 0u);
  // A short output takes the leading bytes of the secret.
  EcKey c(ctx, make(curves()[0].params));
  Bytes full(256), part(8);
  int n = JEM_ECDH_compute_key(ctx, full.data(), full.size(), JEM_EC_KEY_get0_public_key(ctx, c.k), a.k, nullptr);
  ASSERT_EQ(n, 32);
  EXPECT_EQ(JEM_ECDH_compute_key(ctx, part.data(), part.size(), JEM_EC_KEY_get0_public_key(ctx, c.k), a.k, nullptr), 8);
  EXPECT_EQ(part, Bytes(full.begin(), full.begin() + 8));
  // A public-only key cannot agree or sign.
  Bytes sig(256);
  unsigned siglen = 0;
  Bytes h(32, 1);
  EXPECT_EQ(JEM_ECDSA_verify(ctx, 0, h.data(), 32, sig.data(), 0, nullptr), -1);
  EXPECT_EQ(JEM_ECDSA_sign(ctx, 0, h.data(), 32, sig.data(), &siglen, nullptr), 0);
  drain(ctx);
}

namespace {

// LibPoint is a point of a libcrypto group in the encodings SEC 1 allows.
struct LibGroup {
  EC_GROUP* g;
  explicit LibGroup(const char* name) : g(EC_GROUP_new_by_curve_name(OBJ_sn2nid(name))) {}
  ~LibGroup() { EC_GROUP_free(g); }
  Bytes encode(const EC_POINT* p, point_conversion_form_t form) const {
    Bytes out(EC_POINT_point2oct(g, p, form, nullptr, 0, nullptr));
    EC_POINT_point2oct(g, p, form, out.data(), out.size(), nullptr);
    return out;
  }
  Bytes field_prime() const {
    BIGNUM* p = BN_new();
    EC_GROUP_get_curve(g, p, nullptr, nullptr, nullptr);
    Bytes out(static_cast<size_t>((EC_GROUP_get_degree(g) + 7) / 8));
    BN_bn2binpad(p, out.data(), static_cast<int>(out.size()));
    BN_free(p);
    return out;
  }
  // no_point_x is the compressed encoding of an x that no point has.
  Bytes no_point_x() const {
    EC_POINT* p = EC_POINT_new(g);
    BIGNUM* x = BN_new();
    Bytes out;
    for (unsigned long v = 1; out.empty() && v < 1000; ++v) {
      BN_set_word(x, v);
      if (EC_POINT_set_compressed_coordinates(g, p, x, 0, nullptr) != 1) {
        out.assign(static_cast<size_t>((EC_GROUP_get_degree(g) + 7) / 8) + 1, 0);
        out[0] = 0x02;
        BN_bn2binpad(x, out.data() + 1, static_cast<int>(out.size() - 1));
      }
    }
    ERR_clear_error();
    BN_free(x);
    EC_POINT_free(p);
    return out;
  }
};

}  // namespace

// The peer point is checked once, when it is loaded: every point that is not
// a point of the curve's group is refused there, on every curve, and the
// encodings that name a point of it agree with libcrypto's secret.
TEST(EcKeys, PeerPointsAreCheckedWhenLoaded) {
  JEM_CTX* ctx = standard().ctx();
  for (const CurveCase& c : curves()) {
    SCOPED_TRACE(c.name);
    LibGroup lib(c.name);
    ASSERT_NE(lib.g, nullptr);
    const EC_POINT* gen = EC_GROUP_get0_generator(lib.g);
    const Bytes uncompressed = lib.encode(gen, POINT_CONVERSION_UNCOMPRESSED);
    const Bytes compressed = lib.encode(gen, POINT_CONVERSION_COMPRESSED);
    Bytes xIsP = uncompressed;  // x equal to the field prime: out of range
    const Bytes p = lib.field_prime();
    std::copy(p.begin(), p.end(), xIsP.begin() + 1);
    Bytes offCurve = uncompressed;
    offCurve.back() ^= 1;
    Bytes wrongParity = compressed;  // the other root is the negation: valid
    wrongParity[0] ^= 1;
    Bytes longer = uncompressed;
    longer.push_back(0);
    const Bytes noPoint = lib.no_point_x();
    ASSERT_FALSE(noPoint.empty());
    const struct {
      const char* what;
      Bytes point;
    } refused[] = {
        {"off the curve", offCurve},
        {"point at infinity", Bytes{0x00}},
        {"x out of range", xIsP},
        {"compressed x of no point", noPoint},
        {"one byte too long", longer},
        {"uncompressed tag on a compressed point", [&] { Bytes b = compressed; b[0] = 0x04; return b; }()},
        {"unknown tag", [&] { Bytes b = uncompressed; b[0] = 0x05; return b; }()},
    };
    for (const auto& r : refused) {
      EXPECT_EQ(public_key(ctx, c.params, r.point), nullptr) << r.what;
      drain(ctx);
    }
    // An own key of libcrypto's making, and the generator and its negation
    // as peers in both encodings.
    EVP_PKEY* own = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", c.name);
    ASSERT_NE(own, nullptr);
    BIGNUM* d = nullptr;
    ASSERT_EQ(EVP_PKEY_get_bn_param(own, OSSL_PKEY_PARAM_PRIV_KEY, &d), 1);
    Bytes dBytes(c.field);
    BN_bn2binpad(d, dBytes.data(), static_cast<int>(dBytes.size()));
    EcKey mine(ctx, private_key(ctx, sec1(dBytes, c.field, c.params)));
    ASSERT_NE(mine.k, nullptr);
    for (const Bytes& peer : {uncompressed, compressed, wrongParity}) {
      EcKey theirs(ctx, public_key(ctx, c.params, peer));
      ASSERT_NE(theirs.k, nullptr);
      // Expected: the x-coordinate of d G or of d (-G), the same x.
      EC_POINT* shared = EC_POINT_new(lib.g);
      BIGNUM* x = BN_new();
      ASSERT_EQ(EC_POINT_mul(lib.g, shared, d, nullptr, nullptr, nullptr), 1);
      ASSERT_EQ(EC_POINT_get_affine_coordinates(lib.g, shared, x, nullptr, nullptr), 1);
      Bytes expected(c.field);
      BN_bn2binpad(x, expected.data(), static_cast<int>(expected.size()));
      BN_free(x);
      EC_POINT_free(shared);
      Bytes out(256);
      const int n = JEM_ECDH_compute_key(ctx, out.data(), out.size(), JEM_EC_KEY_get0_public_key(ctx, theirs.k),
                                         mine.k, nullptr);
      ASSERT_EQ(n, static_cast<int>(c.field));
      EXPECT_EQ(Bytes(out.begin(), out.begin() + n), expected);
    }
    BN_clear_free(d);
    EVP_PKEY_free(own);
    drain(ctx);
  }
}

// A private value read again takes the public point the engine remembers
// for it; that point is the value's on its own curve, and a record whose
// point is another one is refused on the second reading as on the first.
TEST(EcKeys, PrivateValueReadAgainKeepsItsCurveAndChecks) {
  JEM_CTX* ctx = standard().ctx();
  Bytes seven(1, 7);
  for (int round = 0; round < 2; ++round) {
    for (const CurveCase& c : curves()) {
      SCOPED_TRACE(std::string(c.name) + (round ? " again" : " first"));
      EcKey k(ctx, private_key(ctx, sec1(seven, c.field, c.params)));
      ASSERT_NE(k.k, nullptr);
      const Bytes der = i2d_ec(ctx, k.k);
      // libcrypto's 7 G and 8 G on the same curve.
      LibGroup lib(c.name);
      auto multiple = [&](unsigned long m) {
        EC_POINT* p = EC_POINT_new(lib.g);
        BIGNUM* d = BN_new();
        BN_set_word(d, m);
        EXPECT_EQ(EC_POINT_mul(lib.g, p, d, nullptr, nullptr, nullptr), 1);
        const Bytes point = lib.encode(p, POINT_CONVERSION_UNCOMPRESSED);
        BN_free(d);
        EC_POINT_free(p);
        return point;
      };
      const Bytes expected = multiple(7);
      ASSERT_GT(der.size(), expected.size());
      EXPECT_EQ(Bytes(der.end() - static_cast<long>(expected.size()), der.end()), expected);
      // The same value with a point of the curve that is not its own.
      const Bytes other = multiple(8);
      Bytes forged = der;
      std::copy(other.begin(), other.end(), forged.end() - static_cast<long>(other.size()));
      EXPECT_EQ(private_key(ctx, forged), nullptr);
      drain(ctx);
    }
  }
}
