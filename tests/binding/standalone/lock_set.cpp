// The process-wide lock set in a program where no provider entry holds it:
// made at the first acquire with fresh counters, shared by later holders,
// destroyed at the last release, and a release without a set does nothing.
#include <gtest/gtest.h>

#include "jemkryapi.h"

namespace {

long holders(JEMKRYGlobalLockSet* set) { return __atomic_load_n(&set->refCount, __ATOMIC_SEQ_CST); }

TEST(LockSet, MadeAtFirstAcquireAndDestroyedAtLastRelease) {
  ASSERT_EQ(JEMKRYAPI::getGlobalLockSet(), nullptr) << "nothing in this program holds the set";
  // A release with no set is harmless and makes none.
  JEMKRYAPI::globalLockSet(0);
  EXPECT_EQ(JEMKRYAPI::getGlobalLockSet(), nullptr);

  JEMKRYAPI::globalLockSet(1);
  JEMKRYGlobalLockSet* first = JEMKRYAPI::getGlobalLockSet();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(holders(first), 1);
  EXPECT_EQ(first->callCount, 0);
  EXPECT_EQ(first->lastSeedTime, 0);
  JEMKRYAPI::globalLockSet(1);
  EXPECT_EQ(JEMKRYAPI::getGlobalLockSet(), first);
  EXPECT_EQ(holders(first), 2);
  first->callCount = 17;
  first->lastSeedTime = 1234;

  JEMKRYAPI::globalLockSet(0);
  EXPECT_EQ(JEMKRYAPI::getGlobalLockSet(), first) << "one holder is left";
  EXPECT_EQ(holders(first), 1);
  JEMKRYAPI::globalLockSet(0);
  EXPECT_EQ(JEMKRYAPI::getGlobalLockSet(), nullptr) << "the last release destroys the set";
  JEMKRYAPI::globalLockSet(0);
  EXPECT_EQ(JEMKRYAPI::getGlobalLockSet(), nullptr);

  // A set made afterwards starts afresh, whatever the old one held.
  JEMKRYAPI::globalLockSet(1);
  JEMKRYGlobalLockSet* second = JEMKRYAPI::getGlobalLockSet();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(holders(second), 1);
  EXPECT_EQ(second->callCount, 0);
  EXPECT_EQ(second->lastSeedTime, 0);
  JEMKRYAPI::globalLockSet(0);
  EXPECT_EQ(JEMKRYAPI::getGlobalLockSet(), nullptr);
}

// A handle's start-up holds the set and its mode's shut-down releases it.
TEST(LockSet, HeldWhileAModeRuns) {
  ASSERT_EQ(JEMKRYAPI::getGlobalLockSet(), nullptr);
  {
    JEMKRYAPI api(false, nullptr, 0, 0, 0, false, nullptr, nullptr, false, false);
    ASSERT_NE(JEMKRYAPI::getGlobalLockSet(), nullptr);
    EXPECT_EQ(holders(JEMKRYAPI::getGlobalLockSet()), 1);
    JEMKRYAPI copy(api);
    EXPECT_EQ(holders(JEMKRYAPI::getGlobalLockSet()), 1) << "copies share the mode's hold";
  }
  EXPECT_EQ(JEMKRYAPI::getGlobalLockSet(), nullptr);
}

}  // namespace
