// internal.h: what the engine's families share: the context, the error
// queue and the test-only scripting hooks. Nothing here is exported.
#ifndef VOK_JEMS_INTERNAL_H
#define VOK_JEMS_INTERNAL_H

#include "jem.h"

#include <openssl/evp.h>
#include <openssl/types.h>

#include <cstddef>
#include <cstdint>

namespace jem {

// ---- Context ---------------------------------------------------------------

// libctx returns the libcrypto library context that belongs to |ctx|, or
// null when |ctx| is null or not attached yet.
OSSL_LIB_CTX* libctx(const JEM_CTX* ctx);

// fips returns true when |ctx| runs in (emulated) FIPS mode.
bool fips(const JEM_CTX* ctx);

// propq returns the property query the context fetches with (never null).
const char* propq(const JEM_CTX* ctx);

// attached returns true once JEM_Attach succeeded on |ctx|; libctx is null
// before.
bool attached(const JEM_CTX* ctx);

// ---- Digests shared with the signing family ----------------------------------
// MD2 is the engine's own (libcrypto has none), so a digest descriptor either
// carries a libcrypto EVP_MD or is MD2. A digest context holds a libcrypto
// EVP_MD_CTX in either case; families that sign over a digest context
// (EVP_DigestSignInit and friends) work on that EVP_MD_CTX and bind the
// context to their digest with md_ctx_bind, so that JEM_EVP_DigestUpdate
// reaches libcrypto's signing update.

// md_evp returns |md|'s libcrypto digest, or null for MD2 and a null |md|.
const EVP_MD* md_evp(const JEM_EVP_MD* md);

// md_is_md2 returns true when |md| is the engine's MD2.
bool md_is_md2(const JEM_EVP_MD* md);

// md_nid returns |md|'s libcrypto NID (NID_md2 for MD2), 0 for null.
int md_nid(const JEM_EVP_MD* md);

// md_name returns |md|'s canonical name ("SHA256", "MD2", ...), "" for null.
const char* md_name(const JEM_EVP_MD* md);

// md_ctx_evp returns the libcrypto digest context inside |c| (never null for
// a live |c|).
EVP_MD_CTX* md_ctx_evp(JEM_EVP_MD_CTX* c);

// md_ctx_md returns the digest |c| runs, or null before its first Init.
const JEM_EVP_MD* md_ctx_md(const JEM_EVP_MD_CTX* c);

// md_ctx_bind records that |c| now runs |md| through its EVP_MD_CTX (after
// the caller initialised that one itself, e.g. with EVP_DigestSignInit_ex).
// For MD2 it starts a fresh MD2 message instead.
void md_ctx_bind(JEM_EVP_MD_CTX* c, const JEM_EVP_MD* md);

// md_ctx_final_copy writes the digest of the message running in |c| to |out|
// (JEM_MAX_MD_SIZE bytes of room) and its size to |*outLen|, leaving |c| as
// it was. It returns true on success; on failure a reason is queued.
bool md_ctx_final_copy(const JEM_EVP_MD_CTX* c, unsigned char* out,
                       unsigned int* outLen);

// digest_info_prefix returns the DER prefix of the PKCS#1 v1.5 DigestInfo
// (RFC 8017, 9.2 note 1) for |md|, with NULL parameters, and its length in
// |*len|; null when |md| has none.
const unsigned char* digest_info_prefix(const JEM_EVP_MD* md, size_t* len);

// ---- Error queue -------------------------------------------------------------
// The engine keeps a queue of its own per thread. Every failing entry point
// leaves at least one code there.

// Reason codes of the engine's own failures. reason() packs one into a queue
// code that cannot collide with libcrypto's; JEM_ERR_error_string names it.
enum Reason : unsigned {
  kReasonNullArgument = 1,    // a required pointer is null
  kReasonInvalidArgument,     // a length or value out of range
  kReasonNotAttached,         // the context is not attached
  kReasonNotAllowedInFips,    // refused by the FIPS rules of the context
  kReasonBadState,            // call out of order (e.g. Update after Final)
  kReasonCryptoFailure,       // libcrypto failed and left no reason
  kReasonOutOfMemory,
  kReasonUnsupported,         // no such algorithm or control
  kReasonRandomFailure,       // a generator or the entropy source failed
  kReasonVerifyFailed,        // a tag or check value did not match
  kReasonScripted,            // a test scripted this failure
};
unsigned long reason(Reason r);

// err_push queues |code| with the engine function name |func| and a reason
// text (may be null).
void err_push(unsigned long code, const char* func, const char* reason);

// err_fail queues reason(|r|) for |func| with |text|; a shorthand for the
// engine's own failures.
void err_fail(Reason r, const char* func, const char* text);

// err_status_failure records |description| as |ctx|'s status description
// (JEM_GetStatus) and queues JEM_ERR_FAILURE for |func|. Use it for failures
// that the context's status describes best (FIPS refusals of a generation).
void err_status_failure(JEM_CTX* ctx, const char* func,
                        const char* description);

// err_from_libcrypto moves libcrypto's queued reasons for the calling thread
// into the engine queue, tagged with |func|; when libcrypto queued nothing it
// queues one generic code so that a failure never leaves the queue empty.
void err_from_libcrypto(const char* func);

// ---- Test-only scripting -----------------------------------------------------
// The test build (JEM_TEST_HOOKS) lets a test script the next result of any
// entry point and count calls. Each entry point starts with
//     JEM_SCRIPTED("JEM_Name", script) { ...return the scripted result...; }
// which in the shipped build compiles to nothing.

struct Script {
  long ret = 0;             // return value (pointer-returning calls: 0 = null)
  int majRC = 0;            // for status calls
  int minRC = 0;
  char text[256] = {0};     // status description
  long outCount = -1;       // an out-count to report, -1 = leave as computed
  unsigned long err = 0;    // an error code to queue, 0 = none
  int mode = 0;             // for status calls: the mode field
  bool run = false;         // status calls: run the real call first, then
                            // apply majRC/minRC/text/mode (see script_status)
  unsigned char value[256] = {0};  // JEM_GetValue: bytes for the caller's buffer
  int valueLength = 0;             // how many of them; 0 = none
};

// script_status writes a script's majRC, minRC, text and mode to |status|
// (null ignored); status calls use it both when the script replaces the call
// and after a real call with |run| set.
void script_status(const Script& s, JEMStatus* status);

// script_out writes a script's out-count to |*out| when it set one.
template <typename T>
inline void script_out(const Script& s, T* out) {
  if (out != nullptr && s.outCount >= 0) *out = static_cast<T>(s.outCount);
}

// script_fill gives a scripted random call a fixed draw: with an out-count
// of 0 or more, |len| bytes at |out| counting up from it (mod 256).
inline void script_fill(const Script& s, unsigned char* out, int len) {
  if (out == nullptr || s.outCount < 0) return;
  for (int i = 0; i < len; ++i) out[i] = static_cast<unsigned char>(s.outCount + i);
}

// script_value writes a script's value bytes (JEM_GetValue) into |buffer| of
// |length| bytes, when the script has any.
void script_value(const Script& s, void* buffer, int length);

// capture records |n| bytes that a call of |func| was given or made, for
// JEM_TEST_captured; the shipped build records nothing.
void capture(const char* func, const void* p, size_t n);

#if defined(JEM_TEST_HOOKS)
// script_take counts a call to |func| and, when a script is pending for it,
// moves it into |out|, queues the script's error code (if any) and returns
// true.
bool script_take(const char* func, Script* out);
#define JEM_SCRIPTED(func, s) ::jem::Script s; if (::jem::script_take(func, &s))
#else
#define JEM_SCRIPTED(func, s) ::jem::Script s; (void)s; if (false)
#endif

}  // namespace jem

#endif  // VOK_JEMS_INTERNAL_H
