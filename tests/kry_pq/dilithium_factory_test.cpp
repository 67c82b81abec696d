// Dilithium verification objects from a loaded provider's factory, given
// signed messages that the engine's table makes over chosen inner messages:
// only an inner message that is exactly libcrypto's digest of the data
// verifies. A valid signature over the digest followed by more bytes, over
// the digest cut short, or over a digest that differs in one byte is false,
// with the information line that says why.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "factory_fixture.h"
#include "kry_pq_util.h"

namespace krypqtest {
namespace {

using F = VOKKRYAlgorithmFactory;

struct Prehash {
  const char* name;
  MakeVerifier make;
};

const Prehash kPrehashes[] = {
    {"SHA256", &F::make_DilithiumWithSHA256_VerificationAlgorithm},
    {"SHA384", &F::make_DilithiumWithSHA384_VerificationAlgorithm},
    {"SHA512", &F::make_DilithiumWithSHA512_VerificationAlgorithm},
};

// signedOver has the table sign |inner| itself with |sk|.
Bytes signedOver(int mode, const Bytes& inner, const Bytes& sk) {
  Bytes sm(dilithiumLength(JEM_PQ_DILITHIUM_SIG_LENGTH, mode) + inner.size());
  uint64_t n = sm.size();
  EXPECT_EQ(tableEntry<JEM_PQ_sign_fn>(JEM_PQ_CRYPTO_SIGN)(sm.data(), &n, inner.data(), inner.size(), sk.data(), mode),
            0);
  sm.resize(static_cast<size_t>(n));
  return sm;
}

using DilithiumVerdicts = LoadedFactory;

TEST_F(DilithiumVerdicts, OnlyTheDigestItselfVerifies) {
  const Bytes data = {'p', 'r', 'e', '-', 'h', 'a', 's', 'h', 'e', 'd'};
  for (int mode : {2, 3, 5}) {
    Bytes pk, sk;
    dilithiumKeyPair(mode, pk, sk);
    const VOKKRYKey publicRecord = publicKey(Alg::Dilithium, static_cast<unsigned char>(mode), pk);
    for (const Prehash& h : kPrehashes) {
      SCOPED_TRACE(std::string(h.name) + " mode " + std::to_string(mode));
      const Bytes d = digestOf(h.name, data);
      Bytes lastFlipped = d;
      lastFlipped.back() ^= 0x01;
      Bytes firstFlipped = d;
      firstFlipped.front() ^= 0x80;
      struct Case {
        const char* what;
        Bytes inner;
        bool valid;
        const char* line;  // the verification's last information line
      } cases[] = {
          {"the digest", d, true, "valid"},
          {"the digest and one byte more", cat(d, {0x00}), false, "msg size error - validation failed"},
          {"the digest twice", cat(d, d), false, "msg size error - validation failed"},
          {"the digest without its last byte", Bytes(d.begin(), d.end() - 1), false,
           "msg size error - validation failed"},
          {"the digest with its last byte changed", lastFlipped, false, "failed"},
          {"the digest with its first byte changed", firstFlipped, false, "failed"},
      };
      std::unique_ptr<VOKKRYVerificationAlgorithm> kept((factory->*h.make)(publicRecord));
      ASSERT_NE(kept, nullptr);
      for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes sm = signedOver(mode, c.inner, sk);
        Bytes opened;
        ASSERT_TRUE(openSigned(mode, sm, pk, opened));
        ASSERT_EQ(opened, c.inner);

        std::unique_ptr<VOKKRYVerificationAlgorithm> fresh((factory->*h.make)(publicRecord));
        ASSERT_NE(fresh, nullptr);
        TraceCapture trace(0x1000, VOK_TRACE_INFO);
        EXPECT_EQ(fresh->verifyData(view(data), view(sm)), c.valid);
        ASSERT_FALSE(trace.records().empty());
        EXPECT_EQ(trace.records().back().text, c.line);
        EXPECT_EQ(kept->verifyData(view(data), view(sm)), c.valid);
      }
    }
  }
}

}  // namespace
}  // namespace krypqtest
