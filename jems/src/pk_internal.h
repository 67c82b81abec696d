// pk_internal.h: what the public-key families of the engine share: the
// engine objects behind the opaque handles of jem.h, a strict DER codec,
// owning wrappers for libcrypto objects and the family's error helpers.
// Nothing here is exported.
#ifndef VOK_JEMS_PK_INTERNAL_H
#define VOK_JEMS_PK_INTERNAL_H

#include "internal.h"
#include "jem.h"

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/evp.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace jem::pk {

// ---- Error reasons of the public-key families -----------------------------
// Queued when the failure is the engine's own judgement rather than a
// libcrypto refusal.
constexpr Reason kErrNullArgument = kReasonNullArgument;     // a required argument was null
constexpr Reason kErrBadEncoding = kReasonInvalidArgument;   // DER that does not decode strictly
constexpr Reason kErrFipsRefused = kReasonNotAllowedInFips;  // refused by the FIPS mode
constexpr Reason kErrWrongKeyType = kReasonInvalidArgument;  // a key of another family
constexpr Reason kErrBufferTooSmall = kReasonInvalidArgument;  // capacity below the result
constexpr Reason kErrInvalidPeer = kReasonInvalidArgument;   // a peer value outside its group
constexpr Reason kErrUnsupported = kReasonUnsupported;       // a curve, padding or control we lack
constexpr Reason kErrDecryptFailed = kReasonCryptoFailure;   // every padded-decryption failure
constexpr Reason kErrBadLength = kReasonInvalidArgument;     // a length the key does not allow
constexpr Reason kErrKeyInvalid = kReasonInvalidArgument;    // values that do not form a key
constexpr Reason kErrOutOfMemory = kReasonOutOfMemory;

// fail queues |code| for |func| with |reason| and returns |ret|, so that an
// entry point can fail in one statement.
template <typename T>
inline T fail(T ret, const char* func, Reason r, const char* text) {
  err_fail(r, func, text);
  return ret;
}

// crypto_fail moves libcrypto's reasons into the engine queue and returns ret.
template <typename T>
inline T crypto_fail(T ret, const char* func) {
  err_from_libcrypto(func);
  return ret;
}

// ---- Owning wrappers --------------------------------------------------------

struct BnFree { void operator()(BIGNUM* b) const { BN_clear_free(b); } };
struct PkeyFree { void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); } };
struct PctxFree { void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); } };
struct BnCtxFree { void operator()(BN_CTX* c) const { BN_CTX_free(c); } };
struct GroupFree { void operator()(EC_GROUP* g) const { EC_GROUP_free(g); } };
struct PointFree { void operator()(EC_POINT* p) const { EC_POINT_clear_free(p); } };
using Bn = std::unique_ptr<BIGNUM, BnFree>;
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Pctx = std::unique_ptr<EVP_PKEY_CTX, PctxFree>;
using BnCtx = std::unique_ptr<BN_CTX, BnCtxFree>;
using Group = std::unique_ptr<EC_GROUP, GroupFree>;
using Point = std::unique_ptr<EC_POINT, PointFree>;

// Allocator whose memory is wiped before it is returned, for every buffer
// that may hold key material.
template <typename T>
struct WipingAllocator {
  using value_type = T;
  WipingAllocator() = default;
  template <typename U>
  WipingAllocator(const WipingAllocator<U>&) {}
  T* allocate(std::size_t n) { return std::allocator<T>().allocate(n); }
  void deallocate(T* p, std::size_t n) {
    OPENSSL_cleanse(p, n * sizeof(T));
    std::allocator<T>().deallocate(p, n);
  }
  template <typename U>
  bool operator==(const WipingAllocator<U>&) const { return true; }
};
using Bytes = std::vector<uint8_t, WipingAllocator<uint8_t>>;

// ---- Strict DER ---------------------------------------------------------------
// Only what the key and parameter encodings need: single-byte tags, definite
// minimal lengths, minimal INTEGERs. Every read checks the remaining length
// before it touches a byte.

namespace der {
constexpr uint8_t kInteger = 0x02;
constexpr uint8_t kBitString = 0x03;
constexpr uint8_t kOctetString = 0x04;
constexpr uint8_t kNull = 0x05;
constexpr uint8_t kOid = 0x06;
constexpr uint8_t kSequence = 0x30;
constexpr uint8_t kContext0 = 0xA0;  // [0] constructed
constexpr uint8_t kContext1 = 0xA1;  // [1] constructed

struct Span {
  const uint8_t* data = nullptr;
  size_t size = 0;
};

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : p_(data), n_(size) {}
  explicit Reader(Span s) : p_(s.data), n_(s.size) {}

  // tlv reads one element with |tag| into |content|; false (and nothing
  // consumed) when the next element has another tag or is malformed.
  bool tlv(uint8_t tag, Span* content);
  // peek returns true when the next element has |tag|.
  bool peek(uint8_t tag) const { return n_ > 0 && p_[0] == tag; }
  // integer reads a non-negative INTEGER into a new big number.
  bool integer(Bn* out);
  // small_integer reads a non-negative INTEGER that fits a long.
  bool small_integer(long* out);
  bool empty() const { return n_ == 0; }
  // consumed is the number of bytes read so far, from the reader's start.
  size_t position(const uint8_t* start) const { return static_cast<size_t>(p_ - start); }
  const uint8_t* cursor() const { return p_; }

 private:
  const uint8_t* p_;
  size_t n_;
};

// element_size returns the size of the whole DER element at |data| (header
// and content), or 0 when no complete element is there.
size_t element_size(const uint8_t* data, size_t size);

class Writer {
 public:
  void tlv(uint8_t tag, const uint8_t* content, size_t size);
  void integer(const BIGNUM* v);
  void small_integer(long v);
  // begin opens a constructed element whose length is patched by end.
  size_t begin(uint8_t tag);
  void end(size_t mark);
  Bytes& bytes() { return out_; }

 private:
  void length(size_t n);
  Bytes out_;
};

}  // namespace der

// out_alloc gives a block of |n| bytes for the caller to release with
// JEM_CRYPTO_free, which is out_free: the block's size is kept with it and
// the whole block is wiped on release (it may hold a private key).
unsigned char* out_alloc(size_t n);
void out_free(void* p);

namespace der {
// emit hands a finished encoding to an i2d-style caller: with |pp| null it
// only reports the length; with *pp null it allocates (JEM_CRYPTO_free
// releases); otherwise it writes at *pp and advances it. Returns the length,
// or -1 when the encoding does not fit an int.
int emit(const Bytes& enc, unsigned char** pp);
}  // namespace der

// ---- Engine objects -------------------------------------------------------------

enum class Kind { None, Rsa, Dsa, Dh, Ec, X25519, X448 };

// A key behind JEM_EVP_PKEY and JEM_RSA: a libcrypto key in the context's
// library context and the operation contexts kept ready for it. Counted:
// every get1/set1 takes a reference.
struct Key {
  JEM_CTX* ctx = nullptr;
  Kind kind = Kind::None;
  EVP_PKEY* pkey = nullptr;
  std::atomic<int> refs{1};
  // Operation contexts made once per key and reused; cache_lock guards them,
  // and a caller that finds it taken makes a context of its own instead.
  std::mutex cache_lock;
  EVP_PKEY_CTX* cached[8] = {};
  // Raised whenever pkey is replaced, so that a context leased for the old
  // key never returns to the cache.
  unsigned generation = 0;
  // The last signature an RSA verification opened with this key and the block
  // it opened to (public values both), so that a caller re-examining that
  // block gets it without a second public operation. Cleared with the key.
  std::mutex opening_lock;
  Bytes opened_from, opened_to;

  ~Key();
};

// The operations whose prepared contexts a key keeps, one of each.
enum class Op {
  RawPublic = 0,   // encrypt, no padding
  RawPrivate,      // decrypt, no padding
  EncryptPkcs1,    // encrypt, PKCS#1 v1.5 type 2
  SignPkcs1,       // sign raw DigestInfo, PKCS#1 v1.5 type 1
  RecoverPkcs1,    // verify_recover, PKCS#1 v1.5 type 1
  Sign,            // DSA or ECDSA sign of a digest
  Verify,          // DSA or ECDSA verify of a digest
};

// Lease borrows the prepared context of |op| from the key, or makes one when
// another thread holds it; the context goes back to the key afterwards.
class Lease {
 public:
  Lease(Key* k, Op op);
  ~Lease();
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;
  EVP_PKEY_CTX* get() const { return c_; }

 private:
  Key* k_;
  int slot_;
  unsigned generation_ = 0;
  EVP_PKEY_CTX* c_ = nullptr;
};

// Params builds an OSSL_PARAM list whose big-number buffers are wiped when
// it goes.
class Params {
 public:
  Params() = default;
  Params(const Params&) = delete;
  Params& operator=(const Params&) = delete;
  bool bn(const char* key, const BIGNUM* v);
  void utf8(const char* key, const char* v);
  void octets(const char* key, const unsigned char* v, size_t n);
  void integer(const char* key, int v);
  void size(const char* key, size_t v);
  const OSSL_PARAM* get();

 private:
  std::vector<std::unique_ptr<Bytes>> store_;
  std::vector<OSSL_PARAM> list_;
  std::vector<std::unique_ptr<int>> ints_;
  std::vector<std::unique_ptr<size_t>> sizes_;
};

Key* key_new(JEM_CTX* ctx, Kind kind, EVP_PKEY* pkey);  // takes pkey
void key_ref(Key* k);
void key_unref(Key* k);
// key_set replaces the libcrypto key (and drops the cached contexts).
void key_set(Key* k, Kind kind, EVP_PKEY* pkey);

inline Key* as_key(JEM_EVP_PKEY* p) { return reinterpret_cast<Key*>(p); }
inline const Key* as_key(const JEM_EVP_PKEY* p) { return reinterpret_cast<const Key*>(p); }
inline Key* as_key(JEM_RSA* p) { return reinterpret_cast<Key*>(p); }
inline JEM_EVP_PKEY* as_pkey(Key* k) { return reinterpret_cast<JEM_EVP_PKEY*>(k); }
inline JEM_RSA* as_rsa(Key* k) { return reinterpret_cast<JEM_RSA*>(k); }

// Classic finite-field values (DSA and DH) kept as big numbers, as the
// provider reads and sets them one by one. Every value is wiped when freed.
struct FfValues {
  JEM_CTX* ctx = nullptr;
  Bn p, q, g, pub, priv;
};

// pctx_for makes an operation context for |pkey| in the context's library
// context.
EVP_PKEY_CTX* pctx_for(JEM_CTX* ctx, EVP_PKEY* pkey);

// fromdata builds a key of libcrypto type |name| from |params|.
EVP_PKEY* fromdata(JEM_CTX* ctx, const char* name, int selection, const OSSL_PARAM* params);

// get_bn reads a big-number parameter of |pkey| (null when absent).
Bn get_bn(const EVP_PKEY* pkey, const char* name);

// ff_generate_key makes a key pair on the domain parameters |domain| and
// stores its public and private value in |v|; queues the reason for |func|
// on failure.
bool ff_generate_key(JEM_CTX* ctx, EVP_PKEY* domain, FfValues* v, const char* func);

// dsa_pkey and dh_pkey make a libcrypto key from the values (public part
// computed when only the private value is known). Null on failure.
EVP_PKEY* dsa_pkey(const FfValues& v);
EVP_PKEY* dh_pkey(const FfValues& v, bool with_private);

// ct helpers: branch-free selections on secret data.
inline unsigned ct_is_zero(unsigned x) { return 0u - ((~x & (x - 1)) >> (sizeof(unsigned) * 8 - 1)); }
inline unsigned ct_eq(unsigned a, unsigned b) { return ct_is_zero(a ^ b); }
inline unsigned ct_lt(unsigned a, unsigned b) {  // all ones when a < b
  return 0u - ((a ^ ((a ^ b) | ((a - b) ^ b))) >> (sizeof(unsigned) * 8 - 1));
}
inline unsigned ct_select(unsigned mask, unsigned a, unsigned b) { return (mask & a) | (~mask & b); }

// pkcs1_type2_unpad removes EME-PKCS1-v1_5 padding (RFC 8017, 7.2.2 step 3)
// from |em| (|n| bytes, the modulus length) in time that depends only on n,
// then writes the message, and nothing else, to |out| (capacity n). Returns
// the message length or -1, with no difference in time or result between
// the padding faults; a failure writes nothing.
int pkcs1_type2_unpad(unsigned char* out, const unsigned char* em, size_t n);

// rsa_raw runs the RSA primitive without padding: the public one when
// |is_public|, the private one otherwise. |in| must have exactly the modulus
// length. Writes the modulus length into |out|; returns it or -1.
int rsa_raw(Key* k, bool is_public, const unsigned char* in, size_t inlen, unsigned char* out,
            const char* func);

// rsa_size is the modulus length in bytes, 0 for a key without a modulus.
int rsa_size(const Key* k);
// remember_opening keeps |block| as what |sig| (both |n| bytes) opens to
// under |k|'s public key; recall_opening copies it to |out| and returns true
// when |sig| is the signature kept.
void remember_opening(Key* k, const unsigned char* sig, const unsigned char* block, size_t n);
bool recall_opening(Key* k, const unsigned char* sig, size_t n, unsigned char* out);

// ---- Family entry points shared between files -------------------------------

// DER readers of the key families; each reads one element from |r| and
// returns a new libcrypto key, or null.
EVP_PKEY* rsa_public_from_der(JEM_CTX* ctx, der::Reader* r);
EVP_PKEY* rsa_private_from_der(JEM_CTX* ctx, der::Reader* r);
// dsa_from_der reads SEQUENCE {y, p, q, g} (|with_private| false) or
// SEQUENCE {0, p, q, g, y, x} into |v|.
bool dsa_from_der(der::Reader* r, bool with_private, FfValues* v);

// PKCS#1 v1.5 encryption and decryption (constant-time unpadding).
int rsa_encrypt_pkcs1(Key* k, const unsigned char* in, size_t inlen, unsigned char* out,
                      const char* func);
int rsa_decrypt_pkcs1(Key* k, const unsigned char* in, size_t inlen, unsigned char* out,
                      const char* func);

// dsa_signing_allowed is false in FIPS mode, where only DSA verification
// stays.
bool dsa_signing_allowed(JEM_CTX* ctx);

// mix_seed mixes caller bytes into the context's generators as additional
// input; they add to the entropy and never replace it.
bool mix_seed(JEM_CTX* ctx, const unsigned char* seed, size_t len);

// ---- Scripted results (test build) -------------------------------------------
// Every entry point starts with one of these. A scripted int result is
// returned as it stands (with its out-count, where the call has one), a
// scripted pointer call returns null; void calls only count. The script's
// error code is queued by the script itself.
#define PK_SCRIPT_INT(name)                                         \
  JEM_SCRIPTED(name, script_) {                                     \
    return static_cast<int>(script_.ret);                           \
  }
#define PK_SCRIPT_INT_OUT(name, out)                                \
  JEM_SCRIPTED(name, script_) {                                     \
    if (script_.outCount >= 0 && (out) != nullptr) *(out) = script_.outCount; \
    return static_cast<int>(script_.ret);                           \
  }
#define PK_SCRIPT_PTR(name)                                         \
  JEM_SCRIPTED(name, script_) {                                     \
    (void)script_;                                                  \
    return nullptr;                                                 \
  }
#define PK_SCRIPT_VOID(name) JEM_SCRIPTED(name, script_) { (void)script_; }

}  // namespace jem::pk

#endif  // VOK_JEMS_PK_INTERNAL_H
