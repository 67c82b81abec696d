// bench_kry_sig: RSA-2048 PKCS#1 v1.5 and ECDSA P-256 signing and
// verification of a 64-byte message with SHA-256, through the objects a
// host gets from the factory of the loaded provider, against libcrypto called
// the way a careful user calls it: the digest fetched once, and one
// EVP_MD_CTX initialised for the key once and copied for every message (so
// no signature initialisation runs per message). RSA-3072 key-pair
// generation through the factory is timed alone. Each side's result is
// checked once before timing; the ratios of the medians are printed after
// the runs and are never a pass or fail.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <vector>

#include "bench_provider_loader.h"
#include "bench_ratio.h"
#include "vokexception.h"
#include "vokkry.h"
#include "vokkrykey.h"

namespace {

using Bytes = std::vector<unsigned char>;
using Factory = VOKKRYAlgorithmFactory;
using MakeSigner = VOKKRYSignatureAlgorithm* (Factory::*)(const VOKKRYKey&) const;
using MakeVerifier = VOKKRYVerificationAlgorithm* (Factory::*)(const VOKKRYKey&) const;

constexpr size_t kMessageSize = 64;
constexpr size_t kKeyGenBits = 3072;

const Bytes& message() {
  static const Bytes m(kMessageSize, 0x5a);
  return m;
}

VOKASNCBuffer view(const Bytes& b) { return VOKASNCBuffer(b.data(), static_cast<unsigned>(b.size())); }
Bytes toBytes(const VOKBuffer& b) { return Bytes(b.getValue(), b.getValue() + b.getLength()); }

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

// The prepared keys of one algorithm: libcrypto's key, the host key objects
// holding its encodings, and the factory operations that take them.
struct Keys {
  EVP_PKEY* key;
  VOKKRYKey privateKey;
  VOKKRYKey publicKey;
  MakeSigner makeSigner;
  MakeVerifier makeVerifier;
  Keys(EVP_PKEY* k, VOKKRYKey::Algorithm algorithm, MakeSigner s, MakeVerifier v)
      : key(k),
        privateKey(VOKKRYKey::TYPE_PRIVATE, algorithm, VOKKRYKey::FORMAT_PRIVATE_KEY_INFO, view(derPkcs8(k))),
        publicKey(VOKKRYKey::TYPE_PUBLIC, algorithm, VOKKRYKey::FORMAT_PUBLIC_KEY_INFO, view(derPublic(k))),
        makeSigner(s),
        makeVerifier(v) {}
};

Keys& rsa() {
  static Keys k(EVP_RSA_gen(2048), VOKKRYKey::ALGORITHM_RSA, &Factory::make_SHA256WithRSA_SignatureAlgorithm,
                &Factory::make_SHA256WithRSA_VerificationAlgorithm);
  return k;
}

Keys& ec() {
  static Keys k(EVP_EC_gen("P-256"), VOKKRYKey::ALGORITHM_EC, &Factory::make_ECDSAWithSHA256_SignatureAlgorithm,
                &Factory::make_ECDSAWithSHA256_VerificationAlgorithm);
  return k;
}

// Fetched once and kept for the whole run, so that the timed calls do not repeat the provider
// lookup that a fetch involves.
EVP_MD* sha256() {
  static EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  return md;
}

// ---- libcrypto, as a careful caller writes it --------------------------------------------

// Libcrypto keeps one context initialised for signing and one for
// verification with the key, and runs each message on a copy of one of them.
class Libcrypto {
 public:
  explicit Libcrypto(EVP_PKEY* k) {
    m_ok = m_signStart && m_verifyStart && m_work &&
           EVP_DigestSignInit(m_signStart, nullptr, sha256(), nullptr, k) == 1 &&
           EVP_DigestVerifyInit(m_verifyStart, nullptr, sha256(), nullptr, k) == 1;
    m_sig.resize(static_cast<size_t>(EVP_PKEY_get_size(k)));
  }
  ~Libcrypto() {
    EVP_MD_CTX_free(m_signStart);
    EVP_MD_CTX_free(m_verifyStart);
    EVP_MD_CTX_free(m_work);
  }
  Libcrypto(const Libcrypto&) = delete;
  Libcrypto& operator=(const Libcrypto&) = delete;

  // sign returns the signature's length in signature(), 0 on failure.
  size_t sign(const Bytes& msg) {
    size_t n = m_sig.size();
    if (!m_ok || EVP_MD_CTX_copy_ex(m_work, m_signStart) != 1 ||
        EVP_DigestSignUpdate(m_work, msg.data(), msg.size()) != 1 || EVP_DigestSignFinal(m_work, m_sig.data(), &n) != 1)
      return 0;
    return n;
  }
  Bytes signature(size_t n) const { return Bytes(m_sig.begin(), m_sig.begin() + static_cast<long>(n)); }
  bool verify(const Bytes& msg, const Bytes& sig) {
    return m_ok && EVP_MD_CTX_copy_ex(m_work, m_verifyStart) == 1 &&
           EVP_DigestVerifyUpdate(m_work, msg.data(), msg.size()) == 1 &&
           EVP_DigestVerifyFinal(m_work, sig.data(), sig.size()) == 1;
  }

 private:
  EVP_MD_CTX* m_signStart = EVP_MD_CTX_new();
  EVP_MD_CTX* m_verifyStart = EVP_MD_CTX_new();
  EVP_MD_CTX* m_work = EVP_MD_CTX_new();
  Bytes m_sig;
  bool m_ok = false;
};

// ---- Signing and verification ---------------------------------------------------------------

void providerSign(benchmark::State& state, Keys& keys) {
  VOK_BENCH_REQUIRE(state, vokbench::provider().factory);
  std::unique_ptr<VOKKRYSignatureAlgorithm> signer(((*vokbench::provider().factory).*keys.makeSigner)(keys.privateKey));
  VOK_BENCH_REQUIRE(state, signer);
  Libcrypto check(keys.key);
  try {
    VOK_BENCH_REQUIRE(state, check.verify(message(), toBytes(signer->signData(view(message())))));
    for (auto _ : state) {
      VOKBuffer sig = signer->signData(view(message()));
      benchmark::DoNotOptimize(sig.getValue());
    }
  } catch (const VOKException&) {
    state.SkipWithError("provider call failed");
  }
}

void providerVerify(benchmark::State& state, Keys& keys) {
  VOK_BENCH_REQUIRE(state, vokbench::provider().factory);
  std::unique_ptr<VOKKRYVerificationAlgorithm> verifier(
      ((*vokbench::provider().factory).*keys.makeVerifier)(keys.publicKey));
  VOK_BENCH_REQUIRE(state, verifier);
  Libcrypto signer(keys.key);
  const size_t n = signer.sign(message());
  VOK_BENCH_REQUIRE(state, n > 0);
  const Bytes sig = signer.signature(n);
  try {
    VOK_BENCH_REQUIRE(state, verifier->verifyData(view(message()), view(sig)));
    for (auto _ : state) benchmark::DoNotOptimize(verifier->verifyData(view(message()), view(sig)));
  } catch (const VOKException&) {
    state.SkipWithError("provider call failed");
  }
}

void libcryptoSign(benchmark::State& state, Keys& keys) {
  Libcrypto s(keys.key);
  const size_t n = s.sign(message());
  VOK_BENCH_REQUIRE(state, n > 0 && s.verify(message(), s.signature(n)));
  for (auto _ : state) benchmark::DoNotOptimize(s.sign(message()));
}

void libcryptoVerify(benchmark::State& state, Keys& keys) {
  Libcrypto s(keys.key);
  const size_t n = s.sign(message());
  VOK_BENCH_REQUIRE(state, n > 0);
  const Bytes sig = s.signature(n);
  VOK_BENCH_REQUIRE(state, s.verify(message(), sig));
  for (auto _ : state) benchmark::DoNotOptimize(s.verify(message(), sig));
}

void BM_ProviderRSA2048Sign(benchmark::State& state) { providerSign(state, rsa()); }
void BM_LibcryptoRSA2048Sign(benchmark::State& state) { libcryptoSign(state, rsa()); }
void BM_ProviderRSA2048Verify(benchmark::State& state) { providerVerify(state, rsa()); }
void BM_LibcryptoRSA2048Verify(benchmark::State& state) { libcryptoVerify(state, rsa()); }
void BM_ProviderECDSAP256Sign(benchmark::State& state) { providerSign(state, ec()); }
void BM_LibcryptoECDSAP256Sign(benchmark::State& state) { libcryptoSign(state, ec()); }
void BM_ProviderECDSAP256Verify(benchmark::State& state) { providerVerify(state, ec()); }
void BM_LibcryptoECDSAP256Verify(benchmark::State& state) { libcryptoVerify(state, ec()); }

// ---- Key-pair generation ------------------------------------------------------------------

void BM_ProviderRSA3072KeyGen(benchmark::State& state) {
  VOK_BENCH_REQUIRE(state, vokbench::provider().factory);
  std::unique_ptr<VOKKRYPublicKeyGenAlgorithm> g(vokbench::provider().factory->make_RSA_PublicKeyGenAlgorithm(kKeyGenBits));
  VOK_BENCH_REQUIRE(state, g);
  try {
    const VOKKRYKeyPair first = g->generateKeyPair();
    const unsigned char* p = first.getPublicKey().getKeyBlob().getValue();
    EVP_PKEY* pub = d2i_PUBKEY(nullptr, &p, first.getPublicKey().getKeyBlob().getLength());
    const bool readsBack = pub != nullptr && EVP_PKEY_get_bits(pub) == static_cast<int>(kKeyGenBits);
    EVP_PKEY_free(pub);
    VOK_BENCH_REQUIRE(state, readsBack);
    for (auto _ : state) {
      VOKKRYKeyPair pair = g->generateKeyPair();
      benchmark::DoNotOptimize(pair.getPublicKey().getKeyBlob().getValue());
    }
  } catch (const VOKException&) {
    state.SkipWithError("provider call failed");
  }
}

BENCHMARK(BM_ProviderRSA2048Sign);
BENCHMARK(BM_LibcryptoRSA2048Sign);
BENCHMARK(BM_ProviderRSA2048Verify);
BENCHMARK(BM_LibcryptoRSA2048Verify);
BENCHMARK(BM_ProviderECDSAP256Sign);
BENCHMARK(BM_LibcryptoECDSAP256Sign);
BENCHMARK(BM_ProviderECDSAP256Verify);
BENCHMARK(BM_LibcryptoECDSAP256Verify);
// Key generation time varies from key to key: many short repetitions, whose
// median the console report gives.
BENCHMARK(BM_ProviderRSA3072KeyGen)->Iterations(2)->Repetitions(15)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return vokbench::run(argc, argv,
                       {{"RSA-2048 SHA-256 sign, provider / libcrypto", "BM_ProviderRSA2048Sign",
                         "BM_LibcryptoRSA2048Sign"},
                        {"RSA-2048 SHA-256 verify, provider / libcrypto", "BM_ProviderRSA2048Verify",
                         "BM_LibcryptoRSA2048Verify"},
                        {"ECDSA P-256 SHA-256 sign, provider / libcrypto", "BM_ProviderECDSAP256Sign",
                         "BM_LibcryptoECDSAP256Sign"},
                        {"ECDSA P-256 SHA-256 verify, provider / libcrypto", "BM_ProviderECDSAP256Verify",
                         "BM_LibcryptoECDSAP256Verify"}});
}
