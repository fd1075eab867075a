/*
 * Checks three LinearMethod variants that thin out animation tracks, keeping some keys and leaving
 * the rest to interpolation between them. A call takes a tolerance and one key per frame, fills
 * the kept values and their frame numbers, and returns a profit. The expected profits follow one
 * sum: the bytes of all keys minus the bytes of the kept ones, each of which costs 2 bytes more
 * for its frame number. Methods given extents weigh scale and rotation errors by them, which the
 * last two tests compare with plain tolerances.
 */
#include "engine/loader/track_fitting.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using Ozra::float3;
using Ozra::quat;

namespace {

// Holds the three variants side by side so that a test can loop over them. A null pointer gives
// the unweighted form.
struct Methods {
    std::unique_ptr<Ozra::LinearMethod> m[3];
    explicit Methods(const Ozra::NodeExtents* extents = nullptr)
    {
        if (extents) {
            m[0] = std::make_unique<Ozra::Method1>(extents);
            m[1] = std::make_unique<Ozra::Method2>(extents);
            m[2] = std::make_unique<Ozra::Method3>(extents);
        } else {
            m[0] = std::make_unique<Ozra::Method1>();
            m[1] = std::make_unique<Ozra::Method2>();
            m[2] = std::make_unique<Ozra::Method3>();
        }
    }
};

struct ScaleResult {
    int32_t profit;
    std::vector<uint16_t> frames;
};

ScaleResult scale(Ozra::LinearMethod& m, float tolerance, const std::vector<float>& keys)
{
    std::vector<float> values;
    std::vector<uint16_t> frames;
    int32_t profit = m.compressScale(tolerance, 0, keys, values, frames);
    EXPECT_EQ(values.size(), frames.size());
    // A kept value must be the original key of its frame: the methods choose keys and do not
    // compute new ones.
    for (std::size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(values[i], keys[frames[i]]);
    return {profit, frames};
}

using Frames = std::vector<uint16_t>;

}  // namespace

TEST(TrackFitting, ScaleTracksByMethod)
{
    const std::vector<float> noisy = {0, 1, 0, 1, 0, 1};
    struct Case {
        const char* name;
        std::vector<float> keys;
        float tolerance;
        ScaleResult want[3];
    };
    // Scale keys take 4 bytes and kept ones 6. The bend keeps 3 of 5 keys: 5 * 4 - 3 * 6 = 2. The
    // noisy track keeps all six: 24 - 36 = -12, so a loss is returned as a negative profit with
    // its keys. Three keys give 0 and no output at all.
    const Case cases[] = {
        {"three keys", {0, 1, 2}, 1, {{0, {}}, {0, {}}, {0, {}}}},
        {"bend", {0, 1, 2, 3, 10}, 0.1f, {{2, {0, 3, 4}}, {2, {0, 3, 4}}, {2, {0, 3, 4}}}},
        {"constant", std::vector<float>(10, 4.0f), 0.01f, {{28, {0, 9}}, {28, {0, 9}}, {28, {0, 9}}}},
        // Method2's removals must cost strictly less than 0, so it removes nothing; its clean-up
        // sweep (errors not greater than 0) still leaves the two ends.
        {"constant at tolerance 0", std::vector<float>(10, 4.0f), 0, {{28, {0, 9}}, {28, {0, 9}}, {28, {0, 9}}}},
        {"noisy at tolerance 0", noisy, 0, {{-12, {0, 1, 2, 3, 4, 5}}, {-12, {0, 1, 2, 3, 4, 5}}, {-12, {0, 1, 2, 3, 4, 5}}}},
    };
    Methods methods;
    for (const Case& c : cases)
        for (int k = 0; k < 3; ++k) {
            // The same three objects serve every case, so a result must not depend on earlier
            // calls.
            ScaleResult got = scale(*methods.m[k], c.tolerance, c.keys);
            EXPECT_EQ(got.profit, c.want[k].profit) << c.name << " Method" << k + 1;
            EXPECT_EQ(got.frames, c.want[k].frames) << c.name << " Method" << k + 1;
        }
}

TEST(TrackFitting, TranslationRampAndRotationSigns)
{
    Methods plain;
    std::vector<float3> ramp;
    for (int f = 0; f < 100; ++f) ramp.push_back({float(f) * 0.5f, 1, -float(f)});
    for (auto& m : plain.m) {
        std::vector<float3> values;
        std::vector<uint16_t> frames;
        // Every component is linear in the frame, so the two ends are enough: 100 * 12 - 2 * 14 =
        // 1172.
        EXPECT_EQ(m->compressTranslation(0.001f, 0, ramp, values, frames), 1172);
        EXPECT_EQ(frames, (Frames{0, 99}));
    }

    // Frame 2 is the negated quaternion of the interpolation between its neighbours: the same
    // orientation. Weighted methods see no error; unweighted ones see twice the components.
    const float h = 0.70710678f;
    const std::vector<quat> keys = {{0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, -1}, {0, 0, 0, 1}, {0, 0, h, h}};
    const Ozra::NodeExtents extents = {std::vector<float>(5, 1.0f)};
    Methods weighted(&extents);
    std::vector<quat> values;
    std::vector<uint16_t> frames;
    EXPECT_EQ(weighted.m[2]->compressRotation(0.01f, 0, keys, values, frames), 5 * 16 - 3 * 18);
    EXPECT_EQ(frames, (Frames{0, 3, 4}));
    values.clear();
    frames.clear();
    // Here frame 2 has to stay as a fourth key, so the profit drops from 80 - 54 = 26 to 80 - 72 =
    // 8.
    EXPECT_EQ(plain.m[2]->compressRotation(0.01f, 0, keys, values, frames), 5 * 16 - 4 * 18);
    EXPECT_EQ(frames, (Frames{0, 2, 3, 4}));
}

TEST(TrackFitting, ZeroExtentsHideScaleAndRotationErrorsOnly)
{
    const Ozra::NodeExtents extents = {std::vector<float>(6, 0.0f)};
    Methods weighted(&extents);
    const std::vector<float> wild = {0, 5, -3, 8, 1, 2};
    const std::vector<float3> moves = {{0, 0, 0}, {5, 0, 0}, {0, 0, 0}, {5, 0, 0}, {0, 0, 0}, {5, 0, 0}};
    for (auto& m : weighted.m) {
        // With extents of 0 even wild scale errors count as nothing and the two ends remain: 24 -
        // 12 = 12.
        EXPECT_EQ(scale(*m, 0.001f, wild).profit, 6 * 4 - 2 * 6);
        std::vector<float3> values;
        std::vector<uint16_t> frames;
        // Translation errors still count in full. Dropping just one of the six keys would give 72
        // - 5 * 14 = 2, so a result of 0 or less shows that nothing was saved.
        EXPECT_LE(m->compressTranslation(0.001f, 0, moves, values, frames), 0);
    }
}
