// jemkryecsignaturealgorithm.h: ECDSA signing over a message hashed with
// SHA-1, SHA-2 or SHA-3, with an engine EC key.
#ifndef VOK_KRYJEM_JEMKRYECSIGNATUREALGORITHM_H
#define VOK_KRYJEM_JEMKRYECSIGNATUREALGORITHM_H

#include <cstdint>

#include "jemkryapi.h"
#include "jemkrydigestalgorithm.h"
#include "vokkrysignaturealgorithm.h"

// ---- What ECDSA signing and verification share --------------------------------------

// JEMKRYECDSAMessage gathers the steps that the ECDSA signing and verification
// objects take alike: choosing the pre-hash and accumulating the message.
struct JEMKRYECDSAMessage {
  // The number of digest selectors: 0 SHA-1, 1 SHA-224, 2 SHA-256, 3 SHA-384,
  // 4 SHA-512, 5 SHA3-224, 6 SHA3-256, 7 SHA3-384, 8 SHA3-512.
  static constexpr unsigned kSelectorCount = 9;

  // checkAlgorithm throws VOKJEMException 572006 "Unsupported key type",
  // raised at |sourceFile|, unless |key| is an EC key.
  static void checkAlgorithm(const VOKKRYKey& key, const char* sourceFile);

  // makeDigest returns a new digest object (owned by the caller) for
  // |digestSelector| on |api|. Throws VOKJEMException 572006 "Unsupported
  // digest type" for a selector of 9 or more, raised at |sourceFile|, and what
  // the digest object's constructor throws; on failure it frees the engine
  // key |ecKey| that the caller loaded before, and sets it to null.
  static JEMKRYDigestAlgorithm* makeDigest(const JEMKRYAPI& api, unsigned digestSelector,
                                           JEM_EC_KEY*& ecKey, const char* sourceFile);

  // append adds |data| to |message|. A message that would outgrow the 32-bit
  // buffer length is refused with VOKJEMException |code|, leaving |message|
  // as it was.
  static void append(VOKASNBuffer& message, const VOKASNCBuffer& data, int code,
                     const char* sourceFile);

  // loadPublicKey returns an engine EC key (the caller frees it) holding the
  // public point of the SubjectPublicKeyInfo key |publicKey|. Throws
  // VOKASNException for an unreadable record and VOKJEMException 572006 for
  // a curve or point the engine refuses.
  static JEM_EC_KEY* loadPublicKey(JEM_CTX* context, const VOKKRYKey& publicKey,
                                   const char* sourceFile);

  // loadPrivateKey returns an engine EC key (the caller frees it) holding
  // the PKCS#8 EC private key |privateKey|; a SEC 1 record without a curve
  // takes the curve of the PKCS#8 wrapper. Throws VOKASNException for an
  // unreadable record and VOKJEMException 572006 "Unable to load key" for one
  // the engine refuses.
  static JEM_EC_KEY* loadPrivateKey(JEM_CTX* context, const VOKKRYKey& privateKey,
                                    const char* sourceFile);
};

// ---- Signing --------------------------------------------------------------------------

// JEMKRYECSignatureAlgorithm signs with an EC private key (P-256, P-384,
// P-521). It buffers the whole message and hashes it at Final. Signatures are
// the DER ECDSA-Sig-Value SEQUENCE { r, s }. Final does not empty the message:
// an Update after a Final continues it, and only Init (or the one-shot)
// starts a new one. One object serves one caller at a time.
class JEMKRYECSignatureAlgorithm : public VOKKRYSignatureAlgorithm {
 public:
  // JEMKRYECSignatureAlgorithm loads |privateKey| (algorithm 10, a PKCS#8
  // PrivateKeyInfo holding a SEC 1 ECPrivateKey) into the engine and makes the
  // pre-hash of |digestSelector| (see JEMKRYECDSAMessage). Throws
  // VOKJEMException 572006 "Unsupported key type" for another algorithm,
  // 572006 "Unable to load key" or "Unsupported digest type", or
  // VOKASNException for an unreadable key, having released what it made.
  JEMKRYECSignatureAlgorithm(const JEMKRYAPI& api, const VOKKRYKey& privateKey,
                             unsigned digestSelector);
  ~JEMKRYECSignatureAlgorithm() override;
  JEMKRYECSignatureAlgorithm(const JEMKRYECSignatureAlgorithm&) = delete;
  JEMKRYECSignatureAlgorithm& operator=(const JEMKRYECSignatureAlgorithm&) = delete;

  VOKKRY_IDENTITY_OPERATIONS;

  // signData signs exactly |data|: Init, Update and Final.
  VOKBuffer signData(const VOKASNCBuffer& data) override;
  // signDataInit empties the message.
  void signDataInit() override;
  // signDataUpdate appends |data| to the message; a message that would not
  // fit a 32-bit length throws VOKJEMException 572014.
  void signDataUpdate(const VOKASNCBuffer& data) override;
  // signDataFinal returns the DER signature of the message hash, not marked
  // sensitive. Throws VOKJEMException 572014 "JEM_ECDSA_sign" with the
  // engine's result when the engine cannot sign.
  VOKBuffer signDataFinal() override;

 private:
  JEMKRYAPI api;
  JEM_EC_KEY* ecKey;
  JEM_CTX* context;
  uint32_t digestSelector;
  JEMKRYDigestAlgorithm* digest;
  VOKASNBuffer message;
};

#endif  // VOK_KRYJEM_JEMKRYECSIGNATUREALGORITHM_H
