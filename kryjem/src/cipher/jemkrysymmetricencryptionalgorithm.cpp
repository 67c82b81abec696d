// jemkrysymmetricencryptionalgorithm.cpp: CBC and stream encryption through
// the engine binding's generic cipher calls.
#include "jemkrysymmetricencryptionalgorithm.h"

#include <new>
#include <utility>

#include "vokexception.h"
#include "voktrace.h"

namespace {

// Encrypts through one engine cipher context per object and supplies the work buffers that the CCM
// and decryption code also write into. Init loads key, IV and padding mode, Update and Final each
// return what the engine wrote, and m_finished makes the first Update after a successful Final run
// Init again, with the same IV. The one-shot does these steps on one buffer.
const char kSourceFile[] = "./kryjem/src/jemkrysymmetricencryptionalgorithm";
constexpr unsigned int kComponent = 0x1000;
constexpr int kEncryptError = 572016;
// What one engine Update may add to its input, and all that a Final writes.
constexpr uint64_t kBlockReserve = 16;
constexpr uint64_t kMaxBufferLength = UINT32_MAX;

#define CIPHER_TRACE_SCOPE(name) VOKTraceScope traceScope_(kComponent, kSourceFile, __LINE__, name)

}  // namespace

VOKBuffer jemkryCipherWorkBuffer(uint64_t capacity, VOKASNSecurityType securityType, int code) {
  // The test comes before the narrowing cast: 4294967296 would become 0, and the engine would then
  // write into a buffer with no room. The exception carries the caller's code but this file's
  // name.
  if (capacity > kMaxBufferLength) {
    throw VOKJEMException(kSourceFile, __LINE__, code, VOKString("Input too large"));
  }
  return VOKBuffer::withCapacity(static_cast<unsigned int>(capacity), securityType);
}



JEMKRYSymmetricEncryptionAlgorithm::JEMKRYSymmetricEncryptionAlgorithm(const JEMKRYAPI& api,
                                                                       const VOKKRYKey& key,
                                                                       const VOKBuffer& iv,
                                                                       bool padding)
    : m_api(api), m_iv(iv), m_padding(padding), m_key(key),
      m_cipher(m_api.getCipher(key)), m_context(m_api.createCipherContext()) {
  // The records come only after the look-up and the context, so a failed
  // construction leaves none.
  CIPHER_TRACE_SCOPE("JEMKRYSymmetricEncryptionAlgorithm::ctor");
}

JEMKRYSymmetricEncryptionAlgorithm::~JEMKRYSymmetricEncryptionAlgorithm() {
  CIPHER_TRACE_SCOPE("JEMKRYSymmetricEncryptionAlgorithm::dtor");
  m_api.destroyCipherContext(m_context);
}

bool JEMKRYSymmetricEncryptionAlgorithm::isKindOf(const VOKString& name) const {
  return name == getClassName() || VOKKRYEncryptionAlgorithm::isKindOf(name);
}

VOKString JEMKRYSymmetricEncryptionAlgorithm::getInstanceName() const { return getClassName(); }

VOKString JEMKRYSymmetricEncryptionAlgorithm::getClassName() {
  return VOKString("JEMKRYSymmetricEncryptionAlgorithm");
}

// For AES with padding, 20 bytes of input get a buffer of 20 + 2 * 16 = 52; Update writes 16 bytes
// and Final the padded last block of 16, 32 in all. The size is tested after Init, so an input
// refused as too large has already restarted the cipher.
VOKBuffer JEMKRYSymmetricEncryptionAlgorithm::encryptData(const VOKASNCBuffer& data) {
  CIPHER_TRACE_SCOPE("JEMKRYSymmetricEncryptionAlgorithm::encryptData");
  encryptDataInit();
  // Update's and Final's output go to one buffer sized once for both; the
  // records are those of the separate calls.
  return jemkryFillOneShot(
      uint64_t{data.length} + 2 * kBlockReserve, VOKASN_ORDINARY, kEncryptError,
      kSourceFile, __LINE__, "JEMKRYSymmetricEncryptionAlgorithm::encryptDataUpdate",
      "JEMKRYSymmetricEncryptionAlgorithm::encryptDataFinal",
      [&](VOKASNBuffer& out) { m_api.encryptUpdate(m_context, out, data); },
      [&](VOKASNBuffer& out) {
        m_api.encryptFinal(m_context, out);
        m_finished = true;
      });
}

void JEMKRYSymmetricEncryptionAlgorithm::encryptDataInit() {
  CIPHER_TRACE_SCOPE("JEMKRYSymmetricEncryptionAlgorithm::encryptDataInit");
  m_api.encryptInit(m_context, m_cipher, m_key.getKeyBlob(), m_iv, m_padding);
  m_finished = false;
}

VOKBuffer JEMKRYSymmetricEncryptionAlgorithm::encryptDataUpdate(const VOKASNCBuffer& data) {
  CIPHER_TRACE_SCOPE("JEMKRYSymmetricEncryptionAlgorithm::encryptDataUpdate");
  if (m_finished) encryptDataInit();
  // An Update can return more than it was given: with AES, 15 bytes held back plus 17 new ones
  // give 32, within the 17 + 16 = 33 reserved.
  VOKBuffer work = jemkryCipherWorkBuffer(uint64_t{data.length} + kBlockReserve, VOKASN_ORDINARY, kEncryptError);
  m_api.encryptUpdate(m_context, work.get(), data);
  return work;
}

VOKBuffer JEMKRYSymmetricEncryptionAlgorithm::encryptDataFinal() {
  CIPHER_TRACE_SCOPE("JEMKRYSymmetricEncryptionAlgorithm::encryptDataFinal");
  VOKBuffer work = jemkryCipherWorkBuffer(kBlockReserve, VOKASN_ORDINARY, kEncryptError);
  m_api.encryptFinal(m_context, work.get());
  // Set only after encryptFinal has returned, so a failed Final does not make the next Update
  // start a new message.
  m_finished = true;
  return work;
}

void* JEMKRYSymmetricEncryptionAlgorithm::getKeyRecoveryBlock() {
  CIPHER_TRACE_SCOPE("JEMKRYSymmetricEncryptionAlgorithm::getKeyRecoveryBlock");
  return nullptr;
}
