// jemkrysymmetricdecryptionalgorithm.cpp: CBC and stream decryption through
// the engine binding's generic cipher calls.
#include "jemkrysymmetricdecryptionalgorithm.h"

#include <utility>

#include "jemkrysymmetricencryptionalgorithm.h"
#include "vokexception.h"
#include "voktrace.h"

namespace {

// Decrypts through one engine cipher context that lives as long as the object. Init loads key, IV
// and padding mode into the context, Update and Final draw plaintext from it, and m_finished links
// them: a successful Final sets it, and the next Update then runs Init by itself. The one-shot
// runs Init, Update and Final in turn with a single output buffer.
const char kSourceFile[] = "./kryjem/src/jemkrysymmetricdecryptionalgorithm";
constexpr unsigned int kComponent = 0x1000;
constexpr int kDecryptError = 572017;
// What one engine Update may add to its input, and all that a Final writes.
constexpr uint64_t kBlockReserve = 16;

#define CIPHER_TRACE_SCOPE(name) VOKTraceScope traceScope_(kComponent, kSourceFile, __LINE__, name)

}  // namespace

// Members are built in the order of their declaration, with m_context last. A look-up that throws
// therefore leaves no context behind, which matters because the destructor does not run for an
// object whose constructor threw.
JEMKRYSymmetricDecryptionAlgorithm::JEMKRYSymmetricDecryptionAlgorithm(const JEMKRYAPI& api,
                                                                       const VOKKRYKey& key,
                                                                       const VOKBuffer& iv,
                                                                       bool padding)
    : m_api(api), m_iv(iv), m_padding(padding), m_key(key),
      m_cipher(m_api.getCipher(key)), m_context(m_api.createCipherContext()) {
  // The records come only after the look-up and the context, so a failed
  // construction leaves none.
  CIPHER_TRACE_SCOPE("JEMKRYSymmetricDecryptionAlgorithm::ctor");
}

JEMKRYSymmetricDecryptionAlgorithm::~JEMKRYSymmetricDecryptionAlgorithm() {
  CIPHER_TRACE_SCOPE("JEMKRYSymmetricDecryptionAlgorithm::dtor");
  m_api.destroyCipherContext(m_context);
}

bool JEMKRYSymmetricDecryptionAlgorithm::isKindOf(const VOKString& name) const {
  return name == getClassName() || VOKKRYDecryptionAlgorithm::isKindOf(name);
}

VOKString JEMKRYSymmetricDecryptionAlgorithm::getInstanceName() const { return getClassName(); }

VOKString JEMKRYSymmetricDecryptionAlgorithm::getClassName() {
  return VOKString("JEMKRYSymmetricDecryptionAlgorithm");
}

VOKBuffer JEMKRYSymmetricDecryptionAlgorithm::decryptData(const VOKASNCBuffer& data) {
  CIPHER_TRACE_SCOPE("JEMKRYSymmetricDecryptionAlgorithm::decryptData");
  decryptDataInit();
  // Update's and Final's output go to one buffer sized once for both; the
  // records are those of the separate calls.
  return jemkryFillOneShot(
      uint64_t{data.length} + 2 * kBlockReserve, VOKASN_SENSITIVE, kDecryptError,
      kSourceFile, __LINE__, "JEMKRYSymmetricDecryptionAlgorithm::decryptDataUpdate",
      "JEMKRYSymmetricDecryptionAlgorithm::decryptDataFinal",
      [&](VOKASNBuffer& out) { m_api.decryptUpdate(m_context, out, data); },
      [&](VOKASNBuffer& out) {
        m_api.decryptFinal(m_context, out);
        // Reached only when decryptFinal returns; after a throw the flag stays false and the next
        // Update does not restart the cipher, so the caller starts the next message with Init.
        m_finished = true;
      });
}

void JEMKRYSymmetricDecryptionAlgorithm::decryptDataInit() {
  CIPHER_TRACE_SCOPE("JEMKRYSymmetricDecryptionAlgorithm::decryptDataInit");
  m_api.decryptInit(m_context, m_cipher, m_key.getKeyBlob(), m_iv, m_padding);
  // Cleared after decryptInit, so when that throws on a finished object the next Update tries Init
  // again.
  m_finished = false;
}

VOKBuffer JEMKRYSymmetricDecryptionAlgorithm::decryptDataUpdate(const VOKASNCBuffer& data) {
  CIPHER_TRACE_SCOPE("JEMKRYSymmetricDecryptionAlgorithm::decryptDataUpdate");
  // m_finished starts as false, so the first message needs an explicit Init; only later ones can
  // start by themselves.
  if (m_finished) decryptDataInit();
  VOKBuffer work = jemkryCipherWorkBuffer(uint64_t{data.length} + kBlockReserve, VOKASN_SENSITIVE, kDecryptError);
  m_api.decryptUpdate(m_context, work.get(), data);
  return work;
}

VOKBuffer JEMKRYSymmetricDecryptionAlgorithm::decryptDataFinal() {
  CIPHER_TRACE_SCOPE("JEMKRYSymmetricDecryptionAlgorithm::decryptDataFinal");
  // Final has no m_finished test: it goes to the engine with the context as it stands.
  VOKBuffer work = jemkryCipherWorkBuffer(kBlockReserve, VOKASN_SENSITIVE, kDecryptError);
  m_api.decryptFinal(m_context, work.get());
  m_finished = true;
  return work;
}
