// secretkey_test_util.h: what the factory suites share: a loaded provider
// with a standard and a FIPS factory, and DES key checks.
#ifndef VOK_TESTS_KRY_SECRETKEY_UTIL_H
#define VOK_TESTS_KRY_SECRETKEY_UTIL_H

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fixture.h"
#include "secretkey_common.h"
#include "vokkry.h"

namespace secretkeytest {

using providertest::Owned;

// The weak and semi-weak DES keys of NIST SP 800-67, 3.3.2, with odd parity.
inline bool isWeakDESKey(const unsigned char* k) {
  static const unsigned char kWeak[16][8] = {
      {0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01}, {0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE},
      {0x1F, 0x1F, 0x1F, 0x1F, 0x0E, 0x0E, 0x0E, 0x0E}, {0xE0, 0xE0, 0xE0, 0xE0, 0xF1, 0xF1, 0xF1, 0xF1},
      {0x01, 0xFE, 0x01, 0xFE, 0x01, 0xFE, 0x01, 0xFE}, {0xFE, 0x01, 0xFE, 0x01, 0xFE, 0x01, 0xFE, 0x01},
      {0x1F, 0xE0, 0x1F, 0xE0, 0x0E, 0xF1, 0x0E, 0xF1}, {0xE0, 0x1F, 0xE0, 0x1F, 0xF1, 0x0E, 0xF1, 0x0E},
      {0x01, 0xE0, 0x01, 0xE0, 0x01, 0xF1, 0x01, 0xF1}, {0xE0, 0x01, 0xE0, 0x01, 0xF1, 0x01, 0xF1, 0x01},
      {0x1F, 0xFE, 0x1F, 0xFE, 0x0E, 0xFE, 0x0E, 0xFE}, {0xFE, 0x1F, 0xFE, 0x1F, 0xFE, 0x0E, 0xFE, 0x0E},
      {0x01, 0x1F, 0x01, 0x1F, 0x01, 0x0E, 0x01, 0x0E}, {0x1F, 0x01, 0x1F, 0x01, 0x0E, 0x01, 0x0E, 0x01},
      {0xE0, 0xFE, 0xE0, 0xFE, 0xF1, 0xFE, 0xF1, 0xFE}, {0xFE, 0xE0, 0xFE, 0xE0, 0xFE, 0xF1, 0xFE, 0xF1},
  };
  for (const auto& w : kWeak)
    if (std::equal(w, w + 8, k)) return true;
  return false;
}

// expectDerived checks a password-based object: twice the same secret key
// (type 3, |algorithm|, format 1, sensitive) of the bytes |key|, and the IV
// |iv| whatever length is asked for.
inline void expectDerived(VOKKRYSecretKeyGenAlgorithm* gen, VOKKRYKey::Algorithm algorithm, const Bytes& key,
                          const Bytes& iv) {
  ASSERT_NE(gen, nullptr);
  for (int call = 0; call < 2; ++call) {
    VOKKRYKey k = gen->generateKey();
    EXPECT_EQ(k.getType(), VOKKRYKey::TYPE_SECRET);
    EXPECT_EQ(k.getAlgorithm(), algorithm);
    EXPECT_EQ(k.getFormat(), VOKKRYKey::FORMAT_RAW);
    EXPECT_TRUE(k.getKeyBlob().isSensitiveData());
    EXPECT_EQ(toHex(k.getKeyBlob()), toHex(key));
    EXPECT_EQ(toHex(gen->generateInitVector(call == 0 ? 0 : 99)), toHex(iv));
  }
}

// SecretKeyTest starts with the provider freshly loaded and holds a standard
// and a FIPS factory of it, both owned by the test.
class SecretKeyTest : public providertest::FreshProvider {
 protected:
  void SetUp() override {
    providertest::FreshProvider::SetUp();
    if (HasFatalFailure()) return;
    auto standardSettings = providertest::settings(false);
    auto fipsSettings = providertest::settings(true);
    standard.reset(providertest::LoadedProvider::make(standardSettings));
    fips.reset(providertest::LoadedProvider::make(fipsSettings));
    ASSERT_NE(standard, nullptr);
    ASSERT_NE(fips, nullptr);
  }
  void TearDown() override {
    standard.reset();
    fips.reset();
    providertest::FreshProvider::TearDown();
  }

  // Both factories, for cases that must hold in each mode.
  std::vector<VOKKRYAlgorithmFactory*> factories() const { return {standard.get(), fips.get()}; }

  std::unique_ptr<VOKKRYAlgorithmFactory> standard;
  std::unique_ptr<VOKKRYAlgorithmFactory> fips;
};

// WarningCapture keeps the provider's warning records written while it lives.
class WarningCapture : public providertest::TraceCapture {
 public:
  WarningCapture() : providertest::TraceCapture(0x1000, VOK_TRACE_WARNING) {}
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const VOKTraceRecord& r : records()) out.push_back(r.text);
    return out;
  }
};

}  // namespace secretkeytest

#endif  // VOK_TESTS_KRY_SECRETKEY_UTIL_H
