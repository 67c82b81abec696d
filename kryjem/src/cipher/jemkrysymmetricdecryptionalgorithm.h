// jemkrysymmetricdecryptionalgorithm.h: decryption with DES, two-key and
// three-key triple DES, RC2 and AES in CBC mode and with RC4, in one engine
// cipher context.
#ifndef VOK_KRYJEM_JEMKRYSYMMETRICDECRYPTIONALGORITHM_H
#define VOK_KRYJEM_JEMKRYSYMMETRICDECRYPTIONALGORITHM_H

#include "jemkryapi.h"
#include "vokkrycipheralgorithm.h"

// JEMKRYSymmetricDecryptionAlgorithm decrypts one message at a time under the
// key and IV of its construction; the key alone selects the engine cipher.
// After a Final the next Update starts a new message under the same key and
// IV. Everything it returns is marked sensitive. One object serves one caller
// at a time.
class JEMKRYSymmetricDecryptionAlgorithm : public VOKKRYDecryptionAlgorithm {
 public:
  // JEMKRYSymmetricDecryptionAlgorithm maps |key| to its engine cipher and
  // makes a cipher context; key and IV reach the engine at Init. It throws
  // VOKJEMException 572006 for a key the binding cannot map and 571001 when
  // no context can be made.
  JEMKRYSymmetricDecryptionAlgorithm(const JEMKRYAPI& api, const VOKKRYKey& key,
                                     const VOKBuffer& iv, bool padding);
  ~JEMKRYSymmetricDecryptionAlgorithm() override;
  JEMKRYSymmetricDecryptionAlgorithm(const JEMKRYSymmetricDecryptionAlgorithm&) = delete;
  JEMKRYSymmetricDecryptionAlgorithm& operator=(const JEMKRYSymmetricDecryptionAlgorithm&) = delete;

  bool isKindOf(const VOKString& name) const override;
  VOKString getInstanceName() const override;
  static VOKString getClassName();

  // decryptData returns the whole plaintext of |data| as a new message.
  VOKBuffer decryptData(const VOKASNCBuffer& data) override;
  // decryptDataInit starts a new message under the key and the stored IV.
  void decryptDataInit() override;
  // decryptDataUpdate returns the plaintext that |data| completes; after a
  // Final it starts a new message first.
  VOKBuffer decryptDataUpdate(const VOKASNCBuffer& data) override;
  // decryptDataFinal returns the last plaintext, the padding removed when
  // padding is on. Every failure, a wrong padding included, throws
  // VOKJEMException 572017 (572006 for a key too short for the cipher).
  VOKBuffer decryptDataFinal() override;

 private:
  JEMKRYAPI m_api;
  VOKBuffer m_iv;
  bool m_padding;
  bool m_finished = false;  // a Final succeeded and no message started since
  VOKKRYKey m_key;
  const JEM_EVP_CIPHER* m_cipher;
  JEM_EVP_CIPHER_CTX* m_context;
};

#endif  // VOK_KRYJEM_JEMKRYSYMMETRICDECRYPTIONALGORITHM_H
