// jemkryaesccm.h: AES-CCM encryption and decryption (NIST SP 800-38C), each
// message in one engine call.
#ifndef VOK_KRYJEM_JEMKRYAESCCM_H
#define VOK_KRYJEM_JEMKRYAESCCM_H

#include <cstdint>

#include "jemkryapi.h"
#include "vokkrycipheralgorithm.h"

// JEMKRYAESCCMEncryptionAlgorithm encrypts AES-CCM messages. CCM needs the
// message length before any data, so Updates only collect data and AAD and
// return nothing; Final encrypts everything collected since Init. After a
// Final, a repeated Final returns the same result, but an Update is refused
// until the next Init, so that no nonce serves two messages. One object
// serves one caller at a time.
class JEMKRYAESCCMEncryptionAlgorithm : public VOKKRYAEADEncryptionAlgorithm {
 public:
  // JEMKRYAESCCMEncryptionAlgorithm takes an AES |key| (16, 24 or 32 bytes)
  // and the tag length in bytes, which Final checks (4, 6, ..., 16). It
  // throws VOKJEMException 572006 for another key.
  JEMKRYAESCCMEncryptionAlgorithm(const JEMKRYAPI& api, const VOKKRYKey& key, unsigned tagLength);
  ~JEMKRYAESCCMEncryptionAlgorithm() override;
  JEMKRYAESCCMEncryptionAlgorithm(const JEMKRYAESCCMEncryptionAlgorithm&) = delete;
  JEMKRYAESCCMEncryptionAlgorithm& operator=(const JEMKRYAESCCMEncryptionAlgorithm&) = delete;

  bool isKindOf(const VOKString& name) const override;
  VOKString getInstanceName() const override;

  // encryptData returns the ciphertext of |data| followed by the tag, under
  // the nonce |iv| and |aad|.
  VOKBuffer encryptData(const VOKASNCBuffer& iv, const VOKASNCBuffer& data,
                        const VOKASNCBuffer& aad) override;
  // encryptDataInit starts a new message under the nonce |iv| (7 to 13
  // bytes, checked at Final).
  void encryptDataInit(const VOKASNCBuffer& iv) override;
  // encryptDataUpdate collects |data| and |aad| and returns an empty buffer.
  // AAD after data is refused.
  VOKBuffer encryptDataUpdate(const VOKASNCBuffer& data, const VOKASNCBuffer& aad) override;
  // encryptDataFinal returns the ciphertext of everything collected since
  // Init followed by the tag. Every failure throws VOKJEMException 572016.
  VOKBuffer encryptDataFinal() override;
  // getKeyRecoveryBlock returns null.
  void* getKeyRecoveryBlock() override;

 private:
  JEMKRYAPI m_api;
  JEM_CTX* m_engine;
  VOKKRYKey m_key;
  VOKFastBuffer m_nonce;
  // The caller's plaintext, held until the next Init: wiped whenever its
  // storage grows or goes.
  VOKASNBuffer m_data{VOKASN_SENSITIVE};
  VOKASNBuffer m_aad{VOKASN_ORDINARY};
  uint32_t m_tagLength;
  bool m_finished = false;  // a Final succeeded since the last Init
};

// JEMKRYAESCCMDecryptionAlgorithm checks and decrypts AES-CCM messages given
// as ciphertext followed by the tag. Updates only collect; Final returns the
// plaintext, marked sensitive, only when the tag verifies. One object serves
// one caller at a time.
class JEMKRYAESCCMDecryptionAlgorithm : public VOKKRYAEADDecryptionAlgorithm {
 public:
  // JEMKRYAESCCMDecryptionAlgorithm takes an AES |key| (16, 24 or 32 bytes)
  // and the tag length in bytes, which Final checks. It throws
  // VOKJEMException 572006 for another key.
  JEMKRYAESCCMDecryptionAlgorithm(const JEMKRYAPI& api, const VOKKRYKey& key, unsigned tagLength);
  ~JEMKRYAESCCMDecryptionAlgorithm() override;
  JEMKRYAESCCMDecryptionAlgorithm(const JEMKRYAESCCMDecryptionAlgorithm&) = delete;
  JEMKRYAESCCMDecryptionAlgorithm& operator=(const JEMKRYAESCCMDecryptionAlgorithm&) = delete;

  bool isKindOf(const VOKString& name) const override;
  VOKString getInstanceName() const override;

  // decryptData returns the plaintext of |data| (ciphertext, then the tag)
  // under the nonce |iv| and |aad|.
  VOKBuffer decryptData(const VOKASNCBuffer& iv, const VOKASNCBuffer& data,
                        const VOKASNCBuffer& aad) override;
  // decryptDataInit starts a new message under the nonce |iv|.
  void decryptDataInit(const VOKASNCBuffer& iv) override;
  // decryptDataUpdate collects |data| and |aad| and returns an empty buffer.
  // AAD after data is refused with VOKJEMException 572017.
  VOKBuffer decryptDataUpdate(const VOKASNCBuffer& data, const VOKASNCBuffer& aad) override;
  // decryptDataFinal returns the plaintext of everything collected since
  // Init. Data shorter than the tag, a tag that does not verify and every
  // other failure throw VOKJEMException 572016.
  VOKBuffer decryptDataFinal() override;
  // getKeyRecoveryBlock returns null.
  virtual void* getKeyRecoveryBlock();

 private:
  JEMKRYAPI m_api;
  JEM_CTX* m_engine;
  VOKKRYKey m_key;
  VOKFastBuffer m_nonce;
  VOKASNBuffer m_data{VOKASN_ORDINARY};
  VOKASNBuffer m_aad{VOKASN_ORDINARY};
  uint32_t m_tagLength;
};

#endif  // VOK_KRYJEM_JEMKRYAESCCM_H
