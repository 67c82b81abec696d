// jemkryencodealgorithm.h: base64 encoding (RFC 4648, standard alphabet,
// "=" padding) through the engine's encoder, returned without line breaks.
#ifndef VOK_KRYJEM_JEMKRYENCODEALGORITHM_H
#define VOK_KRYJEM_JEMKRYENCODEALGORITHM_H

#include <cstddef>
#include <cstdint>

#include "jemkryapi.h"
#include "vokkrycodingalgorithm.h"

// JEMKRYEncodeAlgorithm encodes in one piece or in a stream of Updates. Each
// Update returns the text of the complete 48-byte groups the engine could
// encode so far and Final the rest, padded; the results since Init joined are
// the base64 text of the input joined. After Final the next Update starts a
// new text. One object serves one caller at a time.
class JEMKRYEncodeAlgorithm : public VOKKRYEncodeAlgorithm {
 public:
  // JEMKRYEncodeAlgorithm makes the engine encode context; |encoding| 0
  // selects base64, the only encoding (another value is refused by Update).
  // It throws VOKJEMException 571001 when the engine gives no context.
  JEMKRYEncodeAlgorithm(const JEMKRYAPI& api, int encoding);
  ~JEMKRYEncodeAlgorithm() override;
  JEMKRYEncodeAlgorithm(const JEMKRYEncodeAlgorithm&) = delete;
  JEMKRYEncodeAlgorithm& operator=(const JEMKRYEncodeAlgorithm&) = delete;

  bool isKindOf(const VOKString& name) const override;
  VOKString getInstanceName() const override;
  static VOKString getClassName();

  // encodeData returns the whole text of |data|: Init, Update and Final.
  VOKBuffer encodeData(const VOKASNCBuffer& data) override;

  // encodeDataInit starts a new text.
  void encodeDataInit() override;

  // encodeDataUpdate returns the text |data| completes, without line feeds.
  // It throws VOKJEMException 572006 for an encoding other than base64 and
  // 572019 when the output bound does not fit a 32-bit length.
  VOKBuffer encodeDataUpdate(const VOKASNCBuffer& data) override;

  // encodeDataFinal returns the rest of the text, padded with "=".
  VOKBuffer encodeDataFinal() override;

  // getMaxOutputSize returns the room an Update of |n| bytes needs, the
  // room for the text of the bytes the engine still holds included. It
  // throws VOKJEMException 572006 for an encoding other than base64.
  size_t getMaxOutputSize(size_t n);

 private:
  JEMKRYAPI m_api;
  int m_encoding;
  uint64_t m_carry = 0;  // room kept for the text of the bytes the engine holds
  JEM_EVP_ENCODE_CTX* m_context;
  bool m_finished = false;
  bool m_started = false;  // the engine context has been initialised
};

#endif  // VOK_KRYJEM_JEMKRYENCODEALGORITHM_H
