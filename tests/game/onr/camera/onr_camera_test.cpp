#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/maths/physics_convert.h"
#include "engine/core/scripting/state_store.h"
#include "tests/game/onr/camera/camera_fixtures.h"

using namespace camera_test;

namespace {

// The view's look direction (its -z) and up (its y) in the world.
float3 lookOf(const float3x4& world) { return {-world(0, 2), -world(1, 2), -world(2, 2)}; }
float3 upOf(const float3x4& world) { return {world(0, 1), world(1, 1), world(2, 1)}; }

// The rotation of the view applied twice.
float3x4 twice(float3x4 m)
{
    m(0, 3) = m(1, 3) = m(2, 3) = 0;
    float3x4 out;
    float3x4::multiply(out, m, m);
    return out;
}

// A node held at one pose over two frames, so its instance follows the track.
void hold(ObjectLoader::Node* node, const float3& position, const quat& rotation)
{
    clearTracks(node);
    node->positions = {position, position};
    node->rotations = {rotation, rotation};
}

using OnRCameraTest = Rig;

TEST_F(OnRCameraTest, AnUpdateBeforeTheFirstRigStaysInactive)
{
    camera().update(0, 0);
    EXPECT_FALSE(camera().isActive());
    expectNear(camera().storedTransform(), float3x4::identity());
}

TEST_F(OnRCameraTest, RidesTheRigNodeWithItsFieldOfView)
{
    auto rig = makeRig();
    rig->setTransform(at(0, 5, 0), 2);
    rig->setAnimationTime(10);
    camera().changeCamera(rig->findNode("Camera01"));
    // The view starts on the node's frame 0, inside its model.
    EXPECT_TRUE(camera().isActive());
    expectNear(camera().worldTransform(), float3x4::identity());
    EXPECT_FLOAT_EQ(camera().fieldOfView(), 60.0f);
    EXPECT_FLOAT_EQ(camera().rigFrameStep(), 1.0f);

    camera().update(0, 0);
    expectNear(camera().worldTransform(), at(10, 5, 0));
    EXPECT_FLOAT_EQ(camera().fieldOfView(), 70.0f);
    // The scene camera renders the same view.
    Ozra::RenderScene::Camera* scene = rig->findNode("Camera01").getCamera();
    ASSERT_NE(scene, nullptr);
    expectNear(scene->transform, camera().storedTransform());
    EXPECT_FLOAT_EQ(scene->horizontalFov, 70.0f);
}

TEST_F(OnRCameraTest, TheOverrideReplacesTheRigsViewUntilSwitchedOffAndALevelStartClearsIt)
{
    auto rig = makeRig();
    rig->setTransform(at(0, 5, 0), 2);
    rig->setAnimationTime(10);
    camera().changeCamera(rig->findNode("Camera01"));
    // Set while off, the transform waits; switched on it holds the view at once and at updates.
    camera().setOverrideTransform(at(1, 2, 3));
    camera().update(0, 0);
    expectNear(camera().worldTransform(), at(10, 5, 0));
    camera().setOverride(true);
    expectNear(camera().worldTransform(), at(1, 2, 3));
    camera().update(0, 0);
    expectNear(camera().worldTransform(), at(1, 2, 3));
    Ozra::RenderScene::Camera* scene = rig->findNode("Camera01").getCamera();
    ASSERT_NE(scene, nullptr);
    expectNear(scene->transform, camera().storedTransform());

    camera().setOverride(false);
    camera().update(0, 0);
    expectNear(camera().worldTransform(), at(10, 5, 0));
    camera().setOverride(true);
    camera().restore(nullptr);
    EXPECT_FALSE(camera().overrideOn());
}

TEST_F(OnRCameraTest, AHalfTargetOnAPlainNodeTakesHalfTheWayAndKeepsTheFieldOfView)
{
    hold(templateNode("target"), {4, 2, 0}, {0, 0, 0, 1});
    auto rig = makeRig();
    rig->setAnimationTime(0);
    camera().changeCamera(rig->findNode("Camera01"));
    camera().addLookTarget(rig->findNode("target"), 0.5f, -1);
    camera().update(0, 0);
    const float3x4 world = camera().worldTransform();
    expectNearPoint(world.translation(), {2, 1, 0});
    // The rig looks down its -z with y up, a plain node along its x with its z up: the view is
    // turned half the way, so turning it twice more gives the target's axes.
    expectNearPoint(lookOf(twice(world)), {1, 0, 0});
    expectNearPoint(upOf(twice(world)), {0, 0, 1});
    EXPECT_FLOAT_EQ(camera().fieldOfView(), 60.0f);
}

TEST_F(OnRCameraTest, TargetsWeighingMoreThanOneShareTheViewWithoutTheRig)
{
    hold(templateNode("target"), {4, 2, 0}, {0, 0, 0, 1});
    hold(templateNode("Camera02"), {0, 0, 10}, {0, 0, 0, 1});
    auto rig = makeRig();
    rig->setAnimationTime(10);
    camera().changeCamera(rig->findNode("Camera01"));
    camera().addLookTarget(rig->findNode("target"), 0.75f, -1);
    camera().addLookTarget(rig->findNode("Camera02"), 0.75f, -1);
    camera().update(0, 0);
    const float3x4 world = camera().worldTransform();
    // Each counts 0.5; the rig at (10, 0, 0) adds nothing.
    expectNearPoint(world.translation(), {2, 1, 5});
    // Half way between the plain target's axes and Camera02's (the rig's own).
    expectNearPoint(lookOf(twice(world)), {1, 0, 0});
    // The camera target brings its own field of view, the plain one the view's (the rig's 70).
    EXPECT_FLOAT_EQ(camera().fieldOfView(), 0.5f * 45.0f + 0.5f * 70.0f);
}

TEST_F(OnRCameraTest, PausingKeepsTheWeightsAsideAndResumingGivesThemBack)
{
    auto rig = makeRig();
    OnRCamera::LookTarget* a = camera().addLookTarget(rig->findNode("target"), 0.25f, -1);
    OnRCamera::LookTarget* b = camera().addLookTarget(rig->findNode("Camera02"), 0.5f, -1);
    camera().suspendLookTargets();
    EXPECT_EQ(a->weight, 0.0f);
    EXPECT_EQ(b->weight, 0.0f);
    OnRCamera::LookTarget* added = camera().addLookTarget(rig->findNode("Camera02"), 0.125f, -1);
    camera().resumeLookTargets();
    EXPECT_EQ(a->weight, 0.25f);
    EXPECT_EQ(b->weight, 0.5f);
    EXPECT_EQ(added->weight, 0.125f);
}

TEST_F(OnRCameraTest, AnActionOverTwoSecondsMovesHalfAFrameAStepAndHoldsItsLastFrame)
{
    auto rig = makeRig();
    auto clip = makeRig();
    rig->setAnimationTime(0);
    camera().changeCamera(rig->findNode("Camera01"));
    const int id = camera().addCameraAction(clip->findNode("Camera01"), 10, 40);
    camera().startCameraAction(id + 7, true, 2);  // unknown: nothing
    EXPECT_FALSE(camera().isCameraActionRunning());
    camera().startCameraAction(id, true, 2);
    camera().update(0, 0);
    EXPECT_FLOAT_EQ(camera().actionTime(), 10.5f);
    // The clip's motion since its frame 0 moves the view: 10.5 m along x.
    expectNear(camera().worldTransform(), at(10.5f, 0, 0));
    for (int step = 1; step < 60; ++step) camera().update(0, 0);
    EXPECT_FLOAT_EQ(camera().actionTime(), 40.0f);
    EXPECT_FALSE(camera().isCameraActionRunning());
    for (int step = 0; step < 5; ++step) camera().update(0, 0);
    EXPECT_EQ(camera().currentAction(), id);
    expectNear(camera().worldTransform(), at(40, 0, 0));

    // Without the hold the action ends and the view is the rig's again.
    camera().startCameraAction(id, false, 2);
    for (int step = 0; step < 60; ++step) camera().update(0, 0);
    EXPECT_EQ(camera().currentAction(), -1);
    expectNear(camera().worldTransform(), float3x4::identity());
}

TEST_F(OnRCameraTest, AddingAMicroMoveStartsOneUnlessAHeldActionIsThere)
{
    auto rig = makeRig();
    const int first = camera().addMicroMove(rig->findNode("Camera01"), 2, 5);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(camera().currentMicroMove(), 0);
    EXPECT_FLOAT_EQ(camera().microMoveCounter(), 2.0f);
    EXPECT_EQ(camera().addMicroMove(rig->findNode("Camera01"), 0, 5), 1);
    EXPECT_EQ(camera().currentMicroMove(), 0);

    camera().clearMicroMoves();
    const int action = camera().addCameraAction(rig->findNode("Camera01"), 0, 1);
    camera().startCameraAction(action, true, 0);
    camera().addMicroMove(rig->findNode("Camera01"), 0, 5);
    EXPECT_EQ(camera().currentMicroMove(), -1);
}

TEST_F(OnRCameraTest, UnderSlowMotionMicroMovesKeepTheirPaceAndActionsSlowDown)
{
    auto rig = makeRig();
    rig->setAnimationTime(0);
    camera().changeCamera(rig->findNode("Camera01"));
    camera().addMicroMove(rig->findNode("Camera02"), 0, 50);
    const int action = camera().addCameraAction(rig->findNode("Camera01"), 0, 30);
    camera().startCameraAction(action, false, 2);
    const float kept = gameFrameTime;
    gameFrameTime = 1.0f / 60.0f;  // half speed
    camera().update(0, 0);
    camera().update(0, 0);
    gameFrameTime = kept;
    EXPECT_FLOAT_EQ(camera().microMoveCounter(), 2.0f);
    EXPECT_FLOAT_EQ(camera().actionTime(), 0.5f);
}

TEST_F(OnRCameraTest, TheReactionObjectFollowsTheViewOnlyWhenItStrayed)
{
    auto rig = makeRig();
    rig->setAnimationTime(3);
    camera().changeCamera(rig->findNode("Camera01"));
    auto* reaction = new ScriptedObjInstance(&scene, rigType.get(), {}, "", "", nullptr);
    camera().setReactionObject(reaction);
    camera().update(0, 0);
    expectNear(reaction->getTransform(), at(3, 0, 0), 1e-6f);
    // Within 0.01 over the twelve numbers: left where it is.
    reaction->setTransform(at(3.004f, 0.004f, 0), 2);
    camera().update(0, 0);
    expectNear(reaction->getTransform(), at(3.004f, 0.004f, 0), 0);
    reaction->setTransform(at(3.006f, 0.006f, 0), 2);
    camera().update(0, 0);
    expectNear(reaction->getTransform(), at(3, 0, 0), 1e-6f);
    EXPECT_EQ(runtime->getReactionObject(), reaction);
}

TEST_F(OnRCameraTest, ARestoredCheckpointGivesTheSameView)
{
    hold(templateNode("target"), {4, 2, 0}, {0, 0, 0, 1});
    auto rig = makeRig();
    rig->setAnimationTime(5);
    camera().changeCamera(rig->findNode("Camera01"));
    camera().addLookTarget(rig->findNode("target"), 0.3f, -1);
    camera().addMicroMove(rig->findNode("Camera02"), 0, 50);
    const int action = camera().addCameraAction(rig->findNode("Camera01"), 0, 30);
    camera().startCameraAction(action, true, 2);
    camera().update(0, 0);

    StateStore store;
    camera().save(store);
    camera().update(0, 0);
    const float3x4 expected = camera().storedTransform();
    const float fov = camera().fieldOfView();

    for (int i = 0; i < 10; ++i) camera().update(0, 0);
    camera().clearMicroMoves();
    camera().restore(nullptr);
    store.rewind();
    store.setLink(uintptr_t(rig.get()), uintptr_t(rig.get()));
    camera().restore(&store);
    EXPECT_TRUE(camera().isActive());
    ASSERT_EQ(camera().lookTargets().size(), 1u);
    EXPECT_FLOAT_EQ(camera().lookTargets()[0]->weight, 0.3f);
    camera().update(0, 0);
    expectNear(camera().storedTransform(), expected);
    EXPECT_FLOAT_EQ(camera().fieldOfView(), fov);
}

// A dying object takes every target, clip and the rig on it along; nothing points at it after.
TEST_F(OnRCameraTest, ADyingObjectLeavesNoPointerBehind)
{
    auto rig = makeRig();
    auto dying = std::make_unique<ScriptedObjInstance>(&scene, rigType.get(),
                                                       std::vector<ExternalCleaner*>{runtime.get()}, "", "", nullptr);
    dying->setAnimationTime(0);
    camera().changeCamera(dying->findNode("Camera01"));
    OnRCamera::LookTarget* kept = camera().addLookTarget(rig->findNode("target"), 0.1f, -1);
    camera().addLookTarget(dying->findNode("target"), 0.2f, -1);
    camera().addLookTarget(dying->findNode("Camera02"), 0.2f, 0);
    camera().addMicroMove(dying->findNode("Camera02"), 0, 50);
    const int keptMove = camera().addMicroMove(rig->findNode("Camera02"), 0, 50);
    const int action = camera().addCameraAction(dying->findNode("Camera01"), 0, 30);
    camera().startCameraAction(action, true, 0);
    camera().update(0, 0);

    dying.reset();
    EXPECT_FALSE(camera().isActive());
    EXPECT_FALSE(camera().isCameraActionRunning());
    EXPECT_EQ(camera().currentAction(), -1);
    ASSERT_EQ(camera().lookTargets().size(), 1u);
    EXPECT_EQ(camera().lookTargets()[0], kept);
    EXPECT_TRUE(camera().currentMicroMove() == -1 || camera().currentMicroMove() == keptMove);
    camera().update(0, 0);
    // A target that is not the camera's is ignored, not freed.
    OnRCamera::LookTarget stranger;
    camera().removeLookTarget(&stranger);
    EXPECT_EQ(camera().lookTargets().size(), 1u);

    // The next rig makes the camera active again.
    camera().changeCamera(rig->findNode("Camera01"));
    camera().update(0, 0);
    EXPECT_TRUE(camera().isActive());
}

// A rate of 0 would divide by a step of 0: one frame a step; a clip ending at 0 starts again at 0.
TEST_F(OnRCameraTest, ZeroRatesAndEmptyClipsGiveAFiniteView)
{
    rigType->frameRate = 0.0f;
    auto rig = makeRig();
    rig->setAnimationTime(2);
    camera().changeCamera(rig->findNode("Camera01"));
    EXPECT_FLOAT_EQ(camera().rigFrameStep(), 1.0f);
    camera().addMicroMove(rig->findNode("Camera02"), 0, 0);
    for (int i = 0; i < 3; ++i) camera().update(0, 0);
    EXPECT_EQ(camera().microMoveCounter(), 0.0f);
    for (float v : camera().storedTransform().m) EXPECT_TRUE(std::isfinite(v));
    rigType->frameRate = std::nanf("");
    EXPECT_FLOAT_EQ(OnRCamera::frameStepOf(rig.get()), 1.0f);
}

}  // namespace
