// jemkrypqcalgorithm.h: the post-quantum algorithms. Dilithium and Kyber key
// pairs, Dilithium signatures over a SHA-2 pre-hash and the Kyber
// key-encapsulation mechanism, all carried out by the engine's table of
// post-quantum entry points (no engine context).
//
// Keys travel in the usual records: a SubjectPublicKeyInfo whose BIT STRING is
// the raw engine key, or a PKCS#8 PrivateKeyInfo whose OCTET STRING is the raw
// engine secret key, each with the algorithm's identifier and the parameter-set
// number as an INTEGER parameter. A Kyber ciphertext travels in the public-key
// record, with the ciphertext in the BIT STRING.
#ifndef VOK_KRYJEM_JEMKRYPQCALGORITHM_H
#define VOK_KRYJEM_JEMKRYPQCALGORITHM_H

#include "asnkeyinfo.h"
#include "jemkryapi.h"
#include "jemkrydigestalgorithm.h"
#include "jemkrypublickeygenalgorithm.h"
#include "vokbuffer.h"
#include "vokkrykey.h"
#include "vokkrypublickeyalgorithm.h"
#include "vokkrysignaturealgorithm.h"
#include "voksharedptr.h"

// ---- Buffers ----------------------------------------------------------------------

// kbuf holds raw post-quantum keys, ciphertexts, shared secrets, digests and
// signed messages. Every constructor marks it sensitive, so its storage is
// wiped whenever it is released or reallocated.
class kbuf : public VOKFastBuffer {
 public:
  kbuf() noexcept { setSensitiveData(); }
  explicit kbuf(const VOKBuffer& other) : VOKFastBuffer(other) { setSensitiveData(); }
  explicit kbuf(const VOKASNCBuffer& bytes) : VOKFastBuffer(bytes, VOKASN_SENSITIVE) { setSensitiveData(); }
  kbuf(const kbuf&) = default;
  kbuf(kbuf&&) noexcept = default;
  kbuf& operator=(const kbuf&) = default;
  kbuf& operator=(kbuf&&) noexcept = default;
  ~kbuf() override;
};

// bufferAt returns the writable byte at |offset| of |buf|, which the caller
// has already sized. An empty buffer gives null: an entry that is handed one
// refuses the call rather than writing anywhere.
unsigned char* bufferAt(kbuf& buf, unsigned offset);

// ---- Primitives -------------------------------------------------------------------
// Each primitive checks the length of every key, ciphertext and signed message
// it hands to the engine against the parameter set first: the engine is told
// no such length and would read past a short input.

struct Dilithium {
  // gen fills |pk| and |sk| with a fresh key pair of parameter set |mode|. It
  // throws VOKJEMException 572010 "crypto_sign_keypair" when the engine fails.
  static void gen(unsigned mode, kbuf& pk, kbuf& sk);
  // sign returns the engine's signed message (signature, then |msg|). It
  // throws VOKJEMException 572014: "crypto_sign" when the engine fails, and
  // without engine detail when |sk| is not a secret key of |mode|.
  static kbuf sign(unsigned mode, kbuf& msg, kbuf& sk);
  // verify returns true when |sm| is a valid signed message of |msg| under
  // |pk|, and false otherwise (a key or signed message of the wrong length
  // included).
  static bool verify(unsigned mode, kbuf& msg, kbuf& sm, kbuf& pk);

  // The lengths in bytes that the engine gives for |mode|; 0 for a mode it
  // does not offer.
  static unsigned publicKeyLength(unsigned mode);
  static unsigned secretKeyLength(unsigned mode);
  static unsigned signatureLength(unsigned mode);
};

struct Kyber {
  // The size rules of the parameter sets: the module rank k follows from the
  // mode (modes come in triples sharing one k) and fixes every length.
  static unsigned rank(unsigned mode);
  static unsigned publicKeyLength(unsigned mode);
  static unsigned secretKeyLength(unsigned mode);
  static unsigned ciphertextLength(unsigned mode);
  static constexpr unsigned kSharedSecretLength = 32;

  // gen fills |pk| and |sk| with a fresh key pair (572010 "crypto_kem_keypair"
  // on failure).
  static void gen(unsigned mode, kbuf& pk, kbuf& sk);
  // enc encapsulates against the raw public key |pk|, writing the ciphertext to
  // |ct| and the shared secret to |ss|. It throws VOKJEMException 572016:
  // "crypto_kem_enc" when the engine refuses, and without engine detail when
  // |pk| is not a public key of |mode|.
  static void enc(unsigned mode, kbuf& ct, kbuf& ss, kbuf& pk);
  // dec decapsulates |ct| with the raw secret key |sk| into |ss|. It throws
  // VOKJEMException 572017: "crypto_kem_dec" when the engine refuses, and
  // without engine detail when |sk| or |ct| has the wrong length for |mode|.
  static void dec(unsigned mode, kbuf& sk, kbuf& ss, kbuf& ct);
};

// ---- Key-pair generators --------------------------------------------------------------
// Both answer to "JEMKRYPublicKeyGenAlgorithm", the identity of their base.

// JEMKRYPublicKeyGenAlgorithmDilithium makes Dilithium key pairs of one
// parameter set: the public key as a SubjectPublicKeyInfo, the private key as
// a PKCS#8 PrivateKeyInfo, both of algorithm 13.
class JEMKRYPublicKeyGenAlgorithmDilithium : public JEMKRYPublicKeyGenAlgorithm {
 public:
  // The generator for parameter set |parms|; VOKASNException when it holds no
  // value. A set the engine does not offer fails at generation.
  JEMKRYPublicKeyGenAlgorithmDilithium(const JEMKRYAPI& api, const VOKASNDilithiumParms& parms);
  ~JEMKRYPublicKeyGenAlgorithmDilithium() override;

  // generateKeyPair returns a fresh pair; VOKJEMException 572010
  // "crypto_sign_keypair" when the engine fails.
  VOKKRYKeyPair generateKeyPair() override;

 private:
  unsigned mode;
};

// JEMKRYPublicKeyGenAlgorithmKyber makes Kyber key pairs of one parameter
// set in the same records, of algorithm 12. It keeps the secret key of the
// last pair until the next generation or its destruction.
class JEMKRYPublicKeyGenAlgorithmKyber : public JEMKRYPublicKeyGenAlgorithm {
 public:
  JEMKRYPublicKeyGenAlgorithmKyber(const JEMKRYAPI& api, const VOKASNKyberParms& parms);
  ~JEMKRYPublicKeyGenAlgorithmKyber() override;

  // generateKeyPair returns a fresh pair; VOKJEMException 572010
  // "crypto_kem_keypair" when the engine fails.
  VOKKRYKeyPair generateKeyPair() override;

 private:
  kbuf secretKey;
  unsigned mode;
};

// ---- Dilithium signatures -----------------------------------------------------------

// JEMKRYDilithiumSignatureAlgorithm collects the whole message, hashes it
// with the digest named at construction and signs the digest. The signature
// is the engine's signed message: the signature followed by the digest.
// Final leaves the message in place: a second Final signs it again.
class JEMKRYDilithiumSignatureAlgorithm : public VOKKRYSignatureAlgorithm {
 public:
  // The constructor takes a private Dilithium key (type 2, format 4) and a
  // digest name ("SHA256", "SHA384", "SHA512"). It throws VOKJEMException
  // 572006 "Unsupported type" / "Unsupported algorithm" for another key, 572006
  // when the raw key's length does not match its parameter set, VOKASNException
  // for an unreadable record, and the digest's exception for an unknown name.
  JEMKRYDilithiumSignatureAlgorithm(const JEMKRYAPI& api, const VOKKRYKey& privateKey, const VOKString& digestName);
  ~JEMKRYDilithiumSignatureAlgorithm() override;
  JEMKRYDilithiumSignatureAlgorithm(const JEMKRYDilithiumSignatureAlgorithm&) = delete;
  JEMKRYDilithiumSignatureAlgorithm& operator=(const JEMKRYDilithiumSignatureAlgorithm&) = delete;

  bool isKindOf(const VOKString& name) const override;
  VOKString getInstanceName() const override;

  VOKBuffer signData(const VOKASNCBuffer& data) override;
  void signDataInit() override;
  // signDataUpdate appends |data| to the message; it throws 572014 when the
  // message would outgrow a 32-bit length.
  void signDataUpdate(const VOKASNCBuffer& data) override;
  VOKBuffer signDataFinal() override;

 private:
  JEMKRYAPI api;
  unsigned mode = 0;
  kbuf keyBytes;
  VOKSharedPtr<JEMKRYDigestAlgorithm> digest;
  VOKASNBuffer message;
};

// JEMKRYDilithiumVerificationAlgorithm checks a signed message made by
// JEMKRYDilithiumSignatureAlgorithm with the same digest: the digest inside
// must equal the digest of the message collected here.
class JEMKRYDilithiumVerificationAlgorithm : public VOKKRYVerificationAlgorithm {
 public:
  // The constructor takes a public Dilithium key (type 1, format 3); failures
  // as for the signature class.
  JEMKRYDilithiumVerificationAlgorithm(const JEMKRYAPI& api, const VOKKRYKey& publicKey, const VOKString& digestName);
  ~JEMKRYDilithiumVerificationAlgorithm() override;
  JEMKRYDilithiumVerificationAlgorithm(const JEMKRYDilithiumVerificationAlgorithm&) = delete;
  JEMKRYDilithiumVerificationAlgorithm& operator=(const JEMKRYDilithiumVerificationAlgorithm&) = delete;

  bool isKindOf(const VOKString& name) const override;
  VOKString getInstanceName() const override;

  bool verifyData(const VOKASNCBuffer& data, const VOKASNCBuffer& signature) override;
  void verifyDataInit() override;
  // verifyDataUpdate appends |data|; it throws 572015 when the message would
  // outgrow a 32-bit length.
  void verifyDataUpdate(const VOKASNCBuffer& data) override;
  bool verifyDataFinal(const VOKASNCBuffer& signature) override;

 private:
  JEMKRYAPI api;
  unsigned mode = 0;
  kbuf keyBytes;
  VOKSharedPtr<JEMKRYDigestAlgorithm> digest;
  VOKASNBuffer message;
};

// ---- Kyber key encapsulation --------------------------------------------------------

// JEMKRYPublicKeyKyberKemAlgorithm is the Kyber mechanism. Its parameter set
// is fixed at construction; the keys it is given are not compared with it,
// but every raw key and ciphertext must have that set's exact length. After
// an encapsulation the public key it holds is the ciphertext key. A failed
// encapsulation or decapsulation leaves it without a shared secret.
class JEMKRYPublicKeyKyberKemAlgorithm : public VOKKRYPublicKeyKemAlgorithm {
 public:
  // The mechanism for parameter set |parms|; VOKASNException when it holds no
  // value.
  explicit JEMKRYPublicKeyKyberKemAlgorithm(const VOKASNKyberParms& parms);
  // The mechanism for the parameter set of |key|, a Kyber key in format 3, 4
  // or 8 (the record as blob): a public key is set as public, any other as
  // private. It throws VOKJEMException 572006 "getParam" for another format or
  // a key of another algorithm, 572006 "key type" for a non-public key not in
  // format 4, and VOKASNException for an unreadable record.
  explicit JEMKRYPublicKeyKyberKemAlgorithm(const VOKKRYKey& key);
  ~JEMKRYPublicKeyKyberKemAlgorithm() override;
  JEMKRYPublicKeyKyberKemAlgorithm(const JEMKRYPublicKeyKyberKemAlgorithm&) = delete;
  JEMKRYPublicKeyKyberKemAlgorithm& operator=(const JEMKRYPublicKeyKyberKemAlgorithm&) = delete;

  VOKKRYKey generateKeyPair() override;
  VOKKRYKey getPublicKey() override;
  void setPublicKey(const VOKKRYKey& key) override;
  VOKKRYKey getPrivateKey() override;
  void setPrivateKey(const VOKKRYKey& key) override;
  VOKKRYKey encapsulate(const VOKKRYKey& peerPublicKey) override;
  void decapsulate(const VOKKRYKey& key) override;
  VOKKRYKey sharedSecret() override;
  VOKKRYKey computeSharedSecret(const VOKKRYKey& peerPublicKey) override;
  VOKKRYKey recoverSharedSecret(const VOKKRYKey& key) override;

 private:
  static void getParam(VOKASNKyberParms& parms, const VOKKRYKey& key);
  static kbuf extractPublicKeyBytes(const VOKKRYKey& key);
  // rawPublicBytes is extractPublicKeyBytes, taking the bytes straight out of
  // a record whose DER is exactly what this object writes.
  kbuf rawPublicBytes(const VOKKRYKey& key) const;
  void prepareRecords();
  const VOKASNBuffer* prefixFor(unsigned length) const;
  static kbuf extractPrivateKeyBytes(const VOKKRYKey& key);
  VOKKRYKey makePublicKey(const kbuf& bytes) const;
  VOKKRYKey makePrivateKey(const kbuf& bytes) const;

  VOKKRYKey publicKey;
  kbuf publicBytes;
  VOKKRYKey privateKey;
  kbuf secretBytes;
  kbuf sharedSecretBytes;
  unsigned mode = 0;
  // The DER of the parameter set, which every record this object makes
  // carries, and the DER that precedes the raw bytes in its public-key
  // records of a public key's and of a ciphertext's length: made once, as the
  // set never changes, so that the records of every encapsulation are written
  // and read without the general ASN.1 codec.
  VOKASNBuffer parameterDer;
  VOKASNBuffer publicKeyPrefix;
  VOKASNBuffer ciphertextPrefix;
  // privateKey is the record that makePrivateKey makes of secretBytes, so a
  // decapsulation need not rebuild it.
  bool privateKeyIsOwnRecord = false;
};

#endif  // VOK_KRYJEM_JEMKRYPQCALGORITHM_H
