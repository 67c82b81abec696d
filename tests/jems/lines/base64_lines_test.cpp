// The engine's base64 line encoder, in the form the processor selects and in
// each form directly, against libcrypto's own encoder (EVP_EncodeUpdate and
// EVP_EncodeFinal write the same 64-character lines with a line feed each).
// The same source is built twice: once as shipped, and once with the vector
// forms switched off, as processors without 256-bit vectors run it.
#include <openssl/evp.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "base64_lines.h"
#include "pq/cpu.h"

namespace {

using Encoder = void (*)(unsigned char*, const unsigned char*, size_t);

constexpr unsigned char kCanary = 0xC3;
constexpr size_t kLine = 48;
constexpr size_t kLineOut = 65;

// libcryptoText is the whole text libcrypto's streaming encoder writes for
// |in|, fed in one piece.
std::string libcryptoText(const unsigned char* in, size_t n) {
  std::vector<unsigned char> out(n / kLine * kLineOut + 80);
  EVP_ENCODE_CTX* e = EVP_ENCODE_CTX_new();
  EVP_EncodeInit(e);
  int a = 0, b = 0;
  // libcrypto refuses an empty Update (and has nothing to write for it).
  const bool ok = n == 0 || EVP_EncodeUpdate(e, out.data(), &a, in, static_cast<int>(n)) == 1;
  EVP_EncodeFinal(e, out.data() + a, &b);
  EVP_ENCODE_CTX_free(e);
  EXPECT_TRUE(ok);
  return std::string(out.begin(), out.begin() + a + b);
}

// Input that ends at the end of a readable page, followed by one that is
// not: a read past the last input byte faults.
class GuardedInput {
 public:
  GuardedInput() : page_(static_cast<size_t>(sysconf(_SC_PAGESIZE))) {
    void* p = mmap(nullptr, kPages * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    base_ = p == MAP_FAILED ? nullptr : static_cast<unsigned char*>(p);
    if (base_ != nullptr) mprotect(base_ + (kPages - 1) * page_, page_, PROT_NONE);
  }
  ~GuardedInput() {
    if (base_ != nullptr) munmap(base_, kPages * page_);
  }
  GuardedInput(const GuardedInput&) = delete;
  GuardedInput& operator=(const GuardedInput&) = delete;
  bool ok() const { return base_ != nullptr; }
  size_t room() const { return (kPages - 1) * page_; }
  // place copies |bytes| so that they end where the guard page begins.
  const unsigned char* place(const std::vector<unsigned char>& bytes) {
    unsigned char* at = base_ + room() - bytes.size();
    if (!bytes.empty()) std::memcpy(at, bytes.data(), bytes.size());
    return at;
  }

 private:
  static constexpr size_t kPages = 8;
  size_t page_;
  unsigned char* base_ = nullptr;
};

std::vector<unsigned char> randomBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<unsigned char> v(n);
  for (auto& b : v) b = static_cast<unsigned char>(rng());
  return v;
}

// engineText encodes |n| bytes at |in| as the engine's Update and Final do:
// the whole lines with |lines|, then the last, shorter line and its line
// feed. The output starts |outShift| bytes into its buffer, and every byte
// around the text must keep the canary.
std::string engineText(Encoder lines, const unsigned char* in, size_t n, size_t outShift) {
  std::vector<unsigned char> out(outShift + n / kLine * kLineOut + 80, kCanary);
  unsigned char* o = out.data() + outShift;
  const size_t whole = n / kLine;
  lines(o, in, whole);
  size_t count = whole * kLineOut;
  const size_t rest = n - whole * kLine;
  if (rest != 0) {
    count += static_cast<size_t>(jem::b64_encode_block(o + count, in + whole * kLine, static_cast<int>(rest)));
    o[count++] = '\n';
  }
  for (size_t i = 0; i < outShift; ++i) EXPECT_EQ(out[i], kCanary) << "written before the output";
  for (size_t i = outShift + count; i < out.size(); ++i) EXPECT_EQ(out[i], kCanary) << "written past the text";
  return std::string(o, o + count);
}

struct Form {
  const char* name;
  Encoder lines;
  bool available;
};

void PrintTo(const Form& f, std::ostream* os) { *os << f.name; }

std::vector<Form> forms() {
  return {{"selected", jem::b64_encode_lines, true},
          {"portable", jem::b64_encode_lines_portable, true},
#if !defined(VOK_B64_PORTABLE_BUILD)
          {"avx2", jem::b64_encode_lines_avx2, jem::pq::cpu_has_avx2()},
#endif
  };
}

class Base64Lines : public ::testing::TestWithParam<Form> {};

// Every length up to 200 and some long ones, each at every alignment of the
// input (32 shifts: the width of a vector) and of the output, ending at an
// unreadable page.
TEST_P(Base64Lines, AgreesWithLibcryptoAtEveryLengthAndAlignment) {
  const Form& f = GetParam();
  if (!f.available) GTEST_SKIP() << "this processor has no " << f.name << " form";
  GuardedInput guard;
  ASSERT_TRUE(guard.ok());
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 200; ++n) lengths.push_back(n);
  for (size_t n : {479u, 480u, 481u, 4095u, 4096u, 12288u, 12289u}) lengths.push_back(n);
  for (size_t n : lengths) {
    for (size_t shift = 0; shift < 32; ++shift) {
      // The shift moves the input's start off the page boundary's alignment
      // while its end stays on the guard.
      std::vector<unsigned char> bytes = randomBytes(n + shift, static_cast<unsigned>(n * 32 + shift));
      ASSERT_LE(bytes.size(), guard.room());
      const unsigned char* in = guard.place(bytes) + shift;
      EXPECT_EQ(engineText(f.lines, in, n, shift), libcryptoText(in, n)) << f.name << ": " << n << " bytes, shift "
                                                                         << shift;
    }
  }
}

// Bytes of every value in every position of a group, in long inputs (all
// 256 values at each of the 48 places of a line, and a megabyte).
TEST_P(Base64Lines, AgreesWithLibcryptoOnLongInputs) {
  const Form& f = GetParam();
  if (!f.available) GTEST_SKIP() << "this processor has no " << f.name << " form";
  std::vector<unsigned char> every(256 * kLine);
  for (size_t i = 0; i < every.size(); ++i) every[i] = static_cast<unsigned char>(i / kLine + i % kLine);
  std::vector<unsigned char> mega = randomBytes((1u << 20) + 7, 99);
  for (const std::vector<unsigned char>* v : {&every, &mega})
    EXPECT_EQ(engineText(f.lines, v->data(), v->size(), 0), libcryptoText(v->data(), v->size())) << f.name;
}

INSTANTIATE_TEST_SUITE_P(Forms, Base64Lines, ::testing::ValuesIn(forms()),
                         [](const ::testing::TestParamInfo<Form>& i) { return std::string(i.param.name); });

// ---- Decoding runs of whole groups ----------------------------------------------

using RunDecoder = size_t (*)(unsigned char*, const unsigned char*, size_t, size_t*);

struct DecodeForm {
  const char* name;
  RunDecoder run;
  bool available;
};

void PrintTo(const DecodeForm& f, std::ostream* os) { *os << f.name; }

std::vector<DecodeForm> decodeForms() {
  return {{"selected", jem::b64_decode_run, true},
          {"portable", jem::b64_decode_run_portable, true},
#if !defined(VOK_B64_PORTABLE_BUILD)
          {"avx2", jem::b64_decode_run_avx2, jem::pq::cpu_has_avx2()},
#endif
  };
}

bool inAlphabet(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}
bool isBreak(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Expected is what a run must do with a text, worked out from the text
// alone: the characters it consumes and the alphabet characters among them,
// which libcrypto's block decoder turns into the expected bytes. While four
// or more characters are left, a break is stepped over and a group of four
// alphabet characters decoded; anything else ends the run.
struct Expected {
  size_t consumed = 0;
  std::string groups;
};

Expected expectedRun(const std::string& text) {
  Expected x;
  size_t i = 0;
  while (text.size() - i >= 4) {
    if (isBreak(static_cast<unsigned char>(text[i]))) {
      ++i;
      continue;
    }
    bool whole = true;
    for (size_t k = 0; k < 4; ++k) whole = whole && inAlphabet(static_cast<unsigned char>(text[i + k]));
    if (!whole) break;
    x.groups += text.substr(i, 4);
    i += 4;
  }
  x.consumed = i;
  return x;
}

std::vector<unsigned char> libcryptoDecode(const std::string& groups) {
  std::vector<unsigned char> out(groups.size() / 4 * 3 + 4);
  const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(groups.data()),
                                static_cast<int>(groups.size()));
  out.resize(n < 0 ? 0 : static_cast<size_t>(n));
  return out;
}

// checkRun decodes |text| placed against the guard page, into a buffer
// whose every byte past the count must keep the canary, and compares the
// characters consumed and the bytes with the expected ones.
void checkRun(const DecodeForm& f, GuardedInput& guard, const std::string& text, const std::string& what) {
  const unsigned char* in = guard.place(std::vector<unsigned char>(text.begin(), text.end()));
  const Expected want = expectedRun(text);
  std::vector<unsigned char> out(text.size() / 4 * 3 + 64, kCanary);
  size_t written = 12345;
  const size_t consumed = f.run(out.data(), in, text.size(), &written);
  ASSERT_EQ(consumed, want.consumed) << f.name << ": " << what;
  ASSERT_EQ(written, want.groups.size() / 4 * 3) << f.name << ": " << what;
  ASSERT_EQ(std::vector<unsigned char>(out.begin(), out.begin() + static_cast<long>(written)),
            libcryptoDecode(want.groups))
      << f.name << ": " << what;
  for (size_t i = written; i < out.size(); ++i) ASSERT_EQ(out[i], kCanary) << f.name << ": written past the count, " << what;
}

// libcryptoBlockText is libcrypto's one-line text of |n| random bytes.
std::string libcryptoBlockText(size_t n, unsigned seed) {
  const std::vector<unsigned char> bytes = randomBytes(n, seed);
  std::string t(4 * ((n + 2) / 3) + 1, '\0');
  const int len = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&t[0]), bytes.data(), static_cast<int>(n));
  t.resize(static_cast<size_t>(len));
  return t;
}

class Base64Runs : public ::testing::TestWithParam<DecodeForm> {};

// Texts of every length up to 300 characters, one line and in lines of
// several widths, end at an unreadable page: the whole groups decode to
// libcrypto's bytes, the padded last group is left, nothing is read past
// the text or written past the count.
TEST_P(Base64Runs, WholeGroupsDecodeToLibcryptosBytes) {
  const DecodeForm& f = GetParam();
  if (!f.available) GTEST_SKIP() << "this processor has no " << f.name << " form";
  GuardedInput guard;
  ASSERT_TRUE(guard.ok());
  for (size_t n = 0; n <= 225; ++n) {
    const std::string flat = libcryptoBlockText(n, static_cast<unsigned>(n + 7));
    checkRun(f, guard, flat, "one line of " + std::to_string(n) + " bytes");
    for (const char* brk : {"\n", "\r\n", " ", "\t\n"}) {
      for (size_t width : {4u, 28u, 32u, 64u, 76u}) {
        std::string lines;
        for (size_t i = 0; i < flat.size(); i += width) lines += flat.substr(i, width) + brk;
        checkRun(f, guard, lines, std::to_string(n) + " bytes in lines of " + std::to_string(width));
        checkRun(f, guard, brk + lines.substr(0, lines.size() - 1), "leading break, " + std::to_string(n) + " bytes");
      }
    }
  }
  const std::string mega = libcryptoBlockText(3 << 18, 5);
  std::string lines;
  for (size_t i = 0; i < mega.size(); i += 64) lines += mega.substr(i, 64) + "\n";
  std::vector<unsigned char> out(lines.size(), kCanary);
  size_t written = 0;
  const size_t consumed = f.run(out.data(), reinterpret_cast<const unsigned char*>(lines.data()), lines.size(), &written);
  EXPECT_EQ(consumed, lines.size() - 1);  // the last line feed: no group can follow it
  out.resize(written);
  EXPECT_EQ(out, libcryptoDecode(mega)) << f.name;
}

// Every byte value at every place of two vectors' width of text: an
// alphabet character decodes, a break between groups is stepped over, and
// anything else (a break inside a group, "=", bytes above 0x7f, NUL) stops
// the run before its group.
TEST_P(Base64Runs, EveryByteAtEveryPlace) {
  const DecodeForm& f = GetParam();
  if (!f.available) GTEST_SKIP() << "this processor has no " << f.name << " form";
  GuardedInput guard;
  ASSERT_TRUE(guard.ok());
  const std::string base = libcryptoBlockText(60, 11);  // 80 characters, no padding
  ASSERT_EQ(base.size(), 80u);
  for (int c = 0; c < 256; ++c) {
    for (size_t at = 0; at < 72; ++at) {
      std::string text = base;
      text[at] = static_cast<char>(c);
      checkRun(f, guard, text, "byte " + std::to_string(c) + " at " + std::to_string(at));
      std::string inserted = base;
      inserted.insert(at, 1, static_cast<char>(c));
      checkRun(f, guard, inserted, "byte " + std::to_string(c) + " inserted at " + std::to_string(at));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, Base64Runs, ::testing::ValuesIn(decodeForms()),
                         [](const ::testing::TestParamInfo<DecodeForm>& i) { return std::string(i.param.name); });

#if defined(VOK_B64_PORTABLE_BUILD)
// The portable build must really select the portable form.
TEST(Base64LinesBuild, SelectsThePortableForm) { EXPECT_FALSE(jem::pq::cpu_has_avx2()); }
#endif

}  // namespace
