// jemkryecverificationalgorithm.h: ECDSA verification over a message hashed
// with SHA-1, SHA-2 or SHA-3, with an engine EC key.
#ifndef VOK_KRYJEM_JEMKRYECVERIFICATIONALGORITHM_H
#define VOK_KRYJEM_JEMKRYECVERIFICATIONALGORITHM_H

#include <cstdint>

#include "jemkryapi.h"
#include "jemkrydigestalgorithm.h"
#include "jemkryecsignaturealgorithm.h"
#include "vokkrysignaturealgorithm.h"

// JEMKRYECVerificationAlgorithm verifies DER ECDSA signatures with an EC public
// key; the mirror image of JEMKRYECSignatureAlgorithm. A signature that does
// not verify gives false. One object serves one caller at a time.
class JEMKRYECVerificationAlgorithm : public VOKKRYVerificationAlgorithm {
 public:
  // JEMKRYECVerificationAlgorithm loads |publicKey| (algorithm 10, a
  // SubjectPublicKeyInfo with id-ecPublicKey, the curve as parameters and the
  // encoded point) into the engine and makes the pre-hash of
  // |digestSelector|. Throws VOKJEMException 572006 ("Unsupported key type",
  // "Unsupported parameters", "Unable to allocate ec key", "Unsupported key
  // group type", "Unable to load key", "Unsupported digest type") or
  // VOKASNException, having released what it made.
  JEMKRYECVerificationAlgorithm(const JEMKRYAPI& api, const VOKKRYKey& publicKey,
                                unsigned digestSelector);
  ~JEMKRYECVerificationAlgorithm() override;
  JEMKRYECVerificationAlgorithm(const JEMKRYECVerificationAlgorithm&) = delete;
  JEMKRYECVerificationAlgorithm& operator=(const JEMKRYECVerificationAlgorithm&) = delete;

  VOKKRY_IDENTITY_OPERATIONS;

  // verifyData verifies |signature| over exactly |data|.
  bool verifyData(const VOKASNCBuffer& data, const VOKASNCBuffer& signature) override;
  // verifyDataInit empties the message.
  void verifyDataInit() override;
  // verifyDataUpdate appends |data| to the message; a message that would not
  // fit a 32-bit length throws VOKJEMException 572015.
  void verifyDataUpdate(const VOKASNCBuffer& data) override;
  // verifyDataFinal returns true when |signature| is valid for the message
  // hash and false when it is not. Throws VOKJEMException 572015
  // "JEM_ECDSA_verify" when the engine reports a key or argument error.
  bool verifyDataFinal(const VOKASNCBuffer& signature) override;

 private:
  JEMKRYAPI api;
  JEM_EC_KEY* ecKey;
  JEM_CTX* context;
  uint32_t digestSelector;
  JEMKRYDigestAlgorithm* digest;
  VOKASNBuffer message;
};

#endif  // VOK_KRYJEM_JEMKRYECVERIFICATIONALGORITHM_H
