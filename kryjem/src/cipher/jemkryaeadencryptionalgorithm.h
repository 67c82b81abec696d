// jemkryaeadencryptionalgorithm.h: AES-GCM encryption (NIST SP 800-38D) on
// the engine's own AES-GCM contexts.
#ifndef VOK_KRYJEM_JEMKRYAEADENCRYPTIONALGORITHM_H
#define VOK_KRYJEM_JEMKRYAEADENCRYPTIONALGORITHM_H

#include <cstdint>

#include "jemkryapi.h"
#include "vokkrycipheralgorithm.h"

// The built-in IV of objects constructed without one: the first
// kJEMKRYGCMDefaultIVLength characters of kJEMKRYGCMDefaultIVText. Both
// directions use it, so data written under it can still be read; encryption
// under it is refused, since every such object would reuse one nonce.
inline constexpr char kJEMKRYGCMDefaultIVText[] = "KRYJEM-GCM-IV-16";
inline constexpr unsigned kJEMKRYGCMDefaultIVLength = 12;

// jemkryIsGCMDefaultIV returns true when |iv| is the built-in IV.
bool jemkryIsGCMDefaultIV(const VOKASNCBuffer& iv);

// jemkryStartGCM checks that |key| is a 16, 24 or 32-byte AES key, makes a
// GCM context and keys it under |iv|, which an empty |iv| turns into the
// built-in IV first. It returns the context, owned by the caller, or throws
// VOKJEMException 572006 raised at |sourceFile|, with nothing left behind.
JEM_AES_GCM_CTX* jemkryStartGCM(const JEMKRYAPI& api, const VOKKRYKey& key, VOKBuffer& iv,
                                const char* sourceFile);

// jemkryRestartGCM starts a new message in |gcm| under |iv|, the key kept;
// the engine judges the IV. A refusal throws VOKJEMException 572016
// "Failed JEM_AES_GCM_Init" raised at |sourceFile|.
void jemkryRestartGCM(const JEMKRYAPI& api, JEM_AES_GCM_CTX* gcm, const VOKASNCBuffer& iv,
                      const char* sourceFile);

// jemkryCheckEngineCall throws VOKJEMException |code| raised at |sourceFile|
// and |line| when an engine call of the AEAD families failed (|rc| not 1:
// "Failed <function>" with rc and the engine text) or reported more than
// |capacity| bytes ("maxOutputSize Failed <function>" with return code 1).
void jemkryCheckEngineCall(const JEMKRYAPI& api, int rc, int64_t produced, uint64_t capacity,
                           const char* function, int code, const char* sourceFile, int line);

// JEMKRYAEADEncryptionAlgorithm encrypts AES-GCM messages with a 16-byte tag.
// It streams: each Update hands its AAD and data to the engine at once. A
// message ends with Final; the next message needs Init with a new IV, and
// Update or Final before it are refused, so that no nonce serves two
// messages. One object serves one caller at a time.
class JEMKRYAEADEncryptionAlgorithm : public VOKKRYAEADEncryptionAlgorithm {
 public:
  // JEMKRYAEADEncryptionAlgorithm keys a GCM context with |key| (16, 24 or
  // 32 bytes) and starts it under |iv| (the built-in IV when empty, which
  // only Init can replace). |padding| is ignored: GCM has none. It throws
  // VOKJEMException 572006 for another key or when the engine refuses.
  JEMKRYAEADEncryptionAlgorithm(const JEMKRYAPI& api, const VOKKRYKey& key, const VOKBuffer& iv,
                                bool padding);
  ~JEMKRYAEADEncryptionAlgorithm() override;
  JEMKRYAEADEncryptionAlgorithm(const JEMKRYAEADEncryptionAlgorithm&) = delete;
  JEMKRYAEADEncryptionAlgorithm& operator=(const JEMKRYAEADEncryptionAlgorithm&) = delete;

  bool isKindOf(const VOKString& name) const override;
  VOKString getInstanceName() const override;
  static VOKString getClassName();

  // encryptData returns the ciphertext of |data| followed by the tag, under
  // |iv| and |aad|.
  VOKBuffer encryptData(const VOKASNCBuffer& iv, const VOKASNCBuffer& data,
                        const VOKASNCBuffer& aad) override;
  // encryptDataInit starts a new message under |iv|; the engine judges its
  // length (an empty IV is refused).
  void encryptDataInit(const VOKASNCBuffer& iv) override;
  // encryptDataUpdate authenticates |aad| and returns the ciphertext of
  // |data|. AAD after data of the same message is refused.
  VOKBuffer encryptDataUpdate(const VOKASNCBuffer& data, const VOKASNCBuffer& aad) override;
  // encryptDataFinal returns the 16-byte tag (GCM leaves no other bytes).
  // Every failure throws VOKJEMException 572016.
  VOKBuffer encryptDataFinal() override;
  // getKeyRecoveryBlock returns null.
  void* getKeyRecoveryBlock() override;

 private:
  // checkMessage refuses an Update or Final that would encrypt a second
  // message under the IV, or any under the built-in one.
  void checkMessage(int line) const;
  // updateInto and finalInto are Update and Final writing at the end of
  // |out|, which has room for their reserves; the one-shot fills a single
  // buffer with both.
  void updateInto(VOKASNBuffer& out, const VOKASNCBuffer& data, const VOKASNCBuffer& aad);
  void finalInto(VOKASNBuffer& out);

  JEMKRYAPI m_api;
  VOKBuffer m_iv;
  VOKKRYKey m_key;
  JEM_CTX* m_engine;
  JEM_AES_GCM_CTX* m_gcm = nullptr;
  bool m_defaultIV = false;  // the current message runs under the built-in IV
  bool m_finished = false;   // the current message ended with a Final
  bool m_dataSeen = false;   // the current message carried data
};

#endif  // VOK_KRYJEM_JEMKRYAEADENCRYPTIONALGORITHM_H
