// bench_base64.cpp: the engine's base64 decoder on 1 MiB of data, as one
// line of text and as 64-character lines each ended by a line feed, next to
// libcrypto's block decoder called the way a careful caller does: the whole
// text in one call, or one call per line with the line feeds stepped over.
// libcrypto's streaming decoder, which reads the lines itself, is a third
// side for the text with line feeds.
#include "bench_ratio.h"
#include "jem.h"

#include <openssl/evp.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr size_t kDataBytes = 1 << 20;
constexpr size_t kLineChars = 64;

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

const std::vector<unsigned char>& data() {
  static const std::vector<unsigned char> d = [] {
    std::vector<unsigned char> v(kDataBytes);
    unsigned x = 0x2545f491u;
    for (auto& b : v) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      b = static_cast<unsigned char>(x);
    }
    return v;
  }();
  return d;
}

// The text of data(), in one line (libcrypto's block encoder) or cut into
// lines of 64 characters each ended by "\n".
const std::string& text(bool lines) {
  static const std::string flat = [] {
    std::string t(4 * ((kDataBytes + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&t[0]), data().data(), static_cast<int>(kDataBytes));
    t.resize(static_cast<size_t>(n));
    return t;
  }();
  static const std::string broken = [] {
    std::string t;
    for (size_t i = 0; i < flat.size(); i += kLineChars) t += flat.substr(i, kLineChars) + "\n";
    return t;
  }();
  return lines ? broken : flat;
}

const unsigned char* bytesOf(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// padding is the number of "=" at the end of a text's last group, which
// libcrypto's block decoder counts as decoded zero bytes.
size_t padding(const std::string& t, size_t end) {
  size_t p = 0;
  while (p < 2 && end > p && t[end - 1 - p] == '=') ++p;
  return p;
}

bool sameAsData(const std::vector<unsigned char>& out, long n) {
  return n == static_cast<long>(kDataBytes) && std::equal(data().begin(), data().end(), out.begin());
}

// ---- The engine ----------------------------------------------------------------

long engineDecode(JEM_CTX* c, JEM_EVP_ENCODE_CTX* e, const std::string& in, unsigned char* out) {
  int n = 0, f = 0;
  if (JEM_EVP_DecodeInit(c, e) != 1) return -1;
  if (JEM_EVP_DecodeUpdate(c, e, out, &n, bytesOf(in), static_cast<int>(in.size())) < 0) return -1;
  if (JEM_EVP_DecodeFinal(c, e, out + n, &f) != 1) return -1;
  return n + f;
}

// Engine_Decode: arg 1 for the text with line feeds.
void Engine_Decode(benchmark::State& state) {
  JEM_CTX* c = engine();
  const std::string& in = text(state.range(0) != 0);
  JEM_EVP_ENCODE_CTX* e = JEM_EVP_ENCODE_CTX_new(c);
  std::vector<unsigned char> out((in.size() + 3) / 4 * 3);
  VOK_BENCH_REQUIRE(state, e != nullptr && sameAsData(out, engineDecode(c, e, in, out.data())));
  for (auto _ : state) {
    benchmark::DoNotOptimize(engineDecode(c, e, in, out.data()));
    benchmark::ClobberMemory();
  }
  JEM_EVP_ENCODE_CTX_free(c, e);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

// ---- libcrypto -----------------------------------------------------------------

// blockDecode decodes the text in one call, or line by line, stepping over
// each line feed; the count leaves out the zero bytes of the padding.
long blockDecode(const std::string& in, bool lines, unsigned char* out) {
  if (!lines) {
    const int n = EVP_DecodeBlock(out, bytesOf(in), static_cast<int>(in.size()));
    return n < 0 ? -1 : n - static_cast<long>(padding(in, in.size()));
  }
  long total = 0;
  for (size_t at = 0; at < in.size(); at += kLineChars + 1) {
    const size_t len = std::min(kLineChars, in.size() - at - 1);
    const int n = EVP_DecodeBlock(out + total, bytesOf(in) + at, static_cast<int>(len));
    if (n < 0) return -1;
    total += n - static_cast<long>(padding(in, at + len));
  }
  return total;
}

// Libcrypto_DecodeBlock: arg 1 for the text with line feeds.
void Libcrypto_DecodeBlock(benchmark::State& state) {
  const bool lines = state.range(0) != 0;
  const std::string& in = text(lines);
  std::vector<unsigned char> out((in.size() + 3) / 4 * 3);
  VOK_BENCH_REQUIRE(state, sameAsData(out, blockDecode(in, lines, out.data())));
  for (auto _ : state) {
    benchmark::DoNotOptimize(blockDecode(in, lines, out.data()));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

long streamDecode(EVP_ENCODE_CTX* e, const std::string& in, unsigned char* out) {
  int n = 0, f = 0;
  EVP_DecodeInit(e);
  if (EVP_DecodeUpdate(e, out, &n, bytesOf(in), static_cast<int>(in.size())) < 0) return -1;
  if (EVP_DecodeFinal(e, out + n, &f) != 1) return -1;
  return n + f;
}

// Libcrypto_DecodeUpdate: libcrypto's streaming decoder on the text with
// line feeds, its context made once.
void Libcrypto_DecodeUpdate(benchmark::State& state) {
  const std::string& in = text(true);
  EVP_ENCODE_CTX* e = EVP_ENCODE_CTX_new();
  // libcrypto's streaming decoder may write a group past what it reports.
  std::vector<unsigned char> out((in.size() + 3) / 4 * 3 + 80);
  VOK_BENCH_REQUIRE(state, e != nullptr && sameAsData(out, streamDecode(e, in, out.data())));
  for (auto _ : state) {
    benchmark::DoNotOptimize(streamDecode(e, in, out.data()));
    benchmark::ClobberMemory();
  }
  EVP_ENCODE_CTX_free(e);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

BENCHMARK(Engine_Decode)->ArgName("lines")->Arg(0)->Arg(1);
BENCHMARK(Libcrypto_DecodeBlock)->ArgName("lines")->Arg(0)->Arg(1);
BENCHMARK(Libcrypto_DecodeUpdate)->ArgName("lines")->Arg(1);

std::vector<vokbench::Pair> pairs() {
  return {{"decode 1 MiB, one line / EVP_DecodeBlock", "Engine_Decode/lines:0", "Libcrypto_DecodeBlock/lines:0"},
          {"decode 1 MiB, 64-char lines / EVP_DecodeBlock per line", "Engine_Decode/lines:1",
           "Libcrypto_DecodeBlock/lines:1"},
          {"decode 1 MiB, 64-char lines / EVP_DecodeBlock, one line", "Engine_Decode/lines:1",
           "Libcrypto_DecodeBlock/lines:0"},
          {"decode 1 MiB, 64-char lines / EVP_DecodeUpdate", "Engine_Decode/lines:1", "Libcrypto_DecodeUpdate/lines:1"}};
}

}  // namespace

int main(int argc, char** argv) { return vokbench::run(argc, argv, pairs()); }
