// PKCS#5 v1.5 PBE, the one-iteration MD5 derivation and PKCS#12 key
// derivation through the factories, against libcrypto's own derivations.
#include <openssl/evp.h>
#include <openssl/pkcs12.h>

#include <ostream>

#include "secretkey_test_util.h"

namespace secretkeytest {
namespace {

// Derives keys and IVs from passwords through the algorithm factory and compares them with values
// computed independently by libcrypto or from single digests. A test gets its expected bytes from
// a helper such as bytesToKey or pkcs12Key, asks a factory for a generator with the same inputs,
// and passes both to expectDerived. Expected DES and triple-DES keys go through withOddParity
// first, because the raw derivation output carries no parity. Refusals are checked by the
// exception thrown, or by a null answer together with the captured warning. Trace captures must
// exist before the factory call whose records they count.
constexpr size_t kLimit = 10000000;  // the host's PKCS#12 iteration limit

// bytesToKey is libcrypto's EVP_BytesToKey: key, then IV.
std::pair<Bytes, Bytes> bytesToKey(const EVP_CIPHER* cipher, const EVP_MD* md, const Bytes& salt8,
                                   const Bytes& password, int count) {
  // Both sizes come from the cipher, so one call can fill both buffers: DES-CBC gives 8 and 8
  // bytes, AES-256-CBC gives 32 and 16.
  Bytes key(EVP_CIPHER_get_key_length(cipher)), iv(EVP_CIPHER_get_iv_length(cipher));
  // EVP_BytesToKey takes no salt length and reads exactly eight bytes: a shorter salt would be
  // read past its end, a longer one silently cut.
  EXPECT_EQ(salt8.size(), 8u);
  // A null password pointer makes EVP_BytesToKey derive nothing at all.
  static const unsigned char kEmpty[1] = {0};
  // The return value is the key length, or 0 on failure, so comparing it with key.size() catches a
  // failed derivation as well as a wrong size.
  EXPECT_EQ(EVP_BytesToKey(cipher, md, salt8.data(), password.empty() ? kEmpty : password.data(), static_cast<int>(password.size()), count,
                           key.data(), iv.data()),
            static_cast<int>(key.size()));
  return {key, iv};
}

// pkcs12Key is libcrypto's PKCS12_key_gen_uni, which takes the password
// bytes as given.
Bytes pkcs12Key(const Bytes& password, const Bytes& salt, int id, int iterations, size_t n) {
  Bytes out(n);
  // The libcrypto function takes a non-const password pointer, so it gets a copy; the salt is
  // passed through a const_cast instead.
  Bytes pass = password;
  // The id selects what is derived from the same password and salt: the callers here use 1 for key
  // material and 2 for an IV.
  EXPECT_EQ(PKCS12_key_gen_uni(pass.empty() ? nullptr : pass.data(), static_cast<int>(pass.size()),
                               const_cast<unsigned char*>(salt.data()), static_cast<int>(salt.size()), id, iterations,
                               static_cast<int>(n), out.data(), EVP_sha1()),
            1);
  return out;
}

// bmp gives the BMPString form of an ASCII password with its two zero bytes.
Bytes bmp(const std::string& ascii) {
  Bytes out;
  for (char c : ascii) {
    // Each character becomes a big-endian 16-bit unit, so "smeg" gives 00 73 00 6d 00 65 00 67
    // and, with the terminator, ten bytes.
    out.push_back(0);
    out.push_back(static_cast<unsigned char>(c));
  }
  // The terminator is part of the password in the PKCS#12 derivation; without it the keys would
  // differ from those of PKCS12_key_gen_utf8.
  out.push_back(0);
  out.push_back(0);
  return out;
}

const Bytes kPassword = bytes("correct horse battery");
// Eight bytes, the one length that bytesToKey accepts.
const Bytes kSalt8 = hex("a1b2c3d4e5f60718");

TEST_F(SecretKeyTest, PBEDESAgreesWithPKCS5v15) {
  // Pairs each factory method with the digest libcrypto must use for the same answer.
  // std::function gives the two lambdas, which have distinct types, a common one.
  const std::pair<std::function<VOKKRYSecretKeyGenAlgorithm*(size_t)>, const EVP_MD*> digests[] = {
      {[&](size_t c) { return standard->make_PBEDESWithMD5_SecretKeyGenAlgorithm(view(kPassword), view(kSalt8), c); },
       EVP_md5()},
      {[&](size_t c) { return standard->make_PBEDESWithSHA1_SecretKeyGenAlgorithm(view(kPassword), view(kSalt8), c); },
       EVP_sha1()},
  };
  for (const auto& [make, md] : digests) {
    SCOPED_TRACE(EVP_MD_get0_name(md));
    // 1 hashes password and salt once, 2 adds the first rehash of a digest, and 1000 shows that
    // the loop keeps its count over a long run.
    for (int count : {1, 2, 1000}) {
      SCOPED_TRACE(count);
      // EVP_BytesToKey can stand in for PKCS#5 v1.5 here because DES needs 8 + 8 = 16 bytes, which
      // fit in the first digest: all of MD5's 16, or the first 16 of SHA-1's 20. A longer key and
      // IV would need a second block, which PKCS#5 v1.5 does not define.
      auto [key, iv] = bytesToKey(EVP_des_cbc(), md, kSalt8, kPassword, count);
      Owned<VOKKRYSecretKeyGenAlgorithm> gen(make(count));
      expectDerived(gen.get(), VOKKRYKey::ALGORITHM_DES, withOddParity(key), iv);
      // Asks for the parity of the generated key itself, apart from the comparison with an
      // adjusted expected key.
      EXPECT_TRUE(oddParity(bytesOf(gen->generateKey().getKeyBlob())));
    }
    // A count of 0 acts as 1.
    Owned<VOKKRYSecretKeyGenAlgorithm> zero(make(0)), one(make(1));
    // Stops before the null generator would be dereferenced on the next line.
    ASSERT_NE(zero, nullptr);
    EXPECT_EQ(toHex(zero->generateKey().getKeyBlob()), toHex(one->generateKey().getKeyBlob()));
  }
}

TEST_F(SecretKeyTest, PBEDESWithMD2IteratesTheFactorysMD2) {
  // libcrypto has no MD2 here; the answer is PBES1 composed from the
  // factory's MD2 digest, whose own answers the digest suites check against
  // RFC 1319.
  Owned<VOKKRYDigestAlgorithm> md2(standard->make_MD2_DigestAlgorithm());
  // The password comes first and the salt after it; the reverse order would give another digest.
  Bytes input = kPassword;
  input.insert(input.end(), kSalt8.begin(), kSalt8.end());
  // This digest and the two below make three in total, matching the count of 3 given to the
  // factory. The later ones hash only the previous 16-byte result, not the password or salt again.
  VOKBuffer d = md2->digestData(view(input));
  d = md2->digestData(d);
  d = md2->digestData(d);
  Bytes derived = bytesOf(d);
  Owned<VOKKRYSecretKeyGenAlgorithm> gen(
      standard->make_PBEDESWithMD2_SecretKeyGenAlgorithm(view(kPassword), view(kSalt8), 3));
  // The 16 digest bytes split in the middle: bytes 0 to 7 are the DES key before parity, bytes 8
  // to 15 the IV.
  expectDerived(gen.get(), VOKKRYKey::ALGORITHM_DES, withOddParity(Bytes(derived.begin(), derived.begin() + 8)),
                Bytes(derived.begin() + 8, derived.end()));
}

TEST_F(SecretKeyTest, PBEAcceptsAnEmptyPassword) {
  // With no password bytes the first digest covers the salt alone, and four more digests follow.
  auto [key, iv] = bytesToKey(EVP_des_cbc(), EVP_md5(), kSalt8, Bytes(), 5);
  Owned<VOKKRYSecretKeyGenAlgorithm> gen(standard->make_PBEDESWithMD5_SecretKeyGenAlgorithm(view(Bytes()), view(kSalt8), 5));
  expectDerived(gen.get(), VOKKRYKey::ALGORITHM_DES, withOddParity(key), iv);
}

// One row of the table: an object identifier for the factory, and the cipher from which bytesToKey
// takes the expected key and IV sizes.
struct BytesToKeyCase {
  const char* name;
  const unsigned long* arcs;
  // The arcs pointer carries no length, so this must match the array behind it.
  unsigned arcCount;
  // Kept as a function and called in the test body, so building the static table needs no cipher
  // object.
  const EVP_CIPHER* (*cipher)();
  VOKKRYKey::Algorithm algorithm;
  // True for the DES and triple-DES rows, whose expected key needs its parity set before the
  // comparison.
  bool desParity;
};

// Cases print by name, in test lists and failure messages alike.
void PrintTo(const BytesToKeyCase& c, std::ostream* os) { *os << c.name; }

// The rows need different numbers of 16-byte MD5 blocks for key plus IV. DES takes 16 bytes and
// one block; triple DES (24 + 8), RC2 (16 + 8) and AES-128 (16 + 16) take two; AES-192 (24 + 16)
// and AES-256 (32 + 16) take three.
const BytesToKeyCase kBytesToKeyCases[] = {
    {"TripleDESCBC", VOKASNOID::VALUE_TripleDESCBC, 6, EVP_des_ede3_cbc, VOKKRYKey::ALGORITHM_DES3KEY, true},
    {"DESCBC", VOKASNOID::VALUE_DESCBC, 6, EVP_des_cbc, VOKKRYKey::ALGORITHM_DES, true},
    {"RC2CBC", VOKASNOID::VALUE_RC2CBC, 6, EVP_rc2_cbc, VOKKRYKey::ALGORITHM_RC2, false},
    {"AES128CBC", VOKASNOID::VALUE_AES128CBCPAD, 9, EVP_aes_128_cbc, VOKKRYKey::ALGORITHM_AES, false},
    {"AES192CBC", VOKASNOID::VALUE_AES192CBCPAD, 9, EVP_aes_192_cbc, VOKKRYKey::ALGORITHM_AES, false},
    {"AES256CBC", VOKASNOID::VALUE_AES256CBCPAD, 9, EVP_aes_256_cbc, VOKKRYKey::ALGORITHM_AES, false},
};

// Joins the SecretKeyTest fixture with a table row, so the factories and the parameter are both at
// hand in the test body.
class BytesToKeyTest : public SecretKeyTest, public ::testing::WithParamInterface<BytesToKeyCase> {};

TEST_P(BytesToKeyTest, OneMD5IterationAsEVPBytesToKey) {
  const BytesToKeyCase& c = GetParam();
  VOKASNObjectID oid;
  ASSERT_EQ(oid.set_value(c.arcs, c.arcCount), 0);
  // A count of 1 hashes each block once. Every block after the first hashes the previous block,
  // the password and the salt, so a row with two or three blocks checks the chaining too.
  auto [key, iv] = bytesToKey(c.cipher(), EVP_md5(), kSalt8, kPassword, 1);
  if (c.desParity) key = withOddParity(key);
  Owned<VOKKRYSecretKeyGenAlgorithm> gen(standard->make_OpenSSL_SecretKeyGenAlgorithm(view(kPassword), view(kSalt8), oid));
  expectDerived(gen.get(), c.algorithm, key, iv);
}

// The row's name becomes the test's suffix, so it must be unique in the table and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Ciphers, BytesToKeyTest, ::testing::ValuesIn(kBytesToKeyCases),
                         [](const ::testing::TestParamInfo<BytesToKeyCase>& i) { return std::string(i.param.name); });

TEST_F(SecretKeyTest, OpenSSLStyleCutsLongSaltsForAESOnly) {
  Bytes salt16 = kSalt8;
  // Appending the salt reversed makes the second half differ from the first, so deriving with 8
  // bytes and with 16 gives different keys.
  salt16.insert(salt16.end(), kSalt8.rbegin(), kSalt8.rend());
  VOKASNObjectID aes, des;
  ASSERT_EQ(aes.set_value(VOKASNOID::VALUE_AES256CBCPAD), 0);
  ASSERT_EQ(des.set_value(VOKASNOID::VALUE_DESCBC), 0);

  // AES-256 derives with the first 8 salt bytes: three MD5 blocks.
  auto [aesKey, aesIV] = bytesToKey(EVP_aes_256_cbc(), EVP_md5(), kSalt8, kPassword, 1);
  Owned<VOKKRYSecretKeyGenAlgorithm> a(standard->make_OpenSSL_SecretKeyGenAlgorithm(view(kPassword), view(salt16), aes));
  expectDerived(a.get(), VOKKRYKey::ALGORITHM_AES, aesKey, aesIV);

  // DES uses all 16: MD5(password || salt) is key and IV.
  Bytes input = kPassword;
  input.insert(input.end(), salt16.begin(), salt16.end());
  unsigned char md5[16];
  unsigned n = 0;
  // Hashes directly because bytesToKey can use no more than eight salt bytes.
  ASSERT_EQ(EVP_Digest(input.data(), input.size(), md5, &n, EVP_md5(), nullptr), 1);
  Owned<VOKKRYSecretKeyGenAlgorithm> d(standard->make_OpenSSL_SecretKeyGenAlgorithm(view(kPassword), view(salt16), des));
  expectDerived(d.get(), VOKKRYKey::ALGORITHM_DES, withOddParity(Bytes(md5, md5 + 8)), Bytes(md5 + 8, md5 + 16));
}

TEST_F(SecretKeyTest, OpenSSLStyleRefusesOtherIdentifiers) {
  // This differs from an accepted AES identifier only in its last arc, and shortAES below is the
  // bare prefix without that arc. Matching by prefix alone would wrongly let both through.
  const unsigned long gcm[] = {2, 16, 840, 1, 101, 3, 4, 1, 6};
  const unsigned long shortAES[] = {2, 16, 840, 1, 101, 3, 4, 1};
  for (const auto& [arcs, count, text] :
       {std::make_tuple(gcm, 9u, "unknown alg:2.16.840.1.101.3.4.1.6"),
        std::make_tuple(shortAES, 8u, "unknown alg:2.16.840.1.101.3.4.1")}) {
    VOKASNObjectID oid;
    ASSERT_EQ(oid.set_value(arcs, count), 0);
    // Created anew for each identifier, so the comparison below requires exactly one warning from
    // this call.
    WarningCapture warnings;
    EXPECT_EQ(Owned<VOKKRYSecretKeyGenAlgorithm>(
                  standard->make_OpenSSL_SecretKeyGenAlgorithm(view(kPassword), view(kSalt8), oid)),
              nullptr);
    EXPECT_EQ(warnings.texts(), std::vector<std::string>{text});
  }
}

TEST_F(SecretKeyTest, PBEIterationLimit) {
  providertest::TraceCapture info(0x1000, VOK_TRACE_INFO);
  VOKASNException e = thrown<VOKASNException>([&] {
    Owned<VOKKRYSecretKeyGenAlgorithm>(
        standard->make_PBEDESWithSHA1_SecretKeyGenAlgorithm(view(kPassword), view(kSalt8), kLimit + 1));
  });
  // The exception carries both a fixed code and a text, and callers may depend on either, so both
  // are pinned.
  EXPECT_EQ(e.getCode(), 82313238);
  EXPECT_EQ(e.getMessage().str(), "iteration count > max");
  // The count is traced even though it is then refused, so the record must be written before the
  // exception leaves.
  EXPECT_EQ(info.count(VOK_TRACE_INFO, "iteration count : 10000001"), 1u);
  // A count that would wrap a 32-bit comparison is refused as well.
  e = thrown<VOKASNException>([&] {
    // The count is 4294967297, whose low 32 bits are 1, well under the limit, so a comparison
    // after narrowing would accept it. The size_t operand matters: shifting a plain int by 32 is
    // undefined.
    Owned<VOKKRYSecretKeyGenAlgorithm>(standard->make_PFXDES3KEYWithSHA1_SecretKeyGenAlgorithm(
        view(kPassword), view(kSalt8), (size_t{1} << 32) + 1));
  });
  EXPECT_EQ(e.getCode(), 82313238);
}

TEST_F(SecretKeyTest, PBEDigestsTheEngineRefusesPropagate) {
  // The FIPS engine has no MD5 and no MD2: the digest's exception reaches the
  // caller, while SHA-1 works.
  for (auto make : {&VOKKRYAlgorithmFactory::make_PBEDESWithMD5_SecretKeyGenAlgorithm,
                    &VOKKRYAlgorithmFactory::make_PBEDESWithMD2_SecretKeyGenAlgorithm}) {
    // The inner parentheses are needed because a call binds tighter than the .* operator.
    VOKJEMException e = thrown<VOKJEMException>(
        [&] { Owned<VOKKRYSecretKeyGenAlgorithm>(((*fips).*make)(view(kPassword), view(kSalt8), 1)); });
    EXPECT_EQ(e.getCode(), 572006);
  }
  // The same factory with SHA-1 must still give libcrypto's answer, which shows that the refusals
  // above come from the digest and not from the scheme.
  auto [key, iv] = bytesToKey(EVP_des_cbc(), EVP_sha1(), kSalt8, kPassword, 7);
  Owned<VOKKRYSecretKeyGenAlgorithm> gen(fips->make_PBEDESWithSHA1_SecretKeyGenAlgorithm(view(kPassword), view(kSalt8), 7));
  expectDerived(gen.get(), VOKKRYKey::ALGORITHM_DES, withOddParity(key), iv);
}

// ---- PKCS#12 --------------------------------------------------------------------

TEST_F(SecretKeyTest, PKCS12TripleDESAgreesWithRFC7292Derivation) {
  const std::string password = "smeg";
  const Bytes salt = hex("0a58cf64530d823f");
  for (int iterations : {1, 2, 2048}) {
    SCOPED_TRACE(iterations);
    Bytes key(24), iv(8);
    // This function converts the text to a BMPString itself, while the factory below receives the
    // bytes from bmp, so agreement also confirms that conversion. Id 1 gives the key; its 24 bytes
    // need two SHA-1 blocks of 20.
    ASSERT_EQ(PKCS12_key_gen_utf8(password.c_str(), static_cast<int>(password.size()),
                                  const_cast<unsigned char*>(salt.data()), static_cast<int>(salt.size()), 1,
                                  iterations, 24, key.data(), EVP_sha1()),
              1);
    // Id 2 gives the 8-byte IV from the same password, salt and count, as a separate derivation
    // and not as a continuation of the key.
    ASSERT_EQ(PKCS12_key_gen_utf8(password.c_str(), static_cast<int>(password.size()),
                                  const_cast<unsigned char*>(salt.data()), static_cast<int>(salt.size()), 2,
                                  iterations, 8, iv.data(), EVP_sha1()),
              1);
    for (VOKKRYAlgorithmFactory* f : factories()) {
      // The result of bmp is a temporary that lives until the end of this statement, so the view
      // on it is good only while the factory call runs.
      Owned<VOKKRYSecretKeyGenAlgorithm> gen(
          f->make_PFXDES3KEYWithSHA1_SecretKeyGenAlgorithm(view(bmp(password)), view(salt), iterations));
      expectDerived(gen.get(), VOKKRYKey::ALGORITHM_DES3KEY, withOddParity(key), iv);
    }
  }
}

TEST_F(SecretKeyTest, PKCS12TakesPasswordBytesAsGiven) {
  // Lengths around the 64-byte block, salts shorter and longer than a block,
  // and an empty salt: I then holds the password only.
  const std::pair<Bytes, Bytes> inputs[] = {
      {bytes("p"), Bytes()},
      {Bytes(63, 0xab), hex("01")},
      {Bytes(64, 0x5c), Bytes(64, 0x36)},
      {Bytes(65, 0xff), Bytes(100, 0x00)},
      {bytes("password"), Bytes(129, 0x7e)},
  };
  for (const auto& [password, salt] : inputs) {
    SCOPED_TRACE(password.size());
    SCOPED_TRACE(salt.size());
    // RC2 with 40 and 512 bits: one and four output blocks of the key.
    for (size_t bits : {40, 512}) {
      Owned<VOKKRYSecretKeyGenAlgorithm> gen(
          standard->make_PFXRC2WithSHA1_SecretKeyGenAlgorithm(bits, view(password), view(salt), 3));
      // Key and IV are separate derivations with ids 1 and 2. The key is 5 or 64 bytes long, the
      // IV 8 bytes in both cases, and an RC2 key gets no parity adjustment.
      expectDerived(gen.get(), VOKKRYKey::ALGORITHM_RC2, pkcs12Key(password, salt, 1, 3, bits / 8),
                    pkcs12Key(password, salt, 2, 3, 8));
    }
  }
}

TEST_F(SecretKeyTest, PKCS12RC4HasNoDerivedIV) {
  const Bytes salt = hex("ffeeddccbbaa9988");
  Owned<VOKKRYSecretKeyGenAlgorithm> gen(standard->make_PFXRC4WithSHA1_SecretKeyGenAlgorithm(128, view(kPassword), view(salt), 100));
  ASSERT_NE(gen, nullptr);
  // 128 bits are 16 bytes, taken from id 1; there is no id 2 derivation to compare with.
  EXPECT_EQ(toHex(gen->generateKey().getKeyBlob()), toHex(pkcs12Key(kPassword, salt, 1, 100, 16)));
  EXPECT_EQ(gen->generateKey().getAlgorithm(), VOKKRYKey::ALGORITHM_RC4);
  // Without a derived IV the object draws random bytes.
  VOKBuffer a = gen->generateInitVector(12), b = gen->generateInitVector(12);
  EXPECT_EQ(a.getLength(), 12u);
  // Two independent 12-byte draws match with a chance of one in 2^96, so equality would mean a
  // fixed or derived value.
  EXPECT_NE(toHex(a), toHex(b));
  // A request for no bytes is answered with an empty buffer, not with an error.
  EXPECT_EQ(gen->generateInitVector(0).getLength(), 0u);
  // A count of 0 acts as 1.
  Owned<VOKKRYSecretKeyGenAlgorithm> zero(standard->make_PFXRC4WithSHA1_SecretKeyGenAlgorithm(128, view(kPassword), view(salt), 0));
  ASSERT_NE(zero, nullptr);
  EXPECT_EQ(toHex(zero->generateKey().getKeyBlob()), toHex(pkcs12Key(kPassword, salt, 1, 1, 16)));
}

// One refused call and the warning it must leave. The factory is a parameter because the table is
// static, while the factory comes from the fixture of the running test.
struct PFXRefusal {
  const char* name;
  std::function<VOKKRYSecretKeyGenAlgorithm*(const VOKKRYAlgorithmFactory&)> make;
  const char* warning;
};

// Cases print by name, in test lists and failure messages alike.
void PrintTo(const PFXRefusal& c, std::ostream* os) { *os << c.name; }

const Bytes kNoBytes;

// RC2Size0 also has an empty password but expects the key size warning, which fixes the order:
// size before password. Sizes 12 and 7 are refused as they are not whole bytes.
const PFXRefusal kPFXRefusals[] = {
    {"DES3EmptyPassword", [](const VOKKRYAlgorithmFactory& f) { return f.make_PFXDES3KEYWithSHA1_SecretKeyGenAlgorithm(view(kNoBytes), view(kSalt8), 1); }, "Invalid VirtualPassword"},
    {"RC2EmptyPassword", [](const VOKKRYAlgorithmFactory& f) { return f.make_PFXRC2WithSHA1_SecretKeyGenAlgorithm(128, view(kNoBytes), view(kSalt8), 1); }, "Invalid VirtualPassword"},
    {"RC4EmptyPassword", [](const VOKKRYAlgorithmFactory& f) { return f.make_PFXRC4WithSHA1_SecretKeyGenAlgorithm(128, view(kNoBytes), view(kSalt8), 1); }, "Invalid VirtualPassword"},
    {"RC2Size0", [](const VOKKRYAlgorithmFactory& f) { return f.make_PFXRC2WithSHA1_SecretKeyGenAlgorithm(0, view(kNoBytes), view(kSalt8), 1); }, "Invalid KeyBitSize"},
    {"RC2Size12", [](const VOKKRYAlgorithmFactory& f) { return f.make_PFXRC2WithSHA1_SecretKeyGenAlgorithm(12, view(kPassword), view(kSalt8), 1); }, "Invalid KeyBitSize"},
    {"RC4Size7", [](const VOKKRYAlgorithmFactory& f) { return f.make_PFXRC4WithSHA1_SecretKeyGenAlgorithm(7, view(kPassword), view(kSalt8), 1); }, "Invalid KeyBitSize"},
};

class PFXRefusalTest : public SecretKeyTest, public ::testing::WithParamInterface<PFXRefusal> {};

TEST_P(PFXRefusalTest, AnswersNullWithOneWarning) {
  WarningCapture warnings;
  // Owned takes the result even though null is expected, so an object returned by mistake has an
  // owner.
  EXPECT_EQ(Owned<VOKKRYSecretKeyGenAlgorithm>(GetParam().make(*standard)), nullptr);
  EXPECT_EQ(warnings.texts(), std::vector<std::string>{GetParam().warning});
}

INSTANTIATE_TEST_SUITE_P(Arguments, PFXRefusalTest, ::testing::ValuesIn(kPFXRefusals),
                         [](const ::testing::TestParamInfo<PFXRefusal>& i) { return std::string(i.param.name); });

TEST_F(SecretKeyTest, DerivationTraceRecords) {
  providertest::TraceCapture trace(0x1000, VOK_TRACE_ENTRY | VOK_TRACE_EXIT | VOK_TRACE_INFO);
  {
    // Counts 2 and 3 differ so that each info record can be tied to its derivation. The enclosing
    // block ends both generators before the destructor records are counted.
    Owned<VOKKRYSecretKeyGenAlgorithm> pbe(standard->make_PBEDESWithSHA1_SecretKeyGenAlgorithm(view(kPassword), view(kSalt8), 2));
    Owned<VOKKRYSecretKeyGenAlgorithm> pfx(standard->make_PFXDES3KEYWithSHA1_SecretKeyGenAlgorithm(view(kPassword), view(kSalt8), 3));
    ASSERT_NE(pbe, nullptr);
    ASSERT_NE(pfx, nullptr);
  }
  EXPECT_EQ(trace.count(VOK_TRACE_INFO, "iteration count : 2"), 1u);
  EXPECT_EQ(trace.count(VOK_TRACE_INFO, "iteration count : 3"), 1u);
  EXPECT_EQ(trace.count(VOK_TRACE_ENTRY, "JEMKRYAlgorithmFactory::make_PBEDESWithSHA1_SecretKeyGenAlgorithm"), 1u);
  EXPECT_EQ(trace.count(VOK_TRACE_ENTRY, "JEMKRYAlgorithmFactory::make_PFXDES3KEYWithSHA1_SecretKeyGenAlgorithm"), 1u);
  EXPECT_EQ(trace.count(VOK_TRACE_ENTRY, "pbeComputeKeyIVBuffer"), 1u);  // 8 + 8 bytes: one SHA-1 block
  EXPECT_EQ(trace.count(VOK_TRACE_ENTRY, "pfxComputeKey"), 2u);          // IV, then key
  EXPECT_EQ(trace.count(VOK_TRACE_ENTRY, "JEMKRYSecretKeyGenAlgorithm::ctor"), 2u);
  EXPECT_EQ(trace.count(VOK_TRACE_EXIT, "JEMKRYSecretKeyGenAlgorithm::dtor"), 2u);
  // The digest objects the derivations borrowed from the factory are gone.
  EXPECT_EQ(trace.count(VOK_TRACE_ENTRY, "JEMKRYDigestAlgorithm::ctor"),
            trace.count(VOK_TRACE_ENTRY, "JEMKRYDigestAlgorithm::dtor"));
}

}  // namespace
}  // namespace secretkeytest

namespace secretkeytest {
namespace {

// Together with PBEIterationLimit this fixes the bound as inclusive: 10000000 is accepted and
// 10000001 refused.
TEST_F(SecretKeyTest, IterationCountEqualToTheLimitPasses) {
  // One SHA-1 block each: ten million digests per derivation.
  Owned<VOKKRYSecretKeyGenAlgorithm> pbe(
      standard->make_PBEDESWithSHA1_SecretKeyGenAlgorithm(view(kPassword), view(kSalt8), kLimit));
  ASSERT_NE(pbe, nullptr);
  // The cast loses nothing, as ten million fits in an int.
  auto [key, iv] = bytesToKey(EVP_des_cbc(), EVP_sha1(), kSalt8, kPassword, static_cast<int>(kLimit));
  EXPECT_EQ(toHex(pbe->generateKey().getKeyBlob()), toHex(withOddParity(key)));
}

}  // namespace
}  // namespace secretkeytest
