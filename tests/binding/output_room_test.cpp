// The cipher and base64 Update and Final wrappers compare the output
// buffer's free room with the most that the engine call can write (what the
// engine context holds counted) and refuse a buffer reserved too small,
// before the engine writes anything. The exact sizes that the provider's
// encoding object and cipher objects reserve stay accepted.
#include "binding_test_util.h"

#include <openssl/evp.h>

using namespace bindingtest;

namespace {

// expectSound checks the length the wrapper left, never past the capacity.
void expectSound(const VOKASNBuffer& out, unsigned length) {
  EXPECT_EQ(out.length, length);
  EXPECT_LE(out.length, out.capacity());
}

class BindingOutputRoom : public StartedBindingTest {
 protected:
  void SetUp() override {
    StartedBindingTest::SetUp();
    e_ = api_->createEncodeContext();
  }
  void TearDown() override {
    api_->destroyEncodeContext(e_);
    StartedBindingTest::TearDown();
  }
  JEM_EVP_ENCODE_CTX* e_ = nullptr;
};

// The encoding object's sizing: each Update's buffer holds
// v + v/64 + 2 + carry with v = 4 * floor(n / 3) + 4, the Final's carry + 2;
// the carry is the room the Updates left unused.
TEST_F(BindingOutputRoom, EncodingObjectSizesStayAccepted) {
  Bytes data(400);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 13 + 1);
  const size_t pieces[] = {10, 47, 1, 100, 3, 48, 96, 95};
  api_->encodeInit(e_);
  std::string text;
  uint64_t carry = 0;
  size_t off = 0;
  for (size_t n : pieces) {
    uint64_t v = 4 * (n / 3) + 4;
    uint64_t bound = v + v / 64 + 2 + carry;
    VOKASNBuffer out(static_cast<unsigned>(bound), VOKASN_ORDINARY);
    ASSERT_NO_THROW(api_->encodeUpdate(e_, out, VOKASNCBuffer(data.data() + off, static_cast<unsigned>(n))))
        << "piece of " << n;
    std::string piece(reinterpret_cast<const char*>(out.data), out.length);
    std::string flat;
    for (char ch : piece)
      if (ch != '\n') flat += ch;
    text += flat;
    carry = bound - flat.size();
    off += n;
  }
  VOKASNBuffer last(static_cast<unsigned>(carry + 2), VOKASN_ORDINARY);
  ASSERT_NO_THROW(api_->encodeFinal(e_, last));
  for (unsigned i = 0; i < last.length; ++i)
    if (last.data[i] != '\n') text += static_cast<char>(last.data[i]);
  unsigned char want[800];
  int n = EVP_EncodeBlock(want, data.data(), static_cast<int>(off));
  EXPECT_EQ(text, std::string(reinterpret_cast<char*>(want), static_cast<size_t>(n)));
}

TEST_F(BindingOutputRoom, EncodeBufferTooSmallIsRefused) {
  const Bytes data(100, 0x41);
  api_->encodeInit(e_);
  // 40 bytes stay pending and write nothing, even into no room at all.
  VOKASNBuffer none(1, VOKASN_ORDINARY);
  ASSERT_NO_THROW(api_->encodeUpdate(e_, none, VOKASNCBuffer(data.data(), 40)));
  expectSound(none, 0);
  // 8 more complete a line of 65 characters: 64 bytes of room are refused.
  VOKASNBuffer small(70, VOKASN_ORDINARY);
  small.length = 6;
  VOKJEMException e = jemFailure([&] { api_->encodeUpdate(e_, small, VOKASNCBuffer(data.data(), 8)); });
  EXPECT_EQ(e.getCode(), 572019);
  expectSound(small, 6);
  // The refusal left the pending bytes alone: 65 bytes of room take the line.
  small.length = 5;
  ASSERT_NO_THROW(api_->encodeUpdate(e_, small, VOKASNCBuffer(data.data(), 8)));
  expectSound(small, 70);
  // One byte pending: its last line is 4 characters and a line feed.
  ASSERT_NO_THROW(api_->encodeUpdate(e_, none, VOKASNCBuffer(data.data(), 1)));
  VOKASNBuffer four(4, VOKASN_ORDINARY);
  e = jemFailure([&] { api_->encodeFinal(e_, four); });
  EXPECT_EQ(e.getCode(), 572019);
  expectSound(four, 0);
  VOKASNBuffer five(5, VOKASN_ORDINARY);
  ASSERT_NO_THROW(api_->encodeFinal(e_, five));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(five.data), five.length), "QQ==\n");
}

TEST_F(BindingOutputRoom, DecodeBufferTooSmallIsRefused) {
  const std::string text = "Zm9vYmFy";  // 8 characters: room for 6 bytes
  api_->decodeInit(e_);
  VOKASNBuffer small(5, VOKASN_SENSITIVE);
  VOKJEMException e = jemFailure(
      [&] { api_->decodeUpdate(e_, small, VOKASNCBuffer(text.data(), static_cast<unsigned>(text.size()))); });
  EXPECT_EQ(e.getCode(), 572019);
  expectSound(small, 0);
  VOKASNBuffer exact(6, VOKASN_SENSITIVE);
  ASSERT_NO_THROW(api_->decodeUpdate(e_, exact, VOKASNCBuffer(text.data(), static_cast<unsigned>(text.size()))));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(exact.data), exact.length), "foobar");
}

TEST_F(BindingOutputRoom, CipherBufferTooSmallIsRefused) {
  const Bytes key(16, 0x2b), iv(16, 0x01), data(64, 0x33);
  VOKKRYKey k(VOKKRYKey::TYPE_SECRET, static_cast<VOKKRYKey::Algorithm>(9), VOKKRYKey::FORMAT_RAW,
              view(key));
  const JEM_EVP_CIPHER* cipher = api_->getCipher(k);
  JEM_EVP_CIPHER_CTX* c = api_->createCipherContext();
  api_->encryptInit(c, cipher, k.getKeyBlob(), buffer(iv), true);
  // 10 bytes are held as a partial block: no room needed.
  VOKASNBuffer none(1, VOKASN_SENSITIVE);
  ASSERT_NO_THROW(api_->encryptUpdate(c, none, VOKASNCBuffer(data.data(), 10)));
  expectSound(none, 0);
  // 6 more complete a block of 16: 15 bytes of room are refused.
  VOKASNBuffer out(40, VOKASN_SENSITIVE);
  out.length = 25;
  VOKJEMException e = jemFailure([&] { api_->encryptUpdate(c, out, VOKASNCBuffer(data.data(), 6)); });
  EXPECT_EQ(e.getCode(), 572016);
  expectSound(out, 25);
  out.length = 24;
  ASSERT_NO_THROW(api_->encryptUpdate(c, out, VOKASNCBuffer(data.data(), 6)));
  expectSound(out, 40);
  // The Final writes a whole padding block.
  VOKASNBuffer last(15, VOKASN_SENSITIVE);
  e = jemFailure([&] { api_->encryptFinal(c, last); });
  EXPECT_EQ(e.getCode(), 572016);
  expectSound(last, 0);
  VOKASNBuffer block(16, VOKASN_SENSITIVE);
  ASSERT_NO_THROW(api_->encryptFinal(c, block));
  expectSound(block, 16);

  // Decryption: the same rule with code 572017.
  api_->decryptInit(c, cipher, k.getKeyBlob(), buffer(iv), true);
  VOKASNBuffer small(31, VOKASN_SENSITIVE);
  e = jemFailure([&] { api_->decryptUpdate(c, small, VOKASNCBuffer(data.data(), 32)); });
  EXPECT_EQ(e.getCode(), 572017);
  expectSound(small, 0);
  VOKASNBuffer tiny(15, VOKASN_SENSITIVE);
  e = jemFailure([&] { api_->decryptFinal(c, tiny); });
  EXPECT_EQ(e.getCode(), 572017);
  expectSound(tiny, 0);
  api_->destroyCipherContext(c);
}

}  // namespace
