// The Kyber mechanism through its class: the ML-KEM-768 vector files with
// keys in the provider's records, round trips of every parameter set, the
// length refusals and the state a failure leaves.
#include <gtest/gtest.h>

#include <string>

#include "jemkrypqcalgorithm.h"
#include "kry_pq_util.h"
#include "mlkem.h"
#include <ostream>

namespace krypqtest {
namespace {

namespace mlkem = jem::pq::mlkem;

struct KyberSet {
  const char* name;
  unsigned char mode;
  size_t publicKey, secretKey, ciphertext;  // FIPS 203, Table 3
};

// Sets print by name, never as raw bytes (their pointers included).
void PrintTo(const KyberSet& s, std::ostream* os) { *os << s.name; }

const KyberSet kOffered[] = {
    {"ML_KEM_512", 2, 800, 1632, 768},
    {"ML_KEM_768", 3, 1184, 2400, 1088},
    {"ML_KEM_1024", 4, 1568, 3168, 1568},
};

// parmsOf is the parameter-set record of |mode|.
struct parmsOf : VOKASNKyberParms {
  explicit parmsOf(unsigned mode) { EXPECT_EQ(set_value(static_cast<long>(mode)), 0); }
};

// The expanded decapsulation key of a 64-byte seed d || z, by the engine's
// deterministic key generation.
Bytes decapsulationKey(const Bytes& seed, Bytes* ek = nullptr) {
  const mlkem::Params& p = *mlkem::params_for_k(3);
  Bytes e(p.ek_bytes), dk(p.dk_bytes);
  mlkem::keygen_internal(p, seed.data(), seed.data() + 32, e.data(), dk.data());
  if (ek) *ek = e;
  return dk;
}

class KyberSets : public ::testing::TestWithParam<KyberSet> {};

// Both sides agree, the ciphertext key is the public-key record of the
// ciphertext, and the secret is a 32-byte key of type 4.
TEST_P(KyberSets, RoundTrip) {
  const KyberSet& s = GetParam();
  JEMKRYPublicKeyKyberKemAlgorithm receiver(parmsOf(s.mode));
  VOKKRYKey pub = receiver.generateKeyPair();
  Record pubRecord = readRecord(pub.getKeyBlob(), false);
  ASSERT_TRUE(pubRecord.ok);
  EXPECT_EQ(pubRecord.oid, oidText(Alg::Kyber));
  EXPECT_EQ(pubRecord.parameter, s.mode);
  EXPECT_EQ(pubRecord.key.size(), s.publicKey);
  Record privRecord = readRecord(receiver.getPrivateKey().getKeyBlob(), true);
  ASSERT_TRUE(privRecord.ok);
  EXPECT_EQ(privRecord.version, 0);
  EXPECT_EQ(privRecord.elements, 3u);
  EXPECT_EQ(privRecord.algorithmDer, pubRecord.algorithmDer);
  EXPECT_EQ(privRecord.key.size(), s.secretKey);
  EXPECT_TRUE(receiver.getPrivateKey().getKeyBlob().isSensitiveData());

  JEMKRYPublicKeyKyberKemAlgorithm sender(pub);
  VOKKRYKey ct = sender.encapsulate(pub);
  Record ctRecord = readRecord(ct.getKeyBlob(), false);
  ASSERT_TRUE(ctRecord.ok);
  EXPECT_EQ(ctRecord.key.size(), s.ciphertext);
  EXPECT_EQ(ctRecord.parameter, s.mode);
  EXPECT_EQ(sender.getPublicKey().compare(ct), 0);
  EXPECT_EQ(ct.getType(), VOKKRYKey::TYPE_PUBLIC);
  EXPECT_EQ(ct.getAlgorithm(), VOKKRYKey::ALGORITHM_KYBER);
  EXPECT_EQ(ct.getFormat(), VOKKRYKey::FORMAT_PUBLIC_KEY_INFO);
  // The ciphertext record is the one the host's own record constructor
  // makes of the same fields.
  EXPECT_EQ(ct.compare(VOKKRYKey(VOKKRYKey::TYPE_PUBLIC, VOKKRYKey::ALGORITHM_KYBER, VOKKRYKey::FORMAT_PUBLIC_KEY_INFO,
                                 view(spkiDer(Alg::Kyber, s.mode, ctRecord.key)))),
            0);
  VOKKRYKey sent = sender.sharedSecret();
  EXPECT_EQ(sent.getType(), VOKKRYKey::TYPE_KEM_SHARED_SECRET);
  EXPECT_EQ(sent.getAlgorithm(), VOKKRYKey::ALGORITHM_KYBER);
  EXPECT_EQ(sent.getFormat(), VOKKRYKey::FORMAT_RAW);
  EXPECT_EQ(sent.getKeyBlob().getLength(), 32u);
  EXPECT_TRUE(sent.getKeyBlob().isSensitiveData());

  receiver.decapsulate(ct);
  EXPECT_EQ(bytesOf(receiver.sharedSecret().getKeyBlob()), bytesOf(sent.getKeyBlob()));

  // The two-step forms, with a receiver built from its private key.
  JEMKRYPublicKeyKyberKemAlgorithm other(parmsOf(s.mode));
  VOKKRYKey secret2 = other.computeSharedSecret(pub);
  VOKKRYKey ct2 = other.getPublicKey();
  EXPECT_EQ(bytesOf(other.sharedSecret().getKeyBlob()), bytesOf(secret2.getKeyBlob()));
  JEMKRYPublicKeyKyberKemAlgorithm owner(receiver.getPrivateKey());
  EXPECT_EQ(bytesOf(owner.recoverSharedSecret(ct2).getKeyBlob()), bytesOf(secret2.getKeyBlob()));
  EXPECT_NE(bytesOf(secret2.getKeyBlob()), bytesOf(sent.getKeyBlob()));
}

INSTANTIATE_TEST_SUITE_P(Offered, KyberSets, ::testing::ValuesIn(kOffered),
                         [](const ::testing::TestParamInfo<KyberSet>& i) { return std::string(i.param.name); });

// The size rules of every mode and the engine's refusal of the modes it does
// not offer: lengths per k of FIPS 203, Table 3; modes come in triples.
TEST(KyberMechanism, ModesOutsideTheOfferedSetsAreRefusedByTheEngine) {
  for (unsigned mode = 0; mode <= 13; ++mode) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    const unsigned k = mode <= 4 ? mode : (mode - 2) % 3 + 2;
    EXPECT_EQ(Kyber::publicKeyLength(mode), 384 * k + 32);
    EXPECT_EQ(Kyber::secretKeyLength(mode), 768 * k + 96);
    EXPECT_EQ(Kyber::ciphertextLength(mode), k == 4 ? 1568u : 320 * k + 128);
    if (mode >= 2 && mode <= 4) continue;
    JEMKRYPublicKeyKyberKemAlgorithm kem{parmsOf(mode)};
    Failure f = failureOf([&] { kem.generateKeyPair(); });
    EXPECT_TRUE(f.thrown);
    EXPECT_EQ(f.code, 572010);
    EXPECT_EQ(f.function, "crypto_kem_keypair");
    EXPECT_NE(f.returnCode, 0);
    if (mode < 5) continue;
    // A well-sized ciphertext and secret key of the same k: the engine refuses
    // the mode, and the mechanism holds no secret afterwards.
    const KyberSet& same = kOffered[k - 2];
    JEMKRYPublicKeyKyberKemAlgorithm gen(parmsOf(same.mode));
    VOKKRYKey pub = gen.generateKeyPair();
    JEMKRYPublicKeyKyberKemAlgorithm bad(privateKey(Alg::Kyber, static_cast<unsigned char>(mode),
                                                    readRecord(gen.getPrivateKey().getKeyBlob(), true).key));
    Failure d = failureOf([&] { bad.decapsulate(gen.encapsulate(pub)); });
    EXPECT_EQ(d.code, 572017);
    EXPECT_EQ(d.function, "crypto_kem_dec");
    EXPECT_TRUE(d.engineDetail);
    EXPECT_EQ(bad.sharedSecret().getKeyBlob().getLength(), 0u);
    Failure e = failureOf([&] { bad.encapsulate(pub); });
    EXPECT_EQ(e.code, 572016);
    EXPECT_EQ(e.function, "crypto_kem_enc");
  }
}

// Decapsulation of ML-KEM-768 vectors with the secret key in the provider's
// record: the file's secret (the implicit rejection for modified
// ciphertexts); keys and ciphertexts of the wrong length are refused before
// the engine (no engine detail) and leave no secret.
TEST(KyberMechanism, Wycheproof768Decapsulation) {
  auto j = loadVectors("mlkem_768_test.json");
  std::string failed;
  int n = 0;
  for (const auto& g : j["testGroups"])
    for (const auto& t : g["tests"]) {
      ++n;
      const Bytes seed = field(t, "seed"), c = field(t, "c");
      const bool valid = t["result"] == "valid";
      Bytes ek;
      const Bytes dk = seed.size() == 64 ? decapsulationKey(seed, &ek) : seed;
      bool ok = false;
      try {
        JEMKRYPublicKeyKyberKemAlgorithm kem(privateKey(Alg::Kyber, 3, dk));
        // A previous secret must not survive a refused ciphertext.
        JEMKRYPublicKeyKyberKemAlgorithm sender(parmsOf(3));
        if (seed.size() == 64) kem.decapsulate(sender.encapsulate(publicKey(Alg::Kyber, 3, ek)));
        Failure f = failureOf([&] { kem.decapsulate(publicKey(Alg::Kyber, 3, c)); });
        if (valid)
          ok = !f.thrown && bytesOf(kem.sharedSecret().getKeyBlob()) == field(t, "K") &&
               (!t.contains("ek") || ek == field(t, "ek"));
        else
          ok = f.code == 572017 && !f.engineDetail && kem.sharedSecret().getKeyBlob().getLength() == 0;
      } catch (const VOKException&) {
        ok = false;
      }
      if (!ok) failed += " " + std::to_string(t["tcId"].get<int>());
    }
  EXPECT_EQ(n, 193);
  EXPECT_EQ(failed, "") << "disagreeing tcIds";
}

// Encapsulation against the ML-KEM-768 encapsulation keys of the file: valid
// keys give a ciphertext that the engine's own decapsulation is not needed
// for (the secret is checked by length), invalid ones are refused: a key of
// the wrong length before the engine, an unreduced one by the engine's
// modulus check; neither leaves a secret.
TEST(KyberMechanism, Wycheproof768Encapsulation) {
  auto j = loadVectors("mlkem_768_encaps_test.json");
  std::string failed;
  int n = 0;
  for (const auto& g : j["testGroups"])
    for (const auto& t : g["tests"]) {
      ++n;
      const Bytes ek = field(t, "ek");
      JEMKRYPublicKeyKyberKemAlgorithm kem(parmsOf(3));
      // A secret from an earlier encapsulation, which a failure must drop.
      JEMKRYPublicKeyKyberKemAlgorithm gen(parmsOf(3));
      kem.encapsulate(gen.generateKeyPair());
      Failure f = failureOf([&] { kem.encapsulate(publicKey(Alg::Kyber, 3, ek)); });
      bool ok;
      if (t["result"] == "valid") {
        ok = !f.thrown && readRecord(kem.getPublicKey().getKeyBlob(), false).key.size() == 1088 &&
             kem.sharedSecret().getKeyBlob().getLength() == 32;
      } else {
        const bool wrongLength = ek.size() != 1184;
        ok = f.code == 572016 && f.engineDetail == !wrongLength &&
             (wrongLength || f.function == "crypto_kem_enc") && kem.sharedSecret().getKeyBlob().getLength() == 0;
      }
      if (!ok) failed += " " + std::to_string(t["tcId"].get<int>());
    }
  EXPECT_EQ(n, 265);
  EXPECT_EQ(failed, "") << "disagreeing tcIds";
}

// The key constructor and the key setters: which formats they take and the
// state a refusal leaves.
TEST(KyberMechanism, KeysItAcceptsAndRefuses) {
  JEMKRYPublicKeyKyberKemAlgorithm gen(parmsOf(3));
  VOKKRYKey pub = gen.generateKeyPair();
  VOKKRYKey priv = gen.getPrivateKey();

  // A format-8 key whose blob is the public-key record.
  VOKKRYKey engineHeld(VOKKRYKey::TYPE_PUBLIC, VOKKRYKey::ALGORITHM_KYBER, VOKKRYKey::FORMAT_ENGINE,
                       pub.getKeyBlob().view());
  JEMKRYPublicKeyKyberKemAlgorithm fromBlob(engineHeld);
  VOKKRYKey ct = fromBlob.encapsulate(engineHeld);
  gen.decapsulate(ct);
  EXPECT_EQ(bytesOf(gen.sharedSecret().getKeyBlob()), bytesOf(fromBlob.sharedSecret().getKeyBlob()));

  struct Refused {
    const char* what;
    VOKKRYKey key;
    const char* message;
  };
  Bytes raw = readRecord(pub.getKeyBlob(), false).key;
  Bytes dilithiumPk;
  Bytes dilithiumSk;
  dilithiumKeyPair(2, dilithiumPk, dilithiumSk);
  const Refused refused[] = {
      {"raw format", VOKKRYKey(VOKKRYKey::TYPE_PUBLIC, VOKKRYKey::ALGORITHM_KYBER, VOKKRYKey::FORMAT_RAW, view(raw)),
       "getParam"},
      {"Dilithium public key", publicKey(Alg::Dilithium, 3, dilithiumPk), "getParam"},
      {"Dilithium private key", privateKey(Alg::Dilithium, 3, dilithiumSk), "getParam"},
      {"private key as public-key record",
       VOKKRYKey(VOKKRYKey::TYPE_PRIVATE, VOKKRYKey::ALGORITHM_KYBER, VOKKRYKey::FORMAT_PUBLIC_KEY_INFO,
                 pub.getKeyBlob().view()),
       "key type"},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.what);
    Failure f = failureOf([&] { JEMKRYPublicKeyKyberKemAlgorithm kem(r.key); });
    EXPECT_EQ(f.code, 572006);
    EXPECT_EQ(f.message, r.message);
  }

  // setPrivateKey with a public-key record changes nothing.
  JEMKRYPublicKeyKyberKemAlgorithm holder(priv);
  Failure f = failureOf([&] { holder.setPrivateKey(pub); });
  EXPECT_EQ(f.code, 572006);
  EXPECT_EQ(f.message, "key type");
  EXPECT_EQ(holder.getPrivateKey().compare(priv), 0);
  holder.decapsulate(ct);
  EXPECT_EQ(bytesOf(holder.sharedSecret().getKeyBlob()), bytesOf(gen.sharedSecret().getKeyBlob()));

  // Secret keys of the wrong length never reach the engine.
  for (size_t len : {size_t{0}, size_t{2399}, size_t{2401}, size_t{1632}}) {
    SCOPED_TRACE("secret key of " + std::to_string(len));
    JEMKRYPublicKeyKyberKemAlgorithm bad(privateKey(Alg::Kyber, 3, Bytes(len, 0x11)));
    Failure d = failureOf([&] { bad.decapsulate(ct); });
    EXPECT_EQ(d.code, 572017);
    EXPECT_FALSE(d.engineDetail);
  }
}

}  // namespace
}  // namespace krypqtest

namespace krypqtest {
namespace {

// Every way of making a post-quantum buffer marks it sensitive.
TEST(PostQuantumBuffer, EveryConstructorMarksItSensitive) {
  const Bytes bytes = {1, 2, 3};
  VOKBuffer plain(view(bytes));
  ASSERT_FALSE(plain.isSensitiveData());
  EXPECT_TRUE(kbuf().isSensitiveData());
  EXPECT_TRUE(kbuf(view(bytes)).isSensitiveData());
  kbuf copy(plain);
  EXPECT_TRUE(copy.isSensitiveData());
  EXPECT_EQ(bytesOf(copy), bytes);
  kbuf empty;
  EXPECT_EQ(bufferAt(empty, 0), nullptr);
  EXPECT_EQ(bufferAt(copy, 0), copy.getValue());
}

}  // namespace
}  // namespace krypqtest

namespace krypqtest {
namespace {

// The trace records of a round trip: the operations under their bare names,
// each primitive inside the operation that calls it.
TEST(KyberMechanism, TraceRecords) {
  voktest::TraceSession trace(0x1000, VOK_TRACE_ENTRY);
  {
    JEMKRYPublicKeyKyberKemAlgorithm receiver{parmsOf(2)};
    VOKKRYKey pub = receiver.generateKeyPair();
    JEMKRYPublicKeyKyberKemAlgorithm sender(pub);
    receiver.recoverSharedSecret(sender.encapsulate(pub));
    sender.sharedSecret();
  }
  EXPECT_EQ(textsAt(trace, VOK_TRACE_ENTRY),
            (std::vector<std::string>{"JEMKRYPublicKeyKyberKemAlgorithm(VOKASNKyberParms)", "generateKeyPair",
                                      "Kyber::gen", "JEMKRYPublicKeyKyberKemAlgorithm(VOKKRYKey)", "setPublicKey",
                                      "encapsulate", "Kyber::enc", "setPublicKey", "decapsulate", "Kyber::dec",
                                      "sharedSecret", "sharedSecret"}));
}

}  // namespace
}  // namespace krypqtest
