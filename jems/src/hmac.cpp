// hmac.cpp: HMAC (RFC 2104) contexts: libcrypto's HMAC for the digests it
// has, the engine's own construction over MD2.
#include "core.h"
#include "hmac_internal.h"
#include "md2.h"

#include <openssl/core_names.h>
#include <openssl/params.h>

#include <cstring>
#include <new>
#include <vector>

struct jem_hmac_ctx_st {
  EVP_MAC_CTX* mac = nullptr;
  const jem_md_st* md = nullptr;    // digest of the last Init
  const jem_md_st* macMd = nullptr; // digest |mac| is set up for
  // HMAC-MD2: the keyed inner and outer states, kept for restarts, and the
  // running message.
  jem::Md2 innerStart, outerStart, inner;
  bool keyed = false;
  bool running = false;  // between an Init and its Final
  // The key libcrypto holds, so that a message under the same key skips
  // re-keying (two compression calls, most of the cost of a short MAC).
  std::vector<unsigned char> key;
};

namespace jem {
namespace {

constexpr unsigned char kIpad = 0x36;
constexpr unsigned char kOpad = 0x5c;
// EVP_MAC_init takes a null key as "keep the key": an empty key is passed
// as a pointer to this instead.
constexpr unsigned char kEmptyKey[1] = {0};

void md2_key(JEM_HMAC_CTX* h, const unsigned char* key, size_t keyLen) {
  unsigned char k[kMd2BlockSize] = {0};
  if (keyLen > kMd2BlockSize) {
    Md2 m;
    m.init();
    m.update(key, keyLen);
    m.final(k);  // 16 bytes: exactly one block
  } else if (keyLen != 0) {
    std::memcpy(k, key, keyLen);
  }
  unsigned char pad[kMd2BlockSize];
  for (size_t i = 0; i < kMd2BlockSize; ++i) pad[i] = k[i] ^ kIpad;
  h->innerStart.init();
  h->innerStart.update(pad, sizeof pad);
  for (size_t i = 0; i < kMd2BlockSize; ++i) pad[i] = k[i] ^ kOpad;
  h->outerStart.init();
  h->outerStart.update(pad, sizeof pad);
  cleanse(k, sizeof k);
  cleanse(pad, sizeof pad);
}

void forget_key(JEM_HMAC_CTX* h) {
  cleanse(h->key.data(), h->key.size());
  h->key.clear();
}

}  // namespace

int hmac_init(JEM_CTX* ctx, JEM_HMAC_CTX* h, const void* key, int keyLen,
              const JEM_EVP_MD* md, const char* func) {
  if (h == nullptr || keyLen < 0 || (key == nullptr && keyLen != 0)) {
    err_fail(kReasonNullArgument, func, nullptr);
    return 0;
  }
  const bool restart = key == nullptr && md == nullptr;
  if (restart) {
    if (!h->keyed) {
      err_fail(kReasonBadState, func, "no key yet");
      return 0;
    }
    md = h->md;
  }
  if (md == nullptr || !md->available) {
    err_fail(kReasonNullArgument, func, "no digest");
    return 0;
  }
  const auto* k = static_cast<const unsigned char*>(key);
  if (md->md2) {
    if (!restart) md2_key(h, k, static_cast<size_t>(keyLen));
    h->inner = h->innerStart;
  } else {
    // Only a change of digest reaches libcrypto's parameter path: even an
    // empty parameter list costs a restart a pass through it, a large part
    // of a short MAC.
    OSSL_PARAM params[2] = {OSSL_PARAM_END, OSSL_PARAM_END};
    const bool newDigest = h->macMd != md;
    if (newDigest)
      params[0] = OSSL_PARAM_construct_utf8_string(
          OSSL_MAC_PARAM_DIGEST, const_cast<char*>(md->name), 0);
    if (!restart && k == nullptr) k = kEmptyKey;
    const size_t len = static_cast<size_t>(keyLen);
    const bool sameKey = !restart && h->keyed && h->macMd == md && h->key.size() == len &&
                         CRYPTO_memcmp(h->key.data(), k, len) == 0;
    const bool rekey = !restart && !sameKey;
    if (!EVP_MAC_init(h->mac, rekey ? k : nullptr, rekey ? len : 0, newDigest ? params : nullptr)) {
      h->macMd = nullptr;
      h->keyed = false;
      forget_key(h);
      err_from_libcrypto(func);
      return 0;
    }
    if (rekey) {
      forget_key(h);
      h->key.assign(k, k + len);
    }
    h->macMd = md;
  }
  h->md = md;
  h->keyed = true;
  h->running = true;
  return 1;
}

int hmac_update(JEM_HMAC_CTX* h, const unsigned char* data, size_t len,
                const char* func) {
  if (h == nullptr || !h->running || (data == nullptr && len != 0)) {
    err_fail(kReasonBadState, func, nullptr);
    return 0;
  }
  if (h->md->md2) {
    h->inner.update(data, len);
    return 1;
  }
  if (!EVP_MAC_update(h->mac, data, len)) {
    err_from_libcrypto(func);
    return 0;
  }
  return 1;
}

int hmac_final(JEM_HMAC_CTX* h, unsigned char* out, unsigned int* outLen,
               const char* func) {
  if (outLen != nullptr) *outLen = 0;
  if (h == nullptr || !h->running || out == nullptr || outLen == nullptr) {
    err_fail(kReasonBadState, func, nullptr);
    return 0;
  }
  h->running = false;
  if (h->md->md2) {
    unsigned char ih[kMd2DigestSize];
    h->inner.final(ih);
    Md2 outer = h->outerStart;
    outer.update(ih, sizeof ih);
    outer.final(out);
    cleanse(ih, sizeof ih);
    *outLen = static_cast<unsigned>(kMd2DigestSize);
    return 1;
  }
  size_t n = 0;
  if (!EVP_MAC_final(h->mac, out, &n, static_cast<size_t>(h->md->size))) {
    err_from_libcrypto(func);
    return 0;
  }
  *outLen = static_cast<unsigned>(n);
  return 1;
}

JEM_HMAC_CTX* hmac_new(JEM_CTX* ctx, const char* func) {
  if (!attached(ctx)) {
    err_fail(kReasonNotAttached, func, nullptr);
    return nullptr;
  }
  auto* h = new (std::nothrow) JEM_HMAC_CTX();
  if (h == nullptr || (h->mac = EVP_MAC_CTX_new(ctx->hmac)) == nullptr) {
    delete h;
    err_fail(kReasonOutOfMemory, func, nullptr);
    return nullptr;
  }
  return h;
}

void hmac_free(JEM_HMAC_CTX* h) {
  if (h == nullptr) return;
  EVP_MAC_CTX_free(h->mac);  // libcrypto wipes the key it holds
  forget_key(h);
  h->innerStart.wipe();
  h->outerStart.wipe();
  h->inner.wipe();
  delete h;
}

bool setup_hmac(JEM_CTX* ctx) {
  ctx->hmac = EVP_MAC_fetch(ctx->lib, OSSL_MAC_NAME_HMAC, propq(ctx));
  if (ctx->hmac == nullptr) {
    err_from_libcrypto("JEM_Attach");
    return false;
  }
  return true;
}

}  // namespace jem

extern "C" {

JEM_EXPORT JEM_HMAC_CTX* JEM_HMAC_CTX_new(JEM_CTX* ctx) {
  JEM_SCRIPTED("JEM_HMAC_CTX_new", s) { return nullptr; }
  return jem::hmac_new(ctx, "JEM_HMAC_CTX_new");
}

JEM_EXPORT void JEM_HMAC_CTX_free(JEM_CTX* ctx, JEM_HMAC_CTX* h) {
  JEM_SCRIPTED("JEM_HMAC_CTX_free", s) { return; }
  jem::hmac_free(h);
}

JEM_EXPORT int JEM_HMAC_CTX_copy(JEM_CTX* ctx, JEM_HMAC_CTX* out,
                                 const JEM_HMAC_CTX* in) {
  JEM_SCRIPTED("JEM_HMAC_CTX_copy", s) { return static_cast<int>(s.ret); }
  if (out == nullptr || in == nullptr) {
    err_fail(jem::kReasonNullArgument, "JEM_HMAC_CTX_copy", nullptr);
    return 0;
  }
  if (out == in) return 1;
  std::vector<unsigned char> key;
  EVP_MAC_CTX* mac = nullptr;
  try {
    key = in->key;
  } catch (const std::bad_alloc&) {
    err_fail(jem::kReasonOutOfMemory, "JEM_HMAC_CTX_copy", nullptr);
    return 0;
  }
  if ((mac = EVP_MAC_CTX_dup(in->mac)) == nullptr) {
    jem::cleanse(key.data(), key.size());
    jem::err_from_libcrypto("JEM_HMAC_CTX_copy");
    return 0;
  }
  EVP_MAC_CTX_free(out->mac);
  jem::cleanse(out->key.data(), out->key.size());
  out->mac = mac;
  out->key.swap(key);
  out->md = in->md;
  out->macMd = in->macMd;
  out->innerStart = in->innerStart;
  out->outerStart = in->outerStart;
  out->inner = in->inner;
  out->keyed = in->keyed;
  out->running = in->running;
  return 1;
}

JEM_EXPORT int JEM_HMAC_Init(JEM_CTX* ctx, JEM_HMAC_CTX* h, const void* key,
                             int keyLen, const JEM_EVP_MD* md) {
  JEM_SCRIPTED("JEM_HMAC_Init", s) { return static_cast<int>(s.ret); }
  return jem::hmac_init(ctx, h, key, keyLen, md, "JEM_HMAC_Init");
}

JEM_EXPORT int JEM_HMAC_Update(JEM_CTX* ctx, JEM_HMAC_CTX* h,
                               const unsigned char* data, size_t len) {
  JEM_SCRIPTED("JEM_HMAC_Update", s) { return static_cast<int>(s.ret); }
  return jem::hmac_update(h, data, len, "JEM_HMAC_Update");
}

JEM_EXPORT int JEM_HMAC_Final(JEM_CTX* ctx, JEM_HMAC_CTX* h, unsigned char* out,
                              unsigned int* outLen) {
  JEM_SCRIPTED("JEM_HMAC_Final", s) {
    jem::script_out(s, outLen);
    return static_cast<int>(s.ret);
  }
  return jem::hmac_final(h, out, outLen, "JEM_HMAC_Final");
}

}  // extern "C"
