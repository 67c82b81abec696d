// jemkrypqcalgorithm.cpp: Dilithium signatures and the Kyber mechanism on the
// engine's post-quantum table.
#include "jemkrypqcalgorithm.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>
#include <string>

#include "asnutility.h"
#include "jem.h"
#include "vokasnoid.h"
#include "vokexception.h"
#include "vokkryutility.h"
#include "voktrace.h"

namespace {

const char kSourceFile[] = "./kryjem/src/jemkrypqcalgorithm";
constexpr unsigned int kComponent = 0x1000;

constexpr int kUnsupported = 572006;
constexpr int kKeyGenError = 572010;
constexpr int kSignError = 572014;
constexpr int kVerifyError = 572015;
constexpr int kEncapsulateError = 572016;
constexpr int kDecapsulateError = 572017;

// The verifier's work buffer is sized for the largest signature the engine
// offers, whatever the key's own set.
constexpr unsigned kLargestDilithiumMode = 5;

#define PQ_TRACE_SCOPE(name) VOKTraceScope traceScope_(kComponent, kSourceFile, __LINE__, name)

// The table belongs to the engine and is fixed for the life of the process.
void* const* const pqcTable = static_cast<void* const*>(vok_exp_init());

// entry returns table entry |index| as a function of type Fn. Without a table
// (an engine that offers none) the call fails with |code|, naming the entry.
template <typename Fn>
Fn entry(int index, int code, const char* name) {
  if (pqcTable == nullptr || pqcTable[index] == nullptr)
    throw VOKJEMException(kSourceFile, __LINE__, code, std::string(name) + ": no post-quantum table");
  return reinterpret_cast<Fn>(pqcTable[index]);
}

// The parameter set travels to the engine as a signed 32-bit value widened.
long engineMode(unsigned mode) { return static_cast<long>(static_cast<int>(mode)); }

unsigned lengthQuery(int index, unsigned mode) {
  if (pqcTable == nullptr || pqcTable[index] == nullptr) return 0;
  const int n = reinterpret_cast<JEM_PQ_length_fn>(pqcTable[index])(static_cast<int>(mode));
  return n > 0 ? static_cast<unsigned>(n) : 0;
}

// decimal writes |n| in decimal. (std::to_string would leave a table of
// digits among the library's exported symbols.)
std::string decimal(uint64_t n) {
  char text[24];
  std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(n));
  return text;
}

bool infoActive() {
  VOKTrace* t = VOKTrace::s_defaultTracePtr;
  return t != nullptr && t->isActive(kComponent, VOK_TRACE_INFO);
}

void info(int line, const std::string& text) {
  VOKTrace* t = VOKTrace::s_defaultTracePtr;
  if (t != nullptr) t->write(kComponent, VOK_TRACE_INFO, kSourceFile, line, text);
}

void checkAsn(int rc, int line) {
  if (rc != 0) throw VOKASNException(kSourceFile, line, rc);
}

// A length that the buffers' 32-bit lengths cannot hold is refused with the
// calling step's code before anything is sized.
unsigned checkedLength(uint64_t length, int code) {
  if (length > UINT32_MAX) throw VOKJEMException(kSourceFile, __LINE__, code, "Length out of range");
  return static_cast<unsigned>(length);
}

void throwEngine(int line, int code, const char* function, int rc) {
  throw VOKJEMException(kSourceFile, line, code, function, rc, VOKString());
}

// ---- Key records ------------------------------------------------------------------

// readMode reads the parameter-set number from an AlgorithmIdentifier's
// parameters, through their DER encoding.
template <typename Parms>
unsigned readMode(const VOKASNAlgorithmID& algorithm) {
  VOKASNBuffer der;
  checkAsn(VOKASNUtility::getDEREncoding(algorithm.parameters, der), __LINE__);
  Parms parms;
  checkAsn(VOKASNUtility::setDEREncoding(parms, der), __LINE__);
  return VOKKRYUtility::getParam(parms);
}

template <typename Parms>
void parametersDER(unsigned mode, VOKASNBuffer& der) {
  Parms parms;
  VOKKRYUtility::setParam(parms, mode);
  checkAsn(VOKASNUtility::getDEREncoding(parms, der), __LINE__);
}

// publicRecord builds the public key (or ciphertext) key object: the
// identifier, |bytes| as BIT STRING, the parameter set.
VOKKRYKey publicRecord(const unsigned long (&oid)[12], const VOKASNBuffer& parmsDer, const VOKBuffer& bytes) {
  VOKASNSubjectPublicKeyInfo spki(VOKASN_ORDINARY);
  checkAsn(spki.algorithm.algorithm.set_value(oid), __LINE__);
  checkAsn(spki.subjectPublicKey.set_value(bytes.view(), bytes.getLength() * 8u), __LINE__);
  checkAsn(VOKASNUtility::setDEREncoding(spki.algorithm.parameters, parmsDer), __LINE__);
  return VOKKRYKey(spki);
}

// privateRecord builds the private key object: version 0, the identifier,
// |bytes| as OCTET STRING, the parameter set. The record is sensitive, so
// the secret key is never copied into ordinary storage on the way.
VOKKRYKey privateRecord(const unsigned long (&oid)[12], const VOKASNBuffer& parmsDer, const VOKBuffer& bytes) {
  VOKASNPrivateKeyInfo info(VOKASN_SENSITIVE);
  checkAsn(info.version.set_value(0L), __LINE__);
  checkAsn(info.privateKeyAlgorithm.algorithm.set_value(oid), __LINE__);
  checkAsn(info.privateKey.set_value(bytes.getValue(), bytes.getLength()), __LINE__);
  checkAsn(VOKASNUtility::setDEREncoding(info.privateKeyAlgorithm.parameters, parmsDer), __LINE__);
  return VOKKRYKey(info);
}

// readDilithiumKey checks a key given to a Dilithium signature (|signing|) or
// verification object and reads its parameter set and raw key, whose length
// must be the set's.
void readDilithiumKey(const VOKKRYKey& key, bool signing, unsigned& mode, kbuf& keyBytes) {
  const VOKKRYKey::Type type = signing ? VOKKRYKey::TYPE_PRIVATE : VOKKRYKey::TYPE_PUBLIC;
  const VOKKRYKey::Format format = signing ? VOKKRYKey::FORMAT_PRIVATE_KEY_INFO : VOKKRYKey::FORMAT_PUBLIC_KEY_INFO;
  if (key.getType() != type) throw VOKJEMException(kSourceFile, __LINE__, kUnsupported, "Unsupported type");
  if (key.getAlgorithm() != VOKKRYKey::ALGORITHM_DILITHIUM || key.getFormat() != format)
    throw VOKJEMException(kSourceFile, __LINE__, kUnsupported, "Unsupported algorithm");
  VOKASNCBuffer raw;
  unsigned expected = 0;
  if (signing) {
    VOKASNPrivateKeyInfo info(VOKASN_SENSITIVE);
    key.getAsn(info);
    checkAsn(info.privateKey.get_value(raw), __LINE__);
    mode = readMode<VOKASNDilithiumParms>(info.privateKeyAlgorithm);
    expected = Dilithium::secretKeyLength(mode);
    if (raw.length != expected || expected == 0)
      throw VOKJEMException(kSourceFile, __LINE__, kUnsupported, "Invalid key length");
    keyBytes = kbuf(raw);
  } else {
    VOKASNSubjectPublicKeyInfo spki(VOKASN_ORDINARY);
    key.getAsn(spki);
    unsigned bits = 0;
    checkAsn(spki.subjectPublicKey.get_value(raw, bits), __LINE__);
    mode = readMode<VOKASNDilithiumParms>(spki.algorithm);
    expected = Dilithium::publicKeyLength(mode);
    if (raw.length != expected || expected == 0)
      throw VOKJEMException(kSourceFile, __LINE__, kUnsupported, "Invalid key length");
    keyBytes = kbuf(raw);
  }
}

// appendMessage adds |data| to a message collected for a pre-hash; a message
// that would outgrow a 32-bit length is refused with |code|.
void appendMessage(VOKASNBuffer& message, const VOKASNCBuffer& data, int code) {
  if (static_cast<uint64_t>(message.length) + data.length > UINT32_MAX || message.append(data) != 0)
    throw VOKJEMException(kSourceFile, __LINE__, code, "Message too long");
}

}  // namespace

// ---- kbuf ---------------------------------------------------------------------------

kbuf::~kbuf() = default;

unsigned char* bufferAt(kbuf& buf, unsigned offset) {
  buf.resize(buf.getLength());
  if (buf.isEmpty()) return nullptr;
  return &buf.getReference(offset);
}

// ---- Dilithium primitives -------------------------------------------------------------

unsigned Dilithium::publicKeyLength(unsigned mode) { return lengthQuery(JEM_PQ_DILITHIUM_PK_LENGTH, mode); }
unsigned Dilithium::secretKeyLength(unsigned mode) { return lengthQuery(JEM_PQ_DILITHIUM_SK_LENGTH, mode); }
unsigned Dilithium::signatureLength(unsigned mode) { return lengthQuery(JEM_PQ_DILITHIUM_SIG_LENGTH, mode); }

void Dilithium::gen(unsigned mode, kbuf& pk, kbuf& sk) {
  PQ_TRACE_SCOPE("Dilithium::gen");
  auto keypair = entry<JEM_PQ_sign_keypair_fn>(JEM_PQ_CRYPTO_SIGN_KEYPAIR, kKeyGenError, "crypto_sign_keypair");
  pk.resize(publicKeyLength(mode));
  sk.resize(secretKeyLength(mode));
  const int rc = keypair(bufferAt(pk, 0), bufferAt(sk, 0), engineMode(mode));
  if (rc != 0) throwEngine(__LINE__, kKeyGenError, "crypto_sign_keypair", rc);
}

kbuf Dilithium::sign(unsigned mode, kbuf& msg, kbuf& sk) {
  PQ_TRACE_SCOPE("Dilithium::sign");
  if (infoActive())
    info(__LINE__, "Dilithium::sign mode=" + decimal(mode) + " msg " + decimal(msg.getLength()) +
                       " sk " + decimal(sk.getLength()) + "\n");
  auto signFn = entry<JEM_PQ_sign_fn>(JEM_PQ_CRYPTO_SIGN, kSignError, "crypto_sign");
  // The engine takes the secret key without a length. The signature class
  // never gets here with a wrong one (its constructor refuses such a key);
  // this guards every other caller of the primitive.
  if (sk.getLength() != secretKeyLength(mode))
    throw VOKJEMException(kSourceFile, __LINE__, kSignError, "Invalid key length");
  const unsigned capacity = checkedLength(uint64_t{signatureLength(mode)} + msg.getLength(), kSignError);
  kbuf result;
  result.resize(capacity);
  uint64_t length = capacity;
  const int rc = signFn(bufferAt(result, 0), &length, msg.getValue(), msg.getLength(), sk.getValue(), engineMode(mode));
  if (rc != 0) throwEngine(__LINE__, kSignError, "crypto_sign", rc);
  if (length > capacity) throw VOKJEMException(kSourceFile, __LINE__, kSignError, "crypto_sign: length out of range");
  result.truncate(static_cast<unsigned>(length));
  if (infoActive()) info(__LINE__, "Dilithium::sig " + decimal(result.getLength()) + "\n");
  return result;
}

bool Dilithium::verify(unsigned mode, kbuf& msg, kbuf& sm, kbuf& pk) {
  PQ_TRACE_SCOPE("Dilithium::verify");
  if (infoActive())
    info(__LINE__, "Dilithium::verify mode=" + decimal(mode) + " msg " + decimal(msg.getLength()) +
                       " sig " + decimal(sm.getLength()) + " pk " + decimal(pk.getLength()) + "\n");
  auto open = entry<JEM_PQ_sign_open_fn>(JEM_PQ_CRYPTO_SIGN_OPEN, kVerifyError, "crypto_sign_open");
  if (pk.getLength() != publicKeyLength(mode) || sm.getLength() < signatureLength(mode)) {
    if (infoActive()) info(__LINE__, "key or signature size error - validation failed");
    return false;
  }
  const uint64_t capacity = uint64_t{signatureLength(kLargestDilithiumMode)} + msg.getLength() + sm.getLength();
  if (capacity > UINT32_MAX) return false;
  kbuf opened;
  opened.resize(static_cast<unsigned>(capacity));
  uint64_t length = capacity;
  const int rc = open(bufferAt(opened, 0), &length, sm.getValue(), sm.getLength(), pk.getValue(), engineMode(mode));
  if (rc != 0) {
    if (infoActive()) info(__LINE__, "crypto_sign_open error - validation failed");
    return false;
  }
  if (length != uint64_t{msg.getLength()}) {
    if (infoActive()) info(__LINE__, "msg size error - validation failed");
    return false;
  }
  opened.truncate(msg.getLength());
  const bool valid = static_cast<const VOKBuffer&>(opened) == static_cast<const VOKBuffer&>(msg);
  if (infoActive()) info(__LINE__, valid ? "valid" : "failed");
  return valid;
}

// ---- Kyber primitives -----------------------------------------------------------------

unsigned Kyber::rank(unsigned mode) {
  if (mode <= 4) return mode;
  if (mode <= 7) return mode - 3;
  if (mode <= 10) return mode - 6;
  return mode - 9;
}

// The lengths are those of FIPS 203, Table 3, for k = rank(mode); a mode
// so large that a length overflows 32 bits gives UINT32_MAX, which no buffer
// can match and no allocation is attempted for.
namespace {
unsigned kyberLength(unsigned mode, uint64_t perRank, uint64_t fixed) {
  const uint64_t n = perRank * Kyber::rank(mode) + fixed;
  return n > UINT32_MAX ? UINT32_MAX : static_cast<unsigned>(n);
}
}  // namespace

unsigned Kyber::publicKeyLength(unsigned mode) { return kyberLength(mode, 384, 32); }
unsigned Kyber::secretKeyLength(unsigned mode) { return kyberLength(mode, 768, 96); }
unsigned Kyber::ciphertextLength(unsigned mode) {
  return rank(mode) == 4 ? kyberLength(mode, 352, 160) : kyberLength(mode, 320, 128);
}

void Kyber::gen(unsigned mode, kbuf& pk, kbuf& sk) {
  PQ_TRACE_SCOPE("Kyber::gen");
  auto keypair = entry<JEM_PQ_kem_keypair_fn>(JEM_PQ_CRYPTO_KEM_KEYPAIR, kKeyGenError, "crypto_kem_keypair");
  const unsigned pkLength = publicKeyLength(mode), skLength = secretKeyLength(mode);
  if (pkLength == UINT32_MAX || skLength == UINT32_MAX) throwEngine(__LINE__, kKeyGenError, "crypto_kem_keypair", -1);
  pk.resize(pkLength);
  sk.resize(skLength);
  const int rc = keypair(bufferAt(pk, 0), bufferAt(sk, 0), engineMode(mode));
  if (rc != 0) throwEngine(__LINE__, kKeyGenError, "crypto_kem_keypair", rc);
}

void Kyber::enc(unsigned mode, kbuf& ct, kbuf& ss, kbuf& pk) {
  PQ_TRACE_SCOPE("Kyber::enc");
  auto encaps = entry<JEM_PQ_kem_enc_fn>(JEM_PQ_CRYPTO_KEM_ENC, kEncapsulateError, "crypto_kem_enc");
  if (pk.getLength() != publicKeyLength(mode))
    throw VOKJEMException(kSourceFile, __LINE__, kEncapsulateError, "Invalid key length");
  ct.resize(ciphertextLength(mode));
  ss.resize(kSharedSecretLength);
  const int rc = encaps(bufferAt(ct, 0), bufferAt(ss, 0), pk.getValue(), engineMode(mode));
  if (rc != 0) throwEngine(__LINE__, kEncapsulateError, "crypto_kem_enc", rc);
}

void Kyber::dec(unsigned mode, kbuf& sk, kbuf& ss, kbuf& ct) {
  PQ_TRACE_SCOPE("Kyber::dec");
  auto decaps = entry<JEM_PQ_kem_dec_fn>(JEM_PQ_CRYPTO_KEM_DEC, kDecapsulateError, "crypto_kem_dec");
  if (sk.getLength() != secretKeyLength(mode))
    throw VOKJEMException(kSourceFile, __LINE__, kDecapsulateError, "Invalid key length");
  if (ct.getLength() != ciphertextLength(mode))
    throw VOKJEMException(kSourceFile, __LINE__, kDecapsulateError, "Invalid ciphertext length");
  ss.resize(kSharedSecretLength);
  const int rc = decaps(bufferAt(ss, 0), ct.getValue(), sk.getValue(), engineMode(mode));
  if (rc != 0) throwEngine(__LINE__, kDecapsulateError, "crypto_kem_dec", rc);
}

// ---- Key-pair generators --------------------------------------------------------------

JEMKRYPublicKeyGenAlgorithmDilithium::JEMKRYPublicKeyGenAlgorithmDilithium(const JEMKRYAPI& binding,
                                                                           const VOKASNDilithiumParms& parms)
    : JEMKRYPublicKeyGenAlgorithm(binding, VOKKRYKey::ALGORITHM_DILITHIUM, 0), mode(VOKKRYUtility::getParam(parms)) {}

JEMKRYPublicKeyGenAlgorithmDilithium::~JEMKRYPublicKeyGenAlgorithmDilithium() = default;

VOKKRYKeyPair JEMKRYPublicKeyGenAlgorithmDilithium::generateKeyPair() {
  PQ_TRACE_SCOPE("Dilithium::generateKeyPair");
  kbuf pk, sk;
  Dilithium::gen(mode, pk, sk);
  VOKASNBuffer der;
  parametersDER<VOKASNDilithiumParms>(mode, der);
  return VOKKRYKeyPair(publicRecord(VOKASNOID::VALUE_VOK_Dilithium, der, pk),
                       privateRecord(VOKASNOID::VALUE_VOK_Dilithium, der, sk));
}

JEMKRYPublicKeyGenAlgorithmKyber::JEMKRYPublicKeyGenAlgorithmKyber(const JEMKRYAPI& binding,
                                                                   const VOKASNKyberParms& parms)
    : JEMKRYPublicKeyGenAlgorithm(binding, VOKKRYKey::ALGORITHM_KYBER, 0), mode(VOKKRYUtility::getParam(parms)) {
  PQ_TRACE_SCOPE("JEMKRYPublicKeyGenAlgorithmKyber::JEMKRYPublicKeyGenAlgorithmKyber");
}

JEMKRYPublicKeyGenAlgorithmKyber::~JEMKRYPublicKeyGenAlgorithmKyber() = default;

VOKKRYKeyPair JEMKRYPublicKeyGenAlgorithmKyber::generateKeyPair() {
  PQ_TRACE_SCOPE("Kyber::generateKeyPair");
  kbuf pk;
  Kyber::gen(mode, pk, secretKey);
  VOKASNBuffer der;
  parametersDER<VOKASNKyberParms>(mode, der);
  return VOKKRYKeyPair(publicRecord(VOKASNOID::VALUE_VOK_Kyber, der, pk),
                       privateRecord(VOKASNOID::VALUE_VOK_Kyber, der, secretKey));
}

// ---- JEMKRYDilithiumSignatureAlgorithm --------------------------------------------------

JEMKRYDilithiumSignatureAlgorithm::JEMKRYDilithiumSignatureAlgorithm(const JEMKRYAPI& api_, const VOKKRYKey& privateKey,
                                                                     const VOKString& digestName)
    : api(api_), digest(new JEMKRYDigestAlgorithm(api, digestName)), message(VOKASN_ORDINARY) {
  PQ_TRACE_SCOPE("JEMKRYDilithiumSignatureAlgorithm");
  readDilithiumKey(privateKey, true, mode, keyBytes);
}

JEMKRYDilithiumSignatureAlgorithm::~JEMKRYDilithiumSignatureAlgorithm() { PQ_TRACE_SCOPE("dtor"); }

bool JEMKRYDilithiumSignatureAlgorithm::isKindOf(const VOKString& name) const {
  return name == "JEMKRYDilithiumSignatureAlgorithm" || VOKKRYSignatureAlgorithm::isKindOf(name);
}

VOKString JEMKRYDilithiumSignatureAlgorithm::getInstanceName() const {
  return VOKString("JEMKRYDilithiumSignatureAlgorithm");
}

VOKBuffer JEMKRYDilithiumSignatureAlgorithm::signData(const VOKASNCBuffer& data) {
  PQ_TRACE_SCOPE("signData");
  signDataInit();
  signDataUpdate(data);
  return signDataFinal();
}

void JEMKRYDilithiumSignatureAlgorithm::signDataInit() {
  PQ_TRACE_SCOPE("signDataInit");
  message.clear();
}

void JEMKRYDilithiumSignatureAlgorithm::signDataUpdate(const VOKASNCBuffer& data) {
  PQ_TRACE_SCOPE("signDataUpdate");
  appendMessage(message, data, kSignError);
}

VOKBuffer JEMKRYDilithiumSignatureAlgorithm::signDataFinal() {
  PQ_TRACE_SCOPE("signDataFinal");
  kbuf hash(digest->digestData(VOKASNCBuffer(message)));
  return Dilithium::sign(mode, hash, keyBytes);
}

// ---- JEMKRYDilithiumVerificationAlgorithm -----------------------------------------------

JEMKRYDilithiumVerificationAlgorithm::JEMKRYDilithiumVerificationAlgorithm(const JEMKRYAPI& api_,
                                                                           const VOKKRYKey& publicKey,
                                                                           const VOKString& digestName)
    : api(api_), digest(new JEMKRYDigestAlgorithm(api, digestName)), message(VOKASN_ORDINARY) {
  PQ_TRACE_SCOPE("JEMKRYDilithiumVerificationAlgorithm::ctor");
  readDilithiumKey(publicKey, false, mode, keyBytes);
}

JEMKRYDilithiumVerificationAlgorithm::~JEMKRYDilithiumVerificationAlgorithm() { PQ_TRACE_SCOPE("dtor"); }

bool JEMKRYDilithiumVerificationAlgorithm::isKindOf(const VOKString& name) const {
  return name == "JEMKRYDilithiumVerificationAlgorithm" || VOKKRYVerificationAlgorithm::isKindOf(name);
}

VOKString JEMKRYDilithiumVerificationAlgorithm::getInstanceName() const {
  return VOKString("JEMKRYDilithiumVerificationAlgorithm");
}

bool JEMKRYDilithiumVerificationAlgorithm::verifyData(const VOKASNCBuffer& data, const VOKASNCBuffer& signature) {
  PQ_TRACE_SCOPE("verifyData");
  verifyDataInit();
  verifyDataUpdate(data);
  return verifyDataFinal(signature);
}

void JEMKRYDilithiumVerificationAlgorithm::verifyDataInit() {
  PQ_TRACE_SCOPE("verifyDataInit");
  message.clear();
}

void JEMKRYDilithiumVerificationAlgorithm::verifyDataUpdate(const VOKASNCBuffer& data) {
  PQ_TRACE_SCOPE("verifyDataUpdate");
  appendMessage(message, data, kVerifyError);
}

bool JEMKRYDilithiumVerificationAlgorithm::verifyDataFinal(const VOKASNCBuffer& signature) {
  PQ_TRACE_SCOPE("verifyDataFinal");
  kbuf hash(digest->digestData(VOKASNCBuffer(message)));
  kbuf signedMessage(signature);
  return Dilithium::verify(mode, hash, signedMessage, keyBytes);
}

// ---- JEMKRYPublicKeyKyberKemAlgorithm ----------------------------------------------------

namespace {

// ForgetSecretOnFailure empties the shared secret unless the step it guards
// completes: a failed encapsulation or decapsulation leaves no secret behind,
// neither a partial one nor the previous one.
class ForgetSecretOnFailure {
 public:
  explicit ForgetSecretOnFailure(kbuf& secret) : m_secret(secret) {}
  ~ForgetSecretOnFailure() {
    if (!m_done) m_secret.get().clear();
  }
  void done() { m_done = true; }

 private:
  kbuf& m_secret;
  bool m_done = false;
};

}  // namespace

JEMKRYPublicKeyKyberKemAlgorithm::JEMKRYPublicKeyKyberKemAlgorithm(const VOKASNKyberParms& parms)
    : mode(VOKKRYUtility::getParam(parms)) {
  PQ_TRACE_SCOPE("JEMKRYPublicKeyKyberKemAlgorithm(VOKASNKyberParms)");
  prepareRecords();
}

JEMKRYPublicKeyKyberKemAlgorithm::JEMKRYPublicKeyKyberKemAlgorithm(const VOKKRYKey& key) {
  PQ_TRACE_SCOPE("JEMKRYPublicKeyKyberKemAlgorithm(VOKKRYKey)");
  VOKASNKyberParms parms;
  getParam(parms, key);
  mode = VOKKRYUtility::getParam(parms);
  prepareRecords();
  if (key.getType() == VOKKRYKey::TYPE_PUBLIC)
    JEMKRYPublicKeyKyberKemAlgorithm::setPublicKey(key);
  else
    JEMKRYPublicKeyKyberKemAlgorithm::setPrivateKey(key);
}

JEMKRYPublicKeyKyberKemAlgorithm::~JEMKRYPublicKeyKyberKemAlgorithm() = default;

void JEMKRYPublicKeyKyberKemAlgorithm::getParam(VOKASNKyberParms& parms, const VOKKRYKey& key) {
  const VOKASNAlgorithmID* algorithm = nullptr;
  VOKASNPrivateKeyInfo info(VOKASN_SENSITIVE);
  VOKASNSubjectPublicKeyInfo spki(VOKASN_ORDINARY);
  switch (key.getFormat()) {
    case VOKKRYKey::FORMAT_PRIVATE_KEY_INFO:
      key.getAsn(info);
      algorithm = &info.privateKeyAlgorithm;
      break;
    case VOKKRYKey::FORMAT_ENGINE:
      checkAsn(spki.read(key.getKeyBlob().view()), __LINE__);
      algorithm = &spki.algorithm;
      break;
    case VOKKRYKey::FORMAT_PUBLIC_KEY_INFO:
      key.getAsn(spki);
      algorithm = &spki.algorithm;
      break;
    default:
      throw VOKJEMException(kSourceFile, __LINE__, kUnsupported, "getParam");
  }
  // A key of another algorithm may carry an INTEGER parameter as well; its
  // number means nothing here.
  if (!algorithm->algorithm.is_equal(VOKASNOID::VALUE_VOK_Kyber, 12))
    throw VOKJEMException(kSourceFile, __LINE__, kUnsupported, "getParam");
  VOKASNBuffer der;
  checkAsn(VOKASNUtility::getDEREncoding(algorithm->parameters, der), __LINE__);
  checkAsn(VOKASNUtility::setDEREncoding(parms, der), __LINE__);
}

kbuf JEMKRYPublicKeyKyberKemAlgorithm::extractPublicKeyBytes(const VOKKRYKey& key) {
  VOKASNSubjectPublicKeyInfo spki(VOKASN_ORDINARY);
  if (key.getFormat() == VOKKRYKey::FORMAT_ENGINE)
    checkAsn(spki.read(key.getKeyBlob().view()), __LINE__);
  else if (key.getFormat() == VOKKRYKey::FORMAT_PUBLIC_KEY_INFO)
    key.getAsn(spki);
  VOKASNCBuffer bytes;
  unsigned bits = 0;
  checkAsn(spki.subjectPublicKey.get_value(bytes, bits), __LINE__);
  return kbuf(bytes);
}

kbuf JEMKRYPublicKeyKyberKemAlgorithm::extractPrivateKeyBytes(const VOKKRYKey& key) {
  VOKASNPrivateKeyInfo info(VOKASN_SENSITIVE);
  key.getAsn(info);
  VOKASNCBuffer bytes;
  checkAsn(info.privateKey.get_value(bytes), __LINE__);
  return kbuf(bytes);
}

void JEMKRYPublicKeyKyberKemAlgorithm::prepareRecords() {
  parametersDER<VOKASNKyberParms>(mode, parameterDer);
  // The prefix of a record is its DER without the raw bytes: the toolkit's
  // own encoding of a record of zeros, cut before them.
  for (auto [length, prefix] : {std::pair{Kyber::publicKeyLength(mode), &publicKeyPrefix},
                                std::pair{Kyber::ciphertextLength(mode), &ciphertextPrefix}}) {
    if (length == UINT32_MAX) continue;
    kbuf zeros;
    zeros.resize(length);
    const VOKKRYKey record = publicRecord(VOKASNOID::VALUE_VOK_Kyber, parameterDer, zeros);
    const VOKBuffer& der = record.getKeyBlob();
    checkAsn(prefix->append(der.getValue(), der.getLength() - length), __LINE__);
  }
}

const VOKASNBuffer* JEMKRYPublicKeyKyberKemAlgorithm::prefixFor(unsigned length) const {
  if (length == Kyber::ciphertextLength(mode) && !ciphertextPrefix.empty()) return &ciphertextPrefix;
  if (length == Kyber::publicKeyLength(mode) && !publicKeyPrefix.empty()) return &publicKeyPrefix;
  return nullptr;
}

kbuf JEMKRYPublicKeyKyberKemAlgorithm::rawPublicBytes(const VOKKRYKey& key) const {
  if (key.getFormat() == VOKKRYKey::FORMAT_PUBLIC_KEY_INFO || key.getFormat() == VOKKRYKey::FORMAT_ENGINE) {
    const VOKASNCBuffer blob = key.getKeyBlob().view();
    for (const VOKASNBuffer* prefix : {&ciphertextPrefix, &publicKeyPrefix}) {
      if (prefix->empty() || blob.length < prefix->length) continue;
      const unsigned rest = blob.length - prefix->length;
      if (prefixFor(rest) == prefix && std::memcmp(blob.data, prefix->data, prefix->length) == 0)
        return kbuf(VOKASNCBuffer(blob.data + prefix->length, rest));
    }
  }
  return extractPublicKeyBytes(key);
}

VOKKRYKey JEMKRYPublicKeyKyberKemAlgorithm::makePublicKey(const kbuf& bytes) const {
  const VOKASNBuffer* prefix = prefixFor(bytes.getLength());
  if (prefix == nullptr) return publicRecord(VOKASNOID::VALUE_VOK_Kyber, parameterDer, bytes);
  VOKASNBuffer der(prefix->length + bytes.getLength(), VOKASN_ORDINARY);
  checkAsn(der.append(*prefix), __LINE__);
  checkAsn(der.append(bytes.view()), __LINE__);
  return VOKKRYKey(VOKKRYKey::TYPE_PUBLIC, VOKKRYKey::ALGORITHM_KYBER, VOKKRYKey::FORMAT_PUBLIC_KEY_INFO, der);
}

VOKKRYKey JEMKRYPublicKeyKyberKemAlgorithm::makePrivateKey(const kbuf& bytes) const {
  return privateRecord(VOKASNOID::VALUE_VOK_Kyber, parameterDer, bytes);
}

VOKKRYKey JEMKRYPublicKeyKyberKemAlgorithm::generateKeyPair() {
  PQ_TRACE_SCOPE("generateKeyPair");
  kbuf pk, sk;
  Kyber::gen(mode, pk, sk);
  publicBytes = std::move(pk);
  secretBytes = std::move(sk);
  privateKeyIsOwnRecord = false;
  publicKey = makePublicKey(publicBytes);
  privateKey = makePrivateKey(secretBytes);
  privateKeyIsOwnRecord = true;
  return publicKey;
}

VOKKRYKey JEMKRYPublicKeyKyberKemAlgorithm::getPublicKey() {
  PQ_TRACE_SCOPE("getPublicKey");
  return publicKey;
}

void JEMKRYPublicKeyKyberKemAlgorithm::setPublicKey(const VOKKRYKey& key) {
  PQ_TRACE_SCOPE("setPublicKey");
  publicKey = key;
  publicBytes = rawPublicBytes(key);
}

VOKKRYKey JEMKRYPublicKeyKyberKemAlgorithm::getPrivateKey() {
  PQ_TRACE_SCOPE("getPrivateKey");
  return privateKey;
}

void JEMKRYPublicKeyKyberKemAlgorithm::setPrivateKey(const VOKKRYKey& key) {
  PQ_TRACE_SCOPE("setPrivateKey");
  if (key.getFormat() != VOKKRYKey::FORMAT_PRIVATE_KEY_INFO)
    throw VOKJEMException(kSourceFile, __LINE__, kUnsupported, "key type");
  privateKeyIsOwnRecord = false;
  privateKey = key;
  secretBytes = extractPrivateKeyBytes(key);
}

VOKKRYKey JEMKRYPublicKeyKyberKemAlgorithm::encapsulate(const VOKKRYKey& peerPublicKey) {
  PQ_TRACE_SCOPE("encapsulate");
  ForgetSecretOnFailure guard(sharedSecretBytes);
  kbuf peer = rawPublicBytes(peerPublicKey);
  kbuf ciphertext, secret;
  Kyber::enc(mode, ciphertext, secret, peer);
  VOKKRYKey ciphertextKey = makePublicKey(ciphertext);
  publicBytes = std::move(ciphertext);
  sharedSecretBytes = std::move(secret);
  publicKey = ciphertextKey;
  guard.done();
  return ciphertextKey;
}

void JEMKRYPublicKeyKyberKemAlgorithm::decapsulate(const VOKKRYKey& key) {
  PQ_TRACE_SCOPE("decapsulate");
  ForgetSecretOnFailure guard(sharedSecretBytes);
  kbuf ciphertext = rawPublicBytes(key);
  kbuf secret;
  Kyber::dec(mode, secretBytes, secret, ciphertext);
  // The private key becomes the record of the secret key under this
  // object's own parameter set; once it is, it stays so until a key is set.
  if (!privateKeyIsOwnRecord) {
    VOKKRYKey rebuilt = makePrivateKey(secretBytes);
    privateKey = rebuilt;
    privateKeyIsOwnRecord = true;
  }
  sharedSecretBytes = std::move(secret);
  guard.done();
}

VOKKRYKey JEMKRYPublicKeyKyberKemAlgorithm::sharedSecret() {
  PQ_TRACE_SCOPE("sharedSecret");
  return VOKKRYKey(VOKKRYKey::TYPE_KEM_SHARED_SECRET, VOKKRYKey::ALGORITHM_KYBER, VOKKRYKey::FORMAT_RAW,
                   sharedSecretBytes.view());
}

VOKKRYKey JEMKRYPublicKeyKyberKemAlgorithm::computeSharedSecret(const VOKKRYKey& peerPublicKey) {
  encapsulate(peerPublicKey);
  return sharedSecret();
}

VOKKRYKey JEMKRYPublicKeyKyberKemAlgorithm::recoverSharedSecret(const VOKKRYKey& key) {
  if (key.getType() == VOKKRYKey::TYPE_PUBLIC)
    setPublicKey(key);
  else
    setPrivateKey(key);
  decapsulate(publicKey);
  return sharedSecret();
}
