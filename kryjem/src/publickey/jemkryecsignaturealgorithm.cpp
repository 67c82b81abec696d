// jemkryecsignaturealgorithm.cpp: ECDSA signing with engine EC keys, and the
// key loading and pre-hash steps that verification shares.
#include "jemkryecsignaturealgorithm.h"

#include <memory>

#include "asnkeyinfo.h"
#include "asnutility.h"
#include "kryjemglobal.h"
#include "vokexception.h"
#include "vokkryutility.h"
#include "voktrace.h"

namespace {

// Loads EC keys into the engine, buffers a message, hashes it and signs the hash with ECDSA. The
// shared steps of JEMKRYECDSAMessage run in a fixed order in the constructor: check the algorithm,
// load the key, then make the digest, which frees the key if it fails. After that Init empties the
// buffer, Update appends to it, and Final hashes the whole buffer and signs. The engine key, the
// digest and the buffer live in the object and are shared by these calls.
const char kSourceFile[] = "./kryjem/src/jemkryecsignaturealgorithm";
constexpr unsigned int kComponent = 0x1000;
constexpr int kKeyError = 572006;
constexpr int kSignError = 572014;
constexpr unsigned kAlgorithmEC = VOKKRYKey::ALGORITHM_EC;

#define ECSIGN_TRACE_SCOPE(name) VOKTraceScope traceScope_(kComponent, kSourceFile, __LINE__, name)

[[noreturn]] void throwKeyError(const char* sourceFile, int line, const char* message) {
  throw VOKJEMException(sourceFile, line, kKeyError, message);
}

void checkASN(const char* sourceFile, int line, int rc) {
  if (rc != 0) throw VOKASNException(sourceFile, line, rc);
}

// The pre-hash names, by digest selector.
const VOKString* digestNameOf(unsigned selector) {
  // The order must stay that of the selector numbers in the header, since the selector is used
  // directly as the index: 2 picks SHA-256 and 5 picks SHA3-224.
  static const VOKString* const kNames[JEMKRYECDSAMessage::kSelectorCount] = {
      &s_digestNameSHA1,     &s_digestNameSHA224,   &s_digestNameSHA256,
      &s_digestNameSHA384,   &s_digestNameSHA512,   &s_digestNameSHA3_224,
      &s_digestNameSHA3_256, &s_digestNameSHA3_384, &s_digestNameSHA3_512};
  // The bound is tested before the array is read. Selector 8 gives SHA3-512, while 9 gives null,
  // which makeDigest turns into an exception.
  return selector < JEMKRYECDSAMessage::kSelectorCount ? kNames[selector] : nullptr;
}

// An engine EC group, released at scope end.
class ECGroup {
 public:
  ECGroup(JEM_CTX* context, JEM_EC_GROUP* group) : m_context(context), m_group(group) {}
  ~ECGroup() { JEM_EC_GROUP_free(m_context, m_group); }
  ECGroup(const ECGroup&) = delete;
  ECGroup& operator=(const ECGroup&) = delete;
  JEM_EC_GROUP* get() const { return m_group; }

 private:
  JEM_CTX* m_context;
  JEM_EC_GROUP* m_group;
};

// An engine EC key under construction; released at scope end unless handed
// over.
class ECKeyHolder {
 public:
  explicit ECKeyHolder(JEM_CTX* context) : m_context(context) {}
  ~ECKeyHolder() { JEM_EC_KEY_free(m_context, key); }
  ECKeyHolder(const ECKeyHolder&) = delete;
  ECKeyHolder& operator=(const ECKeyHolder&) = delete;
  JEM_EC_KEY* release() {
    JEM_EC_KEY* k = key;
    key = nullptr;
    return k;
  }
  JEM_EC_KEY* key = nullptr;

 private:
  JEM_CTX* m_context;
};

}  // namespace

// ---- Shared steps ---------------------------------------------------------------------

JEMKRYDigestAlgorithm* JEMKRYECDSAMessage::makeDigest(const JEMKRYAPI& api,
                                                      unsigned digestSelector,
                                                      JEM_EC_KEY*& ecKey,
                                                      const char* sourceFile) {
  // The name lookup sits inside the try block too, so a bad selector frees the key just as a
  // failing digest constructor does.
  try {
    const VOKString* name = digestNameOf(digestSelector);
    if (name == nullptr) throwKeyError(sourceFile, __LINE__, "Unsupported digest type");
    return new JEMKRYDigestAlgorithm(api, *name);
  } catch (...) {
    // The calling constructor has not finished, so C++ will not run its destructor, and the key it
    // loaded must be freed here.
    JEM_EC_KEY_free(api.getContext(), ecKey);
    ecKey = nullptr;
    throw;
  }
}

void JEMKRYECDSAMessage::checkAlgorithm(const VOKKRYKey& key, const char* sourceFile) {
  if (key.getAlgorithm() != kAlgorithmEC) throwKeyError(sourceFile, __LINE__, "Unsupported key type");
}

void JEMKRYECDSAMessage::append(VOKASNBuffer& message, const VOKASNCBuffer& data, int code,
                                const char* sourceFile) {
  if (message.append(data) != 0) {
    throw VOKJEMException(sourceFile, __LINE__, code, "Message too long");
  }
}

JEM_EC_KEY* JEMKRYECDSAMessage::loadPrivateKey(JEM_CTX* context, const VOKKRYKey& privateKey,
                                               const char* sourceFile) {
  ECKeyHolder ecKey(context);
  // The engine fills this key, or replaces it, when it decodes the record.
  ecKey.key = JEM_EC_KEY_new(context);

  // Marked sensitive, like the record and its new encoding below, because all three hold the
  // private key.
  VOKASNPrivateKeyInfo info(VOKASN_SENSITIVE);
  VOKKRYUtility::convertPrivateKey(privateKey, info);
  VOKASNCBuffer content;
  checkASN(sourceFile, __LINE__, info.privateKey.get_value(content));
  VOKASNECPrivateKey record(VOKASN_SENSITIVE);
  checkASN(sourceFile, __LINE__, record.read(content));

  // A SEC 1 record without a curve takes the wrapper's, so the engine always
  // learns the curve. A curve the wrapper gives in another form than a name
  // stays in that form, and the engine refuses it.
  if (!record.parameters.is_present() && info.privateKeyAlgorithm.parameters.is_present()) {
    VOKASNBuffer der(VOKASN_ORDINARY);
    // The curve travels as DER, encoded from the wrapper's field and decoded into the record's. A
    // wrapper naming P-256 thus gives the record the same P-256 identifier.
    checkASN(sourceFile, __LINE__,
             VOKASNUtility::getDEREncoding(info.privateKeyAlgorithm.parameters, der));
    checkASN(sourceFile, __LINE__, VOKASNUtility::setDEREncoding(record.parameters.inner, der));
  }

  VOKASNBuffer encoding(VOKASN_SENSITIVE);
  // The record is written out again instead of passing on content, which would lack a curve added
  // above.
  checkASN(sourceFile, __LINE__, record.write(encoding));
  const unsigned char* cursor = encoding.data;
  // The engine fills the key in place; on a refusal it may or may not have
  // released it, and the holder frees whatever is left.
  JEM_EC_KEY* loaded = JEM_d2i_ECPrivateKey(context, &ecKey.key, &cursor, encoding.length);
  if (loaded == nullptr) throwKeyError(sourceFile, __LINE__, "Unable to load key");
  ecKey.key = loaded;
  return ecKey.release();
}

JEM_EC_KEY* JEMKRYECDSAMessage::loadPublicKey(JEM_CTX* context, const VOKKRYKey& publicKey,
                                              const char* sourceFile) {
  VOKASNSubjectPublicKeyInfo info(VOKASN_ORDINARY);
  VOKKRYUtility::convertPublicKey(publicKey, info);

  VOKASNBuffer parameters(VOKASN_ORDINARY);
  // The point bytes do not say which curve they lie on, so the curve must be decoded and set on
  // the key before the point.
  checkASN(sourceFile, __LINE__, VOKASNUtility::getDEREncoding(info.algorithm.parameters, parameters));
  const unsigned char* cursor = parameters.data;
  ECGroup group(context, JEM_d2i_ECPKParameters(context, nullptr, &cursor, parameters.length));
  if (group.get() == nullptr) throwKeyError(sourceFile, __LINE__, "Unsupported parameters");

  ECKeyHolder ecKey(context);
  ecKey.key = JEM_EC_KEY_new(context);
  if (ecKey.key == nullptr) throwKeyError(sourceFile, __LINE__, "Unable to allocate ec key");
  if (JEM_EC_KEY_set_group(context, ecKey.key, group.get()) != 1) {
    throwKeyError(sourceFile, __LINE__, "Unsupported key group type");
  }

  VOKASNCBuffer point;
  unsigned int bits = 0;
  checkASN(sourceFile, __LINE__, info.subjectPublicKey.get_value(point, bits));
  // Rounds bits up to whole bytes: an uncompressed P-256 point of 520 bits gives 65, and 521 bits
  // would give 66. The sum is done in 64 bits because a 32-bit count near its top would wrap:
  // 4294967295 + 7 would become 6, and the length 0.
  const uint64_t pointLength = (static_cast<uint64_t>(bits) + 7) / 8;
  // The bit count may not claim more bytes than the buffer holds, or the engine would be told to
  // read past its end.
  if (pointLength > point.length) throwKeyError(sourceFile, __LINE__, "Unable to load key");
  cursor = point.data;
  JEM_EC_KEY* loaded = JEM_o2i_ECPublicKey(context, &ecKey.key, &cursor, static_cast<long>(pointLength));
  if (loaded == nullptr) throwKeyError(sourceFile, __LINE__, "Unable to load key");
  ecKey.key = loaded;
  return ecKey.release();
}

// ---- Signing --------------------------------------------------------------------------

JEMKRYECSignatureAlgorithm::JEMKRYECSignatureAlgorithm(const JEMKRYAPI& binding,
                                                       const VOKKRYKey& privateKey,
                                                       unsigned selector)
    : api(binding),
      ecKey(nullptr),
      context(api.getContext()),
      digestSelector(selector),
      digest(nullptr),
      message(VOKASN_ORDINARY) {
  ECSIGN_TRACE_SCOPE("JEMKRYECSignatureAlgorithm::ctor");
  JEMKRYECDSAMessage::checkAlgorithm(privateKey, kSourceFile);
  ecKey = JEMKRYECDSAMessage::loadPrivateKey(context, privateKey, kSourceFile);
  // Comes last, as it releases the key on failure, but nothing would release the digest if a later
  // step threw.
  digest = JEMKRYECDSAMessage::makeDigest(api, digestSelector, ecKey, kSourceFile);
}

JEMKRYECSignatureAlgorithm::~JEMKRYECSignatureAlgorithm() {
  ECSIGN_TRACE_SCOPE("JEMKRYECSignatureAlgorithm::dtor");
  if (ecKey != nullptr) JEM_EC_KEY_free(context, ecKey);
  delete digest;
}

bool JEMKRYECSignatureAlgorithm::isKindOf(const VOKString& name) const {
  return name == getClassName() || VOKKRYSignatureAlgorithm::isKindOf(name);
}

VOKString JEMKRYECSignatureAlgorithm::getInstanceName() const { return getClassName(); }

VOKString JEMKRYECSignatureAlgorithm::getClassName() {
  return VOKString("JEMKRYECSignatureAlgorithm");
}

VOKBuffer JEMKRYECSignatureAlgorithm::signData(const VOKASNCBuffer& data) {
  ECSIGN_TRACE_SCOPE("JEMKRYECSignatureAlgorithm::signData");
  // Bytes left from earlier Updates are dropped here, so the signature covers only data.
  signDataInit();
  signDataUpdate(data);
  return signDataFinal();
}

void JEMKRYECSignatureAlgorithm::signDataInit() {
  ECSIGN_TRACE_SCOPE("JEMKRYECSignatureAlgorithm::signDataInit");
  message.clear();
}

void JEMKRYECSignatureAlgorithm::signDataUpdate(const VOKASNCBuffer& data) {
  ECSIGN_TRACE_SCOPE("JEMKRYECSignatureAlgorithm::signDataUpdate");
  JEMKRYECDSAMessage::append(message, data, kSignError, kSourceFile);
}

VOKBuffer JEMKRYECSignatureAlgorithm::signDataFinal() {
  ECSIGN_TRACE_SCOPE("JEMKRYECSignatureAlgorithm::signDataFinal");
  // The buffer is hashed afresh on each call, so Update "a", Final, Update "b", Final signs "a"
  // and then "ab". With no Update the hash is that of an empty message.
  const VOKBuffer hash = digest->digestData(VOKASNCBuffer(message));
  // Sized from the key's curve, so a P-521 signature always fits.
  const int maxSize = JEM_ECDSA_size(context, ecKey);
  // A zero or negative size must be stopped before the cast to unsigned below, where -1 would
  // become 4294967295.
  if (maxSize <= 0) {
    throw VOKJEMException(kSourceFile, __LINE__, kSignError, "JEM_ECDSA_size", maxSize, "");
  }
  auto signature = std::make_unique<VOKASNBuffer>(static_cast<unsigned>(maxSize), VOKASN_ORDINARY);
  unsigned int length = 0;
  const int rc = JEM_ECDSA_sign(context, 0, hash.getValue(), static_cast<int>(hash.getLength()),
                                signature->data, &length, ecKey);
  if (rc != 1) {
    throw VOKJEMException(kSourceFile, __LINE__, kSignError, "JEM_ECDSA_sign", rc, "");
  }
  if (length > signature->capacity()) {
    throw VOKJEMException(kSourceFile, __LINE__, kSignError, "JEM_ECDSA_sign",
                          static_cast<int>(length), "");
  }
  // The DER length varies with r and s. On P-256 it is at most 72 bytes, a 2-byte header and two
  // integers of up to 35 bytes each, and can be less, so the returned buffer must carry the real
  // length and not maxSize.
  signature->length = length;
  return VOKBuffer(std::move(signature));
}
