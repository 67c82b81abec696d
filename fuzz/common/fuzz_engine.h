// fuzz_engine.h: what the engine's fuzz targets share: one attached engine
// context for the process, and a reader that cuts the fuzzer's bytes into the
// choices and fields of one run.
#ifndef VOK_FUZZ_ENGINE_H
#define VOK_FUZZ_ENGINE_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "jem.h"

namespace vokfuzz {

using Bytes = std::vector<unsigned char>;

// engine is a standard-mode context attached once; a failed start-up stops
// the run, since nothing after it would test anything.
inline JEM_CTX* engine() {
  static JEM_CTX* ctx = [] {
    JEMStatus st{};
    JEM_CTX* c = JEM_Init(&st, nullptr);
    if (c == nullptr || JEM_SetValue(c, &st, JEM_FIPS_APPROVED_MODE, "off") != 0 ||
        JEM_Attach(c, &st) != 0)
      std::abort();
    return c;
  }();
  return ctx;
}

// drain empties the calling thread's engine error queue, so that one run's
// failures never pile up into the next.
inline void drain(JEM_CTX* ctx) {
  while (JEM_ERR_get_error(ctx) != 0) {
  }
}

// check stops the run on a broken promise of the code under test, so that
// the fuzzer keeps the input.
inline void check(bool ok) {
  if (!ok) std::abort();
}

// p256_key makes a P-256 key on |ctx|: with |generate| a key pair, else an
// empty key on the curve.
inline JEM_EC_KEY* p256_key(JEM_CTX* ctx, bool generate) {
  static const unsigned char kP256[] = {0x06, 0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07};
  const unsigned char* in = kP256;
  JEM_EC_GROUP* g = JEM_d2i_ECPKParameters(ctx, nullptr, &in, sizeof kP256);
  JEM_EC_KEY* k = JEM_EC_KEY_new(ctx);
  check(g != nullptr && k != nullptr && JEM_EC_KEY_set_group(ctx, k, g) == 1);
  JEM_EC_GROUP_free(ctx, g);
  if (generate) check(JEM_EC_KEY_generate_key(ctx, k) == 1);
  return k;
}

// Input hands out the fuzzer's bytes front to back; past the end it gives
// zeros and empty fields.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : p_(data), n_(size) {}
  uint8_t byte() {
    if (n_ == 0) return 0;
    --n_;
    return *p_++;
  }
  // bytes takes up to |max| bytes (fewer when the input runs out).
  Bytes bytes(size_t max) {
    size_t k = max < n_ ? max : n_;
    Bytes out(p_, p_ + k);
    p_ += k;
    n_ -= k;
    return out;
  }
  // exact takes |n| bytes, zero-filled past the end of the input.
  Bytes exact(size_t n) {
    Bytes out = bytes(n);
    out.resize(n, 0);
    return out;
  }
  // rest takes every byte left.
  Bytes rest() { return bytes(n_); }
  size_t left() const { return n_; }

 private:
  const uint8_t* p_;
  size_t n_;
};

}  // namespace vokfuzz

#endif
