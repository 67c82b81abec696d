// HMAC through the factory: published values for all eleven digests (RFC
// 2202, RFC 4231, the Wycheproof hmac_* files), streaming against one-shot
// for every split, the object's states, the empty key and what the FIPS
// factory refuses.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "simple_fixture.h"

namespace krysimple {
namespace {

using MakeKeyed = VOKKRYDigestAlgorithm* (VOKKRYAlgorithmFactory::*)(const VOKASNCBuffer&) const;

struct KeyedKind {
  const char* name;
  const char* operation;
  MakeKeyed make;
  const char* libcryptoName;  // null: libcrypto here has no such digest
  unsigned macSize;
  bool inFips;
};

const KeyedKind kKinds[] = {
    {"MD2", "make_MD2_KeyedDigestAlgorithm", &VOKKRYAlgorithmFactory::make_MD2_KeyedDigestAlgorithm, nullptr, 16, false},
    {"MD5", "make_MD5_KeyedDigestAlgorithm", &VOKKRYAlgorithmFactory::make_MD5_KeyedDigestAlgorithm, "MD5", 16, false},
    {"SHA1", "make_SHA1_KeyedDigestAlgorithm", &VOKKRYAlgorithmFactory::make_SHA1_KeyedDigestAlgorithm, "SHA1", 20, true},
    {"SHA256", "make_SHA256_KeyedDigestAlgorithm", &VOKKRYAlgorithmFactory::make_SHA256_KeyedDigestAlgorithm, "SHA256",
     32, true},
    {"SHA384", "make_SHA384_KeyedDigestAlgorithm", &VOKKRYAlgorithmFactory::make_SHA384_KeyedDigestAlgorithm, "SHA384",
     48, true},
    {"SHA512", "make_SHA512_KeyedDigestAlgorithm", &VOKKRYAlgorithmFactory::make_SHA512_KeyedDigestAlgorithm, "SHA512",
     64, true},
    {"SHA224", "make_SHA224_KeyedDigestAlgorithm", &VOKKRYAlgorithmFactory::make_SHA224_KeyedDigestAlgorithm, "SHA224",
     28, true},
    {"SHA3-224", "make_SHA3_224_KeyedDigestAlgorithm", &VOKKRYAlgorithmFactory::make_SHA3_224_KeyedDigestAlgorithm,
     "SHA3-224", 28, true},
    {"SHA3-256", "make_SHA3_256_KeyedDigestAlgorithm", &VOKKRYAlgorithmFactory::make_SHA3_256_KeyedDigestAlgorithm,
     "SHA3-256", 32, true},
    {"SHA3-384", "make_SHA3_384_KeyedDigestAlgorithm", &VOKKRYAlgorithmFactory::make_SHA3_384_KeyedDigestAlgorithm,
     "SHA3-384", 48, true},
    {"SHA3-512", "make_SHA3_512_KeyedDigestAlgorithm", &VOKKRYAlgorithmFactory::make_SHA3_512_KeyedDigestAlgorithm,
     "SHA3-512", 64, true},
};

const KeyedKind& kind(const std::string& name) {
  for (const KeyedKind& k : kKinds)
    if (name == k.name) return k;
  throw std::runtime_error("no digest " + name);
}

// libcrypto's HMAC, as an independent answer.
std::string libcryptoMac(const char* digest, const Bytes& key, const Bytes& msg) {
  EVP_MD* md = EVP_MD_fetch(nullptr, digest, nullptr);
  if (md == nullptr) return "no digest";
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  HMAC(md, key.data(), static_cast<int>(key.size()), msg.data(), msg.size(), out, &n);
  EVP_MD_free(md);
  return voktest::toHex(out, n);
}

class ProviderHmac : public SimpleFactories {
 protected:
  Owned<VOKKRYDigestAlgorithm> make(const std::string& name, const Bytes& key,
                                    const VOKKRYAlgorithmFactory* f = nullptr) {
    if (f == nullptr) f = standard.get();
    return Owned<VOKKRYDigestAlgorithm>((f->*kind(name).make)(view(key)));
  }
  std::string mac(const std::string& name, const Bytes& key, const Bytes& msg) {
    Owned<VOKKRYDigestAlgorithm> h = make(name, key);
    if (!h) return "no object";
    return hexOf(h->digestData(view(msg)));
  }
};

// One table of published values: RFC 2202 (MD5, SHA-1), RFC 4231 (SHA-2) and
// HMAC-MD2 computed from RFC 2104 over RFC 1319 (block size 16).
struct Published {
  const char* digest;
  Bytes key;
  Bytes msg;
  const char* mac;  // a truncated value compares with the MAC's prefix
};

const Bytes kKey25 = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25};
const std::string kLargeKeyFirst = "Test Using Larger Than Block-Size Key - Hash Key First";
const std::string kLargeKeyAndData = "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data";
const std::string kRfc4231Case7 =
    "This is a test using a larger than block-size key and a larger than block-size data. The key needs to be "
    "hashed before being used by the HMAC algorithm.";

const std::vector<Published>& published() {
  static const std::vector<Published> table = {
      {"MD5", Bytes(16, 0x0b), bytesOf("Hi There"), "9294727a3638bb1c13f48ef8158bfc9d"},
      {"MD5", bytesOf("Jefe"), bytesOf("what do ya want for nothing?"), "750c783e6ab0b503eaa86e310a5db738"},
      {"MD5", Bytes(16, 0xaa), Bytes(50, 0xdd), "56be34521d144c88dbb8c733f0e8b3f6"},
      {"MD5", kKey25, Bytes(50, 0xcd), "697eaf0aca3a3aea3a75164746ffaa79"},
      {"MD5", Bytes(16, 0x0c), bytesOf("Test With Truncation"), "56461ef2342edc00f9bab995"},
      {"MD5", Bytes(80, 0xaa), bytesOf(kLargeKeyFirst), "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
      {"MD5", Bytes(80, 0xaa), bytesOf(kLargeKeyAndData), "6f630fad67cda0ee1fb1f562db3aa53e"},
      {"SHA1", Bytes(20, 0x0b), bytesOf("Hi There"), "b617318655057264e28bc0b6fb378c8ef146be00"},
      {"SHA1", bytesOf("Jefe"), bytesOf("what do ya want for nothing?"), "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      {"SHA1", Bytes(20, 0xaa), Bytes(50, 0xdd), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
      {"SHA1", kKey25, Bytes(50, 0xcd), "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
      {"SHA1", Bytes(20, 0x0c), bytesOf("Test With Truncation"), "4c1a03424b55e07fe7f27be1"},
      {"SHA1", Bytes(80, 0xaa), bytesOf(kLargeKeyFirst), "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
      {"SHA1", Bytes(80, 0xaa), bytesOf(kLargeKeyAndData), "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
      {"SHA224", Bytes(20, 0x0b), bytesOf("Hi There"), "896fb1128abbdf196832107cd49df33f47b4b1169912ba4f53684b22"},
      {"SHA256", Bytes(20, 0x0b), bytesOf("Hi There"),
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"SHA384", Bytes(20, 0x0b), bytesOf("Hi There"),
       "afd03944d84895626b0825f4ab46907f15f9dadbe4101ec682aa034c7cebc59cfaea9ea9076ede7f4af152e8b2fa9cb6"},
      {"SHA512", Bytes(20, 0x0b), bytesOf("Hi There"),
       "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cdedaa833b7d6b8a702038b274eaea3f4e4be9d914eeb61f17"
       "02e696c203a126854"},
      {"SHA224", bytesOf("Jefe"), bytesOf("what do ya want for nothing?"),
       "a30e01098bc6dbbf45690f3a7e9e6d0f8bbea2a39e6148008fd05e44"},
      {"SHA256", bytesOf("Jefe"), bytesOf("what do ya want for nothing?"),
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {"SHA384", bytesOf("Jefe"), bytesOf("what do ya want for nothing?"),
       "af45d2e376484031617f78d2b58a6b1b9c7ef464f5a01b47e42ec3736322445e8e2240ca5e69e2c78b3239ecfab21649"},
      {"SHA512", bytesOf("Jefe"), bytesOf("what do ya want for nothing?"),
       "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea2505549758bf75c05a994a6d034f65f8f0e6fdcaeab1a34d4a6b4"
       "b636e070a38bce737"},
      {"SHA224", Bytes(20, 0xaa), Bytes(50, 0xdd), "7fb3cb3588c6c1f6ffa9694d7d6ad2649365b0c1f65d69d1ec8333ea"},
      {"SHA256", Bytes(20, 0xaa), Bytes(50, 0xdd), "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      {"SHA224", kKey25, Bytes(50, 0xcd), "6c11506874013cac6a2abc1bb382627cec6a90d86efc012de7afec5a"},
      {"SHA512", kKey25, Bytes(50, 0xcd),
       "b0ba465637458c6990e5a8c5f61d4af7e576d97ff94b872de76f8050361ee3dba91ca5c11aa25eb4d679275cc5788063a5f19741120c4f2"
       "de2adebeb10a298dd"},
      {"SHA256", Bytes(20, 0x0c), bytesOf("Test With Truncation"), "a3b6167473100ee06e0c796c2955552b"},
      {"SHA384", Bytes(20, 0x0c), bytesOf("Test With Truncation"), "3abf34c3503b2a23a46efc619baef897"},
      {"SHA256", Bytes(131, 0xaa), bytesOf("Test Using Larger Than Block-Size Key - Hash Key First"),
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {"SHA384", Bytes(131, 0xaa), bytesOf("Test Using Larger Than Block-Size Key - Hash Key First"),
       "4ece084485813e9088d2c63a041bc5b44f9ef1012a2b588f3cd11f05033ac4c60c2ef6ab4030fe8296248df163f44952"},
      {"SHA224", Bytes(131, 0xaa), bytesOf(kRfc4231Case7), "3a854166ac5d9f023f54d517d0b39dbd946770db9c2b95c9f6f565d1"},
      {"SHA256", Bytes(131, 0xaa), bytesOf(kRfc4231Case7),
       "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
      {"SHA512", Bytes(131, 0xaa), bytesOf(kRfc4231Case7),
       "e37b6a775dc87dbaa4dfa9f96e5e3ffddebd71f8867289865df5a32d20cdc944b6022cac3c4982b10d5eeb55c3e4de15134676fb6de0446"
       "065c97440fa8c6a58"},
      {"MD2", Bytes(16, 0x0b), bytesOf("Hi There"), "b524be0196e491ed44823746cd8923af"},
      {"MD2", bytesOf("Jefe"), bytesOf("what do ya want for nothing?"), "292f9d34f9e311846de86c495d7adfa2"},
      {"MD2", Bytes(80, 0xaa), bytesOf(kLargeKeyFirst), "615b1c392f5aaeeeab7e82572e6395d5"},
  };
  return table;
}

TEST_F(ProviderHmac, PublishedValues) {
  for (const Published& p : published()) {
    SCOPED_TRACE(std::string(p.digest) + " key " + std::to_string(p.key.size()) + " bytes, message " +
                 std::to_string(p.msg.size()) + " bytes");
    std::string got = mac(p.digest, p.key, p.msg);
    EXPECT_EQ(got.substr(0, std::string(p.mac).size()), p.mac);
    EXPECT_EQ(got.size(), 2u * kind(p.digest).macSize);
  }
}

struct WycheFile {
  const char* file;
  const char* digest;
};

nlohmann::json loadVectors(const std::string& name) {
  std::ifstream in(std::string(VOK_VECTORS_DIR) + "/" + name);
  nlohmann::json j;
  in >> j;
  return j;
}

// Every test of every file; an empty key is not a key the factory accepts,
// so such tests (none in these files today) would be counted apart.
TEST_F(ProviderHmac, WycheproofFilesInFull) {
  const WycheFile files[] = {
      {"hmac_sha1_test.json", "SHA1"},         {"hmac_sha224_test.json", "SHA224"},
      {"hmac_sha256_test.json", "SHA256"},     {"hmac_sha384_test.json", "SHA384"},
      {"hmac_sha512_test.json", "SHA512"},     {"hmac_sha3_224_test.json", "SHA3-224"},
      {"hmac_sha3_256_test.json", "SHA3-256"}, {"hmac_sha3_384_test.json", "SHA3-384"},
      {"hmac_sha3_512_test.json", "SHA3-512"},
  };
  for (const WycheFile& f : files) {
    const nlohmann::json j = loadVectors(f.file);
    ASSERT_TRUE(j.contains("testGroups")) << f.file;
    std::vector<int> disagree;
    int run = 0;
    int emptyKeys = 0;
    for (const auto& g : j["testGroups"]) {
      const size_t tagHex = g["tagSize"].get<size_t>() / 4;
      for (const auto& t : g["tests"]) {
        ++run;
        const Bytes key = voktest::hex(t["key"].get<std::string>());
        if (key.empty()) {
          ++emptyKeys;
          continue;
        }
        const std::string got = mac(f.digest, key, voktest::hex(t["msg"].get<std::string>()));
        const bool match = got.substr(0, tagHex) == t["tag"].get<std::string>();
        if (match != (t["result"] == "valid")) disagree.push_back(t["tcId"].get<int>());
      }
    }
    EXPECT_EQ(run, j["numberOfTests"].get<int>()) << f.file;
    EXPECT_EQ(emptyKeys, 0) << f.file;
    EXPECT_TRUE(disagree.empty()) << f.file << " disagrees on tcIds " << ::testing::PrintToString(disagree);
  }
}

// Streaming: every split of the message into two Updates, and a three-way
// split, give the one-shot MAC, which libcrypto confirms where it has the
// digest. Objects are reused across messages, as the Final makes them idle.
TEST_F(ProviderHmac, StreamedEqualsOneShotForEverySplit) {
  Bytes msg(150);
  for (size_t i = 0; i < msg.size(); ++i) msg[i] = static_cast<unsigned char>(i * 7 + 1);
  const Bytes key = bytesOf("a key of some length");
  for (const KeyedKind& k : kKinds) {
    SCOPED_TRACE(k.name);
    Owned<VOKKRYDigestAlgorithm> h = make(k.name, key);
    ASSERT_TRUE(h);
    const std::string once = hexOf(h->digestData(view(msg)));
    if (k.libcryptoName) {
      EXPECT_EQ(once, libcryptoMac(k.libcryptoName, key, msg));
    }
    for (size_t cut = 0; cut <= msg.size(); ++cut) {
      h->digestDataInit();
      h->digestDataUpdate(VOKASNCBuffer(msg.data(), static_cast<unsigned>(cut)));
      h->digestDataUpdate(VOKASNCBuffer(msg.data() + cut, static_cast<unsigned>(msg.size() - cut)));
      ASSERT_EQ(hexOf(h->digestDataFinal()), once) << "split at " << cut;
    }
    for (size_t a = 0; a <= msg.size(); a += 13) {
      for (size_t b = a; b <= msg.size(); b += 17) {
        h->digestDataUpdate(VOKASNCBuffer(msg.data(), static_cast<unsigned>(a)));
        h->digestDataUpdate(VOKASNCBuffer(msg.data() + a, static_cast<unsigned>(b - a)));
        h->digestDataUpdate(VOKASNCBuffer(msg.data() + b, static_cast<unsigned>(msg.size() - b)));
        ASSERT_EQ(hexOf(h->digestDataFinal()), once) << "splits at " << a << " and " << b;
      }
    }
  }
}

TEST_F(ProviderHmac, StatesOfTheObject) {
  const Bytes key = bytesOf("Jefe");
  const Bytes a = bytesOf("what do ya want ");
  const Bytes b = bytesOf("for nothing?");
  const std::string whole = "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843";
  const Thrown notRunning{572013, "JEMKRYKeyedDigestAlgorithm::digestDataFinal called withoint digestInit."};
  Owned<VOKKRYDigestAlgorithm> h = make("SHA256", key);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->getInstanceName(), VOKString("JEMKRYKeyedDigestAlgorithm"));
  EXPECT_TRUE(h->isKindOf(VOKString("JEMKRYKeyedDigestAlgorithm")));
  EXPECT_TRUE(h->isKindOf(VOKString("VOKKRYDigestAlgorithm")));
  EXPECT_FALSE(h->isKindOf(VOKString("JEMKRYDigestAlgorithm")));

  // Final on a fresh object, and a second Final, throw and leave it idle.
  EXPECT_EQ(thrown([&] { h->digestDataFinal(); }), notRunning);
  // A second Init neither restarts nor loses data.
  h->digestDataInit();
  h->digestDataUpdate(view(a));
  h->digestDataInit();
  h->digestDataUpdate(view(b));
  VOKBuffer m = h->digestDataFinal();
  EXPECT_EQ(hexOf(m), whole);
  EXPECT_TRUE(m.isSensitiveData());
  EXPECT_EQ(thrown([&] { h->digestDataFinal(); }), notRunning);
  // Update without Init starts a MAC; the one-shot continues a running one.
  h->digestDataUpdate(view(a));
  EXPECT_EQ(hexOf(h->digestData(view(b))), whole);
  // After Final the one-shot is a fresh MAC under the same key.
  EXPECT_EQ(hexOf(h->digestData(view(bytesOf("what do ya want for nothing?")))), whole);
  // An empty Update is an Update like any other.
  h->digestDataUpdate(VOKASNCBuffer());
  EXPECT_EQ(hexOf(h->digestDataFinal()), libcryptoMac("SHA256", key, Bytes()));
}

// A one-byte key is a key; an empty key gives null after the warning, and
// nothing is made (no HMAC context).
TEST_F(ProviderHmac, KeyLengths) {
  EXPECT_EQ(mac("SHA256", Bytes(1, 0x42), bytesOf("abc")), libcryptoMac("SHA256", Bytes(1, 0x42), bytesOf("abc")));
  EXPECT_EQ(mac("SHA512", Bytes(1000, 0x42), bytesOf("abc")),
            libcryptoMac("SHA512", Bytes(1000, 0x42), bytesOf("abc")));
  for (const VOKKRYAlgorithmFactory* f : {standard.get(), fips.get()}) {
    for (const KeyedKind& k : kKinds) {
      SCOPED_TRACE(k.name);
      providertest::TraceCapture capture;
      engine.reset();
      EXPECT_FALSE(make(k.name, Bytes(), f));
      EXPECT_EQ(capture.count(VOK_TRACE_WARNING, "Invalid KeyBlob"), 1u);
      EXPECT_EQ(capture.count(VOK_TRACE_ENTRY, std::string("JEMKRYAlgorithmFactory::") + k.operation), 1u);
      EXPECT_EQ(capture.count(VOK_TRACE_EXIT, std::string("JEMKRYAlgorithmFactory::") + k.operation), 1u);
      EXPECT_EQ(engine.calls("JEM_HMAC_CTX_new"), 0);
    }
  }
}

// The FIPS factory refuses MD2 and MD5 by the catch rule: null after the
// "Failed to" record; every other digest works there as in standard mode.
TEST_F(ProviderHmac, FipsFactoryRefusesWhatTheEngineRefuses) {
  const Bytes key = bytesOf("key");
  const Bytes msg = bytesOf("The quick brown fox jumps over the lazy dog");
  for (const KeyedKind& k : kKinds) {
    SCOPED_TRACE(k.name);
    providertest::TraceCapture capture;
    Owned<VOKKRYDigestAlgorithm> h = make(k.name, key, fips.get());
    const std::string failed = std::string("Failed to ") + k.operation + ".";
    if (k.inFips) {
      ASSERT_TRUE(h);
      EXPECT_EQ(hexOf(h->digestData(view(msg))), mac(k.name, key, msg));
      EXPECT_EQ(capture.count(VOK_TRACE_ERROR, failed), 0u);
    } else {
      EXPECT_FALSE(h);
      EXPECT_EQ(capture.count(VOK_TRACE_ERROR, failed), 1u);
    }
  }
}

// A context the engine cannot make turns into null after the record.
TEST_F(ProviderHmac, ConstructionFailureIsCaught) {
  providertest::TraceCapture capture;
  ASSERT_EQ(engine.scriptRet("JEM_HMAC_CTX_new", 0, 0), 1);
  EXPECT_FALSE(make("SHA256", bytesOf("key")));
  EXPECT_EQ(capture.count(VOK_TRACE_ERROR, "Failed to make_SHA256_KeyedDigestAlgorithm."), 1u);
  EXPECT_TRUE(make("SHA256", bytesOf("key")));
}

}  // namespace
}  // namespace krysimple
