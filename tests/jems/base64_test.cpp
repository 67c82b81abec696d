// Base64 through the engine: RFC 4648 examples, the line layout, exact
// out-counts, and libcrypto's encoder as the independent answer.
#include <openssl/evp.h>

#include <climits>
#include <random>
#include <string>

#include "engine_fixture.h"

using namespace jemtest;

namespace {

// Drives the engine's Base64 encoder and decoder and compares the results with fixed examples and
// with text built by libcrypto. Most encoding checks go through encode, which cuts the input into
// pieces and joins the output, while reference builds the expected text. The decoding tests and
// the huge-input test call the engine directly, since they look at the result and count of single
// calls. Output buffers are mostly prefilled with kCanary, so a changed byte just past the
// reported count betrays an overrun. Tests reuse one context, so Init has to clear what the run
// before left.
constexpr unsigned char kCanary = 0xC3;

// encode runs Init, Update in |piece| byte steps and Final, and checks that
// nothing lands past any reported count.
std::string encode(JEM_CTX* c, JEM_EVP_ENCODE_CTX* e, const Bytes& in, size_t piece) {
  EXPECT_EQ(JEM_EVP_EncodeInit(c, e), 1);
  // Base64 turns 48 bytes into 65 characters with the newline, so twice the input plus 200 leaves
  // room for the text and for the canary read at out[total], even on empty input.
  Bytes out(in.size() * 2 + 200, kCanary);
  size_t total = 0;
  for (size_t off = 0; off < in.size(); off += piece) {
    size_t n = std::min(piece, in.size() - off);
    int got = -1;
    EXPECT_EQ(JEM_EVP_EncodeUpdate(c, e, out.data() + total, &got, in.data() + off, static_cast<int>(n)), 1);
    total += static_cast<size_t>(got);
    EXPECT_EQ(out[total], kCanary) << "EncodeUpdate wrote past its count";
  }
  int got = -1;
  EXPECT_EQ(JEM_EVP_EncodeFinal(c, e, out.data() + total, &got), 1);
  total += static_cast<size_t>(got);
  EXPECT_EQ(out[total], kCanary) << "EncodeFinal wrote past its count";
  return std::string(out.begin(), out.begin() + static_cast<long>(total));
}

// reference is libcrypto's block encoder, cut into 64-character lines.
std::string reference(const Bytes& in) {
  std::string all;
  for (size_t off = 0; off < in.size(); off += 48) {
    size_t n = std::min<size_t>(48, in.size() - off);
    // EVP_EncodeBlock adds a terminating NUL that its result leaves out: 48 bytes give 64
    // characters but 65 bytes written, which fits in 80.
    unsigned char line[80];
    int len = EVP_EncodeBlock(line, in.data() + off, static_cast<int>(n));
    all.append(reinterpret_cast<char*>(line), static_cast<size_t>(len));
    all += '\n';
  }
  return all;
}

TEST(EngineBase64, Rfc4648Examples) {
  const char* cases[][2] = {{"", ""},           {"f", "Zg==\n"},         {"fo", "Zm8=\n"},
                            {"foo", "Zm9v\n"},  {"foob", "Zm9vYg==\n"},  {"fooba", "Zm9vYmE=\n"},
                            {"foobar", "Zm9vYmFy\n"}};
  auto c = attach(false);
  JEM_EVP_ENCODE_CTX* e = JEM_EVP_ENCODE_CTX_new(c.get());
  for (const auto& k : cases) {
    // One byte at a time, the context must hold bytes between calls; with 100 the whole input goes
    // in one Update. For "f", 0x66 splits into 25 and 32, Z and g, and two padding characters fill
    // the group.
    EXPECT_EQ(encode(c.get(), e, text(k[0]), 1), k[1]);
    EXPECT_EQ(encode(c.get(), e, text(k[0]), 100), k[1]);
  }
  EXPECT_EQ(JEM_EVP_ENCODE_CTX_free(c.get(), e), 1);
}

TEST(EngineBase64, LinesAndPiecesAgreeWithLibcrypto) {
  auto c = attach(false);
  JEM_EVP_ENCODE_CTX* e = JEM_EVP_ENCODE_CTX_new(c.get());
  std::mt19937 rng(3);
  for (size_t len : {1, 47, 48, 49, 95, 96, 97, 1000, 4096}) {
    Bytes in(len);
    for (auto& b : in) b = static_cast<unsigned char>(rng());
    std::string want = reference(in);
    // Steps of 1 and 13 leave a line part full between calls, 48 matches it, 100 fills two and
    // leaves 4 bytes over, and 5000 takes every input in one call.
    for (size_t piece : {1, 13, 48, 100, 5000}) {
      std::string got = encode(c.get(), e, in, piece);
      EXPECT_EQ(got, want) << "len " << len << " piece " << piece;
    }
    // Every line but the last holds exactly 64 characters.
    std::string got = encode(c.get(), e, in, 7);
    size_t pos = 0, lines = 0;
    for (size_t nl; (nl = got.find('\n', pos)) != std::string::npos; pos = nl + 1) {
      ++lines;
      if (nl + 1 < got.size()) {
        EXPECT_EQ(nl - pos, 64u);
      }
    }
    // Rounding up counts a short last line: 49 bytes give 96 / 48 = 2 lines, 48 bytes give 95 / 48
    // = 1.
    EXPECT_EQ(lines, (len + 47) / 48);
    // Decoding libcrypto's text in odd pieces gives the input back exactly.
    ASSERT_EQ(JEM_EVP_DecodeInit(c.get(), e), 1);
    Bytes back(len + 8, kCanary);
    size_t total = 0;
    // Five is no multiple of four, so groups straddle calls and the decoder has to carry
    // characters over.
    for (size_t off = 0; off < want.size(); off += 5) {
      int n = -1;
      size_t piece = std::min<size_t>(5, want.size() - off);
      // Both 1 and 0 are accepted, because Update returns 0 once padding has marked the end, as
      // for len 1, and 1 otherwise.
      ASSERT_GE(JEM_EVP_DecodeUpdate(c.get(), e, back.data() + total, &n,
                                     reinterpret_cast<const unsigned char*>(want.data()) + off,
                                     static_cast<int>(piece)),
                0);
      total += static_cast<size_t>(n);
      ASSERT_EQ(back[total], kCanary) << "DecodeUpdate wrote past its count";
    }
    int f = -1;
    ASSERT_EQ(JEM_EVP_DecodeFinal(c.get(), e, back.data() + total, &f), 1);
    EXPECT_EQ(f, 0);
    back.resize(total);
    EXPECT_EQ(back, in) << "len " << len;
  }
  JEM_EVP_ENCODE_CTX_free(c.get(), e);
}

TEST(EngineBase64, DecodeResults) {
  auto c = attach(false);
  JEM_EVP_ENCODE_CTX* e = JEM_EVP_ENCODE_CTX_new(c.get());
  struct {
    const char* in;
    // 1 means more text may follow, 0 that padding ended the data and -1 that the text is faulty.
    int updateResult;
    // Not looked at in rows whose updateResult is -1, since the loop goes on to the next row
    // before Final.
    int finalResult;
    const char* out;
  } cases[] = {
      {"Zm9vYmFy\n", 1, 1, "foobar"},
      {"Zm9vYg==\n", 0, 1, "foob"},
      {"Zm9v\nYmE=", 0, 1, "fooba"},
      {"Zm9v!mFy", -1, 1, "foo"},
      {"Zm9vYg==Zm9v", -1, 1, "foob"},
      {"Zm9vYg==\n\n", 0, 1, "foob"},
      {"Z===", -1, 1, ""},
      {"Zm=v", -1, 1, ""},
      {"-----BEGIN", -1, 1, ""},
      {" Zm 9v\tYm\r\nFy ", 1, 1, "foobar"},
      {"", 1, 1, ""},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.in);
    ASSERT_EQ(JEM_EVP_DecodeInit(c.get(), e), 1);
    std::string in = k.in;
    Bytes out(in.size() + 8, kCanary);
    int n = -1;
    int r = JEM_EVP_DecodeUpdate(c.get(), e, out.data(), &n, reinterpret_cast<const unsigned char*>(in.data()),
                                 static_cast<int>(in.size()));
    EXPECT_EQ(r, k.updateResult);
    if (r < 0) {
      // The count covers what came before the fault, and nothing lies past it.
      EXPECT_EQ(std::string(out.begin(), out.begin() + n), k.out);
      EXPECT_EQ(out[static_cast<size_t>(n)], kCanary);
      EXPECT_GE(drain(c.get()), 1);
      continue;
    }
    int f = -1;
    EXPECT_EQ(JEM_EVP_DecodeFinal(c.get(), e, out.data() + n, &f), k.finalResult);
    EXPECT_EQ(std::string(out.begin(), out.begin() + n + f), k.out);
    EXPECT_EQ(out[static_cast<size_t>(n + f)], kCanary);
  }
  // A dangling partial group fails at Final.
  ASSERT_EQ(JEM_EVP_DecodeInit(c.get(), e), 1);
  Bytes out(16);
  int n = 0;
  EXPECT_EQ(JEM_EVP_DecodeUpdate(c.get(), e, out.data(), &n, reinterpret_cast<const unsigned char*>("Zm9vY"), 5), 1);
  // The output pointer is worked out from the old n before the call stores its new count there.
  EXPECT_EQ(JEM_EVP_DecodeFinal(c.get(), e, out.data() + n, &n), -1);
  EXPECT_GE(drain(c.get()), 1);
  // Null arguments are refused without a crash.
  EXPECT_EQ(JEM_EVP_EncodeInit(c.get(), nullptr), 0);
  EXPECT_EQ(JEM_EVP_EncodeUpdate(c.get(), e, out.data(), nullptr, out.data(), 1), 0);
  // DecodeUpdate refuses with -1, not 0, since 0 is its result for the end of the data.
  EXPECT_EQ(JEM_EVP_DecodeUpdate(c.get(), nullptr, out.data(), &n, out.data(), 1), -1);
  // One queued error per refused call; the drain before them emptied the queue, so the count is
  // exact.
  EXPECT_EQ(drain(c.get()), 3);
  JEM_EVP_ENCODE_CTX_free(c.get(), e);
  EXPECT_EQ(JEM_EVP_ENCODE_CTX_free(c.get(), nullptr), 1);
}

// An input length near INT_MAX is refused before a byte is read or written,
// whatever is pending; the pending bytes stay and still end the encoding.
TEST(EngineBase64, HugeEncodeInputIsRefusedWithBytesPending) {
  auto c = attach(false);
  JEM_EVP_ENCODE_CTX* e = JEM_EVP_ENCODE_CTX_new(c.get());
  const Bytes small = text("0123456789abcdef0123456789abcdef0123456789abcde");  // 47 bytes
  for (int pending : {0, 1, 20, 47}) {
    // With 20 pending, INT_MAX - 20 makes a sum of exactly INT_MAX, while INT_MAX would overflow
    // it. A sum that fits must be refused as well: the text would run to about 2.9 billion
    // characters, more than an int count can hold.
    for (int inLen : {INT_MAX, INT_MAX - 1, INT_MAX - pending, INT_MAX - 47}) {
      SCOPED_TRACE("pending " + std::to_string(pending) + " inLen " + std::to_string(inLen));
      ASSERT_EQ(JEM_EVP_EncodeInit(c.get(), e), 1);
      Bytes out(200, kCanary);
      int n = -1;
      ASSERT_EQ(JEM_EVP_EncodeUpdate(c.get(), e, out.data(), &n, small.data(), pending), 1);
      EXPECT_EQ(n, 0);
      // |small| is far shorter than |inLen|: reading it would be the fault.
      EXPECT_EQ(JEM_EVP_EncodeUpdate(c.get(), e, out.data(), &n, small.data(), inLen), 0);
      EXPECT_EQ(n, 0);
      EXPECT_EQ(out[0], kCanary);
      EXPECT_GE(drain(c.get()), 1);
      ASSERT_EQ(JEM_EVP_EncodeFinal(c.get(), e, out.data(), &n), 1);
      Bytes head(small.begin(), small.begin() + pending);
      EXPECT_EQ(std::string(out.begin(), out.begin() + n), pending == 0 ? "" : reference(head));
    }
  }
  JEM_EVP_ENCODE_CTX_free(c.get(), e);
}

// decodeAll runs Init, Update in pieces whose sizes |next| picks, and Final,
// checking that nothing lands past any count; it returns the bytes and sets
// |*result| to the first Update result below 1 (or 1) and |*final| to
// Final's result when no Update failed.
template <typename Next>
Bytes decodeAll(JEM_CTX* c, JEM_EVP_ENCODE_CTX* e, const std::string& in, Next next, int* result, int* final) {
  EXPECT_EQ(JEM_EVP_DecodeInit(c, e), 1);
  Bytes out(in.size() / 4 * 3 + 8, kCanary);
  size_t total = 0;
  *result = 1;
  *final = 0;
  for (size_t off = 0; off < in.size();) {
    const size_t piece = std::min(next(), in.size() - off);
    int n = -1;
    const int r = JEM_EVP_DecodeUpdate(c, e, out.data() + total, &n,
                                       reinterpret_cast<const unsigned char*>(in.data()) + off,
                                       static_cast<int>(piece));
    EXPECT_GE(n, 0);
    total += static_cast<size_t>(n);
    EXPECT_EQ(out[total], kCanary) << "DecodeUpdate wrote past its count";
    off += piece;
    if (r < 0) {
      *result = r;
      break;
    }
    if (r == 0) *result = 0;
  }
  if (*result >= 0) {
    int f = -1;
    *final = JEM_EVP_DecodeFinal(c, e, out.data() + total, &f);
    EXPECT_EQ(f, 0);
  }
  out.resize(total);
  return out;
}

// Long texts in the layouts callers write (one line, 64- and 76-character
// lines, CRLF, a break in every group) decode to their bytes in one Update
// and in pieces of every size from 1 to 200 characters.
TEST(EngineBase64, LongTextsInEveryLayoutAndSplit) {
  auto c = attach(false);
  JEM_EVP_ENCODE_CTX* e = JEM_EVP_ENCODE_CTX_new(c.get());
  std::mt19937 rng(202);
  for (size_t len : {size_t{100}, size_t{4095}, size_t{4096}, size_t{65537}, size_t{1} << 20}) {
    Bytes in(len);
    for (auto& b : in) b = static_cast<unsigned char>(rng());
    std::string flat(4 * ((len + 2) / 3) + 1, '\0');
    flat.resize(static_cast<size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&flat[0]), in.data(),
                                                    static_cast<int>(len))));
    struct Layout {
      const char* name;
      size_t width;
      const char* brk;
    };
    for (const Layout& l : {Layout{"one line", flat.size(), ""}, Layout{"64 and LF", 64, "\n"},
                            Layout{"76 and CRLF", 76, "\r\n"}, Layout{"break in every group", 2, " "}}) {
      SCOPED_TRACE(std::string(l.name) + ", " + std::to_string(len) + " bytes");
      std::string text;
      for (size_t i = 0; i < flat.size(); i += l.width) text += flat.substr(i, l.width) + l.brk;
      int result = 0, final = 0;
      EXPECT_EQ(decodeAll(c.get(), e, text, [&] { return text.size(); }, &result, &final), in);
      EXPECT_EQ(result, len % 3 == 0 ? 1 : 0);
      EXPECT_EQ(final, 1);
      if (len > 65537) continue;
      for (size_t piece = 1; piece <= 200; piece += (piece < 40 ? 1 : 23)) {
        ASSERT_EQ(decodeAll(c.get(), e, text, [piece] { return piece; }, &result, &final), in) << piece;
        EXPECT_EQ(final, 1);
      }
    }
  }
  JEM_EVP_ENCODE_CTX_free(c.get(), e);
}

// A character outside the alphabet at any place of a long text, whole or in
// pieces, fails the Update with the count of the bytes of every whole group
// before it, and those bytes are the text's.
TEST(EngineBase64, FaultAnywhereInALongText) {
  auto c = attach(false);
  JEM_EVP_ENCODE_CTX* e = JEM_EVP_ENCODE_CTX_new(c.get());
  Bytes in(300);
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<unsigned char>(i * 97 + 5);
  unsigned char flat[420];
  const int chars = EVP_EncodeBlock(flat, in.data(), static_cast<int>(in.size()));
  std::string text;
  for (int i = 0; i < chars; i += 64) text += std::string(reinterpret_cast<char*>(flat) + i, std::min(64, chars - i)) + "\n";
  size_t alphabetBefore = 0;
  for (size_t at = 0; at < text.size(); ++at) {
    if (text[at] != '\n') {
      for (char bad : {'-', '_', '.', '\0', '*', static_cast<char>(0x80), static_cast<char>(0xff)}) {
        std::string broken = text;
        broken[at] = bad;
        for (size_t piece : {broken.size(), size_t{37}, size_t{5}}) {
          int result = 0, final = 0;
          const Bytes got = decodeAll(c.get(), e, broken, [piece] { return piece; }, &result, &final);
          ASSERT_EQ(result, -1) << "at " << at << ", piece " << piece;
          ASSERT_EQ(got, Bytes(in.begin(), in.begin() + static_cast<long>(alphabetBefore / 4 * 3)))
              << "at " << at << ", piece " << piece;
        }
      }
      ++alphabetBefore;
    }
  }
  drain(c.get());
  JEM_EVP_ENCODE_CTX_free(c.get(), e);
}

TEST(EngineBase64, HostileTextNeverWritesPastTheCount) {
  auto c = attach(false);
  JEM_EVP_ENCODE_CTX* e = JEM_EVP_ENCODE_CTX_new(c.get());
  std::mt19937 rng(99);
  // Four of the 19 characters are padding, so it often turns up in the wrong place among digits,
  // white space and bytes outside the alphabet.
  const std::string pool = "AZaz09+/==== \n\t-!\x80\xff";
  for (int round = 0; round < 2000; ++round) {
    std::string in(rng() % 40, '\0');
    for (auto& ch : in) ch = pool[rng() % pool.size()];
    ASSERT_EQ(JEM_EVP_DecodeInit(c.get(), e), 1);
    Bytes out(in.size() + 8, kCanary);
    size_t total = 0;
    bool failed = false;
    for (size_t off = 0; off < in.size() && !failed; off += 3) {
      size_t piece = std::min<size_t>(3, in.size() - off);
      int n = -1;
      int r = JEM_EVP_DecodeUpdate(c.get(), e, out.data() + total, &n,
                                   reinterpret_cast<const unsigned char*>(in.data()) + off,
                                   static_cast<int>(piece));
      ASSERT_GE(n, 0);
      // The documented room of one call, held characters included.
      ASSERT_LE(static_cast<size_t>(n), (piece + 3) / 4 * 3) << ::testing::PrintToString(in);
      total += static_cast<size_t>(n);
      // Over the whole input, four characters give at most three bytes: after 6 characters the
      // total may not pass 4.
      ASSERT_LE(total * 4, (off + piece) * 3) << ::testing::PrintToString(in);
      ASSERT_EQ(out[total], kCanary)
          << "written past the count: " << ::testing::PrintToString(in);
      failed = r < 0;
    }
    int f = -1;
    // The result is ignored, as random text may end well or not, but either way Final must write
    // nothing.
    JEM_EVP_DecodeFinal(c.get(), e, out.data() + total, &f);
    EXPECT_EQ(f, 0);
    EXPECT_EQ(out[total], kCanary);
  }
  drain(c.get());
  JEM_EVP_ENCODE_CTX_free(c.get(), e);
}

}  // namespace
