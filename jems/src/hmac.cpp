// hmac.cpp: HMAC (RFC 2104) contexts, built here on the engine's digests:
// libcrypto's for the digests it has, the engine's own MD2. The keyed inner
// and outer states are kept, so a message under the same key costs a copy of
// the inner state and no re-keying; and the digests are driven directly,
// without the parameter and size queries that libcrypto's MAC layer makes on
// every message, a large part of the cost of a short one.
#include "core.h"
#include "hmac_internal.h"
#include "md2.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

struct jem_hmac_ctx_st {
  // What every message reads comes first.
  const jem_md_st* md = nullptr;     // digest of the last Init
  const jem_md_st* keyMd = nullptr;  // digest the libcrypto states are keyed for
  bool keyed = false;
  bool running = false;  // between an Init and its Final
  // libcrypto digests: the keyed inner and outer states and the running
  // message.
  EVP_MD_CTX* innerStart = nullptr;
  EVP_MD_CTX* outerStart = nullptr;
  EVP_MD_CTX* work = nullptr;
  // The key the libcrypto states were made from, so that a message under the
  // same key skips re-keying (two compression calls).
  std::vector<unsigned char> key;
  // HMAC-MD2: the keyed inner and outer states and the running message.
  jem::Md2 innerStart2, outerStart2, inner2;
};

namespace jem {
namespace {

constexpr unsigned char kIpad = 0x36;
constexpr unsigned char kOpad = 0x5c;
// The largest digest block: SHA3-224's rate of 144 bytes.
constexpr size_t kMaxBlock = 144;

[[gnu::noinline]] void md2_key(JEM_HMAC_CTX* h, const unsigned char* key, size_t keyLen) {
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
  h->innerStart2.init();
  h->innerStart2.update(pad, sizeof pad);
  for (size_t i = 0; i < kMd2BlockSize; ++i) pad[i] = k[i] ^ kOpad;
  h->outerStart2.init();
  h->outerStart2.update(pad, sizeof pad);
  cleanse(k, sizeof k);
  cleanse(pad, sizeof pad);
}

// same_key compares a new key with the one the states were made from, in
// time that depends on the length alone, a word at a time: it runs on every
// Init.
bool same_key(const std::vector<unsigned char>& held, const unsigned char* k, size_t len) {
  if (held.size() != len) return false;
  const unsigned char* a = held.data();
  uint64_t diff = 0;
  size_t i = 0;
  for (; i + 8 <= len; i += 8) {
    uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, k + i, 8);
    diff |= x ^ y;
  }
  for (; i < len; ++i) diff |= static_cast<uint64_t>(a[i] ^ k[i]);
  return diff == 0;
}

void forget_key(JEM_HMAC_CTX* h) {
  cleanse(h->key.data(), h->key.size());
  h->key.clear();
}

// keyed_failed forgets the key after a failed Init, whose states may be
// half made, and reports the failure.
void keyed_failed(JEM_HMAC_CTX* h, const char* func) {
  h->keyMd = nullptr;
  h->keyed = false;
  forget_key(h);
  err_from_libcrypto(func);
}

bool restart_states(JEM_HMAC_CTX* h, const char* func) {
  if (EVP_MD_CTX_copy_ex(h->work, h->innerStart)) return true;
  keyed_failed(h, func);
  return false;
}

// rekey_states makes the inner and outer states of a new key (RFC 2104: a
// key longer than the block is digested first, then padded with zeros to
// the block) and keeps a copy of the key for the comparison of the next
// Init.
[[gnu::noinline]] bool rekey_states(JEM_HMAC_CTX* h, const unsigned char* key, size_t len,
                                    const JEM_EVP_MD* md, const char* func) {
  const size_t block = static_cast<size_t>(md->blockSize);
  if (block == 0 || block > kMaxBlock) {
    keyed_failed(h, func);
    return false;
  }
  unsigned char k[kMaxBlock] = {0};
  unsigned char pad[kMaxBlock];
  bool ok = true;
  if (len > block) {
    unsigned int n = 0;
    ok = EVP_DigestInit_ex2(h->work, md->evp, nullptr) && EVP_DigestUpdate(h->work, key, len) &&
         EVP_DigestFinal_ex(h->work, k, &n);
  } else if (len != 0) {
    std::memcpy(k, key, len);
  }
  for (size_t i = 0; i < block; ++i) pad[i] = k[i] ^ kIpad;
  ok = ok && EVP_DigestInit_ex2(h->innerStart, md->evp, nullptr) &&
       EVP_DigestUpdate(h->innerStart, pad, block);
  for (size_t i = 0; i < block; ++i) pad[i] = k[i] ^ kOpad;
  ok = ok && EVP_DigestInit_ex2(h->outerStart, md->evp, nullptr) &&
       EVP_DigestUpdate(h->outerStart, pad, block) && EVP_MD_CTX_copy_ex(h->work, h->innerStart);
  cleanse(k, sizeof k);
  cleanse(pad, sizeof pad);
  if (!ok) {
    keyed_failed(h, func);
    return false;
  }
  forget_key(h);
  try {
    h->key.assign(key, key + len);
  } catch (const std::bad_alloc&) {
    // Without the copy the next Init could not tell the key is the same.
    h->keyMd = nullptr;
    h->keyed = false;
    err_fail(kReasonOutOfMemory, func, nullptr);
    return false;
  }
  h->keyMd = md;
  return true;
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
  const size_t len = static_cast<size_t>(keyLen);
  if (md->md2) {
    if (!restart) md2_key(h, k, len);
    h->inner2 = h->innerStart2;
  } else {
    // A message under the key and digest the states were made for restarts
    // from the inner state.
    const bool held = restart || (h->keyed && h->keyMd == md && same_key(h->key, k, len));
    if (held ? !restart_states(h, func) : !rekey_states(h, k, len, md, func)) return 0;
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
    h->inner2.update(data, len);
    return 1;
  }
  if (!EVP_DigestUpdate(h->work, data, len)) {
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
    h->inner2.final(ih);
    Md2 outer = h->outerStart2;
    outer.update(ih, sizeof ih);
    outer.final(out);
    cleanse(ih, sizeof ih);
    *outLen = static_cast<unsigned>(kMd2DigestSize);
    return 1;
  }
  // The inner digest is a function of the key: it is wiped after use.
  unsigned char ih[EVP_MAX_MD_SIZE];
  unsigned int n = 0, m = 0;
  const bool ok = EVP_DigestFinal_ex(h->work, ih, &n) && EVP_MD_CTX_copy_ex(h->work, h->outerStart) &&
                  EVP_DigestUpdate(h->work, ih, n) && EVP_DigestFinal_ex(h->work, out, &m);
  cleanse(ih, sizeof ih);
  if (!ok) {
    err_from_libcrypto(func);
    return 0;
  }
  *outLen = m;
  return 1;
}

JEM_HMAC_CTX* hmac_new(JEM_CTX* ctx, const char* func) {
  if (!attached(ctx)) {
    err_fail(kReasonNotAttached, func, nullptr);
    return nullptr;
  }
  auto* h = new (std::nothrow) JEM_HMAC_CTX();
  if (h == nullptr || (h->innerStart = EVP_MD_CTX_new()) == nullptr ||
      (h->outerStart = EVP_MD_CTX_new()) == nullptr || (h->work = EVP_MD_CTX_new()) == nullptr) {
    hmac_free(h);
    err_fail(kReasonOutOfMemory, func, nullptr);
    return nullptr;
  }
  return h;
}

void hmac_free(JEM_HMAC_CTX* h) {
  if (h == nullptr) return;
  // libcrypto wipes the digest states it frees.
  EVP_MD_CTX_free(h->innerStart);
  EVP_MD_CTX_free(h->outerStart);
  EVP_MD_CTX_free(h->work);
  forget_key(h);
  h->innerStart2.wipe();
  h->outerStart2.wipe();
  h->inner2.wipe();
  delete h;
}

// HMAC needs nothing of its own from libcrypto: it is built on the digests
// that setup_digests fetched.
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
  constexpr const char* kFunc = "JEM_HMAC_CTX_copy";
  // Everything is copied aside first, so that a failure leaves |out| as it
  // was. The libcrypto states exist once a key was set for them.
  std::vector<unsigned char> key;
  try {
    key = in->key;
  } catch (const std::bad_alloc&) {
    err_fail(jem::kReasonOutOfMemory, kFunc, nullptr);
    return 0;
  }
  EVP_MD_CTX* states[3] = {EVP_MD_CTX_new(), EVP_MD_CTX_new(), EVP_MD_CTX_new()};
  const EVP_MD_CTX* from[3] = {in->innerStart, in->outerStart, in->work};
  bool ok = states[0] != nullptr && states[1] != nullptr && states[2] != nullptr;
  for (int i = 0; ok && in->keyMd != nullptr && i < 3; ++i) ok = EVP_MD_CTX_copy_ex(states[i], from[i]) == 1;
  if (!ok) {
    for (EVP_MD_CTX* x : states) EVP_MD_CTX_free(x);
    jem::cleanse(key.data(), key.size());
    jem::err_from_libcrypto(kFunc);
    return 0;
  }
  EVP_MD_CTX_free(out->innerStart);
  EVP_MD_CTX_free(out->outerStart);
  EVP_MD_CTX_free(out->work);
  out->innerStart = states[0];
  out->outerStart = states[1];
  out->work = states[2];
  jem::cleanse(out->key.data(), out->key.size());
  out->key.swap(key);
  out->md = in->md;
  out->keyMd = in->keyMd;
  out->innerStart2 = in->innerStart2;
  out->outerStart2 = in->outerStart2;
  out->inner2 = in->inner2;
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
