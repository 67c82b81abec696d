// jemkryrandomdatagenalgorithm.h: random data from the engine's generator,
// and an alternate generator that expands one engine draw with HMAC-SHA-256.
#ifndef VOK_KRYJEM_JEMKRYRANDOMDATAGENALGORITHM_H
#define VOK_KRYJEM_JEMKRYRANDOMDATAGENALGORITHM_H

#include "jemkryapi.h"
#include "vokbuffer.h"
#include "vokkryrandomdatagenalgorithm.h"

// JEMKRYRandomDataGenAlgorithm hands every request to the engine generator
// that the start-up settings select. Prefer it: the engine generator reseeds
// itself and is serialised by the binding.
class JEMKRYRandomDataGenAlgorithm : public VOKKRYRandomDataGenAlgorithm {
 public:
  // JEMKRYRandomDataGenAlgorithm mixes |seed| into the engine generator once
  // when it is not null.
  JEMKRYRandomDataGenAlgorithm(const JEMKRYAPI& api, const VOKASNCBuffer* seed);
  ~JEMKRYRandomDataGenAlgorithm() override;
  JEMKRYRandomDataGenAlgorithm(const JEMKRYRandomDataGenAlgorithm&) = delete;
  JEMKRYRandomDataGenAlgorithm& operator=(const JEMKRYRandomDataGenAlgorithm&) = delete;

  bool isKindOf(const VOKString& name) const override;
  VOKString getInstanceName() const override;
  static VOKString getClassName();

  // generateRandomData returns |length| engine bytes, marked sensitive. It
  // throws VOKJEMException 572009 for a length above INT_MAX or a failing
  // engine generator.
  VOKBuffer generateRandomData(size_t length) override;

  // updateSeed mixes |seed| into the engine's default generator as
  // additional input.
  void updateSeed(const VOKASNCBuffer& seed) override;

 private:
  JEMKRYAPI m_api;
};

// JEMKRYAlternateRandomDataGenAlgorithm is a deterministic generator: its
// first request draws 64 bytes from the engine and condenses them into a
// 32-byte state key; every output and every next state key is expanded from
// the state key with HMAC-SHA-256 (ClaytonsKRYHKDFAlgorithm). It draws from
// the engine again only in a forked child, so that parent and child never
// share a stream. Each expand block authenticates all output made so far;
// with the provider's own HMAC objects that output is hashed once as a
// running message, so a request costs its length, while another default
// factory's objects rehash it for every block (a cost that grows with the
// square of the request).
class JEMKRYAlternateRandomDataGenAlgorithm : public VOKKRYRandomDataGenAlgorithm {
 public:
  // JEMKRYAlternateRandomDataGenAlgorithm ignores |seed|: the generator's
  // only entropy is the engine draw.
  JEMKRYAlternateRandomDataGenAlgorithm(const JEMKRYAPI& api, const VOKASNCBuffer* seed);
  ~JEMKRYAlternateRandomDataGenAlgorithm() override;
  JEMKRYAlternateRandomDataGenAlgorithm(const JEMKRYAlternateRandomDataGenAlgorithm&) = delete;
  JEMKRYAlternateRandomDataGenAlgorithm& operator=(const JEMKRYAlternateRandomDataGenAlgorithm&) = delete;

  bool isKindOf(const VOKString& name) const override;
  VOKString getInstanceName() const override;
  static VOKString getClassName();

  // generateRandomData returns |length| bytes, marked sensitive, and
  // replaces the state key (a request of 0 bytes too). It throws
  // VOKJEMException 572009 for a length above INT_MAX, a failing engine draw
  // or when no HMAC-SHA-256 object can be made; a failure leaves the state
  // key as it was.
  VOKBuffer generateRandomData(size_t length) override;

  // updateSeed does nothing: outputs depend on the engine draw alone.
  void updateSeed(const VOKASNCBuffer& seed) override;

 private:
  JEMKRYAPI m_api;
  VOKFastBuffer m_info;  // the expand label, set by the first request
  VOKFastBuffer m_key;   // the state key, sensitive
  int m_pid = 0;         // the process that drew the state key
};

// ClaytonsKRYHKDFAlgorithm is the extract-and-expand construction of the
// alternate generator. It is close to HKDF (RFC 5869) but not HKDF: each
// expand block authenticates all earlier blocks, not only the previous one,
// so the two agree for outputs of up to 64 bytes only.
class ClaytonsKRYHKDFAlgorithm {
 public:
  // extract returns the 32-byte SHA-256 of 32 zero bytes followed by |ikm|,
  // marked sensitive, computed by the host's default factory.
  static VOKBuffer extract(const VOKASNCBuffer& ikm);

  // expand returns |length| bytes (none for 0 or less), marked sensitive:
  // block i is HMAC-SHA-256(prk, T(1) ... T(i-1) || info || i mod 256) and
  // the output is the blocks joined, cut to |length|. The HMAC object comes
  // from the host's default factory; VOKJEMException 572009 when it cannot
  // be made.
  static VOKBuffer expand(const VOKBuffer& prk, const VOKASNCBuffer& info, int length);
};

#endif  // VOK_KRYJEM_JEMKRYRANDOMDATAGENALGORITHM_H
