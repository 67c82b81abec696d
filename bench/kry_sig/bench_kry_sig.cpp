// bench_kry_sig: RSA-2048 and ECDSA P-256 signing and verification through the
// provider's signature classes against libcrypto called directly on the same
// prepared keys (digest fetched once, contexts reused), and RSA-3072 key-pair
// generation. Each side's result is checked once before timing; the ratios of
// the medians are printed after the runs and are never a pass or fail.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <vector>

#include "bench_ratio.h"

#include "jemkryecsignaturealgorithm.h"
#include "jemkryecverificationalgorithm.h"
#include "jemkrypublickeygenalgorithm.h"
#include "jemkrysignaturealgorithm.h"
#include "jemkryverificationalgorithm.h"
#include "kryjemglobal.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Passed to both EC class constructors below. The untimed checks in classSign and classVerify pair
// it with libcrypto's SHA-256, so a selector for another digest would fail there before timing.
constexpr unsigned kSHA256Selector = 2;
constexpr size_t kMessageSize = 64;

// One handle serves the class benchmarks. It is built on first use, which falls before a timed
// loop because the algorithm objects are constructed there.
JEMKRYAPI& api() {
  static JEMKRYAPI handle(false, nullptr, 0, 0, 0, false, nullptr, nullptr, false, false);
  return handle;
}

const Bytes& message() {
  static const Bytes m(kMessageSize, 0x5a);
  return m;
}

// The length is narrowed to unsigned, so a buffer must stay below 4 GiB; the ones here are a few
// kilobytes at most.
VOKASNCBuffer view(const Bytes& b) { return VOKASNCBuffer(b.data(), static_cast<unsigned>(b.size())); }

// With a null output pointer i2d_PUBKEY allocates the encoding itself, and the caller must release
// it with OPENSSL_free. An error gives a length of zero or less, which becomes an empty vector.
Bytes derPublic(EVP_PKEY* k) {
  unsigned char* out = nullptr;
  const int n = i2d_PUBKEY(k, &out);
  Bytes b(out, out + (n > 0 ? n : 0));
  OPENSSL_free(out);
  return b;
}

// Goes through a PKCS8_PRIV_KEY_INFO structure because the host key is declared as
// FORMAT_PRIVATE_KEY_INFO, the unencrypted PKCS#8 form. Both the structure and the encoded buffer
// are owned here and released once the bytes are copied out.
Bytes derPkcs8(EVP_PKEY* k) {
  PKCS8_PRIV_KEY_INFO* p8 = EVP_PKEY2PKCS8(k);
  unsigned char* out = nullptr;
  const int n = i2d_PKCS8_PRIV_KEY_INFO(p8, &out);
  Bytes b(out, out + (n > 0 ? n : 0));
  OPENSSL_free(out);
  PKCS8_PRIV_KEY_INFO_free(p8);
  return b;
}

// The prepared keys of one algorithm: libcrypto's key and the host key
// objects holding its encodings.
struct Keys {
  // Borrowed by each LibcryptoSigner. Keys has no destructor that frees it, so it stays valid for
  // the whole run.
  EVP_PKEY* key;
  VOKKRYKey privateKey;
  VOKKRYKey publicKey;
  // Both host keys are encoded from the same EVP_PKEY, so a signature made by one side can be
  // verified by the other. The vector behind each view is a temporary that lives until its
  // member's initialiser ends.
  Keys(EVP_PKEY* k, VOKKRYKey::Algorithm algorithm)
      : key(k),
        privateKey(VOKKRYKey::TYPE_PRIVATE, algorithm, VOKKRYKey::FORMAT_PRIVATE_KEY_INFO, view(derPkcs8(k))),
        publicKey(VOKKRYKey::TYPE_PUBLIC, algorithm, VOKKRYKey::FORMAT_PUBLIC_KEY_INFO, view(derPublic(k))) {}
};

// The static local generates the key on the first call and returns the same one afterwards, so
// both sides sign with one modulus and generation stays out of the timed loops.
Keys& rsa() {
  static Keys k(EVP_RSA_gen(2048), VOKKRYKey::ALGORITHM_RSA);
  return k;
}

Keys& ec() {
  static Keys k(EVP_EC_gen("P-256"), VOKKRYKey::ALGORITHM_EC);
  return k;
}

// Fetched once and kept for the whole run, so that the timed calls do not repeat the provider
// lookup that a fetch involves.
EVP_MD* sha256() {
  static EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  return md;
}

// ---- libcrypto, as a careful caller writes it --------------------------------------------

struct LibcryptoSigner {
  // One context serves both directions, since each call to sign or verify initialises it again
  // before use.
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_PKEY* key;
  explicit LibcryptoSigner(EVP_PKEY* k) : key(k) {}
  ~LibcryptoSigner() { EVP_MD_CTX_free(ctx); }
  // The buffer starts at the largest size the key can produce and is then cut to the length
  // written. RSA-2048 fills its 256 bytes, but a DER-encoded P-256 signature has at most 72 and
  // varies from one signature to the next.
  Bytes sign(const Bytes& msg) {
    Bytes sig(static_cast<size_t>(EVP_PKEY_get_size(key)));
    size_t n = sig.size();
    // On entry n must hold the buffer's capacity; on success it holds the signature's length. A
    // failure returns an empty vector, which then fails the verification done before timing.
    if (EVP_DigestSignInit(ctx, nullptr, sha256(), nullptr, key) != 1 ||
        EVP_DigestSign(ctx, sig.data(), &n, msg.data(), msg.size()) != 1) {
      return Bytes();
    }
    sig.resize(n);
    return sig;
  }
  // Comparing with 1 matters: EVP_DigestVerify gives 0 for a signature that does not match and may
  // give a negative value for other errors, and both must count as false.
  bool verify(const Bytes& msg, const Bytes& sig) {
    return EVP_DigestVerifyInit(ctx, nullptr, sha256(), nullptr, key) == 1 &&
           EVP_DigestVerify(ctx, sig.data(), sig.size(), msg.data(), msg.size()) == 1;
  }
};

Bytes toBytes(const VOKBuffer& b) { return Bytes(b.getValue(), b.getValue() + b.getLength()); }

// ---- Signing and verification ---------------------------------------------------------------

template <class Signer>
void classSign(benchmark::State& state, Keys& keys, Signer& signer) {
  // libcrypto verifies what the class signed, so a wrong key, digest or signature encoding stops
  // the run before timing. The timed loop then covers the signature and the creation and release
  // of its result buffer.
  LibcryptoSigner check(keys.key);
  VOK_BENCH_REQUIRE(state, check.verify(message(), toBytes(signer.signData(view(message())))));
  for (auto _ : state) {
    VOKBuffer sig = signer.signData(view(message()));
    benchmark::DoNotOptimize(sig.getValue());
  }
}

template <class Verifier>
void classVerify(benchmark::State& state, Keys& keys, Verifier& verifier) {
  // The reverse direction: libcrypto signs once, outside the loop, and the class must accept that
  // signature. Only verification is timed.
  LibcryptoSigner signer(keys.key);
  const Bytes sig = signer.sign(message());
  VOK_BENCH_REQUIRE(state, verifier.verifyData(view(message()), view(sig)));
  for (auto _ : state) benchmark::DoNotOptimize(verifier.verifyData(view(message()), view(sig)));
}

void libcryptoSign(benchmark::State& state, Keys& keys) {
  LibcryptoSigner s(keys.key);
  // The signer checks its own signature with the public half of the same key. The vector that sign
  // returns is allocated inside the timed loop, as the class's result buffer is.
  VOK_BENCH_REQUIRE(state, s.verify(message(), s.sign(message())));
  for (auto _ : state) benchmark::DoNotOptimize(s.sign(message()));
}

void libcryptoVerify(benchmark::State& state, Keys& keys) {
  LibcryptoSigner s(keys.key);
  const Bytes sig = s.sign(message());
  VOK_BENCH_REQUIRE(state, s.verify(message(), sig));
  for (auto _ : state) benchmark::DoNotOptimize(s.verify(message(), sig));
}

// The library may call a benchmark function several times while it settles the iteration count, so
// the algorithm object and the check are made anew each time, outside the timed loop.
void BM_ClassRSA2048Sign(benchmark::State& state) {
  JEMKRYSignatureAlgorithm s(api(), &s_signatureNameRSA_SHA256, rsa().privateKey, nullptr);
  classSign(state, rsa(), s);
}
void BM_LibcryptoRSA2048Sign(benchmark::State& state) { libcryptoSign(state, rsa()); }
void BM_ClassRSA2048Verify(benchmark::State& state) {
  JEMKRYVerificationAlgorithm v(api(), &s_signatureNameRSA_SHA256, rsa().publicKey, nullptr);
  classVerify(state, rsa(), v);
}
void BM_LibcryptoRSA2048Verify(benchmark::State& state) { libcryptoVerify(state, rsa()); }
void BM_ClassECDSAP256Sign(benchmark::State& state) {
  JEMKRYECSignatureAlgorithm s(api(), ec().privateKey, kSHA256Selector);
  classSign(state, ec(), s);
}
void BM_LibcryptoECDSAP256Sign(benchmark::State& state) { libcryptoSign(state, ec()); }
void BM_ClassECDSAP256Verify(benchmark::State& state) {
  JEMKRYECVerificationAlgorithm v(api(), ec().publicKey, kSHA256Selector);
  classVerify(state, ec(), v);
}
void BM_LibcryptoECDSAP256Verify(benchmark::State& state) { libcryptoVerify(state, ec()); }

// ---- Key-pair generation ------------------------------------------------------------------

void BM_ClassRSA3072KeyGen(benchmark::State& state) {
  JEMKRYPublicKeyGenAlgorithm g(api(), VOKKRYKey::ALGORITHM_RSA, 3072);
  const VOKKRYKeyPair first = g.generateKeyPair();
  const unsigned char* p = first.getPublicKey().getKeyBlob().getValue();
  // d2i_PUBKEY advances the pointer it is given, hence the local p. A key that does not decode
  // gives null, which skips the size test, and EVP_PKEY_free accepts null.
  EVP_PKEY* pub = d2i_PUBKEY(nullptr, &p, first.getPublicKey().getKeyBlob().getLength());
  const bool readsBack = pub != nullptr && EVP_PKEY_get_bits(pub) == 3072;
  EVP_PKEY_free(pub);
  VOK_BENCH_REQUIRE(state, readsBack);
  // Each iteration makes a fresh pair and also pays for its release at the end of the loop body.
  for (auto _ : state) {
    VOKKRYKeyPair pair = g.generateKeyPair();
    benchmark::DoNotOptimize(pair.getPublicKey().getKeyBlob().getValue());
  }
}

// These benchmarks take no arguments, so each is reported under its plain function name. The pairs
// in main find them by that string, and a rename has to be made in both places.
BENCHMARK(BM_ClassRSA2048Sign);
BENCHMARK(BM_LibcryptoRSA2048Sign);
BENCHMARK(BM_ClassRSA2048Verify);
BENCHMARK(BM_LibcryptoRSA2048Verify);
BENCHMARK(BM_ClassECDSAP256Sign);
BENCHMARK(BM_LibcryptoECDSAP256Sign);
BENCHMARK(BM_ClassECDSAP256Verify);
BENCHMARK(BM_LibcryptoECDSAP256Verify);
// Key generation time varies from key to key: many short repetitions, whose
// median the console report gives.
BENCHMARK(BM_ClassRSA3072KeyGen)->Iterations(2)->Repetitions(15)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Each entry is a label, the numerator and the denominator, so a ratio of 2 means the class
  // takes twice as long as libcrypto. Key generation has no libcrypto counterpart here and is
  // reported in absolute time.
  return vokbench::run(argc, argv,
                       {{"RSA-2048 SHA-256 sign, class / libcrypto", "BM_ClassRSA2048Sign", "BM_LibcryptoRSA2048Sign"},
                        {"RSA-2048 SHA-256 verify, class / libcrypto", "BM_ClassRSA2048Verify",
                         "BM_LibcryptoRSA2048Verify"},
                        {"ECDSA P-256 SHA-256 sign, class / libcrypto", "BM_ClassECDSAP256Sign",
                         "BM_LibcryptoECDSAP256Sign"},
                        {"ECDSA P-256 SHA-256 verify, class / libcrypto", "BM_ClassECDSAP256Verify",
                         "BM_LibcryptoECDSAP256Verify"}});
}
