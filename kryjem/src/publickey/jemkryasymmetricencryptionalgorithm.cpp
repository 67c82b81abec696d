// jemkryasymmetricencryptionalgorithm.cpp: RSA encryption and the RSA
// private-key operation through the engine binding.
#include "jemkryasymmetricencryptionalgorithm.h"

#include <climits>

#include "vokexception.h"
#include "voktrace.h"

namespace {

// Holds the RSA block logic shared by encryption and decryption, and the encryption object built
// on it. Input is gathered in one buffer, and run picks the public or private engine operation by
// key type, then empties the buffer if the operation succeeded. The one-shot call and Final both
// end in run, so they share its length check and failure behaviour.
const char kSourceFile[] = "./kryjem/src/jemkryasymmetricencryptionalgorithm";
constexpr unsigned int kComponent = 0x1000;
constexpr int kEncryptionError = 572016;

#define RSA_ENCRYPT_TRACE_SCOPE(name) VOKTraceScope traceScope_(kComponent, kSourceFile, __LINE__, name)

}  // namespace

// In the initializers, api and key mean the parameters, not the members. If convertKey throws, the
// destructor does not run, and no engine key is held yet. The sourceFile pointer is kept without
// copying its text, so it must outlive the block; both users pass a static array.
JEMKRYRSABlock::JEMKRYRSABlock(const JEMKRYAPI& api, const VOKKRYKey& key, bool pkcs, bool sensitive,
                               int errorCode, const char* sourceFile)
    : api(api), key(key), engineKey(api.convertKey(key)), pkcs(pkcs), errorCode(errorCode), sourceFile(sourceFile) {
  accumulator.setSensitiveData(sensitive);
}

// Releases the key that convertKey made, through the block's own copy of the binding. Copying is
// deleted, so one key is not destroyed twice.
JEMKRYRSABlock::~JEMKRYRSABlock() { api.destroyPKey(engineKey); }

void JEMKRYRSABlock::clear() { accumulator.get().clear(); }

void JEMKRYRSABlock::gather(const VOKASNCBuffer& data) {
  // The binding hands the length to the engine as an int.
  const unsigned long long total = static_cast<unsigned long long>(accumulator.getLength()) + data.length;
  // The sum is 64 bits wide because a 32-bit one could wrap: 2,000,000,000 gathered plus
  // 2,500,000,000 new would become 205,032,704 and pass. The length test comes first, so an
  // oversized append is not attempted.
  if (total > static_cast<unsigned long long>(INT_MAX) || accumulator.get().append(data) != 0)
    throw VOKJEMException(sourceFile, __LINE__, errorCode, "Input too long");
}

VOKBuffer JEMKRYRSABlock::run(const VOKASNCBuffer& data, Operation publicOperation, Operation privateOperation) {
  // One-shot input has not passed through gather, so the limit is checked here too.
  if (data.length > static_cast<unsigned int>(INT_MAX))
    throw VOKJEMException(sourceFile, __LINE__, errorCode, "Input too long");
  // Any type other than TYPE_PUBLIC takes the private operation.
  const Operation operation = key.getType() == VOKKRYKey::TYPE_PUBLIC ? publicOperation : privateOperation;
  // If this throws, the clear below is skipped and the gathered input remains for another Final or
  // an Init.
  VOKBuffer result = (api.*operation)(engineKey, data, pkcs);
  // Only now: Final hands the gathered bytes themselves in as |data|.
  clear();
  return result;
}

JEMKRYAsymmetricEncryptionAlgorithm::JEMKRYAsymmetricEncryptionAlgorithm(const JEMKRYAPI& api,
                                                                         const VOKKRYKey& key, bool pkcs)
    : block(api, key, pkcs, true, kEncryptionError, kSourceFile) {
  RSA_ENCRYPT_TRACE_SCOPE("JEMKRYAsymmetricEncryptionAlgorithm::ctor");
}

JEMKRYAsymmetricEncryptionAlgorithm::~JEMKRYAsymmetricEncryptionAlgorithm() {
  RSA_ENCRYPT_TRACE_SCOPE("JEMKRYAsymmetricEncryptionAlgorithm::dtor");
}

bool JEMKRYAsymmetricEncryptionAlgorithm::isKindOf(const VOKString& name) const {
  return name == getClassName() || VOKKRYEncryptionAlgorithm::isKindOf(name);
}

VOKString JEMKRYAsymmetricEncryptionAlgorithm::getInstanceName() const { return getClassName(); }

VOKString JEMKRYAsymmetricEncryptionAlgorithm::getClassName() {
  return VOKString("JEMKRYAsymmetricEncryptionAlgorithm");
}

VOKBuffer JEMKRYAsymmetricEncryptionAlgorithm::encryptData(const VOKASNCBuffer& data) {
  RSA_ENCRYPT_TRACE_SCOPE("JEMKRYAsymmetricEncryptionAlgorithm::encryptData");
  return block.run(data, &JEMKRYAPI::encryptRSAPublic, &JEMKRYAPI::encryptRSAPrivate);
}

void JEMKRYAsymmetricEncryptionAlgorithm::encryptDataInit() {
  RSA_ENCRYPT_TRACE_SCOPE("JEMKRYAsymmetricEncryptionAlgorithm::encryptDataInit");
  block.clear();
}

VOKBuffer JEMKRYAsymmetricEncryptionAlgorithm::encryptDataUpdate(const VOKASNCBuffer& data) {
  RSA_ENCRYPT_TRACE_SCOPE("JEMKRYAsymmetricEncryptionAlgorithm::encryptDataUpdate");
  block.gather(data);
  return VOKBuffer();
}

VOKBuffer JEMKRYAsymmetricEncryptionAlgorithm::encryptDataFinal() {
  RSA_ENCRYPT_TRACE_SCOPE("JEMKRYAsymmetricEncryptionAlgorithm::encryptDataFinal");
  // After a success the block is empty, so a second Final without new input would run on zero
  // bytes.
  return encryptData(block.gathered());
}

void* JEMKRYAsymmetricEncryptionAlgorithm::getKeyRecoveryBlock() {
  RSA_ENCRYPT_TRACE_SCOPE("JEMKRYAsymmetricEncryptionAlgorithm::getKeyRecoveryBlock");
  return nullptr;
}
