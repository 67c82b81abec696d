// Base64 through the factory: RFC 4648 vectors both ways, libcrypto's
// encoding as the independent answer for longer inputs, line feeds in both
// directions, every split into streamed pieces, and the decoder's refusals.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "simple_fixture.h"

namespace krysimple {
namespace {

// libcrypto's base64 of |data| in one line.
std::string libcryptoBase64(const Bytes& data) {
  std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&out[0]), data.data(), static_cast<int>(data.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

// libcrypto's streamed encoding: lines of 64 characters, each ended by "\n".
std::string libcryptoBase64Lines(const Bytes& data) {
  EVP_ENCODE_CTX* ctx = EVP_ENCODE_CTX_new();
  std::string out(data.size() * 2 + 80, '\0');
  int n = 0;
  int total = 0;
  EVP_EncodeInit(ctx);
  EVP_EncodeUpdate(ctx, reinterpret_cast<unsigned char*>(&out[0]), &n, data.data(), static_cast<int>(data.size()));
  total = n;
  EVP_EncodeFinal(ctx, reinterpret_cast<unsigned char*>(&out[total]), &n);
  EVP_ENCODE_CTX_free(ctx);
  out.resize(static_cast<size_t>(total + n));
  return out;
}

Bytes patterned(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(i * 37 + 11);
  return b;
}

class ProviderBase64 : public SimpleFactories {
 protected:
  Owned<VOKKRYEncodeAlgorithm> encoder(VOKKRYAlgorithmFactory* f = nullptr) {
    return Owned<VOKKRYEncodeAlgorithm>((f ? f : standard.get())->make_BASE64_EncodeAlgorithm());
  }
  Owned<VOKKRYDecodeAlgorithm> decoder(VOKKRYAlgorithmFactory* f = nullptr) {
    return Owned<VOKKRYDecodeAlgorithm>((f ? f : standard.get())->make_BASE64_DecodeAlgorithm());
  }
  // Streams |in| through |update| in pieces whose sizes |next| picks, then
  // appends |final|'s result.
  template <typename Update, typename Final, typename Next>
  static std::string streamed(const Bytes& in, Update update, Final final, Next next) {
    std::string out;
    for (size_t at = 0; at < in.size();) {
      const size_t n = std::min(next(), in.size() - at);
      out += textOf(update(VOKASNCBuffer(in.data() + at, static_cast<unsigned>(n))));
      at += n;
    }
    out += textOf(final());
    return out;
  }
};

struct Rfc4648 {
  const char* bytes;
  const char* text;
};

const Rfc4648 kRfc4648[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},       {"foo", "Zm9v"},
                            {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};

TEST_F(ProviderBase64, Rfc4648BothWaysInBothFactories) {
  for (VOKKRYAlgorithmFactory* f : {standard.get(), fips.get()}) {
    Owned<VOKKRYEncodeAlgorithm> e = encoder(f);
    Owned<VOKKRYDecodeAlgorithm> d = decoder(f);
    ASSERT_TRUE(e);
    ASSERT_TRUE(d);
    EXPECT_EQ(e->getInstanceName(), VOKString("JEMKRYEncodeAlgorithm"));
    EXPECT_EQ(d->getInstanceName(), VOKString("JEMKRYDecodeAlgorithm"));
    for (const Rfc4648& v : kRfc4648) {
      SCOPED_TRACE(v.text);
      VOKBuffer text = e->encodeData(view(std::string(v.bytes)));
      EXPECT_EQ(textOf(text), v.text);
      EXPECT_FALSE(text.isSensitiveData());
      VOKBuffer bytes = d->decodeData(view(std::string(v.text)));
      EXPECT_EQ(textOf(bytes), v.bytes);
      EXPECT_FALSE(bytes.isSensitiveData());
    }
  }
}

// The encoder's text has no line break however long the input; the decoder
// reads libcrypto's 64-character lines, and line breaks anywhere.
TEST_F(ProviderBase64, LineFeedsInBothDirections) {
  Owned<VOKKRYEncodeAlgorithm> e = encoder();
  Owned<VOKKRYDecodeAlgorithm> d = decoder();
  for (size_t n : {0, 1, 47, 48, 49, 95, 96, 97, 100, 1000, 4096, 65537}) {
    SCOPED_TRACE(n);
    const Bytes data = patterned(n);
    const std::string text = textOf(e->encodeData(view(data)));
    EXPECT_EQ(text, libcryptoBase64(data));
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(hexOf(d->decodeData(view(libcryptoBase64Lines(data)))), hexOf(data));
    std::string crlf;
    for (size_t i = 0; i < text.size(); ++i) crlf += (i % 7 == 0 ? "\r\n" : "") + std::string(1, text[i]);
    EXPECT_EQ(hexOf(d->decodeData(view("\n" + crlf + "\r\n\n"))), hexOf(data));
  }
  EXPECT_EQ(textOf(e->encodeData(view(patterned(48)))).size(), 64u);
  const std::string text49 = textOf(e->encodeData(view(patterned(49))));
  EXPECT_EQ(text49.size(), 68u);
  EXPECT_EQ(text49.substr(66), "==");
  EXPECT_EQ(textOf(e->encodeData(view(patterned(100)))).size(), 136u);
  EXPECT_EQ(d->decodeData(view(std::string("\n\r\n\r"))).getLength(), 0u);
  // A line feed inside a group changes nothing.
  EXPECT_EQ(textOf(d->decodeData(view(std::string("Zm\n9v\rYm\r\nFy")))), "foobar");
}

// Every split of the input into streamed pieces of 1 to 8 bytes (fixed sizes,
// then random ones) gives the one-shot result, in both directions.
TEST_F(ProviderBase64, StreamedPiecesEqualOneShot) {
  Owned<VOKKRYEncodeAlgorithm> e = encoder();
  Owned<VOKKRYDecodeAlgorithm> d = decoder();
  std::mt19937 rng(4648);
  for (size_t n : {1, 2, 3, 10, 47, 48, 49, 130, 1000}) {
    const Bytes data = patterned(n);
    const std::string text = libcryptoBase64(data);
    const Bytes lines = bytesOf(libcryptoBase64Lines(data));
    auto encUpdate = [&](const VOKASNCBuffer& in) { return e->encodeDataUpdate(in); };
    auto encFinal = [&] { return e->encodeDataFinal(); };
    auto decUpdate = [&](const VOKASNCBuffer& in) { return d->decodeDataUpdate(in); };
    auto decFinal = [&] { return d->decodeDataFinal(); };
    for (size_t piece = 1; piece <= 8; ++piece) {
      SCOPED_TRACE(std::to_string(n) + " bytes in pieces of " + std::to_string(piece));
      auto fixed = [piece] { return piece; };
      e->encodeDataInit();
      EXPECT_EQ(streamed(data, encUpdate, encFinal, fixed), text);
      d->decodeDataInit();
      EXPECT_EQ(hexOf(bytesOf(streamed(bytesOf(text), decUpdate, decFinal, fixed))), hexOf(data));
      d->decodeDataInit();
      EXPECT_EQ(hexOf(bytesOf(streamed(lines, decUpdate, decFinal, fixed))), hexOf(data));
    }
    for (int round = 0; round < 20; ++round) {
      auto random = [&rng] { return static_cast<size_t>(rng() % 8 + 1); };
      e->encodeDataInit();
      EXPECT_EQ(streamed(data, encUpdate, encFinal, random), text) << n;
      d->decodeDataInit();
      EXPECT_EQ(hexOf(bytesOf(streamed(lines, decUpdate, decFinal, random))), hexOf(data)) << n;
    }
  }
}

TEST_F(ProviderBase64, EncoderStreaming) {
  Owned<VOKKRYEncodeAlgorithm> e = encoder();
  const Bytes data = patterned(200);
  // Fewer than 48 bytes after Init give nothing yet; Final gives it all.
  e->encodeDataInit();
  EXPECT_EQ(e->encodeDataUpdate(VOKASNCBuffer(data.data(), 10)).getLength(), 0u);
  EXPECT_EQ(textOf(e->encodeDataFinal()), libcryptoBase64(Bytes(data.begin(), data.begin() + 10)));
  // After Final an Update starts a new text of its own.
  std::string second = textOf(e->encodeDataUpdate(view(data)));
  second += textOf(e->encodeDataFinal());
  EXPECT_EQ(second, libcryptoBase64(data));
  // An Update of an empty buffer, and an empty text.
  e->encodeDataInit();
  EXPECT_EQ(e->encodeDataUpdate(VOKASNCBuffer()).getLength(), 0u);
  EXPECT_EQ(e->encodeDataFinal().getLength(), 0u);
  EXPECT_EQ(e->encodeData(VOKASNCBuffer()).getLength(), 0u);
  // Update and Final on an object whose Init never ran work as after Init.
  Owned<VOKKRYEncodeAlgorithm> fresh = encoder();
  std::string text = textOf(fresh->encodeDataUpdate(view(data)));
  text += textOf(fresh->encodeDataFinal());
  EXPECT_EQ(text, libcryptoBase64(data));
  Owned<VOKKRYEncodeAlgorithm> finalOnly = encoder();
  EXPECT_EQ(finalOnly->encodeDataFinal().getLength(), 0u);
}

// The most an Update of |n| bytes may reserve: the room its own input needs
// (four characters per three bytes and a group more, a line feed per 64
// characters, two spare bytes) and the last line the engine may still hold
// from earlier input, 47 bytes as 64 characters and a line feed.
uint64_t mostUpdateReserve(size_t n) {
  const uint64_t v = 4 * (n / 3) + 4;
  return v + v / 64 + 2 + 65;
}
constexpr uint64_t kMostFinalReserve = 65 + 2;

// reserveOf is the room the encoder asked for a result: the returned buffer
// is the work buffer the engine wrote into.
uint64_t reserveOf(const VOKBuffer& b) { return b.get().capacity(); }

// A long stream of small Updates reserves no more per call than its first
// Updates: the room kept for the bytes the engine holds is bounded by one
// line, so no valid stream is ever refused as too large. The text is still
// libcrypto's.
TEST_F(ProviderBase64, UpdateReserveStaysBoundedOverLongStreams) {
  Owned<VOKKRYEncodeAlgorithm> e = encoder();
  std::mt19937 rng(4649);
  struct Stream {
    const char* name;
    size_t updates;
    std::function<size_t()> next;
  };
  const Stream streams[] = {
      {"single bytes", 200000, [] { return size_t{1}; }},
      {"two bytes", 100000, [] { return size_t{2}; }},
      {"47 bytes", 20000, [] { return size_t{47}; }},
      {"random 0 to 100 bytes", 20000, [&rng] { return static_cast<size_t>(rng() % 101); }},
  };
  for (const Stream& s : streams) {
    SCOPED_TRACE(s.name);
    std::vector<size_t> sizes(s.updates);
    for (size_t& n : sizes) n = s.next();
    const Bytes data = patterned(std::accumulate(sizes.begin(), sizes.end(), size_t{0}));
    std::string text;
    e->encodeDataInit();
    uint64_t largest = 0;
    size_t at = 0;
    for (size_t i = 0; i < sizes.size(); ++i) {
      const size_t n = sizes[i];
      VOKBuffer out = e->encodeDataUpdate(VOKASNCBuffer(data.data() + at, static_cast<unsigned>(n)));
      ASSERT_LE(reserveOf(out), mostUpdateReserve(n)) << "Update " << i;
      largest = std::max(largest, reserveOf(out));
      text += textOf(out);
      at += n;
    }
    VOKBuffer last = e->encodeDataFinal();
    EXPECT_LE(reserveOf(last), kMostFinalReserve);
    text += textOf(last);
    EXPECT_EQ(text, libcryptoBase64(data));
    EXPECT_GT(largest, 0u);
  }
}

// Init, and an Update after Final, start a text as a fresh object does:
// nothing of the message before reaches the next one's text or the room its
// Updates and Final reserve.
TEST_F(ProviderBase64, NextMessageOwesNothingToThePrevious) {
  const Bytes previous = patterned(130);
  const Bytes next = bytesOf(std::string("the next message, long enough to fill one line of text and more"));
  struct Piece {
    std::string text;
    uint64_t reserve;
    bool operator==(const Piece& o) const { return text == o.text && reserve == o.reserve; }
  };
  // run streams |next| in pieces of 10, 50 and the rest, then Final.
  auto run = [&](VOKKRYEncodeAlgorithm& e, bool init) {
    if (init) e.encodeDataInit();
    std::vector<Piece> pieces;
    size_t at = 0;
    for (size_t n : {size_t{10}, size_t{50}, next.size() - 60}) {
      VOKBuffer out = e.encodeDataUpdate(VOKASNCBuffer(next.data() + at, static_cast<unsigned>(n)));
      pieces.push_back({textOf(out), reserveOf(out)});
      at += n;
    }
    VOKBuffer last = e.encodeDataFinal();
    pieces.push_back({textOf(last), reserveOf(last)});
    return pieces;
  };
  Owned<VOKKRYEncodeAlgorithm> fresh = encoder();
  const std::vector<Piece> want = run(*fresh, true);
  std::string joined;
  for (const Piece& p : want) joined += p.text;
  ASSERT_EQ(joined, libcryptoBase64(next));
  // The first Update's room is its own bound alone: 4 * 3 + 4 + 2 for 10 bytes.
  EXPECT_EQ(want[0].reserve, 18u);

  // The previous message stopped after Updates that left bytes held, after
  // Updates that left none, and after its Final.
  for (size_t cut : {size_t{1}, size_t{10}, size_t{47}, size_t{48}, size_t{96}, size_t{130}}) {
    for (bool finished : {false, true}) {
      SCOPED_TRACE(std::to_string(cut) + (finished ? " bytes, then Final" : " bytes, no Final"));
      Owned<VOKKRYEncodeAlgorithm> e = encoder();
      e->encodeDataInit();
      for (size_t at = 0; at < cut; at += 7)
        e->encodeDataUpdate(VOKASNCBuffer(previous.data() + at, static_cast<unsigned>(std::min<size_t>(7, cut - at))));
      if (finished) {
        e->encodeDataFinal();
        EXPECT_TRUE(run(*e, false) == want) << "Update after Final";
      }
      EXPECT_TRUE(run(*e, true) == want) << "after Init";
      // The same object once more, after a whole message of its own.
      EXPECT_TRUE(run(*e, false) == want) << "second Update after Final";
    }
  }
}

// The decoder's refusals: 572019 with the Part's texts, the state kept as
// the characters before the failing one left it.
struct Refusal {
  const char* name;
  std::string text;
  const char* message;
};

const Refusal kRefusals[] = {
    {"space", "Zm9v Zg==", ""},
    {"tab", "Zm9v\tZg==", ""},
    {"url-safe minus", "Zm9-", ""},
    {"url-safe underscore", "Zm_v", ""},
    {"pad first in a group", "Zm9v=Zg=", ""},
    {"pad second in a group", "Zm9vZ===", ""},
    {"NUL byte", std::string("Zm\0v", 4), ""},
    {"character after the text ended", "Zg==Zm9v", "Already reached the end of input"},
    {"pad after the text ended", "Zm8==", "Already reached the end of input"},
    {"alphabet after one pad in the third place", "Zg=g", "Already reached the end of input"},
    {"line feeds do not end the text", "Zg==\n\r\nZ", "Already reached the end of input"},
    {"text cut in a group", "Zm9vY", "Invalid length"},
    {"text cut after two", "Zm9vYm", "Invalid length"},
    {"text cut after one pad", "Zm9vYm=", "Invalid length"},
};

TEST_F(ProviderBase64, DecoderRefusals) {
  Owned<VOKKRYDecodeAlgorithm> d = decoder();
  for (const Refusal& r : kRefusals) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(thrown([&] { d->decodeData(view(r.text)); }), (Thrown{572019, r.message}));
  }
  // Every byte from 0x80 to 0xFF is outside the alphabet, in every place.
  for (int c = 0x80; c <= 0xff; ++c) {
    for (size_t place = 0; place < 4; ++place) {
      std::string text = "Zm9v";
      text[place] = static_cast<char>(c);
      ASSERT_EQ(thrown([&] { d->decodeData(view(text)); }), (Thrown{572019, ""})) << c << " at " << place;
    }
  }
}

TEST_F(ProviderBase64, DecoderStateAcrossCalls) {
  Owned<VOKKRYDecodeAlgorithm> d = decoder();
  // A group split over two Updates: each returns the bytes it completed.
  d->decodeDataInit();
  EXPECT_EQ(textOf(d->decodeDataUpdate(view(std::string("Zm9vY")))), "foo");
  EXPECT_EQ(textOf(d->decodeDataUpdate(view(std::string("mFy")))), "bar");
  EXPECT_EQ(d->decodeDataFinal().getLength(), 0u);
  // Final does not reset: after a padded end every Update fails until Init.
  d->decodeDataInit();
  EXPECT_EQ(textOf(d->decodeDataUpdate(view(std::string("Zg==")))), "f");
  EXPECT_EQ(d->decodeDataFinal().getLength(), 0u);
  EXPECT_EQ(thrown([&] { d->decodeDataUpdate(view(std::string("Zg=="))); }),
            (Thrown{572019, "Already reached the end of input"}));
  d->decodeDataInit();
  EXPECT_EQ(textOf(d->decodeDataUpdate(view(std::string("Zg==")))), "f");
  // A failing Final leaves the state: completing the group then succeeds.
  d->decodeDataInit();
  EXPECT_EQ(textOf(d->decodeDataUpdate(view(std::string("Zm")))), "f");
  EXPECT_EQ(thrown([&] { d->decodeDataFinal(); }), (Thrown{572019, "Invalid length"}));
  EXPECT_EQ(textOf(d->decodeDataUpdate(view(std::string("8=")))), "o");
  EXPECT_EQ(d->decodeDataFinal().getLength(), 0u);
  // A failing Update keeps what the characters before the bad one did.
  d->decodeDataInit();
  EXPECT_EQ(thrown([&] { d->decodeDataUpdate(view(std::string("Zm9 "))); }), (Thrown{572019, ""}));
  EXPECT_EQ(textOf(d->decodeDataUpdate(view(std::string("v")))), "o");
  EXPECT_EQ(d->decodeDataFinal().getLength(), 0u);
}


// The base64 operations catch nothing: an encode context the engine cannot
// make reaches the caller of the factory.
TEST_F(ProviderBase64, EncodeContextFailurePropagates) {
  ASSERT_EQ(engine.scriptRet("JEM_EVP_ENCODE_CTX_new", 0, 0), 1);
  EXPECT_EQ(thrown([&] { encoder(); }), (Thrown{571001, "JEM_EVP_ENCODE_CTX_new"}));
  EXPECT_TRUE(encoder());
  // The decoder needs no engine context at all.
  engine.reset();
  Owned<VOKKRYDecodeAlgorithm> d = decoder();
  EXPECT_EQ(textOf(d->decodeData(view(std::string("Zm9vYmFy")))), "foobar");
  EXPECT_EQ(engine.calls("JEM_EVP_ENCODE_CTX_new"), 0);
}

}  // namespace
}  // namespace krysimple
