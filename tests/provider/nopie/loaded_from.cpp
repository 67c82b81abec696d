// A host built without position independence that links the provider and
// takes the address of its export: the export's address is then a stub in
// the host's own image, and the provider must still report its own file.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "kryjemglobal.h"

namespace {


TEST(LoadedFrom, ReportsTheProviderFileToAHostWithoutPie) {
  // Code of a program without position independence takes the address as
  // an immediate: the linker then gives the function its canonical address
  // in this program's own image.
  char* (*volatile loadedFrom)(void) = &vokkjem_loaded_from;
  char* path = loadedFrom();
  ASSERT_NE(path, nullptr);
  char expected[PATH_MAX];
  ASSERT_NE(realpath(VOK_PROVIDER_FILE, expected), nullptr);
  EXPECT_EQ(std::string(path), std::string(expected));
  char self[PATH_MAX];
  ASSERT_NE(realpath("/proc/self/exe", self), nullptr);
  EXPECT_NE(std::string(path), std::string(self)) << "not the host's own file";
  free(path);
}

}  // namespace
