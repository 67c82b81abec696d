// RSA encryption and decryption through the factory: the published PKCS#1
// v1.5 decryption vectors, agreement with libcrypto in both directions, and
// the objects' gathering of input until Final.
#include <gtest/gtest.h>
#include <openssl/rsa.h>

#include <cstring>

#include "kry_pk_util.h"
#include "vokexception.h"

namespace krypk {
namespace {

using MakeEncryption = VOKKRYEncryptionAlgorithm* (VOKKRYAlgorithmFactory::*)(const VOKKRYKey&) const;
using MakeDecryption = VOKKRYDecryptionAlgorithm* (VOKKRYAlgorithmFactory::*)(const VOKKRYKey&) const;

// One libcrypto RSA-2048 key for the whole suite, with its host forms.
struct RsaKey {
  // The owning handle; libcryptoRsa borrows the raw pointer from it, so libcrypto and the
  // factory's objects work on one key pair.
  PKey key;
  VOKKRYKey pub;
  VOKKRYKey priv;
  // The modulus length in bytes, 256 for the 2048-bit key, which is also the length of a
  // ciphertext, a signature and a raw block.
  size_t size;
};

// The lambda runs on the first call only and later calls return the same object, so both modes and
// every test share the key and may hold references or pointers into it.
const RsaKey& rsaKey() {
  static const RsaKey k = [] {
    PKey key = libcryptoKey("RSA", nullptr, 2048);
    VOKKRYKey pub = publicKey(VOKKRYKey::ALGORITHM_RSA, pktest::derPublic(key.get()));
    VOKKRYKey priv = privateKey(VOKKRYKey::ALGORITHM_RSA, pktest::derPkcs8(key.get()));
    const size_t size = static_cast<size_t>(EVP_PKEY_get_size(key.get()));
    // The DER records and the size are read through key.get() above, because the move leaves the
    // local handle empty.
    return RsaKey{std::move(key), pub, priv, size};
  }();
  return k;
}

// libcryptoRsa runs one libcrypto RSA operation with |padding| on |in|;
// empty on failure.
enum class Op { kEncrypt, kDecrypt, kSign, kVerifyRecover };
Bytes libcryptoRsa(Op op, int padding, const Bytes& in) {
  EVP_PKEY_CTX* c = EVP_PKEY_CTX_new_from_pkey(nullptr, rsaKey().key.get(), nullptr);
  // No RSA result is longer than the modulus, so one buffer serves all four operations. EVP takes
  // n as the capacity and sets it to the length written: decrypting a padded 7-byte message gives
  // n = 7, and the resize at the end cuts the buffer to that.
  Bytes out(rsaKey().size);
  size_t n = out.size();
  int ok = 0;
  switch (op) {
    case Op::kEncrypt:
      // The chain stops at the first step that fails. Init has to come first, since the padding is
      // a setting of the operation that init selects.
      ok = EVP_PKEY_encrypt_init(c) == 1 && EVP_PKEY_CTX_set_rsa_padding(c, padding) == 1 &&
           EVP_PKEY_encrypt(c, out.data(), &n, in.data(), in.size()) == 1;
      break;
    case Op::kDecrypt:
      ok = EVP_PKEY_decrypt_init(c) == 1 && EVP_PKEY_CTX_set_rsa_padding(c, padding) == 1 &&
           EVP_PKEY_decrypt(c, out.data(), &n, in.data(), in.size()) == 1;
      break;
    case Op::kSign:
      // With no digest set, libcrypto pads the input itself and adds no digest identifier. That
      // makes this the plain private-key operation, comparable with an encryption object that was
      // given a private key.
      ok = EVP_PKEY_sign_init(c) == 1 && EVP_PKEY_CTX_set_rsa_padding(c, padding) == 1 &&
           EVP_PKEY_sign(c, out.data(), &n, in.data(), in.size()) == 1;
      break;
    case Op::kVerifyRecover:
      // Recovery returns the block that was signed instead of a yes or no, so the callers can
      // compare it with the input.
      ok = EVP_PKEY_verify_recover_init(c) == 1 && EVP_PKEY_CTX_set_rsa_padding(c, padding) == 1 &&
           EVP_PKEY_verify_recover(c, out.data(), &n, in.data(), in.size()) == 1;
      break;
  }
  EVP_PKEY_CTX_free(c);
  if (!ok) return {};
  out.resize(n);
  return out;
}

// A block of the modulus length whose value lies below the modulus.
Bytes rawBlock() {
  Bytes b(rsaKey().size);
  // Values are taken modulo 256: index 1 gives 48 and index 7 gives 270 - 256 = 14. The pattern is
  // fixed, so separate calls return equal blocks and tests may compare against a new call.
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<unsigned char>(i * 37 + 11);
  // A zero top byte keeps the value below 2^2040, while a 2048-bit modulus is at least 2^2047. Raw
  // RSA refuses a value that is not below the modulus.
  b[0] = 0x00;
  return b;
}

class RsaThroughFactory : public ModeTest {
 protected:
  // Calls the maker through its member pointer on the fixture's factory and takes ownership of the
  // result. The check is EXPECT because ASSERT cannot be used in a function that returns a value;
  // a null result is recorded as a failure and still handed back.
  Owned<VOKKRYEncryptionAlgorithm> encryption(MakeEncryption make, const VOKKRYKey& key) {
    Owned<VOKKRYEncryptionAlgorithm> e(((*f).*make)(key));
    EXPECT_NE(e, nullptr);
    return e;
  }
  Owned<VOKKRYDecryptionAlgorithm> decryption(MakeDecryption make, const VOKKRYKey& key) {
    Owned<VOKKRYDecryptionAlgorithm> d(((*f).*make)(key));
    EXPECT_NE(d, nullptr);
    return d;
  }
};

// The Wycheproof PKCS#1 v1.5 decryption table. Every invalid ciphertext must
// fail exactly alike: code, message, engine function, return code and text.
TEST_P(RsaThroughFactory, WycheproofPkcs1Decryption) {
  const nlohmann::json doc = pktest::loadVectors("rsa_pkcs1_2048_test.json");
  Disagreements disagree;
  bool haveFailure = false;
  // The first refusal becomes the reference for all later ones, across groups and therefore across
  // keys.
  Thrown first;
  size_t cases = 0;
  for (const auto& group : doc["testGroups"]) {
    const VOKKRYKey key = privateKey(VOKKRYKey::ALGORITHM_RSA, hex(group["privateKeyPkcs8"].get<std::string>()));
    // One object serves all vectors of its group, so a refused ciphertext must not disturb the
    // decryption that follows it.
    Owned<VOKKRYDecryptionAlgorithm> d = decryption(&VOKKRYAlgorithmFactory::make_RSAPKCS_DecryptionAlgorithm, key);
    ASSERT_NE(d, nullptr);
    for (const auto& t : group["tests"]) {
      ++cases;
      const int tcId = t["tcId"].get<int>();
      const Bytes ct = hex(t["ct"].get<std::string>());
      const Bytes msg = hex(t["msg"].get<std::string>());
      const bool valid = t["result"].get<std::string>() == "valid";
      Bytes got;
      // When decryptData throws, got stays empty and the details land in thrown, so one bad vector
      // does not end the loop.
      const Thrown thrown = thrownBy([&] { got = toBytes(d->decryptData(view(ct))); });
      if (valid) {
        if (thrown.thrown) disagree.add(tcId, "refused: " + thrown.message);
        else if (got != msg) disagree.add(tcId, "wrong plaintext");
        continue;
      }
      if (!thrown.thrown) {
        disagree.add(tcId, "accepted");
        continue;
      }
      // Only the code has a fixed expected value; the other details are held equal to the first
      // refusal's. There is no continue here, so one vector can be listed for both reasons.
      if (thrown.code != 572017) disagree.add(tcId, "code " + std::to_string(thrown.code));
      if (!haveFailure) {
        first = thrown;
        haveFailure = true;
      } else if (thrown.message != first.message || thrown.function != first.function ||
                 thrown.returnCode != first.returnCode || thrown.engineText != first.engineText) {
        disagree.add(tcId, "failure differs from the others: " + thrown.message);
      }
    }
  }
  // Without a floor on the count, a table that yielded no cases would pass, since nothing would
  // have disagreed.
  EXPECT_GT(cases, 60u);
  EXPECT_TRUE(haveFailure);
  disagree.expectNone("rsa_pkcs1_2048_test.json");
}

// What the factory's objects make, libcrypto undoes, and the reverse.
TEST_P(RsaThroughFactory, AgreesWithLibcrypto) {
  const RsaKey& k = rsaKey();
  const Bytes message = {'a', 't', ' ', 'd', 'a', 'w', 'n'};
  struct Case {
    const char* name;
    bool pkcs;
    Bytes input;
  };
  // The padded case takes a short message, the raw case a full 256-byte block, because raw RSA
  // does no padding of its own.
  const Case cases[] = {{"pkcs1", true, message}, {"raw", false, rawBlock()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int padding = c.pkcs ? RSA_PKCS1_PADDING : RSA_NO_PADDING;
    const MakeEncryption makeE = c.pkcs ? &VOKKRYAlgorithmFactory::make_RSAPKCS_EncryptionAlgorithm
                                        : &VOKKRYAlgorithmFactory::make_RSA_EncryptionAlgorithm;
    const MakeDecryption makeD = c.pkcs ? &VOKKRYAlgorithmFactory::make_RSAPKCS_DecryptionAlgorithm
                                        : &VOKKRYAlgorithmFactory::make_RSA_DecryptionAlgorithm;
    // Public-key encryption here, private-key decryption in libcrypto.
    const VOKBuffer ct = encryption(makeE, k.pub)->encryptData(view(c.input));
    EXPECT_EQ(ct.getLength(), k.size);
    // The sensitive mark follows the operation and not the key: both encryption results below are
    // unmarked and both decryption results are marked, whether the key is public or private.
    EXPECT_FALSE(ct.isSensitiveData());
    // The comparison is made after decryption because public-key PKCS#1 v1.5 padding is random:
    // two encryptions of one message differ.
    EXPECT_EQ(libcryptoRsa(Op::kDecrypt, padding, toBytes(ct)), c.input);
    // Public-key encryption in libcrypto, private-key decryption here.
    const VOKBuffer pt = decryption(makeD, k.priv)->decryptData(view(libcryptoRsa(Op::kEncrypt, padding, c.input)));
    EXPECT_EQ(toBytes(pt), c.input);
    EXPECT_TRUE(pt.isSensitiveData());
    // The private-key operation here, recovered by libcrypto's public key.
    const VOKBuffer sig = encryption(makeE, k.priv)->encryptData(view(c.input));
    EXPECT_FALSE(sig.isSensitiveData());
    EXPECT_EQ(libcryptoRsa(Op::kVerifyRecover, padding, toBytes(sig)), c.input);
    // The private-key operation in libcrypto, undone here with the public key.
    const VOKBuffer back = decryption(makeD, k.pub)->decryptData(view(libcryptoRsa(Op::kSign, padding, c.input)));
    EXPECT_EQ(toBytes(back), c.input);
    EXPECT_TRUE(back.isSensitiveData());
  }
}

// PKCS#1 v1.5 allows a message of no bytes: in a 256-byte block the three fixed bytes leave 253
// bytes of padding.
TEST_P(RsaThroughFactory, EmptyMessageRoundTrips) {
  const VOKBuffer ct = encryption(&VOKKRYAlgorithmFactory::make_RSAPKCS_EncryptionAlgorithm, rsaKey().pub)
                           ->encryptData(VOKASNCBuffer());
  EXPECT_EQ(libcryptoRsa(Op::kDecrypt, RSA_PKCS1_PADDING, toBytes(ct)), Bytes());
  const VOKBuffer pt = decryption(&VOKKRYAlgorithmFactory::make_RSAPKCS_DecryptionAlgorithm, rsaKey().priv)
                           ->decryptData(view(toBytes(ct)));
  EXPECT_EQ(pt.getLength(), 0u);
}

// Update only gathers; Final operates on everything gathered since Init.
TEST_P(RsaThroughFactory, UpdateGathersFinalOperates) {
  const RsaKey& k = rsaKey();
  const Bytes block = rawBlock();
  const Bytes head(block.begin(), block.begin() + 100);
  const Bytes tail(block.begin() + 100, block.end());

  Owned<VOKKRYEncryptionAlgorithm> e = encryption(&VOKKRYAlgorithmFactory::make_RSA_EncryptionAlgorithm, k.pub);
  // Raw RSA is deterministic, so the one-shot result can serve as the exact expected value for the
  // streamed one.
  const Bytes oneShot = toBytes(e->encryptData(view(block)));
  e->encryptDataInit();
  EXPECT_EQ(e->encryptDataUpdate(view(head)).getLength(), 0u);
  EXPECT_EQ(e->encryptDataUpdate(view(tail)).getLength(), 0u);
  EXPECT_EQ(toBytes(e->encryptDataFinal()), oneShot);
  EXPECT_EQ(e->getKeyRecoveryBlock(), nullptr);

  Owned<VOKKRYDecryptionAlgorithm> d = decryption(&VOKKRYAlgorithmFactory::make_RSA_DecryptionAlgorithm, k.priv);
  // The split at 7 bytes falls on no special boundary; only the joined 256 bytes form a valid
  // input.
  const Bytes ctHead(oneShot.begin(), oneShot.begin() + 7);
  const Bytes ctTail(oneShot.begin() + 7, oneShot.end());
  d->decryptDataInit();
  EXPECT_EQ(d->decryptDataUpdate(view(ctHead)).getLength(), 0u);
  EXPECT_EQ(d->decryptDataUpdate(view(ctTail)).getLength(), 0u);
  const VOKBuffer final = d->decryptDataFinal();
  EXPECT_EQ(toBytes(final), block);
  EXPECT_TRUE(final.isSensitiveData());

  // A one-shot call drops what Updates gathered, and so does Init.
  d->decryptDataUpdate(view(ctHead));
  // Had the 7 gathered bytes survived, the engine would get 263 bytes instead of 256 and the
  // result could not be the block.
  EXPECT_EQ(toBytes(d->decryptData(view(oneShot))), block);
  d->decryptDataUpdate(view(ctHead));
  d->decryptDataInit();
  d->decryptDataUpdate(view(oneShot));
  EXPECT_EQ(toBytes(d->decryptDataFinal()), block);
}

// A failed Final keeps the gathered input: a second Final fails on the same
// bytes, and Init clears them. Nothing gathered goes to the engine as empty
// input, which it refuses for raw public-key encryption.
TEST_P(RsaThroughFactory, FailedFinalKeepsInput) {
  const RsaKey& k = rsaKey();
  Owned<VOKKRYDecryptionAlgorithm> d = decryption(&VOKKRYAlgorithmFactory::make_RSA_DecryptionAlgorithm, k.priv);
  // At 257 bytes this is one more than the modulus length, so the raw operation fails whatever the
  // bytes are.
  const Bytes tooLong(k.size + 1, 0x01);
  d->decryptDataUpdate(view(tooLong));
  const Thrown a = thrownBy([&] { d->decryptDataFinal(); });
  const Thrown b = thrownBy([&] { d->decryptDataFinal(); });
  EXPECT_TRUE(a.thrown && b.thrown);
  EXPECT_EQ(a.code, 572017);
  EXPECT_EQ(b.code, a.code);
  EXPECT_EQ(b.function, a.function);
  d->decryptDataInit();
  // No Init preceded the first Update on this object, but it is needed here: the 257 failed bytes
  // would otherwise stand before these 256.
  d->decryptDataUpdate(view(libcryptoRsa(Op::kEncrypt, RSA_NO_PADDING, rawBlock())));
  EXPECT_EQ(toBytes(d->decryptDataFinal()), rawBlock());

  Owned<VOKKRYEncryptionAlgorithm> e = encryption(&VOKKRYAlgorithmFactory::make_RSA_EncryptionAlgorithm, k.pub);
  EXPECT_EQ(thrownBy([&] { e->encryptDataFinal(); }).code, 572016);
  // PKCS#1 v1.5 has no room for a message as long as the modulus.
  Owned<VOKKRYEncryptionAlgorithm> p = encryption(&VOKKRYAlgorithmFactory::make_RSAPKCS_EncryptionAlgorithm, k.pub);
  // The padding takes at least 11 bytes, so the limit is 256 - 11 = 245 bytes and this 256-byte
  // block exceeds it.
  const Thrown tooBig = thrownBy([&] { p->encryptData(view(rawBlock())); });
  EXPECT_EQ(tooBig.code, 572016);
  EXPECT_EQ(tooBig.function, "JEM_EVP_PKEY_encrypt");
}

// One RSA object used for a run of messages: input gathered before a
// successful Final is gone afterwards, so each later message, streamed or
// one-shot, gives what a fresh object gives and what libcrypto gives, and a
// Final with nothing gathered since behaves as a fresh object's Final.
TEST_P(RsaThroughFactory, SuccessfulFinalLeavesNothingGathered) {
  const RsaKey& k = rsaKey();
  const Bytes block1 = rawBlock();
  Bytes block2 = rawBlock();
  // Byte 1 changes from 0x30 to 0x6a; the zero in byte 0 stays, so this block too lies below the
  // modulus.
  block2[1] ^= 0x5a;
  const Bytes short1 = {'f', 'i', 'r', 's', 't'};
  const Bytes short2 = {'s', 'e', 'c', 'o', 'n', 'd', '!'};
  struct Case {
    const char* what;
    // Chooses which maker is used; the other one is null in the table.
    bool encryption;
    MakeEncryption makeEncryption;
    MakeDecryption makeDecryption;
    const VOKKRYKey* key;
    Bytes in1, in2;  // what goes into the object
    Bytes out1, out2;  // what must come out
  };
  // Only reorders the arguments. It also runs the private-key operation when given kSign.
  auto enc = [](Op op, int padding, const Bytes& in) { return libcryptoRsa(op, padding, in); };
  // Each case has exactly one right output. Public-key PKCS#1 v1.5 encryption is not in the table,
  // because its random padding gives no fixed value to compare; the private-key form pads with
  // constant bytes and can be listed.
  const Case cases[] = {
      {"raw, public key", true, &VOKKRYAlgorithmFactory::make_RSA_EncryptionAlgorithm, nullptr, &k.pub, block1,
       block2, enc(Op::kEncrypt, RSA_NO_PADDING, block1), enc(Op::kEncrypt, RSA_NO_PADDING, block2)},
      {"raw, private key", true, &VOKKRYAlgorithmFactory::make_RSA_EncryptionAlgorithm, nullptr, &k.priv, block1,
       block2, enc(Op::kSign, RSA_NO_PADDING, block1), enc(Op::kSign, RSA_NO_PADDING, block2)},
      {"PKCS#1 v1.5, private key", true, &VOKKRYAlgorithmFactory::make_RSAPKCS_EncryptionAlgorithm, nullptr,
       &k.priv, short1, short2, enc(Op::kSign, RSA_PKCS1_PADDING, short1),
       enc(Op::kSign, RSA_PKCS1_PADDING, short2)},
      {"raw decryption, private key", false, nullptr, &VOKKRYAlgorithmFactory::make_RSA_DecryptionAlgorithm, &k.priv,
       enc(Op::kEncrypt, RSA_NO_PADDING, block1), enc(Op::kEncrypt, RSA_NO_PADDING, block2), block1, block2},
      {"raw decryption, public key", false, nullptr, &VOKKRYAlgorithmFactory::make_RSA_DecryptionAlgorithm, &k.pub,
       enc(Op::kSign, RSA_NO_PADDING, block1), enc(Op::kSign, RSA_NO_PADDING, block2), block1, block2},
      {"PKCS#1 v1.5 decryption, private key", false, nullptr,
       &VOKKRYAlgorithmFactory::make_RSAPKCS_DecryptionAlgorithm, &k.priv, enc(Op::kEncrypt, RSA_PKCS1_PADDING, short1),
       enc(Op::kEncrypt, RSA_PKCS1_PADDING, short2), short1, short2},
      {"PKCS#1 v1.5 decryption, public key", false, nullptr,
       &VOKKRYAlgorithmFactory::make_RSAPKCS_DecryptionAlgorithm, &k.pub, enc(Op::kSign, RSA_PKCS1_PADDING, short1),
       enc(Op::kSign, RSA_PKCS1_PADDING, short2), short1, short2},
  };
  // The object's three ways in, the same for both interfaces.
  struct Object {
    // make sets one of the two pointers, and the methods below choose the interface by testing e.
    Owned<VOKKRYEncryptionAlgorithm> e;
    Owned<VOKKRYDecryptionAlgorithm> d;
    void update(const Bytes& in) {
      if (e) e->encryptDataUpdate(view(in));
      else d->decryptDataUpdate(view(in));
    }
    Bytes final() { return toBytes(e ? e->encryptDataFinal() : d->decryptDataFinal()); }
    Bytes oneShot(const Bytes& in) { return toBytes(e ? e->encryptData(view(in)) : d->decryptData(view(in))); }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // libcryptoRsa reports failure as an empty result, so this stops the test before a failed
    // reference value is used as input or as expected output.
    ASSERT_FALSE(c.in1.empty() || c.in2.empty() || c.out1.empty() || c.out2.empty());
    auto make = [&] {
      Object o;
      if (c.encryption) o.e = encryption(c.makeEncryption, *c.key);
      else o.d = decryption(c.makeDecryption, *c.key);
      return o;
    };
    // Init is never called on this object, so only a successful Final can separate one message
    // from the next.
    Object kept = make();
    kept.update(c.in1);
    EXPECT_EQ(kept.final(), c.out1);
    // If in1 were still held, the raw cases would now operate on 512 bytes and fail.
    kept.update(c.in2);
    EXPECT_EQ(kept.final(), c.out2);

    kept.update(c.in1);
    EXPECT_EQ(kept.final(), c.out1);
    const Bytes second = kept.oneShot(c.in2);
    // Comparing with a new object as well as with libcrypto shows that earlier use leaves no trace
    // in a one-shot call.
    EXPECT_EQ(second, make().oneShot(c.in2));
    EXPECT_EQ(second, c.out2);

    kept.update(c.in2);
    EXPECT_EQ(kept.final(), c.out2);
    Bytes keptOut, freshOut;
    Object fresh = make();
    // Whether an empty Final throws depends on the case, so no outcome is fixed here. The kept
    // object has only to match the fresh one; if both throw, both outputs stay empty and compare
    // equal.
    const Thrown keptEmpty = thrownBy([&] { keptOut = kept.final(); });
    const Thrown freshEmpty = thrownBy([&] { freshOut = fresh.final(); });
    EXPECT_EQ(keptEmpty.thrown, freshEmpty.thrown);
    EXPECT_EQ(keptEmpty.code, freshEmpty.code);
    EXPECT_EQ(keptEmpty.function, freshEmpty.function);
    EXPECT_EQ(keptOut, freshOut);
  }
}

TEST_P(RsaThroughFactory, ClassIdentity) {
  Owned<VOKKRYEncryptionAlgorithm> e = encryption(&VOKKRYAlgorithmFactory::make_RSA_EncryptionAlgorithm, rsaKey().pub);
  Owned<VOKKRYDecryptionAlgorithm> d = decryption(&VOKKRYAlgorithmFactory::make_RSA_DecryptionAlgorithm, rsaKey().priv);
  EXPECT_EQ(e->getInstanceName().str(), "JEMKRYAsymmetricEncryptionAlgorithm");
  EXPECT_EQ(d->getInstanceName().str(), "JEMKRYAsymmetricDecryptionAlgorithm");
  EXPECT_TRUE(e->isKindOf(VOKString("JEMKRYAsymmetricEncryptionAlgorithm")));
  EXPECT_TRUE(e->isKindOf(VOKKRYEncryptionAlgorithm::getClassName()));
  // An object answers to its own class name and its interface's, but not to the name of the
  // decryption counterpart.
  EXPECT_FALSE(e->isKindOf(VOKString("JEMKRYAsymmetricDecryptionAlgorithm")));
  EXPECT_TRUE(d->isKindOf(VOKKRYDecryptionAlgorithm::getClassName()));
}

// Bool() supplies false and true, so each test above runs once per mode, with modeName giving the
// suffixes Standard and Fips.
INSTANTIATE_TEST_SUITE_P(Modes, RsaThroughFactory, ::testing::Bool(), modeName);

}  // namespace
}  // namespace krypk
