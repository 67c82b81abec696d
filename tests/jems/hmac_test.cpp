// HMAC through the engine: RFC 4231, the Wycheproof hmac_* files in full,
// and HMAC-MD2.
#include <string>
#include <vector>

#include "engine_fixture.h"

using namespace jemtest;

namespace {

std::string hmac_hex(JEM_CTX* c, JEM_HMAC_CTX* h, const char* digest, const Bytes& key,
                     const Bytes& msg) {
  const JEM_EVP_MD* md = JEM_EVP_get_digestbyname(c, digest);
  if (md == nullptr) return "no digest";
  if (JEM_HMAC_Init(c, h, key.empty() ? nullptr : key.data(), static_cast<int>(key.size()), md) != 1)
    return "init failed";
  // Split the message in two so that Update is exercised more than once.
  size_t half = msg.size() / 2;
  if (JEM_HMAC_Update(c, h, msg.data(), half) != 1 ||
      JEM_HMAC_Update(c, h, msg.data() + half, msg.size() - half) != 1)
    return "update failed";
  unsigned char out[JEM_MAX_MD_SIZE];
  unsigned int n = 0;
  if (JEM_HMAC_Final(c, h, out, &n) != 1) return "final failed";
  return to_hex(out, n);
}

struct Rfc4231 {
  std::string key, data;
  const char* sha224;
  const char* sha256;
  const char* sha384;
  const char* sha512;
  size_t truncate;  // 0: the whole MAC
};

TEST(EngineHmac, Rfc4231) {
  const Rfc4231 cases[] = {
      {std::string(20, '\x0b'), "Hi There",
       "896fb1128abbdf196832107cd49df33f47b4b1169912ba4f53684b22",
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7",
       "afd03944d84895626b0825f4ab46907f15f9dadbe4101ec682aa034c7cebc59cfaea9ea9076ede7f4af152e8b2fa9cb6",
       "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cdedaa833b7d6b8a702038b274eaea3f4e4"
       "be9d914eeb61f1702e696c203a126854",
       0},
      {"Jefe", "what do ya want for nothing?",
       "a30e01098bc6dbbf45690f3a7e9e6d0f8bbea2a39e6148008fd05e44",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843",
       "af45d2e376484031617f78d2b58a6b1b9c7ef464f5a01b47e42ec3736322445e8e2240ca5e69e2c78b3239ecfab21649",
       "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea2505549758bf75c05a994a6d034f65f8f0e6fd"
       "caeab1a34d4a6b4b636e070a38bce737",
       0},
      {std::string(20, '\xaa'), std::string(50, '\xdd'),
       "7fb3cb3588c6c1f6ffa9694d7d6ad2649365b0c1f65d69d1ec8333ea",
       "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe",
       "88062608d3e6ad8a0aa2ace014c8a86f0aa635d947ac9febe83ef4e55966144b2a5ab39dc13814b94e3ab6e101a34f27",
       "fa73b0089d56a284efb0f0756c890be9b1b5dbdd8ee81a3655f83e33b2279d39bf3e848279a722c806b485a47e67c807"
       "b946a337bee8942674278859e13292fb",
       0},
      {std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12\x13\x14\x15"
                   "\x16\x17\x18\x19", 25),
       std::string(50, '\xcd'),
       "6c11506874013cac6a2abc1bb382627cec6a90d86efc012de7afec5a",
       "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b",
       "3e8a69b7783c25851933ab6290af6ca77a9981480850009cc5577c6e1f573b4e6801dd23c4a7d679ccf8a386c674cffb",
       "b0ba465637458c6990e5a8c5f61d4af7e576d97ff94b872de76f8050361ee3dba91ca5c11aa25eb4d679275cc5788063"
       "a5f19741120c4f2de2adebeb10a298dd",
       0},
      {std::string(20, '\x0c'), "Test With Truncation", "0e2aea68a90c8d37c988bcdb9fca6fa8",
       "a3b6167473100ee06e0c796c2955552b", "3abf34c3503b2a23a46efc619baef897",
       "415fad6271580a531d4179bc891d87a6", 16},
      {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "95e9a0db962095adaebe9b2d6f0dbce2d499f112f2d2b7273fa6870e",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54",
       "4ece084485813e9088d2c63a041bc5b44f9ef1012a2b588f3cd11f05033ac4c60c2ef6ab4030fe8296248df163f44952",
       "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f3526b56d037e05f2598bd0fd2215d6a1e52"
       "95e64f73f63f0aec8b915a985d786598",
       0},
      {std::string(131, '\xaa'),
       "This is a test using a larger than block-size key and a larger than block-size data. The key "
       "needs to be hashed before being used by the HMAC algorithm.",
       "3a854166ac5d9f023f54d517d0b39dbd946770db9c2b95c9f6f565d1",
       "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2",
       "6617178e941f020d351e2f254e8fd32c602420feb0b8fb9adccebb82461e99c5a678cc31e799176d3860e6110c46523e",
       "e37b6a775dc87dbaa4dfa9f96e5e3ffddebd71f8867289865df5a32d20cdc944b6022cac3c4982b10d5eeb55c3e4de15"
       "134676fb6de0446065c97440fa8c6a58",
       0},
  };
  auto c = attach(false);
  JEM_HMAC_CTX* h = JEM_HMAC_CTX_new(c.get());
  ASSERT_NE(h, nullptr);
  int i = 0;
  for (const auto& k : cases) {
    ++i;
    const char* digests[] = {"SHA224", "SHA256", "SHA384", "SHA512"};
    const char* want[] = {k.sha224, k.sha256, k.sha384, k.sha512};
    for (int d = 0; d < 4; ++d) {
      std::string got = hmac_hex(c.get(), h, digests[d], text(k.key), text(k.data));
      if (k.truncate) got = got.substr(0, 2 * k.truncate);
      EXPECT_EQ(got, want[d]) << "RFC 4231 case " << i << " " << digests[d];
    }
  }
  JEM_HMAC_CTX_free(c.get(), h);
}

struct WycheFile {
  const char* file;
  const char* digest;
};

TEST(EngineHmac, WycheproofFilesInFull) {
  const WycheFile files[] = {
      {"hmac_sha1_test.json", "SHA1"},         {"hmac_sha224_test.json", "SHA224"},
      {"hmac_sha256_test.json", "SHA256"},     {"hmac_sha384_test.json", "SHA384"},
      {"hmac_sha512_test.json", "SHA512"},     {"hmac_sha3_224_test.json", "SHA3-224"},
      {"hmac_sha3_256_test.json", "SHA3-256"}, {"hmac_sha3_384_test.json", "SHA3-384"},
      {"hmac_sha3_512_test.json", "SHA3-512"},
  };
  auto c = attach(false);
  JEM_HMAC_CTX* h = JEM_HMAC_CTX_new(c.get());
  for (const auto& f : files) {
    auto j = load_vectors(f.file);
    std::vector<int> disagree;
    int run = 0;
    for (const auto& g : j["testGroups"]) {
      size_t tagBytes = g["tagSize"].get<size_t>() / 8;
      for (const auto& t : g["tests"]) {
        ++run;
        std::string mac = hmac_hex(c.get(), h, f.digest, hex(t["key"]), hex(t["msg"]));
        bool match = mac.substr(0, 2 * tagBytes) == t["tag"].get<std::string>();
        bool valid = t["result"] == "valid";
        if (match != valid) disagree.push_back(t["tcId"].get<int>());
      }
    }
    EXPECT_EQ(run, j["numberOfTests"].get<int>()) << f.file;
    EXPECT_TRUE(disagree.empty()) << f.file << " disagrees on tcIds " << ::testing::PrintToString(disagree);
  }
  JEM_HMAC_CTX_free(c.get(), h);
}

TEST(EngineHmac, Md2) {
  // Computed independently from RFC 2104 over RFC 1319 (block size 16).
  struct {
    std::string key, msg;
    const char* mac;
  } cases[] = {
      {std::string(16, '\x0b'), "Hi There", "b524be0196e491ed44823746cd8923af"},
      {"Jefe", "what do ya want for nothing?", "292f9d34f9e311846de86c495d7adfa2"},
      {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "615b1c392f5aaeeeab7e82572e6395d5"},
      {"", "", "6f6e031223b36cd2a997787a03d16bf5"},
  };
  auto c = attach(false);
  JEM_HMAC_CTX* h = JEM_HMAC_CTX_new(c.get());
  for (const auto& k : cases)
    EXPECT_EQ(hmac_hex(c.get(), h, "MD2", text(k.key), text(k.msg)), k.mac) << k.msg;
  JEM_HMAC_CTX_free(c.get(), h);
}

TEST(EngineHmac, RestartKeepsKeyAndFailuresAreReported) {
  auto c = attach(false);
  JEM_HMAC_CTX* h = JEM_HMAC_CTX_new(c.get());
  const JEM_EVP_MD* sha256 = JEM_EVP_get_digestbyname(c.get(), "SHA256");
  unsigned char out[JEM_MAX_MD_SIZE];
  unsigned int n = 7;
  drain(c.get());
  // Nothing keyed yet: every step fails, the count stays 0, reasons queue.
  EXPECT_EQ(JEM_HMAC_Init(c.get(), h, nullptr, 0, nullptr), 0);
  EXPECT_EQ(JEM_HMAC_Update(c.get(), h, reinterpret_cast<const unsigned char*>("x"), 1), 0);
  EXPECT_EQ(JEM_HMAC_Final(c.get(), h, out, &n), 0);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(drain(c.get()), 3);
  EXPECT_EQ(JEM_HMAC_Init(c.get(), h, "key", -1, sha256), 0);
  EXPECT_EQ(drain(c.get()), 1);
  // (null, 0, null) restarts under the previous key and digest.
  for (const char* mdName : {"SHA256", "MD2"}) {
    const JEM_EVP_MD* md = JEM_EVP_get_digestbyname(c.get(), mdName);
    std::string first = hmac_hex(c.get(), h, mdName, text("Jefe"), text("what do ya want for nothing?"));
    ASSERT_EQ(JEM_HMAC_Init(c.get(), h, nullptr, 0, nullptr), 1);
    std::string msg = "what do ya want for nothing?";
    ASSERT_EQ(JEM_HMAC_Update(c.get(), h, reinterpret_cast<const unsigned char*>(msg.data()), msg.size()), 1);
    ASSERT_EQ(JEM_HMAC_Final(c.get(), h, out, &n), 1);
    EXPECT_EQ(to_hex(out, n), first) << mdName;
    EXPECT_EQ(static_cast<int>(n), JEM_EVP_MD_size(c.get(), md));
    // The message is over: more input or a second Final is refused.
    drain(c.get());
    EXPECT_EQ(JEM_HMAC_Update(c.get(), h, out, 1), 0);
    EXPECT_EQ(JEM_HMAC_Final(c.get(), h, out, &n), 0);
    EXPECT_EQ(drain(c.get()), 2);
  }
  // Key changes between messages under one context, back and forth.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(hmac_hex(c.get(), h, "SHA256", Bytes(20, 0x0b), text("Hi There")),
              "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
    EXPECT_EQ(hmac_hex(c.get(), h, "SHA256", text("Jefe"), text("what do ya want for nothing?")),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    EXPECT_EQ(hmac_hex(c.get(), h, "SHA224", text("Jefe"), text("what do ya want for nothing?")),
              "a30e01098bc6dbbf45690f3a7e9e6d0f8bbea2a39e6148008fd05e44");
  }
  JEM_HMAC_CTX_free(c.get(), h);
  JEM_HMAC_CTX_free(c.get(), nullptr);
}

// A copy taken mid-message carries the key, the digest and the message so
// far: both contexts then finish their own messages (RFC 4231 case 2 and the
// MD2 value above), and a copy of a finished context restarts like it.
TEST(EngineHmac, CopyCarriesTheMessageSoFar) {
  auto c = attach(false);
  JEM_HMAC_CTX* h = JEM_HMAC_CTX_new(c.get());
  JEM_HMAC_CTX* copy = JEM_HMAC_CTX_new(c.get());
  ASSERT_NE(h, nullptr);
  ASSERT_NE(copy, nullptr);
  const std::string head = "what do ya ", tail = "want for nothing?";
  const auto bytes = [](const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); };
  struct {
    const char* digest;
    const char* mac;
  } cases[] = {{"SHA256", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
               {"MD2", "292f9d34f9e311846de86c495d7adfa2"}};
  for (const auto& k : cases) {
    const JEM_EVP_MD* md = JEM_EVP_get_digestbyname(c.get(), k.digest);
    ASSERT_EQ(JEM_HMAC_Init(c.get(), h, "Jefe", 4, md), 1);
    ASSERT_EQ(JEM_HMAC_Update(c.get(), h, bytes(head), head.size()), 1);
    ASSERT_EQ(JEM_HMAC_CTX_copy(c.get(), copy, h), 1);
    unsigned char out[JEM_MAX_MD_SIZE];
    unsigned int n = 0;
    for (JEM_HMAC_CTX* x : {copy, h}) {
      ASSERT_EQ(JEM_HMAC_Update(c.get(), x, bytes(tail), tail.size()), 1);
      ASSERT_EQ(JEM_HMAC_Final(c.get(), x, out, &n), 1);
      EXPECT_EQ(to_hex(out, n), k.mac) << k.digest;
    }
    ASSERT_EQ(JEM_HMAC_CTX_copy(c.get(), copy, h), 1);
    ASSERT_EQ(JEM_HMAC_Init(c.get(), copy, nullptr, 0, nullptr), 1);
    ASSERT_EQ(JEM_HMAC_Update(c.get(), copy, bytes(head + tail), head.size() + tail.size()), 1);
    ASSERT_EQ(JEM_HMAC_Final(c.get(), copy, out, &n), 1);
    EXPECT_EQ(to_hex(out, n), k.mac) << k.digest;
  }
  drain(c.get());
  EXPECT_EQ(JEM_HMAC_CTX_copy(c.get(), nullptr, h), 0);
  EXPECT_EQ(JEM_HMAC_CTX_copy(c.get(), copy, nullptr), 0);
  EXPECT_EQ(drain(c.get()), 2);
  EXPECT_EQ(JEM_HMAC_CTX_copy(c.get(), h, h), 1);
  JEM_HMAC_CTX_free(c.get(), copy);
  JEM_HMAC_CTX_free(c.get(), h);
}

}  // namespace
