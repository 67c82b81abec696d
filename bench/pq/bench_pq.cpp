// ML-KEM and ML-DSA through the engine's post-quantum table, as the provider
// calls them: the cost of each step (key generation, encapsulation and
// decapsulation; key generation, signing of a 64-byte digest and
// verification) for every parameter set, in absolute time. Each step's
// result is checked once before it is timed.
//
// Where the build found the baseline commit (bench/pq/CMakeLists.txt), every
// step also runs on that commit's table, interleaved with today's, and the
// pairs print baseline / today: the speed-up of today's code. The baseline's
// outputs are checked against today's code once (today decapsulates and
// verifies what the baseline produced).
#include "bench_ratio.h"
#include "jem.h"

#include <cstring>
#include <string>
#include <vector>

#if defined(VOK_PQ_BASELINE)
extern "C" void* vok_exp_init_baseline(void);
#endif

namespace {

// A table: today's engine, or the baseline.
using TableFn = void* (*)();

template <typename F>
F entry(TableFn table, int n) {
  F f;
  std::memcpy(&f, static_cast<const unsigned char*>(table()) + 8 * n, sizeof f);
  return f;
}

using Bytes = std::vector<unsigned char>;

TableFn today() { return &vok_exp_init; }

// Kyber: table mode k (2, 3, 4 for ML-KEM-512, -768, -1024).
struct Kem {
  Kem(TableFn t, long k)
      : keypair(entry<JEM_PQ_kem_keypair_fn>(t, JEM_PQ_CRYPTO_KEM_KEYPAIR)),
        enc(entry<JEM_PQ_kem_enc_fn>(t, JEM_PQ_CRYPTO_KEM_ENC)),
        dec(entry<JEM_PQ_kem_dec_fn>(t, JEM_PQ_CRYPTO_KEM_DEC)),
        mode(k), pk(384 * k + 32), sk(768 * k + 96), ct(32 * (k == 4 ? 11 * k + 5 : 10 * k + 4)),
        ss(32), ss2(32), baseline(t != today()) {}
  JEM_PQ_kem_keypair_fn keypair;
  JEM_PQ_kem_enc_fn enc;
  JEM_PQ_kem_dec_fn dec;
  long mode;
  Bytes pk, sk, ct, ss, ss2;
  bool baseline;
  // ready makes a key pair and a ciphertext and checks that they agree;
  // today's code decapsulates the baseline's ciphertext as well.
  bool ready() {
    if (keypair(pk.data(), sk.data(), mode) != 0 || enc(ct.data(), ss.data(), pk.data(), mode) != 0 ||
        dec(ss2.data(), ct.data(), sk.data(), mode) != 0 || ss != ss2)
      return false;
    if (!baseline) return true;
    Kem now(today(), mode);
    Bytes ss3(32);
    return now.dec(ss3.data(), ct.data(), sk.data(), mode) == 0 && ss3 == ss;
  }
};

void KemKeygen(benchmark::State& st, TableFn t) {
  Kem k(t, st.range(0));
  VOK_BENCH_REQUIRE(st, k.ready());
  for (auto _ : st) benchmark::DoNotOptimize(k.keypair(k.pk.data(), k.sk.data(), k.mode));
}

void KemEncaps(benchmark::State& st, TableFn t) {
  Kem k(t, st.range(0));
  VOK_BENCH_REQUIRE(st, k.ready());
  for (auto _ : st) benchmark::DoNotOptimize(k.enc(k.ct.data(), k.ss.data(), k.pk.data(), k.mode));
}

void KemDecaps(benchmark::State& st, TableFn t) {
  Kem k(t, st.range(0));
  VOK_BENCH_REQUIRE(st, k.ready());
  for (auto _ : st) benchmark::DoNotOptimize(k.dec(k.ss2.data(), k.ct.data(), k.sk.data(), k.mode));
}

// Dilithium: table mode 2, 3, 5 for ML-DSA-44, -65, -87. The provider signs
// digests, so the message is 64 bytes.
constexpr size_t kMsg = 64;

struct Dsa {
  Dsa(TableFn t, long m)
      : keypair(entry<JEM_PQ_sign_keypair_fn>(t, JEM_PQ_CRYPTO_SIGN_KEYPAIR)),
        sign(entry<JEM_PQ_sign_fn>(t, JEM_PQ_CRYPTO_SIGN)),
        open(entry<JEM_PQ_sign_open_fn>(t, JEM_PQ_CRYPTO_SIGN_OPEN)),
        mode(m), baseline(t != today()) {
    auto len = [t, m](int e) { return static_cast<size_t>(entry<JEM_PQ_length_fn>(t, e)(static_cast<int>(m))); };
    pk.resize(len(JEM_PQ_DILITHIUM_PK_LENGTH));
    sk.resize(len(JEM_PQ_DILITHIUM_SK_LENGTH));
    sm.resize(len(JEM_PQ_DILITHIUM_SIG_LENGTH) + kMsg);
  }
  JEM_PQ_sign_keypair_fn keypair;
  JEM_PQ_sign_fn sign;
  JEM_PQ_sign_open_fn open;
  long mode;
  bool baseline;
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
  // ready signs and verifies once; today's code verifies the baseline's
  // signature as well.
  bool ready() {
    if (keypair(pk.data(), sk.data(), mode) != 0 || !signOnce() || !verifyOnce() || out != msg) return false;
    if (!baseline) return true;
    Dsa now(today(), mode);
    uint64_t m = out.size();
    return now.open(out.data(), &m, sm.data(), smlen, pk.data(), mode) == 0 && out == msg;
  }
};

void DsaKeygen(benchmark::State& st, TableFn t) {
  Dsa d(t, st.range(0));
  VOK_BENCH_REQUIRE(st, d.ready());
  for (auto _ : st) benchmark::DoNotOptimize(d.keypair(d.pk.data(), d.sk.data(), d.mode));
}

void DsaSign(benchmark::State& st, TableFn t) {
  Dsa d(t, st.range(0));
  VOK_BENCH_REQUIRE(st, d.ready());
  // Signing is hedged, so each signature takes its own number of attempts:
  // the mean over many signatures is the figure that matters.
  for (auto _ : st) benchmark::DoNotOptimize(d.signOnce());
}

void DsaVerify(benchmark::State& st, TableFn t) {
  Dsa d(t, st.range(0));
  VOK_BENCH_REQUIRE(st, d.ready());
  for (auto _ : st) benchmark::DoNotOptimize(d.verifyOnce());
}

struct Step {
  const char* name;
  void (*fn)(benchmark::State&, TableFn);
  const char* arg_name;
  std::vector<long> args;
};

}  // namespace

int main(int argc, char** argv) {
  const std::vector<Step> steps = {
      {"KemKeygen", KemKeygen, "k", {2, 3, 4}}, {"KemEncaps", KemEncaps, "k", {2, 3, 4}},
      {"KemDecaps", KemDecaps, "k", {2, 3, 4}}, {"DsaKeygen", DsaKeygen, "mode", {2, 3, 5}},
      {"DsaSign", DsaSign, "mode", {2, 3, 5}},  {"DsaVerify", DsaVerify, "mode", {2, 3, 5}},
  };
  std::vector<std::pair<std::string, TableFn>> tables = {{"", today()}};
#if defined(VOK_PQ_BASELINE)
  tables.push_back({"_" VOK_PQ_BASELINE, &vok_exp_init_baseline});
#endif
  std::vector<vokbench::Pair> pairs;
  for (const Step& s : steps) {
    for (const auto& [suffix, table] : tables) {
      auto* b = benchmark::RegisterBenchmark((s.name + suffix).c_str(), s.fn, table);
      b->ArgName(s.arg_name)->Unit(benchmark::kMicrosecond);
      for (long a : s.args) b->Arg(a);
    }
    if (tables.size() < 2) continue;
    for (long a : s.args) {
      const std::string run = std::string("/") + s.arg_name + ":" + std::to_string(a);
      pairs.push_back({std::string(s.name) + run + "  " + (tables[1].first.c_str() + 1) + " / today",
                       s.name + tables[1].first + run, s.name + run});
    }
  }
  return vokbench::run(argc, argv, pairs, 5);
}
