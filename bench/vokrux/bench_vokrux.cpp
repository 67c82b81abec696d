// Costs of the host paths that providers take on every call: a trace record that is
// switched off or masked, a digest-sized result returned in a buffer (next to
// malloc, copy and free of the same bytes), and reading and writing a key record.
#include "bench_ratio.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "vokrux.h"

namespace {

void BM_TraceDisabled(benchmark::State& state) {
  VOKTrace::s_defaultTracePtr->setEnabled(false);
  for (auto _ : state) VOK_TRACE(0x1000, VOK_TRACE_ENTRY, "JEMKRYAPI::digestInit");
}
BENCHMARK(BM_TraceDisabled);

void BM_TraceMasked(benchmark::State& state) {
  VOKTrace& t = *VOKTrace::s_defaultTracePtr;
  t.setEnabled(true);
  t.setComponentMask(0x1);
  for (auto _ : state) VOK_TRACE(0x1000, VOK_TRACE_ENTRY, "JEMKRYAPI::digestInit");
  t.setEnabled(false);
  t.setComponentMask(0xffffffffu);
}
BENCHMARK(BM_TraceMasked);

void BM_TraceScopeDisabled(benchmark::State& state) {
  VOKTrace::s_defaultTracePtr->setEnabled(false);
  for (auto _ : state) {
    VOKTraceScope scope(0x1000, __FILE__, __LINE__, "JEMKRYAPI::digestUpdate");
    benchmark::DoNotOptimize(&scope);
  }
}
BENCHMARK(BM_TraceScopeDisabled);

// A 32-byte result returned by value in a sensitive buffer, as a digest is:
// one allocation, the copy, the wipe and the release.
__attribute__((noinline)) VOKBuffer returnResult(const unsigned char* bytes) {
  return VOKBuffer(bytes, 32, VOKASN_SENSITIVE);
}

void BM_BufferResult(benchmark::State& state) {
  unsigned char bytes[32] = {1, 2, 3};
  VOK_BENCH_REQUIRE(state, returnResult(bytes).getLength() == 32);
  for (auto _ : state) {
    VOKBuffer b = returnResult(bytes);
    benchmark::DoNotOptimize(b.getValue());
  }
}
BENCHMARK(BM_BufferResult);

// The floor: the same bytes through malloc, memcpy, a wipe and free.
void BM_MallocCopyFree(benchmark::State& state) {
  unsigned char bytes[32] = {1, 2, 3};
  for (auto _ : state) {
    auto* p = static_cast<unsigned char*>(std::malloc(32));
    benchmark::DoNotOptimize(p);
    std::memcpy(p, bytes, 32);
    vok_cleanse(p, 32);
    std::free(p);
  }
}
BENCHMARK(BM_MallocCopyFree);

// A SubjectPublicKeyInfo of a P-256 key.
std::vector<unsigned char> spki() {
  std::vector<unsigned char> der = {0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x02, 0x01,
                                    0x06, 0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00, 0x04};
  for (int i = 0; i < 64; ++i) der.push_back(static_cast<unsigned char>(i + 1));
  return der;
}

void BM_ReadSubjectPublicKeyInfo(benchmark::State& state) {
  std::vector<unsigned char> der = spki();
  VOKASNCBuffer in(der.data(), static_cast<unsigned int>(der.size()));
  for (auto _ : state) {
    VOKASNSubjectPublicKeyInfo info;
    if (info.read(in) != 0) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(info.subjectPublicKey.get_bit_length());
  }
}
BENCHMARK(BM_ReadSubjectPublicKeyInfo);

void BM_WriteSubjectPublicKeyInfo(benchmark::State& state) {
  std::vector<unsigned char> der = spki();
  VOKASNSubjectPublicKeyInfo info;
  if (info.read(VOKASNCBuffer(der.data(), static_cast<unsigned int>(der.size()))) != 0) {
    state.SkipWithError("read failed");
    return;
  }
  for (auto _ : state) {
    VOKASNBuffer out;
    if (info.write(out) != 0) state.SkipWithError("write failed");
    benchmark::DoNotOptimize(out.length);
  }
}
BENCHMARK(BM_WriteSubjectPublicKeyInfo);

void BM_FastBufferAppend(benchmark::State& state) {
  unsigned char block[64] = {};
  for (auto _ : state) {
    VOKFastBuffer b;
    b.setSensitiveData();
    for (int i = 0; i < 64; ++i) b.append(block, sizeof block);
    benchmark::DoNotOptimize(b.getLength());
  }
}
BENCHMARK(BM_FastBufferAppend);

}  // namespace

int main(int argc, char** argv) {
  return vokbench::run(argc, argv, {{"buffer result / malloc, copy, wipe, free", "BM_BufferResult", "BM_MallocCopyFree"}});
}
