// Fuzzes the provider's base64 decoder: the text is decoded in one piece and
// again streamed in pieces whose sizes the input's first bytes choose. Both
// must agree: the same bytes, or the same failure (code and text). A decoded
// text must also account for every character: three bytes per group of four
// alphabet-or-pad characters, less one per "=".
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "jemkrydecodealgorithm.h"
#include "vokexception.h"

namespace {

constexpr size_t kSeedBytes = 4;
constexpr unsigned kMaxPiece = 16;

struct Outcome {
  bool ok = false;
  int code = 0;
  std::string message;
  std::string bytes;
};

std::string textOf(const VOKBuffer& b) {
  return std::string(reinterpret_cast<const char*>(b.getValue()), b.getLength());
}

Outcome oneShot(const unsigned char* text, size_t n) {
  Outcome o;
  JEMKRYDecodeAlgorithm d(0);
  try {
    o.bytes = textOf(d.decodeData(VOKASNCBuffer(text, static_cast<unsigned>(n))));
    o.ok = true;
  } catch (const VOKException& e) {
    o.code = e.getCode();
    o.message = e.getMessage().c_str();
  }
  return o;
}

Outcome streamed(const unsigned char* text, size_t n, uint32_t seed) {
  Outcome o;
  JEMKRYDecodeAlgorithm d(0);
  d.decodeDataInit();
  try {
    for (size_t at = 0; at < n;) {
      seed = seed * 1103515245u + 12345u;
      size_t piece = (seed >> 16) % (kMaxPiece + 1);  // empty pieces too
      if (piece > n - at) piece = n - at;
      o.bytes += textOf(d.decodeDataUpdate(VOKASNCBuffer(text + at, static_cast<unsigned>(piece))));
      at += piece;
    }
    o.bytes += textOf(d.decodeDataFinal());
    o.ok = true;
  } catch (const VOKException& e) {
    o.code = e.getCode();
    o.message = e.getMessage().c_str();
    o.bytes.clear();
  }
  return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kSeedBytes || size > (1u << 20)) return 0;
  uint32_t seed = 0;
  std::memcpy(&seed, data, kSeedBytes);
  const unsigned char* text = data + kSeedBytes;
  const size_t n = size - kSeedBytes;

  const Outcome whole = oneShot(text, n);
  const Outcome pieces = streamed(text, n, seed);
  if (whole.ok != pieces.ok || whole.code != pieces.code || whole.message != pieces.message) abort();
  if (whole.bytes != pieces.bytes) abort();
  if (!whole.ok) {
    if (whole.code != 572019) abort();
    return 0;
  }
  size_t characters = 0;
  size_t pads = 0;
  for (size_t i = 0; i < n; ++i) {
    if (text[i] == '\n' || text[i] == '\r') continue;
    ++characters;
    if (text[i] == '=') ++pads;
  }
  if (characters % 4 != 0 || pads > 2 || whole.bytes.size() != characters / 4 * 3 - pads) abort();
  return 0;
}
