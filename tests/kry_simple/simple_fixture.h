// simple_fixture.h: a freshly loaded provider (on the scriptable engine) with
// one standard and one FIPS factory, as a host obtains them.
#ifndef VOK_TESTS_KRY_SIMPLE_SIMPLE_FIXTURE_H
#define VOK_TESTS_KRY_SIMPLE_SIMPLE_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.h"
#include "vok_test_bytes.h"
#include "vokexception.h"

namespace krysimple {

using providertest::LoadedProvider;
using providertest::Owned;
using Bytes = std::vector<unsigned char>;

class SimpleFactories : public providertest::FreshProvider {
 protected:
  void SetUp() override {
    FreshProvider::SetUp();
    VOKKRYAttachInfo::JEM standardSettings = providertest::settings(false);
    VOKKRYAttachInfo::JEM fipsSettings = providertest::settings(true);
    standard.reset(LoadedProvider::make(standardSettings));
    fips.reset(LoadedProvider::make(fipsSettings));
    ASSERT_TRUE(standard);
    ASSERT_TRUE(fips);
  }
  void TearDown() override {
    standard.reset();
    fips.reset();
    FreshProvider::TearDown();
  }

  Owned<VOKKRYAlgorithmFactory> standard;
  Owned<VOKKRYAlgorithmFactory> fips;
};

inline Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }
inline Bytes bytesOf(const VOKBuffer& b) { return Bytes(b.getValue(), b.getValue() + b.getLength()); }
inline std::string textOf(const VOKBuffer& b) { return std::string(b.getValue(), b.getValue() + b.getLength()); }
inline VOKASNCBuffer view(const Bytes& b) { return VOKASNCBuffer(b.data(), static_cast<unsigned>(b.size())); }
inline VOKASNCBuffer view(const std::string& s) { return VOKASNCBuffer(s.data(), static_cast<unsigned>(s.size())); }
inline std::string hexOf(const VOKBuffer& b) { return voktest::toHex(b.getValue(), b.getLength()); }
inline std::string hexOf(const Bytes& b) { return voktest::toHex(b.data(), b.size()); }

// Thrown is what a failed call threw: its code and message.
struct Thrown {
  int code = 0;
  std::string message;
  bool operator==(const Thrown& o) const { return code == o.code && message == o.message; }
};
inline void PrintTo(const Thrown& t, std::ostream* os) { *os << t.code << " \"" << t.message << "\""; }

// thrown runs |f| and returns the VOKException it threw (code 0: none); for
// an engine failure the message is the engine function's name.
template <typename F>
Thrown thrown(F&& f) {
  try {
    f();
  } catch (const VOKJEMException& e) {
    if (e.hasEngineDetail()) return Thrown{e.getCode(), std::string(e.getFunctionName().c_str())};
    return Thrown{e.getCode(), std::string(e.getMessage().c_str())};
  } catch (const VOKException& e) {
    return Thrown{e.getCode(), std::string(e.getMessage().c_str())};
  }
  return Thrown{};
}

}  // namespace krysimple

#endif  // VOK_TESTS_KRY_SIMPLE_SIMPLE_FIXTURE_H
