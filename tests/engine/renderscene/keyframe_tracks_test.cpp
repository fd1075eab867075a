/*
 * Samples short hand-made tracks at chosen times and compares the results with values worked out
 * by hand. Per-frame tracks hold one value per frame, while keyed tracks pair values with frame
 * numbers; both blend linearly between neighbours and wrap time at their last frame. The cursor
 * samplers take a pointer into the key array, which the caller keeps between calls and they move,
 * and must return what the plain keyed search returns.
 */
#include "engine/renderscene/keyframe_tracks.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Ozra;
using namespace Ozra::RenderScene;

TEST(KeyframeTracks, PerFrameTracksLoopEveryNMinusOneFrames)
{
    // One value leaves no interval, so the loop length is 0 and time must not be wrapped by it.
    const std::vector<float> one = {7.0f};
    for (float t : {-3.0f, 0.0f, 0.5f, 41.25f}) EXPECT_FLOAT_EQ(sampleLoopedScalarTrack(one, t), 7.0f) << t;

    const std::vector<float> three = {1.0f, 3.0f, 100.0f};
    // Three values make a loop of 2 frames: 2.5 wraps to 0.5, giving 1 + 0.5 * (3 - 1) = 2.
    EXPECT_FLOAT_EQ(sampleLoopedScalarTrack(three, 2.5f), 2.0f);   // frame 2 wraps to interval 0
    EXPECT_FLOAT_EQ(sampleLoopedScalarTrack(three, 1.5f), 51.5f);  // the last value ends the last interval
    EXPECT_FLOAT_EQ(sampleLoopedScalarTrack(three, -4.0f), 1.0f);  // negative time counts as 0
    EXPECT_FLOAT_EQ(sampleLoopedScalarTrack({}, 3.0f), 0.0f);
    // 3.0e9 is beyond a signed 32-bit integer, and being even it wraps to frame 0 exactly.
    EXPECT_FLOAT_EQ(sampleLoopedScalarTrack(three, 3.0e9f), 1.0f);  // a huge time still wraps

    const std::vector<float3> points = {{0, 0, 0}, {2, 4, 6}};
    float3 p = {9, 9, 9};
    sampleFrameFloat3(p, {}, 1.0f);
    EXPECT_FLOAT_EQ(p.x, 9.0f);  // an empty track leaves the output
    sampleFrameFloat3(p, points, 0.25f);
    EXPECT_FLOAT_EQ(p.y, 1.0f);
    const std::vector<float4> uv = {{0, 0, 0, 0}, {4, 8, 12, 16}};
    float4 v{};
    sampleFrameFloat4(v, uv, 0.5f);
    EXPECT_FLOAT_EQ(v.w, 8.0f);
}

TEST(KeyframeTracks, OppositeQuaternionsBlendToTheSameRotation)
{
    // The two values are one rotation with opposite signs, so a plain average halfway would be
    // zero; one sign has to be flipped before blending.
    const quat q = {0.0f, 0.6f, 0.0f, 0.8f};
    const std::vector<quat> values = {q, {-q.x, -q.y, -q.z, -q.w}};
    const std::vector<uint16_t> keys = {0, 4};
    quat a{}, b{};
    sampleFrameQuat(a, values, 0.5f);
    sampleKeyedQuat(b, values, keys, 2.0f);
    for (const quat& r : {a, b}) {
        EXPECT_FLOAT_EQ(r.y, 0.6f);
        EXPECT_FLOAT_EQ(r.w, 0.8f);
    }
}

TEST(KeyframeTracks, KeyedTracksLoopOnTheLastKey)
{
    const std::vector<float> values = {0.0f, 10.0f, 50.0f};
    const std::vector<uint16_t> keys = {0, 10, 30};
    EXPECT_FLOAT_EQ(sampleKeyedFloat(values, keys, 35.0f), 5.0f);  // frame 5, u = 0.5
    // Halfway from key 10 to key 30: 10 + 0.5 * (50 - 10) = 30.
    EXPECT_FLOAT_EQ(sampleKeyedFloat(values, keys, 20.0f), 30.0f);
    EXPECT_FLOAT_EQ(sampleKeyedFloat(values, keys, 30.0f), 0.0f);
    EXPECT_FLOAT_EQ(sampleKeyedFloat(values, keys, -7.0f), 0.0f);  // negative time counts as 0

    // One key is a constant (no division by the last key).
    const std::vector<float> single = {4.0f};
    const std::vector<uint16_t> zero = {0};
    const uint16_t* cursor = freshKeyCursor(zero);
    EXPECT_EQ(cursor, nullptr);
    EXPECT_FLOAT_EQ(sampleKeyedFloat(single, zero, 12.5f), 4.0f);
    EXPECT_FLOAT_EQ(sampleCursorFloat(single, zero, 12.5f, &cursor), 4.0f);

    float3 p{};
    const std::vector<float3> points = {{0, 0, 0}, {10, 0, 0}, {10, 20, 0}};
    sampleKeyedFloat3(p, points, keys, 20.0f);
    EXPECT_FLOAT_EQ(p.y, 10.0f);
}

TEST(KeyframeTracks, OnlyStrictlyIncreasingKeysFromZeroDriveAKeyedTrack)
{
    struct Case {
        std::vector<uint16_t> keys;
        std::size_t values;
        bool valid;
    };
    // Rejected are an empty track, a first key other than 0, repeated or falling keys, and a value
    // count above or below the key count.
    const Case cases[] = {
        {{0}, 1, true},          {{0, 10, 30}, 3, true}, {{}, 0, false},     {{5, 10}, 2, false},
        {{0, 10, 10}, 3, false}, {{0, 20, 10}, 3, false}, {{0, 10}, 3, false}, {{0, 10, 30}, 2, false},
    };
    for (const Case& c : cases) EXPECT_EQ(keysAreValid(c.keys, c.values), c.valid) << c.keys.size() << " " << c.values;
}

TEST(KeyframeTracks, CursorStepsOrSearchesAndAgreesWithTheSearch)
{
    const std::vector<float> values = {0.0f, 10.0f, 50.0f};
    const std::vector<uint16_t> keys = {0, 10, 30};
    // A cursor points at the key that ends its interval, not the one that starts it.
    const uint16_t* cursor = &keys[2];  // interval 10-30
    EXPECT_FLOAT_EQ(sampleCursorFloat(values, keys, 5.0f, &cursor), 5.0f);
    EXPECT_EQ(cursor, &keys[1]);  // stepped back to 0-10

    std::vector<uint16_t> longKeys;
    std::vector<float> longValues;
    for (uint16_t k = 0; k <= 400; k += 10) {
        longKeys.push_back(k);
        longValues.push_back(float(k) * 2.0f);
    }
    cursor = freshKeyCursor(longKeys);
    EXPECT_FLOAT_EQ(sampleCursorFloat(longValues, longKeys, 250.5f, &cursor), 501.0f);
    EXPECT_EQ(cursor, &longKeys[26]);  // searched to the interval 250-260

    // Played forward, backward and with a cursor of another track, the cursor gives the searched value.
    const std::vector<uint16_t> other = {0, 1};
    // This cursor points outside longKeys, so the sampler has to notice that before stepping from
    // it. Running to 900 also crosses the wrap at 400 twice.
    cursor = other.data() + 1;
    for (float t = 0.0f; t < 900.0f; t += 3.7f) {
        EXPECT_FLOAT_EQ(sampleCursorFloat(longValues, longKeys, t, &cursor), sampleKeyedFloat(longValues, longKeys, t)) << t;
    }
    for (float t = 390.0f; t > 0.0f; t -= 1.3f) {
        EXPECT_FLOAT_EQ(sampleCursorFloat(longValues, longKeys, t, &cursor), sampleKeyedFloat(longValues, longKeys, t)) << t;
    }
    const std::vector<quat> rotations(longKeys.size(), quat{0, 0, 0, 1});
    const std::vector<float3> points(longKeys.size(), float3{1, 2, 3});
    quat q{};
    float3 p{};
    // Starting from null, the first call finds the interval 120-130 and the second reuses the
    // cursor, which ends on key 130 at index 13.
    cursor = nullptr;
    sampleCursorQuat(q, rotations, longKeys, 123.0f, &cursor);
    sampleCursorFloat3(p, points, longKeys, 123.0f, &cursor);
    EXPECT_FLOAT_EQ(q.w, 1.0f);
    EXPECT_FLOAT_EQ(p.z, 3.0f);
    EXPECT_EQ(cursor, &longKeys[13]);
}
