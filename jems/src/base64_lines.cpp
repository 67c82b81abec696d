// base64_lines.cpp: base64 encoding of whole 48-byte lines and of the last,
// shorter one. Both forms map 6-bit values to characters by arithmetic on
// range masks, never by a table indexed by the data.
#include "base64_lines.h"

#include <immintrin.h>

#include "pq/cpu.h"

namespace jem {
namespace {

constexpr unsigned char kLineFeed = '\n';

// b64_char maps a 6-bit value to its character by arithmetic alone.
inline unsigned char b64_char(unsigned v) {
  int x = static_cast<int>(v);
  int diff = 'A';
  diff += ((25 - x) >> 8) & ('a' - 26 - 'A');           // 26..51 -> 'a'..'z'
  diff -= ((51 - x) >> 8) & ('a' - 26 - ('0' - 52));    // 52..61 -> '0'..'9'
  diff -= ((61 - x) >> 8) & (('0' - 52) - ('+' - 62));  // 62 -> '+'
  diff += ((62 - x) >> 8) & (('/' - 63) - ('+' - 62));  // 63 -> '/'
  return static_cast<unsigned char>(x + diff);
}

// b64_char_byte is b64_char in 8-bit arithmetic, so that a loop of it runs
// as vector code: each mask is 0xff exactly when |x| (0..63) reaches 26, 52,
// 62 or 63, taken from the top bit of a byte sum.
inline unsigned char b64_char_byte(unsigned char x) {
  const auto at_least = [x](unsigned char bound) {
    return static_cast<unsigned char>(-static_cast<unsigned char>(static_cast<unsigned char>(x + 128 - bound) >> 7));
  };
  unsigned char diff = 'A';
  diff = static_cast<unsigned char>(diff + (at_least(26) & ('a' - 26 - 'A')));
  diff = static_cast<unsigned char>(diff - (at_least(52) & ('a' - 26 - ('0' - 52))));
  diff = static_cast<unsigned char>(diff - (at_least(62) & (('0' - 52) - ('+' - 62))));
  diff = static_cast<unsigned char>(diff + (at_least(63) & (('/' - 63) - ('+' - 62))));
  return static_cast<unsigned char>(x + diff);
}

bool use_avx2() {
  static const bool avx2 = pq::cpu_has_avx2();
  return avx2;
}

// ---- 256-bit vectors ----------------------------------------------------------
// A register holds 24 input bytes, 12 per 128-bit lane. The byte shuffle
// (in-register, its pattern fixed) puts each group of three bytes a, b, c
// into a 32-bit word as the bytes b, a, c, b; two multiplies on 16-bit
// halves then move the four 6-bit fields to the four bytes of the word, in
// text order.

[[gnu::target("avx2"), gnu::always_inline]] inline __m256i six_bit_fields(__m256i w) {
  // a>>2 sits in bits 10..15 of the low half, (b&15)<<2 | c>>6 in bits 6..11
  // of the high half: shifted down by 10 and 6 (the high half of a multiply
  // by 2^6 and 2^10).
  const __m256i hi = _mm256_mulhi_epu16(_mm256_and_si256(w, _mm256_set1_epi32(0x0fc0fc00)),
                                        _mm256_set1_epi32(0x04000040));
  // (a&3)<<4 | b>>4 sits in bits 4..9 of the low half, c&63 in bits 0..5 of
  // the high half: shifted up by 4 and 8.
  const __m256i lo = _mm256_mullo_epi16(_mm256_and_si256(w, _mm256_set1_epi32(0x003f03f0)),
                                        _mm256_set1_epi32(0x01000010));
  return _mm256_or_si256(hi, lo);
}

// The offset from a 6-bit value to its character changes at 26, 52, 62 and
// 63; each compare gives a mask of the values past one of them.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i b64_chars(__m256i v) {
  const __m256i past25 = _mm256_cmpgt_epi8(v, _mm256_set1_epi8(25));
  const __m256i past51 = _mm256_cmpgt_epi8(v, _mm256_set1_epi8(51));
  const __m256i past61 = _mm256_cmpgt_epi8(v, _mm256_set1_epi8(61));
  const __m256i past62 = _mm256_cmpgt_epi8(v, _mm256_set1_epi8(62));
  __m256i diff = _mm256_set1_epi8('A');
  diff = _mm256_add_epi8(diff, _mm256_and_si256(past25, _mm256_set1_epi8('a' - 26 - 'A')));
  diff = _mm256_sub_epi8(diff, _mm256_and_si256(past51, _mm256_set1_epi8('a' - 26 - ('0' - 52))));
  diff = _mm256_sub_epi8(diff, _mm256_and_si256(past61, _mm256_set1_epi8(('0' - 52) - ('+' - 62))));
  diff = _mm256_add_epi8(diff, _mm256_and_si256(past62, _mm256_set1_epi8(('/' - 63) - ('+' - 62))));
  return _mm256_add_epi8(v, diff);
}

// load_lanes loads 16 bytes at |lo| into the low lane and 16 at |hi| into the
// high lane.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i load_lanes(const unsigned char* lo,
                                                                       const unsigned char* hi) {
  const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lo));
  const __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hi));
  return _mm256_inserti128_si256(_mm256_castsi128_si256(l), h, 1);
}

}  // namespace

[[gnu::target("avx2")]] void b64_encode_lines_avx2(unsigned char* out, const unsigned char* in, size_t lines) {
  // The first half of a line is loaded from bytes 0 and 12 and uses bytes
  // 0..11 of each lane; the second from bytes 20 and 32, using bytes 4..15,
  // so that no load reaches past the line's 48 bytes.
  const __m256i front = _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10,  //
                                         1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10);
  const __m256i back = _mm256_add_epi8(front, _mm256_set1_epi8(4));
  for (size_t i = 0; i < lines; ++i, in += kB64LineInput, out += kB64LineChars + 1) {
    const __m256i a = _mm256_shuffle_epi8(load_lanes(in, in + 12), front);
    const __m256i b = _mm256_shuffle_epi8(load_lanes(in + 20, in + 32), back);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), b64_chars(six_bit_fields(a)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), b64_chars(six_bit_fields(b)));
    out[kB64LineChars] = kLineFeed;
  }
}

// The whole groups are first split into 6-bit values and then mapped, in two
// loops without branches that the compiler turns into vector code; only the
// length decides the last group's form. The values are the text the caller
// gets back, so they are not wiped.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("tree-vectorize")))
#endif
int b64_encode_block(unsigned char* out, const unsigned char* in, int n) {
  const int whole = n / 3;
  unsigned char values[kB64LineChars];
  for (int g = 0; g < whole; ++g) {
    const unsigned b0 = in[3 * g], b1 = in[3 * g + 1], b2 = in[3 * g + 2];
    values[4 * g] = static_cast<unsigned char>(b0 >> 2);
    values[4 * g + 1] = static_cast<unsigned char>(((b0 & 3) << 4) | (b1 >> 4));
    values[4 * g + 2] = static_cast<unsigned char>(((b1 & 15) << 2) | (b2 >> 6));
    values[4 * g + 3] = static_cast<unsigned char>(b2 & 63);
  }
  const int chars = 4 * whole;
  for (int i = 0; i < chars; ++i) out[i] = b64_char_byte(values[i]);
  int o = chars;
  const int rest = n - 3 * whole;
  if (rest != 0) {
    const unsigned b0 = in[3 * whole];
    const unsigned b1 = rest > 1 ? in[3 * whole + 1] : 0;
    const unsigned w = (b0 << 16) | (b1 << 8);
    out[o++] = b64_char(w >> 18);
    out[o++] = b64_char((w >> 12) & 63);
    out[o++] = rest > 1 ? b64_char((w >> 6) & 63) : '=';
    out[o++] = '=';
  }
  return o;
}

void b64_encode_lines_portable(unsigned char* out, const unsigned char* in, size_t lines) {
  for (size_t i = 0; i < lines; ++i, in += kB64LineInput, out += kB64LineChars + 1) {
    b64_encode_block(out, in, kB64LineInput);
    out[kB64LineChars] = kLineFeed;
  }
}

void b64_encode_lines(unsigned char* out, const unsigned char* in, size_t lines) {
  if (use_avx2())
    b64_encode_lines_avx2(out, in, lines);
  else
    b64_encode_lines_portable(out, in, lines);
}

}  // namespace jem
