// The whole stack as a host first meets it: the shipped provider loads
// beside the host library, registers itself in the host's library manager
// under its name, and its factory computes a known digest through the
// engine.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <memory>
#include <string>

#include "vokkry.h"
#include "voklibrarymanager.h"

namespace {

const std::string kProvider = std::string(VOK_LIB_DIR) + "/libvok8kjem_64.so";

TEST(Smoke, HostLoadsTheProviderAndDigests) {
  EXPECT_EQ(VOKLibraryManager::getLibEntry(VOKString("vok8kjem")), nullptr) << "not yet loaded";
  void* provider = dlopen(kProvider.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(provider, nullptr) << dlerror();
  VOKLibraryEntry entry = VOKLibraryManager::getLibEntry(VOKString("vok8kjem"));
  ASSERT_NE(entry, nullptr);
  auto* factory = static_cast<VOKKRYAlgorithmFactory*>(entry(nullptr));
  ASSERT_NE(factory, nullptr);
  {
    std::unique_ptr<VOKKRYDigestAlgorithm> sha(factory->make_SHA256_DigestAlgorithm());
    ASSERT_NE(sha, nullptr);
    VOKBuffer d = sha->digestData(VOKASNCBuffer(reinterpret_cast<const unsigned char*>("abc"), 3));
    // FIPS 180-2, appendix B.1.
    static const unsigned char expected[32] = {
        0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea, 0x41, 0x41, 0x40, 0xde, 0x5d, 0xae, 0x22, 0x23,
        0xb0, 0x03, 0x61, 0xa3, 0x96, 0x17, 0x7a, 0x9c, 0xb4, 0x10, 0xff, 0x61, 0xf2, 0x00, 0x15, 0xad};
    ASSERT_EQ(d.getLength(), 32u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(d.getValue()), 32),
              std::string(reinterpret_cast<const char*>(expected), 32));
  }
  EXPECT_EQ(dlclose(provider), 0);
  EXPECT_EQ(VOKLibraryManager::getLibEntry(VOKString("vok8kjem")), nullptr) << "unloading deregisters";
}

}  // namespace
