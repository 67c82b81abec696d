// Secret-key objects asked again and again: a password-based object (PBKDF2,
// PBE, the EVP_BytesToKey form, PKCS#12) gives the same key and IV at every
// call, libcrypto's derivation of them, whatever was asked in between and
// whatever the factory refused in between; a random object gives new bytes
// of the right lengths at every call.
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "asntypes.h"
#include "reuse_fixture.h"
#include "vokasnoid.h"

namespace kryreuse {
namespace {

// DES reads seven bits of each key byte and leaves the lowest for parity, so only that bit changes
// here. The upper seven bits are counted: an even count sets the low bit, an odd count clears it,
// and the whole byte ends up odd. 0x07 has two upper bits set and stays 0x07; 0x03 has one and
// becomes 0x02. The DES and triple-DES rows need this because a plain derivation yields bytes of
// either parity.
Bytes withOddParity(Bytes key) {
  for (unsigned char& c : key)
    if (__builtin_popcount(c & 0xfe) % 2 == 0) c |= 1; else c &= 0xfe;
  return key;
}

Bytes pbkdf2(const Bytes& password, const Bytes& salt, int iterations, const EVP_MD* md, size_t n) {
  Bytes out(n);
  // EXPECT rather than ASSERT, since gtest's fatal assertions need a function returning void.
  // After a failure the caller still gets n bytes, so the key comparison runs on regardless.
  EXPECT_EQ(PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(password.data()), static_cast<int>(password.size()),
                              salt.data(), static_cast<int>(salt.size()), iterations, md, static_cast<int>(n),
                              out.data()),
            1);
  return out;
}

// pbes2 is libcrypto's PBES2-params with PBKDF2 over |prf| (left out, as its
// DER default, for hmacWithSHA1) around |cipherNid| and its IV.
Bytes pbes2(int cipherNid, int iterations, const Bytes& salt, const Bytes& iv, int prf) {
  PBE2PARAM* p = PBE2PARAM_new();
  // PBE2PARAM_new has already allocated a keyfunc, which would leak if the pointer were simply
  // overwritten.
  X509_ALGOR_free(p->keyfunc);
  // The last argument, 0, leaves the optional keyLength out of the parameters, so the reader of
  // this DER must take the key length from the cipher.
  p->keyfunc = PKCS5_pbkdf2_set(iterations, const_cast<unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                                prf, 0);
  ASN1_OCTET_STRING* ivString = ASN1_OCTET_STRING_new();
  ASN1_OCTET_STRING_set(ivString, iv.data(), static_cast<int>(iv.size()));
  // set0 hands ivString over to the structure, so PBE2PARAM_free releases it and it must not be
  // freed separately.
  X509_ALGOR_set0(p->encryption, OBJ_nid2obj(cipherNid), V_ASN1_OCTET_STRING, ivString);
  unsigned char* d = nullptr;
  // With d null, i2d allocates the buffer itself, hence the OPENSSL_free below. A negative result
  // is turned into an empty range before the bytes are copied.
  const int n = i2d_PBE2PARAM(p, &d);
  EXPECT_GT(n, 0);
  Bytes out(d, d + (n > 0 ? n : 0));
  OPENSSL_free(d);
  PBE2PARAM_free(p);
  return out;
}

// bytesToKey is EVP_BytesToKey: key and IV from |count| rounds of |md|.
void bytesToKey(const EVP_CIPHER* c, const EVP_MD* md, const Bytes& salt, const Bytes& password, int count, Bytes* key,
                Bytes* iv) {
  // The cipher decides both lengths: 8 and 8 for DES-CBC, 32 and 16 for AES-256-CBC.
  // EVP_BytesToKey cuts key and then IV from one run of digests, so one MD5 output of 16 bytes
  // fills both for DES, while AES-256 takes three. It reads exactly 8 salt bytes, so a shorter
  // salt must not be passed.
  key->assign(static_cast<size_t>(EVP_CIPHER_get_key_length(c)), 0);
  iv->assign(static_cast<size_t>(EVP_CIPHER_get_iv_length(c)), 0);
  EXPECT_GT(EVP_BytesToKey(c, md, salt.data(), password.data(), static_cast<int>(password.size()), count, key->data(),
                           iv->data()),
            0);
}

// pkcs12 is RFC 7292 B.2 over SHA-1, the password taken as given.
Bytes pkcs12(const Bytes& password, const Bytes& salt, int id, int iterations, size_t n) {
  // The id selects the purpose of the output: 1 gives key material, 2 an IV. The _uni call
  // converts nothing, so the password must already be a BMPString with its two closing zero bytes.
  Bytes out(n);
  EXPECT_EQ(PKCS12_key_gen_uni(const_cast<unsigned char*>(password.data()), static_cast<int>(password.size()),
                               const_cast<unsigned char*>(salt.data()), static_cast<int>(salt.size()), id, iterations,
                               static_cast<int>(n), out.data(), EVP_sha1()),
            1);
  return out;
}

const Bytes kPassword = bytesOf("reused password");
const Bytes kSalt8 = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
const Bytes kSalt16(16, 0x5a);
const Bytes kIv8 = {8, 7, 6, 5, 4, 3, 2, 1};
const Bytes kIv16(16, 0xc3);
// The password in its BMPString form with the two zero bytes of its end.
const Bytes kBmpPassword = {0, 'p', 0, 'f', 0, 'x', 0, 0};

// One derivation: how to build the object under test and how libcrypto reaches the same result.
// The name becomes part of the gtest test name, so it must be unique and hold only letters, digits
// and underscores. The caller owns the pointer that make returns.
struct Derived {
  const char* name;
  VOKKRYKey::Algorithm algorithm;
  std::function<VOKKRYSecretKeyGenAlgorithm*(const VOKKRYAlgorithmFactory&)> make;
  std::function<void(Bytes* key, Bytes* iv)> expected;  // an empty IV: none derived
};
void PrintTo(const Derived& d, std::ostream* os) { *os << d.name; }

// The table is built at the first call and kept, so the reference stays valid. Buffers made inside
// a make lambda, such as the pbes2 result, live until the factory call has returned.
const std::vector<Derived>& derived() {
  static const std::vector<Derived> all = {
      {"PBKDF2_AES128_SHA256", VOKKRYKey::ALGORITHM_AES,
       [](const VOKKRYAlgorithmFactory& f) {
         // The IV travels inside the PBES2 parameters, so the expected one is simply kIv16; only
         // the key comes out of PBKDF2.
         return f.make_PBKDF2_SecretKeyGenAlgorithm(view(kPassword),
                                                    view(pbes2(NID_aes_128_cbc, 1000, kSalt16, kIv16, NID_hmacWithSHA256)));
       },
       [](Bytes* k, Bytes* iv) {
         *k = pbkdf2(kPassword, kSalt16, 1000, EVP_sha256(), 16);
         *iv = kIv16;
       }},
      {"PBKDF2_AES256_SHA1", VOKKRYKey::ALGORITHM_AES,
       [](const VOKKRYAlgorithmFactory& f) {
         return f.make_PBKDF2_SecretKeyGenAlgorithm(view(kPassword),
                                                    view(pbes2(NID_aes_256_cbc, 3, kSalt8, kIv16, NID_hmacWithSHA1)));
       },
       [](Bytes* k, Bytes* iv) {
         *k = pbkdf2(kPassword, kSalt8, 3, EVP_sha1(), 32);
         *iv = kIv16;
       }},
      {"PBKDF2_DES3_SHA512", VOKKRYKey::ALGORITHM_DES3KEY,
       [](const VOKKRYAlgorithmFactory& f) {
         return f.make_PBKDF2_SecretKeyGenAlgorithm(view(kPassword),
                                                    view(pbes2(NID_des_ede3_cbc, 7, kSalt8, kIv8, NID_hmacWithSHA512)));
       },
       [](Bytes* k, Bytes* iv) {
         *k = withOddParity(pbkdf2(kPassword, kSalt8, 7, EVP_sha512(), 24));
         *iv = kIv8;
       }},
      {"PBE_DES_MD5", VOKKRYKey::ALGORITHM_DES,
       [](const VOKKRYAlgorithmFactory& f) {
         return f.make_PBEDESWithMD5_SecretKeyGenAlgorithm(view(kPassword), view(kSalt8), 1000);
       },
       [](Bytes* k, Bytes* iv) {
         bytesToKey(EVP_des_cbc(), EVP_md5(), kSalt8, kPassword, 1000, k, iv);
         *k = withOddParity(*k);
       }},
      {"PBE_DES_SHA1", VOKKRYKey::ALGORITHM_DES,
       [](const VOKKRYAlgorithmFactory& f) {
         return f.make_PBEDESWithSHA1_SecretKeyGenAlgorithm(view(kPassword), view(kSalt8), 5);
       },
       [](Bytes* k, Bytes* iv) {
         bytesToKey(EVP_des_cbc(), EVP_sha1(), kSalt8, kPassword, 5, k, iv);
         *k = withOddParity(*k);
       }},
      {"BytesToKey_AES256", VOKKRYKey::ALGORITHM_AES,
       [](const VOKKRYAlgorithmFactory& f) {
         VOKASNObjectID cipher;
         EXPECT_EQ(cipher.set_value(VOKASNOID::VALUE_AES256CBCPAD), 0);
         // No digest or iteration count is passed here; the expected side fixes them as MD5 and a
         // single round.
         return f.make_OpenSSL_SecretKeyGenAlgorithm(view(kPassword), view(kSalt8), cipher);
       },
       [](Bytes* k, Bytes* iv) { bytesToKey(EVP_aes_256_cbc(), EVP_md5(), kSalt8, kPassword, 1, k, iv); }},
      {"PFX_DES3_SHA1", VOKKRYKey::ALGORITHM_DES3KEY,
       [](const VOKKRYAlgorithmFactory& f) {
         return f.make_PFXDES3KEYWithSHA1_SecretKeyGenAlgorithm(view(kBmpPassword), view(kSalt8), 2048);
       },
       [](Bytes* k, Bytes* iv) {
         *k = withOddParity(pkcs12(kBmpPassword, kSalt8, 1, 2048, 24));
         *iv = pkcs12(kBmpPassword, kSalt8, 2, 2048, 8);
       }},
      {"PFX_RC4_SHA1", VOKKRYKey::ALGORITHM_RC4,
       [](const VOKKRYAlgorithmFactory& f) {
         // The size is given in bits: 128 here matches the 16 bytes on the expected side.
         return f.make_PFXRC4WithSHA1_SecretKeyGenAlgorithm(128, view(kBmpPassword), view(kSalt8), 3);
       },
       [](Bytes* k, Bytes* iv) {
         *k = pkcs12(kBmpPassword, kSalt8, 1, 3, 16);
         // RC4 takes no IV. The empty value sends the test down its random-IV branch.
         iv->clear();
       }},
  };
  return all;
}

class DerivedReuse : public ReuseFactories, public ::testing::WithParamInterface<Derived> {};

TEST_P(DerivedReuse, EveryCallGivesTheDerivedKeyAndIv) {
  const Derived& d = GetParam();
  Bytes key, iv;
  d.expected(&key, &iv);
  Owned<VOKKRYSecretKeyGenAlgorithm> reused(d.make(*factory));
  ASSERT_TRUE(reused);
  // Lengths that differ from the derived IVs on purpose: an AES row asked for 99 bytes must still
  // return its 16. The loop bound of 5 has to follow this list.
  const size_t asked[] = {0, 99, 8, 0, 1};
  for (size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE("round " + std::to_string(i));
    const VOKKRYKey k = reused->generateKey();
    EXPECT_EQ(k.getType(), VOKKRYKey::TYPE_SECRET);
    EXPECT_EQ(k.getAlgorithm(), d.algorithm);
    EXPECT_EQ(k.getFormat(), VOKKRYKey::FORMAT_RAW);
    // From the second round on, this also shows that the IV request and the refusals of the round
    // before left the key alone.
    EXPECT_EQ(hexOf(bytesOf(k.getKeyBlob())), hexOf(key));
    const Bytes gotIv = bytesOf(reused->generateInitVector(asked[i]));
    if (!iv.empty()) {
      EXPECT_EQ(hexOf(gotIv), hexOf(iv));  // the length asked for is not looked at
    } else {
      // No IV was derived: random bytes of the length asked for.
      EXPECT_EQ(gotIv.size(), asked[i]);
      // Shorter requests are not compared: two empty results are always equal, and two single
      // random bytes match once in 256 tries.
      if (asked[i] >= 8) {
        EXPECT_NE(hexOf(gotIv), hexOf(bytesOf(reused->generateInitVector(asked[i]))));
      }
    }
    // Objects the same factory refuses in between change nothing.
    EXPECT_EQ(codeOf([&] {
                // Refusal by exception, for an iteration count of 10000001. Owned would release
                // the object if one were returned after all.
                Owned<VOKKRYSecretKeyGenAlgorithm>(
                    factory->make_PBEDESWithMD5_SecretKeyGenAlgorithm(view(kPassword), view(kSalt8), 10000001));
              }),
              82313238);
    // Refusal without an exception: an empty password buffer gives a null pointer.
    EXPECT_EQ(Owned<VOKKRYSecretKeyGenAlgorithm>(
                  factory->make_PBKDF2_SecretKeyGenAlgorithm(VOKASNCBuffer(), view(pbes2(NID_aes_128_cbc, 1, kSalt8,
                                                                                         kIv16, NID_hmacWithSHA1)))),
              nullptr);
    // Made after the refusals, so it checks the factory as well as the reused object.
    Owned<VOKKRYSecretKeyGenAlgorithm> fresh(d.make(*factory));
    ASSERT_TRUE(fresh);
    EXPECT_EQ(hexOf(bytesOf(fresh->generateKey().getKeyBlob())), hexOf(key));
  }
}

INSTANTIATE_TEST_SUITE_P(Derivations, DerivedReuse, ::testing::ValuesIn(derived()),
                         [](const ::testing::TestParamInfo<Derived>& i) { return std::string(i.param.name); });

// Random objects: every call new bytes, of the algorithm's lengths.
TEST_F(ReuseFactories, RandomKeyObjectsGiveNewBytesAtEveryCall) {
  // The lengths are in bytes, and ivLength is what a request for 0 bytes must return.
  struct Random {
    const char* name;
    Owned<VOKKRYSecretKeyGenAlgorithm> object;
    size_t keyLength, ivLength;
  };
  // The factory arguments are in bits: RC2 with 40 gives 5 bytes, AES with 256 gives 32. The
  // objects are destroyed when the test body ends, before TearDown releases the factory.
  Random all[] = {{"DES", Owned<VOKKRYSecretKeyGenAlgorithm>(factory->make_DES_SecretKeyGenAlgorithm()), 8, 8},
                  {"DES3KEY", Owned<VOKKRYSecretKeyGenAlgorithm>(factory->make_DES3KEY_SecretKeyGenAlgorithm()), 24, 8},
                  {"RC2_40", Owned<VOKKRYSecretKeyGenAlgorithm>(factory->make_RC2_SecretKeyGenAlgorithm(40)), 5, 8},
                  {"RC4_128", Owned<VOKKRYSecretKeyGenAlgorithm>(factory->make_RC4_SecretKeyGenAlgorithm(128)), 16, 0},
                  {"AES256", Owned<VOKKRYSecretKeyGenAlgorithm>(factory->make_AES_SecretKeyGenAlgorithm(256)), 32, 16}};
  for (Random& r : all) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(r.object);
    std::vector<std::string> keys, ivs;
    for (int i = 0; i < 4; ++i) {
      const Bytes k = bytesOf(r.object->generateKey().getKeyBlob());
      EXPECT_EQ(k.size(), r.keyLength);
      keys.push_back(hexOf(k));
      const Bytes iv = bytesOf(r.object->generateInitVector(0));
      EXPECT_EQ(iv.size(), r.ivLength);
      // RC4's empty IVs are left out, since they would all compare equal below.
      if (r.ivLength) ivs.push_back(hexOf(iv));
      // A nonzero request overrides the algorithm's own length, even for RC4, which has none.
      EXPECT_EQ(r.object->generateInitVector(12).getLength(), 12u);
    }
    // Every pair is compared, six for four keys, so a repeat is caught even when the calls are not
    // adjacent.
    for (size_t a = 0; a < keys.size(); ++a)
      for (size_t b = a + 1; b < keys.size(); ++b) EXPECT_NE(keys[a], keys[b]);
    for (size_t a = 0; a < ivs.size(); ++a)
      for (size_t b = a + 1; b < ivs.size(); ++b) EXPECT_NE(ivs[a], ivs[b]);
  }
}

}  // namespace
}  // namespace kryreuse
