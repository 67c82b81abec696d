// jemkrypublickeycomputealgorithm.h: the raw shared secret of a DH or ECDH
// key agreement (P-curves, X25519 and X448).
#ifndef VOK_KRYJEM_JEMKRYPUBLICKEYCOMPUTEALGORITHM_H
#define VOK_KRYJEM_JEMKRYPUBLICKEYCOMPUTEALGORITHM_H

#include "jemkryapi.h"
#include "vokkrykey.h"
#include "vokkrypublickeyalgorithm.h"

// JEMKRYPublicKeyComputeAlgorithm computes the secret of a peer's public key,
// fixed at construction, with any number of own private keys, one call at a
// time. It refers to the peer key without copying it: the key must outlive
// the object and stay unchanged while a call runs.
//
// WARNING: the result is the raw secret (the DH value, or the x-coordinate
// of the shared point). Never use it as a key directly; derive keys from it
// with a key-derivation function such as HKDF.
class JEMKRYPublicKeyComputeAlgorithm : public VOKKRYPublicKeyComputeAlgorithm {
 public:
  // JEMKRYPublicKeyComputeAlgorithm keeps |peerPublicKey|. For an EC peer it
  // first proves that the engine can make EC keys, else it throws
  // VOKJEMException 572006 "JEM_EC_KEY_new".
  JEMKRYPublicKeyComputeAlgorithm(const JEMKRYAPI& api, const VOKKRYKey& peerPublicKey);
  ~JEMKRYPublicKeyComputeAlgorithm() override;
  JEMKRYPublicKeyComputeAlgorithm(const JEMKRYPublicKeyComputeAlgorithm&) = delete;
  JEMKRYPublicKeyComputeAlgorithm& operator=(const JEMKRYPublicKeyComputeAlgorithm&) = delete;

  bool isKindOf(const VOKString& name) const override;
  VOKString getInstanceName() const override;
  static VOKString getClassName();

  // computeKey returns a key holding the raw secret of |privateKey| and the
  // peer, marked sensitive:
  //  - DH (algorithm 3): the peer must carry the own key's p and g (else
  //    VOKJEMException 572022) and a value 1 < y < p-1;
  //  - EC held in the engine (format 8, X25519 and X448): the peer must be
  //    on the own key's curve; the binding's failures are VOKASNException;
  //  - other EC keys: a PKCS#8 key with a SEC 1 record and a peer on the same
  //    named curve, its point on that curve (VOKJEMException 572006 or
  //    572022, VOKASNException for unreadable records).
  // Any other algorithm throws 571004 "Algorithm is not supported".
  VOKKRYKey computeKey(const VOKKRYKey& privateKey) override;

 private:
  VOKKRYKey computeEC(const VOKKRYKey& privateKey);

  JEMKRYAPI api;
  const VOKKRYKey* peerPublicKey;
  JEM_CTX* context;
};

#endif  // VOK_KRYJEM_JEMKRYPUBLICKEYCOMPUTEALGORITHM_H
