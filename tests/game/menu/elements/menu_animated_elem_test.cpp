#include "game/menu/elements/menu_animated_elem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "tests/game/menu/elements/menu_tree_fixture.h"
#include "tests/support/maths_expect.h"

using menu_test::scaleMove;
using menu_test::TestComponent;
using Ozra::float3x4;
using Ozra::testsupport::expectNear;
using T_Menu::Unit;

namespace {

constexpr float kStep = 1.0f / 30.0f;

class ElementAnimation : public menu_test::TreeTest {
protected:
    void SetUp() override
    {
        TreeTest::SetUp();
        root = screen();
        panel = child(*root, "panel", 0, 0, 1, 1);
        u = unit(*panel, "u", {0, 0, 1, 1}, {});
    }
    void TearDown() override
    {
        root.reset();
        TreeTest::TearDown();
    }
    std::unique_ptr<TestComponent> root;
    TestComponent* panel = nullptr;
    Unit* u = nullptr;
};

float3x4 turnedZ(float degrees, float scale)
{
    const float r = degrees * 3.14159265f / 180.0f;
    float3x4 m = scaleMove(scale, 0, 0);
    m(0, 0) = scale * std::cos(r), m(0, 1) = -scale * std::sin(r);
    m(1, 0) = scale * std::sin(r), m(1, 1) = scale * std::cos(r);
    return m;
}

bool finite(const float3x4& m)
{
    for (float v : m.m)
        if (!std::isfinite(v)) return false;
    return true;
}

}  // namespace

// A still animation blends the start and end mappings by progress; the last step lands on
// the end transform exactly and tells the parent, once, with the animation's name.
TEST_F(ElementAnimation, StillAnimationBlendsByProgressAndEndsOnTheTarget)
{
    addAnimation("still", std::vector<float3x4>(5, float3x4::identity()), {1, 0.5f, 0.25f, 0.75f, 1});
    const float3x4 start = scaleMove(0.5f, 0.2f, 0.3f), target = scaleMove(1.0f, -0.4f, 0.1f);
    u->setLocalTransform(start);
    u->startAnimation(target, "still", 4 * kStep, -1, -1);
    u->updateAnimation(2 * kStep);
    EXPECT_FLOAT_EQ(u->animationProgress(), 0.5f);
    expectNear(u->localTransform(), scaleMove(0.75f, -0.1f, 0.2f), 1e-5f);
    EXPECT_FLOAT_EQ(u->opacity(), 0.375f);  // frame (5 - 2) x 0.5 = 1.5
    u->updateAnimation(2 * kStep);
    EXPECT_FALSE(u->animationPlaying());
    EXPECT_EQ(0, std::memcmp(u->localTransform().m, target.m, sizeof target.m));
    EXPECT_FLOAT_EQ(u->opacity(), 0.75f);
    u->updateAnimation(kStep);
    ASSERT_EQ(panel->finished.size(), 1u);
    EXPECT_EQ(panel->finished[0].first, "still");
    EXPECT_EQ(panel->finished[0].second, u);
}

// A moving animation weighs the mappings by how far along its own path it is; duration 0
// takes one main-loop step and still notifies.
TEST_F(ElementAnimation, MovingAnimationWeighsByPathAndDurationZeroTakesOneStep)
{
    addAnimation("slide", {scaleMove(1, 0, 0), scaleMove(1, 0.9f, 0), scaleMove(1, 1, 0), scaleMove(1, 0, 0)});
    panel->setLocalTransform(scaleMove(1, 0, 0));
    panel->startAnimation(scaleMove(1, 2, 0), "slide", 3 * kStep, -1, -1);
    panel->updateAnimation(kStep);
    // Frame 2/3 samples x = 0.6 of the 0..1 path: w = 0.6; offsets 0 and 1 give x = 1.2.
    EXPECT_NEAR(panel->localTransform()(0, 3), 1.2f, 1e-5f);

    panel->startAnimation(scaleMove(1, 5, 0), "slide", 0.0f, -1, -1);
    panel->updateAnimation(kStep);
    EXPECT_FALSE(panel->animationPlaying());
    EXPECT_EQ(panel->localTransform()(0, 3), 5.0f);
    ASSERT_EQ(panel->finished.size(), 1u);
    EXPECT_EQ(panel->finished[0].first, "slide");
}

// In place with -1, -1 ends where it began; Stop reports the fraction reached; unknown names change nothing.
TEST_F(ElementAnimation, InPlaceStopAndUnknownNames)
{
    std::vector<float3x4> turn;
    for (int k = 0; k < 6; ++k) turn.push_back(turnedZ(float(k) * 20.0f, 1.0f));
    addAnimation("turn", turn);
    const float3x4 start = turnedZ(10.0f, 0.5f);
    u->setLocalTransform(start);
    u->startAnimationInPlace("turn", 10 * kStep, -1, -1);
    for (int i = 0; i < 10; ++i) u->updateAnimation(kStep);
    EXPECT_EQ(0, std::memcmp(u->localTransform().m, start.m, sizeof start.m));

    u->startAnimationInPlace("turn", 10 * kStep, 0.25f, 0.75f);
    for (int i = 0; i < 5; ++i) u->updateAnimation(kStep);
    EXPECT_TRUE(finite(u->localTransform()));
    EXPECT_NEAR(u->stopAnimation(), 0.5f, 1e-5f);
    EXPECT_EQ(u->stopAnimation(), -1.0f);

    u->startAnimation(start, "turn", 1.0f, 0.2f, 0.6f);
    u->updateAnimation(0.5f);
    const float3x4 before = u->localTransform();
    u->startAnimation(scaleMove(3, 3, 3), "nothing", 1.0f, -1, -1);
    u->setAnimationFrame("nothing", 0.5f);
    EXPECT_EQ(0, std::memcmp(u->localTransform().m, before.m, sizeof before.m));
    EXPECT_TRUE(u->animationPlaying());
    EXPECT_FLOAT_EQ(u->stopAnimation(), 0.4f);

    u->setAnimationFrame("turn", 0.5f);  // frame (6 - 2) x 0.5 = 2: 40 degrees, as sampled
    expectNear(u->localTransform(), turnedZ(40.0f, 1.0f), 1e-4f);
}

// A pop-in starts at scale 0: its start ratio takes the end's, so the element grows from
// nothing to its own size without NaN, and half way it is half its size.
TEST_F(ElementAnimation, PopInFromScaleZeroGrowsToTheElementsSize)
{
    std::vector<float3x4> keys;
    std::vector<float> visibility;
    for (int k = 0; k <= 13; ++k) {
        const float t = k < 13 ? float(k) / 12.0f : 0.0f;
        keys.push_back(scaleMove(t, 0, 0));
        visibility.push_back(t);
    }
    addAnimation("pop", keys, visibility);
    const float3x4 start = scaleMove(0.5f, 0.2f, 0.3f);
    u->setLocalTransform(start);
    u->startAnimationInPlace("pop", 1.0f, -1, -1);
    u->updateAnimation(0.5f);
    EXPECT_TRUE(finite(u->localTransform()));
    expectNear(u->localTransform(), scaleMove(0.25f, 0.2f, 0.3f), 1e-5f);
    EXPECT_FLOAT_EQ(u->opacity(), 0.5f);

    // Both ends at scale 0: ratio 1, the sampled scale as it is.
    addAnimation("flat", std::vector<float3x4>(4, scaleMove(0, 0, 0)));
    u->startAnimation(start, "flat", 1.0f, -1, -1);
    u->updateAnimation(0.5f);
    EXPECT_TRUE(finite(u->localTransform()));
}
