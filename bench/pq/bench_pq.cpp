// ML-KEM and ML-DSA through the engine's post-quantum table, as the provider
// calls them: the cost of each step (key generation, encapsulation and
// decapsulation; key generation, signing of a 64-byte digest and
// verification) for every parameter set, in absolute time. Each step's
// result is checked once before it is timed.
#include "bench_ratio.h"
#include "jem.h"

#include <cstring>
#include <vector>

namespace {

template <typename F>
F entry(int n) {
  F f;
  std::memcpy(&f, static_cast<const unsigned char*>(vok_exp_init()) + 8 * n, sizeof f);
  return f;
}

using Bytes = std::vector<unsigned char>;

// Kyber: table mode k (2, 3, 4 for ML-KEM-512, -768, -1024).
struct Kem {
  explicit Kem(long k)
      : mode(k), pk(384 * k + 32), sk(768 * k + 96), ct(32 * (k == 4 ? 11 * k + 5 : 10 * k + 4)),
        ss(32), ss2(32) {}
  JEM_PQ_kem_keypair_fn keypair = entry<JEM_PQ_kem_keypair_fn>(JEM_PQ_CRYPTO_KEM_KEYPAIR);
  JEM_PQ_kem_enc_fn enc = entry<JEM_PQ_kem_enc_fn>(JEM_PQ_CRYPTO_KEM_ENC);
  JEM_PQ_kem_dec_fn dec = entry<JEM_PQ_kem_dec_fn>(JEM_PQ_CRYPTO_KEM_DEC);
  long mode;
  Bytes pk, sk, ct, ss, ss2;
  // ready makes a key pair and a ciphertext and checks that they agree.
  bool ready() {
    return keypair(pk.data(), sk.data(), mode) == 0 && enc(ct.data(), ss.data(), pk.data(), mode) == 0 &&
           dec(ss2.data(), ct.data(), sk.data(), mode) == 0 && ss == ss2;
  }
};

void KemKeygen(benchmark::State& st) {
  Kem k(st.range(0));
  VOK_BENCH_REQUIRE(st, k.ready());
  for (auto _ : st) benchmark::DoNotOptimize(k.keypair(k.pk.data(), k.sk.data(), k.mode));
}

void KemEncaps(benchmark::State& st) {
  Kem k(st.range(0));
  VOK_BENCH_REQUIRE(st, k.ready());
  for (auto _ : st) benchmark::DoNotOptimize(k.enc(k.ct.data(), k.ss.data(), k.pk.data(), k.mode));
}

void KemDecaps(benchmark::State& st) {
  Kem k(st.range(0));
  VOK_BENCH_REQUIRE(st, k.ready());
  for (auto _ : st) benchmark::DoNotOptimize(k.dec(k.ss2.data(), k.ct.data(), k.sk.data(), k.mode));
}

// Dilithium: table mode 2, 3, 5 for ML-DSA-44, -65, -87. The provider signs
// digests, so the message is 64 bytes.
constexpr size_t kMsg = 64;

struct Dsa {
  explicit Dsa(long m) : mode(m) {
    auto len = [m](int e) { return static_cast<size_t>(entry<JEM_PQ_length_fn>(e)(static_cast<int>(m))); };
    pk.resize(len(JEM_PQ_DILITHIUM_PK_LENGTH));
    sk.resize(len(JEM_PQ_DILITHIUM_SK_LENGTH));
    sm.resize(len(JEM_PQ_DILITHIUM_SIG_LENGTH) + kMsg);
  }
  JEM_PQ_sign_keypair_fn keypair = entry<JEM_PQ_sign_keypair_fn>(JEM_PQ_CRYPTO_SIGN_KEYPAIR);
  JEM_PQ_sign_fn sign = entry<JEM_PQ_sign_fn>(JEM_PQ_CRYPTO_SIGN);
  JEM_PQ_sign_open_fn open = entry<JEM_PQ_sign_open_fn>(JEM_PQ_CRYPTO_SIGN_OPEN);
  long mode;
  Bytes pk, sk, sm, msg = Bytes(kMsg, 7), out = Bytes(kMsg);
  uint64_t smlen = 0;
  bool signOnce() {
    smlen = sm.size();
    return sign(sm.data(), &smlen, msg.data(), kMsg, sk.data(), mode) == 0;
  }
  bool verifyOnce() {
    uint64_t m = out.size();
    return open(out.data(), &m, sm.data(), smlen, pk.data(), mode) == 0;
  }
  bool ready() {
    return keypair(pk.data(), sk.data(), mode) == 0 && signOnce() && verifyOnce() && out == msg;
  }
};

void DsaKeygen(benchmark::State& st) {
  Dsa d(st.range(0));
  VOK_BENCH_REQUIRE(st, d.ready());
  for (auto _ : st) benchmark::DoNotOptimize(d.keypair(d.pk.data(), d.sk.data(), d.mode));
}

void DsaSign(benchmark::State& st) {
  Dsa d(st.range(0));
  VOK_BENCH_REQUIRE(st, d.ready());
  // Signing is hedged, so each signature takes its own number of attempts:
  // the mean over many signatures is the figure that matters.
  for (auto _ : st) benchmark::DoNotOptimize(d.signOnce());
}

void DsaVerify(benchmark::State& st) {
  Dsa d(st.range(0));
  VOK_BENCH_REQUIRE(st, d.ready());
  for (auto _ : st) benchmark::DoNotOptimize(d.verifyOnce());
}

}  // namespace

BENCHMARK(KemKeygen)->ArgName("k")->DenseRange(2, 4)->Unit(benchmark::kMicrosecond);
BENCHMARK(KemEncaps)->ArgName("k")->DenseRange(2, 4)->Unit(benchmark::kMicrosecond);
BENCHMARK(KemDecaps)->ArgName("k")->DenseRange(2, 4)->Unit(benchmark::kMicrosecond);
BENCHMARK(DsaKeygen)->ArgName("mode")->Arg(2)->Arg(3)->Arg(5)->Unit(benchmark::kMicrosecond);
BENCHMARK(DsaSign)->ArgName("mode")->Arg(2)->Arg(3)->Arg(5)->Unit(benchmark::kMicrosecond);
BENCHMARK(DsaVerify)->ArgName("mode")->Arg(2)->Arg(3)->Arg(5)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) { return vokbench::run(argc, argv, {}, 5); }
