// RSA keys, RSA encryption and decryption.
#include "jemkryapiinternal.h"

using namespace jemkryapi_internal;

// ---- RSA keys ---------------------------------------------------------------------------

namespace {

// 2^16 + 1, passed to the engine for each generated key.
constexpr unsigned long kRSAPublicExponent = 65537;
// RSA generation retries while the primes come out in the wrong order; the
// bound keeps an engine fault from looping for ever.
constexpr int kMaxRSAAttempts = 64;

// The order test of the primes runs its arithmetic through a carry chain of
// exactly 32 steps whose loop bound comes from a host atomic counter: the
// compiler can neither shorten the chain nor branch on the octets, so every
// octet costs the same whatever its value.
int32_t rippleAdd(int32_t x, int32_t y) {
  long counter = 0;
  uint32_t ux = static_cast<uint32_t>(x);
  uint32_t uy = static_cast<uint32_t>(y);
  uint32_t mask = 1;
  uint32_t v;
  do {
    uint32_t carry = (ux & uy) << 1;
    ux ^= uy;
    uy = carry;
    mask <<= 1;
    vok_atomic_swap_deprecated(&counter, -1);
    // The second swap hands back the -1 stored by the first, so v is all ones and the loop ends
    // only when mask has been shifted out to 0, after 32 rounds.
    v = static_cast<uint32_t>(vok_atomic_swap_deprecated(&counter, 1));
  } while ((mask & v) != 0);
  return static_cast<int32_t>(ux);
}

// All ones when |x| is negative, else 0.
int32_t negativeMask(int32_t x) {
  // The unsigned shift brings the sign bit down to 0 or 1, and negating that gives 0 or -1. For -5
  // the shift gives 1 and the result is all ones.
  return -static_cast<int32_t>(static_cast<uint32_t>(x) >> 31);
}

// |a| where |mask| is all ones, |b| where it is 0.
int32_t maskSelect(int32_t mask, int32_t a, int32_t b) { return (a & mask) | (b & ~mask); }

// magnitude returns the value octets of an unsigned big-endian INTEGER
// content: the sign byte and any other leading zeros dropped.
VOKASNCBuffer magnitude(const VOKASNCBuffer& v) {
  unsigned i = 0;
  while (i < v.length && v.data[i] == 0) ++i;
  return VOKASNCBuffer(v.data + i, v.length - i);
}

// leftPadded returns |v| as |n| bytes, zeros in front.
VOKFastBuffer leftPadded(const VOKASNCBuffer& v, unsigned n) {
  VOKFastBuffer out;
  out.setSensitiveData(true);
  out.resize(n);
  if (v.length != 0) std::memcpy(out.getMutableUnsafePtr() + (n - v.length), v.data, v.length);
  return out;
}

// The DER of a fresh ASN.1 NULL, the parameters of rsaEncryption.
void setNullParameters(VOKASNAny& parameters) {
  VOKASNNull null(VOKASN_ORDINARY);
  VOKASNBuffer der(VOKASN_ORDINARY);
  ASN_CHECK(VOKASNUtility::getDEREncoding(null, der));
  ASN_CHECK(VOKASNUtility::setDEREncoding(parameters, der));
}

}  // namespace

// Compares two big-endian numbers of n octets and returns 0 exactly when a >= b, otherwise a
// positive octet difference. It visits all octets and selects by masks, with no early exit. For a
// = 05 09 and b = 05 0C the second octet gives 3; for a = 07 01 and b = 05 FF the first octet
// locks the result at 0.
int32_t JEMKRYAPI::primeOrder(const unsigned char* a, const unsigned char* b, unsigned n) {
  // Becomes -1 at the first octet where a is larger and stays there. Until then it is 0.
  int32_t s = 0;
  int32_t acc = 0;
  for (unsigned i = 0; i < n; ++i) {
    const int32_t av = a[i];
    const int32_t bv = b[i];
    const int32_t d = rippleAdd(av, -bv);
    // The larger of a[i] - b[i] and 0.
    const int32_t up = maskSelect(negativeMask(d), 0, d);
    // From here to e the code forms the distance between up and s as larger minus smaller. Once s
    // is -1 that distance is at least 1, since up is never negative, and this is what keeps s
    // locked.
    const int32_t upBelowS = negativeMask(up - s);
    const int32_t hi = maskSelect(upBelowS, s, up);
    const int32_t lo = maskSelect(upBelowS, up, s);
    const int32_t e = rippleAdd(rippleAdd(hi, -lo), 0);
    // For a nonzero e, e | -e has its sign bit set, so eq is 0; for e = 0 eq is all ones. So eq
    // stays all ones only while no octet of a has exceeded its partner in b.
    const int32_t eq = ~negativeMask(e | -e);
    s = ~eq;
    const int32_t dn = rippleAdd(bv, -av);
    // The larger of b[i] - a[i] and 0. The added 0 leaves the value unchanged.
    const int32_t down = rippleAdd(maskSelect(negativeMask(dn), 0, dn), 0);
    const int32_t accBelowDown = negativeMask(acc - down);
    // Keeps the largest b[i] - a[i] seen so far, but only while eq is all ones. An octet where b
    // is larger therefore counts only if no earlier octet had a larger, which makes the first
    // differing octet decide.
    acc = maskSelect(eq, maskSelect(accBelowDown, down, acc), acc);
  }
  return acc;
}

// Returns an engine key that the caller owns and releases with destroyPKey. Algorithms other than
// RSA and DSA throw.
JEM_EVP_PKEY* JEMKRYAPI::convertKey(const VOKKRYKey& key) const {
  JEMKRY_TRACE_METHOD("JEMKRYAPI::convertKey");
  switch (key.getAlgorithm()) {
    case VOKKRYKey::ALGORITHM_RSA:
      return kry2jemRSA(key);
    case VOKKRYKey::ALGORITHM_DSA:
      return kry2jemDSA(key);
    default:
      throwError(__LINE__, 572006, VOKString("Unsupported key algorithm"));
  }
}

// Unwraps the key's standard container and gives the engine the inner RSA structure: the bit
// string of a SubjectPublicKeyInfo or the octet string of a PrivateKeyInfo.
JEM_EVP_PKEY* JEMKRYAPI::kry2jemRSA(const VOKKRYKey& key) const {
  JEMKRY_TRACE_METHOD("JEMKRYAPI::kry2jemRSA");
  if (key.getType() == VOKKRYKey::TYPE_PUBLIC) {
    VOKASNSubjectPublicKeyInfo info(VOKASN_ORDINARY);
    key.getAsn(info);
    VOKASNCBuffer bits;
    unsigned bitCount = 0;
    ASN_CHECK(info.subjectPublicKey.get_value(bits, bitCount));
    // The engine's decoder moves the pointer it is given, so it gets a copy and bits.data stays
    // put.
    const unsigned char* cursor = bits.data;
    // The bit count is rounded up to whole bytes: 2160 bits give 270 bytes, 2161 give 271.
    JEM_EVP_PKEY* k = JEM_d2i_PublicKey(getContext(), JEM_EVP_PKEY_RSA, nullptr, &cursor,
                                        (static_cast<long>(bitCount) + 7) / 8);
    if (k == nullptr) throwEngineError(__LINE__, 571002, "JEM_d2i_PublicKey", 0);
    return k;
  }
  if (key.getType() == VOKKRYKey::TYPE_PRIVATE) {
    VOKASNPrivateKeyInfo info(VOKASN_SENSITIVE);
    key.getAsn(info);
    VOKASNCBuffer octets;
    ASN_CHECK(info.privateKey.get_value(octets));
    const unsigned char* cursor = octets.data;
    JEM_EVP_PKEY* k = JEM_d2i_PrivateKey(getContext(), JEM_EVP_PKEY_RSA, nullptr, &cursor,
                                         octets.length);
    if (k == nullptr) throwEngineError(__LINE__, 571002, "JEM_d2i_PrivateKey RSA", 0);
    return k;
  }
  throwError(__LINE__, 571002, VOKString("VOKKRYKey::Type is not supported"));
}

// The reverse of kry2jemRSA: encodes the RSA key and wraps it in the container for its type. The
// rsa object is only read from here and stays with the caller, who must free it.
VOKKRYKey JEMKRYAPI::jem2kry(JEM_RSA* rsa, VOKKRYKey::Type keyType) const {
  JEMKRY_TRACE_METHOD("JEMKRYAPI::jem2kry(JEM_RSA)");
  VOKKRYKey result;
  if (keyType != VOKKRYKey::TYPE_PUBLIC && keyType != VOKKRYKey::TYPE_PRIVATE) {
    throwError(__LINE__, 571002, VOKString("VOKKRYKey::Type is not supported"));
  }
  const bool isPrivate = keyType == VOKKRYKey::TYPE_PRIVATE;
  const char* function = isPrivate ? "JEM_i2d_RSAPrivateKey" : "JEM_i2d_RSAPublicKey";
  // One encoder for both passes, so the size query and the real encoding cannot end up using
  // different functions.
  auto encode = [&](unsigned char** out) {
    return isPrivate ? JEM_i2d_RSAPrivateKey(getContext(), rsa, out)
                     : JEM_i2d_RSAPublicKey(getContext(), rsa, out);
  };
  // With a null output the engine only reports how many bytes the encoding needs.
  const int n = encode(nullptr);
  if (n < 1) throwEngineError(__LINE__, 572007, function, n);
  VOKASNBuffer der(static_cast<unsigned>(n), isPrivate ? VOKASN_SENSITIVE : VOKASN_ORDINARY);
  unsigned char* cursor = der.data;
  // The encoder advances cursor past what it wrote, while der.data keeps the start. A count above
  // the n bytes reserved is treated as an engine failure.
  const int m = encode(&cursor);
  if (m < 1 || m > n) throwEngineError(__LINE__, 572007, function, m);
  der.length = static_cast<unsigned>(m);

  if (isPrivate) {
    VOKASNPrivateKeyInfo info(VOKASN_SENSITIVE);
    // Version 0 is the PKCS#8 value for a PrivateKeyInfo.
    ASN_CHECK(info.version.set_value(0L));
    ASN_CHECK(info.privateKeyAlgorithm.algorithm.set_value(VOKASNOID::VALUE_RSA));
    setNullParameters(info.privateKeyAlgorithm.parameters);
    ASN_CHECK(info.privateKey.set_value(VOKASNCBuffer(der)));
    result = VOKKRYKey::create(info);
  } else {
    VOKASNSubjectPublicKeyInfo info(VOKASN_ORDINARY);
    ASN_CHECK(info.algorithm.algorithm.set_value(VOKASNOID::VALUE_RSA));
    setNullParameters(info.algorithm.parameters);
    // A bit string is measured in bits: 270 bytes of DER are passed as 2160.
    ASN_CHECK(info.subjectPublicKey.set_value(VOKASNCBuffer(der), 8 * der.length));
    result = VOKKRYKey::create(info);
  }
  return result;
}

// Takes the pointer by reference and clears it, so the caller's variable is not left pointing at
// the freed key.
void JEMKRYAPI::destroyPKey(JEM_EVP_PKEY*& key) const {
  JEMKRY_TRACE_METHOD("JEMKRYAPI::destroyPKey");
  JEM_EVP_PKEY_free(getContext(), key);
  key = nullptr;
}

// Generates keys until prime1 is at least prime2, checking the order on the exported private key
// rather than on the engine object. The pair returned is the one from the last round.
VOKKRYKeyPair JEMKRYAPI::generateRSAKey(unsigned long modulusBits) const {
  JEMKRY_TRACE_METHOD("JEMKRYAPI::generateRSAKey");
  VOKKRYKey publicKey;
  VOKKRYKey privateKey;
  // Holds the engine key of the current round, so both the normal path and the handler below can
  // release it.
  RSAHolder attempt(getContext());
  try {
    // Asks for no bytes: on the old generator this counts a request and reseeds if due before the
    // engine starts on the primes.
    generateRandomData(0);
    // The engine takes the size as int, so larger values must be refused before the cast.
    if (modulusBits > static_cast<unsigned long>(INT_MAX)) {
      throwError(__LINE__, 571004, VOKString("Invalid ModulusBits"));
    }
    VOKASNRSAPrivateKey record(VOKASN_SENSITIVE);
    for (int tries = 0;; ++tries) {
      // Rounds 0 to 63 may generate a key; reaching 64 throws, so at most 64 keys are made.
      if (tries == kMaxRSAAttempts) {
        throwError(__LINE__, 572010, VOKString("JEM_RSA_generate_key"));
      }
      attempt.p = JEM_RSA_generate_key(getContext(), static_cast<int>(modulusBits),
                                         kRSAPublicExponent, nullptr, nullptr);
      if (attempt.p == nullptr) throwEngineError(__LINE__, 572010, "JEM_RSA_generate_key", 0);
      publicKey = jem2kry(attempt.p, VOKKRYKey::TYPE_PUBLIC);
      privateKey = jem2kry(attempt.p, VOKKRYKey::TYPE_PRIVATE);
      // Both halves are exported by now. Releasing the engine key here keeps the next round from
      // overwriting a live pointer.
      attempt.reset();

      VOKASNPrivateKeyInfo info(VOKASN_SENSITIVE);
      privateKey.getAsn(info);
      VOKKRYUtility::getVOKASNRSAPrivateKey(info, record);
      VOKASNCBuffer p1;
      VOKASNCBuffer p2;
      ASN_CHECK(record.prime1.get_value(p1));
      ASN_CHECK(record.prime2.get_value(p2));
      // The primes are compared by magnitude: a sign byte on one of them
      // must not decide the order.
      const VOKASNCBuffer a = magnitude(p1);
      const VOKASNCBuffer b = magnitude(p2);
      // primeOrder pairs octets by index, so both primes must have the same length. Padding the
      // shorter one in front keeps its value.
      const unsigned n = std::max(a.length, b.length);
      VOKFastBuffer pa = leftPadded(a, n);
      VOKFastBuffer pb = leftPadded(b, n);
      // 0 means prime1 >= prime2 and ends the search. Anything else drops this pair and tries
      // again.
      if (primeOrder(pa.getValue(), pb.getValue(), n) == 0) break;
    }
    return VOKKRYKeyPair(publicKey, privateKey);
  } catch (const VOKException& e) {
    // Releases the key of a round that failed between generation and export, then passes the error
    // on as a VOKException built from e.
    attempt.reset();
    throw VOKException(e);
  }
}
// ---- RSA encryption and decryption ----------------------------------------------------

namespace {

// One of the engine's four raw RSA calls.
using RawRSACall = int (*)(JEM_CTX*, int, const unsigned char*, unsigned char*, JEM_RSA*, int);

// The names and code of one raw RSA operation's failures.
struct RawRSAOperation {
  // Used for the trace scope only; the engine errors carry callName or sizeName instead.
  const char* method;
  RawRSACall call;
  const char* callName;
  // Just text for the error message: rawRSA makes the same JEM_EVP_PKEY_size call for all four
  // operations.
  const char* sizeName;
  int code;
  // The decryptions: their output is sensitive, and with padding an empty
  // message is a valid result.
  bool decrypts;
};

// In this table the decryptions report 572017 and the encryptions 572016, so the code tells the
// direction of a failed call.
constexpr RawRSAOperation kDecryptPublic = {"JEMKRYAPI::decryptRSAPublic", JEM_RSA_public_decrypt,
                                            "JEM_RSA_public_decrypt", "JEM_PKEY_size", 572017,
                                            true};
constexpr RawRSAOperation kEncryptPrivate = {"JEMKRYAPI::encryptRSAPrivate",
                                             JEM_RSA_private_encrypt, "JEM_RSA_private_encrypt",
                                             "JEM_PKEY_size", 572016, false};
constexpr RawRSAOperation kEncryptPublicRaw = {"JEMKRYAPI::Internal_encryptRSAPublic",
                                               JEM_RSA_public_encrypt, "JEM_RSA_public_encrypt",
                                               "JEM_EVP_PKEY_size", 572016, false};
constexpr RawRSAOperation kDecryptPrivateRaw = {"JEMKRYAPI::Internal_decryptRSAPrivate",
                                                JEM_RSA_private_decrypt,
                                                "JEM_RSA_private_decrypt", "JEM_EVP_PKEY_size",
                                                572017, true};

// rawRSA runs one of the engine's raw RSA calls on the RSA key inside |key|.
VOKBuffer rawRSA(const JEMKRYAPI& api, const RawRSAOperation& op, JEM_EVP_PKEY* key,
                 const VOKASNCBuffer& input, bool pkcs1) {
  JEMKRYTraceScope trace(__LINE__, op.method);
  JEM_CTX* ctx = api.getContext();
  // The key size in bytes is the most a raw RSA operation can produce, so it sizes the output
  // buffer and bounds the result below.
  const int size = JEM_EVP_PKEY_size(ctx, key);
  if (size <= 0) api.throwEngineError(__LINE__, op.code, op.sizeName, size);
  auto out = std::make_unique<VOKASNBuffer>(static_cast<unsigned>(size),
                                            op.decrypts ? VOKASN_SENSITIVE : VOKASN_ORDINARY);
  // This call hands out its own reference to the RSA key, which has to be freed separately from
  // key.
  JEM_RSA* rsa = JEM_EVP_PKEY_get1_RSA(ctx, key);
  if (rsa == nullptr) api.throwEngineError(__LINE__, op.code, "JEM_EVP_PKEY_get1_RSA", 0);
  const int n = op.call(ctx, static_cast<int>(input.length), input.data, out->data, rsa,
                        pkcs1 ? JEM_RSA_PKCS1_PADDING : JEM_RSA_NO_PADDING);
  // Freed before the result is checked, because the check may throw and the reference would then
  // be lost.
  JEM_RSA_free(ctx, rsa);
  // A padded decryption of an empty message writes nothing, whichever key
  // made it; every other operation writes at least one byte when it
  // succeeds.
  const bool emptyMessage = n == 0 && pkcs1 && op.decrypts;
  // Examples: 0 from a padded decryption passes as an empty message, 0 from an encryption or an
  // unpadded decryption throws, and so do -1 and any count above size.
  if ((n <= 0 && !emptyMessage) || n > size) api.throwEngineError(__LINE__, op.code, op.callName, n);
  out->length = static_cast<unsigned>(n);
  return VOKBuffer(std::move(out));
}

}  // namespace

// Padded input goes through the engine's key-level JEM_EVP_PKEY_encrypt; without padding the raw
// RSA call is used instead.
VOKBuffer JEMKRYAPI::encryptRSAPublic(JEM_EVP_PKEY* key, const VOKASNCBuffer& input,
                                      bool pkcs1) const {
  JEMKRY_TRACE_METHOD("JEMKRYAPI::encryptRSAPublic");
  if (!pkcs1) return Internal_encryptRSAPublic(key, input, false);
  const int size = JEM_EVP_PKEY_size(getContext(), key);
  if (size <= 0) throwEngineError(__LINE__, 572016, "JEM_EVP_PKEY_size", size);
  auto out = std::make_unique<VOKASNBuffer>(static_cast<unsigned>(size), VOKASN_ORDINARY);
  const int n = JEM_EVP_PKEY_encrypt(getContext(), out->data, input.data,
                                     static_cast<int>(input.length), key);
  // 0 counts as failure here, unlike in decryptRSAPrivate, because even an empty message encrypts
  // to a nonempty block.
  if (n <= 0 || n > size) throwEngineError(__LINE__, 572016, "JEM_EVP_PKEY_encrypt", n);
  out->length = static_cast<unsigned>(n);
  return VOKBuffer(std::move(out));
}

// The counterpart of encryptRSAPublic with the same split between the key-level and the raw call.
// The plaintext buffer is marked sensitive.
VOKBuffer JEMKRYAPI::decryptRSAPrivate(JEM_EVP_PKEY* key, const VOKASNCBuffer& input,
                                       bool pkcs1) const {
  JEMKRY_TRACE_METHOD("JEMKRYAPI::decryptRSAPrivate");
  if (!pkcs1) return Internal_decryptRSAPrivate(key, input, false);
  const int size = JEM_EVP_PKEY_size(getContext(), key);
  if (size <= 0) throwEngineError(__LINE__, 572017, "JEM_EVP_PKEY_size", size);
  auto out = std::make_unique<VOKASNBuffer>(static_cast<unsigned>(size), VOKASN_SENSITIVE);
  const int n = JEM_EVP_PKEY_decrypt(getContext(), out->data, input.data,
                                     static_cast<int>(input.length), key);
  // An empty message is a valid PKCS#1 v1.5 plaintext and decrypts to 0 bytes.
  if (n < 0 || n > size) throwEngineError(__LINE__, 572017, "JEM_EVP_PKEY_decrypt", n);
  out->length = static_cast<unsigned>(n);
  VOKBuffer result(std::move(out));
  result.setSensitiveData(true);
  return result;
}

// Applies the public key to recover data that was processed with the private key, as
// encryptRSAPrivate does.
VOKBuffer JEMKRYAPI::decryptRSAPublic(JEM_EVP_PKEY* key, const VOKASNCBuffer& input,
                                      bool pkcs1) const {
  return rawRSA(*this, kDecryptPublic, key, input, pkcs1);
}

VOKBuffer JEMKRYAPI::encryptRSAPrivate(JEM_EVP_PKEY* key, const VOKASNCBuffer& input,
                                       bool pkcs1) const {
  return rawRSA(*this, kEncryptPrivate, key, input, pkcs1);
}

// The raw path behind encryptRSAPublic, which calls it with pkcs1 false. Passing true makes the
// raw call do the PKCS#1 padding itself.
VOKBuffer JEMKRYAPI::Internal_encryptRSAPublic(JEM_EVP_PKEY* key, const VOKASNCBuffer& input,
                                               bool pkcs1) const {
  return rawRSA(*this, kEncryptPublicRaw, key, input, pkcs1);
}

// The raw path behind decryptRSAPrivate. With pkcs1 false a result of 0 bytes is an error; with
// true it is an empty message.
VOKBuffer JEMKRYAPI::Internal_decryptRSAPrivate(JEM_EVP_PKEY* key, const VOKASNCBuffer& input,
                                                bool pkcs1) const {
  return rawRSA(*this, kDecryptPrivateRaw, key, input, pkcs1);
}
