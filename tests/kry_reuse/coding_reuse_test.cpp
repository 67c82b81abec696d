// Base64 encoding and decoding objects, and the compression pair, reused
// over a run of messages: one-shot, streamed, streamed again without Init,
// and refused texts in between. Every message must give libcrypto's base64
// (EVP_EncodeBlock, which writes no line breaks) or the bytes a libcrypto
// text came from, and what a fresh object gives.
#include <openssl/evp.h>

#include <random>
#include <string>
#include <vector>

#include "reuse_fixture.h"

namespace kryreuse {
namespace {

std::string base64Of(const Bytes& data) {
  std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&out[0]), data.data(), static_cast<int>(data.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string textOf(const Bytes& b) { return std::string(b.begin(), b.end()); }

// withLineBreaks puts CR, LF and CRLF at random places of |text|, the start
// and the end included.
std::string withLineBreaks(std::mt19937& rng, const std::string& text) {
  static const char* const kBreaks[] = {"\n", "\r\n", "\r"};
  std::string out;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (rng() % 9 == 0) out += kBreaks[rng() % 3];
    if (i < text.size()) out += text[i];
  }
  return out;
}

using CodingFactories = ReuseFactories;

TEST_F(CodingFactories, EncodeObjectGivesEachMessageAsAFreshOne) {
  std::mt19937 rng(0xb64e);
  Owned<VOKKRYEncodeAlgorithm> reused(factory->make_BASE64_EncodeAlgorithm());
  ASSERT_TRUE(reused);
  const std::vector<Message> messages = {
      {Way::kOneShot, 0},   {Way::kOneShot, 1},    {Way::kStreamed, 2},  {Way::kNoInit, 3},
      {Way::kStreamed, 47}, {Way::kNoInit, 48},    {Way::kOneShot, 49},  {Way::kStreamed, 0},
      {Way::kNoInit, 0},    {Way::kStreamed, 100}, {Way::kNoInit, 1000}, {Way::kOneShot, 5000},
      {Way::kRestart, 97},  {Way::kRestart, 0},    {Way::kStreamed, 97}};
  for (size_t i = 0; i < messages.size(); ++i) {
    const Message& m = messages[i];
    SCOPED_TRACE(describe(i, m));
    const Bytes data = randomBytes(rng, m.length);
    Bytes got;
    if (m.way == Way::kOneShot) {
      got = bytesOf(reused->encodeData(view(data)));
    } else {
      if (m.way == Way::kRestart) {
        // Init starts over at any time: bytes the engine still holds are
        // dropped.
        reused->encodeDataInit();
        reused->encodeDataUpdate(view(randomBytes(rng, 10)));
      }
      if (m.way != Way::kNoInit) reused->encodeDataInit();
      for (const Bytes& p : pieces(rng, data)) got = concat(got, bytesOf(reused->encodeDataUpdate(view(p))));
      got = concat(got, bytesOf(reused->encodeDataFinal()));
    }
    EXPECT_EQ(textOf(got), base64Of(data));
    Owned<VOKKRYEncodeAlgorithm> fresh(factory->make_BASE64_EncodeAlgorithm());
    ASSERT_TRUE(fresh);
    EXPECT_EQ(textOf(got), textOf(bytesOf(fresh->encodeData(view(data)))));
  }
}

// A decoding step: a text to decode the way given, or one of the texts the
// decoder refuses.
enum class Refused { kNone, kBadCharacter, kInsideGroup, kAfterPadding };

struct DecodeStep {
  Way way;
  size_t length;  // of the bytes the text encodes
  Refused refused;
};

TEST_F(CodingFactories, DecodeObjectGivesEachMessageAsAFreshOne) {
  std::mt19937 rng(0xb64d);
  Owned<VOKKRYDecodeAlgorithm> reused(factory->make_BASE64_DecodeAlgorithm());
  ASSERT_TRUE(reused);
  // Without Init the decoder goes on from where the last text left it, so a
  // text without Init follows only a text that ended on a whole group
  // without padding; after padding, an Update without Init is refused.
  const std::vector<DecodeStep> steps = {
      {Way::kOneShot, 0, Refused::kNone},         {Way::kOneShot, 1, Refused::kNone},
      {Way::kStreamed, 48, Refused::kNone},       {Way::kNoInit, 30, Refused::kNone},
      {Way::kFailing, 0, Refused::kBadCharacter}, {Way::kOneShot, 2, Refused::kNone},
      {Way::kFailing, 0, Refused::kAfterPadding}, {Way::kStreamed, 100, Refused::kNone},
      {Way::kFailing, 0, Refused::kInsideGroup},  {Way::kStreamed, 0, Refused::kNone},
      {Way::kOneShot, 57, Refused::kNone},        {Way::kStreamed, 999, Refused::kNone},
      {Way::kNoInit, 3, Refused::kNone},          {Way::kFailing, 0, Refused::kBadCharacter},
      {Way::kRestart, 4, Refused::kNone},         {Way::kStreamed, 4, Refused::kNone}};
  for (size_t i = 0; i < steps.size(); ++i) {
    const DecodeStep& s = steps[i];
    SCOPED_TRACE(describe(i, {s.way, s.length}));
    switch (s.refused) {
      case Refused::kBadCharacter:
        EXPECT_EQ(codeOf([&] { reused->decodeData(view(bytesOf("QUJD-RFRk"))); }), 572019);
        continue;
      case Refused::kInsideGroup:
        EXPECT_EQ(codeOf([&] { reused->decodeData(view(bytesOf("QUJDRA\nR"))); }), 572019);
        continue;
      case Refused::kAfterPadding:
        EXPECT_EQ(codeOf([&] { reused->decodeDataUpdate(view(bytesOf("QUJD"))); }), 572019);
        continue;
      case Refused::kNone:
        break;
    }
    const Bytes data = randomBytes(rng, s.length);
    const Bytes text = bytesOf(withLineBreaks(rng, base64Of(data)));
    Bytes got;
    if (s.way == Way::kOneShot) {
      got = bytesOf(reused->decodeData(view(text)));
    } else {
      if (s.way == Way::kRestart) {
        // Init starts over in the middle of a group, and after padding.
        reused->decodeDataInit();
        reused->decodeDataUpdate(view(bytesOf("QQ==")));
        reused->decodeDataInit();
        reused->decodeDataUpdate(view(bytesOf("QUJ")));
      }
      if (s.way != Way::kNoInit) reused->decodeDataInit();
      for (const Bytes& p : pieces(rng, text)) got = concat(got, bytesOf(reused->decodeDataUpdate(view(p))));
      got = concat(got, bytesOf(reused->decodeDataFinal()));
    }
    EXPECT_EQ(hexOf(got), hexOf(data));
    Owned<VOKKRYDecodeAlgorithm> fresh(factory->make_BASE64_DecodeAlgorithm());
    ASSERT_TRUE(fresh);
    EXPECT_EQ(hexOf(got), hexOf(fresh->decodeData(view(text))));
  }
}

// The compression pair hands every input back unchanged, however it is
// called and whatever came before.
TEST_F(CodingFactories, CompressionPairGivesEachMessageBack) {
  std::mt19937 rng(0xdef1);
  Owned<VOKKRYCompressionAlgorithm> compress(factory->make_deflate_CompressionAlgorithm());
  Owned<VOKKRYDecompressionAlgorithm> decompress(factory->make_deflate_DecompressionAlgorithm());
  ASSERT_TRUE(compress && decompress);
  const std::vector<Message> messages = {{Way::kOneShot, 0},   {Way::kStreamed, 10}, {Way::kNoInit, 0},
                                         {Way::kOneShot, 300}, {Way::kNoInit, 33},   {Way::kStreamed, 0},
                                         {Way::kOneShot, 1}};
  for (size_t i = 0; i < messages.size(); ++i) {
    const Message& m = messages[i];
    SCOPED_TRACE(describe(i, m));
    const Bytes data = randomBytes(rng, m.length);
    if (m.way == Way::kOneShot) {
      EXPECT_EQ(hexOf(compress->compressData(view(data))), hexOf(data));
      EXPECT_EQ(hexOf(decompress->decompressData(view(data))), hexOf(data));
      continue;
    }
    if (m.way == Way::kStreamed) {
      compress->compressDataInit();
      decompress->decompressDataInit();
    }
    // Each Update answers with its own input only.
    Bytes c, d;
    for (const Bytes& p : pieces(rng, data)) {
      const Bytes cp = bytesOf(compress->compressDataUpdate(view(p)));
      const Bytes dp = bytesOf(decompress->decompressDataUpdate(view(p)));
      EXPECT_EQ(hexOf(cp), hexOf(p));
      EXPECT_EQ(hexOf(dp), hexOf(p));
      c = concat(c, cp);
      d = concat(d, dp);
    }
    EXPECT_EQ(compress->compressDataFinal().getLength(), 0u);
    EXPECT_EQ(decompress->decompressDataFinal().getLength(), 0u);
    EXPECT_EQ(hexOf(c), hexOf(data));
    EXPECT_EQ(hexOf(d), hexOf(data));
  }
}

}  // namespace
}  // namespace kryreuse
