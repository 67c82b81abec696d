// Dilithium signing and verification through the classes: the ML-DSA-44
// signing-from-seed file with keys in the provider's records, signatures
// opened by the engine's table and compared with libcrypto's digest, the
// key checks and the streaming states.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "jemkrypqcalgorithm.h"
#include "kry_pq_util.h"
#include "mldsa.h"
#include "vok_test_trace.h"
#include <ostream>

namespace krypqtest {
namespace {

namespace mldsa = jem::pq::mldsa;

std::unique_ptr<JEMKRYAPI> startStandard() {
  return std::make_unique<JEMKRYAPI>(false, nullptr, 0, 0, 0, false, nullptr, nullptr, false, false);
}

class DilithiumClasses : public ::testing::Test {
 protected:
  void SetUp() override { api = startStandard(); }
  std::unique_ptr<JEMKRYAPI> api;
};

struct DilithiumSet {
  const char* name;
  int mode;
  size_t publicKey, secretKey, signature;  // FIPS 204, Table 2
};

const DilithiumSet kSets[] = {
    {"ML_DSA_44", 2, 1312, 2560, 2420},
    {"ML_DSA_65", 3, 1952, 4032, 3309},
    {"ML_DSA_87", 5, 2592, 4896, 4627},
};

struct Prehash {
  const char* name;
  size_t size;
};
const Prehash kDigests[] = {{"SHA256", 32}, {"SHA384", 48}, {"SHA512", 64}};

struct Case {
  DilithiumSet set;
  Prehash digest;
};

// Cases print by name, never as raw bytes (their pointers included).
void PrintTo(const Case& c, std::ostream* os) { *os << c.set.name << ' ' << c.digest.name; }

std::vector<Case> allCases() {
  std::vector<Case> out;
  for (const DilithiumSet& s : kSets)
    for (const Prehash& d : kDigests) out.push_back({s, d});
  return out;
}

class DilithiumRoundTrip : public DilithiumClasses, public ::testing::WithParamInterface<Case> {};

// The signature is the engine's signed message over libcrypto's digest of
// the data: the table opens it with the public key; the verifier accepts it
// and refuses it for other data, another digest and a modified signature.
TEST_P(DilithiumRoundTrip, SignedMessageOverThePrehash) {
  const Case& c = GetParam();
  const unsigned char mode = static_cast<unsigned char>(c.set.mode);
  Bytes pk, sk;
  dilithiumKeyPair(c.set.mode, pk, sk);
  ASSERT_EQ(pk.size(), c.set.publicKey);
  ASSERT_EQ(sk.size(), c.set.secretKey);
  const Bytes data = {'m', 'e', 's', 's', 'a', 'g', 'e', ' ', 't', 'o', ' ', 's', 'i', 'g', 'n'};

  JEMKRYDilithiumSignatureAlgorithm signer(*api, privateKey(Alg::Dilithium, mode, sk), VOKString(c.digest.name));
  EXPECT_EQ(signer.getInstanceName().str(), "JEMKRYDilithiumSignatureAlgorithm");
  EXPECT_TRUE(signer.isKindOf(VOKString("JEMKRYDilithiumSignatureAlgorithm")));
  const Bytes sm = bytesOf(signer.signData(view(data)));
  ASSERT_EQ(sm.size(), c.set.signature + c.digest.size);
  Bytes inner;
  ASSERT_TRUE(openSigned(c.set.mode, sm, pk, inner));
  EXPECT_EQ(inner, digestOf(c.digest.name, data));

  JEMKRYDilithiumVerificationAlgorithm verifier(*api, publicKey(Alg::Dilithium, mode, pk), VOKString(c.digest.name));
  EXPECT_EQ(verifier.getInstanceName().str(), "JEMKRYDilithiumVerificationAlgorithm");
  EXPECT_TRUE(verifier.verifyData(view(data), view(sm)));
  Bytes other = data;
  other[0] ^= 1;
  EXPECT_FALSE(verifier.verifyData(view(other), view(sm)));
  Bytes modified = sm;
  modified[10] ^= 0x40;
  EXPECT_FALSE(verifier.verifyData(view(data), view(modified)));
  EXPECT_FALSE(verifier.verifyData(view(data), view(Bytes(sm.begin(), sm.begin() + c.set.signature - 1))));
  for (const Prehash& d : kDigests) {
    if (d.size == c.digest.size) continue;
    JEMKRYDilithiumVerificationAlgorithm otherDigest(*api, publicKey(Alg::Dilithium, mode, pk), VOKString(d.name));
    EXPECT_FALSE(otherDigest.verifyData(view(data), view(sm))) << d.name;
  }
}

INSTANTIATE_TEST_SUITE_P(EverySetAndDigest, DilithiumRoundTrip, ::testing::ValuesIn(allCases()),
                         [](const ::testing::TestParamInfo<Case>& i) {
                           return std::string(i.param.set.name) + "_" + i.param.digest.name;
                         });

// The ML-DSA-44 signing-from-seed file: its key (from the seed, by the
// engine's deterministic key generation, which tests/pq checks against this
// file) in the provider's record signs the digest of each message; the
// signature must open with the file's public key to libcrypto's digest, and
// the verifier must accept it. A seed of the wrong length gives no key: its
// bytes in the record are refused at construction. Cases with an external mu
// and no message cannot be put to a pre-hash signer and are counted apart.
TEST_F(DilithiumClasses, Wycheproof44SignFromSeed) {
  auto j = loadVectors("mldsa_44_sign_seed_test.json");
  const mldsa::Params& p = *mldsa::params_for_level(44);
  std::string failed;
  int n = 0, withoutMessage = 0;
  for (const auto& g : j["testGroups"]) {
    const Bytes xi = field(g, "privateSeed");
    Bytes pk(p.pk_bytes), sk(p.sk_bytes);
    const bool haveKey = xi.size() == mldsa::kSeedBytes;
    if (haveKey) mldsa::keygen_internal(p, xi.data(), pk.data(), sk.data());
    for (const auto& t : g["tests"]) {
      ++n;
      const std::string id = " " + std::to_string(t["tcId"].get<int>());
      if (!haveKey) {
        Failure f = failureOf([&] {
          JEMKRYDilithiumSignatureAlgorithm s(*api, privateKey(Alg::Dilithium, 2, xi), VOKString("SHA256"));
        });
        if (t["result"] == "valid" || f.code != 572006) failed += id;
        continue;
      }
      if (!t.contains("msg")) {
        ++withoutMessage;
        continue;
      }
      const Bytes filePk = field(g, "publicKey");
      if (pk != filePk) {
        failed += id;
        continue;
      }
      const Bytes msg = field(t, "msg");
      try {
        JEMKRYDilithiumSignatureAlgorithm signer(*api, privateKey(Alg::Dilithium, 2, sk), VOKString("SHA256"));
        JEMKRYDilithiumVerificationAlgorithm verifier(*api, publicKey(Alg::Dilithium, 2, filePk), VOKString("SHA256"));
        const Bytes sm = bytesOf(signer.signData(view(msg)));
        Bytes inner;
        const bool opened = openSigned(2, sm, filePk, inner);
        if (!opened || inner != digestOf("SHA256", msg) || !verifier.verifyData(view(msg), view(sm))) failed += id;
      } catch (const VOKException&) {
        failed += id;
      }
    }
  }
  EXPECT_EQ(n, 86);
  EXPECT_EQ(withoutMessage, 8);
  EXPECT_EQ(failed, "") << "disagreeing tcIds";
}

// The constructors' key checks, in the order type, algorithm, format, then
// the raw key's length for its parameter set.
TEST_F(DilithiumClasses, KeysTheConstructorsRefuse) {
  Bytes pk, sk;
  dilithiumKeyPair(3, pk, sk);
  const VOKKRYKey pub = publicKey(Alg::Dilithium, 3, pk);
  const VOKKRYKey priv = privateKey(Alg::Dilithium, 3, sk);
  struct Refusal {
    const char* what;
    bool signing;
    VOKKRYKey key;
    const char* message;
  };
  const Refusal cases[] = {
      {"public key to the signer", true, pub, "Unsupported type"},
      {"private key to the verifier", false, priv, "Unsupported type"},
      {"RSA-coded private key", true,
       recoded(priv, VOKKRYKey::TYPE_PRIVATE, VOKKRYKey::ALGORITHM_RSA, VOKKRYKey::FORMAT_PRIVATE_KEY_INFO),
       "Unsupported algorithm"},
      {"private key in format 3", true,
       recoded(priv, VOKKRYKey::TYPE_PRIVATE, VOKKRYKey::ALGORITHM_DILITHIUM, VOKKRYKey::FORMAT_PUBLIC_KEY_INFO),
       "Unsupported algorithm"},
      {"public key in format 1", false,
       recoded(pub, VOKKRYKey::TYPE_PUBLIC, VOKKRYKey::ALGORITHM_DILITHIUM, VOKKRYKey::FORMAT_RAW),
       "Unsupported algorithm"},
      {"secret key one byte short", true, privateKey(Alg::Dilithium, 3, Bytes(sk.begin(), sk.end() - 1)),
       "Invalid key length"},
      {"secret key one byte long", true, privateKey(Alg::Dilithium, 3, cat(sk, {0})), "Invalid key length"},
      {"secret key of another set", true, privateKey(Alg::Dilithium, 2, sk), "Invalid key length"},
      {"public key one byte short", false, publicKey(Alg::Dilithium, 3, Bytes(pk.begin(), pk.end() - 1)),
       "Invalid key length"},
      {"public key of a set the engine lacks", false, publicKey(Alg::Dilithium, 4, pk), "Invalid key length"},
  };
  for (const Refusal& r : cases) {
    SCOPED_TRACE(r.what);
    Failure f = failureOf([&] {
      if (r.signing)
        JEMKRYDilithiumSignatureAlgorithm s(*api, r.key, VOKString("SHA256"));
      else
        JEMKRYDilithiumVerificationAlgorithm v(*api, r.key, VOKString("SHA256"));
    });
    EXPECT_EQ(f.code, 572006);
    EXPECT_EQ(f.message, r.message);
    EXPECT_FALSE(f.engineDetail);
  }
  // A digest the engine does not know fails before the key is looked at.
  Failure f = failureOf([&] { JEMKRYDilithiumSignatureAlgorithm s(*api, pub, VOKString("NOSUCHDIGEST")); });
  EXPECT_TRUE(f.thrown);
  EXPECT_NE(f.message, "Unsupported type");
  // A record without the parameter set is no key.
  const VOKKRYKey noParameters(VOKKRYKey::TYPE_PRIVATE, VOKKRYKey::ALGORITHM_DILITHIUM,
                               VOKKRYKey::FORMAT_PRIVATE_KEY_INFO,
                               view(tlv(0x30, cat(cat(tlv(0x02, {0x00}), tlv(0x30, oidDer(Alg::Dilithium))),
                                                  tlv(0x04, sk)))));
  EXPECT_THROW(JEMKRYDilithiumSignatureAlgorithm(*api, noParameters, VOKString("SHA256")), VOKASNException);
}

// Init empties the message, Update appends, Final leaves it in place.
TEST_F(DilithiumClasses, StreamingStates) {
  Bytes pk, sk;
  dilithiumKeyPair(2, pk, sk);
  JEMKRYDilithiumSignatureAlgorithm signer(*api, privateKey(Alg::Dilithium, 2, sk), VOKString("SHA384"));
  JEMKRYDilithiumVerificationAlgorithm verifier(*api, publicKey(Alg::Dilithium, 2, pk), VOKString("SHA384"));
  const Bytes a = {'a', 'b', 'c'}, b = {'d', 'e', 'f', 'g'};
  const Bytes ab = cat(a, b);

  signer.signDataInit();
  signer.signDataUpdate(view(a));
  signer.signDataUpdate(view(b));
  const Bytes first = bytesOf(signer.signDataFinal());
  const Bytes second = bytesOf(signer.signDataFinal());
  EXPECT_NE(first, second);  // hedged: fresh randomness, same message
  EXPECT_TRUE(verifier.verifyData(view(ab), view(first)));
  EXPECT_TRUE(verifier.verifyData(view(ab), view(second)));

  // signData runs Init first: it signs its own argument only.
  signer.signDataUpdate(view(a));
  const Bytes own = bytesOf(signer.signData(view(b)));
  EXPECT_TRUE(verifier.verifyData(view(b), view(own)));

  // An Update after Final extends the message.
  verifier.verifyDataInit();
  verifier.verifyDataUpdate(view(a));
  EXPECT_FALSE(verifier.verifyDataFinal(view(first)));
  verifier.verifyDataUpdate(view(b));
  EXPECT_TRUE(verifier.verifyDataFinal(view(first)));
  EXPECT_TRUE(verifier.verifyDataFinal(view(first)));
}

// The information lines of a verification whose opened message is not as
// long as the local digest.
TEST_F(DilithiumClasses, OpenedMessageOfAnotherLengthIsRefused) {
  Bytes pk, sk;
  dilithiumKeyPair(2, pk, sk);
  JEMKRYDilithiumSignatureAlgorithm signer(*api, privateKey(Alg::Dilithium, 2, sk), VOKString("SHA256"));
  JEMKRYDilithiumVerificationAlgorithm verifier(*api, publicKey(Alg::Dilithium, 2, pk), VOKString("SHA512"));
  const Bytes data = {1, 2, 3};
  const Bytes sm = bytesOf(signer.signData(view(data)));
  voktest::TraceSession trace(0x1000, VOK_TRACE_INFO);
  EXPECT_FALSE(verifier.verifyData(view(data), view(sm)));
  bool sizeLine = false;
  for (const VOKTraceRecord& r : trace.records()) sizeLine |= r.text == "msg size error - validation failed";
  EXPECT_TRUE(sizeLine);
}

}  // namespace
}  // namespace krypqtest

namespace krypqtest {
namespace {

// The trace records of one signature and one verification: the entry
// records under the operations' bare names, and the information lines of the
// two primitives with the lengths in decimal.
TEST_F(DilithiumClasses, TraceRecords) {
  Bytes pk, sk;
  dilithiumKeyPair(2, pk, sk);
  const Bytes data = {1, 2, 3};
  Bytes sm;
  {
    voktest::TraceSession trace(0x1000, VOK_TRACE_ENTRY | VOK_TRACE_INFO);
    JEMKRYDilithiumSignatureAlgorithm signer(*api, privateKey(Alg::Dilithium, 2, sk), VOKString("SHA256"));
    sm = bytesOf(signer.signData(view(data)));
    EXPECT_EQ(textsAt(trace, VOK_TRACE_ENTRY), (std::vector<std::string>{"JEMKRYDilithiumSignatureAlgorithm", "signData", "signDataInit",
                                                 "signDataUpdate", "signDataFinal", "Dilithium::sign"}));
    EXPECT_EQ(textsAt(trace, VOK_TRACE_INFO),
              (std::vector<std::string>{"Dilithium::sign mode=2 msg 32 sk 2560\n", "Dilithium::sig 2452\n"}));
  }
  voktest::TraceSession trace(0x1000, VOK_TRACE_ENTRY | VOK_TRACE_INFO);
  {
    JEMKRYDilithiumVerificationAlgorithm verifier(*api, publicKey(Alg::Dilithium, 2, pk), VOKString("SHA256"));
    EXPECT_TRUE(verifier.verifyData(view(data), view(sm)));
  }
  EXPECT_EQ(textsAt(trace, VOK_TRACE_ENTRY), (std::vector<std::string>{"JEMKRYDilithiumVerificationAlgorithm::ctor", "verifyData",
                                               "verifyDataInit", "verifyDataUpdate", "verifyDataFinal",
                                               "Dilithium::verify", "dtor"}));
  EXPECT_EQ(textsAt(trace, VOK_TRACE_INFO),
            (std::vector<std::string>{"Dilithium::verify mode=2 msg 32 sig 2452 pk 1312\n", "valid"}));
}

}  // namespace
}  // namespace krypqtest

namespace krypqtest {
namespace {

// The signing primitive checks the secret key's length against the
// parameter set itself, before anything reaches the engine, which takes the
// key without a length. The signature class never hands it such a key (its
// constructor refuses one with 572006), so the primitive is called directly.
TEST_F(DilithiumClasses, SigningPrimitiveRefusesAKeyOfAnotherLength) {
  Bytes pk2, sk2, pk3, sk3;
  dilithiumKeyPair(2, pk2, sk2);
  dilithiumKeyPair(3, pk3, sk3);
  const Bytes digest(32, 0x5a);
  struct Case {
    const char* what;
    unsigned mode;
    Bytes key;
  } cases[] = {
      {"one byte short", 2, Bytes(sk2.begin(), sk2.end() - 1)},
      {"one byte long", 2, cat(sk2, {0x00})},
      {"empty", 2, {}},
      {"a key of set 3 under set 2", 2, sk3},
      {"a key of set 2 under set 3", 3, sk2},
      {"a set the engine lacks", 4, sk2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kbuf msg(view(digest));
    kbuf key(view(c.key));
    const Failure f = failureOf([&] { Dilithium::sign(c.mode, msg, key); });
    EXPECT_TRUE(f.thrown);
    EXPECT_EQ(f.code, 572014);
    EXPECT_EQ(f.message, "Invalid key length");
    EXPECT_FALSE(f.engineDetail);
  }
  kbuf msg(view(digest));
  kbuf key(view(sk2));
  Bytes opened;
  ASSERT_TRUE(openSigned(2, bytesOf(Dilithium::sign(2, msg, key)), pk2, opened));
  EXPECT_EQ(opened, digest);
}

}  // namespace
}  // namespace krypqtest
