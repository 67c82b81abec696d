// jemkryaeadencryptionalgorithm.cpp: AES-GCM encryption through the engine's
// AES-GCM calls.
#include "jemkryaeadencryptionalgorithm.h"

#include <climits>
#include <cstring>
#include <string>
#include <utility>

#include "jemkrysymmetricencryptionalgorithm.h"
#include "vokexception.h"
#include "voktrace.h"

namespace {

// Encrypts AES-GCM messages by taking one engine context through a start, a run of Updates and a
// Final. The constructor keys the context; a later message enters through encryptDataInit, which
// changes the IV and keeps the key. The streaming calls and the one-shot encryptData share
// updateInto and finalInto, which write at the end of a buffer they are given, so the one-shot
// gets ciphertext and tag in a single buffer. Flags on the object carry the message state from
// call to call, and checkMessage reads them before the engine is asked to encrypt or finish. The
// free functions do the setup, restart and result checks.
const char kSourceFile[] = "./kryjem/src/jemkryaeadencryptionalgorithm";
constexpr unsigned int kComponent = 0x1000;
constexpr int kSetupError = 572006;
constexpr int kEncryptError = 572016;
constexpr int kKeyAlgorithmAES = 9;
constexpr unsigned kTagLength = 16;
// Room beyond the input that every output buffer keeps.
constexpr uint64_t kOutputReserve = 32;
constexpr int kResetControl = 0;
constexpr int kResetRestartMessage = 2;

#define GCM_TRACE_SCOPE(name) VOKTraceScope traceScope_(kComponent, kSourceFile, __LINE__, name)

bool isAESKeyLength(unsigned length) { return length == 16 || length == 24 || length == 32; }

}  // namespace

// Compares by content, so a caller who passes the same 12 bytes explicitly is treated like one who
// passed none. The length test runs first and bounds the memcmp: an IV made of all 16 characters
// of the text does not match.
bool jemkryIsGCMDefaultIV(const VOKASNCBuffer& iv) {
  return iv.length == kJEMKRYGCMDefaultIVLength &&
         std::memcmp(iv.data, kJEMKRYGCMDefaultIVText, kJEMKRYGCMDefaultIVLength) == 0;
}

JEM_AES_GCM_CTX* jemkryStartGCM(const JEMKRYAPI& api, const VOKKRYKey& key, VOKBuffer& iv,
                                const char* sourceFile) {
  // Both key checks run before the context exists, so their throws have nothing to free.
  if (key.getAlgorithm() != kKeyAlgorithmAES) {
    throw VOKJEMException(sourceFile, __LINE__, kSetupError, VOKString("Unsupported key type"));
  }
  const VOKBuffer& blob = key.getKeyBlob();
  if (!isAESKeyLength(blob.getLength())) {
    throw VOKJEMException(sourceFile, __LINE__, kSetupError, VOKString("Unsupported AES key length"));
  }
  JEM_CTX* engine = api.getContext();
  JEM_AES_GCM_CTX* gcm = JEM_AES_GCM_CTX_new(engine);
  if (gcm == nullptr) {
    throw VOKJEMException(sourceFile, __LINE__, kSetupError, VOKString("Unsupported alg"));
  }
  // The replacement is written through the reference, so the caller's copy holds the IV really in
  // use and can afterwards be tested with jemkryIsGCMDefaultIV.
  if (iv.isEmpty()) iv = VOKBuffer(kJEMKRYGCMDefaultIVText, kJEMKRYGCMDefaultIVLength);
  int rc = JEM_AES_GCM_Init(engine, gcm, iv.getValue(), static_cast<int>(iv.getLength()), blob.getValue(),
                            static_cast<int>(blob.getLength()));
  if (rc != 1) {
    // The error text is fetched before the cleanup call, which could otherwise disturb it. The
    // context must be freed here because the caller has not received the pointer yet, and a
    // constructor that throws never gets its destructor run.
    VOKString text = api.getErrorString();
    JEM_AES_GCM_CTX_free(engine, gcm);
    throw VOKJEMException(sourceFile, __LINE__, kSetupError, VOKString("Failed JEM_AES_GCM_Init"), rc, text);
  }
  return gcm;
}

void jemkryRestartGCM(const JEMKRYAPI& api, JEM_AES_GCM_CTX* gcm, const VOKASNCBuffer& iv,
                      const char* sourceFile) {
  // The engine takes the length as an int; a larger value would not survive the cast below.
  if (iv.length > INT_MAX) {
    throw VOKJEMException(sourceFile, __LINE__, kEncryptError, VOKString("Input too large"));
  }
  // The null key with length 0 is what keeps the key already in the context; only the IV changes.
  int rc = JEM_AES_GCM_Init(api.getContext(), gcm, iv.data, static_cast<int>(iv.length), nullptr, 0);
  if (rc != 1) {
    throw VOKJEMException(sourceFile, __LINE__, kEncryptError, VOKString("Failed JEM_AES_GCM_Init"), rc,
                          api.getErrorString());
  }
  // What the control sets belongs to the engine; nothing here relies on it.
  JEM_AES_GCM_CTX_ctrl(api.getContext(), gcm, kResetControl, kResetRestartMessage, nullptr);
}

void jemkryCheckEngineCall(const JEMKRYAPI& api, int rc, int64_t produced, uint64_t capacity,
                           const char* function, int code, const char* sourceFile, int line) {
  // The return code is judged first, and the byte count only after a success. The count must pass
  // before a caller adds it to its buffer length: an Update of 100 bytes has a capacity of 132, so
  // a count of 133 or of -1 throws.
  if (rc != 1) {
    throw VOKJEMException(sourceFile, line, code, VOKString(std::string("Failed ") + function), rc,
                          api.getErrorString());
  }
  if (produced < 0 || static_cast<uint64_t>(produced) > capacity) {
    throw VOKJEMException(sourceFile, line, code, VOKString(std::string("maxOutputSize Failed ") + function), 1,
                          api.getErrorString());
  }
}

// m_engine is read from m_api, so m_api must stay declared ahead of it. With a caller's own IV the
// first message can begin without encryptDataInit, as m_finished starts false; with an empty one
// m_defaultIV becomes true and checkMessage refuses until Init brings another IV.
JEMKRYAEADEncryptionAlgorithm::JEMKRYAEADEncryptionAlgorithm(const JEMKRYAPI& api,
                                                             const VOKKRYKey& key,
                                                             const VOKBuffer& iv, bool)
    : m_api(api), m_iv(iv), m_key(key), m_engine(m_api.getContext()) {
  GCM_TRACE_SCOPE("JEMKRYAEADEncryptionAlgorithm::ctor");
  m_gcm = jemkryStartGCM(m_api, m_key, m_iv, kSourceFile);
  m_defaultIV = jemkryIsGCMDefaultIV(m_iv);
}

JEMKRYAEADEncryptionAlgorithm::~JEMKRYAEADEncryptionAlgorithm() {
  GCM_TRACE_SCOPE("JEMKRYAEADEncryptionAlgorithm::dtor");
  if (m_gcm != nullptr) JEM_AES_GCM_CTX_free(m_engine, m_gcm);
}

bool JEMKRYAEADEncryptionAlgorithm::isKindOf(const VOKString& name) const {
  return name == getClassName() || VOKKRYAEADEncryptionAlgorithm::isKindOf(name);
}

VOKString JEMKRYAEADEncryptionAlgorithm::getInstanceName() const { return getClassName(); }

VOKString JEMKRYAEADEncryptionAlgorithm::getClassName() {
  return VOKString("JEMKRYAEADEncryptionAlgorithm");
}

// Runs a whole message through the streaming steps. For 100 bytes of data the buffer has room for
// 100 + 64 + 16 = 180: Update may use 132 of it, and Final the other 48, tag included.
VOKBuffer JEMKRYAEADEncryptionAlgorithm::encryptData(const VOKASNCBuffer& iv,
                                                     const VOKASNCBuffer& data,
                                                     const VOKASNCBuffer& aad) {
  GCM_TRACE_SCOPE("JEMKRYAEADEncryptionAlgorithm::encryptData");
  encryptDataInit(iv);
  // Update's and Final's output go to one buffer sized once for both, each
  // step keeping the reserve it has when it runs alone.
  return jemkryFillOneShot(
      uint64_t{data.length} + 2 * kOutputReserve + kTagLength, VOKASN_ORDINARY, kEncryptError,
      kSourceFile, __LINE__, "JEMKRYAEADEncryptionAlgorithm::encryptDataUpdate",
      "JEMKRYAEADEncryptionAlgorithm::encryptDataFinal",
      [&](VOKASNBuffer& out) { updateInto(out, data, aad); },
      [&](VOKASNBuffer& out) { finalInto(out); });
}

void JEMKRYAEADEncryptionAlgorithm::encryptDataInit(const VOKASNCBuffer& iv) {
  GCM_TRACE_SCOPE("JEMKRYAEADEncryptionAlgorithm::encryptDataInit");
  // The flags below change only once the engine has accepted the IV. If this throws after a
  // finished message, m_finished stays true and further Updates are still refused.
  jemkryRestartGCM(m_api, m_gcm, iv, kSourceFile);
  m_defaultIV = jemkryIsGCMDefaultIV(iv);
  m_finished = false;
  m_dataSeen = false;
}

// Takes the line from its caller, so that the exception points at the step refused and not at this
// helper.
void JEMKRYAEADEncryptionAlgorithm::checkMessage(int line) const {
  if (m_defaultIV) {
    throw VOKJEMException(kSourceFile, line, kEncryptError,
                          VOKString("Encryption under the built-in IV is refused; Init with an IV"));
  }
  if (m_finished) {
    throw VOKJEMException(kSourceFile, line, kEncryptError,
                          VOKString("Message finished; Init with a new IV"));
  }
}

VOKBuffer JEMKRYAEADEncryptionAlgorithm::encryptDataUpdate(const VOKASNCBuffer& data,
                                                           const VOKASNCBuffer& aad) {
  GCM_TRACE_SCOPE("JEMKRYAEADEncryptionAlgorithm::encryptDataUpdate");
  VOKBuffer work = jemkryCipherWorkBuffer(uint64_t{data.length} + kOutputReserve, VOKASN_ORDINARY,
                                          kEncryptError);
  updateInto(work.get(), data, aad);
  return work;
}

void JEMKRYAEADEncryptionAlgorithm::updateInto(VOKASNBuffer& out, const VOKASNCBuffer& data,
                                               const VOKASNCBuffer& aad) {
  checkMessage(__LINE__);
  // GCM authenticates all AAD ahead of the ciphertext, so AAD cannot follow data. It may be spread
  // over several Updates, and the last of these may carry the first data too, because m_dataSeen
  // is set only after the engine call.
  if (!aad.empty() && m_dataSeen) {
    throw VOKJEMException(kSourceFile, __LINE__, kEncryptError, VOKString("AAD after data"));
  }
  if (data.length > INT_MAX || aad.length > INT_MAX) {
    throw VOKJEMException(kSourceFile, __LINE__, kEncryptError, VOKString("Input too large"));
  }
  // This is the share of one Update, not all the room in |out|; in the one-shot the rest belongs
  // to finalInto.
  const uint64_t capacity = uint64_t{data.length} + kOutputReserve;
  int produced = 0;
  int rc = JEM_AES_GCM_EncryptUpdate(m_engine, m_gcm, aad.data, static_cast<int>(aad.length), data.data,
                                     static_cast<int>(data.length), out.data + out.length, &produced);
  jemkryCheckEngineCall(m_api, rc, produced, capacity, "JEM_AES_GCM_EncryptUpdate", kEncryptError,
                        kSourceFile, __LINE__);
  // The length moves only after the check, so a failed call leaves |out| ending where it did
  // before.
  out.length += static_cast<unsigned>(produced);
  // An Update with empty data leaves the message open for more AAD.
  if (!data.empty()) m_dataSeen = true;
}

VOKBuffer JEMKRYAEADEncryptionAlgorithm::encryptDataFinal() {
  GCM_TRACE_SCOPE("JEMKRYAEADEncryptionAlgorithm::encryptDataFinal");
  // The tag follows the final bytes in the same buffer.
  VOKBuffer out = jemkryCipherWorkBuffer(kOutputReserve + kTagLength, VOKASN_ORDINARY, kEncryptError);
  finalInto(out.get());
  return out;
}

void JEMKRYAEADEncryptionAlgorithm::finalInto(VOKASNBuffer& out) {
  checkMessage(__LINE__);
  // The tag lands in a local array first, since its place in |out| is known only when the engine
  // has reported how many final bytes it wrote. With 0 final bytes the tag starts at |end| and the
  // length grows by 16.
  unsigned char tag[kTagLength];
  int produced = 0;
  unsigned char* end = out.data + out.length;
  int rc = JEM_AES_GCM_EncryptFinal(m_engine, m_gcm, end, &produced, tag);
  jemkryCheckEngineCall(m_api, rc, produced, kOutputReserve, "JEM_AES_GCM_EncryptFinal", kEncryptError,
                        kSourceFile, __LINE__);
  // The tag follows the final bytes, in the room kept behind their reserve.
  std::memcpy(end + produced, tag, kTagLength);
  out.length += static_cast<unsigned>(produced) + kTagLength;
  m_finished = true;
}

void* JEMKRYAEADEncryptionAlgorithm::getKeyRecoveryBlock() {
  GCM_TRACE_SCOPE("JEMKRYAEADEncryptionAlgorithm::getKeyRecoveryBlock");
  return nullptr;
}
