// HKDF against RFC 5869, the Wycheproof HKDF-SHA-256 file and libcrypto's
// HKDF, constructed as its callers construct it: with a binding of their own.
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include "direct_test_util.h"
#include "jemkryhkdfalgorithm.h"
#include "vok_test_trace.h"

namespace secretkeytest {
namespace {

// libcryptoHKDF runs EXTRACT_AND_EXPAND, or EXTRACT_ONLY when |L| is 0.
Bytes libcryptoHKDF(const char* digest, const Bytes& ikm, const Bytes& salt, const Bytes& info, size_t L) {
  // EVP_KDF_CTX_new takes its own reference to the fetched kdf, so both the context and the kdf
  // are freed at the end.
  EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
  EVP_KDF_CTX* ctx = EVP_KDF_CTX_new(kdf);
  int mode = L == 0 ? EVP_KDF_HKDF_MODE_EXTRACT_ONLY : EVP_KDF_HKDF_MODE_EXTRACT_AND_EXPAND;
  // An empty vector's data() may be null, so an empty salt or info is passed as the address of
  // this byte with length 0: the pointer is valid and the byte is never part of the input.
  unsigned char zero = 0;
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, const_cast<char*>(digest), 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<unsigned char*>(ikm.data()), ikm.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT,
                                        salt.empty() ? &zero : const_cast<unsigned char*>(salt.data()), salt.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO,
                                        info.empty() ? &zero : const_cast<unsigned char*>(info.data()), info.size()),
      OSSL_PARAM_construct_int(OSSL_KDF_PARAM_MODE, &mode),
      OSSL_PARAM_construct_end()};
  // Extraction gives exactly one digest of output, so the buffer must have the digest's size: 48
  // bytes for SHA384. Otherwise the caller's L is the size.
  Bytes out(L == 0 ? static_cast<size_t>(EVP_MD_get_size(EVP_get_digestbyname(digest))) : L);
  EXPECT_EQ(EVP_KDF_derive(ctx, out.data(), out.size(), params), 1);
  EVP_KDF_CTX_free(ctx);
  EVP_KDF_free(kdf);
  return out;
}

using HKDFTest = StartedEngine;

// Each case feeds the PRK of extract() into expand() on the same object, so the second expectation
// depends on the first. A.1 has salt and info, A.3 has neither.
TEST_F(HKDFTest, RFC5869SHA256Cases) {
  struct Case {
    const char* name;
    Bytes ikm, salt, info;
    // L counts bytes. 42 needs two SHA-256 blocks, 32 bytes of the first and 10 of the second, so
    // the cut of the last block is covered too.
    size_t L;
    const char* prk;
    const char* okm;
  };
  const Case cases[] = {
      {"A.1", Bytes(22, 0x0b), hex("000102030405060708090a0b0c"), hex("f0f1f2f3f4f5f6f7f8f9"), 42,
       "077709362c2e32df0ddc3f0dc47bba6390b6c73bb50f9c3122ec844ad7c2b3e5",
       "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
      {"A.3", Bytes(22, 0x0b), Bytes(), Bytes(), 42,
       "19ef24a32c717b167f33a91d6f648bdf96596776afdb6377ac434c1c293ccb04",
       "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JEMKRYHKDFAlgorithm hkdf(*api, "SHA256", view(c.ikm));
    // In A.3 this passes an empty salt to the overload with an argument; it must give the same PRK
    // as extract() without one, which is checked after the loop.
    VOKBuffer prk = hkdf.extract(view(c.salt));
    EXPECT_EQ(toHex(prk), c.prk);
    EXPECT_TRUE(prk.isSensitiveData());
    VOKBuffer okm = hkdf.expand(prk, view(c.info), c.L);
    EXPECT_EQ(toHex(okm), c.okm);
    EXPECT_TRUE(okm.isSensitiveData());
  }
  // Test case 3 has no salt: extract() gives its PRK.
  JEMKRYHKDFAlgorithm noSalt(*api, "SHA256", view(Bytes(22, 0x0b)));
  EXPECT_EQ(toHex(noSalt.extract()), "19ef24a32c717b167f33a91d6f648bdf96596776afdb6377ac434c1c293ccb04");
}

// The salt is extracted outside the expected failure, so a vector marked other than "valid" must
// be refused by expand() itself; an exception from extract() fails the test.
TEST_F(HKDFTest, WycheproofSHA256) {
  nlohmann::json doc = vectors("hkdf_sha256_test.json");
  size_t run = 0;
  for (const auto& group : doc["testGroups"]) {
    for (const auto& t : group["tests"]) {
      SCOPED_TRACE("tcId " + std::to_string(t["tcId"].get<int>()));
      const Bytes ikm = hex(t["ikm"]), salt = hex(t["salt"]), info = hex(t["info"]);
      const unsigned long size = t["size"].get<unsigned long>();
      JEMKRYHKDFAlgorithm hkdf(*api, "SHA256", view(ikm));
      VOKBuffer prk = hkdf.extract(view(salt));
      if (t["result"] == "valid") {
        EXPECT_EQ(toHex(hkdf.expand(prk, view(info), size)), t["okm"].get<std::string>());
      } else {
        VOKJEMException e = thrown<VOKJEMException>([&] { hkdf.expand(prk, view(info), size); });
        EXPECT_EQ(e.getCode(), 572013);
      }
      ++run;
    }
  }
  // A file without groups or tests would skip both loops and pass, so at least one vector must
  // have run.
  EXPECT_GT(run, 0u);
}

TEST_F(HKDFTest, OtherDigestsAgreeWithLibcrypto) {
  const Bytes ikm = bytes("input keying material"), salt = bytes("salt"), info = bytes("context");
  // The second member is HashLen, the length that the PRK must have and the size of one output
  // block.
  const std::pair<const char*, size_t> digests[] = {{"SHA1", 20}, {"SHA384", 48}, {"SHA512", 64}, {"SHA3-256", 32}};
  for (const auto& [name, hashLen] : digests) {
    SCOPED_TRACE(name);
    JEMKRYHKDFAlgorithm hkdf(*api, name, view(ikm));
    VOKBuffer prk = hkdf.extract(view(salt));
    EXPECT_EQ(prk.getLength(), hashLen);
    EXPECT_EQ(toHex(prk), toHex(libcryptoHKDF(name, ikm, salt, Bytes(), 0)));
    // 100 bytes end differently in each digest's blocks: SHA1 fills five exactly, SHA384 takes 4
    // bytes of its third, SHA512 36 of its second and SHA3-256 4 of its fourth.
    EXPECT_EQ(toHex(hkdf.expand(prk, view(info), 100)), toHex(libcryptoHKDF(name, ikm, salt, info, 100)));
    // No salt is HashLen zero bytes.
    EXPECT_EQ(toHex(hkdf.extract()), toHex(libcryptoHKDF(name, ikm, Bytes(hashLen, 0), Bytes(), 0)));
  }
}

// HKDF numbers its blocks with one octet, so L may be 1 to 255 * HashLen, which for SHA-256 is
// 8160 bytes. Both ends are accepted here and the values just outside are refused.
TEST_F(HKDFTest, OutputLengthBounds) {
  JEMKRYHKDFAlgorithm hkdf(*api, "SHA256", view(bytes("ikm")));
  VOKBuffer prk = hkdf.extract(view(bytes("salt")));
  EXPECT_EQ(hkdf.expand(prk, view(Bytes()), 1).getLength(), 1u);
  EXPECT_EQ(hkdf.expand(prk, view(Bytes()), 255 * 32).getLength(), 255u * 32);

  VOKJEMException zero = thrown<VOKJEMException>([&] { hkdf.expand(prk, view(Bytes()), 0); });
  EXPECT_EQ(zero.getCode(), 572013);
  // The message and the lack of engine detail show that L=0 is refused by the object's own check
  // and not by a failed engine call.
  EXPECT_EQ(zero.getMessage().str(), "L=0");
  EXPECT_FALSE(zero.hasEngineDetail());
  // Above the bound, and far above it: refused before anything is allocated
  // or the engine is called.
  const long expands = JEM_TEST_calls("JEM_HKDF_Expand");
  // The values are 8161, the first one refused; 2^40, which needs a 64-bit unsigned long; and the
  // largest unsigned long, where rounding up to whole blocks by adding 31 would wrap to a small
  // number.
  for (unsigned long L : {255ul * 32 + 1, 1ul << 40, ~0ul}) {
    VOKJEMException e = thrown<VOKJEMException>([&] { hkdf.expand(prk, view(Bytes()), L); });
    EXPECT_EQ(e.getCode(), 572013);
  }
  // The successful expansions above have already been counted, so the count is compared with the
  // one taken before the loop and not with zero.
  EXPECT_EQ(JEM_TEST_calls("JEM_HKDF_Expand"), expands);
}

// The PRK passed to expand() need not come from this object's extract(): the object is built on
// unrelated key material, which must not affect the result.
TEST_F(HKDFTest, ExpandTakesAnyPRK) {
  const Bytes prk(32, 0x42), info = bytes("info");
  JEMKRYHKDFAlgorithm hkdf(*api, "SHA256", view(bytes("unrelated")));
  // HKDF-Expand alone: T(1) = HMAC(PRK, info || 0x01).
  unsigned char t1[32];
  unsigned n = 0;
  Bytes msg = info;
  // The block counter is appended to info. The first block has no previous block before it, and
  // L=32 is exactly one SHA-256 block, so this single HMAC is the whole output.
  msg.push_back(1);
  HMAC(EVP_sha256(), prk.data(), static_cast<int>(prk.size()), msg.data(), msg.size(), t1, &n);
  EXPECT_EQ(toHex(hkdf.expand(VOKBuffer(prk.data(), 32), view(info), 32)), voktest::toHex(t1, n));
}

TEST_F(HKDFTest, EngineFailuresAndUnknownDigest) {
  JEMKRYHKDFAlgorithm hkdf(*api, "SHA256", view(bytes("ikm")));
  VOKBuffer prk = hkdf.extract(view(bytes("salt")));
  // The PRK is taken before this, since the scripted return makes the next extract() fail. It
  // serves one call only: the extract() after both failures succeeds again.
  ASSERT_EQ(JEM_TEST_script_ret("JEM_HKDF_Extract", 0, 0), 1);
  VOKJEMException e = thrown<VOKJEMException>([&] { hkdf.extract(view(bytes("salt"))); });
  EXPECT_EQ(e.getCode(), 572013);
  EXPECT_EQ(e.getMessage().str(), "JEM_HKDF_Extract");
  EXPECT_FALSE(e.hasEngineDetail());

  ASSERT_EQ(JEM_TEST_script_ret("JEM_HKDF_Expand", 0, 0), 1);
  e = thrown<VOKJEMException>([&] { hkdf.expand(prk, view(Bytes()), 16); });
  EXPECT_EQ(e.getCode(), 572013);
  EXPECT_EQ(e.getMessage().str(), "JEM_HKDF_Expand");
  // The object is unchanged by the failures.
  EXPECT_EQ(toHex(hkdf.extract(view(bytes("salt")))), toHex(prk));

  // The digest name is resolved in the constructor, so an unknown one fails there with 572006,
  // while failures of extract() and expand() carry 572013.
  e = thrown<VOKJEMException>([&] { JEMKRYHKDFAlgorithm bad(*api, "NO-SUCH-DIGEST", view(bytes("ikm"))); });
  EXPECT_EQ(e.getCode(), 572006);
}

TEST_F(HKDFTest, IdentityAndTraceNames) {
  JEMKRYHKDFAlgorithm hkdf(*api, "SHA256", view(bytes("ikm")));
  EXPECT_EQ(hkdf.getInstanceName().str(), "JEMKRYHKDFAlgorithm");
  EXPECT_TRUE(hkdf.isKindOf("JEMKRYHKDFAlgorithm"));
  EXPECT_TRUE(hkdf.isKindOf("VOKKRYHKDFAlgorithm"));
  EXPECT_FALSE(hkdf.isKindOf("JEMKRYDigestAlgorithm"));

  // Declared outside the block so that the names outlive the trace session, which ends before they
  // are compared.
  std::vector<std::string> entries;
  {
    voktest::TraceSession trace(0x1000, VOK_TRACE_ENTRY | VOK_TRACE_EXIT);
    VOKBuffer prk = hkdf.extract();
    hkdf.expand(prk, view(Bytes()), 8);
    // Exit records and the entries of other classes are dropped, so only this object's own calls
    // remain, in the order they were made.
    for (const VOKTraceRecord& r : trace.records())
      if (r.level == VOK_TRACE_ENTRY && r.text.rfind("JEMKRYHKDF", 0) == 0) entries.push_back(r.text);
  }
  // One call of extract() gives two entries because it goes on to the overload with a salt, after
  // writing its own entry.
  EXPECT_EQ(entries, (std::vector<std::string>{"JEMKRYHKDFAlgorithm::extract()", "JEMKRYHKDFAlgorithm::extract(salt)",
                                               "JEMKRYHKDFAlgorithm::expand"}));
}

}  // namespace
}  // namespace secretkeytest
