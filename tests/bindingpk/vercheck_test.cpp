// The exported engine version check: its reports in both modes and on the
// failure paths, scripted through the test engine; and its export from the
// provider library.
#include <dlfcn.h>

#include "pk_test_util.h"

using namespace pktest;

namespace {

std::string engineDir() {
  char dir[4096] = {0};
  const int n = vokjems_path(dir, sizeof dir);
  EXPECT_GT(n, 0);
  return std::string(dir);
}

const std::string kPath = "/opt/x/lib/libx.so";

// The engine's own entropy estimate, read from a context of the test's.
int engineEntropy() {
  JEMStatus st{};
  JEM_CTX* ctx = JEM_Init(&st, nullptr);
  EXPECT_NE(ctx, nullptr);
  JEM_Attach(ctx, &st);
  unsigned char value[256] = {0};
  EXPECT_EQ(JEM_GetValue(ctx, &st, JEM_ENTROPY_ESTIMATE, value, sizeof value), 0);
  JEM_Cleanup(ctx, &st);
  return static_cast<int8_t>(value[0]);
}

void scriptStatusCall(const char* func, int majRC, int minRC, bool run, int repeat = 1) {
  JEM_TEST_Script s{};
  s.ret = majRC;
  s.majRC = majRC;
  s.minRC = minRC;
  s.text = "scripted";
  s.run = run ? 1 : 0;
  s.outCount = -1;
  s.repeat = repeat;
  ASSERT_EQ(JEM_TEST_script(func, &s), 1);
}

class VersionCheck : public ::testing::Test {
 protected:
  void SetUp() override { JEM_TEST_reset(); }
  void TearDown() override { JEM_TEST_reset(); }
};

}  // namespace

TEST_F(VersionCheck, ReportsInBothModes) {
  const std::string dir = engineDir();
  const int entropy = engineEntropy();
  JEM_TEST_reset();
  for (int fips : {1, 2}) {
    EXPECT_EQ(JEMKRYAPI::vokVerCheckJem(kPath, JEM_VERSION_TEXT, fips),
              "JEM_FIPS_APPROVED_MODE: on\nJEM_INSTALL_PATH: " + dir + "\nJEM_VERSION: " +
                  JEM_VERSION_TEXT + "\nJEM_ENTROPY_ESTIMATE: " + std::to_string(entropy) + "\n")
        << fips;
  }
  EXPECT_EQ(JEMKRYAPI::vokVerCheckJem(kPath, JEM_VERSION_TEXT, 0),
            "JEM_FIPS_APPROVED_MODE: off\nJEM_INSTALL_PATH: " + dir + "\nJEM_VERSION: " +
                JEM_VERSION_TEXT + "\nJEM_ENTROPY_ESTIMATE: " + std::to_string(entropy) + "\n");
  EXPECT_EQ(JEM_TEST_calls("JEM_Cleanup"), JEM_TEST_calls("JEM_Init"));
}

TEST_F(VersionCheck, WrongExpectedVersionAddsErrorLine) {
  const std::string report = JEMKRYAPI::vokVerCheckJem(kPath, "", 0);
  EXPECT_NE(report.find("\nERROR: The version from the JEM API (" +
                        std::string(JEM_VERSION_TEXT) +
                        ") does not match the version expected by the Plix library ().\n"),
            std::string::npos)
      << report;
  const std::string other = JEMKRYAPI::vokVerCheckJem(kPath, "1.2.0 ", 1);
  EXPECT_NE(other.find("expected by the Plix library (1.2.0 ).\n"), std::string::npos) << other;
}

TEST_F(VersionCheck, InstallationDirectoryFromLibraryPath) {
  struct Case {
    std::string libraryPath;
    std::string directory;
  } cases[] = {
      {"/opt/x/lib/libx.so", "/opt/x/lib"},
      {"C:\\x\\lib\\x.dll", "C:\\x\\lib"},
      {"/opt/y\\z/libx.so", "/opt/y\\z"},
      {"/nonexistent/dir/libvok8jems_64.so", "/nonexistent/dir"},
      // No directory at all: the engine, given an empty path, reports its
      // own installation directory.
      {"libx.so", ""},
      {"", ""},
  };
  const std::string ownDir = engineDir();
  for (const Case& c : cases) {
    // An engine stub that knows no directory of its own: the library path's
    // directory is the installation directory.
    ASSERT_EQ(JEM_TEST_script_ret("vokjems_path", 0, 0), 1);
    const std::string report = JEMKRYAPI::vokVerCheckJem(c.libraryPath, JEM_VERSION_TEXT, 0);
    const std::string expected = c.directory.empty() ? ownDir : c.directory;
    EXPECT_NE(report.find("JEM_INSTALL_PATH: " + expected + "\n"),
              std::string::npos)
        << c.libraryPath << "\n" << report;
  }
  // A stub that fails to tell its directory (a negative length) gives an
  // empty path; the library path stands in only for a length of exactly 0.
  ASSERT_EQ(JEM_TEST_script_ret("vokjems_path", -1, 0), 1);
  const std::string report = JEMKRYAPI::vokVerCheckJem(kPath, JEM_VERSION_TEXT, 0);
  EXPECT_NE(report.find("JEM_INSTALL_PATH: " + ownDir + "\n"), std::string::npos) << report;
}

TEST_F(VersionCheck, ModeOtherThanAskedForAddsErrorLine) {
  // The FIPS setting is swallowed, so the engine stays in its standard mode;
  // the check reports the mismatch and goes on.
  scriptStatusCall("JEM_SetValue", 0, 0, false);
  const std::string report = JEMKRYAPI::vokVerCheckJem(kPath, JEM_VERSION_TEXT, 1);
  EXPECT_EQ(report.rfind("JEM_FIPS_APPROVED_MODE: off\nERROR: Unable to load FIPS.\nJEM_INSTALL_PATH: ", 0),
            0u)
      << report;
  EXPECT_NE(report.find("JEM_ENTROPY_ESTIMATE: "), std::string::npos) << report;
}

TEST_F(VersionCheck, FailurePathsEndTheReport) {
  struct Case {
    const char* name;
    std::function<void()> script;
    std::string expected;  // the report's ending
  } cases[] = {
      {"no context",
       [] { ASSERT_EQ(JEM_TEST_script_ret("JEM_Init", 0, 0), 1); },
       "Exception occured: Failed to JEM_Init from: " + kPath + "\nAttempted fips: 1\n"},
      {"FIPS setting refused",
       [] { scriptStatusCall("JEM_SetValue", 2, 14, true); },
       "Exception occured: Unable to set a FIPS context from: " + kPath + "\nAttempted fips: 1\n"},
      {"attach fails",
       [] { scriptStatusCall("JEM_Attach", 2, 11, false); },
       "Exception occured: Failed to JEM_attach: scriptedJEM_ERROR=JEM_DISABLED\nThis may mean "
       "valid JEM library is not accessable in " + kPath + "\n"},
      {"attach fails with an engine error",
       [] {
         // majRC 3: the status text carries the engine's error queue.
         JEM_TEST_Script s{};
         s.majRC = 3;
         s.text = "scripted";
         s.outCount = -1;
         s.err = 0x12345;
         ASSERT_EQ(JEM_TEST_script("JEM_Attach", &s), 1);
         JEM_TEST_Script text{};
         text.text = "queued error";
         text.outCount = -1;
         ASSERT_EQ(JEM_TEST_script("JEM_ERR_error_string", &text), 1);
       },
       "Exception occured: Failed to JEM_attach: scripted JEM_OPENSSL_ERROR=  queued error\nThis "
       "may mean valid JEM library is not accessable in " + kPath + "\n"},
      {"installation path query fails",
       [] {
         scriptStatusCall("JEM_GetValue", 0, 0, true);
         scriptStatusCall("JEM_GetValue", 2, 7, false);
       },
       "Exception occured: JEM_GetValue() for JEM_INSTALL_PATH returned 2\n"},
      {"init warning: no context, queries without one",
       [] { scriptStatusCall("JEM_Init", 1, 8, true); },
       "Exception occured: JEM_GetValue() for JEM_FIPS_APPROVED_MODE returned 2\n"},
  };
  for (const Case& c : cases) {
    JEM_TEST_reset();
    c.script();
    const std::string report = JEMKRYAPI::vokVerCheckJem(kPath, JEM_VERSION_TEXT, 1);
    ASSERT_GE(report.size(), c.expected.size()) << c.name << "\n" << report;
    EXPECT_EQ(report.substr(report.size() - c.expected.size()), c.expected) << c.name << "\n"
                                                                            << report;
    // Every context the check made is cleaned up by the engine.
    EXPECT_EQ(JEM_TEST_calls("JEM_Cleanup"), JEM_TEST_calls("JEM_Init") -
                                                 (std::string(c.name) == "no context" ? 1 : 0))
        << c.name;
  }
  // No context at all: the report is that one line.
  JEM_TEST_reset();
  ASSERT_EQ(JEM_TEST_script_ret("JEM_Init", 0, 0), 1);
  EXPECT_EQ(JEMKRYAPI::vokVerCheckJem(kPath, JEM_VERSION_TEXT, 1),
            "Exception occured: Failed to JEM_Init from: " + kPath + "\nAttempted fips: 1\n");
}

TEST_F(VersionCheck, WritesNoTraceRecords) {
  // Every road through the check, the attach failures with their status
  // texts included (majRC 3 drains the engine error queue), with every trace
  // mask open.
  const std::function<void()> scripts[] = {
      [] {},
      [] { ASSERT_EQ(JEM_TEST_script_ret("JEM_Init", 0, 0), 1); },
      [] { scriptStatusCall("JEM_SetValue", 2, 14, true); },
      [] { scriptStatusCall("JEM_Attach", 2, 11, false); },
      [] { scriptStatusCall("JEM_Attach", 3, 0, false); },
      [] { scriptStatusCall("JEM_Attach", 4, 13, false); },
      [] { scriptStatusCall("JEM_Init", 1, 8, true); },
  };
  for (size_t i = 0; i < sizeof scripts / sizeof scripts[0]; ++i) {
    JEM_TEST_reset();
    scripts[i]();
    TraceCapture trace;
    const std::string report = JEMKRYAPI::vokVerCheckJem(kPath, JEM_VERSION_TEXT, 1);
    EXPECT_FALSE(report.empty()) << i;
    EXPECT_EQ(VOKTrace::s_defaultTracePtr->getRecords().size(), 0u) << "case " << i << "\n"
                                                                      << report;
  }
}

// The check is the one member of the binding visible from the provider
// library; every other member stays hidden.
TEST(VersionCheckExport, OnlyTheCheckIsExported) {
  const std::string lib = std::string(VOK_LIB_DIR) + "/libvok8kjem_64.so";
  void* h = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(h, nullptr) << dlerror();
  using Check = std::string (*)(std::string, std::string, int);
  auto check = reinterpret_cast<Check>(
      dlsym(h, "_ZN9JEMKRYAPI14vokVerCheckJemENSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEES5_i"));
  ASSERT_NE(check, nullptr);
  const std::string report = check("/nowhere/lib.so", JEM_VERSION_TEXT, 0);
  EXPECT_EQ(report.rfind("JEM_FIPS_APPROVED_MODE: off\n", 0), 0u) << report;
  EXPECT_EQ(report.find("ERROR"), std::string::npos) << report;
  EXPECT_EQ(dlsym(h, "_ZNK9JEMKRYAPI13generateECKeyElRK18VOKASNECParameters"), nullptr);
  EXPECT_EQ(dlsym(h, "_ZN9JEMKRYAPI17attachJemFromPathERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEb"),
            nullptr);
  dlclose(h);
}

namespace {

// Scripts the bytes the next JEM_GetValue writes into its buffer; the call
// itself runs.
void scriptValue(const std::vector<unsigned char>& value) {
  JEM_TEST_Script s{};
  s.run = 1;
  s.outCount = -1;
  s.repeat = 1;
  s.value = value.data();
  s.valueLength = static_cast<int>(value.size());
  ASSERT_EQ(JEM_TEST_script("JEM_GetValue", &s), 1);
}

std::vector<unsigned char> text(const char* t) { return std::vector<unsigned char>(t, t + strlen(t) + 1); }

}  // namespace

// The three report lines that depend on what the engine answers: a standard
// request answered "on", and the entropy byte read as a signed number.
TEST_F(VersionCheck, NonFipsMismatchAndSignedEntropyByte) {
  scriptValue(text("on"));
  std::string report = JEMKRYAPI::vokVerCheckJem(kPath, JEM_VERSION_TEXT, 0);
  EXPECT_EQ(report.rfind("JEM_FIPS_APPROVED_MODE: on\nERROR: Unable to load Non-FIPS.\nJEM_INSTALL_PATH: ", 0),
            0u)
      << report;
  // A FIPS request answered "off" gives the FIPS line; neither line for the
  // mode asked for.
  JEM_TEST_reset();
  scriptValue(text("On"));
  report = JEMKRYAPI::vokVerCheckJem(kPath, JEM_VERSION_TEXT, 1);
  EXPECT_NE(report.find("\nERROR: Unable to load FIPS.\n"), std::string::npos) << "exact comparison";

  const std::pair<unsigned char, const char*> entropy[] = {{200, "-56"}, {7, "7"}, {128, "-128"}, {127, "127"}};
  for (const auto& [byte, shown] : entropy) {
    JEM_TEST_reset();
    // Mode, installation path and version run as they are.
    scriptStatusCall("JEM_GetValue", 0, 0, true);
    scriptStatusCall("JEM_GetValue", 0, 0, true);
    scriptStatusCall("JEM_GetValue", 0, 0, true);
    scriptValue({byte, 0x55, 0x66});
    report = JEMKRYAPI::vokVerCheckJem(kPath, JEM_VERSION_TEXT, 1);
    EXPECT_NE(report.find(std::string("\nJEM_ENTROPY_ESTIMATE: ") + shown + "\n"), std::string::npos)
        << report;
  }
}

// An attach warning leaves an attached context, as at start-up: the whole
// report follows and the context is cleaned up once.
TEST_F(VersionCheck, AttachWarningCountsAsAttached) {
  scriptStatusCall("JEM_Attach", 1, 6, true);
  const std::string report = JEMKRYAPI::vokVerCheckJem(kPath, JEM_VERSION_TEXT, 1);
  EXPECT_EQ(report.rfind("JEM_FIPS_APPROVED_MODE: on\nJEM_INSTALL_PATH: ", 0), 0u) << report;
  EXPECT_EQ(report.find("Exception occured"), std::string::npos) << report;
  EXPECT_NE(report.find("\nJEM_ENTROPY_ESTIMATE: "), std::string::npos) << report;
  EXPECT_EQ(JEM_TEST_calls("JEM_Init"), 1);
  EXPECT_EQ(JEM_TEST_calls("JEM_Cleanup"), 1);
}
