// vok_test_json.h: reading the published vector files (JSON) that the
// vector-driven suites share.
#ifndef VOK_TESTS_COMMON_VOK_TEST_JSON_H
#define VOK_TESTS_COMMON_VOK_TEST_JSON_H

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

namespace voktest {

// vectors returns the vector file |name| of tests/vectors, parsed; a null
// document (and a test failure) when it cannot be read.
inline nlohmann::json vectors(const std::string& name) {
  std::ifstream in(std::string(VOK_VECTORS_DIR) + "/" + name);
  if (!in) {
    ADD_FAILURE() << "cannot read " << name;
    return nlohmann::json();
  }
  return nlohmann::json::parse(in);
}

}  // namespace voktest

#endif  // VOK_TESTS_COMMON_VOK_TEST_JSON_H
