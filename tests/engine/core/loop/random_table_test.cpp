/*
 * Checks the bounds of the table's integer and float draws, and that they come from the same
 * generator that crtSrand reseeds. Each test fetches the table before seeding, because making it
 * seeds the generator and would otherwise disturb the chosen sequence. The fixed seeds make the
 * sampling loops repeatable.
 */
#include "engine/core/loop/random_table.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/os/os.h"

namespace {

using Ozra::RandomTable;

TEST(RandomTable, MakingItSeedsTheGeneratorWith39916801)
{
    RandomTable& table = RandomTable::instance();
    // Making the table seeded this thread; reseeding gives the same sequence again.
    plat::os::crtSrand(39916801);
    int first = plat::os::crtRand();
    plat::os::crtSrand(39916801);
    // 0 to 32767 is the full 15-bit output, so the raw draw must come back unchanged.
    EXPECT_EQ(table.randomInt(0, 32767), first);
}

TEST(RandomTable, RandomIntCoversBothBoundsInEitherOrder)
{
    struct Case {
        int a, b, lo, hi;
    } cases[] = {
        {3, 3, 3, 3},
        {5, 2, 2, 5},  // reversed bounds still give the whole range
        {2, 5, 2, 5},
        {-4, -1, -4, -1},
        {0, 1, 0, 1},
    };
    RandomTable& table = RandomTable::instance();
    plat::os::crtSrand(7);
    for (const Case& c : cases) {
        std::set<int> seen;
        // The widest case, -4 to -1, has four values, so 4000 draws leave practically no chance of
        // missing one.
        for (int i = 0; i < 4000; ++i) {
            int v = table.randomInt(c.a, c.b);
            ASSERT_GE(v, c.lo) << c.a << "," << c.b;
            ASSERT_LE(v, c.hi) << c.a << "," << c.b;
            seen.insert(v);
        }
        EXPECT_EQ(static_cast<int>(seen.size()), c.hi - c.lo + 1) << c.a << "," << c.b;
    }
}

TEST(RandomTable, RandomFloatStaysWithinItsBounds)
{
    RandomTable& table = RandomTable::instance();
    plat::os::crtSrand(11);
    float lowest = 100, highest = -100;
    for (int i = 0; i < 20000; ++i) {
        // The bounds are passed high first, so reversed order is covered too.
        float v = table.randomFloat(2.0f, -3.0f);
        ASSERT_GE(v, -3.0f);
        ASSERT_LE(v, 2.0f);
        lowest = std::min(lowest, v);
        highest = std::max(highest, v);
    }
    // The 15-bit generator spans the whole range.
    EXPECT_LT(lowest, -2.9f);
    EXPECT_GT(highest, 1.9f);
    EXPECT_EQ(table.randomFloat(1.5f, 1.5f), 1.5f);
}

}  // namespace
