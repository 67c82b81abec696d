// Engine start-up of one mode: settings, order of the engine calls, trace
// records and the failure paths, each of which must leave the mode's use
// count and the lock set as they were so that a later start-up works.
#include "binding_test_util.h"

#include <cstdlib>

using namespace bindingtest;

namespace {

class BindingStartup : public BindingTest {
 protected:
  void SetUp() override {
    BindingTest::SetUp();
    fipsCount_ = JEMKRYAPI::getUseCount(true);
    standardCount_ = JEMKRYAPI::getUseCount(false);
    holders_ = lockSetHolders();
  }
  // Nothing of a failed (or finished) start-up is left, and the mode starts
  // and shuts down cleanly afterwards.
  void expectNothingLeft(bool fipsMode) {
    EXPECT_EQ(JEMKRYAPI::getUseCount(true), fipsCount_);
    EXPECT_EQ(JEMKRYAPI::getUseCount(false), standardCount_);
    EXPECT_EQ(lockSetHolders(), holders_);
    JEM_TEST_reset();
    Settings s;
    s.fipsMode = fipsMode;
    {
      auto api = start(s);
      EXPECT_NE(api->getContext(), nullptr);
      EXPECT_EQ(lockSetHolders(), holders_ + 1);
    }
    EXPECT_EQ(calls("JEM_Cleanup"), 1);
    EXPECT_EQ(JEMKRYAPI::getUseCount(fipsMode), fipsMode ? fipsCount_ : standardCount_);
    EXPECT_EQ(lockSetHolders(), holders_);
  }

  long fipsCount_ = 0;
  long standardCount_ = 0;
  long holders_ = 0;
};

TEST_F(BindingStartup, StandardModeCallsTheEngineInOrderAndShutsDownOnce) {
  bool fipsJem = false;
  {
    Settings s;
    auto api = start(s, &fipsJem);
    EXPECT_NE(api->getContext(), nullptr);
    EXPECT_EQ(JEMKRYAPI::getUseCount(false), standardCount_ + 1);
    EXPECT_EQ(lockSetHolders(), holders_ + 1);
    EXPECT_EQ(calls("vokjems_path"), 1);
    EXPECT_EQ(calls("JEM_Init"), 1);
    EXPECT_EQ(calls("JEM_SetValue"), 1);  // the FIPS setting only
    EXPECT_EQ(calls("JEM_Attach"), 1);
    EXPECT_EQ(calls("JEM_GetStatus"), 0);  // no FIPS check in standard mode
    EXPECT_EQ(calls("JEM_get_RNGbyname"), 1);  // selection 0: AES-256-ECB
    EXPECT_EQ(calls("JEM_RNG_CTX_new"), 1);
    EXPECT_EQ(calls("JEM_RNG_CTX_Init"), 1);
    EXPECT_NE(api->getAttrs()->rngCtx, nullptr);
    EXPECT_EQ(calls("JEM_GetValue"), 1);  // the version probe; no trace
    EXPECT_EQ(calls("JEM_Cleanup"), 0);
  }
  // The engine's version marks a FIPS-capable engine.
  EXPECT_TRUE(fipsJem);
  EXPECT_EQ(calls("JEM_RNG_CTX_free"), 1);
  EXPECT_EQ(calls("JEM_Cleanup"), 1);
  EXPECT_EQ(JEMKRYAPI::getUseCount(false), standardCount_);
  EXPECT_EQ(lockSetHolders(), holders_);
}

TEST_F(BindingStartup, FipsModeChecksTheEngineModeAndLeavesTheOutFlagAlone) {
  Settings s;
  s.fipsMode = true;
  bool fipsJem = false;
  {
    TraceCapture trace;
    auto api = start(s, &fipsJem);
    EXPECT_EQ(JEMKRYAPI::getUseCount(true), fipsCount_ + 1);
    EXPECT_GE(calls("JEM_GetStatus"), 1);
    std::vector<std::string> info = trace.texts(kJEMKRYTraceInfo);
    EXPECT_TRUE(trace.has(kJEMKRYTraceInfo, "JEM_FIPS_APPROVED_MODE"));
    EXPECT_TRUE(trace.has(kJEMKRYTraceInfo, "on"));
    EXPECT_FALSE(trace.has(kJEMKRYTraceInfo, "INFO: Using FIPS JEM in non-fips mode"));
  }
  EXPECT_FALSE(fipsJem);
  EXPECT_EQ(JEMKRYAPI::getUseCount(true), fipsCount_);
}

TEST_F(BindingStartup, TracesEntryExitAttributesAndTheIgnoreFipsVariable) {
  ::setenv("JEM_IGNORE_FIPS", "yes", 1);
  TraceCapture trace;
  bool fipsJem = false;
  {
    auto api = start(Settings{}, &fipsJem);
  }
  ::unsetenv("JEM_IGNORE_FIPS");
  std::vector<std::string> entries = trace.texts(kJEMKRYTraceEntry);
  std::vector<std::string> exits = trace.texts(kJEMKRYTraceExit);
  ASSERT_GE(entries.size(), 2u);
  EXPECT_EQ(entries[0], "JEMKRYAPI::ctor");
  EXPECT_EQ(entries[1], "JEMKRYAPIAttrs::ctor");
  for (const char* name : {"JEMKRYAPIAttrs::JEM_Init", "JEMKRYAPIAttrs::JEM_SetValue",
                           "JEMKRYAPIAttrs::JEM_Attach", "JEMKRYAPIAttrs::JEM_GetValue",
                           "JEMKRYAPIAttrs::createRandomDataGenCtx",
                           "JEMKRYAPI::dtor", "JEMKRYAPIAttrs::destroy",
                           "JEMKRYAPIAttrs::JEM_Cleanup"}) {
    EXPECT_EQ(std::count(entries.begin(), entries.end(), name),
              std::count(exits.begin(), exits.end(), name))
        << name;
    EXPECT_GE(std::count(entries.begin(), entries.end(), name), 1) << name;
  }
  for (const VOKTraceRecord& r : trace.records()) {
    if (r.component == kJEMKRYTraceComponent) {
      EXPECT_EQ(r.sourceFile, "./kryjem/src/jemkryapi");
    }
  }
  EXPECT_TRUE(trace.has(kJEMKRYTraceInfo, "INFO: Using FIPS JEM in non-fips mode"));
  EXPECT_TRUE(trace.has(kJEMKRYTraceInfo, "Environment varible JEM_IGNORE_FIPS: yes"));
  EXPECT_TRUE(trace.contains(kJEMKRYTraceInfo, "JEM local install directory: "));
  EXPECT_TRUE(trace.contains(kJEMKRYTraceInfo, "(status, "));
  // Every attribute of the start-up trace, by name, in the order read.
  std::vector<std::string> info = trace.texts(kJEMKRYTraceInfo);
  std::vector<std::string> names;
  for (const std::string& t : info) {
    for (const char* n : {"JEM_INSTALL_PATH", "JEM_RANDOM_GENERATOR", "JEM_SEED_GENERATOR",
                          "JEM_RNG_INSTANCES", "JEM_CPU_CAPABILITY_MASK", "JEM_VERSION"}) {
      if (t == n) names.push_back(t);
    }
  }
  std::vector<std::string> expected = {"JEM_VERSION",       "JEM_INSTALL_PATH",
                                       "JEM_RANDOM_GENERATOR", "JEM_SEED_GENERATOR",
                                       "JEM_RNG_INSTANCES", "JEM_CPU_CAPABILITY_MASK",
                                       "JEM_VERSION"};
  EXPECT_EQ(names, expected);
  EXPECT_TRUE(trace.has(kJEMKRYTraceInfo, JEM_VERSION_TEXT));
  // No error lines on a good start-up.
  EXPECT_TRUE(trace.texts(kJEMKRYTraceError).empty());
}

TEST_F(BindingStartup, IgnoreFipsVariableAbsentIsTracedAsNotSet) {
  ::unsetenv("JEM_IGNORE_FIPS");
  TraceCapture trace;
  { auto api = start(Settings{}); }
  EXPECT_TRUE(trace.has(kJEMKRYTraceInfo, "Environment varible JEM_IGNORE_FIPS: not set"));
}

TEST_F(BindingStartup, VersionWithoutDotLeavesTheOutFlagUnchanged) {
  // A probe whose status is scripted leaves the value buffer empty.
  scriptStatus("JEM_GetValue", 0, 0, "", 0, false);
  bool fipsJem = true;
  { auto api = start(Settings{}, &fipsJem); }
  EXPECT_TRUE(fipsJem);
  fipsJem = false;
  scriptStatus("JEM_GetValue", 0, 0, "", 0, false);
  { auto api = start(Settings{}, &fipsJem); }
  EXPECT_FALSE(fipsJem);
}

TEST(BindingStartupVersion, VersionTextMarksAFipsEngine) {
  const std::pair<const char*, int> cases[] = {
      {"8.6.1", 1}, {"8.7", 0}, {"87", -1}, {"", -1}, {"1.", 1}, {JEM_VERSION_TEXT, 1},
      {"2.3.4", 0}, {"a.b.c", 1}, {"x.\xff", 0}};
  for (const auto& [text, expected] : cases) EXPECT_EQ(jemkryFipsEngineVersion(text), expected) << text;
}

struct GeneratorCase {
  int prng;
  const char* sentValue;    // JEM_RANDOM_GENERATOR value, or null
  const char* contextName;  // dedicated generator, or null
};

TEST_F(BindingStartup, GeneratorSelections) {
  const GeneratorCase cases[] = {
      {1, "HMAC-SHA256", "HMAC-SHA256"}, {2, "AES-256-ECB", "AES-256-ECB"},
      {0, nullptr, "AES-256-ECB"},       {-1, nullptr, nullptr},
      {3, nullptr, nullptr},
  };
  for (const GeneratorCase& c : cases) {
    SCOPED_TRACE(c.prng);
    JEM_TEST_reset();
    TraceCapture trace;
    auto api = startStandard(c.prng);
    EXPECT_EQ(trace.count(kJEMKRYTraceInfo, "JEM_RANDOM_GENERATOR") >= 1, true);
    if (c.sentValue != nullptr) {
      EXPECT_EQ(calls("JEM_SetValue"), 2);
    } else {
      EXPECT_EQ(calls("JEM_SetValue"), 1);
    }
    EXPECT_EQ(calls("JEM_get_RNGbyname"), c.contextName != nullptr ? 1 : 0);
    EXPECT_EQ(api->getAttrs()->rngCtx != nullptr, c.contextName != nullptr);
  }
}

TEST_F(BindingStartup, SeedGeneratorSelections) {
  const std::pair<int, const char*> cases[] = {{1, "TRNG_ALT"},  {2, "TRNG_ALT2"},
                                               {3, "TRNG_ALT3"}, {4, "TRNG_ALT4"},
                                               {5, "TRNG_ALT5"}, {0, nullptr},
                                               {6, nullptr},     {-1, nullptr}};
  for (const auto& [trng, name] : cases) {
    SCOPED_TRACE(trng);
    JEM_TEST_reset();
    TraceCapture trace;
    Settings s;
    s.trngSelection = trng;
    { auto api = start(s); }
    EXPECT_EQ(calls("JEM_SetValue"), name != nullptr ? 2 : 1);
    if (name != nullptr) {
      std::vector<std::string> info = trace.texts(kJEMKRYTraceInfo);
      auto at = std::find(info.begin(), info.end(), "JEM_SEED_GENERATOR");
      ASSERT_NE(at, info.end());
      ASSERT_NE(at + 1, info.end());
      EXPECT_EQ(*(at + 1), name);
    }
  }
}

TEST_F(BindingStartup, FailedSettingsBeforeInitAreOnlyTraced) {
  // The PRNG setting fails; the start-up goes on.
  scriptStatus("JEM_SetValue", 2, 2, "bad value", 0, false);
  TraceCapture trace;
  Settings s;
  s.prngSelection = 1;
  auto api = start(s);
  EXPECT_TRUE(trace.has(kJEMKRYTraceInfo,
                        "Failed to set alternate PRNG to HMAC-SHA256:  bad valueJEM_ERROR="
                        "JEM_UNSUPPORTED_VALUE"));
  api.reset();
  expectNothingLeft(false);
}

TEST_F(BindingStartup, BothTreeSwitchesSendTwoSettingsFipsTreeFirst) {
  // The two tree settings are scripted so that the process-wide switches
  // stay untouched: the first succeeds, the second fails.
  scriptStatus("JEM_SetValue", 0, 0, "", 0, false);
  scriptStatus("JEM_SetValue", 2, 14, "no", 0, false);
  TraceCapture trace;
  Settings s;
  s.cTreeDisabled = true;
  s.nTreeDisabled = true;
  { auto api = start(s); }
  std::vector<std::string> info = trace.texts(kJEMKRYTraceInfo);
  std::vector<std::string> values;
  for (size_t i = 0; i + 1 < info.size(); ++i) {
    if (info[i] == "VOK_JEM_ACTIVE_LIBS") values.push_back(info[i + 1]);
  }
  EXPECT_EQ(values, (std::vector<std::string>{"2", "1"}));
  EXPECT_TRUE(trace.has(kJEMKRYTraceInfo, "Warning FIPS JEM tree (C) has been disabled!"));
  EXPECT_TRUE(trace.has(kJEMKRYTraceInfo,
                        "Failed to disable the NON-FIPS tree (N) as requested:  noJEM_ERROR="
                        "JEM_UNABLE_TO_SET"));
  EXPECT_EQ(calls("JEM_SetValue"), 3);
}

TEST_F(BindingStartup, RngInstancesAreSentAsAnInteger) {
  TraceCapture trace;
  Settings s;
  s.numRNGInstances = 4;
  { auto api = start(s); }
  std::vector<std::string> info = trace.texts(kJEMKRYTraceInfo);
  auto at = std::find(info.begin(), info.end(), "JEM_RNG_INSTANCES");
  ASSERT_NE(at, info.end());
  EXPECT_EQ(*(at + 1), "4");
}

TEST_F(BindingStartup, AgentsAreCalledWithoutAndWithTheContext) {
  TestAgent set(0, 0);
  TestAgent get(0, 0);
  Settings s;
  s.setAgent = &set;
  s.getAgent = &get;
  TraceCapture trace;
  {
    auto api = start(s);
    EXPECT_EQ(set.callsWithout, 1);
    EXPECT_EQ(set.callsWith, 1);
    EXPECT_EQ(get.callsWithout, 0);
    EXPECT_EQ(get.callsWith, 1);
    EXPECT_EQ(set.lastContext, api->getContext());
    EXPECT_EQ(get.lastContext, api->getContext());
  }
  EXPECT_TRUE(trace.has(kJEMKRYTraceInfo,
                        "JEM attribute set callback was called with NULL jem ctx (which is ok)"));
  EXPECT_TRUE(trace.has(kJEMKRYTraceInfo, "JEM attribute set callback was called with valid jem ctx"));
  EXPECT_TRUE(trace.has(kJEMKRYTraceInfo, "JEM attribute get callback was called with valid jem ctx"));
}

TEST_F(BindingStartup, SetCallbackFailingBeforeInitStopsAtOnce) {
  TestAgent set(7, 0);
  Settings s;
  s.setAgent = &set;
  TraceCapture trace;
  VOKJEMException e = jemFailure([&] { start(s); });
  EXPECT_TRUE(trace.balanced());
  EXPECT_EQ(e.getCode(), 571015);
  EXPECT_EQ(e.getFunctionName(), "JEM Set callback returned non-zero value");
  EXPECT_EQ(e.getReturnCode(), 1);
  EXPECT_EQ(e.getEngineText(), "");
  EXPECT_EQ(e.getSourceFile(), "./kryjem/src/jemkryapi");
  EXPECT_EQ(calls("JEM_Init"), 0);
  EXPECT_EQ(calls("JEM_Cleanup"), 0);
  expectNothingLeft(false);
}

TEST_F(BindingStartup, InitReturningNoContextFailsWithoutCleanup) {
  scriptStatus("JEM_Init", 2, 15, "out of memory", 0, false);
  VOKJEMException e = jemFailure([&] { start(Settings{}); });
  EXPECT_EQ(e.getCode(), 572003);
  EXPECT_EQ(e.getFunctionName(), "JEM_Init");
  EXPECT_EQ(e.getReturnCode(), 2);
  EXPECT_EQ(e.getEngineText(), "out of memoryJEM_ERROR=JEM_NOT_ENOUGH_MEMORY");
  EXPECT_EQ(calls("JEM_Cleanup"), 0);
  EXPECT_EQ(calls("JEM_Attach"), 0);
  expectNothingLeft(false);
}

TEST_F(BindingStartup, InitWarningIsTracedAndTheStartUpGoesOn) {
  scriptStatus("JEM_Init", 1, 8, "short", 0, true);
  TraceCapture trace;
  { auto api = start(Settings{}); }
  EXPECT_TRUE(trace.has(kJEMKRYTraceInfo, "shortJEM_WARNING=JEM_VALUE_TRUNCATED"));
  expectNothingLeft(false);
}

struct FailureCase {
  const char* what;
  bool fipsMode;
  std::function<void()> script;
  int code;
  const char* function;  // null: the four-argument form
  const char* messagePart;
  long attachCalls;
};

TEST_F(BindingStartup, FailuresAfterInitCleanUpAndLeaveNothingBehind) {
  static TestAgent failingSet(0, 3);
  static TestAgent failingGet(0, 4);
  const FailureCase cases[] = {
      {"init error", false, [] { scriptStatus("JEM_Init", 2, 3, "lib", 0, true); }, 571015,
       "JEM_Init", nullptr, 0},
      {"fips setting", false, [] { scriptStatus("JEM_SetValue", 2, 6, "state", 0, false); },
       571015, "JEM_SetValue(JEM_FIPS_APPROVED_MODE)", nullptr, 0},
      {"set callback", false, [] {}, 571015,
       "JEM Set callback () with JEM_CTX) returned non-zero value", nullptr, 0},
      {"get callback", false, [] {}, 571015,
       "JEM Get callback () with JEM_CTX) returned non-zero value", nullptr, 1},
      {"attach standard", false, [] { scriptStatus("JEM_Attach", 2, 11, "off", 0, false); },
       571011, nullptr, " in standard mode. offJEM_ERROR=JEM_DISABLED", 1},
      {"attach fips", true, [] { scriptStatus("JEM_Attach", 2, 4, "selftest", 0, false); },
       571011, nullptr, " in FIPS mode. selftestJEM_ERROR=JEM_LIBRARY_VERIFICATION_FAILED", 1},
      {"attach preset status", false, [] { scriptStatus("JEM_Attach", -2, 10, "JEM is not initialized", 0, false); },
       571011, nullptr, " in standard mode. JEM is not initialized Unknown majRC", 1},
      {"fips not really on", true, [] { scriptStatus("JEM_GetStatus", 0, 0, "", 0, true); },
       571015, nullptr, " in FIPS mode. JEM_OK", 1},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.what);
    JEM_TEST_reset();
    c.script();
    Settings s;
    s.fipsMode = c.fipsMode;
    if (std::string(c.what) == "set callback") s.setAgent = &failingSet;
    if (std::string(c.what) == "get callback") s.getAgent = &failingGet;
    TraceCapture trace;
    VOKJEMException e = jemFailure([&] { start(s); });
    EXPECT_EQ(e.getCode(), c.code);
    if (c.function != nullptr) {
      EXPECT_TRUE(e.hasEngineDetail());
      EXPECT_EQ(e.getFunctionName(), c.function);
    } else {
      EXPECT_FALSE(e.hasEngineDetail());
      EXPECT_EQ(e.getMessage().str().rfind("Failed to attach to JEM library: ", 0), 0u)
          << e.getMessage();
      EXPECT_NE(e.getMessage().str().find(c.messagePart), std::string::npos) << e.getMessage();
    }
    EXPECT_EQ(calls("JEM_Attach"), c.attachCalls);
    EXPECT_EQ(calls("JEM_Cleanup"), 1);
    EXPECT_EQ(calls("JEM_RNG_CTX_new"), 0);
    EXPECT_TRUE(trace.has(kJEMKRYTraceError, "Failed to attach to JEM library."));
    // The exception writes itself to the trace as well, with its code.
    EXPECT_TRUE(trace.contains(kJEMKRYTraceError, std::to_string(c.code)));
    EXPECT_TRUE(trace.balanced());
    expectNothingLeft(c.fipsMode);
  }
}

TEST_F(BindingStartup, AttachWarningCountsAsAttached) {
  scriptStatus("JEM_Attach", 1, 6, "again", 0, true);
  TraceCapture trace;
  { auto api = start(Settings{}); }
  EXPECT_TRUE(trace.has(kJEMKRYTraceInfo,
                        "Warning from JEM_Attach - might not be only attach on JEM."));
  expectNothingLeft(false);
}

TEST_F(BindingStartup, NullAgentsProduceNoCallbackLines) {
  TraceCapture trace;
  { auto api = start(Settings{}); }
  for (const std::string& t : trace.texts(kJEMKRYTraceInfo)) {
    EXPECT_EQ(t.find("callback"), std::string::npos) << t;
  }
}

}  // namespace

namespace {

// A host agent whose callback with the context throws what |thrower| throws.
class ThrowingAgent : public VOKAgent {
 public:
  explicit ThrowingAgent(std::function<void()> thrower) : thrower_(std::move(thrower)) {}
  int callback() const override { return 0; }
  int callback(void*) const override {
    thrower_();
    return 0;
  }

 private:
  std::function<void()> thrower_;
};

// Scripts the value the next JEM_GetValue writes into its buffer.
void scriptValue(const std::string& value) {
  JEM_TEST_Script s{};
  s.run = 1;
  s.outCount = -1;
  s.repeat = 1;
  s.value = reinterpret_cast<const unsigned char*>(value.c_str());
  s.valueLength = static_cast<int>(value.size() + 1);
  ASSERT_EQ(JEM_TEST_script("JEM_GetValue", &s), 1);
}

}  // namespace

// A host agent that throws, a VOKException or anything else, ends the
// start-up with that very exception, and the engine context it had made is
// cleaned up: every context started is cleaned up.
TEST_F(BindingStartup, ThrowingHostAgentsLeaveNoContextBehind) {
  struct Case {
    const char* what;
    bool asSet;
    std::function<void()> thrower;
    bool vok;
  } cases[] = {
      {"set agent, VOKException", true, [] { throw VOKException("agent", 1, 4711, VOKString("host")); }, true},
      {"get agent, VOKException", false, [] { throw VOKException("agent", 1, 4711, VOKString("host")); }, true},
      {"set agent, other", true, [] { throw std::runtime_error("host"); }, false},
      {"get agent, other", false, [] { throw 42; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    JEM_TEST_reset();
    ThrowingAgent agent(c.thrower);
    Settings s;
    (c.asSet ? s.setAgent : s.getAgent) = &agent;
    TraceCapture trace;
    bool vokCaught = false, otherCaught = false;
    try {
      start(s);
    } catch (const VOKException& e) {
      vokCaught = e.getCode() == 4711;
    } catch (...) {
      otherCaught = true;
    }
    EXPECT_EQ(vokCaught, c.vok);
    EXPECT_EQ(otherCaught, !c.vok);
    EXPECT_EQ(calls("JEM_Init"), 1);
    EXPECT_EQ(calls("JEM_Cleanup"), calls("JEM_Init"));
    EXPECT_TRUE(trace.has(kJEMKRYTraceError, c.vok ? "Failed to attach to JEM library."
                                                   : "Unknown exception attaching to JEM library."));
    expectNothingLeft(false);
  }
}

// The get callback runs before the attach result is looked at: with both
// failing, the get callback's failure is the one reported.
TEST_F(BindingStartup, GetCallbackRunsBeforeTheAttachResultIsLookedAt) {
  TestAgent get(0, 5);
  Settings s;
  s.getAgent = &get;
  scriptStatus("JEM_Attach", 2, 11, "off", 0, false);
  VOKJEMException e = jemFailure([&] { start(s); });
  EXPECT_EQ(get.callsWith, 1);
  EXPECT_EQ(e.getCode(), 571015);
  EXPECT_EQ(e.getFunctionName(), "JEM Get callback () with JEM_CTX) returned non-zero value");
  EXPECT_EQ(calls("JEM_Cleanup"), 1);
  expectNothingLeft(false);
}

// The standard-mode version probe sets the out-flag from the version text:
// an even character after the first dot marks a FIPS engine, an odd one
// clears a flag the caller had set.
TEST_F(BindingStartup, VersionProbeSetsAndClearsTheOutFlag) {
  const std::pair<const char*, bool> cases[] = {{"1.3.0", false}, {"1.2.0", true}, {"7.9", false}};
  for (const auto& [version, fipsEngine] : cases) {
    SCOPED_TRACE(version);
    for (bool before : {true, false}) {
      JEM_TEST_reset();
      bool flag = before;
      // The probe is the start-up's only JEM_GetValue while tracing is off.
      scriptValue(version);
      { auto api = start(Settings{}, &flag); }
      EXPECT_EQ(calls("JEM_GetValue"), 1);
      EXPECT_EQ(flag, fipsEngine);
    }
  }
}

// The generator selection: the name the start-up sends as the engine's
// generator and the name of the dedicated generator context it makes.
TEST_F(BindingStartup, GeneratorSelectionSendsAndMakesTheNamedGenerator) {
  const GeneratorCase cases[] = {
      {1, "HMAC-SHA256", "HMAC-SHA256"}, {2, "AES-256-ECB", "AES-256-ECB"},
      {0, nullptr, "AES-256-ECB"},       {-1, nullptr, nullptr},
      {3, nullptr, nullptr},
  };
  for (const GeneratorCase& c : cases) {
    SCOPED_TRACE(c.prng);
    JEM_TEST_reset();
    TraceCapture trace;
    auto api = startStandard(c.prng);
    const std::vector<std::string> info = trace.texts(kJEMKRYTraceInfo);
    // The setting's trace lines: the attribute's name, then the value sent.
    auto at = std::find(info.begin(), info.end(), "JEM_RANDOM_GENERATOR");
    ASSERT_NE(at, info.end());
    if (c.sentValue != nullptr) {
      ASSERT_NE(at + 1, info.end());
      EXPECT_EQ(*(at + 1), c.sentValue);
    }
    unsigned char name[64] = {0};
    const long n = JEM_TEST_captured("JEM_get_RNGbyname", name, sizeof name - 1);
    if (c.contextName != nullptr) {
      EXPECT_EQ(std::string(reinterpret_cast<char*>(name), n > 0 ? static_cast<size_t>(n) : 0),
                c.contextName);
      EXPECT_NE(api->getAttrs()->rngCtx, nullptr);
    } else {
      EXPECT_EQ(n, -1) << "no generator looked up";
      EXPECT_EQ(api->getAttrs()->rngCtx, nullptr);
    }
  }
}

// Two modes: shutting the FIPS mode down (its last handle gone, its engine
// context cleaned up) leaves the standard mode's context working.
TEST_F(BindingStartup, ShuttingOneModeDownLeavesTheOtherWorking) {
  auto standard = startStandard();
  Settings fipsSettings;
  fipsSettings.fipsMode = true;
  auto fips = start(fipsSettings);
  JEM_CTX* standardContext = standard->getContext();
  EXPECT_NE(fips->getContext(), standardContext);
  { JEMKRYAPI copy(*fips); }
  EXPECT_EQ(calls("JEM_Cleanup"), 0) << "a copy going does not shut the mode down";
  fips.reset();
  EXPECT_EQ(calls("JEM_Cleanup"), 1);
  EXPECT_EQ(JEMKRYAPI::getUseCount(true), fipsCount_);
  EXPECT_EQ(standard->getContext(), standardContext);
  // SHA-256 of "abc" (FIPS 180-2, B.1) on the standard context.
  JEM_EVP_MD_CTX* c = standard->createDigestContext();
  const int size = standard->digestInit(c, standard->getDigest(VOKString("SHA256")));
  standard->digestUpdate(c, VOKASNCBuffer(reinterpret_cast<const unsigned char*>("abc"), 3));
  EXPECT_EQ(toHex(standard->digestFinal(c, static_cast<unsigned>(size))),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  standard->destroyDigestContext(c);
}
