// base64.cpp: base64 (RFC 4648) in 64-character lines. Written here rather
// than taken from libcrypto, whose encoder and decoder both write bytes past
// the count they report.
#include "core.h"
#include "base64_lines.h"

#include <climits>
#include <cstring>
#include <new>

namespace {

constexpr int kLineInput = jem::kB64LineInput;
constexpr int kLineChars = jem::kB64LineChars;

}  // namespace

struct jem_encode_ctx_st {
  // Encoding: input bytes short of a whole line.
  unsigned char pending[kLineInput];
  int pendingLen = 0;
  // Decoding: the 6-bit values of an incomplete group of four characters,
  // the '=' seen in it, and whether the text has ended.
  unsigned char group[4];
  int groupLen = 0;
  int padding = 0;
  bool ended = false;
};

namespace jem {
namespace {

// b64_value maps a character to its 6-bit value, or -1 when it is not in
// the alphabet, by arithmetic alone (the text may encode a key). Each term
// adds its offset exactly when |c| lies in the term's range: (lo - c) & (c -
// hi) is negative only for lo < c < hi.
inline int b64_value(unsigned char ch) {
  const int c = ch;
  int v = -1;
  v += (((0x40 - c) & (c - 0x5b)) >> 8) & (c - 64);  // 'A'..'Z' -> 0..25
  v += (((0x60 - c) & (c - 0x7b)) >> 8) & (c - 70);  // 'a'..'z' -> 26..51
  v += (((0x2f - c) & (c - 0x3a)) >> 8) & (c + 5);   // '0'..'9' -> 52..61
  v += (((0x2a - c) & (c - 0x2c)) >> 8) & 63;        // '+' -> 62
  v += (((0x2e - c) & (c - 0x30)) >> 8) & 64;        // '/' -> 63
  return v;
}

inline bool is_space(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace
}  // namespace jem

using jem::err_fail;

extern "C" {

JEM_EXPORT JEM_EVP_ENCODE_CTX* JEM_EVP_ENCODE_CTX_new(JEM_CTX* ctx) {
  JEM_SCRIPTED("JEM_EVP_ENCODE_CTX_new", s) { return nullptr; }
  auto* e = new (std::nothrow) JEM_EVP_ENCODE_CTX();
  if (e == nullptr) {
    err_fail(jem::kReasonOutOfMemory, "JEM_EVP_ENCODE_CTX_new", nullptr);
    return nullptr;
  }
  return e;
}

JEM_EXPORT int JEM_EVP_ENCODE_CTX_free(JEM_CTX* ctx, JEM_EVP_ENCODE_CTX* e) {
  JEM_SCRIPTED("JEM_EVP_ENCODE_CTX_free", s) { return static_cast<int>(s.ret); }
  if (e == nullptr) return 1;
  jem::cleanse(e, sizeof *e);
  delete e;
  return 1;
}

JEM_EXPORT int JEM_EVP_EncodeInit(JEM_CTX* ctx, JEM_EVP_ENCODE_CTX* e) {
  JEM_SCRIPTED("JEM_EVP_EncodeInit", s) { return static_cast<int>(s.ret); }
  if (e == nullptr) {
    err_fail(jem::kReasonNullArgument, "JEM_EVP_EncodeInit", nullptr);
    return 0;
  }
  jem::cleanse(e->pending, sizeof e->pending);
  e->pendingLen = 0;
  return 1;
}

JEM_EXPORT int JEM_EVP_EncodeUpdate(JEM_CTX* ctx, JEM_EVP_ENCODE_CTX* e,
                                    unsigned char* out, int* outLen,
                                    const unsigned char* in, int inLen) {
  JEM_SCRIPTED("JEM_EVP_EncodeUpdate", s) {
    jem::script_out(s, outLen);
    return static_cast<int>(s.ret);
  }
  if (outLen != nullptr) *outLen = 0;
  if (e == nullptr || outLen == nullptr || inLen < 0 ||
      (in == nullptr && inLen != 0)) {
    err_fail(jem::kReasonNullArgument, "JEM_EVP_EncodeUpdate", nullptr);
    return 0;
  }
  // In 64 bits: with bytes pending, an input near INT_MAX would wrap the
  // sum and pass for a short one.
  const long long available = static_cast<long long>(e->pendingLen) + inLen;
  if (available < kLineInput) {
    if (inLen > 0) std::memcpy(e->pending + e->pendingLen, in, static_cast<size_t>(inLen));
    e->pendingLen += inLen;
    return 1;
  }
  if (out == nullptr) {
    err_fail(jem::kReasonNullArgument, "JEM_EVP_EncodeUpdate", "null output");
    return 0;
  }
  // The count is an int: refuse, before writing anything, input whose lines
  // would not fit it.
  const long long lines = available / kLineInput;
  if (lines * (kLineChars + 1) > INT_MAX) {
    err_fail(jem::kReasonInvalidArgument, "JEM_EVP_EncodeUpdate", "output too long");
    return 0;
  }
  long total = 0;
  if (e->pendingLen != 0) {
    int take = kLineInput - e->pendingLen;
    std::memcpy(e->pending + e->pendingLen, in, static_cast<size_t>(take));
    in += take;
    inLen -= take;
    jem::b64_encode_lines(out, e->pending, 1);
    total += kLineChars + 1;
    e->pendingLen = 0;
  }
  const int whole = inLen / kLineInput;
  jem::b64_encode_lines(out + total, in, static_cast<size_t>(whole));
  total += static_cast<long>(whole) * (kLineChars + 1);
  in += static_cast<size_t>(whole) * kLineInput;
  inLen -= whole * kLineInput;
  if (inLen != 0) std::memcpy(e->pending, in, static_cast<size_t>(inLen));
  e->pendingLen = inLen;
  *outLen = static_cast<int>(total);
  return 1;
}

JEM_EXPORT long long JEM_EVP_EncodeMaxOutput(JEM_CTX* ctx, const JEM_EVP_ENCODE_CTX* e,
                                            long long inLen) {
  if (e == nullptr) return -1;
  if (inLen < 0) return e->pendingLen == 0 ? 0 : (e->pendingLen + 2) / 3 * 4 + 1;
  return (e->pendingLen + inLen) / kLineInput * (kLineChars + 1);
}

JEM_EXPORT int JEM_EVP_EncodeFinal(JEM_CTX* ctx, JEM_EVP_ENCODE_CTX* e,
                                   unsigned char* out, int* outLen) {
  JEM_SCRIPTED("JEM_EVP_EncodeFinal", s) {
    jem::script_out(s, outLen);
    return static_cast<int>(s.ret);
  }
  if (outLen != nullptr) *outLen = 0;
  if (e == nullptr || outLen == nullptr || (out == nullptr && e->pendingLen != 0)) {
    err_fail(jem::kReasonNullArgument, "JEM_EVP_EncodeFinal", nullptr);
    return 0;
  }
  if (e->pendingLen == 0) return 1;
  int n = jem::b64_encode_block(out, e->pending, e->pendingLen);
  out[n++] = '\n';
  jem::cleanse(e->pending, sizeof e->pending);
  e->pendingLen = 0;
  *outLen = n;
  return 1;
}

JEM_EXPORT int JEM_EVP_DecodeInit(JEM_CTX* ctx, JEM_EVP_ENCODE_CTX* e) {
  JEM_SCRIPTED("JEM_EVP_DecodeInit", s) { return static_cast<int>(s.ret); }
  if (e == nullptr) {
    err_fail(jem::kReasonNullArgument, "JEM_EVP_DecodeInit", nullptr);
    return 0;
  }
  jem::cleanse(e->group, sizeof e->group);
  e->groupLen = 0;
  e->padding = 0;
  e->ended = false;
  return 1;
}

JEM_EXPORT int JEM_EVP_DecodeUpdate(JEM_CTX* ctx, JEM_EVP_ENCODE_CTX* e,
                                    unsigned char* out, int* outLen,
                                    const unsigned char* in, int inLen) {
  JEM_SCRIPTED("JEM_EVP_DecodeUpdate", s) {
    jem::script_out(s, outLen);
    return static_cast<int>(s.ret);
  }
  constexpr const char* kFunc = "JEM_EVP_DecodeUpdate";
  if (outLen != nullptr) *outLen = 0;
  if (e == nullptr || outLen == nullptr || out == nullptr || inLen < 0 ||
      (in == nullptr && inLen != 0)) {
    err_fail(jem::kReasonNullArgument, kFunc, nullptr);
    return -1;
  }
  int n = 0;
  for (int i = 0; i < inLen; ++i) {
    // Between groups, the runs of whole groups (the bulk of any text) are
    // decoded many characters at a time; this loop reads only what stops a
    // run: padding, a group split by a line break, a fault, a short end.
    if (e->groupLen == 0 && e->padding == 0 && !e->ended && inLen - i >= 4) {
      size_t wrote = 0;
      i += static_cast<int>(jem::b64_decode_run(out + n, in + i, static_cast<size_t>(inLen - i), &wrote));
      n += static_cast<int>(wrote);
      if (i == inLen) break;
    }
    const unsigned char ch = in[i];
    if (jem::is_space(ch)) continue;
    if (e->ended) {
      err_fail(jem::kReasonInvalidArgument, kFunc, "data after the end of the text");
      *outLen = n;  // what was decoded before the fault
      return -1;
    }
    if (ch == '=') {
      // Padding completes a group of two or three characters.
      if (e->groupLen + e->padding < 2) {
        err_fail(jem::kReasonInvalidArgument, kFunc, "misplaced '='");
        *outLen = n;  // what was decoded before the fault
        return -1;
      }
      ++e->padding;
    } else {
      const int v = jem::b64_value(ch);
      if (v < 0 || e->padding != 0) {
        err_fail(jem::kReasonInvalidArgument, kFunc, "not base64");
        *outLen = n;  // what was decoded before the fault
        return -1;
      }
      e->group[e->groupLen++] = static_cast<unsigned char>(v);
    }
    if (e->groupLen + e->padding < 4) continue;
    const unsigned w = (unsigned{e->group[0]} << 18) | (unsigned{e->group[1]} << 12) |
                       (e->groupLen > 2 ? unsigned{e->group[2]} << 6 : 0u) |
                       (e->groupLen > 3 ? unsigned{e->group[3]} : 0u);
    out[n++] = static_cast<unsigned char>(w >> 16);
    if (e->groupLen > 2) out[n++] = static_cast<unsigned char>(w >> 8);
    if (e->groupLen > 3) out[n++] = static_cast<unsigned char>(w);
    e->ended = e->padding != 0;
    e->groupLen = 0;
    e->padding = 0;
    jem::cleanse(e->group, sizeof e->group);
  }
  *outLen = n;
  return e->ended ? 0 : 1;
}

JEM_EXPORT int JEM_EVP_DecodeFinal(JEM_CTX* ctx, JEM_EVP_ENCODE_CTX* e,
                                   unsigned char* out, int* outLen) {
  JEM_SCRIPTED("JEM_EVP_DecodeFinal", s) {
    jem::script_out(s, outLen);
    return static_cast<int>(s.ret);
  }
  if (outLen != nullptr) *outLen = 0;
  if (e == nullptr || outLen == nullptr) {
    err_fail(jem::kReasonNullArgument, "JEM_EVP_DecodeFinal", nullptr);
    return -1;
  }
  if (e->groupLen != 0 || e->padding != 0) {
    err_fail(jem::kReasonInvalidArgument, "JEM_EVP_DecodeFinal", "incomplete base64");
    return -1;
  }
  return 1;
}

}  // extern "C"
