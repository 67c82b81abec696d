// ct.cpp: constant-time comparison, selection and wiping.
#include "ct.h"

#include <openssl/crypto.h>

#include <cstring>

namespace jem::pq {

uint8_t ct_memneq(const uint8_t* a, const uint8_t* b, size_t len) {
  uint8_t acc = 0;
  for (size_t i = 0; i < len; ++i) acc |= static_cast<uint8_t>(a[i] ^ b[i]);
  return static_cast<uint8_t>(ct_mask_nonzero(acc));
}

void ct_cmov(uint8_t* dst, const uint8_t* src, size_t len, uint8_t mask) {
  mask = ct_value_barrier(mask);
  for (size_t i = 0; i < len; ++i) dst[i] ^= static_cast<uint8_t>(mask & (dst[i] ^ src[i]));
}

void wipe(void* p, size_t len) { OPENSSL_cleanse(p, len); }

void wipe_wide(void* p, size_t len) {
  std::memset(p, 0, len);
  __asm__ __volatile__("" : : "r"(p) : "memory");
}

}  // namespace jem::pq
