// The entry and exit records of every key operation of the binding, as one
// table: the outer name, the operations it runs inside, and no information
// line of its own, on success and on failure alike.
#include "kryjemglobal.h"
#include "pk_test_util.h"

using namespace pktest;

namespace {

// Internal linkage gives this test source a key of its own. It is created once, shared by the rows
// and not freed by callers.
EVP_PKEY* rsaKey() {
  static EVP_PKEY* key = EVP_RSA_gen(2048);
  return key;
}

// Decoded once and kept until the program ends. The DER bytes are static as well, so they live as
// long as the record read from them. Callers get a reference to shared parameters and should not
// modify them.
VOKASNDHParms& ffdhe2048() {
  static VOKASNDHParms* parms = [] {
    static const Bytes der = dhGroupDer("ffdhe2048");
    auto* record = new VOKASNDHParms(VOKASN_ORDINARY);
    EXPECT_EQ(record->read(view(der)), 0);
    return record;
  }();
  return *parms;
}

// Takes ready-made domain parameters from the first group of the DSA vectors, which avoids
// generating them. The public key is decoded, its algorithm parameters are written out as DER
// again, and those bytes are read into the record. As above, the buffer is static so that it lasts
// as long as the record.
VOKASNDssParms& vectorDss() {
  static VOKASNDssParms* parms = [] {
    nlohmann::json doc = loadVectors("dsa_2048_224_sha256_test.json");
    Bytes spki = hex(doc["testGroups"][0]["publicKeyDer"]);
    VOKASNSubjectPublicKeyInfo info(VOKASN_ORDINARY);
    EXPECT_EQ(info.read(view(spki)), 0);
    static VOKASNBuffer der(VOKASN_ORDINARY);
    EXPECT_EQ(info.algorithm.parameters.write(der), 0);
    auto* record = new VOKASNDssParms(VOKASN_ORDINARY);
    EXPECT_EQ(record->read(VOKASNCBuffer(der)), 0);
    return record;
  }();
  return *parms;
}

const unsigned long kX25519[] = {1, 3, 101, 110};

// The outer name must equal the record text exactly. The inner list is a minimum: a name in it has
// to occur within the operation, but further nested operations are tolerated as long as their
// entries and exits balance.
struct Case {
  const char* outer;
  std::vector<std::string> inner;  // operations it runs inside, in any order
  std::function<void()> run;
};

// The information lines of the random generator, which key generation
// draws from; they are the generator's, not the key operation's.
bool generatorLine(const VOKTraceRecord& r) { return r.text == "Using JEM_RNG_Generate"; }

}  // namespace

TEST(KeyOperationTrace, EntryAndExitOfEveryKeyOperation) {
  const unsigned E = VOK_TRACE_ENTRY, X = VOK_TRACE_EXIT;
  VOKKRYKey rsaPub = hostKey(VOKKRYKey::TYPE_PUBLIC, VOKKRYKey::ALGORITHM_RSA, derPublic(rsaKey()));
  VOKKRYKey rsaPriv = hostKey(VOKKRYKey::TYPE_PRIVATE, VOKKRYKey::ALGORITHM_RSA, derPkcs8(rsaKey()));
  EngineKey pub(rsaPub), priv(rsaPriv);
  // The key pairs, like the ciphertexts below, are made before the loop, so the records of their
  // creation fall outside the captures of the rows that use them.
  VOKKRYKeyPair dh = api().generateDHKey(0, &ffdhe2048());
  VOKKRYKeyPair dsa = api().generateDSAKey(0, &vectorDss());
  VOKKRYKeyPair x = api().generateECKey(0, *makeCurve(kX25519, 4));
  // The operations without padding need input of the full modulus length, 256 bytes. Starting with
  // 01 keeps its value below a 2048-bit modulus, whose top bit is set.
  const Bytes block(256, 0x01);
  const Bytes message = {'k', 'e', 'y'};
  // Input for the decryption rows: this one for the private key, the next one for the public key.
  VOKBuffer sealed = api().encryptRSAPublic(pub.get(), view(message), true);
  VOKBuffer signedBlock = api().encryptRSAPrivate(priv.get(), view(message), true);
  JEMKRYAPI pss(api());
  pss.schemeName = s_signatureNameRSASSAPSS;
  // Shared by the signing and verification rows, so their order matters: the verifyUpdate row
  // makes no Init of its own and works on whatever state the rows before it left.
  DigestContext dc;
  // Neither a public nor a private key; the convertKey and kry2jemDH rows use it to exercise their
  // handling of an unsuitable key type.
  const VOKKRYKey secret(VOKKRYKey::TYPE_SECRET, VOKKRYKey::ALGORITHM_DH, VOKKRYKey::FORMAT_RAW,
                         view(Bytes{1}));
  const JEM_EVP_MD* sha256 = api().getDigest(VOKString("SHA256"));

  // The functions capture the keys, buffers and handles above by reference, so they may only be
  // run while this test's locals exist.
  std::vector<Case> cases = {
      // RSA keys.
      {"JEMKRYAPI::convertKey", {"JEMKRYAPI::kry2jemRSA"},
       [&] { JEM_EVP_PKEY* k = api().convertKey(rsaPub); api().destroyPKey(k); }},
      {"JEMKRYAPI::convertKey", {"JEMKRYAPI::kry2jemDSA"},
       [&] { JEM_EVP_PKEY* k = api().convertKey(dsa.getPublicKey()); api().destroyPKey(k); }},
      {"JEMKRYAPI::convertKey", {}, [&] { api().convertKey(secret); }},
      {"JEMKRYAPI::kry2jemRSA", {}, [&] { JEM_EVP_PKEY* k = api().kry2jemRSA(rsaPriv); api().destroyPKey(k); }},
      {"JEMKRYAPI::jem2kry(JEM_RSA)", {}, [&] {
         // jem2kry needs an engine RSA object, so the row fetches one from the private key and
         // frees it again after the conversion.
         JEM_RSA* r = JEM_EVP_PKEY_get1_RSA(api().getContext(), priv.get());
         VOKKRYKey k = api().jem2kry(r, VOKKRYKey::TYPE_PUBLIC);
         JEM_RSA_free(api().getContext(), r);
       }},
      {"JEMKRYAPI::destroyPKey", {}, [&] { JEM_EVP_PKEY* k = nullptr; api().destroyPKey(k); }},
      {"JEMKRYAPI::generateRSAKey",
       {"JEMKRYAPI::generateRandomData", "JEMKRYAPI::jem2kry(JEM_RSA)"},
       [&] { api().generateRSAKey(1024); }},
      // RSA encryption and decryption.
      {"JEMKRYAPI::encryptRSAPublic", {}, [&] { api().encryptRSAPublic(pub.get(), view(message), true); }},
      {"JEMKRYAPI::encryptRSAPublic", {"JEMKRYAPI::Internal_encryptRSAPublic"},
       [&] { api().encryptRSAPublic(pub.get(), view(block), false); }},
      {"JEMKRYAPI::decryptRSAPrivate", {}, [&] { api().decryptRSAPrivate(priv.get(), sealed.view(), true); }},
      {"JEMKRYAPI::decryptRSAPrivate", {"JEMKRYAPI::Internal_decryptRSAPrivate"},
       [&] { api().decryptRSAPrivate(priv.get(), view(block), false); }},
      {"JEMKRYAPI::decryptRSAPublic", {}, [&] { api().decryptRSAPublic(pub.get(), signedBlock.view(), true); }},
      {"JEMKRYAPI::encryptRSAPrivate", {}, [&] { api().encryptRSAPrivate(priv.get(), view(message), true); }},
      {"JEMKRYAPI::Internal_encryptRSAPublic", {},
       [&] { api().Internal_encryptRSAPublic(pub.get(), view(block), false); }},
      {"JEMKRYAPI::Internal_decryptRSAPrivate", {},
       [&] { api().Internal_decryptRSAPrivate(priv.get(), view(block), false); }},
      // Signing and verification: the Inits under their bare names.
      {"signInit", {}, [&] { api().signInit(dc.get(), sha256); }},
      {"verifyInit", {}, [&] { api().verifyInit(dc.get(), sha256); }},
      {"signInit", {}, [&] {
         pss.signInit(dc.get(), VOKString("SHA256"), VOKString("SHA256"), 32, priv.get());
       }},
      {"verifyInit", {}, [&] {
         pss.verifyInit(dc.get(), VOKString("SHA256"), VOKString("SHA256"), 32, pub.get());
       }},
      {"signInit", {}, [&] { api().signInit(dc.get(), VOKString("SHA256"), VOKString("SHA256"), 32, priv.get()); }},
      {"JEMKRYAPI::signUpdate", {}, [&] { api().signInit(dc.get(), sha256); api().signUpdate(dc.get(), view(message)); }},
      {"JEMKRYAPI::verifyUpdate", {}, [&] { api().verifyUpdate(dc.get(), view(message)); }},
      {"JEMKRYAPI::signFinal", {}, [&] {
         // The Init is only setup and writes records of its own in front of those of signFinal;
         // the search for the last entry record below skips them.
         api().signInit(dc.get(), sha256);
         api().signFinal(dc.get(), priv.get());
       }},
      {"JEMKRYAPI::verifyFinal", {}, [&] {
         // The block is not a real signature and the algorithm name does not fit the digest. Only
         // the records matter here, not the verdict.
         api().verifyInit(dc.get(), sha256);
         api().verifyFinal(dc.get(), view(block), pub.get(), s_signatureNameRSA_SHA3_256);
       }},
      // DH.
      {"JEMKRYAPI::generateDHKey", {"JEMKRYAPI::generateRandomData", "JEMKRYAPI::jem2kry(JEM_DH)"},
       [&] { api().generateDHKey(0, &ffdhe2048()); }},
      {"JEMKRYAPI::kry2jemDH", {}, [&] {
         // The converted public key comes back as an untyped pointer to a big number that the
         // caller has to free, hence the cast.
         JEM_BN_clear_free(api().getContext(), static_cast<JEM_BIGNUM*>(api().kry2jemDH(dh.getPublicKey())));
       }},
      {"JEMKRYAPI::kry2jemDH", {}, [&] { api().kry2jemDH(secret); }},
      {"JEMKRYAPI::generateDHSharedSecret", {"JEMKRYAPI::kry2jemDH"},
       [&] { api().generateDHSharedSecret(dh.getPrivateKey(), dh.getPublicKey()); }},
      // DSA.
      {"JEMKRYAPI::generateDSAKey", {"JEMKRYAPI::generateRandomData", "JEMKRYAPI::jem2kry(JEM_DSA)"},
       [&] { api().generateDSAKey(0, &vectorDss()); }},
      {"JEMKRYAPI::kry2jemDSA", {}, [&] { JEM_EVP_PKEY* k = api().kry2jemDSA(dsa.getPrivateKey()); api().destroyPKey(k); }},
      // EC and X25519: the DH entry of an EC key writes nothing of its own.
      {"JEMKRYAPI::generateECKey", {}, [&] { api().generateECKey(256, VOKASNECParameters(VOKASN_ORDINARY)); }},
      {"JEMKRYAPI::generateECKey", {}, [&] { api().generateECKey(7, VOKASNECParameters(VOKASN_ORDINARY)); }},
      {"JEMKRYAPI::generateECDHSharedSecret", {},
       [&] { api().generateDHSharedSecret(x.getPrivateKey(), x.getPublicKey()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.outer);
    TraceCapture trace;
    (void)trace;
    try {
      c.run();
    } catch (const VOKException&) {
      // Failure cases: the exit record is written all the same.
    }
    std::vector<VOKTraceRecord> own;
    // Keeps the records written by the binding's own source and drops those of other components,
    // as well as the generator's information line, which would otherwise break the check for entry
    // and exit records only.
    for (const VOKTraceRecord& r : VOKTrace::s_defaultTracePtr->getRecords()) {
      if (r.component == kJEMKRYTraceComponent && r.sourceFile == kJEMKRYSourceFile && !generatorLine(r))
        own.push_back(r);
    }
    // Setup calls inside |run| come first: the operation starts at the last
    // entry record of its name.
    size_t start = own.size();
    // Testing i before decrementing it lets the unsigned index run from the last record down to 0,
    // and skips the loop if there are none. In the signUpdate row the records are signInit entry
    // and exit, then signUpdate entry and exit, so start becomes 2.
    for (size_t i = own.size(); i-- > 0;) {
      if (own[i].level == E && own[i].text == c.outer) {
        start = i;
        break;
      }
    }
    ASSERT_LT(start, own.size());
    // The operation's span ends where its depth returns to zero; teardown
    // calls inside |run| follow it.
    size_t end = start;
    // Entries add one, exits take one away. For an operation with two nested calls in sequence the
    // depth runs 1, 2, 1, 2, 1, 0, and the final 0 marks the outer exit. If it is not reached, end
    // equals the size and the assertion below reports the missing exit.
    for (int depth = 0; end < own.size(); ++end) {
      depth += own[end].level == E ? 1 : (own[end].level == X ? -1 : 0);
      if (depth == 0) break;
    }
    ASSERT_LT(end, own.size());
    // The end of an iterator range is exclusive, so one is added to include the exit record.
    std::vector<VOKTraceRecord> op(own.begin() + static_cast<long>(start),
                                   own.begin() + static_cast<long>(end) + 1);
    EXPECT_EQ(op.back().level, X);
    EXPECT_EQ(op.back().text, c.outer);
    // Both records of an operation carry the same source line number.
    EXPECT_EQ(op.front().line, op.back().line);
    std::map<std::string, int> balance;
    for (const VOKTraceRecord& r : op) {
      EXPECT_TRUE(r.level == E || r.level == X) << r.text;
      // Counted per name, so an exit written under the wrong name shows up even if the total depth
      // works out.
      balance[r.text] += r.level == E ? 1 : -1;
    }
    for (const auto& b : balance) EXPECT_EQ(b.second, 0) << b.first;
    // A name stays in the map when its balance returns to zero, so count tells whether the nested
    // operation occurred at all, not how often.
    for (const std::string& inner : c.inner) EXPECT_EQ(balance.count(inner), 1u) << inner;
  }
}
