/*
 * Checks that the instance is built once, on first use, and kept afterwards.
 */
#include "engine/core/loop/singleton.h"

#include <gtest/gtest.h>

namespace {

int g_made = 0;

class OnceOnly : public Ozra::Singleton<OnceOnly> {
    friend class Ozra::Singleton<OnceOnly>;
    OnceOnly() { ++g_made; }
};

TEST(Singleton, InstanceIsMadeOnFirstUseAndThenKept)
{
    // When tests are repeated in one process the instance already exists, so only the first pass
    // can expect zero.
    static int runs = 0;
    if (runs++ == 0) {
        EXPECT_EQ(g_made, 0);  // nothing is made before the first use
    }
    OnceOnly* first = OnceOnly::instance();
    EXPECT_EQ(g_made, 1);
    EXPECT_EQ(OnceOnly::instance(), first);
    EXPECT_EQ(g_made, 1);
}

}  // namespace
