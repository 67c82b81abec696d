// jemkryaeaddecryptionalgorithm.h: AES-GCM decryption (NIST SP 800-38D) on
// the engine's own AES-GCM contexts.
#ifndef VOK_KRYJEM_JEMKRYAEADDECRYPTIONALGORITHM_H
#define VOK_KRYJEM_JEMKRYAEADDECRYPTIONALGORITHM_H

#include "jemkryapi.h"
#include "vokkrycipheralgorithm.h"

// JEMKRYAEADDecryptionAlgorithm decrypts AES-GCM messages with a 16-byte tag.
// Updates only collect ciphertext and AAD; Final decrypts everything in one
// engine call and returns plaintext only when the tag verifies, so no
// unverified byte leaves the object. The whole message is held until Final.
// One object serves one caller at a time.
class JEMKRYAEADDecryptionAlgorithm : public VOKKRYAEADDecryptionAlgorithm {
 public:
  // JEMKRYAEADDecryptionAlgorithm keys a GCM context with |key| (16, 24 or
  // 32 bytes) and starts it under |iv| (the built-in IV when empty, so data
  // written under it stays readable). |padding| is ignored. It throws
  // VOKJEMException 572006 for another key or when the engine refuses.
  JEMKRYAEADDecryptionAlgorithm(const JEMKRYAPI& api, const VOKKRYKey& key, const VOKBuffer& iv,
                                bool padding);
  ~JEMKRYAEADDecryptionAlgorithm() override;
  JEMKRYAEADDecryptionAlgorithm(const JEMKRYAEADDecryptionAlgorithm&) = delete;
  JEMKRYAEADDecryptionAlgorithm& operator=(const JEMKRYAEADDecryptionAlgorithm&) = delete;

  bool isKindOf(const VOKString& name) const override;
  VOKString getInstanceName() const override;
  static VOKString getClassName();

  // decryptData returns the plaintext of |data| (ciphertext, then the tag)
  // under |iv| and |aad|, marked sensitive.
  VOKBuffer decryptData(const VOKASNCBuffer& iv, const VOKASNCBuffer& data,
                        const VOKASNCBuffer& aad) override;
  // decryptDataInit starts a new message under |iv| and forgets what was
  // collected.
  void decryptDataInit(const VOKASNCBuffer& iv) override;
  // decryptDataUpdate collects |data| and |aad| and returns an empty buffer.
  // AAD after data of the same message, and a message whose length does not
  // fit the engine, are refused with VOKJEMException 572017.
  VOKBuffer decryptDataUpdate(const VOKASNCBuffer& data, const VOKASNCBuffer& aad) override;
  // decryptDataFinal takes the last 16 collected bytes as the tag and
  // returns the plaintext, marked sensitive. Fewer than 16 bytes, an engine
  // failure and a tag that does not verify throw VOKJEMException 572016.
  VOKBuffer decryptDataFinal() override;
  // getKeyRecoveryBlock returns null.
  virtual void* getKeyRecoveryBlock();

 private:
  // collect is Update's work: it appends |data| and |aad| to the
  // accumulators, refusing AAD after data and a message too long.
  void collect(const VOKASNCBuffer& data, const VOKASNCBuffer& aad);

  JEMKRYAPI m_api;
  VOKBuffer m_iv;
  VOKKRYKey m_key;
  JEM_CTX* m_engine;
  JEM_AES_GCM_CTX* m_gcm = nullptr;
  VOKASNBuffer m_data{VOKASN_ORDINARY};
  VOKASNBuffer m_aad{VOKASN_ORDINARY};
};

#endif  // VOK_KRYJEM_JEMKRYAEADDECRYPTIONALGORITHM_H
