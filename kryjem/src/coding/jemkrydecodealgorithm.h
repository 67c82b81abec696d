// jemkrydecodealgorithm.h: the provider's own base64 decoder (RFC 4648,
// standard alphabet, "=" padding); it uses no engine function.
#ifndef VOK_KRYJEM_JEMKRYDECODEALGORITHM_H
#define VOK_KRYJEM_JEMKRYDECODEALGORITHM_H

#include <cstdint>

#include "vokkrycodingalgorithm.h"

class JEMKRYAPI;

// JEMKRYDecodeAlgorithm decodes in one piece or in a stream of Updates,
// keeping its place in the current group of four characters across Updates.
// Line feeds and carriage returns are skipped anywhere; every other byte
// outside the alphabet and its padding is refused. Only Init resets the
// state, so a new text needs Init (or the one-shot). One object serves one
// caller at a time.
class JEMKRYDecodeAlgorithm : public VOKKRYDecodeAlgorithm {
 public:
  // JEMKRYDecodeAlgorithm neither uses nor keeps |api|. |encoding| 0 selects
  // base64; another value throws VOKJEMException 572006.
  JEMKRYDecodeAlgorithm(const JEMKRYAPI& api, int encoding);
  // The decoder needs no engine, so it can be made without a binding.
  explicit JEMKRYDecodeAlgorithm(int encoding);
  ~JEMKRYDecodeAlgorithm() override;
  JEMKRYDecodeAlgorithm(const JEMKRYDecodeAlgorithm&) = delete;
  JEMKRYDecodeAlgorithm& operator=(const JEMKRYDecodeAlgorithm&) = delete;

  bool isKindOf(const VOKString& name) const override;
  VOKString getInstanceName() const override;
  static VOKString getClassName();

  // decodeData returns the bytes of the whole text |data|: Init, Update and
  // Final.
  VOKBuffer decodeData(const VOKASNCBuffer& data) override;

  // decodeDataInit starts a new text.
  void decodeDataInit() override;

  // decodeDataUpdate returns the bytes that the characters of |data|
  // complete. It throws VOKJEMException 572019: with an empty text for a
  // byte outside the alphabet where none is allowed, with "Already reached
  // the end of input" for a character after the padding. The state is then
  // as the characters before the failing one left it.
  VOKBuffer decodeDataUpdate(const VOKASNCBuffer& data) override;

  // decodeDataFinal returns an empty buffer when the text ended on a group
  // boundary and throws VOKJEMException 572019 "Invalid length" otherwise.
  // It does not reset the state.
  VOKBuffer decodeDataFinal() override;

 private:
  int m_encoding;
  uint8_t m_previous = 0;  // the 6-bit value of the last character taken
  uint64_t m_position = 0; // place of the next character in its group, 0 to 3
  uint64_t m_padState = 0; // 0 no "=", 1 one "=" in the third place, 2 ended
};

#endif  // VOK_KRYJEM_JEMKRYDECODEALGORITHM_H
