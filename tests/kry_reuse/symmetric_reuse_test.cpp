// CBC and stream cipher objects reused over a run of messages: one-shot and
// streamed, streamed again straight after a Final, with failing messages in
// between, with a given IV and with an empty one. Every message must give
// what libcrypto gives on a fresh context and what a fresh object gives.
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "reuse_fixture.h"

namespace kryreuse {
namespace {

using MakeEncryptor = std::function<VOKKRYEncryptionAlgorithm*(const VOKKRYAlgorithmFactory&, const VOKKRYKey&,
                                                               const Bytes& iv, bool padding)>;
using MakeDecryptor = std::function<VOKKRYDecryptionAlgorithm*(const VOKKRYAlgorithmFactory&, const VOKKRYKey&,
                                                               const Bytes& iv, bool padding)>;

// block is also the length of the random IV. The three RC2 rows use the same factory methods and
// differ in key length and libcrypto name, so those two fields must be changed together.
struct Cipher {
  const char* name;
  VOKKRYKey::Algorithm algorithm;
  size_t keyLength;
  const char* libcryptoName;
  size_t block;  // 1: a stream cipher, no IV and no padding choice
  MakeEncryptor encryptor;
  MakeDecryptor decryptor;
};

template <VOKKRYEncryptionAlgorithm* (VOKKRYAlgorithmFactory::*Make)(const VOKKRYKey&, const VOKASNCBuffer&, bool)
              const>
MakeEncryptor cbcEncryptor() {
  // The factory method is a template argument, so the lambda captures nothing. The result has the
  // same signature for every cipher, which lets the tests build objects without knowing which one
  // they have.
  return [](const VOKKRYAlgorithmFactory& f, const VOKKRYKey& k, const Bytes& iv, bool padding) {
    return (f.*Make)(k, view(iv), padding);
  };
}
template <VOKKRYDecryptionAlgorithm* (VOKKRYAlgorithmFactory::*Make)(const VOKKRYKey&, const VOKASNCBuffer&, bool)
              const>
MakeDecryptor cbcDecryptor() {
  return [](const VOKKRYAlgorithmFactory& f, const VOKKRYKey& k, const Bytes& iv, bool padding) {
    return (f.*Make)(k, view(iv), padding);
  };
}

// The IV and padding arguments are accepted and ignored, so that RC4 fits the same function type
// as the CBC ciphers.
const MakeEncryptor kRc4Encryptor = [](const VOKKRYAlgorithmFactory& f, const VOKKRYKey& k, const Bytes&, bool) {
  return f.make_RC4_EncryptionAlgorithm(k);
};
const MakeDecryptor kRc4Decryptor = [](const VOKKRYAlgorithmFactory& f, const VOKKRYKey& k, const Bytes&, bool) {
  return f.make_RC4_DecryptionAlgorithm(k);
};

// Expands to two initialisers, encryptor and then decryptor, matching the order of the last two
// fields of Cipher.
#define VOK_CBC(maker) \
  cbcEncryptor<&VOKKRYAlgorithmFactory::make_##maker##_EncryptionAlgorithm>(), \
      cbcDecryptor<&VOKKRYAlgorithmFactory::make_##maker##_DecryptionAlgorithm>()

const std::vector<Cipher>& ciphers() {
  // Static because each Row keeps a pointer to an element; the vector must not be rebuilt or
  // resized once rows() has run.
  static const std::vector<Cipher> all = {
      {"DES", VOKKRYKey::ALGORITHM_DES, 8, "DES-CBC", 8, VOK_CBC(DESCBCIV8)},
      {"DES2KEY", VOKKRYKey::ALGORITHM_DES2KEY, 16, "DES-EDE-CBC", 8, VOK_CBC(DES2KEYEDECBCIV8)},
      {"DES3KEY", VOKKRYKey::ALGORITHM_DES3KEY, 24, "DES-EDE3-CBC", 8, VOK_CBC(DES3KEYEDECBCIV8)},
      {"RC2_40", VOKKRYKey::ALGORITHM_RC2, 5, "RC2-40-CBC", 8, VOK_CBC(RC2CBCIV8)},
      {"RC2_64", VOKKRYKey::ALGORITHM_RC2, 8, "RC2-64-CBC", 8, VOK_CBC(RC2CBCIV8)},
      {"RC2_128", VOKKRYKey::ALGORITHM_RC2, 16, "RC2-CBC", 8, VOK_CBC(RC2CBCIV8)},
      {"AES128", VOKKRYKey::ALGORITHM_AES, 16, "AES-128-CBC", 16, VOK_CBC(AESCBC)},
      {"AES192", VOKKRYKey::ALGORITHM_AES, 24, "AES-192-CBC", 16, VOK_CBC(AESCBC)},
      {"AES256", VOKKRYKey::ALGORITHM_AES, 32, "AES-256-CBC", 16, VOK_CBC(AESCBC)},
      {"RC4_40", VOKKRYKey::ALGORITHM_RC4, 5, "RC4-40", 1, kRc4Encryptor, kRc4Decryptor},
      {"RC4_128", VOKKRYKey::ALGORITHM_RC4, 16, "RC4", 1, kRc4Encryptor, kRc4Decryptor},
  };
  return all;
}

// One row: a cipher, the IV the factory is given and the padding flag.
struct Row {
  const Cipher* cipher;
  // When set, the fixture's iv stays empty, and that empty value goes both to the factory and to
  // libcrypto.
  bool emptyIv;
  bool padding;
  bool fips;
};

// Gives names such as AES128_EmptyIv_NoPadding_Fips. RC4 rows carry just the cipher's name, since
// their flags do not vary. Every varying flag has to appear here, because googletest requires
// unique names.
std::string rowName(const Row& r) {
  std::string n = r.cipher->name;
  if (r.cipher->block != 1) n += std::string(r.emptyIv ? "_EmptyIv" : "_Iv") + (r.padding ? "_Padding" : "_NoPadding");
  return r.fips ? n + "_Fips" : n;
}
void PrintTo(const Row& r, std::ostream* os) { *os << rowName(r); }

std::vector<Row> rows() {
  std::vector<Row> out;
  for (const Cipher& c : ciphers()) {
    if (c.block == 1) {
      // The two true flags are fillers: plan() checks the block size before padding, and the RC4
      // makers ignore both arguments.
      out.push_back({&c, true, true, false});
      continue;
    }
    // The FIPS mode keeps AES and three-key triple DES.
    const bool inFips = c.algorithm == VOKKRYKey::ALGORITHM_AES || c.algorithm == VOKKRYKey::ALGORITHM_DES3KEY;
    // Nine CBC ciphers with four IV and padding combinations give 36 rows, the four allowed in
    // FIPS mode add 16, and RC4 adds 2: 54 in all.
    for (bool fipsMode : {false, true}) {
      if (fipsMode && !inFips) continue;
      for (bool emptyIv : {false, true})
        for (bool padding : {true, false}) out.push_back({&c, emptyIv, padding, fipsMode});
    }
  }
  return out;
}

// plan is the run of messages one object goes through. Without padding a
// block cipher takes whole blocks only, and its failing messages are the
// ones that end inside a block; with padding, a failing message is one whose
// decryption finds bad padding (encryption cannot fail then).
std::vector<Message> plan(const Row& r) {
  // In all three lists kNoInit comes straight after kStreamed, because it depends on that Final
  // having left the object ready for a new message. Keep that order when adding entries.
  const size_t b = r.cipher->block;
  if (b == 1) {
    return {{Way::kOneShot, 0},   {Way::kOneShot, 1},   {Way::kStreamed, 100}, {Way::kNoInit, 37},
            {Way::kStreamed, 0},  {Way::kNoInit, 0},    {Way::kRestart, 50},   {Way::kOneShot, 255},
            {Way::kStreamed, 64}, {Way::kRestart, 0}};
  }
  // The failing lengths b + 3 and 2 * b - 1 are 11 and 15 bytes for an 8-byte block, 19 and 31 for
  // a 16-byte one. The fixed 96 is a multiple of both block sizes, as a good message must be here.
  if (!r.padding) {
    return {{Way::kOneShot, 0},      {Way::kOneShot, b},       {Way::kStreamed, 3 * b}, {Way::kNoInit, 2 * b},
            {Way::kFailing, b + 3},  {Way::kOneShot, 4 * b},   {Way::kStreamed, b},     {Way::kFailing, 2 * b - 1},
            {Way::kStreamed, 6 * b}, {Way::kNoInit, 0},        {Way::kRestart, 3 * b},  {Way::kOneShot, 96}};
  }
  // Lengths lie around the block edge: b - 1 leaves room for one byte of padding, while b needs a
  // whole extra block. The failing lengths are whole blocks, since the decryption test encrypts
  // them without padding.
  return {{Way::kOneShot, 0},      {Way::kOneShot, 1},       {Way::kStreamed, b - 1}, {Way::kNoInit, b},
          {Way::kFailing, 2 * b},  {Way::kOneShot, b + 1},   {Way::kStreamed, 3 * b}, {Way::kNoInit, 0},
          {Way::kFailing, b},      {Way::kStreamed, 100},    {Way::kRestart, b + 5},  {Way::kOneShot, 0},
          {Way::kRestart, 0},      {Way::kOneShot, 33}};
}

class SymmetricReuse : public ReuseFactories, public ::testing::WithParamInterface<Row> {
 protected:
  void SetUp() override {
    ReuseFactories::SetUp();
    const Cipher& c = *GetParam().cipher;
    // Key and IV are drawn before any message, from a generator with a fixed seed, so a failing
    // row repeats with the same data.
    key = randomBytes(rng, c.keyLength);
    if (c.block != 1 && !GetParam().emptyIv) iv = randomBytes(rng, c.block);
  }

  VOKKRYKey hostKey() const { return secretKey(GetParam().cipher->algorithm, key); }

  // The reference result, on the same key, IV and padding as the host objects. The return value
  // tells whether libcrypto succeeded, so callers assert it before reading out.
  bool expected(bool encrypt, const Bytes& in, Bytes* out) const {
    return Libcrypto::crypt(GetParam().cipher->libcryptoName, encrypt, key, iv, GetParam().padding, in, out);
  }

  std::mt19937 rng{0x5eed};
  Bytes key, iv;
};

// streamEncrypt runs |data| through Updates of random pieces and a Final.
Bytes streamEncrypt(VOKKRYEncryptionAlgorithm& e, std::mt19937& rng, const Bytes& data) {
  // Does not call Init; the caller decides, which is what lets kNoInit use it. An Update may hold
  // back an unfinished block, so each output is appended in order and Final's comes last.
  Bytes out;
  for (const Bytes& p : pieces(rng, data)) out = concat(out, bytesOf(e.encryptDataUpdate(view(p))));
  return concat(out, bytesOf(e.encryptDataFinal()));
}
// The same for decryption. A padded decryption cannot tell the last block until Final, so that
// output has to be joined on too.
Bytes streamDecrypt(VOKKRYDecryptionAlgorithm& d, std::mt19937& rng, const Bytes& data) {
  Bytes out;
  for (const Bytes& p : pieces(rng, data)) out = concat(out, bytesOf(d.decryptDataUpdate(view(p))));
  return concat(out, bytesOf(d.decryptDataFinal()));
}

TEST_P(SymmetricReuse, EncryptionObjectGivesEachMessageAsAFreshOne) {
  const Row& r = GetParam();
  // One object serves the whole run, so state left by any message can surface in the ones after
  // it.
  Owned<VOKKRYEncryptionAlgorithm> reused(r.cipher->encryptor(of(r.fips), hostKey(), iv, r.padding));
  ASSERT_TRUE(reused);
  const std::vector<Message> messages = plan(r);
  for (size_t i = 0; i < messages.size(); ++i) {
    const Message& m = messages[i];
    SCOPED_TRACE(describe(i, m));
    const Bytes plain = randomBytes(rng, m.length);
    if (m.way == Way::kFailing) {
      // The object is left untouched, and the run goes on with the next message.
      if (r.padding) continue;  // nothing makes a padded encryption fail
      // Checks the code raised for input that ends inside a block. That the failure leaves nothing
      // behind shows in the next message, which must still match libcrypto.
      EXPECT_EQ(codeOf([&] { reused->encryptData(view(plain)); }), 572016);
      continue;
    }
    Bytes got;
    if (m.way == Way::kOneShot) {
      got = bytesOf(reused->encryptData(view(plain)));
    } else {
      if (m.way == Way::kRestart) {
        // Init starts over at any time: what went before is dropped.
        reused->encryptDataInit();
        // Three blocks and one byte, 25 bytes for an 8-byte block and 49 for a 16-byte one, so the
        // object holds both chaining state and a partial block. For RC4 it is 4 bytes, which
        // advance the key stream.
        reused->encryptDataUpdate(view(randomBytes(rng, 3 * r.cipher->block + 1)));
      }
      // Also runs for kRestart, where it is the Init that has to drop the abandoned data.
      if (m.way != Way::kNoInit) reused->encryptDataInit();
      got = streamEncrypt(*reused, rng, plain);
    }
    Bytes want;
    ASSERT_TRUE(expected(true, plain, &want));
    EXPECT_EQ(hexOf(got), hexOf(want));
    Owned<VOKKRYEncryptionAlgorithm> fresh(r.cipher->encryptor(of(r.fips), hostKey(), iv, r.padding));
    ASSERT_TRUE(fresh);
    // A second comparison, against a host object with no history: if this one fails too, the fault
    // is not in the reuse.
    EXPECT_EQ(hexOf(got), hexOf(fresh->encryptData(view(plain))));
  }
}

TEST_P(SymmetricReuse, DecryptionObjectGivesEachMessageAsAFreshOne) {
  const Row& r = GetParam();
  Owned<VOKKRYDecryptionAlgorithm> reused(r.cipher->decryptor(of(r.fips), hostKey(), iv, r.padding));
  ASSERT_TRUE(reused);
  const std::vector<Message> messages = plan(r);
  for (size_t i = 0; i < messages.size(); ++i) {
    const Message& m = messages[i];
    SCOPED_TRACE(describe(i, m));
    const Bytes plain = randomBytes(rng, m.length);
    if (m.way == Way::kFailing) {
      Bytes bad;
      if (r.padding) {
        // Whole blocks whose last byte decrypts to 0: never valid padding.
        Bytes last = plain;
        // back() needs a non-empty message; plan() gives padded failing messages b or 2 * b bytes.
        last.back() = 0;
        // Padding is off here on purpose: with it on, libcrypto would append a valid padding block
        // after the zero byte and the message would decrypt well.
        ASSERT_TRUE(Libcrypto::crypt(r.cipher->libcryptoName, true, key, iv, false, last, &bad));
      } else {
        bad = plain;  // ends inside a block
      }
      // Bad padding and a partial block are expected to give the same code, which differs from the
      // one for encryption.
      EXPECT_EQ(codeOf([&] { reused->decryptData(view(bad)); }), 572017);
      continue;
    }
    Bytes sealed;
    // The ciphertext comes from libcrypto, so a mistake shared by the host's encryption and
    // decryption cannot cancel out.
    ASSERT_TRUE(expected(true, plain, &sealed));
    Bytes opened;
    if (m.way == Way::kOneShot) {
      const VOKBuffer out = reused->decryptData(view(sealed));
      // The decrypted buffer must carry the sensitive mark; this is checked on the one-shot
      // result, before it is copied into plain Bytes.
      EXPECT_TRUE(out.isSensitiveData());
      opened = bytesOf(out);
    } else {
      if (m.way == Way::kRestart) {
        reused->decryptDataInit();
        // Random bytes serve as ciphertext, because no Final follows and so their padding is not
        // judged before the next Init.
        reused->decryptDataUpdate(view(randomBytes(rng, 3 * r.cipher->block + 1)));
      }
      if (m.way != Way::kNoInit) reused->decryptDataInit();
      opened = streamDecrypt(*reused, rng, sealed);
    }
    // The original plaintext is the reference here, so no libcrypto decryption is needed.
    EXPECT_EQ(hexOf(opened), hexOf(plain));
    Owned<VOKKRYDecryptionAlgorithm> fresh(r.cipher->decryptor(of(r.fips), hostKey(), iv, r.padding));
    ASSERT_TRUE(fresh);
    EXPECT_EQ(hexOf(opened), hexOf(fresh->decryptData(view(sealed))));
  }
}

INSTANTIATE_TEST_SUITE_P(Ciphers, SymmetricReuse, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& i) { return rowName(i.param); });

}  // namespace
}  // namespace kryreuse
