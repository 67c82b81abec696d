// context.cpp: engine contexts: start-up, settings, attach, status and
// clean-up.
#include "core.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/provider.h>

#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace jem {
namespace {

// The success description in every status this file fills as OK; JEM_GetStatus overwrites it when
// a failure text is recorded.
constexpr const char* kOkText = "JEM OK";
constexpr const char* kNotAttachedText = "JEM context is not attached";
// Eight bits per byte means full entropy. JEM_GetValue returns this constant for
// JEM_ENTROPY_ESTIMATE whichever seed source is set.
constexpr int kEntropyBitsPerByte = 8;  // the system's entropy source

// Names of the seed sources, index = Settings::seedSource.
constexpr const char* kSeedSources[] = {"TRNG_OS",   "TRNG_ALT",  "TRNG_ALT2",
                                        "TRNG_ALT3", "TRNG_ALT4", "TRNG_ALT5"};

// Guards g_settings only. A context's own settings are a separate copy taken in JEM_Init, so a
// later process-wide change reaches new contexts but not existing ones.
std::mutex g_settingsMu;
Settings g_settings;  // process-wide settings (null context)

// Fills the whole record at once, so no field of an earlier call survives. A null |st| is ignored,
// which lets callers report without testing it first, and snprintf cuts a long |text| to the
// description's size and still terminates it.
void set_status(JEMStatus* st, int maj, int min, const char* text,
                int mode = 0) {
  if (st == nullptr) return;
  st->majRC = maj;
  st->minRC = min;
  std::snprintf(st->description, sizeof st->description, "%s",
                text != nullptr ? text : "");
  st->mode = mode;
}

int status_error(JEMStatus* st, int min, const char* text) {
  set_status(st, JEM_MAJ_ERROR, min, text);
  return JEM_MAJ_ERROR;
}

// Reports FIPS mode only for an attached context. One that merely has the setting "on" still gets
// mode 0, because fipsMode takes effect in JEM_Attach.
int status_ok(JEMStatus* st, const JEM_CTX* ctx) {
  set_status(st, JEM_MAJ_OK, 0, kOkText,
             ctx != nullptr && ctx->fipsMode && ctx->attachedFlag.load()
                 ? JEM_MODE_FIPS
                 : 0);
  return JEM_MAJ_OK;
}

// Text settings are written into the caller's buffer, cut when needed.
int put_text(JEMStatus* st, const JEM_CTX* ctx, const char* text, void* buffer,
             int length) {
  // Refusing lengths below 1 keeps the subtraction below from wrapping and guarantees room for the
  // terminator.
  if (length <= 0)
    return status_error(st, JEM_INVALID_PARAMETER, "buffer length too small");
  char* out = static_cast<char*>(buffer);
  size_t n = std::strlen(text);
  size_t room = static_cast<size_t>(length) - 1;
  // For "off" and a length of 3, room is 2, so "of" and a terminator are written and the result is
  // the truncation warning. A length of 4 holds the whole text.
  size_t copy = n < room ? n : room;
  std::memcpy(out, text, copy);
  out[copy] = '\0';
  if (copy < n) {
    set_status(st, JEM_MAJ_WARNING, JEM_VALUE_TRUNCATED, "value truncated");
    return JEM_MAJ_WARNING;
  }
  return status_ok(st, ctx);
}

int put_int(JEMStatus* st, const JEM_CTX* ctx, int32_t v, void* buffer,
            int length) {
  // The value goes out as four raw bytes in native order. A larger buffer is accepted and its
  // remaining bytes are left untouched.
  if (length < static_cast<int>(sizeof(int32_t)))
    return status_error(st, JEM_INVALID_PARAMETER, "buffer length too small");
  std::memcpy(buffer, &v, sizeof v);
  return status_ok(st, ctx);
}

// These spellings must stay among those apply_setting accepts for JEM_RANDOM_GENERATOR, so that a
// value read can be set again.
const char* rng_name(DrbgKind k) {
  return k == DrbgKind::kHmacSha256 ? "HMAC-SHA256" : "AES-256-ECB";
}

// Builds the mask from CPUID leaves 1 and 7. A leaf the processor lacks leaves its bits clear, as
// does a build for another architecture. A processor with AES and AVX2 but neither of the others
// gives 1 + 4, "0x00000005".
std::string cpu_mask_text() {
  unsigned mask = 0;
#if defined(__x86_64__) || defined(__i386__)
  unsigned a, b, c, d;
  if (__get_cpuid(1, &a, &b, &c, &d)) {
    if (c & (1u << 25)) mask |= 1u;  // AES
    if (c & (1u << 1)) mask |= 2u;   // PCLMULQDQ
  }
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d)) {
    if (b & (1u << 5)) mask |= 4u;   // AVX2
    if (b & (1u << 29)) mask |= 8u;  // SHA
  }
#endif
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08x", mask);
  return buf;
}

std::string library_dir() {
  char buf[4096];
  int n = vokjems_path(buf, sizeof buf);
  // A negative result or one that does not fit the buffer becomes an empty string, so a cut path
  // is never handed on.
  if (n < 0 || n >= static_cast<int>(sizeof buf)) return std::string();
  return std::string(buf, static_cast<size_t>(n));
}

// set_int stores the int32_t at |value| in |*field| when it lies in
// [lo, hi].
int set_int(JEMStatus* st, const void* value, int32_t lo, int32_t hi,
            int32_t* field) {
  // The caller's pointer has no type and may be unaligned, so the value is copied out rather than
  // read through a cast.
  int32_t v;
  std::memcpy(&v, value, sizeof v);
  if (v < lo || v > hi)
    return status_error(st, JEM_UNSUPPORTED_VALUE, "value out of range");
  *field = v;
  // Success leaves |st| unfilled here and throughout apply_setting; JEM_SetValue writes the final
  // status, since an accepted value may still be refused on an attached context.
  return JEM_MAJ_OK;
}

// apply_setting changes |s| for a JEM_SetValue of |id|.
int apply_setting(Settings* s, JEMStatus* st, int id, const void* value) {
  // Works on a Settings the caller passes as a scratch copy, and fills |st| only on an error. The
  // value's form depends on |id|: a terminated string for the mode, generator and seed source, an
  // int32_t for the counts and the tree switch.
  if (value == nullptr) return status_error(st, JEM_NULL_PARAMETER, "null value");
  switch (id) {
    case JEM_FIPS_APPROVED_MODE: {
      const char* v = static_cast<const char*>(value);
      // The match is exact, so "ON" is refused, unlike the generator names below, which ignore
      // case.
      if (std::strcmp(v, "on") == 0) {
        s->fips = true;
      } else if (std::strcmp(v, "off") == 0) {
        s->fips = false;
      } else {
        return status_error(st, JEM_UNSUPPORTED_VALUE, "expected on or off");
      }
      return JEM_MAJ_OK;
    }
    case JEM_RANDOM_GENERATOR: {
      const char* v = static_cast<const char*>(value);
      if (ascii_iequal(v, "HMAC-SHA256")) {
        s->rng = DrbgKind::kHmacSha256;
      } else if (ascii_iequal(v, "AES-256-ECB")) {
        s->rng = DrbgKind::kCtrAes256;
      } else {
        return status_error(st, JEM_UNSUPPORTED_VALUE, "unknown generator");
      }
      return JEM_MAJ_OK;
    }
    case JEM_SEED_GENERATOR: {
      const char* v = static_cast<const char*>(value);
      for (int i = 0; i < static_cast<int>(sizeof kSeedSources / sizeof *kSeedSources); ++i) {
        if (std::strcmp(v, kSeedSources[i]) == 0) {
          // Only an index found in the table is stored, which is what lets JEM_GetValue index
          // kSeedSources without a range check.
          s->seedSource = i;
          return JEM_MAJ_OK;
        }
      }
      return status_error(st, JEM_UNSUPPORTED_VALUE, "unknown seed source");
    }
    case JEM_RNG_INSTANCES:
      return set_int(st, value, 1, kMaxRngInstances, &s->rngInstances);
    case JEM_RNG_TUNER:
      return set_int(st, value, 1, kMaxRngTuner, &s->rngTuner);
    case VOK_JEM_ACTIVE_LIBS: {
      int32_t v;
      std::memcpy(&v, value, sizeof v);
      if (v == 0) {
        s->disabledTrees = 0;
      } else if (v == kTreeNonFips || v == kTreeFips) {
        // Disabling accumulates: naming one tree and then the other leaves both disabled, after
        // which JEM_Attach refuses either mode. Only the value 0 enables them again, and it
        // enables both.
        s->disabledTrees |= v;
      } else {
        return status_error(st, JEM_UNSUPPORTED_VALUE, "expected 0, 1 or 2");
      }
      return JEM_MAJ_OK;
    }
    case JEM_INSTALL_PATH:
    case JEM_VERSION:
    case JEM_ENTROPY_ESTIMATE:
    case JEM_CPU_CAPABILITY_MASK:
      // Ids that JEM_GetValue can read but nobody may set get their own code, so a caller can tell
      // them from an unknown id.
      return status_error(st, JEM_UNABLE_TO_SET, "read-only value");
    default:
      return status_error(st, JEM_UNSUPPORTED_VALUE_ID, "unknown value id");
  }
}

// Undoes JEM_Attach, whether it completed or stopped part-way; libcrypto's free functions accept
// the null pointers of steps not reached. Pointers are nulled and descriptors reset, so the
// destructor can run it again after a failed attach, and a later attach starts from empty fields.
void release_fetched(JEM_CTX* ctx) {
  release_ec(ctx);
  ctx->pool.clear();
  for (auto& d : ctx->digests) {
    EVP_MD_free(const_cast<EVP_MD*>(d.evp));
    d = jem_md_st();
  }
  for (auto& c : ctx->ciphers) {
    EVP_CIPHER_free(const_cast<EVP_CIPHER*>(c.evp));
    c = jem_cipher_st();
  }
  // The kept CCM contexts go before the ciphers whose functions they were set up with.
  release_ccm(ctx);
  for (auto*& c : ctx->gcm) { EVP_CIPHER_free(c); c = nullptr; }
  for (auto*& c : ctx->ccm) { EVP_CIPHER_free(c); c = nullptr; }
  EVP_RAND_free(ctx->randHmac);
  ctx->randHmac = nullptr;
  EVP_RAND_free(ctx->randCtr);
  ctx->randCtr = nullptr;
  // Providers are unloaded after the algorithms fetched from them, and the library context that
  // holds both is freed last.
  if (ctx->provLegacy != nullptr) OSSL_PROVIDER_unload(ctx->provLegacy);
  if (ctx->provDefault != nullptr) OSSL_PROVIDER_unload(ctx->provDefault);
  ctx->provLegacy = ctx->provDefault = nullptr;
  OSSL_LIB_CTX_free(ctx->lib);
  ctx->lib = nullptr;
}

// status_call runs the body of a status entry point under its script: a
// script replaces the call, or (with |run|) overwrites the record after it.
// |after| sees the script once it has been applied (JEM_GetValue writes its
// value bytes there).
template <typename Body, typename After = void (*)(const Script&)>
int status_call(const char* func, JEMStatus* status, Body&& body,
                After&& after = [](const Script&) {}) {
  JEM_SCRIPTED(func, s) {
    // Without |run| the script stands in for the call: |body| is skipped, so none of its effects
    // on the context happen.
    if (!s.run) {
      script_status(s, status);
      after(s);
      return static_cast<int>(s.ret);
    }
  }
  // With |run| the real work is done first and then only its report is replaced, including the
  // return code. Without it the body's own code goes back unchanged.
  int rc = body();
  if (s.run) {
    script_status(s, status);
    after(s);
    rc = s.majRC;
  }
  return rc;
}

}  // namespace

// Folds only A to Z, whatever the locale: 'R' is 82 and becomes 114, 'r'. Strings of different
// length differ at the shorter one's terminator, so neither is read past its end. Both pointers
// must be non-null.
bool ascii_iequal(const char* a, const char* b) {
  for (;; ++a, ++b) {
    unsigned char x = static_cast<unsigned char>(*a);
    unsigned char y = static_cast<unsigned char>(*b);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
    if (x == 0) return true;
  }
}

// OPENSSL_cleanse is used because a plain memset of memory about to be released may be optimised
// away. Null or empty input is a no-op; the CCM code relies on this when an empty message has no
// output buffer.
void cleanse(void* p, size_t len) {
  if (p != nullptr && len != 0) OPENSSL_cleanse(p, len);
}

// The acquire load pairs with the release store in JEM_Attach, so a caller that sees the flag also
// sees the finished |lib|. Before that the result is null, which libcrypto's calls take as its
// default library context.
OSSL_LIB_CTX* libctx(const JEM_CTX* ctx) {
  return ctx != nullptr && ctx->attachedFlag.load(std::memory_order_acquire)
             ? ctx->lib
             : nullptr;
}

// Does not wait for attachedFlag, so the answer already holds while JEM_Attach is still setting up
// the algorithms.
bool fips(const JEM_CTX* ctx) { return ctx != nullptr && ctx->fipsMode; }

const char* propq(const JEM_CTX* ctx) { return ""; }

bool attached(const JEM_CTX* ctx) {
  return ctx != nullptr && ctx->attachedFlag.load(std::memory_order_acquire);
}

// Records a failure twice: as the context's last failure, which JEM_GetStatus shows, and on the
// error queue. A null description stores an empty text, so JEM_GetStatus goes back to its usual
// one.
void err_status_failure(JEM_CTX* ctx, const char* func,
                        const char* description) {
  if (ctx != nullptr) {
    std::lock_guard<std::mutex> lock(ctx->statusMu);
    ctx->lastFailure = description != nullptr ? description : "";
  }
  err_push(JEM_ERR_FAILURE, func, description);
}

}  // namespace jem

jem_ctx_st::~jem_ctx_st() { jem::release_fetched(this); }

using jem::Settings;

extern "C" {

// Creates a context that holds only settings and a path. It loads nothing from libcrypto;
// JEM_Attach does that. It returns a pointer rather than a code, so it handles its script itself
// instead of going through status_call.
JEM_EXPORT JEM_CTX* JEM_Init(JEMStatus* status, const char* path) {
  JEM_SCRIPTED("JEM_Init", s) {
    if (!s.run) {
      jem::script_status(s, status);
      return nullptr;
    }
  }
  if (status == nullptr) {
    jem::err_fail(jem::kReasonNullArgument, "JEM_Init", "null status");
    return nullptr;
  }
  JEM_CTX* ctx = new (std::nothrow) JEM_CTX();
  if (ctx == nullptr) {
    jem::status_error(status, JEM_NOT_ENOUGH_MEMORY, "out of memory");
    return nullptr;
  }
  {
    std::lock_guard<std::mutex> lock(jem::g_settingsMu);
    ctx->settings = jem::g_settings;
  }
  // An empty path counts as none given; both fall back to the library's own directory.
  ctx->path = (path != nullptr && *path != '\0') ? path : jem::library_dir();
  jem::set_status(status, JEM_MAJ_OK, 0, jem::kOkText);
  if (s.run) jem::script_status(s, status);
  return ctx;
}

JEM_EXPORT int JEM_SetValue(JEM_CTX* ctx, JEMStatus* status, int id,
                            const void* value) {
  return jem::status_call("JEM_SetValue", status, [&]() -> int {
    int rc;
    if (status == nullptr) {
      rc = JEM_MAJ_ERROR;
    } else if (ctx == nullptr) {
      std::lock_guard<std::mutex> lock(jem::g_settingsMu);
      // The change is made on a copy and stored only when accepted, so a refused value leaves the
      // settings as they were. The context branch below does the same.
      Settings next = jem::g_settings;
      rc = jem::apply_setting(&next, status, id, value);
      if (rc == JEM_MAJ_OK) {
        jem::g_settings = next;
        jem::status_ok(status, nullptr);
      }
    } else if (ctx->attachClaimed.load(std::memory_order_acquire)) {
      Settings scratch = ctx->settings;
      rc = jem::apply_setting(&scratch, status, id, value);
      // A valid value for a settable id still cannot change a running context.
      if (rc == JEM_MAJ_OK)
        rc = jem::status_error(status, JEM_INVALID_STATE, "context is attached");
    } else {
      Settings next = ctx->settings;
      rc = jem::apply_setting(&next, status, id, value);
      if (rc == JEM_MAJ_OK) {
        ctx->settings = next;
        jem::status_ok(status, ctx);
      }
    }
    return rc;
  });
}

JEM_EXPORT int JEM_GetValue(JEM_CTX* ctx, JEMStatus* status, int id,
                            void* buffer, int length) {
  return jem::status_call("JEM_GetValue", status, [&]() -> int {
    int rc;
    // A null context reads the process-wide settings. The FIPS mode and the entropy estimate have
    // no process-wide answer and report JEM_NOT_INITIALIZED instead.
    Settings cur;
    if (ctx == nullptr) {
      std::lock_guard<std::mutex> lock(jem::g_settingsMu);
      cur = jem::g_settings;
    } else {
      cur = ctx->settings;
    }
    if (status == nullptr) {
      rc = JEM_MAJ_ERROR;
    } else if (buffer == nullptr) {
      rc = jem::status_error(status, JEM_NULL_PARAMETER, "null buffer");
    } else {
      switch (id) {
        case JEM_FIPS_APPROVED_MODE:
          rc = ctx == nullptr
                   ? jem::status_error(status, JEM_NOT_INITIALIZED, "no context")
                   : jem::put_text(status, ctx, cur.fips ? "on" : "off", buffer,
                                   length);
          break;
        case JEM_INSTALL_PATH: {
          std::string p = ctx != nullptr ? ctx->path : jem::library_dir();
          rc = jem::put_text(status, ctx, p.c_str(), buffer, length);
          break;
        }
        case JEM_VERSION:
          rc = jem::put_text(status, ctx, JEM_VERSION_TEXT, buffer, length);
          break;
        case JEM_ENTROPY_ESTIMATE:
          if (ctx == nullptr) {
            rc = jem::status_error(status, JEM_NOT_INITIALIZED, "no context");
          } else if (length < 1) {
            rc = jem::status_error(status, JEM_INVALID_PARAMETER,
                                   "buffer length too small");
          } else {
            *static_cast<unsigned char*>(buffer) =
                static_cast<unsigned char>(jem::kEntropyBitsPerByte);
            rc = jem::status_ok(status, ctx);
          }
          break;
        case JEM_RANDOM_GENERATOR:
          rc = jem::put_text(status, ctx, jem::rng_name(cur.rng), buffer, length);
          break;
        case JEM_SEED_GENERATOR:
          rc = jem::put_text(status, ctx, jem::kSeedSources[cur.seedSource],
                             buffer, length);
          break;
        case JEM_CPU_CAPABILITY_MASK:
          rc = jem::put_text(status, ctx, jem::cpu_mask_text().c_str(), buffer,
                             length);
          break;
        case JEM_RNG_INSTANCES:
          rc = jem::put_int(status, ctx, cur.rngInstances, buffer, length);
          break;
        case JEM_RNG_TUNER:
          rc = jem::put_int(status, ctx, cur.rngTuner, buffer, length);
          break;
        case VOK_JEM_ACTIVE_LIBS:
          rc = jem::put_int(status, ctx, cur.disabledTrees, buffer, length);
          break;
        default:
          rc = jem::status_error(status, JEM_UNSUPPORTED_VALUE_ID,
                                 "unknown value id");
      }
    }
    return rc;
  }, [&](const jem::Script& s) { jem::script_value(s, buffer, length); });
}

// Two flags drive the start: attachClaimed is taken by the one caller that does the work, and
// attachedFlag is set only when all of it succeeded. Any other caller gets a warning at once
// instead of waiting.
JEM_EXPORT int JEM_Attach(JEM_CTX* ctx, JEMStatus* status) {
  return jem::status_call("JEM_Attach", status, [&]() -> int {
    int rc = JEM_MAJ_OK;
    if (status == nullptr) {
      rc = JEM_MAJ_ERROR;
    } else if (ctx == nullptr) {
      rc = jem::status_error(status, JEM_NULL_PARAMETER, "null context");
    } else if (ctx->attachClaimed.exchange(true, std::memory_order_acq_rel)) {
      // The mode is read only once the other caller has published it.
      const bool done = ctx->attachedFlag.load(std::memory_order_acquire);
      jem::set_status(status, JEM_MAJ_WARNING, JEM_INVALID_STATE,
                      done ? "context is attached already" : "context is being attached",
                      done && ctx->fipsMode ? JEM_MODE_FIPS : 0);
      rc = JEM_MAJ_WARNING;
    } else {
      const bool fipsMode = ctx->settings.fips;
      const int32_t tree = fipsMode ? jem::kTreeFips : jem::kTreeNonFips;
      // Checked before anything is loaded, so a refusal here has nothing to release.
      if (ctx->settings.disabledTrees & tree) {
        rc = jem::status_error(status, JEM_DISABLED,
                               fipsMode ? "FIPS tree is disabled"
                                        : "non-FIPS tree is disabled");
      } else if (fipsMode && jem::test_fips_startup_fails()) {
        rc = jem::status_error(status, JEM_LIBRARY_VERIFICATION_FAILED,
                               "FIPS self test failed");
      } else {
        // Must precede the set-up calls: setup_ciphers reads it to leave out the ciphers FIPS mode
        // refuses.
        ctx->fipsMode = fipsMode;
        // Drops errors left on this thread's queue by earlier calls, so that they are not reported
        // as the cause of a failure here.
        ERR_clear_error();
        bool ok = (ctx->lib = OSSL_LIB_CTX_new()) != nullptr;
        // Standard mode also offers the legacy algorithms (DES, RC2, RC4);
        // FIPS mode is emulated on the default provider with the refusals
        // applied by the families.
        ok = ok && (ctx->provDefault = OSSL_PROVIDER_load(ctx->lib, "default")) != nullptr;
        if (ok && !fipsMode)
          ok = (ctx->provLegacy = OSSL_PROVIDER_load(ctx->lib, "legacy")) != nullptr;
        // Covers the library context and the providers only; the cipher fetches below report their
        // own failures.
        if (!ok) jem::err_from_libcrypto("JEM_Attach");
        // Fetching needs the providers loaded above. The first set-up to fail skips the rest.
        ok = ok && jem::setup_digests(ctx) &&
             jem::setup_ciphers(ctx) &&
             jem::setup_random(ctx);
        if (ok) {
          // Publishes lib, fipsMode and the fetched algorithms together. It has to stay after the
          // last of them is written, because other threads use them as soon as they see the flag.
          ctx->attachedFlag.store(true, std::memory_order_release);
          rc = jem::status_ok(status, ctx);
        } else {
          // The clean-up finishes before the claim is given back below; otherwise a second caller
          // could start filling fields that are still being released.
          jem::release_fetched(ctx);
          ctx->fipsMode = false;
          jem::set_status(status, JEM_MAJ_CRYPTO, 0, "crypto library failed");
          rc = JEM_MAJ_CRYPTO;
        }
      }
      // A refused or failed start leaves the context free for another try.
      if (!ctx->attachedFlag.load()) ctx->attachClaimed.store(false, std::memory_order_release);
    }
    return rc;
  });
}

JEM_EXPORT int JEM_GetStatus(JEM_CTX* ctx, JEMStatus* status) {
  return jem::status_call("JEM_GetStatus", status, [&]() -> int {
    int rc;
    if (status == nullptr) {
      rc = JEM_MAJ_ERROR;
    } else if (ctx == nullptr) {
      rc = jem::status_error(status, JEM_NULL_PARAMETER, "null context");
    } else if (!ctx->attachedFlag.load()) {
      rc = jem::status_error(status, JEM_NOT_INITIALIZED, jem::kNotAttachedText);
    } else {
      // A recorded failure replaces only the description. The codes still say OK, because they
      // describe the context, which remains attached and usable.
      rc = jem::status_ok(status, ctx);
      std::lock_guard<std::mutex> lock(ctx->statusMu);
      if (!ctx->lastFailure.empty())
        std::snprintf(status->description, sizeof status->description, "%s",
                      ctx->lastFailure.c_str());
    }
    return rc;
  });
}

JEM_EXPORT int JEM_Cleanup(JEM_CTX* ctx, JEMStatus* status) {
  return jem::status_call("JEM_Cleanup", status, [&]() -> int {
    int rc;
    if (ctx == nullptr) {
      rc = jem::status_error(status, JEM_NULL_PARAMETER, "null context");
    } else {
      // The context is destroyed even when |status| is null; the error code then tells only of the
      // missing status. The pointer must not be used again after either result.
      delete ctx;
      jem::set_status(status, JEM_MAJ_OK, 0, jem::kOkText);
      rc = status != nullptr ? JEM_MAJ_OK : JEM_MAJ_ERROR;
    }
    return rc;
  });
}

JEM_EXPORT int JEM_GenerateRandomSeed(JEM_CTX* ctx, JEMStatus* status,
                                      int length, unsigned char* out) {
  // Needs no attached context, nor any context: |ctx| only decides the mode shown in the status. A
  // length of 0 succeeds, even with a null buffer.
  return jem::status_call("JEM_GenerateRandomSeed", status, [&]() -> int {
    int rc = JEM_MAJ_OK;
    if (status == nullptr) {
      rc = JEM_MAJ_ERROR;
    } else if (length < 0) {
      rc = jem::status_error(status, JEM_INVALID_PARAMETER, "negative length");
    } else if (out == nullptr && length > 0) {
      rc = jem::status_error(status, JEM_NULL_PARAMETER, "null buffer");
    } else {
      size_t done = 0;
      while (done < static_cast<size_t>(length)) {
        // getrandom may return fewer bytes than asked for, so the loop continues from |done|: if
        // 300 are wanted and 256 arrive, the next call asks for the other 44.
        ssize_t n = getrandom(out + done, static_cast<size_t>(length) - done, 0);
        if (n < 0) {
          // A signal that arrives before any byte is delivered is no failure; the same request is
          // made again.
          if (errno == EINTR) continue;
          // The errno value reaches the caller as the minor code. Bytes already written to |out|
          // stay there, so after this result the buffer may be partly filled and must not be used
          // as a seed.
          jem::set_status(status, JEM_MAJ_OS, errno, "getrandom failed");
          rc = JEM_MAJ_OS;
          break;
        }
        done += static_cast<size_t>(n);
      }
      if (rc == JEM_MAJ_OK) jem::status_ok(status, ctx);
    }
    return rc;
  });
}

}  // extern "C"
