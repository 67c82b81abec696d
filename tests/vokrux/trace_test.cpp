// Trace: the switch, both masks, in-memory records and configuration.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "vokexception.h"
#include "voktrace.h"

namespace {

class Trace : public ::testing::Test {
 protected:
  VOKTrace& t = *VOKTrace::s_defaultTracePtr;
  void SetUp() override {
    t.setCapture(true);
    t.clearRecords();
    t.setEnabled(true);
    t.setComponentMask(0xffffffffu);
    t.setLevelMask(0xffffffffu);
  }
  void TearDown() override {
    t.setEnabled(false);
    t.setCapture(false);
    t.clearRecords();
    t.setOutputNone();
  }
};

TEST_F(Trace, RecordWrittenOnlyWhenEnabledAndBothMasksMatch) {
  struct Case {
    bool enabled;
    unsigned int components, levels, component, level;
    bool written;
  };
  const Case cases[] = {
      {true, 0xffffffffu, 0xffffffffu, 0x1000, 1, true},
      {false, 0xffffffffu, 0xffffffffu, 0x1000, 1, false},
      {true, 0x1000, 0xffffffffu, 0x1000, 0x80000000u, true},
      {true, 0x1, 0xffffffffu, 0x1000, 1, false},
      {true, 0x1000, 0x4, 0x1000, 2, false},
      {true, 0x1001, 0x6, 0x1, 0x2, true},
      {true, 0, 0xffffffffu, 0x1000, 1, false},
      {true, 0xffffffffu, 0, 0x1000, 1, false},
  };
  for (const auto& c : cases) {
    t.clearRecords();
    t.setEnabled(c.enabled);
    t.setComponentMask(c.components);
    t.setLevelMask(c.levels);
    EXPECT_EQ(t.isActive(c.component, c.level), c.written);
    t.write(c.component, c.level, "file.cpp", 3, "text");
    EXPECT_EQ(t.getRecords().size(), c.written ? 1u : 0u)
        << std::hex << c.components << " " << c.levels << " " << c.component << " " << c.level;
  }
}

TEST_F(Trace, RecordsKeepAllFieldsAndMacroSkipsTextWhenMasked) {
  int evaluated = 0;
  auto text = [&] {
    ++evaluated;
    return std::string("hello");
  };
  VOK_TRACE(0x1000, 4, text());
  int line = __LINE__ - 1;
  t.setLevelMask(0x1);
  VOK_TRACE(0x1000, 4, text());
  EXPECT_EQ(evaluated, 1);
  auto r = t.getRecords();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].component, 0x1000u);
  EXPECT_EQ(r[0].level, 4u);
  EXPECT_EQ(r[0].sourceFile, __FILE__);
  EXPECT_EQ(r[0].line, line);
  EXPECT_EQ(r[0].text, "hello");
}

TEST_F(Trace, ScopeWritesEntryAndExitOnEveryPath) {
  try {
    VOKTraceScope scope(0x1000, "a.cpp", 10, "Cls::method");
    throw 1;
  } catch (int) {
  }
  auto r = t.getRecords();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].level, 0x80000000u);
  EXPECT_EQ(r[1].level, 0x40000000u);
  EXPECT_EQ(r[1].text, "Cls::method");
}

// tracedCall opens a scope the way the provider's sources do, sets |line| to
// the scope's line and leaves the scope normally or, when |fail| is set, with
// an exception.
void tracedCall(bool fail, int* line) {
  static const char kFile[] = "./dir/unit";
  VOK_TRACE_SCOPE(0x1000, kFile, "Unit::call"); *line = __LINE__;
  if (fail) throw 7;
}

// A scope fixed at compile time writes what VOKTraceScope writes, under the
// same switch and masks, on both paths out.
TEST_F(Trace, CompileTimeScopeWritesEntryAndExitUnderTheMasks) {
  struct Case {
    bool enabled;
    unsigned int components, levels;
    std::vector<unsigned int> written;  // levels, in order
  };
  const Case cases[] = {
      {true, 0xffffffffu, 0xffffffffu, {0x80000000u, 0x40000000u}},
      {false, 0xffffffffu, 0xffffffffu, {}},
      {true, 0x1, 0xffffffffu, {}},
      {true, 0x1000, 0x80000000u, {0x80000000u}},
      {true, 0x1000, 0x40000000u, {0x40000000u}},
      {true, 0x1000, 0x6, {}},
  };
  for (bool fail : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << std::hex << c.enabled << " " << c.components << " " << c.levels << " "
                                        << fail);
      t.clearRecords();
      t.setEnabled(c.enabled);
      t.setComponentMask(c.components);
      t.setLevelMask(c.levels);
      int line = 0;
      try {
        tracedCall(fail, &line);
      } catch (int) {
      }
      const std::vector<VOKTraceRecord> r = t.getRecords();
      ASSERT_EQ(r.size(), c.written.size());
      for (size_t i = 0; i < r.size(); ++i) {
        EXPECT_EQ(r[i].level, c.written[i]);
        EXPECT_EQ(r[i].component, 0x1000u);
        EXPECT_EQ(r[i].sourceFile, "./dir/unit");
        EXPECT_EQ(r[i].line, line);
        EXPECT_EQ(r[i].text, "Unit::call");
      }
    }
  }
}

TEST_F(Trace, ExceptionTracesItselfAsAnErrorRecord) {
  VOKJEMException e("./kryjem/src/jemkryapi", 99, 572012, "JEM_EVP_DigestInit", 0, "oops");
  e.trace("caller.cpp", 5, 0x1000, &t);
  auto r = t.getRecords();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].level, 2u);
  EXPECT_EQ(r[0].component, 0x1000u);
  EXPECT_EQ(r[0].sourceFile, "caller.cpp");
  EXPECT_NE(r[0].text.find("572012"), std::string::npos);
  EXPECT_NE(r[0].text.find("JEM_EVP_DigestInit"), std::string::npos);
  t.setComponentMask(0x1);
  e.trace(0x1000);
  EXPECT_EQ(t.getRecords().size(), 1u);
}

TEST_F(Trace, ConfigureFromSettingsText) {
  std::string path = ::testing::TempDir() + "vok_trace_test.log";
  std::remove(path.c_str());
  t.setEnabled(false);
  EXPECT_FALSE(t.configure("components=zz"));
  EXPECT_FALSE(t.configure("colour=red"));
  EXPECT_FALSE(t.configure(""));
  EXPECT_FALSE(t.isEnabled());
  ASSERT_TRUE(t.configure(("file=" + path + ",components=0x1000,levels=6").c_str()));
  EXPECT_TRUE(t.isEnabled());
  EXPECT_EQ(t.getComponentMask(), 0x1000u);
  EXPECT_EQ(t.getLevelMask(), 6u);
  t.write(0x1000, 2, "f.cpp", 1, "to the file");
  t.write(0x1000, 1, "f.cpp", 2, "masked");
  t.setOutputNone();
  std::ifstream in(path);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(content.find("f.cpp:1 to the file"), std::string::npos);
  EXPECT_EQ(content.find("masked"), std::string::npos);
  std::remove(path.c_str());
}

class TraceConcurrency : public Trace {};

TEST_F(TraceConcurrency, WritersKeepEveryRecord) {
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([this] {
      for (int j = 0; j < 500; ++j) t.write(0x1000, 1, "c.cpp", j, "x");
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(t.getRecords().size(), 2000u);
}

}  // namespace
