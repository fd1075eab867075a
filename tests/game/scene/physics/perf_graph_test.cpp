/*
 * Checks that a graph of four bars keeps the last four values, with the newest in bar 0 and the
 * others following from the oldest on.
 */
#include "game/scene/physics/perf_graph.h"

#include <gtest/gtest.h>

TEST(PerfGraph, BarsShowTheNewestThenOldestToSecondNewest)
{
    PerfGraph graph(4, 10.0f, 0.0f, 0.0f, 0, 0, 1);
    auto bars = [&] {
        std::vector<float> out;
        for (int i = 0; i < 4; ++i) out.push_back(graph.barValue(i));
        return out;
    };
    EXPECT_EQ(bars(), (std::vector<float>{0, 0, 0, 0}));
    for (float v : {1.0f, 2.0f, 3.0f, 4.0f}) graph.push(v);
    EXPECT_EQ(bars(), (std::vector<float>{4, 1, 2, 3}));
    // The fifth value pushes out the oldest, 1.
    graph.push(5.0f);
    EXPECT_EQ(bars(), (std::vector<float>{5, 2, 3, 4}));
}
