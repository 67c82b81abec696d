// RSA encryption and decryption objects, raw and PKCS#1 v1.5, with public and
// private keys, reused over a run of blocks: one-shot (also after Updates it
// must drop), streamed, streamed again without Init, and failing blocks in
// between. Every result is checked with libcrypto on the same key.
#include <openssl/rsa.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "pk_keys.h"

namespace kryreuse {
namespace {

constexpr size_t kModulusBytes = 256;
constexpr size_t kPkcsRoom = kModulusBytes - 11;  // RFC 8017, 7.2.1

enum class Op { kEncrypt, kDecrypt, kSign, kRecover };

// rsa runs libcrypto's RSA operation |op| with |padding| on |in|; false when
// libcrypto refuses.
bool rsa(Op op, int padding, const Bytes& in, Bytes* out) {
  EVP_PKEY_CTX* c = EVP_PKEY_CTX_new_from_pkey(nullptr, rsaKey(), nullptr);
  size_t n = kModulusBytes;
  out->assign(n, 0);
  int ok = 0;
  switch (op) {
    case Op::kEncrypt:
      ok = EVP_PKEY_encrypt_init(c) == 1 && EVP_PKEY_CTX_set_rsa_padding(c, padding) == 1 &&
           EVP_PKEY_encrypt(c, out->data(), &n, in.data(), in.size()) == 1;
      break;
    case Op::kDecrypt:
      ok = EVP_PKEY_decrypt_init(c) == 1 && EVP_PKEY_CTX_set_rsa_padding(c, padding) == 1 &&
           EVP_PKEY_decrypt(c, out->data(), &n, in.data(), in.size()) == 1;
      break;
    case Op::kSign:
      ok = EVP_PKEY_sign_init(c) == 1 && EVP_PKEY_CTX_set_rsa_padding(c, padding) == 1 &&
           EVP_PKEY_sign(c, out->data(), &n, in.data(), in.size()) == 1;
      break;
    case Op::kRecover:
      ok = EVP_PKEY_verify_recover_init(c) == 1 && EVP_PKEY_CTX_set_rsa_padding(c, padding) == 1 &&
           EVP_PKEY_verify_recover(c, out->data(), &n, in.data(), in.size()) == 1;
      break;
  }
  EVP_PKEY_CTX_free(c);
  out->resize(ok ? n : 0);
  return ok;
}

// One row: the padding and the key the object holds.
struct Row {
  const char* name;
  bool pkcs;
  bool privateKey;
  bool fips;
};
void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

const Row kRows[] = {
    {"PkcsPublic", true, false, false},     {"PkcsPrivate", true, true, false},
    {"RawPublic", false, false, false},     {"RawPrivate", false, true, false},
    {"PkcsPublic_Fips", true, false, true}, {"RawPrivate_Fips", false, true, true},
};

class RsaReuse : public ReuseFactories, public ::testing::WithParamInterface<Row> {
 protected:
  VOKKRYKey hostKey() const {
    return GetParam().privateKey ? privateKey(VOKKRYKey::ALGORITHM_RSA, derPkcs8(rsaKey()))
                                 : publicKey(VOKKRYKey::ALGORITHM_RSA, derPublic(rsaKey()));
  }
  VOKKRYEncryptionAlgorithm* encryptor() const {
    const VOKKRYAlgorithmFactory& f = of(GetParam().fips);
    return GetParam().pkcs ? f.make_RSAPKCS_EncryptionAlgorithm(hostKey()) : f.make_RSA_EncryptionAlgorithm(hostKey());
  }
  VOKKRYDecryptionAlgorithm* decryptor() const {
    const VOKKRYAlgorithmFactory& f = of(GetParam().fips);
    return GetParam().pkcs ? f.make_RSAPKCS_DecryptionAlgorithm(hostKey()) : f.make_RSA_DecryptionAlgorithm(hostKey());
  }
  int padding() const { return GetParam().pkcs ? RSA_PKCS1_PADDING : RSA_NO_PADDING; }

  // plain is a block the row's padding admits: up to the PKCS#1 room, or a
  // whole block below the modulus.
  Bytes plain(size_t length) {
    if (GetParam().pkcs) return randomBytes(rng, length);
    Bytes b = randomBytes(rng, kModulusBytes);
    b[0] = 0;
    return b;
  }

  // plan: a failing message is a streamed one whose Final fails; the next
  // one starts with Init or is a one-shot.
  std::vector<Message> plan() const {
    return {{Way::kOneShot, 0},        {Way::kStreamed, 1},       {Way::kNoInit, 100},
            {Way::kFailing, 0},        {Way::kStreamed, kPkcsRoom}, {Way::kOneShot, 17},
            {Way::kFailing, 0},        {Way::kOneShot, kPkcsRoom}, {Way::kNoInit, 0},
            {Way::kStreamed, 64}};
  }

  std::mt19937 rng{0x45a};
};

template <typename Update>
void streamInto(std::mt19937& rng, const Bytes& data, Update&& update) {
  for (const Bytes& p : pieces(rng, data)) EXPECT_EQ(update(p).getLength(), 0u);  // Update gathers only
}

TEST_P(RsaReuse, EncryptionObjectGivesEachBlockAsAFreshOne) {
  const Row& r = GetParam();
  Owned<VOKKRYEncryptionAlgorithm> reused(encryptor());
  ASSERT_TRUE(reused);
  const std::vector<Message> messages = plan();
  for (size_t i = 0; i < messages.size(); ++i) {
    const Message& m = messages[i];
    SCOPED_TRACE(describe(i, m));
    const auto update = [&](const Bytes& p) { return reused->encryptDataUpdate(view(p)); };
    if (m.way == Way::kFailing) {
      // Too long for the padding, or not below the modulus.
      const Bytes bad = r.pkcs ? randomBytes(rng, kPkcsRoom + 1) : Bytes(kModulusBytes, 0xff);
      reused->encryptDataInit();
      streamInto(rng, bad, update);
      EXPECT_EQ(codeOf([&] { reused->encryptDataFinal(); }), 572016);
      continue;
    }
    const Bytes in = plain(m.length);
    Bytes got;
    if (m.way == Way::kOneShot) {
      reused->encryptDataUpdate(view(randomBytes(rng, 30)));  // the one-shot drops it
      got = bytesOf(reused->encryptData(view(in)));
    } else {
      if (m.way == Way::kStreamed) reused->encryptDataInit();
      streamInto(rng, in, update);
      got = bytesOf(reused->encryptDataFinal());
    }
    Owned<VOKKRYEncryptionAlgorithm> fresh(encryptor());
    ASSERT_TRUE(fresh);
    const Bytes again = bytesOf(fresh->encryptData(view(in)));
    Bytes want;
    if (r.pkcs && !r.privateKey) {
      // Random padding: libcrypto's decryption gives the block back.
      ASSERT_TRUE(rsa(Op::kDecrypt, padding(), got, &want));
      EXPECT_EQ(hexOf(want), hexOf(in));
      ASSERT_TRUE(rsa(Op::kDecrypt, padding(), again, &want));
      EXPECT_EQ(hexOf(want), hexOf(in));
      continue;
    }
    // The private-key operation is libcrypto's signing primitive (raw: its
    // raw decryption); the raw public one its raw encryption.
    ASSERT_TRUE(rsa(r.privateKey ? (r.pkcs ? Op::kSign : Op::kDecrypt) : Op::kEncrypt, padding(), in, &want));
    EXPECT_EQ(hexOf(got), hexOf(want));
    EXPECT_EQ(hexOf(again), hexOf(want));
  }
}

TEST_P(RsaReuse, DecryptionObjectGivesEachBlockAsAFreshOne) {
  const Row& r = GetParam();
  Owned<VOKKRYDecryptionAlgorithm> reused(decryptor());
  ASSERT_TRUE(reused);
  const std::vector<Message> messages = plan();
  for (size_t i = 0; i < messages.size(); ++i) {
    const Message& m = messages[i];
    SCOPED_TRACE(describe(i, m));
    const auto update = [&](const Bytes& p) { return reused->decryptDataUpdate(view(p)); };
    if (m.way == Way::kFailing) {
      reused->decryptDataInit();
      streamInto(rng, Bytes(kModulusBytes, 0xff), update);  // not below the modulus
      EXPECT_EQ(codeOf([&] { reused->decryptDataFinal(); }), 572017);
      continue;
    }
    const Bytes in = plain(m.length);
    // What the other side made of the block: encryption under the public
    // key for a private-key object, the private-key operation for a public
    // one.
    Bytes sealed;
    ASSERT_TRUE(rsa(r.privateKey ? Op::kEncrypt : (r.pkcs ? Op::kSign : Op::kDecrypt), padding(), in, &sealed));
    Bytes got;
    if (m.way == Way::kOneShot) {
      reused->decryptDataUpdate(view(randomBytes(rng, 30)));  // the one-shot drops it
      const VOKBuffer out = reused->decryptData(view(sealed));
      EXPECT_TRUE(out.isSensitiveData());
      got = bytesOf(out);
    } else {
      if (m.way == Way::kStreamed) reused->decryptDataInit();
      streamInto(rng, sealed, update);
      const VOKBuffer out = reused->decryptDataFinal();
      EXPECT_TRUE(out.isSensitiveData());
      got = bytesOf(out);
    }
    EXPECT_EQ(hexOf(got), hexOf(in));
    Owned<VOKKRYDecryptionAlgorithm> fresh(decryptor());
    ASSERT_TRUE(fresh);
    EXPECT_EQ(hexOf(got), hexOf(fresh->decryptData(view(sealed))));
  }
}

INSTANTIATE_TEST_SUITE_P(Keys, RsaReuse, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace kryreuse
