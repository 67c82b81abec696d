// cipher.cpp: cipher descriptors and cipher contexts (CBC, RC4,
// ChaCha20-Poly1305 on libcrypto's cipher implementations).
#include "core.h"

#include <openssl/core_names.h>
#include <openssl/params.h>
#include <openssl/err.h>

#include <cstring>
#include <new>

struct jem_cipher_ctx_st {
  jem::ProvCipher evp;
  const jem_cipher_st* cipher = nullptr;  // the cipher of the last Init
  size_t ivLen = 0;  // the nonce length the cipher is set to
  // Whether libcrypto's context holds a starting IV of this cipher. Its CBC
  // goes back to that IV at an Init without one, but one never given leaves
  // the last message's final ciphertext block in place of the IV; such an
  // Init is handed the all-zero IV a fresh context starts from.
  bool ivSet = false;
  // Input bytes taken but not yet written out (a partial block, or the block
  // a padded decryption holds back), so that callers can be told the most
  // the next call writes.
  long long held = 0;
  // AEAD message state since the last Init: a decryption Final needs the
  // full expected tag, and a tag is handed out only after the encryption's
  // Final.
  bool encrypting = false;
  bool tagSet = false;
  bool encryptFinished = false;
  // An AEAD Final ran: libcrypto's context would take a further Update as
  // the start of another message under the same key and nonce.
  bool aeadFinished = false;
  // The padding switch libcrypto's context holds (-1: its default, unknown
  // here); a message restarted under the same cipher keeps it.
  int padding = -1;
  // The key libcrypto's context is keyed with, kept for the AEAD cipher
  // only: a new message under the same key then sets just the nonce, which
  // restarts the whole message state. Wiped when the context lets it go.
  unsigned char key[32];
  int keyLen = 0;  // 0: no key kept
};

namespace jem {
namespace {

constexpr int kAeadFullTagLength = 16;  // Poly1305

struct CipherDesc {
  CipherId id;
  const char* name;
  bool fipsAllowed;
};

constexpr CipherDesc kCipherDescs[kCipherCount] = {
    {kDesCbc, "DES-CBC", false},
    {kDesEdeCbc, "DES-EDE-CBC", false},
    {kDesEde3Cbc, "DES-EDE3-CBC", true},
    {kRc2_40Cbc, "RC2-40-CBC", false},
    {kRc2_64Cbc, "RC2-64-CBC", false},
    {kRc2Cbc, "RC2-CBC", false},
    {kRc4_40, "RC4-40", false},
    {kRc4, "RC4", false},
    {kAes128Cbc, "AES-128-CBC", true},
    {kAes192Cbc, "AES-192-CBC", true},
    {kAes256Cbc, "AES-256-CBC", true},
    {kChaCha20Poly1305, "ChaCha20-Poly1305", false},
};

constexpr const char* kGcmNames[3] = {"AES-128-GCM", "AES-192-GCM", "AES-256-GCM"};
constexpr const char* kCcmNames[3] = {"AES-128-CCM", "AES-192-CCM", "AES-256-CCM"};

EVP_CIPHER* fetch(JEM_CTX* ctx, const char* name) {
  EVP_CIPHER* c = EVP_CIPHER_fetch(ctx->lib, name, propq(ctx));
  if (c == nullptr) err_from_libcrypto("JEM_Attach");
  return c;
}

// same_key compares two keys in time that does not depend on where they
// differ.
bool same_key(const unsigned char* a, const unsigned char* b, int len) {
  unsigned char diff = 0;
  for (int i = 0; i < len; ++i) diff = static_cast<unsigned char>(diff | (a[i] ^ b[i]));
  return diff == 0;
}

void forget_key(JEM_EVP_CIPHER_CTX* c) {
  if (c->keyLen > 0) cleanse(c->key, sizeof c->key);
  c->keyLen = 0;
}

int init(JEM_CTX* ctx, JEM_EVP_CIPHER_CTX* c, const JEM_EVP_CIPHER* cipher,
         const unsigned char* key, const unsigned char* iv, int enc,
         const char* func) {
  if (c == nullptr) {
    err_fail(kReasonNullArgument, func, "null context");
    return 0;
  }
  if (cipher == nullptr && c->cipher == nullptr) {
    err_fail(kReasonNullArgument, func, "no cipher");
    return 0;
  }
  // The same cipher again keeps libcrypto's context and only rekeys it.
  const jem::CipherFns* fresh =
      (cipher == nullptr || cipher == c->cipher) ? nullptr : &cipher->fns;
  if (fresh != nullptr) {
    c->padding = -1;  // a new cipher starts from its defaults
    c->ivLen = cipher->fns.ivLen;
    c->ivSet = false;
  }
  const jem_cipher_st* next = cipher != nullptr ? cipher : c->cipher;
  static const unsigned char kZeroIv[EVP_MAX_IV_LENGTH] = {0};
  if (iv == nullptr && !next->aead && !c->ivSet && c->ivLen > 0 && c->ivLen <= sizeof kZeroIv) {
    iv = kZeroIv;
  }
  // An AEAD message under the key already set needs only its nonce; other
  // ciphers rekey (a stream cipher's state is its key schedule).
  const unsigned char* rekey = key;
  if (fresh == nullptr && key != nullptr && iv != nullptr && next->aead && c->keyLen > 0 &&
      c->keyLen == next->keyLength && same_key(c->key, key, c->keyLen)) {
    rekey = nullptr;
  }
  if (rekey != nullptr || fresh != nullptr) forget_key(c);
  if (!c->evp.init(fresh, enc, rekey, iv, c->ivLen)) {
    c->padding = -1;
    c->ivSet = false;
    forget_key(c);
    err_from_libcrypto(func);
    return 0;
  }
  if (rekey != nullptr && next->aead && next->keyLength > 0 &&
      next->keyLength <= static_cast<int>(sizeof c->key)) {
    std::memcpy(c->key, rekey, static_cast<size_t>(next->keyLength));
    c->keyLen = next->keyLength;
  }
  if (cipher != nullptr) c->cipher = cipher;
  if (iv != nullptr) c->ivSet = true;
  c->held = 0;
  c->encrypting = enc != 0;
  c->tagSet = false;
  c->encryptFinished = false;
  c->aeadFinished = false;
  return 1;
}

// same_direction refuses an encryption call on a context set up to decrypt
// and the other way round, as libcrypto's EVP calls do.
bool same_direction(const JEM_EVP_CIPHER_CTX* c, bool enc, const char* func) {
  if (c->encrypting == enc) return true;
  err_fail(kReasonBadState, func, enc ? "context set up to decrypt" : "context set up to encrypt");
  return false;
}

int update(JEM_EVP_CIPHER_CTX* c, bool enc, unsigned char* out, int* outLen,
           const unsigned char* in, int inLen, const char* func) {
  if (outLen != nullptr) *outLen = 0;
  if (c == nullptr || outLen == nullptr || inLen < 0 ||
      (in == nullptr && inLen != 0)) {
    err_fail(kReasonNullArgument, func, nullptr);
    return 0;
  }
  if (c->cipher == nullptr) {
    err_fail(kReasonBadState, func, "no Init");
    return 0;
  }
  if (out == nullptr && !c->cipher->aead) {
    err_fail(kReasonNullArgument, func, "null output");
    return 0;
  }
  if (!same_direction(c, enc, func)) return 0;
  if (c->cipher->aead && c->aeadFinished) {
    err_fail(kReasonBadState, func, "message finished; Init with a new nonce");
    return 0;
  }
  if (!c->evp.update(out, outLen, in, inLen)) {
    *outLen = 0;
    err_from_libcrypto(func);
    return 0;
  }
  if (out != nullptr) c->held += static_cast<long long>(inLen) - *outLen;
  return 1;
}

int final(JEM_EVP_CIPHER_CTX* c, bool enc, unsigned char* out, int* outLen,
          const char* func) {
  if (outLen != nullptr) *outLen = 0;
  if (c == nullptr || out == nullptr || outLen == nullptr) {
    err_fail(kReasonNullArgument, func, nullptr);
    return 0;
  }
  if (c->cipher == nullptr) {
    err_fail(kReasonBadState, func, "no Init");
    return 0;
  }
  if (!same_direction(c, enc, func)) return 0;
  c->held = 0;
  if (c->cipher->aead && !c->encrypting && !c->tagSet) {
    // Without an expected tag there is nothing to verify the message against.
    err_fail(kReasonBadState, func, "no tag set");
    return 0;
  }
  const bool done = c->evp.final(out, outLen);
  if (c->cipher->aead) c->aeadFinished = true;
  if (!done) {
    *outLen = 0;
    err_from_libcrypto(func);
    return 0;
  }
  if (c->encrypting) c->encryptFinished = true;
  return 1;
}

}  // namespace

bool get_tag(ProvCipher& c, unsigned char* tag, int len) {
  if (len <= 0) return false;
  OSSL_PARAM params[2] = {
      OSSL_PARAM_construct_octet_string(OSSL_CIPHER_PARAM_AEAD_TAG, tag, static_cast<size_t>(len)),
      OSSL_PARAM_construct_end()};
  return c.getParams(params);
}

bool set_tag(ProvCipher& c, const unsigned char* tag, int len) {
  if (len <= 0) return false;
  OSSL_PARAM params[2] = {
      OSSL_PARAM_construct_octet_string(OSSL_CIPHER_PARAM_AEAD_TAG, const_cast<unsigned char*>(tag),
                                        static_cast<size_t>(len)),
      OSSL_PARAM_construct_end()};
  return c.setParams(params);
}

bool setup_ciphers(JEM_CTX* ctx) {
  for (const auto& desc : kCipherDescs) {
    jem_cipher_st& d = ctx->ciphers[desc.id];
    d.name = desc.name;
    if (ctx->fipsMode && !desc.fipsAllowed) continue;  // refused: not found
    EVP_CIPHER* c = fetch(ctx, desc.name);
    if (c == nullptr) return false;
    d.evp = c;
    if (!resolve_cipher(c, &d.fns, "JEM_Attach")) return false;
    d.keyLength = EVP_CIPHER_get_key_length(c);
    d.ivLength = EVP_CIPHER_get_iv_length(c);
    d.blockSize = EVP_CIPHER_get_block_size(c);
    d.aead = (EVP_CIPHER_get_flags(c) & EVP_CIPH_FLAG_AEAD_CIPHER) != 0;
    d.available = true;
  }
  for (int i = 0; i < 3; ++i) {
    if ((ctx->gcm[i] = fetch(ctx, kGcmNames[i])) == nullptr ||
        !resolve_cipher(ctx->gcm[i], &ctx->gcmFns[i], "JEM_Attach"))
      return false;
    if ((ctx->ccm[i] = fetch(ctx, kCcmNames[i])) == nullptr ||
        !resolve_cipher(ctx->ccm[i], &ctx->ccmFns[i], "JEM_Attach"))
      return false;
  }
  return true;
}

}  // namespace jem

using jem::err_fail;

extern "C" {

JEM_EXPORT const JEM_EVP_CIPHER* JEM_EVP_get_cipherbyname(JEM_CTX* ctx,
                                                          const char* name) {
  JEM_SCRIPTED("JEM_EVP_get_cipherbyname", s) { return nullptr; }
  if (!jem::attached(ctx)) {
    err_fail(jem::kReasonNotAttached, "JEM_EVP_get_cipherbyname", nullptr);
    return nullptr;
  }
  if (name == nullptr) return nullptr;
  for (const auto& desc : jem::kCipherDescs) {
    if (jem::ascii_iequal(desc.name, name)) {
      const jem_cipher_st& d = ctx->ciphers[desc.id];
      return d.available ? &d : nullptr;
    }
  }
  return nullptr;
}

JEM_EXPORT int JEM_EVP_CIPHER_key_length(JEM_CTX* ctx, const JEM_EVP_CIPHER* cipher) {
  if (cipher == nullptr) {
    err_fail(jem::kReasonNullArgument, "JEM_EVP_CIPHER_key_length", nullptr);
    return -1;
  }
  return cipher->keyLength;
}

JEM_EXPORT int JEM_EVP_CIPHER_iv_length(JEM_CTX* ctx, const JEM_EVP_CIPHER* cipher) {
  if (cipher == nullptr) {
    err_fail(jem::kReasonNullArgument, "JEM_EVP_CIPHER_iv_length", nullptr);
    return -1;
  }
  return cipher->ivLength;
}

JEM_EXPORT int JEM_EVP_CIPHER_block_size(JEM_CTX* ctx, const JEM_EVP_CIPHER* cipher) {
  if (cipher == nullptr) {
    err_fail(jem::kReasonNullArgument, "JEM_EVP_CIPHER_block_size", nullptr);
    return -1;
  }
  return cipher->blockSize;
}

JEM_EXPORT JEM_EVP_CIPHER_CTX* JEM_EVP_CIPHER_CTX_new(JEM_CTX* ctx) {
  JEM_SCRIPTED("JEM_EVP_CIPHER_CTX_new", s) { return nullptr; }
  auto* c = new (std::nothrow) JEM_EVP_CIPHER_CTX();
  if (c == nullptr) {
    err_fail(jem::kReasonOutOfMemory, "JEM_EVP_CIPHER_CTX_new", nullptr);
    return nullptr;
  }
  return c;
}

JEM_EXPORT int JEM_EVP_CIPHER_CTX_init(JEM_CTX* ctx, JEM_EVP_CIPHER_CTX* c) {
  JEM_SCRIPTED("JEM_EVP_CIPHER_CTX_init", s) { return static_cast<int>(s.ret); }
  if (c == nullptr) {
    err_fail(jem::kReasonNullArgument, "JEM_EVP_CIPHER_CTX_init", nullptr);
    return 0;
  }
  return 1;
}

JEM_EXPORT int JEM_EVP_CIPHER_CTX_cleanup(JEM_CTX* ctx, JEM_EVP_CIPHER_CTX* c) {
  JEM_SCRIPTED("JEM_EVP_CIPHER_CTX_cleanup", s) { return static_cast<int>(s.ret); }
  if (c == nullptr) {
    err_fail(jem::kReasonNullArgument, "JEM_EVP_CIPHER_CTX_cleanup", nullptr);
    return 0;
  }
  // libcrypto wipes the key schedule when it releases the cipher state.
  c->evp.reset();
  jem::forget_key(c);
  c->cipher = nullptr;
  c->padding = -1;
  c->ivSet = false;
  c->tagSet = false;
  c->encryptFinished = false;
  c->aeadFinished = false;
  return 1;
}

JEM_EXPORT void JEM_EVP_CIPHER_CTX_free(JEM_CTX* ctx, JEM_EVP_CIPHER_CTX* c) {
  JEM_SCRIPTED("JEM_EVP_CIPHER_CTX_free", s) { return; }
  if (c == nullptr) return;
  c->evp.reset();
  jem::forget_key(c);
  delete c;
}

JEM_EXPORT int JEM_EVP_CIPHER_CTX_set_padding(JEM_CTX* ctx, JEM_EVP_CIPHER_CTX* c,
                                              int pad) {
  JEM_SCRIPTED("JEM_EVP_CIPHER_CTX_set_padding", s) { return static_cast<int>(s.ret); }
  if (c == nullptr) {
    err_fail(jem::kReasonNullArgument, "JEM_EVP_CIPHER_CTX_set_padding", nullptr);
    return 0;
  }
  const int want = pad != 0 ? 1 : 0;
  // Setting the same switch again costs libcrypto a parameter search per
  // message; the context already holds it.
  if (c->cipher != nullptr && c->padding == want) return 1;
  if (!c->evp.setPadding(want != 0)) {
    c->padding = -1;
    jem::err_from_libcrypto("JEM_EVP_CIPHER_CTX_set_padding");
    return 0;
  }
  c->padding = c->cipher != nullptr ? want : -1;
  return 1;
}

JEM_EXPORT int JEM_EVP_CIPHER_CTX_ctrl(JEM_CTX* ctx, JEM_EVP_CIPHER_CTX* c, int type,
                                       int arg, void* ptr) {
  JEM_SCRIPTED("JEM_EVP_CIPHER_CTX_ctrl", s) { return static_cast<int>(s.ret); }
  if (c == nullptr) {
    err_fail(jem::kReasonNullArgument, "JEM_EVP_CIPHER_CTX_ctrl", nullptr);
    return 0;
  }
  if (type != JEM_EVP_CTRL_AEAD_GET_TAG && type != JEM_EVP_CTRL_AEAD_SET_TAG &&
      type != JEM_EVP_CTRL_AEAD_SET_IVLEN) {
    err_fail(jem::kReasonUnsupported, "JEM_EVP_CIPHER_CTX_ctrl", "unknown control");
    return 0;
  }
  if (c->cipher == nullptr || !c->cipher->aead) {
    err_fail(jem::kReasonBadState, "JEM_EVP_CIPHER_CTX_ctrl", "no AEAD cipher");
    return 0;
  }
  if ((type != JEM_EVP_CTRL_AEAD_SET_IVLEN && ptr == nullptr) || arg <= 0) {
    err_fail(jem::kReasonInvalidArgument, "JEM_EVP_CIPHER_CTX_ctrl", nullptr);
    return 0;
  }
  if (type == JEM_EVP_CTRL_AEAD_GET_TAG && (!c->encrypting || !c->encryptFinished)) {
    // Before the Final the tag is not computed; it would be stale or zero.
    err_fail(jem::kReasonBadState, "JEM_EVP_CIPHER_CTX_ctrl", "encryption not finished");
    return 0;
  }
  if (type == JEM_EVP_CTRL_AEAD_SET_TAG && c->encrypting) {
    err_fail(jem::kReasonBadState, "JEM_EVP_CIPHER_CTX_ctrl", "tag set on an encryption");
    return 0;
  }
  // The engine's control numbers are libcrypto's; the tag goes as a cipher
  // parameter, as libcrypto would translate it.
  unsigned char* bytes = static_cast<unsigned char*>(ptr);
  size_t ivLen = static_cast<size_t>(arg);
  OSSL_PARAM ivParams[2] = {OSSL_PARAM_construct_size_t(OSSL_CIPHER_PARAM_AEAD_IVLEN, &ivLen),
                            OSSL_PARAM_construct_end()};
  const bool done = type == JEM_EVP_CTRL_AEAD_GET_TAG   ? jem::get_tag(c->evp, bytes, arg)
                    : type == JEM_EVP_CTRL_AEAD_SET_TAG ? jem::set_tag(c->evp, bytes, arg)
                                                        : c->evp.setParams(ivParams);
  if (!done) {
    jem::err_from_libcrypto("JEM_EVP_CIPHER_CTX_ctrl");
    return 0;
  }
  // A shorter expected tag would weaken the check, so only the full one
  // lets the decryption Final run.
  if (type == JEM_EVP_CTRL_AEAD_SET_TAG) c->tagSet = arg == jem::kAeadFullTagLength;
  if (type == JEM_EVP_CTRL_AEAD_SET_IVLEN) c->ivLen = ivLen;
  return 1;
}

JEM_EXPORT long long JEM_EVP_CIPHER_CTX_max_output(JEM_CTX* ctx, const JEM_EVP_CIPHER_CTX* c,
                                                 long long inLen) {
  if (c == nullptr || c->cipher == nullptr) return -1;
  const long long block = c->cipher->blockSize > 0 ? c->cipher->blockSize : 1;
  if (inLen < 0) return block;
  // Whole blocks of what is held and what comes; a padded decryption may
  // hold the last of them back, which only makes it write less.
  const long long total = c->held + inLen;
  // The block sizes are powers of two; a mask spares a division per call.
  if ((block & (block - 1)) == 0) return total & ~(block - 1);
  return total / block * block;
}

JEM_EXPORT int JEM_EVP_EncryptInit(JEM_CTX* ctx, JEM_EVP_CIPHER_CTX* c,
                                   const JEM_EVP_CIPHER* cipher,
                                   const unsigned char* key, const unsigned char* iv) {
  JEM_SCRIPTED("JEM_EVP_EncryptInit", s) { return static_cast<int>(s.ret); }
  return jem::init(ctx, c, cipher, key, iv, 1, "JEM_EVP_EncryptInit");
}

JEM_EXPORT int JEM_EVP_DecryptInit(JEM_CTX* ctx, JEM_EVP_CIPHER_CTX* c,
                                   const JEM_EVP_CIPHER* cipher,
                                   const unsigned char* key, const unsigned char* iv) {
  JEM_SCRIPTED("JEM_EVP_DecryptInit", s) { return static_cast<int>(s.ret); }
  return jem::init(ctx, c, cipher, key, iv, 0, "JEM_EVP_DecryptInit");
}

JEM_EXPORT int JEM_EVP_EncryptUpdate(JEM_CTX* ctx, JEM_EVP_CIPHER_CTX* c,
                                     unsigned char* out, int* outLen,
                                     const unsigned char* in, int inLen) {
  JEM_SCRIPTED("JEM_EVP_EncryptUpdate", s) {
    jem::script_out(s, outLen);
    return static_cast<int>(s.ret);
  }
  return jem::update(c, true, out, outLen, in, inLen, "JEM_EVP_EncryptUpdate");
}

JEM_EXPORT int JEM_EVP_DecryptUpdate(JEM_CTX* ctx, JEM_EVP_CIPHER_CTX* c,
                                     unsigned char* out, int* outLen,
                                     const unsigned char* in, int inLen) {
  JEM_SCRIPTED("JEM_EVP_DecryptUpdate", s) {
    jem::script_out(s, outLen);
    return static_cast<int>(s.ret);
  }
  return jem::update(c, false, out, outLen, in, inLen, "JEM_EVP_DecryptUpdate");
}

JEM_EXPORT int JEM_EVP_EncryptFinal(JEM_CTX* ctx, JEM_EVP_CIPHER_CTX* c,
                                    unsigned char* out, int* outLen) {
  JEM_SCRIPTED("JEM_EVP_EncryptFinal", s) {
    jem::script_out(s, outLen);
    return static_cast<int>(s.ret);
  }
  return jem::final(c, true, out, outLen, "JEM_EVP_EncryptFinal");
}

JEM_EXPORT int JEM_EVP_DecryptFinal(JEM_CTX* ctx, JEM_EVP_CIPHER_CTX* c,
                                    unsigned char* out, int* outLen) {
  JEM_SCRIPTED("JEM_EVP_DecryptFinal", s) {
    jem::script_out(s, outLen);
    return static_cast<int>(s.ret);
  }
  return jem::final(c, false, out, outLen, "JEM_EVP_DecryptFinal");
}

}  // extern "C"
