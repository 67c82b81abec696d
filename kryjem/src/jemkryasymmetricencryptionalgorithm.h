// jemkryasymmetricencryptionalgorithm.h: one RSA block, raw or with PKCS#1
// v1.5 padding, under a public key (encryption) or a private key (the
// private-key operation that signatures use).
#ifndef VOK_KRYJEM_JEMKRYASYMMETRICENCRYPTIONALGORITHM_H
#define VOK_KRYJEM_JEMKRYASYMMETRICENCRYPTIONALGORITHM_H

#include "jemkryapi.h"
#include "vokkrycipheralgorithm.h"
#include "vokkrykey.h"

// jemkryGatherRSAInput appends |data| to |accumulator|, the input an RSA
// object gathers until its Final. Input that would not fit the 32-bit buffer
// length, or that the engine could not take as one int-sized block, throws
// VOKJEMException |code| (from |sourceFile| at |line|) and leaves
// |accumulator| as it was.
void jemkryGatherRSAInput(VOKBuffer& accumulator, const VOKASNCBuffer& data, int code,
                          const char* sourceFile, int line);

// jemkryCheckRSABlock throws VOKJEMException |code| when |data| is longer
// than the engine's int-sized length can say, before any engine call.
void jemkryCheckRSABlock(const VOKASNCBuffer& data, int code, const char* sourceFile, int line);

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
  JEMKRYAPI api;
  // The plaintext waiting for Final; wiped when dropped.
  VOKBuffer accumulator;
  VOKKRYKey key;
  JEM_EVP_PKEY* engineKey;
  bool pkcs;
};

#endif  // VOK_KRYJEM_JEMKRYASYMMETRICENCRYPTIONALGORITHM_H
