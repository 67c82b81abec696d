// bench_kry_sig: RSA-2048 and ECDSA P-256 signing and verification through the
// provider's signature classes against libcrypto called directly on the same
// prepared keys (digest fetched once, contexts reused), and RSA-3072 key-pair
// generation. Each side's result is checked once before timing. Prints the
// median ratios after the runs; a ratio is never a pass or fail.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "jemkryecsignaturealgorithm.h"
#include "jemkryecverificationalgorithm.h"
#include "jemkrypublickeygenalgorithm.h"
#include "jemkrysignaturealgorithm.h"
#include "jemkryverificationalgorithm.h"
#include "kryjemglobal.h"

namespace {

using Bytes = std::vector<unsigned char>;

constexpr unsigned kSHA256Selector = 2;
constexpr size_t kMessageSize = 64;
constexpr int kRepetitions = 9;

JEMKRYAPI& api() {
  static JEMKRYAPI handle(false, nullptr, 0, 0, 0, false, nullptr, nullptr, false, false);
  return handle;
}

const Bytes& message() {
  static const Bytes m(kMessageSize, 0x5a);
  return m;
}

VOKASNCBuffer view(const Bytes& b) { return VOKASNCBuffer(b.data(), static_cast<unsigned>(b.size())); }

Bytes derPublic(EVP_PKEY* k) {
  unsigned char* out = nullptr;
  const int n = i2d_PUBKEY(k, &out);
  Bytes b(out, out + (n > 0 ? n : 0));
  OPENSSL_free(out);
  return b;
}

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
  EVP_PKEY* key;
  VOKKRYKey privateKey;
  VOKKRYKey publicKey;
  Keys(EVP_PKEY* k, VOKKRYKey::Algorithm algorithm)
      : key(k),
        privateKey(VOKKRYKey::TYPE_PRIVATE, algorithm, VOKKRYKey::FORMAT_PRIVATE_KEY_INFO, view(derPkcs8(k))),
        publicKey(VOKKRYKey::TYPE_PUBLIC, algorithm, VOKKRYKey::FORMAT_PUBLIC_KEY_INFO, view(derPublic(k))) {}
};

Keys& rsa() {
  static Keys k(EVP_RSA_gen(2048), VOKKRYKey::ALGORITHM_RSA);
  return k;
}

Keys& ec() {
  static Keys k(EVP_EC_gen("P-256"), VOKKRYKey::ALGORITHM_EC);
  return k;
}

EVP_MD* sha256() {
  static EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  return md;
}

// ---- libcrypto, as a careful caller writes it --------------------------------------------

struct LibcryptoSigner {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_PKEY* key;
  explicit LibcryptoSigner(EVP_PKEY* k) : key(k) {}
  ~LibcryptoSigner() { EVP_MD_CTX_free(ctx); }
  Bytes sign(const Bytes& msg) {
    Bytes sig(static_cast<size_t>(EVP_PKEY_get_size(key)));
    size_t n = sig.size();
    if (EVP_DigestSignInit(ctx, nullptr, sha256(), nullptr, key) != 1 ||
        EVP_DigestSign(ctx, sig.data(), &n, msg.data(), msg.size()) != 1) {
      return Bytes();
    }
    sig.resize(n);
    return sig;
  }
  bool verify(const Bytes& msg, const Bytes& sig) {
    return EVP_DigestVerifyInit(ctx, nullptr, sha256(), nullptr, key) == 1 &&
           EVP_DigestVerify(ctx, sig.data(), sig.size(), msg.data(), msg.size()) == 1;
  }
};

Bytes toBytes(const VOKBuffer& b) { return Bytes(b.getValue(), b.getValue() + b.getLength()); }

// ---- Signing and verification ---------------------------------------------------------------

template <class Signer>
void classSign(benchmark::State& state, Keys& keys, Signer& signer) {
  LibcryptoSigner check(keys.key);
  if (!check.verify(message(), toBytes(signer.signData(view(message()))))) {
    state.SkipWithError("signature does not verify");
    return;
  }
  for (auto _ : state) {
    VOKBuffer sig = signer.signData(view(message()));
    benchmark::DoNotOptimize(sig.getValue());
  }
}

template <class Verifier>
void classVerify(benchmark::State& state, Keys& keys, Verifier& verifier) {
  LibcryptoSigner signer(keys.key);
  const Bytes sig = signer.sign(message());
  if (!verifier.verifyData(view(message()), view(sig))) {
    state.SkipWithError("libcrypto's signature does not verify");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(verifier.verifyData(view(message()), view(sig)));
}

void libcryptoSign(benchmark::State& state, Keys& keys) {
  LibcryptoSigner s(keys.key);
  if (!s.verify(message(), s.sign(message()))) {
    state.SkipWithError("libcrypto signing failed");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(s.sign(message()));
}

void libcryptoVerify(benchmark::State& state, Keys& keys) {
  LibcryptoSigner s(keys.key);
  const Bytes sig = s.sign(message());
  if (!s.verify(message(), sig)) {
    state.SkipWithError("libcrypto verification failed");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(s.verify(message(), sig));
}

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
  EVP_PKEY* pub = d2i_PUBKEY(nullptr, &p, first.getPublicKey().getKeyBlob().getLength());
  const bool ok = pub != nullptr && EVP_PKEY_get_bits(pub) == 3072;
  EVP_PKEY_free(pub);
  if (!ok) {
    state.SkipWithError("generated key does not read back");
    return;
  }
  for (auto _ : state) {
    VOKKRYKeyPair pair = g.generateKeyPair();
    benchmark::DoNotOptimize(pair.getPublicKey().getKeyBlob().getValue());
  }
}

BENCHMARK(BM_ClassRSA2048Sign)->Repetitions(kRepetitions);
BENCHMARK(BM_LibcryptoRSA2048Sign)->Repetitions(kRepetitions);
BENCHMARK(BM_ClassRSA2048Verify)->Repetitions(kRepetitions);
BENCHMARK(BM_LibcryptoRSA2048Verify)->Repetitions(kRepetitions);
BENCHMARK(BM_ClassECDSAP256Sign)->Repetitions(kRepetitions);
BENCHMARK(BM_LibcryptoECDSAP256Sign)->Repetitions(kRepetitions);
BENCHMARK(BM_ClassECDSAP256Verify)->Repetitions(kRepetitions);
BENCHMARK(BM_LibcryptoECDSAP256Verify)->Repetitions(kRepetitions);
// Key generation time varies from key to key: many short repetitions.
BENCHMARK(BM_ClassRSA3072KeyGen)->Iterations(2)->Repetitions(15)->Unit(benchmark::kMillisecond);

// Keeps every repetition's time per iteration so the medians can be compared
// at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.error_occurred || r.run_type != Run::RT_Iteration) continue;
      times[r.run_name.function_name].push_back(r.GetAdjustedRealTime());
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double median(const std::string& name) const {
    auto it = times.find(name);
    if (it == times.end() || it->second.empty()) return 0;
    std::vector<double> t = it->second;
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
  }
  std::map<std::string, std::vector<double>> times;
};

void printRatio(const RatioReporter& r, const char* what, const std::string& ours,
                const std::string& theirs) {
  const double a = r.median(ours), b = r.median(theirs);
  if (a <= 0 || b <= 0) return;
  std::printf("%-40s %.3f (target 1.05)\n", what, a / b);
}

}  // namespace

int main(int argc, char** argv) {
  // Interleaving the repetitions spreads a busy machine's disturbance over
  // both sides alike; a flag given on the command line comes later and wins.
  std::vector<char*> args(argv, argv + argc);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave);
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);  // argv[argc] is null, as for main
  benchmark::Initialize(&count, args.data());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nratios, class / libcrypto (median time per operation):\n");
  printRatio(reporter, "RSA-2048 SHA-256 sign", "BM_ClassRSA2048Sign", "BM_LibcryptoRSA2048Sign");
  printRatio(reporter, "RSA-2048 SHA-256 verify", "BM_ClassRSA2048Verify", "BM_LibcryptoRSA2048Verify");
  printRatio(reporter, "ECDSA P-256 SHA-256 sign", "BM_ClassECDSAP256Sign", "BM_LibcryptoECDSAP256Sign");
  printRatio(reporter, "ECDSA P-256 SHA-256 verify", "BM_ClassECDSAP256Verify", "BM_LibcryptoECDSAP256Verify");
  const double keygen = reporter.median("BM_ClassRSA3072KeyGen");
  if (keygen > 0) std::printf("%-40s %.1f ms (median)\n", "RSA-3072 key-pair generation", keygen);
  benchmark::Shutdown();
  return 0;
}
