// jemkryhkdfalgorithm.h: HKDF (RFC 5869) extract and expand over a named
// engine digest.
#ifndef VOK_KRYJEM_JEMKRYHKDFALGORITHM_H
#define VOK_KRYJEM_JEMKRYHKDFALGORITHM_H

#include "jemkryapi.h"
#include "vokkrydigestalgorithm.h"

// JEMKRYHKDFAlgorithm keeps the input keying material it was made with;
// extract turns it into a pseudo-random key and expand turns any
// pseudo-random key and an info text into output keying material. No factory
// operation makes one: callers construct it with a binding of their own. One
// object serves one caller at a time. Every failure is a VOKJEMException 572013
// with a bare message, and leaves the object as it was.
class JEMKRYHKDFAlgorithm : public VOKKRYHKDFAlgorithm {
 public:
  // JEMKRYHKDFAlgorithm looks |digestName| (an engine name such as "SHA256")
  // up and copies |ikm|. A name the engine lacks throws the binding's 572006.
  JEMKRYHKDFAlgorithm(const JEMKRYAPI& api, const VOKString& digestName, const VOKASNCBuffer& ikm);
  ~JEMKRYHKDFAlgorithm() override;
  JEMKRYHKDFAlgorithm(const JEMKRYHKDFAlgorithm&) = delete;
  JEMKRYHKDFAlgorithm& operator=(const JEMKRYHKDFAlgorithm&) = delete;

  bool isKindOf(const VOKString& name) const override;
  VOKString getInstanceName() const override;
  static VOKString getClassName();

  // extract returns the PRK for a salt of HashLen zero bytes, which RFC 5869
  // makes equal to extraction without a salt.
  VOKBuffer extract() override;
  // extract returns PRK = HMAC-Hash(salt, IKM), HashLen bytes, sensitive. It
  // throws "JEM_HKDF_Extract" when the engine fails.
  VOKBuffer extract(const VOKASNCBuffer& salt) override;
  // expand returns |L| bytes of OKM, sensitive. It throws "L=0" for L 0, "L
  // too large" for L above 255 times HashLen (before anything is allocated)
  // and "JEM_HKDF_Expand" when the engine fails.
  VOKBuffer expand(const VOKBuffer& prk, const VOKASNCBuffer& info, unsigned long L) override;

 private:
  // hashLength returns the digest's output size, or throws.
  size_t hashLength(const char* step) const;

  JEMKRYAPI api;
  const JEM_EVP_MD* digest;
  VOKString digestName;
  JEM_CTX* engineContext;
  VOKBuffer ikm;
};

#endif  // VOK_KRYJEM_JEMKRYHKDFALGORITHM_H
