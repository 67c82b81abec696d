// The AES-CCM contexts that the engine keeps between one-call messages must
// not hold the last caller's key: once a message is done, the kept context
// makes the counter-mode bytes of the all-zero key. This looks inside the engine
// context, so it builds against the engine's own layout.
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include "core.h"
#include "engine_fixture.h"

using namespace jemtest;

namespace {

// seal encrypts |msg| with |evp| (CCM, 16-byte tag, 12-byte nonce) under
// |key|.
Bytes seal(EVP_CIPHER_CTX* evp, const unsigned char* key, const Bytes& nonce, const Bytes& msg) {
  Bytes out(msg.size() + 16);
  int n = 0;
  if (EVP_EncryptInit_ex2(evp, nullptr, key, nonce.data(), nullptr) != 1 ||
      EVP_EncryptUpdate(evp, nullptr, &n, nullptr, static_cast<int>(msg.size())) != 1 ||
      EVP_EncryptUpdate(evp, out.data(), &n, msg.data(), static_cast<int>(msg.size())) != 1 ||
      EVP_CIPHER_CTX_ctrl(evp, EVP_CTRL_AEAD_GET_TAG, 16, out.data() + msg.size()) != 1)
    return {};
  return out;
}

// reference is libcrypto's own CCM encryption under |key|.
Bytes reference(const Bytes& key, const Bytes& nonce, const Bytes& msg) {
  EVP_CIPHER_CTX* evp = EVP_CIPHER_CTX_new();
  Bytes out;
  if (EVP_EncryptInit_ex2(evp, EVP_aes_128_ccm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(evp, EVP_CTRL_AEAD_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(evp, EVP_CTRL_AEAD_SET_TAG, 16, nullptr) == 1)
    out = seal(evp, key.data(), nonce, msg);
  EVP_CIPHER_CTX_free(evp);
  return out;
}

}  // namespace

TEST(CcmKeptContext, HoldsNoCallersKeyAfterAMessage) {
  CtxPtr c = attach(false);
  ASSERT_TRUE(c);
  const Bytes key(16, 0x6b), zero(16, 0), nonce(12, 0x24), msg(40, 0x51);
  for (bool encrypt : {true, false}) {
    Bytes sealed = reference(key, nonce, msg), out(msg.size() + 16);
    size_t n = 0;
    int r = encrypt ? JEM_AES_CCM_Encrypt(c.get(), nonce.data(), nonce.size(), key.data(), key.size(),
                                          nullptr, 0, msg.data(), msg.size(), out.data(), &n, 16)
                    : JEM_AES_CCM_Decrypt(c.get(), nonce.data(), nonce.size(), key.data(), key.size(),
                                          nullptr, 0, sealed.data(), sealed.size(), out.data(), &n, 16);
    ASSERT_EQ(r, 1);
    jem::ProvCipher* kept = c.get()->ccmReuse[0][encrypt ? 1 : 0].cipher;
    ASSERT_NE(kept, nullptr) << "the context is no longer kept";
    // Turn a kept decryption context round to encrypt one probe message
    // under the key it holds; the engine drops it afterwards, as it would
    // any context in an unknown state. The counter-mode bytes tell the key;
    // the tag of a turned-round context is no guide.
    size_t tagLen = 16;
    OSSL_PARAM tagParams[2] = {OSSL_PARAM_construct_octet_string(OSSL_CIPHER_PARAM_AEAD_TAG, nullptr, tagLen),
                               OSSL_PARAM_construct_end()};
    Bytes probe(msg.size());
    int w = 0;
    ASSERT_TRUE(kept->init(nullptr, 1, nullptr, nullptr, 0));
    ASSERT_TRUE(kept->setParams(tagParams));
    ASSERT_TRUE(kept->init(nullptr, 1, nullptr, nonce.data(), nonce.size()));
    ASSERT_TRUE(kept->update(nullptr, &w, nullptr, static_cast<int>(msg.size())));
    ASSERT_TRUE(kept->update(probe.data(), &w, msg.data(), static_cast<int>(msg.size())));
    ASSERT_EQ(w, static_cast<int>(msg.size()));
    Bytes underZero = reference(zero, nonce, msg), underKey = reference(key, nonce, msg);
    underZero.resize(msg.size());
    underKey.resize(msg.size());
    EXPECT_EQ(to_hex(probe), to_hex(underZero)) << (encrypt ? "encryption" : "decryption");
    EXPECT_NE(to_hex(probe), to_hex(underKey));
    delete kept;
    c.get()->ccmReuse[0][encrypt ? 1 : 0].cipher = nullptr;
  }
}
