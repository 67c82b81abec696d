// Passwords and what is derived from them leave no readable copy behind:
// every block of buffer storage the provider releases is checked, after its
// wipe, with the host's release observer.
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <algorithm>
#include <atomic>

#include "secretkey_test_util.h"

namespace secretkeytest {
namespace {

// A password long enough that no unrelated block holds it by chance, and
// longer than one digest, so that every derivation block mixes it in.
const Bytes kPassword = [] {
  Bytes b(40);
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<unsigned char>(0x3c ^ (i * 37));
  return b;
}();
const Bytes kSalt = hex("0123456789abcdef");

// What the observer looks for: the password and the keys derived from it.
std::vector<Bytes> g_secrets;
std::atomic<int> g_readableReleases{0};

void observe(const unsigned char* bytes, size_t size, bool /*sensitive*/) {
  for (const Bytes& s : g_secrets)
    if (size >= s.size() && std::search(bytes, bytes + size, s.begin(), s.end()) != bytes + size)
      g_readableReleases.fetch_add(1);
}

class SecretKeyWipe : public SecretKeyTest {
 protected:
  void SetUp() override {
    SecretKeyTest::SetUp();
    g_readableReleases = 0;
    previous = vok_setBufferReleaseObserver(observe);
  }
  void TearDown() override {
    vok_setBufferReleaseObserver(previous);
    g_secrets.clear();
    SecretKeyTest::TearDown();
  }
  // derive makes the object, reads its key and IV and lets all of it go.
  void derive(VOKKRYSecretKeyGenAlgorithm* made) {
    Owned<VOKKRYSecretKeyGenAlgorithm> gen(made);
    ASSERT_NE(gen, nullptr);
    VOKKRYKey key = gen->generateKey();
    VOKBuffer iv = gen->generateInitVector(0);
    EXPECT_TRUE(key.getKeyBlob().isSensitiveData());
  }
  VOKBufferReleaseObserver previous = nullptr;
};

TEST_F(SecretKeyWipe, PasswordBasedDerivationsLeaveNoReadableCopy) {
  Bytes des3(24), des3IV(8);
  ASSERT_EQ(PKCS12_key_gen_uni(const_cast<unsigned char*>(kPassword.data()), static_cast<int>(kPassword.size()),
                               const_cast<unsigned char*>(kSalt.data()), static_cast<int>(kSalt.size()), 1, 5, 24,
                               des3.data(), EVP_sha1()),
            1);
  ASSERT_EQ(PKCS12_key_gen_uni(const_cast<unsigned char*>(kPassword.data()), static_cast<int>(kPassword.size()),
                               const_cast<unsigned char*>(kSalt.data()), static_cast<int>(kSalt.size()), 2, 5, 8,
                               des3IV.data(), EVP_sha1()),
            1);
  Bytes aesKey(32), aesIV(16);
  ASSERT_GT(EVP_BytesToKey(EVP_aes_256_cbc(), EVP_md5(), kSalt.data(), kPassword.data(),
                           static_cast<int>(kPassword.size()), 1, aesKey.data(), aesIV.data()),
            0);
  const Bytes pbkdf2Key = pbkdf2(kPassword, kSalt, 3, EVP_sha256(), 32);
  // The parity bits change the last bit of some bytes; the key's first half
  // without them still is a long run of derived bytes.
  g_secrets = {kPassword, Bytes(des3.begin() + 8, des3.end()), des3IV, aesKey, aesIV, pbkdf2Key};
  for (Bytes& s : g_secrets) ASSERT_GE(s.size(), 8u);

  VOKASNObjectID aes;
  ASSERT_EQ(aes.set_value(VOKASNOID::VALUE_AES256CBCPAD), 0);
  X509_ALGOR* alg = PKCS5_pbe2_set_iv(EVP_aes_256_cbc(), 3, const_cast<unsigned char*>(kSalt.data()),
                                      static_cast<int>(kSalt.size()), nullptr, NID_hmacWithSHA256);
  ASSERT_NE(alg, nullptr);
  const void* pval = nullptr;
  int ptype = 0;
  X509_ALGOR_get0(nullptr, &ptype, &pval, alg);
  const ASN1_STRING* p = static_cast<const ASN1_STRING*>(pval);
  const Bytes params(ASN1_STRING_get0_data(p), ASN1_STRING_get0_data(p) + ASN1_STRING_length(p));
  X509_ALGOR_free(alg);

  derive(standard->make_PFXDES3KEYWithSHA1_SecretKeyGenAlgorithm(view(kPassword), view(kSalt), 5));
  derive(standard->make_OpenSSL_SecretKeyGenAlgorithm(view(kPassword), view(kSalt), aes));
  derive(standard->make_PBEDESWithSHA1_SecretKeyGenAlgorithm(view(kPassword), view(kSalt), 4));
  derive(standard->make_PBKDF2_SecretKeyGenAlgorithm(view(kPassword), view(params)));
  EXPECT_EQ(g_readableReleases.load(), 0);
}

}  // namespace
}  // namespace secretkeytest
