// AES-GCM, ChaCha20-Poly1305 and AES-CCM through the factories: agreement
// with libcrypto both ways, every split of a message over Updates, tampering,
// the misuse the objects refuse and the streaming rules of each mode.
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "cipher_fixture.h"

namespace kryciphertest {
namespace {

// One authenticated mode as the factory offers it.
struct Mode {
  const char* name;
  VOKKRYKey::Algorithm algorithm;
  size_t keyLength;
  size_t nonceLength;
  unsigned tagLength;
  const char* libcryptoName;
  std::function<VOKKRYAEADEncryptionAlgorithm*(VOKKRYAlgorithmFactory&, const VOKKRYKey&)> enc;
  std::function<VOKKRYAEADDecryptionAlgorithm*(VOKKRYAlgorithmFactory&, const VOKKRYKey&)> dec;
};

void PrintTo(const Mode& m, std::ostream* os) { *os << m.name; }

const Bytes kCtorIv(12, 0x77);
constexpr size_t kMaxEvpNonce = 128;

const std::vector<Mode>& modes() {
  static const std::vector<Mode> all = {
      {"AES128GCM", VOKKRYKey::ALGORITHM_AES, 16, 12, 16, "AES-128-GCM",
       [](VOKKRYAlgorithmFactory& f, const VOKKRYKey& k) { return f.make_AESGCM_EncryptionAlgorithm(k, view(kCtorIv), true); },
       [](VOKKRYAlgorithmFactory& f, const VOKKRYKey& k) { return f.make_AESGCM_DecryptionAlgorithm(k, view(kCtorIv), true); }},
      {"AES256GCM_LongNonce", VOKKRYKey::ALGORITHM_AES, 32, 200, 16, "AES-256-GCM",
       [](VOKKRYAlgorithmFactory& f, const VOKKRYKey& k) { return f.make_AESGCM_EncryptionAlgorithm(k, view(kCtorIv), true); },
       [](VOKKRYAlgorithmFactory& f, const VOKKRYKey& k) { return f.make_AESGCM_DecryptionAlgorithm(k, view(kCtorIv), true); }},
      {"ChaCha20Poly1305", VOKKRYKey::ALGORITHM_CHACHA20, 32, 12, 16, "ChaCha20-Poly1305",
       [](VOKKRYAlgorithmFactory& f, const VOKKRYKey& k) {
         return f.make_CHACHA20POLY1305_EncryptionAlgorithm(k, VOKASNCBuffer(), false);
       },
       [](VOKKRYAlgorithmFactory& f, const VOKKRYKey& k) {
         return f.make_CHACHA20POLY1305_DecryptionAlgorithm(k, VOKASNCBuffer(), false);
       }},
      {"AES192CCM_Tag8", VOKKRYKey::ALGORITHM_AES, 24, 13, 8, "AES-192-CCM",
       [](VOKKRYAlgorithmFactory& f, const VOKKRYKey& k) { return f.make_AESCCM_EncryptionAlgorithm(k, 8); },
       [](VOKKRYAlgorithmFactory& f, const VOKKRYKey& k) { return f.make_AESCCM_DecryptionAlgorithm(k, 8); }},
      {"AES128CCM_Tag16", VOKKRYKey::ALGORITHM_AES, 16, 7, 16, "AES-128-CCM",
       [](VOKKRYAlgorithmFactory& f, const VOKKRYKey& k) { return f.make_AESCCM_EncryptionAlgorithm(k, 16); },
       [](VOKKRYAlgorithmFactory& f, const VOKKRYKey& k) { return f.make_AESCCM_DecryptionAlgorithm(k, 16); }},
  };
  return all;
}

const Mode& mode(const std::string& name) {
  for (const Mode& m : modes())
    if (name == m.name) return m;
  throw std::invalid_argument(name);
}

Bytes slice(const Bytes& b, size_t from, size_t to) {
  return Bytes(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(to));
}

void append(Bytes& to, const VOKBuffer& more) {
  const Bytes m = bytesOf(more);
  to.insert(to.end(), m.begin(), m.end());
}

class CipherAead : public CipherFactories {
 protected:
  Owned<VOKKRYAEADEncryptionAlgorithm> encryptor(const Mode& m, const Bytes& key) {
    return Owned<VOKKRYAEADEncryptionAlgorithm>(m.enc(*factory, secretKey(m.algorithm, key)));
  }
  Owned<VOKKRYAEADDecryptionAlgorithm> decryptor(const Mode& m, const Bytes& key) {
    return Owned<VOKKRYAEADDecryptionAlgorithm>(m.dec(*factory, secretKey(m.algorithm, key)));
  }
};

class CipherAeadMode : public CipherAead, public ::testing::WithParamInterface<Mode> {};

TEST_P(CipherAeadMode, AgreesWithLibcryptoBothWays) {
  const Mode& m = GetParam();
  std::mt19937 rng(static_cast<unsigned>(m.keyLength * 7 + m.nonceLength));
  for (int round = 0; round < 30; ++round) {
    // libcrypto's EVP GCM stops at 128-byte nonces, so the long-nonce mode
    // is checked here over every shorter length (Wycheproof has longer ones).
    const size_t nonceLength = m.nonceLength > kMaxEvpNonce ? 1 + rng() % kMaxEvpNonce : m.nonceLength;
    Bytes key = randomBytes(rng, m.keyLength), nonce = randomBytes(rng, nonceLength);
    Bytes aad = randomBytes(rng, rng() % 50), msg = randomBytes(rng, rng() % 400);
    SCOPED_TRACE(std::to_string(msg.size()) + " bytes, AAD " + std::to_string(aad.size()));
    Bytes ours = bytesOf(encryptor(m, key)->encryptData(view(nonce), view(msg), view(aad)));
    ASSERT_EQ(ours.size(), msg.size() + m.tagLength);
    Bytes back;
    ASSERT_TRUE(libcrypto.aead(m.libcryptoName, false, key, nonce, aad, ours, m.tagLength, &back));
    EXPECT_EQ(back, msg);
    Bytes theirs;
    ASSERT_TRUE(libcrypto.aead(m.libcryptoName, true, key, nonce, aad, msg, m.tagLength, &theirs));
    VOKBuffer plain = decryptor(m, key)->decryptData(view(nonce), view(theirs), view(aad));
    EXPECT_EQ(bytesOf(plain), msg);
    EXPECT_TRUE(plain.isSensitiveData() || msg.empty());
  }
}

// Every split of the AAD and of the data over two Updates gives the one-shot
// result, in both directions; so does feeding the input byte by byte.
TEST_P(CipherAeadMode, EverySplitGivesTheOneShotResult) {
  const Mode& m = GetParam();
  std::mt19937 rng(5);
  Bytes key = randomBytes(rng, m.keyLength), nonce = randomBytes(rng, m.nonceLength);
  Bytes aad = randomBytes(rng, 9), msg = randomBytes(rng, 37);
  auto e = encryptor(m, key);
  auto d = decryptor(m, key);
  const Bytes sealed = bytesOf(e->encryptData(view(nonce), view(msg), view(aad)));
  for (size_t a = 0; a <= aad.size(); ++a) {
    for (size_t cut = 0; cut <= msg.size(); cut += 4) {
      SCOPED_TRACE("AAD cut " + std::to_string(a) + ", data cut " + std::to_string(cut));
      e->encryptDataInit(view(nonce));
      Bytes got = bytesOf(e->encryptDataUpdate(VOKASNCBuffer(), view(slice(aad, 0, a))));
      append(got, e->encryptDataUpdate(view(slice(msg, 0, cut)), view(slice(aad, a, aad.size()))));
      append(got, e->encryptDataUpdate(view(slice(msg, cut, msg.size())), VOKASNCBuffer()));
      append(got, e->encryptDataFinal());
      EXPECT_EQ(got, sealed);
      d->decryptDataInit(view(nonce));
      Bytes plain = bytesOf(d->decryptDataUpdate(VOKASNCBuffer(), view(slice(aad, 0, a))));
      append(plain, d->decryptDataUpdate(view(slice(sealed, 0, cut)), view(slice(aad, a, aad.size()))));
      append(plain, d->decryptDataUpdate(view(slice(sealed, cut, sealed.size())), VOKASNCBuffer()));
      append(plain, d->decryptDataFinal());
      EXPECT_EQ(plain, msg);
    }
  }
  d->decryptDataInit(view(nonce));
  Bytes plain = bytesOf(d->decryptDataUpdate(VOKASNCBuffer(), view(aad)));
  for (unsigned char byte : sealed) append(plain, d->decryptDataUpdate(view(Bytes{byte}), VOKASNCBuffer()));
  append(plain, d->decryptDataFinal());
  EXPECT_EQ(plain, msg);
}

// A changed bit anywhere fails decryption; GCM and CCM release nothing.
TEST_P(CipherAeadMode, TamperingFailsDecryption) {
  const Mode& m = GetParam();
  std::mt19937 rng(9);
  Bytes key = randomBytes(rng, m.keyLength), nonce = randomBytes(rng, m.nonceLength);
  Bytes aad = randomBytes(rng, 11), msg = randomBytes(rng, 33);
  const Bytes sealed = bytesOf(encryptor(m, key)->encryptData(view(nonce), view(msg), view(aad)));
  struct Change {
    const char* what;
    Bytes nonce, data, aad;
  };
  auto flip = [](Bytes b, size_t i) {
    b[i] ^= 0x04;
    return b;
  };
  const Change changes[] = {
      {"ciphertext", nonce, flip(sealed, 0), aad},
      {"tag", nonce, flip(sealed, sealed.size() - 1), aad},
      {"AAD", nonce, sealed, flip(aad, 3)},
      {"nonce", flip(nonce, 1), sealed, aad},
      {"AAD dropped", nonce, sealed, Bytes()},
  };
  const bool gcm = std::string(m.name).find("GCM") != std::string::npos;
  const bool chacha = m.algorithm == VOKKRYKey::ALGORITHM_CHACHA20;
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    auto d = decryptor(m, key);
    EXPECT_EQ(codeOf([&] { d->decryptData(view(c.nonce), view(c.data), view(c.aad)); }),
              chacha ? 572017 : 572016);
    // Streaming: GCM and CCM Updates return nothing before the check.
    d->decryptDataInit(view(c.nonce));
    VOKBuffer early = d->decryptDataUpdate(view(c.data), view(c.aad));
    if (!chacha) {
      EXPECT_TRUE(early.isEmpty());
    }
    const std::string text = failureText([&] { d->decryptDataFinal(); });
    EXPECT_EQ(text, chacha ? "JEM_EVP_DecryptFinal" : gcm ? "Failed JEM_AES_GCM_DecryptFinal" : "Failed JEM_AES_CCM_Decrypt");
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, CipherAeadMode, ::testing::ValuesIn(modes()),
                         [](const ::testing::TestParamInfo<Mode>& i) { return std::string(i.param.name); });

// ---- Misuse the objects refuse -----------------------------------------------------

// Each row is refused by the object; a row is a call sequence on fresh
// objects and the code its last call must fail with.
TEST_F(CipherAead, MisuseIsRefused) {
  Bytes msg(20, 1), aad(5, 2), nonce12(12, 3), nonce13(13, 3);
  struct Row {
    const char* what;
    const char* mode;
    int code;
    std::function<void(VOKKRYAEADEncryptionAlgorithm&, VOKKRYAEADDecryptionAlgorithm&)> run;
  };
  const Row rows[] = {
      // A second message under one nonce.
      {"GCM Update after Final", "AES128GCM", 572016,
       [&](auto& e, auto&) {
         e.encryptData(view(nonce12), view(msg), view(aad));
         e.encryptDataUpdate(view(msg), VOKASNCBuffer());
       }},
      {"GCM Final after Final", "AES128GCM", 572016,
       [&](auto& e, auto&) {
         e.encryptData(view(nonce12), view(msg), view(aad));
         e.encryptDataFinal();
       }},
      {"ChaCha Update after Final", "ChaCha20Poly1305", 572016,
       [&](auto& e, auto&) {
         e.encryptData(view(nonce12), view(msg), view(aad));
         e.encryptDataUpdate(view(msg), VOKASNCBuffer());
       }},
      {"ChaCha Final after Final", "ChaCha20Poly1305", 572016,
       [&](auto& e, auto&) {
         e.encryptData(view(nonce12), view(msg), view(aad));
         e.encryptDataFinal();
       }},
      {"CCM Update after Final", "AES128CCM_Tag16", 572016,
       [&](auto& e, auto&) {
         e.encryptData(view(nonce13), view(msg), view(aad));
         e.encryptDataUpdate(view(msg), VOKASNCBuffer());
       }},
      // The built-in IV of a GCM encryption constructed without one.
      {"GCM encryption under the built-in IV", "", 572016,
       [&](auto&, auto&) {
         Owned<VOKKRYAEADEncryptionAlgorithm> e(factory->make_AESGCM_EncryptionAlgorithm(
             secretKey(VOKKRYKey::ALGORITHM_AES, Bytes(16, 9)), VOKASNCBuffer(), true));
         e->encryptDataUpdate(view(msg), VOKASNCBuffer());
       }},
      {"GCM Final under the built-in IV", "", 572016,
       [&](auto&, auto&) {
         Owned<VOKKRYAEADEncryptionAlgorithm> e(factory->make_AESGCM_EncryptionAlgorithm(
             secretKey(VOKKRYKey::ALGORITHM_AES, Bytes(16, 9)), VOKASNCBuffer(), true));
         e->encryptDataFinal();
       }},
      // AAD after data within one message.
      {"GCM encryption AAD after data", "AES128GCM", 572016,
       [&](auto& e, auto&) {
         e.encryptDataInit(view(nonce12));
         e.encryptDataUpdate(view(msg), VOKASNCBuffer());
         e.encryptDataUpdate(VOKASNCBuffer(), view(aad));
       }},
      {"GCM decryption AAD after data", "AES128GCM", 572017,
       [&](auto&, auto& d) {
         d.decryptDataInit(view(nonce12));
         d.decryptDataUpdate(view(msg), VOKASNCBuffer());
         d.decryptDataUpdate(VOKASNCBuffer(), view(aad));
       }},
      {"ChaCha encryption AAD after data", "ChaCha20Poly1305", 572016,
       [&](auto& e, auto&) {
         e.encryptDataInit(view(nonce12));
         e.encryptDataUpdate(view(msg), VOKASNCBuffer());
         e.encryptDataUpdate(VOKASNCBuffer(), view(aad));
       }},
      {"ChaCha decryption AAD after data", "ChaCha20Poly1305", 572017,
       [&](auto&, auto& d) {
         d.decryptDataInit(view(nonce12));
         d.decryptDataUpdate(view(msg), VOKASNCBuffer());
         d.decryptDataUpdate(VOKASNCBuffer(), view(aad));
       }},
      {"CCM encryption AAD after data", "AES128CCM_Tag16", 572016,
       [&](auto& e, auto&) {
         e.encryptDataInit(view(nonce13));
         e.encryptDataUpdate(view(msg), VOKASNCBuffer());
         e.encryptDataUpdate(VOKASNCBuffer(), view(aad));
       }},
      {"CCM decryption AAD after data", "AES128CCM_Tag16", 572017,
       [&](auto&, auto& d) {
         d.decryptDataInit(view(nonce13));
         d.decryptDataUpdate(view(msg), VOKASNCBuffer());
         d.decryptDataUpdate(VOKASNCBuffer(), view(aad));
       }},
      // Nonce and tag lengths.
      {"ChaCha 8-byte nonce, encryption", "ChaCha20Poly1305", 572016,
       [&](auto& e, auto&) { e.encryptDataInit(view(Bytes(8, 1))); }},
      {"ChaCha 16-byte nonce, decryption", "ChaCha20Poly1305", 572017,
       [&](auto&, auto& d) { d.decryptDataInit(view(Bytes(16, 1))); }},
      {"GCM empty IV, encryption", "AES128GCM", 572016, [&](auto& e, auto&) { e.encryptDataInit(VOKASNCBuffer()); }},
      {"GCM empty IV, decryption", "AES128GCM", 572016, [&](auto&, auto& d) { d.decryptDataInit(VOKASNCBuffer()); }},
      {"CCM 6-byte nonce", "AES128CCM_Tag16", 572016,
       [&](auto& e, auto&) { e.encryptData(view(Bytes(6, 1)), view(msg), view(aad)); }},
      {"CCM 14-byte nonce", "AES128CCM_Tag16", 572016,
       [&](auto&, auto& d) { d.decryptData(view(Bytes(14, 1)), view(Bytes(40, 1)), view(aad)); }},
      // Data shorter than the tag never reaches the engine.
      {"GCM 15 bytes", "AES128GCM", 572016, [&](auto&, auto& d) { d.decryptData(view(nonce12), view(Bytes(15)), view(aad)); }},
      {"CCM 15 bytes for a 16-byte tag", "AES128CCM_Tag16", 572016,
       [&](auto&, auto& d) { d.decryptData(view(nonce13), view(Bytes(15)), view(aad)); }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const Mode& m = mode(r.mode[0] ? r.mode : "AES128GCM");
    Bytes key(m.keyLength, 0x42);
    auto e = encryptor(m, key);
    auto d = decryptor(m, key);
    ASSERT_TRUE(e && d);
    EXPECT_EQ(codeOf([&] { r.run(*e, *d); }), r.code);
  }
  // CCM tag lengths other than 4, 6, ..., 16 fail at Final, not before.
  for (unsigned tag : {0u, 2u, 5u, 15u, 18u, 0x80000000u}) {
    SCOPED_TRACE("CCM tag " + std::to_string(tag));
    Owned<VOKKRYAEADEncryptionAlgorithm> e(
        factory->make_AESCCM_EncryptionAlgorithm(secretKey(VOKKRYKey::ALGORITHM_AES, Bytes(16, 1)), tag));
    ASSERT_TRUE(e);
    e->encryptDataInit(view(nonce13));
    EXPECT_TRUE(e->encryptDataUpdate(view(msg), view(aad)).isEmpty());
    EXPECT_EQ(codeOf([&] { e->encryptDataFinal(); }), 572016);
  }
}

// ---- Mode-specific behaviour ------------------------------------------------------

TEST_F(CipherAead, GcmDefaultIvDecryptsAndEmptyMessagesCarryTheTag) {
  Bytes key(16, 0x21), aad(7, 3);
  // Data written under the built-in IV stays readable.
  const Bytes builtIn(reinterpret_cast<const unsigned char*>("KRYJEM-GCM-IV-16"),
                      reinterpret_cast<const unsigned char*>("KRYJEM-GCM-IV-16") + 12);
  Bytes msg(30, 4), sealed;
  ASSERT_TRUE(libcrypto.aead("AES-128-GCM", true, key, builtIn, Bytes(), msg, 16, &sealed));
  Owned<VOKKRYAEADDecryptionAlgorithm> d(
      factory->make_AESGCM_DecryptionAlgorithm(secretKey(VOKKRYKey::ALGORITHM_AES, key), VOKASNCBuffer(), true));
  VOKBuffer none = d->decryptDataUpdate(view(sealed), VOKASNCBuffer());
  EXPECT_TRUE(none.isEmpty());
  EXPECT_TRUE(none.isSensitiveData());
  EXPECT_EQ(bytesOf(d->decryptDataFinal()), msg);
  // An empty message is its 16-byte tag; AAD alone is authenticated.
  Owned<VOKKRYAEADEncryptionAlgorithm> e(
      factory->make_AESGCM_EncryptionAlgorithm(secretKey(VOKKRYKey::ALGORITHM_AES, key), VOKASNCBuffer(), true));
  Bytes nonce(12, 8), want;
  ASSERT_TRUE(libcrypto.aead("AES-128-GCM", true, key, nonce, aad, Bytes(), 16, &want));
  e->encryptDataInit(view(nonce));
  EXPECT_TRUE(e->encryptDataUpdate(VOKASNCBuffer(), view(aad)).isEmpty());
  EXPECT_EQ(bytesOf(e->encryptDataFinal()), want);
  EXPECT_TRUE(bytesOf(d->decryptData(view(nonce), view(want), view(aad))).empty());
  EXPECT_EQ(e->getKeyRecoveryBlock(), nullptr);
  EXPECT_EQ(e->getInstanceName(), "JEMKRYAEADEncryptionAlgorithm");
  EXPECT_EQ(d->getInstanceName(), "JEMKRYAEADDecryptionAlgorithm");
  // A decryption may be run again under its nonce: Final repeats over what
  // was collected.
  d->decryptDataInit(view(nonce));
  d->decryptDataUpdate(view(want), view(aad));
  EXPECT_TRUE(d->decryptDataFinal().isEmpty());
  EXPECT_TRUE(d->decryptDataFinal().isEmpty());
}

TEST_F(CipherAead, ChaChaHoldsBackTheCandidateTag) {
  const Mode& m = mode("ChaCha20Poly1305");
  Bytes key(32, 0x31), nonce(12, 5), msg(24, 6);
  const Bytes sealed = bytesOf(encryptor(m, key)->encryptData(view(nonce), view(msg), VOKASNCBuffer()));
  auto d = decryptor(m, key);
  d->decryptDataInit(view(nonce));
  EXPECT_TRUE(d->decryptDataUpdate(view(slice(sealed, 0, 10)), VOKASNCBuffer()).isEmpty());
  VOKBuffer four = d->decryptDataUpdate(view(slice(sealed, 10, 20)), VOKASNCBuffer());
  EXPECT_EQ(bytesOf(four), slice(msg, 0, 4));
  EXPECT_TRUE(four.isSensitiveData());
  // 15 bytes in all: no tag to check.
  d->decryptDataInit(view(nonce));
  d->decryptDataUpdate(view(slice(sealed, 0, 15)), VOKASNCBuffer());
  try {
    d->decryptDataFinal();
    ADD_FAILURE() << "no exception";
  } catch (const VOKJEMException& e) {
    EXPECT_EQ(e.getCode(), 572016);
    EXPECT_EQ(e.getFunctionName(), "tag size error");
    EXPECT_EQ(e.getReturnCode(), 15);
  }
  try {
    d->decryptData(view(nonce), view(Bytes(5, 1)), VOKASNCBuffer());
    ADD_FAILURE() << "no exception";
  } catch (const VOKJEMException& e) {
    EXPECT_EQ(e.getFunctionName(), "tag size error");
    EXPECT_EQ(e.getReturnCode(), 5);
  }
  // Encryption needs Init: the constructor's IV is ignored.
  auto e = encryptor(m, key);
  EXPECT_NE(codeOf([&] { e->encryptDataUpdate(view(msg), VOKASNCBuffer()); }), 0);
  Owned<VOKKRYAEADEncryptionAlgorithm> withIv(factory->make_CHACHA20POLY1305_EncryptionAlgorithm(
      secretKey(VOKKRYKey::ALGORITHM_CHACHA20, key), view(Bytes(12, 0xee)), false));
  EXPECT_EQ(bytesOf(withIv->encryptData(view(nonce), view(msg), VOKASNCBuffer())), sealed);
  EXPECT_EQ(withIv->getInstanceName(), "JEMKRYAEADSymmetricEncryptionAlgorithm");
  EXPECT_EQ(d->getInstanceName(), "JEMKRYAEADSymmetricDecryptionAlgorithm");
}

TEST_F(CipherAead, CcmCollectsUntilFinal) {
  const Mode& m = mode("AES128CCM_Tag16");
  Bytes key(16, 0x51), nonce(12, 7), msg(40, 8), aad(10, 9);
  auto e = encryptor(m, key);
  e->encryptDataInit(view(nonce));
  VOKBuffer none = e->encryptDataUpdate(view(msg), view(aad));
  EXPECT_TRUE(none.isEmpty());
  EXPECT_TRUE(none.isSensitiveData());
  const Bytes sealed = bytesOf(e->encryptDataFinal());
  // A repeated Final only returns the same result again.
  EXPECT_EQ(bytesOf(e->encryptDataFinal()), sealed);
  Bytes want;
  ASSERT_TRUE(libcrypto.aead("AES-128-CCM", true, key, nonce, aad, msg, 16, &want));
  EXPECT_EQ(sealed, want);
  // Empty data and AAD: the tag alone.
  EXPECT_EQ(e->encryptData(view(nonce), VOKASNCBuffer(), VOKASNCBuffer()).getLength(), 16u);
  auto d = decryptor(m, key);
  EXPECT_EQ(bytesOf(d->decryptData(view(nonce), view(sealed), view(aad))), msg);
  EXPECT_EQ(e->getInstanceName(), "JEMKRYAESCCMEncryptionAlgorithm");
  EXPECT_TRUE(d->isKindOf("JEMKRYAESCCMDecryptionAlgorithm"));
  EXPECT_EQ(e->getKeyRecoveryBlock(), nullptr);
}

}  // namespace
}  // namespace kryciphertest
