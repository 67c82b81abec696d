// bench_kry_pq: ML-KEM-768 and ML-DSA-65 through the objects of a loaded
// provider's factory against the engine's post-quantum table called
// directly on the same keys. The signature pair does the same work on both
// sides: a SHA-256 pre-hash (libcrypto's, digest fetched once and context
// reused, on the table's side) and the engine's signing of the digest.
// Prints the ratios of the medians after the runs; a ratio is never a pass or
// fail (target: within 1.05).
#include "bench_ratio.h"

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <openssl/evp.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "asnkeyinfo.h"
#include "jem.h"
#include "vok_test_bytes.h"
#include "vokkry.h"
#include "vokkryattachinfo.h"
#include "voklibrarymanager.h"

namespace {

using Bytes = std::vector<unsigned char>;

// This number is used twice: as the mode argument of the table calls and as the INTEGER in the key
// records given to the provider. Both uses must agree for the two sides to run the same parameter
// set.
constexpr long kKyberMode = 3;      // ML-KEM-768
constexpr int kDilithiumMode = 3;   // ML-DSA-65
// The length affects only the SHA-256 step; what gets signed is the 32-byte digest.
constexpr size_t kMessage = 1024;

// The engine hands out its functions as an array of untyped pointers, indexed by the JEM_PQ
// constants.
void* const* table() { return static_cast<void* const*>(vok_exp_init()); }
template <typename Fn>
Fn tableEntry(int index) {
  // The cast is unchecked: the caller must name the function type that belongs to the index, or
  // the call goes through a wrong signature.
  return reinterpret_cast<Fn>(table()[index]);
}

// The provider's records of a raw key (parameter-set INTEGER under the
// key type's identifier).
Bytes record(bool isPrivate, unsigned char algorithm, unsigned char mode, const Bytes& key) {
  using voktest::derElement;
  // Only the last octet varies. The fixture passes 2 for Kyber keys and 1 for Dilithium keys.
  const Bytes oid = derElement(0x06, {0x2b, 0x06, 0x01, 0x04, 0x01, 0x81, 0xfd, 0x59, 0x01, 0x02, 0x01, 0x01, algorithm});
  Bytes alg = oid;
  const Bytes param = derElement(0x02, {mode});
  alg.insert(alg.end(), param.begin(), param.end());
  alg = derElement(0x30, alg);
  Bytes body;
  // A private record opens with a version INTEGER of 0, as PKCS#8 requires; a public record starts
  // directly with the algorithm identifier.
  if (isPrivate) body = derElement(0x02, {0x00});
  body.insert(body.end(), alg.begin(), alg.end());
  // The raw key goes into an OCTET STRING when private and a BIT STRING when public. A BIT STRING
  // begins with its count of unused bits, hence the extra zero octet before the key.
  Bytes wrapped = isPrivate ? derElement(0x04, key) : derElement(0x03, [&] {
    Bytes b = {0x00};
    b.insert(b.end(), key.begin(), key.end());
    return b;
  }());
  body.insert(body.end(), wrapped.begin(), wrapped.end());
  return derElement(0x30, body);
}

// Type, format and record layout all follow from isPrivate, so they cannot disagree. The algorithm
// and oidArc are separate arguments, and the caller must choose them for the same key type.
VOKKRYKey keyOf(bool isPrivate, VOKKRYKey::Algorithm a, unsigned char oidArc, unsigned char mode, const Bytes& raw) {
  const Bytes der = record(isPrivate, oidArc, mode, raw);
  return VOKKRYKey(isPrivate ? VOKKRYKey::TYPE_PRIVATE : VOKKRYKey::TYPE_PUBLIC, a,
                   isPrivate ? VOKKRYKey::FORMAT_PRIVATE_KEY_INFO : VOKKRYKey::FORMAT_PUBLIC_KEY_INFO,
                   VOKASNCBuffer(der.data(), static_cast<unsigned>(der.size())));
}

// Holds one raw key pair per algorithm, made by the engine's table. The table benchmarks use the
// raw bytes and the provider benchmarks the same bytes wrapped by keyOf, so a ratio compares equal
// work on equal keys.
struct Fixture {
  void* library = nullptr;
  std::unique_ptr<VOKKRYAlgorithmFactory> factory;
  // These are the fixed ML-KEM-768 sizes, 1184 bytes public and 2400 private. The Dilithium
  // buffers are sized from the table instead.
  Bytes kyberPk = Bytes(1184), kyberSk = Bytes(2400);
  Bytes dilithiumPk, dilithiumSk;
  Bytes message = Bytes(kMessage, 0x5a);

  Fixture() {
    library = dlopen((std::string(VOK_LIB_DIR) + "/libvok8kjem_64.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    VOKLibraryEntry entry = library ? VOKLibraryManager::getLibEntry(VOKString("vok8kjem")) : nullptr;
    // On this path the factory stays null, which mechanism() and DilithiumObjects test before
    // using it.
    if (entry == nullptr) return;
    VOKKRYAttachInfo::JEM standard(false, false, false, 0, 0, 0, false, nullptr, nullptr, false, false);
    factory.reset(static_cast<VOKKRYAlgorithmFactory*>(entry(&standard)));
    tableEntry<JEM_PQ_kem_keypair_fn>(JEM_PQ_CRYPTO_KEM_KEYPAIR)(kyberPk.data(), kyberSk.data(), kKyberMode);
    // The lengths must be asked for and the buffers resized before the key pair call, which writes
    // straight into them.
    dilithiumPk.resize(tableEntry<JEM_PQ_length_fn>(JEM_PQ_DILITHIUM_PK_LENGTH)(kDilithiumMode));
    dilithiumSk.resize(tableEntry<JEM_PQ_length_fn>(JEM_PQ_DILITHIUM_SK_LENGTH)(kDilithiumMode));
    tableEntry<JEM_PQ_sign_keypair_fn>(JEM_PQ_CRYPTO_SIGN_KEYPAIR)(dilithiumPk.data(), dilithiumSk.data(), kDilithiumMode);
  }
  // This and the next three wrap the key anew on each call. The benchmarks call them ahead of
  // their loops, so the encoding is not measured.
  VOKKRYKey kyberPublic() const { return keyOf(false, VOKKRYKey::ALGORITHM_KYBER, 2, kKyberMode, kyberPk); }
  VOKKRYKey kyberPrivate() const { return keyOf(true, VOKKRYKey::ALGORITHM_KYBER, 2, kKyberMode, kyberSk); }
  VOKKRYKey dilithiumPublic() const { return keyOf(false, VOKKRYKey::ALGORITHM_DILITHIUM, 1, kDilithiumMode, dilithiumPk); }
  VOKKRYKey dilithiumPrivate() const { return keyOf(true, VOKKRYKey::ALGORITHM_DILITHIUM, 1, kDilithiumMode, dilithiumSk); }
  // The provider's signing and verifying loops call this in each iteration, so making the view
  // counts towards the provider's time.
  VOKASNCBuffer messageView() const { return VOKASNCBuffer(message.data(), static_cast<unsigned>(message.size())); }
};

// Built on first use and shared by the benchmarks, so they all run on the same keys and message.
Fixture& fixture() {
  static Fixture f;
  return f;
}

// Carries the mode to the factory as the parameter object it expects, so the mechanism and the
// keys name the same parameter set.
struct KyberParms : VOKASNKyberParms {
  KyberParms() { set_value(kKyberMode); }
};

// The mechanism of the factory, or null (the benchmark then reports the
// error and measures nothing).
std::unique_ptr<VOKKRYPublicKeyKemAlgorithm> mechanism(benchmark::State& state) {
  // Each caller gets a mechanism of its own, so the private key and shared secret held in one do
  // not reach another benchmark.
  Fixture& f = fixture();
  std::unique_ptr<VOKKRYPublicKeyKemAlgorithm> kem;
  if (f.factory) kem.reset(f.factory->make_Kyber_KemAlgorithm(KyberParms()));
  if (!kem) state.SkipWithError("the factory gives no Kyber mechanism");
  return kem;
}

// ---- ML-KEM-768 ------------------------------------------------------------------------

void BM_ProviderKyberEncapsulate(benchmark::State& state) {
  auto kem = mechanism(state);
  if (!kem) return;
  const VOKKRYKey peer = fixture().kyberPublic();
  // An ML-KEM shared secret is 32 bytes. No value can be checked on this side alone, as
  // encapsulation is randomised; the decapsulation benchmark compares both ends.
  if (kem->computeSharedSecret(peer).getKeyBlob().getLength() != 32) {
    state.SkipWithError("encapsulation failed");
    return;
  }
  for (auto _ : state) {
    // The returned key object carries the ciphertext; the shared secret stays in the mechanism and
    // is read through sharedSecret().
    VOKKRYKey ct = kem->encapsulate(peer);
    benchmark::DoNotOptimize(ct.getKeyBlob().getValue());
  }
}

void BM_TableKyberEncapsulate(benchmark::State& state) {
  Fixture& f = fixture();
  auto enc = tableEntry<JEM_PQ_kem_enc_fn>(JEM_PQ_CRYPTO_KEM_ENC);
  // An ML-KEM-768 ciphertext is 1088 bytes and the secret 32. Both buffers are allocated once and
  // overwritten, so the loop times the engine call without allocations.
  Bytes ct(1088), ss(32);
  if (enc(ct.data(), ss.data(), f.kyberPk.data(), kKyberMode) != 0) {
    state.SkipWithError("encapsulation failed");
    return;
  }
  for (auto _ : state) {
    enc(ct.data(), ss.data(), f.kyberPk.data(), kKyberMode);
    benchmark::DoNotOptimize(ct.data());
  }
}

void BM_ProviderKyberDecapsulate(benchmark::State& state) {
  auto kem = mechanism(state);
  if (!kem) return;
  Fixture& f = fixture();
  // The private key has to be set before decapsulate, and setting it here keeps its parsing out of
  // the loop.
  kem->setPrivateKey(f.kyberPrivate());
  // The sending side is a second mechanism, so its secret stays apart from the one kem recovers
  // and the two can be compared.
  std::unique_ptr<VOKKRYPublicKeyKemAlgorithm> sender(f.factory->make_Kyber_KemAlgorithm(KyberParms()));
  const VOKKRYKey ct = sender->encapsulate(f.kyberPublic());
  kem->decapsulate(ct);
  // The length test comes first, so memcmp does not read beyond a shorter secret from kem.
  if (kem->sharedSecret().getKeyBlob().getLength() != 32 ||
      std::memcmp(kem->sharedSecret().getKeyBlob().getValue(), sender->sharedSecret().getKeyBlob().getValue(), 32) != 0) {
    state.SkipWithError("decapsulation disagrees");
    return;
  }
  for (auto _ : state) {
    kem->decapsulate(ct);
    // decapsulate leaves its result inside the object and nothing is returned to hold on to, so
    // the barrier makes the compiler treat the memory writes as used.
    benchmark::ClobberMemory();
  }
}

void BM_TableKyberDecapsulate(benchmark::State& state) {
  Fixture& f = fixture();
  auto enc = tableEntry<JEM_PQ_kem_enc_fn>(JEM_PQ_CRYPTO_KEM_ENC);
  auto dec = tableEntry<JEM_PQ_kem_dec_fn>(JEM_PQ_CRYPTO_KEM_DEC);
  Bytes ct(1088), ss(32), ss2(32);
  enc(ct.data(), ss.data(), f.kyberPk.data(), kKyberMode);
  // By the standard, ML-KEM answers a ciphertext that does not fit with a pseudorandom secret and
  // not with an error. A zero return is therefore not enough, and the two secrets are compared.
  if (dec(ss2.data(), ct.data(), f.kyberSk.data(), kKyberMode) != 0 || ss != ss2) {
    state.SkipWithError("decapsulation disagrees");
    return;
  }
  for (auto _ : state) {
    dec(ss2.data(), ct.data(), f.kyberSk.data(), kKyberMode);
    benchmark::DoNotOptimize(ss2.data());
  }
}

// ---- ML-DSA-65 over a SHA-256 pre-hash ------------------------------------------------

// DilithiumObjects are the factory's signer and verifier of one key pair,
// checked on one signature; |ok| is false (and the benchmark reports the
// error) when either is missing or they disagree.
struct DilithiumObjects {
  std::unique_ptr<VOKKRYSignatureAlgorithm> signer;
  std::unique_ptr<VOKKRYVerificationAlgorithm> verifier;
  VOKBuffer signature;
  bool ok = false;
  // Each way out except a verified signature leaves ok false and has already told the state why,
  // so callers need only return.
  explicit DilithiumObjects(benchmark::State& state) {
    Fixture& f = fixture();
    if (f.factory) {
      signer.reset(f.factory->make_DilithiumWithSHA256_SignatureAlgorithm(f.dilithiumPrivate()));
      verifier.reset(f.factory->make_DilithiumWithSHA256_VerificationAlgorithm(f.dilithiumPublic()));
    }
    if (!signer || !verifier) {
      state.SkipWithError("the factory gives no Dilithium objects");
      return;
    }
    // The signature is kept as a member because the verification benchmark checks this same one in
    // each iteration.
    signature = signer->signData(f.messageView());
    ok = verifier->verifyData(f.messageView(), signature);
    if (!ok) state.SkipWithError("signature does not verify");
  }
};

void BM_ProviderDilithiumSign(benchmark::State& state) {
  Fixture& f = fixture();
  DilithiumObjects o(state);
  if (!o.ok) return;
  VOKKRYSignatureAlgorithm* signer = o.signer.get();
  for (auto _ : state) {
    // One iteration covers the SHA-256 hash, the signing and a new result buffer; the table's side
    // hashes too but writes into a buffer it keeps.
    VOKBuffer s = signer->signData(f.messageView());
    benchmark::DoNotOptimize(s.getValue());
  }
}

// TableSigner is the careful direct caller: SHA-256 fetched once, one
// digest context reused, the signed message written into one buffer.
struct TableSigner {
  // An explicit fetch spares each digest initialisation the lookup of the algorithm.
  EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  unsigned char digest[32];
  Bytes sm;
  // The engine's signing call outputs a signed message, so the buffer has room for the signature
  // plus the 32-byte digest that is its message.
  TableSigner() : sm(static_cast<size_t>(tableEntry<JEM_PQ_length_fn>(JEM_PQ_DILITHIUM_SIG_LENGTH)(kDilithiumMode)) + 32) {}
  ~TableSigner() {
    EVP_MD_CTX_free(ctx);
    EVP_MD_free(md);
  }
  // Leaves the hash of m in digest, where sign and verify pick it up. Initialising again resets
  // the context, which is why one serves all calls.
  void hash(const Bytes& m) {
    unsigned n = 0;
    EVP_DigestInit_ex(ctx, md, nullptr);
    EVP_DigestUpdate(ctx, m.data(), m.size());
    EVP_DigestFinal_ex(ctx, digest, &n);
  }
  // Signs the digest of m, not m itself, and leaves the signed message in sm for verify. Returns
  // the engine's code, with 0 for success.
  int sign(const Bytes& m, const Bytes& sk) {
    hash(m);
    uint64_t n = sm.size();
    return tableEntry<JEM_PQ_sign_fn>(JEM_PQ_CRYPTO_SIGN)(sm.data(), &n, digest, sizeof digest, sk.data(), kDilithiumMode);
  }
  // Opens what the last sign left in sm, so a sign call must come first. The message is hashed
  // again each time, as a real verifier would have to, and the recovered message must be exactly
  // that digest. Callers give opened the size of sm.
  bool verify(const Bytes& m, const Bytes& pk, Bytes& opened) {
    hash(m);
    uint64_t n = opened.size();
    return tableEntry<JEM_PQ_sign_open_fn>(JEM_PQ_CRYPTO_SIGN_OPEN)(opened.data(), &n, sm.data(), sm.size(), pk.data(),
                                                                  kDilithiumMode) == 0 &&
           n == sizeof digest && std::memcmp(opened.data(), digest, sizeof digest) == 0;
  }
  // checked signs once and verifies the result before anything is timed.
  bool checked(benchmark::State& state, const Fixture& f, Bytes& opened) {
    // Besides testing the pair, this fills sm with a valid signature, which the verification
    // benchmark then opens over and over.
    if (sign(f.message, f.dilithiumSk) == 0 && verify(f.message, f.dilithiumPk, opened)) return true;
    state.SkipWithError("signature does not verify");
    return false;
  }
};

void BM_TableDilithiumSign(benchmark::State& state) {
  Fixture& f = fixture();
  TableSigner t;
  Bytes opened(t.sm.size());
  if (!t.checked(state, f, opened)) return;
  for (auto _ : state) {
    // Each call overwrites sm, so no iteration allocates a signature buffer.
    t.sign(f.message, f.dilithiumSk);
    benchmark::DoNotOptimize(t.sm.data());
  }
}

void BM_ProviderDilithiumVerify(benchmark::State& state) {
  Fixture& f = fixture();
  DilithiumObjects o(state);
  if (!o.ok) return;
  for (auto _ : state) benchmark::DoNotOptimize(o.verifier->verifyData(f.messageView(), o.signature));
}

void BM_TableDilithiumVerify(benchmark::State& state) {
  Fixture& f = fixture();
  TableSigner t;
  Bytes opened(t.sm.size());
  if (!t.checked(state, f, opened)) return;
  // sm is not changed in the loop, so each iteration verifies the signature made by checked.
  for (auto _ : state) benchmark::DoNotOptimize(t.verify(f.message, f.dilithiumPk, opened));
}

BENCHMARK(BM_ProviderKyberEncapsulate);
BENCHMARK(BM_TableKyberEncapsulate);
BENCHMARK(BM_ProviderKyberDecapsulate);
BENCHMARK(BM_TableKyberDecapsulate);
BENCHMARK(BM_ProviderDilithiumSign);
BENCHMARK(BM_TableDilithiumSign);
BENCHMARK(BM_ProviderDilithiumVerify);
BENCHMARK(BM_TableDilithiumVerify);

// Each entry holds a label, the provider's benchmark and the table's benchmark, in the order of
// the printed ratio. The names are plain strings and must match the registered functions exactly;
// renaming a function means changing it here too.
const std::vector<vokbench::Pair> kPairs = {
    {"ML-KEM-768 encapsulation, provider / table", "BM_ProviderKyberEncapsulate", "BM_TableKyberEncapsulate"},
    {"ML-KEM-768 decapsulation, provider / table", "BM_ProviderKyberDecapsulate", "BM_TableKyberDecapsulate"},
    {"ML-DSA-65 signing, SHA-256 pre-hash, provider / table", "BM_ProviderDilithiumSign", "BM_TableDilithiumSign"},
    {"ML-DSA-65 verification, SHA-256 pre-hash, provider / table", "BM_ProviderDilithiumVerify",
     "BM_TableDilithiumVerify"},
};

}  // namespace

int main(int argc, char** argv) { return vokbench::run(argc, argv, kPairs); }
