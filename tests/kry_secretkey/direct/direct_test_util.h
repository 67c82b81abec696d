// direct_test_util.h: a started engine binding for the classes tested
// without a factory.
#ifndef VOK_TESTS_KRY_SECRETKEY_DIRECT_UTIL_H
#define VOK_TESTS_KRY_SECRETKEY_DIRECT_UTIL_H

#include <gtest/gtest.h>

#include <memory>

#include "jem_test.h"
#include "jemkryapi.h"
#include "secretkey_common.h"

namespace secretkeytest {

// StartedEngine holds a binding of a freshly started standard-mode engine.
class StartedEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    JEM_TEST_reset();
    api = std::make_unique<JEMKRYAPI>(false, nullptr, 0, 0, 0, false, nullptr, nullptr, false, false);
  }
  void TearDown() override {
    api.reset();
    JEM_TEST_reset();
  }
  std::unique_ptr<JEMKRYAPI> api;
};

}  // namespace secretkeytest

#endif  // VOK_TESTS_KRY_SECRETKEY_DIRECT_UTIL_H
