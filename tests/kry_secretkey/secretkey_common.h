// secretkey_common.h: byte, vector and exception helpers of both secret-key
// test binaries.
#ifndef VOK_TESTS_KRY_SECRETKEY_COMMON_H
#define VOK_TESTS_KRY_SECRETKEY_COMMON_H

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <string>
#include <vector>

#include <openssl/evp.h>

#include "vok_test_bytes.h"
#include "vok_test_json.h"
#include "vokbuffer.h"

namespace secretkeytest {

using Bytes = std::vector<unsigned char>;
using voktest::hex;
using voktest::vectors;

inline std::string toHex(const VOKBuffer& b) { return voktest::toHex(b.getValue(), b.getLength()); }
inline std::string toHex(const Bytes& b) { return voktest::toHex(b.data(), b.size()); }
inline Bytes bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }
inline Bytes bytesOf(const VOKBuffer& b) { return Bytes(b.getValue(), b.getValue() + b.getLength()); }
inline VOKASNCBuffer view(const Bytes& b) { return VOKASNCBuffer(b.data(), static_cast<unsigned>(b.size())); }

// oddParity is true when every byte of |key| has an odd number of set bits.
inline bool oddParity(const Bytes& key) {
  for (unsigned char c : key)
    if (__builtin_popcount(c) % 2 == 0) return false;
  return true;
}

// withOddParity gives every byte odd parity in its low bit, as DES keys carry it.
inline Bytes withOddParity(Bytes key) {
  for (unsigned char& c : key)
    if (__builtin_popcount(c & 0xfe) % 2 == 0) c |= 1; else c &= 0xfe;
  return key;
}

// pbkdf2 is libcrypto's PKCS5_PBKDF2_HMAC: |n| bytes.
inline Bytes pbkdf2(const Bytes& password, const Bytes& salt, int iterations, const EVP_MD* md, size_t n) {
  Bytes out(n);
  EXPECT_EQ(PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(password.data()), static_cast<int>(password.size()),
                              salt.data(), static_cast<int>(salt.size()), iterations, md, static_cast<int>(n),
                              out.data()),
            1);
  return out;
}

// thrown runs |body| and returns the exception of type E it throws; it fails
// the test when |body| throws nothing or something else.
template <typename E>
E thrown(const std::function<void()>& body) {
  try {
    body();
  } catch (const E& e) {
    return e;
  } catch (const std::exception& e) {
    ADD_FAILURE() << "unexpected exception " << e.what();
    return E("", 0, -1, "unexpected exception");
  }
  ADD_FAILURE() << "no exception";
  return E("", 0, -1, "no exception");
}

}  // namespace secretkeytest

#endif  // VOK_TESTS_KRY_SECRETKEY_COMMON_H
