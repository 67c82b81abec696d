// RSA PKCS#1 v1.5 verification objects from the factory of a loaded
// provider (on the scriptable engine), held against the
// message whatever the engine answers: with the engine's verdict scripted to
// "valid", a signature over one message must still fail for another. The
// signature blocks are built here from the DigestInfo encodings of RFC 8017
// (9.2, note 1) and libcrypto's digests (MD2: the published RFC 1319 values),
// and made with libcrypto's raw RSA private operation.
#include <openssl/rsa.h>

#include <string>

#include "../kry_sig/sig_test_util.h"
#include "factory_fixture.h"
#include "jem_test.h"

namespace krypqtest {
namespace {

using namespace sigtest;

using F = VOKKRYAlgorithmFactory;
using MakeVerifier = VOKKRYVerificationAlgorithm* (F::*)(const VOKKRYKey&) const;

EVP_PKEY* rsaKey() { return generated("RSA", "2048"); }

const Bytes kSigned = bytesOf("abc");
const Bytes kOther = bytesOf("message digest");

struct Name {
  const char* label;
  MakeVerifier make;
  const char* oid;           // the digest's OBJECT IDENTIFIER, DER
  const EVP_MD* (*md)();     // null: libcrypto has no such digest
  const char* md2Digest;     // MD2 only: the published digest of "abc"
};

const Name kNames[] = {
    {"MD2", &F::make_MD2WithRSA_VerificationAlgorithm, "06082a864886f70d0202", nullptr,
     "da853b0d3f88d99b30283a69e6ded6bb"},
    {"MD5", &F::make_MD5WithRSA_VerificationAlgorithm, "06082a864886f70d0205", EVP_md5, nullptr},
    {"SHA1", &F::make_SHA1WithRSA_VerificationAlgorithm, "06052b0e03021a", EVP_sha1, nullptr},
    {"SHA224", &F::make_SHA224WithRSA_VerificationAlgorithm, "0609608648016503040204", EVP_sha224, nullptr},
    {"SHA256", &F::make_SHA256WithRSA_VerificationAlgorithm, "0609608648016503040201", EVP_sha256, nullptr},
    {"SHA384", &F::make_SHA384WithRSA_VerificationAlgorithm, "0609608648016503040202", EVP_sha384, nullptr},
    {"SHA512", &F::make_SHA512WithRSA_VerificationAlgorithm, "0609608648016503040203", EVP_sha512, nullptr},
};

void PrintTo(const Name& n, std::ostream* os) { *os << n.label; }

// signedDigest is the digest of kSigned under |n|.
Bytes signedDigest(const Name& n) {
  if (n.md == nullptr) return hex(n.md2Digest);
  Bytes d(EVP_MAX_MD_SIZE);
  unsigned len = 0;
  EXPECT_EQ(EVP_Digest(kSigned.data(), kSigned.size(), d.data(), &len, n.md(), nullptr), 1);
  d.resize(len);
  return d;
}

// signatureOver builds 00 01 FF.. 00 DigestInfo for |digest| (with NULL
// parameters or none) and applies libcrypto's raw RSA private operation.
Bytes signatureOver(const Name& n, const Bytes& digest, bool nullParameters) {
  Bytes algorithm = hex(n.oid);
  if (nullParameters) algorithm = concat(algorithm, {0x05, 0x00});
  const Bytes info = lengthPrefixed(0x30, concat(lengthPrefixed(0x30, algorithm), lengthPrefixed(0x04, digest)));
  const size_t size = static_cast<size_t>(EVP_PKEY_get_size(rsaKey()));
  Bytes block = {0x00, 0x01};
  block.insert(block.end(), size - 3 - info.size(), 0xff);
  block.push_back(0x00);
  block = concat(block, info);

  EVP_PKEY_CTX* pc = EVP_PKEY_CTX_new(rsaKey(), nullptr);
  EXPECT_EQ(EVP_PKEY_sign_init(pc), 1);
  EXPECT_EQ(EVP_PKEY_CTX_set_rsa_padding(pc, RSA_NO_PADDING), 1);
  Bytes sig(size);
  size_t len = sig.size();
  EXPECT_EQ(EVP_PKEY_sign(pc, sig.data(), &len, block.data(), block.size()), 1);
  EVP_PKEY_CTX_free(pc);
  sig.resize(len);
  return sig;
}

enum class Outcome { kTrue, kFalse, kInvalidPadding, kOther };

std::ostream& operator<<(std::ostream& os, Outcome o) {
  static const char* const names[] = {"true", "false", "572019 Invalid padding", "another exception"};
  return os << names[static_cast<int>(o)];
}

// outcomeOf verifies once; |engineSaysValid| scripts the engine's verdict
// for this one verification.
Outcome outcomeOf(VOKKRYVerificationAlgorithm& v, const Bytes& msg, const Bytes& sig, bool engineSaysValid) {
  JEM_TEST_reset();
  if (engineSaysValid) {
    EXPECT_EQ(JEM_TEST_script_ret("JEM_EVP_VerifyFinal", 1, 0), 1);
  }
  bool verdict = false;
  const Thrown t = thrownBy([&] { verdict = v.verifyData(view(msg), view(sig)); });
  // A script the object never reached would fall on a later call.
  const long pending = JEM_TEST_pending("JEM_EVP_VerifyFinal");
  JEM_TEST_reset();
  EXPECT_EQ(pending, 0);
  if (!t.thrown) return verdict ? Outcome::kTrue : Outcome::kFalse;
  if (t.isJEM && t.code == 572019 && t.message == "Invalid padding") return Outcome::kInvalidPadding;
  return Outcome::kOther;
}

class Pkcs1Verdict : public LoadedFactory, public ::testing::WithParamInterface<Name> {
 protected:
  static std::unique_ptr<VOKKRYVerificationAlgorithm> verifier() {
    std::unique_ptr<VOKKRYVerificationAlgorithm> v(
        ((*factory).*GetParam().make)(publicKey(VOKKRYKey::ALGORITHM_RSA, derPublic(rsaKey()))));
    EXPECT_NE(v, nullptr);
    return v;
  }
};

// Both encodings of the DigestInfo, under the engine's own verdict and under
// a scripted "valid": the signed message verifies; the other message never
// does, and where the engine claims it valid the block's disagreement with
// the message's digest is thrown as a padding failure. One object run
// through every case gives what a fresh object gives for each.
TEST_P(Pkcs1Verdict, SignatureHeldAgainstTheMessage) {
  const Name& n = GetParam();
  struct Case {
    const char* what;
    bool nullParameters;
    const Bytes& message;
    bool engineSaysValid;
    Outcome expected;
  } cases[] = {
      {"NULL parameters, signed message", true, kSigned, false, Outcome::kTrue},
      {"NULL parameters, other message", true, kOther, false, Outcome::kFalse},
      {"NULL parameters, signed message, engine says valid", true, kSigned, true, Outcome::kTrue},
      {"NULL parameters, other message, engine says valid", true, kOther, true, Outcome::kInvalidPadding},
      {"no parameters, signed message", false, kSigned, false, Outcome::kTrue},
      {"no parameters, other message", false, kOther, false, Outcome::kFalse},
      {"no parameters, signed message, engine says valid", false, kSigned, true, Outcome::kTrue},
      {"no parameters, other message, engine says valid", false, kOther, true, Outcome::kInvalidPadding},
  };
  const Bytes digest = signedDigest(n);
  const Bytes sigNull = signatureOver(n, digest, true);
  const Bytes sigAbsent = signatureOver(n, digest, false);
  if (n.md != nullptr) {
    // The NULL form is what libcrypto itself signs.
    EXPECT_TRUE(libcryptoVerifies(rsaKey(), n.md(), sigNull, kSigned));
    EXPECT_EQ(sigNull, libcryptoSigns(rsaKey(), n.md(), kSigned));
  }
  std::unique_ptr<VOKKRYVerificationAlgorithm> kept = verifier();
  ASSERT_NE(kept, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes& sig = c.nullParameters ? sigNull : sigAbsent;
    std::unique_ptr<VOKKRYVerificationAlgorithm> fresh = verifier();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(outcomeOf(*fresh, c.message, sig, c.engineSaysValid), c.expected);
    EXPECT_EQ(outcomeOf(*kept, c.message, sig, c.engineSaysValid), c.expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Digests, Pkcs1Verdict, ::testing::ValuesIn(kNames),
                         [](const ::testing::TestParamInfo<Name>& i) { return std::string(i.param.label); });

}  // namespace
}  // namespace krypqtest
