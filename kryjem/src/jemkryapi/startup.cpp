// The handle: engine start-up and shut-down of each mode, the use counts
// and the process-wide lock set.
#include "jemkryapiinternal.h"

using namespace jemkryapi_internal;

namespace {

// Per-mode use counts and the lock set stay valid through the whole of load
// and unload: constant-initialised and trivially destructible.
constinit long s_fipsRefCount = 0;
// Each count covers handles of its mode, copies included. The counters are plain longs, so they
// are changed through the atomic add and read with an atomic load.
constinit long s_nonFipsRefCount = 0;
// Atomic so that getGlobalLockSet can read it without taking the mutex.
constinit std::atomic<JEMKRYGlobalLockSet*> s_lockSet{nullptr};
// Serialises the creation and destruction of the lock set, so that it is
// made exactly once even when the first acquires race.
constinit std::mutex s_lockSetMutex;
// Never null: it starts as ::time, and setTimeFunction puts ::time back when given null, so now()
// can call it without a check.
constinit std::atomic<JEMKRYAPI::TimeFunction> s_timeFunction{&::time};

// Returns the address, not the value, so that callers can change or read the counter atomically.
long* modeCount(bool fipsMode) { return fipsMode ? &s_fipsRefCount : &s_nonFipsRefCount; }

// Values for the active-libraries setting in startUp, handed over by address as a 32-bit integer.
constexpr int kActiveLibsNoFipsTree = 2;
constexpr int kActiveLibsNoNonFipsTree = 1;

}  // namespace

time_t jemkryapi_internal::now() { return s_timeFunction.load()(nullptr); }

// Returns 1, 0, or -1 when there is no dot. Just one character is looked at: "8.2" gives 1 because
// '2' is 50, "8.1" gives 0 because '1' is 49, and "8.10" also gives 0.
int jemkryFipsEngineVersion(const char* version) {
  const char* dot = std::strchr(version, '.');
  if (dot == nullptr) return -1;
  // A FIPS-capable engine marks its version with an even character after the
  // first dot (a dot at the end is followed by the terminating NUL).
  return static_cast<unsigned char>(dot[1]) % 2 == 0 ? 1 : 0;
}

// ---- Start-up

JEMKRYAPIAttrs::JEMKRYAPIAttrs(bool fipsMode_, bool* fipsJemInNonFipsMode, int prngSelection_,
                               int trngSelection_, int numRNGInstances_, bool aesniDisabled_,
                               const VOKAgent* setAgent_, const VOKAgent* getAgent_,
                               bool nTreeDisabled_, bool cTreeDisabled_)
    : fipsMode(fipsMode_),
      prngSelection(prngSelection_),
      trngSelection(trngSelection_),
      numRNGInstances(numRNGInstances_),
      aesniDisabled(aesniDisabled_),
      setAgent(setAgent_),
      getAgent(getAgent_),
      nTreeDisabled(nTreeDisabled_),
      cTreeDisabled(cTreeDisabled_),
      pid(vok_getpid()) {
  JEMKRY_TRACE_METHOD("JEMKRYAPIAttrs::ctor");
  // The count goes up before the engine is started. A constructor that throws gets no destructor
  // call, so the handler below must take the count back itself.
  vok_atomic_swap_deprecated(modeCount(fipsMode), 1);
  try {
    std::unique_ptr<char[]> pathBuffer(new char[kPathBufferSize]());
    startUp(fipsJemInNonFipsMode, pathBuffer.get());
  } catch (...) {
    // The count keeps matching the live handles of the mode.
    vok_atomic_swap_deprecated(modeCount(fipsMode), -1);
    throw;
  }
}

// Runs in a fixed order: process-wide settings, JEM_Init, FIPS mode, attach, mode check, random
// generator, lock set. A failure before JEM_Init has no engine context to release; afterwards the
// handlers at the end do it.
void JEMKRYAPIAttrs::startUp(bool* fipsJemInNonFipsMode, char* pathBuffer) {
  vokjems_path(pathBuffer, kPathBufferSize);
  // Guarantees a terminator even if the path fills the whole buffer.
  pathBuffer[kPathBufferSize - 1] = '\0';

  JEMStatus status;
  initJEMStatus(&status);

  // Settings that precede JEM_Init are process-wide; their failures are
  // only traced.
  auto traceFailure = [&status](int line, const char* what) {
    // There is no context at this stage, so toString gets null and the text holds the status
    // alone, without entries from the engine's error queue.
    VOKString text(what);
    text += toString(nullptr, status);
    jemkryTraceLine(kJEMKRYTraceInfo, line, text);
  };
  // Values other than 1 and 2 leave the engine's generator setting alone. createRandomDataGenCtx
  // reads the same selection later and must keep the same names for 1 and 2.
  if (prngSelection == 1) {
    JEM_SetValue(nullptr, &status, kAttrRandomGenerator, "HMAC-SHA256");
    if (status.majRC != 0) traceFailure(__LINE__, "Failed to set alternate PRNG to HMAC-SHA256:  ");
  } else if (prngSelection == 2) {
    JEM_SetValue(nullptr, &status, kAttrRandomGenerator, "AES-256-ECB");
    if (status.majRC != 0) traceFailure(__LINE__, "Failed to set alternate PRNG to AES-256-ECB:  ");
  }

  static const char* const trngNames[] = {"TRNG_ALT", "TRNG_ALT2", "TRNG_ALT3", "TRNG_ALT4",
                                          "TRNG_ALT5"};
  static const char* const trngFailures[] = {
      "Failed to set alternate TRNG:  ",   "Failed to set alternate 2 TRNG:  ",
      "Failed to set alternate 3 TRNG:  ", "Failed to set alternate 4 TRNG:  ",
      "Failed to set alternate 5 TRNG:  "};
  // The unsigned cast sends negative selections far above 5, so they are skipped like 0. Selection
  // 3 uses index 2, TRNG_ALT3; the name and failure tables must stay the same length and order.
  unsigned trng = static_cast<unsigned>(trngSelection);
  if (trng >= 1 && trng <= 5) {
    JEM_SetValue(nullptr, &status, kAttrSeedGenerator, trngNames[trng - 1]);
    if (status.majRC != 0) traceFailure(__LINE__, trngFailures[trng - 1]);
  }

  if (cTreeDisabled) {
    int32_t value = kActiveLibsNoFipsTree;
    JEM_SetValue(nullptr, &status, kAttrActiveLibs, &value);
    if (status.majRC == 0) {
      jemkryTraceLine(kJEMKRYTraceInfo, __LINE__,
                      VOKString("Warning FIPS JEM tree (C) has been disabled!"));
    } else {
      traceFailure(__LINE__, "Failed to disable the FIPS tree (C) as requested:  ");
    }
  }
  if (nTreeDisabled) {
    int32_t value = kActiveLibsNoNonFipsTree;
    JEM_SetValue(nullptr, &status, kAttrActiveLibs, &value);
    if (status.majRC == 0) {
      jemkryTraceLine(kJEMKRYTraceInfo, __LINE__,
                      VOKString("Warning NON-FIPS JEM tree (N) has been disabled!"));
    } else {
      traceFailure(__LINE__, "Failed to disable the NON-FIPS tree (N) as requested:  ");
    }
  }
  // Zero means keep the engine's default. The number is passed by address, as an integer setting.
  if (numRNGInstances != 0) {
    JEM_SetValue(nullptr, &status, kAttrRngInstances, &numRNGInstances);
    if (status.majRC != 0) traceFailure(__LINE__, "Failed to set the number of JEM RNGs:  ");
  }

  // The set callback runs twice: here without a context, before JEM_Init, and again with the
  // context after the FIPS mode is set but before the attach. A nonzero result ends the start-up
  // either time.
  if (setAgent != nullptr) {
    if (setAgent->callback() != 0) {
      JEMKRYAPI::throwEngineError(__LINE__, 571015,
                                  VOKString("JEM Set callback returned non-zero value"), 1,
                                  VOKString(""));
    }
    jemkryTraceLine(kJEMKRYTraceInfo, __LINE__,
                    VOKString("JEM attribute set callback was called with NULL jem ctx (which is ok)"));
  }

  ctx = JEM_Init(&status, pathBuffer);
  // Nothing was created, so this throw lies outside the try block below, whose handlers would
  // clean up a context.
  if (ctx == nullptr) {
    JEMKRYAPI::throwEngineError(__LINE__, 572003, VOKString("JEM_Init"), status.majRC,
                                toString(nullptr, status));
  }

  try {
    // 0 is success and 1 a warning that is traced further down. The cast makes negative codes
    // count as errors too, among them the -2 that the status holds if the engine never wrote to
    // it.
    if (static_cast<unsigned>(status.majRC) > 1) {
      JEMKRYAPI::throwEngineError(__LINE__, 571015, VOKString("JEM_Init"), status.majRC,
                                  toString(ctx, status));
    }
    VOKString directory = boundedText(pathBuffer, kPathBufferSize);
    {
      VOKString line("JEM local install directory: ");
      line += directory;
      jemkryTraceLine(kJEMKRYTraceInfo, __LINE__, line);
    }
    if (status.majRC == 1) jemkryTraceLine(kJEMKRYTraceInfo, __LINE__, toString(ctx, status));

    // Written in both directions, so a non-FIPS handle turns the mode off explicitly. It precedes
    // the attach, and unlike the earlier settings a failure here ends the start-up.
    JEM_SetValue(ctx, &status, kAttrFipsApprovedMode, fipsMode ? "on" : "off");
    if (status.majRC != 0) {
      JEMKRYAPI::throwEngineError(__LINE__, 571015,
                                  VOKString("JEM_SetValue(JEM_FIPS_APPROVED_MODE)"), status.majRC,
                                  toString(ctx, status));
    }

    if (setAgent != nullptr) {
      if (setAgent->callback(ctx) != 0) {
        JEMKRYAPI::throwEngineError(
            __LINE__, 571015, VOKString("JEM Set callback () with JEM_CTX) returned non-zero value"),
            1, VOKString(""));
      }
      jemkryTraceLine(kJEMKRYTraceInfo, __LINE__,
                      VOKString("JEM attribute set callback was called with valid jem ctx"));
    }

    // The outcome is kept in status and judged after the get callback, so code placed in between
    // must not reuse status.
    JEM_Attach(ctx, &status);

    if (getAgent != nullptr) {
      if (getAgent->callback(ctx) != 0) {
        JEMKRYAPI::throwEngineError(
            __LINE__, 571015, VOKString("JEM Get callback () with JEM_CTX) returned non-zero value"),
            1, VOKString(""));
      }
      jemkryTraceLine(kJEMKRYTraceInfo, __LINE__,
                      VOKString("JEM attribute get callback was called with valid jem ctx"));
    }

    if (status.majRC == 1) {
      jemkryTraceLine(kJEMKRYTraceInfo, __LINE__,
                      VOKString("Warning from JEM_Attach - might not be only attach on JEM."));
    } else if (static_cast<unsigned>(status.majRC) > 1) {
      VOKString message("Failed to attach to JEM library: ");
      message += directory;
      message += VOKString(fipsMode ? " in FIPS mode. " : " in standard mode. ");
      message += toString(ctx, status);
      JEMKRYAPI::throwError(__LINE__, 571011, message);
    }

    if (fipsMode) {
      // Success from JEM_Attach is not taken as proof of FIPS mode; the engine has to report the
      // mode bit itself. This call overwrites the attach status.
      JEM_GetStatus(ctx, &status);
      if ((status.mode & kFipsModeBit) == 0) {
        VOKString message("Failed to attach to JEM library: ");
        message += directory;
        message += VOKString(" in FIPS mode. ");
        message += toString(ctx, status);
        JEMKRYAPI::throwError(__LINE__, 571015, message);
      }
    }

    // A failure in here does not stop the start-up; it leaves rngCtx null.
    createRandomDataGenCtx();

    if (!fipsMode) {
      // The buffer starts zeroed, so if the engine writes nothing the version is empty, has no
      // dot, and the caller's flag is not touched.
      std::unique_ptr<char[]> version(new char[kValueBufferSize]());
      JEM_GetValue(ctx, &status, kAttrVersion, version.get(), kValueBufferSize);
      version[kValueBufferSize - 1] = '\0';
      int fipsEngine = jemkryFipsEngineVersion(version.get());
      if (fipsEngine == 1) {
        jemkryTraceLine(kJEMKRYTraceInfo, __LINE__, VOKString("INFO: Using FIPS JEM in non-fips mode"));
      }
      if (fipsEngine != -1 && fipsJemInNonFipsMode != nullptr) *fipsJemInNonFipsMode = fipsEngine == 1;
    }

    if (jemkryTraceEnabled(kJEMKRYTraceInfo)) traceAttributes(&status);

    // Comes last so that nothing after it can fail: the handlers below release the engine but not
    // a lock set reference.
    JEMKRYAPI::globalLockSet(1);
  } catch (VOKException& e) {
    // Tracing can throw as well. The inner handler swallows that, so the engine is still released
    // and the original exception is the one rethrown.
    try {
      jemkryTraceLine(kJEMKRYTraceError, __LINE__, VOKString("Failed to attach to JEM library."));
      e.trace(kJEMKRYTraceComponent);
    } catch (...) {
    }
    releaseEngine(&status);
    throw;
  } catch (...) {
    try {
      jemkryTraceLine(kJEMKRYTraceError, __LINE__,
                      VOKString("Unknown exception attaching to JEM library."));
    } catch (...) {
    }
    releaseEngine(&status);
    throw;
  }
}

// Frees the random generator context first, since that call needs the engine context, then closes
// the engine. Both pointers end up null.
void JEMKRYAPIAttrs::releaseEngine(JEMStatus* status) {
  if (rngCtx != nullptr) {
    JEM_RNG_CTX_free(ctx, rngCtx);
    rngCtx = nullptr;
  }
  JEM_Cleanup(ctx, status);
  ctx = nullptr;
}

// The values read here are dropped; the aim is the trace lines that the JEM_GetValue wrapper
// writes for each attribute. Clearing the buffer before a read keeps the previous attribute's text
// from showing up under the next one.
void JEMKRYAPIAttrs::traceAttributes(JEMStatus* status) {
  std::unique_ptr<char[]> value(new char[kValueBufferSize]());
  auto readText = [&](int id) {
    std::memset(value.get(), 0, kValueBufferSize);
    JEM_GetValue(ctx, status, id, value.get(), kValueBufferSize);
  };
  readText(kAttrInstallPath);
  readText(kAttrFipsApprovedMode);
  readText(kAttrRandomGenerator);
  readText(kAttrSeedGenerator);
  int instances = 0;
  JEM_GetValue(ctx, status, kAttrRngInstances, &instances, sizeof(instances));
  readText(kAttrCpuCapabilityMask);
  readText(kAttrVersion);
  const char* ignoreFips = getenv("JEM_IGNORE_FIPS");
  VOKString line("Environment varible JEM_IGNORE_FIPS: ");
  // The variable can have any length, so its text is cut to the buffer size used for the
  // attributes.
  line += ignoreFips != nullptr ? boundedText(ignoreFips, kValueBufferSize) : VOKString("not set");
  jemkryTraceLine(kJEMKRYTraceInfo, __LINE__, line);
}

// Selections 0 and 2 share AES-256-ECB, 1 takes HMAC-SHA256, and any other gets no context. Each
// failing step also leaves rngCtx null rather than half set up, so users of the pointer must allow
// for null.
void JEMKRYAPIAttrs::createRandomDataGenCtx() {
  JEMKRY_TRACE_METHOD("JEMKRYAPIAttrs::createRandomDataGenCtx");
  rngCtx = nullptr;
  const JEM_RNG* rng = nullptr;
  switch (prngSelection) {
    case 1:
      rng = JEM_get_RNGbyname(ctx, "HMAC-SHA256");
      break;
    case 0:
    case 2:
      rng = JEM_get_RNGbyname(ctx, "AES-256-ECB");
      break;
    default:
      return;
  }
  if (rng == nullptr) return;
  rngCtx = JEM_RNG_CTX_new(ctx);
  if (rngCtx == nullptr) return;
  if (JEM_RNG_CTX_Init(ctx, rngCtx, rng, nullptr, 0, 0, 0) != 1) {
    JEM_RNG_CTX_free(ctx, rngCtx);
    rngCtx = nullptr;
  }
}

// ---- Shut-down

void JEMKRYAPIAttrs::destroy(JEMKRYAPIAttrs*& p) {
  JEMKRY_TRACE_METHOD("JEMKRYAPIAttrs::destroy");
  if (p == nullptr) return;
  // The add returns the count from before the change. A handle and its copy make 2: the first
  // destructor gets 2 and leaves the shared state in place, the second gets 1 and goes on to shut
  // the engine down.
  if (vok_atomic_swap_deprecated(modeCount(p->fipsMode), -1) != 1) return;
  if (p->rngCtx != nullptr) {
    JEM_RNG_CTX_free(p->ctx, p->rngCtx);
    p->rngCtx = nullptr;
  }
  JEMStatus status;
  // Inside this class the unqualified name finds the class's own wrapper, which fills the status
  // record before it calls the engine. That is why status needs no set-up here.
  JEM_Cleanup(p->ctx, &status);
  if (status.majRC != 0) {
    // A failed cleanup is traced and not thrown, because this runs from a destructor. The text is
    // built without a context, which is already closed.
    try {
      VOKJEMException e(kJEMKRYSourceFile, __LINE__, 571015, VOKString("JEM_Cleanup"), status.majRC,
                        toString(nullptr, status));
      e.trace(kJEMKRYTraceComponent);
    } catch (...) {
    }
  }
  delete p;
  p = nullptr;
  // Gives back the reference taken at the end of startUp, after the state that might use the locks
  // is gone.
  JEMKRYAPI::globalLockSet(0);
}

// ---- Handle

JEMKRYAPI::JEMKRYAPI(bool fipsMode, bool* fipsJemInNonFipsMode, int prngSelection,
                     int trngSelection, int numRNGInstances, bool aesniDisabled,
                     const VOKAgent* setAgent, const VOKAgent* getAgent, bool nTreeDisabled,
                     bool cTreeDisabled)
    : schemeName(""), d_this(nullptr) {
  JEMKRY_TRACE_METHOD("JEMKRYAPI::ctor");
  // If this throws, the JEMKRYAPI destructor does not run; the JEMKRYAPIAttrs constructor has
  // already undone its count.
  d_this = new JEMKRYAPIAttrs(fipsMode, fipsJemInNonFipsMode, prngSelection, trngSelection,
                              numRNGInstances, aesniDisabled, setAgent, getAgent, nTreeDisabled,
                              cTreeDisabled);
}

// Shares the engine state with the original and raises the mode's count to match. The scheme name
// is not copied: a copy starts with an empty one, so it must be set again before a PSS Init.
JEMKRYAPI::JEMKRYAPI(const JEMKRYAPI& other) : schemeName(""), d_this(other.d_this) {
  JEMKRY_TRACE_METHOD("JEMKRYAPI::copyCtor");
  vok_atomic_swap_deprecated(modeCount(d_this->fipsMode), 1);
}

JEMKRYAPI::~JEMKRYAPI() {
  JEMKRY_TRACE_METHOD("JEMKRYAPI::dtor");
  JEMKRYAPIAttrs::destroy(d_this);
}

// A nonzero argument takes a reference and creates the set on first need; zero gives one back and
// deletes the set with the last. One set serves both modes, with a reference per started engine
// state, so copying a handle does not touch it.
void JEMKRYAPI::globalLockSet(int acquire) {
  std::lock_guard<std::mutex> guard(s_lockSetMutex);
  JEMKRYGlobalLockSet* set = s_lockSet.load(std::memory_order_acquire);
  if (acquire != 0) {
    if (set == nullptr) {
      set = new JEMKRYGlobalLockSet();
      set->callCount = 0;
      set->lastSeedTime = 0;
      // Published after the fields are filled. The release store pairs with the acquire load in
      // getGlobalLockSet, so a reader that sees the pointer also sees the fields.
      s_lockSet.store(set, std::memory_order_release);
    }
    vok_atomic_swap_deprecated(&set->refCount, 1);
    return;
  }
  if (set == nullptr) return;
  if (vok_atomic_swap_deprecated(&set->refCount, -1) == 1) {
    // The pointer is cleared before the delete, so later readers get null and not the address of a
    // freed set.
    s_lockSet.store(nullptr, std::memory_order_release);
    delete set;
  }
}

// Null before the first acquire and after the last release. No reference is taken, so the pointer
// is good just as long as a live handle keeps the set.
JEMKRYGlobalLockSet* JEMKRYAPI::getGlobalLockSet() {
  return s_lockSet.load(std::memory_order_acquire);
}

// A snapshot; other threads may change the count before the caller uses it.
long JEMKRYAPI::getUseCount(bool fipsMode) {
  return __atomic_load_n(modeCount(fipsMode), __ATOMIC_SEQ_CST);
}

// Returns the function it replaces, so a caller can put it back afterwards. Null selects ::time.
JEMKRYAPI::TimeFunction JEMKRYAPI::setTimeFunction(TimeFunction fn) {
  return s_timeFunction.exchange(fn != nullptr ? fn : &::time);
}
