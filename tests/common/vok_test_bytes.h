// vok_test_bytes.h: byte helpers every test area shares (hex text as used by
// the published vector files).
#ifndef VOK_TESTS_COMMON_VOK_TEST_BYTES_H
#define VOK_TESTS_COMMON_VOK_TEST_BYTES_H

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace voktest {

// hex turns hex text ("00ff...") into bytes; text of odd length is a broken
// vector file and throws.
inline std::vector<unsigned char> hex(const std::string& text) {
  if (text.size() % 2 != 0) throw std::invalid_argument("odd hex length");
  std::vector<unsigned char> out;
  out.reserve(text.size() / 2);
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    out.push_back(static_cast<unsigned char>(std::stoi(text.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// toHex gives the lower-case hex text of |n| bytes at |p|.
inline std::string toHex(const unsigned char* p, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  s.reserve(2 * n);
  for (size_t i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

// derElement encodes one DER element of |tag| around |content| (definite
// length, up to 65535 content bytes).
inline std::vector<unsigned char> derElement(unsigned char tag, const std::vector<unsigned char>& content) {
  std::vector<unsigned char> out = {tag};
  const size_t n = content.size();
  if (n < 0x80) {
    out.push_back(static_cast<unsigned char>(n));
  } else if (n < 0x100) {
    out.insert(out.end(), {0x81, static_cast<unsigned char>(n)});
  } else {
    out.insert(out.end(), {0x82, static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n)});
  }
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

}  // namespace voktest

#endif  // VOK_TESTS_COMMON_VOK_TEST_BYTES_H
