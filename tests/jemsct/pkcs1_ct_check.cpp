// Timing check under valgrind memcheck of the engine's PKCS#1 v1.5 type-2
// unpadding (RFC 8017, 7.2.2, step 3): every decrypted block is marked
// undefined, so memcheck reports any branch or memory index that depends on
// its bytes. The unpadding publishes only its result (the message length,
// or the one failure), which it declares public itself. Blocks of every
// kind go through: good ones, and each padding fault. Exits non-zero on a
// wrong answer; memcheck's --error-exitcode reports a leak of timing.
#include "pk_internal.h"

#include <valgrind/memcheck.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

int failures = 0;

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "wrong result: %s\n", what);
    ++failures;
  }
}

// A 256-byte block 00 02 PS 00 M with |ps| non-zero padding bytes.
Bytes block(size_t ps, unsigned char first = 0x00, unsigned char second = 0x02) {
  Bytes b(256);
  b[0] = first;
  b[1] = second;
  for (size_t i = 0; i < ps; ++i) b[2 + i] = static_cast<unsigned char>(0x11 + i % 200);
  b[2 + ps] = 0x00;
  for (size_t i = 3 + ps; i < b.size(); ++i) b[i] = static_cast<unsigned char>(i);
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  const bool control = argc > 1 && std::strcmp(argv[1], "--control") == 0;
  struct Case {
    const char* name;
    Bytes em;
    int expected;
  } cases[] = {
      {"long message", block(8), 256 - 11},
      {"short message", block(200), 256 - 203},
      {"empty message", block(253), 0},
      {"seven padding bytes", block(7), -1},
      {"first byte not zero", block(8, 0x01), -1},
      {"type 1", block(8, 0x00, 0x01), -1},
      {"no separator", [] {
         Bytes b = block(8);
         for (size_t i = 2; i < b.size(); ++i) if (b[i] == 0) b[i] = 0x5a;
         return b;
       }(), -1},
  };
  for (Case& c : cases) {
    Bytes out(c.em.size(), 0xee);
    VALGRIND_MAKE_MEM_UNDEFINED(c.em.data(), c.em.size());
    if (control && c.em[1] == 0x02) std::fprintf(stderr, "control branch\n");
    const int n = jem::pk::pkcs1_type2_unpad(out.data(), c.em.data(), c.em.size());
    VALGRIND_MAKE_MEM_DEFINED(c.em.data(), c.em.size());
    VALGRIND_MAKE_MEM_DEFINED(out.data(), out.size());
    check(n == c.expected, c.name);
    if (n > 0) check(std::memcmp(out.data(), c.em.data() + c.em.size() - n, n) == 0, c.name);
    if (n < 0) check(out == Bytes(c.em.size(), 0xee), "a failure writes nothing");
  }
  return failures == 0 ? 0 : 1;
}
