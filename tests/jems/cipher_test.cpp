// Ciphers through the engine's EVP-style interface: NIST SP 800-38A CBC
// examples, Wycheproof aes_cbc_pkcs5 and chacha20_poly1305 in full, and the
// legacy ciphers against libcrypto called directly.
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <random>
#include <string>
#include <vector>

#include "engine_fixture.h"

using namespace jemtest;

namespace {

// ok stays false on every early return. After a refused Init or padding call out is empty; after a
// refused Update or Final it still has its full, canary-filled length. Callers therefore read out
// only when ok is true.
struct CipherRun {
  bool ok = false;
  Bytes out;
};

// run_cipher runs one message through Init, Update in |piece| byte steps and
// Final, checking that no call writes past the count it reports.
CipherRun run_cipher(JEM_CTX* c, JEM_EVP_CIPHER_CTX* x, const JEM_EVP_CIPHER* cipher, bool enc,
                     const Bytes& key, const Bytes& iv, const Bytes& in, bool pad, size_t piece) {
  CipherRun r;
  // An empty IV turns into a null pointer, since data() of an empty vector has no specified value.
  // RC4, with its IV length of 0, takes this way.
  const unsigned char* ivp = iv.empty() ? nullptr : iv.data();
  int ok = enc ? JEM_EVP_EncryptInit(c, x, cipher, key.data(), ivp)
               : JEM_EVP_DecryptInit(c, x, cipher, key.data(), ivp);
  // The padding switch stays with the context, and callers reuse one context for many runs, so
  // each run sets it again in both directions.
  if (ok != 1 || JEM_EVP_CIPHER_CTX_set_padding(c, x, pad ? 1 : 0) != 1) return r;
  constexpr unsigned char kCanary = 0xC3;
  // The 64 spare bytes hold a padding block of up to 16 bytes and still leave canary bytes behind
  // it, so reading out[total] stays in range after Final.
  r.out.assign(in.size() + 64, kCanary);
  size_t total = 0;
  // The second condition lets an empty message through once, so Update is also tried with length
  // 0. Otherwise the last step carries the rest: 100 bytes in steps of 3 make 34 calls, the last
  // with a single byte.
  for (size_t off = 0; off < in.size() || (off == 0 && in.empty()); off += piece) {
    size_t n = std::min(piece, in.size() - off);
    int got = -1;
    ok = enc ? JEM_EVP_EncryptUpdate(c, x, r.out.data() + total, &got, in.data() + off, static_cast<int>(n))
             : JEM_EVP_DecryptUpdate(c, x, r.out.data() + total, &got, in.data() + off, static_cast<int>(n));
    if (ok != 1) return r;
    total += static_cast<size_t>(got);
    EXPECT_EQ(r.out[total], kCanary) << "Update wrote past its count";
    if (in.empty()) break;
  }
  // Starting at -1 makes the zero check below meaningful: a refused Final has to set the count
  // itself, not just leave it alone.
  int got = -1;
  ok = enc ? JEM_EVP_EncryptFinal(c, x, r.out.data() + total, &got)
           : JEM_EVP_DecryptFinal(c, x, r.out.data() + total, &got);
  if (ok != 1) {
    EXPECT_EQ(got, 0);
    return r;
  }
  total += static_cast<size_t>(got);
  EXPECT_EQ(r.out[total], kCanary) << "Final wrote past its count";
  // The canary tail is cut off only on success, so that callers can compare out directly with the
  // expected bytes.
  r.out.resize(total);
  r.ok = true;
  return r;
}

TEST(EngineCipher, Sp800_38aCbc) {
  // NIST SP 800-38A, F.2.1 to F.2.6 (no padding: four whole blocks).
  const std::string iv = "000102030405060708090a0b0c0d0e0f";
  const std::string pt =
      "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e5130c81c46a35ce411e5fbc1191a0a52ef"
      "f69f2445df4f9b17ad2b417be66c3710";
  struct {
    const char* cipher;
    const char* key;
    const char* ct;
  } cases[] = {
      {"AES-128-CBC", "2b7e151628aed2a6abf7158809cf4f3c",
       "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b273bed6b8e3c1743b7116e69e22229516"
       "3ff1caa1681fac09120eca307586e1a7"},
      {"AES-192-CBC", "8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b",
       "4f021db243bc633d7178183a9fa071e8b4d9ada9ad7dedf4e5e738763f69145a571b242012fb7ae07fa9baac3df102e0"
       "08b0e27988598881d920a9e64f5615cd"},
      {"AES-256-CBC", "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
       "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d39f23369a9d9bacfa530e26304231461"
       "b2eb05e2c39be9fcda6c19078c6a9d1b"},
  };
  // Both settings of attach must give the same published bytes, each with a context of its own.
  for (bool fips : {false, true}) {
    auto c = attach(fips);
    JEM_EVP_CIPHER_CTX* x = JEM_EVP_CIPHER_CTX_new(c.get());
    ASSERT_EQ(JEM_EVP_CIPHER_CTX_init(c.get(), x), 1);
    // One context goes through all three key sizes and both directions. This works because
    // run_cipher names the cipher, key and IV again in each Init.
    for (const auto& k : cases) {
      const JEM_EVP_CIPHER* cipher = JEM_EVP_get_cipherbyname(c.get(), k.cipher);
      ASSERT_NE(cipher, nullptr) << k.cipher;
      EXPECT_EQ(JEM_EVP_CIPHER_iv_length(c.get(), cipher), 16);
      EXPECT_EQ(JEM_EVP_CIPHER_block_size(c.get(), cipher), 16);
      // The 64 bytes arrive whole, byte by byte, as 15+15+15+15+4, and as 17+17+17+13. The uneven
      // sizes make Update hold part of a 16-byte block between calls, and sometimes finish one
      // block and begin the next in the same call.
      for (size_t piece : {64, 1, 15, 17}) {
        auto e = run_cipher(c.get(), x, cipher, true, hex(k.key), hex(iv), hex(pt), false, piece);
        ASSERT_TRUE(e.ok) << k.cipher;
        EXPECT_EQ(to_hex(e.out), k.ct) << k.cipher << " piece " << piece;
        auto d = run_cipher(c.get(), x, cipher, false, hex(k.key), hex(iv), hex(k.ct), false, piece);
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(to_hex(d.out), pt) << k.cipher;
      }
    }
    JEM_EVP_CIPHER_CTX_free(c.get(), x);
  }
}

TEST(EngineCipher, WycheproofAesCbcPkcs5InFull) {
  auto j = load_vectors("aes_cbc_pkcs5_test.json");
  auto c = attach(false);
  JEM_EVP_CIPHER_CTX* x = JEM_EVP_CIPHER_CTX_new(c.get());
  // Disagreements are collected instead of asserted, so one run lists the tcId of each vector that
  // differs.
  std::vector<int> disagree;
  int run = 0;
  for (const auto& g : j["testGroups"]) {
    std::string name = "AES-" + std::to_string(g["keySize"].get<int>()) + "-CBC";
    const JEM_EVP_CIPHER* cipher = JEM_EVP_get_cipherbyname(c.get(), name.c_str());
    ASSERT_NE(cipher, nullptr);
    for (const auto& t : g["tests"]) {
      ++run;
      Bytes key = hex(t["key"]), iv = hex(t["iv"]), msg = hex(t["msg"]), ct = hex(t["ct"]);
      bool valid = t["result"] == "valid";
      // Decryption is tried for every vector, valid or not. Encryption follows only for valid
      // ones, where the file's ciphertext is the right answer.
      auto d = run_cipher(c.get(), x, cipher, false, key, iv, ct, true, 16);
      // For a vector not marked valid, agreement means that decryption failed. Its out is not
      // compared, because a failed run leaves the untrimmed buffer there.
      bool agree = d.ok == valid && (!valid || d.out == msg);
      if (valid) {
        // Steps of 7 bytes do not divide the 16-byte block, so encryption also has to carry bytes
        // over, while the decryption above is fed whole blocks.
        auto e = run_cipher(c.get(), x, cipher, true, key, iv, msg, true, 7);
        agree = agree && e.ok && e.out == ct;
      }
      if (!agree) disagree.push_back(t["tcId"].get<int>());
    }
  }
  // Comparing with the file's own total shows that no group or test was passed over by the loops.
  EXPECT_EQ(run, j["numberOfTests"].get<int>());
  EXPECT_TRUE(disagree.empty()) << "tcIds " << ::testing::PrintToString(disagree);
  // Refused vectors leave entries in the engine's error queue. Their number is of no interest
  // here, so the queue is just emptied.
  drain(c.get());
  JEM_EVP_CIPHER_CTX_free(c.get(), x);
}

// chacha_run runs one AEAD message the way the provider does: nonce as IV,
// AAD through Update with a null output, data, Final, then the tag control.
bool chacha_run(JEM_CTX* c, JEM_EVP_CIPHER_CTX* x, const JEM_EVP_CIPHER* cipher, bool enc,
                const Bytes& key, const Bytes& iv, const Bytes& aad, const Bytes& in, Bytes* tag,
                Bytes* out) {
  if (iv.size() != 12) {
    // The nonce length is set before the nonce, as for any AEAD cipher.
    if ((enc ? JEM_EVP_EncryptInit(c, x, cipher, nullptr, nullptr)
             : JEM_EVP_DecryptInit(c, x, cipher, nullptr, nullptr)) != 1)
      return false;
    // A nonce length refused here ends the run with false, which the caller counts as a failed
    // decryption, the expected outcome for a vector not marked valid.
    if (JEM_EVP_CIPHER_CTX_ctrl(c, x, JEM_EVP_CTRL_AEAD_SET_IVLEN, static_cast<int>(iv.size()),
                                nullptr) != 1)
      return false;
  }
  if ((enc ? JEM_EVP_EncryptInit(c, x, cipher, key.data(), iv.data())
           : JEM_EVP_DecryptInit(c, x, cipher, key.data(), iv.data())) != 1)
    return false;
  // The provider switches padding on after every Init, AEAD ciphers included.
  if (JEM_EVP_CIPHER_CTX_set_padding(c, x, 1) != 1) return false;
  // As the provider does: encryption skips empty AAD and data, decryption
  // hands both over even when empty.
  int n = 0;
  // In decryption with empty AAD, Update receives a null output, a null input and length 0, and
  // has to accept that as a successful call.
  const unsigned char* aadp = aad.empty() ? nullptr : aad.data();
  // The condition is true only when a call was made and failed. When encrypting with empty AAD the
  // && stops before the call, the condition is false and the run goes on.
  if (enc ? !aad.empty() && JEM_EVP_EncryptUpdate(c, x, nullptr, &n, aadp, static_cast<int>(aad.size())) != 1
          : JEM_EVP_DecryptUpdate(c, x, nullptr, &n, aadp, static_cast<int>(aad.size())) != 1)
    return false;
  out->assign(in.size() + 16, 0);
  // Starting at 0 matters for encryption of an empty message: Update is skipped, and Final then
  // writes at the start of out.
  int total = 0;
  if (enc ? !in.empty() && JEM_EVP_EncryptUpdate(c, x, out->data(), &total, in.data(),
                                                 static_cast<int>(in.size())) != 1
          : JEM_EVP_DecryptUpdate(c, x, out->data(), &total, in.empty() ? nullptr : in.data(),
                                  static_cast<int>(in.size())) != 1)
    return false;
  // Final does the tag check, so the expected tag must be in place before it. By then Update has
  // already written plaintext into out, and a caller may use it only if this function returns
  // true. The tag keeps the length the vector gives it.
  if (!enc && JEM_EVP_CIPHER_CTX_ctrl(c, x, JEM_EVP_CTRL_AEAD_SET_TAG, static_cast<int>(tag->size()),
                                      tag->data()) != 1)
    return false;
  if ((enc ? JEM_EVP_EncryptFinal(c, x, out->data() + total, &n)
           : JEM_EVP_DecryptFinal(c, x, out->data() + total, &n)) != 1)
    return false;
  // n last received the count of the AAD call. Final has to overwrite it, or that older count
  // would be added to the data length.
  total += n;
  out->resize(static_cast<size_t>(total));
  if (enc) {
    // The tag covers the whole message and is complete only after Final, so it is fetched last and
    // replaces whatever the caller's vector held.
    tag->assign(16, 0);
    if (JEM_EVP_CIPHER_CTX_ctrl(c, x, JEM_EVP_CTRL_AEAD_GET_TAG, 16, tag->data()) != 1) return false;
  }
  return true;
}

TEST(EngineCipher, WycheproofChaCha20Poly1305InFull) {
  auto j = load_vectors("chacha20_poly1305_test.json");
  auto c = attach(false);
  const JEM_EVP_CIPHER* cipher = JEM_EVP_get_cipherbyname(c.get(), "ChaCha20-Poly1305");
  ASSERT_NE(cipher, nullptr);
  EXPECT_EQ(JEM_EVP_CIPHER_key_length(c.get(), cipher), 32);
  EXPECT_EQ(JEM_EVP_CIPHER_iv_length(c.get(), cipher), 12);
  JEM_EVP_CIPHER_CTX* x = JEM_EVP_CIPHER_CTX_new(c.get());
  std::vector<int> disagree;
  int run = 0;
  for (const auto& g : j["testGroups"]) {
    for (const auto& t : g["tests"]) {
      ++run;
      Bytes key = hex(t["key"]), iv = hex(t["iv"]), aad = hex(t["aad"]), msg = hex(t["msg"]);
      Bytes ct = hex(t["ct"]), tag = hex(t["tag"]);
      bool valid = t["result"] == "valid";
      Bytes out;
      // chacha_run takes the tag through a pointer it may write to, so decryption gets a copy and
      // the vector's own tag stays intact for the comparison with etag.
      Bytes tagIn = tag;
      // Init receives the key as a bare pointer without a length, so a shorter key would be read
      // past its end. Keys of other sizes skip the call and count as refused.
      bool dec = key.size() == 32 && chacha_run(c.get(), x, cipher, false, key, iv, aad, ct, &tagIn, &out);
      bool agree = dec == valid && (!valid || out == msg);
      if (valid) {
        Bytes etag, ect;
        // The order of the && chain matters: ect and etag are filled by chacha_run, and are
        // compared only once it has succeeded.
        agree = agree && chacha_run(c.get(), x, cipher, true, key, iv, aad, msg, &etag, &ect) &&
                ect == ct && etag == tag;
      }
      if (!agree) disagree.push_back(t["tcId"].get<int>());
    }
  }
  EXPECT_EQ(run, j["numberOfTests"].get<int>());
  EXPECT_TRUE(disagree.empty()) << "tcIds " << ::testing::PrintToString(disagree);
  drain(c.get());
  JEM_EVP_CIPHER_CTX_free(c.get(), x);
}

TEST(EngineCipher, LegacyCiphersAgreeWithLibcrypto) {
  // The reference runs in its own library context. Loading a provider explicitly turns off the
  // automatic fallback to the default one, so both are loaded by hand: default for AES and triple
  // DES, legacy for single DES, RC2 and RC4.
  OSSL_LIB_CTX* ref = OSSL_LIB_CTX_new();
  OSSL_PROVIDER* def = OSSL_PROVIDER_load(ref, "default");
  OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(ref, "legacy");
  ASSERT_NE(legacy, nullptr);
  auto c = attach(false);
  JEM_EVP_CIPHER_CTX* x = JEM_EVP_CIPHER_CTX_new(c.get());
  std::mt19937 rng(11);
  struct {
    const char* name;
    // Lengths are in bytes, so the 40-bit RC2 and RC4 keys are 5. An ivLen of 0 marks a stream
    // cipher, which is given a null IV on both sides.
    int keyLen, ivLen;
  } cases[] = {{"DES-CBC", 8, 8},      {"DES-EDE-CBC", 16, 8}, {"DES-EDE3-CBC", 24, 8},
               {"RC2-40-CBC", 5, 8},   {"RC2-64-CBC", 8, 8},   {"RC2-CBC", 16, 8},
               {"RC4-40", 5, 0},       {"RC4", 16, 0},         {"AES-192-CBC", 24, 16}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const JEM_EVP_CIPHER* cipher = JEM_EVP_get_cipherbyname(c.get(), k.name);
    ASSERT_NE(cipher, nullptr);
    EXPECT_EQ(JEM_EVP_CIPHER_key_length(c.get(), cipher), k.keyLen);
    EXPECT_EQ(JEM_EVP_CIPHER_iv_length(c.get(), cipher), k.ivLen);
    EVP_CIPHER* rc = EVP_CIPHER_fetch(ref, k.name, nullptr);
    ASSERT_NE(rc, nullptr);
    // 7, 8 and 9 surround the 8-byte block of DES and RC2. Padding always adds something to a
    // block cipher: length 0 gives 8 bytes under DES and 16 under AES, and 100 gives 104 and 112.
    // RC4 returns the input length unchanged.
    for (size_t len : {0, 1, 7, 8, 9, 100}) {
      Bytes key(k.keyLen), iv(k.ivLen), msg(len);
      for (auto* b : {&key, &iv, &msg})
        for (auto& v : *b) v = static_cast<unsigned char>(rng());
      // libcrypto directly, one shot.
      EVP_CIPHER_CTX* rx = EVP_CIPHER_CTX_new();
      // 16 extra bytes are enough for padding, as AES has the largest block in the table.
      Bytes want(len + 16);
      int n1 = 0, n2 = 0;
      // A new libcrypto context pads by default, which matches the true passed to run_cipher for
      // the engine.
      ASSERT_EQ(EVP_EncryptInit_ex2(rx, rc, key.data(), k.ivLen ? iv.data() : nullptr, nullptr), 1);
      ASSERT_EQ(EVP_EncryptUpdate(rx, want.data(), &n1, msg.data(), static_cast<int>(len)), 1);
      ASSERT_EQ(EVP_EncryptFinal_ex(rx, want.data() + n1, &n2), 1);
      want.resize(static_cast<size_t>(n1 + n2));
      EVP_CIPHER_CTX_free(rx);
      // Steps of 3 here and 5 for decryption divide neither block size, so block boundaries fall
      // inside the pieces.
      auto e = run_cipher(c.get(), x, cipher, true, key, iv, msg, true, 3);
      ASSERT_TRUE(e.ok);
      EXPECT_EQ(to_hex(e.out), to_hex(want)) << "len " << len;
      auto d = run_cipher(c.get(), x, cipher, false, key, iv, want, true, 5);
      ASSERT_TRUE(d.ok);
      EXPECT_EQ(d.out, msg);
    }
    EVP_CIPHER_free(rc);
  }
  JEM_EVP_CIPHER_CTX_free(c.get(), x);
  // Release runs from the inside out: fetched ciphers first, then the providers, and last the
  // library context they belong to.
  OSSL_PROVIDER_unload(legacy);
  OSSL_PROVIDER_unload(def);
  OSSL_LIB_CTX_free(ref);
}

// A context reused without an IV starts every message from the all-zero IV,
// as a fresh libcrypto context does, whether the Init rekeys it or names
// nothing new; a context once given an IV goes back to that one.
TEST(EngineCipher, ReusedContextStartsEachMessageFromItsIv) {
  OSSL_LIB_CTX* ref = OSSL_LIB_CTX_new();
  OSSL_PROVIDER* def = OSSL_PROVIDER_load(ref, "default");
  OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(ref, "legacy");
  ASSERT_NE(legacy, nullptr);
  auto c = attach(false);
  std::mt19937 rng(23);
  struct {
    const char* name;
    int keyLen;
  } cases[] = {{"DES-CBC", 8},    {"DES-EDE-CBC", 16}, {"DES-EDE3-CBC", 24}, {"RC2-40-CBC", 5},
               {"RC2-CBC", 16},   {"AES-128-CBC", 16}, {"AES-256-CBC", 32}};
  for (const auto& k : cases) {
    const JEM_EVP_CIPHER* cipher = JEM_EVP_get_cipherbyname(c.get(), k.name);
    ASSERT_NE(cipher, nullptr);
    EVP_CIPHER* rc = EVP_CIPHER_fetch(ref, k.name, nullptr);
    ASSERT_NE(rc, nullptr);
    // For these CBC ciphers the IV is as long as a block, so this value also serves as the block
    // size when message lengths are chosen.
    const int ivLen = EVP_CIPHER_get_iv_length(rc);
    for (bool enc : {true, false}) {
      for (int restart = 0; restart < 3; ++restart) {  // 0 rekey, 1 nothing new, 2 an IV at first only
        SCOPED_TRACE(std::string(k.name) + (enc ? " encrypt" : " decrypt") + " restart " +
                     std::to_string(restart));
        Bytes key(static_cast<size_t>(k.keyLen)), firstIv(static_cast<size_t>(ivLen));
        for (auto* b : {&key, &firstIv})
          for (auto& v : *b) v = static_cast<unsigned char>(rng());
        // Each combination of direction and restart gets a new engine context, so no remembered
        // key or IV from an earlier combination can influence it.
        JEM_EVP_CIPHER_CTX* x = JEM_EVP_CIPHER_CTX_new(c.get());
        for (int message = 0; message < 4; ++message) {
          // Padding is off, so lengths must be whole blocks. One to four blocks gives 8 to 32
          // bytes for DES and 16 to 64 for AES.
          Bytes msg(static_cast<size_t>(ivLen) * (1 + rng() % 4));
          for (auto& v : msg) v = static_cast<unsigned char>(rng());
          // With restart 2 the reference gets firstIv for every message, while the engine sees it
          // only at message 0 and must return to it unaided.
          const unsigned char* iv = restart == 2 ? firstIv.data() : nullptr;
          // libcrypto: a fresh context for every message.
          EVP_CIPHER_CTX* rx = EVP_CIPHER_CTX_new();
          Bytes want(msg.size() + 16);
          int n1 = 0, n2 = 0;
          ASSERT_EQ(EVP_CipherInit_ex2(rx, rc, key.data(), iv, enc ? 1 : 0, nullptr), 1);
          ASSERT_EQ(EVP_CIPHER_CTX_set_padding(rx, 0), 1);
          ASSERT_EQ(EVP_CipherUpdate(rx, want.data(), &n1, msg.data(), static_cast<int>(msg.size())), 1);
          ASSERT_EQ(EVP_CipherFinal_ex(rx, want.data() + n1, &n2), 1);
          want.resize(static_cast<size_t>(n1 + n2));
          EVP_CIPHER_CTX_free(rx);
          // The engine: one context for all of them.
          const bool first = message == 0;
          // For message 2, restart 0 passes cipher and key again with a null IV, while restarts 1
          // and 2 pass three nulls. In each case the engine must go back to its starting IV;
          // chaining on from the last block of message 1 would give different bytes.
          const JEM_EVP_CIPHER* name = first || restart == 0 ? cipher : nullptr;
          const unsigned char* rekey = first || restart == 0 ? key.data() : nullptr;
          const unsigned char* ivNow = first ? iv : nullptr;
          ASSERT_EQ(enc ? JEM_EVP_EncryptInit(c.get(), x, name, rekey, ivNow)
                        : JEM_EVP_DecryptInit(c.get(), x, name, rekey, ivNow),
                    1);
          ASSERT_EQ(JEM_EVP_CIPHER_CTX_set_padding(c.get(), x, 0), 1);
          Bytes got(msg.size() + 16);
          int m1 = 0, m2 = 0;
          ASSERT_EQ(enc ? JEM_EVP_EncryptUpdate(c.get(), x, got.data(), &m1, msg.data(), static_cast<int>(msg.size()))
                        : JEM_EVP_DecryptUpdate(c.get(), x, got.data(), &m1, msg.data(), static_cast<int>(msg.size())),
                    1);
          ASSERT_EQ(enc ? JEM_EVP_EncryptFinal(c.get(), x, got.data() + m1, &m2)
                        : JEM_EVP_DecryptFinal(c.get(), x, got.data() + m1, &m2),
                    1);
          got.resize(static_cast<size_t>(m1 + m2));
          EXPECT_EQ(to_hex(got), to_hex(want)) << "message " << message;
        }
        JEM_EVP_CIPHER_CTX_free(c.get(), x);
      }
    }
    EVP_CIPHER_free(rc);
  }
  OSSL_PROVIDER_unload(legacy);
  OSSL_PROVIDER_unload(def);
  OSSL_LIB_CTX_free(ref);
}

// An Update or Final of the other direction is refused, as libcrypto's EVP
// refuses it; each row runs on the engine and on libcrypto alike.
TEST(EngineCipher, CallsOfTheOtherDirectionAreRefused) {
  OSSL_LIB_CTX* ref = OSSL_LIB_CTX_new();
  OSSL_PROVIDER* def = OSSL_PROVIDER_load(ref, "default");
  OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(ref, "legacy");
  auto c = attach(false);
  // One key and one IV serve all four ciphers, because Init reads only what the cipher needs. The
  // key is as long as the largest need, 32 bytes for ChaCha20-Poly1305; AES-128 and RC4 use its
  // first 16 and triple DES its first 24.
  const Bytes key(32, 0x31), iv(16, 0x32), msg(32, 0x33);
  for (const char* name : {"AES-128-CBC", "DES-EDE3-CBC", "RC4", "ChaCha20-Poly1305"}) {
    const JEM_EVP_CIPHER* cipher = JEM_EVP_get_cipherbyname(c.get(), name);
    EVP_CIPHER* rc = EVP_CIPHER_fetch(ref, name, nullptr);
    ASSERT_NE(cipher, nullptr);
    ASSERT_NE(rc, nullptr);
    for (bool enc : {true, false}) {
      for (bool atFinal : {false, true}) {
        SCOPED_TRACE(std::string(name) + (enc ? " set up to encrypt, " : " set up to decrypt, ") +
                     (atFinal ? "Final" : "Update") + " of the other direction");
        unsigned char out[96];
        int n = 0;
        EVP_CIPHER_CTX* rx = EVP_CIPHER_CTX_new();
        ASSERT_EQ(EVP_CipherInit_ex2(rx, rc, key.data(), iv.data(), enc ? 1 : 0, nullptr), 1);
        // enc is the direction of the Init, and the call made is its opposite: with enc true it is
        // DecryptFinal or DecryptUpdate, depending on atFinal.
        const int theirs = atFinal ? (enc ? EVP_DecryptFinal_ex(rx, out, &n) : EVP_EncryptFinal_ex(rx, out, &n))
                           : enc   ? EVP_DecryptUpdate(rx, out, &n, msg.data(), 32)
                                   : EVP_EncryptUpdate(rx, out, &n, msg.data(), 32);
        EVP_CIPHER_CTX_free(rx);
        // The expected refusal leaves entries in libcrypto's error queue for this thread. They are
        // cleared so that they cannot be mistaken for the result of a later call.
        ERR_clear_error();
        JEM_EVP_CIPHER_CTX* x = JEM_EVP_CIPHER_CTX_new(c.get());
        ASSERT_EQ(enc ? JEM_EVP_EncryptInit(c.get(), x, cipher, key.data(), iv.data())
                      : JEM_EVP_DecryptInit(c.get(), x, cipher, key.data(), iv.data()),
                  1);
        // 7 is a marker value: the zero expected below shows that the refused call set the count.
        n = 7;
        const int ours = atFinal ? (enc ? JEM_EVP_DecryptFinal(c.get(), x, out, &n)
                                        : JEM_EVP_EncryptFinal(c.get(), x, out, &n))
                         : enc   ? JEM_EVP_DecryptUpdate(c.get(), x, out, &n, msg.data(), 32)
                                 : JEM_EVP_EncryptUpdate(c.get(), x, out, &n, msg.data(), 32);
        EXPECT_EQ(theirs, 0);
        EXPECT_EQ(ours, 0);
        EXPECT_EQ(n, 0);
        EXPECT_GE(drain(c.get()), 1);
        // The context still serves its own direction.
        EXPECT_EQ(enc ? JEM_EVP_EncryptUpdate(c.get(), x, out, &n, msg.data(), 32)
                      : JEM_EVP_DecryptUpdate(c.get(), x, out, &n, msg.data(), 32),
                  1);
        JEM_EVP_CIPHER_CTX_free(c.get(), x);
      }
    }
    EVP_CIPHER_free(rc);
  }
  OSSL_PROVIDER_unload(legacy);
  OSSL_PROVIDER_unload(def);
  OSSL_LIB_CTX_free(ref);
}

TEST(EngineCipher, FailuresAreReportedAndNothingIsWrittenPastTheCount) {
  auto c = attach(false);
  const JEM_EVP_CIPHER* aes = JEM_EVP_get_cipherbyname(c.get(), "AES-128-CBC");
  JEM_EVP_CIPHER_CTX* x = JEM_EVP_CIPHER_CTX_new(c.get());
  Bytes key(16, 1), iv(16, 2);
  // Emptying the queue first makes sure that the checks below count only errors raised by the
  // calls of this test.
  drain(c.get());
  // Bad padding: a random last block.
  Bytes junk(32, 0x5a);
  // Key, IV and data are constants, so the last block decrypts to the same bytes on every run, and
  // those do not end in valid padding.
  auto d = run_cipher(c.get(), x, aes, false, key, iv, junk, true, 32);
  EXPECT_FALSE(d.ok);
  EXPECT_GE(drain(c.get()), 1);
  // Padding off and a partial block: Final refuses.
  auto e = run_cipher(c.get(), x, aes, true, key, iv, Bytes(15, 0), false, 15);
  // 15 bytes are one short of an AES block. With padding off nothing may fill the gap, so Final
  // has no whole block to produce.
  EXPECT_FALSE(e.ok);
  EXPECT_GE(drain(c.get()), 1);
  // A context that was cleaned up needs a cipher again.
  EXPECT_EQ(JEM_EVP_CIPHER_CTX_cleanup(c.get(), x), 1);
  // On a context that still has a cipher, a null cipher means keep the current one. After the
  // cleanup there is none to keep, so key and IV alone are not enough.
  EXPECT_EQ(JEM_EVP_EncryptInit(c.get(), x, nullptr, key.data(), iv.data()), 0);
  // Tag controls belong to AEAD ciphers; unknown controls are refused.
  ASSERT_EQ(JEM_EVP_EncryptInit(c.get(), x, aes, key.data(), iv.data()), 1);
  unsigned char tag[16];
  EXPECT_EQ(JEM_EVP_CIPHER_CTX_ctrl(c.get(), x, JEM_EVP_CTRL_AEAD_GET_TAG, 16, tag), 0);
  EXPECT_EQ(JEM_EVP_CIPHER_CTX_ctrl(c.get(), x, 0x7777, 0, nullptr), 0);
  // Three refusals since the last drain, with one entry each: the Init without a cipher, the tag
  // request on a CBC cipher and the unknown control.
  EXPECT_EQ(drain(c.get()), 3);
  // Null arguments never crash.
  int n = 3;
  EXPECT_EQ(JEM_EVP_EncryptUpdate(c.get(), nullptr, tag, &n, tag, 1), 0);
  EXPECT_EQ(n, 0);  // a failure reports nothing produced
  EXPECT_EQ(JEM_EVP_EncryptUpdate(c.get(), x, tag, nullptr, tag, 1), 0);
  EXPECT_EQ(JEM_EVP_EncryptUpdate(c.get(), x, tag, &n, tag, -1), 0);
  EXPECT_EQ(n, 0);
  // Two reasons for refusal meet here, a null output and a context set up to encrypt, yet the
  // total below allows only one queued entry.
  EXPECT_EQ(JEM_EVP_DecryptFinal(c.get(), x, nullptr, &n), 0);
  EXPECT_EQ(JEM_EVP_CIPHER_CTX_set_padding(c.get(), nullptr, 1), 0);
  // The five are the null context, the null count, the negative length, the Final and the padding
  // call on a null context.
  EXPECT_EQ(drain(c.get()), 5);
  EXPECT_EQ(JEM_EVP_get_cipherbyname(c.get(), "AES-128-XTS"), nullptr);
  // An unknown cipher name is answered with null alone. Unlike the refusals above, it queues no
  // error.
  EXPECT_EQ(JEM_ERR_get_error(c.get()), 0u);
  // The answer for a null cipher is -1 because 0 is a real value: it is the IV length of RC4.
  EXPECT_EQ(JEM_EVP_CIPHER_key_length(c.get(), nullptr), -1);
  EXPECT_EQ(JEM_EVP_CIPHER_iv_length(c.get(), nullptr), -1);
  EXPECT_EQ(JEM_EVP_CIPHER_block_size(c.get(), nullptr), -1);
  EXPECT_EQ(drain(c.get()), 3);
  JEM_EVP_CIPHER_CTX_free(c.get(), x);
  JEM_EVP_CIPHER_CTX_free(c.get(), nullptr);
}

// The padding switch belongs to the context, as in libcrypto's own: it holds
// for a cipher named by a later Init, and a cleanup forgets it. Each
// sequence runs on the engine and on a libcrypto context alike.
TEST(EngineCipher, PaddingSwitchFollowsTheContextAsInLibcrypto) {
  auto c = attach(false);
  const Bytes key(32, 0x17), iv(16, 0x29);
  struct Case {
    const char* label;
    bool cleanup;  // clean the context up between the two ciphers
    // 32 is two whole AES blocks and 31 is one byte short, so the length decides whether Final can
    // succeed without padding.
    size_t len;
  } cases[] = {{"whole blocks", false, 32}, {"partial block", false, 31},
               {"whole blocks after cleanup", true, 32}, {"partial block after cleanup", true, 31}};
  // With the switch still off, 32 bytes stay 32 and 31 bytes fail at Final with 16 already
  // produced. After a cleanup padding is back on, and the results are 48 and 32 bytes.
  for (const auto& k : cases) {
    SCOPED_TRACE(k.label);
    const Bytes msg(k.len, 0x44);
    // The engine: padding off under AES-128-CBC, then AES-256-CBC.
    JEM_EVP_CIPHER_CTX* x = JEM_EVP_CIPHER_CTX_new(c.get());
    ASSERT_EQ(JEM_EVP_EncryptInit(c.get(), x, JEM_EVP_get_cipherbyname(c.get(), "AES-128-CBC"), key.data(),
                                  iv.data()), 1);
    ASSERT_EQ(JEM_EVP_CIPHER_CTX_set_padding(c.get(), x, 0), 1);
    if (k.cleanup) {
      ASSERT_EQ(JEM_EVP_CIPHER_CTX_cleanup(c.get(), x), 1);
    }
    ASSERT_EQ(JEM_EVP_EncryptInit(c.get(), x, JEM_EVP_get_cipherbyname(c.get(), "AES-256-CBC"), key.data(),
                                  iv.data()), 1);
    Bytes got(k.len + 32);
    int n1 = 0, n2 = 0;
    ASSERT_EQ(JEM_EVP_EncryptUpdate(c.get(), x, got.data(), &n1, msg.data(), static_cast<int>(k.len)), 1);
    // The result is kept, not asserted, since a partial block without padding is meant to fail.
    // The resize that follows relies on n2 being 0 in that case.
    const bool gotOk = JEM_EVP_EncryptFinal(c.get(), x, got.data() + n1, &n2) == 1;
    got.resize(static_cast<size_t>(n1 + n2));
    JEM_EVP_CIPHER_CTX_free(c.get(), x);
    drain(c.get());
    // libcrypto, the same steps.
    EVP_CIPHER_CTX* rx = EVP_CIPHER_CTX_new();
    ASSERT_EQ(EVP_EncryptInit_ex2(rx, EVP_aes_128_cbc(), key.data(), iv.data(), nullptr), 1);
    ASSERT_EQ(EVP_CIPHER_CTX_set_padding(rx, 0), 1);
    if (k.cleanup) {
      ASSERT_EQ(EVP_CIPHER_CTX_reset(rx), 1);
    }
    ASSERT_EQ(EVP_EncryptInit_ex2(rx, EVP_aes_256_cbc(), key.data(), iv.data(), nullptr), 1);
    Bytes want(k.len + 32);
    int m1 = 0, m2 = 0;
    ASSERT_EQ(EVP_EncryptUpdate(rx, want.data(), &m1, msg.data(), static_cast<int>(k.len)), 1);
    const bool wantOk = EVP_EncryptFinal_ex(rx, want.data() + m1, &m2) == 1;
    want.resize(static_cast<size_t>(m1 + m2));
    EVP_CIPHER_CTX_free(rx);
    ERR_clear_error();
    // No expected value is written down: success and bytes, including those produced before a
    // failing Final, must simply match libcrypto's.
    EXPECT_EQ(gotOk, wantOk);
    EXPECT_EQ(to_hex(got), to_hex(want));
  }
}

}  // namespace
