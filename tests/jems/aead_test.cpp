// AES-GCM and AES-CCM through the engine's own calls: the Wycheproof files in
// full, and the rules that keep a nonce from serving two messages.
#include <openssl/err.h>
#include <openssl/evp.h>

#include <functional>
#include <string>
#include <vector>

#include "engine_fixture.h"

using namespace jemtest;

namespace {

struct GcmCtx {
  JEM_CTX* c;
  JEM_AES_GCM_CTX* g;
  explicit GcmCtx(JEM_CTX* ctx) : c(ctx), g(JEM_AES_GCM_CTX_new(ctx)) {}
  ~GcmCtx() { JEM_AES_GCM_CTX_free(c, g); }
};

// gcm_encrypt runs Init (with key), the control the provider sends after
// every Init, one Update and Final.
bool gcm_encrypt(GcmCtx& x, const Bytes& key, const Bytes& iv, const Bytes& aad, const Bytes& msg,
                 Bytes* ct, Bytes* tag) {
  if (JEM_AES_GCM_Init(x.c, x.g, iv.data(), static_cast<int>(iv.size()), key.data(),
                       static_cast<int>(key.size())) != 1)
    return false;
  JEM_AES_GCM_CTX_ctrl(x.c, x.g, JEM_AES_GCM_CTRL_RESET, 2, nullptr);
  ct->assign(msg.size() + 32, 0xEE);
  int n = -1;
  if (JEM_AES_GCM_EncryptUpdate(x.c, x.g, aad.data(), static_cast<int>(aad.size()), msg.data(),
                                static_cast<int>(msg.size()), ct->data(), &n) != 1)
    return false;
  EXPECT_EQ(static_cast<size_t>(n), msg.size());
  EXPECT_EQ((*ct)[static_cast<size_t>(n)], 0xEE);
  tag->assign(16, 0);
  int f = -1;
  if (JEM_AES_GCM_EncryptFinal(x.c, x.g, ct->data() + n, &f, tag->data()) != 1) return false;
  EXPECT_EQ(f, 0);
  ct->resize(static_cast<size_t>(n + f));
  return true;
}

bool gcm_decrypt(GcmCtx& x, const Bytes& key, const Bytes& iv, const Bytes& aad, const Bytes& ct,
                 const Bytes& tag, Bytes* msg) {
  if (JEM_AES_GCM_Init(x.c, x.g, iv.data(), static_cast<int>(iv.size()), key.data(),
                       static_cast<int>(key.size())) != 1)
    return false;
  msg->assign(ct.size() + 32, 0);
  int n = -1, f = -1;
  if (JEM_AES_GCM_DecryptUpdate(x.c, x.g, aad.data(), static_cast<int>(aad.size()), ct.data(),
                                static_cast<int>(ct.size()), msg->data(), &n) != 1)
    return false;
  if (JEM_AES_GCM_DecryptFinal(x.c, x.g, msg->data() + n, &f, tag.data(),
                               static_cast<int>(tag.size())) != 1)
    return false;
  msg->resize(static_cast<size_t>(n + f));
  return true;
}

TEST(EngineAead, WycheproofAesGcmInFull) {
  auto j = load_vectors("aes_gcm_test.json");
  for (bool fips : {false, true}) {
    auto c = attach(fips);
    GcmCtx x(c.get());
    ASSERT_NE(x.g, nullptr);
    std::vector<int> disagree;
    int run = 0, longIv = 0;
    for (const auto& g : j["testGroups"]) {
      for (const auto& t : g["tests"]) {
        ++run;
        Bytes key = hex(t["key"]), iv = hex(t["iv"]), aad = hex(t["aad"]), msg = hex(t["msg"]);
        Bytes ct = hex(t["ct"]), tag = hex(t["tag"]);
        bool valid = t["result"] == "valid";
        // Nonces above libcrypto's EVP limit of 128 bytes take the engine's
        // other GCM path; they must agree all the same.
        if (iv.size() > 128) ++longIv;
        Bytes out;
        bool dec = gcm_decrypt(x, key, iv, aad, ct, tag, &out);
        bool agree = dec == valid && (!valid || out == msg);
        if (valid) {
          Bytes ect, etag;
          agree = agree && gcm_encrypt(x, key, iv, aad, msg, &ect, &etag) && ect == ct &&
                  Bytes(etag.begin(), etag.begin() + static_cast<long>(tag.size())) == tag;
        }
        if (!agree) disagree.push_back(t["tcId"].get<int>());
      }
    }
    EXPECT_EQ(run, j["numberOfTests"].get<int>());
    EXPECT_EQ(longIv, 3);
    EXPECT_TRUE(disagree.empty()) << (fips ? "FIPS" : "standard") << " mode, tcIds "
                                  << ::testing::PrintToString(disagree);
    drain(c.get());
  }
}

TEST(EngineAead, GcmStreamsAndKeepsItsKey) {
  auto c = attach(false);
  GcmCtx x(c.get());
  Bytes key(32, 7), iv(12, 9), aad = text("header"), msg(1000);
  for (size_t i = 0; i < msg.size(); ++i) msg[i] = static_cast<unsigned char>(i);
  Bytes ct, tag;
  ASSERT_TRUE(gcm_encrypt(x, key, iv, aad, msg, &ct, &tag));
  // The same message in pieces, AAD first, under the kept key.
  Bytes iv2 = iv;
  ASSERT_EQ(JEM_AES_GCM_Init(c.get(), x.g, iv2.data(), 12, nullptr, 0), 1);
  Bytes out(msg.size());
  int n = 0, total = 0;
  ASSERT_EQ(JEM_AES_GCM_EncryptUpdate(c.get(), x.g, aad.data(), 3, nullptr, 0, nullptr, &n), 1);
  ASSERT_EQ(JEM_AES_GCM_EncryptUpdate(c.get(), x.g, aad.data() + 3, 3, msg.data(), 17, out.data(), &n), 1);
  total += n;
  // AAD after data is refused.
  EXPECT_EQ(JEM_AES_GCM_EncryptUpdate(c.get(), x.g, aad.data(), 1, nullptr, 0, nullptr, &n), 0);
  ASSERT_EQ(JEM_AES_GCM_EncryptUpdate(c.get(), x.g, nullptr, 0, msg.data() + 17, 983,
                                      out.data() + total, &n), 1);
  total += n;
  Bytes tag2(16);
  ASSERT_EQ(JEM_AES_GCM_EncryptFinal(c.get(), x.g, out.data() + total, &n, tag2.data()), 1);
  EXPECT_EQ(out, ct);
  EXPECT_EQ(tag2, tag);
  drain(c.get());
}

TEST(EngineAead, GcmRefusals) {
  auto c = attach(false);
  GcmCtx x(c.get());
  Bytes key(16, 1), iv(12, 2), data(16, 3), out(64), tag(16);
  int n = 0;
  drain(c.get());
  struct {
    const char* what;
    bool ok;
  } steps[] = {
      {"update before any key", JEM_AES_GCM_EncryptUpdate(c.get(), x.g, nullptr, 0, data.data(), 16,
                                                          out.data(), &n) == 1},
      {"empty nonce", JEM_AES_GCM_Init(c.get(), x.g, iv.data(), 0, key.data(), 16) == 1},
      {"null nonce", JEM_AES_GCM_Init(c.get(), x.g, nullptr, 12, key.data(), 16) == 1},
      {"20-byte key", JEM_AES_GCM_Init(c.get(), x.g, iv.data(), 12, Bytes(20).data(), 20) == 1},
      {"kept key before any key", JEM_AES_GCM_Init(c.get(), x.g, iv.data(), 12, nullptr, 0) == 1},
      {"unknown control", JEM_AES_GCM_CTX_ctrl(c.get(), x.g, 5, 0, nullptr) == 1},
  };
  for (const auto& s : steps) {
    EXPECT_FALSE(s.ok) << s.what;
  }
  EXPECT_EQ(drain(c.get()), 6);

  // After an encryption Final the nonce is spent: Update and Final refuse
  // until the next Init.
  ASSERT_EQ(JEM_AES_GCM_Init(c.get(), x.g, iv.data(), 12, key.data(), 16), 1);
  ASSERT_EQ(JEM_AES_GCM_EncryptUpdate(c.get(), x.g, nullptr, 0, data.data(), 16, out.data(), &n), 1);
  ASSERT_EQ(JEM_AES_GCM_EncryptFinal(c.get(), x.g, out.data() + 16, &n, tag.data()), 1);
  EXPECT_EQ(JEM_AES_GCM_EncryptUpdate(c.get(), x.g, nullptr, 0, data.data(), 16, out.data(), &n), 0);
  EXPECT_EQ(JEM_AES_GCM_EncryptFinal(c.get(), x.g, out.data(), &n, tag.data()), 0);
  EXPECT_EQ(JEM_AES_GCM_DecryptUpdate(c.get(), x.g, nullptr, 0, out.data(), 16, data.data(), &n), 0);
  EXPECT_EQ(drain(c.get()), 3);
  // A fresh Init allows decryption, which may be repeated under its nonce,
  // but not turned into an encryption.
  ASSERT_EQ(JEM_AES_GCM_Init(c.get(), x.g, iv.data(), 12, nullptr, 0), 1);
  Bytes plain(32);
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(JEM_AES_GCM_DecryptUpdate(c.get(), x.g, nullptr, 0, out.data(), 16, plain.data(), &n), 1);
    ASSERT_EQ(JEM_AES_GCM_DecryptFinal(c.get(), x.g, plain.data() + 16, &n, tag.data(), 16), 1);
    EXPECT_EQ(Bytes(plain.begin(), plain.begin() + 16), data);
  }
  EXPECT_EQ(JEM_AES_GCM_EncryptUpdate(c.get(), x.g, nullptr, 0, data.data(), 16, out.data(), &n), 0);
  // Mixing directions in one message, and tags outside 4..16 bytes.
  ASSERT_EQ(JEM_AES_GCM_Init(c.get(), x.g, iv.data(), 12, nullptr, 0), 1);
  ASSERT_EQ(JEM_AES_GCM_EncryptUpdate(c.get(), x.g, nullptr, 0, data.data(), 16, out.data(), &n), 1);
  EXPECT_EQ(JEM_AES_GCM_DecryptFinal(c.get(), x.g, out.data(), &n, tag.data(), 16), 0);
  EXPECT_EQ(JEM_AES_GCM_DecryptFinal(c.get(), x.g, out.data(), &n, tag.data(), 3), 0);
  EXPECT_EQ(JEM_AES_GCM_DecryptFinal(c.get(), x.g, out.data(), &n, tag.data(), 17), 0);
  EXPECT_EQ(drain(c.get()), 4);
  // A changed tag fails, and reports nothing produced.
  ASSERT_EQ(JEM_AES_GCM_Init(c.get(), x.g, iv.data(), 12, nullptr, 0), 1);
  tag[0] ^= 1;
  ASSERT_EQ(JEM_AES_GCM_DecryptUpdate(c.get(), x.g, nullptr, 0, out.data(), 16, plain.data(), &n), 1);
  n = 5;
  EXPECT_EQ(JEM_AES_GCM_DecryptFinal(c.get(), x.g, plain.data() + 16, &n, tag.data(), 16), 0);
  EXPECT_EQ(n, 0);
  EXPECT_GE(drain(c.get()), 1);
  EXPECT_EQ(JEM_AES_GCM_CTX_free(c.get(), nullptr), 1);
}

TEST(EngineAead, GcmResetControlDropsOnlyAnUnstartedMessage) {
  auto c = attach(false);
  GcmCtx x(c.get());
  Bytes key(16, 5), iv(12, 6), aad = text("dropped"), msg(40, 7);
  Bytes want, wantTag;
  ASSERT_TRUE(gcm_encrypt(x, key, iv, Bytes(), msg, &want, &wantTag));
  // AAD handed over, then the reset: the message starts again without it.
  ASSERT_EQ(JEM_AES_GCM_Init(c.get(), x.g, iv.data(), 12, nullptr, 0), 1);
  int n = 0;
  ASSERT_EQ(JEM_AES_GCM_EncryptUpdate(c.get(), x.g, aad.data(), static_cast<int>(aad.size()), nullptr, 0,
                                      nullptr, &n), 1);
  ASSERT_EQ(JEM_AES_GCM_CTX_ctrl(c.get(), x.g, JEM_AES_GCM_CTRL_RESET, 2, nullptr), 1);
  Bytes ct(msg.size()), tag(16);
  ASSERT_EQ(JEM_AES_GCM_EncryptUpdate(c.get(), x.g, nullptr, 0, msg.data(), 40, ct.data(), &n), 1);
  ASSERT_EQ(JEM_AES_GCM_EncryptFinal(c.get(), x.g, ct.data() + n, &n, tag.data()), 1);
  EXPECT_EQ(ct, want);
  EXPECT_EQ(tag, wantTag);
  // Once data has passed, the reset is refused: output already left.
  ASSERT_EQ(JEM_AES_GCM_Init(c.get(), x.g, iv.data(), 12, nullptr, 0), 1);
  ASSERT_EQ(JEM_AES_GCM_EncryptUpdate(c.get(), x.g, nullptr, 0, msg.data(), 16, ct.data(), &n), 1);
  drain(c.get());
  EXPECT_EQ(JEM_AES_GCM_CTX_ctrl(c.get(), x.g, JEM_AES_GCM_CTRL_RESET, 2, nullptr), 0);
  EXPECT_EQ(JEM_AES_GCM_CTX_ctrl(c.get(), x.g, JEM_AES_GCM_CTRL_RESET, 1, nullptr), 0);
  EXPECT_EQ(drain(c.get()), 2);
  // With nothing under way it does nothing at all.
  EXPECT_EQ(JEM_AES_GCM_CTX_ctrl(c.get(), x.g, JEM_AES_GCM_CTRL_RESET, 0, nullptr), 1);
}

bool ccm(JEM_CTX* c, bool enc, const Bytes& nonce, const Bytes& key, const Bytes& aad, const Bytes& in,
         int tagLen, Bytes* out) {
  out->assign(in.size() + 32, 0xEE);
  size_t n = 12345;
  int r = enc ? JEM_AES_CCM_Encrypt(c, nonce.data(), nonce.size(), key.data(), key.size(), aad.data(),
                                    aad.size(), in.data(), in.size(), out->data(), &n, tagLen)
              : JEM_AES_CCM_Decrypt(c, nonce.data(), nonce.size(), key.data(), key.size(), aad.data(),
                                    aad.size(), in.data(), in.size(), out->data(), &n, tagLen);
  if (r != 1) {
    EXPECT_EQ(n, 0u);
    return false;
  }
  EXPECT_EQ((*out)[n], 0xEE) << "written past the count";
  out->resize(n);
  return true;
}

TEST(EngineAead, WycheproofAesCcmInFull) {
  auto j = load_vectors("aes_ccm_test.json");
  auto c = attach(true);
  std::vector<int> disagree;
  int run = 0;
  for (const auto& g : j["testGroups"]) {
    int tagLen = g["tagSize"].get<int>() / 8;
    for (const auto& t : g["tests"]) {
      ++run;
      Bytes key = hex(t["key"]), iv = hex(t["iv"]), aad = hex(t["aad"]), msg = hex(t["msg"]);
      Bytes ct = hex(t["ct"]), tag = hex(t["tag"]);
      bool valid = t["result"] == "valid";
      Bytes in = ct;
      in.insert(in.end(), tag.begin(), tag.end());
      Bytes out;
      bool dec = ccm(c.get(), false, iv, key, aad, in, tagLen, &out);
      bool agree = dec == valid && (!valid || out == msg);
      if (valid) agree = agree && ccm(c.get(), true, iv, key, aad, msg, tagLen, &out) && out == in;
      if (!agree) disagree.push_back(t["tcId"].get<int>());
    }
  }
  EXPECT_EQ(run, j["numberOfTests"].get<int>());
  EXPECT_TRUE(disagree.empty()) << "tcIds " << ::testing::PrintToString(disagree);
  drain(c.get());
}

TEST(EngineAead, CcmParameterTable) {
  auto c = attach(false);
  Bytes key(16, 4), aad(5, 6), msg(40, 8);
  struct {
    size_t nonce;
    int tag;
    bool ok;
  } cases[] = {{7, 16, true},  {13, 4, true},  {12, 6, true},  {11, 10, true}, {8, 14, true},
               {6, 16, false}, {14, 16, false}, {0, 16, false}, {12, 2, false}, {12, 5, false},
               {12, 18, false}, {12, 0, false}, {12, -4, false}};
  for (const auto& k : cases) {
    Bytes nonce(k.nonce, 1), ct, back;
    bool enc = ccm(c.get(), true, nonce.empty() ? Bytes(1) : nonce, key, aad, msg, k.tag, &ct);
    if (k.nonce == 0) {
      // A zero-length nonce through a non-null pointer.
      size_t n = 0;
      Bytes out(64);
      enc = JEM_AES_CCM_Encrypt(c.get(), out.data(), 0, key.data(), 16, nullptr, 0, msg.data(), msg.size(),
                                out.data(), &n, k.tag) == 1;
    }
    EXPECT_EQ(enc, k.ok) << "nonce " << k.nonce << " tag " << k.tag;
    if (k.ok) {
      EXPECT_EQ(ct.size(), msg.size() + static_cast<size_t>(k.tag));
      ASSERT_TRUE(ccm(c.get(), false, nonce, key, aad, ct, k.tag, &back));
      EXPECT_EQ(back, msg);
      // Any changed byte of ciphertext, tag, AAD or nonce fails.
      Bytes bad = ct;
      bad.back() ^= 0x80;
      EXPECT_FALSE(ccm(c.get(), false, nonce, key, aad, bad, k.tag, &back));
      bad = ct;
      bad[0] ^= 1;
      EXPECT_FALSE(ccm(c.get(), false, nonce, key, aad, bad, k.tag, &back));
      Bytes badAad = aad;
      badAad[0] ^= 1;
      EXPECT_FALSE(ccm(c.get(), false, nonce, key, badAad, ct, k.tag, &back));
      Bytes badNonce = nonce;
      badNonce[0] ^= 1;
      EXPECT_FALSE(ccm(c.get(), false, badNonce, key, aad, ct, k.tag, &back));
    }
  }
  // Input shorter than the tag, a bad key length, empty message with empty AAD.
  Bytes out;
  EXPECT_FALSE(ccm(c.get(), false, Bytes(12, 1), key, aad, Bytes(3), 4, &out));
  EXPECT_FALSE(ccm(c.get(), true, Bytes(12, 1), Bytes(20, 1), aad, msg, 16, &out));
  ASSERT_TRUE(ccm(c.get(), true, Bytes(12, 1), key, Bytes(), Bytes(), 16, &out));
  EXPECT_EQ(out.size(), 16u);
  Bytes back;
  ASSERT_TRUE(ccm(c.get(), false, Bytes(12, 1), key, Bytes(), out, 16, &back));
  EXPECT_TRUE(back.empty());
  drain(c.get());
}

// A nonce beyond libcrypto's EVP limit streams like a short one: pieces of
// AAD and data give the one-call result, the decryption may be repeated, a
// tampered tag fails, and a short nonce after it runs on the usual path.
TEST(EngineAead, GcmLongNonceStreamsAndSwitchesBack) {
  auto c = attach(false);
  GcmCtx x(c.get());
  Bytes key(16, 3), iv(300), aad = text("long nonce header"), msg(77);
  for (size_t i = 0; i < iv.size(); ++i) iv[i] = static_cast<unsigned char>(i * 7);
  for (size_t i = 0; i < msg.size(); ++i) msg[i] = static_cast<unsigned char>(i);
  Bytes ct, tag;
  ASSERT_TRUE(gcm_encrypt(x, key, iv, aad, msg, &ct, &tag));
  ASSERT_EQ(JEM_AES_GCM_Init(c.get(), x.g, iv.data(), 300, nullptr, 0), 1);
  Bytes out(msg.size());
  int n = 0, total = 0;
  ASSERT_EQ(JEM_AES_GCM_EncryptUpdate(c.get(), x.g, aad.data(), 4, nullptr, 0, nullptr, &n), 1);
  ASSERT_EQ(JEM_AES_GCM_EncryptUpdate(c.get(), x.g, aad.data() + 4, static_cast<int>(aad.size() - 4),
                                      msg.data(), 5, out.data(), &n), 1);
  total += n;
  ASSERT_EQ(JEM_AES_GCM_EncryptUpdate(c.get(), x.g, nullptr, 0, msg.data() + 5, 72, out.data() + total, &n), 1);
  total += n;
  Bytes tag2(16);
  ASSERT_EQ(JEM_AES_GCM_EncryptFinal(c.get(), x.g, out.data() + total, &n, tag2.data()), 1);
  EXPECT_EQ(out, ct);
  EXPECT_EQ(tag2, tag);
  EXPECT_EQ(JEM_AES_GCM_EncryptUpdate(c.get(), x.g, nullptr, 0, msg.data(), 5, out.data(), &n), 0);
  Bytes back;
  ASSERT_TRUE(gcm_decrypt(x, key, iv, aad, ct, tag, &back));
  EXPECT_EQ(back, msg);
  Bytes badTag = tag;
  badTag[15] ^= 1;
  EXPECT_FALSE(gcm_decrypt(x, key, iv, aad, ct, badTag, &back));
  // A 12-byte nonce on the same context, checked against a fresh context.
  Bytes shortIv(12, 5), want, wantTag, got, gotTag;
  ASSERT_TRUE(gcm_encrypt(x, key, shortIv, aad, msg, &got, &gotTag));
  GcmCtx fresh(c.get());
  ASSERT_TRUE(gcm_encrypt(fresh, key, shortIv, aad, msg, &want, &wantTag));
  EXPECT_EQ(got, want);
  EXPECT_EQ(gotTag, wantTag);
  drain(c.get());
}

// The AEAD message state of the engine's generic cipher contexts: each row
// would pass on a context that kept no such state.
TEST(EngineAead, ChaChaTagStateAndCcmNullOutput) {
  auto c = attach(false);
  const JEM_EVP_CIPHER* cipher = JEM_EVP_get_cipherbyname(c.get(), "ChaCha20-Poly1305");
  ASSERT_NE(cipher, nullptr);
  Bytes key(32, 1), nonce(12, 2), msg(20, 3), tag(16);
  struct Ctx {
    JEM_CTX* c;
    JEM_EVP_CIPHER_CTX* x;
    explicit Ctx(JEM_CTX* ctx) : c(ctx), x(JEM_EVP_CIPHER_CTX_new(ctx)) {}
    ~Ctx() { JEM_EVP_CIPHER_CTX_free(c, x); }
  };
  auto encryptOnce = [&](Ctx& e, bool final) {
    unsigned char out[64];
    int n = 0;
    EXPECT_EQ(JEM_EVP_EncryptInit(c.get(), e.x, cipher, key.data(), nonce.data()), 1);
    EXPECT_EQ(JEM_EVP_EncryptUpdate(c.get(), e.x, out, &n, msg.data(), 20), 1);
    if (final) {
      EXPECT_EQ(JEM_EVP_EncryptFinal(c.get(), e.x, out + n, &n), 1);
    }
  };
  auto decryptFinal = [&](Ctx& d, const unsigned char* t, int tagLen) {
    unsigned char out[64];
    int n = 0;
    EXPECT_EQ(JEM_EVP_DecryptInit(c.get(), d.x, cipher, key.data(), nonce.data()), 1);
    EXPECT_EQ(JEM_EVP_DecryptUpdate(c.get(), d.x, out, &n, msg.data(), 20), 1);
    if (t != nullptr) JEM_EVP_CIPHER_CTX_ctrl(c.get(), d.x, JEM_EVP_CTRL_AEAD_SET_TAG, tagLen,
                                              const_cast<unsigned char*>(t));
    return JEM_EVP_DecryptFinal(c.get(), d.x, out, &n) == 1;
  };
  struct Row {
    const char* what;
    std::function<bool()> succeeds;
  };
  Row rows[] = {
      {"decryption Final without a tag",
       [&] {
         Ctx d(c.get());
         return decryptFinal(d, nullptr, 0);
       }},
      {"decryption Final with an 8-byte tag",
       [&] {
         Ctx d(c.get());
         return decryptFinal(d, tag.data(), 8);
       }},
      {"tag set before the last Init",
       [&] {
         Ctx d(c.get());
         decryptFinal(d, tag.data(), 16);
         return decryptFinal(d, nullptr, 0);
       }},
      {"tag asked for before the Final",
       [&] {
         Ctx e(c.get());
         encryptOnce(e, false);
         return JEM_EVP_CIPHER_CTX_ctrl(c.get(), e.x, JEM_EVP_CTRL_AEAD_GET_TAG, 16, tag.data()) == 1;
       }},
      {"tag of the previous message after a new Init",
       [&] {
         Ctx e(c.get());
         encryptOnce(e, true);
         EXPECT_EQ(JEM_EVP_CIPHER_CTX_ctrl(c.get(), e.x, JEM_EVP_CTRL_AEAD_GET_TAG, 16, tag.data()), 1);
         encryptOnce(e, false);
         return JEM_EVP_CIPHER_CTX_ctrl(c.get(), e.x, JEM_EVP_CTRL_AEAD_GET_TAG, 16, tag.data()) == 1;
       }},
      {"CCM encryption of an empty message into a null output",
       [&] {
         size_t n = 0;
         return JEM_AES_CCM_Encrypt(c.get(), nonce.data(), 12, key.data(), 16, nullptr, 0, nullptr, 0,
                                    nullptr, &n, 16) == 1;
       }},
  };
  for (const auto& r : rows) {
    EXPECT_FALSE(r.succeeds()) << r.what;
  }
  drain(c.get());
}

// ChaCha20-Poly1305 through the engine's generic cipher calls, with a
// libcrypto context beside it for the answers.
class ChaChaEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    c = attach(false);
    cipher = JEM_EVP_get_cipherbyname(c.get(), "ChaCha20-Poly1305");
    ASSERT_NE(cipher, nullptr);
    x = JEM_EVP_CIPHER_CTX_new(c.get());
    ASSERT_NE(x, nullptr);
    ASSERT_TRUE(libcrypto(true, msg, &ct, &tag));
  }
  void TearDown() override {
    JEM_EVP_CIPHER_CTX_free(c.get(), x);
    drain(c.get());
  }

  // libcrypto runs one message on a fresh context of its own.
  bool libcrypto(bool enc, const Bytes& in, Bytes* out, Bytes* t, int tagLen = 16) const {
    EVP_CIPHER_CTX* rx = EVP_CIPHER_CTX_new();
    out->assign(in.size() + 16, 0);
    int n = 0, f = 0, a = 0;
    bool ok = EVP_CipherInit_ex2(rx, EVP_chacha20_poly1305(), key.data(), nonce.data(), enc ? 1 : 0, nullptr) &&
              EVP_CipherUpdate(rx, nullptr, &a, aad.data(), static_cast<int>(aad.size())) &&
              EVP_CipherUpdate(rx, out->data(), &n, in.data(), static_cast<int>(in.size()));
    if (ok && !enc) ok = EVP_CIPHER_CTX_ctrl(rx, EVP_CTRL_AEAD_SET_TAG, tagLen, t->data()) > 0;
    ok = ok && EVP_CipherFinal_ex(rx, out->data() + n, &f);
    if (ok && enc) {
      t->assign(16, 0);
      ok = EVP_CIPHER_CTX_ctrl(rx, EVP_CTRL_AEAD_GET_TAG, 16, t->data()) > 0;
    }
    out->resize(static_cast<size_t>(n + f));
    EVP_CIPHER_CTX_free(rx);
    ERR_clear_error();
    return ok;
  }

  // start runs Init, the AAD and the whole |in| on the engine.
  Bytes start(bool enc, const Bytes& in) {
    Bytes out(in.size() + 16);
    int n = 0, a = 0;
    EXPECT_EQ(enc ? JEM_EVP_EncryptInit(c.get(), x, cipher, key.data(), nonce.data())
                  : JEM_EVP_DecryptInit(c.get(), x, cipher, key.data(), nonce.data()),
              1);
    EXPECT_EQ(enc ? JEM_EVP_EncryptUpdate(c.get(), x, nullptr, &a, aad.data(), static_cast<int>(aad.size()))
                  : JEM_EVP_DecryptUpdate(c.get(), x, nullptr, &a, aad.data(), static_cast<int>(aad.size())),
              1);
    EXPECT_EQ(enc ? JEM_EVP_EncryptUpdate(c.get(), x, out.data(), &n, in.data(), static_cast<int>(in.size()))
                  : JEM_EVP_DecryptUpdate(c.get(), x, out.data(), &n, in.data(), static_cast<int>(in.size())),
              1);
    out.resize(static_cast<size_t>(n));
    return out;
  }

  CtxPtr c;
  const JEM_EVP_CIPHER* cipher = nullptr;
  JEM_EVP_CIPHER_CTX* x = nullptr;
  const Bytes key = Bytes(32, 0x61), nonce = Bytes(12, 0x62), aad = Bytes(9, 0x63), msg = Bytes(45, 0x64);
  Bytes ct, tag;
};

// After a Final the context takes no more of the message, data or AAD, in
// either direction: libcrypto's would start another message under the same
// key and nonce. The next Init starts one properly.
TEST_F(ChaChaEngine, NoUpdateAfterFinalUntilTheNextInit) {
  for (bool enc : {true, false}) {
    SCOPED_TRACE(enc ? "encryption" : "decryption");
    Bytes out = start(enc, enc ? msg : ct);
    EXPECT_EQ(to_hex(out), to_hex(enc ? ct : msg));
    unsigned char last[16];
    int n = 0;
    if (!enc) {
      ASSERT_EQ(JEM_EVP_CIPHER_CTX_ctrl(c.get(), x, JEM_EVP_CTRL_AEAD_SET_TAG, 16, tag.data()), 1);
    }
    ASSERT_EQ(enc ? JEM_EVP_EncryptFinal(c.get(), x, last, &n) : JEM_EVP_DecryptFinal(c.get(), x, last, &n), 1);
    drain(c.get());
    Bytes more(msg.size() + 16);
    n = 5;
    EXPECT_EQ(enc ? JEM_EVP_EncryptUpdate(c.get(), x, more.data(), &n, msg.data(), static_cast<int>(msg.size()))
                  : JEM_EVP_DecryptUpdate(c.get(), x, more.data(), &n, ct.data(), static_cast<int>(ct.size())),
              0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(enc ? JEM_EVP_EncryptUpdate(c.get(), x, nullptr, &n, aad.data(), static_cast<int>(aad.size()))
                  : JEM_EVP_DecryptUpdate(c.get(), x, nullptr, &n, aad.data(), static_cast<int>(aad.size())),
              0);
    EXPECT_EQ(drain(c.get()), 2);
    // A new Init: the same message again, as libcrypto gives it.
    out = start(enc, enc ? msg : ct);
    EXPECT_EQ(to_hex(out), to_hex(enc ? ct : msg));
    if (enc) {
      ASSERT_EQ(JEM_EVP_EncryptFinal(c.get(), x, last, &n), 1);
      Bytes got(16);
      ASSERT_EQ(JEM_EVP_CIPHER_CTX_ctrl(c.get(), x, JEM_EVP_CTRL_AEAD_GET_TAG, 16, got.data()), 1);
      EXPECT_EQ(to_hex(got), to_hex(tag));
    }
  }
}

// A tag shorter than Poly1305's 16 bytes is not a full tag: the engine's
// decryption Final refuses it even where it is the true tag cut short, which
// libcrypto alone would accept.
TEST_F(ChaChaEngine, ShortTrueTagIsNotAFullTag) {
  for (int tagLen : {1, 4, 8, 12, 15}) {
    SCOPED_TRACE("tag of " + std::to_string(tagLen) + " bytes");
    Bytes shortTag(tag.begin(), tag.begin() + tagLen), plain;
    EXPECT_TRUE(libcrypto(false, ct, &plain, &shortTag, tagLen)) << "libcrypto checks the bytes given";
    start(false, ct);
    unsigned char last[16];
    int n = 9;
    if (JEM_EVP_CIPHER_CTX_ctrl(c.get(), x, JEM_EVP_CTRL_AEAD_SET_TAG, tagLen, shortTag.data()) == 1) {
      EXPECT_EQ(JEM_EVP_DecryptFinal(c.get(), x, last, &n), 0);
      EXPECT_EQ(n, 0);
    }
    drain(c.get());
  }
  // The full tag, and only it, lets the same Final through.
  start(false, ct);
  unsigned char last[16];
  int n = 0;
  ASSERT_EQ(JEM_EVP_CIPHER_CTX_ctrl(c.get(), x, JEM_EVP_CTRL_AEAD_SET_TAG, 16, tag.data()), 1);
  EXPECT_EQ(JEM_EVP_DecryptFinal(c.get(), x, last, &n), 1);
}

// The padding switch of a cipher context: kept over restarts of one cipher,
// applied again after a change of cipher, and always what was asked last.
TEST(EngineAead, PaddingSwitchFollowsEveryRequest) {
  auto c = attach(false);
  const JEM_EVP_CIPHER* aes = JEM_EVP_get_cipherbyname(c.get(), "AES-128-CBC");
  const JEM_EVP_CIPHER* des = JEM_EVP_get_cipherbyname(c.get(), "DES-CBC");
  ASSERT_TRUE(aes && des);
  JEM_EVP_CIPHER_CTX* x = JEM_EVP_CIPHER_CTX_new(c.get());
  Bytes key(16, 1), iv(16, 2), msg(16, 3);
  // The output length of one message tells the switch: a whole block more
  // with padding on.
  auto length = [&](const JEM_EVP_CIPHER* cipher, int pad, size_t n) {
    unsigned char out[64];
    int a = 0, b = 0;
    EXPECT_EQ(JEM_EVP_EncryptInit(c.get(), x, cipher, key.data(), iv.data()), 1);
    EXPECT_EQ(JEM_EVP_CIPHER_CTX_set_padding(c.get(), x, pad), 1);
    if (JEM_EVP_EncryptUpdate(c.get(), x, out, &a, msg.data(), static_cast<int>(n)) != 1) return -1;
    if (JEM_EVP_EncryptFinal(c.get(), x, out + a, &b) != 1) return -1;
    return a + b;
  };
  EXPECT_EQ(length(aes, 0, 16), 16);
  EXPECT_EQ(length(aes, 0, 16), 16);
  EXPECT_EQ(length(aes, 1, 16), 32);
  EXPECT_EQ(length(aes, 0, 16), 16);
  EXPECT_EQ(length(des, 0, 8), 8);  // a new cipher, the switch still off
  EXPECT_EQ(length(des, 1, 8), 16);
  EXPECT_EQ(length(aes, 1, 16), 32);
  EXPECT_EQ(JEM_EVP_CIPHER_CTX_cleanup(c.get(), x), 1);
  EXPECT_EQ(length(aes, 0, 16), 16);
  JEM_EVP_CIPHER_CTX_free(c.get(), x);
  drain(c.get());
}

}  // namespace
