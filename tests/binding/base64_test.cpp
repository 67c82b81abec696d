// Base64 through the binding, against RFC 4648 and libcrypto's encoder.
#include "binding_test_util.h"

#include <openssl/evp.h>

using namespace bindingtest;

namespace {

class BindingBase64 : public StartedBindingTest {
 protected:
  void SetUp() override {
    StartedBindingTest::SetUp();
    e_ = api_->createEncodeContext();
  }
  void TearDown() override {
    api_->destroyEncodeContext(e_);
    StartedBindingTest::TearDown();
  }
  std::string encode(const Bytes& in) {
    VOKASNBuffer out(static_cast<unsigned>(in.size() * 2 + 80), VOKASN_ORDINARY);
    api_->encodeInit(e_);
    size_t third = in.size() / 3;
    api_->encodeUpdate(e_, out, VOKASNCBuffer(in.data(), static_cast<unsigned>(third)));
    api_->encodeUpdate(e_, out, VOKASNCBuffer(in.data() + third, static_cast<unsigned>(in.size() - third)));
    api_->encodeFinal(e_, out);
    return std::string(reinterpret_cast<const char*>(out.data), out.length);
  }
  Bytes decode(const std::string& text) {
    VOKASNBuffer out(static_cast<unsigned>(text.size() + 80), VOKASN_SENSITIVE);
    api_->decodeInit(e_);
    api_->decodeUpdate(e_, out, VOKASNCBuffer(text.data(), static_cast<unsigned>(text.size())));
    api_->decodeFinal(e_, out);
    return Bytes(out.data, out.data + out.length);
  }
  JEM_EVP_ENCODE_CTX* e_ = nullptr;
};

TEST_F(BindingBase64, Rfc4648Vectors) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
  for (const auto& [plain, encoded] : cases) {
    std::string text = encode(bytes(plain));
    EXPECT_EQ(text, *plain ? std::string(encoded) + "\n" : std::string()) << plain;
    EXPECT_EQ(decode(encoded), bytes(plain)) << plain;
  }
}

TEST_F(BindingBase64, LongInputComesInLinesOf64) {
  Bytes data(200);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 31 + 7);
  unsigned char block[400];
  int n = EVP_EncodeBlock(block, data.data(), static_cast<int>(data.size()));
  std::string flat(reinterpret_cast<char*>(block), static_cast<size_t>(n));
  std::string expected;
  for (size_t i = 0; i < flat.size(); i += 64) expected += flat.substr(i, 64) + "\n";
  EXPECT_EQ(encode(data), expected);
  EXPECT_EQ(decode(expected), data);
}

TEST_F(BindingBase64, UpdateAppendsAfterExistingBytes) {
  VOKASNBuffer out(100, VOKASN_ORDINARY);
  out.append("head:", 5);
  api_->encodeInit(e_);
  api_->encodeUpdate(e_, out, VOKASNCBuffer("foobar", 6));
  api_->encodeFinal(e_, out);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data), out.length), "head:Zm9vYmFy\n");
}

// The room the engine's held bytes need is exactly what the Final then
// writes: libcrypto's block encoding of those bytes and a line feed, nothing
// when none are held. A Final into that much room is accepted.
TEST_F(BindingBase64, HeldRoomIsWhatTheFinalWrites) {
  Bytes data(200);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 7 + 3);
  for (size_t n : {0, 1, 2, 3, 4, 46, 47, 48, 49, 95, 96, 100, 143}) {
    SCOPED_TRACE(n);
    api_->encodeInit(e_);
    VOKASNBuffer lines(400, VOKASN_ORDINARY);
    api_->encodeUpdate(e_, lines, VOKASNCBuffer(data.data(), static_cast<unsigned>(n)));
    const size_t held = n % 48;
    unsigned char block[80];
    const int chars = EVP_EncodeBlock(block, data.data() + (n - held), static_cast<int>(held));
    const uint64_t room = api_->encodeHeldRoom(e_);
    EXPECT_EQ(room, held == 0 ? 0u : static_cast<uint64_t>(chars) + 1);
    VOKASNBuffer last(static_cast<unsigned>(room), VOKASN_ORDINARY);
    ASSERT_NO_THROW(api_->encodeFinal(e_, last));
    const std::string want = held == 0 ? std::string() : std::string(reinterpret_cast<char*>(block), chars) + "\n";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(last.data), last.length), want);
    EXPECT_EQ(api_->encodeHeldRoom(e_), 0u);
  }
}

TEST_F(BindingBase64, LeadingDashIsRefusedBeforeTheEngine) {
  VOKASNBuffer out(100, VOKASN_ORDINARY);
  out.append("keep", 4);
  api_->decodeInit(e_);
  VOKJEMException e = jemFailure(
      [&] { api_->decodeUpdate(e_, out, VOKASNCBuffer("-----BEGIN", 10)); });
  EXPECT_EQ(e.getCode(), 572019);
  EXPECT_FALSE(e.hasEngineDetail());
  EXPECT_EQ(e.getMessage(), "Invalid BASE64 encoding, found '-' character.");
  EXPECT_EQ(calls("JEM_EVP_DecodeUpdate"), 0);
  EXPECT_EQ(out.length, 4u);
  // Empty input and a dash further on reach the engine.
  api_->decodeUpdate(e_, out, VOKASNCBuffer());
  EXPECT_EQ(calls("JEM_EVP_DecodeUpdate"), 1);
  try {
    api_->decodeUpdate(e_, out, VOKASNCBuffer("Zm9v-A==", 8));
  } catch (const VOKJEMException&) {
  }
  EXPECT_EQ(calls("JEM_EVP_DecodeUpdate"), 2);
}

TEST_F(BindingBase64, InputLongerThanTheEngineTakesIsRefused) {
  // The refusal comes before the input is read (beyond the leading-dash
  // test), so a short buffer stands in for 2^31 bytes of input.
  const char text[] = "QUJD";
  VOKASNCBuffer huge(text, 0x80000000u);
  VOKASNBuffer out(16, VOKASN_ORDINARY);
  api_->encodeInit(e_);
  VOKJEMException e = jemFailure([&] { api_->encodeUpdate(e_, out, huge); });
  EXPECT_EQ(e.getCode(), 572019);
  EXPECT_FALSE(e.hasEngineDetail());
  EXPECT_EQ(calls("JEM_EVP_EncodeUpdate"), 0);
  api_->decodeInit(e_);
  e = jemFailure([&] { api_->decodeUpdate(e_, out, huge); });
  EXPECT_EQ(e.getCode(), 572019);
  EXPECT_FALSE(e.hasEngineDetail());
  EXPECT_EQ(calls("JEM_EVP_DecodeUpdate"), 0);
  EXPECT_EQ(out.length, 0u);
}

TEST_F(BindingBase64, DecodeResults) {
  VOKASNBuffer out(100, VOKASN_ORDINARY);
  api_->decodeInit(e_);
  // 0 is a success too, and its count is added.
  scriptCount("JEM_EVP_DecodeUpdate", 0, 3);
  api_->decodeUpdate(e_, out, VOKASNCBuffer("Zm9v", 4));
  EXPECT_EQ(out.length, 3u);
  scriptRet("JEM_EVP_DecodeUpdate", -1, 21);
  VOKJEMException e = jemFailure([&] { api_->decodeUpdate(e_, out, VOKASNCBuffer("Zm9v", 4)); });
  EXPECT_EQ(e.getCode(), 572019);
  EXPECT_EQ(e.getFunctionName(), "JEM_EVP_DecodeUpdate");
  EXPECT_EQ(e.getReturnCode(), -1);
  scriptRet("JEM_EVP_DecodeUpdate", 2, 21);
  EXPECT_EQ(jemFailure([&] { api_->decodeUpdate(e_, out, VOKASNCBuffer("Zm9v", 4)); }).getReturnCode(), 2);
  scriptRet("JEM_EVP_DecodeFinal", 0, 21);
  e = jemFailure([&] { api_->decodeFinal(e_, out); });
  EXPECT_EQ(e.getCode(), 572019);
  EXPECT_EQ(e.getFunctionName(), "JEM_EVP_DecodeFinal");
}

TEST_F(BindingBase64, ContextLifetime) {
  JEM_EVP_ENCODE_CTX* none = nullptr;
  api_->destroyEncodeContext(none);
  EXPECT_EQ(calls("JEM_EVP_ENCODE_CTX_free"), 0);
  JEM_EVP_ENCODE_CTX* e = api_->createEncodeContext();
  JEM_EVP_ENCODE_CTX* kept = e;
  scriptRet("JEM_EVP_ENCODE_CTX_free", 0, 4);
  {
    TraceCapture trace;
    api_->destroyEncodeContext(e);
    EXPECT_EQ(e, nullptr);
    EXPECT_TRUE(trace.contains(kJEMKRYTraceError, "JEM_EVP_ENCODE_CTX_free"));
  }
  // The scripted free did not run; free the context for real.
  JEM_EVP_ENCODE_CTX_free(api_->getContext(), kept);
  scriptRet("JEM_EVP_ENCODE_CTX_new", 0, 4);
  VOKJEMException f = jemFailure([&] { api_->createEncodeContext(); });
  EXPECT_EQ(f.getCode(), 571001);
  EXPECT_EQ(f.getFunctionName(), "JEM_EVP_ENCODE_CTX_new");
}

}  // namespace

// After a failed decode the buffer keeps the bytes it held and the count
// the failing call reported: the caller sees exactly what the engine wrote.
TEST_F(BindingBase64, FailedDecodeKeepsTheReportedBytes) {
  VOKASNBuffer out(100, VOKASN_ORDINARY);
  api_->decodeInit(e_);
  api_->decodeUpdate(e_, out, VOKASNCBuffer("Zm9v", 4));
  ASSERT_EQ(out.length, 3u);
  JEM_TEST_Script s{};
  s.ret = -1;
  s.outCount = 2;
  s.repeat = 1;
  ASSERT_EQ(JEM_TEST_script("JEM_EVP_DecodeUpdate", &s), 1);
  VOKJEMException e = jemFailure([&] { api_->decodeUpdate(e_, out, VOKASNCBuffer("YmFy", 4)); });
  EXPECT_EQ(e.getCode(), 572019);
  EXPECT_EQ(out.length, 5u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data), 3), "foo");
  // The same for a failing Final.
  s.ret = 0;
  s.outCount = 1;
  ASSERT_EQ(JEM_TEST_script("JEM_EVP_DecodeFinal", &s), 1);
  e = jemFailure([&] { api_->decodeFinal(e_, out); });
  EXPECT_EQ(e.getCode(), 572019);
  EXPECT_EQ(out.length, 6u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data), 3), "foo");
}
