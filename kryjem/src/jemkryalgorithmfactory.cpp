// jemkryalgorithmfactory.cpp: the algorithm factories. Every make operation
// writes its entry and exit records, checks what it is given, constructs one
// algorithm object with the factory's binding and, by its family's rule,
// either turns a failed construction into null or lets it through.
#include "jemkryalgorithmfactory.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "asnkeyinfo.h"
#include "jemkryaeaddecryptionalgorithm.h"
#include "jemkryaeadencryptionalgorithm.h"
#include "jemkryaeadsymmetricdecryptionalgorithm.h"
#include "jemkryaeadsymmetricencryptionalgorithm.h"
#include "jemkryaesccm.h"
#include "jemkryasymmetricdecryptionalgorithm.h"
#include "jemkryasymmetricencryptionalgorithm.h"
#include "jemkrycompressionalgorithm.h"
#include "jemkrydecodealgorithm.h"
#include "jemkrydigestalgorithm.h"
#include "jemkryecsignaturealgorithm.h"
#include "jemkryecverificationalgorithm.h"
#include "jemkryencodealgorithm.h"
#include "jemkrykeyeddigestalgorithm.h"
#include "jemkrypqcalgorithm.h"
#include "jemkrypublickeycomputealgorithm.h"
#include "jemkrypublickeygenalgorithm.h"
#include "jemkryrandomdatagenalgorithm.h"
#include "jemkrysecretkeygenalgorithm.h"
#include "jemkrysignaturealgorithm.h"
#include "jemkrysymmetricdecryptionalgorithm.h"
#include "jemkrysymmetricencryptionalgorithm.h"
#include "jemkryverificationalgorithm.h"
#include "kryjemglobal.h"
#include "vokasnkeyrecords.h"
#include "vokasnoid.h"
#include "vokexception.h"
#include "vokkryutility.h"
#include "voktrace.h"

namespace {

const char kSourceFile[] = "./kryjem/src/jemkryalgorithmfactory";
constexpr unsigned int kComponent = 0x1000;

#define FACTORY_TRACE_SCOPE(name) VOK_TRACE_SCOPE(kComponent, kSourceFile, name)

// makeCatchingWith returns what |make| returns. A VOKException from it is
// written to the trace after the line "Failed to <name>." and turns into
// null; anything else (a failed allocation) propagates.
template <typename Make>
auto makeCatchingWith(const char* bareName, int line, Make make) -> decltype(make()) {
  try {
    return make();
  } catch (const VOKException& e) {
    VOKTrace* trace = VOKTrace::s_defaultTracePtr;
    if (trace && trace->isActive(kComponent, VOK_TRACE_ERROR))
      trace->write(kComponent, VOK_TRACE_ERROR, kSourceFile, line, std::string("Failed to ") + bareName + ".");
    e.trace(kSourceFile, line, kComponent, trace);
    return nullptr;
  }
}

// makeCatching constructs a T from |args|. A VOKException from the
// construction is written to the trace after the line "Failed to <name>."
// and turns into null; anything else (a failed allocation) propagates.
template <typename T, typename... Args>
T* makeCatching(const char* bareName, int line, Args&&... args) {
  return makeCatchingWith(bareName, line, [&] { return new T(std::forward<Args>(args)...); });
}

// warn writes the warning record of a refused argument.
void warn(int line, std::string_view text) {
  VOKTrace* trace = VOKTrace::s_defaultTracePtr;
  if (trace && trace->isActive(kComponent, VOK_TRACE_WARNING))
    trace->write(kComponent, VOK_TRACE_WARNING, kSourceFile, line, text);
}

// The key-pair algorithm codes the generators take.
constexpr unsigned kKeyPairRSA = 1;
constexpr unsigned kKeyPairDSA = 2;
constexpr unsigned kKeyPairDH = 3;
constexpr unsigned kKeyPairEC = 10;

// isECPrimeSize admits the sizes of the curves the EC generators make by size:
// 256, 384, and 512 for P-521.
bool isECPrimeSize(size_t primeBits) { return primeBits == 384 || primeBits == 512 || primeBits == 256; }

// warnNull writes the warning of a refused argument; the operation answers
// null.
std::nullptr_t warnNull(int line, std::string_view text) {
  warn(line, text);
  return nullptr;
}

// makeKeyedDigest constructs the HMAC object of |digestName| under |keyBlob|.
// An empty key is refused with the warning "Invalid KeyBlob"; a failed
// construction turns into null after its "Failed to <name>." record.
VOKKRYDigestAlgorithm* makeKeyedDigest(const char* bareName, int line, const JEMKRYAPI& api,
                                       const VOKString& digestName, const VOKASNCBuffer& keyBlob) {
  if (keyBlob.length == 0) return warnNull(line, "Invalid KeyBlob");
  return makeCatching<JEMKRYKeyedDigestAlgorithm>(bareName, line, api, digestName, keyBlob);
}

// keyIs checks a key's type, algorithm and format, in that order; a key that
// fails any of them gets a null answer without a message.
bool keyIs(const VOKKRYKey& key, VOKKRYKey::Type type, VOKKRYKey::Algorithm algorithm, VOKKRYKey::Format format) {
  return key.getType() == type && key.getAlgorithm() == algorithm && key.getFormat() == format;
}

// The keys of the signature families: signing takes a private key in its
// PKCS#8 encoding, verification a public key in its SubjectPublicKeyInfo.
bool signingKey(const VOKKRYKey& key, VOKKRYKey::Algorithm algorithm) {
  return keyIs(key, VOKKRYKey::TYPE_PRIVATE, algorithm, VOKKRYKey::FORMAT_PRIVATE_KEY_INFO);
}

bool verificationKey(const VOKKRYKey& key, VOKKRYKey::Algorithm algorithm) {
  return keyIs(key, VOKKRYKey::TYPE_PUBLIC, algorithm, VOKKRYKey::FORMAT_PUBLIC_KEY_INFO);
}

// hasDomainParameters tells whether a DSA public key's record carries the
// domain parameters, without which the key cannot verify.
bool hasDomainParameters(const VOKKRYKey& key) {
  VOKASNSubjectPublicKeyInfo info(VOKASN_ORDINARY);
  VOKASNBuffer parameters(VOKASN_ORDINARY);
  VOKKRYUtility::convertPublicKey(key, info);
  parameters.clear();
  info.algorithm.parameters.write(parameters);
  return parameters.length != 0;
}

// ---- Secret-key generation ------------------------------------------------------

constexpr size_t kDESKeyBits = 64;
constexpr size_t kDES2KeyBits = 128;
constexpr size_t kDES3KeyBits = 192;
constexpr size_t kAES128Bits = 128;
constexpr size_t kAES192Bits = 192;
constexpr size_t kAES256Bits = 256;
constexpr size_t kBitsPerByte = 8;

// Digest codes of the password-based constructors.
constexpr int kPBEDigestMD2 = 0;
constexpr int kPBEDigestMD5 = 1;
constexpr int kPBEDigestSHA1 = 2;
constexpr int kPKCS12DigestSHA1 = 0;

// The OpenSSL-style derivation: one MD5 iteration, and at most 8 salt bytes
// for AES (the PKCS#5 v1.5 salt length).
constexpr size_t kBytesToKeyIterations = 1;
constexpr unsigned kBytesToKeySaltLength = 8;

constexpr unsigned kCBCCipherArcs = 6;
constexpr unsigned kAESCipherArcs = 9;

bool isWholeBytes(size_t bits) { return bits != 0 && bits % kBitsPerByte == 0; }

std::string displayName(const VOKASNObjectID& id) {
  VOKASNBuffer text;
  id.display_name(text);
  return std::string(reinterpret_cast<const char*>(text.data), text.length);
}

void checkASN(int line, int rc) {
  if (rc != VOKASN_OK) throw VOKASNException(kSourceFile, line, rc);
}

// copyByDER makes |to| an independent copy of |from| through its encoding.
template <typename T>
void copyByDER(int line, const T& from, T& to) {
  VOKASNBuffer der;
  checkASN(line, VOKASNUtility::getDEREncoding(from, der));
  checkASN(line, VOKASNUtility::setDEREncoding(to, der));
}

struct BytesToKeyCipher {
  const unsigned long* arcs;
  unsigned arcCount;
  unsigned keyAlgorithm;
  size_t keyBits;
  bool saltCut;
};

// The ciphers of the OpenSSL-style derivation, compared in this order.
const BytesToKeyCipher kBytesToKeyCiphers[] = {
    {VOKASNOID::VALUE_TripleDESCBC, kCBCCipherArcs, VOKKRYKey::ALGORITHM_DES3KEY, kDES3KeyBits, false},
    {VOKASNOID::VALUE_DESCBC, kCBCCipherArcs, VOKKRYKey::ALGORITHM_DES, kDESKeyBits, false},
    {VOKASNOID::VALUE_RC2CBC, kCBCCipherArcs, VOKKRYKey::ALGORITHM_RC2, 128, false},
    {VOKASNOID::VALUE_AES128CBCPAD, kAESCipherArcs, VOKKRYKey::ALGORITHM_AES, kAES128Bits, true},
    {VOKASNOID::VALUE_AES192CBCPAD, kAESCipherArcs, VOKKRYKey::ALGORITHM_AES, kAES192Bits, true},
    {VOKASNOID::VALUE_AES256CBCPAD, kAESCipherArcs, VOKKRYKey::ALGORITHM_AES, kAES256Bits, true},
};

}  // namespace

// ---- Construction, copies and identity -------------------------------------------

JEMKRYAlgorithmFactory::JEMKRYAlgorithmFactory(const VOKKRYAttachInfo::JEM& info)
    : attachInfo(info),
      api(info.inFIPSMode(), &attachInfo.fipsJemInNonFipsMode, info.getPrngSelection(), info.getTrngSelection(),
          info.getNumRNGSelection(), info.isAESNIDisabled(), info.getJEMSetAgent(), info.getJEMGetAgent(),
          info.isNtreeDisabled(), info.isCtreeDisabled()) {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::ctor");
}

JEMKRYAlgorithmFactory::JEMKRYAlgorithmFactory(const JEMKRYAlgorithmFactory& other)
    : VOKKRYAlgorithmFactory(), attachInfo(other.attachInfo), api(other.api) {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::ctor");
}

JEMKRYAlgorithmFactory::~JEMKRYAlgorithmFactory() {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::dtor");
}

VOKKRYAlgorithmFactory* JEMKRYAlgorithmFactory::duplicate() const {
  FACTORY_TRACE_SCOPE("duplicate");
  return new JEMKRYAlgorithmFactory(*this);
}

bool JEMKRYAlgorithmFactory::isKindOf(const VOKString& name) const {
  return name == getClassName() || VOKKRYAlgorithmFactory::isKindOf(name);
}

VOKString JEMKRYAlgorithmFactory::getInstanceName() const { return getClassName(); }

VOKString JEMKRYAlgorithmFactory::getClassName() { return VOKString("JEMKRYAlgorithmFactory"); }

JEMFIPSKRYAlgorithmFactory::JEMFIPSKRYAlgorithmFactory(const VOKKRYAttachInfo::JEM& info)
    : JEMKRYAlgorithmFactory(info) {
  FACTORY_TRACE_SCOPE("JEMFIPSKRYAlgorithmFactory::ctor");
}

JEMFIPSKRYAlgorithmFactory::JEMFIPSKRYAlgorithmFactory(const JEMFIPSKRYAlgorithmFactory& other)
    : JEMKRYAlgorithmFactory(other) {
  FACTORY_TRACE_SCOPE("JEMFIPSKRYAlgorithmFactory::JEMFIPSKRYAlgorithmFactory");
}

JEMFIPSKRYAlgorithmFactory::~JEMFIPSKRYAlgorithmFactory() {
  FACTORY_TRACE_SCOPE("JEMFIPSKRYAlgorithmFactory::dtor");
}

VOKKRYAlgorithmFactory* JEMFIPSKRYAlgorithmFactory::duplicate() const {
  FACTORY_TRACE_SCOPE("JEMFIPSKRYAlgorithmFactory::duplicate");
  return new JEMFIPSKRYAlgorithmFactory(*this);
}

bool JEMFIPSKRYAlgorithmFactory::isKindOf(const VOKString& name) const {
  return name == getClassName() || JEMKRYAlgorithmFactory::isKindOf(name);
}

VOKString JEMFIPSKRYAlgorithmFactory::getInstanceName() const { return getClassName(); }

VOKString JEMFIPSKRYAlgorithmFactory::getClassName() { return VOKString("JEMFIPSKRYAlgorithmFactory"); }

// ---- Make operations ------------------------------------------------------------
// In the order of the host's interface.

VOKKRYRandomDataGenAlgorithm* JEMKRYAlgorithmFactory::make_Default_RandomDataGenAlgorithm(const VOKASNCBuffer* seed) const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_Default_RandomDataGenAlgorithm");
  return new JEMKRYRandomDataGenAlgorithm(api, seed);
}

VOKKRYRandomDataGenAlgorithm* JEMKRYAlgorithmFactory::make_Alternate_RandomDataGenAlgorithm(const VOKASNCBuffer* seed) const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_Alternate_RandomDataGenAlgorithm");
  return new JEMKRYAlternateRandomDataGenAlgorithm(api, seed);
}

VOKKRYPublicKeyComputeAlgorithm* JEMKRYAlgorithmFactory::make_ECDH_PublicKeyComputeAlgorithm(const VOKKRYKey& peerPublicKey) const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_ECDH_PublicKeyComputeAlgorithm");
  return makeCatching<JEMKRYPublicKeyComputeAlgorithm>("make_ECDH_PublicKeyComputeAlgorithm", __LINE__, api, peerPublicKey);
}

VOKKRYPublicKeyComputeAlgorithm* JEMKRYAlgorithmFactory::make_DH_PublicKeyComputeAlgorithm(const VOKKRYKey& peerPublicKey) const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_DH_PublicKeyComputeAlgorithm()");
  return makeCatching<JEMKRYPublicKeyComputeAlgorithm>("make_DH_PublicKeyComputeAlgorithm", __LINE__, api, peerPublicKey);
}

VOKKRYPublicKeyGenAlgorithm* JEMKRYAlgorithmFactory::make_RSA_PublicKeyGenAlgorithm(size_t modulusBits) const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_RSA_PublicKeyGenAlgorithm");
  // The size goes on whole: cut to an int, a size beyond INT_MAX could turn
  // into a valid one. The generator refuses what it cannot make.
  return new JEMKRYPublicKeyGenAlgorithm(api, kKeyPairRSA, modulusBits);
}

VOKKRYPublicKeyGenAlgorithm* JEMKRYAlgorithmFactory::make_DSA_PublicKeyGenAlgorithm(size_t modulusBits) const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_DSA_PublicKeyGenAlgorithm");
  return makeCatchingWith("make_DSA_PublicKeyGenAlgorithm", __LINE__,
                          [&] { return JEMKRYPublicKeyGenAlgorithm::createNew(api, kKeyPairDSA, modulusBits); });
}

VOKKRYPublicKeyGenAlgorithm* JEMKRYAlgorithmFactory::make_DSA_PublicKeyGenAlgorithm(VOKASNDssParms parameters) const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_DSA_PublicKeyGenAlgorithm(VOKASNDssParms)");
  return makeCatchingWith("make_DSA_PublicKeyGenAlgorithm", __LINE__,
                          [&] { return JEMKRYPublicKeyGenAlgorithm::createNew(api, kKeyPairDSA, parameters); });
}

VOKKRYPublicKeyGenAlgorithm* JEMKRYAlgorithmFactory::make_ECDSA_PublicKeyGenAlgorithm(size_t primeBits) const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_ECDSA_PublicKeyGenAlgorithm");
  if (!isECPrimeSize(primeBits)) {
    warn(__LINE__, "Invalid primeBits");
    return nullptr;
  }
  return makeCatching<JEMKRYPublicKeyGenAlgorithm>("make_ECDSA_PublicKeyGenAlgorithm", __LINE__, api, kKeyPairEC,
                                                   primeBits);
}

VOKKRYPublicKeyGenAlgorithm* JEMKRYAlgorithmFactory::make_ECDSA_PublicKeyGenAlgorithm(const VOKASNECParameters& parameters) const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_ECDSA_PublicKeyGenAlgorithm(const VOKASNECParameters& parameters)");
  return makeCatching<JEMKRYPublicKeyGenAlgorithm>("make_ECDSA_PublicKeyGenAlgorithm", __LINE__, api, kKeyPairEC,
                                                   parameters);
}

VOKKRYPublicKeyGenAlgorithm* JEMKRYAlgorithmFactory::make_ECDHE_PublicKeyGenAlgorithm(size_t primeBits) const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_ECDHE_PublicKeyGenAlgorithm");
  if (!isECPrimeSize(primeBits)) {
    warn(__LINE__, "Invalid primeBits");
    return nullptr;
  }
  return makeCatching<JEMKRYPublicKeyGenAlgorithm>("make_ECDHE_PublicKeyGenAlgorithm", __LINE__, api, kKeyPairEC,
                                                   primeBits);
}

VOKKRYPublicKeyGenAlgorithm* JEMKRYAlgorithmFactory::make_ECDHE_PublicKeyGenAlgorithm(const VOKASNECParameters& parameters) const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_ECDHE_PublicKeyGenAlgorithm(const VOKASNECParameters& parameters)");
  return makeCatchingWith("make_ECDHE_PublicKeyGenAlgorithm", __LINE__, [&]() -> VOKKRYPublicKeyGenAlgorithm* {
    const bool xCurve = parameters.get_selected() == 0 &&
                        (parameters.namedCurve.is_equal(VOKASNOID::VALUE_EC_NamedCurve_x25519) ||
                         parameters.namedCurve.is_equal(VOKASNOID::VALUE_EC_NamedCurve_x448));
    if (xCurve) {
      // One key type answers for both curves: an engine that offers X25519
      // is asked no more; whether X448 works shows at generation.
      JEM_CTX* context = api.getContext();
      JEM_EVP_PKEY_CTX* probe = JEM_EVP_PKEY_CTX_new_id(context, JEM_OBJ_txt2nid(context, "X25519"), nullptr);
      if (probe == nullptr) {
        // An expected miss (FIPS mode): its reasons must not turn up in the
        // text of the thread's next, unrelated failure.
        JEM_ERR_clear_error(context);
        warn(__LINE__, "Unsupported x25519 or x448");
        return nullptr;
      }
      JEM_EVP_PKEY_CTX_free(context, probe);
    }
    return new JEMKRYPublicKeyGenAlgorithm(api, kKeyPairEC, parameters);
  });
}

VOKKRYPublicKeyGenAlgorithm* JEMKRYAlgorithmFactory::make_DH_PublicKeyGenAlgorithm(size_t modulusBits) const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_DH_PublicKeyGenAlgorithm");
  return makeCatchingWith("make_DH_PublicKeyGenAlgorithm", __LINE__,
                          [&] { return JEMKRYPublicKeyGenAlgorithm::createNew(api, kKeyPairDH, modulusBits); });
}

VOKKRYPublicKeyGenAlgorithm* JEMKRYAlgorithmFactory::make_DH_PublicKeyGenAlgorithm(const VOKASNDHParms& parameters) const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_DH_PublicKeyGenAlgorithm(const VOKASNDHParms& parameters)");
  return makeCatchingWith("make_DH_PublicKeyGenAlgorithm", __LINE__,
                          [&] { return JEMKRYPublicKeyGenAlgorithm::createNew(api, kKeyPairDH, parameters); });
}

VOKKRYPublicKeyKemAlgorithm* JEMKRYAlgorithmFactory::make_KemAlgorithm(const VOKKRYKey& key) const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_KemAlgorithm");
  // The mechanism decides which keys it takes; it reaches the engine's
  // post-quantum table without a binding.
  return makeCatching<JEMKRYPublicKeyKyberKemAlgorithm>("make_KemAlgorithm", __LINE__, key);
}

VOKKRYPublicKeyKemAlgorithm* JEMKRYAlgorithmFactory::make_Kyber_KemAlgorithm(const VOKASNKyberParms& parms) const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_Kyber_KemAlgorithm");
  return makeCatching<JEMKRYPublicKeyKyberKemAlgorithm>("make_Kyber_KemAlgorithm", __LINE__, parms);
}

VOKKRYPublicKeyGenAlgorithm* JEMKRYAlgorithmFactory::make_Kyber_PublicKeyGenAlgorithm(const VOKASNKyberParms& parms) const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_Kyber_PublicKeyGenAlgorithm");
  return makeCatching<JEMKRYPublicKeyGenAlgorithmKyber>("make_Kyber_PublicKeyGenAlgorithm", __LINE__, api, parms);
}

VOKKRYPublicKeyGenAlgorithm* JEMKRYAlgorithmFactory::make_Dilithium_PublicKeyGenAlgorithm(const VOKASNDilithiumParms& parms) const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_Dilithium_PublicKeyGenAlgorithm");
  return makeCatching<JEMKRYPublicKeyGenAlgorithmDilithium>("make_Dilithium_PublicKeyGenAlgorithm", __LINE__, api,
                                                            parms);
}

VOKKRYSignatureAlgorithm* JEMKRYAlgorithmFactory::make_DilithiumWithSHA256_SignatureAlgorithm(const VOKKRYKey& key) const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_DilithiumWithSHA256_SignatureAlgorithm");
  if (!signingKey(key, VOKKRYKey::ALGORITHM_DILITHIUM)) return nullptr;
  return makeCatching<JEMKRYDilithiumSignatureAlgorithm>("make_DilithiumWithSHA256_SignatureAlgorithm", __LINE__, api, key, VOKString(s_digestNameSHA256));
}

VOKKRYSignatureAlgorithm* JEMKRYAlgorithmFactory::make_DilithiumWithSHA384_SignatureAlgorithm(const VOKKRYKey& key) const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_DilithiumWithSHA384_SignatureAlgorithm");
  if (!signingKey(key, VOKKRYKey::ALGORITHM_DILITHIUM)) return nullptr;
  return makeCatching<JEMKRYDilithiumSignatureAlgorithm>("make_DilithiumWithSHA384_SignatureAlgorithm", __LINE__, api, key, VOKString(s_digestNameSHA384));
}

VOKKRYSignatureAlgorithm* JEMKRYAlgorithmFactory::make_DilithiumWithSHA512_SignatureAlgorithm(const VOKKRYKey& key) const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_DilithiumWithSHA512_SignatureAlgorithm");
  if (!signingKey(key, VOKKRYKey::ALGORITHM_DILITHIUM)) return nullptr;
  return makeCatching<JEMKRYDilithiumSignatureAlgorithm>("make_DilithiumWithSHA512_SignatureAlgorithm", __LINE__, api, key, VOKString(s_digestNameSHA512));
}

VOKKRYVerificationAlgorithm* JEMKRYAlgorithmFactory::make_DilithiumWithSHA256_VerificationAlgorithm(const VOKKRYKey& key) const {
  FACTORY_TRACE_SCOPE("make_DilithiumWithSHA256_VerificationAlgorithm");
  if (!verificationKey(key, VOKKRYKey::ALGORITHM_DILITHIUM)) return nullptr;
  return makeCatching<JEMKRYDilithiumVerificationAlgorithm>("make_DilithiumWithSHA256_VerificationAlgorithm", __LINE__, api, key, VOKString(s_digestNameSHA256));
}

VOKKRYVerificationAlgorithm* JEMKRYAlgorithmFactory::make_DilithiumWithSHA384_VerificationAlgorithm(const VOKKRYKey& key) const {
  FACTORY_TRACE_SCOPE("make_DilithiumWithSHA384_VerificationAlgorithm");
  if (!verificationKey(key, VOKKRYKey::ALGORITHM_DILITHIUM)) return nullptr;
  return makeCatching<JEMKRYDilithiumVerificationAlgorithm>("make_DilithiumWithSHA384_VerificationAlgorithm", __LINE__, api, key, VOKString(s_digestNameSHA384));
}

VOKKRYVerificationAlgorithm* JEMKRYAlgorithmFactory::make_DilithiumWithSHA512_VerificationAlgorithm(const VOKKRYKey& key) const {
  FACTORY_TRACE_SCOPE("make_DilithiumWithSHA512_VerificationAlgorithm");
  if (!verificationKey(key, VOKKRYKey::ALGORITHM_DILITHIUM)) return nullptr;
  return makeCatching<JEMKRYDilithiumVerificationAlgorithm>("make_DilithiumWithSHA512_VerificationAlgorithm", __LINE__, api, key, VOKString(s_digestNameSHA512));
}

VOKKRYSecretKeyGenAlgorithm* JEMKRYAlgorithmFactory::make_DES_SecretKeyGenAlgorithm() const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_DES_SecretKeyGenAlgorithm");
  return new JEMKRYSecretKeyGenAlgorithm(api, VOKKRYKey::ALGORITHM_DES, kDESKeyBits);
}

VOKKRYSecretKeyGenAlgorithm* JEMKRYAlgorithmFactory::make_DES2KEY_SecretKeyGenAlgorithm() const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_DES2KEY_SecretKeyGenAlgorithm");
  return new JEMKRYSecretKeyGenAlgorithm(api, VOKKRYKey::ALGORITHM_DES2KEY, kDES2KeyBits);
}

VOKKRYSecretKeyGenAlgorithm* JEMKRYAlgorithmFactory::make_DES3KEY_SecretKeyGenAlgorithm() const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_DES3KEY_SecretKeyGenAlgorithm");
  return new JEMKRYSecretKeyGenAlgorithm(api, VOKKRYKey::ALGORITHM_DES3KEY, kDES3KeyBits);
}

VOKKRYSecretKeyGenAlgorithm* JEMKRYAlgorithmFactory::make_RC2_SecretKeyGenAlgorithm(size_t keySizeInBits) const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_RC2_SecretKeyGenAlgorithm");
  if (!isWholeBytes(keySizeInBits)) return warnNull(__LINE__, "Invalid KeySizeInBits");
  return new JEMKRYSecretKeyGenAlgorithm(api, VOKKRYKey::ALGORITHM_RC2, keySizeInBits);
}

VOKKRYSecretKeyGenAlgorithm* JEMKRYAlgorithmFactory::make_RC4_SecretKeyGenAlgorithm(size_t keySizeInBits) const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_RC4_SecretKeyGenAlgorithm");
  if (!isWholeBytes(keySizeInBits)) return warnNull(__LINE__, "Invalid KeySizeInBits");
  return new JEMKRYSecretKeyGenAlgorithm(api, VOKKRYKey::ALGORITHM_RC4, keySizeInBits);
}

VOKKRYSecretKeyGenAlgorithm* JEMKRYAlgorithmFactory::make_OpenSSL_SecretKeyGenAlgorithm(const VOKASNCBuffer& password, const VOKASNCBuffer& salt, const VOKASNObjectID& cipher) const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_OpenSSL_SecretKeyGenAlgorithm");
  for (const BytesToKeyCipher& c : kBytesToKeyCiphers) {
    if (!cipher.is_equal(c.arcs, c.arcCount)) continue;
    VOKASNCBuffer usedSalt = salt;
    if (c.saltCut && usedSalt.length > kBytesToKeySaltLength) usedSalt.length = kBytesToKeySaltLength;
    return new JEMKRYSecretKeyGenAlgorithm(api, c.keyAlgorithm, c.keyBits, password, usedSalt, kBytesToKeyIterations,
                                           kPBEDigestMD5, this);
  }
  return warnNull(__LINE__, "unknown alg:" + displayName(cipher));
}

VOKKRYSecretKeyGenAlgorithm* JEMKRYAlgorithmFactory::make_PBEDESWithMD2_SecretKeyGenAlgorithm(const VOKASNCBuffer& password, const VOKASNCBuffer& salt, size_t iterations) const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_PBEDESWithMD2_SecretKeyGenAlgorithm");
  return new JEMKRYSecretKeyGenAlgorithm(api, VOKKRYKey::ALGORITHM_DES, kDESKeyBits, password, salt, iterations,
                                         kPBEDigestMD2, this);
}

VOKKRYSecretKeyGenAlgorithm* JEMKRYAlgorithmFactory::make_PBEDESWithMD5_SecretKeyGenAlgorithm(const VOKASNCBuffer& password, const VOKASNCBuffer& salt, size_t iterations) const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_PBEDESWithMD5_SecretKeyGenAlgorithm");
  return new JEMKRYSecretKeyGenAlgorithm(api, VOKKRYKey::ALGORITHM_DES, kDESKeyBits, password, salt, iterations,
                                         kPBEDigestMD5, this);
}

VOKKRYSecretKeyGenAlgorithm* JEMKRYAlgorithmFactory::make_PBEDESWithSHA1_SecretKeyGenAlgorithm(const VOKASNCBuffer& password, const VOKASNCBuffer& salt, size_t iterations) const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_PBEDESWithSHA1_SecretKeyGenAlgorithm");
  return new JEMKRYSecretKeyGenAlgorithm(api, VOKKRYKey::ALGORITHM_DES, kDESKeyBits, password, salt, iterations,
                                         kPBEDigestSHA1, this);
}

VOKKRYSecretKeyGenAlgorithm* JEMKRYAlgorithmFactory::make_PFXDES3KEYWithSHA1_SecretKeyGenAlgorithm(const VOKASNCBuffer& password, const VOKASNCBuffer& salt, size_t iterations) const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_PFXDES3KEYWithSHA1_SecretKeyGenAlgorithm");
  if (password.empty()) return warnNull(__LINE__, "Invalid VirtualPassword");
  return new JEMKRYSecretKeyGenAlgorithm(JEMKRYSecretKeyGenAlgorithm::kPKCS12, api, VOKKRYKey::ALGORITHM_DES3KEY,
                                         kDES3KeyBits, password, salt, iterations, kPKCS12DigestSHA1, this);
}

VOKKRYSecretKeyGenAlgorithm* JEMKRYAlgorithmFactory::make_PFXRC2WithSHA1_SecretKeyGenAlgorithm(size_t keySizeInBits, const VOKASNCBuffer& password, const VOKASNCBuffer& salt, size_t iterations) const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_PFXRC2WithSHA1_SecretKeyGenAlgorithm");
  if (!isWholeBytes(keySizeInBits)) return warnNull(__LINE__, "Invalid KeyBitSize");
  if (password.empty()) return warnNull(__LINE__, "Invalid VirtualPassword");
  return new JEMKRYSecretKeyGenAlgorithm(JEMKRYSecretKeyGenAlgorithm::kPKCS12, api, VOKKRYKey::ALGORITHM_RC2,
                                         keySizeInBits, password, salt, iterations, kPKCS12DigestSHA1, this);
}

VOKKRYSecretKeyGenAlgorithm* JEMKRYAlgorithmFactory::make_PFXRC4WithSHA1_SecretKeyGenAlgorithm(size_t keySizeInBits, const VOKASNCBuffer& password, const VOKASNCBuffer& salt, size_t iterations) const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_PFXRC4WithSHA1_SecretKeyGenAlgorithm");
  if (!isWholeBytes(keySizeInBits)) return warnNull(__LINE__, "Invalid KeyBitSize");
  if (password.empty()) return warnNull(__LINE__, "Invalid VirtualPassword");
  return new JEMKRYSecretKeyGenAlgorithm(JEMKRYSecretKeyGenAlgorithm::kPKCS12, api, VOKKRYKey::ALGORITHM_RC4,
                                         keySizeInBits, password, salt, iterations, kPKCS12DigestSHA1, this);
}

VOKKRYSecretKeyGenAlgorithm* JEMKRYAlgorithmFactory::make_PBKDF2_SecretKeyGenAlgorithm(const VOKASNCBuffer& password, const VOKASNCBuffer& pbes2Params) const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_PBKDF2_SecretKeyGenAlgorithm");
  // Every malformed part of the parameters throws with the toolkit's status;
  // only the construction at the end turns its failures into null.
  PBES2Params params;
  checkASN(__LINE__, params.read(pbes2Params));
  VOKASNAlgorithmID scheme;
  copyByDER(__LINE__, params.encryptionScheme, scheme);
  VOKASNObjectID kdfId;
  copyByDER(__LINE__, params.keyDerivationFunc.algorithm, kdfId);
  VOKASNBuffer kdfParamsDER;
  checkASN(__LINE__, VOKASNUtility::getDEREncoding(params.keyDerivationFunc.parameters, kdfParamsDER));
  if (!isPBKDF2(kdfId))
    return warnNull(__LINE__, "Not supported:" + displayName(kdfId));

  VOKASNPKCS5PBKDF2Params kdf;
  checkASN(__LINE__, kdf.read(kdfParamsDER));
  VOKASNBuffer salt;
  checkASN(__LINE__, kdf.salt.get_value(salt));
  long iterations = 0;
  checkASN(__LINE__, kdf.iterationCount.get_value(iterations));
  // iterationCount is INTEGER (1..MAX): a count below 1 is no PBKDF2 value.
  if (iterations < 1) checkASN(__LINE__, VOKASN_ERR_OUT_OF_RANGE);
  long keyLength = 0;
  if (kdf.keyLength.is_present()) {
    checkASN(__LINE__, kdf.keyLength.get_value(keyLength));
  } else {
    keyLength = defaultPBKDF2KeyLength(scheme.algorithm, salt.length);
  }
  VOKASNObjectID prf;
  copyByDER(__LINE__, kdf.prf.algorithm, prf);
  if (password.empty()) return warnNull(__LINE__, "Invalid VirtualPassword");

  VOKASNBuffer iv;
  if (scheme.parameters.is_present()) {
    VOKASNCBuffer ivDER;
    checkASN(__LINE__, scheme.parameters.get_value(ivDER));
    VOKASNOctetString ivString;
    checkASN(__LINE__, ivString.read(ivDER));
    checkASN(__LINE__, ivString.get_value(iv));
  }

  const PBES2Scheme* chosen = findPBES2Scheme(scheme.algorithm);
  if (chosen == nullptr) return warnNull(__LINE__, "key type not supported:" + displayName(scheme.algorithm));
  if (keyLength != chosen->keyLength && keyLength != chosen->otherKeyLength)
    throw VOKASNException(kSourceFile, __LINE__, VOKASN_OK);

  try {
    return new JEMKRYSecretKeyGenPBKDF2Algorithm(api, chosen->keyAlgorithm, static_cast<size_t>(keyLength) * 8, iv,
                                                 password, salt, static_cast<size_t>(iterations), prf);
  } catch (...) {
    warn(__LINE__, "JEMKRYSecretKeyGenPBKDF2Algorithm not supported");
    return nullptr;
  }
}

VOKKRYSecretKeyGenAlgorithm* JEMKRYAlgorithmFactory::make_AES_SecretKeyGenAlgorithm(size_t keySizeInBits) const {
  FACTORY_TRACE_SCOPE("make_AES_SecretKeyGenAlgorithm");
  if (keySizeInBits != kAES128Bits && keySizeInBits != kAES192Bits && keySizeInBits != kAES256Bits)
    return warnNull(__LINE__, "Invalid KeySizeInBits");
  return new JEMKRYSecretKeyGenAlgorithm(api, VOKKRYKey::ALGORITHM_AES, keySizeInBits);
}

VOKKRYDigestAlgorithm* JEMKRYAlgorithmFactory::make_MD2_DigestAlgorithm() const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_MD2_DigestAlgorithm");
  return new JEMKRYDigestAlgorithm(api, s_digestNameMD2);
}

VOKKRYDigestAlgorithm* JEMKRYAlgorithmFactory::make_MD5_DigestAlgorithm() const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_MD5_DigestAlgorithm");
  return new JEMKRYDigestAlgorithm(api, s_digestNameMD5);
}

VOKKRYDigestAlgorithm* JEMKRYAlgorithmFactory::make_SHA1_DigestAlgorithm() const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_SHA1_DigestAlgorithm");
  return new JEMKRYDigestAlgorithm(api, s_digestNameSHA1);
}

VOKKRYDigestAlgorithm* JEMKRYAlgorithmFactory::make_SHA256_DigestAlgorithm() const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_SHA256_DigestAlgorithm");
  return makeCatching<JEMKRYDigestAlgorithm>("make_SHA256_DigestAlgorithm", __LINE__, api, s_digestNameSHA256);
}

VOKKRYDigestAlgorithm* JEMKRYAlgorithmFactory::make_SHA384_DigestAlgorithm() const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_SHA384_DigestAlgorithm");
  return makeCatching<JEMKRYDigestAlgorithm>("make_SHA384_DigestAlgorithm", __LINE__, api, s_digestNameSHA384);
}

VOKKRYDigestAlgorithm* JEMKRYAlgorithmFactory::make_SHA512_DigestAlgorithm() const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_SHA512_DigestAlgorithm");
  return makeCatching<JEMKRYDigestAlgorithm>("make_SHA512_DigestAlgorithm", __LINE__, api, s_digestNameSHA512);
}

VOKKRYDigestAlgorithm* JEMKRYAlgorithmFactory::make_SHA224_DigestAlgorithm() const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_SHA224_DigestAlgorithm");
  return makeCatching<JEMKRYDigestAlgorithm>("make_SHA224_DigestAlgorithm", __LINE__, api, s_digestNameSHA224);
}

VOKKRYDigestAlgorithm* JEMKRYAlgorithmFactory::make_SHA3_224_DigestAlgorithm() const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_SHA3_224_DigestAlgorithm");
  return makeCatching<JEMKRYDigestAlgorithm>("make_SHA3_224_DigestAlgorithm", __LINE__, api, s_digestNameSHA3_224);
}

VOKKRYDigestAlgorithm* JEMKRYAlgorithmFactory::make_SHA3_256_DigestAlgorithm() const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_SHA3_256_DigestAlgorithm");
  return makeCatching<JEMKRYDigestAlgorithm>("make_SHA3_256_DigestAlgorithm", __LINE__, api, s_digestNameSHA3_256);
}

VOKKRYDigestAlgorithm* JEMKRYAlgorithmFactory::make_SHA3_384_DigestAlgorithm() const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_SHA3_384_DigestAlgorithm");
  return makeCatching<JEMKRYDigestAlgorithm>("make_SHA3_384_DigestAlgorithm", __LINE__, api, s_digestNameSHA3_384);
}

VOKKRYDigestAlgorithm* JEMKRYAlgorithmFactory::make_SHA3_512_DigestAlgorithm() const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_SHA3_512_DigestAlgorithm");
  return makeCatching<JEMKRYDigestAlgorithm>("make_SHA3_512_DigestAlgorithm", __LINE__, api, s_digestNameSHA3_512);
}

VOKKRYDigestAlgorithm* JEMKRYAlgorithmFactory::make_MD2_KeyedDigestAlgorithm(const VOKASNCBuffer& keyBlob) const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_MD2_KeyedDigestAlgorithm");
  return makeKeyedDigest("make_MD2_KeyedDigestAlgorithm", __LINE__, api, s_digestNameMD2, keyBlob);
}

VOKKRYDigestAlgorithm* JEMKRYAlgorithmFactory::make_MD5_KeyedDigestAlgorithm(const VOKASNCBuffer& keyBlob) const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_MD5_KeyedDigestAlgorithm");
  return makeKeyedDigest("make_MD5_KeyedDigestAlgorithm", __LINE__, api, s_digestNameMD5, keyBlob);
}

VOKKRYDigestAlgorithm* JEMKRYAlgorithmFactory::make_SHA1_KeyedDigestAlgorithm(const VOKASNCBuffer& keyBlob) const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_SHA1_KeyedDigestAlgorithm");
  return makeKeyedDigest("make_SHA1_KeyedDigestAlgorithm", __LINE__, api, s_digestNameSHA1, keyBlob);
}

VOKKRYDigestAlgorithm* JEMKRYAlgorithmFactory::make_SHA256_KeyedDigestAlgorithm(const VOKASNCBuffer& keyBlob) const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_SHA256_KeyedDigestAlgorithm");
  return makeKeyedDigest("make_SHA256_KeyedDigestAlgorithm", __LINE__, api, s_digestNameSHA256, keyBlob);
}

VOKKRYDigestAlgorithm* JEMKRYAlgorithmFactory::make_SHA384_KeyedDigestAlgorithm(const VOKASNCBuffer& keyBlob) const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_SHA384_KeyedDigestAlgorithm");
  return makeKeyedDigest("make_SHA384_KeyedDigestAlgorithm", __LINE__, api, s_digestNameSHA384, keyBlob);
}

VOKKRYDigestAlgorithm* JEMKRYAlgorithmFactory::make_SHA512_KeyedDigestAlgorithm(const VOKASNCBuffer& keyBlob) const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_SHA512_KeyedDigestAlgorithm");
  return makeKeyedDigest("make_SHA512_KeyedDigestAlgorithm", __LINE__, api, s_digestNameSHA512, keyBlob);
}

VOKKRYDigestAlgorithm* JEMKRYAlgorithmFactory::make_SHA224_KeyedDigestAlgorithm(const VOKASNCBuffer& keyBlob) const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_SHA224_KeyedDigestAlgorithm");
  return makeKeyedDigest("make_SHA224_KeyedDigestAlgorithm", __LINE__, api, s_digestNameSHA224, keyBlob);
}

VOKKRYDigestAlgorithm* JEMKRYAlgorithmFactory::make_SHA3_224_KeyedDigestAlgorithm(const VOKASNCBuffer& keyBlob) const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_SHA3_224_KeyedDigestAlgorithm");
  return makeKeyedDigest("make_SHA3_224_KeyedDigestAlgorithm", __LINE__, api, s_digestNameSHA3_224, keyBlob);
}

VOKKRYDigestAlgorithm* JEMKRYAlgorithmFactory::make_SHA3_256_KeyedDigestAlgorithm(const VOKASNCBuffer& keyBlob) const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_SHA3_256_KeyedDigestAlgorithm");
  return makeKeyedDigest("make_SHA3_256_KeyedDigestAlgorithm", __LINE__, api, s_digestNameSHA3_256, keyBlob);
}

VOKKRYDigestAlgorithm* JEMKRYAlgorithmFactory::make_SHA3_384_KeyedDigestAlgorithm(const VOKASNCBuffer& keyBlob) const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_SHA3_384_KeyedDigestAlgorithm");
  return makeKeyedDigest("make_SHA3_384_KeyedDigestAlgorithm", __LINE__, api, s_digestNameSHA3_384, keyBlob);
}

VOKKRYDigestAlgorithm* JEMKRYAlgorithmFactory::make_SHA3_512_KeyedDigestAlgorithm(const VOKASNCBuffer& keyBlob) const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_SHA3_512_KeyedDigestAlgorithm");
  return makeKeyedDigest("make_SHA3_512_KeyedDigestAlgorithm", __LINE__, api, s_digestNameSHA3_512, keyBlob);
}

VOKKRYAlgorithm* JEMKRYAlgorithmFactory::make_Reserved1_Algorithm(const void* args) const { return nullptr; }

VOKKRYAlgorithm* JEMKRYAlgorithmFactory::make_Reserved2_Algorithm(const void* args) const { return nullptr; }

VOKKRYAlgorithm* JEMKRYAlgorithmFactory::make_Reserved3_Algorithm(const void* args) const { return nullptr; }

VOKKRYSignatureAlgorithm* JEMKRYAlgorithmFactory::make_MD2WithRSA_SignatureAlgorithm(const VOKKRYKey& key) const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_MD2WithRSA_SignatureAlgorithm");
  if (!signingKey(key, VOKKRYKey::ALGORITHM_RSA)) return nullptr;
  return new JEMKRYSignatureAlgorithm(api, &s_signatureNameRSA_MD2, key, nullptr);
}

VOKKRYSignatureAlgorithm* JEMKRYAlgorithmFactory::make_MD5WithRSA_SignatureAlgorithm(const VOKKRYKey& key) const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_MD5WithRSA_SignatureAlgorithm");
  if (!signingKey(key, VOKKRYKey::ALGORITHM_RSA)) return nullptr;
  return new JEMKRYSignatureAlgorithm(api, &s_signatureNameRSA_MD5, key, nullptr);
}

VOKKRYSignatureAlgorithm* JEMKRYAlgorithmFactory::make_SHA1WithRSA_SignatureAlgorithm(const VOKKRYKey& key) const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_SHA1WithRSA_SignatureAlgorithm");
  if (!signingKey(key, VOKKRYKey::ALGORITHM_RSA)) return nullptr;
  return new JEMKRYSignatureAlgorithm(api, &s_signatureNameRSA_SHA1, key, nullptr);
}

VOKKRYSignatureAlgorithm* JEMKRYAlgorithmFactory::make_SHA1WithDSA_SignatureAlgorithm(const VOKKRYKey& key) const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_SHA1WithDSA_SignatureAlgorithm");
  if (!signingKey(key, VOKKRYKey::ALGORITHM_DSA)) return nullptr;
  return new JEMKRYSignatureAlgorithm(api, &s_dsaDigestNameSHA1, key, nullptr);
}

VOKKRYSignatureAlgorithm* JEMKRYAlgorithmFactory::make_SHA256WithRSA_SignatureAlgorithm(const VOKKRYKey& key) const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_SHA256WithRSA_SignatureAlgorithm");
  if (!signingKey(key, VOKKRYKey::ALGORITHM_RSA)) return nullptr;
  return makeCatching<JEMKRYSignatureAlgorithm>("make_SHA256WithRSA_SignatureAlgorithm", __LINE__, api, &s_signatureNameRSA_SHA256, key, nullptr);
}

VOKKRYSignatureAlgorithm* JEMKRYAlgorithmFactory::make_SHA256WithDSA_SignatureAlgorithm(const VOKKRYKey& key) const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_SHA256WithDSA_SignatureAlgorithm");
  if (!signingKey(key, VOKKRYKey::ALGORITHM_DSA)) return nullptr;
  return new JEMKRYSignatureAlgorithm(api, &s_dsaDigestNameSHA256, key, nullptr);
}

VOKKRYSignatureAlgorithm* JEMKRYAlgorithmFactory::make_SHA384WithRSA_SignatureAlgorithm(const VOKKRYKey& key) const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_SHA384WithRSA_SignatureAlgorithm");
  if (!signingKey(key, VOKKRYKey::ALGORITHM_RSA)) return nullptr;
  return makeCatching<JEMKRYSignatureAlgorithm>("make_SHA384WithRSA_SignatureAlgorithm", __LINE__, api, &s_signatureNameRSA_SHA384, key, nullptr);
}

VOKKRYSignatureAlgorithm* JEMKRYAlgorithmFactory::make_SHA512WithRSA_SignatureAlgorithm(const VOKKRYKey& key) const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_SHA512WithRSA_SignatureAlgorithm");
  if (!signingKey(key, VOKKRYKey::ALGORITHM_RSA)) return nullptr;
  return makeCatching<JEMKRYSignatureAlgorithm>("make_SHA512WithRSA_SignatureAlgorithm", __LINE__, api, &s_signatureNameRSA_SHA512, key, nullptr);
}

VOKKRYSignatureAlgorithm* JEMKRYAlgorithmFactory::make_SHA224WithRSA_SignatureAlgorithm(const VOKKRYKey& key) const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_SHA224WithRSA_SignatureAlgorithm");
  if (!signingKey(key, VOKKRYKey::ALGORITHM_RSA)) return nullptr;
  return makeCatching<JEMKRYSignatureAlgorithm>("make_SHA224WithRSA_SignatureAlgorithm", __LINE__, api, &s_signatureNameRSA_SHA224, key, nullptr);
}

VOKKRYSignatureAlgorithm* JEMKRYAlgorithmFactory::make_SHA3_224WithRSA_SignatureAlgorithm(const VOKKRYKey& key) const {
  FACTORY_TRACE_SCOPE("make_SHA3_224WithRSA_SignatureAlgorithm");
  if (!signingKey(key, VOKKRYKey::ALGORITHM_RSA)) return nullptr;
  return makeCatching<JEMKRYSignatureAlgorithm>("make_SHA3_224WithRSA_SignatureAlgorithm", __LINE__, api, &s_signatureNameRSA_SHA3_224, key, nullptr);
}

VOKKRYSignatureAlgorithm* JEMKRYAlgorithmFactory::make_SHA3_256WithRSA_SignatureAlgorithm(const VOKKRYKey& key) const {
  FACTORY_TRACE_SCOPE("make_SHA3_256WithRSA_SignatureAlgorithm");
  if (!signingKey(key, VOKKRYKey::ALGORITHM_RSA)) return nullptr;
  return makeCatching<JEMKRYSignatureAlgorithm>("make_SHA3_256WithRSA_SignatureAlgorithm", __LINE__, api, &s_signatureNameRSA_SHA3_256, key, nullptr);
}

VOKKRYSignatureAlgorithm* JEMKRYAlgorithmFactory::make_SHA3_384WithRSA_SignatureAlgorithm(const VOKKRYKey& key) const {
  FACTORY_TRACE_SCOPE("make_SHA3_384WithRSA_SignatureAlgorithm");
  if (!signingKey(key, VOKKRYKey::ALGORITHM_RSA)) return nullptr;
  return makeCatching<JEMKRYSignatureAlgorithm>("make_SHA3_384WithRSA_SignatureAlgorithm", __LINE__, api, &s_signatureNameRSA_SHA3_384, key, nullptr);
}

VOKKRYSignatureAlgorithm* JEMKRYAlgorithmFactory::make_SHA3_512WithRSA_SignatureAlgorithm(const VOKKRYKey& key) const {
  FACTORY_TRACE_SCOPE("make_SHA3_512WithRSA_SignatureAlgorithm");
  if (!signingKey(key, VOKKRYKey::ALGORITHM_RSA)) return nullptr;
  return makeCatching<JEMKRYSignatureAlgorithm>("make_SHA3_512WithRSA_SignatureAlgorithm", __LINE__, api, &s_signatureNameRSA_SHA3_512, key, nullptr);
}

VOKKRYSignatureAlgorithm* JEMKRYAlgorithmFactory::make_ECDSAWithSHA1_SignatureAlgorithm(const VOKKRYKey& key) const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_ECDSAWithSHA1_SignatureAlgorithm");
  if (!signingKey(key, VOKKRYKey::ALGORITHM_EC)) return nullptr;
  return makeCatching<JEMKRYECSignatureAlgorithm>("make_ECDSAWithSHA1_SignatureAlgorithm", __LINE__, api, key, 0u);
}

VOKKRYSignatureAlgorithm* JEMKRYAlgorithmFactory::make_ECDSAWithSHA256_SignatureAlgorithm(const VOKKRYKey& key) const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_ECDSAWithSHA256_SignatureAlgorithm");
  if (!signingKey(key, VOKKRYKey::ALGORITHM_EC)) return nullptr;
  return makeCatching<JEMKRYECSignatureAlgorithm>("make_ECDSAWithSHA256_SignatureAlgorithm", __LINE__, api, key, 2u);
}

VOKKRYSignatureAlgorithm* JEMKRYAlgorithmFactory::make_ECDSAWithSHA384_SignatureAlgorithm(const VOKKRYKey& key) const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_ECDSAWithSHA384_SignatureAlgorithm");
  if (!signingKey(key, VOKKRYKey::ALGORITHM_EC)) return nullptr;
  return makeCatching<JEMKRYECSignatureAlgorithm>("make_ECDSAWithSHA384_SignatureAlgorithm", __LINE__, api, key, 3u);
}

VOKKRYSignatureAlgorithm* JEMKRYAlgorithmFactory::make_ECDSAWithSHA512_SignatureAlgorithm(const VOKKRYKey& key) const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_ECDSAWithSHA512_SignatureAlgorithm");
  if (!signingKey(key, VOKKRYKey::ALGORITHM_EC)) return nullptr;
  return makeCatching<JEMKRYECSignatureAlgorithm>("make_ECDSAWithSHA512_SignatureAlgorithm", __LINE__, api, key, 4u);
}

VOKKRYSignatureAlgorithm* JEMKRYAlgorithmFactory::make_ECDSAWithSHA224_SignatureAlgorithm(const VOKKRYKey& key) const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_ECDSAWithSHA224_SignatureAlgorithm");
  if (!signingKey(key, VOKKRYKey::ALGORITHM_EC)) return nullptr;
  return makeCatching<JEMKRYECSignatureAlgorithm>("make_ECDSAWithSHA224_SignatureAlgorithm", __LINE__, api, key, 1u);
}

VOKKRYSignatureAlgorithm* JEMKRYAlgorithmFactory::make_ECDSAWithSHA3_224_SignatureAlgorithm(const VOKKRYKey& key) const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_ECDSAWithSHA3_224_SignatureAlgorithm");
  if (!signingKey(key, VOKKRYKey::ALGORITHM_EC)) return nullptr;
  return makeCatching<JEMKRYECSignatureAlgorithm>("make_ECDSAWithSHA3_224_SignatureAlgorithm", __LINE__, api, key, 5u);
}

VOKKRYSignatureAlgorithm* JEMKRYAlgorithmFactory::make_ECDSAWithSHA3_256_SignatureAlgorithm(const VOKKRYKey& key) const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_ECDSAWithSHA3_256_SignatureAlgorithm");
  if (!signingKey(key, VOKKRYKey::ALGORITHM_EC)) return nullptr;
  return makeCatching<JEMKRYECSignatureAlgorithm>("make_ECDSAWithSHA3_256_SignatureAlgorithm", __LINE__, api, key, 6u);
}

VOKKRYSignatureAlgorithm* JEMKRYAlgorithmFactory::make_ECDSAWithSHA3_384_SignatureAlgorithm(const VOKKRYKey& key) const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_ECDSAWithSHA3_384_SignatureAlgorithm");
  if (!signingKey(key, VOKKRYKey::ALGORITHM_EC)) return nullptr;
  return makeCatching<JEMKRYECSignatureAlgorithm>("make_ECDSAWithSHA3_384_SignatureAlgorithm", __LINE__, api, key, 7u);
}

VOKKRYSignatureAlgorithm* JEMKRYAlgorithmFactory::make_ECDSAWithSHA3_512_SignatureAlgorithm(const VOKKRYKey& key) const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_ECDSAWithSHA3_512_SignatureAlgorithm");
  if (!signingKey(key, VOKKRYKey::ALGORITHM_EC)) return nullptr;
  return makeCatching<JEMKRYECSignatureAlgorithm>("make_ECDSAWithSHA3_512_SignatureAlgorithm", __LINE__, api, key, 8u);
}

VOKKRYVerificationAlgorithm* JEMKRYAlgorithmFactory::make_MD2WithRSA_VerificationAlgorithm(const VOKKRYKey& key) const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_MD2WithRSA_VerificationAlgorithm");
  if (!verificationKey(key, VOKKRYKey::ALGORITHM_RSA)) return nullptr;
  return new JEMKRYVerificationAlgorithm(api, &s_signatureNameRSA_MD2, key, nullptr);
}

VOKKRYVerificationAlgorithm* JEMKRYAlgorithmFactory::make_MD5WithRSA_VerificationAlgorithm(const VOKKRYKey& key) const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_MD5WithRSA_VerificationAlgorithm");
  if (!verificationKey(key, VOKKRYKey::ALGORITHM_RSA)) return nullptr;
  return new JEMKRYVerificationAlgorithm(api, &s_signatureNameRSA_MD5, key, nullptr);
}

VOKKRYVerificationAlgorithm* JEMKRYAlgorithmFactory::make_SHA1WithRSA_VerificationAlgorithm(const VOKKRYKey& key) const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_SHA1WithRSA_VerificationAlgorithm");
  if (!verificationKey(key, VOKKRYKey::ALGORITHM_RSA)) return nullptr;
  return new JEMKRYVerificationAlgorithm(api, &s_signatureNameRSA_SHA1, key, nullptr);
}

VOKKRYVerificationAlgorithm* JEMKRYAlgorithmFactory::make_SHA1WithDSA_VerificationAlgorithm(const VOKKRYKey& key) const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_SHA1WithDSA_VerificationAlgorithm");
  if (!verificationKey(key, VOKKRYKey::ALGORITHM_DSA) || !hasDomainParameters(key)) return nullptr;
  return new JEMKRYVerificationAlgorithm(api, &s_dsaDigestNameSHA1, key, nullptr);
}

VOKKRYVerificationAlgorithm* JEMKRYAlgorithmFactory::make_SHA256WithRSA_VerificationAlgorithm(const VOKKRYKey& key) const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_SHA256WithRSA_VerificationAlgorithm");
  if (!verificationKey(key, VOKKRYKey::ALGORITHM_RSA)) return nullptr;
  return makeCatching<JEMKRYVerificationAlgorithm>("make_SHA256WithRSA_VerificationAlgorithm", __LINE__, api, &s_signatureNameRSA_SHA256, key, nullptr);
}

VOKKRYVerificationAlgorithm* JEMKRYAlgorithmFactory::make_SHA256WithDSA_VerificationAlgorithm(const VOKKRYKey& key) const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_SHA256WithDSA_VerificationAlgorithm");
  if (!verificationKey(key, VOKKRYKey::ALGORITHM_DSA) || !hasDomainParameters(key)) return nullptr;
  return new JEMKRYVerificationAlgorithm(api, &s_dsaDigestNameSHA256, key, nullptr);
}

VOKKRYVerificationAlgorithm* JEMKRYAlgorithmFactory::make_SHA384WithRSA_VerificationAlgorithm(const VOKKRYKey& key) const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_SHA384WithRSA_VerificationAlgorithm");
  if (!verificationKey(key, VOKKRYKey::ALGORITHM_RSA)) return nullptr;
  return makeCatching<JEMKRYVerificationAlgorithm>("make_SHA384WithRSA_VerificationAlgorithm", __LINE__, api, &s_signatureNameRSA_SHA384, key, nullptr);
}

VOKKRYVerificationAlgorithm* JEMKRYAlgorithmFactory::make_SHA512WithRSA_VerificationAlgorithm(const VOKKRYKey& key) const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_SHA512WithRSA_VerificationAlgorithm");
  if (!verificationKey(key, VOKKRYKey::ALGORITHM_RSA)) return nullptr;
  return makeCatching<JEMKRYVerificationAlgorithm>("make_SHA512WithRSA_VerificationAlgorithm", __LINE__, api, &s_signatureNameRSA_SHA512, key, nullptr);
}

VOKKRYVerificationAlgorithm* JEMKRYAlgorithmFactory::make_SHA224WithRSA_VerificationAlgorithm(const VOKKRYKey& key) const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_SHA224WithRSA_VerificationAlgorithm");
  if (!verificationKey(key, VOKKRYKey::ALGORITHM_RSA)) return nullptr;
  return makeCatching<JEMKRYVerificationAlgorithm>("make_SHA224WithRSA_VerificationAlgorithm", __LINE__, api, &s_signatureNameRSA_SHA224, key, nullptr);
}

VOKKRYVerificationAlgorithm* JEMKRYAlgorithmFactory::make_SHA3_224WithRSA_VerificationAlgorithm(const VOKKRYKey& key) const {
  FACTORY_TRACE_SCOPE("make_SHA3_224WithRSA_VerificationAlgorithm");
  if (!verificationKey(key, VOKKRYKey::ALGORITHM_RSA)) return nullptr;
  return makeCatching<JEMKRYVerificationAlgorithm>("make_SHA3_224WithRSA_VerificationAlgorithm", __LINE__, api, &s_signatureNameRSA_SHA3_224, key, nullptr);
}

VOKKRYVerificationAlgorithm* JEMKRYAlgorithmFactory::make_SHA3_256WithRSA_VerificationAlgorithm(const VOKKRYKey& key) const {
  FACTORY_TRACE_SCOPE("make_SHA3_256WithRSA_VerificationAlgorithm");
  if (!verificationKey(key, VOKKRYKey::ALGORITHM_RSA)) return nullptr;
  return makeCatching<JEMKRYVerificationAlgorithm>("make_SHA3_256WithRSA_VerificationAlgorithm", __LINE__, api, &s_signatureNameRSA_SHA3_256, key, nullptr);
}

VOKKRYVerificationAlgorithm* JEMKRYAlgorithmFactory::make_SHA3_384WithRSA_VerificationAlgorithm(const VOKKRYKey& key) const {
  FACTORY_TRACE_SCOPE("make_SHA3_384WithRSA_VerificationAlgorithm");
  if (!verificationKey(key, VOKKRYKey::ALGORITHM_RSA)) return nullptr;
  return makeCatching<JEMKRYVerificationAlgorithm>("make_SHA3_384WithRSA_VerificationAlgorithm", __LINE__, api, &s_signatureNameRSA_SHA3_384, key, nullptr);
}

VOKKRYVerificationAlgorithm* JEMKRYAlgorithmFactory::make_SHA3_512WithRSA_VerificationAlgorithm(const VOKKRYKey& key) const {
  FACTORY_TRACE_SCOPE("make_SHA3_512WithRSA_VerificationAlgorithm");
  if (!verificationKey(key, VOKKRYKey::ALGORITHM_RSA)) return nullptr;
  return makeCatching<JEMKRYVerificationAlgorithm>("make_SHA3_512WithRSA_VerificationAlgorithm", __LINE__, api, &s_signatureNameRSA_SHA3_512, key, nullptr);
}

VOKKRYVerificationAlgorithm* JEMKRYAlgorithmFactory::make_ECDSAWithSHA1_VerificationAlgorithm(const VOKKRYKey& key) const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_ECDSAWithSHA1_VerificationAlgorithm");
  if (!verificationKey(key, VOKKRYKey::ALGORITHM_EC)) return nullptr;
  return makeCatching<JEMKRYECVerificationAlgorithm>("make_ECDSAWithSHA1_VerificationAlgorithm", __LINE__, api, key, 0u);
}

VOKKRYVerificationAlgorithm* JEMKRYAlgorithmFactory::make_ECDSAWithSHA256_VerificationAlgorithm(const VOKKRYKey& key) const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_ECDSAWithSHA256_VerificationAlgorithm");
  if (!verificationKey(key, VOKKRYKey::ALGORITHM_EC)) return nullptr;
  return makeCatching<JEMKRYECVerificationAlgorithm>("make_ECDSAWithSHA256_VerificationAlgorithm", __LINE__, api, key, 2u);
}

VOKKRYVerificationAlgorithm* JEMKRYAlgorithmFactory::make_ECDSAWithSHA384_VerificationAlgorithm(const VOKKRYKey& key) const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_ECDSAWithSHA384_VerificationAlgorithm");
  if (!verificationKey(key, VOKKRYKey::ALGORITHM_EC)) return nullptr;
  return makeCatching<JEMKRYECVerificationAlgorithm>("make_ECDSAWithSHA384_VerificationAlgorithm", __LINE__, api, key, 3u);
}

VOKKRYVerificationAlgorithm* JEMKRYAlgorithmFactory::make_ECDSAWithSHA512_VerificationAlgorithm(const VOKKRYKey& key) const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_ECDSAWithSHA512_VerificationAlgorithm");
  if (!verificationKey(key, VOKKRYKey::ALGORITHM_EC)) return nullptr;
  return makeCatching<JEMKRYECVerificationAlgorithm>("make_ECDSAWithSHA512_VerificationAlgorithm", __LINE__, api, key, 4u);
}

VOKKRYVerificationAlgorithm* JEMKRYAlgorithmFactory::make_ECDSAWithSHA224_VerificationAlgorithm(const VOKKRYKey& key) const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_ECDSAWithSHA224_VerificationAlgorithm");
  if (!verificationKey(key, VOKKRYKey::ALGORITHM_EC)) return nullptr;
  return makeCatching<JEMKRYECVerificationAlgorithm>("make_ECDSAWithSHA224_VerificationAlgorithm", __LINE__, api, key, 1u);
}

VOKKRYVerificationAlgorithm* JEMKRYAlgorithmFactory::make_ECDSAWithSHA3_224_VerificationAlgorithm(const VOKKRYKey& key) const {
  FACTORY_TRACE_SCOPE("make_ECDSAWithSHA3_224_VerificationAlgorithm");
  if (!verificationKey(key, VOKKRYKey::ALGORITHM_EC)) return nullptr;
  return makeCatching<JEMKRYECVerificationAlgorithm>("make_ECDSAWithSHA3_224_VerificationAlgorithm", __LINE__, api, key, 5u);
}

VOKKRYVerificationAlgorithm* JEMKRYAlgorithmFactory::make_ECDSAWithSHA3_256_VerificationAlgorithm(const VOKKRYKey& key) const {
  FACTORY_TRACE_SCOPE("make_ECDSAWithSHA3_256_VerificationAlgorithm");
  if (!verificationKey(key, VOKKRYKey::ALGORITHM_EC)) return nullptr;
  return makeCatching<JEMKRYECVerificationAlgorithm>("make_ECDSAWithSHA3_256_VerificationAlgorithm", __LINE__, api, key, 6u);
}

VOKKRYVerificationAlgorithm* JEMKRYAlgorithmFactory::make_ECDSAWithSHA3_384_VerificationAlgorithm(const VOKKRYKey& key) const {
  FACTORY_TRACE_SCOPE("make_ECDSAWithSHA3_384_VerificationAlgorithm");
  if (!verificationKey(key, VOKKRYKey::ALGORITHM_EC)) return nullptr;
  return makeCatching<JEMKRYECVerificationAlgorithm>("make_ECDSAWithSHA3_384_VerificationAlgorithm", __LINE__, api, key, 7u);
}

VOKKRYVerificationAlgorithm* JEMKRYAlgorithmFactory::make_ECDSAWithSHA3_512_VerificationAlgorithm(const VOKKRYKey& key) const {
  FACTORY_TRACE_SCOPE("make_ECDSAWithSHA3_512_VerificationAlgorithm");
  if (!verificationKey(key, VOKKRYKey::ALGORITHM_EC)) return nullptr;
  return makeCatching<JEMKRYECVerificationAlgorithm>("make_ECDSAWithSHA3_512_VerificationAlgorithm", __LINE__, api, key, 8u);
}

VOKKRYSignatureAlgorithm* JEMKRYAlgorithmFactory::make_RSASSAPSS_SignatureAlgorithm(const VOKKRYKey& key, const VOKASNObject* pssParams) const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_RSASSAPSS_SignatureAlgorithm");
  if (!signingKey(key, VOKKRYKey::ALGORITHM_RSA) || pssParams == nullptr) return nullptr;
  return makeCatching<JEMKRYSignatureAlgorithm>("make_RSASSAPSS_SignatureAlgorithm", __LINE__, api, &s_signatureNameRSASSAPSS, key, pssParams);
}

VOKKRYVerificationAlgorithm* JEMKRYAlgorithmFactory::make_RSASSAPSS_VerificationAlgorithm(const VOKKRYKey& key, const VOKASNObject* pssParams) const {
  FACTORY_TRACE_SCOPE("make_RSASSAPSS_VerificationAlgorithm");
  if (!verificationKey(key, VOKKRYKey::ALGORITHM_RSA) || pssParams == nullptr) return nullptr;
  return makeCatching<JEMKRYVerificationAlgorithm>("make_RSASSAPSS_VerificationAlgorithm", __LINE__, api, &s_signatureNameRSASSAPSS, key, pssParams);
}

namespace {

// isRSAKeyRecord admits RSA public keys as SubjectPublicKeyInfo and private
// keys as PKCS#8 alike: the RSA encryption objects choose the operation by
// the key's type.
bool isRSAKeyRecord(const VOKKRYKey& key) {
  return key.getAlgorithm() == VOKKRYKey::ALGORITHM_RSA &&
         (key.getFormat() == VOKKRYKey::FORMAT_PRIVATE_KEY_INFO || key.getFormat() == VOKKRYKey::FORMAT_PUBLIC_KEY_INFO);
}

}  // namespace

VOKKRYEncryptionAlgorithm* JEMKRYAlgorithmFactory::make_RSAPKCS_EncryptionAlgorithm(const VOKKRYKey& key) const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_RSAPKCS_EncryptionAlgorithm");
  if (!isRSAKeyRecord(key)) return nullptr;
  return new JEMKRYAsymmetricEncryptionAlgorithm(api, key, true);
}

VOKKRYEncryptionAlgorithm* JEMKRYAlgorithmFactory::make_RSA_EncryptionAlgorithm(const VOKKRYKey& key) const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_RSA_EncryptionAlgorithm");
  if (!isRSAKeyRecord(key)) return nullptr;
  return new JEMKRYAsymmetricEncryptionAlgorithm(api, key, false);
}

VOKKRYEncryptionAlgorithm* JEMKRYAlgorithmFactory::make_DESCBCIV8_EncryptionAlgorithm(const VOKKRYKey& key, const VOKASNCBuffer& iv, bool padding) const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_DESCBCIV8_EncryptionAlgorithm");
  if (!jemkryIsRawSecretKey(key, VOKKRYKey::ALGORITHM_DES)) return nullptr;
  VOKBuffer ivCopy(iv);
  return new JEMKRYSymmetricEncryptionAlgorithm(api, key, ivCopy, padding);
}

VOKKRYEncryptionAlgorithm* JEMKRYAlgorithmFactory::make_DES2KEYEDECBCIV8_EncryptionAlgorithm(const VOKKRYKey& key, const VOKASNCBuffer& iv, bool padding) const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_DES2KEYEDECBCIV8_EncryptionAlgorithm");
  if (!jemkryIsRawSecretKey(key, VOKKRYKey::ALGORITHM_DES2KEY)) return nullptr;
  VOKBuffer ivCopy(iv);
  return new JEMKRYSymmetricEncryptionAlgorithm(api, key, ivCopy, padding);
}

VOKKRYEncryptionAlgorithm* JEMKRYAlgorithmFactory::make_DES3KEYEDECBCIV8_EncryptionAlgorithm(const VOKKRYKey& key, const VOKASNCBuffer& iv, bool padding) const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_DES3KEYEDECBCIV8_EncryptionAlgorithm");
  if (!jemkryIsRawSecretKey(key, VOKKRYKey::ALGORITHM_DES3KEY)) return nullptr;
  VOKBuffer ivCopy(iv);
  return new JEMKRYSymmetricEncryptionAlgorithm(api, key, ivCopy, padding);
}

VOKKRYEncryptionAlgorithm* JEMKRYAlgorithmFactory::make_RC2CBCIV8_EncryptionAlgorithm(const VOKKRYKey& key, const VOKASNCBuffer& iv, bool padding) const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_RC2CBCIV8_EncryptionAlgorithm");
  if (!jemkryIsRawSecretKey(key, VOKKRYKey::ALGORITHM_RC2)) return nullptr;
  VOKBuffer ivCopy(iv);
  return new JEMKRYSymmetricEncryptionAlgorithm(api, key, ivCopy, padding);
}

VOKKRYEncryptionAlgorithm* JEMKRYAlgorithmFactory::make_RC4_EncryptionAlgorithm(const VOKKRYKey& key) const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_RC4_EncryptionAlgorithm");
  if (!jemkryIsRawSecretKey(key, VOKKRYKey::ALGORITHM_RC4)) return nullptr;
  return new JEMKRYSymmetricEncryptionAlgorithm(api, key, VOKBuffer(), true);
}

VOKKRYEncryptionAlgorithm* JEMKRYAlgorithmFactory::make_AESCBC_EncryptionAlgorithm(const VOKKRYKey& key, const VOKASNCBuffer& iv, bool padding) const {
  FACTORY_TRACE_SCOPE("make_AESCBC_EncryptionAlgorithm");
  if (!jemkryIsRawSecretKey(key, VOKKRYKey::ALGORITHM_AES)) return nullptr;
  VOKBuffer ivCopy(iv);
  return new JEMKRYSymmetricEncryptionAlgorithm(api, key, ivCopy, padding);
}

VOKKRYAEADEncryptionAlgorithm* JEMKRYAlgorithmFactory::make_AESGCM_EncryptionAlgorithm(const VOKKRYKey& key, const VOKASNCBuffer& iv, bool padding) const {
  FACTORY_TRACE_SCOPE("make_AESGCM_EncryptionAlgorithm");
  if (!jemkryIsRawSecretKey(key, VOKKRYKey::ALGORITHM_AES)) return nullptr;
  VOKBuffer ivCopy(iv);
  return makeCatching<JEMKRYAEADEncryptionAlgorithm>("make_AESGCM_EncryptionAlgorithm", __LINE__, api, key, ivCopy, padding);
}

VOKKRYAEADEncryptionAlgorithm* JEMKRYAlgorithmFactory::make_AESCCM_EncryptionAlgorithm(const VOKKRYKey& key, unsigned tagLength) const {
  FACTORY_TRACE_SCOPE("make_AESCCM_EncryptionAlgorithm");
  if (!jemkryIsRawSecretKey(key, VOKKRYKey::ALGORITHM_AES)) return nullptr;
  return makeCatching<JEMKRYAESCCMEncryptionAlgorithm>("make_AESCCM_EncryptionAlgorithm", __LINE__, api, key, tagLength);
}

VOKKRYAEADEncryptionAlgorithm* JEMKRYAlgorithmFactory::make_CHACHA20POLY1305_EncryptionAlgorithm(const VOKKRYKey& key, const VOKASNCBuffer& iv, bool padding) const {
  FACTORY_TRACE_SCOPE("make_CHACHA20POLY1305_EncryptionAlgorithm");
  if (!jemkryIsRawSecretKey(key, VOKKRYKey::ALGORITHM_CHACHA20)) return nullptr;
  VOKBuffer ivCopy(iv);
  return makeCatching<JEMKRYAEADSymmetricEncryptionAlgorithm>("make_CHACHA20POLY1305_EncryptionAlgorithm", __LINE__, api, key, ivCopy,
                                                              padding);
}

VOKKRYDecryptionAlgorithm* JEMKRYAlgorithmFactory::make_RSAPKCS_DecryptionAlgorithm(const VOKKRYKey& key) const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_RSAPKCS_DecryptionAlgorithm");
  if (!isRSAKeyRecord(key)) return nullptr;
  return new JEMKRYAsymmetricDecryptionAlgorithm(api, key, true);
}

VOKKRYDecryptionAlgorithm* JEMKRYAlgorithmFactory::make_RSA_DecryptionAlgorithm(const VOKKRYKey& key) const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_RSA_DecryptionAlgorithm");
  if (!isRSAKeyRecord(key)) return nullptr;
  return new JEMKRYAsymmetricDecryptionAlgorithm(api, key, false);
}

VOKKRYDecryptionAlgorithm* JEMKRYAlgorithmFactory::make_DESCBCIV8_DecryptionAlgorithm(const VOKKRYKey& key, const VOKASNCBuffer& iv, bool padding) const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_DESCBCIV8_DecryptionAlgorithm");
  if (!jemkryIsRawSecretKey(key, VOKKRYKey::ALGORITHM_DES)) return nullptr;
  VOKBuffer ivCopy(iv);
  return new JEMKRYSymmetricDecryptionAlgorithm(api, key, ivCopy, padding);
}

VOKKRYDecryptionAlgorithm* JEMKRYAlgorithmFactory::make_DES2KEYEDECBCIV8_DecryptionAlgorithm(const VOKKRYKey& key, const VOKASNCBuffer& iv, bool padding) const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_DES2KEYEDECBCIV8_DecryptionAlgorithm");
  if (!jemkryIsRawSecretKey(key, VOKKRYKey::ALGORITHM_DES2KEY)) return nullptr;
  VOKBuffer ivCopy(iv);
  return new JEMKRYSymmetricDecryptionAlgorithm(api, key, ivCopy, padding);
}

VOKKRYDecryptionAlgorithm* JEMKRYAlgorithmFactory::make_DES3KEYEDECBCIV8_DecryptionAlgorithm(const VOKKRYKey& key, const VOKASNCBuffer& iv, bool padding) const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_DES3KEYEDECBCIV8_DecryptionAlgorithm");
  if (!jemkryIsRawSecretKey(key, VOKKRYKey::ALGORITHM_DES3KEY)) return nullptr;
  VOKBuffer ivCopy(iv);
  return new JEMKRYSymmetricDecryptionAlgorithm(api, key, ivCopy, padding);
}

VOKKRYDecryptionAlgorithm* JEMKRYAlgorithmFactory::make_RC2CBCIV8_DecryptionAlgorithm(const VOKKRYKey& key, const VOKASNCBuffer& iv, bool padding) const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_RC2CBCIV8_DecryptionAlgorithm");
  if (!jemkryIsRawSecretKey(key, VOKKRYKey::ALGORITHM_RC2)) return nullptr;
  VOKBuffer ivCopy(iv);
  return new JEMKRYSymmetricDecryptionAlgorithm(api, key, ivCopy, padding);
}

VOKKRYDecryptionAlgorithm* JEMKRYAlgorithmFactory::make_RC4_DecryptionAlgorithm(const VOKKRYKey& key) const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_RC4_DecryptionAlgorithm");
  if (!jemkryIsRawSecretKey(key, VOKKRYKey::ALGORITHM_RC4)) return nullptr;
  return new JEMKRYSymmetricDecryptionAlgorithm(api, key, VOKBuffer(), true);
}

VOKKRYDecryptionAlgorithm* JEMKRYAlgorithmFactory::make_AESCBC_DecryptionAlgorithm(const VOKKRYKey& key, const VOKASNCBuffer& iv, bool padding) const {
  FACTORY_TRACE_SCOPE("make_AESCBC_DecryptionAlgorithm");
  if (!jemkryIsRawSecretKey(key, VOKKRYKey::ALGORITHM_AES)) return nullptr;
  VOKBuffer ivCopy(iv);
  return new JEMKRYSymmetricDecryptionAlgorithm(api, key, ivCopy, padding);
}

VOKKRYAEADDecryptionAlgorithm* JEMKRYAlgorithmFactory::make_AESGCM_DecryptionAlgorithm(const VOKKRYKey& key, const VOKASNCBuffer& iv, bool padding) const {
  FACTORY_TRACE_SCOPE("make_AESGCM_DecryptionAlgorithm");
  if (!jemkryIsRawSecretKey(key, VOKKRYKey::ALGORITHM_AES)) return nullptr;
  VOKBuffer ivCopy(iv);
  return makeCatching<JEMKRYAEADDecryptionAlgorithm>("make_AESGCM_DecryptionAlgorithm", __LINE__, api, key, ivCopy, padding);
}

VOKKRYAEADDecryptionAlgorithm* JEMKRYAlgorithmFactory::make_AESCCM_DecryptionAlgorithm(const VOKKRYKey& key, unsigned tagLength) const {
  FACTORY_TRACE_SCOPE("make_AESCCM_DecryptionAlgorithm");
  if (!jemkryIsRawSecretKey(key, VOKKRYKey::ALGORITHM_AES)) return nullptr;
  return makeCatching<JEMKRYAESCCMDecryptionAlgorithm>("make_AESCCM_DecryptionAlgorithm", __LINE__, api, key, tagLength);
}

VOKKRYAEADDecryptionAlgorithm* JEMKRYAlgorithmFactory::make_CHACHA20POLY1305_DecryptionAlgorithm(const VOKKRYKey& key, const VOKASNCBuffer& iv, bool padding) const {
  FACTORY_TRACE_SCOPE("make_CHACHA20POLY1305_DecryptionAlgorithm");
  if (!jemkryIsRawSecretKey(key, VOKKRYKey::ALGORITHM_CHACHA20)) return nullptr;
  VOKBuffer ivCopy(iv);
  return makeCatching<JEMKRYAEADSymmetricDecryptionAlgorithm>("make_CHACHA20POLY1305_DecryptionAlgorithm", __LINE__, api, key, ivCopy,
                                                              padding);
}

VOKKRYCompressionAlgorithm* JEMKRYAlgorithmFactory::make_deflate_CompressionAlgorithm() const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_deflate_CompressionAlgorithm");
  return new JEMKRYCompressionAlgorithm(0);
}

VOKKRYDecompressionAlgorithm* JEMKRYAlgorithmFactory::make_deflate_DecompressionAlgorithm() const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_deflate_DecompressionAlgorithm");
  return new JEMKRYDecompressionAlgorithm(0);
}

VOKKRYEncodeAlgorithm* JEMKRYAlgorithmFactory::make_BASE64_EncodeAlgorithm() const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_BASE64_EncodeAlgorithm");
  return new JEMKRYEncodeAlgorithm(api, 0);
}

VOKKRYDecodeAlgorithm* JEMKRYAlgorithmFactory::make_BASE64_DecodeAlgorithm() const {
  FACTORY_TRACE_SCOPE("JEMKRYAlgorithmFactory::make_BASE64_DecodeAlgorithm");
  return new JEMKRYDecodeAlgorithm(api, 0);
}
