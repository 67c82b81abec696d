// jemkrykeyeddigestalgorithm.h: HMAC (RFC 2104) under a caller's key over
// any digest the engine offers (MD2, MD5, SHA-1, SHA-2 and SHA-3).
#ifndef VOK_KRYJEM_JEMKRYKEYEDDIGESTALGORITHM_H
#define VOK_KRYJEM_JEMKRYKEYEDDIGESTALGORITHM_H

#include <cstdint>

#include "jemkryapi.h"
#include "vokkrydigestalgorithm.h"

// JEMKRYKeyedDigestAlgorithm computes one MAC at a time in one engine HMAC
// context and may be reused: after a Final, the next Init or Update starts a
// new MAC under the same key. One object serves one caller at a time.
class JEMKRYKeyedDigestAlgorithm : public VOKKRYDigestAlgorithm {
 public:
  // JEMKRYKeyedDigestAlgorithm looks |digestName| up in the engine, makes
  // the HMAC context and keeps a sensitive copy of |key|. The key length is
  // not tested here (the factory refuses an empty key). It throws
  // VOKJEMException 572006 for a digest the engine does not offer and 571001
  // when no context can be made.
  JEMKRYKeyedDigestAlgorithm(const JEMKRYAPI& api, const VOKString& digestName, const VOKASNCBuffer& key);
  ~JEMKRYKeyedDigestAlgorithm() override;
  JEMKRYKeyedDigestAlgorithm(const JEMKRYKeyedDigestAlgorithm&) = delete;
  JEMKRYKeyedDigestAlgorithm& operator=(const JEMKRYKeyedDigestAlgorithm&) = delete;

  bool isKindOf(const VOKString& name) const override;
  VOKString getInstanceName() const override;
  static VOKString getClassName();

  // digestData runs Init, Update and Final. Init does not restart a running
  // MAC, so the result then covers the earlier Updates followed by |data|.
  VOKBuffer digestData(const VOKASNCBuffer& data) override;

  // digestDataInit starts a MAC unless one is running.
  void digestDataInit() override;

  // digestDataUpdate authenticates |data|, starting a MAC first when none
  // runs.
  void digestDataUpdate(const VOKASNCBuffer& data) override;

  // digestDataFinal returns the running MAC, marked sensitive. It throws
  // VOKJEMException 572013 when no MAC is running, and 572013 naming the
  // engine function when the engine fails.
  VOKBuffer digestDataFinal() override;

  // digestDataWith returns the MAC of the data fed so far followed by
  // |suffix|, marked sensitive, and leaves the running MAC as it was (one is
  // started when none runs), so MACs of growing prefixes of one stream cost
  // the stream once. It throws as Final does when the engine fails.
  VOKBuffer digestDataWith(const VOKASNCBuffer& suffix);

 private:
  JEMKRYAPI m_api;
  const JEM_EVP_MD* m_digest;
  uint64_t m_macSize = 0;  // as the last start reported it
  JEM_HMAC_CTX* m_hmacContext;
  bool m_finalized = false;    // a Final ended the last MAC
  bool m_initialized = false;  // a MAC is running
  VOKBuffer m_key;             // sensitive
  JEM_HMAC_CTX* m_forkContext = nullptr;  // made by the first digestDataWith
};

#endif  // VOK_KRYJEM_JEMKRYKEYEDDIGESTALGORITHM_H
