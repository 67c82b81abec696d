// jemkryaeaddecryptionalgorithm.cpp: AES-GCM decryption through the engine's
// AES-GCM calls.
#include "jemkryaeaddecryptionalgorithm.h"

#include <utility>

#include "jemkryaeadencryptionalgorithm.h"
#include "jemkrysymmetricencryptionalgorithm.h"
#include "vokexception.h"
#include "voktrace.h"

namespace {

const char kSourceFile[] = "./kryjem/src/jemkryaeaddecryptionalgorithm";
constexpr unsigned int kComponent = 0x1000;
constexpr int kFinalError = 572016;
constexpr int kDecryptError = 572017;
constexpr unsigned kTagLength = 16;
// Room beyond the input that every output buffer keeps.
constexpr uint64_t kOutputReserve = 32;

#define GCM_TRACE_SCOPE(name) VOKTraceScope traceScope_(kComponent, kSourceFile, __LINE__, name)

}  // namespace

JEMKRYAEADDecryptionAlgorithm::JEMKRYAEADDecryptionAlgorithm(const JEMKRYAPI& api,
                                                             const VOKKRYKey& key,
                                                             const VOKBuffer& iv, bool)
    : m_api(api), m_iv(iv), m_key(key), m_engine(m_api.getContext()) {
  GCM_TRACE_SCOPE("JEMKRYAEADDecryptionAlgorithm::ctor");
  m_gcm = jemkryStartGCM(m_api, m_key, m_iv, kSourceFile);
}

JEMKRYAEADDecryptionAlgorithm::~JEMKRYAEADDecryptionAlgorithm() {
  GCM_TRACE_SCOPE("JEMKRYAEADDecryptionAlgorithm::dtor");
  if (m_gcm != nullptr) JEM_AES_GCM_CTX_free(m_engine, m_gcm);
}

bool JEMKRYAEADDecryptionAlgorithm::isKindOf(const VOKString& name) const {
  return name == getClassName() || VOKKRYAEADDecryptionAlgorithm::isKindOf(name);
}

VOKString JEMKRYAEADDecryptionAlgorithm::getInstanceName() const { return getClassName(); }

VOKString JEMKRYAEADDecryptionAlgorithm::getClassName() {
  return VOKString("JEMKRYAEADDecryptionAlgorithm");
}

VOKBuffer JEMKRYAEADDecryptionAlgorithm::decryptData(const VOKASNCBuffer& iv,
                                                     const VOKASNCBuffer& data,
                                                     const VOKASNCBuffer& aad) {
  GCM_TRACE_SCOPE("JEMKRYAEADDecryptionAlgorithm::decryptData");
  decryptDataInit(iv);
  {
    // Update returns nothing, so Final's buffer is the result as it is.
    GCM_TRACE_SCOPE("JEMKRYAEADDecryptionAlgorithm::decryptDataUpdate");
    collect(data, aad);
  }
  return decryptDataFinal();
}

void JEMKRYAEADDecryptionAlgorithm::decryptDataInit(const VOKASNCBuffer& iv) {
  GCM_TRACE_SCOPE("JEMKRYAEADDecryptionAlgorithm::decryptDataInit");
  jemkryRestartGCM(m_api, m_gcm, iv, kSourceFile);
  m_data.clear();
  m_aad.clear();
}

VOKBuffer JEMKRYAEADDecryptionAlgorithm::decryptDataUpdate(const VOKASNCBuffer& data,
                                                           const VOKASNCBuffer& aad) {
  GCM_TRACE_SCOPE("JEMKRYAEADDecryptionAlgorithm::decryptDataUpdate");
  collect(data, aad);
  VOKBuffer none;
  none.setSensitiveData();
  return none;
}

void JEMKRYAEADDecryptionAlgorithm::collect(const VOKASNCBuffer& data, const VOKASNCBuffer& aad) {
  // Final hands all AAD before all data, so AAD arriving after data would be
  // authenticated in another order than it was given.
  if (!aad.empty() && !m_data.empty()) {
    throw VOKJEMException(kSourceFile, __LINE__, kDecryptError, VOKString("AAD after data"));
  }
  // Final's buffer holds the data and its reserve, and the engine takes
  // lengths as int.
  if (uint64_t{m_data.length} + data.length + kOutputReserve > INT_MAX ||
      uint64_t{m_aad.length} + aad.length > INT_MAX) {
    throw VOKJEMException(kSourceFile, __LINE__, kDecryptError, VOKString("Input too large"));
  }
  m_data.append(data);
  m_aad.append(aad);
}

VOKBuffer JEMKRYAEADDecryptionAlgorithm::decryptDataFinal() {
  GCM_TRACE_SCOPE("JEMKRYAEADDecryptionAlgorithm::decryptDataFinal");
  const unsigned n = m_data.length;
  if (n < kTagLength) {
    throw VOKJEMException(kSourceFile, __LINE__, kFinalError, VOKString("Data shorter than the tag"));
  }
  const unsigned cipherLength = n - kTagLength;
  const uint64_t capacity = uint64_t{n} + kOutputReserve;
  // The final bytes land behind the plaintext, in a reserve of their own
  // kept behind the plaintext's.
  VOKBuffer plain = jemkryCipherWorkBuffer(capacity + kOutputReserve, VOKASN_SENSITIVE, kFinalError);
  VOKASNBuffer& out = plain.get();
  int produced = 0;
  int rc = JEM_AES_GCM_DecryptUpdate(m_engine, m_gcm, m_aad.data, static_cast<int>(m_aad.length),
                                     m_data.data, static_cast<int>(cipherLength), out.data, &produced);
  jemkryCheckEngineCall(m_api, rc, produced, capacity, "JEM_AES_GCM_DecryptUpdate", kFinalError,
                        kSourceFile, __LINE__);
  out.length = static_cast<unsigned>(produced);
  produced = 0;
  rc = JEM_AES_GCM_DecryptFinal(m_engine, m_gcm, out.data + out.length, &produced, m_data.data + cipherLength,
                                static_cast<int>(kTagLength));
  jemkryCheckEngineCall(m_api, rc, produced, kOutputReserve, "JEM_AES_GCM_DecryptFinal", kFinalError,
                        kSourceFile, __LINE__);
  out.length += static_cast<unsigned>(produced);
  return plain;
}

void* JEMKRYAEADDecryptionAlgorithm::getKeyRecoveryBlock() {
  GCM_TRACE_SCOPE("JEMKRYAEADDecryptionAlgorithm::getKeyRecoveryBlock");
  return nullptr;
}
