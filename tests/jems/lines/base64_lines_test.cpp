// The engine's base64 line encoder, in the form the processor selects and in
// each form directly, against libcrypto's own encoder (EVP_EncodeUpdate and
// EVP_EncodeFinal write the same 64-character lines with a line feed each).
// The same source is built twice: once as shipped, and once with the vector
// forms switched off, as processors without 256-bit vectors run it.
#include <openssl/evp.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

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

#if defined(VOK_B64_PORTABLE_BUILD)
// The portable build must really select the portable form.
TEST(Base64LinesBuild, SelectsThePortableForm) { EXPECT_FALSE(jem::pq::cpu_has_avx2()); }
#endif

}  // namespace
