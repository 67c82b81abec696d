// jemkryaeadsymmetricencryptionalgorithm.cpp: ChaCha20-Poly1305 encryption
// through the engine binding.
#include "jemkryaeadsymmetricencryptionalgorithm.h"

#include <utility>

#include "jemkrysymmetricencryptionalgorithm.h"
#include "vokexception.h"
#include "voktrace.h"

namespace {

// Encrypts ChaCha20-Poly1305 messages through the binding's cipher calls and appends the tag to
// the ciphertext. encryptDataInit sets key and nonce, updateInto feeds AAD and data, and finalInto
// closes the message and fetches the tag; the streaming methods and the one-shot encryptData both
// go through these. m_finished and m_dataSeen track the message: the first blocks calls after a
// Final, the second blocks AAD after data. Both are reset only by an Init that succeeds.
const char kSourceFile[] = "./kryjem/src/jemkryaeadsymmetricencryptionalgorithm";
constexpr unsigned int kComponent = 0x1000;
constexpr int kEncryptError = 572016;
constexpr unsigned kNonceLength = 12;
constexpr uint64_t kTagLength = 16;
// What one engine Update may add to its input, and all that a Final writes.
constexpr uint64_t kBlockReserve = 16;

#define CHACHA_TRACE_SCOPE(name) VOKTraceScope traceScope_(kComponent, kSourceFile, __LINE__, name)

}  // namespace

// getCipher runs before createCipherContext, so a refused key leaves no context to destroy. The
// initialisers follow the declaration order, in which m_api has to come first because both calls
// use it.
JEMKRYAEADSymmetricEncryptionAlgorithm::JEMKRYAEADSymmetricEncryptionAlgorithm(
    const JEMKRYAPI& api, const VOKKRYKey& key, const VOKBuffer& iv, bool padding)
    : m_api(api), m_padding(padding), m_key(key), m_cipher(m_api.getCipher(key)),
      m_context(m_api.createCipherContext()) {
  CHACHA_TRACE_SCOPE("JEMKRYAEADSymmetricEncryptionAlgorithm::ctor");
  if (!iv.isEmpty()) VOK_TRACE(kComponent, VOK_TRACE_INFO, "iv set but ignored until encryptDataInit");
}

JEMKRYAEADSymmetricEncryptionAlgorithm::~JEMKRYAEADSymmetricEncryptionAlgorithm() {
  CHACHA_TRACE_SCOPE("JEMKRYAEADSymmetricEncryptionAlgorithm::dtor");
  m_api.destroyCipherContext(m_context);
}

bool JEMKRYAEADSymmetricEncryptionAlgorithm::isKindOf(const VOKString& name) const {
  return name == getClassName() || VOKKRYAEADEncryptionAlgorithm::isKindOf(name);
}

VOKString JEMKRYAEADSymmetricEncryptionAlgorithm::getInstanceName() const { return getClassName(); }

VOKString JEMKRYAEADSymmetricEncryptionAlgorithm::getClassName() {
  return VOKString("JEMKRYAEADSymmetricEncryptionAlgorithm");
}

// For 100 bytes of data the buffer has room for 100 + 32 + 16 = 148: Update may take 116 of it,
// and Final 32, half for final bytes and half for the tag.
VOKBuffer JEMKRYAEADSymmetricEncryptionAlgorithm::encryptData(const VOKASNCBuffer& iv,
                                                              const VOKASNCBuffer& data,
                                                              const VOKASNCBuffer& aad) {
  CHACHA_TRACE_SCOPE("JEMKRYAEADSymmetricEncryptionAlgorithm::encryptData");
  encryptDataInit(iv);
  // Update's and Final's output go to one buffer sized once for both, each
  // step keeping the reserve it has when it runs alone.
  return jemkryFillOneShot(
      uint64_t{data.length} + 2 * kBlockReserve + kTagLength, VOKASN_ORDINARY, kEncryptError,
      kSourceFile, __LINE__, "JEMKRYAEADSymmetricEncryptionAlgorithm::encryptDataUpdate",
      "JEMKRYAEADSymmetricEncryptionAlgorithm::encryptDataFinal",
      [&](VOKASNBuffer& out) { updateInto(out, data, aad); },
      [&](VOKASNBuffer& out) { finalInto(out); });
}

void JEMKRYAEADSymmetricEncryptionAlgorithm::encryptDataInit(const VOKASNCBuffer& iv) {
  CHACHA_TRACE_SCOPE("JEMKRYAEADSymmetricEncryptionAlgorithm::encryptDataInit");
  // Tested before the engine or the flags are touched, so a nonce of the wrong length leaves the
  // object's state as it was, and a finished message stays finished.
  if (iv.length != kNonceLength) {
    throw VOKJEMException(kSourceFile, __LINE__, kEncryptError, VOKString("bad nonce size"));
  }
  // Key and nonce are both given again for each message, so nothing depends on the context keeping
  // the key.
  m_api.encryptInit(m_context, m_cipher, m_key.getKeyBlob(), iv, m_padding);
  m_finished = false;
  m_dataSeen = false;
}

VOKBuffer JEMKRYAEADSymmetricEncryptionAlgorithm::encryptDataUpdate(const VOKASNCBuffer& data,
                                                                    const VOKASNCBuffer& aad) {
  CHACHA_TRACE_SCOPE("JEMKRYAEADSymmetricEncryptionAlgorithm::encryptDataUpdate");
  // Refuses before any buffer is made; updateInto repeats the test because the one-shot calls it
  // without passing through here.
  checkOpen(__LINE__);
  VOKBuffer work = jemkryCipherWorkBuffer(uint64_t{data.length} + kBlockReserve, VOKASN_ORDINARY,
                                          kEncryptError);
  updateInto(work.get(), data, aad);
  return work;
}

// The line is the caller's, so the exception names the step that was refused.
void JEMKRYAEADSymmetricEncryptionAlgorithm::checkOpen(int line) const {
  if (m_finished) {
    throw VOKJEMException(kSourceFile, line, kEncryptError,
                          VOKString("Message finished; Init with a new nonce"));
  }
}

void JEMKRYAEADSymmetricEncryptionAlgorithm::updateInto(VOKASNBuffer& out, const VOKASNCBuffer& data,
                                                        const VOKASNCBuffer& aad) {
  checkOpen(__LINE__);
  if (!aad.empty()) {
    // Poly1305 takes the AAD ahead of the ciphertext, so late AAD could not be placed. One call
    // may bring both, as the AAD is fed first and m_dataSeen is set at the end.
    if (m_dataSeen) {
      throw VOKJEMException(kSourceFile, __LINE__, kEncryptError, VOKString("AAD after data"));
    }
    m_api.encryptUpdateAAD(m_context, aad);
  }
  m_api.encryptUpdate(m_context, out, data);
  // Empty data does not count, so AAD may still follow such an Update.
  if (!data.empty()) m_dataSeen = true;
}

VOKBuffer JEMKRYAEADSymmetricEncryptionAlgorithm::encryptDataFinal() {
  CHACHA_TRACE_SCOPE("JEMKRYAEADSymmetricEncryptionAlgorithm::encryptDataFinal");
  checkOpen(__LINE__);
  // The tag is appended in the room kept behind the final bytes.
  VOKBuffer out = jemkryCipherWorkBuffer(kBlockReserve + kTagLength, VOKASN_ORDINARY, kEncryptError);
  finalInto(out.get());
  return out;
}

// The order is fixed: the tag covers the whole message, so it can be fetched only after
// encryptFinal, and it is appended after any final bytes so that it ends the output. That is the
// layout the decrypting side expects.
void JEMKRYAEADSymmetricEncryptionAlgorithm::finalInto(VOKASNBuffer& out) {
  checkOpen(__LINE__);
  m_api.encryptFinal(m_context, out);
  m_api.encryptFinalTag(m_context, m_tag);
  // The tag goes to the room kept for it behind the final bytes.
  out.append(m_tag);
  // Set last, once the tag is in |out|; from here on checkOpen refuses more calls under this
  // nonce.
  m_finished = true;
}

void* JEMKRYAEADSymmetricEncryptionAlgorithm::getKeyRecoveryBlock() {
  CHACHA_TRACE_SCOPE("JEMKRYAEADSymmetricEncryptionAlgorithm::getKeyRecoveryBlock");
  return nullptr;
}
