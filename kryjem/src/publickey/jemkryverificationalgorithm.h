// jemkryverificationalgorithm.h: RSA PKCS#1 v1.5, DSA and RSASSA-PSS
// verification through the engine binding, streamed into one engine digest
// context.
#ifndef VOK_KRYJEM_JEMKRYVERIFICATIONALGORITHM_H
#define VOK_KRYJEM_JEMKRYVERIFICATIONALGORITHM_H

#include <cstdint>

#include "jemkryapi.h"
#include "jemkrysignaturealgorithm.h"
#include "vokkrysignaturealgorithm.h"

// JEMKRYVerificationAlgorithm verifies with an RSA or DSA public key; it is
// the mirror image of JEMKRYSignatureAlgorithm, with the same schemes. A
// signature that does not verify gives false. Under "RSA-MD2" to
// "RSA-SHA512" the recovered PKCS#1 v1.5 block is also checked byte for byte
// by the binding. One object serves one caller at a time.
class JEMKRYVerificationAlgorithm : public VOKKRYVerificationAlgorithm {
 public:
  // JEMKRYVerificationAlgorithm converts |publicKey| (a SubjectPublicKeyInfo
  // RSA or DSA key) into an engine key and starts the first message. The
  // arguments are as for JEMKRYSignatureAlgorithm. Throws what the key
  // conversion, the parameter decoding or the engine initialisation throws,
  // having released everything it made.
  JEMKRYVerificationAlgorithm(const JEMKRYAPI& api, const VOKString* algorithmName,
                              const VOKKRYKey& publicKey, const VOKASNObject* pssParams);
  ~JEMKRYVerificationAlgorithm() override;
  JEMKRYVerificationAlgorithm(const JEMKRYVerificationAlgorithm&) = delete;
  JEMKRYVerificationAlgorithm& operator=(const JEMKRYVerificationAlgorithm&) = delete;

  VOKKRY_IDENTITY_OPERATIONS;

  // verifyData runs Init, Update and Final and returns Final's verdict.
  bool verifyData(const VOKASNCBuffer& data, const VOKASNCBuffer& signature) override;
  // verifyDataInit starts a new message unless one was just started; data
  // fed since the last start is dropped.
  void verifyDataInit() override;
  // verifyDataUpdate feeds |data| (empty data too) to the message.
  void verifyDataUpdate(const VOKASNCBuffer& data) override;
  // verifyDataFinal returns true when |signature| is valid for the message.
  // Throws VOKJEMException 572015 "verifyFinal" when the engine can decide
  // neither way, and 572019 "Invalid padding" for a PKCS#1 v1.5 signature
  // whose DigestInfo is malformed in layout.
  bool verifyDataFinal(const VOKASNCBuffer& signature) override;

  // getAPI returns the object's own binding handle (its schemeName says
  // whether the object verifies with PSS).
  const JEMKRYAPI& getAPI() const { return api; }

 private:
  JEMKRYAPI api;
  VOKKRYKey key;
  JEM_EVP_PKEY* engineKey;
  JEM_EVP_MD_CTX* digestContext;
  const VOKString* algorithmName;
  bool initPending;
  VOKString pssHashName;
  VOKString mgfHashName;
  uint32_t saltLength;
  const VOKASNObject* pssParams;
};

#endif  // VOK_KRYJEM_JEMKRYVERIFICATIONALGORITHM_H
