// base64_lines.cpp: base64 encoding of whole 48-byte lines and of the last,
// shorter one, and decoding of runs of whole groups. Every form maps between
// 6-bit values and characters by arithmetic on range masks, never by a table
// indexed by the data.
#include "base64_lines.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>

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

// b64_value_byte maps a character to its 6-bit value, or to 0xff when it is
// not in the alphabet, in 8-bit arithmetic, so that a loop of it runs as
// vector code. Each mask is 0xff exactly when |c| lies in one range.
inline unsigned char b64_value_byte(unsigned char c) {
  const auto within = [c](unsigned char first, unsigned char count) {
    return static_cast<unsigned char>(-static_cast<unsigned char>(static_cast<unsigned char>(c - first) < count));
  };
  const unsigned char upper = within('A', 26), lower = within('a', 26), digit = within('0', 10);
  const unsigned char plus = within('+', 1), slash = within('/', 1);
  const unsigned char v = static_cast<unsigned char>((upper & (c - 'A')) | (lower & (c - 'a' + 26)) |
                                                     (digit & (c - '0' + 52)) | (plus & 62) | (slash & 63));
  return static_cast<unsigned char>(v | ~(upper | lower | digit | plus | slash));
}

constexpr unsigned char kNotInAlphabet = 0x80;  // set in every value b64_value_byte refuses

inline bool is_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// pack_group writes the three bytes of the four 6-bit values at |v|.
inline void pack_group(unsigned char* out, const unsigned char* v) {
  const unsigned w = (unsigned{v[0]} << 18) | (unsigned{v[1]} << 12) | (unsigned{v[2]} << 6) | unsigned{v[3]};
  out[0] = static_cast<unsigned char>(w >> 16);
  out[1] = static_cast<unsigned char>(w >> 8);
  out[2] = static_cast<unsigned char>(w);
}

// Characters mapped at a time by the portable form: one 128-bit vector of
// the x86-64 baseline, and few enough that a run ending early (at a line
// feed) wastes little.
constexpr size_t kPortableChunk = 16;

// values_chunk maps |count| (a multiple of 4, at most kPortableChunk)
// characters and returns the number of leading groups that are all in the
// alphabet. The full chunk has a fixed bound, so the compiler turns its loop
// into vector code.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("tree-vectorize")))
#endif
size_t values_chunk(unsigned char* v, const unsigned char* in, size_t count) {
  unsigned char refused = 0;
  if (count == kPortableChunk) {
    for (size_t k = 0; k < kPortableChunk; ++k) {
      v[k] = b64_value_byte(in[k]);
      refused |= v[k];
    }
  } else {
    for (size_t k = 0; k < count; ++k) {
      v[k] = b64_value_byte(in[k]);
      refused |= v[k];
    }
  }
  if ((refused & kNotInAlphabet) == 0) return count / 4;
  size_t groups = 0;
  while ((static_cast<unsigned char>(v[4 * groups] | v[4 * groups + 1] | v[4 * groups + 2] | v[4 * groups + 3]) &
          kNotInAlphabet) == 0)
    ++groups;
  return groups;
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

// b64_values maps 32 characters to their 6-bit values (anything for a
// character outside the alphabet) and sets |*refused| to a bit mask of the
// characters outside it.
// within is 0xff in each byte of |c| from |first| to |last|; the ranges lie
// below 0x80, so the bytes above, negative as signed bytes, fall outside.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i within(__m256i c, char first, char last) {
  return _mm256_and_si256(_mm256_cmpgt_epi8(c, _mm256_set1_epi8(static_cast<char>(first - 1))),
                          _mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(last + 1)), c));
}

[[gnu::target("avx2"), gnu::always_inline]] inline __m256i b64_values(__m256i c, unsigned* refused) {
  const __m256i upper = within(c, 'A', 'Z');
  const __m256i lower = within(c, 'a', 'z');
  const __m256i digit = within(c, '0', '9');
  const __m256i plus = _mm256_cmpeq_epi8(c, _mm256_set1_epi8('+'));
  const __m256i slash = _mm256_cmpeq_epi8(c, _mm256_set1_epi8('/'));
  const __m256i valid = _mm256_or_si256(_mm256_or_si256(upper, lower), _mm256_or_si256(digit, _mm256_or_si256(plus, slash)));
  *refused = ~static_cast<unsigned>(_mm256_movemask_epi8(valid));
  __m256i offset = _mm256_and_si256(upper, _mm256_set1_epi8(-'A'));
  offset = _mm256_or_si256(offset, _mm256_and_si256(lower, _mm256_set1_epi8(26 - 'a')));
  offset = _mm256_or_si256(offset, _mm256_and_si256(digit, _mm256_set1_epi8(52 - '0')));
  offset = _mm256_or_si256(offset, _mm256_and_si256(plus, _mm256_set1_epi8(62 - '+')));
  offset = _mm256_or_si256(offset, _mm256_and_si256(slash, _mm256_set1_epi8(63 - '/')));
  return _mm256_add_epi8(c, offset);
}

// b64_pack joins each four 6-bit values into their three bytes: two
// multiply-adds build the 24-bit word of each group, a byte shuffle puts
// each word's bytes in text order at the front of its lane, and a dword
// permutation closes the gap between the lanes. The 24 bytes come first.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i b64_pack(__m256i v) {
  const __m256i pairs = _mm256_maddubs_epi16(v, _mm256_set1_epi32(0x01400140));   // a << 6 | b
  const __m256i words = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));  // ab << 12 | cd
  const __m256i order = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1,  //
                                         2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  const __m256i lanes = _mm256_shuffle_epi8(words, order);
  return _mm256_permutevar8x32_epi32(lanes, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
}

}  // namespace

size_t b64_decode_run_portable(unsigned char* out, const unsigned char* in, size_t n, size_t* written) {
  size_t i = 0, w = 0;
  unsigned char v[kPortableChunk];
  while (n - i >= 4) {
    const size_t count = std::min(kPortableChunk, (n - i) & ~size_t{3});
    const size_t groups = values_chunk(v, in + i, count);
    for (size_t g = 0; g < groups; ++g) pack_group(out + w + 3 * g, v + 4 * g);
    i += 4 * groups;
    w += 3 * groups;
    if (4 * groups == count) continue;
    // A line break between two groups changes nothing; anything else is for
    // the caller to read.
    if (!is_space(in[i])) break;
    ++i;
  }
  *written = w;
  return i;
}

[[gnu::target("avx2")]] size_t b64_decode_run_avx2(unsigned char* out, const unsigned char* in, size_t n,
                                                   size_t* written) {
  constexpr size_t kBlock = 32;
  constexpr size_t kBlockOut = 24;
  size_t i = 0, w = 0;
  while (n - i >= kBlock) {
    // Line feeds end most lines on a block's boundary: step over them before
    // a block is spent on finding them.
    if (is_space(in[i])) {
      ++i;
      continue;
    }
    unsigned refused = 0;
    const __m256i bytes = b64_pack(b64_values(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i)), &refused));
    if (refused == 0) {
      // Two stores of exactly the 24 bytes: nothing past them is written.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + w), _mm256_castsi256_si128(bytes));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + w + 16), _mm256_extracti128_si256(bytes, 1));
      i += kBlock;
      w += kBlockOut;
      continue;
    }
    const unsigned first = static_cast<unsigned>(__builtin_ctz(refused));
    const size_t groups = first / 4;
    if (groups != 0) {
      unsigned char block[kBlock];
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(block), bytes);
      std::memcpy(out + w, block, 3 * groups);
    }
    i += 4 * groups;
    w += 3 * groups;
    // The run stops unless the first character refused opens a group and
    // is a break.
    if (!is_space(in[i])) {
      *written = w;
      return i;
    }
    ++i;
  }
  size_t tail = 0;
  i += b64_decode_run_portable(out + w, in + i, n - i, &tail);
  *written = w + tail;
  return i;
}

size_t b64_decode_run(unsigned char* out, const unsigned char* in, size_t n, size_t* written) {
  return use_avx2() ? b64_decode_run_avx2(out, in, n, written) : b64_decode_run_portable(out, in, n, written);
}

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
