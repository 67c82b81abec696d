// cipher_fixture.h: a freshly loaded provider with a standard and a FIPS
// factory, secret keys as a host makes them, and libcrypto's answers.
#ifndef VOK_TESTS_KRY_CIPHER_CIPHER_FIXTURE_H
#define VOK_TESTS_KRY_CIPHER_CIPHER_FIXTURE_H

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fixture.h"
#include "vok_test_evp_cipher.h"
#include "vok_test_bytes.h"
#include "vok_test_json.h"
#include "vokexception.h"

namespace kryciphertest {

using Bytes = std::vector<unsigned char>;
using providertest::Owned;
using voktest::hex;

inline Bytes bytesOf(const VOKBuffer& b) { return Bytes(b.getValue(), b.getValue() + b.getLength()); }
inline VOKASNCBuffer view(const Bytes& b) { return VOKASNCBuffer(b.data(), static_cast<unsigned>(b.size())); }
inline std::string hexOf(const Bytes& b) { return voktest::toHex(b.data(), b.size()); }

// secretKey is a raw secret key of |algorithm|, as a host builds one.
inline VOKKRYKey secretKey(VOKKRYKey::Algorithm algorithm, const Bytes& bytes) {
  return VOKKRYKey(VOKKRYKey::TYPE_SECRET, algorithm, VOKKRYKey::FORMAT_RAW, view(bytes));
}

// randomBytes gives |n| bytes of a seeded generator, so a failure repeats.
inline Bytes randomBytes(std::mt19937& rng, size_t n) {
  Bytes b(n);
  for (auto& x : b) x = static_cast<unsigned char>(rng());
  return b;
}

using voktest::vectors;

// Libcrypto runs a cipher directly, as an independent answer.
using Libcrypto = voktest::EvpCiphers;

// CipherFactories loads the provider and makes a factory of each mode.
class CipherFactories : public providertest::FreshProvider {
 protected:
  void SetUp() override {
    FreshProvider::SetUp();
    VOKKRYAttachInfo::JEM standard = providertest::settings(false);
    VOKKRYAttachInfo::JEM fipsSettings = providertest::settings(true);
    factory.reset(providertest::LoadedProvider::make(standard));
    fips.reset(providertest::LoadedProvider::make(fipsSettings));
    ASSERT_TRUE(factory);
    ASSERT_TRUE(fips);
  }
  void TearDown() override {
    factory.reset();
    fips.reset();
    FreshProvider::TearDown();
  }

  Owned<VOKKRYAlgorithmFactory> factory;
  Owned<VOKKRYAlgorithmFactory> fips;
  Libcrypto libcrypto;
};

// codeOf runs |f| and returns the code of the VOKException it throws (0 when
// it throws none).
template <typename F>
int codeOf(F&& f) {
  try {
    f();
  } catch (const VOKException& e) {
    return e.getCode();
  }
  return 0;
}

// failureText returns what a VOKJEMException names: the engine function of
// the six-part form, the message of the four-part one ("" for none).
template <typename F>
std::string failureText(F&& f) {
  try {
    f();
  } catch (const VOKJEMException& e) {
    return e.hasEngineDetail() ? e.getFunctionName().str() : e.getMessage().str();
  } catch (const VOKException& e) {
    return e.getMessage().str();
  }
  return "";
}

}  // namespace kryciphertest

#endif  // VOK_TESTS_KRY_CIPHER_CIPHER_FIXTURE_H
