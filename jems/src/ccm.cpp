// ccm.cpp: one-shot AES-CCM (NIST SP 800-38C) on libcrypto's AES-CCM.
#include "core.h"

#include <openssl/core_names.h>
#include <openssl/params.h>

#include <climits>
#include <cstring>
#include <new>

namespace jem {
namespace {

constexpr size_t kMinNonce = 7;   // SP 800-38C, A.1: 15 - q with 2 <= q <= 8
constexpr size_t kMaxNonce = 13;

// Tag lengths of SP 800-38C, A.1: 4, 6, ..., 16.
bool valid_tag_length(int t) { return t >= 4 && t <= 16 && t % 2 == 0; }

// Lease is the libcrypto context of one CCM operation: the context's kept
// one for the key size and direction when no other thread holds it, else a
// fresh one. A kept context that failed part-way is dropped, never reused in
// an unknown state.
class Lease {
 public:
  Lease(JEM_CTX* ctx, int slot, bool encrypt) : m_reuse(&ctx->ccmReuse[slot][encrypt ? 1 : 0]) {
    if (!m_reuse->busy.exchange(true, std::memory_order_acquire)) {
      if (m_reuse->cipher == nullptr) m_reuse->ivLen = m_reuse->tagLen = 0;
      else m_ready = true;
    } else {
      m_reuse = nullptr;
    }
    if (!m_ready) m_cipher = new (std::nothrow) ProvCipher();
    else m_cipher = m_reuse->cipher;
  }
  ~Lease() {
    if (m_reuse == nullptr) {
      delete m_cipher;  // wipes the key schedule
      return;
    }
    // A kept context must not hold the last caller's key schedule until the
    // next message, which may never come: it is keyed with zeros before it
    // goes back.
    static const unsigned char kNoKey[32] = {0};
    if (!m_ok || m_cipher == nullptr || !m_cipher->init(nullptr, -1, kNoKey, nullptr, 0)) {
      delete m_cipher;
      m_reuse->cipher = nullptr;
    } else {
      m_reuse->cipher = m_cipher;
    }
    m_reuse->busy.store(false, std::memory_order_release);
  }
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;

  ProvCipher* cipher() const { return m_cipher; }
  // ready is true when the context is already set up for the cipher and
  // direction, so that only the lengths that changed and the key and nonce
  // need setting.
  bool ready() const { return m_ready; }
  // lengths returns the nonce and tag lengths the context is set to (zero
  // when it is new or not kept).
  size_t ivLen() const { return m_reuse != nullptr ? m_reuse->ivLen : 0; }
  size_t tagLen() const { return m_reuse != nullptr ? m_reuse->tagLen : 0; }
  // succeeded keeps the context, set to these lengths, for the next message.
  void succeeded(size_t ivLen, size_t tagLen) {
    m_ok = true;
    if (m_reuse != nullptr) {
      m_reuse->ivLen = ivLen;
      m_reuse->tagLen = tagLen;
    }
  }

 private:
  CcmReuse* m_reuse;
  ProvCipher* m_cipher = nullptr;
  bool m_ready = false;
  bool m_ok = false;
};

int run(JEM_CTX* ctx, bool encrypt, const unsigned char* nonce, size_t nonceLen,
        const unsigned char* key, size_t keyLen, const unsigned char* aad,
        size_t aadLen, const unsigned char* in, size_t inLen, unsigned char* out,
        size_t* outLen, int tagLen, const char* func) {
  if (outLen != nullptr) *outLen = 0;
  if (!attached(ctx)) {
    err_fail(kReasonNotAttached, func, nullptr);
    return 0;
  }
  if (nonce == nullptr || key == nullptr || outLen == nullptr ||
      (aad == nullptr && aadLen != 0) || (in == nullptr && inLen != 0) ||
      // An encryption writes its tag to |out| even for an empty message.
      (out == nullptr && (inLen != 0 || encrypt))) {
    err_fail(kReasonNullArgument, func, nullptr);
    return 0;
  }
  const int slot = keyLen == 16 ? 0 : keyLen == 24 ? 1 : keyLen == 32 ? 2 : -1;
  if (slot < 0) {
    err_fail(kReasonInvalidArgument, func, "AES key must be 16, 24 or 32 bytes");
    return 0;
  }
  if (nonceLen < kMinNonce || nonceLen > kMaxNonce) {
    err_fail(kReasonInvalidArgument, func, "nonce must be 7 to 13 bytes");
    return 0;
  }
  if (!valid_tag_length(tagLen)) {
    err_fail(kReasonInvalidArgument, func, "tag must be 4, 6, ..., 16 bytes");
    return 0;
  }
  const size_t tag = static_cast<size_t>(tagLen);
  if (!encrypt && inLen < tag) {
    err_fail(kReasonInvalidArgument, func, "input shorter than the tag");
    return 0;
  }
  const size_t dataLen = encrypt ? inLen : inLen - tag;
  if (dataLen > INT_MAX || aadLen > INT_MAX) {
    err_fail(kReasonInvalidArgument, func, "input too long");
    return 0;
  }
  // With a nonce of n bytes the length field has 15 - n bytes (A.1).
  const size_t q = 15 - nonceLen;
  if (q < sizeof(size_t) && (dataLen >> (8 * q)) != 0) {
    err_fail(kReasonInvalidArgument, func, "input too long for this nonce");
    return 0;
  }
  Lease c(ctx, slot, encrypt);
  size_t ivlen = nonceLen, taglen = tag;
  // A decryption hands its expected tag with every message; the lengths are
  // set only when they change.
  OSSL_PARAM params[3];
  int p = 0;
  if (ivlen != c.ivLen()) params[p++] = OSSL_PARAM_construct_size_t(OSSL_CIPHER_PARAM_AEAD_IVLEN, &ivlen);
  if (!encrypt || taglen != c.tagLen()) {
    params[p++] = OSSL_PARAM_construct_octet_string(
        OSSL_CIPHER_PARAM_AEAD_TAG, encrypt ? nullptr : const_cast<unsigned char*>(in + dataLen), taglen);
  }
  params[p] = OSSL_PARAM_construct_end();
  int n = 0;
  ProvCipher* cipher = c.cipher();
  if (cipher == nullptr) {
    err_fail(kReasonOutOfMemory, func, nullptr);
    return 0;
  }
  bool ok = (c.ready() || cipher->init(&ctx->ccmFns[slot], encrypt ? 1 : 0, nullptr, nullptr, 0)) &&
            (p == 0 || cipher->setParams(params)) &&
            cipher->init(nullptr, encrypt ? 1 : 0, key, nonce, nonceLen) &&
            cipher->update(nullptr, &n, nullptr, static_cast<int>(dataLen)) &&
            (aadLen == 0 || cipher->update(nullptr, &n, aad, static_cast<int>(aadLen)));
  if (!ok) {
    err_from_libcrypto(func);
    return 0;
  }
  n = 0;
  // libcrypto checks the tag as part of the decryption Update and wipes its
  // output when it does not match; an empty message still runs the Update.
  unsigned char dummy[1] = {0};
  if (!cipher->update(dataLen != 0 ? out : dummy, &n, in != nullptr ? in : dummy,
                      static_cast<int>(dataLen))) {
    cleanse(out, dataLen);
    err_fail(kReasonVerifyFailed, func, encrypt ? "encryption failed" : "tag mismatch");
    return 0;
  }
  if (encrypt) {
    // The Update wrote the whole ciphertext and made the tag; CCM has no
    // final bytes, so the tag is read directly.
    if (!get_tag(*cipher, out + dataLen, tagLen)) {
      err_from_libcrypto(func);
      return 0;
    }
    *outLen = dataLen + tag;
  } else {
    *outLen = dataLen;
  }
  c.succeeded(ivlen, taglen);
  return 1;
}

}  // namespace

void release_ccm(JEM_CTX* ctx) {
  for (auto& sizes : ctx->ccmReuse) {
    for (CcmReuse& r : sizes) {
      // Released with the engine context, when no CCM call may run on it.
      delete r.cipher;  // wipes the key schedule
      r.cipher = nullptr;
    }
  }
}

}  // namespace jem

extern "C" {

JEM_EXPORT int JEM_AES_CCM_Encrypt(JEM_CTX* ctx, const unsigned char* nonce,
                                   size_t nonceLen, const unsigned char* key,
                                   size_t keyLen, const unsigned char* aad,
                                   size_t aadLen, const unsigned char* in,
                                   size_t inLen, unsigned char* out,
                                   size_t* outLen, int tagLen) {
  JEM_SCRIPTED("JEM_AES_CCM_Encrypt", s) {
    jem::script_out(s, outLen);
    return static_cast<int>(s.ret);
  }
  return jem::run(ctx, true, nonce, nonceLen, key, keyLen, aad, aadLen, in, inLen,
                  out, outLen, tagLen, "JEM_AES_CCM_Encrypt");
}

JEM_EXPORT int JEM_AES_CCM_Decrypt(JEM_CTX* ctx, const unsigned char* nonce,
                                   size_t nonceLen, const unsigned char* key,
                                   size_t keyLen, const unsigned char* aad,
                                   size_t aadLen, const unsigned char* in,
                                   size_t inLen, unsigned char* out,
                                   size_t* outLen, int tagLen) {
  JEM_SCRIPTED("JEM_AES_CCM_Decrypt", s) {
    jem::script_out(s, outLen);
    return static_cast<int>(s.ret);
  }
  return jem::run(ctx, false, nonce, nonceLen, key, keyLen, aad, aadLen, in, inLen,
                  out, outLen, tagLen, "JEM_AES_CCM_Decrypt");
}

}  // extern "C"
