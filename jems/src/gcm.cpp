// gcm.cpp: AES-GCM (NIST SP 800-38D) contexts on libcrypto's AES-GCM.
#include "core.h"

#include <openssl/core_names.h>
#include <openssl/modes.h>
#include <openssl/params.h>

#include <cstring>
#include <new>
#include <vector>

namespace {

// libcrypto's EVP GCM takes nonces of up to 128 bytes. SP 800-38D allows any
// length of at least one byte; longer nonces run on libcrypto's lower-level
// GCM functions over an AES-ECB block function.
constexpr int kMaxEvpIvLength = 128;
constexpr int kMaxKeyLength = 32;
constexpr int kBlockSize = 16;
constexpr int kMinTagLength = 4;   // SP 800-38D, 5.2.1.2 (with care)
constexpr int kRestartMessage = 2; // JEM_AES_GCM_CTRL_RESET argument bit
constexpr const char* kEcbNames[3] = {"AES-128-ECB", "AES-192-ECB", "AES-256-ECB"};

enum class Dir { kNone, kEncrypt, kDecrypt };

}  // namespace

struct jem_gcm_ctx_st {
  jem::ProvCipher evp;
  // The long-nonce path: an AES-ECB context under the same key and the GCM
  // state that runs on it. Made at the first long nonce after a key.
  EVP_CIPHER_CTX* ecb = nullptr;
  GCM128_CONTEXT* gcm128 = nullptr;
  bool longNonce = false;         // the current message runs on gcm128
  bool keyed = false;
  bool ivSet = false;
  int evpDir = 1;                 // the direction libcrypto's context is set to
  Dir msgDir = Dir::kNone;        // direction of the running message
  bool dataSeen = false;          // data (not only AAD) passed in this message
  bool finished = false;          // the message ended with a Final
  bool finishedEncrypt = false;   // ... and it was an encryption
  int evpIvLen = 0;               // the nonce length libcrypto's context is set to
  int keyLen = 0;
  int slot = 0;
  unsigned char key[kMaxKeyLength];  // kept for the long-nonce path; wiped
  std::vector<unsigned char> iv;     // the nonce of the current message
};

namespace jem {
namespace {

// ecb_block is the block function of the long-nonce path: one AES block
// through the keyed ECB context |key| (in and out may be the same block).
void ecb_block(const unsigned char in[16], unsigned char out[16], const void* key) {
  int n = 0;
  EVP_EncryptUpdate(static_cast<EVP_CIPHER_CTX*>(const_cast<void*>(key)), out, &n, in, kBlockSize);
}

void drop_long_path(JEM_AES_GCM_CTX* g) {
  if (g->gcm128 != nullptr) CRYPTO_gcm128_release(g->gcm128);  // wipes H and the state
  g->gcm128 = nullptr;
  EVP_CIPHER_CTX_free(g->ecb);
  g->ecb = nullptr;
  g->longNonce = false;
}

// long_path_ready keys the ECB context and the GCM state under the context's
// key when they are not yet made.
bool long_path_ready(JEM_CTX* ctx, JEM_AES_GCM_CTX* g, const char* func) {
  if (g->gcm128 != nullptr) return true;
  EVP_CIPHER* ecb = EVP_CIPHER_fetch(ctx->lib, kEcbNames[g->slot], propq(ctx));
  g->ecb = EVP_CIPHER_CTX_new();
  bool ok = ecb != nullptr && g->ecb != nullptr &&
            EVP_EncryptInit_ex2(g->ecb, ecb, g->key, nullptr, nullptr) &&
            EVP_CIPHER_CTX_set_padding(g->ecb, 0);
  EVP_CIPHER_free(ecb);
  if (ok) g->gcm128 = CRYPTO_gcm128_new(g->ecb, ecb_block);
  if (!ok || g->gcm128 == nullptr) {
    err_from_libcrypto(func);
    drop_long_path(g);
    return false;
  }
  return true;
}

// restart starts the current message again under the stored nonce, in
// direction |enc|.
bool restart(JEM_AES_GCM_CTX* g, int enc, const char* func) {
  if (g->longNonce) {
    CRYPTO_gcm128_setiv(g->gcm128, g->iv.data(), g->iv.size());
    return true;
  }
  if (!g->evp.init(nullptr, enc, nullptr, g->iv.data(), g->iv.size())) {
    err_from_libcrypto(func);
    return false;
  }
  g->evpDir = enc;
  return true;
}

bool need_dir(JEM_AES_GCM_CTX* g, int enc, const char* func) {
  return g->longNonce || g->evpDir == enc || restart(g, enc, func);
}

bool add_aad(JEM_AES_GCM_CTX* g, const unsigned char* aad, int aadLen) {
  if (g->longNonce) return CRYPTO_gcm128_aad(g->gcm128, aad, static_cast<size_t>(aadLen)) == 0;
  int n = 0;
  return g->evp.update(nullptr, &n, aad, aadLen);
}

bool add_data(JEM_AES_GCM_CTX* g, Dir dir, const unsigned char* in, int inLen,
              unsigned char* out, int* outLen) {
  if (g->longNonce) {
    size_t len = static_cast<size_t>(inLen);
    int rc = dir == Dir::kEncrypt ? CRYPTO_gcm128_encrypt(g->gcm128, in, out, len)
                                  : CRYPTO_gcm128_decrypt(g->gcm128, in, out, len);
    if (rc != 0) return false;
    *outLen = inLen;
    return true;
  }
  return g->evp.update(out, outLen, in, inLen);
}

int update(JEM_AES_GCM_CTX* g, Dir dir, const unsigned char* aad, int aadLen,
           const unsigned char* in, int inLen, unsigned char* out, int* outLen,
           const char* func) {
  if (outLen != nullptr) *outLen = 0;
  if (g == nullptr || outLen == nullptr || aadLen < 0 || inLen < 0 ||
      (aad == nullptr && aadLen != 0) || (in == nullptr && inLen != 0) ||
      (out == nullptr && inLen != 0)) {
    err_fail(kReasonNullArgument, func, nullptr);
    return 0;
  }
  if (!g->keyed || !g->ivSet) {
    err_fail(kReasonBadState, func, "no key or nonce");
    return 0;
  }
  if (g->finished) {
    // A finished encryption must not see a second message under its nonce;
    // a decryption may simply be run again.
    if (g->finishedEncrypt || dir == Dir::kEncrypt) {
      err_fail(kReasonBadState, func, "message finished; Init with a new nonce");
      return 0;
    }
    g->finished = false;
    g->msgDir = Dir::kNone;
    g->dataSeen = false;
    if (!restart(g, 0, func)) return 0;
  }
  if (g->msgDir != Dir::kNone && g->msgDir != dir) {
    err_fail(kReasonBadState, func, "encryption and decryption in one message");
    return 0;
  }
  const int enc = dir == Dir::kEncrypt ? 1 : 0;
  if (!need_dir(g, enc, func)) return 0;
  g->msgDir = dir;
  if (aadLen > 0) {
    if (g->dataSeen) {
      err_fail(kReasonBadState, func, "additional data after data");
      return 0;
    }
    if (!add_aad(g, aad, aadLen)) {
      err_from_libcrypto(func);
      return 0;
    }
  }
  if (inLen > 0) {
    int n = 0;
    if (!add_data(g, dir, in, inLen, out, &n)) {
      err_from_libcrypto(func);
      return 0;
    }
    g->dataSeen = true;
    *outLen = n;
  }
  return 1;
}

bool can_finish(JEM_AES_GCM_CTX* g, Dir dir, const char* func) {
  if (!g->keyed || !g->ivSet) {
    err_fail(kReasonBadState, func, "no key or nonce");
    return false;
  }
  if (g->finished && (g->finishedEncrypt || dir == Dir::kEncrypt)) {
    err_fail(kReasonBadState, func, "message finished; Init with a new nonce");
    return false;
  }
  if (g->finished) {
    // A repeated decryption Final checks the same (empty) message again.
    g->finished = false;
    g->msgDir = Dir::kNone;
    g->dataSeen = false;
    if (!restart(g, 0, func)) return false;
  }
  if (g->msgDir != Dir::kNone && g->msgDir != dir) {
    err_fail(kReasonBadState, func, "encryption and decryption in one message");
    return false;
  }
  return need_dir(g, dir == Dir::kEncrypt ? 1 : 0, func);
}

void mark_finished(JEM_AES_GCM_CTX* g, Dir dir) {
  g->finished = true;
  g->finishedEncrypt = dir == Dir::kEncrypt;
  g->msgDir = Dir::kNone;
  g->dataSeen = false;
}

}  // namespace
}  // namespace jem

using jem::err_fail;

extern "C" {

JEM_EXPORT JEM_AES_GCM_CTX* JEM_AES_GCM_CTX_new(JEM_CTX* ctx) {
  JEM_SCRIPTED("JEM_AES_GCM_CTX_new", s) { return nullptr; }
  if (!jem::attached(ctx)) {
    err_fail(jem::kReasonNotAttached, "JEM_AES_GCM_CTX_new", nullptr);
    return nullptr;
  }
  auto* g = new (std::nothrow) JEM_AES_GCM_CTX();
  if (g == nullptr) {
    err_fail(jem::kReasonOutOfMemory, "JEM_AES_GCM_CTX_new", nullptr);
    return nullptr;
  }
  return g;
}

JEM_EXPORT int JEM_AES_GCM_CTX_free(JEM_CTX* ctx, JEM_AES_GCM_CTX* g) {
  JEM_SCRIPTED("JEM_AES_GCM_CTX_free", s) { return static_cast<int>(s.ret); }
  if (g == nullptr) return 1;
  g->evp.reset();  // wipes the key schedule
  jem::drop_long_path(g);
  jem::cleanse(g->key, sizeof g->key);
  delete g;
  return 1;
}

JEM_EXPORT int JEM_AES_GCM_Init(JEM_CTX* ctx, JEM_AES_GCM_CTX* g,
                                const unsigned char* iv, int ivLen,
                                const unsigned char* key, int keyLen) {
  JEM_SCRIPTED("JEM_AES_GCM_Init", s) { return static_cast<int>(s.ret); }
  constexpr const char* kFunc = "JEM_AES_GCM_Init";
  if (g == nullptr || !jem::attached(ctx)) {
    err_fail(jem::kReasonNullArgument, kFunc, nullptr);
    return 0;
  }
  // An empty nonce would let anyone forge tags (the GHASH key leaks).
  if (iv == nullptr || ivLen < 1) {
    err_fail(jem::kReasonInvalidArgument, kFunc, "nonce must be at least 1 byte");
    return 0;
  }
  if (key != nullptr) {
    int slot = keyLen == 16 ? 0 : keyLen == 24 ? 1 : keyLen == 32 ? 2 : -1;
    if (slot < 0) {
      err_fail(jem::kReasonInvalidArgument, kFunc, "AES key must be 16, 24 or 32 bytes");
      return 0;
    }
    g->keyed = false;
    jem::drop_long_path(g);
    if (!g->evp.init(&ctx->gcmFns[slot], g->evpDir, key, nullptr, 0)) {
      jem::err_from_libcrypto(kFunc);
      return 0;
    }
    g->evpIvLen = 0;
    // A shorter key must not leave the tail of the previous one behind.
    jem::cleanse(g->key, sizeof g->key);
    std::memcpy(g->key, key, static_cast<size_t>(keyLen));
    g->keyLen = keyLen;
    g->slot = slot;
    g->keyed = true;
  } else if (keyLen != 0) {
    err_fail(jem::kReasonInvalidArgument, kFunc, "key length without key");
    return 0;
  } else if (!g->keyed) {
    err_fail(jem::kReasonBadState, kFunc, "no key yet");
    return 0;
  }
  g->ivSet = false;
  // The nonce is kept in the storage of the previous one, so a message costs
  // no allocation; until ivSet is back, the old content means nothing.
  try {
    g->iv.assign(iv, iv + ivLen);
  } catch (const std::bad_alloc&) {
    err_fail(jem::kReasonOutOfMemory, kFunc, nullptr);
    return 0;
  }
  if (ivLen > kMaxEvpIvLength) {
    if (!jem::long_path_ready(ctx, g, kFunc)) return 0;
    CRYPTO_gcm128_setiv(g->gcm128, g->iv.data(), g->iv.size());
    g->longNonce = true;
  } else {
    size_t len = static_cast<size_t>(ivLen);
    OSSL_PARAM params[2] = {
        OSSL_PARAM_construct_size_t(OSSL_CIPHER_PARAM_AEAD_IVLEN, &len),
        OSSL_PARAM_construct_end()};
    if (ivLen != g->evpIvLen && !g->evp.setParams(params)) {
      jem::err_from_libcrypto(kFunc);
      return 0;
    }
    g->evpIvLen = ivLen;
    if (!g->evp.init(nullptr, g->evpDir, nullptr, iv, len)) {
      jem::err_from_libcrypto(kFunc);
      return 0;
    }
    g->longNonce = false;
  }
  g->ivSet = true;
  g->finished = false;
  g->msgDir = Dir::kNone;
  g->dataSeen = false;
  return 1;
}

JEM_EXPORT int JEM_AES_GCM_CTX_ctrl(JEM_CTX* ctx, JEM_AES_GCM_CTX* g, int type,
                                    int arg, void* ptr) {
  JEM_SCRIPTED("JEM_AES_GCM_CTX_ctrl", s) { return static_cast<int>(s.ret); }
  constexpr const char* kFunc = "JEM_AES_GCM_CTX_ctrl";
  if (g == nullptr) {
    err_fail(jem::kReasonNullArgument, kFunc, nullptr);
    return 0;
  }
  if (type != JEM_AES_GCM_CTRL_RESET || (arg & ~kRestartMessage) != 0) {
    err_fail(jem::kReasonUnsupported, kFunc, "unknown control");
    return 0;
  }
  if ((arg & kRestartMessage) != 0 && g->ivSet && !g->finished &&
      g->msgDir != Dir::kNone) {
    // Only a message that has not produced anything can start over.
    if (g->dataSeen) {
      err_fail(jem::kReasonBadState, kFunc, "message under way");
      return 0;
    }
    if (!jem::restart(g, g->evpDir, kFunc)) return 0;
    g->msgDir = Dir::kNone;
  }
  return 1;
}

JEM_EXPORT int JEM_AES_GCM_EncryptUpdate(JEM_CTX* ctx, JEM_AES_GCM_CTX* g,
                                         const unsigned char* aad, int aadLen,
                                         const unsigned char* in, int inLen,
                                         unsigned char* out, int* outLen) {
  JEM_SCRIPTED("JEM_AES_GCM_EncryptUpdate", s) {
    jem::script_out(s, outLen);
    return static_cast<int>(s.ret);
  }
  return jem::update(g, Dir::kEncrypt, aad, aadLen, in, inLen, out, outLen,
                     "JEM_AES_GCM_EncryptUpdate");
}

JEM_EXPORT int JEM_AES_GCM_DecryptUpdate(JEM_CTX* ctx, JEM_AES_GCM_CTX* g,
                                         const unsigned char* aad, int aadLen,
                                         const unsigned char* in, int inLen,
                                         unsigned char* out, int* outLen) {
  JEM_SCRIPTED("JEM_AES_GCM_DecryptUpdate", s) {
    jem::script_out(s, outLen);
    return static_cast<int>(s.ret);
  }
  return jem::update(g, Dir::kDecrypt, aad, aadLen, in, inLen, out, outLen,
                     "JEM_AES_GCM_DecryptUpdate");
}

JEM_EXPORT int JEM_AES_GCM_EncryptFinal(JEM_CTX* ctx, JEM_AES_GCM_CTX* g,
                                        unsigned char* out, int* outLen,
                                        unsigned char* tag) {
  JEM_SCRIPTED("JEM_AES_GCM_EncryptFinal", s) {
    jem::script_out(s, outLen);
    return static_cast<int>(s.ret);
  }
  constexpr const char* kFunc = "JEM_AES_GCM_EncryptFinal";
  if (outLen != nullptr) *outLen = 0;
  if (g == nullptr || out == nullptr || outLen == nullptr || tag == nullptr) {
    err_fail(jem::kReasonNullArgument, kFunc, nullptr);
    return 0;
  }
  if (!jem::can_finish(g, Dir::kEncrypt, kFunc)) return 0;
  int n = 0;
  if (g->longNonce) {
    CRYPTO_gcm128_tag(g->gcm128, tag, JEM_AES_GCM_TAG_SIZE);
  } else if (!g->evp.final(out, &n) || !jem::get_tag(g->evp, tag, JEM_AES_GCM_TAG_SIZE)) {
    jem::err_from_libcrypto(kFunc);
    return 0;
  }
  *outLen = n;
  jem::mark_finished(g, Dir::kEncrypt);
  return 1;
}

JEM_EXPORT int JEM_AES_GCM_DecryptFinal(JEM_CTX* ctx, JEM_AES_GCM_CTX* g,
                                        unsigned char* out, int* outLen,
                                        const unsigned char* tag, int tagLen) {
  JEM_SCRIPTED("JEM_AES_GCM_DecryptFinal", s) {
    jem::script_out(s, outLen);
    return static_cast<int>(s.ret);
  }
  constexpr const char* kFunc = "JEM_AES_GCM_DecryptFinal";
  if (outLen != nullptr) *outLen = 0;
  if (g == nullptr || out == nullptr || outLen == nullptr || tag == nullptr) {
    err_fail(jem::kReasonNullArgument, kFunc, nullptr);
    return 0;
  }
  if (tagLen < kMinTagLength || tagLen > JEM_AES_GCM_TAG_SIZE) {
    err_fail(jem::kReasonInvalidArgument, kFunc, "tag must be 4 to 16 bytes");
    return 0;
  }
  if (!jem::can_finish(g, Dir::kDecrypt, kFunc)) return 0;
  int n = 0;
  bool ok;
  if (g->longNonce) {
    // CRYPTO_gcm128_finish compares in constant time, like the EVP path.
    ok = CRYPTO_gcm128_finish(g->gcm128, tag, static_cast<size_t>(tagLen)) == 0;
  } else {
    if (!jem::set_tag(g->evp, tag, tagLen)) {
      jem::err_from_libcrypto(kFunc);
      return 0;
    }
    // libcrypto compares the tag in constant time.
    ok = g->evp.final(out, &n);
  }
  jem::mark_finished(g, Dir::kDecrypt);
  if (!ok) {
    jem::err_from_libcrypto(kFunc);
    return 0;
  }
  *outLen = n;
  return 1;
}

}  // extern "C"
