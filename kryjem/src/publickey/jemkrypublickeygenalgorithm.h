// jemkrypublickeygenalgorithm.h: key-pair generation for RSA, EC (P-256,
// P-384, P-521, X25519, X448), DH and DSA through the engine binding.
#ifndef VOK_KRYJEM_JEMKRYPUBLICKEYGENALGORITHM_H
#define VOK_KRYJEM_JEMKRYPUBLICKEYGENALGORITHM_H

#include <cstddef>

#include "jemkryapi.h"
#include "vokasnkeyrecords.h"
#include "vokkrypublickeyalgorithm.h"

// JEMKRYPublicKeyGenAlgorithm generates RSA and EC key pairs and is the base
// of every other generator of the provider (DH, DSA and the post-quantum
// ones, which share its identity). A generator holds no key material: each
// generateKeyPair asks the engine for a fresh pair, owned by the caller. It
// keeps the engine attached while it lives. One generator serves one caller at
// a time.
class JEMKRYPublicKeyGenAlgorithm : public VOKKRYPublicKeyGenAlgorithm {
 public:
  // JEMKRYPublicKeyGenAlgorithm makes a generator of |keyAlgorithm| (a
  // VOKKRYKey algorithm code: 1 RSA, 10 EC, ...) for keys of |modulusBits|:
  // the RSA modulus size, or 256, 384 or 512 for P-256, P-384 and P-521. For
  // EC it first proves that the engine can make EC keys, throwing
  // VOKJEMException 572006 "JEM_EC_KEY_new" when it cannot. A size of 0 is
  // accepted here and refused by generateKeyPair.
  JEMKRYPublicKeyGenAlgorithm(const JEMKRYAPI& api, unsigned keyAlgorithm, size_t modulusBits);

  // JEMKRYPublicKeyGenAlgorithm makes a generator of |keyAlgorithm| on the
  // curve that |parameters| names (X25519 and X448 included). With algorithm
  // 10 it proves the engine can make EC keys and keeps a DER copy of
  // |parameters|; a record that cannot be copied throws VOKASNException.
  JEMKRYPublicKeyGenAlgorithm(const JEMKRYAPI& api, unsigned keyAlgorithm,
                              const VOKASNECParameters& parameters);
  ~JEMKRYPublicKeyGenAlgorithm() override;
  JEMKRYPublicKeyGenAlgorithm(const JEMKRYPublicKeyGenAlgorithm&) = delete;
  JEMKRYPublicKeyGenAlgorithm& operator=(const JEMKRYPublicKeyGenAlgorithm&) = delete;

  VOKKRY_IDENTITY_OPERATIONS;

  // createNew returns a new generator owned by the caller: a DSA generator
  // for |keyAlgorithm| 2, a DH generator for 3, this class otherwise.
  static JEMKRYPublicKeyGenAlgorithm* createNew(const JEMKRYAPI& api, unsigned keyAlgorithm,
                                                size_t modulusBits);
  // createNew returns a new DSA generator on |parameters|; |keyAlgorithm|
  // must be 2, else VOKJEMException 571004 "Algorithm not DSA".
  static JEMKRYPublicKeyGenAlgorithm* createNew(const JEMKRYAPI& api, unsigned keyAlgorithm,
                                                const VOKASNDssParms& parameters);
  // createNew returns a new DH generator on |parameters|; |keyAlgorithm|
  // must be 3, else VOKJEMException 571004 "Algorithm not DH".
  static JEMKRYPublicKeyGenAlgorithm* createNew(const JEMKRYAPI& api, unsigned keyAlgorithm,
                                                const VOKASNDHParms& parameters);

  // generateKeyPair returns a new RSA or EC key pair: public key as
  // SubjectPublicKeyInfo, private key as PKCS#8 (kept inside the engine for
  // X25519 and X448). Throws VOKJEMException 571004 "Invalid ModulusBits" for
  // an RSA size of 0, 571004 "Algorithm is not supported" for other
  // algorithms, and what the binding throws.
  VOKKRYKeyPair generateKeyPair() override;

  // loadKeyPair returns the pair of the two records as host keys, without
  // any engine call or check that they belong together.
  VOKKRYKeyPair loadKeyPair(const VOKASNSubjectPublicKeyInfo& pub,
                            const VOKASNPrivateKeyInfo& pri) override;

 protected:
  JEMKRYAPI api;
  size_t modulusBits;
  unsigned keyAlgorithm;
  VOKASNECParameters ecParameters;

 private:
  // probeECEngine proves the engine can make an EC key and, with
  // |parameters|, copies them into ecParameters.
  void probeECEngine(const VOKASNECParameters* parameters);
};

// JEMKRYPublicKeyGenAlgorithmDH generates DH key pairs, on domain parameters
// the engine generates for the requested prime size or on given ones.
class JEMKRYPublicKeyGenAlgorithmDH : public JEMKRYPublicKeyGenAlgorithm {
 public:
  // By size: the engine generates parameters with a prime of |modulusBits|.
  JEMKRYPublicKeyGenAlgorithmDH(const JEMKRYAPI& api, size_t modulusBits);
  // On a DER copy of |parameters|; throws VOKASNException when they cannot
  // be copied.
  JEMKRYPublicKeyGenAlgorithmDH(const JEMKRYAPI& api, const VOKASNDHParms& parameters);
  ~JEMKRYPublicKeyGenAlgorithmDH() override;

  // generateKeyPair returns a new DH key pair. Throws VOKJEMException 571004
  // "Invalid ModulusBits" for a size the engine would refuse anyway, and what
  // the binding throws.
  VOKKRYKeyPair generateKeyPair() override;

 private:
  VOKASNDHParms dhParameters;
  const VOKASNDHParms* givenParameters;
};

// JEMKRYPublicKeyGenAlgorithmDSA generates DSA key pairs, on domain
// parameters the engine generates for the requested prime size or on given
// ones.
class JEMKRYPublicKeyGenAlgorithmDSA : public JEMKRYPublicKeyGenAlgorithm {
 public:
  // By size: the engine generates parameters with a prime of |modulusBits|.
  JEMKRYPublicKeyGenAlgorithmDSA(const JEMKRYAPI& api, size_t modulusBits);
  // On a DER copy of |parameters|; throws VOKASNException when they cannot
  // be copied.
  JEMKRYPublicKeyGenAlgorithmDSA(const JEMKRYAPI& api, const VOKASNDssParms& parameters);
  ~JEMKRYPublicKeyGenAlgorithmDSA() override;

  // generateKeyPair returns a new DSA key pair. Throws VOKJEMException
  // 571004 "Invalid ModulusBits" for a size the engine would refuse anyway,
  // and what the binding throws.
  VOKKRYKeyPair generateKeyPair() override;

 private:
  VOKASNDssParms dssParameters;
  const VOKASNDssParms* givenParameters;
};

#endif  // VOK_KRYJEM_JEMKRYPUBLICKEYGENALGORITHM_H
