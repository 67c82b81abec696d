// jemkrysecretkeygenalgorithm.h: secret keys and IVs, drawn at random or
// derived from a password (PKCS#5 v1.5 PBE, PKCS#12, PBKDF2).
#ifndef VOK_KRYJEM_JEMKRYSECRETKEYGENALGORITHM_H
#define VOK_KRYJEM_JEMKRYSECRETKEYGENALGORITHM_H

#include <cstddef>
#include <cstdint>
#include <memory>

#include "asnkeyinfo.h"
#include "jemkryapi.h"
#include "vokkry.h"

// ivLengthForKeyAlgorithm returns the IV length in bytes of a VOKKRYKey
// algorithm code: 8 for DES, both triple DES and RC2, 16 for AES, and 0 for
// RC4 and every code without a CBC cipher.
unsigned ivLengthForKeyAlgorithm(unsigned keyAlgorithm);

// JEMKRYSecretKeyGenAlgorithm hands out keys and IVs of one key algorithm (4
// DES, 5 two-key and 6 three-key triple DES, 7 RC2, 8 RC4, 9 AES). A random
// object draws fresh bytes from the engine at every call; a password-based
// object derives its key and IV once, at construction, and returns copies of
// them. One object serves one caller at a time.
class JEMKRYSecretKeyGenAlgorithm : public VOKKRYSecretKeyGenAlgorithm {
 public:
  // PKCS12Derivation selects the PKCS#12 constructor, whose other arguments
  // are those of the PBE constructor.
  struct PKCS12Derivation {};
  static constexpr PKCS12Derivation kPKCS12{};

  // The random constructor. It checks nothing; generateKey refuses a key
  // algorithm outside 4 to 9.
  JEMKRYSecretKeyGenAlgorithm(const JEMKRYAPI& api, unsigned keyAlgorithm, size_t keyBits);

  // The PBE constructor derives key and IV with the PKCS#5 v1.5 construction
  // over |digestCode| (0 MD2, 1 MD5, 2 SHA-1), extended block by block for
  // keys and IVs longer than one digest. The digest comes from |factory|.
  // DES-family keys get odd parity. It throws VOKASNException 82313238 for
  // an iteration count above the host's limit, VOKJEMException 572006 when
  // no digest can be had, 572009 for a key longer than INT_MAX bytes, and
  // what the digest throws.
  JEMKRYSecretKeyGenAlgorithm(const JEMKRYAPI& api, unsigned keyAlgorithm, size_t keyBits,
                              const VOKASNCBuffer& password, const VOKASNCBuffer& salt, size_t iterations,
                              int digestCode, const VOKKRYAlgorithmFactory* factory);

  // The PKCS#12 constructor derives key (purpose 1) and IV (purpose 2, only
  // for algorithms with an IV) with the key-derivation function of RFC 7292,
  // appendix B.2, over SHA-1 (|digestCode| 0). The password bytes are taken
  // as given: a caller that wants the standard derivation passes the
  // BMPString form with its two zero bytes. Three-key triple-DES keys get odd
  // parity. Failures as for the PBE constructor; a password or salt whose
  // padded form does not fit a 32-bit length throws 571004.
  JEMKRYSecretKeyGenAlgorithm(PKCS12Derivation, const JEMKRYAPI& api, unsigned keyAlgorithm, size_t keyBits,
                              const VOKASNCBuffer& password, const VOKASNCBuffer& salt, size_t iterations,
                              int digestCode, const VOKKRYAlgorithmFactory* factory);

  ~JEMKRYSecretKeyGenAlgorithm() override;
  JEMKRYSecretKeyGenAlgorithm(const JEMKRYSecretKeyGenAlgorithm&) = delete;
  JEMKRYSecretKeyGenAlgorithm& operator=(const JEMKRYSecretKeyGenAlgorithm&) = delete;

  bool isKindOf(const VOKString& name) const override;
  VOKString getInstanceName() const override;
  static VOKString getClassName();

  // generateKey returns the derived key, or a fresh random one (type 3,
  // format 1, sensitive): DES-family keys of 8, 16 or 24 bytes from the
  // engine's DES key generator, the others of keyBits / 8 random bytes. It
  // throws VOKJEMException 571004 for a key algorithm outside 4 to 9, and
  // what the engine's generators throw.
  VOKKRYKey generateKey() override;

  // generateInitVector returns the derived IV whatever |length| is, or
  // |length| random bytes (0: the key algorithm's IV length).
  VOKBuffer generateInitVector(size_t length) override;

 private:
  JEMKRYAPI api;
  uint32_t keyAlgorithm;
  uint64_t keyBits;
  std::unique_ptr<VOKKRYKey> derivedKey;
  std::unique_ptr<VOKBuffer> derivedIV;
};

// JEMKRYSecretKeyGenPBKDF2Algorithm derives a secret key with PBKDF2 (RFC
// 8018) over HMAC-SHA-1, -SHA-256, -SHA-384 or -SHA-512 at construction and
// keeps the IV it was given; both are returned as copies.
class JEMKRYSecretKeyGenPBKDF2Algorithm : public VOKKRYSecretKeyGenAlgorithm {
 public:
  // The constructor derives keyBits / 8 bytes from |password| and |salt|
  // with |iterations| iterations of the HMAC named by |prf|. DES and
  // three-key triple-DES keys get odd parity on every whole 8-byte block. It
  // throws VOKASNException 82313238 for an iteration count above the host's
  // limit; VOKJEMException 571004 for a count of 0, an empty password, or a
  // password, salt or key length that does not fit the engine's int; 572006
  // "Failed to create digest algorithm:<name>" for a PRF the engine lacks
  // (the name is empty outside the four HMACs); and 572006 naming
  // JEM_PKCS5_PBKDF2_HMAC when the derivation fails.
  JEMKRYSecretKeyGenPBKDF2Algorithm(const JEMKRYAPI& api, unsigned keyAlgorithm, size_t keyBits,
                                    const VOKASNCBuffer& iv, const VOKASNCBuffer& password,
                                    const VOKASNCBuffer& salt, size_t iterations, const VOKASNObjectID& prf);
  ~JEMKRYSecretKeyGenPBKDF2Algorithm() override;
  JEMKRYSecretKeyGenPBKDF2Algorithm(const JEMKRYSecretKeyGenPBKDF2Algorithm&) = delete;
  JEMKRYSecretKeyGenPBKDF2Algorithm& operator=(const JEMKRYSecretKeyGenPBKDF2Algorithm&) = delete;

  bool isKindOf(const VOKString& name) const override;
  VOKString getInstanceName() const override;
  static VOKString getClassName();

  // generateKey returns a copy of the derived key (type 3, format 1).
  VOKKRYKey generateKey() override;
  // generateInitVector returns a copy of the stored IV whatever |length| is.
  VOKBuffer generateInitVector(size_t length) override;

 private:
  JEMKRYAPI api;
  uint32_t keyAlgorithm;
  uint64_t keyBits;
  std::unique_ptr<VOKKRYKey> derivedKey;
  std::unique_ptr<VOKBuffer> derivedIV;
};

// ---- Reading PBES2 parameters ----------------------------------------------------

// PBES2Params is PBES2-params ::= SEQUENCE { keyDerivationFunc
// AlgorithmIdentifier, encryptionScheme AlgorithmIdentifier } (RFC 8018, A.4).
class PBES2Params : public VOKASNSequence {
 public:
  VOKASNAlgorithmID keyDerivationFunc;
  VOKASNAlgorithmID encryptionScheme;
  PBES2Params() {
    add_child(keyDerivationFunc);
    add_child(encryptionScheme);
  }
};

// PBES2Scheme is one encryption scheme a PBKDF2 object derives keys for.
struct PBES2Scheme {
  const unsigned long* arcs;
  unsigned arcCount;
  long keyLength;  // key lengths in bytes the scheme accepts
  long otherKeyLength;
  unsigned keyAlgorithm;
};

// isPBKDF2 returns whether |kdf| is the PBKDF2 key-derivation function.
bool isPBKDF2(const VOKASNObjectID& kdf);

// findPBES2Scheme returns the encryption scheme named by |scheme|, or null
// when PBKDF2 derives no key for it.
const PBES2Scheme* findPBES2Scheme(const VOKASNObjectID& scheme);

// defaultPBKDF2KeyLength returns the key length in bytes of PBKDF2-params
// without keyLength: the scheme's key size, or the salt's length for other
// schemes.
long defaultPBKDF2KeyLength(const VOKASNObjectID& scheme, unsigned saltLength);

#endif  // VOK_KRYJEM_JEMKRYSECRETKEYGENALGORITHM_H
