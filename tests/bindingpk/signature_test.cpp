// Signing and verification through the binding: Wycheproof files, the
// PKCS#1 v1.5 block re-examination, signatures checked by libcrypto.
#include <openssl/rsa.h>
#include <openssl/sha.h>

#include <set>

#include "kryjemglobal.h"
#include "pk_test_util.h"

using namespace pktest;

namespace {

// verify runs one verification through the binding's three steps; a thrown
// failure counts as a refusal.
bool verify(JEMKRYAPI& handle, const VOKKRYKey& key, const char* digest, const Bytes& msg,
            const Bytes& sig, const VOKString& algorithmName, bool pss = false) {
  // The key and the digest context are built outside the try block, so an exception from either
  // one escapes verify and fails the calling test, where inside the block it would pass for a
  // refused signature.
  EngineKey ek(key);
  DigestContext c;
  try {
    if (pss) {
      // One digest name serves both the message hash and MGF1, and the salt is fixed at 32 bytes,
      // the length of a SHA-256 digest. This form therefore fits only vectors made with those
      // settings. The key is already needed here, whereas the plain form below first needs it in
      // verifyFinal.
      handle.verifyInit(c.get(), VOKString(digest), VOKString(digest), 32, ek.get());
    } else {
      handle.verifyInit(c.get(), handle.getDigest(VOKString(digest)));
    }
    handle.verifyUpdate(c.get(), view(msg));
    return handle.verifyFinal(c.get(), view(sig), ek.get(), algorithmName);
  } catch (const VOKException&) {
    return false;
  }
}

// runFile verifies every test of a Wycheproof file and returns the tcIds
// whose outcome disagrees ("acceptable" agrees with both outcomes).
std::vector<int> runFile(const std::string& file, VOKKRYKey::Algorithm algorithm,
                         const char* digest, const VOKString& algorithmName, bool pss) {
  JEMKRYAPI handle(api());
  // The scheme is set on a handle built from api(), not on api() itself, so the tests that use
  // api() directly keep working without the PSS scheme.
  if (pss) handle.schemeName = s_signatureNameRSASSAPSS;
  nlohmann::json doc = loadVectors(file);
  std::vector<int> disagreeing;
  size_t count = 0;
  for (const auto& group : doc["testGroups"]) {
    VOKKRYKey key = hostKey(VOKKRYKey::TYPE_PUBLIC, algorithm, hex(group["publicKeyDer"]));
    for (const auto& tc : group["tests"]) {
      ++count;
      const bool ok = verify(handle, key, digest, hex(tc["msg"]), hex(tc["sig"]), algorithmName, pss);
      const std::string result = tc["result"];
      // "valid" with a refusal and "invalid" with an acceptance are the two disagreements. Since
      // verify turns a VOKException into false, a thrown failure on an "invalid" test counts as
      // agreement.
      if ((result == "valid" && !ok) || (result == "invalid" && ok)) {
        disagreeing.push_back(tc["tcId"]);
      }
    }
  }
  // An empty or partly walked testGroups array would also give an empty list of disagreements.
  // Comparing the number of tests visited with the file's own total keeps such a run from passing.
  EXPECT_EQ(count, static_cast<size_t>(doc["numberOfTests"].get<int>()));
  return disagreeing;
}

// The key is generated on the first call and kept for the life of the process, so the private and
// public encodings that different tests derive from it always belong together. Its 2048 bits give
// the 256-byte modulus that rawSign and the default size of block rely on.
EVP_PKEY* rsaKey() {
  static EVP_PKEY* key = EVP_RSA_gen(2048);
  return key;
}

// rawSign applies the bare RSA private operation to |block| with libcrypto.
Bytes rawSign(const Bytes& block) {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(rsaKey(), nullptr);
  EVP_PKEY_sign_init(ctx);
  // Without padding libcrypto takes the input as the whole RSA number, so the block must be
  // exactly 256 bytes and smaller than the modulus. The leading 00 that block writes ensures the
  // second. This is what lets the tests sign malformed blocks that a normal signing call would
  // never build.
  EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_NO_PADDING);
  Bytes sig(256);
  // On input n is the room in the buffer and on return the length written, hence the resize at the
  // end.
  size_t n = sig.size();
  EXPECT_EQ(EVP_PKEY_sign(ctx, sig.data(), &n, block.data(), block.size()), 1);
  EVP_PKEY_CTX_free(ctx);
  sig.resize(n);
  return sig;
}

Bytes sha256(const Bytes& m) {
  Bytes d(SHA256_DIGEST_LENGTH);
  SHA256(m.data(), m.size(), d.data());
  return d;
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// block builds 00 01 FF.. 00 T of the modulus length, or with |ffCount| FF
// bytes and the rest left as given.
Bytes block(const Bytes& t, size_t size = 256) {
  Bytes b = {0x00, 0x01};
  // The 3 stands for the bytes 00, 01 and the 00 separator. A SHA-256 DigestInfo with NULL
  // parameters is 51 bytes long, so it gets 256 - 3 - 51 = 202 filler bytes. The subtraction is
  // unsigned, so t must be no longer than size - 3.
  b.insert(b.end(), size - 3 - t.size(), 0xff);
  b.push_back(0x00);
  b.insert(b.end(), t.begin(), t.end());
  return b;
}

// Tag and length are part of the constant, so digestInfo can join it to the parameters as it
// stands.
const Bytes kSha256Oid = {0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01};
const Bytes kSha1Oid = {0x06, 0x05, 0x2b, 0x0e, 0x03, 0x02, 0x1a};

// digestInfo encodes SEQUENCE { SEQUENCE { oid, params }, OCTET STRING d }.
Bytes digestInfo(const Bytes& oid, const Bytes& params, const Bytes& d) {
  // Each length is computed from the actual content, so odd parameters or a digest of the wrong
  // size still give well-formed DER. With the SHA-256 identifier and NULL: 11 + 2 = 13 bytes, 15
  // as a sequence, plus 34 for the octet string makes a body of 49 and 51 in all. Lengths are
  // written as a single byte, which is valid DER only below 128.
  Bytes alg = cat({oid, params});
  Bytes algSeq = cat({{0x30, static_cast<unsigned char>(alg.size())}, alg});
  Bytes oct = cat({{0x04, static_cast<unsigned char>(d.size())}, d});
  Bytes body = cat({algSeq, oct});
  return cat({{0x30, static_cast<unsigned char>(body.size())}, body});
}

}  // namespace

TEST(SignatureVectors, RsaPkcs1Sha256) {
  // Comparing the whole list with an empty one makes a failure print the tcIds of every
  // disagreeing vector at once.
  EXPECT_EQ(runFile("rsa_signature_2048_sha256_test.json", VOKKRYKey::ALGORITHM_RSA, "SHA256",
                    s_signatureNameRSA_SHA256, false),
            std::vector<int>{});
}

TEST(SignatureVectors, RsaPssSha256Mgf1Salt32) {
  EXPECT_EQ(runFile("rsa_pss_2048_sha256_mgf1_32_test.json", VOKKRYKey::ALGORITHM_RSA, "SHA256",
                    s_signatureNameRSASSAPSS, true),
            std::vector<int>{});
}

TEST(SignatureVectors, Dsa2048Sha256) {
  // For DSA the name handed to verifyFinal is a digest name, where the RSA tests pass a signature
  // name.
  EXPECT_EQ(runFile("dsa_2048_224_sha256_test.json", VOKKRYKey::ALGORITHM_DSA, "SHA256",
                    s_dsaDigestNameSHA256, false),
            std::vector<int>{});
}

// Hand-made signature blocks over "abc" under "RSA-SHA256": what the
// re-examination of the block accepts and refuses, and its trace lines.
TEST(SignatureDigestInfo, BlockTable) {
  const Bytes msg = {'a', 'b', 'c'};
  const Bytes d = sha256(msg);
  const Bytes null = {0x05, 0x00};
  // These bytes are no real SHA-1 value of the message. Only the length matters, because the row
  // that uses them expects the refusal to come from the algorithm identifier, as its trace line
  // shows.
  Bytes sha1d(20, 0x11);
  struct Case {
    const char* name;
    Bytes block;
    bool accepted;
    const char* traceLine;  // a line the check must write, or null
  } cases[] = {
      {"NULL parameters", block(digestInfo(kSha256Oid, null, d)), true, nullptr},
      {"absent parameters", block(digestInfo(kSha256Oid, {}, d)), true, "Digest matched:RSA-SHA256"},
      {"other message", block(digestInfo(kSha256Oid, {}, sha256({'x'}))), false, nullptr},
      {"INTEGER parameters", block(digestInfo(kSha256Oid, {0x02, 0x01, 0x00}, d)), false,
       "parameters found - fail"},
      {"trailing byte", block(cat({digestInfo(kSha256Oid, {}, d), {0x00}})), false, nullptr},
      {"trailing bytes after NULL form", block(cat({digestInfo(kSha256Oid, null, d), {0x00, 0x00}})),
       false, nullptr},
      {"SHA-1 identifier", block(digestInfo(kSha1Oid, null, sha1d)), false, "alg missmatch - fail"},
      {"short digest", block(digestInfo(kSha256Oid, {}, Bytes(d.begin(), d.begin() + 20))), false,
       nullptr},
      {"no DigestInfo", block(Bytes(40, 0x42)), false, "digestInfo decode - fail"},
  };
  for (const Case& c : cases) {
    TraceCapture trace;
    Bytes sig = rawSign(c.block);
    VOKKRYKey key = hostKey(VOKKRYKey::TYPE_PUBLIC, VOKKRYKey::ALGORITHM_RSA, derPublic(rsaKey()));
    // The verdict alone cannot tell why a block was refused. The rows that name a trace line also
    // pin down the reason, and the line must appear exactly once.
    EXPECT_EQ(verify(api(), key, "SHA256", msg, sig, s_signatureNameRSA_SHA256), c.accepted) << c.name;
    if (c.traceLine != nullptr) {
      EXPECT_EQ(trace.records(1, c.traceLine), 1u) << c.name;
    }
  }
}

TEST(SignatureDigestInfo, PaddingStrip) {
  auto make = [](std::initializer_list<Bytes> parts) {
    Bytes b = cat(parts);
    auto buf = std::make_unique<VOKASNBuffer>(view(b), VOKASN_ORDINARY);
    return VOKBuffer(std::move(buf));
  };
  const Bytes ff8(8, 0xff);
  VOKBuffer payload;
  VOKBuffer ok = make({{0x00, 0x01}, ff8, {0x00, 0x42}});
  // The result counts the bytes before the payload: 2 for 00 01, 8 filler bytes and 1 separator
  // make 11.
  EXPECT_EQ(JEMKRYAPI::stripPKCS1Padding(payload, ok.get()), 11u);
  EXPECT_EQ(toBytes(payload), Bytes{0x42});
  // One broken rule per row: an empty payload, seven filler bytes where eight are the minimum,
  // block type 02, a filler byte other than FF even after eight good ones, no 00 separator, and a
  // block too short to hold the header. All of them must give the same code and message.
  const VOKBuffer refused[] = {
      make({{0x00, 0x01}, ff8, {0x00}}),
      make({{0x00, 0x01}, Bytes(7, 0xff), {0x00, 0x42}}),
      make({{0x00, 0x02}, ff8, {0x00, 0x42}}),
      make({{0x00, 0x01}, ff8, {0xfe, 0x00, 0x42}}),
      make({{0x00, 0x01}, ff8, ff8}),
      make({{0x00}}),
  };
  for (const VOKBuffer& b : refused) {
    Thrown t = thrownBy([&] { JEMKRYAPI::stripPKCS1Padding(payload, b.get()); });
    EXPECT_TRUE(t.isJEM);
    EXPECT_EQ(t.code, 572019);
    EXPECT_EQ(t.message, "Invalid padding");
  }
}

// Signatures the binding makes verify in libcrypto: PKCS#1 v1.5, PSS and
// DSA.
TEST(SignatureMaking, VerifiedByLibcrypto) {
  const Bytes msg = {'s', 'i', 'g', 'n', ' ', 'm', 'e'};
  PKey dsa;
  {
    // DSA keys are generated from domain parameters, so this takes two contexts: the first makes
    // the parameters, the second a key from them. The parameters can be freed afterwards because
    // the key does not depend on that object.
    EVP_PKEY_CTX* pc = EVP_PKEY_CTX_new_from_name(nullptr, "DSA", nullptr);
    EVP_PKEY* params = nullptr;
    EVP_PKEY_paramgen_init(pc);
    EVP_PKEY_CTX_set_dsa_paramgen_bits(pc, 2048);
    EVP_PKEY_paramgen(pc, &params);
    EVP_PKEY_CTX_free(pc);
    EVP_PKEY_CTX* kc = EVP_PKEY_CTX_new(params, nullptr);
    EVP_PKEY* k = nullptr;
    EVP_PKEY_keygen_init(kc);
    EVP_PKEY_keygen(kc, &k);
    EVP_PKEY_CTX_free(kc);
    EVP_PKEY_free(params);
    dsa.reset(k);
  }
  // The return codes of the generation steps are not looked at one by one; a failed generation
  // shows up here as a null key.
  ASSERT_TRUE(dsa);
  struct Case {
    EVP_PKEY* key;
    VOKKRYKey::Algorithm algorithm;
    bool pss;
  } cases[] = {{rsaKey(), VOKKRYKey::ALGORITHM_RSA, false},
               {rsaKey(), VOKKRYKey::ALGORITHM_RSA, true},
               {dsa.get(), VOKKRYKey::ALGORITHM_DSA, false}};
  for (const Case& c : cases) {
    JEMKRYAPI handle(api());
    if (c.pss) handle.schemeName = s_signatureNameRSASSAPSS;
    EngineKey ek(hostKey(VOKKRYKey::TYPE_PRIVATE, c.algorithm, derPkcs8(c.key)));
    DigestContext dc;
    if (c.pss) {
      // The MGF1 digest and the salt length differ on purpose from the message digest and its 32
      // bytes. If the binding mixed up the two digests or ignored the salt argument, libcrypto
      // would refuse the signature below.
      handle.signInit(dc.get(), VOKString("SHA256"), VOKString("SHA1"), 20, ek.get());
    } else {
      handle.signInit(dc.get(), handle.getDigest(VOKString("SHA256")));
    }
    // The seven bytes go in as 3, 0 and 4, so the signature verifies only if the updates are
    // chained in order and the empty one leaves the digest unchanged. The temporary vectors live
    // until the end of each call, which keeps the views valid.
    handle.signUpdate(dc.get(), view(Bytes(msg.begin(), msg.begin() + 3)));
    handle.signUpdate(dc.get(), VOKASNCBuffer());
    handle.signUpdate(dc.get(), view(Bytes(msg.begin() + 3, msg.end())));
    VOKBuffer sig = handle.signFinal(dc.get(), ek.get());
    EXPECT_FALSE(sig.isSensitiveData());

    EVP_MD_CTX* v = EVP_MD_CTX_new();
    EVP_PKEY_CTX* pctx = nullptr;
    ASSERT_EQ(EVP_DigestVerifyInit(v, &pctx, EVP_sha256(), nullptr, c.key), 1);
    if (c.pss) {
      // The padding mode has to come first, since libcrypto refuses the PSS salt length and MGF1
      // digest while another padding is set. The pctx belongs to v and is released with it, so it
      // must not be freed separately.
      EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING);
      EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, 20);
      EVP_PKEY_CTX_set_rsa_mgf1_md(pctx, EVP_sha1());
    }
    EXPECT_EQ(EVP_DigestVerify(v, sig.getValue(), sig.getLength(), msg.data(), msg.size()), 1)
        << c.algorithm << c.pss;
    EVP_MD_CTX_free(v);
  }
}

TEST(SignatureMaking, PssNeedsSchemeAndKnownDigests) {
  EngineKey ek(hostKey(VOKKRYKey::TYPE_PRIVATE, VOKKRYKey::ALGORITHM_RSA, derPkcs8(rsaKey())));
  DigestContext dc;
  // No scheme name is set on this handle, so the PSS forms of both Inits must refuse even though
  // digests, salt and key are all usable. The signing side reports 572014 and the verifying side
  // 572015.
  JEMKRYAPI plain(api());
  Thrown t = thrownBy([&] {
    plain.signInit(dc.get(), VOKString("SHA256"), VOKString("SHA256"), 32, ek.get());
  });
  EXPECT_EQ(t.code, 572014);
  EXPECT_EQ(t.function, "signInit");
  EXPECT_EQ(t.returnCode, 0);
  t = thrownBy([&] {
    plain.verifyInit(dc.get(), VOKString("SHA256"), VOKString("SHA256"), 32, ek.get());
  });
  EXPECT_EQ(t.code, 572015);
  EXPECT_EQ(t.function, "verifyInit");

  JEMKRYAPI pss(api());
  pss.schemeName = s_signatureNameRSASSAPSS;
  // A handle built from another shares its engine context, so giving it a scheme of its own does
  // not open a second one.
  EXPECT_EQ(pss.getContext(), api().getContext());
  // The unknown name is tried first as the message digest and then as the MGF1 digest, so a check
  // of only one of them would be noticed.
  const std::pair<const char*, const char*> unknown[] = {{"NOSUCH", "SHA256"}, {"SHA256", "NOSUCH"}};
  for (const auto& u : unknown) {
    t = thrownBy([&] { pss.signInit(dc.get(), VOKString(u.first), VOKString(u.second), 32, ek.get()); });
    EXPECT_EQ(t.code, 572014) << u.first << u.second;
    EXPECT_EQ(t.function, "signInit");
  }
}

// Every RSA PKCS#1 v1.5 name with a DigestInfo check signs and verifies
// through the binding under its own name, and libcrypto (which has no MD2)
// accepts the signatures; under another name the DigestInfo check refuses.
TEST(SignatureMaking, EveryPkcs1NameRoundTrips) {
  struct Case {
    const VOKString* name;
    const EVP_MD* md;  // null: libcrypto has no such digest
  } cases[] = {
      {&s_signatureNameRSA_MD2, nullptr},         {&s_signatureNameRSA_MD5, EVP_md5()},
      {&s_signatureNameRSA_SHA1, EVP_sha1()},     {&s_signatureNameRSA_SHA224, EVP_sha224()},
      {&s_signatureNameRSA_SHA256, EVP_sha256()}, {&s_signatureNameRSA_SHA384, EVP_sha384()},
      {&s_signatureNameRSA_SHA512, EVP_sha512()},
  };
  EngineKey priv(hostKey(VOKKRYKey::TYPE_PRIVATE, VOKKRYKey::ALGORITHM_RSA, derPkcs8(rsaKey())));
  EngineKey pub(hostKey(VOKKRYKey::TYPE_PUBLIC, VOKKRYKey::ALGORITHM_RSA, derPublic(rsaKey())));
  const Bytes msg = {'r', 'o', 'u', 'n', 'd'};
  for (const Case& c : cases) {
    DigestContext dc;
    // The digest is looked up by the signature name, not by a digest name. The same context then
    // serves one signing and two verifications, so each Init has to start it afresh.
    api().signInit(dc.get(), api().getDigest(*c.name));
    api().signUpdate(dc.get(), view(msg));
    VOKBuffer sig = api().signFinal(dc.get(), priv.get());
    EXPECT_EQ(sig.getLength(), 256u) << *c.name;

    api().verifyInit(dc.get(), api().getDigest(*c.name));
    api().verifyUpdate(dc.get(), view(msg));
    EXPECT_TRUE(api().verifyFinal(dc.get(), sig.view(), pub.get(), *c.name)) << *c.name;

    // The table holds pointers to the global names, so comparing addresses identifies the row.
    // SHA-1 is the wrong name for every row but its own, which takes SHA-256, so the name always
    // differs from the one signed under.
    const VOKString& other =
        c.name == &s_signatureNameRSA_SHA1 ? s_signatureNameRSA_SHA256 : s_signatureNameRSA_SHA1;
    api().verifyInit(dc.get(), api().getDigest(other));
    api().verifyUpdate(dc.get(), view(msg));
    // The refusal has to arrive as a verdict of false; an exception would fail the test.
    EXPECT_FALSE(api().verifyFinal(dc.get(), sig.view(), pub.get(), other)) << *c.name;

    if (c.md != nullptr) {
      EXPECT_TRUE(libcryptoVerifies(rsaKey(), c.md, sig, msg)) << *c.name;
    }
  }
}

// Of the negative PSS salt lengths only -1 (the digest's length) and -2
// (any length) reach the engine; the others are refused by both Inits
// before any engine call. Signatures under the accepted lengths verify in
// libcrypto with the salt length each stands for.
TEST(SignatureMaking, PssSaltLengthTable) {
  EVP_PKEY* lk = rsaKey();
  EngineKey ek(hostKey(VOKKRYKey::TYPE_PRIVATE, VOKKRYKey::ALGORITHM_RSA, derPkcs8(lk)));
  EngineKey epub(hostKey(VOKKRYKey::TYPE_PUBLIC, VOKKRYKey::ALGORITHM_RSA, derPublic(lk)));
  JEMKRYAPI pss(api());
  pss.schemeName = s_signatureNameRSASSAPSS;
  const Bytes msg = {'s', 'a', 'l', 't'};
  struct Case {
    int salt;
    bool accepted;
    int libcryptoSalt;  // what libcrypto verifies with
  } cases[] = {{-1, true, RSA_PSS_SALTLEN_DIGEST}, {-2, true, RSA_PSS_SALTLEN_AUTO},
               {0, true, 0},  {20, true, 20},
               {-3, false, 0}, {-4, false, 0}, {INT_MIN, false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.salt);
    DigestContext dc;
    // Clearing the call counters here limits the count below to the two Inits of this row.
    JEM_TEST_reset();
    Thrown t = thrownBy([&] {
      pss.signInit(dc.get(), VOKString("SHA256"), VOKString("SHA256"), c.salt, ek.get());
    });
    Thrown v = thrownBy([&] {
      // Verification gets a context of its own, because dc must stay as signInit left it for the
      // update and final calls further down.
      DigestContext vc;
      pss.verifyInit(vc.get(), VOKString("SHA256"), VOKString("SHA256"), c.salt, epub.get());
    });
    if (!c.accepted) {
      EXPECT_EQ(t.code, 572014);
      EXPECT_EQ(t.function, "signInit");
      EXPECT_EQ(t.returnCode, 0);
      EXPECT_EQ(v.code, 572015);
      EXPECT_EQ(v.function, "verifyInit");
      EXPECT_EQ(JEM_TEST_calls("JEM_EVP_DigestSignInit") + JEM_TEST_calls("JEM_EVP_DigestVerifyInit"), 0);
      continue;
    }
    ASSERT_FALSE(t.thrown) << t.function;
    EXPECT_FALSE(v.thrown) << v.function;
    pss.signUpdate(dc.get(), view(msg));
    VOKBuffer sig = pss.signFinal(dc.get(), ek.get());
    EVP_PKEY_CTX* pc = nullptr;
    EVP_MD_CTX* mc = EVP_MD_CTX_new();
    ASSERT_EQ(EVP_DigestVerifyInit(mc, &pc, EVP_sha256(), nullptr, lk), 1);
    // No MGF1 digest is set, so libcrypto falls back to the message digest, SHA-256, which is also
    // what signInit was given. For the -2 row the automatic setting recovers the salt length from
    // the signature itself.
    EVP_PKEY_CTX_set_rsa_padding(pc, RSA_PKCS1_PSS_PADDING);
    EVP_PKEY_CTX_set_rsa_pss_saltlen(pc, c.libcryptoSalt);
    EXPECT_EQ(EVP_DigestVerify(mc, sig.getValue(), sig.getLength(), msg.data(), msg.size()), 1);
    EVP_MD_CTX_free(mc);
  }
}

// The DigestInfo re-examination tells its three outcomes apart: a verdict
// of true, a verdict of false, and a thrown 572019 "Invalid padding" for a
// block the engine accepted that is not exactly the encoding of the
// message's digest (another message's digest included). The engine's own verdict is scripted where libcrypto would
// never give it.
TEST(SignatureDigestInfo, VerdictOrThrownPaddingTable) {
  const Bytes msg = {'a', 'b', 'c'};
  const Bytes d = sha256(msg);
  const Bytes null = {0x05, 0x00};
  enum Outcome { kTrue, kFalse, kThrown };
  struct Case {
    const char* name;
    Bytes block;
    long engine;  // scripted verdict of the engine, or -1 for its own
    Outcome outcome;
  } cases[] = {
      {"NULL parameters", block(digestInfo(kSha256Oid, null, d)), -1, kTrue},
      {"absent parameters", block(digestInfo(kSha256Oid, {}, d)), -1, kTrue},
      {"other message", block(digestInfo(kSha256Oid, {}, sha256({'x'}))), -1, kFalse},
      {"NULL parameters, engine accepts", block(digestInfo(kSha256Oid, null, d)), 1, kTrue},
      {"absent parameters, engine accepts", block(digestInfo(kSha256Oid, {}, d)), 1, kTrue},
      {"other message, engine accepts", block(digestInfo(kSha256Oid, null, sha256({'x'}))), 1, kThrown},
      {"other message without NULL, engine accepts", block(digestInfo(kSha256Oid, {}, sha256({'x'}))), 1,
       kThrown},
      {"INTEGER parameters, engine refuses", block(digestInfo(kSha256Oid, {0x02, 0x01, 0x00}, d)), -1,
       kFalse},
      {"INTEGER parameters, engine accepts", block(digestInfo(kSha256Oid, {0x02, 0x01, 0x00}, d)), 1,
       kThrown},
      {"short digest, engine accepts", block(digestInfo(kSha256Oid, null, Bytes(d.begin(), d.begin() + 20))),
       1, kThrown},
      {"long digest, engine accepts", block(digestInfo(kSha256Oid, null, cat({d, {0x00}}))), 1, kThrown},
      {"SHA-1 identifier, engine accepts", block(digestInfo(kSha1Oid, null, Bytes(20, 0x11))), 1, kFalse},
      {"no DigestInfo, engine accepts", block(Bytes(40, 0x42)), 1, kFalse},
      {"bad filler, engine accepts", [&] {
         Bytes b = block(digestInfo(kSha256Oid, null, d));
         // The filler starts at index 2, so this spoils its fourth byte. The expected outcome is a
         // verdict of false, although stripPKCS1Padding throws 572019 when called directly on a
         // block with a bad filler byte.
         b[5] = 0xfe;
         return b;
       }(), 1, kFalse},
  };
  VOKKRYKey key = hostKey(VOKKRYKey::TYPE_PUBLIC, VOKKRYKey::ALGORITHM_RSA, derPublic(rsaKey()));
  EngineKey ek(key);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes sig = rawSign(c.block);
    DigestContext dc;
    api().verifyInit(dc.get(), api().getDigest(VOKString("SHA256")));
    api().verifyUpdate(dc.get(), view(msg));
    // The reset follows Init and Update so that the counts read below belong to verifyFinal alone.
    JEM_TEST_reset();
    if (c.engine >= 0) {
      ASSERT_EQ(JEM_TEST_script_ret("JEM_EVP_VerifyFinal", c.engine, 0), 1);
    }
    // If verifyFinal throws, the assignment never happens and this stays false. That is why the
    // kFalse branch also checks that nothing was thrown; otherwise an exception would look like a
    // refusal.
    bool verdict = false;
    Thrown t = thrownBy([&] {
      verdict = api().verifyFinal(dc.get(), view(sig), ek.get(), s_signatureNameRSA_SHA256);
    });
    // The message's digest is taken once, whichever verdict is examined.
    EXPECT_LE(JEM_TEST_calls("JEM_EVP_DigestFinal"), 1);
    EXPECT_LE(JEM_TEST_calls("JEM_EVP_get_digestbyname"), 1);
    JEM_TEST_reset();
    switch (c.outcome) {
      case kTrue:
        EXPECT_FALSE(t.thrown) << t.message;
        EXPECT_TRUE(verdict);
        break;
      case kFalse:
        EXPECT_FALSE(t.thrown) << t.message;
        EXPECT_FALSE(verdict);
        break;
      case kThrown:
        EXPECT_TRUE(t.isJEM);
        EXPECT_EQ(t.code, 572019);
        EXPECT_EQ(t.message, "Invalid padding");
        break;
    }
  }
}
