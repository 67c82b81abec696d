// jemkryasymmetricdecryptionalgorithm.cpp: RSA decryption and the undoing of
// the RSA private-key operation through the engine binding.
#include "jemkryasymmetricdecryptionalgorithm.h"

#include "vokexception.h"
#include "voktrace.h"

namespace {

// Runs one RSA operation per message and marks the result sensitive. Update calls only collect
// bytes in a JEMKRYRSABlock, and Final passes the collected view to the same one-shot call that
// callers can use directly. The block owns the engine key and picks the operation by key type. A
// successful operation empties the block, so the object can take the next message without an Init.
const char kSourceFile[] = "./kryjem/src/jemkryasymmetricdecryptionalgorithm";
constexpr unsigned int kComponent = 0x1000;
constexpr int kDecryptionError = 572017;

#define RSA_DECRYPT_TRACE_SCOPE(name) VOKTraceScope traceScope_(kComponent, kSourceFile, __LINE__, name)

}  // namespace

JEMKRYAsymmetricDecryptionAlgorithm::JEMKRYAsymmetricDecryptionAlgorithm(const JEMKRYAPI& api,
                                                                         const VOKKRYKey& key, bool pkcs)
    : block(api, key, pkcs, false, kDecryptionError, kSourceFile) {
  RSA_DECRYPT_TRACE_SCOPE("JEMKRYAsymmetricDecryptionAlgorithm::ctor");
}

JEMKRYAsymmetricDecryptionAlgorithm::~JEMKRYAsymmetricDecryptionAlgorithm() {
  RSA_DECRYPT_TRACE_SCOPE("JEMKRYAsymmetricDecryptionAlgorithm::dtor");
}

bool JEMKRYAsymmetricDecryptionAlgorithm::isKindOf(const VOKString& name) const {
  return name == getClassName() || VOKKRYDecryptionAlgorithm::isKindOf(name);
}

VOKString JEMKRYAsymmetricDecryptionAlgorithm::getInstanceName() const { return getClassName(); }

VOKString JEMKRYAsymmetricDecryptionAlgorithm::getClassName() {
  return VOKString("JEMKRYAsymmetricDecryptionAlgorithm");
}

VOKBuffer JEMKRYAsymmetricDecryptionAlgorithm::decryptData(const VOKASNCBuffer& data) {
  RSA_DECRYPT_TRACE_SCOPE("JEMKRYAsymmetricDecryptionAlgorithm::decryptData");
  // The first operation serves a public key, the second any other key type. Marking the result is
  // a separate step because the block's own flag covers just the input it gathers.
  VOKBuffer result = block.run(data, &JEMKRYAPI::decryptRSAPublic, &JEMKRYAPI::decryptRSAPrivate);
  result.setSensitiveData();
  return result;
}

void JEMKRYAsymmetricDecryptionAlgorithm::decryptDataInit() {
  RSA_DECRYPT_TRACE_SCOPE("JEMKRYAsymmetricDecryptionAlgorithm::decryptDataInit");
  // Needed after a failed Final or an abandoned message, whose bytes would otherwise be put in
  // front of the next one.
  block.clear();
}

VOKBuffer JEMKRYAsymmetricDecryptionAlgorithm::decryptDataUpdate(const VOKASNCBuffer& data) {
  RSA_DECRYPT_TRACE_SCOPE("JEMKRYAsymmetricDecryptionAlgorithm::decryptDataUpdate");
  block.gather(data);
  return VOKBuffer();
}

VOKBuffer JEMKRYAsymmetricDecryptionAlgorithm::decryptDataFinal() {
  RSA_DECRYPT_TRACE_SCOPE("JEMKRYAsymmetricDecryptionAlgorithm::decryptDataFinal");
  // The argument is a view into the block's own storage, which run drops after the engine call.
  // With nothing gathered, the engine gets a zero-length input.
  return decryptData(block.gathered());
}
