// jemkrydigestalgorithm.h: message digests (MD2, MD5, SHA-1, SHA-2 and SHA-3)
// computed in one engine digest context.
#ifndef VOK_KRYJEM_JEMKRYDIGESTALGORITHM_H
#define VOK_KRYJEM_JEMKRYDIGESTALGORITHM_H

#include <cstdint>

#include "jemkryapi.h"
#include "vokkrydigestalgorithm.h"

// JEMKRYDigestAlgorithm computes one digest at a time and may be reused: after
// a Final, the next Init or Update starts a new digest. One object serves one
// caller at a time; objects made from one binding share only its engine
// context.
class JEMKRYDigestAlgorithm : public VOKKRYDigestAlgorithm {
 public:
  // JEMKRYDigestAlgorithm looks |digestName| (an engine name such as "SHA256"
  // or "SHA3-256") up in the engine and makes its digest context. It throws
  // VOKJEMException 572006 for a name the engine does not offer and 571001
  // when no context can be made.
  JEMKRYDigestAlgorithm(const JEMKRYAPI& api, const VOKString& digestName);
  ~JEMKRYDigestAlgorithm() override;
  JEMKRYDigestAlgorithm(const JEMKRYDigestAlgorithm&) = delete;
  JEMKRYDigestAlgorithm& operator=(const JEMKRYDigestAlgorithm&) = delete;

  bool isKindOf(const VOKString& name) const override;
  VOKString getInstanceName() const override;
  static VOKString getClassName();

  // digestData runs Init, Update and Final. Init does not restart a running
  // digest, so a digest already in progress continues and the result covers
  // its earlier Updates as well as |data|.
  VOKBuffer digestData(const VOKASNCBuffer& data) override;

  // digestDataInit starts a digest unless one is running.
  void digestDataInit() override;

  // digestDataUpdate feeds |data|, starting a digest first when none runs.
  void digestDataUpdate(const VOKASNCBuffer& data) override;

  // digestDataFinal returns the running digest, marked sensitive. It throws
  // VOKJEMException 572012 when no digest is running.
  VOKBuffer digestDataFinal() override;

  // digestDataIterated returns the |count|-fold iterated digest of |data|,
  // marked sensitive. It works in an engine context of its own, so a digest
  // the caller has running is left as it was. |data| must be at least as long
  // as the digest (else VOKJEMException 572012 "buffer overrun").
  VOKBuffer digestDataIterated(const VOKASNCBuffer& data, unsigned long count) override;

 private:
  JEMKRYAPI m_api;
  const JEM_EVP_MD* m_digest;
  uint64_t m_digestSize = 0;  // as the last start reported it
  JEM_EVP_MD_CTX* m_context;
  bool m_finalised = false;   // a Final succeeded and no digest started since
  bool m_initialised = false; // a digest is running
};

#endif  // VOK_KRYJEM_JEMKRYDIGESTALGORITHM_H
