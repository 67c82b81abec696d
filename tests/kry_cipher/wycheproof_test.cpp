// The Wycheproof files through the factories, one table per file: every case
// the make operations can express, the tcIds that disagree reported.
#include <functional>
#include <string>
#include <vector>

#include "cipher_fixture.h"

namespace kryciphertest {
namespace {

// Runs the published Wycheproof AEAD and AES-CBC vectors through objects made by the standard
// factory. For AEAD, each test hands runAeadFile lambdas that pick the make operation; it walks
// the groups and cases, and sends each case through decryptAead and each valid one on through
// encryptAead. Both helpers turn a VOKException from the cipher call into false, so a refusal
// becomes a result to compare. CBC has its own loop, as its objects take the IV when made and
// carry no tag. Disagreeing tcIds are collected, not asserted one by one, so one run shows them
// all.
class CipherWycheproof : public CipherFactories {};

// decryptAead runs one decryption through a fresh object of |make|; returns
// false when it throws.
template <typename Make>
bool decryptAead(Make&& make, const Bytes& iv, const Bytes& in, const Bytes& aad, Bytes* out) {
  Owned<VOKKRYAEADDecryptionAlgorithm> d(make());
  if (!d) return false;
  try {
    VOKBuffer r = d->decryptData(view(iv), view(in), view(aad));
    *out = bytesOf(r);
    // Plaintext that is not marked sensitive counts as a failed decryption, which puts a valid
    // case on the list; an empty result is exempt.
    return r.isSensitiveData() || r.isEmpty();
  } catch (const VOKException&) {
    return false;
  }
}

// The sealing counterpart: on success |out| holds what encryptData returned, which the caller
// compares with ciphertext and tag joined.
template <typename Make>
bool encryptAead(Make&& make, const Bytes& iv, const Bytes& in, const Bytes& aad, Bytes* out) {
  Owned<VOKKRYAEADEncryptionAlgorithm> e(make());
  if (!e) return false;
  try {
    *out = bytesOf(e->encryptData(view(iv), view(in), view(aad)));
    return true;
  } catch (const VOKException&) {
    return false;
  }
}

Bytes concat(const Bytes& a, const Bytes& b) {
  Bytes r = a;
  r.insert(r.end(), b.begin(), b.end());
  return r;
}

using MakeEncrypt = std::function<VOKKRYAEADEncryptionAlgorithm*(const VOKKRYKey&, unsigned tagLength)>;
using MakeDecrypt = std::function<VOKKRYAEADDecryptionAlgorithm*(const VOKKRYKey&, unsigned tagLength)>;

// runAeadFile runs every case of the AEAD file |name| whose tag length
// |tagAccepted| admits: a valid case must decrypt to its message and its
// message encrypt to ciphertext and tag; an invalid one must fail. It
// returns the tcIds that disagree.
std::vector<int> runAeadFile(const std::string& name, VOKKRYKey::Algorithm algorithm, const MakeEncrypt& makeEnc,
                             const MakeDecrypt& makeDec, const std::function<bool(unsigned)>& tagAccepted) {
  auto j = vectors(name);
  std::vector<int> disagree;
  int run = 0;
  for (const auto& g : j["testGroups"]) {
    // tagSize is in bits: 128 gives 16 bytes.
    const unsigned tagLength = g["tagSize"].get<unsigned>() / 8;
    // Cases of a skipped group are not counted in |run|, so the total check at the end fails if
    // |tagAccepted| turns any away.
    if (!tagAccepted(tagLength)) continue;
    for (const auto& t : g["tests"]) {
      ++run;
      VOKKRYKey key = secretKey(algorithm, hex(t["key"]));
      Bytes iv = hex(t["iv"]), aad = hex(t["aad"]), msg = hex(t["msg"]);
      // The file keeps ciphertext and tag apart, while decryptData takes one buffer with the tag
      // last.
      Bytes sealed = concat(hex(t["ct"]), hex(t["tag"]));
      // Any result other than "valid", "acceptable" included, is expected to be refused.
      const bool valid = t["result"] == "valid";
      Bytes out;
      bool dec = decryptAead([&] { return makeDec(key, tagLength); }, iv, sealed, aad, &out);
      // |out| matters only for a valid case; for the others the refusal alone decides.
      bool agree = dec == valid && (!valid || out == msg);
      if (valid) {
        // |out| is reused here, so the plaintext must be compared first; encryption is skipped
        // once decryption has disagreed.
        agree = agree && encryptAead([&] { return makeEnc(key, tagLength); }, iv, msg, aad, &out) && out == sealed;
      }
      if (!agree) disagree.push_back(t["tcId"].get<int>());
    }
  }
  EXPECT_EQ(run, j["numberOfTests"].get<int>()) << name;
  return disagree;
}

bool anyTag(unsigned) { return true; }

TEST_F(CipherWycheproof, AesGcm) {
  // The objects use 16-byte tags only (every case of the file has them).
  auto disagree = runAeadFile(
      "aes_gcm_test.json", VOKKRYKey::ALGORITHM_AES,
      [&](const VOKKRYKey& k, unsigned) { return factory->make_AESGCM_EncryptionAlgorithm(k, VOKASNCBuffer(), true); },
      [&](const VOKKRYKey& k, unsigned) { return factory->make_AESGCM_DecryptionAlgorithm(k, VOKASNCBuffer(), true); },
      [](unsigned tag) { return tag == 16; });
  EXPECT_TRUE(disagree.empty()) << "tcIds " << ::testing::PrintToString(disagree);
}

TEST_F(CipherWycheproof, AesCcm) {
  // The tag length is fixed when a CCM object is made, so each group's own length is passed on.
  auto disagree = runAeadFile(
      "aes_ccm_test.json", VOKKRYKey::ALGORITHM_AES,
      [&](const VOKKRYKey& k, unsigned tag) { return factory->make_AESCCM_EncryptionAlgorithm(k, tag); },
      [&](const VOKKRYKey& k, unsigned tag) { return factory->make_AESCCM_DecryptionAlgorithm(k, tag); }, anyTag);
  EXPECT_TRUE(disagree.empty()) << "tcIds " << ::testing::PrintToString(disagree);
}

TEST_F(CipherWycheproof, ChaCha20Poly1305) {
  auto disagree = runAeadFile(
      "chacha20_poly1305_test.json", VOKKRYKey::ALGORITHM_CHACHA20,
      [&](const VOKKRYKey& k, unsigned) {
        return factory->make_CHACHA20POLY1305_EncryptionAlgorithm(k, VOKASNCBuffer(), false);
      },
      [&](const VOKKRYKey& k, unsigned) {
        return factory->make_CHACHA20POLY1305_DecryptionAlgorithm(k, VOKASNCBuffer(), false);
      },
      anyTag);
  EXPECT_TRUE(disagree.empty()) << "tcIds " << ::testing::PrintToString(disagree);
}

TEST_F(CipherWycheproof, AesCbcPkcs5) {
  auto j = vectors("aes_cbc_pkcs5_test.json");
  std::vector<int> disagree;
  int run = 0;
  for (const auto& g : j["testGroups"]) {
    for (const auto& t : g["tests"]) {
      ++run;
      VOKKRYKey key = secretKey(VOKKRYKey::ALGORITHM_AES, hex(t["key"]));
      Bytes iv = hex(t["iv"]), msg = hex(t["msg"]), ct = hex(t["ct"]);
      const bool valid = t["result"] == "valid";
      Bytes out;
      bool dec = false;
      try {
        // Making the object inside the try lets a refusal by the factory count like one by
        // decryptData.
        Owned<VOKKRYDecryptionAlgorithm> d(factory->make_AESCBC_DecryptionAlgorithm(key, view(iv), true));
        out = bytesOf(d->decryptData(view(ct)));
        // Reached only when nothing threw, so |dec| means accepted.
        dec = true;
      } catch (const VOKException&) {
      }
      bool agree = dec == valid && (!valid || out == msg);
      if (valid) {
        Owned<VOKKRYEncryptionAlgorithm> e(factory->make_AESCBC_EncryptionAlgorithm(key, view(iv), true));
        agree = agree && bytesOf(e->encryptData(view(msg))) == ct;
      }
      if (!agree) disagree.push_back(t["tcId"].get<int>());
    }
  }
  EXPECT_EQ(run, j["numberOfTests"].get<int>());
  EXPECT_TRUE(disagree.empty()) << "tcIds " << ::testing::PrintToString(disagree);
}

}  // namespace
}  // namespace kryciphertest
