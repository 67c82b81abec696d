// jemkryaeadsymmetricdecryptionalgorithm.h: ChaCha20-Poly1305 decryption
// (RFC 8439) over the engine binding's generic cipher calls.
#ifndef VOK_KRYJEM_JEMKRYAEADSYMMETRICDECRYPTIONALGORITHM_H
#define VOK_KRYJEM_JEMKRYAEADSYMMETRICDECRYPTIONALGORITHM_H

#include "jemkryapi.h"
#include "vokkrycipheralgorithm.h"

// JEMKRYAEADSymmetricDecryptionAlgorithm decrypts ChaCha20-Poly1305 messages
// whose last 16 bytes are the tag. It streams, holding back the last 16
// bytes seen, since they may be the tag; Final verifies them.
//
// WARNING: plaintext returned by a streaming Update is not verified yet. Only
// a successful Final confirms the message; when Final throws, the caller
// must discard everything the Updates of that message returned. Prefer the
// one-shot decryptData where the message fits in memory. One object serves
// one caller at a time.
class JEMKRYAEADSymmetricDecryptionAlgorithm : public VOKKRYAEADDecryptionAlgorithm {
 public:
  // JEMKRYAEADSymmetricDecryptionAlgorithm maps the 32-byte ChaCha20 |key|
  // to its engine cipher and makes a cipher context. |iv| is not used: the
  // nonce comes with Init. It throws VOKJEMException 572006 for another key
  // and 571001 when no context can be made.
  JEMKRYAEADSymmetricDecryptionAlgorithm(const JEMKRYAPI& api, const VOKKRYKey& key,
                                         const VOKBuffer& iv, bool padding);
  ~JEMKRYAEADSymmetricDecryptionAlgorithm() override;
  JEMKRYAEADSymmetricDecryptionAlgorithm(const JEMKRYAEADSymmetricDecryptionAlgorithm&) = delete;
  JEMKRYAEADSymmetricDecryptionAlgorithm& operator=(const JEMKRYAEADSymmetricDecryptionAlgorithm&) =
      delete;

  bool isKindOf(const VOKString& name) const override;
  VOKString getInstanceName() const override;
  static VOKString getClassName();

  // decryptData returns the plaintext of |data| (ciphertext, then the tag)
  // under |iv| (the nonce) and |aad|, marked sensitive; it throws when the
  // tag does not verify.
  VOKBuffer decryptData(const VOKASNCBuffer& iv, const VOKASNCBuffer& data,
                        const VOKASNCBuffer& aad) override;
  // decryptDataInit starts a new message under the nonce |iv| (12 bytes).
  void decryptDataInit(const VOKASNCBuffer& iv) override;
  // decryptDataUpdate authenticates |aad| and returns the plaintext of all
  // but the last 16 bytes seen so far (unverified). AAD after data of the
  // same message is refused with VOKJEMException 572017.
  VOKBuffer decryptDataUpdate(const VOKASNCBuffer& data, const VOKASNCBuffer& aad) override;
  // decryptDataFinal verifies the 16 held-back bytes as the tag. Fewer than
  // 16 bytes throw VOKJEMException 572016 "tag size error"; a tag that does
  // not verify throws 572017.
  VOKBuffer decryptDataFinal() override;

 private:
  // checkTag refuses a Final whose hold-back is not exactly one tag.
  void checkTag(int line) const;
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
  bool m_tagSupplied = false;  // the one-shot split the tag off its input
  VOKASNBuffer m_holdBack{VOKASN_ORDINARY};
  bool m_dataSeen = false;     // the current message carried data
};

#endif  // VOK_KRYJEM_JEMKRYAEADSYMMETRICDECRYPTIONALGORITHM_H
