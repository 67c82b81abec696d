// Random data, seeds and DES keys.
#include "jemkryapiinternal.h"

using namespace jemkryapi_internal;

// ---- Random data and DES keys ---------------------------------------------------------

namespace {

// Old-generator reseed rules: after this many requests, or when the last
// seed is older than this many seconds.
constexpr long kReseedRequests = 300;
// Compared with a strict greater-than: a seed aged exactly 300 seconds still serves, one aged 301
// forces a reseed.
constexpr uint64_t kReseedSeconds = 300;
constexpr unsigned kReseedFreshBytes = 16;
// JEM_RNG_Generate reports success as one of these two values. The other engine calls in this code
// report it as 1, so their checks must not be swapped.
constexpr int kRngGenerateOk = 2;
constexpr int kRngGenerateOkReseeded = 4;
constexpr unsigned kDESBlock = 8;
// The engine takes lengths as int. Capping requests here keeps the casts to int and unsigned
// further down from changing the value.
constexpr unsigned long kMaxRandomLength = INT_MAX;

// Request times of the old generator since its last seed; mixed into each
// reseed. Process-wide, shared by both modes, never cleared.
int64_t s_seedTimeTable[kReseedRequests] = {};
// 300 slots of 8 bytes each. Changing the slot count or the element type changes the seed layout,
// and the build stops here.
static_assert(sizeof(s_seedTimeTable) == 2400, "the reseed mixes in 2400 bytes of request times");

// Wipes a local block of key bytes in a way the compiler cannot drop.
void wipe(void* p, size_t n) {
  volatile unsigned char* v = static_cast<volatile unsigned char*>(p);
  while (n-- != 0) *v++ = 0;
}

}  // namespace

JEMKRYGlobalLockSet& JEMKRYAPI::lockSet() {
  JEMKRYGlobalLockSet* set = getGlobalLockSet();
  // Every live handle's start-up holds the lock set, so it exists here.
  if (set == nullptr) throwError(__LINE__, 572009, VOKString("No lock set"));
  return *set;
}

// A prngSelection of -1 picks the old generator, any other value the new one. Length 0 is a valid
// request: it returns an empty buffer, and on the old path it still counts towards the next
// reseed.
VOKBuffer JEMKRYAPI::generateRandomData(unsigned long length) const {
  JEMKRY_TRACE_METHOD("JEMKRYAPI::generateRandomData");
  if (length > kMaxRandomLength) throwError(__LINE__, 572009, VOKString("Invalid random data length"));
  if (d_this->prngSelection == -1) return generateRandomDataOld(length);
  return generateRandomDataNew(length);
}

// Without an RNG context this falls back to the old generator, so callers get data whichever way
// the handle was set up.
VOKBuffer JEMKRYAPI::generateRandomDataNew(unsigned long length) const {
  JEMKRY_TRACE_METHOD("JEMKRYAPI::generateRandomDataNew");
  if (d_this->rngCtx == nullptr) return generateRandomDataOld(length);
  if (length > kMaxRandomLength) throwError(__LINE__, 572009, VOKString("Invalid random data length"));
  jemkryTraceLine(kJEMKRYTraceInfo, __LINE__, VOKString("Using JEM_RNG_Generate"));
  auto out = std::make_unique<VOKASNBuffer>(static_cast<unsigned>(length), VOKASN_SENSITIVE);
  // An empty request skips the lock, the process check and the engine, so it does not trigger the
  // reseed after a fork.
  if (length != 0) {
    // Held over both the process check and the generate call, so no other thread holding this
    // mutex can draw from the context between a detected fork and its reseed.
    VOKMutexLock guard(lockSet().rngMutex);
    int thisPID = vok_getpid();
    if (thisPID != d_this->getPID()) {
      jemkryTraceLine(kJEMKRYTraceInfo, __LINE__, VOKString("thisPID != d_this->getPID()"));
      // A child must not repeat its parent's stream: the new id is recorded
      // only after a successful reseed, so a failed one is retried.
      int rc = JEM_RNG_ReSeed(getContext(), d_this->rngCtx, nullptr, 0);
      if (rc != 1) throwEngineError(__LINE__, 572009, "JEM_RNG_ReSeed", rc);
      d_this->setPID(thisPID);
    }
    int rc = JEM_RNG_Generate(getContext(), d_this->rngCtx, out->data,
                              static_cast<unsigned>(length), nullptr, 0);
    if (rc != kRngGenerateOk && rc != kRngGenerateOkReseeded) {
      throwEngineError(__LINE__, 572009, "JEM_RNG_Generate", rc);
    }
  }
  // The constructor was given the size, while the length is set separately, and only once the
  // engine has filled the bytes.
  out->length = static_cast<unsigned>(length);
  VOKBuffer result(std::move(out));
  result.setSensitiveData(true);
  return result;
}

// Draws from the engine's process-wide generator and does its own reseed bookkeeping. The
// counters, the time table and the draw all stay under rngMutex.
VOKBuffer JEMKRYAPI::generateRandomDataOld(unsigned long length) const {
  JEMKRY_TRACE_METHOD("JEMKRYAPI::generateRandomDataOld");
  if (length > kMaxRandomLength) throwError(__LINE__, 572009, VOKString("Invalid random data length"));
  auto out = std::make_unique<VOKASNBuffer>(static_cast<unsigned>(length), VOKASN_SENSITIVE);
  {
    JEMKRYGlobalLockSet& set = lockSet();
    VOKMutexLock guard(set.rngMutex);
    time_t current = now();
    // The subtraction is unsigned on purpose of the test below: if the clock went back from 1000
    // to 990, the age wraps to 2^64 - 10 and forces a reseed.
    uint64_t age = static_cast<uint64_t>(current) - static_cast<uint64_t>(set.lastSeedTime);
    // Requests 1 to 300 after a seed fill slots 0 to 299. Request 301 finds callCount at 300 and
    // reseeds instead, which also keeps the index inside the table.
    if (set.callCount >= kReseedRequests || age > kReseedSeconds) {
      VOKASNBuffer seed(kReseedFreshBytes + sizeof(s_seedTimeTable), VOKASN_SENSITIVE);
      int rc = JEM_RAND_bytes(getContext(), seed.data, kReseedFreshBytes);
      if (rc != 1) throwEngineError(__LINE__, 572009, "JEM_RAND_bytes", rc);
      seed.length = kReseedFreshBytes;
      // The whole table goes in, including slots left from earlier rounds, so the seed is 16 +
      // 2400 = 2416 bytes however few requests were made.
      std::memcpy(seed.data + seed.length, s_seedTimeTable, sizeof(s_seedTimeTable));
      seed.length += sizeof(s_seedTimeTable);
      seedRNG(VOKASNCBuffer(seed.data, seed.length));
    } else {
      s_seedTimeTable[set.callCount] = static_cast<int64_t>(current);
      ++set.callCount;
    }
    // The bookkeeping above has already run, so a request for 0 bytes can reseed without drawing
    // anything.
    if (length != 0) {
      int rc = JEM_RAND_bytes(getContext(), out->data, static_cast<int>(length));
      if (rc != 1) throwEngineError(__LINE__, 572009, "JEM_RAND_bytes", rc);
    }
  }
  out->length = static_cast<unsigned>(length);
  VOKBuffer result(std::move(out));
  result.setSensitiveData(true);
  return result;
}

// Takes no lock itself: both callers already hold rngMutex, which guards callCount and
// lastSeedTime.
void JEMKRYAPI::seedRNG(const VOKASNCBuffer& seed) const {
  JEMKRY_TRACE_METHOD("JEMKRYAPI::seedRNG");
  // JEM_RAND_seed takes an int and ignores a negative length, which would
  // restart the reseed count without mixing anything in.
  if (seed.length > kMaxRandomLength) throwError(__LINE__, 572009, VOKString("Invalid seed length"));
  JEM_RAND_seed(getContext(), seed.data, static_cast<int>(seed.length));
  JEMKRYGlobalLockSet& set = lockSet();
  set.callCount = 0;
  set.lastSeedTime = now();
}

// The public way in to seedRNG. It adds the lock, and a seed given here restarts the request count
// and the seed age as well.
void JEMKRYAPI::seedRandomNumberGenerator(const VOKASNCBuffer& seed) const {
  JEMKRY_TRACE_METHOD("JEMKRYAPI::seedRandomNumberGenerator");
  VOKMutexLock guard(lockSet().rngMutex);
  seedRNG(seed);
}

// Asks the engine for seed material directly, leaving the reseed counters and rngMutex alone.
// Failure shows in the status record, not in a return code, so the record is initialised before
// the call.
VOKBuffer JEMKRYAPI::generateSeed(unsigned long length) const {
  JEMKRY_TRACE_METHOD("JEMKRYAPI::generateSeed");
  if (length > kMaxRandomLength) throwError(__LINE__, 572009, VOKString("Invalid random data length"));
  auto out = std::make_unique<VOKASNBuffer>(static_cast<unsigned>(length), VOKASN_SENSITIVE);
  JEMStatus status;
  initJEMStatus(&status);
  JEM_GenerateRandomSeed(getContext(), &status, static_cast<int>(length), out->data);
  if (status.majRC != 0) {
    throwEngineError(__LINE__, 572009, VOKString("JEM_GenerateRandomSeed"), status.majRC,
                     toString(status));
  }
  out->length = static_cast<unsigned>(length);
  VOKBuffer result(std::move(out));
  result.setSensitiveData(true);
  return result;
}

VOKBuffer JEMKRYAPI::generateDESKey() const {
  JEMKRY_TRACE_METHOD("JEMKRYAPI::generateDESKey");
  // Called for its side effect, the result is dropped: on the old path it counts the request and
  // reseeds if one is due before the engine makes the key.
  generateRandomData(0);
  auto out = std::make_unique<VOKASNBuffer>(kDESBlock, VOKASN_SENSITIVE);
  int rc = JEM_DES_random_key(getContext(), out->data);
  if (rc != 1) throwEngineError(__LINE__, 572011, "JEM_DES_random_key", rc);
  out->length = kDESBlock;
  VOKBuffer result(std::move(out));
  result.setSensitiveData(true);
  return result;
}

// Returns a new buffer of 8 * numKeys bytes and leaves keyBlob as it was. A 20-byte blob allows
// numKeys up to 2, giving 16 bytes and dropping the last 4; 3 throws.
VOKBuffer JEMKRYAPI::setDESParity(const VOKBuffer& keyBlob, unsigned long numKeys) const {
  JEMKRY_TRACE_METHOD("JEMKRYAPI::setDESParity");
  // numKeys > length / 8 is 8 * numKeys > length without the overflow.
  if (numKeys > keyBlob.getLength() / kDESBlock) {
    throwError(__LINE__, 571002, VOKString("keyBlob not large enough"));
  }
  unsigned n = static_cast<unsigned>(numKeys * kDESBlock);
  auto out = std::make_unique<VOKASNBuffer>(n, VOKASN_SENSITIVE);
  out->length = n;
  unsigned char block[kDESBlock];
  // Each key passes through the local block, so the engine never writes to the caller's bytes. The
  // block holds key material and is wiped after the loop.
  for (unsigned offset = 0; offset < n; offset += kDESBlock) {
    std::memcpy(block, keyBlob.getValue() + offset, kDESBlock);
    JEM_DES_set_odd_parity(getContext(), block);
    std::memcpy(out->data + offset, block, kDESBlock);
  }
  wipe(block, sizeof(block));
  VOKBuffer result(std::move(out));
  result.setSensitiveData(true);
  return result;
}
