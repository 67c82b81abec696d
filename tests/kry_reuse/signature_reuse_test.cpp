// Signing and verification objects (RSA PKCS#1 v1.5, DSA, RSASSA-PSS, ECDSA)
// reused over a run of messages: Final straight after construction, one-shot
// (also after Updates it must drop), streamed, Init twice, Init after Updates,
// and false verdicts in between. Signatures are checked with libcrypto on the
// same key (and equal libcrypto's where the scheme is deterministic);
// verdicts on libcrypto's signatures must be what a fresh object says.
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "asntypes.h"
#include "pk_keys.h"

namespace kryreuse {
namespace {

using MakeSigner = std::function<VOKKRYSignatureAlgorithm*(const VOKKRYAlgorithmFactory&, const VOKKRYKey&)>;
using MakeVerifier = std::function<VOKKRYVerificationAlgorithm*(const VOKKRYAlgorithmFactory&, const VOKKRYKey&)>;

// The value picks the key, its host format and libcrypto's padding, and decides whether signatures
// can be compared byte for byte. kRsa and kPss share one RSA key.
enum class Scheme { kRsa, kDsa, kPss, kEcdsa };

// Used both for the record handed to the host library and in tune() for libcrypto; the two sides
// must agree or good PSS signatures fail to verify.
constexpr int kPssSalt = 32;

// The RSASSA-PSS parameters of the PSS rows: SHA-256, MGF1 with SHA-256 and
// a salt of 32 bytes, as libcrypto encodes them.
const VOKASNAny& pssParams() {
  // Built once, on the first call, and left allocated until the process ends, so the address that
  // the PSS rows pass to the factory stays valid.
  static VOKASNAny* record = [] {
    RSA_PSS_PARAMS* p = RSA_PSS_PARAMS_new();
    p->hashAlgorithm = X509_ALGOR_new();
    X509_ALGOR_set_md(p->hashAlgorithm, EVP_sha256());
    X509_ALGOR* hash = X509_ALGOR_new();
    X509_ALGOR_set_md(hash, EVP_sha256());
    // MGF1's parameter is itself an AlgorithmIdentifier, so the inner SHA-256 record goes in as a
    // DER-encoded SEQUENCE. Once packed, the hash structure is no longer needed and is freed.
    ASN1_STRING* packed = ASN1_item_pack(hash, ASN1_ITEM_rptr(X509_ALGOR), nullptr);
    X509_ALGOR_free(hash);
    p->maskGenAlgorithm = X509_ALGOR_new();
    // X509_ALGOR_set0 takes ownership of packed, which is why it is not freed here; freeing p
    // later releases it too.
    X509_ALGOR_set0(p->maskGenAlgorithm, OBJ_nid2obj(NID_mgf1), V_ASN1_SEQUENCE, packed);
    p->saltLength = ASN1_INTEGER_new();
    ASN1_INTEGER_set(p->saltLength, kPssSalt);
    // A null out makes i2d allocate the buffer itself, which must then go back through
    // OPENSSL_free.
    unsigned char* out = nullptr;
    const int n = i2d_RSA_PSS_PARAMS(p, &out);
    // Copies the encoding before its buffer is freed. i2d returns a negative length on failure,
    // which becomes an empty range here.
    const Bytes der(out, out + (n > 0 ? n : 0));
    OPENSSL_free(out);
    RSA_PSS_PARAMS_free(p);
    auto* r = new VOKASNAny();
    // An EXPECT rather than an ASSERT: the lambda returns a value, and a failing ASSERT does a
    // plain return, which would not compile here.
    EXPECT_EQ(r->set_value(view(der)), 0);
    return r;
  }();
  return *record;
}

// One parameter of the suite. curve is null outside the ECDSA rows, so it may be read only after
// the scheme has been checked; building a std::string from null is undefined.
struct SigRow {
  const char* name;
  Scheme scheme;
  const char* curve;  // EC rows: libcrypto's curve name
  const EVP_MD* (*md)();
  MakeSigner signer;
  MakeVerifier verifier;
  // The default lets the table in rows() leave the field out; rows() sets it on the copies it
  // appends.
  bool fips = false;
};
// googletest finds this by argument-dependent lookup, so it has to stay in SigRow's namespace;
// otherwise a failing row may be printed as raw bytes.
void PrintTo(const SigRow& r, std::ostream* os) { *os << r.name; }

// Expands to two lambdas parted by a comma, filling signer and then verifier, so those two fields
// must stay adjacent and in that order. VOK_SIG(MD5WithRSA) calls
// make_MD5WithRSA_SignatureAlgorithm and make_MD5WithRSA_VerificationAlgorithm. The alias it uses
// may be declared after it, because names are looked up where the macro is expanded.
#define VOK_SIG(maker)                                                                                           \
  [](const VOKAlgorithmFactoryRef f, const VOKKRYKey& k) { return f.make_##maker##_SignatureAlgorithm(k); },     \
      [](const VOKAlgorithmFactoryRef f, const VOKKRYKey& k) { return f.make_##maker##_VerificationAlgorithm(k); }
using VOKAlgorithmFactoryRef = const VOKKRYAlgorithmFactory&;

const std::vector<SigRow>& rows() {
  static const std::vector<SigRow> all = [] {
    std::vector<SigRow> out = {
      {"RSA_MD5", Scheme::kRsa, nullptr, EVP_md5, VOK_SIG(MD5WithRSA)},
      {"RSA_SHA1", Scheme::kRsa, nullptr, EVP_sha1, VOK_SIG(SHA1WithRSA)},
      {"RSA_SHA256", Scheme::kRsa, nullptr, EVP_sha256, VOK_SIG(SHA256WithRSA)},
      {"RSA_SHA512", Scheme::kRsa, nullptr, EVP_sha512, VOK_SIG(SHA512WithRSA)},
      {"RSA_SHA3_256", Scheme::kRsa, nullptr, EVP_sha3_256, VOK_SIG(SHA3_256WithRSA)},
      {"DSA_SHA256", Scheme::kDsa, nullptr, EVP_sha256, VOK_SIG(SHA256WithDSA)},
      {"PSS_SHA256", Scheme::kPss, nullptr, EVP_sha256,
       [](VOKAlgorithmFactoryRef f, const VOKKRYKey& k) { return f.make_RSASSAPSS_SignatureAlgorithm(k, &pssParams()); },
       [](VOKAlgorithmFactoryRef f, const VOKKRYKey& k) {
         return f.make_RSASSAPSS_VerificationAlgorithm(k, &pssParams());
       }},
      {"ECDSA_P256_SHA256", Scheme::kEcdsa, "P-256", EVP_sha256, VOK_SIG(ECDSAWithSHA256)},
      {"ECDSA_P384_SHA3_512", Scheme::kEcdsa, "P-384", EVP_sha3_512, VOK_SIG(ECDSAWithSHA3_512)},
    };
    // The FIPS mode keeps all but MD5 and DSA signing.
    for (size_t i = 0, n = out.size(); i < n; ++i) {
      // n was read before the loop, so the appended rows are not visited in turn. From 9 base
      // rows, MD5 and DSA are passed over and 7 copies are added, 16 rows in all.
      if (out[i].scheme == Scheme::kDsa || out[i].md == EVP_md5) continue;
      // A copy, not a reference: the base row must keep fips false, and push_back may move the
      // vector's storage.
      SigRow r = out[i];
      r.fips = true;
      out.push_back(r);
    }
    return out;
  }();
  return all;
}

// Signing, verification and libcrypto's checks all come here for a row's key, so they work on the
// same pair. Both EC keys are generated on the first call, whatever the scheme, and then kept for
// the process; callers must not free the EC pointers, which p256 and p384 own.
EVP_PKEY* keyOf(const SigRow& r) {
  static PKey p256 = generate("EC", "P-256");
  static PKey p384 = generate("EC", "P-384");
  switch (r.scheme) {
    case Scheme::kRsa:
    case Scheme::kPss: return rsaKey();
    case Scheme::kDsa: return dsaKey();
    case Scheme::kEcdsa: return std::string(r.curve) == "P-256" ? p256.get() : p384.get();
  }
  return nullptr;
}

// RSA and DSA keys travel as PKCS#8, while EC keys take a helper that is also told the curve. A
// curve name other than P-256 is taken as P-384 here and in keyOf(), so a further curve needs a
// branch in both.
VOKKRYKey signingKey(const SigRow& r) {
  switch (r.scheme) {
    case Scheme::kRsa:
    case Scheme::kPss: return privateKey(VOKKRYKey::ALGORITHM_RSA, derPkcs8(keyOf(r)));
    case Scheme::kDsa: return privateKey(VOKKRYKey::ALGORITHM_DSA, derPkcs8(keyOf(r)));
    case Scheme::kEcdsa:
      return std::string(r.curve) == "P-256" ? ecPrivateKey(keyOf(r), kOidP256, 32) : ecPrivateKey(keyOf(r), kOidP384, 48);
  }
  return VOKKRYKey();
}

VOKKRYKey verificationKey(const SigRow& r) {
  // kRsa and kPss both fall through to the RSA algorithm; so would a newly added scheme unless it
  // gets its own test here.
  const VOKKRYKey::Algorithm a = r.scheme == Scheme::kDsa     ? VOKKRYKey::ALGORITHM_DSA
                                 : r.scheme == Scheme::kEcdsa ? VOKKRYKey::ALGORITHM_EC
                                                              : VOKKRYKey::ALGORITHM_RSA;
  return publicKey(a, derPublic(keyOf(r)));
}

// Must run after the DigestSign or DigestVerify init, which is what creates pc. Other schemes
// return early: RSA PKCS#1 v1.5 is libcrypto's default padding for an RSA key, and these settings
// do not apply to DSA or EC keys.
void tune(const SigRow& r, EVP_PKEY_CTX* pc) {
  if (r.scheme != Scheme::kPss) return;
  EVP_PKEY_CTX_set_rsa_padding(pc, RSA_PKCS1_PSS_PADDING);
  EVP_PKEY_CTX_set_rsa_pss_saltlen(pc, kPssSalt);
  EVP_PKEY_CTX_set_rsa_mgf1_md(pc, EVP_sha256());
}

Bytes libcryptoSign(const SigRow& r, const Bytes& msg) {
  EVP_MD_CTX* c = EVP_MD_CTX_new();
  // pc is set by the init call and belongs to c, so freeing c is enough.
  EVP_PKEY_CTX* pc = nullptr;
  size_t n = 0;
  Bytes sig;
  if (EVP_DigestSignInit(c, &pc, r.md(), nullptr, keyOf(r)) == 1) {
    tune(r, pc);
    // With a null output this call gives just an upper bound for the size. The second call stores
    // the true length in n, and the second resize trims to it: DER-encoded DSA and ECDSA
    // signatures vary in length, for P-256 up to 72 bytes but often 70 or 71.
    if (EVP_DigestSign(c, nullptr, &n, msg.data(), msg.size()) == 1) {
      sig.resize(n);
      if (EVP_DigestSign(c, sig.data(), &n, msg.data(), msg.size()) == 1) sig.resize(n); else sig.clear();
    }
  }
  EVP_MD_CTX_free(c);
  // Failure comes back as an empty signature and is reported here, within the message's trace.
  EXPECT_FALSE(sig.empty());
  return sig;
}

bool libcryptoVerifies(const SigRow& r, const Bytes& msg, const Bytes& sig) {
  EVP_MD_CTX* c = EVP_MD_CTX_new();
  EVP_PKEY_CTX* pc = nullptr;
  bool ok = EVP_DigestVerifyInit(c, &pc, r.md(), nullptr, keyOf(r)) == 1;
  if (ok) tune(r, pc);
  // Comparing with 1 folds a rejected signature (0) and an error (negative) into false. Random
  // bytes that do not parse as a DSA or ECDSA signature can give the latter.
  ok = ok && EVP_DigestVerify(c, sig.data(), sig.size(), msg.data(), msg.size()) == 1;
  EVP_MD_CTX_free(c);
  return ok;
}

// PKCS#1 v1.5 has no random input. PSS draws a salt, and DSA and ECDSA use a per-signature nonce,
// so their signatures are checked by verifying them.
bool deterministic(const SigRow& r) { return r.scheme == Scheme::kRsa; }

// How a message is signed or verified.
enum class Flow {
  kFinalOnly,     // Final straight after construction: the empty message
  kInitFinal,     // Init and Final with no Update between: the empty message
  kOneShot,       // the one-shot, after Updates it must drop
  kStreamed,      // Init, Updates, Final
  kInitTwice,     // Init, Init, Updates, Final
  kInitAfterData, // Init, Updates of other data, Init, Updates, Final
  kContinued,     // ECDSA: Updates after a Final extend the message just signed
};

// length counts the bytes of the message itself. Data a flow feeds in to be dropped is extra, and
// for kContinued it is the length of the added part.
struct Step {
  Flow flow;
  size_t length;
};

// The order matters: kFinalOnly needs an object nothing has touched, so it must stay first. Later
// steps alternate flows and lengths so that data left over from one message would show up in the
// next.
std::vector<Step> plan(const SigRow& r) {
  std::vector<Step> s = {{Flow::kFinalOnly, 0},  {Flow::kStreamed, 1},      {Flow::kOneShot, 0},
                         {Flow::kOneShot, 100},  {Flow::kInitTwice, 1000},  {Flow::kInitAfterData, 33},
                         {Flow::kInitFinal, 0},  {Flow::kStreamed, 0},      {Flow::kOneShot, 5000},
                         {Flow::kInitFinal, 0},  {Flow::kInitTwice, 64},    {Flow::kStreamed, 64}};
  // Index 4 is right after the 100-byte one-shot, so the continued signature covers 100 + 20 = 120
  // bytes. The kInitTwice step that follows must then drop all of them.
  if (r.scheme == Scheme::kEcdsa) s.insert(s.begin() + 4, {Flow::kContinued, 20});
  return s;
}

class SignatureReuse : public ReuseFactories, public ::testing::WithParamInterface<SigRow> {
 protected:
  // googletest builds a new fixture for each test, so each one starts from this seed and draws the
  // same sequence on every run.
  std::mt19937 rng{0x516};
};

TEST_P(SignatureReuse, SignerGivesEachMessageAsAFreshOne) {
  const SigRow& r = GetParam();
  Owned<VOKKRYSignatureAlgorithm> reused(r.signer(of(r.fips), signingKey(r)));
  ASSERT_TRUE(reused);
  const std::vector<Step> steps = plan(r);
  Bytes last;  // the message the object holds after a Final (ECDSA)
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    SCOPED_TRACE("message " + std::to_string(i) + " of " + std::to_string(s.length) + " bytes");
    // Not const, since kContinued replaces it with the whole message that the signature covers.
    Bytes msg = randomBytes(rng, s.length);
    const auto stream = [&](const Bytes& data) {
      for (const Bytes& p : pieces(rng, data)) reused->signDataUpdate(view(p));
    };
    Bytes sig;
    switch (s.flow) {
      // No Init here: a newly built object must already be ready for Final.
      case Flow::kFinalOnly: sig = bytesOf(reused->signDataFinal()); break;
      case Flow::kInitFinal:
        reused->signDataInit();
        sig = bytesOf(reused->signDataFinal());
        break;
      case Flow::kOneShot:
        reused->signDataInit();
        // These 50 bytes must not count. If signData kept them, the signature would cover them as
        // well as msg and the libcrypto check below would fail.
        stream(randomBytes(rng, 50));
        sig = bytesOf(reused->signData(view(msg)));
        break;
      case Flow::kStreamed:
        reused->signDataInit();
        stream(msg);
        sig = bytesOf(reused->signDataFinal());
        break;
      case Flow::kInitTwice:
        reused->signDataInit();
        reused->signDataInit();
        stream(msg);
        sig = bytesOf(reused->signDataFinal());
        break;
      case Flow::kInitAfterData:
        reused->signDataInit();
        // The second Init has to discard these 70 bytes, just as the one-shot drops its own.
        stream(randomBytes(rng, 70));
        reused->signDataInit();
        stream(msg);
        sig = bytesOf(reused->signDataFinal());
        break;
      case Flow::kContinued:
        // Only the new bytes are streamed, because the object still holds the previous message.
        // msg is widened afterwards; doing it first would feed the old part twice.
        stream(msg);
        msg = concat(last, msg);
        sig = bytesOf(reused->signDataFinal());
        break;
    }
    // Taken after the switch, so that for kContinued it includes the earlier part as well.
    last = msg;
    EXPECT_TRUE(libcryptoVerifies(r, msg, sig));
    if (deterministic(r)) {
      EXPECT_EQ(hexOf(sig), hexOf(libcryptoSign(r, msg)));
    }
    Owned<VOKKRYSignatureAlgorithm> fresh(r.signer(of(r.fips), signingKey(r)));
    ASSERT_TRUE(fresh);
    const Bytes again = bytesOf(fresh->signData(view(msg)));
    if (deterministic(r)) {
      EXPECT_EQ(hexOf(sig), hexOf(again));
    }
    // Closes the loop within the host library: a verifier built for this message must accept what
    // the reused signer made.
    Owned<VOKKRYVerificationAlgorithm> verifier(r.verifier(of(r.fips), verificationKey(r)));
    ASSERT_TRUE(verifier);
    EXPECT_TRUE(verifier->verifyData(view(msg), view(sig)));
  }
}

// Verdicts on libcrypto's signatures, with forged signatures, signatures of
// other messages and random bytes between the good ones.
TEST_P(SignatureReuse, VerifierGivesEachVerdictAsAFreshOne) {
  const SigRow& r = GetParam();
  Owned<VOKKRYVerificationAlgorithm> reused(r.verifier(of(r.fips), verificationKey(r)));
  ASSERT_TRUE(reused);
  // Every step but the first and the continued one comes twice: with a good
  // signature, then with a bad one of one of three kinds.
  enum class Bad { kNone, kForged, kOtherMessage, kRandomBytes };
  // Pairs a step with what is done to its signature; truth is derived from bad alone.
  struct Verdict {
    Step step;
    Bad bad;
  };
  std::vector<Verdict> verdicts;
  int badKind = 0;
  for (const Step& s : plan(r)) {
    verdicts.push_back({s, Bad::kNone});
    // The cast relies on kNone being 0: badKind++ % 3 runs 0, 1, 2, so the sum runs through
    // kForged, kOtherMessage and kRandomBytes. Eleven steps get a bad twin, which makes 23
    // verdicts, or 24 for ECDSA with its continued step.
    if (s.flow != Flow::kFinalOnly && s.flow != Flow::kContinued)
      verdicts.push_back({s, static_cast<Bad>(1 + badKind++ % 3)});
  }
  Bytes last;
  for (size_t i = 0; i < verdicts.size(); ++i) {
    const Step& s = verdicts[i].step;
    SCOPED_TRACE("message " + std::to_string(i) + " of " + std::to_string(s.length) + " bytes");
    Bytes msg = randomBytes(rng, s.length);
    // The signature covers signedMsg, while the streamed flows feed msg; they differ just for
    // kContinued, where the object already holds last.
    const Bytes signedMsg = s.flow == Flow::kContinued ? concat(last, msg) : msg;
    Bytes sig = libcryptoSign(r, signedMsg);
    switch (verdicts[i].bad) {
      case Bad::kNone: break;
      // Flipping one bit is sure to change the byte, and the length stays the same.
      case Bad::kForged: sig[sig.size() / 2] ^= 0x10; break;
      // Appending a byte gives a different message even when msg is empty; another random message
      // of length 0 would be the same one and its signature good.
      case Bad::kOtherMessage: sig = libcryptoSign(r, concat(msg, {1})); break;
      // Keeps the length, so a length check alone cannot give the verdict.
      case Bad::kRandomBytes: sig = randomBytes(rng, sig.size()); break;
    }
    const bool truth = verdicts[i].bad == Bad::kNone;
    const auto stream = [&](const Bytes& data) {
      for (const Bytes& p : pieces(rng, data)) reused->verifyDataUpdate(view(p));
    };
    bool verdict = false;
    switch (s.flow) {
      case Flow::kFinalOnly: verdict = reused->verifyDataFinal(view(sig)); break;
      case Flow::kInitFinal:
        reused->verifyDataInit();
        verdict = reused->verifyDataFinal(view(sig));
        break;
      case Flow::kOneShot:
        reused->verifyDataInit();
        stream(randomBytes(rng, 50));
        verdict = reused->verifyData(view(msg), view(sig));
        break;
      case Flow::kStreamed:
        reused->verifyDataInit();
        stream(msg);
        verdict = reused->verifyDataFinal(view(sig));
        break;
      case Flow::kInitTwice:
        reused->verifyDataInit();
        reused->verifyDataInit();
        stream(msg);
        verdict = reused->verifyDataFinal(view(sig));
        break;
      case Flow::kInitAfterData:
        reused->verifyDataInit();
        stream(randomBytes(rng, 70));
        reused->verifyDataInit();
        stream(msg);
        verdict = reused->verifyDataFinal(view(sig));
        break;
      case Flow::kContinued:
        stream(msg);
        verdict = reused->verifyDataFinal(view(sig));
        break;
    }
    // Recorded whatever the verdict. In the ECDSA plan the continued step comes right after the
    // bad twin of the 100-byte one-shot, so a false verdict must leave the message in place to be
    // extended.
    last = signedMsg;
    EXPECT_EQ(verdict, truth);
    // Checks the test's own expectation: libcrypto has to agree that the signature is good or bad.
    EXPECT_EQ(libcryptoVerifies(r, signedMsg, sig), truth);
    Owned<VOKKRYVerificationAlgorithm> fresh(r.verifier(of(r.fips), verificationKey(r)));
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->verifyData(view(signedMsg), view(sig)), truth);
  }
}

INSTANTIATE_TEST_SUITE_P(Schemes, SignatureReuse, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<SigRow>& i) {
                           // Test names must be unique, and a FIPS copy shares its base row's
                           // name, hence the suffix.
                           return std::string(i.param.name) + (i.param.fips ? "_Fips" : "");
                         });

}  // namespace
}  // namespace kryreuse
