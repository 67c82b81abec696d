// jemkryasymmetricdecryptionalgorithm.h: one RSA block, raw or with PKCS#1
// v1.5 padding, under a private key (decryption) or a public key (undoing
// the private-key operation).
#ifndef VOK_KRYJEM_JEMKRYASYMMETRICDECRYPTIONALGORITHM_H
#define VOK_KRYJEM_JEMKRYASYMMETRICDECRYPTIONALGORITHM_H

#include "jemkryapi.h"
#include "jemkryasymmetricencryptionalgorithm.h"
#include "vokkrycipheralgorithm.h"
#include "vokkrykey.h"

// JEMKRYAsymmetricDecryptionAlgorithm gathers its input through Update and
// runs one RSA operation at Final (or in the one-shot call). The key's type
// chooses the operation: a private key decrypts, a public key undoes the
// private-key operation. Output is always marked sensitive.
//
// PKCS#1 v1.5 decryption fails alike (one code, one text) for every padding
// fault, so a caller that reports the failure gives a padding oracle nothing
// to tell apart; it must still not answer faster or slower on a failure.
class JEMKRYAsymmetricDecryptionAlgorithm : public VOKKRYDecryptionAlgorithm {
 public:
  // JEMKRYAsymmetricDecryptionAlgorithm converts |key| (an RSA PKCS#8 or
  // SubjectPublicKeyInfo key) into an engine key; |pkcs| selects PKCS#1 v1.5
  // padding. A failed conversion propagates (VOKJEMException 571002 or
  // 572006, VOKASNException).
  JEMKRYAsymmetricDecryptionAlgorithm(const JEMKRYAPI& api, const VOKKRYKey& key, bool pkcs);
  ~JEMKRYAsymmetricDecryptionAlgorithm() override;
  JEMKRYAsymmetricDecryptionAlgorithm(const JEMKRYAsymmetricDecryptionAlgorithm&) = delete;
  JEMKRYAsymmetricDecryptionAlgorithm& operator=(const JEMKRYAsymmetricDecryptionAlgorithm&) = delete;

  bool isKindOf(const VOKString& name) const override;
  VOKString getInstanceName() const override;
  static VOKString getClassName();

  // decryptData returns the RSA operation on |data| alone, marked sensitive,
  // dropping what Update gathered before. It throws the binding's
  // VOKJEMException 572017 when the engine refuses; the gathered input then
  // stays.
  VOKBuffer decryptData(const VOKASNCBuffer& data) override;
  // decryptDataInit drops the gathered input.
  void decryptDataInit() override;
  // decryptDataUpdate gathers |data| and returns an empty buffer.
  VOKBuffer decryptDataUpdate(const VOKASNCBuffer& data) override;
  // decryptDataFinal returns decryptData of the gathered input.
  VOKBuffer decryptDataFinal() override;

 private:
  JEMKRYRSABlock block;
};

#endif  // VOK_KRYJEM_JEMKRYASYMMETRICDECRYPTIONALGORITHM_H
