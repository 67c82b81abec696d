// pk_key.cpp: the key object behind JEM_EVP_PKEY and JEM_RSA, its prepared
// operation contexts, parameter lists, big numbers and engine memory.
#include "pk_internal.h"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/rsa.h>

#include <climits>
#include <cstring>

namespace jem::pk {

// Keeps the counted key object alive and lends out libcrypto contexts made ready for it. A Lease
// takes a context out of the key's cache, or has prepare make one, and puts it back only if the
// key was not replaced meanwhile; cache_lock and the generation number carry that rule. Params
// gathers values into the list that fromdata turns into a key, while get_bn and ff_generate_key
// read values back out of one. The C entry points at the end wrap these pieces and libcrypto's big
// numbers for callers that hold opaque handles.
Key::~Key() {
  for (EVP_PKEY_CTX*& c : cached) {
    EVP_PKEY_CTX_free(c);
    c = nullptr;
  }
  EVP_PKEY_free(pkey);  // libcrypto wipes private values as it frees them
}

// Ownership of |pkey| passes in on both outcomes: it is freed here when the allocation fails, so
// callers must not free it after a null return. The new object starts with one reference, the
// caller's.
Key* key_new(JEM_CTX* ctx, Kind kind, EVP_PKEY* pkey) {
  Key* k = new (std::nothrow) Key;
  if (k == nullptr) {
    EVP_PKEY_free(pkey);
    return nullptr;
  }
  k->ctx = ctx;
  k->kind = kind;
  k->pkey = pkey;
  return k;
}

// Relaxed order is enough because the caller already holds a reference, so the object cannot go
// away during the call. Unlike key_unref, this does not accept null.
void key_ref(Key* k) { k->refs.fetch_add(1, std::memory_order_relaxed); }

// fetch_sub returns the count before the decrement, so the holder that sees 1 is the last and
// deletes. With two holders the first call sees 2 and leaves the key, the second sees 1. The
// acquire-release order makes the other holders' writes visible before the destructor runs.
void key_unref(Key* k) {
  if (k != nullptr && k->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete k;
}

void key_set(Key* k, Kind kind, EVP_PKEY* pkey) {
  // cache_lock is taken first and opening_lock inside it; code that needs both must keep this
  // order. Contexts out on lease are not in the array and are left to their Lease.
  std::lock_guard<std::mutex> guard(k->cache_lock);
  for (EVP_PKEY_CTX*& c : k->cached) {
    EVP_PKEY_CTX_free(c);
    c = nullptr;
  }
  EVP_PKEY_free(k->pkey);
  k->pkey = pkey;
  k->kind = kind;
  // A Lease that noted generation 3 finds 4 when it ends, and frees its context instead of caching
  // one bound to the old key.
  ++k->generation;
  std::lock_guard<std::mutex> opening(k->opening_lock);
  k->opened_from.clear();
  k->opened_to.clear();
}

// One pair is kept, so a newer signature overwrites the older. Both blocks must be |n| bytes long,
// which is what lets recall_opening check one size and copy the other.
void remember_opening(Key* k, const unsigned char* sig, const unsigned char* block, size_t n) {
  std::lock_guard<std::mutex> guard(k->opening_lock);
  k->opened_from.assign(sig, sig + n);
  k->opened_to.assign(block, block + n);
}

bool recall_opening(Key* k, const unsigned char* sig, size_t n, unsigned char* out) {
  std::lock_guard<std::mutex> guard(k->opening_lock);
  // The n == 0 test keeps the empty state, before a first opening or after key_set, from matching
  // an empty signature.
  if (k->opened_from.size() != n || n == 0 || std::memcmp(k->opened_from.data(), sig, n) != 0)
    return false;
  std::memcpy(out, k->opened_to.data(), n);
  return true;
}

EVP_PKEY_CTX* pctx_for(JEM_CTX* ctx, EVP_PKEY* pkey) {
  return EVP_PKEY_CTX_new_from_pkey(libctx(ctx), pkey, propq(ctx));
}

namespace {
// prepare initialises a fresh context for |op| on |k|'s key.
EVP_PKEY_CTX* prepare(Key* k, Op op) {
  Pctx c(pctx_for(k->ctx, k->pkey));
  if (!c) return nullptr;
  // Stays 0 for an op the switch does not list, so such a value yields null rather than a context
  // with no operation set.
  int ok = 0;
  switch (op) {
    case Op::RawPublic:
      // The init call has to come first: the padding is a setting of the operation that it starts.
      ok = EVP_PKEY_encrypt_init(c.get()) == 1 &&
           EVP_PKEY_CTX_set_rsa_padding(c.get(), RSA_NO_PADDING) == 1;
      break;
    case Op::RawPrivate:
      ok = EVP_PKEY_decrypt_init(c.get()) == 1 &&
           EVP_PKEY_CTX_set_rsa_padding(c.get(), RSA_NO_PADDING) == 1;
      break;
    case Op::EncryptPkcs1:
      ok = EVP_PKEY_encrypt_init(c.get()) == 1 &&
           EVP_PKEY_CTX_set_rsa_padding(c.get(), RSA_PKCS1_PADDING) == 1;
      break;
    case Op::SignPkcs1:
      // No digest is set on the context, so the input is padded as it stands; the caller supplies
      // the finished DigestInfo.
      ok = EVP_PKEY_sign_init(c.get()) == 1 &&
           EVP_PKEY_CTX_set_rsa_padding(c.get(), RSA_PKCS1_PADDING) == 1;
      break;
    case Op::RecoverPkcs1:
      ok = EVP_PKEY_verify_recover_init(c.get()) == 1 &&
           EVP_PKEY_CTX_set_rsa_padding(c.get(), RSA_PKCS1_PADDING) == 1;
      break;
    case Op::Sign:
      ok = EVP_PKEY_sign_init(c.get()) == 1;
      break;
    case Op::Verify:
      ok = EVP_PKEY_verify_init(c.get()) == 1;
      break;
  }
  // On failure Pctx frees the half-prepared context; on success ownership moves to the caller.
  return ok ? c.release() : nullptr;
}
}  // namespace

Lease::Lease(Key* k, Op op) : k_(k), slot_(static_cast<int>(op)) {
  {
    // try_to_lock means a busy cache costs a fresh context, never a wait.
    std::unique_lock<std::mutex> guard(k->cache_lock, std::try_to_lock);
    if (guard.owns_lock()) {
      generation_ = k->generation;
      // c_ stays null here, as it does when prepare fails, so users of a Lease must check get().
      if (k->pkey == nullptr) return;
      if (k->cached[slot_] != nullptr) {
        c_ = k->cached[slot_];
        // Emptying the slot gives this Lease sole use of the context; a second thread wanting the
        // same op finds null and makes its own.
        k->cached[slot_] = nullptr;
        return;
      }
    } else {
      generation_ = ~0u;  // never cached: the key may be changing
    }
  }
  // Runs after the lock is released, so a slow init does not hold up other users of the cache.
  if (k->pkey != nullptr) c_ = prepare(k, op);
}

Lease::~Lease() {
  if (c_ == nullptr) return;
  std::unique_lock<std::mutex> guard(k_->cache_lock, std::try_to_lock);
  // The slot may have been refilled while this context was out, when two threads each had one for
  // the same op. The first to return is kept and the other is freed.
  if (guard.owns_lock() && k_->generation == generation_ && k_->cached[slot_] == nullptr) {
    k_->cached[slot_] = c_;
    return;
  }
  guard = {};
  EVP_PKEY_CTX_free(c_);
}

bool Params::bn(const char* key, const BIGNUM* v) {
  // The extra byte gives zero, whose byte count is 0, a one-byte buffer, and puts a clear top byte
  // on other values: 255 takes two bytes.
  size_t n = static_cast<size_t>(BN_num_bytes(v)) + 1;
  auto buf = std::make_unique<Bytes>(n, 0);
  if (BN_bn2nativepad(v, buf->data(), static_cast<int>(n)) < 0) return false;
  list_.push_back(OSSL_PARAM_construct_BN(key, buf->data(), n));
  // The list holds raw pointers into these buffers. Each buffer sits behind its own unique_ptr, so
  // growth of store_ moves the pointers and not the bytes.
  store_.push_back(std::move(buf));
  return true;
}

void Params::utf8(const char* key, const char* v) {
  // Only the pointer is kept, so |v| must outlive the list; octets, by contrast, copies its input.
  // A size of 0 has libcrypto measure the string.
  list_.push_back(OSSL_PARAM_construct_utf8_string(key, const_cast<char*>(v), 0));
}

void Params::octets(const char* key, const unsigned char* v, size_t n) {
  auto buf = std::make_unique<Bytes>(v, v + n);
  list_.push_back(OSSL_PARAM_construct_octet_string(key, buf->data(), n));
  store_.push_back(std::move(buf));
}

void Params::integer(const char* key, int v) {
  ints_.push_back(std::make_unique<int>(v));
  list_.push_back(OSSL_PARAM_construct_int(key, ints_.back().get()));
}

void Params::size(const char* key, size_t v) {
  sizes_.push_back(std::make_unique<size_t>(v));
  list_.push_back(OSSL_PARAM_construct_size_t(key, sizes_.back().get()));
}

const OSSL_PARAM* Params::get() {
  // The end marker is added once, so repeated calls are harmless. Add every value before the first
  // call: entries pushed later sit behind the marker, where a reader of the list has already
  // stopped.
  if (list_.empty() || list_.back().key != nullptr) list_.push_back(OSSL_PARAM_construct_end());
  return list_.data();
}

EVP_PKEY* fromdata(JEM_CTX* ctx, const char* name, int selection, const OSSL_PARAM* params) {
  Pctx c(EVP_PKEY_CTX_new_from_name(libctx(ctx), name, propq(ctx)));
  EVP_PKEY* out = nullptr;
  if (!c || EVP_PKEY_fromdata_init(c.get()) != 1 ||
      EVP_PKEY_fromdata(c.get(), &out, selection, const_cast<OSSL_PARAM*>(params)) != 1)
    return nullptr;
  return out;
}

Bn get_bn(const EVP_PKEY* pkey, const char* name) {
  BIGNUM* b = nullptr;
  if (pkey == nullptr || EVP_PKEY_get_bn_param(pkey, name, &b) != 1) {
    // Empties the thread's whole libcrypto error queue, so collect any earlier reasons before
    // calling this.
    ERR_clear_error();  // an absent value is an answer, not an error
    return nullptr;
  }
  return Bn(b);
}

bool ff_generate_key(JEM_CTX* ctx, EVP_PKEY* domain, FfValues* v, const char* func) {
  Pctx c(pctx_for(ctx, domain));
  EVP_PKEY* raw = nullptr;
  if (!c || EVP_PKEY_keygen_init(c.get()) != 1 || EVP_PKEY_generate(c.get(), &raw) != 1)
    return crypto_fail(false, func);
  Pkey key(raw);
  Bn pub = get_bn(key.get(), OSSL_PKEY_PARAM_PUB_KEY);
  Bn priv = get_bn(key.get(), OSSL_PKEY_PARAM_PRIV_KEY);
  if (!pub || !priv) return crypto_fail(false, func);
  // Marks the private value so that later libcrypto arithmetic on it picks the constant-time
  // paths.
  BN_set_flags(priv.get(), BN_FLG_CONSTTIME);
  // Both values are moved in only after both were read, so a failure leaves |v| as it was. p, q
  // and g are not touched.
  v->pub = std::move(pub);
  v->priv = std::move(priv);
  return true;
}

int rsa_size(const Key* k) {
  if (k == nullptr || k->kind != Kind::Rsa || k->pkey == nullptr) return 0;
  return EVP_PKEY_get_size(k->pkey);
}

}  // namespace jem::pk

using namespace jem::pk;

extern "C" {

// ---- Big numbers and engine memory -------------------------------------------

JEM_BIGNUM* JEM_BN_bin2bn(JEM_CTX* ctx, const unsigned char* s, int len, JEM_BIGNUM* ret) {
  PK_SCRIPT_PTR("JEM_BN_bin2bn");
  if (len < 0 || (s == nullptr && len > 0))
    return fail<JEM_BIGNUM*>(nullptr, "JEM_BN_bin2bn", kErrNullArgument, "bad input");
  // The bytes are read big-endian. With |ret| null a new number is allocated; otherwise |ret| is
  // overwritten and is itself the result.
  BIGNUM* b = BN_bin2bn(s, len, reinterpret_cast<BIGNUM*>(ret));
  if (b == nullptr) return crypto_fail<JEM_BIGNUM*>(nullptr, "JEM_BN_bin2bn");
  return reinterpret_cast<JEM_BIGNUM*>(b);
}

int JEM_BN_bn2bin(JEM_CTX* ctx, const JEM_BIGNUM* a, unsigned char* to) {
  PK_SCRIPT_INT("JEM_BN_bn2bin");
  if (a == nullptr || to == nullptr)
    return fail(-1, "JEM_BN_bn2bin", kErrNullArgument, "null argument");
  // Writes without leading zeros and without a capacity check, so |to| needs JEM_BN_num_bytes
  // bytes. The value 258 gives 01 02 and returns 2; zero writes nothing and returns 0.
  return BN_bn2bin(reinterpret_cast<const BIGNUM*>(a), to);
}

int JEM_BN_num_bits(JEM_CTX* ctx, const JEM_BIGNUM* a) {
  PK_SCRIPT_INT("JEM_BN_num_bits");
  return a == nullptr ? 0 : BN_num_bits(reinterpret_cast<const BIGNUM*>(a));
}

int JEM_BN_num_bytes(JEM_CTX* ctx, const JEM_BIGNUM* a) {
  PK_SCRIPT_INT("JEM_BN_num_bytes");
  return a == nullptr ? 0 : BN_num_bytes(reinterpret_cast<const BIGNUM*>(a));
}

void JEM_BN_clear_free(JEM_CTX* ctx, JEM_BIGNUM* a) {
  PK_SCRIPT_VOID("JEM_BN_clear_free");
  BN_clear_free(reinterpret_cast<BIGNUM*>(a));
}

void JEM_CRYPTO_free(JEM_CTX* ctx, void* p) {
  PK_SCRIPT_VOID("JEM_CRYPTO_free");
  // Only blocks from out_alloc may come here, since out_free relies on the size stored with the
  // block.
  out_free(p);
}

// ---- Key objects ---------------------------------------------------------------

JEM_EVP_PKEY* JEM_EVP_PKEY_new(JEM_CTX* ctx) {
  PK_SCRIPT_PTR("JEM_EVP_PKEY_new");
  // An empty shell of kind None; JEM_EVP_PKEY_set1_DSA can fill it later through key_set.
  Key* k = key_new(ctx, Kind::None, nullptr);
  if (k == nullptr) return fail<JEM_EVP_PKEY*>(nullptr, "JEM_EVP_PKEY_new", kErrOutOfMemory, "out of memory");
  return as_pkey(k);
}

void JEM_EVP_PKEY_free(JEM_CTX* ctx, JEM_EVP_PKEY* pkey) {
  PK_SCRIPT_VOID("JEM_EVP_PKEY_free");
  key_unref(as_key(pkey));
}

int JEM_EVP_PKEY_size(JEM_CTX* ctx, const JEM_EVP_PKEY* pkey) {
  PK_SCRIPT_INT("JEM_EVP_PKEY_size");
  const Key* k = as_key(pkey);
  if (k == nullptr || k->pkey == nullptr)
    return fail(0, "JEM_EVP_PKEY_size", kErrNullArgument, "no key");
  int n = EVP_PKEY_get_size(k->pkey);
  return n > 0 ? n : 0;
}

JEM_RSA* JEM_EVP_PKEY_get1_RSA(JEM_CTX* ctx, JEM_EVP_PKEY* pkey) {
  PK_SCRIPT_PTR("JEM_EVP_PKEY_get1_RSA");
  Key* k = as_key(pkey);
  if (k == nullptr || k->kind != Kind::Rsa || k->pkey == nullptr)
    return fail<JEM_RSA*>(nullptr, "JEM_EVP_PKEY_get1_RSA", kErrWrongKeyType, "not an RSA key");
  // The key object is shared: an RSA handle is one more reference to it, so
  // its prepared contexts serve both.
  key_ref(k);
  return as_rsa(k);
}

void JEM_RSA_free(JEM_CTX* ctx, JEM_RSA* rsa) {
  PK_SCRIPT_VOID("JEM_RSA_free");
  key_unref(as_key(rsa));
}

}  // extern "C"
