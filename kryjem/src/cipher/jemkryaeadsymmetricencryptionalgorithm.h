// jemkryaeadsymmetricencryptionalgorithm.h: ChaCha20-Poly1305 encryption
// (RFC 8439) over the engine binding's generic cipher calls.
#ifndef VOK_KRYJEM_JEMKRYAEADSYMMETRICENCRYPTIONALGORITHM_H
#define VOK_KRYJEM_JEMKRYAEADSYMMETRICENCRYPTIONALGORITHM_H

#include "jemkryapi.h"
#include "vokkrycipheralgorithm.h"

// JEMKRYAEADSymmetricEncryptionAlgorithm encrypts ChaCha20-Poly1305 messages
// with a 12-byte nonce given at Init and a 16-byte tag appended at Final. It
// streams: each Update returns the ciphertext of its data. After a Final,
// Update and Final are refused until the next Init, so that no nonce serves
// two messages. One object serves one caller at a time.
class JEMKRYAEADSymmetricEncryptionAlgorithm : public VOKKRYAEADEncryptionAlgorithm {
 public:
  // JEMKRYAEADSymmetricEncryptionAlgorithm maps the 32-byte ChaCha20 |key|
  // to its engine cipher and makes a cipher context. |iv| is not used: the
  // nonce comes with Init. It throws VOKJEMException 572006 for another key
  // and 571001 when no context can be made.
  JEMKRYAEADSymmetricEncryptionAlgorithm(const JEMKRYAPI& api, const VOKKRYKey& key,
                                         const VOKBuffer& iv, bool padding);
  ~JEMKRYAEADSymmetricEncryptionAlgorithm() override;
  JEMKRYAEADSymmetricEncryptionAlgorithm(const JEMKRYAEADSymmetricEncryptionAlgorithm&) = delete;
  JEMKRYAEADSymmetricEncryptionAlgorithm& operator=(const JEMKRYAEADSymmetricEncryptionAlgorithm&) =
      delete;

  bool isKindOf(const VOKString& name) const override;
  VOKString getInstanceName() const override;
  static VOKString getClassName();

  // encryptData returns the ciphertext of |data| followed by the tag, under
  // |iv| (the nonce) and |aad|.
  VOKBuffer encryptData(const VOKASNCBuffer& iv, const VOKASNCBuffer& data,
                        const VOKASNCBuffer& aad) override;
  // encryptDataInit starts a new message under the 12-byte nonce |iv|;
  // another length throws VOKJEMException 572016 "bad nonce size".
  void encryptDataInit(const VOKASNCBuffer& iv) override;
  // encryptDataUpdate authenticates |aad| and returns the ciphertext of
  // |data|. AAD after data of the same message is refused.
  VOKBuffer encryptDataUpdate(const VOKASNCBuffer& data, const VOKASNCBuffer& aad) override;
  // encryptDataFinal returns the 16-byte tag (the stream cipher leaves no
  // other bytes). Every failure throws VOKJEMException 572016.
  VOKBuffer encryptDataFinal() override;
  // getKeyRecoveryBlock returns null.
  void* getKeyRecoveryBlock() override;

 private:
  // checkOpen refuses an Update or Final after the message's Final.
  void checkOpen(int line) const;
  // updateInto and finalInto are Update and Final writing at the end of
  // |out|, which has room for their reserves; the one-shot fills a single
  // buffer with both.
  void updateInto(VOKASNBuffer& out, const VOKASNCBuffer& data, const VOKASNCBuffer& aad);
  void finalInto(VOKASNBuffer& out);

  JEMKRYAPI m_api;
  bool m_padding;
  VOKKRYKey m_key;
  const JEM_EVP_CIPHER* m_cipher;
  JEM_EVP_CIPHER_CTX* m_context;
  bool m_finished = false;  // the current message ended with a Final
  bool m_dataSeen = false;  // the current message carried data
  // Where the engine hands over each message's tag; made once, since a tag
  // is no secret and every message needs the same room.
  VOKASNBuffer m_tag{16, VOKASN_ORDINARY};
};

#endif  // VOK_KRYJEM_JEMKRYAEADSYMMETRICENCRYPTIONALGORITHM_H
