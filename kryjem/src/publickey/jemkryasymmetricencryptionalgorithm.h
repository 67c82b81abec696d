// jemkryasymmetricencryptionalgorithm.h: one RSA block, raw or with PKCS#1
// v1.5 padding, under a public key (encryption) or a private key (the
// private-key operation that signatures use).
#ifndef VOK_KRYJEM_JEMKRYASYMMETRICENCRYPTIONALGORITHM_H
#define VOK_KRYJEM_JEMKRYASYMMETRICENCRYPTIONALGORITHM_H

#include "jemkryapi.h"
#include "vokkrycipheralgorithm.h"
#include "vokkrykey.h"

// JEMKRYRSABlock is what the RSA encryption and decryption objects share:
// their copy of the binding, the key in host and engine form, the padding
// choice and the input gathered until Final.
class JEMKRYRSABlock {
 public:
  // Operation is one of the binding's RSA operations.
  using Operation = VOKBuffer (JEMKRYAPI::*)(JEM_EVP_PKEY*, const VOKASNCBuffer&, bool) const;

  // JEMKRYRSABlock converts |key| into an engine key; a failed conversion
  // propagates (VOKJEMException 571002 or 572006, VOKASNException). Input
  // too long for the engine is refused with VOKJEMException |errorCode|,
  // naming |sourceFile|. A |sensitive| block wipes the input it gathers.
  JEMKRYRSABlock(const JEMKRYAPI& api, const VOKKRYKey& key, bool pkcs, bool sensitive, int errorCode,
                 const char* sourceFile);
  ~JEMKRYRSABlock();
  JEMKRYRSABlock(const JEMKRYRSABlock&) = delete;
  JEMKRYRSABlock& operator=(const JEMKRYRSABlock&) = delete;

  // clear drops the gathered input.
  void clear();
  // gather appends |data| to the gathered input. A total the engine could
  // not take as one int-sized block throws and leaves the input as it was.
  void gather(const VOKASNCBuffer& data);
  // gathered views the gathered input (valid until the next change).
  VOKASNCBuffer gathered() const { return accumulator.view(); }
  // run returns |publicOperation| on |data| for a public key, else
  // |privateOperation|, and then drops the gathered input; a failure (the
  // binding's VOKJEMException) leaves it.
  VOKBuffer run(const VOKASNCBuffer& data, Operation publicOperation, Operation privateOperation);

 private:
  JEMKRYAPI api;
  VOKBuffer accumulator;
  VOKKRYKey key;
  JEM_EVP_PKEY* engineKey;
  bool pkcs;
  int errorCode;
  const char* sourceFile;
};

// JEMKRYAsymmetricEncryptionAlgorithm gathers its input through Update and
// runs one RSA operation at Final (or in the one-shot call). The key's type
// chooses the operation: a public key encrypts, a private key applies the
// private-key operation. Output is never marked sensitive.
//
// WARNING: raw RSA (|pkcs| false) applies no padding at all; it is meant for
// protocols that pad themselves. Prefer PKCS#1 v1.5 padding otherwise.
class JEMKRYAsymmetricEncryptionAlgorithm : public VOKKRYEncryptionAlgorithm {
 public:
  // JEMKRYAsymmetricEncryptionAlgorithm converts |key| (an RSA
  // SubjectPublicKeyInfo or PKCS#8 key) into an engine key; |pkcs| selects
  // PKCS#1 v1.5 padding. A failed conversion propagates (VOKJEMException
  // 571002 or 572006, VOKASNException).
  JEMKRYAsymmetricEncryptionAlgorithm(const JEMKRYAPI& api, const VOKKRYKey& key, bool pkcs);
  ~JEMKRYAsymmetricEncryptionAlgorithm() override;
  JEMKRYAsymmetricEncryptionAlgorithm(const JEMKRYAsymmetricEncryptionAlgorithm&) = delete;
  JEMKRYAsymmetricEncryptionAlgorithm& operator=(const JEMKRYAsymmetricEncryptionAlgorithm&) = delete;

  bool isKindOf(const VOKString& name) const override;
  VOKString getInstanceName() const override;
  static VOKString getClassName();

  // encryptData returns the RSA operation on |data| alone, dropping what
  // Update gathered before. It throws the binding's VOKJEMException 572016
  // when the engine refuses; the gathered input then stays.
  VOKBuffer encryptData(const VOKASNCBuffer& data) override;
  // encryptDataInit drops the gathered input.
  void encryptDataInit() override;
  // encryptDataUpdate gathers |data| and returns an empty buffer.
  VOKBuffer encryptDataUpdate(const VOKASNCBuffer& data) override;
  // encryptDataFinal returns encryptData of the gathered input.
  VOKBuffer encryptDataFinal() override;
  // getKeyRecoveryBlock returns null: RSA has none.
  void* getKeyRecoveryBlock() override;

 private:
  // The plaintext waiting for Final is wiped when dropped.
  JEMKRYRSABlock block;
};

#endif  // VOK_KRYJEM_JEMKRYASYMMETRICENCRYPTIONALGORITHM_H
