// bench_kry_simple: HMAC-SHA-256 and base64 through the provider's factory
// objects against libcrypto called directly (the MAC fetched once and keyed
// once, then restarted; EVP_EncodeBlock and EVP_DecodeBlock), and the
// alternate generator's cost for two request sizes, in the shared frame of
// interleaved repetitions and ratios of medians. Each side's result is
// checked once before timing.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "vokkry.h"
#include "vokkryattachinfo.h"
#include "voklibrarymanager.h"

namespace {

// The sizes become part of the benchmark names, as /64 and /1048576, and pairs() builds its lookup
// strings from the same constants.
constexpr int64_t kSmall = 64;
constexpr int64_t kLarge = 1 << 20;
constexpr int64_t kRequestSmall = 1 << 10;
constexpr int64_t kRequestLarge = 64 << 10;
// Shorter than SHA-256's 64-byte block, so HMAC pads the key with zeros instead of hashing it
// first.
constexpr size_t kKeyLength = 32;

// Loads the provider library and holds the factory its entry point returns. The library is not
// closed here, because the factory and the objects it makes run code inside it.
struct Provider {
  void* library = nullptr;
  std::unique_ptr<VOKKRYAlgorithmFactory> factory;
  Provider() {
    library = dlopen((std::string(VOK_LIB_DIR) + "/libvok8kjem_64.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    // The entry point is looked up only once dlopen has succeeded. If either step fails the
    // factory stays null, which each provider benchmark tests before use.
    VOKLibraryEntry entry = library ? VOKLibraryManager::getLibEntry(VOKString("vok8kjem")) : nullptr;
    if (entry == nullptr) return;
    VOKKRYAttachInfo::JEM standard(false, false, false, 0, 0, 0, false, nullptr, nullptr, false, false);
    // The cast is unchecked, so the entry point must return exactly a factory pointer. The
    // unique_ptr then owns it.
    factory.reset(static_cast<VOKKRYAlgorithmFactory*>(entry(&standard)));
  }
};

// Loading happens once, on the first call. A failed load is not tried again: later calls return
// the same object with its null factory.
Provider& provider() {
  static Provider p;
  return p;
}

// A repeatable pattern, so that both sides of a pair work on identical bytes. It starts 7, 138,
// 13, 144 (269 and 400 wrap modulo 256), and since 131 is odd each run of 256 bytes holds every
// value once.
std::vector<unsigned char> input(int64_t n) {
  std::vector<unsigned char> data(static_cast<size_t>(n));
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 131 + 7);
  return data;
}

const std::vector<unsigned char>& key() {
  static const std::vector<unsigned char> k(kKeyLength, 0x4b);
  return k;
}

VOKASNCBuffer view(const std::vector<unsigned char>& v) {
  return VOKASNCBuffer(v.data(), static_cast<unsigned>(v.size()));
}

// The length is compared first, so memcmp runs only when both sides have n bytes.
bool same(const VOKBuffer& b, const unsigned char* p, size_t n) {
  return b.getLength() == n && std::memcmp(b.getValue(), p, n) == 0;
}

// libcrypto's HMAC-SHA-256 as a careful caller writes it: fetched once,
// keyed once, restarted with the same key for each message.
struct LibcryptoMac {
  // mac must be declared before ctx, because members are initialised in that order and ctx is
  // created from mac.
  EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  EVP_MAC_CTX* ctx = mac ? EVP_MAC_CTX_new(mac) : nullptr;
  LibcryptoMac() {
    char digest[] = "SHA256";
    // A length of 0 tells OSSL_PARAM_construct_utf8_string to measure the string itself. The
    // parameter refers to the digest array, which therefore has to stay in scope until
    // EVP_MAC_init returns.
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                           OSSL_PARAM_construct_end()};
    // A failed keying frees the context and sets it to null, so callers have one test, ctx ==
    // nullptr, for a failed fetch, allocation or initialisation.
    if (ctx && EVP_MAC_init(ctx, key().data(), key().size(), params) != 1) {
      EVP_MAC_CTX_free(ctx);
      ctx = nullptr;
    }
  }
  // Both functions accept null, so this also works after a constructor that failed part way.
  ~LibcryptoMac() {
    EVP_MAC_CTX_free(ctx);
    EVP_MAC_free(mac);
  }
  // The null key in EVP_MAC_init keeps the key set by the constructor and starts a new message.
  // ctx must not be null, and out must have room for EVP_MAX_MD_SIZE bytes, the capacity passed to
  // EVP_MAC_final.
  bool compute(const std::vector<unsigned char>& data, unsigned char* out, size_t* n) {
    return EVP_MAC_init(ctx, nullptr, 0, nullptr) == 1 && EVP_MAC_update(ctx, data.data(), data.size()) == 1 &&
           EVP_MAC_final(ctx, out, n, EVP_MAX_MD_SIZE) == 1;
  }
};

void BM_LibcryptoHMACSHA256(benchmark::State& state) {
  LibcryptoMac m;
  const std::vector<unsigned char> data = input(state.range(0));
  unsigned char out[EVP_MAX_MD_SIZE];
  size_t n = 0;
  // This first call doubles as the check: besides succeeding, it must give 32 bytes, the length of
  // a SHA-256 MAC.
  if (m.ctx == nullptr || !m.compute(data, out, &n) || n != 32) {
    state.SkipWithError("libcrypto HMAC failed");
    return;
  }
  for (auto _ : state) {
    m.compute(data, out, &n);
    benchmark::DoNotOptimize(out);
  }
  // The total over all iterations lets the report show throughput next to the time per call.
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_ProviderHMACSHA256(benchmark::State& state) {
  if (!provider().factory) {
    state.SkipWithError("provider not loaded");
    return;
  }
  std::unique_ptr<VOKKRYDigestAlgorithm> h(provider().factory->make_SHA256_KeyedDigestAlgorithm(view(key())));
  const std::vector<unsigned char> data = input(state.range(0));
  LibcryptoMac m;
  unsigned char want[EVP_MAX_MD_SIZE];
  size_t n = 0;
  // The order of the tests matters: h and m.ctx are known to be non-null before compute and
  // digestData use them, and want is filled before same reads it.
  if (!h || m.ctx == nullptr || !m.compute(data, want, &n) || !same(h->digestData(view(data)), want, n)) {
    state.SkipWithError("provider HMAC differs from libcrypto");
    return;
  }
  // Each iteration creates and releases a result buffer, while the libcrypto loop writes to one
  // array on the stack. The ratio includes that difference.
  for (auto _ : state) {
    VOKBuffer mac = h->digestData(view(data));
    benchmark::DoNotOptimize(mac.getValue());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// Base64 gives 4 characters for each started group of 3 bytes, and EVP_EncodeBlock adds a
// terminating NUL, hence the extra byte. For 1 MiB that is 4 * 349526 = 1398104 characters plus
// one. The returned count leaves out the NUL, so the resize drops it.
std::string libcryptoEncode(const std::vector<unsigned char>& data) {
  std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&out[0]), data.data(), static_cast<int>(data.size()));
  out.resize(static_cast<size_t>(std::max(n, 0)));
  return out;
}

void BM_LibcryptoBase64Encode(benchmark::State& state) {
  const std::vector<unsigned char> data = input(state.range(0));
  // Sized as in libcryptoEncode but allocated once, so the timed loop encodes into the same memory
  // without allocating.
  std::vector<unsigned char> out(4 * ((data.size() + 2) / 3) + 1);
  if (EVP_EncodeBlock(out.data(), data.data(), static_cast<int>(data.size())) <= 0) {
    state.SkipWithError("EVP_EncodeBlock failed");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(EVP_EncodeBlock(out.data(), data.data(), static_cast<int>(data.size())));
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_ProviderBase64Encode(benchmark::State& state) {
  if (!provider().factory) {
    state.SkipWithError("provider not loaded");
    return;
  }
  std::unique_ptr<VOKKRYEncodeAlgorithm> e(provider().factory->make_BASE64_EncodeAlgorithm());
  const std::vector<unsigned char> data = input(state.range(0));
  const std::string want = libcryptoEncode(data);
  // The comparison is byte for byte, so the provider's text has to be one unbroken line without a
  // trailing NUL, as EVP_EncodeBlock's is after the resize.
  if (!e || !same(e->encodeData(view(data)), reinterpret_cast<const unsigned char*>(want.data()), want.size())) {
    state.SkipWithError("provider base64 differs from libcrypto");
    return;
  }
  for (auto _ : state) {
    VOKBuffer text = e->encodeData(view(data));
    benchmark::DoNotOptimize(text.getValue());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_LibcryptoBase64Decode(benchmark::State& state) {
  const std::vector<unsigned char> data = input(state.range(0));
  const std::string text = libcryptoEncode(data);
  // Larger than needed, since 4 characters decode to 3 bytes.
  std::vector<unsigned char> out(text.size());
  // 1 MiB is 3 * 349525 + 1 bytes, so the text ends in two padding characters and a successful
  // decode returns 3 * 349526 = 1048578, two more than the input. That is why the check below
  // accepts a larger count.
  const auto decode = [&] {
    return EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                           static_cast<int>(text.size()));
  };
  // EVP_DecodeBlock keeps the padding's zero bytes: compare the data's length.
  if (decode() < static_cast<int>(data.size()) || std::memcmp(out.data(), data.data(), data.size()) != 0) {
    state.SkipWithError("EVP_DecodeBlock failed");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(decode());
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_ProviderBase64Decode(benchmark::State& state) {
  if (!provider().factory) {
    state.SkipWithError("provider not loaded");
    return;
  }
  std::unique_ptr<VOKKRYDecodeAlgorithm> d(provider().factory->make_BASE64_DecodeAlgorithm());
  const std::vector<unsigned char> data = input(state.range(0));
  const std::string text = libcryptoEncode(data);
  // view takes a vector, so the text is copied into one here, outside the timed loop.
  const std::vector<unsigned char> textBytes(text.begin(), text.end());
  // Unlike EVP_DecodeBlock, the provider has to return the exact input length, 1048576 bytes and
  // not 1048578, or the check fails.
  if (!d || !same(d->decodeData(view(textBytes)), data.data(), data.size())) {
    state.SkipWithError("provider base64 decoding differs from the input");
    return;
  }
  for (auto _ : state) {
    VOKBuffer bytes = d->decodeData(view(textBytes));
    benchmark::DoNotOptimize(bytes.getValue());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// The output cannot be compared with an expected value, so the check covers only the length. There
// is no libcrypto side; pairs() sets the two request sizes against each other.
void BM_ProviderAlternateRandom(benchmark::State& state) {
  if (!provider().factory) {
    state.SkipWithError("provider not loaded");
    return;
  }
  std::unique_ptr<VOKKRYRandomDataGenAlgorithm> g(provider().factory->make_Alternate_RandomDataGenAlgorithm(nullptr));
  const size_t length = static_cast<size_t>(state.range(0));
  if (!g || g->generateRandomData(length).getLength() != length) {
    state.SkipWithError("alternate generator failed");
    return;
  }
  for (auto _ : state) {
    VOKBuffer out = g->generateRandomData(length);
    benchmark::DoNotOptimize(out.getValue());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// The 1 MiB runs give the HMAC cost per byte, the 64-byte runs the cost per
// call; the two request sizes of the alternate generator show how its cost
// grows with the request.
BENCHMARK(BM_LibcryptoHMACSHA256)->Arg(kSmall)->Arg(kLarge);
BENCHMARK(BM_ProviderHMACSHA256)->Arg(kSmall)->Arg(kLarge);
// Base64 is measured at 1 MiB only, so pairs() has no 64-byte entry for it.
BENCHMARK(BM_LibcryptoBase64Encode)->Arg(kLarge);
BENCHMARK(BM_ProviderBase64Encode)->Arg(kLarge);
BENCHMARK(BM_LibcryptoBase64Decode)->Arg(kLarge);
BENCHMARK(BM_ProviderBase64Decode)->Arg(kLarge);
BENCHMARK(BM_ProviderAlternateRandom)->Arg(kRequestSmall)->Arg(kRequestLarge)->Unit(benchmark::kMicrosecond);

std::vector<vokbench::Pair> pairs() {
  // The library appends each argument to the name after a slash, as in BM_ProviderHMACSHA256/64.
  // These strings have to match that form exactly.
  const std::string s = "/" + std::to_string(kSmall), l = "/" + std::to_string(kLarge);
  // Each entry is a label, the numerator and the denominator. The last one compares the generator
  // with itself: a cost strictly proportional to the size would give 64, and a fixed cost per call
  // pulls the ratio below that.
  return {
      {"HMAC-SHA-256 provider / libcrypto, 64 B", "BM_ProviderHMACSHA256" + s, "BM_LibcryptoHMACSHA256" + s},
      {"HMAC-SHA-256 provider / libcrypto, 1 MiB", "BM_ProviderHMACSHA256" + l, "BM_LibcryptoHMACSHA256" + l},
      {"base64 encode provider / libcrypto, 1 MiB", "BM_ProviderBase64Encode" + l, "BM_LibcryptoBase64Encode" + l},
      {"base64 decode provider / libcrypto, 1 MiB", "BM_ProviderBase64Decode" + l, "BM_LibcryptoBase64Decode" + l},
      {"alternate generator, 64 KiB / 1 KiB request", "BM_ProviderAlternateRandom/" + std::to_string(kRequestLarge),
       "BM_ProviderAlternateRandom/" + std::to_string(kRequestSmall)},
  };
}

}  // namespace

int main(int argc, char** argv) { return vokbench::run(argc, argv, pairs()); }
