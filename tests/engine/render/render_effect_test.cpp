// The effects' parameter table: registration, the conversions of the two
// setters, what getParam reports, and values set on one thread while another
// reads them.
#include "engine/render/render_effect.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <thread>

#include "engineslowlevel/corelib/common/log.h"

using namespace Ozra_render;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Registration order fixes the index that getParam takes: colour 0, amount 1, count 2, on 3, map
// 4. The tests below use these numbers directly, so a parameter added in the middle would shift
// them.
class OneOfEach : public RenderEffect {
public:
    OneOfEach()
    {
        addVectorParam("colour", &colour);
        addFloatParam("amount", &amount, -1.0f, 2.0f, 0.25f);
        addIntParam("count", &count, -3, 9);
        addBoolParam("on", &on);
        addTextureParam("map", &map);
    }
    // What a hook reads.
    void readAll(double& sum) const
    {
        const Ozra::float3 c = loadParam(colour);
        // Only the lowest bit of the texture handle is added, so the sum stays small and finite
        // whatever handle is stored.
        sum += c.x + c.y + c.z + loadParam(amount) + loadParam(count) + (loadParam(on) ? 1 : 0) +
               double(loadParam(map) & 1);
    }

    EffectVector colour{0.1f, 0.2f, 0.3f};
    EffectFloat amount{0.5f};
    EffectInt count{4};
    EffectBool on{0};
    EffectTexture map{0};
};

class Crowded : public RenderEffect {
public:
    Crowded()
    {
        // Seventeen registrations are one more than the table keeps: indices 0 to 15 are filled
        // and p16 finds no slot, though values[16] still exists as a member.
        for (int i = 0; i < 17; ++i) addFloatParam(kNames[i], &values[i], 0, 1, 0.1f);
    }
    static constexpr const char* kNames[17] = {"p0", "p1", "p2",  "p3",  "p4",  "p5",  "p6",  "p7", "p8",
                                               "p9", "p10", "p11", "p12", "p13", "p14", "p15", "p16"};
    EffectFloat values[17];
};

// Returns what body writes to standard output. Google Test allows one such capture at a time, so
// calls must not be nested.
template <class F>
std::string printed(F body)
{
    testing::internal::CaptureStdout();
    body();
    return testing::internal::GetCapturedStdout();
}

int count(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(RenderEffectTest, VectorValuesConvertByTheParameterType)
{
    struct Case {
        const char* param;
        float x;
        double expected;  // of the member read back through getParam
    };
    // Int parameters truncate towards zero (-2.9 gives -2, where rounding down would give -3) and
    // clamp to the 32-bit limits. A bool is 1 for anything that is not zero, NaN and infinity
    // included. The float takes -7.5 although it was registered with a minimum of -1, so the
    // setter does not enforce the registered range.
    const Case cases[] = {
        {"count", 2.9f, 2},          {"count", -2.9f, -2},           {"count", 3e9f, 2147483647.0},
        {"count", -3e9f, -2147483648.0}, {"count", 1e30f, 2147483647.0}, {"on", 0.0f, 0},
        {"on", 0.001f, 1},           {"on", kNaN, 1},                {"on", -kInf, 1},
        {"amount", -7.5f, -7.5},     {"amount", 1e30f, 1e30},
    };
    for (const Case& c : cases) {
        // A new effect for each case, so a value left by the previous case cannot make this one
        // pass.
        OneOfEach e;
        e.setVectorParam(c.param, {c.x, 0, 0, 0});
        EffectParamInfo info;
        const int index = std::string(c.param) == "count" ? 2 : std::string(c.param) == "on" ? 3 : 1;
        ASSERT_TRUE(e.getParam(index, info));
        EXPECT_EQ(info.paramName, c.param);
        // Both sides are compared as floats: 2147483647 has no exact float and becomes 2147483648,
        // so the expected value is rounded the same way as the reported one.
        EXPECT_FLOAT_EQ(info.value.x, float(c.expected)) << c.param << " " << c.x;
    }
    // The same truncation read from the member itself, as an integer that has not passed through
    // getParam's float.
    OneOfEach e;
    e.setVectorParam("count", {2.9f, 0, 0, 0});
    EXPECT_EQ(loadParam(e.count), 2);
    e.setVectorParam("count", {-2.9f, 0, 0, 0});
    EXPECT_EQ(loadParam(e.count), -2);
    // The colour holds three components; the fourth value, 5.0, has nowhere to go.
    e.setVectorParam("colour", {0.7f, 0.8f, 0.9f, 5.0f});
    EXPECT_FLOAT_EQ(loadParam(e.colour).z, 0.9f);
}

TEST(RenderEffectTest, NonFiniteValuesKeepThePreviousValueAndAreSaidOncePerParameter)
{
    OneOfEach e;
    e.name = "Test";
    // These values differ from the constructor's, so keeping the previous value can be told apart
    // from falling back to the initial one.
    e.setVectorParam("amount", {1.5f, 0, 0, 0});
    e.setVectorParam("count", {7, 0, 0, 0});
    e.setVectorParam("colour", {0.4f, 0.5f, 0.6f, 0});
    const std::string out = printed([&] {
        for (float bad : {kNaN, kInf, -kInf}) {
            e.setVectorParam("amount", {bad, 0, 0, 0});
            e.setVectorParam("count", {bad, 0, 0, 0});
            // Only y is bad here, yet x must stay 0.4 and not become 0.9: a vector is taken whole
            // or not at all.
            e.setVectorParam("colour", {0.9f, bad, 0.9f, 0});
        }
    });
    EXPECT_FLOAT_EQ(loadParam(e.amount), 1.5f);
    EXPECT_EQ(loadParam(e.count), 7);
    const Ozra::float3 c = loadParam(e.colour);
    EXPECT_FLOAT_EQ(c.x, 0.4f);
    EXPECT_FLOAT_EQ(c.y, 0.5f);
    // Each parameter was refused three times but is named once in the output. The quotes are part
    // of the search text.
    EXPECT_EQ(count(out, "\"amount\""), 1) << out;
    EXPECT_EQ(count(out, "\"count\""), 1) << out;
    EXPECT_EQ(count(out, "\"colour\""), 1) << out;
    EXPECT_NE(out.find("effect Test"), std::string::npos) << out;
    // A later finite value is taken again, silently.
    EXPECT_EQ(printed([&] { e.setVectorParam("amount", {0.25f, 0, 0, 0}); }), "");
    EXPECT_FLOAT_EQ(loadParam(e.amount), 0.25f);
}

TEST(RenderEffectTest, WrongTypesUnknownNamesAndNullTexturesChangeNothing)
{
    OneOfEach e;
    // Stored directly in the member, so that there is a non-zero handle which the wrongly typed
    // call below could destroy.
    e.map.store(0x1001);
    e.setTextureParam("amount", nullptr);
    e.setVectorParam("map", {3, 3, 3, 3});
    e.setVectorParam("Amount", {3, 3, 3, 3});  // names are case-sensitive
    e.setVectorParam("nothing", {3, 3, 3, 3});
    e.setVectorParam(nullptr, {3, 3, 3, 3});
    EXPECT_FLOAT_EQ(loadParam(e.amount), 0.5f);
    EXPECT_EQ(loadParam(e.map), 0x1001u);
    // On a parameter that really is a texture, null is a valid value and clears the handle to 0.
    e.setTextureParam("map", nullptr);
    EXPECT_EQ(loadParam(e.map), 0u);
}

TEST(RenderEffectTest, GetParamReportsEachTypeAndRefusesEmptyAndOutOfRangeSlots)
{
    OneOfEach e;
    e.setVectorParam("on", {1, 0, 0, 0});
    EffectParamInfo info;
    ASSERT_TRUE(e.getParam(0, info));
    EXPECT_EQ(info.type, EffectParam::kVector);
    EXPECT_FLOAT_EQ(info.value.y, 0.2f);
    EXPECT_EQ(info.value.w, 0.0f);
    // addVectorParam was given no range, so the maximum of 1 and the step of 0.01 are what the
    // table itself supplies for vectors.
    EXPECT_EQ(info.max.x, 1.0f);
    EXPECT_FLOAT_EQ(info.step.z, 0.01f);
    ASSERT_TRUE(e.getParam(1, info));
    EXPECT_EQ(info.type, EffectParam::kFloat);
    EXPECT_EQ(info.min.x, -1.0f);
    EXPECT_EQ(info.max.x, 2.0f);
    EXPECT_EQ(info.step.x, 0.25f);
    ASSERT_TRUE(e.getParam(2, info));
    EXPECT_EQ(info.type, EffectParam::kInt);
    EXPECT_EQ(info.value.x, 4.0f);
    EXPECT_EQ(info.min.x, -3.0f);
    EXPECT_EQ(info.max.x, 9.0f);
    EXPECT_EQ(info.step.x, 1.0f);
    ASSERT_TRUE(e.getParam(3, info));
    EXPECT_EQ(info.type, EffectParam::kBool);
    EXPECT_EQ(info.value.x, 1.0f);
    EXPECT_EQ(info.min.x, 0.0f);
    EXPECT_EQ(info.max.x, 1.0f);
    ASSERT_TRUE(e.getParam(4, info));
    EXPECT_EQ(info.type, EffectParam::kTexture);
    EXPECT_EQ(info.max.x, 0.0f);
    // Index 5 lies inside the table but was never registered; 16 is just past the last slot and -1
    // before the first. All three are refused.
    EXPECT_FALSE(e.getParam(5, info));
    EXPECT_FALSE(e.getParam(16, info));
    EXPECT_FALSE(e.getParam(-1, info));
}

TEST(RenderEffectTest, ASeventeenthRegistrationIsDropped)
{
    Crowded e;
    EffectParamInfo info;
    ASSERT_TRUE(e.getParam(15, info));
    EXPECT_EQ(info.paramName, "p15");
    // Writing the member directly works without a registration. The setter looks p16 up by name,
    // finds nothing and leaves 0.5 in place.
    e.values[16].store(0.5f);
    e.setVectorParam("p16", {0.9f, 0, 0, 0});
    EXPECT_EQ(loadParam(e.values[16]), 0.5f);
    e.setVectorParam("p15", {0.9f, 0, 0, 0});
    EXPECT_EQ(loadParam(e.values[15]), 0.9f);
}

// The game thread sets values while the render thread reads them, as the hooks do.
TEST(RenderEffectTest, ValuesSetWhileAnotherThreadReadsThemAreRaceFree)
{
    OneOfEach e;
    std::atomic<bool> stop{false};
    // A plain double is enough: only the reader thread touches it until join, and the test reads
    // it afterwards.
    double sum = 0;
    std::thread reader([&] {
        while (!stop.load()) {
            e.readAll(sum);
            EffectParamInfo info;
            for (int i = 0; i < 5; ++i) e.getParam(i, info);
        }
    });
    for (int i = 0; i < 20000; ++i) {
        // Cycles through 0 to 0.9, so count receives roughly 0 to 9 and on switches between 0 and
        // 1 while the reader runs.
        const float v = float(i % 10) * 0.1f;
        e.setVectorParam("colour", {v, v, v, 0});
        e.setVectorParam("amount", {v, 0, 0, 0});
        e.setVectorParam("count", {v * 10, 0, 0, 0});
        e.setVectorParam("on", {v, 0, 0, 0});
    }
    stop.store(true);
    reader.join();
    EXPECT_TRUE(std::isfinite(sum));
}

}  // namespace
