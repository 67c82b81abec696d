// jemkryaesccm.cpp: AES-CCM through the engine's one-call CCM functions.
#include "jemkryaesccm.h"

#include "jemkryaeadencryptionalgorithm.h"
#include "jemkrysymmetricencryptionalgorithm.h"
#include "vokexception.h"
#include "voktrace.h"

namespace {

// Encrypts and decrypts AES-CCM messages by collecting the input and making a single engine call
// per Final. Init stores the nonce and empties the accumulators, Update goes through collect,
// which appends to m_data and m_aad, and Final checks the nonce and tag lengths, sizes the output
// and calls the engine. The one-shots run the same three steps. Both classes use the same helpers;
// encryption adds m_finished, which shuts out Updates between a successful Final and the next
// Init. The collected input stays in place after a Final.
const char kSourceFile[] = "./kryjem/src/jemkryaesccm";
constexpr unsigned int kComponent = 0x1000;
// kSetupError marks a key refused by checkKey; the later checks here throw kCCMError, except that
// decryption reports AAD after data with kDecryptUpdateError.
constexpr int kSetupError = 572006;
constexpr int kCCMError = 572016;
constexpr int kDecryptUpdateError = 572017;
constexpr int kKeyAlgorithmAES = 9;
// Room beyond the input that the output buffer keeps.
constexpr uint64_t kOutputReserve = 32;
// The largest tag; bounds what an accumulation may grow to.
constexpr uint64_t kMaxTagLength = 16;
constexpr uint64_t kMaxBufferLength = UINT32_MAX;
// SP 800-38C, A.1: nonces of 7 to 13 bytes, tags of 4, 6, ..., 16 bytes.
constexpr unsigned kMinNonceLength = 7;
constexpr unsigned kMaxNonceLength = 13;

// The macro declares a local with a fixed name, so a block can hold just one; a second scope, as
// in encryptData, needs its own braces. __LINE__ takes the line of the use, not of this
// definition.
#define CCM_TRACE_SCOPE(name) VOKTraceScope traceScope_(kComponent, kSourceFile, __LINE__, name)

void checkKey(const VOKKRYKey& key) {
  if (key.getAlgorithm() != kKeyAlgorithmAES) {
    throw VOKJEMException(kSourceFile, __LINE__, kSetupError, VOKString("Unsupported key type"));
  }
  unsigned length = key.getKeyBlob().getLength();
  if (length != 16 && length != 24 && length != 32) {
    throw VOKJEMException(kSourceFile, __LINE__, kSetupError, VOKString("Unsupported AES key length"));
  }
}

// checkParameters refuses, before the engine sees them, a nonce or tag
// length that SP 800-38C does not allow.
void checkParameters(const VOKFastBuffer& nonce, uint32_t tagLength) {
  // A tag length of 2 fails the first test, 18 the second and 7 the third; 0 is refused as well,
  // so Final cannot yield a result without a tag.
  if (tagLength < 4 || tagLength > kMaxTagLength || tagLength % 2 != 0) {
    throw VOKJEMException(kSourceFile, __LINE__, kCCMError, VOKString("Unsupported tag length"));
  }
  if (nonce.getLength() < kMinNonceLength || nonce.getLength() > kMaxNonceLength) {
    throw VOKJEMException(kSourceFile, __LINE__, kCCMError, VOKString("Unsupported nonce length"));
  }
}

// collect appends one Update's input to the accumulators. AAD after data
// would be authenticated as if it had come first, so it is refused with
// |orderCode|; an accumulation that Final's buffer could not hold is refused
// with the family's code.
void collect(VOKASNBuffer& dataAcc, VOKASNBuffer& aadAcc, const VOKASNCBuffer& data,
             const VOKASNCBuffer& aad, int orderCode) {
  // Both arguments may be filled in one call as long as no data was collected before, because only
  // dataAcc is tested. Empty AAD passes at any time, so later data-only Updates go through.
  if (!aad.empty() && !dataAcc.empty()) {
    throw VOKJEMException(kSourceFile, __LINE__, orderCode, VOKString("AAD after data"));
  }
  // Widening the first operand makes the whole sum 64-bit, so it cannot wrap. The reserve and the
  // largest tag are counted now, which caps the data at 4294967295 - 32 - 16 = 4294967247 bytes
  // and keeps Final's capacity within a 32-bit length in either direction. Both tests precede the
  // appends, so a refused call leaves the accumulators unchanged.
  if (uint64_t{dataAcc.length} + data.length + kOutputReserve + kMaxTagLength > kMaxBufferLength ||
      uint64_t{aadAcc.length} + aad.length > kMaxBufferLength) {
    throw VOKJEMException(kSourceFile, __LINE__, kCCMError, VOKString("Input too large"));
  }
  dataAcc.append(data);
  aadAcc.append(aad);
}

// keepNonce makes |nonce| a copy of |iv| in the storage it already has.
void keepNonce(VOKFastBuffer& nonce, const VOKASNCBuffer& iv) {
  nonce.truncate(0);
  nonce.append(iv);
}

VOKBuffer emptySensitive() {
  VOKBuffer none;
  none.setSensitiveData();
  return none;
}

}  // namespace

// ---- Encryption ------------------------------------------------------------------

JEMKRYAESCCMEncryptionAlgorithm::JEMKRYAESCCMEncryptionAlgorithm(const JEMKRYAPI& api,
                                                                 const VOKKRYKey& key,
                                                                 unsigned tagLength)
    : m_api(api), m_engine(m_api.getContext()), m_key(key), m_tagLength(tagLength) {
  CCM_TRACE_SCOPE("JEMKRYAESCCMEncryptionAlgorithm::ctor");
  checkKey(key);
}

JEMKRYAESCCMEncryptionAlgorithm::~JEMKRYAESCCMEncryptionAlgorithm() {
  CCM_TRACE_SCOPE("JEMKRYAESCCMEncryptionAlgorithm::dtor");
}

bool JEMKRYAESCCMEncryptionAlgorithm::isKindOf(const VOKString& name) const {
  return name == getInstanceName() || VOKKRYAEADEncryptionAlgorithm::isKindOf(name);
}

VOKString JEMKRYAESCCMEncryptionAlgorithm::getInstanceName() const {
  return VOKString("JEMKRYAESCCMEncryptionAlgorithm");
}

VOKBuffer JEMKRYAESCCMEncryptionAlgorithm::encryptData(const VOKASNCBuffer& iv,
                                                       const VOKASNCBuffer& data,
                                                       const VOKASNCBuffer& aad) {
  CCM_TRACE_SCOPE("JEMKRYAESCCMEncryptionAlgorithm::encryptData");
  // Init drops anything collected earlier and clears m_finished, so the one-shot may follow a
  // finished message and needs no m_finished test before collect.
  encryptDataInit(iv);
  {
    // Update returns nothing, so Final's buffer is the result as it is.
    CCM_TRACE_SCOPE("JEMKRYAESCCMEncryptionAlgorithm::encryptDataUpdate");
    collect(m_data, m_aad, data, aad, kCCMError);
  }
  return encryptDataFinal();
}

void JEMKRYAESCCMEncryptionAlgorithm::encryptDataInit(const VOKASNCBuffer& iv) {
  CCM_TRACE_SCOPE("JEMKRYAESCCMEncryptionAlgorithm::encryptDataInit");
  keepNonce(m_nonce, iv);
  m_data.clear();
  m_aad.clear();
  m_finished = false;
}

VOKBuffer JEMKRYAESCCMEncryptionAlgorithm::encryptDataUpdate(const VOKASNCBuffer& data,
                                                             const VOKASNCBuffer& aad) {
  CCM_TRACE_SCOPE("JEMKRYAESCCMEncryptionAlgorithm::encryptDataUpdate");
  // Without this test a second Final could encrypt longer data under the same nonce. CCM encrypts
  // with a counter-mode keystream fixed by key and nonce, so two such ciphertexts would reveal the
  // XOR of their plaintexts.
  if (m_finished) {
    throw VOKJEMException(kSourceFile, __LINE__, kCCMError,
                          VOKString("Message finished; Init with a new nonce"));
  }
  collect(m_data, m_aad, data, aad, kCCMError);
  return emptySensitive();
}

VOKBuffer JEMKRYAESCCMEncryptionAlgorithm::encryptDataFinal() {
  CCM_TRACE_SCOPE("JEMKRYAESCCMEncryptionAlgorithm::encryptDataFinal");
  checkParameters(m_nonce, m_tagLength);
  // For 100 bytes of data and a 16-byte tag the capacity is 100 + 32 + 16 = 148, of which
  // ciphertext and tag fill 116.
  const uint64_t capacity = uint64_t{m_data.length} + kOutputReserve + m_tagLength;
  VOKBuffer out = jemkryCipherWorkBuffer(capacity, VOKASN_ORDINARY, kCCMError);
  size_t produced = 0;
  const VOKBuffer& key = m_key.getKeyBlob();
  int r = JEM_AES_CCM_Encrypt(m_engine, m_nonce.getValue(), m_nonce.getLength(), key.getValue(),
                              key.getLength(), m_aad.data, m_aad.length, m_data.data, m_data.length,
                              out.get().data, &produced, static_cast<int>(m_tagLength));
  // A count beyond any buffer length is reported as beyond the capacity.
  jemkryCheckEngineCall(m_api, r, produced > capacity ? -1 : static_cast<int64_t>(produced), capacity,
                        "JEM_AES_CCM_Encrypt", kCCMError, kSourceFile, __LINE__);
  // The engine got only the raw data pointer, so the buffer's length has to be set by hand, and
  // only after the count has been checked against the capacity.
  out.get().length = static_cast<unsigned>(produced);
  // Set last, so a Final that throws leaves the message open to further Updates or another Final.
  m_finished = true;
  return out;
}

void* JEMKRYAESCCMEncryptionAlgorithm::getKeyRecoveryBlock() { return nullptr; }

// ---- Decryption ------------------------------------------------------------------

JEMKRYAESCCMDecryptionAlgorithm::JEMKRYAESCCMDecryptionAlgorithm(const JEMKRYAPI& api,
                                                                 const VOKKRYKey& key,
                                                                 unsigned tagLength)
    : m_api(api), m_engine(m_api.getContext()), m_key(key), m_tagLength(tagLength) {
  CCM_TRACE_SCOPE("JEMKRYAESCCMDecryptionAlgorithm::ctor");
  checkKey(key);
}

JEMKRYAESCCMDecryptionAlgorithm::~JEMKRYAESCCMDecryptionAlgorithm() {
  CCM_TRACE_SCOPE("JEMKRYAESCCMDecryptionAlgorithm::dtor");
}

bool JEMKRYAESCCMDecryptionAlgorithm::isKindOf(const VOKString& name) const {
  return name == getInstanceName() || VOKKRYAEADDecryptionAlgorithm::isKindOf(name);
}

VOKString JEMKRYAESCCMDecryptionAlgorithm::getInstanceName() const {
  return VOKString("JEMKRYAESCCMDecryptionAlgorithm");
}

VOKBuffer JEMKRYAESCCMDecryptionAlgorithm::decryptData(const VOKASNCBuffer& iv,
                                                       const VOKASNCBuffer& data,
                                                       const VOKASNCBuffer& aad) {
  CCM_TRACE_SCOPE("JEMKRYAESCCMDecryptionAlgorithm::decryptData");
  decryptDataInit(iv);
  {
    CCM_TRACE_SCOPE("JEMKRYAESCCMDecryptionAlgorithm::decryptDataUpdate");
    // The order test cannot fail here, since Init has just emptied m_data; an oversized input
    // still throws kCCMError and not the code passed.
    collect(m_data, m_aad, data, aad, kDecryptUpdateError);
  }
  return decryptDataFinal();
}

void JEMKRYAESCCMDecryptionAlgorithm::decryptDataInit(const VOKASNCBuffer& iv) {
  CCM_TRACE_SCOPE("JEMKRYAESCCMDecryptionAlgorithm::decryptDataInit");
  keepNonce(m_nonce, iv);
  m_data.clear();
  m_aad.clear();
}

VOKBuffer JEMKRYAESCCMDecryptionAlgorithm::decryptDataUpdate(const VOKASNCBuffer& data,
                                                             const VOKASNCBuffer& aad) {
  CCM_TRACE_SCOPE("JEMKRYAESCCMDecryptionAlgorithm::decryptDataUpdate");
  // There is no finished flag in this direction: input given after a Final joins what is already
  // collected, so a new message needs an Init first.
  collect(m_data, m_aad, data, aad, kDecryptUpdateError);
  return emptySensitive();
}

VOKBuffer JEMKRYAESCCMDecryptionAlgorithm::decryptDataFinal() {
  CCM_TRACE_SCOPE("JEMKRYAESCCMDecryptionAlgorithm::decryptDataFinal");
  checkParameters(m_nonce, m_tagLength);
  // With a 16-byte tag, 10 bytes are refused, while exactly 16 pass as an empty ciphertext with
  // its tag.
  if (m_data.length < m_tagLength) {
    throw VOKJEMException(kSourceFile, __LINE__, kCCMError, VOKString("Data shorter than the tag"));
  }
  // No tag length is added, because the plaintext is shorter than the input by the tag.
  const uint64_t capacity = uint64_t{m_data.length} + kOutputReserve;
  VOKBuffer out = jemkryCipherWorkBuffer(capacity, VOKASN_SENSITIVE, kCCMError);
  size_t produced = 0;
  const VOKBuffer& key = m_key.getKeyBlob();
  int r = JEM_AES_CCM_Decrypt(m_engine, m_nonce.getValue(), m_nonce.getLength(), key.getValue(),
                              key.getLength(), m_aad.data, m_aad.length, m_data.data, m_data.length,
                              out.get().data, &produced, static_cast<int>(m_tagLength));
  // A count beyond any buffer length is reported as beyond the capacity.
  jemkryCheckEngineCall(m_api, r, produced > capacity ? -1 : static_cast<int64_t>(produced), capacity,
                        "JEM_AES_CCM_Decrypt", kCCMError, kSourceFile, __LINE__);
  out.get().length = static_cast<unsigned>(produced);
  return out;
}

void* JEMKRYAESCCMDecryptionAlgorithm::getKeyRecoveryBlock() { return nullptr; }
