// jemkryasymmetricencryptionalgorithm.cpp: RSA encryption and the RSA
// private-key operation through the engine binding.
#include "jemkryasymmetricencryptionalgorithm.h"

#include <climits>

#include "vokexception.h"
#include "voktrace.h"

namespace {

const char kSourceFile[] = "./kryjem/src/jemkryasymmetricencryptionalgorithm";
constexpr unsigned int kComponent = 0x1000;
constexpr int kEncryptionError = 572016;

#define RSA_ENCRYPT_TRACE_SCOPE(name) VOKTraceScope traceScope_(kComponent, kSourceFile, __LINE__, name)

}  // namespace

void jemkryCheckRSABlock(const VOKASNCBuffer& data, int code, const char* sourceFile, int line) {
  // The binding hands the length to the engine as an int.
  if (data.length > static_cast<unsigned int>(INT_MAX))
    throw VOKJEMException(sourceFile, line, code, "Input too long");
}

void jemkryGatherRSAInput(VOKBuffer& accumulator, const VOKASNCBuffer& data, int code,
                          const char* sourceFile, int line) {
  const unsigned long long total =
      static_cast<unsigned long long>(accumulator.getLength()) + data.length;
  if (total > static_cast<unsigned long long>(INT_MAX) || accumulator.get().append(data) != 0)
    throw VOKJEMException(sourceFile, line, code, "Input too long");
}

JEMKRYAsymmetricEncryptionAlgorithm::JEMKRYAsymmetricEncryptionAlgorithm(const JEMKRYAPI& api,
                                                                         const VOKKRYKey& key, bool pkcs)
    : api(api), key(key), engineKey(api.convertKey(key)), pkcs(pkcs) {
  RSA_ENCRYPT_TRACE_SCOPE("JEMKRYAsymmetricEncryptionAlgorithm::ctor");
  accumulator.setSensitiveData();
}

JEMKRYAsymmetricEncryptionAlgorithm::~JEMKRYAsymmetricEncryptionAlgorithm() {
  RSA_ENCRYPT_TRACE_SCOPE("JEMKRYAsymmetricEncryptionAlgorithm::dtor");
  api.destroyPKey(engineKey);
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
  jemkryCheckRSABlock(data, kEncryptionError, kSourceFile, __LINE__);
  VOKBuffer result = key.getType() == VOKKRYKey::TYPE_PUBLIC ? api.encryptRSAPublic(engineKey, data, pkcs)
                                                             : api.encryptRSAPrivate(engineKey, data, pkcs);
  // Only now: Final hands the accumulator's own bytes in as |data|.
  accumulator.get().clear();
  return result;
}

void JEMKRYAsymmetricEncryptionAlgorithm::encryptDataInit() {
  RSA_ENCRYPT_TRACE_SCOPE("JEMKRYAsymmetricEncryptionAlgorithm::encryptDataInit");
  accumulator.get().clear();
}

VOKBuffer JEMKRYAsymmetricEncryptionAlgorithm::encryptDataUpdate(const VOKASNCBuffer& data) {
  RSA_ENCRYPT_TRACE_SCOPE("JEMKRYAsymmetricEncryptionAlgorithm::encryptDataUpdate");
  jemkryGatherRSAInput(accumulator, data, kEncryptionError, kSourceFile, __LINE__);
  return VOKBuffer();
}

VOKBuffer JEMKRYAsymmetricEncryptionAlgorithm::encryptDataFinal() {
  RSA_ENCRYPT_TRACE_SCOPE("JEMKRYAsymmetricEncryptionAlgorithm::encryptDataFinal");
  return encryptData(accumulator.view());
}

void* JEMKRYAsymmetricEncryptionAlgorithm::getKeyRecoveryBlock() {
  RSA_ENCRYPT_TRACE_SCOPE("JEMKRYAsymmetricEncryptionAlgorithm::getKeyRecoveryBlock");
  return nullptr;
}
