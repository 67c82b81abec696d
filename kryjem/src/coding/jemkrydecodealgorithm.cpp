// jemkrydecodealgorithm.cpp: base64 decoding, one table lookup per byte.
#include "jemkrydecodealgorithm.h"

#include <array>
#include <memory>

#include "vokexception.h"
#include "voktrace.h"

namespace {

const char kSourceFile[] = "./kryjem/src/jemkrydecodealgorithm";
constexpr unsigned int kComponent = 0x1000;
constexpr int kUnsupportedError = 572006;
constexpr int kDecodingError = 572019;
constexpr int kBase64 = 0;
constexpr uint8_t kNotBase64 = 99;
constexpr uint8_t kMaxValue = 63;
constexpr unsigned char kLineFeed = 0x0A;
constexpr unsigned char kCarriageReturn = 0x0D;
constexpr unsigned char kPad = '=';
constexpr char kEndOfInput[] = "Already reached the end of input";

enum PadState : uint64_t { kNoPad = 0, kOnePad = 1, kEnded = 2 };

#define DECODE_TRACE_SCOPE(name) VOKTraceScope traceScope_(kComponent, kSourceFile, __LINE__, name)

constexpr std::array<uint8_t, 256> makeTable() {
  std::array<uint8_t, 256> t{};
  for (auto& v : t) v = kNotBase64;
  for (int i = 0; i < 26; ++i) {
    t['A' + i] = static_cast<uint8_t>(i);
    t['a' + i] = static_cast<uint8_t>(26 + i);
  }
  for (int i = 0; i < 10; ++i) t['0' + i] = static_cast<uint8_t>(52 + i);
  t['+'] = 62;
  t['/'] = 63;
  return t;
}

// Indexed by the unsigned byte, so bytes 0x80 to 0xFF read their own entry.
constexpr std::array<uint8_t, 256> kTable = makeTable();

// decodeGroups decodes the whole groups of four alphabet characters at the
// start of the |n| characters at |in| into |out| (three bytes per group)
// and returns how many characters it took; it stops at the first group
// holding anything else. |*last| receives the last value taken.
unsigned int decodeGroups(const unsigned char* in, unsigned int n, unsigned char* out, uint8_t* last) {
  unsigned int i = 0;
  uint8_t d = *last;
  for (; n - i >= 4; i += 4, out += 3) {
    const uint8_t a = kTable[in[i]], b = kTable[in[i + 1]], c = kTable[in[i + 2]];
    const uint8_t v = kTable[in[i + 3]];
    if ((a | b | c | v) > kMaxValue) break;
    out[0] = static_cast<unsigned char>((a << 2) | (b >> 4));
    out[1] = static_cast<unsigned char>((b << 4) | (c >> 2));
    out[2] = static_cast<unsigned char>((c << 6) | v);
    d = v;
  }
  *last = d;
  return i;
}

[[noreturn]] void fail(int line, const char* text) {
  throw VOKJEMException(kSourceFile, line, kDecodingError, VOKString(text));
}

}  // namespace

JEMKRYDecodeAlgorithm::JEMKRYDecodeAlgorithm(const JEMKRYAPI& /*api*/, int encoding)
    : JEMKRYDecodeAlgorithm(encoding) {}

JEMKRYDecodeAlgorithm::JEMKRYDecodeAlgorithm(int encoding) : m_encoding(encoding) {
  DECODE_TRACE_SCOPE("JEMKRYDecodeAlgorithm::ctor");
  if (m_encoding != kBase64) throw VOKJEMException(kSourceFile, __LINE__, kUnsupportedError, VOKString());
}

JEMKRYDecodeAlgorithm::~JEMKRYDecodeAlgorithm() {
  DECODE_TRACE_SCOPE("JEMKRYDecodeAlgorithm::dtor");
}

bool JEMKRYDecodeAlgorithm::isKindOf(const VOKString& name) const {
  return name == getClassName() || VOKKRYDecodeAlgorithm::isKindOf(name);
}

VOKString JEMKRYDecodeAlgorithm::getInstanceName() const { return getClassName(); }

VOKString JEMKRYDecodeAlgorithm::getClassName() { return VOKString("JEMKRYDecodeAlgorithm"); }

VOKBuffer JEMKRYDecodeAlgorithm::decodeData(const VOKASNCBuffer& data) {
  DECODE_TRACE_SCOPE("JEMKRYDecodeAlgorithm::decodeData");
  decodeDataInit();
  VOKBuffer bytes = decodeDataUpdate(data);
  VOKBuffer rest = decodeDataFinal();
  if (bytes.get().append(rest.view()) != 0) fail(__LINE__, "");
  return bytes;
}

void JEMKRYDecodeAlgorithm::decodeDataInit() {
  DECODE_TRACE_SCOPE("JEMKRYDecodeAlgorithm::decodeDataInit");
  m_previous = 0;
  m_position = 0;
  m_padState = kNoPad;
}

VOKBuffer JEMKRYDecodeAlgorithm::decodeDataUpdate(const VOKASNCBuffer& data) {
  DECODE_TRACE_SCOPE("JEMKRYDecodeAlgorithm::decodeDataUpdate");
  // Three bytes per whole group, and up to three for a group begun in an
  // earlier Update; at most 3 * 2^30 + 3, which fits a buffer length.
  const uint64_t capacity = static_cast<uint64_t>(data.length) / 4 * 3 + 3;
  auto out = std::make_unique<VOKASNBuffer>(static_cast<unsigned int>(capacity), VOKASN_ORDINARY);
  unsigned char* w = out->data;
  const unsigned char* in = data.data;
  for (unsigned int i = 0; i < data.length; ++i) {
    // Whole groups of four alphabet characters at a group boundary take the
    // fast way; anything else (a line break, padding, a refused byte, a
    // group split over Updates) goes through the steps below one by one.
    if (m_position == 0 && m_padState == kNoPad) {
      const unsigned int taken = decodeGroups(in + i, data.length - i, w, &m_previous);
      w += taken / 4 * 3;
      i += taken;
    }
    if (i == data.length) break;
    const unsigned char c = in[i];
    if (c == kLineFeed || c == kCarriageReturn) continue;
    const uint8_t v = kTable[c];
    const uint8_t p = m_previous;
    switch (m_position) {
      case 0:
        if (m_padState != kNoPad) fail(__LINE__, kEndOfInput);
        if (v > kMaxValue) fail(__LINE__, "");
        break;
      case 1:
        if (m_padState != kNoPad) fail(__LINE__, kEndOfInput);
        if (v > kMaxValue) fail(__LINE__, "");
        *w++ = static_cast<unsigned char>((p << 2) | (v >> 4));
        break;
      case 2:
        if (m_padState != kNoPad) fail(__LINE__, kEndOfInput);
        if (v <= kMaxValue) {
          *w++ = static_cast<unsigned char>((p << 4) | (v >> 2));
        } else if (c == kPad) {
          m_padState = kOnePad;
        } else {
          fail(__LINE__, "");
        }
        break;
      default:
        if (m_padState == kEnded) fail(__LINE__, kEndOfInput);
        if (v <= kMaxValue) {
          if (m_padState == kOnePad) fail(__LINE__, kEndOfInput);
          *w++ = static_cast<unsigned char>((p << 6) | v);
        } else if (c == kPad) {
          m_padState = kEnded;
        } else {
          fail(__LINE__, "");
        }
        break;
    }
    m_previous = v;
    m_position = (m_position + 1) % 4;
  }
  out->length = static_cast<unsigned int>(w - out->data);
  return VOKBuffer(std::move(out));
}

VOKBuffer JEMKRYDecodeAlgorithm::decodeDataFinal() {
  DECODE_TRACE_SCOPE("JEMKRYDecodeAlgorithm::decodeDataFinal");
  if (m_position != 0) fail(__LINE__, "Invalid length");
  return VOKBuffer();
}
