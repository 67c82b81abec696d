// Trace records of the signature and key-pair classes: each operation's
// entry and exit under its qualified name and the class's own source file,
// and nothing else from that file.
#include "jemkryecsignaturealgorithm.h"
#include "jemkryecverificationalgorithm.h"
#include "jemkrypublickeygenalgorithm.h"
#include "jemkrysignaturealgorithm.h"
#include "jemkryverificationalgorithm.h"
#include "kryjemglobal.h"
#include "sig_test_util.h"

using namespace sigtest;

namespace {

// recordsOf returns "<" name for every entry and ">" name for every exit
// record of |sourceFile|, in order; any other record of that file is returned
// as its text with "?" in front.
std::vector<std::string> recordsOf(const voktest::TraceSession& session, const std::string& sourceFile) {
  std::vector<std::string> out;
  for (const VOKTraceRecord& r : session.records()) {
    if (r.sourceFile != sourceFile) continue;
    EXPECT_EQ(r.component, 0x1000u);
    if (r.level == VOK_TRACE_ENTRY) {
      out.push_back("<" + r.text);
    } else if (r.level == VOK_TRACE_EXIT) {
      out.push_back(">" + r.text);
    } else {
      out.push_back("?" + r.text);
    }
  }
  return out;
}

// around gives the entry and exit of |name| with |inner| between them.
std::vector<std::string> around(const std::string& name, std::vector<std::string> inner = {}) {
  inner.insert(inner.begin(), "<" + name);
  inner.push_back(">" + name);
  return inner;
}

std::vector<std::string> join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Signing and verification objects trace every operation; the one-shot
// nests its three steps, and construction nests the first Init.
template <class Object>
void expectStreamingRecords(const char* cls, const char* file, const char* oneShot, const char* init,
                            const char* update, const char* finalName, bool initInCtor,
                            const std::function<Object*()>& make,
                            const std::function<void(Object&)>& runOneShot) {
  voktest::TraceSession session;
  {
    std::unique_ptr<Object> o(make());
    runOneShot(*o);
  }
  const std::string c = std::string(cls) + "::";
  const std::vector<std::string> ctorInner =
      initInCtor ? around(c + init) : std::vector<std::string>{};
  EXPECT_EQ(recordsOf(session, file),
            join({around(c + "ctor", ctorInner),
                  around(c + oneShot, join({around(c + init), around(c + update), around(c + finalName)})),
                  around(c + "dtor")}));
}

TEST(Traces, RsaSigningAndVerification) {
  const Bytes msg = bytesOf("m");
  EVP_PKEY* key = generated("RSA", "2048");
  const VOKKRYKey pri = privateKey(VOKKRYKey::ALGORITHM_RSA, derPkcs8(key));
  const VOKKRYKey pub = publicKey(VOKKRYKey::ALGORITHM_RSA, derPublic(key));
  Bytes sig;
  expectStreamingRecords<JEMKRYSignatureAlgorithm>(
      "JEMKRYSignatureAlgorithm", "./kryjem/src/jemkrysignaturealgorithm", "signData", "signDataInit",
      "signDataUpdate", "signDataFinal", true,
      [&] { return new JEMKRYSignatureAlgorithm(api(), &s_signatureNameRSA_SHA256, pri, nullptr); },
      [&](JEMKRYSignatureAlgorithm& s) { sig = toBytes(s.signData(view(msg))); });
  expectStreamingRecords<JEMKRYVerificationAlgorithm>(
      "JEMKRYVerificationAlgorithm", "./kryjem/src/jemkryverificationalgorithm", "verifyData",
      "verifyDataInit", "verifyDataUpdate", "verifyDataFinal", true,
      [&] { return new JEMKRYVerificationAlgorithm(api(), &s_signatureNameRSA_SHA256, pub, nullptr); },
      [&](JEMKRYVerificationAlgorithm& v) { EXPECT_TRUE(v.verifyData(view(msg), view(sig))); });
}

TEST(Traces, EcdsaSigningAndVerification) {
  const Bytes msg = bytesOf("m");
  EVP_PKEY* key = generated("EC", "P-256");
  const VOKKRYKey pri = privateKey(VOKKRYKey::ALGORITHM_EC, derPkcs8(key));
  const VOKKRYKey pub = publicKey(VOKKRYKey::ALGORITHM_EC, derPublic(key));
  Bytes sig;
  expectStreamingRecords<JEMKRYECSignatureAlgorithm>(
      "JEMKRYECSignatureAlgorithm", "./kryjem/src/jemkryecsignaturealgorithm", "signData", "signDataInit",
      "signDataUpdate", "signDataFinal", false, [&] { return new JEMKRYECSignatureAlgorithm(api(), pri, 2); },
      [&](JEMKRYECSignatureAlgorithm& s) { sig = toBytes(s.signData(view(msg))); });
  expectStreamingRecords<JEMKRYECVerificationAlgorithm>(
      "JEMKRYECVerificationAlgorithm", "./kryjem/src/jemkryecverificationalgorithm", "verifyData",
      "verifyDataInit", "verifyDataUpdate", "verifyDataFinal", false,
      [&] { return new JEMKRYECVerificationAlgorithm(api(), pub, 2); },
      [&](JEMKRYECVerificationAlgorithm& v) { EXPECT_TRUE(v.verifyData(view(msg), view(sig))); });
}

TEST(Traces, KeyPairGenerators) {
  const char* file = "./kryjem/src/jemkrypublickeygenalgorithm";
  const std::string base = "JEMKRYPublicKeyGenAlgorithm::";
  {
    voktest::TraceSession session;
    {
      std::unique_ptr<JEMKRYPublicKeyGenAlgorithm> g(JEMKRYPublicKeyGenAlgorithm::createNew(api(), 2, 20000));
      EXPECT_TRUE(thrownBy([&] { g->generateKeyPair(); }).thrown);
    }
    EXPECT_EQ(recordsOf(session, file),
              join({around(base + "createNew(size_t)",
                           join({around(base + "ctor"), around("JEMKRYPublicKeyGenAlgorithmDSA::ctor")})),
                    around("JEMKRYPublicKeyGenAlgorithmDSA::generateKeyPair"), around(base + "dtor")}));
  }
  {
    voktest::TraceSession session;
    {
      JEMKRYPublicKeyGenAlgorithm g(api(), VOKKRYKey::ALGORITHM_RSA, 0);
      EXPECT_TRUE(thrownBy([&] { g.generateKeyPair(); }).thrown);
    }
    EXPECT_EQ(recordsOf(session, file),
              join({around(base + "ctor"), around(base + "generateKeyPair", {"?Invalid ModulusBits"}),
                    around(base + "dtor")}));
  }
}

}  // namespace
