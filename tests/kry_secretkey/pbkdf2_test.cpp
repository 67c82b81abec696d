// PBKDF2 through the factories: PBES2 parameters encoded by libcrypto (and,
// for what libcrypto will not write, by hand), keys against libcrypto's
// PKCS5_PBKDF2_HMAC, RFC 6070 and the Wycheproof files.
#include <openssl/asn1.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <ostream>

#include "secretkey_test_util.h"

namespace secretkeytest {
namespace {

// ---- Encodings -------------------------------------------------------------------

Bytes der(unsigned char tag, const Bytes& content) {
  // Writes tag, length and content with the shortest definite length, as DER demands. Content of
  // 16 bytes gets length 10, 200 bytes get 81 c8, and 300 bytes get 82 01 2c. Two length bytes are
  // the most written, so content must stay below 65536 bytes.
  Bytes out{tag};
  if (content.size() < 0x80) {
    out.push_back(static_cast<unsigned char>(content.size()));
  } else if (content.size() < 0x100) {
    out.push_back(0x81);
    out.push_back(static_cast<unsigned char>(content.size()));
  } else {
    out.push_back(0x82);
    out.push_back(static_cast<unsigned char>(content.size() >> 8));
    out.push_back(static_cast<unsigned char>(content.size()));
  }
  out.insert(out.end(), content.begin(), content.end());
  return out;
}
// Joins already encoded elements in the given order, without a tag or length of its own.
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// Wraps the joined elements in one SEQUENCE. A SEQUENCE of the octet string 01 and the integer 10
// comes out as 30 06 04 01 01 02 01 0a.
Bytes seq(std::initializer_list<Bytes> parts) { return der(0x30, cat(parts)); }
Bytes octets(const Bytes& b) { return der(0x04, b); }
Bytes oid(const char* dotted) {
  // The second argument 1 admits dotted numbers only, so a registered name would give null and
  // fail the check below.
  ASN1_OBJECT* o = OBJ_txt2obj(dotted, 1);
  EXPECT_NE(o, nullptr) << dotted;
  // Starting from a null pointer makes the i2d call allocate the buffer itself. The bytes are
  // copied out before that buffer is released with OPENSSL_free.
  unsigned char* p = nullptr;
  int n = i2d_ASN1_OBJECT(o, &p);
  Bytes out(p, p + n);
  OPENSSL_free(p);
  ASN1_OBJECT_free(o);
  return out;
}
Bytes integer(long v) {
  ASN1_INTEGER* i = ASN1_INTEGER_new();
  // The value is signed, so refusals can be built from it: -1 encodes as 02 01 ff, and 0 as 02 01
  // 00.
  ASN1_INTEGER_set(i, v);
  unsigned char* p = nullptr;
  int n = i2d_ASN1_INTEGER(i, &p);
  Bytes out(p, p + n);
  OPENSSL_free(p);
  ASN1_INTEGER_free(i);
  return out;
}

constexpr const char* kPBKDF2 = "1.2.840.113549.1.5.12";
// The last arc, 2, selects CBC mode; the same prefix ending in 6 is the GCM scheme used among the
// refusals.
constexpr const char* kAES128 = "2.16.840.1.101.3.4.1.2";

// handParams writes PBES2-params by hand, for values libcrypto refuses to
// encode: |kdfParams| is the PBKDF2-params SEQUENCE.
Bytes handParams(const Bytes& kdfParams, const char* scheme = kAES128, const Bytes& iv = Bytes(16, 0x11)) {
  // The outer SEQUENCE holds two algorithm identifiers, key derivation first and encryption scheme
  // second, with the IV as the parameter of the scheme.
  return seq({seq({oid(kPBKDF2), kdfParams}), seq({oid(scheme), octets(iv)})});
}

// pbes2 is libcrypto's PBES2-params for |cipher| with PBKDF2 over |prf|,
// written by PKCS5_pbe2_set_iv (no keyLength for fixed-size ciphers; no prf
// for the DEFAULT hmacWithSHA1).
Bytes pbes2(const EVP_CIPHER* cipher, int iterations, const Bytes& salt, const Bytes& iv, int prf) {
  X509_ALGOR* alg = PKCS5_pbe2_set_iv(cipher, iterations, const_cast<unsigned char*>(salt.data()),
                                      static_cast<int>(salt.size()), const_cast<unsigned char*>(iv.data()), prf);
  EXPECT_NE(alg, nullptr);
  const void* pval = nullptr;
  int ptype = 0;
  // The returned identifier wraps the parameters in the PBES2 object identifier. Only the encoded
  // parameter SEQUENCE is taken here, as that is what the factory receives.
  X509_ALGOR_get0(nullptr, &ptype, &pval, alg);
  const ASN1_STRING* params = static_cast<const ASN1_STRING*>(pval);
  // Copied before the free below, because the pointers obtained from alg still belong to it.
  Bytes out(ASN1_STRING_get0_data(params), ASN1_STRING_get0_data(params) + ASN1_STRING_length(params));
  X509_ALGOR_free(alg);
  return out;
}

// pbes2WithKeyLength is PBES2-params whose PBKDF2-params, from
// PKCS5_pbkdf2_set, carry keyLength (none for 0), around |cipherNid| with an
// OCTET STRING IV. It needs no cipher object, so it serves for DES too.
Bytes pbes2WithKeyLength(int cipherNid, int iterations, const Bytes& salt, const Bytes& iv, int prf, int keyLength) {
  PBE2PARAM* p = PBE2PARAM_new();
  // PBE2PARAM_new has already filled this member with an empty identifier, which must be freed
  // before the pointer is overwritten or it would leak.
  X509_ALGOR_free(p->keyfunc);
  p->keyfunc = PKCS5_pbkdf2_set(iterations, const_cast<unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                                prf, keyLength);
  ASN1_OCTET_STRING* ivString = ASN1_OCTET_STRING_new();
  ASN1_OCTET_STRING_set(ivString, iv.data(), static_cast<int>(iv.size()));
  // On success the identifier takes ownership of ivString, which is why it is not freed here;
  // PBE2PARAM_free releases it with the rest.
  X509_ALGOR_set0(p->encryption, OBJ_nid2obj(cipherNid), V_ASN1_OCTET_STRING, ivString);
  unsigned char* d = nullptr;
  // The null d makes libcrypto allocate the output, which is copied and then released separately
  // from the structure.
  int n = i2d_PBE2PARAM(p, &d);
  EXPECT_GT(n, 0);
  Bytes out(d, d + n);
  OPENSSL_free(d);
  PBE2PARAM_free(p);
  return out;
}

// Checks which class answered before handing over to expectDerived. A failed assertion leaves only
// this helper, so the calling test goes on with its next statement.
void expectKey(VOKKRYSecretKeyGenAlgorithm* gen, VOKKRYKey::Algorithm algorithm, const Bytes& key, const Bytes& iv) {
  ASSERT_NE(gen, nullptr);
  EXPECT_EQ(gen->getInstanceName().str(), "JEMKRYSecretKeyGenPBKDF2Algorithm");
  EXPECT_TRUE(gen->isKindOf("VOKKRYSecretKeyGenAlgorithm"));
  // A PBKDF2 generator shares the public base class with the generators of the other derivations
  // but is not one of their implementation class, so code must not cast it to that.
  EXPECT_FALSE(gen->isKindOf("JEMKRYSecretKeyGenAlgorithm"));
  expectDerived(gen, algorithm, key, iv);
}

const Bytes kPassword = bytes("pbes2 password");
// Its length of 16 matters in PBKDF2DESKeyLengths, where the salt length decides the DES key
// length when keyLength is absent.
const Bytes kSalt = hex("00112233445566778899aabbccddeeff");
const Bytes kIV16 = hex("0f0e0d0c0b0a09080706050403020100");
const Bytes kIV8 = hex("0102030405060708");

// ---- Derivations -------------------------------------------------------------------

struct SchemeCase {
  const char* name;
  const EVP_CIPHER* (*cipher)();
  // This identifier goes into the encoding, while md computes the expected key, so both must name
  // the same hash in a row.
  int prf;
  const EVP_MD* (*md)();
  // In bytes. It must equal the key size of the cipher, since one test leaves it out of the
  // encoding and expects the factory to find it from the scheme.
  size_t keyLength;
  VOKKRYKey::Algorithm algorithm;
  bool desParity;
};

// Cases print by name, in test lists and failure messages alike.
void PrintTo(const SchemeCase& c, std::ostream* os) { *os << c.name; }

// The first row's encoding without keyLength names no PRF at all, so it passes only if the reader
// falls back on HMAC-SHA-1. Single DES is left to PBKDF2DESKeyLengths, because its key size does
// not follow from the scheme alone.
const SchemeCase kSchemes[] = {
    {"AES128_SHA1Default", EVP_aes_128_cbc, NID_hmacWithSHA1, EVP_sha1, 16, VOKKRYKey::ALGORITHM_AES, false},
    {"AES128_SHA256", EVP_aes_128_cbc, NID_hmacWithSHA256, EVP_sha256, 16, VOKKRYKey::ALGORITHM_AES, false},
    {"AES192_SHA384", EVP_aes_192_cbc, NID_hmacWithSHA384, EVP_sha384, 24, VOKKRYKey::ALGORITHM_AES, false},
    {"AES256_SHA512", EVP_aes_256_cbc, NID_hmacWithSHA512, EVP_sha512, 32, VOKKRYKey::ALGORITHM_AES, false},
    {"AES256_SHA256", EVP_aes_256_cbc, NID_hmacWithSHA256, EVP_sha256, 32, VOKKRYKey::ALGORITHM_AES, false},
    {"DES3_SHA256", EVP_des_ede3_cbc, NID_hmacWithSHA256, EVP_sha256, 24, VOKKRYKey::ALGORITHM_DES3KEY, true},
};

// Both tests below use this fixture, so each row runs once without keyLength in the encoding and
// once with it.
class PBKDF2SchemeTest : public SecretKeyTest, public ::testing::WithParamInterface<SchemeCase> {};

TEST_P(PBKDF2SchemeTest, KeyFromLibcryptosEncodingWithoutKeyLength) {
  const SchemeCase& c = GetParam();
  // The IV has to fit the cipher block: 16 bytes for the AES rows, 8 for triple DES.
  const Bytes iv = EVP_CIPHER_get_iv_length(c.cipher()) == 16 ? kIV16 : kIV8;
  const Bytes params = pbes2(c.cipher(), 1000, kSalt, iv, c.prf);
  // The expected length comes from the table because these parameters do not state one; a reader
  // that took the wrong size for the scheme would fail here.
  Bytes key = pbkdf2(kPassword, kSalt, 1000, c.md(), c.keyLength);
  if (c.desParity) key = withOddParity(key);
  Owned<VOKKRYSecretKeyGenAlgorithm> gen(standard->make_PBKDF2_SecretKeyGenAlgorithm(view(kPassword), view(params)));
  expectKey(gen.get(), c.algorithm, key, iv);
}

TEST_P(PBKDF2SchemeTest, KeyFromLibcryptosEncodingWithKeyLength) {
  const SchemeCase& c = GetParam();
  const Bytes iv = EVP_CIPHER_get_iv_length(c.cipher()) == 16 ? kIV16 : kIV8;
  // Here the length is stated explicitly and must agree with the scheme. The low count of 2 keeps
  // the run over several factories quick.
  const Bytes params = pbes2WithKeyLength(EVP_CIPHER_get_nid(c.cipher()), 2, kSalt, iv, c.prf,
                                          static_cast<int>(c.keyLength));
  Bytes key = pbkdf2(kPassword, kSalt, 2, c.md(), c.keyLength);
  if (c.desParity) key = withOddParity(key);
  // The same encoding goes to each factory the fixture lists, and the answers must not differ
  // between them.
  for (VOKKRYAlgorithmFactory* f : factories()) {
    Owned<VOKKRYSecretKeyGenAlgorithm> gen(f->make_PBKDF2_SecretKeyGenAlgorithm(view(kPassword), view(params)));
    expectKey(gen.get(), c.algorithm, key, iv);
  }
}

INSTANTIATE_TEST_SUITE_P(Schemes, PBKDF2SchemeTest, ::testing::ValuesIn(kSchemes),
                         [](const ::testing::TestParamInfo<SchemeCase>& i) { return std::string(i.param.name); });

TEST_F(SecretKeyTest, PBKDF2DESKeyLengths) {
  // Two-key triple DES passes as algorithm 6 with a 16-byte key; DES takes 8
  // or 5 bytes, and without keyLength only a salt of such a length.
  const Bytes key16 = withOddParity(pbkdf2(kPassword, kSalt, 3, EVP_sha1(), 16));
  // The explicit 16 overrides the 24 bytes that triple DES would otherwise get, as the 16-byte
  // expected key shows.
  Owned<VOKKRYSecretKeyGenAlgorithm> des2(standard->make_PBKDF2_SecretKeyGenAlgorithm(
      view(kPassword), view(pbes2WithKeyLength(NID_des_ede3_cbc, 3, kSalt, kIV8, NID_hmacWithSHA1, 16))));
  expectKey(des2.get(), VOKKRYKey::ALGORITHM_DES3KEY, key16, kIV8);

  // Eight bytes on purpose: with keyLength 0 none is encoded, and the salt length then gives an
  // 8-byte DES key.
  const Bytes salt8 = hex("7766554433221100");
  Owned<VOKKRYSecretKeyGenAlgorithm> des(standard->make_PBKDF2_SecretKeyGenAlgorithm(
      view(kPassword), view(pbes2WithKeyLength(NID_des_cbc, 3, salt8, kIV8, NID_hmacWithSHA256, 0))));
  expectKey(des.get(), VOKKRYKey::ALGORITHM_DES, withOddParity(pbkdf2(kPassword, salt8, 3, EVP_sha256(), 8)), kIV8);

  // A 5-byte DES key keeps its five bytes: there is no whole block to set
  // parity on.
  Owned<VOKKRYSecretKeyGenAlgorithm> des5(standard->make_PBKDF2_SecretKeyGenAlgorithm(
      view(kPassword), view(pbes2WithKeyLength(NID_des_cbc, 3, kSalt, kIV8, NID_hmacWithSHA1, 5))));
  // The expected value is the plain PBKDF2 output, without withOddParity.
  expectKey(des5.get(), VOKKRYKey::ALGORITHM_DES, pbkdf2(kPassword, kSalt, 3, EVP_sha1(), 5), kIV8);

  // DES without keyLength and with a 16-byte salt: 16 bytes is no DES key.
  VOKASNException e = thrown<VOKASNException>([&] {
    Owned<VOKKRYSecretKeyGenAlgorithm>(standard->make_PBKDF2_SecretKeyGenAlgorithm(
        view(kPassword), view(pbes2WithKeyLength(NID_des_cbc, 3, kSalt, kIV8, NID_hmacWithSHA1, 0))));
  });
  // Status 0 marks a key length that does not suit the scheme; parameters that cannot be read give
  // a nonzero status instead.
  EXPECT_EQ(e.getCode(), 0);
}

TEST_F(SecretKeyTest, PBKDF2WithoutSchemeParametersHasAnEmptyIV) {
  // Nothing optional is present: the scheme is a bare identifier, and the derivation has just salt
  // and count. Key length and PRF must therefore come from defaults, 16 bytes for AES-128 and
  // HMAC-SHA-1.
  const Bytes params = seq({seq({oid(kPBKDF2), seq({octets(kSalt), integer(10)})}), seq({oid(kAES128)})});
  Owned<VOKKRYSecretKeyGenAlgorithm> gen(standard->make_PBKDF2_SecretKeyGenAlgorithm(view(kPassword), view(params)));
  // A missing IV is accepted and shows up as an empty one, so the caller has to supply its own.
  expectKey(gen.get(), VOKKRYKey::ALGORITHM_AES, pbkdf2(kPassword, kSalt, 10, EVP_sha1(), 16), Bytes());
}

// ---- Published vectors -------------------------------------------------------------

// The Wycheproof cases whose key length is an AES key size run through the
// factory as AES-CBC schemes with keyLength; the others are run on the class
// itself in the direct suite.
void runWycheproof(VOKKRYAlgorithmFactory& factory, const char* file, int prf, size_t& run, size_t& rfc) {
  nlohmann::json doc = vectors(file);
  for (const auto& group : doc["testGroups"]) {
    for (const auto& t : group["tests"]) {
      const size_t dkLen = t["dkLen"].get<size_t>();
      // The output length picks the cipher: 16, 24 and 32 bytes map to AES-128, AES-192 and
      // AES-256. Any other length gives 0 and is skipped below.
      const int nid = dkLen == 16 ? NID_aes_128_cbc : dkLen == 24 ? NID_aes_192_cbc : dkLen == 32 ? NID_aes_256_cbc : 0;
      const long iterations = t["iterationCount"].get<long>();
      if (nid == 0) continue;
      SCOPED_TRACE(std::string(file) + " tcId " + std::to_string(t["tcId"].get<int>()));
      const Bytes password = hex(t["password"]), salt = hex(t["salt"]);
      // The IV plays no part in the published key, so one fixed value serves for all cases.
      const Bytes params = pbes2WithKeyLength(nid, static_cast<int>(iterations), salt, kIV16, prf, static_cast<int>(dkLen));
      Owned<VOKKRYSecretKeyGenAlgorithm> gen(factory.make_PBKDF2_SecretKeyGenAlgorithm(view(password), view(params)));
      if (password.empty() || iterations > 10000000) {
        EXPECT_EQ(gen, nullptr);  // refused: an empty password, a count above the host's limit
      } else {
        // A failure here returns from this function with the remaining cases of the file unrun,
        // and the counters stay at the cases finished so far.
        ASSERT_NE(gen, nullptr);
        EXPECT_EQ(toHex(gen->generateKey().getKeyBlob()), t["dk"].get<std::string>());
      }
      // Reached only by cases that went through the factory, refused ones included; skipped key
      // lengths are not counted.
      ++run;
      for (const auto& flag : t["flags"])
        if (flag == "Rfc6070") ++rfc;
    }
  }
}

TEST_F(SecretKeyTest, PBKDF2WycheproofAndRFC6070) {
  // Shared by both files, so the checks below apply to the sum of the two runs.
  size_t run = 0, rfc = 0;
  runWycheproof(*standard, "pbkdf2_hmacsha1_test.json", NID_hmacWithSHA1, run, rfc);
  runWycheproof(*standard, "pbkdf2_hmacsha256_test.json", NID_hmacWithSHA256, run, rfc);
  // Guards against an empty pass: if the files held no cases or the length filter dropped them
  // all, the loops would succeed without checking anything.
  EXPECT_GT(run, 40u);
  EXPECT_GT(rfc, 0u);
}

TEST_F(SecretKeyTest, PBKDF2RFC6070) {
  // RFC 6070, the cases of at most 4096 iterations, with 16-byte keys
  // (PBKDF2 output is a prefix of the longer published keys).
  struct Case {
    // Byte strings, not C strings, because the last case has a zero byte inside both the password
    // and the salt.
    Bytes password, salt;
    int iterations;
    // The published key in hex, in full; the comparison uses only its first 32 digits.
    const char* dk;
  };
  const Case cases[] = {
      {bytes("password"), bytes("salt"), 1, "0c0420aeb2698345cf5eac70bf2d83c965ad8ee6"},
      {bytes("password"), bytes("salt"), 2, "ea600e44311f192490414fa62d3027f05da0c066"},
      {bytes("password"), bytes("salt"), 4096, "4b26e5f19ecd8cad1b1bff6b7839d8b12183b633"},
      {bytes("passwordPASSWORDpassword"), bytes("saltSALTsaltSALTsaltSALTsaltSALTsalt"), 4096,
       "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
      {Bytes{'p', 'a', 's', 's', 0, 'w', 'o', 'r', 'd'}, Bytes{'s', 'a', 0, 'l', 't'}, 4096,
       "56fa6aa75548099dcc37d7f03425e0c3"},
  };
  for (const Case& c : cases) {
    // Asking for 16 bytes makes each case a valid AES-128 scheme, though the published keys are
    // 16, 20 or 25 bytes long.
    const Bytes params = pbes2WithKeyLength(NID_aes_128_cbc, c.iterations, c.salt, kIV16, NID_hmacWithSHA1, 16);
    Owned<VOKKRYSecretKeyGenAlgorithm> gen(standard->make_PBKDF2_SecretKeyGenAlgorithm(view(c.password), view(params)));
    ASSERT_NE(gen, nullptr);
    // 32 hex digits are 16 bytes, so the first case must give 0c60c80f961f0e71f3a9b524af601206.
    EXPECT_EQ(toHex(gen->generateKey().getKeyBlob()), std::string(c.dk).substr(0, 32));
  }
}

// ---- Refusals ----------------------------------------------------------------------

TEST_F(SecretKeyTest, PBKDF2MalformedParametersThrowTheToolkitsStatus) {
  // Valid parameters from which the first four broken forms are made. The content is 82 bytes, so
  // the outer header is 30 52 with a single length byte, and the edits of byte 1 below rely on
  // that.
  const Bytes good = pbes2(EVP_aes_128_cbc(), 1000, kSalt, kIV16, NID_hmacWithSHA256);
  Bytes trailing = good;
  // The outer SEQUENCE stays complete, with one byte after its end, so the reader has to check
  // that nothing is left over.
  trailing.push_back(0);
  // The outer length still announces the missing byte, so it points past the end of the input.
  Bytes truncated(good.begin(), good.end() - 1);
  Bytes indefinite = good;
  // 0x80 in the length byte is the indefinite form, which BER allows and DER forbids.
  indefinite[1] = 0x80;
  // The header 30 52 becomes 30 81 52: the same length written in two bytes where one is enough,
  // which DER does not permit.
  Bytes nonMinimal = {0x30, 0x81, good[1]};
  nonMinimal.insert(nonMinimal.end(), good.begin() + 2, good.end());
  const Bytes negativeCount = handParams(seq({octets(kSalt), integer(-1)}));
  const Bytes zeroCount = handParams(seq({octets(kSalt), integer(0)}));
  // This is 2^63 - 1, well-formed and positive, so it is refused for its size and not for its
  // encoding.
  const Bytes hugeCount = handParams(seq({octets(kSalt), der(0x02, hex("7fffffffffffffffff"))}));
  // The PBKDF2 identifier stands alone, so there is no salt or count to read.
  const Bytes noKdfParams = seq({seq({oid(kPBKDF2)}), seq({oid(kAES128), octets(kIV16)})});
  // Well-formed, but the IV is an INTEGER. It stays out of the loop below because its answer
  // depends on the password.
  const Bytes ivNotOctets = seq({seq({oid(kPBKDF2), seq({octets(kSalt), integer(1)})}), seq({oid(kAES128), integer(5)})});
  for (const auto& [name, params] : {std::make_pair("trailing", trailing), std::make_pair("truncated", truncated),
                                     std::make_pair("indefinite", indefinite), std::make_pair("nonMinimal", nonMinimal),
                                     std::make_pair("empty", Bytes()), std::make_pair("negativeCount", negativeCount),
                                     std::make_pair("zeroCount", zeroCount), std::make_pair("hugeCount", hugeCount),
                                     std::make_pair("noKdfParams", noKdfParams)}) {
    SCOPED_TRACE(name);
    // An empty password is looked at only after the parameters were read.
    for (const Bytes& password : {kPassword, Bytes()}) {
      VOKASNException e = thrown<VOKASNException>([&] {
        Owned<VOKKRYSecretKeyGenAlgorithm>(standard->make_PBKDF2_SecretKeyGenAlgorithm(view(password), view(params)));
      });
      // The status must be nonzero, which sets unreadable parameters apart from an unsuitable key
      // length; its exact value is left open.
      EXPECT_NE(e.getCode(), 0);
      EXPECT_EQ(e.getMessage().str(), "");
    }
  }
  // The IV is read after the password check: an empty password answers null
  // before a scheme parameter that is no OCTET STRING is looked at.
  VOKASNException e = thrown<VOKASNException>([&] {
    Owned<VOKKRYSecretKeyGenAlgorithm>(standard->make_PBKDF2_SecretKeyGenAlgorithm(view(kPassword), view(ivNotOctets)));
  });
  EXPECT_NE(e.getCode(), 0);
  EXPECT_EQ(Owned<VOKKRYSecretKeyGenAlgorithm>(standard->make_PBKDF2_SecretKeyGenAlgorithm(view(Bytes()), view(ivNotOctets))),
            nullptr);
}

TEST_F(SecretKeyTest, PBKDF2KeyLengthOutsideTheSchemesThrowsStatusZero) {
  // These lengths are each valid for some other scheme: 24 is an AES-192 key, 16 for AES-256 is an
  // AES-128 key, 8 is a DES key, and 16 for DES is a two-key triple-DES key. A check against a
  // common list of lengths would let them pass.
  for (const auto& [nid, length] : {std::make_pair(NID_aes_128_cbc, 24), std::make_pair(NID_aes_256_cbc, 16),
                                    std::make_pair(NID_des_ede3_cbc, 8), std::make_pair(NID_des_cbc, 16)}) {
    SCOPED_TRACE(length);
    const Bytes params = pbes2WithKeyLength(nid, 1, kSalt, kIV8, NID_hmacWithSHA1, length);
    VOKASNException e = thrown<VOKASNException>([&] {
      Owned<VOKKRYSecretKeyGenAlgorithm>(standard->make_PBKDF2_SecretKeyGenAlgorithm(view(kPassword), view(params)));
    });
    EXPECT_EQ(e.getCode(), 0);
    EXPECT_EQ(e.getMessage().str(), "");
  }
  // A negative keyLength is no key length of any scheme either.
  VOKASNException e = thrown<VOKASNException>([&] {
    // The magnitude 16 would suit the default AES-128 scheme, so a reader that dropped the sign
    // would accept this.
    Owned<VOKKRYSecretKeyGenAlgorithm>(standard->make_PBKDF2_SecretKeyGenAlgorithm(
        view(kPassword), view(handParams(seq({octets(kSalt), integer(1), integer(-16)})))));
  });
  EXPECT_EQ(e.getCode(), 0);
}

TEST_F(SecretKeyTest, PBKDF2RefusalsAnsweredWithNull) {
  // A derivation function other than PBKDF2, given with its own well-formed parameters, so the
  // identifier alone is the reason to refuse.
  const char* kScrypt = "1.3.6.1.4.1.11591.4.11";
  struct Case {
    const char* name;
    Bytes password;
    Bytes params;
    // The exact text expected, which repeats the refused identifier in dotted form where there is
    // one.
    const char* warning;
  };
  // The GCM and RC2 rows carry a keyLength of 16, so the scheme identifier and not the length
  // leads to the refusal. The last two rows share one text, so a log does not tell a bad PRF from
  // an excessive count.
  const Case cases[] = {
      {"emptyPassword", Bytes(), pbes2(EVP_aes_128_cbc(), 1, kSalt, kIV16, NID_hmacWithSHA1), "Invalid VirtualPassword"},
      {"notPBKDF2", kPassword, seq({seq({oid(kScrypt), seq({octets(kSalt), integer(1024), integer(8), integer(1)})}),
                                    seq({oid(kAES128), octets(kIV16)})}),
       "Not supported:1.3.6.1.4.1.11591.4.11"},
      {"gcmScheme", kPassword, handParams(seq({octets(kSalt), integer(1), integer(16)}), "2.16.840.1.101.3.4.1.6"),
       "key type not supported:2.16.840.1.101.3.4.1.6"},
      {"rc2Scheme", kPassword, handParams(seq({octets(kSalt), integer(1), integer(16)}), "1.2.840.113549.3.2", kIV8),
       "key type not supported:1.2.840.113549.3.2"},
      // Refusals of the construction itself: a PRF outside the four HMACs, a
      // count above the host's limit.
      {"prfSHA224", kPassword, pbes2(EVP_aes_128_cbc(), 1, kSalt, kIV16, NID_hmacWithSHA224),
       "JEMKRYSecretKeyGenPBKDF2Algorithm not supported"},
      {"countAboveLimit", kPassword, handParams(seq({octets(kSalt), integer(10000001)})),
       "JEMKRYSecretKeyGenPBKDF2Algorithm not supported"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new capture per case keeps earlier warnings out of the comparison, which demands exactly
    // one.
    WarningCapture warnings;
    EXPECT_EQ(Owned<VOKKRYSecretKeyGenAlgorithm>(
                  standard->make_PBKDF2_SecretKeyGenAlgorithm(view(c.password), view(c.params))),
              nullptr);
    EXPECT_EQ(warnings.texts(), std::vector<std::string>{c.warning});
  }
}

TEST_F(SecretKeyTest, PBKDF2EngineFailureIsAnsweredWithNull) {
  const Bytes params = pbes2(EVP_aes_128_cbc(), 1, kSalt, kIV16, NID_hmacWithSHA256);
  // Must be in place before the factory call. The parameters are valid, so the scripted engine
  // failure is the only cause of the null answer below.
  ASSERT_EQ(engine.scriptRet("JEM_PKCS5_PBKDF2_HMAC", 0, 0), 1);
  WarningCapture warnings;
  EXPECT_EQ(Owned<VOKKRYSecretKeyGenAlgorithm>(standard->make_PBKDF2_SecretKeyGenAlgorithm(view(kPassword), view(params))),
            nullptr);
  // The same text as for a refused PRF or count: a failure inside the engine is reported as a
  // failed construction, not thrown.
  EXPECT_EQ(warnings.texts(), std::vector<std::string>{"JEMKRYSecretKeyGenPBKDF2Algorithm not supported"});
}

TEST_F(SecretKeyTest, PBKDF2TraceRecords) {
  const Bytes params = pbes2(EVP_aes_128_cbc(), 7, kSalt, kIV16, NID_hmacWithSHA256);
  // Started after the parameters are built and before the generator, so the constructor's records
  // fall inside the capture.
  providertest::TraceCapture trace(0x1000, VOK_TRACE_ENTRY | VOK_TRACE_EXIT | VOK_TRACE_INFO);
  Owned<VOKKRYSecretKeyGenAlgorithm> gen(standard->make_PBKDF2_SecretKeyGenAlgorithm(view(kPassword), view(params)));
  ASSERT_NE(gen, nullptr);
  // The results are dropped on purpose; this call and the next are made only to see whether they
  // leave trace records.
  gen->generateKey();
  gen->generateInitVector(0);
  // Destroys the generator before the records are read, so that a record from its destructor would
  // be counted too.
  gen.reset();
  EXPECT_EQ(trace.count(VOK_TRACE_ENTRY, "JEMKRYAlgorithmFactory::make_PBKDF2_SecretKeyGenAlgorithm"), 1u);
  EXPECT_EQ(trace.count(VOK_TRACE_EXIT, "JEMKRYAlgorithmFactory::make_PBKDF2_SecretKeyGenAlgorithm"), 1u);
  EXPECT_EQ(trace.count(VOK_TRACE_ENTRY, "JEMKRYSecretKeyGenPBKDF2Algorithm::ctor"), 1u);
  EXPECT_EQ(trace.count(VOK_TRACE_EXIT, "JEMKRYSecretKeyGenPBKDF2Algorithm::ctor"), 1u);
  EXPECT_EQ(trace.count(VOK_TRACE_INFO, "iteration count : 7"), 1u);
  // The object's own operations write no records.
  size_t records = 0;
  // Each match adds 1, since the comparison yields a bool. The factory's own name has PBKDF2_ and
  // not PBKDF2Algorithm::, so its records do not match.
  for (const VOKTraceRecord& r : trace.records()) records += r.text.find("PBKDF2Algorithm::") != std::string::npos;
  // The two are the constructor's entry and exit; any record from generateKey, generateInitVector
  // or the destructor under the class name would raise the sum.
  EXPECT_EQ(records, 2u);
}

}  // namespace
}  // namespace secretkeytest
