// CBC and stream ciphers through the factories: published known answers,
// libcrypto agreement over random lengths, streaming, the objects' states,
// the key and IV checks and what each factory refuses.
#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "cipher_fixture.h"

namespace kryciphertest {
namespace {

using MakeEnc = VOKKRYEncryptionAlgorithm* (VOKKRYAlgorithmFactory::*)(const VOKKRYKey&, const VOKASNCBuffer&,
                                                                       bool) const;
using MakeDec = VOKKRYDecryptionAlgorithm* (VOKKRYAlgorithmFactory::*)(const VOKKRYKey&, const VOKASNCBuffer&,
                                                                       bool) const;

// One cipher as the factory offers it; RC4 has make operations without IV.
struct Kind {
  const char* name;
  VOKKRYKey::Algorithm algorithm;
  size_t keyLength;
  size_t ivLength;  // 0: a stream cipher
  const char* libcryptoName;
  MakeEnc enc;
  MakeDec dec;
};

const Kind kKinds[] = {
    {"DES", VOKKRYKey::ALGORITHM_DES, 8, 8, "DES-CBC", &VOKKRYAlgorithmFactory::make_DESCBCIV8_EncryptionAlgorithm,
     &VOKKRYAlgorithmFactory::make_DESCBCIV8_DecryptionAlgorithm},
    {"DES2", VOKKRYKey::ALGORITHM_DES2KEY, 16, 8, "DES-EDE-CBC",
     &VOKKRYAlgorithmFactory::make_DES2KEYEDECBCIV8_EncryptionAlgorithm,
     &VOKKRYAlgorithmFactory::make_DES2KEYEDECBCIV8_DecryptionAlgorithm},
    {"DES3", VOKKRYKey::ALGORITHM_DES3KEY, 24, 8, "DES-EDE3-CBC",
     &VOKKRYAlgorithmFactory::make_DES3KEYEDECBCIV8_EncryptionAlgorithm,
     &VOKKRYAlgorithmFactory::make_DES3KEYEDECBCIV8_DecryptionAlgorithm},
    {"RC2_40", VOKKRYKey::ALGORITHM_RC2, 5, 8, "RC2-40-CBC", &VOKKRYAlgorithmFactory::make_RC2CBCIV8_EncryptionAlgorithm,
     &VOKKRYAlgorithmFactory::make_RC2CBCIV8_DecryptionAlgorithm},
    {"RC2_64", VOKKRYKey::ALGORITHM_RC2, 8, 8, "RC2-64-CBC", &VOKKRYAlgorithmFactory::make_RC2CBCIV8_EncryptionAlgorithm,
     &VOKKRYAlgorithmFactory::make_RC2CBCIV8_DecryptionAlgorithm},
    {"RC2_128", VOKKRYKey::ALGORITHM_RC2, 16, 8, "RC2-CBC", &VOKKRYAlgorithmFactory::make_RC2CBCIV8_EncryptionAlgorithm,
     &VOKKRYAlgorithmFactory::make_RC2CBCIV8_DecryptionAlgorithm},
    {"RC4_40", VOKKRYKey::ALGORITHM_RC4, 5, 0, "RC4-40", nullptr, nullptr},
    {"RC4_128", VOKKRYKey::ALGORITHM_RC4, 16, 0, "RC4", nullptr, nullptr},
    {"AES128", VOKKRYKey::ALGORITHM_AES, 16, 16, "AES-128-CBC", &VOKKRYAlgorithmFactory::make_AESCBC_EncryptionAlgorithm,
     &VOKKRYAlgorithmFactory::make_AESCBC_DecryptionAlgorithm},
    {"AES192", VOKKRYKey::ALGORITHM_AES, 24, 16, "AES-192-CBC", &VOKKRYAlgorithmFactory::make_AESCBC_EncryptionAlgorithm,
     &VOKKRYAlgorithmFactory::make_AESCBC_DecryptionAlgorithm},
    {"AES256", VOKKRYKey::ALGORITHM_AES, 32, 16, "AES-256-CBC", &VOKKRYAlgorithmFactory::make_AESCBC_EncryptionAlgorithm,
     &VOKKRYAlgorithmFactory::make_AESCBC_DecryptionAlgorithm},
};

const Kind& kind(const std::string& name) {
  for (const Kind& k : kKinds)
    if (name == k.name) return k;
  throw std::invalid_argument(name);
}

class CipherCbc : public CipherFactories {
 protected:
  Owned<VOKKRYEncryptionAlgorithm> encryptor(const Kind& k, const Bytes& key, const Bytes& iv, bool padding,
                                             VOKKRYAlgorithmFactory* f = nullptr) {
    f = f ? f : factory.get();
    VOKKRYKey secret = secretKey(k.algorithm, key);
    if (k.enc == nullptr) return Owned<VOKKRYEncryptionAlgorithm>(f->make_RC4_EncryptionAlgorithm(secret));
    return Owned<VOKKRYEncryptionAlgorithm>((f->*k.enc)(secret, view(iv), padding));
  }
  Owned<VOKKRYDecryptionAlgorithm> decryptor(const Kind& k, const Bytes& key, const Bytes& iv, bool padding,
                                             VOKKRYAlgorithmFactory* f = nullptr) {
    f = f ? f : factory.get();
    VOKKRYKey secret = secretKey(k.algorithm, key);
    if (k.dec == nullptr) return Owned<VOKKRYDecryptionAlgorithm>(f->make_RC4_DecryptionAlgorithm(secret));
    return Owned<VOKKRYDecryptionAlgorithm>((f->*k.dec)(secret, view(iv), padding));
  }
};

// ---- Published known answers ---------------------------------------------------

struct KnownAnswer {
  const char* name;
  const char* kind;
  const char* key;
  const char* iv;
  const char* plaintext;
  const char* ciphertext;  // padding off
};

void PrintTo(const KnownAnswer& ka, std::ostream* os) { *os << ka.name; }

const KnownAnswer kKnownAnswers[] = {
    // NIST SP 800-38A, F.2.1, F.2.3 and F.2.5.
    {"SP800_38A_F21_AES128", "AES128", "2b7e151628aed2a6abf7158809cf4f3c", "000102030405060708090a0b0c0d0e0f",
     "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e5130c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17"
     "ad2b417be66c3710",
     "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b273bed6b8e3c1743b7116e69e222295163ff1caa1681fac09"
     "120eca307586e1a7"},
    {"SP800_38A_F23_AES192", "AES192", "8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b",
     "000102030405060708090a0b0c0d0e0f",
     "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e5130c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17"
     "ad2b417be66c3710",
     "4f021db243bc633d7178183a9fa071e8b4d9ada9ad7dedf4e5e738763f69145a571b242012fb7ae07fa9baac3df102e008b0e27988598881"
     "d920a9e64f5615cd"},
    {"SP800_38A_F25_AES256", "AES256", "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
     "000102030405060708090a0b0c0d0e0f",
     "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e5130c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17"
     "ad2b417be66c3710",
     "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fc"
     "da6c19078c6a9d1b"},
    // The classic DES example (a zero IV makes the first CBC block the bare
    // block cipher); triple DES with equal keys is single DES.
    {"DES_classic", "DES", "133457799bbcdff1", "0000000000000000", "0123456789abcdef", "85e813540f0ab405"},
    {"DES2_equal_keys", "DES2", "133457799bbcdff1133457799bbcdff1", "0000000000000000", "0123456789abcdef",
     "85e813540f0ab405"},
    {"DES3_equal_keys", "DES3", "133457799bbcdff1133457799bbcdff1133457799bbcdff1", "0000000000000000",
     "0123456789abcdef", "85e813540f0ab405"},
    // RFC 2268, section 5 (effective key bits equal to the key's bits).
    {"RFC2268_64bit", "RC2_64", "ffffffffffffffff", "0000000000000000", "ffffffffffffffff", "278b27e42e2f0d49"},
    {"RFC2268_128bit", "RC2_128", "88bca90e90875a7f0f79c384627bafb2", "0000000000000000", "0000000000000000",
     "2269552ab0f85ca6"},
    // RFC 6229: the key stream at offset 0 for the 40- and 128-bit keys.
    {"RFC6229_40bit", "RC4_40", "0102030405", "", "00000000000000000000000000000000",
     "b2396305f03dc027ccc3524a0a1118a8"},
    {"RFC6229_128bit", "RC4_128", "0102030405060708090a0b0c0d0e0f10", "", "00000000000000000000000000000000",
     "9ac7cc9a609d1ef7b2932899cde41b97"},
};

class CipherKnownAnswer : public CipherCbc, public ::testing::WithParamInterface<KnownAnswer> {};

TEST_P(CipherKnownAnswer, OneShotAndEverySplit) {
  const KnownAnswer& ka = GetParam();
  const Kind& k = kind(ka.kind);
  Bytes key = hex(ka.key), iv = hex(ka.iv), pt = hex(ka.plaintext), ct = hex(ka.ciphertext);
  auto e = encryptor(k, key, iv, false);
  auto d = decryptor(k, key, iv, false);
  ASSERT_TRUE(e && d);
  EXPECT_EQ(hexOf(bytesOf(e->encryptData(view(pt)))), ka.ciphertext);
  VOKBuffer back = d->decryptData(view(ct));
  EXPECT_EQ(bytesOf(back), pt);
  EXPECT_TRUE(back.isSensitiveData());
  // Every split into two Updates gives the one-shot result.
  for (size_t cut = 0; cut <= pt.size(); ++cut) {
    e->encryptDataInit();
    Bytes got = bytesOf(e->encryptDataUpdate(view(Bytes(pt.begin(), pt.begin() + static_cast<long>(cut)))));
    Bytes more = bytesOf(e->encryptDataUpdate(view(Bytes(pt.begin() + static_cast<long>(cut), pt.end()))));
    got.insert(got.end(), more.begin(), more.end());
    more = bytesOf(e->encryptDataFinal());
    got.insert(got.end(), more.begin(), more.end());
    EXPECT_EQ(got, ct) << "cut at " << cut;
    d->decryptDataInit();
    got = bytesOf(d->decryptDataUpdate(view(Bytes(ct.begin(), ct.begin() + static_cast<long>(cut)))));
    more = bytesOf(d->decryptDataUpdate(view(Bytes(ct.begin() + static_cast<long>(cut), ct.end()))));
    got.insert(got.end(), more.begin(), more.end());
    more = bytesOf(d->decryptDataFinal());
    got.insert(got.end(), more.begin(), more.end());
    EXPECT_EQ(got, pt) << "cut at " << cut;
  }
}

INSTANTIATE_TEST_SUITE_P(Published, CipherKnownAnswer, ::testing::ValuesIn(kKnownAnswers),
                         [](const ::testing::TestParamInfo<KnownAnswer>& i) { return std::string(i.param.name); });

// ---- Agreement with libcrypto ----------------------------------------------------

class CipherAgreement : public CipherCbc, public ::testing::WithParamInterface<Kind> {};

void PrintTo(const Kind& k, std::ostream* os) { *os << k.name; }

TEST_P(CipherAgreement, BothWaysOverRandomLengths) {
  const Kind& k = GetParam();
  std::mt19937 rng(static_cast<unsigned>(k.keyLength * 131 + k.ivLength));
  for (int round = 0; round < 40; ++round) {
    const bool padding = k.ivLength == 0 || round % 2 == 0;
    size_t length = rng() % 300;
    if (!padding) length -= length % k.ivLength;
    Bytes key = randomBytes(rng, k.keyLength), iv = randomBytes(rng, k.ivLength), msg = randomBytes(rng, length);
    SCOPED_TRACE(std::to_string(length) + " bytes, padding " + (padding ? "on" : "off"));
    Bytes ours = bytesOf(encryptor(k, key, iv, padding)->encryptData(view(msg)));
    Bytes back;
    ASSERT_TRUE(libcrypto.crypt(k.libcryptoName, false, key, iv, padding, ours, &back));
    EXPECT_EQ(back, msg);
    Bytes theirs;
    ASSERT_TRUE(libcrypto.crypt(k.libcryptoName, true, key, iv, padding, msg, &theirs));
    EXPECT_EQ(bytesOf(decryptor(k, key, iv, padding)->decryptData(view(theirs))), msg);
  }
}

INSTANTIATE_TEST_SUITE_P(Ciphers, CipherAgreement, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<Kind>& i) { return std::string(i.param.name); });

// ---- One object for a run of messages --------------------------------------------

// Each message of a reused object must start from the constructor's IV (the
// all-zero IV when it was made with none), never from the last ciphertext
// block of the message before.
struct Reuse {
  const char* kind;
  bool emptyIv;
};

void PrintTo(const Reuse& r, std::ostream* os) { *os << r.kind << (r.emptyIv ? "_noIv" : "_iv"); }

const Reuse kReuses[] = {
    {"DES", true},     {"DES", false},    {"DES2", true},    {"DES2", false},   {"DES3", true},
    {"DES3", false},   {"RC2_40", true},  {"RC2_64", true},  {"RC2_128", true}, {"RC2_128", false},
    {"AES128", true},  {"AES128", false}, {"AES192", true},  {"AES256", true},  {"AES256", false},
};

class CipherReuseCbc : public CipherCbc, public ::testing::WithParamInterface<Reuse> {};

TEST_P(CipherReuseCbc, ReusedObjectsEqualFreshObjectsAndLibcrypto) {
  const Reuse& r = GetParam();
  const Kind& k = kind(r.kind);
  std::mt19937 rng(static_cast<unsigned>(k.keyLength * 7 + (r.emptyIv ? 1 : 0)));
  const Bytes key = randomBytes(rng, k.keyLength);
  const Bytes iv = r.emptyIv ? Bytes() : randomBytes(rng, k.ivLength);
  for (const bool padding : {true, false}) {
    SCOPED_TRACE(padding ? "padding on" : "padding off");
    auto e = encryptor(k, key, iv, padding);
    auto d = decryptor(k, key, iv, padding);
    for (int message = 0; message < 9; ++message) {
      size_t length = 1 + rng() % 70;
      if (!padding) length += k.ivLength - length % k.ivLength;
      const Bytes msg = randomBytes(rng, length);
      SCOPED_TRACE("message " + std::to_string(message) + ", " + std::to_string(length) + " bytes");
      Bytes expected;
      ASSERT_TRUE(libcrypto.crypt(k.libcryptoName, true, key, iv, padding, msg, &expected));
      ASSERT_EQ(bytesOf(encryptor(k, key, iv, padding)->encryptData(view(msg))), expected);
      // The ways a host starts a message: the one-shot, an explicit Init and
      // streamed Updates, and an Update straight after the last Final.
      const int way = message % 3;
      const size_t cut = rng() % (length + 1);
      auto stream = [&](auto update, auto final, const Bytes& in) {
        Bytes got = bytesOf(update(Bytes(in.begin(), in.begin() + static_cast<long>(cut))));
        Bytes more = bytesOf(update(Bytes(in.begin() + static_cast<long>(cut), in.end())));
        got.insert(got.end(), more.begin(), more.end());
        more = bytesOf(final());
        got.insert(got.end(), more.begin(), more.end());
        return got;
      };
      Bytes ours;
      if (way == 0) {
        ours = bytesOf(e->encryptData(view(msg)));
      } else {
        if (way == 1) e->encryptDataInit();
        ours = stream([&](const Bytes& b) { return e->encryptDataUpdate(view(b)); },
                      [&] { return e->encryptDataFinal(); }, msg);
      }
      EXPECT_EQ(hexOf(ours), hexOf(expected));
      Bytes back;
      if (way == 0) {
        back = bytesOf(d->decryptData(view(expected)));
      } else {
        if (way == 1) d->decryptDataInit();
        back = stream([&](const Bytes& b) { return d->decryptDataUpdate(view(b)); },
                      [&] { return d->decryptDataFinal(); }, expected);
      }
      // A decryption chained from the message before is wrong in its first
      // block only.
      ASSERT_GE(back.size(), std::min(length, k.ivLength));
      EXPECT_EQ(hexOf(Bytes(back.begin(), back.begin() + static_cast<long>(std::min(length, k.ivLength)))),
                hexOf(Bytes(msg.begin(), msg.begin() + static_cast<long>(std::min(length, k.ivLength)))));
      EXPECT_EQ(back, msg);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Ciphers, CipherReuseCbc, ::testing::ValuesIn(kReuses),
                         [](const ::testing::TestParamInfo<Reuse>& i) {
                           return std::string(i.param.kind) + (i.param.emptyIv ? "_noIv" : "_iv");
                         });

// ---- States and refusals ---------------------------------------------------------

TEST_F(CipherCbc, MessagesRestartUnderTheConstructorIv) {
  const Kind& aes = kind("AES128");
  Bytes key(16, 1), iv(16, 2), msg(16, 3);
  auto e = encryptor(aes, key, iv, true);
  Bytes first = bytesOf(e->encryptData(view(msg)));
  ASSERT_EQ(first.size(), 32u);  // a whole block of padding
  // After a Final, Update starts a new message by itself.
  Bytes second = bytesOf(e->encryptDataUpdate(view(msg)));
  Bytes tail = bytesOf(e->encryptDataFinal());
  second.insert(second.end(), tail.begin(), tail.end());
  EXPECT_EQ(second, first);
  // A second Final runs the engine's Final again: with padding on and
  // nothing held, that is another padding block, not an error.
  EXPECT_EQ(e->encryptDataFinal().getLength(), 16u);
  // An empty Update returns nothing.
  e->encryptDataInit();
  EXPECT_TRUE(e->encryptDataUpdate(VOKASNCBuffer()).isEmpty());
  EXPECT_EQ(e->getKeyRecoveryBlock(), nullptr);
  EXPECT_EQ(e->getInstanceName(), "JEMKRYSymmetricEncryptionAlgorithm");
  EXPECT_TRUE(e->isKindOf("JEMKRYSymmetricEncryptionAlgorithm"));
  auto d = decryptor(aes, key, iv, true);
  EXPECT_EQ(d->getInstanceName(), "JEMKRYSymmetricDecryptionAlgorithm");
  EXPECT_EQ(bytesOf(d->decryptData(view(first))), msg);
}

TEST_F(CipherCbc, WrongPaddingFailsAtFinal) {
  const Kind& aes = kind("AES128");
  Bytes key(16, 4), iv(16, 5), msg(20, 6);
  Bytes ct = bytesOf(encryptor(aes, key, iv, true)->encryptData(view(msg)));
  ct.back() ^= 0x01;
  auto d = decryptor(aes, key, iv, true);
  d->decryptDataInit();
  d->decryptDataUpdate(view(ct));
  EXPECT_EQ(codeOf([&] { d->decryptDataFinal(); }), 572017);
  EXPECT_EQ(failureText([&] { d->decryptData(view(ct)); }), "JEM_EVP_DecryptFinal");
  // RC4 keeps the length and leaves nothing for Final.
  auto rc4 = encryptor(kind("RC4_128"), Bytes(16, 7), Bytes(), true);
  rc4->encryptDataInit();
  EXPECT_EQ(rc4->encryptDataUpdate(view(msg)).getLength(), msg.size());
  EXPECT_TRUE(rc4->encryptDataFinal().isEmpty());
}

// Short keys and IVs never reach the engine, which would read past them.
TEST_F(CipherCbc, ShortKeysAndIvsAreRefused) {
  struct Row {
    const char* kind;
    size_t keyLength;
    size_t ivLength;
    int constructCode;  // 0: constructs
    int encryptCode;
    int decryptCode;
  } rows[] = {
      {"DES", 7, 8, 572006, 0, 0},     {"DES2", 15, 8, 572006, 0, 0},   {"DES3", 23, 8, 572006, 0, 0},
      {"DES", 8, 7, 0, 572016, 572017}, {"DES3", 24, 5, 0, 572016, 572017}, {"RC2_64", 8, 7, 0, 572016, 572017},
      {"AES128", 16, 15, 0, 572016, 572017}, {"AES128", 20, 16, 572006, 0, 0}, {"RC2_64", 7, 8, 572006, 0, 0},
      {"RC4_128", 15, 0, 572006, 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.kind) + " key " + std::to_string(r.keyLength) + " iv " + std::to_string(r.ivLength));
    const Kind& k = kind(r.kind);
    Bytes key(r.keyLength, 0x11), iv(r.ivLength, 0x22), data(16, 0x33);
    if (r.constructCode != 0) {
      EXPECT_EQ(codeOf([&] { encryptor(k, key, iv, true); }), r.constructCode);
      EXPECT_EQ(codeOf([&] { decryptor(k, key, iv, true); }), r.constructCode);
      continue;
    }
    EXPECT_EQ(codeOf([&] { encryptor(k, key, iv, true)->encryptData(view(data)); }), r.encryptCode);
    EXPECT_EQ(codeOf([&] { decryptor(k, key, iv, false)->decryptData(view(data)); }), r.decryptCode);
  }
  // Longer keys and IVs stay accepted; the cipher reads what it needs.
  const Kind& des = kind("DES");
  Bytes msg(8, 9);
  EXPECT_EQ(bytesOf(encryptor(des, Bytes(10, 1), Bytes(12, 2), false)->encryptData(view(msg))),
            bytesOf(encryptor(des, Bytes(8, 1), Bytes(8, 2), false)->encryptData(view(msg))));
  EXPECT_EQ(failureText([&] { encryptor(kind("AES128"), Bytes(20, 1), Bytes(16, 0), true); }),
            "Unsupported AES key length");
  EXPECT_EQ(failureText([&] { encryptor(kind("RC2_64"), Bytes(7, 1), Bytes(8, 0), true); }),
            "Unsupported RC2 key length");
}

// ---- The factory's key checks --------------------------------------------------

// Every one of the eighteen cipher operations, as "does it give an object for
// this key".
struct Operation {
  const char* name;
  VOKKRYKey::Algorithm algorithm;
  size_t keyLength;
  std::function<bool(VOKKRYAlgorithmFactory&, const VOKKRYKey&)> makes;
};

template <typename T>
bool made(T* p) {
  Owned<T> owned(p);
  return owned != nullptr;
}

std::vector<Operation> operations() {
  using F = VOKKRYAlgorithmFactory;
  static const Bytes iv16(16, 1), nonce12(12, 1);
  std::vector<Operation> ops;
  for (const Kind& k : kKinds) {
    if (k.enc == nullptr || (std::string(k.name).rfind("RC2", 0) == 0 && k.keyLength != 8)) continue;
    if (std::string(k.name).rfind("AES", 0) == 0 && k.keyLength != 16) continue;
    MakeEnc enc = k.enc;
    MakeDec dec = k.dec;
    const size_t ivLength = k.ivLength;
    ops.push_back({k.name, k.algorithm, k.keyLength, [enc, ivLength](F& f, const VOKKRYKey& key) {
                     return made((f.*enc)(key, view(Bytes(ivLength, 1)), true));
                   }});
    ops.push_back({k.name, k.algorithm, k.keyLength, [dec, ivLength](F& f, const VOKKRYKey& key) {
                     return made((f.*dec)(key, view(Bytes(ivLength, 1)), true));
                   }});
  }
  ops.push_back({"RC4 enc", VOKKRYKey::ALGORITHM_RC4, 16,
                 [](F& f, const VOKKRYKey& key) { return made(f.make_RC4_EncryptionAlgorithm(key)); }});
  ops.push_back({"RC4 dec", VOKKRYKey::ALGORITHM_RC4, 16,
                 [](F& f, const VOKKRYKey& key) { return made(f.make_RC4_DecryptionAlgorithm(key)); }});
  ops.push_back({"GCM enc", VOKKRYKey::ALGORITHM_AES, 16, [](F& f, const VOKKRYKey& key) {
                   return made(f.make_AESGCM_EncryptionAlgorithm(key, view(iv16), true));
                 }});
  ops.push_back({"GCM dec", VOKKRYKey::ALGORITHM_AES, 16, [](F& f, const VOKKRYKey& key) {
                   return made(f.make_AESGCM_DecryptionAlgorithm(key, view(iv16), true));
                 }});
  ops.push_back({"CCM enc", VOKKRYKey::ALGORITHM_AES, 16,
                 [](F& f, const VOKKRYKey& key) { return made(f.make_AESCCM_EncryptionAlgorithm(key, 16)); }});
  ops.push_back({"CCM dec", VOKKRYKey::ALGORITHM_AES, 16,
                 [](F& f, const VOKKRYKey& key) { return made(f.make_AESCCM_DecryptionAlgorithm(key, 16)); }});
  ops.push_back({"ChaCha enc", VOKKRYKey::ALGORITHM_CHACHA20, 32, [](F& f, const VOKKRYKey& key) {
                   return made(f.make_CHACHA20POLY1305_EncryptionAlgorithm(key, view(nonce12), false));
                 }});
  ops.push_back({"ChaCha dec", VOKKRYKey::ALGORITHM_CHACHA20, 32, [](F& f, const VOKKRYKey& key) {
                   return made(f.make_CHACHA20POLY1305_DecryptionAlgorithm(key, view(nonce12), false));
                 }});
  return ops;
}

TEST_F(CipherCbc, FactoryChecksTypeAlgorithmAndFormatOnly) {
  std::vector<Operation> ops = operations();
  ASSERT_EQ(ops.size(), 18u);
  for (const Operation& op : ops) {
    SCOPED_TRACE(op.name);
    Bytes bytes(op.keyLength, 0x5a);
    EXPECT_TRUE(op.makes(*factory, secretKey(op.algorithm, bytes)));
    // Another algorithm (the three-key code for a two-key operation too),
    // another type, another format: null, without an exception.
    auto other = op.algorithm == VOKKRYKey::ALGORITHM_DES3KEY ? VOKKRYKey::ALGORITHM_DES2KEY
                                                              : VOKKRYKey::ALGORITHM_DES3KEY;
    EXPECT_FALSE(op.makes(*factory, secretKey(other, bytes)));
    EXPECT_FALSE(op.makes(*factory, VOKKRYKey(VOKKRYKey::TYPE_PRIVATE, op.algorithm, VOKKRYKey::FORMAT_RAW, view(bytes))));
    EXPECT_FALSE(op.makes(*factory, VOKKRYKey(VOKKRYKey::TYPE_SECRET, op.algorithm,
                                              VOKKRYKey::FORMAT_PUBLIC_KEY_INFO, view(bytes))));
  }
  // A 20-byte AES key: the CBC operation throws, the authenticated ones give
  // null after tracing the failure.
  VOKKRYKey aes20 = secretKey(VOKKRYKey::ALGORITHM_AES, Bytes(20, 1));
  EXPECT_EQ(codeOf([&] { made(factory->make_AESCBC_EncryptionAlgorithm(aes20, view(Bytes(16)), true)); }), 572006);
  EXPECT_EQ(factory->make_AESGCM_EncryptionAlgorithm(aes20, view(Bytes(12)), true), nullptr);
  EXPECT_EQ(factory->make_AESCCM_DecryptionAlgorithm(aes20, 16), nullptr);
  EXPECT_EQ(factory->make_CHACHA20POLY1305_EncryptionAlgorithm(
                secretKey(VOKKRYKey::ALGORITHM_CHACHA20, Bytes(16, 1)), VOKASNCBuffer(), false),
            nullptr);
}

TEST_F(CipherCbc, FipsFactoryRefusesTheLegacyCiphers) {
  std::vector<Operation> ops = operations();
  for (const Operation& op : ops) {
    SCOPED_TRACE(op.name);
    const std::string name = op.name;
    const bool refused = (name.rfind("DES", 0) == 0 && name != "DES3") || name.rfind("RC", 0) == 0 ||
                         name.rfind("ChaCha", 0) == 0;
    VOKKRYKey key = secretKey(op.algorithm, Bytes(op.keyLength, 0x5a));
    if (!refused) {
      EXPECT_TRUE(op.makes(*fips, key));
    } else if (name.rfind("ChaCha", 0) == 0) {
      EXPECT_FALSE(op.makes(*fips, key));  // caught: null
    } else {
      EXPECT_EQ(codeOf([&] { op.makes(*fips, key); }), 572006);  // propagates
    }
  }
}

}  // namespace
}  // namespace kryciphertest

namespace kryciphertest {
namespace {

// The records a host sees: bare or qualified operation names, the error line
// of a caught construction failure, and each class's own records.
TEST_F(CipherCbc, TraceRecordsOfTheOperations) {
  using providertest::TraceCapture;
  const unsigned E = VOK_TRACE_ENTRY, X = VOK_TRACE_EXIT;
  VOKKRYKey des = secretKey(VOKKRYKey::ALGORITHM_DES, Bytes(8, 1));
  VOKKRYKey aes20 = secretKey(VOKKRYKey::ALGORITHM_AES, Bytes(20, 1));
  VOKKRYKey chacha = secretKey(VOKKRYKey::ALGORITHM_CHACHA20, Bytes(32, 1));
  {
    TraceCapture trace(0x1000);
    Owned<VOKKRYEncryptionAlgorithm> e(factory->make_DESCBCIV8_EncryptionAlgorithm(des, view(Bytes(8)), true));
    EXPECT_EQ(trace.count(E, "JEMKRYAlgorithmFactory::make_DESCBCIV8_EncryptionAlgorithm"), 1u);
    EXPECT_EQ(trace.count(X, "JEMKRYSymmetricEncryptionAlgorithm::ctor"), 1u);
    // The constructor's records follow the cipher look-up and the context.
    const auto records = trace.records();
    size_t lookup = records.size(), ctor = records.size();
    for (size_t i = 0; i < records.size(); ++i) {
      if (records[i].text == "JEMKRYAPI::createCipherContext" && lookup == records.size()) lookup = i;
      if (records[i].text == "JEMKRYSymmetricEncryptionAlgorithm::ctor" && ctor == records.size()) ctor = i;
    }
    EXPECT_LT(lookup, ctor);
  }
  {
    TraceCapture trace(0x1000);
    EXPECT_EQ(factory->make_AESGCM_EncryptionAlgorithm(aes20, view(Bytes(12)), true), nullptr);
    EXPECT_EQ(trace.count(E, "make_AESGCM_EncryptionAlgorithm"), 1u);
    EXPECT_EQ(trace.count(VOK_TRACE_ERROR, "Failed to make_AESGCM_EncryptionAlgorithm."), 1u);
    EXPECT_EQ(trace.count(E, "JEMKRYAEADEncryptionAlgorithm::ctor"), 1u);
    EXPECT_EQ(trace.count(X, "JEMKRYAEADEncryptionAlgorithm::ctor"), 1u);
  }
  {
    TraceCapture trace(0x1000);
    EXPECT_EQ(factory->make_AESCCM_DecryptionAlgorithm(aes20, 16), nullptr);
    EXPECT_EQ(trace.count(VOK_TRACE_ERROR, "Failed to make_AESCCM_DecryptionAlgorithm."), 1u);
    EXPECT_EQ(trace.count(E, "make_AESCCM_DecryptionAlgorithm"), 1u);
  }
  {
    TraceCapture trace(0x1000);
    Owned<VOKKRYAEADEncryptionAlgorithm> e(
        factory->make_CHACHA20POLY1305_EncryptionAlgorithm(chacha, view(Bytes(12, 1)), false));
    Owned<VOKKRYAEADDecryptionAlgorithm> d(
        factory->make_CHACHA20POLY1305_DecryptionAlgorithm(chacha, view(Bytes(12, 1)), false));
    EXPECT_EQ(trace.count(VOK_TRACE_INFO, "iv set but ignored until encryptDataInit"), 1u);
    EXPECT_EQ(trace.count(VOK_TRACE_INFO, "iv from constructor is ignored"), 1u);
    EXPECT_EQ(trace.count(E, "make_CHACHA20POLY1305_EncryptionAlgorithm"), 1u);
  }
}

}  // namespace
}  // namespace kryciphertest
