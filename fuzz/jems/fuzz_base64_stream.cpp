// Base64 decoding in random pieces against the same text decoded in one
// call: results, bytes and counts agree, and no call writes past the room the
// interface promises ((inLen + 3) / 4 * 3 per Update; every buffer is
// allocated to exactly that size, so AddressSanitizer sees any byte beyond).
// Whatever decodes is encoded again, in pieces too, and must decode back.
#include "fuzz_engine.h"

using namespace vokfuzz;

namespace {

struct Decoded {
  int update = 1;  // the last Update's result
  int final = 1;   // the Final's result (not run after a failed Update)
  Bytes out;
};

// decode feeds |text| in pieces whose sizes come from |cuts| (one piece when
// it is empty) and stops at the first failure, as a caller does.
Decoded decode(JEM_CTX* ctx, JEM_EVP_ENCODE_CTX* e, const Bytes& text, const Bytes& cuts) {
  Decoded d;
  check(JEM_EVP_DecodeInit(ctx, e) == 1);
  size_t off = 0, cut = 0;
  while (off < text.size()) {
    size_t piece = cuts.empty() ? text.size() : 1 + cuts[cut++ % cuts.size()] % 70;
    if (piece > text.size() - off) piece = text.size() - off;
    Bytes room((piece + 3) / 4 * 3);
    int n = -1;
    d.update = JEM_EVP_DecodeUpdate(ctx, e, room.data(), &n, text.data() + off, static_cast<int>(piece));
    check(d.update >= -1 && d.update <= 1);
    check(n >= 0 && static_cast<size_t>(n) <= room.size());
    d.out.insert(d.out.end(), room.begin(), room.begin() + n);
    off += piece;
    if (d.update < 0) return d;
  }
  int f = -1;
  d.final = JEM_EVP_DecodeFinal(ctx, e, nullptr, &f);
  check(f == 0);
  return d;
}

Bytes encode(JEM_CTX* ctx, JEM_EVP_ENCODE_CTX* e, const Bytes& in, const Bytes& cuts) {
  Bytes text;
  check(JEM_EVP_EncodeInit(ctx, e) == 1);
  size_t pending = 0, off = 0, cut = 0;
  while (off < in.size()) {
    size_t piece = 1 + cuts[cut++ % cuts.size()] % 100;
    if (piece > in.size() - off) piece = in.size() - off;
    Bytes room((pending + piece) / 48 * 65 + 1);
    int n = -1;
    check(JEM_EVP_EncodeUpdate(ctx, e, room.data(), &n, in.data() + off, static_cast<int>(piece)) == 1);
    check(n >= 0 && static_cast<size_t>(n) < room.size());
    text.insert(text.end(), room.begin(), room.begin() + n);
    pending = (pending + piece) % 48;
    off += piece;
  }
  Bytes last(65);
  int n = -1;
  check(JEM_EVP_EncodeFinal(ctx, e, last.data(), &n) == 1);
  check(n >= 0 && n <= 65);
  text.insert(text.end(), last.begin(), last.begin() + n);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  JEM_CTX* ctx = engine();
  Input in(data, size);
  Bytes cuts = in.bytes(in.byte() % 16);
  Bytes text = in.rest();
  if (text.size() > (1u << 16)) return 0;
  JEM_EVP_ENCODE_CTX* e = JEM_EVP_ENCODE_CTX_new(ctx);
  check(e != nullptr);

  Decoded whole = decode(ctx, e, text, {});
  Decoded pieces = decode(ctx, e, text, cuts);
  // Where the text is cut never changes what it decodes to.
  check(whole.update == pieces.update);
  check(whole.update < 0 || whole.final == pieces.final);
  check(whole.out == pieces.out);
  if (whole.update >= 0 && whole.final == 1) {
    Bytes again = encode(ctx, e, whole.out, cuts.empty() ? Bytes{47} : cuts);
    Decoded back = decode(ctx, e, again, cuts);
    check(back.update >= 0 && back.final == 1);
    check(back.out == whole.out);
  }
  JEM_EVP_ENCODE_CTX_free(ctx, e);
  drain(ctx);
  return 0;
}
