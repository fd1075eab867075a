#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "tests/game/onr/camera/camera_fixtures.h"

using namespace camera_test;

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// The input as the test sets it; records what the camera tells it.
struct FakeInput : FreeCameraInput {
    float zoom() override { return zoomValue; }
    float roll() override { return rollValue; }
    float speedFactor() override { return speed; }
    float turnSpeedFactor() override { return turnSpeed; }
    void leftStick(float& x, float& y) override { x = left[0], y = left[1]; }
    void rightStick(float& x, float& y) override { x = right[0], y = right[1]; }
    float riseAmount() override { return rise; }
    float lowerAmount() override { return lower; }
    bool togglePressed() override { return std::exchange(toggle, false); }
    float slowMotionFactor() override { return slowMotion; }
    void setGameInput(bool enabled) override { gameInput.push_back(enabled); }

    float zoomValue = 0, rollValue = 0, speed = 0, turnSpeed = 0;
    float left[2] = {0, 0}, right[2] = {0, 0};
    float rise = 0, lower = 0;
    bool toggle = false;
    float slowMotion = 1;
    std::vector<bool> gameInput;
};

struct FreeCameraTest : Rig {
    FreeCameraTest() { FreeCamera::slowMotionId = -1; }
    ~FreeCameraTest() override { FreeCamera::slowMotionId = -1; }
    FakeInput input;
    // A free camera switched on by its input, with the runtime for slow motion.
    FreeCamera switchedOn()
    {
        FreeCamera c;
        c.input = &input;
        c.system = runtime.get();
        input.toggle = true;
        c.update(0);
        return c;
    }
};

TEST_F(FreeCameraTest, WithoutAnInputTheCameraStaysOff)
{
    FreeCamera c;
    c.update(1.0f / 30);
    EXPECT_FALSE(c.active);
    auto rig = makeRig();
    camera().changeCamera(rig->findNode("Camera01"));
    camera().update(0, 0);
    EXPECT_FALSE(camera().isFreeCameraActive());
}

TEST_F(FreeCameraTest, TheSlowMotionFactorRequestsUpdatesAndCancelsOneRequest)
{
    FreeCamera c = switchedOn();
    EXPECT_TRUE(runtime->slowMotionRequests.empty());
    input.slowMotion = 0.5f;
    c.update(0);
    ASSERT_EQ(runtime->slowMotionRequests.size(), 1u);
    const int id = FreeCamera::slowMotionId;
    EXPECT_EQ(runtime->slowMotionRequests[0].id, id);
    EXPECT_EQ(runtime->slowMotionRequests[0].factor, 0.5f);
    // Unchanged: nothing asked again.
    runtime->slowMotionRequests[0].factor = 0.7f;
    c.update(0);
    EXPECT_EQ(runtime->slowMotionRequests[0].factor, 0.7f);
    input.slowMotion = 0.3f;
    c.update(0);
    ASSERT_EQ(runtime->slowMotionRequests.size(), 1u);
    EXPECT_EQ(runtime->slowMotionRequests[0].factor, 0.3f);
    EXPECT_EQ(FreeCamera::slowMotionId, id);
    input.slowMotion = 1.0f;
    c.update(0);
    EXPECT_TRUE(runtime->slowMotionRequests.empty());
    EXPECT_EQ(FreeCamera::slowMotionId, -1);

    // A request dropped meanwhile is not made again by an update of its id.
    input.slowMotion = 0.5f;
    c.update(0);
    runtime->cancelSlowMotion(FreeCamera::slowMotionId);
    input.slowMotion = 0.4f;
    c.update(0);
    EXPECT_TRUE(runtime->slowMotionRequests.empty());
    EXPECT_EQ(FreeCamera::slowMotionId, -1);
}

TEST_F(FreeCameraTest, PitchIsHeldInsideAQuarterTurnOnlyOnceItPassedIt)
{
    struct Case {
        float pitch, stick, expected;
    } cases[] = {
        {1.5f, 0.0f, 1.5f},                      // inside: kept
        {kPi / 2, 0.0f, kPi / 2},                // at the quarter turn: kept
        {1.6f, 0.0f, kPi / 2 - 0.01f},           // beyond: held just inside
        {-1.6f, 0.0f, -(kPi / 2 - 0.01f)},
        {1.5f, -1.0f, kPi / 2 - 0.01f},          // the stick pushes it past
    };
    for (const Case& k : cases) {
        FreeCamera c = switchedOn();
        c.pitch = k.pitch;
        input.right[1] = k.stick;
        c.update(1.0f);  // a turn of pi/12 per unit of stick
        EXPECT_FLOAT_EQ(c.pitch, k.expected) << k.pitch << " " << k.stick;
    }
}

TEST_F(FreeCameraTest, StillSticksMoveOnlyByRiseAndLower)
{
    FreeCamera c = switchedOn();
    c.position = {1, 2, 3};
    c.yaw = 0.7f;
    input.speed = 1;
    input.rise = 0.5f;
    input.lower = 0.25f;
    c.update(1.0f / 30);
    EXPECT_FLOAT_EQ(c.position.x, 1);
    EXPECT_FLOAT_EQ(c.position.y, 2);
    EXPECT_FLOAT_EQ(c.position.z, 3.25f);
    EXPECT_FLOAT_EQ(c.yaw, 0.7f);
}

TEST_F(FreeCameraTest, KeyBitsMoveAndAreClearedByTheUpdate)
{
    FreeCamera c = switchedOn();
    input.speed = 1;
    c.keyWord = FreeCamera::kForward | FreeCamera::kUp | (1u << 12);
    c.update(1.0f);
    // Yaw 0 looks along y; full speed is 2.5 per second.
    EXPECT_FLOAT_EQ(c.position.y, 2.5f);
    EXPECT_FLOAT_EQ(c.position.z, 2.5f);
    EXPECT_EQ(c.keyWord, 1u << 12);
}

TEST_F(FreeCameraTest, TheTransformLooksAlongTheDirectionAndRollsAboutIt)
{
    FreeCamera c = switchedOn();
    c.position = {1, 2, 3};
    const float3x4 level = c.transform();
    expectNear(level, rotated({std::sqrt(0.5f), 0, 0, std::sqrt(0.5f)}, {1, 2, 3}));  // -z to +y
    input.rollValue = kPi / 2;
    const float3x4 rolled = c.transform();
    // Still looking along y, its up turned a quarter about that axis.
    EXPECT_NEAR(-rolled(1, 2), 1.0f, 1e-5f);
    EXPECT_NEAR(std::fabs(rolled(0, 1)), 1.0f, 1e-5f);
}

// On the rail: switching on hands the view over at the rig's place and takes the game's input;
// micro moves and actions wait meanwhile; switching off gives both back.
TEST_F(FreeCameraTest, TheOnRailsCameraHandsTheViewOverAndBack)
{
    auto rig = makeRig();
    rig->setAnimationTime(7);
    camera().setFreeCameraInput(&input, runtime.get());
    camera().changeCamera(rig->findNode("Camera01"));
    const int action = camera().addCameraAction(rig->findNode("Camera01"), 0, 30);
    camera().startCameraAction(action, false, 0);
    input.toggle = true;
    input.zoomValue = 0.5f;
    camera().update(0, 0);
    EXPECT_TRUE(camera().isFreeCameraActive());
    EXPECT_EQ(input.gameInput, std::vector<bool>{false});
    expectNearPoint(camera().worldTransform().translation(), {7, 0, 0});
    EXPECT_FLOAT_EQ(camera().fieldOfView(), 15.0f + 145.0f * 0.5f);
    EXPECT_FLOAT_EQ(camera().actionTime(), 0.0f);

    input.toggle = true;
    camera().update(0, 0);
    EXPECT_FALSE(camera().isFreeCameraActive());
    EXPECT_EQ(input.gameInput, (std::vector<bool>{false, true}));
    EXPECT_FLOAT_EQ(camera().actionTime(), 1.0f);
    EXPECT_FLOAT_EQ(camera().fieldOfView(), 67.0f);
}

}  // namespace
