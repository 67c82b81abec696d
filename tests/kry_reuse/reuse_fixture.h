// reuse_fixture.h: a freshly loaded provider with a factory of each mode, the
// message plans that a reused object runs through, and libcrypto's answers
// for each message, computed on a fresh libcrypto context every time.
#ifndef VOK_TESTS_KRY_REUSE_REUSE_FIXTURE_H
#define VOK_TESTS_KRY_REUSE_REUSE_FIXTURE_H

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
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

namespace kryreuse {

using Bytes = std::vector<unsigned char>;
using providertest::Owned;
using voktest::hex;

inline Bytes bytesOf(const VOKBuffer& b) { return Bytes(b.getValue(), b.getValue() + b.getLength()); }
inline Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }
inline VOKASNCBuffer view(const Bytes& b) { return VOKASNCBuffer(b.data(), static_cast<unsigned>(b.size())); }
inline std::string hexOf(const Bytes& b) { return voktest::toHex(b.data(), b.size()); }
inline std::string hexOf(const VOKBuffer& b) { return voktest::toHex(b.getValue(), b.getLength()); }

inline Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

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

// pieces splits |data| at random points, with empty pieces among them, the
// way a host streams what arrives.
inline std::vector<Bytes> pieces(std::mt19937& rng, const Bytes& data) {
  std::vector<Bytes> out;
  size_t at = 0;
  while (at < data.size()) {
    const size_t n = std::min(data.size() - at, static_cast<size_t>(rng() % 40));
    out.emplace_back(data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at + n));
    at += n;
  }
  out.insert(out.begin() + static_cast<long>(rng() % (out.size() + 1)), Bytes());
  return out;
}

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

using voktest::vectors;

// How a message reaches a reused object.
enum class Way {
  kOneShot,    // the one-shot operation
  kStreamed,   // Init, Updates of random pieces, Final
  kNoInit,     // Updates and Final without Init, straight after an earlier Final
  kFailing,    // an operation that must fail; the next message must not notice
  kRestart,    // Init, Updates of other data, Init again, Updates, Final
};

inline const char* nameOf(Way w) {
  switch (w) {
    case Way::kOneShot: return "one-shot";
    case Way::kStreamed: return "streamed";
    case Way::kNoInit: return "streamed without Init";
    case Way::kFailing: return "failing";
    case Way::kRestart: return "restarted";
  }
  return "?";
}

struct Message {
  Way way;
  size_t length;
};

inline std::string describe(size_t i, const Message& m) {
  return "message " + std::to_string(i) + " (" + nameOf(m.way) + ", " + std::to_string(m.length) + " bytes)";
}

// Libcrypto gives the independent answers: its ciphers, digests and HMAC.
class Libcrypto : public voktest::EvpCiphers {
 public:
  // digest is the digest |name| of |data|.
  static Bytes digest(const char* name, const Bytes& data) {
    EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned n = 0;
    const bool ok = md && EVP_Digest(data.data(), data.size(), out.data(), &n, md, nullptr) == 1;
    EVP_MD_free(md);
    out.resize(ok ? n : 0);
    return out;
  }

  // hmac is HMAC over the digest |name| of |data| under |key|.
  static Bytes hmac(const char* name, const Bytes& key, const Bytes& data) {
    EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned n = 0;
    const bool ok = md && HMAC(md, key.data(), static_cast<int>(key.size()), data.data(), data.size(), out.data(), &n);
    EVP_MD_free(md);
    out.resize(ok ? n : 0);
    return out;
  }
};

// ReuseFactories loads the provider afresh and makes a factory of each mode.
class ReuseFactories : public providertest::FreshProvider {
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

  // of is the factory of the mode a row runs in.
  const VOKKRYAlgorithmFactory& of(bool inFips) const { return inFips ? *fips : *factory; }

  Owned<VOKKRYAlgorithmFactory> factory;
  Owned<VOKKRYAlgorithmFactory> fips;
  Libcrypto libcrypto;
};

}  // namespace kryreuse

#endif  // VOK_TESTS_KRY_REUSE_REUSE_FIXTURE_H
