// Authenticated cipher objects (AES-GCM, ChaCha20-Poly1305, AES-CCM) reused
// over a run of messages: one-shot and streamed, empty data and empty AAD,
// nonces of changing length, objects made with and without a construction
// IV, and refused or forged messages in between. Every message must give
// what libcrypto gives on a fresh context and what a fresh object gives.
#include <random>
#include <string>
#include <vector>

#include "reuse_fixture.h"

namespace kryreuse {
namespace {

// Each entry of the cipher table becomes one run of the two tests, and the fixture turns it into a
// random key, the objects under test and a libcrypto reference. A test sends the whole message
// plan through one long-lived object, then compares each accepted result with seal or the
// plaintext and with a one-shot call on a new object. Key, nonces, data and piece boundaries come
// from the fixture's one generator, so an extra draw anywhere shifts every later input. The plan's
// order matters too, because a refused encryption depends on the message before it having been
// finished.
enum class Mode { kGcm, kChaCha, kCcm };

struct Aead {
  const char* name;
  Mode mode;
  size_t keyLength;
  // Tag length in bytes. Only the CCM factory calls receive it; for the other modes it sets just
  // the reference's tag and the sizes used for forging.
  unsigned tag;
  Bytes constructionIv;              // what the factory is given (GCM, ChaCha20)
  // Must not be empty, since nonceFor takes the message index modulo its size.
  std::vector<size_t> nonceLengths;  // taken in turn, message by message
  bool fips = false;
};

// GoogleTest finds this by overload and prints the entry's name instead of a raw byte dump.
void PrintTo(const Aead& a, std::ostream* os) { *os << a.name; }

const std::vector<Aead>& aeads() {
  static const std::vector<Aead> all = {
      {"AES128GCM_Iv", Mode::kGcm, 16, 16, Bytes(12, 0x24), {12, 16, 1, 60}},
      {"AES192GCM_Iv", Mode::kGcm, 24, 16, Bytes(16, 0x24), {12, 8}},
      {"AES256GCM_EmptyIv", Mode::kGcm, 32, 16, Bytes(), {12, 13, 12}},
      {"ChaCha20Poly1305_EmptyIv", Mode::kChaCha, 32, 16, Bytes(), {12}},
      {"ChaCha20Poly1305_IgnoredIv", Mode::kChaCha, 32, 16, Bytes(12, 0x24), {12}},
      {"AES128CCM_Tag16", Mode::kCcm, 16, 16, Bytes(), {7, 13, 11, 12}},
      {"AES192CCM_Tag4", Mode::kCcm, 24, 4, Bytes(), {13, 8}},
      {"AES256CCM_Tag10", Mode::kCcm, 32, 10, Bytes(), {12, 7}},
      {"AES128GCM_Iv_Fips", Mode::kGcm, 16, 16, Bytes(12, 0x24), {12, 16}, true},
      {"AES256GCM_EmptyIv_Fips", Mode::kGcm, 32, 16, Bytes(), {12}, true},
      {"AES128CCM_Tag8_Fips", Mode::kCcm, 16, 8, Bytes(), {13, 7}, true},
  };
  return all;
}

// The name libcrypto knows the cipher by, with the key length in bits: 24 bytes in CCM mode give
// AES-192-CCM.
std::string libcryptoName(const Aead& a) {
  if (a.mode == Mode::kChaCha) return "ChaCha20-Poly1305";
  return "AES-" + std::to_string(a.keyLength * 8) + (a.mode == Mode::kCcm ? "-CCM" : "-GCM");
}

struct AeadMessage {
  Way way;
  size_t length;
  size_t aadLength;
};

// plan is the run one object goes through; a failing message is an
// encryption Update after a Final without Init (refused: it would reuse the
// nonce), or a forged decryption.
std::vector<AeadMessage> plan() {
  // Each failing entry follows a streamed or restarted one, which ends in Final, and that is the
  // state the refused encryption needs. Keep this when adding or moving entries. The entry after a
  // failing one shows that the object still works.
  return {{Way::kOneShot, 0, 0},   {Way::kOneShot, 1, 5},   {Way::kStreamed, 100, 20}, {Way::kFailing, 10, 0},
          {Way::kOneShot, 16, 0},  {Way::kStreamed, 0, 13}, {Way::kFailing, 40, 3},    {Way::kStreamed, 300, 0},
          {Way::kOneShot, 64, 64}, {Way::kStreamed, 1, 1},  {Way::kRestart, 77, 9},    {Way::kOneShot, 0, 0},
          {Way::kRestart, 0, 0},   {Way::kFailing, 5, 5},   {Way::kRestart, 17, 0}};
}

class AeadReuse : public ReuseFactories, public ::testing::WithParamInterface<Aead> {
 protected:
  void SetUp() override {
    ReuseFactories::SetUp();
    // Drawn first from the fixed seed, so each test of an entry starts with the same key.
    key = randomBytes(rng, GetParam().keyLength);
  }

  VOKKRYKey hostKey() const {
    return secretKey(GetParam().mode == Mode::kChaCha ? VOKKRYKey::ALGORITHM_CHACHA20 : VOKKRYKey::ALGORITHM_AES, key);
  }

  // The caller owns the result and wraps it in Owned. CCM takes a tag length where the other two
  // modes take a construction IV.
  VOKKRYAEADEncryptionAlgorithm* encryptor() const {
    const Aead& a = GetParam();
    switch (a.mode) {
      case Mode::kGcm: return of(GetParam().fips).make_AESGCM_EncryptionAlgorithm(hostKey(), view(a.constructionIv), false);
      case Mode::kChaCha:
        return of(GetParam().fips).make_CHACHA20POLY1305_EncryptionAlgorithm(hostKey(), view(a.constructionIv), false);
      case Mode::kCcm: return of(GetParam().fips).make_AESCCM_EncryptionAlgorithm(hostKey(), a.tag);
    }
    // Reached only for a mode outside the enum; the tests' ASSERT_TRUE on the object then stops
    // them.
    return nullptr;
  }
  VOKKRYAEADDecryptionAlgorithm* decryptor() const {
    const Aead& a = GetParam();
    switch (a.mode) {
      case Mode::kGcm: return of(GetParam().fips).make_AESGCM_DecryptionAlgorithm(hostKey(), view(a.constructionIv), false);
      case Mode::kChaCha:
        return of(GetParam().fips).make_CHACHA20POLY1305_DecryptionAlgorithm(hostKey(), view(a.constructionIv), false);
      case Mode::kCcm: return of(GetParam().fips).make_AESCCM_DecryptionAlgorithm(hostKey(), a.tag);
    }
    return nullptr;
  }

  // The expected output, ciphertext with the tag at its end. EXPECT_TRUE only records a libcrypto
  // failure, so the caller still goes on with whatever out holds.
  Bytes seal(const Bytes& nonce, const Bytes& aad, const Bytes& plain) const {
    Bytes out;
    EXPECT_TRUE(Libcrypto::aead(libcryptoName(GetParam()).c_str(), true, key, nonce, aad, plain, GetParam().tag, &out));
    return out;
  }

  // With lengths 12, 16, 1 and 60, message 5 gets 5 % 4 = 1, a 16-byte nonce. The bytes are new on
  // every call, so asking twice for one index gives two different nonces.
  Bytes nonceFor(size_t i) {
    const std::vector<size_t>& lengths = GetParam().nonceLengths;
    return randomBytes(rng, lengths[i % lengths.size()]);
  }

  std::mt19937 rng{0xae4d};
  Bytes key;
};

// The AAD goes first, in pieces, then the data in pieces: AAD after data
// within one message is refused.
Bytes streamEncrypt(VOKKRYAEADEncryptionAlgorithm& e, std::mt19937& rng, const Bytes& nonce, const Bytes& aad,
                    const Bytes& data) {
  e.encryptDataInit(view(nonce));
  Bytes out;
  // Output of the AAD calls is collected as well, so any stray byte they returned would show up in
  // the comparison.
  for (const Bytes& p : pieces(rng, aad)) out = concat(out, bytesOf(e.encryptDataUpdate(VOKASNCBuffer(), view(p))));
  for (const Bytes& p : pieces(rng, data)) out = concat(out, bytesOf(e.encryptDataUpdate(view(p), VOKASNCBuffer())));
  return concat(out, bytesOf(e.encryptDataFinal()));
}
Bytes streamDecrypt(VOKKRYAEADDecryptionAlgorithm& d, std::mt19937& rng, const Bytes& nonce, const Bytes& aad,
                    const Bytes& data) {
  // The tag is not handed over separately: it arrives as the last bytes of data.
  d.decryptDataInit(view(nonce));
  Bytes out;
  for (const Bytes& p : pieces(rng, aad)) out = concat(out, bytesOf(d.decryptDataUpdate(VOKASNCBuffer(), view(p))));
  for (const Bytes& p : pieces(rng, data)) out = concat(out, bytesOf(d.decryptDataUpdate(view(p), VOKASNCBuffer())));
  return concat(out, bytesOf(d.decryptDataFinal()));
}

TEST_P(AeadReuse, EncryptionObjectGivesEachMessageAsAFreshOne) {
  const Aead& a = GetParam();
  Owned<VOKKRYAEADEncryptionAlgorithm> reused(encryptor());
  ASSERT_TRUE(reused);
  if (a.mode == Mode::kGcm) {
    // Straight after construction the object is keyed with the construction
    // IV; the built-in default IV (no IV given) is refused.
    const Bytes plain = randomBytes(rng, 20), aad = randomBytes(rng, 7);
    // Whichever way this goes, the same object then enters the loop, so this first use must not
    // disturb message 0.
    if (a.constructionIv.empty()) {
      EXPECT_EQ(codeOf([&] {
                  reused->encryptDataUpdate(view(plain), view(aad));
                  reused->encryptDataFinal();
                }),
                572016);
    } else {
      const Bytes body = bytesOf(reused->encryptDataUpdate(view(plain), view(aad)));
      const Bytes got = concat(body, bytesOf(reused->encryptDataFinal()));
      EXPECT_EQ(hexOf(got), hexOf(seal(a.constructionIv, aad, plain)));
    }
  }
  const std::vector<AeadMessage> messages = plan();
  for (size_t i = 0; i < messages.size(); ++i) {
    const AeadMessage& m = messages[i];
    SCOPED_TRACE(describe(i, {m.way, m.length}) + ", " + std::to_string(m.aadLength) + " bytes of AAD");
    // Drawn before the branches, so a refused message uses up random bytes like any other.
    const Bytes nonce = nonceFor(i), plain = randomBytes(rng, m.length), aad = randomBytes(rng, m.aadLength);
    if (m.way == Way::kFailing) {
      // There is no Init here on purpose, and the nonce just drawn stays unused. Either call may
      // raise the refusal.
      EXPECT_EQ(codeOf([&] {
                  reused->encryptDataUpdate(view(plain), view(aad));
                  reused->encryptDataFinal();
                }),
                572016);
      continue;
    }
    if (m.way == Way::kRestart) {
      // Init starts over at any time, also in the middle of a message.
      reused->encryptDataInit(view(nonceFor(i + 1)));
      // The output is dropped and Final is not called. Anything left over from these bytes would
      // spoil the comparison below.
      reused->encryptDataUpdate(view(randomBytes(rng, 40)), view(randomBytes(rng, 6)));
    }
    const Bytes got = m.way == Way::kOneShot ? bytesOf(reused->encryptData(view(nonce), view(plain), view(aad)))
                                             : streamEncrypt(*reused, rng, nonce, aad, plain);
    EXPECT_EQ(hexOf(got), hexOf(seal(nonce, aad, plain)));
    Owned<VOKKRYAEADEncryptionAlgorithm> fresh(encryptor());
    ASSERT_TRUE(fresh);
    // The new object works in one shot, so for streamed messages this also checks that both ways
    // agree.
    EXPECT_EQ(hexOf(got), hexOf(fresh->encryptData(view(nonce), view(plain), view(aad))));
  }
}

TEST_P(AeadReuse, DecryptionObjectGivesEachMessageAsAFreshOne) {
  const Aead& a = GetParam();
  Owned<VOKKRYAEADDecryptionAlgorithm> reused(decryptor());
  ASSERT_TRUE(reused);
  const std::vector<AeadMessage> messages = plan();
  for (size_t i = 0; i < messages.size(); ++i) {
    const AeadMessage& m = messages[i];
    SCOPED_TRACE(describe(i, {m.way, m.length}) + ", " + std::to_string(m.aadLength) + " bytes of AAD");
    const Bytes nonce = nonceFor(i), plain = randomBytes(rng, m.length), aad = randomBytes(rng, m.aadLength);
    // Sealed by libcrypto rather than by the encryption object, so a mistake shared by both
    // directions cannot cancel out.
    const Bytes sealed = seal(nonce, aad, plain);
    if (m.way == Way::kFailing) {
      // A forged tag, then a message shorter than any tag.
      Bytes forged = sealed;
      // The modulo keeps the flipped bit inside the tag: with a 4-byte tag, message 13 gives 13 %
      // 4 = 1, the last byte but one. Even an empty message has its tag, so the index cannot go
      // below zero.
      forged[forged.size() - 1 - i % a.tag] ^= 0x04;
      EXPECT_NE(codeOf([&] { reused->decryptData(view(nonce), view(forged), view(aad)); }), 0);
      const Bytes shortData(a.tag - 1, 0x33);
      EXPECT_NE(codeOf([&] { reused->decryptData(view(nonce), view(shortData), view(aad)); }), 0);
      continue;
    }
    Bytes opened;
    if (m.way == Way::kOneShot) {
      const VOKBuffer out = reused->decryptData(view(nonce), view(sealed), view(aad));
      EXPECT_TRUE(out.isSensitiveData());
      opened = bytesOf(out);
    } else {
      if (m.way == Way::kRestart) {
        reused->decryptDataInit(view(nonceFor(i + 1)));
        // Random bytes will do as ciphertext, because without Final no tag check is asked for.
        reused->decryptDataUpdate(view(randomBytes(rng, 40)), view(randomBytes(rng, 6)));
      }
      opened = streamDecrypt(*reused, rng, nonce, aad, sealed);
    }
    EXPECT_EQ(hexOf(opened), hexOf(plain));
    Owned<VOKKRYAEADDecryptionAlgorithm> fresh(decryptor());
    ASSERT_TRUE(fresh);
    EXPECT_EQ(hexOf(opened), hexOf(fresh->decryptData(view(nonce), view(sealed), view(aad))));
  }
}

// The entry's name becomes the test's suffix, so names must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Families, AeadReuse, ::testing::ValuesIn(aeads()),
                         [](const ::testing::TestParamInfo<Aead>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace kryreuse
