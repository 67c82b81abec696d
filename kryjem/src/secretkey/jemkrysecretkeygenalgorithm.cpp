// jemkrysecretkeygenalgorithm.cpp: random secret keys and IVs, and keys
// derived from passwords. The PBE and PKCS#12 loops are the provider's own;
// the engine only hashes (through digest objects of the creating factory).
// PBKDF2 runs in the engine.
#include "jemkrysecretkeygenalgorithm.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "vokasnoid.h"
#include "vokexception.h"
#include "voktrace.h"

namespace {

const char kSourceFile[] = "./kryjem/src/jemkrysecretkeygenalgorithm";
constexpr unsigned int kComponent = 0x1000;

constexpr int kInvalidArgument = 571004;
constexpr int kUnsupportedAlgorithm = 572006;
constexpr int kRandomDataError = 572009;
constexpr int kDigestError = 572012;
// The host's code of a count above its iteration limit.
constexpr int kIterationCountAboveMax = 82313238;

constexpr unsigned kDESBlock = 8;

// Digest codes of the PBE constructor; the PKCS#12 constructor knows only
// SHA-1, as code 0.
constexpr int kPBEWithMD2 = 0;
constexpr int kPBEWithMD5 = 1;
constexpr int kPBEWithSHA1 = 2;
constexpr int kPKCS12WithSHA1 = 0;

// SHA-1's output and block lengths, the u and v of RFC 7292, appendix B.
constexpr unsigned kPKCS12HashLength = 20;
constexpr unsigned kPKCS12BlockLength = 64;
// Purpose bytes of RFC 7292, B.3.
constexpr unsigned char kPKCS12KeyID = 1;
constexpr unsigned char kPKCS12IVID = 2;

constexpr unsigned kThreeKeyDESBlocks = 3;
constexpr unsigned char kPBKDF2KeyFill = 0x20;

#define SECRETKEY_TRACE_SCOPE(name) VOKTraceScope traceScope_(kComponent, kSourceFile, __LINE__, name)

[[noreturn]] void fail(int line, int code, const char* message) {
  throw VOKJEMException(kSourceFile, line, code, VOKString(message));
}

// checkIterations writes the count to the trace and refuses one above the
// host's limit. The limit is widened with its sign and compared unsigned.
void checkIterations(int line, size_t iterations) {
  VOKTrace* trace = VOKTrace::s_defaultTracePtr;
  if (trace && trace->isActive(kComponent, VOK_TRACE_INFO)) {
    // snprintf rather than std::to_string: the latter's digit table would be
    // a weak symbol that the library exports.
    char text[sizeof "iteration count : " + 20];
    std::snprintf(text, sizeof text, "iteration count : %zu", iterations);
    trace->write(kComponent, VOK_TRACE_INFO, kSourceFile, line, text);
  }
  const uint64_t limit =
      static_cast<uint64_t>(static_cast<int64_t>(VOKKRYSecretKeyGenAlgorithm::PKCS12_MAX_ALLOWED_ITERATIONCOUNT));
  if (static_cast<uint64_t>(iterations) > limit)
    throw VOKASNException(kSourceFile, line, kIterationCountAboveMax, VOKString("iteration count > max"));
}

// derivationKeyBytes runs the checks every password-based derivation starts
// with (the iteration count, then a key the engine's int counts cannot
// carry, refused before any digest or allocation) and returns the key length
// in bytes.
uint64_t derivationKeyBytes(int line, size_t iterations, uint64_t keyBits) {
  checkIterations(line, iterations);
  const uint64_t keyBytes = keyBits / 8;
  if (keyBytes > static_cast<uint64_t>(INT_MAX)) fail(line, kRandomDataError, "key length above INT_MAX");
  return keyBytes;
}

bool isDESFamily(unsigned keyAlgorithm) {
  return keyAlgorithm == VOKKRYKey::ALGORITHM_DES || keyAlgorithm == VOKKRYKey::ALGORITHM_DES2KEY ||
         keyAlgorithm == VOKKRYKey::ALGORITHM_DES3KEY;
}

// withDESParity gives every whole 8-byte block of |key| odd parity. Bytes
// after the last whole block stay as derived, so a derived key never comes
// back shorter than it was made.
VOKBuffer withDESParity(const JEMKRYAPI& api, const VOKBuffer& key) {
  const unsigned wholeBlocks = key.getLength() / kDESBlock;
  VOKBuffer parity = api.setDESParity(key, wholeBlocks);
  const unsigned rest = key.getLength() % kDESBlock;
  if (rest == 0) return parity;
  VOKFastBuffer out(parity);
  out.setSensitiveData();
  out.append(key.getValue() + wholeBlocks * kDESBlock, rest);
  return out;
}

std::unique_ptr<VOKKRYKey> secretKey(unsigned keyAlgorithm, const VOKBuffer& bytes) {
  return std::make_unique<VOKKRYKey>(VOKKRYKey::TYPE_SECRET, static_cast<VOKKRYKey::Algorithm>(keyAlgorithm),
                                     VOKKRYKey::FORMAT_RAW, bytes.view());
}

// requireDigest takes ownership of what the factory made, refusing null.
std::unique_ptr<VOKKRYDigestAlgorithm> requireDigest(int line, VOKKRYDigestAlgorithm* digest) {
  if (digest == nullptr) fail(line, kUnsupportedAlgorithm, "Failed to create digest algorithm");
  return std::unique_ptr<VOKKRYDigestAlgorithm>(digest);
}

std::unique_ptr<VOKKRYDigestAlgorithm> pbeDigest(const VOKKRYAlgorithmFactory* factory, int digestCode) {
  VOKKRYDigestAlgorithm* digest = nullptr;
  if (factory != nullptr) {
    if (digestCode == kPBEWithMD2) digest = factory->make_MD2_DigestAlgorithm();
    else if (digestCode == kPBEWithMD5) digest = factory->make_MD5_DigestAlgorithm();
    else if (digestCode == kPBEWithSHA1) digest = factory->make_SHA1_DigestAlgorithm();
  }
  return requireDigest(__LINE__, digest);
}

std::unique_ptr<VOKKRYDigestAlgorithm> pkcs12Digest(const VOKKRYAlgorithmFactory* factory, int digestCode) {
  VOKKRYDigestAlgorithm* digest = nullptr;
  if (factory != nullptr && digestCode == kPKCS12WithSHA1) digest = factory->make_SHA1_DigestAlgorithm();
  return requireDigest(__LINE__, digest);
}

// pbeComputeKeyIVBuffer returns Hash^c(data || salt), one block of the PKCS#5
// v1.5 derivation (RFC 8018, 5.1, extended as EVP_BytesToKey extends it). A
// count of 0 acts as 1.
VOKBuffer pbeComputeKeyIVBuffer(const VOKASNCBuffer& data, const VOKASNCBuffer& salt, size_t iterations,
                                VOKKRYDigestAlgorithm& digest) {
  SECRETKEY_TRACE_SCOPE("pbeComputeKeyIVBuffer");
  digest.digestDataInit();
  digest.digestDataUpdate(data);
  digest.digestDataUpdate(salt);
  VOKBuffer result = digest.digestDataFinal();
  result.setSensitiveData();
  if (iterations > 1) result = digest.digestDataIterated(result, iterations - 1);
  result.setSensitiveData();
  return result;
}

// fillRepeated fills |count| bytes at |out| with |source| repeated from its
// first byte (the last copy cut short).
void fillRepeated(unsigned char* out, uint64_t count, const VOKASNCBuffer& source) {
  for (uint64_t done = 0; done < count;) {
    const uint64_t take = count - done < source.length ? count - done : source.length;
    std::memcpy(out + done, source.data, static_cast<size_t>(take));
    done += take;
  }
}

uint64_t roundUp(uint64_t length, unsigned multiple) { return (length + multiple - 1) / multiple * multiple; }

// pfxComputeKey returns |n| bytes of the PKCS#12 key-derivation function
// (RFC 7292, appendix B.2) for purpose byte |id|, over a hash of output
// length |u| and block length |v|. The password bytes are used as given.
VOKBuffer pfxComputeKey(const VOKASNCBuffer& password, const VOKASNCBuffer& salt, size_t iterations, uint64_t n,
                        VOKKRYDigestAlgorithm& digest, unsigned u, unsigned v, unsigned char id) {
  SECRETKEY_TRACE_SCOPE("pfxComputeKey");
  // Steps 1 to 4: D (v bytes of id), then I = S || P.
  const uint64_t saltLength = roundUp(salt.length, v);
  const uint64_t passwordLength = roundUp(password.length, v);
  const uint64_t workLength = v + saltLength + passwordLength;
  if (workLength > UINT_MAX) fail(__LINE__, kInvalidArgument, "password or salt too long");
  VOKFastBuffer work;
  work.setSensitiveData();
  work.resize(static_cast<unsigned>(workLength));
  unsigned char* w = work.getMutableUnsafePtr();
  std::memset(w, id, v);
  fillRepeated(w + v, saltLength, salt);
  fillRepeated(w + v + saltLength, passwordLength, password);
  unsigned char* const I = w + v;
  const uint64_t iBlocks = (saltLength + passwordLength) / v;

  // Step 5: c = ceil(n / u) blocks A_1 ... A_c, each feeding back into I.
  const uint64_t blocks = (n + u - 1) / u;
  VOKFastBuffer out;
  out.setSensitiveData();
  out.resize(static_cast<unsigned>(blocks * u));
  VOKFastBuffer B;
  B.setSensitiveData();
  B.resize(v);
  for (uint64_t i = 0; i < blocks; ++i) {
    VOKBuffer A = digest.digestData(work);
    A.setSensitiveData();
    if (iterations > 1) A = digest.digestDataIterated(A, iterations - 1);
    if (A.getLength() < u) fail(__LINE__, kDigestError, "digest shorter than expected");
    std::memcpy(out.getMutableUnsafePtr() + i * u, A.getValue(), u);
    if (n <= (i + 1) * u) break;
    unsigned char* b = B.getMutableUnsafePtr();
    for (unsigned k = 0; k < v; ++k) b[k] = A.getValue()[k % u];
    // I_j = (I_j + B + 1) mod 2^(8v), each block a big-endian number.
    for (uint64_t j = iBlocks; j-- > 0;) {
      unsigned char* block = I + j * v;
      unsigned carry = 1;
      for (unsigned k = v; k-- > 0;) {
        carry += static_cast<unsigned>(block[k]) + b[k];
        block[k] = static_cast<unsigned char>(carry);
        carry >>= 8;
      }
    }
  }
  out.truncate(static_cast<unsigned>(n));
  return out;
}

}  // namespace

unsigned ivLengthForKeyAlgorithm(unsigned keyAlgorithm) {
  switch (static_cast<int32_t>(keyAlgorithm)) {
    case VOKKRYKey::ALGORITHM_DES:
    case VOKKRYKey::ALGORITHM_DES2KEY:
    case VOKKRYKey::ALGORITHM_DES3KEY:
    case VOKKRYKey::ALGORITHM_RC2:
      return 8;
    case VOKKRYKey::ALGORITHM_AES:
      return 16;
    default:
      return 0;
  }
}

// ---- JEMKRYSecretKeyGenAlgorithm ---------------------------------------------------

JEMKRYSecretKeyGenAlgorithm::JEMKRYSecretKeyGenAlgorithm(const JEMKRYAPI& api, unsigned keyAlgorithm,
                                                         size_t keyBits)
    : api(api), keyAlgorithm(keyAlgorithm), keyBits(keyBits) {
  SECRETKEY_TRACE_SCOPE("JEMKRYSecretKeyGenAlgorithm::ctor");
}

JEMKRYSecretKeyGenAlgorithm::JEMKRYSecretKeyGenAlgorithm(const JEMKRYAPI& api, unsigned keyAlgorithm,
                                                         size_t keyBits, const VOKASNCBuffer& password,
                                                         const VOKASNCBuffer& salt, size_t iterations,
                                                         int digestCode, const VOKKRYAlgorithmFactory* factory)
    : api(api), keyAlgorithm(keyAlgorithm), keyBits(keyBits) {
  SECRETKEY_TRACE_SCOPE("JEMKRYSecretKeyGenAlgorithm::ctor");
  const uint64_t keyBytes = derivationKeyBytes(__LINE__, iterations, this->keyBits);
  const unsigned ivLength = ivLengthForKeyAlgorithm(keyAlgorithm);
  std::unique_ptr<VOKKRYDigestAlgorithm> digest = pbeDigest(factory, digestCode);

  // D(1) = Hash^c(P || S), D(i) = Hash^c(D(i-1) || P || S), until D holds
  // the key followed by the IV.
  VOKFastBuffer derived;
  derived.setSensitiveData();
  VOKFastBuffer block;
  block.setSensitiveData();
  while (derived.getLength() < keyBytes + ivLength) {
    block.append(password);
    block = VOKFastBuffer(pbeComputeKeyIVBuffer(block, salt, iterations, *digest));
    block.setSensitiveData();
    derived.append(block.view());
  }

  VOKBuffer key(derived.getValue(), static_cast<unsigned>(keyBytes), VOKASN_SENSITIVE);
  if (isDESFamily(keyAlgorithm)) key = withDESParity(this->api, key);
  derivedKey = secretKey(keyAlgorithm, key);
  derivedIV = std::make_unique<VOKBuffer>(derived.getValue() + keyBytes, ivLength, VOKASN_SENSITIVE);
}

JEMKRYSecretKeyGenAlgorithm::JEMKRYSecretKeyGenAlgorithm(PKCS12Derivation, const JEMKRYAPI& api,
                                                         unsigned keyAlgorithm, size_t keyBits,
                                                         const VOKASNCBuffer& password, const VOKASNCBuffer& salt,
                                                         size_t iterations, int digestCode,
                                                         const VOKKRYAlgorithmFactory* factory)
    : api(api), keyAlgorithm(keyAlgorithm), keyBits(keyBits) {
  SECRETKEY_TRACE_SCOPE("JEMKRYSecretKeyGenAlgorithm::ctor");
  const uint64_t keyBytes = derivationKeyBytes(__LINE__, iterations, this->keyBits);
  const unsigned ivLength = ivLengthForKeyAlgorithm(keyAlgorithm);
  std::unique_ptr<VOKKRYDigestAlgorithm> digest = pkcs12Digest(factory, digestCode);

  if (ivLength != 0)
    derivedIV = std::make_unique<VOKBuffer>(pfxComputeKey(password, salt, iterations, ivLength, *digest,
                                                          kPKCS12HashLength, kPKCS12BlockLength, kPKCS12IVID));
  VOKBuffer key = pfxComputeKey(password, salt, iterations, keyBytes, *digest, kPKCS12HashLength,
                                kPKCS12BlockLength, kPKCS12KeyID);
  if (keyAlgorithm == VOKKRYKey::ALGORITHM_DES3KEY) key = this->api.setDESParity(key, kThreeKeyDESBlocks);
  derivedKey = secretKey(keyAlgorithm, key);
}

JEMKRYSecretKeyGenAlgorithm::~JEMKRYSecretKeyGenAlgorithm() {
  SECRETKEY_TRACE_SCOPE("JEMKRYSecretKeyGenAlgorithm::dtor");
  derivedKey.reset();
  derivedIV.reset();
}

bool JEMKRYSecretKeyGenAlgorithm::isKindOf(const VOKString& name) const {
  return name == getClassName() || VOKKRYSecretKeyGenAlgorithm::isKindOf(name);
}

VOKString JEMKRYSecretKeyGenAlgorithm::getInstanceName() const { return getClassName(); }

VOKString JEMKRYSecretKeyGenAlgorithm::getClassName() { return VOKString("JEMKRYSecretKeyGenAlgorithm"); }

VOKKRYKey JEMKRYSecretKeyGenAlgorithm::generateKey() {
  SECRETKEY_TRACE_SCOPE("JEMKRYSecretKeyGenAlgorithm::generateKey");
  if (derivedKey) return *derivedKey;
  VOKFastBuffer bytes;
  bytes.setSensitiveData();
  switch (keyAlgorithm) {
    case VOKKRYKey::ALGORITHM_DES:
    case VOKKRYKey::ALGORITHM_DES2KEY:
    case VOKKRYKey::ALGORITHM_DES3KEY: {
      const unsigned parts = keyAlgorithm - VOKKRYKey::ALGORITHM_DES + 1;
      for (unsigned i = 0; i < parts; ++i) bytes += api.generateDESKey();
      break;
    }
    case VOKKRYKey::ALGORITHM_RC2:
    case VOKKRYKey::ALGORITHM_RC4:
    case VOKKRYKey::ALGORITHM_AES:
      bytes = VOKFastBuffer(api.generateRandomData(static_cast<unsigned long>(keyBits / 8)));
      break;
    default:
      fail(__LINE__, kInvalidArgument, "Algorithm is not supported");
  }
  bytes.setSensitiveData();
  return *secretKey(keyAlgorithm, bytes);
}

VOKBuffer JEMKRYSecretKeyGenAlgorithm::generateInitVector(size_t length) {
  SECRETKEY_TRACE_SCOPE("JEMKRYSecretKeyGenAlgorithm::generateInitVector");
  if (derivedIV) return *derivedIV;
  if (length == 0) length = ivLengthForKeyAlgorithm(keyAlgorithm);
  return api.generateRandomData(static_cast<unsigned long>(length));
}

// ---- JEMKRYSecretKeyGenPBKDF2Algorithm -----------------------------------------------

namespace {

struct PRFName {
  const unsigned long* arcs;
  const char* digestName;
};

// The HMAC identifiers of RFC 8018, B.1, tested in this order.
const PRFName kPRFNames[] = {
    {VOKASNOID::VALUE_HMACWithSHA1DigestAlgorithm, "SHA1"},
    {VOKASNOID::VALUE_HMACWithSHA256DigestAlgorithm, "SHA256"},
    {VOKASNOID::VALUE_HMACWithSHA384DigestAlgorithm, "SHA384"},
    {VOKASNOID::VALUE_HMACWithSHA512DigestAlgorithm, "SHA512"},
};
constexpr unsigned kPRFArcs = 6;

const char* prfDigestName(const VOKASNObjectID& prf) {
  for (const PRFName& p : kPRFNames)
    if (prf.is_equal(p.arcs, kPRFArcs)) return p.digestName;
  return "";
}

}  // namespace

JEMKRYSecretKeyGenPBKDF2Algorithm::JEMKRYSecretKeyGenPBKDF2Algorithm(
    const JEMKRYAPI& api, unsigned keyAlgorithm, size_t keyBits, const VOKASNCBuffer& iv,
    const VOKASNCBuffer& password, const VOKASNCBuffer& salt, size_t iterations, const VOKASNObjectID& prf)
    : api(api), keyAlgorithm(keyAlgorithm), keyBits(keyBits) {
  SECRETKEY_TRACE_SCOPE("JEMKRYSecretKeyGenPBKDF2Algorithm::ctor");
  const uint64_t keyBytes = derivationKeyBytes(__LINE__, iterations, this->keyBits);
  // RFC 8018 counts from 1; the engine would refuse 0 only after the look-up.
  if (iterations == 0) fail(__LINE__, kInvalidArgument, "iteration count < 1");
  if (salt.length > static_cast<unsigned>(INT_MAX)) fail(__LINE__, kInvalidArgument, "salt too long");

  JEM_CTX* ctx = this->api.getContext();
  const char* digestName = prfDigestName(prf);
  const JEM_EVP_MD* md = JEM_EVP_get_digestbyname(ctx, digestName);
  if (md == nullptr) {
    // The miss is the answer; leave no stale text behind for the next failure.
    (void)this->api.getErrorString();
    throw VOKJEMException(kSourceFile, __LINE__, kUnsupportedAlgorithm,
                          VOKString("Failed to create digest algorithm:") + VOKString(digestName));
  }

  VOKFastBuffer key;
  key.setSensitiveData();
  key.resize(static_cast<unsigned>(keyBytes));
  if (keyBytes != 0) std::memset(key.getMutableUnsafePtr(), kPBKDF2KeyFill, static_cast<size_t>(keyBytes));

  VOKFastBuffer given(password, VOKASN_SENSITIVE);
  VOKFastBuffer converted = VOKASNPFX::p12Convert2Unicode_1_BYTE(given);
  converted.setSensitiveData();
  // The conversion ends in a terminator, which the derivation leaves out.
  if (converted.getLength() < 2) fail(__LINE__, kInvalidArgument, "empty password");
  const unsigned passwordLength = converted.getLength() - 1;
  if (passwordLength > static_cast<unsigned>(INT_MAX)) fail(__LINE__, kInvalidArgument, "password too long");

  const int rc = JEM_PKCS5_PBKDF2_HMAC(ctx, reinterpret_cast<const char*>(converted.getValue()),
                                       static_cast<int>(passwordLength), salt.data, static_cast<int>(salt.length),
                                       static_cast<int>(iterations), md, static_cast<int>(keyBytes),
                                       key.getMutableUnsafePtr());
  if (rc != 1)
    throw VOKJEMException(kSourceFile, __LINE__, kUnsupportedAlgorithm, VOKString("JEM_PKCS5_PBKDF2_HMAC"), rc,
                          this->api.getErrorString());

  VOKBuffer derived(key);
  if (keyAlgorithm == VOKKRYKey::ALGORITHM_DES || keyAlgorithm == VOKKRYKey::ALGORITHM_DES3KEY)
    derived = withDESParity(this->api, derived);
  derivedKey = secretKey(keyAlgorithm, derived);
  derivedIV = std::make_unique<VOKBuffer>(iv);
}

JEMKRYSecretKeyGenPBKDF2Algorithm::~JEMKRYSecretKeyGenPBKDF2Algorithm() {
  derivedIV.reset();
  derivedKey.reset();
}

bool JEMKRYSecretKeyGenPBKDF2Algorithm::isKindOf(const VOKString& name) const {
  return name == getClassName() || VOKKRYSecretKeyGenAlgorithm::isKindOf(name);
}

VOKString JEMKRYSecretKeyGenPBKDF2Algorithm::getInstanceName() const { return getClassName(); }

VOKString JEMKRYSecretKeyGenPBKDF2Algorithm::getClassName() {
  return VOKString("JEMKRYSecretKeyGenPBKDF2Algorithm");
}

VOKKRYKey JEMKRYSecretKeyGenPBKDF2Algorithm::generateKey() { return *derivedKey; }

VOKBuffer JEMKRYSecretKeyGenPBKDF2Algorithm::generateInitVector(size_t /*length*/) { return *derivedIV; }

// ---- Reading PBES2 parameters ----------------------------------------------------

namespace {

constexpr unsigned kCBCCipherArcs = 6;
constexpr unsigned kAESCipherArcs = 9;
constexpr unsigned kPBKDF2Arcs = 7;

// The encryption schemes of PBES2 with their key lengths: two-key triple DES
// passes as three-key triple DES with a 16-byte key.
const PBES2Scheme kPBES2Schemes[] = {
    {VOKASNOID::VALUE_TripleDESCBC, kCBCCipherArcs, 16, 24, VOKKRYKey::ALGORITHM_DES3KEY},
    {VOKASNOID::VALUE_DESCBC, kCBCCipherArcs, 5, 8, VOKKRYKey::ALGORITHM_DES},
    {VOKASNOID::VALUE_AES128CBCPAD, kAESCipherArcs, 16, 16, VOKKRYKey::ALGORITHM_AES},
    {VOKASNOID::VALUE_AES192CBCPAD, kAESCipherArcs, 24, 24, VOKKRYKey::ALGORITHM_AES},
    {VOKASNOID::VALUE_AES256CBCPAD, kAESCipherArcs, 32, 32, VOKKRYKey::ALGORITHM_AES},
};

}  // namespace

bool isPBKDF2(const VOKASNObjectID& kdf) { return kdf.is_equal(VOKASNOID::VALUE_PKCS5_PBKDF2, kPBKDF2Arcs); }

const PBES2Scheme* findPBES2Scheme(const VOKASNObjectID& scheme) {
  for (const PBES2Scheme& s : kPBES2Schemes)
    if (scheme.is_equal(s.arcs, s.arcCount)) return &s;
  return nullptr;
}

long defaultPBKDF2KeyLength(const VOKASNObjectID& scheme, unsigned saltLength) {
  if (scheme.is_equal(VOKASNOID::VALUE_TripleDESCBC, kCBCCipherArcs)) return 24;
  if (scheme.is_equal(VOKASNOID::VALUE_AES128CBCPAD, kAESCipherArcs)) return 16;
  if (scheme.is_equal(VOKASNOID::VALUE_AES192CBCPAD, kAESCipherArcs)) return 24;
  if (scheme.is_equal(VOKASNOID::VALUE_AES256CBCPAD, kAESCipherArcs)) return 32;
  return static_cast<long>(saltLength);
}
