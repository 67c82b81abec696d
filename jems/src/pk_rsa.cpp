// pk_rsa.cpp: RSA keys (generation, PKCS#1 DER), the raw RSA calls and
// PKCS#1 v1.5 encryption and decryption.
#include "pk_internal.h"
#include "pq/ct.h"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/rsa.h>

#include <climits>
#include <cstring>

namespace jem::pk {

namespace {
// These two bounds apply to generated keys and to keys built from DER alike; a modulus outside
// them is refused before libcrypto sees it.
constexpr int kMinRsaBits = 512;
constexpr int kMaxRsaBits = 16384;
// Applies to key generation only: rsa_from_values does not consult it, so a shorter key can still
// be loaded from DER in FIPS mode.
constexpr int kMinFipsRsaBits = 2048;
// RFC 8017, 7.2.1: at least eight bytes of non-zero padding, and the two
// marker bytes and the separator.
constexpr size_t kPkcs1MinPadding = 8;
constexpr size_t kPkcs1Overhead = 11;
// Version 0 marks a key with exactly two primes, the only form encoded or accepted here.
constexpr long kRsaVersionTwoPrime = 0;
constexpr const char* kRsaName = "RSA";
}  // namespace

// Strips 00 02, the non-zero padding and the 00 separator from the n-byte block em. Returns the
// message length, 0 for an empty message, or -1 for a malformed block. The checks are gathered
// into masks instead of returning early, so the work done depends on n and not on which check
// failed. out needs room for at most n - 11 bytes.
int pkcs1_type2_unpad(unsigned char* out, const unsigned char* em, size_t n) {
  if (n < kPkcs1Overhead) return -1;
  // The ct_ helpers yield masks, all ones for true and zero for false, which is why results are
  // combined with & and ~ rather than with logical operators.
  unsigned good = ct_eq(em[0], 0) & ct_eq(em[1], 2);
  unsigned found = 0;
  unsigned zero_index = 0;
  // The scan runs to the end even after the separator is found. Since found is set from then on,
  // later zero bytes, which may belong to the message, leave zero_index alone.
  for (size_t i = 2; i < n; ++i) {
    unsigned is_zero = ct_is_zero(em[i]);
    zero_index = ct_select(~found & is_zero, static_cast<unsigned>(i), zero_index);
    found |= is_zero;
  }
  // Without any zero byte zero_index stays 0, which cannot be told from an index, so found has to
  // be part of the verdict.
  good &= found;
  // Padding starts at index 2, so the separator may not come before index 10. A zero at index 9
  // would leave seven padding bytes and is refused.
  good &= ~ct_lt(zero_index, 2 + kPkcs1MinPadding);
  // With n = 256 and the separator at index 250, shift is 251 and mlen is 5. For a bad block both
  // values are meaningless, but they stay in range and the final select discards them.
  unsigned shift = zero_index + 1;  // first message byte
  unsigned mlen = static_cast<unsigned>(n) - shift;

  // Move the message to the front by shifting the whole block by |shift|,
  // one power of two at a time, so that no memory access depends on it.
  Bytes buf(em, em + n);
  // The steps are the binary digits of shift: 251 is taken as 1 + 2 + 8 + 16 + 32 + 64 + 128,
  // while the pass for 4 rewrites each byte with itself. The number of passes depends on n alone.
  for (size_t step = 1; step < n; step <<= 1) {
    unsigned take = ct_is_zero(static_cast<unsigned>(shift & step)) ^ ~0u;
    for (size_t i = 0; i < n; ++i) {
      // Walking upwards, buf[i + step] has not yet been overwritten in this pass, so the move can
      // be done in place. Positions past the end are filled with zero.
      unsigned next = i + step < n ? buf[i + step] : 0;
      buf[i] = static_cast<uint8_t>(ct_select(take, next, buf[i]));
    }
  }
  // Only the outcome and the message length leave here, and the caller
  // learns both from the result anyway: a failed block writes nothing, a
  // good one exactly its message.
  int result = static_cast<int>(ct_select(good, mlen, static_cast<unsigned>(-1)));
  // Declares the result public for the constant-time helpers, ahead of the branch and the copy
  // length that depend on it.
  pq::ct_public(&result, sizeof result);
  if (result > 0) std::memcpy(out, buf.data(), static_cast<size_t>(result));
  return result;
}

// Runs the bare RSA operation without adding or removing padding. Callers pass a block of full
// modulus length, and out must hold that many bytes, since the modulus length is what is given to
// libcrypto as the capacity.
int rsa_raw(Key* k, bool is_public, const unsigned char* in, size_t inlen, unsigned char* out,
            const char* func) {
  int n = rsa_size(k);
  if (n <= 0) return fail(-1, func, kErrWrongKeyType, "not an RSA key");
  Lease lease(k, is_public ? Op::RawPublic : Op::RawPrivate);
  if (lease.get() == nullptr) return crypto_fail(-1, func);
  size_t outlen = static_cast<size_t>(n);
  // The raw private operation is the same computation whether it serves decryption or signing, so
  // JEM_RSA_private_encrypt also arrives here and goes through EVP_PKEY_decrypt.
  int ok = is_public ? EVP_PKEY_encrypt(lease.get(), out, &outlen, in, inlen)
                     : EVP_PKEY_decrypt(lease.get(), out, &outlen, in, inlen);
  if (ok != 1) return crypto_fail(-1, func);
  return static_cast<int>(outlen);
}

namespace {

bool odd_above_one(const BIGNUM* v) { return BN_is_odd(v) && !BN_is_one(v); }

// rsa_from_values builds an RSA key from PKCS#1 values; the private ones may
// be null for a public key.
EVP_PKEY* rsa_from_values(JEM_CTX* ctx, const BIGNUM* n, const BIGNUM* e, const BIGNUM* d,
                          const BIGNUM* p, const BIGNUM* q, const BIGNUM* dp,
                          const BIGNUM* dq, const BIGNUM* qinv) {
  // A usable n and e are odd, e is above 1 and e is below n. These checks cover public and private
  // keys, before any value is handed on.
  int bits = BN_num_bits(n);
  if (bits < kMinRsaBits || bits > kMaxRsaBits || !odd_above_one(n) || !odd_above_one(e) ||
      BN_cmp(e, n) >= 0)
    return nullptr;
  Params params;
  params.bn(OSSL_PKEY_PARAM_RSA_N, n);
  params.bn(OSSL_PKEY_PARAM_RSA_E, e);
  int selection = EVP_PKEY_PUBLIC_KEY;
  // d decides whether this is a private key. When it is given, the five values after it are used
  // without a null check, so they must be given too.
  if (d != nullptr) {
    // The private values must belong together: n = p q, and every value
    // below the modulus it is taken by.
    BnCtx bctx(BN_CTX_new());
    Bn prod(BN_new());
    // A factor of 1 has to be ruled out separately, because 1 times n would pass the product test
    // below.
    if (BN_is_one(p) || BN_is_one(q) || BN_is_zero(p) || BN_is_zero(q)) return nullptr;
    if (!bctx || !prod || !BN_mul(prod.get(), p, q, bctx.get()) || BN_cmp(prod.get(), n) != 0 ||
        BN_is_zero(d) || BN_cmp(d, n) >= 0 || BN_cmp(dp, p) >= 0 || BN_cmp(dq, q) >= 0 ||
        BN_cmp(qinv, p) >= 0)
      return nullptr;
    params.bn(OSSL_PKEY_PARAM_RSA_D, d);
    params.bn(OSSL_PKEY_PARAM_RSA_FACTOR1, p);
    params.bn(OSSL_PKEY_PARAM_RSA_FACTOR2, q);
    params.bn(OSSL_PKEY_PARAM_RSA_EXPONENT1, dp);
    params.bn(OSSL_PKEY_PARAM_RSA_EXPONENT2, dq);
    params.bn(OSSL_PKEY_PARAM_RSA_COEFFICIENT1, qinv);
    selection = EVP_PKEY_KEYPAIR;
  }
  return fromdata(ctx, kRsaName, selection, params.get());
}

// encode_rsa writes the PKCS#1 encoding of |k|'s key, the private one when
// |with_private|.
bool encode_rsa(const Key* k, bool with_private, Bytes* out) {
  // The order is that of the PKCS#1 sequence and matches the order in which rsa_private_from_der
  // reads its eight values. The public key is the first two entries, so the order must not change.
  static const char* const kPrivateNames[] = {
      OSSL_PKEY_PARAM_RSA_N,         OSSL_PKEY_PARAM_RSA_E,         OSSL_PKEY_PARAM_RSA_D,
      OSSL_PKEY_PARAM_RSA_FACTOR1,   OSSL_PKEY_PARAM_RSA_FACTOR2,   OSSL_PKEY_PARAM_RSA_EXPONENT1,
      OSSL_PKEY_PARAM_RSA_EXPONENT2, OSSL_PKEY_PARAM_RSA_COEFFICIENT1};
  if (k == nullptr || k->kind != Kind::Rsa || k->pkey == nullptr) return false;
  der::Writer w;
  size_t seq = w.begin(der::kSequence);
  if (with_private) w.small_integer(kRsaVersionTwoPrime);
  size_t count = with_private ? std::size(kPrivateNames) : 2;
  for (size_t i = 0; i < count; ++i) {
    // A key that holds only its public half has no value for the private names, so asking for its
    // private encoding ends here with false. out is assigned only after every value has been
    // written.
    Bn v = get_bn(k->pkey, kPrivateNames[i]);
    if (!v) return false;
    w.integer(v.get());
  }
  w.end(seq);
  *out = std::move(w.bytes());
  return true;
}

bool padding_known(int padding) {
  return padding == JEM_RSA_PKCS1_PADDING || padding == JEM_RSA_NO_PADDING;
}

// check_raw_args validates the common arguments of the four raw calls and
// returns the modulus length, or 0.
int check_raw_args(Key* k, int flen, const unsigned char* from, unsigned char* to, int padding,
                   const char* func) {
  // Failures are reported here and returned as 0, which the callers turn into -1 without reporting
  // again. An input shorter than the modulus passes, so calls that need a full block check for
  // that themselves.
  int n = rsa_size(k);
  if (n <= 0) return fail(0, func, kErrWrongKeyType, "not an RSA key");
  // A null input is accepted when its length is 0.
  if (to == nullptr || flen < 0 || (from == nullptr && flen > 0))
    return fail(0, func, kErrNullArgument, "null argument");
  if (!padding_known(padding)) return fail(0, func, kErrUnsupported, "unknown padding");
  if (flen > n) return fail(0, func, kErrBadLength, "input longer than the modulus");
  return n;
}

// left_pad copies |in| right-aligned into a modulus-sized block.
Bytes left_pad(const unsigned char* in, size_t inlen, size_t n) {
  // Leading zeros leave the big-endian number unchanged: 3 bytes for a 256-byte modulus land at
  // offset 253. inlen must not exceed n, or the offset would wrap around.
  Bytes block(n, 0);
  if (inlen > 0) std::memcpy(block.data() + (n - inlen), in, inlen);
  return block;
}

// Applies the raw private operation and leaves the padding to pkcs1_type2_unpad, instead of having
// libcrypto remove it. All failures here carry the same code and text, and out is written only
// when a non-empty message was found.
int private_decrypt_pkcs1(Key* k, const unsigned char* in, size_t inlen, unsigned char* out,
                          const char* func) {
  int n = rsa_size(k);
  static const char kUniform[] = "decryption failed";
  // The length is tested again because JEM_EVP_PKEY_decrypt does not pass through check_raw_args,
  // and left_pad relies on it.
  if (n <= 0 || inlen > static_cast<size_t>(n))
    return fail(-1, func, kErrDecryptFailed, kUniform);
  Bytes block = left_pad(in, inlen, static_cast<size_t>(n));
  Bytes em(static_cast<size_t>(n), 0);
  int r;
  {
    Lease lease(k, Op::RawPrivate);
    size_t outlen = em.size();
    // The full length matters: the unpadding expects the leading 00 at index 0, so a shorter
    // result would put every byte in the wrong place.
    r = lease.get() != nullptr &&
        EVP_PKEY_decrypt(lease.get(), em.data(), &outlen, block.data(), block.size()) == 1 &&
        outlen == em.size();
  }
  if (!r) {
    // Drops libcrypto's own error entries, so that the error queue does not add a reason to the
    // common message.
    ERR_clear_error();
    return fail(-1, func, kErrDecryptFailed, kUniform);
  }
  int m = pkcs1_type2_unpad(out, em.data(), em.size());
  if (m < 0) return fail(-1, func, kErrDecryptFailed, kUniform);
  return m;
}

int public_encrypt_pkcs1(Key* k, const unsigned char* in, size_t inlen, unsigned char* out,
                         const char* func) {
  int n = rsa_size(k);
  if (n <= 0) return fail(-1, func, kErrWrongKeyType, "not an RSA key");
  // A 256-byte modulus leaves room for 245 message bytes. Adding to inlen, rather than subtracting
  // from n, avoids wrapping for a small modulus.
  if (inlen + kPkcs1Overhead > static_cast<size_t>(n))
    return fail(-1, func, kErrBadLength, "message too long for the key");
  // Here libcrypto adds the random padding itself. out must have room for the modulus length,
  // whatever the length of the message.
  Lease lease(k, Op::EncryptPkcs1);
  size_t outlen = static_cast<size_t>(n);
  if (lease.get() == nullptr || EVP_PKEY_encrypt(lease.get(), out, &outlen, in, inlen) != 1)
    return crypto_fail(-1, func);
  return static_cast<int>(outlen);
}

}  // namespace

EVP_PKEY* rsa_public_from_der(JEM_CTX* ctx, der::Reader* r) {
  der::Span seq;
  Bn n, e;
  if (!r->tlv(der::kSequence, &seq)) return nullptr;
  der::Reader in(seq);
  // Anything left inside the sequence after e makes the key invalid. Bytes after the sequence stay
  // with r, for the caller to judge.
  if (!in.integer(&n) || !in.integer(&e) || !in.empty()) return nullptr;
  return rsa_from_values(ctx, n.get(), e.get(), nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr);
}

EVP_PKEY* rsa_private_from_der(JEM_CTX* ctx, der::Reader* r) {
  der::Span seq;
  long version = -1;
  Bn v[8];
  if (!r->tlv(der::kSequence, &seq)) return nullptr;
  der::Reader in(seq);
  // Version 1 announces further primes, which the eight values read below could not represent.
  if (!in.small_integer(&version) || version != kRsaVersionTwoPrime) return nullptr;
  for (Bn& b : v)
    if (!in.integer(&b)) return nullptr;
  if (!in.empty()) return nullptr;
  // Parsing only proves the structure; rsa_from_values then checks that the numbers fit together.
  return rsa_from_values(ctx, v[0].get(), v[1].get(), v[2].get(), v[3].get(), v[4].get(),
                         v[5].get(), v[6].get(), v[7].get());
}

// Gives other source files access to the file-local implementation, with func naming the entry
// point for error reports.
int rsa_encrypt_pkcs1(Key* k, const unsigned char* in, size_t inlen, unsigned char* out,
                      const char* func) {
  return public_encrypt_pkcs1(k, in, inlen, out, func);
}

int rsa_decrypt_pkcs1(Key* k, const unsigned char* in, size_t inlen, unsigned char* out,
                      const char* func) {
  return private_decrypt_pkcs1(k, in, inlen, out, func);
}

}  // namespace jem::pk

using namespace jem::pk;

extern "C" {

JEM_RSA* JEM_RSA_generate_key(JEM_CTX* ctx, int bits, unsigned long e, JEM_GENCB cb,
                              void* cb_arg) {
  static const char kFunc[] = "JEM_RSA_generate_key";
  PK_SCRIPT_PTR(kFunc);
  if (bits < kMinRsaBits || bits > kMaxRsaBits)
    return fail<JEM_RSA*>(nullptr, kFunc, kErrUnsupported, "unsupported modulus size");
  if (jem::fips(ctx) && bits < kMinFipsRsaBits)
    return fail<JEM_RSA*>(nullptr, kFunc, kErrFipsRefused, "modulus below 2048 bits in FIPS mode");
  // An even exponent shares the factor 2 with p - 1 and q - 1, so no private exponent could exist
  // for it.
  if (e < 3 || (e & 1) == 0)
    return fail<JEM_RSA*>(nullptr, kFunc, kErrUnsupported, "unsupported public exponent");
  Pctx c(EVP_PKEY_CTX_new_from_name(jem::libctx(ctx), kRsaName, jem::propq(ctx)));
  Bn exponent(BN_new());
  // Must start as null, which tells EVP_PKEY_generate to allocate the key.
  EVP_PKEY* pkey = nullptr;
  if (!c || !exponent || !BN_set_word(exponent.get(), e) || EVP_PKEY_keygen_init(c.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_keygen_bits(c.get(), bits) != 1 ||
      EVP_PKEY_CTX_set1_rsa_keygen_pubexp(c.get(), exponent.get()) != 1 ||
      EVP_PKEY_generate(c.get(), &pkey) != 1)
    return crypto_fail<JEM_RSA*>(nullptr, kFunc);
  Key* k = key_new(ctx, Kind::Rsa, pkey);
  if (k == nullptr) return fail<JEM_RSA*>(nullptr, kFunc, kErrOutOfMemory, "out of memory");
  return as_rsa(k);
}

// The buffer at to must hold the modulus length in both modes. Unpadded input must already be a
// full block, because it is not extended with zeros as in the private calls.
int JEM_RSA_public_encrypt(JEM_CTX* ctx, int flen, const unsigned char* from, unsigned char* to,
                           JEM_RSA* rsa, int padding) {
  static const char kFunc[] = "JEM_RSA_public_encrypt";
  PK_SCRIPT_INT(kFunc);
  Key* k = as_key(rsa);
  int n = check_raw_args(k, flen, from, to, padding, kFunc);
  if (n <= 0) return -1;
  if (padding == JEM_RSA_PKCS1_PADDING)
    return public_encrypt_pkcs1(k, from, static_cast<size_t>(flen), to, kFunc);
  if (flen != n) return fail(-1, kFunc, kErrBadLength, "input is not of the modulus length");
  // A signature the key has just opened in a verification opens to the same
  // block again.
  if (recall_opening(k, from, static_cast<size_t>(flen), to)) return n;
  // Reached when no remembered opening matched. rsa_verify stores an opening before it compares
  // the block, so a hit above says nothing about whether the signature was good.
  return rsa_raw(k, true, from, static_cast<size_t>(flen), to, kFunc);
}

int JEM_RSA_private_encrypt(JEM_CTX* ctx, int flen, const unsigned char* from, unsigned char* to,
                            JEM_RSA* rsa, int padding) {
  static const char kFunc[] = "JEM_RSA_private_encrypt";
  PK_SCRIPT_INT(kFunc);
  Key* k = as_key(rsa);
  int n = check_raw_args(k, flen, from, to, padding, kFunc);
  if (n <= 0) return -1;
  if (padding == JEM_RSA_NO_PADDING) {
    // A short input is taken as a number and extended with leading zeros, so 20 bytes are as
    // acceptable as a full block.
    Bytes block = left_pad(from, static_cast<size_t>(flen), static_cast<size_t>(n));
    return rsa_raw(k, false, block.data(), block.size(), to, kFunc);
  }
  if (static_cast<size_t>(flen) + kPkcs1Overhead > static_cast<size_t>(n))
    return fail(-1, kFunc, kErrBadLength, "input too long for the key");
  // The input is signed as it stands, without hashing. A caller who wants a standard signature
  // supplies the complete DigestInfo, as rsa_sign does for the same operation.
  Lease lease(k, Op::SignPkcs1);
  size_t outlen = static_cast<size_t>(n);
  if (lease.get() == nullptr ||
      EVP_PKEY_sign(lease.get(), to, &outlen, from, static_cast<size_t>(flen)) != 1)
    return crypto_fail(-1, kFunc);
  return static_cast<int>(outlen);
}

int JEM_RSA_public_decrypt(JEM_CTX* ctx, int flen, const unsigned char* from, unsigned char* to,
                           JEM_RSA* rsa, int padding) {
  static const char kFunc[] = "JEM_RSA_public_decrypt";
  PK_SCRIPT_INT(kFunc);
  Key* k = as_key(rsa);
  int n = check_raw_args(k, flen, from, to, padding, kFunc);
  if (n <= 0) return -1;
  // Both modes insist on a full-length signature; a shorter one is refused, not padded.
  if (flen != n) return fail(-1, kFunc, kErrBadLength, "input is not of the modulus length");
  if (padding == JEM_RSA_NO_PADDING)
    return rsa_raw(k, true, from, static_cast<size_t>(flen), to, kFunc);
  // Recovers the content of the signature block with its padding removed, so the returned length
  // is normally shorter than the modulus. Comparing that content with an expected digest is left
  // to the caller.
  Lease lease(k, Op::RecoverPkcs1);
  size_t outlen = static_cast<size_t>(n);
  if (lease.get() == nullptr ||
      EVP_PKEY_verify_recover(lease.get(), to, &outlen, from, static_cast<size_t>(flen)) != 1)
    return crypto_fail(-1, kFunc);
  return static_cast<int>(outlen);
}

int JEM_RSA_private_decrypt(JEM_CTX* ctx, int flen, const unsigned char* from, unsigned char* to,
                            JEM_RSA* rsa, int padding) {
  static const char kFunc[] = "JEM_RSA_private_decrypt";
  PK_SCRIPT_INT(kFunc);
  Key* k = as_key(rsa);
  int n = check_raw_args(k, flen, from, to, padding, kFunc);
  if (n <= 0) return -1;
  if (padding == JEM_RSA_PKCS1_PADDING)
    return private_decrypt_pkcs1(k, from, static_cast<size_t>(flen), to, kFunc);
  // check_raw_args let only two paddings through, so this is the unpadded case. The result is the
  // whole block, including its leading zeros.
  Bytes block = left_pad(from, static_cast<size_t>(flen), static_cast<size_t>(n));
  return rsa_raw(k, false, block.data(), block.size(), to, kFunc);
}

int JEM_i2d_RSAPrivateKey(JEM_CTX* ctx, const JEM_RSA* rsa, unsigned char** out) {
  static const char kFunc[] = "JEM_i2d_RSAPrivateKey";
  PK_SCRIPT_INT(kFunc);
  Bytes enc;
  // encode_rsa itself refuses a null handle, another key type or an absent private half, so no
  // separate check comes first.
  if (!encode_rsa(reinterpret_cast<const Key*>(rsa), true, &enc))
    return fail(-1, kFunc, kErrWrongKeyType, "no RSA private key");
  return der::emit(enc, out);
}

int JEM_i2d_RSAPublicKey(JEM_CTX* ctx, const JEM_RSA* rsa, unsigned char** out) {
  static const char kFunc[] = "JEM_i2d_RSAPublicKey";
  PK_SCRIPT_INT(kFunc);
  Bytes enc;
  // Works for a private key as well, since only n and e are read from it.
  if (!encode_rsa(reinterpret_cast<const Key*>(rsa), false, &enc))
    return fail(-1, kFunc, kErrWrongKeyType, "no RSA key");
  return der::emit(enc, out);
}

int JEM_EVP_PKEY_encrypt(JEM_CTX* ctx, unsigned char* out, const unsigned char* in, int inlen,
                         JEM_EVP_PKEY* pkey) {
  static const char kFunc[] = "JEM_EVP_PKEY_encrypt";
  PK_SCRIPT_INT(kFunc);
  // Only the pointers and the sign of the length are checked here; the key type and the message
  // limit are checked in public_encrypt_pkcs1. No capacity is passed, so out must hold the modulus
  // length.
  if (out == nullptr || inlen < 0 || (in == nullptr && inlen > 0))
    return fail(-1, kFunc, kErrNullArgument, "null argument");
  return public_encrypt_pkcs1(as_key(pkey), in, static_cast<size_t>(inlen), out, kFunc);
}

int JEM_EVP_PKEY_decrypt(JEM_CTX* ctx, unsigned char* out, const unsigned char* in, int inlen,
                         JEM_EVP_PKEY* pkey) {
  static const char kFunc[] = "JEM_EVP_PKEY_decrypt";
  PK_SCRIPT_INT(kFunc);
  if (out == nullptr || inlen < 0 || (in == nullptr && inlen > 0))
    return fail(-1, kFunc, kErrNullArgument, "null argument");
  // Returns the message length, which can be 0 for a valid empty message, so only a negative
  // result means failure.
  return private_decrypt_pkcs1(as_key(pkey), in, static_cast<size_t>(inlen), out, kFunc);
}

}  // extern "C"
