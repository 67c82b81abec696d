// ct.h: constant-time helpers shared by ML-KEM and ML-DSA. Every selection,
// comparison and wipe on secret data goes through here, so that the code that
// could leak through timing lives in one reviewable place.
#ifndef VOK_JEMS_PQ_CT_H
#define VOK_JEMS_PQ_CT_H

#include <cstddef>
#include <cstdint>

#if defined(VOK_CT_CHECK)
#include <valgrind/memcheck.h>
#endif

namespace jem::pq {

// ct_secret marks |len| bytes at |p| as secret for the memcheck-driven timing
// check: memcheck then reports every branch and memory index that depends on
// them. In every other build it does nothing.
inline void ct_secret(const void* p, size_t len) {
#if defined(VOK_CT_CHECK)
  VALGRIND_MAKE_MEM_UNDEFINED(p, len);
#else
  (void)p; (void)len;
#endif
}

// ct_public declares |len| bytes at |p| public: values derived from secrets
// that the algorithm publishes anyway (a public seed, an accepted signature,
// the outcome of a rejection test whose rejected values are discarded).
inline void ct_public(const void* p, size_t len) {
#if defined(VOK_CT_CHECK)
  VALGRIND_MAKE_MEM_DEFINED(p, len);
#else
  (void)p; (void)len;
#endif
}

// ct_value_barrier hides |v| from the optimiser so that it cannot turn the
// mask arithmetic built on it back into a branch.
template <typename T>
inline T ct_value_barrier(T v) {
  __asm__("" : "+r"(v));
  return v;
}

// ct_mask_nonzero returns all ones when |v| is not zero and zero otherwise.
// Both ends pass the barrier: the compiler knows a mask is 0 or all ones
// and would otherwise be free to select on it with a branch.
inline uint32_t ct_mask_nonzero(uint32_t v) {
  v = ct_value_barrier(v);
  return ct_value_barrier(static_cast<uint32_t>(-static_cast<int32_t>((v | (0u - v)) >> 31)));
}

// ct_mask_neg returns all ones when |v| is negative and zero otherwise.
inline uint32_t ct_mask_neg(int32_t v) {
  return ct_value_barrier(static_cast<uint32_t>(ct_value_barrier(v) >> 31));
}

// ct_memneq returns all ones (0xFF) when the |len| bytes at |a| and |b|
// differ and zero when they are equal, reading every byte regardless.
uint8_t ct_memneq(const uint8_t* a, const uint8_t* b, size_t len);

// ct_cmov copies |len| bytes from |src| to |dst| when |mask| is 0xFF and
// leaves |dst| unchanged when it is zero.
void ct_cmov(uint8_t* dst, const uint8_t* src, size_t len, uint8_t mask);

// wipe overwrites |len| bytes at |p| with zeros in a way the compiler cannot
// drop, for secrets that go out of scope.
void wipe(void* p, size_t len);

// wipe_wide gives the guarantee of wipe with stores of vector width, for
// work areas of kilobytes: memset writes the zeros, and an empty asm that
// may read the memory keeps the compiler from dropping them.
void wipe_wide(void* p, size_t len);

// WipedWide is Wiped with wipe_wide, for the large work areas of ML-KEM.
template <typename T>
class WipedWide {
 public:
  WipedWide() : p_(new T) {}
  ~WipedWide() {
    wipe_wide(p_, sizeof(T));
    delete p_;
  }
  WipedWide(const WipedWide&) = delete;
  WipedWide& operator=(const WipedWide&) = delete;
  T* operator->() { return p_; }
  T& operator*() { return *p_; }

 private:
  T* p_;
};

// Wiped holds a secret object of type T on the heap (so that large work areas
// do not strain small thread stacks) and wipes it before its memory is freed.
template <typename T>
class Wiped {
 public:
  // Default-initialised: every work area is written before it is read, and
  // zero-filling tens of kilobytes per call would cost as much as the wipe.
  Wiped() : p_(new T) {}
  ~Wiped() {
    wipe(p_, sizeof(T));
    delete p_;
  }
  Wiped(const Wiped&) = delete;
  Wiped& operator=(const Wiped&) = delete;
  T* operator->() { return p_; }
  T& operator*() { return *p_; }

 private:
  T* p_;
};

// PublicMatrix holds the k rows of a matrix expanded from a public seed (the
// A-hat of ML-KEM and ML-DSA): on the heap like a Wiped work area, sized for
// the parameter set in use, and not wiped since nothing in it is secret.
template <typename Row>
class PublicMatrix {
 public:
  explicit PublicMatrix(int k) : rows_(new Row[k]) {}
  ~PublicMatrix() { delete[] rows_; }
  PublicMatrix(const PublicMatrix&) = delete;
  PublicMatrix& operator=(const PublicMatrix&) = delete;
  Row* rows() { return rows_; }

 private:
  Row* rows_;
};

// WipeOnExit wipes a stack buffer when the scope ends, on every path.
class WipeOnExit {
 public:
  WipeOnExit(void* p, size_t len) : p_(p), len_(len) {}
  ~WipeOnExit() { wipe(p_, len_); }
  WipeOnExit(const WipeOnExit&) = delete;
  WipeOnExit& operator=(const WipeOnExit&) = delete;

 private:
  void* p_;
  size_t len_;
};

}  // namespace jem::pq

#endif  // VOK_JEMS_PQ_CT_H
