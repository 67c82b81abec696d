// Digest and HMAC objects reused over a run of messages: one-shot, streamed,
// streamed again straight after a Final (which starts a new message), an
// iterated digest in the middle of a stream, and refused Finals in between.
// Every message must give libcrypto's digest or MAC (RFC 1319 and published
// HMAC-MD2 values for MD2, which libcrypto lacks) and what a fresh object
// gives.
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "reuse_fixture.h"

namespace kryreuse {
namespace {

using MakeDigest = VOKKRYDigestAlgorithm* (VOKKRYAlgorithmFactory::*)() const;
using MakeKeyed = VOKKRYDigestAlgorithm* (VOKKRYAlgorithmFactory::*)(const VOKASNCBuffer&) const;

struct Digest {
  const char* name;
  const char* libcryptoName;  // null: libcrypto has no such digest
  MakeDigest digest;
  MakeKeyed keyed;
  bool fips = false;
};

void PrintTo(const Digest& d, std::ostream* os) { *os << d.name; }

#define VOK_DIGEST(maker, libcrypto) \
  {#maker, libcrypto, &VOKKRYAlgorithmFactory::make_##maker##_DigestAlgorithm, \
   &VOKKRYAlgorithmFactory::make_##maker##_KeyedDigestAlgorithm}

const std::vector<Digest>& digests() {
  static const std::vector<Digest> all = [] {
    std::vector<Digest> rows = {
      VOK_DIGEST(MD2, nullptr),          VOK_DIGEST(MD5, "MD5"),           VOK_DIGEST(SHA1, "SHA1"),
      VOK_DIGEST(SHA224, "SHA224"),      VOK_DIGEST(SHA256, "SHA256"),     VOK_DIGEST(SHA384, "SHA384"),
      VOK_DIGEST(SHA512, "SHA512"),      VOK_DIGEST(SHA3_224, "SHA3-224"), VOK_DIGEST(SHA3_256, "SHA3-256"),
      VOK_DIGEST(SHA3_384, "SHA3-384"),  VOK_DIGEST(SHA3_512, "SHA3-512"),
    };
    // The FIPS mode keeps all but MD2 and MD5.
    const size_t standardOnly = 2;
    for (size_t i = standardOnly, n = rows.size(); i < n; ++i) {
      Digest d = rows[i];
      d.fips = true;
      rows.push_back(d);
    }
    return rows;
  }();
  return all;
}

// The messages of RFC 1319, appendix A.5, with their MD2 digests.
const std::map<std::string, std::string>& md2Answers() {
  static const std::map<std::string, std::string> answers = {
      {"", "8350e5a3e24c153df2275c9f80692773"},
      {"a", "32ec01ec4a6dac72c0ab96fb34c0b5d1"},
      {"abc", "da853b0d3f88d99b30283a69e6ded6bb"},
      {"message digest", "ab4f496bfb2a530b219ff33031fe06b0"},
      {"abcdefghijklmnopqrstuvwxyz", "4e8ddff3650292ab5a4108c3aa47940b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "da33def2a42df13975352846c30338cd"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "d5976f79d83d3a0dc9806c3c66f3efd8"},
  };
  return answers;
}

// HMAC-MD2 (RFC 2104 over RFC 1319) of the RFC 2202 key "Jefe".
const Bytes kJefe = {'J', 'e', 'f', 'e'};
const std::map<std::string, std::string>& hmacMd2JefeAnswers() {
  static const std::map<std::string, std::string> answers = {
      {"what do ya want for nothing?", "292f9d34f9e311846de86c495d7adfa2"},
  };
  return answers;
}

struct Step {
  Way way;
  Bytes data;
};

// plan is the run one object goes through: the RFC 1319 messages among
// random ones of the lengths around the block boundaries (MD2, which has no
// other independent answers, runs on the RFC's messages alone), and Finals
// refused on a fresh and on a finished object.
std::vector<Step> plan(const Digest& d, std::mt19937& rng, const std::vector<std::string>& known) {
  std::vector<Bytes> texts;
  for (const std::string& k : known) texts.push_back(bytesOf(k));
  if (d.libcryptoName != nullptr)
    for (size_t n : {55, 56, 64, 65, 127, 128, 136, 1000, 3000}) texts.push_back(randomBytes(rng, n));
  const Way ways[] = {Way::kOneShot, Way::kStreamed, Way::kNoInit, Way::kOneShot, Way::kFailing,
                      Way::kStreamed, Way::kNoInit,  Way::kFailing, Way::kStreamed};
  std::vector<Step> out = {{Way::kFailing, Bytes()}};  // a Final before anything ran
  for (size_t i = 0; i < texts.size(); ++i) {
    const Way w = ways[i % (sizeof ways / sizeof ways[0])];
    if (w == Way::kFailing) out.push_back({w, Bytes()});
    out.push_back({w == Way::kFailing ? Way::kOneShot : w, texts[i]});
  }
  return out;
}

std::vector<std::string> keysOf(const std::map<std::string, std::string>& m) {
  std::vector<std::string> out;
  for (const auto& kv : m) out.push_back(kv.first);
  return out;
}

class DigestReuse : public ReuseFactories, public ::testing::WithParamInterface<Digest> {
 protected:
  std::mt19937 rng{0xd16e};
};

TEST_P(DigestReuse, DigestObjectGivesEachMessageAsAFreshOne) {
  const Digest& d = GetParam();
  Owned<VOKKRYDigestAlgorithm> reused((of(d.fips).*d.digest)());
  ASSERT_TRUE(reused);
  const std::vector<Step> steps = plan(d, rng, keysOf(md2Answers()));
  const Bytes side = randomBytes(rng, 64);
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    SCOPED_TRACE(describe(i, {s.way, s.data.size()}));
    if (s.way == Way::kFailing) {
      // Nothing runs on a fresh or finished object: Final is refused and
      // changes nothing.
      EXPECT_EQ(codeOf([&] { reused->digestDataFinal(); }), 572012);
      continue;
    }
    Bytes got;
    if (s.way == Way::kOneShot) {
      got = bytesOf(reused->digestData(view(s.data)));
    } else {
      if (s.way == Way::kStreamed) reused->digestDataInit();
      bool first = true;
      for (const Bytes& p : pieces(rng, s.data)) {
        reused->digestDataUpdate(view(p));
        if (first && s.way == Way::kStreamed) {
          // Init on a running digest goes on with it, and an iterated digest
          // in the middle of a stream has a context of its own: the stream
          // goes on untouched.
          reused->digestDataInit();
          const Bytes once = bytesOf(reused->digestDataIterated(view(side), 1));
          Owned<VOKKRYDigestAlgorithm> other((of(d.fips).*d.digest)());
          EXPECT_EQ(hexOf(once), hexOf(other->digestData(view(side))));
          first = false;
        }
      }
      const VOKBuffer out = reused->digestDataFinal();
      EXPECT_TRUE(out.isSensitiveData());
      got = bytesOf(out);
    }
    if (d.libcryptoName != nullptr) {
      EXPECT_EQ(hexOf(got), hexOf(Libcrypto::digest(d.libcryptoName, s.data)));
    } else {
      EXPECT_EQ(hexOf(got), md2Answers().at(std::string(s.data.begin(), s.data.end())));
    }
    Owned<VOKKRYDigestAlgorithm> fresh((of(d.fips).*d.digest)());
    ASSERT_TRUE(fresh);
    EXPECT_EQ(hexOf(got), hexOf(fresh->digestData(view(s.data))));
  }
}

// Key lengths: one byte, the RFC 2202 "Jefe", and one longer than every
// block (hashed first).
TEST_P(DigestReuse, KeyedObjectGivesEachMessageAsAFreshOne) {
  const Digest& d = GetParam();
  for (const Bytes& key : {Bytes{0x5a}, kJefe, randomBytes(rng, 200)}) {
    SCOPED_TRACE("key of " + std::to_string(key.size()) + " bytes");
    Owned<VOKKRYDigestAlgorithm> reused((of(d.fips).*d.keyed)(view(key)));
    ASSERT_TRUE(reused);
    const bool md2Jefe = d.libcryptoName == nullptr && key == kJefe;
    std::vector<std::string> known = keysOf(md2Answers());
    if (md2Jefe) known = {"", "what do ya want for nothing?", "abc", "what do ya want for nothing?", "a"};
    const std::vector<Step> steps = plan(d, rng, known);
    for (size_t i = 0; i < steps.size(); ++i) {
      const Step& s = steps[i];
      SCOPED_TRACE(describe(i, {s.way, s.data.size()}));
      if (s.way == Way::kFailing) {
        EXPECT_EQ(codeOf([&] { reused->digestDataFinal(); }), 572013);
        continue;
      }
      Bytes got;
      if (s.way == Way::kOneShot) {
        got = bytesOf(reused->digestData(view(s.data)));
      } else {
        if (s.way == Way::kStreamed) {
          reused->digestDataInit();
          reused->digestDataInit();  // a second Init neither restarts nor loses data
        }
        for (const Bytes& p : pieces(rng, s.data)) {
          reused->digestDataUpdate(view(p));
          if (s.way == Way::kStreamed) reused->digestDataInit();  // goes on with the running MAC
        }
        const VOKBuffer out = reused->digestDataFinal();
        EXPECT_TRUE(out.isSensitiveData());
        got = bytesOf(out);
      }
      const std::string text(s.data.begin(), s.data.end());
      if (d.libcryptoName != nullptr) {
        EXPECT_EQ(hexOf(got), hexOf(Libcrypto::hmac(d.libcryptoName, key, s.data)));
      } else if (md2Jefe && hmacMd2JefeAnswers().count(text)) {
        EXPECT_EQ(hexOf(got), hmacMd2JefeAnswers().at(text));
      }
      Owned<VOKKRYDigestAlgorithm> fresh((of(d.fips).*d.keyed)(view(key)));
      ASSERT_TRUE(fresh);
      EXPECT_EQ(hexOf(got), hexOf(fresh->digestData(view(s.data))));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Digests, DigestReuse, ::testing::ValuesIn(digests()),
                         [](const ::testing::TestParamInfo<Digest>& i) {
                           return std::string(i.param.name) + (i.param.fips ? "_Fips" : "");
                         });

}  // namespace
}  // namespace kryreuse
