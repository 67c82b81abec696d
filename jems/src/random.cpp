// random.cpp: the engine's generators (NIST SP 800-90A DRBGs from libcrypto,
// chained to the library context's primary generator), generator contexts
// and DES keys.
#include "core.h"

#include <openssl/core_names.h>
#include <openssl/params.h>

#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <iterator>
#include <new>

struct jem_rng_ctx_st {
  jem::Drbg drbg;
};

namespace jem {
namespace {

constexpr unsigned kFullStrength = 256;
constexpr size_t kForkNoiseSize = 32;
constexpr size_t kDefaultMaxRequest = 1 << 16;  // SP 800-90A minimum of the mechanisms
constexpr int kDesKeySize = 8;
constexpr int kMaxDesKeyDraws = 64;

// The 4 weak and 12 semi-weak DES keys (NIST SP 800-67, 3.3.2), odd parity.
constexpr unsigned char kWeakDesKeys[16][8] = {
    {0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01},
    {0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE},
    {0x1F, 0x1F, 0x1F, 0x1F, 0x0E, 0x0E, 0x0E, 0x0E},
    {0xE0, 0xE0, 0xE0, 0xE0, 0xF1, 0xF1, 0xF1, 0xF1},
    {0x01, 0xFE, 0x01, 0xFE, 0x01, 0xFE, 0x01, 0xFE},
    {0xFE, 0x01, 0xFE, 0x01, 0xFE, 0x01, 0xFE, 0x01},
    {0x1F, 0xE0, 0x1F, 0xE0, 0x0E, 0xF1, 0x0E, 0xF1},
    {0xE0, 0x1F, 0xE0, 0x1F, 0xF1, 0x0E, 0xF1, 0x0E},
    {0x01, 0xE0, 0x01, 0xE0, 0x01, 0xF1, 0x01, 0xF1},
    {0xE0, 0x01, 0xE0, 0x01, 0xF1, 0x01, 0xF1, 0x01},
    {0x1F, 0xFE, 0x1F, 0xFE, 0x0E, 0xFE, 0x0E, 0xFE},
    {0xFE, 0x1F, 0xFE, 0x1F, 0xFE, 0x0E, 0xFE, 0x0E},
    {0x01, 0x1F, 0x01, 0x1F, 0x01, 0x0E, 0x01, 0x0E},
    {0x1F, 0x01, 0x1F, 0x01, 0x0E, 0x01, 0x0E, 0x01},
    {0xE0, 0xFE, 0xE0, 0xFE, 0xF1, 0xFE, 0xF1, 0xFE},
    {0xFE, 0xE0, 0xFE, 0xE0, 0xFE, 0xF1, 0xFE, 0xF1},
};

// set_odd_parity works on bits only, so a secret key takes one path.
void set_odd_parity(unsigned char key[8]) {
  for (int i = 0; i < kDesKeySize; ++i) {
    unsigned v = key[i] >> 1;
    unsigned p = v ^ (v >> 4);
    p ^= p >> 2;
    p ^= p >> 1;
    // Bit 0 of |p| is the parity of the upper seven bits; the low bit makes
    // the total odd.
    key[i] = static_cast<unsigned char>((key[i] & 0xFE) | ((p & 1) ^ 1));
  }
}

// is_weak compares against every table entry without stopping early.
bool is_weak(const unsigned char key[8]) {
  unsigned found = 0;
  for (const auto& w : kWeakDesKeys) {
    unsigned diff = 0;
    for (int i = 0; i < kDesKeySize; ++i) diff |= key[i] ^ w[i];
    found |= (diff - 1) >> 8 & 1;  // 1 exactly when diff == 0
  }
  return found != 0;
}

// Threads pick a default generator by a number handed out once per thread.
std::atomic<unsigned> g_nextThreadSlot{0};
thread_local unsigned t_slot = g_nextThreadSlot.fetch_add(1);

Drbg* default_drbg(JEM_CTX* ctx) {
  if (!attached(ctx) || ctx->pool.empty()) return nullptr;
  return ctx->pool[t_slot % ctx->pool.size()].get();
}

}  // namespace

Drbg::~Drbg() { EVP_RAND_CTX_free(ctx_); }  // libcrypto uninstantiates (wipes)

bool Drbg::instantiate(EVP_RAND* rand, DrbgKind kind,
                       EVP_RAND_CTX* parent, unsigned strength,
                       bool predictionResistance, const unsigned char* pers,
                       size_t persLen, int32_t reseedRequests,
                       const char* func) {
  std::lock_guard<std::mutex> lock(mu_);
  if (ctx_ != nullptr) {
    EVP_RAND_CTX_free(ctx_);
    ctx_ = nullptr;
  }
  EVP_RAND_CTX* c = EVP_RAND_CTX_new(rand, parent);
  if (c == nullptr) {
    err_from_libcrypto(func);
    return false;
  }
  unsigned requests = static_cast<unsigned>(reseedRequests);
  int useDf = 1;
  OSSL_PARAM params[5];
  int n = 0;
  if (kind == DrbgKind::kHmacSha256) {
    params[n++] = OSSL_PARAM_construct_utf8_string(OSSL_DRBG_PARAM_MAC,
                                                   const_cast<char*>("HMAC"), 0);
    params[n++] = OSSL_PARAM_construct_utf8_string(OSSL_DRBG_PARAM_DIGEST,
                                                   const_cast<char*>("SHA256"), 0);
  } else {
    params[n++] = OSSL_PARAM_construct_utf8_string(
        OSSL_DRBG_PARAM_CIPHER, const_cast<char*>("AES-256-CTR"), 0);
    params[n++] = OSSL_PARAM_construct_int(OSSL_DRBG_PARAM_USE_DF, &useDf);
  }
  params[n++] = OSSL_PARAM_construct_uint(OSSL_DRBG_PARAM_RESEED_REQUESTS, &requests);
  params[n] = OSSL_PARAM_construct_end();
  // The mechanism is chosen before instantiation: its strength is checked
  // then.
  if (!EVP_RAND_CTX_set_params(c, params) ||
      !EVP_RAND_instantiate(c, strength == 0 ? kFullStrength : strength,
                            predictionResistance ? 1 : 0, pers, persLen, nullptr)) {
    EVP_RAND_CTX_free(c);
    err_from_libcrypto(func);
    return false;
  }
  ctx_ = c;
  size_t maxRequest = 0;
  OSSL_PARAM get[2] = {
      OSSL_PARAM_construct_size_t(OSSL_RAND_PARAM_MAX_REQUEST, &maxRequest),
      OSSL_PARAM_construct_end()};
  if (!EVP_RAND_CTX_get_params(c, get) || maxRequest == 0)
    maxRequest = kDefaultMaxRequest;
  maxRequest_ = maxRequest;
  strength_ = strength == 0 ? kFullStrength : strength;
  predictionResistance_ = predictionResistance ? 1 : 0;
  pid_ = getpid();
  return true;
}

bool Drbg::reseedLocked(const unsigned char* adin, size_t adinLen,
                        const char* func) {
  if (!EVP_RAND_reseed(ctx_, 0, nullptr, 0, adin, adinLen)) {
    err_from_libcrypto(func);
    return false;
  }
  return true;
}

// After a fork parent and child hold the same state: the child reseeds, and
// adds fresh system bytes and its pid so that the two streams part even if
// the entropy chain above was copied too.
bool Drbg::forkCheckLocked(bool* reseeded, const char* func) {
  pid_t now = getpid();
  if (now == pid_) return true;
  unsigned char noise[kForkNoiseSize + sizeof(pid_t)];
  size_t got = 0;
  while (got < kForkNoiseSize) {
    ssize_t r = getrandom(noise + got, kForkNoiseSize - got, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      err_fail(kReasonRandomFailure, func, "no entropy after fork");
      return false;
    }
    got += static_cast<size_t>(r);
  }
  std::memcpy(noise + kForkNoiseSize, &now, sizeof now);
  bool ok = reseedLocked(noise, sizeof noise, func);
  cleanse(noise, sizeof noise);
  if (!ok) return false;  // the old pid stays: the next draw tries again
  pid_ = now;
  if (reseeded != nullptr) *reseeded = true;
  return true;
}

bool Drbg::generate(unsigned char* out, size_t len, const unsigned char* adin,
                    size_t adinLen, bool* reseeded, const char* func) {
  std::lock_guard<std::mutex> lock(mu_);
  if (ctx_ == nullptr) {
    err_fail(kReasonBadState, func, "generator not instantiated");
    return false;
  }
  if (!forkCheckLocked(reseeded, func)) return false;
  while (len > 0) {
    size_t chunk = len < maxRequest_ ? len : maxRequest_;
    if (!EVP_RAND_generate(ctx_, out, chunk, strength_, predictionResistance_, adin,
                           adinLen)) {
      err_from_libcrypto(func);
      return false;
    }
    out += chunk;
    len -= chunk;
  }
  return true;
}

bool Drbg::reseed(const unsigned char* adin, size_t adinLen, const char* func) {
  std::lock_guard<std::mutex> lock(mu_);
  if (ctx_ == nullptr) {
    err_fail(kReasonBadState, func, "generator not instantiated");
    return false;
  }
  bool reseeded = false;
  if (!forkCheckLocked(&reseeded, func)) return false;
  return reseedLocked(adin, adinLen, func);
}

EVP_RAND* rand_of(const JEM_CTX* ctx, DrbgKind kind) {
  return kind == DrbgKind::kHmacSha256 ? ctx->randHmac : ctx->randCtr;
}

bool setup_random(JEM_CTX* ctx) {
  ctx->randHmac = EVP_RAND_fetch(ctx->lib, "HMAC-DRBG", propq(ctx));
  ctx->randCtr = EVP_RAND_fetch(ctx->lib, "CTR-DRBG", propq(ctx));
  if (ctx->randHmac == nullptr || ctx->randCtr == nullptr) {
    err_from_libcrypto("JEM_Attach");
    return false;
  }
  ctx->rngs[0] = {DrbgKind::kHmacSha256, "HMAC-SHA256"};
  ctx->rngs[1] = {DrbgKind::kCtrAes256, "AES-256-ECB"};
  EVP_RAND_CTX* primary = RAND_get0_primary(ctx->lib);
  if (primary == nullptr) {
    err_from_libcrypto("JEM_Attach");
    return false;
  }
  static const unsigned char kPers[] = "JEM default generator";
  for (int32_t i = 0; i < ctx->settings.rngInstances; ++i) {
    auto d = std::make_unique<Drbg>();
    if (!d->instantiate(rand_of(ctx, ctx->settings.rng),
                        ctx->settings.rng, primary, 0, false, kPers,
                        sizeof kPers - 1, ctx->settings.rngTuner, "JEM_Attach"))
      return false;
    ctx->pool.push_back(std::move(d));
  }
  return true;
}

}  // namespace jem

using jem::err_fail;

extern "C" {

JEM_EXPORT int JEM_RAND_bytes(JEM_CTX* ctx, unsigned char* out, int len) {
  JEM_SCRIPTED("JEM_RAND_bytes", s) {
    jem::script_fill(s, out, len);
    return static_cast<int>(s.ret);
  }
  if (len < 0 || (out == nullptr && len != 0)) {
    err_fail(jem::kReasonInvalidArgument, "JEM_RAND_bytes", nullptr);
    return 0;
  }
  jem::Drbg* d = jem::default_drbg(ctx);
  if (d == nullptr) {
    err_fail(jem::kReasonNotAttached, "JEM_RAND_bytes", nullptr);
    return 0;
  }
  if (len == 0) return 1;
  const int rc =
      d->generate(out, static_cast<size_t>(len), nullptr, 0, nullptr, "JEM_RAND_bytes") ? 1 : 0;
  if (rc == 1) jem::capture("JEM_RAND_bytes", out, static_cast<size_t>(len));
  return rc;
}

JEM_EXPORT void JEM_RAND_seed(JEM_CTX* ctx, const void* buf, int len) {
  JEM_SCRIPTED("JEM_RAND_seed", s) { return; }
  jem::capture("JEM_RAND_seed", buf, len > 0 ? static_cast<size_t>(len) : 0);
  if (len < 0 || (buf == nullptr && len != 0) || !jem::attached(ctx)) {
    err_fail(jem::kReasonInvalidArgument, "JEM_RAND_seed", nullptr);
    return;
  }
  // Every default generator gets the bytes, as additional input of a
  // reseed that draws fresh entropy as well.
  for (auto& d : ctx->pool)
    d->reseed(static_cast<const unsigned char*>(buf), static_cast<size_t>(len),
              "JEM_RAND_seed");
}

JEM_EXPORT const JEM_RNG* JEM_get_RNGbyname(JEM_CTX* ctx, const char* name) {
  JEM_SCRIPTED("JEM_get_RNGbyname", s) { return nullptr; }
  if (!jem::attached(ctx)) {
    err_fail(jem::kReasonNotAttached, "JEM_get_RNGbyname", nullptr);
    return nullptr;
  }
  if (name == nullptr) return nullptr;
  jem::capture("JEM_get_RNGbyname", name, std::strlen(name));
  for (const auto& r : ctx->rngs)
    if (jem::ascii_iequal(r.name, name)) return &r;
  return nullptr;
}

JEM_EXPORT JEM_RNG_CTX* JEM_RNG_CTX_new(JEM_CTX* ctx) {
  JEM_SCRIPTED("JEM_RNG_CTX_new", s) { return nullptr; }
  auto* r = new (std::nothrow) JEM_RNG_CTX();
  if (r == nullptr) err_fail(jem::kReasonOutOfMemory, "JEM_RNG_CTX_new", nullptr);
  return r;
}

JEM_EXPORT int JEM_RNG_CTX_Init(JEM_CTX* ctx, JEM_RNG_CTX* r, const JEM_RNG* rng,
                                const unsigned char* personalization,
                                int personalizationLen, unsigned int strength,
                                int predictionResistance) {
  JEM_SCRIPTED("JEM_RNG_CTX_Init", s) { return static_cast<int>(s.ret); }
  if (r == nullptr || rng == nullptr || personalizationLen < 0 ||
      (personalization == nullptr && personalizationLen != 0) ||
      strength > jem::kFullStrength) {
    err_fail(jem::kReasonInvalidArgument, "JEM_RNG_CTX_Init", nullptr);
    return 0;
  }
  if (!jem::attached(ctx)) {
    err_fail(jem::kReasonNotAttached, "JEM_RNG_CTX_Init", nullptr);
    return 0;
  }
  EVP_RAND_CTX* primary = RAND_get0_primary(ctx->lib);
  return r->drbg.instantiate(jem::rand_of(ctx, rng->kind), rng->kind,
                             primary, strength, predictionResistance != 0,
                             personalization,
                             static_cast<size_t>(personalizationLen),
                             ctx->settings.rngTuner, "JEM_RNG_CTX_Init")
             ? 1
             : 0;
}

JEM_EXPORT void JEM_RNG_CTX_free(JEM_CTX* ctx, JEM_RNG_CTX* r) {
  JEM_SCRIPTED("JEM_RNG_CTX_free", s) { return; }
  delete r;
}

JEM_EXPORT int JEM_RNG_Generate(JEM_CTX* ctx, JEM_RNG_CTX* r, unsigned char* out,
                                int len, const unsigned char* adin, int adinLen) {
  JEM_SCRIPTED("JEM_RNG_Generate", s) {
    jem::script_fill(s, out, len);
    return static_cast<int>(s.ret);
  }
  if (r == nullptr || len < 0 || (out == nullptr && len != 0) || adinLen < 0 ||
      (adin == nullptr && adinLen != 0)) {
    err_fail(jem::kReasonInvalidArgument, "JEM_RNG_Generate", nullptr);
    return 0;
  }
  bool reseeded = false;
  if (!r->drbg.generate(out, static_cast<size_t>(len), adin,
                        static_cast<size_t>(adinLen), &reseeded,
                        "JEM_RNG_Generate"))
    return 0;
  return reseeded ? JEM_RNG_SUCCESS_RESEEDED : JEM_RNG_SUCCESS;
}

JEM_EXPORT int JEM_RNG_ReSeed(JEM_CTX* ctx, JEM_RNG_CTX* r,
                              const unsigned char* adin, int adinLen) {
  JEM_SCRIPTED("JEM_RNG_ReSeed", s) { return static_cast<int>(s.ret); }
  if (r == nullptr || adinLen < 0 || (adin == nullptr && adinLen != 0)) {
    err_fail(jem::kReasonInvalidArgument, "JEM_RNG_ReSeed", nullptr);
    return 0;
  }
  return r->drbg.reseed(adin, static_cast<size_t>(adinLen), "JEM_RNG_ReSeed") ? 1 : 0;
}

JEM_EXPORT int JEM_DES_random_key(JEM_CTX* ctx, unsigned char key[8]) {
  JEM_SCRIPTED("JEM_DES_random_key", s) { return static_cast<int>(s.ret); }
  if (key == nullptr) {
    err_fail(jem::kReasonNullArgument, "JEM_DES_random_key", nullptr);
    return 0;
  }
  jem::Drbg* d = jem::default_drbg(ctx);
  if (d == nullptr) {
    err_fail(jem::kReasonNotAttached, "JEM_DES_random_key", nullptr);
    return 0;
  }
  // A weak key comes up once in 2^52 draws; the bound only guards a broken
  // generator.
  for (int i = 0; i < jem::kMaxDesKeyDraws; ++i) {
    if (!d->generate(key, jem::kDesKeySize, nullptr, 0, nullptr, "JEM_DES_random_key"))
      return 0;
    // Test builds: a script of this name turns the draw into the weak key its
    // result indexes, so that a test can see a weak draw refused and redrawn.
    JEM_SCRIPTED("JEM_DES_random_key:draw", w) {
      if (w.ret >= 0 && w.ret < static_cast<long>(std::size(jem::kWeakDesKeys)))
        std::memcpy(key, jem::kWeakDesKeys[w.ret], jem::kDesKeySize);
    }
    jem::set_odd_parity(key);
    if (!jem::is_weak(key)) return 1;
  }
  jem::cleanse(key, jem::kDesKeySize);
  err_fail(jem::kReasonRandomFailure, "JEM_DES_random_key", "only weak keys drawn");
  return 0;
}

JEM_EXPORT int JEM_DES_set_odd_parity(JEM_CTX* ctx, unsigned char key[8]) {
  JEM_SCRIPTED("JEM_DES_set_odd_parity", s) { return static_cast<int>(s.ret); }
  if (key == nullptr) {
    err_fail(jem::kReasonNullArgument, "JEM_DES_set_odd_parity", nullptr);
    return 0;
  }
  jem::set_odd_parity(key);
  return 1;
}

}  // extern "C"
