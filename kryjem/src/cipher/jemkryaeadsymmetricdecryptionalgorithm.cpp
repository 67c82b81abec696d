// jemkryaeadsymmetricdecryptionalgorithm.cpp: ChaCha20-Poly1305 decryption
// through the engine binding.
#include "jemkryaeadsymmetricdecryptionalgorithm.h"

#include <utility>

#include "jemkrysymmetricencryptionalgorithm.h"
#include "vokexception.h"
#include "voktrace.h"

namespace {

// Decrypts ChaCha20-Poly1305 messages whose tag arrives as the last bytes of the input. A stream
// does not say where it ends, so updateInto keeps the newest 16 bytes in m_holdBack and decrypts
// what lies before them; finalInto hands the bytes still held to the engine as the tag. The
// one-shot decryptData knows the end, so it fills m_holdBack itself and sets m_tagSupplied to let
// the body go straight to the engine. A message must begin with decryptDataInit, which empties the
// hold-back and resets both flags.
const char kSourceFile[] = "./kryjem/src/jemkryaeadsymmetricdecryptionalgorithm";
constexpr unsigned int kComponent = 0x1000;
constexpr int kFinalError = 572016;
constexpr int kDecryptError = 572017;
constexpr unsigned kTagLength = 16;
// What one engine Update may add to its input, and all that a Final writes.
constexpr uint64_t kBlockReserve = 16;
// Buffer lengths are 32-bit, so sums are formed in 64 bits and compared with this before they are
// stored.
constexpr uint64_t kMaxBufferLength = UINT32_MAX;

#define CHACHA_TRACE_SCOPE(name) VOKTraceScope traceScope_(kComponent, kSourceFile, __LINE__, name)

}  // namespace

// The context is created after the cipher lookup, so a key that getCipher refuses leaves no
// context behind. Both calls use m_api, which must stay declared first.
JEMKRYAEADSymmetricDecryptionAlgorithm::JEMKRYAEADSymmetricDecryptionAlgorithm(
    const JEMKRYAPI& api, const VOKKRYKey& key, const VOKBuffer& iv, bool padding)
    : m_api(api), m_padding(padding), m_key(key), m_cipher(m_api.getCipher(key)),
      m_context(m_api.createCipherContext()) {
  CHACHA_TRACE_SCOPE("JEMKRYAEADSymmetricDecryptionAlgorithm::ctor");
  if (!iv.isEmpty()) VOK_TRACE(kComponent, VOK_TRACE_INFO, "iv from constructor is ignored");
}

JEMKRYAEADSymmetricDecryptionAlgorithm::~JEMKRYAEADSymmetricDecryptionAlgorithm() {
  CHACHA_TRACE_SCOPE("JEMKRYAEADSymmetricDecryptionAlgorithm::dtor");
  m_api.destroyCipherContext(m_context);
}

bool JEMKRYAEADSymmetricDecryptionAlgorithm::isKindOf(const VOKString& name) const {
  return name == getClassName() || VOKKRYAEADDecryptionAlgorithm::isKindOf(name);
}

VOKString JEMKRYAEADSymmetricDecryptionAlgorithm::getInstanceName() const { return getClassName(); }

VOKString JEMKRYAEADSymmetricDecryptionAlgorithm::getClassName() {
  return VOKString("JEMKRYAEADSymmetricDecryptionAlgorithm");
}

VOKBuffer JEMKRYAEADSymmetricDecryptionAlgorithm::decryptData(const VOKASNCBuffer& iv,
                                                              const VOKASNCBuffer& data,
                                                              const VOKASNCBuffer& aad) {
  CHACHA_TRACE_SCOPE("JEMKRYAEADSymmetricDecryptionAlgorithm::decryptData");
  // Init must come before the split, because it clears the hold-back that the split fills. An
  // input of 100 bytes gives a body of 84 and a tag of 16, with room for 116 bytes of output. An
  // input of 10 bytes is not split: updateInto holds all of it and finalInto throws "tag size
  // error".
  decryptDataInit(iv);
  VOKASNCBuffer body = data;
  if (data.length >= kTagLength) {
    // Splitting the tag off here spares Update the copy into the hold-back.
    body.length = data.length - kTagLength;
    m_holdBack.append(data.data + body.length, kTagLength);
    m_tagSupplied = true;
  }
  // Update's and Final's output go to one sensitive buffer sized once for
  // both, each step keeping the reserve it has when it runs alone.
  return jemkryFillOneShot(
      uint64_t{body.length} + 2 * kBlockReserve, VOKASN_SENSITIVE, kDecryptError,
      kSourceFile, __LINE__, "JEMKRYAEADSymmetricDecryptionAlgorithm::decryptDataUpdate",
      "JEMKRYAEADSymmetricDecryptionAlgorithm::decryptDataFinal",
      [&](VOKASNBuffer& out) { updateInto(out, body, aad); },
      [&](VOKASNBuffer& out) { finalInto(out); });
}

void JEMKRYAEADSymmetricDecryptionAlgorithm::decryptDataInit(const VOKASNCBuffer& iv) {
  CHACHA_TRACE_SCOPE("JEMKRYAEADSymmetricDecryptionAlgorithm::decryptDataInit");
  m_api.decryptInit(m_context, m_cipher, m_key.getKeyBlob(), iv, m_padding);
  m_holdBack.clear();
  m_tagSupplied = false;
  m_dataSeen = false;
}

VOKBuffer JEMKRYAEADSymmetricDecryptionAlgorithm::decryptDataUpdate(const VOKASNCBuffer& data,
                                                                    const VOKASNCBuffer& aad) {
  CHACHA_TRACE_SCOPE("JEMKRYAEADSymmetricDecryptionAlgorithm::decryptDataUpdate");
  VOKBuffer work = jemkryCipherWorkBuffer(uint64_t{data.length} + kBlockReserve, VOKASN_SENSITIVE,
                                          kDecryptError);
  updateInto(work.get(), data, aad);
  return work;
}

void JEMKRYAEADSymmetricDecryptionAlgorithm::updateInto(VOKASNBuffer& out, const VOKASNCBuffer& data,
                                                        const VOKASNCBuffer& aad) {
  if (!aad.empty()) {
    if (m_dataSeen) {
      throw VOKJEMException(kSourceFile, __LINE__, kDecryptError, VOKString("AAD after data"));
    }
    m_api.decryptUpdateAAD(m_context, aad);
  }
  // Set even when the bytes are only held back and none has reached the engine yet, so the AAD
  // rule does not depend on how the input is cut up.
  if (!data.empty()) m_dataSeen = true;
  if (m_tagSupplied) {
    m_api.decryptUpdate(m_context, out, data);
    return;
  }
  if (uint64_t{m_holdBack.length} + data.length > kMaxBufferLength) {
    throw VOKJEMException(kSourceFile, __LINE__, kDecryptError, VOKString("Input too large"));
  }
  m_holdBack.append(data);
  const unsigned held = m_holdBack.length;
  // Updates of 10, 10 and 30 bytes release 0, 4 and 30 bytes, with 10, 16 and 16 held afterwards.
  // As at most 16 bytes are held on entry, a call never releases more than its own data length,
  // which is what the output buffer is sized for.
  if (held > kTagLength) {
    const unsigned ready = held - kTagLength;
    m_api.decryptUpdate(m_context, out, VOKASNCBuffer(m_holdBack.data, ready));
    // The crop must follow the engine call, whose input is a view into this same buffer. It leaves
    // the 16 newest bytes.
    m_holdBack.crop(ready);
  }
}

VOKBuffer JEMKRYAEADSymmetricDecryptionAlgorithm::decryptDataFinal() {
  CHACHA_TRACE_SCOPE("JEMKRYAEADSymmetricDecryptionAlgorithm::decryptDataFinal");
  // Checked here before a buffer is made, and again in finalInto, which the one-shot reaches
  // directly.
  checkTag(__LINE__);
  VOKBuffer out = jemkryCipherWorkBuffer(kBlockReserve, VOKASN_SENSITIVE, kDecryptError);
  finalInto(out.get());
  return out;
}

// A returned Update leaves at most 16 bytes held, so a mismatch then means that the message was
// shorter than a tag. The length found goes out as the return code, 10 for a 10-byte message.
void JEMKRYAEADSymmetricDecryptionAlgorithm::checkTag(int line) const {
  if (m_holdBack.length != kTagLength) {
    throw VOKJEMException(kSourceFile, line, kFinalError, VOKString("tag size error"),
                          static_cast<int>(m_holdBack.length), VOKString(""));
  }
}

void JEMKRYAEADSymmetricDecryptionAlgorithm::finalInto(VOKASNBuffer& out) {
  checkTag(__LINE__);
  // The engine needs the expected tag before decryptFinal, the step that does the comparison.
  m_api.decryptUpdateTag(m_context, m_holdBack);
  m_api.decryptFinal(m_context, out);
}
