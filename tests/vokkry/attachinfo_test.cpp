// Attach settings: the eleven settings in order, copies and the class test
// through which an entry function accepts or refuses its untyped argument.
#include <gtest/gtest.h>

#include "vokkryattachinfo.h"
#include "vokstring.h"
#include <ostream>

namespace {

class CountingAgent : public VOKAgent {
public:
    int callback() const override { return 0; }
    int callback(void*) const override { return 1; }
};

struct Settings {
    bool reserved1, fips, reserved3;
    int prng, trng, rngs;
    bool aesni;
    bool withAgents;
    bool nTree, cTree;
};

// Cases print by their fields, never as raw bytes (padding included).
void PrintTo(const Settings& s, std::ostream* os) {
    *os << "fips " << s.fips << " reserved " << s.reserved1 << s.reserved3 << " rng " << s.prng << '/'
        << s.trng << '/' << s.rngs << " aesni " << s.aesni << " agents " << s.withAgents << " trees "
        << s.nTree << s.cTree;
}

class AttachInfoSettings : public ::testing::TestWithParam<Settings> {};

TEST_P(AttachInfoSettings, AccessorsReturnTheConstructorArgumentsInOrder) {
    const Settings s = GetParam();
    CountingAgent setAgent, getAgent;
    const VOKAgent* set = s.withAgents ? &setAgent : nullptr;
    const VOKAgent* get = s.withAgents ? &getAgent : nullptr;
    VOKKRYAttachInfo::JEM info(s.reserved1, s.fips, s.reserved3, s.prng, s.trng, s.rngs, s.aesni,
                               set, get, s.nTree, s.cTree);
    EXPECT_EQ(info.isReserved1(), s.reserved1);
    EXPECT_EQ(info.inFIPSMode(), s.fips);
    EXPECT_EQ(info.isReserved3(), s.reserved3);
    EXPECT_EQ(info.getPrngSelection(), s.prng);
    EXPECT_EQ(info.getTrngSelection(), s.trng);
    EXPECT_EQ(info.getNumRNGSelection(), s.rngs);
    EXPECT_EQ(info.isAESNIDisabled(), s.aesni);
    EXPECT_EQ(info.getJEMSetAgent(), set);
    EXPECT_EQ(info.getJEMGetAgent(), get);
    EXPECT_EQ(info.isNtreeDisabled(), s.nTree);
    EXPECT_EQ(info.isCtreeDisabled(), s.cTree);
    EXPECT_FALSE(info.fipsJemInNonFipsMode);

    // A copy carries every setting and the out-flag as it stands.
    info.fipsJemInNonFipsMode = true;
    VOKKRYAttachInfo::JEM copy(info);
    EXPECT_EQ(copy.inFIPSMode(), s.fips);
    EXPECT_EQ(copy.getPrngSelection(), s.prng);
    EXPECT_EQ(copy.getTrngSelection(), s.trng);
    EXPECT_EQ(copy.getNumRNGSelection(), s.rngs);
    EXPECT_EQ(copy.getJEMSetAgent(), set);
    EXPECT_EQ(copy.getJEMGetAgent(), get);
    EXPECT_EQ(copy.isNtreeDisabled(), s.nTree);
    EXPECT_EQ(copy.isCtreeDisabled(), s.cTree);
    EXPECT_TRUE(copy.fipsJemInNonFipsMode);

    // Writing the copy's flag (as an engine start-up does) leaves the original.
    copy.fipsJemInNonFipsMode = false;
    EXPECT_TRUE(info.fipsJemInNonFipsMode);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AttachInfoSettings,
    ::testing::Values(
        // The two default sets an entry uses: FIPS first, then standard mode.
        Settings{false, true, false, 0, 0, 0, false, false, false, false},
        Settings{false, false, false, 0, 0, 0, false, false, false, false},
        // Every flag set and distinct numbers, so a swapped pair shows.
        Settings{true, true, true, 2, 5, 7, true, true, true, true},
        Settings{true, false, false, -1, 3, 1, false, true, false, true},
        Settings{false, true, true, 1, 1, -4, true, false, true, false}));

TEST(AttachInfoClassTest, EntryAcceptsOnlyJemSettingsThroughTheBase) {
    VOKKRYAttachInfo::JEM jem(false, false, false, 0, 0, 0, false, nullptr, nullptr, false, false);
    VOKKRYAttachInfo plain;
    // An entry function sees only a VOKKRYAttachInfo* and asks the virtual
    // class test.
    const VOKKRYAttachInfo* asBase = &jem;
    EXPECT_TRUE(asBase->isKindOf(VOKKRYAttachInfo::JEM::getClassName()));
    EXPECT_TRUE(asBase->isKindOf(VOKKRYAttachInfo::getClassName()));
    EXPECT_FALSE(plain.isKindOf(VOKKRYAttachInfo::JEM::getClassName()));
    EXPECT_TRUE(plain.isKindOf(VOKKRYAttachInfo::getClassName()));
    EXPECT_FALSE(asBase->isKindOf("VOKKRYAlgorithmFactory"));
    EXPECT_FALSE(asBase->isKindOf(""));
    EXPECT_EQ(asBase->getInstanceName(), VOKKRYAttachInfo::JEM::getClassName());
    EXPECT_EQ(plain.getInstanceName(), VOKKRYAttachInfo::getClassName());
    EXPECT_NE(VOKKRYAttachInfo::JEM::getClassName(), VOKKRYAttachInfo::getClassName());
}

TEST(AttachInfoAgents, AgentsAreReachedThroughTheirVirtualOperations) {
    CountingAgent agent;
    VOKKRYAttachInfo::JEM info(false, true, false, 0, 0, 0, false, &agent, &agent, false, false);
    EXPECT_EQ(info.getJEMSetAgent()->callback(), 0);
    int context = 0;
    EXPECT_EQ(info.getJEMGetAgent()->callback(&context), 1);
}

}  // namespace
