// bench_core.cpp: the engine's digest, HMAC and AES-GCM paths next to
// libcrypto called the way a careful caller does: descriptors fetched once,
// contexts reused, an HMAC under a fixed key restarted rather than re-keyed
// (re-keying is its own pair). Threads share one engine context, next to
// libcrypto threads with a context each, to show how each scales here.
#include "bench_ratio.h"
#include "jem.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/params.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The context is set up inside the initialiser of a function-local static, so it happens once, on
// the first call, and C++ makes concurrent first callers wait for it. The threaded runs therefore
// share a single engine context. The mode is set between JEM_Init and JEM_Attach, so it is in
// place before the context is attached.
JEM_CTX* engine() {
  static JEM_CTX* c = [] {
    JEMStatus st{};
    JEM_CTX* ctx = JEM_Init(&st, nullptr);
    JEM_SetValue(ctx, &st, JEM_FIPS_APPROVED_MODE, "off");
    JEM_Attach(ctx, &st);
    return ctx;
  }();
  return c;
}

// Byte i holds i modulo 256, so data(32) is 0x00 to 0x1f and byte 256 is 0x00 again. The content
// depends on the length alone, which gives both sides of a pair identical keys, IVs and messages
// without sharing a buffer.
std::vector<unsigned char> data(size_t n) {
  std::vector<unsigned char> d(n);
  for (size_t i = 0; i < n; ++i) d[i] = static_cast<unsigned char>(i);
  return d;
}

// Call it after the timed loop, when iterations() is final: 1000 iterations over 64 bytes report
// 64000 bytes, from which the library derives the throughput.
void setBytes(benchmark::State& state, size_t n) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}

// The digests measured, by the names both sides know them by.
const char* const kDigests[] = {"SHA256", "SHA512", "SHA3-256"};
// The first benchmark argument is an index into kDigests, so the registrations must stay within 0
// to 2.
const char* digestName(benchmark::State& state) { return kDigests[state.range(0)]; }

// ---- Digests ------------------------------------------------------------------

bool engineDigest(JEM_CTX* c, JEM_EVP_MD_CTX* m, const JEM_EVP_MD* md, const std::vector<unsigned char>& msg,
                  unsigned char* out) {
  unsigned int n = 0;
  // Init on the reused context starts a new message, so no context is made per digest. The &&
  // chain stops at the first failing step and returns false.
  return JEM_EVP_DigestInit(c, m, md) == 1 && JEM_EVP_DigestUpdate(c, m, msg.data(), msg.size()) == 1 &&
         JEM_EVP_DigestFinal(c, m, out, &n) == 1;
}

bool libcryptoDigest(EVP_MD_CTX* m, const EVP_MD* md, const std::vector<unsigned char>& msg, unsigned char* out,
                     std::vector<unsigned char>* check = nullptr) {
  unsigned int n = 0;
  bool ok = EVP_DigestInit_ex2(m, md, nullptr) == 1 && EVP_DigestUpdate(m, msg.data(), msg.size()) == 1 &&
            EVP_DigestFinal_ex(m, out, &n) == 1;
  // Cuts the result to the digest's real length, 32 bytes for SHA256 and 64 for SHA512, since the
  // callers' buffer has room for the largest digest. The timed loops leave check null and so skip
  // this copy.
  if (check) check->assign(out, out + n);
  return ok;
}

// Digest: args (digest index, message length).
void Engine_Digest(benchmark::State& state) {
  JEM_CTX* c = engine();
  const JEM_EVP_MD* md = JEM_EVP_get_digestbyname(c, digestName(state));
  JEM_EVP_MD_CTX* m = JEM_EVP_MD_CTX_new(c);
  auto msg = data(static_cast<size_t>(state.range(1)));
  unsigned char out[EVP_MAX_MD_SIZE];
  {  // checked once against libcrypto
    // The reference digest lives in its own block, so its fetch and allocations are over before
    // the timing starts.
    EVP_MD* ref = EVP_MD_fetch(nullptr, digestName(state), nullptr);
    EVP_MD_CTX* r = EVP_MD_CTX_new();
    std::vector<unsigned char> want;
    unsigned char tmp[EVP_MAX_MD_SIZE];
    const bool refOk = libcryptoDigest(r, ref, msg, tmp, &want);
    // The success flag and the digest are already saved in refOk and want, so these can be freed
    // before the check below, whose failure returns from the function at once.
    EVP_MD_CTX_free(r);
    EVP_MD_free(ref);
    // The null tests come first so that engineDigest does not run without a descriptor or context.
    // The comparison covers want.size() bytes, not the whole of out.
    VOK_BENCH_REQUIRE(state, md && m && refOk && engineDigest(c, m, md, msg, out) &&
                                 std::equal(want.begin(), want.end(), out));
  }
  for (auto _ : state) {
    // The return value is not tested here, because the same call on the same input passed the
    // check above. DoNotOptimize marks the output as used, so the compiler cannot drop the work.
    engineDigest(c, m, md, msg, out);
    benchmark::DoNotOptimize(out);
  }
  setBytes(state, msg.size());
  JEM_EVP_MD_CTX_free(c, m);
}

void Libcrypto_Digest(benchmark::State& state) {
  EVP_MD* md = EVP_MD_fetch(nullptr, digestName(state), nullptr);
  EVP_MD_CTX* m = EVP_MD_CTX_new();
  auto msg = data(static_cast<size_t>(state.range(1)));
  unsigned char out[EVP_MAX_MD_SIZE];
  // Success is enough on this side: Engine_Digest is the one that compares the two results byte
  // for byte.
  VOK_BENCH_REQUIRE(state, md && m && libcryptoDigest(m, md, msg, out));
  for (auto _ : state) {
    libcryptoDigest(m, md, msg, out);
    benchmark::DoNotOptimize(out);
  }
  setBytes(state, msg.size());
  EVP_MD_CTX_free(m);
  EVP_MD_free(md);
}

// ---- HMAC-SHA-256 --------------------------------------------------------------
// Arg 1: re-key every message (0: restart under the key set once).

void Engine_HMAC_SHA256(benchmark::State& state) {
  JEM_CTX* c = engine();
  const JEM_EVP_MD* md = JEM_EVP_get_digestbyname(c, "SHA256");
  JEM_HMAC_CTX* h = JEM_HMAC_CTX_new(c);
  const bool rekey = state.range(1) != 0;
  auto key = data(32);
  auto msg = data(static_cast<size_t>(state.range(0)));
  unsigned char out[32], want[32];
  unsigned int n = 0, wn = 0;
  // The expected MAC comes from libcrypto's one-shot call, outside the timed loop.
  HMAC(EVP_sha256(), key.data(), 32, msg.data(), msg.size(), want, &wn);
  // The chain computes one MAC under the key and compares its 32 bytes, then tries the restart
  // with a null key. That leaves the context keyed, which the rekey:0 loop depends on because it
  // does not pass the key again.
  VOK_BENCH_REQUIRE(state, h && JEM_HMAC_Init(c, h, key.data(), 32, md) == 1 &&
                               JEM_HMAC_Update(c, h, msg.data(), msg.size()) == 1 &&
                               JEM_HMAC_Final(c, h, out, &n) == 1 && n == 32 && std::equal(out, out + 32, want) &&
                               JEM_HMAC_Init(c, h, nullptr, 0, nullptr) == 1);
  for (auto _ : state) {
    // The branch sits inside the loop on both sides of the pair, so its small cost falls on both
    // alike.
    if (rekey)
      JEM_HMAC_Init(c, h, key.data(), 32, md);
    else
      JEM_HMAC_Init(c, h, nullptr, 0, nullptr);
    JEM_HMAC_Update(c, h, msg.data(), msg.size());
    JEM_HMAC_Final(c, h, out, &n);
    benchmark::DoNotOptimize(out);
  }
  setBytes(state, msg.size());
  JEM_HMAC_CTX_free(c, h);
}

void Libcrypto_HMAC_SHA256(benchmark::State& state) {
  EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  EVP_MAC_CTX* h = EVP_MAC_CTX_new(mac);
  // A length of 0 lets OpenSSL measure the string itself, and the end element terminates the
  // array. The const_cast is there because the constructor takes a char pointer.
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char*>("SHA256"), 0),
      OSSL_PARAM_construct_end()};
  const bool rekey = state.range(1) != 0;
  auto key = data(32);
  auto msg = data(static_cast<size_t>(state.range(0)));
  unsigned char out[32];
  size_t n = 0;
  // The digest is set before the key, since HMAC needs to know its hash to process a key. The
  // keyed init here also serves the rekey:0 loop, where a null key restarts the MAC under the key
  // already held.
  VOK_BENCH_REQUIRE(state, h && EVP_MAC_CTX_set_params(h, params) == 1 &&
                               EVP_MAC_init(h, key.data(), 32, nullptr) == 1 &&
                               EVP_MAC_update(h, msg.data(), msg.size()) == 1 &&
                               EVP_MAC_final(h, out, &n, sizeof out) == 1 && n == 32);
  for (auto _ : state) {
    if (rekey)
      EVP_MAC_init(h, key.data(), 32, nullptr);
    else
      EVP_MAC_init(h, nullptr, 0, nullptr);
    EVP_MAC_update(h, msg.data(), msg.size());
    EVP_MAC_final(h, out, &n, sizeof out);
    benchmark::DoNotOptimize(out);
  }
  setBytes(state, msg.size());
  EVP_MAC_CTX_free(h);
  EVP_MAC_free(mac);
}

// ---- AES-256-GCM ---------------------------------------------------------------

void Engine_AES256GCM(benchmark::State& state) {
  JEM_CTX* c = engine();
  JEM_AES_GCM_CTX* g = JEM_AES_GCM_CTX_new(c);
  auto key = data(32), iv = data(12);
  auto msg = data(static_cast<size_t>(state.range(0)));
  std::vector<unsigned char> out(msg.size() + 32);
  unsigned char tag[16];
  // One whole message: Init gets the IV but a null key, so the key given during setup stays in
  // use. Final writes behind the n bytes that Update reported, and the tag goes to its own buffer.
  auto once = [&] {
    int n = 0, f = 0;
    return JEM_AES_GCM_Init(c, g, iv.data(), 12, nullptr, 0) == 1 &&
           JEM_AES_GCM_EncryptUpdate(c, g, nullptr, 0, msg.data(), static_cast<int>(msg.size()), out.data(), &n) ==
               1 &&
           JEM_AES_GCM_EncryptFinal(c, g, out.data() + n, &f, tag) == 1;
  };
  // The keyed Init has to come before once(), which does not pass a key itself.
  VOK_BENCH_REQUIRE(state, g && JEM_AES_GCM_Init(c, g, iv.data(), 12, key.data(), 32) == 1 && once());
  for (auto _ : state) {
    once();
    benchmark::DoNotOptimize(tag);
  }
  setBytes(state, msg.size());
  JEM_AES_GCM_CTX_free(c, g);
}

void Libcrypto_AES256GCM(benchmark::State& state) {
  EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
  EVP_CIPHER_CTX* x = EVP_CIPHER_CTX_new();
  auto key = data(32), iv = data(12);
  auto msg = data(static_cast<size_t>(state.range(0)));
  std::vector<unsigned char> out(msg.size() + 32);
  unsigned char tag[16];
  // The null cipher and null key keep what the context already holds, so just the IV is set again.
  // The tag can be read only after Final has completed it.
  auto once = [&] {
    int n = 0, f = 0;
    return EVP_EncryptInit_ex2(x, nullptr, nullptr, iv.data(), nullptr) == 1 &&
           EVP_EncryptUpdate(x, out.data(), &n, msg.data(), static_cast<int>(msg.size())) == 1 &&
           EVP_EncryptFinal_ex(x, out.data() + n, &f) == 1 &&
           EVP_CIPHER_CTX_ctrl(x, EVP_CTRL_AEAD_GET_TAG, 16, tag) == 1;
  };
  // This sets the cipher and key without an IV, which once() then supplies for each message.
  VOK_BENCH_REQUIRE(state, cipher && x && EVP_EncryptInit_ex2(x, cipher, key.data(), nullptr, nullptr) == 1 && once());
  for (auto _ : state) {
    once();
    benchmark::DoNotOptimize(tag);
  }
  setBytes(state, msg.size());
  EVP_CIPHER_CTX_free(x);
  EVP_CIPHER_free(cipher);
}

// ---- Threads ---------------------------------------------------------------------
// SHA-256 on one engine context shared by every thread (each with its own
// digest context), next to libcrypto threads: the same digest code under the
// same load, so the two scalings can be compared.

constexpr int64_t kSizes[] = {64, 1024, 1 << 20};

// Three digests by three sizes give nine runs per function. The argument names become part of the
// run name, as in "digest:0/bytes:64", and pairs() has to spell them the same way.
void digestArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"digest", "bytes"});
  for (int d = 0; d < 3; ++d)
    for (int64_t n : kSizes) b->Args({d, n});
}

// Two sizes by four thread counts give eight runs per function, all with digest 0 (SHA256).
// UseRealTime measures wall-clock time and adds "/real_time" to the run name; Threads adds
// "/threads:N".
void threadArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"digest", "bytes"})->Args({0, 64})->Args({0, 16384})->UseRealTime();
  for (int t : {1, 2, 4, 8}) b->Threads(t);
}

BENCHMARK(Engine_Digest)->Apply(digestArgs);
BENCHMARK(Libcrypto_Digest)->Apply(digestArgs);
// Re-keying is measured at 64 B, where the fixed cost of processing the key weighs most against
// the message.
BENCHMARK(Engine_HMAC_SHA256)->ArgNames({"bytes", "rekey"})->Args({64, 0})->Args({64, 1})->Args({1 << 20, 0});
BENCHMARK(Libcrypto_HMAC_SHA256)->ArgNames({"bytes", "rekey"})->Args({64, 0})->Args({64, 1})->Args({1 << 20, 0});
BENCHMARK(Engine_AES256GCM)->ArgName("bytes")->Arg(16384);
BENCHMARK(Libcrypto_AES256GCM)->ArgName("bytes")->Arg(16384);
// The same functions are registered again under other names, so the threaded runs get keys of
// their own in the reporter.
BENCHMARK(Engine_Digest)->Name("Engine_Threads")->Apply(threadArgs);
BENCHMARK(Libcrypto_Digest)->Name("Libcrypto_Threads")->Apply(threadArgs);

// Each string must equal the name under which the run is reported, because printPairs skips a pair
// it cannot find without a message. There are 21 pairs: 9 digests, 3 HMAC, 1 AES-GCM and 8
// threaded.
std::vector<vokbench::Pair> pairs() {
  std::vector<vokbench::Pair> p;
  for (int d = 0; d < 3; ++d)
    for (int64_t n : kSizes) {
      const std::string args = "digest:" + std::to_string(d) + "/bytes:" + std::to_string(n);
      p.push_back({std::string(kDigests[d]) + ", " + std::to_string(n) + " B", "Engine_Digest/" + args,
                   "Libcrypto_Digest/" + args});
    }
  // The size appears in decimal in a run name, so the 1 << 20 of the registration is written
  // 1048576 here.
  for (const char* a : {"bytes:64/rekey:0", "bytes:64/rekey:1", "bytes:1048576/rekey:0"})
    p.push_back({std::string("HMAC-SHA-256, ") + a, std::string("Engine_HMAC_SHA256/") + a,
                 std::string("Libcrypto_HMAC_SHA256/") + a});
  p.push_back({"AES-256-GCM, 16384 B", "Engine_AES256GCM/bytes:16384", "Libcrypto_AES256GCM/bytes:16384"});
  for (const char* n : {"64", "16384"})
    for (int t : {1, 2, 4, 8}) {
      // The parts follow the order in which runKey joins them: arguments, time type, threads. An
      // example is "digest:0/bytes:64/real_time/threads:4".
      const std::string a = std::string("digest:0/bytes:") + n + "/real_time/threads:" + std::to_string(t);
      p.push_back({std::string("SHA256 ") + n + " B, " + std::to_string(t) + " threads", "Engine_Threads/" + a,
                   "Libcrypto_Threads/" + a});
    }
  return p;
}

}  // namespace

int main(int argc, char** argv) { return vokbench::run(argc, argv, pairs()); }
