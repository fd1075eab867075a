/*
 * Checks how text becomes keys and how keys become values. A line is parsed into time-sorted keys,
 * sampling interpolates between them, and a CurvePair adds a random share of a second curve to the
 * first. The number parsing and the random generator underneath are pinned to exact results.
 */
#include "engine/particles/curve.h"

#include <gtest/gtest.h>

#include <clocale>

namespace {

using namespace Ozra::Particles;

std::vector<std::pair<float, float>> keysOf(const Curve& c)
{
    std::vector<std::pair<float, float>> out;
    for (const CurveKey& k : c.keys) out.emplace_back(k.time, k.value);
    return out;
}

TEST(Curve, LinesGiveSortedThinnedScaledKeys)
{
    struct Case {
        const char* line;
        std::vector<std::pair<float, float>> keys;
        float scale;
    } cases[] = {
        {"2_0;1;10;0.5", {{0, 2}, {10, 1}}, 2},
        {"0;1;5", {{0, 1}}, 1},                  // a trailing time without value is dropped
        {"0.5_0;4;2;8", {{0, 2}, {2, 4}}, 0.5f},
        {"3;1;3;7", {{3, 1}}, 1},                // equal times: the first in file order stays
        {"10;1;0;2;", {{0, 2}, {10, 1}}, 1},     // sorted; a final semicolon is allowed
    };
    for (const Case& c : cases) {
        Curve curve;
        EXPECT_TRUE(curve.parse(c.line)) << c.line;
        EXPECT_EQ(keysOf(curve), c.keys) << c.line;
        EXPECT_FLOAT_EQ(curve.scale, c.scale) << c.line;
    }
}

TEST(Curve, LineWithoutKeysBecomesOneZeroKey)
{
    // No line here holds a full pair of time and value: "5" is a lone time, "2_" a lone scale. The
    // parse fails, yet leaves one key so that the curve can still be sampled.
    for (const char* line : {"abc", "", "5", "2_"}) {
        Curve curve;
        EXPECT_FALSE(curve.parse(line)) << line;
        EXPECT_EQ(keysOf(curve), (std::vector<std::pair<float, float>>{{0, 0}})) << line;
    }
}

TEST(Curve, SamplesClampAndInterpolate)
{
    Curve curve;
    curve.parse("0;0;10;10;20;0");
    EXPECT_FLOAT_EQ(curve.sample(-5), 0);
    EXPECT_FLOAT_EQ(curve.sample(5), 5);
    EXPECT_FLOAT_EQ(curve.sample(10), 10);
    EXPECT_FLOAT_EQ(curve.sample(15), 5);
    EXPECT_FLOAT_EQ(curve.sample(99), 0);
}

TEST(Gradient, KeysSortAndShortKeysAreDropped)
{
    Gradient g;
    // Slashes part the keys, each a time and four channels. The last has only two channels and is
    // dropped; the others sort to 1 at time 0 and 0 at time 10, so time 5 gives 0.5.
    EXPECT_TRUE(g.parse("10;0;0;0;0/0;1;1;1;1/5;1;2"));
    ASSERT_EQ(g.keys.size(), 2u);
    Ozra::float4 mid = g.sample(5);
    EXPECT_FLOAT_EQ(mid.x, 0.5f);
    EXPECT_FLOAT_EQ(mid.w, 0.5f);
    // A failed parse replaces the earlier keys with a single one.
    EXPECT_FALSE(g.parse("1;2;3"));
    ASSERT_EQ(g.keys.size(), 1u);
    EXPECT_FLOAT_EQ(g.keys[0].colour.x, 1.0f);
}

TEST(ParseNumbers, ActLikeTheCLibraryInAnyLocale)
{
    // A locale with a decimal comma must not change how files read.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied, because the next setlocale call may overwrite the string it returned.
    std::string saved = previous ? previous : "C";
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    EXPECT_DOUBLE_EQ(parseReal("1.5"), 1.5);
    std::setlocale(LC_NUMERIC, saved.c_str());

    EXPECT_DOUBLE_EQ(parseReal("  +2.5e1xyz"), 25.0);
    EXPECT_DOUBLE_EQ(parseReal("-.5"), -0.5);
    EXPECT_DOUBLE_EQ(parseReal("abc"), 0.0);
    EXPECT_DOUBLE_EQ(parseReal("nan"), 0.0);
    EXPECT_EQ(parseInt(" -42abc"), -42);
    EXPECT_EQ(parseInt("x1"), 0);
    // Too large for an int, so it stops at the largest one instead of wrapping.
    EXPECT_EQ(parseInt("99999999999"), 2147483647);
    EXPECT_EQ(toFloat(1e300), std::numeric_limits<float>::infinity());
}

TEST(ParticleRandom, FollowsTheSystemGenerator)
{
    ParticleRandom r{1, 2};
    // b grows by each number drawn: 2 + 6 = 8, 8 + 33 = 41, 41 + 181 = 222.
    EXPECT_EQ(r.next(), 6u);
    EXPECT_EQ(r.b, 8u);
    EXPECT_EQ(r.next(), 33u);
    EXPECT_EQ(r.b, 41u);
    EXPECT_EQ(r.next(), 181u);
    EXPECT_EQ(r.b, 222u);
}

TEST(CurvePair, SpreadScalesTheRandomFactor)
{
    CurvePair p;
    p.base.parse("0;10");
    p.spread.parse("0;4");
    // Base plus spread times factor: 10 - 4 * 0.5 = 8, and 10 + 4 * 0.25 = 11. The drawn factors
    // lie within half of one either way, hence 8 to 12 below.
    EXPECT_FLOAT_EQ(p.sampleWith(0, -0.5f), 8.0f);
    EXPECT_FLOAT_EQ(p.sampleWith(0, 0.25f), 11.0f);
    for (int i = 0; i < 100; ++i) {
        float v = p.sample(0);
        EXPECT_GE(v, 8.0f);
        EXPECT_LE(v, 12.0f);
    }
}

}  // namespace

namespace {

TEST(CurvePair, ConstantZeroSpreadDrawsNoRandomNumber)
{
    using namespace Ozra::Particles;
    CurvePair fixed;
    fixed.base.parse("0;3");
    fixed.spread.parse("0;0");
    // The same seed is set twice, so the value after the samples equals the first one only if
    // sampling drew nothing.
    plat::os::crtSrand(5);
    int first = plat::os::crtRand();
    plat::os::crtSrand(5);
    ParticleRandom random{1, 2};
    EXPECT_FLOAT_EQ(fixed.sample(0), 3.0f);
    EXPECT_FLOAT_EQ(fixed.sample(0, random), 3.0f);
    EXPECT_EQ(plat::os::crtRand(), first);
    EXPECT_EQ(random.a, 1u);
    PairSampler sampler(fixed);
    EXPECT_TRUE(sampler.constant);
    EXPECT_FLOAT_EQ(sampler(7.0f, random), 3.0f);
}

}  // namespace
