// The weapon's move mechanic on the demo pistol's model: its table, the model's layers and poses,
// hiding and cover blends, the bob and footsteps, the animation queue, checkpoints and the bad
// inputs (vertical or unusable aims, boxes naming no node, unknown animations).
#include "game/weapons/std_weapon_move_mechanic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/maths/physics_convert.h"
#include "engine/core/scripting/state_store.h"
#include "game/player/avatar/avatar_mechanic.h"
#include "game/scene/level_runtime_links.h"
#include "game/weapons/std_weapon_type.h"
#include "tests/game/player/recording_menu_sink.h"
#include "tests/game/scene/objects/extended_obj_fixtures.h"
#include "tests/support/file_fixtures.h"
#include "tests/support/scoped_state.h"
#include "tools/writers/weapon_content_writer.h"

namespace {

using Ozra::float3;
using Ozra::float3x4;
using L = ozra_writers::PistolLayout;

constexpr float kPi = 3.14159265358979f;
// Relative on purpose: it resolves against the working folder, which the fixture switches to its
// own temporary folder, so a type built on it finds the files written there.
const std::string kWeapons = "data/mechanics/weapons/";

// A weapon type whose model is given (the avatar loads it in the game).
class ModelWeaponType : public StdWeapon_Type {
public:
    // The type keeps the bare model pointer without owning it, so the model must outlive the type.
    // The four null arguments leave out whatever else the base could be given; these tests need
    // only the folder, the name and the model.
    ModelWeaponType(const std::string& name, ExtendedObj* model)
        : StdWeapon_Type(kWeapons, name, nullptr, nullptr, nullptr, nullptr), model_(model)
    {
    }
    ExtendedObj* weaponObject() const override { return model_; }

private:
    ExtendedObj* model_;
};

// Checks all twelve elements, since one NaN or infinity in the axes or the translation is enough
// to spoil a pose.
bool finite(const float3x4& m)
{
    for (float v : m.m)
        if (!std::isfinite(v)) return false;
    return true;
}

// Columns 0 to 2 are the pose's axes, with 0 the right axis, 1 the aim and 2 up; column 3 is the
// translation.
float3 column(const float3x4& m, int c) { return {m(0, c), m(1, c), m(2, c)}; }

void expectNear(const float3& a, const float3& b, float tolerance = 1e-4f)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// Drops the translation, so that two poses can be compared by the angle between their rotations
// alone.
Ozra::quat rotationOf(const float3x4& m)
{
    Ozra::quat q;
    Ozra::float3x4ToQuaternion(m, q);
    return q;
}

// The matrix is stored row by row, four floats to a row, so the translation sits at the end of
// each row: elements 3, 7 and 11. The axes stay those of the identity.
float3x4 at(float x, float y, float z)
{
    float3x4 m = float3x4::identity();
    m.m[3] = x, m.m[7] = y, m.m[11] = z;
    return m;
}

// The pistol's model and weapon file in a game folder that is the working folder while it lives.
class MoveMechanicTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Made even if no content file lands directly in it, because writeConfig writes there
        // without creating folders.
        std::filesystem::create_directories(folder.file(kWeapons));
        for (const auto& [path, bytes] : ozra_writers::weaponContentFiles()) {
            std::filesystem::create_directories(std::filesystem::path(folder.file(path)).parent_path());
            ozra_test::writeBytes(folder.file(path), bytes);
        }
        // Comes after the files are written and before a test creates a mechanic, because the
        // weapon folder is a relative path.
        here = std::make_unique<test_support::ScopedCurrentPath>(folder.path());
        savedFrameTime = gameFrameTime;
        // Fixes one update at 1/30 s. The step counts and rates expected in the tests are worked
        // out from this value: a one-second transition, for example, takes 30 increments.
        gameFrameTime = 1.0f / 30.0f;
        model.load(folder.file(L::kObjectPath), false, nullptr, nullptr);
    }
    void TearDown() override
    {
        // The frame time is a global and the menu sink is set statically, so both would carry over
        // into the next test. The sink is also a local of the test that sets it and is already
        // gone by now, so the pointer must be cleared.
        gameFrameTime = savedFrameTime;
        AvatarMechanic::setMenuSink(nullptr);
        here.reset();
    }

    // Replaces the whole file. The wave settings are read when a move instance is created, so call
    // this before hold; instances that already exist keep their values.
    void writeConfig(const std::string& text)
    {
        ozra_test::writeBytes(folder.file(kWeapons + "config.lua"), ozra_test::Bytes(text.begin(), text.end()));
    }
    // The move type of a MOVE_MECHANIC table's text.
    static std::unique_ptr<StdWeaponMoveMechanic_Type> parse(const std::string& table)
    {
        // This local hides the layout alias L for the rest of the function.
        lua_State* L = luaL_newstate();
        const std::string chunk = "T = " + table;
        std::unique_ptr<StdWeaponFunctionType> parsed;
        // A table that is not valid Lua leaves parsed null, so the caller gets null just as it
        // does for a table the parser refuses.
        if (luaL_dostring(L, chunk.c_str()) == 0) {
            lua_getglobal(L, "T");
            parsed = StdWeaponMoveMechanic_Intr().parse(L, 2);
            if (parsed) parsed->key = StdWeaponMoveMechanic_Intr::kKey;  // as the weapon's loader does
        }
        lua_close(L);
        // Passes ownership on under the derived type. The static cast relies on the parser making
        // a StdWeaponMoveMechanic_Type, and a null result stays null through release and cast.
        return std::unique_ptr<StdWeaponMoveMechanic_Type>(static_cast<StdWeaponMoveMechanic_Type*>(parsed.release()));
    }
    static std::string pistolTable()
    {
        return "{ layers = { \"pistol\" }, idle_anim = \"idle\", hide_box = \"hide_box\", cover_box = \"cover_box\","
               " cursor = \"pistol\" }";
    }

    // A move mechanic on a weapon of the named type held by the player.
    struct Held {
        // The order matters: members are destroyed last to first, so the weapon goes before the
        // type it points to. The move pointer is borrowed from the weapon's mechanics and is valid
        // only while the weapon lives. Moving a Held keeps it valid, because the objects
        // themselves stay where they are on the heap.
        std::unique_ptr<ModelWeaponType> weaponType;
        std::unique_ptr<StdWeaponInstance> weapon;
        StdWeaponMoveMechanic_Inst* move = nullptr;
    };
    // Builds a type, a weapon and a move instance, and makes the move the weapon's only mechanic.
    // The move type is passed by reference and must outlive the result. Player 0 is the first
    // player and 1 the second; without a scene the move gets no model.
    Held hold(StdWeaponMoveMechanic_Type& type, int player = 0, const std::string& name = "pistol",
              bool withScene = true)
    {
        Held held;
        held.weaponType = std::make_unique<ModelWeaponType>(name, &model);
        held.weapon = std::make_unique<StdWeaponInstance>(held.weaponType.get(), nullptr, player);
        auto move = type.createMoveInstance(held.weapon.get(), nullptr, withScene ? &scene : nullptr);
        // Taken before ownership goes into the vector, since move is null after that.
        held.move = move.get();
        std::vector<std::unique_ptr<StdWeaponFunctionInstance>> mechanics;
        mechanics.push_back(std::move(move));
        held.weapon->setMechanics(std::move(mechanics));
        return held;
    }
    // Steps with the view moving by step along x from start.
    static void walk(StdWeaponMoveMechanic_Inst& move, int steps, float step, float3 start = {1, 1, 1})
    {
        // Step 0 is at start itself, so the view has moved on the first update only if start
        // differs from where the last update left it. Calls that continue a walk therefore start
        // one step further on: 1.1 after standing at 1.0. A step of 0 keeps the view still.
        for (int i = 0; i < steps; ++i) move.update({0, 1, 0}, at(start.x + step * float(i), start.y, start.z), true);
    }

    // Declared first so that it is destroyed last, after the working folder and the model are done
    // with it. In the same way textures comes before model, which holds its address.
    ozra_test::TempFolder folder;
    std::unique_ptr<test_support::ScopedCurrentPath> here;
    float savedFrameTime = 0;
    extended_obj_test::Scene scene;
    DummyResourceManager textures;
    ExtendedObj model{&textures, nullptr};
};

TEST_F(MoveMechanicTest, TheTableIsReadWithWrongTypesAsAbsentAndWithoutLayersThereIsNoType)
{
    auto pistol = parse(pistolTable());
    ASSERT_NE(pistol, nullptr);
    EXPECT_EQ(pistol->layers, std::vector<std::string>{"pistol"});
    EXPECT_EQ(pistol->idleAnimation, "idle");
    EXPECT_EQ(pistol->hideBox, "hide_box");
    EXPECT_EQ(pistol->coverBox, "cover_box");
    EXPECT_EQ(pistol->cursor, "pistol");

    // Neither a missing list nor a string or number in its place counts as layers, and an idle
    // animation alone does not make a type.
    for (const char* table : {"{}", "{ layers = \"pistol\" }", "{ layers = 1 }", "{ idle_anim = \"idle\" }"})
        EXPECT_EQ(parse(table), nullptr) << table;

    // Lua would readily turn a number into a string, so this checks that numbers are not taken as
    // names: 1 is dropped from the layers, and 0/0 (NaN) and 1e308 * 10 (infinity) leave their
    // fields empty. Bad entries are skipped one by one, so "a" survives between them.
    auto odd = parse("{ layers = { 1, true, \"a\", {}, 0/0 }, idle_anim = 0/0, hide_box = 1e308 * 10,"
                     " cover_box = {}, cursor = false }");
    ASSERT_NE(odd, nullptr);
    EXPECT_EQ(odd->layers, std::vector<std::string>{"a"});
    EXPECT_EQ(odd->idleAnimation, "");
    EXPECT_EQ(odd->hideBox, "");
    EXPECT_EQ(odd->coverBox, "");
    EXPECT_EQ(odd->cursor, "");
}

TEST_F(MoveMechanicTest, CreationShowsTheListedLayersToTheFirstPlayerOnlyAndReadsTheWaveSettings)
{
    auto type = parse(pistolTable());
    Held first = hold(*type, 0);
    ASSERT_NE(first.move->model(), nullptr);
    // The model has one layer, so its mask is a single character: "1" shows it and "0" hides it.
    EXPECT_EQ(first.move->savedLayerMask, "1");
    EXPECT_EQ(first.move->model()->getLayerMask(), "1");
    EXPECT_FLOAT_EQ(first.move->wavesPerMeter, 0.5f);
    EXPECT_FLOAT_EQ(first.move->waveHeight, 0.02f);
    EXPECT_FLOAT_EQ(first.move->stepInterval, 0.5f);
    EXPECT_EQ(first.move->bobPhase, 0.0f);
    // The shooting mechanic finds it by its key.
    EXPECT_EQ(dynamic_cast<StdWeaponMoveMechanic_Inst*>(first.weapon->findMechanic("MOVE_MECHANIC")), first.move);

    // The camera node looks along +y with z up: the weapon's own axes.
    for (int i = 0; i < 12; ++i) EXPECT_NEAR(type->cameraNodeInverse.m[i], float3x4::identity().m[i], 1e-5f);
    // The hide pose is the box node's world transform at time 0. The comparison is exact, so the
    // type has to keep the value unaltered.
    float3x4 hide;
    model.findNode(L::kHideBox)->worldTransformAt(hide, 0.0f);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(type->hidePose.m[i], hide.m[i]);

    Held second = hold(*type, 1);
    EXPECT_EQ(second.move->savedLayerMask, "0");

    // Missing keys, or a file without the table, read 0.
    writeConfig("WAVE_DATA = { WavesPerMeter = \"fast\" }\n");
    // Uses the same type as above, where the setting was 0.5, so the 0 comes from the file being
    // read again for each instance. A string where a number belongs counts as missing, like the
    // two absent keys.
    Held plain = hold(*type);
    EXPECT_EQ(plain.move->wavesPerMeter, 0.0f);
    EXPECT_EQ(plain.move->waveHeight, 0.0f);
    EXPECT_EQ(plain.move->stepInterval, 0.0f);

    // Without a scene there is no model and every operation leaves it out.
    Held bare = hold(*type, 0, "pistol", false);
    EXPECT_EQ(bare.move->model(), nullptr);
    // These calls mostly test themselves: each must get through with a null model. The weapon
    // still has a transform, which has to stay finite.
    bare.move->reset();
    bare.move->playAnimation(L::kShoot, 1.0f);
    bare.move->showAnimationFrame(L::kShoot, 0.5f);
    bare.move->setShown(false);
    bare.move->draw();
    walk(*bare.move, 3, 1.0f);
    StateStore store;
    bare.move->save(store);
    EXPECT_TRUE(finite(bare.weapon->transform()));
}

TEST_F(MoveMechanicTest, HideAndUnhideRunOverTheirTimeAndResetStartsHidden)
{
    auto type = parse(pistolTable());
    Held held = hold(*type);
    StdWeaponMoveMechanic_Inst& move = *held.move;

    // A time of 0 means at once: the progress jumps to its end within the call, and no transition
    // is left running.
    move.hide(0.0f);
    EXPECT_EQ(move.hideProgress, 1.0f);
    EXPECT_FALSE(move.isHideMoving());

    move.unhide(0.0f);
    EXPECT_EQ(move.hideProgress, 0.0f);
    move.hide(1.0f);  // the call's own increment, then 29 updates
    int increments = 1;
    // One second at 1/30 s a step is 1/30 per increment, so 30 are needed. The limit of 100 ends
    // the loop if the progress never arrives.
    while (move.hideProgress < 1.0f && increments < 100) {
        EXPECT_TRUE(move.isHideMoving());
        walk(move, 1, 0.0f);
        ++increments;
    }
    EXPECT_EQ(increments, 30);

    // Reset after hide: stays down.
    move.reset();
    walk(move, 5, 0.0f);
    EXPECT_EQ(move.hideProgress, 1.0f);
    // Reset after unhide: rises again at the last rate.
    move.unhide(2.0f);
    // Reset puts the progress back to 1 but keeps direction and rate. Two seconds give a rate of
    // 0.5 per second, which is 1/60 per step, so one update leaves 59/60.
    move.reset();
    EXPECT_EQ(move.hideProgress, 1.0f);
    walk(move, 1, 0.0f);
    EXPECT_NEAR(move.hideProgress, 1.0f - 1.0f / 60.0f, 1e-6f);

    // Cover moves the same way and stays within [0, 1].
    move.cover(0.0f);
    // The second call starts from 1 already and would go past it without the clamp.
    move.cover(0.0f);
    EXPECT_EQ(move.coverProgress, 1.0f);
    // Half a second is 1/15 per step, so 15 steps would bring the progress from 1 to 0. The walk
    // of 20 runs past the end to show that it stops at 0.
    move.uncover(0.5f);
    EXPECT_TRUE(move.isCoverMoving());
    walk(move, 20, 0.0f);
    EXPECT_EQ(move.coverProgress, 0.0f);
}

TEST_F(MoveMechanicTest, FootstepsComeWhileTheViewMovesAndTheBobPhaseAdvancesAndWraps)
{
    auto type = parse(pistolTable());
    Held held = hold(*type);
    StdWeaponMoveMechanic_Inst& move = *held.move;
    // Set here so that the footstep counts do not depend on the config file.
    move.stepInterval = 0.5f;

    // Standing still: the timer stays 0, no footstep.
    walk(move, 40, 0.0f);
    EXPECT_EQ(move.stepTimer, 0.0f);
    EXPECT_EQ(move.footsteps, 0);

    // Moving: one footstep every 8 moving steps; a still step in between starts the count again.
    walk(move, 7, 0.1f, {1.1f, 1, 1});
    // Seven steps take about 0.233 s and eight about 0.267 s, on either side of half the interval,
    // 0.25 s. The footstep therefore falls on the eighth moving step.
    EXPECT_EQ(move.footsteps, 0);
    walk(move, 1, 0.1f, {1.8f, 1, 1});
    EXPECT_EQ(move.footsteps, 1);
    // Four moving steps, to 2.2, then one update at the same place, which clears the timer.
    // Without that the next footstep would come after four more steps; with it, the seven steps
    // from 2.3 are still silent and the one at 3.0 sounds.
    walk(move, 4, 0.1f, {1.9f, 1, 1});
    walk(move, 1, 0.0f, {2.2f, 1, 1});
    EXPECT_EQ(move.stepTimer, 0.0f);
    walk(move, 7, 0.1f, {2.3f, 1, 1});
    EXPECT_EQ(move.footsteps, 1);
    walk(move, 1, 0.1f, {3.0f, 1, 1});
    EXPECT_EQ(move.footsteps, 2);

    // Muted steps fall due without sound.
    move.onMessage(SetStepSounds, {WeaponMessageArg::fromBool(false)});
    walk(move, 8, 0.1f, {7.1f, 1, 1});
    EXPECT_EQ(move.footsteps, 2);

    // One unit a step at one wave per metre: +pi a step, 2 pi subtracted once past 2 pi.
    Held other = hold(*type);
    StdWeaponMoveMechanic_Inst& bob = *other.move;
    bob.wavesPerMeter = 1.0f;
    bob.waveHeight = 0.0f;
    // Gives the bob its first view position. Distance is measured between updates, so the phase is
    // still 0 here and the first real step is from x = 1 to x = 2.
    walk(bob, 1, 0.0f);
    EXPECT_EQ(bob.bobPhase, 0.0f);
    // The third step reaches 3 pi and wraps to pi. The second stays at 2 pi, because only a phase
    // beyond 2 pi is reduced.
    const float expected[] = {kPi, 2 * kPi, kPi, 2 * kPi, kPi};
    for (int i = 0; i < 5; ++i) {
        bob.update({0, 1, 0}, at(2.0f + float(i), 1, 1), true);
        EXPECT_NEAR(bob.bobPhase, expected[i], 1e-4f) << i;
    }

    // Not bouncing: nothing is tracked.
    bob.onMessage(SetBouncing, {WeaponMessageArg::fromBool(false)});
    const float phase = bob.bobPhase;
    walk(bob, 3, 1.0f, {20, 1, 1});
    EXPECT_EQ(bob.bobPhase, phase);

    // A bob that would be no number leaves the model where it aims.
    bob.onMessage(SetBouncing, {WeaponMessageArg::fromBool(true)});
    // An infinite phase has no wave value, and an infinite height would push the model out of the
    // world. Both weapons' transforms must stay finite all the same.
    bob.wavesPerMeter = INFINITY;
    bob.waveHeight = INFINITY;
    walk(bob, 3, 1.0f, {40, 1, 1});
    EXPECT_TRUE(finite(held.weapon->transform()));
    EXPECT_TRUE(finite(other.weapon->transform()));
}

TEST_F(MoveMechanicTest, CoverAndHideBlendTranslationLinearlyAndRotationBySlerp)
{
    auto type = parse(pistolTable());
    Held held = hold(*type);
    StdWeaponMoveMechanic_Inst& move = *held.move;
    // Without wave height the bob adds nothing, so poses can be compared with ones worked out by
    // hand.
    move.waveHeight = 0.0f;
    const float3x4 view = at(3, 4, 5);
    const float3 aim = {0, 1, 0};

    move.hideProgress = 0.0f;
    // Called directly rather than through update, so that the progress values set by the test are
    // used as they are. This first pose, with neither hide nor cover, is the reference for the
    // blends below.
    move.placeModel(aim, view);
    const float3x4 aimPose = move.pose;
    float3x4 coverWorld;
    // Cover and hide poses are relative to the view, so they become world poses by multiplying
    // with the view on the left.
    float3x4::multiply(coverWorld, view, type->coverPose);

    // Halfway into cover.
    move.coverProgress = 0.5f;
    move.placeModel(aim, view);
    expectNear(move.pose.translation(), (aimPose.translation() + coverWorld.translation()) * 0.5f);
    const float whole = Ozra::quatAngle(rotationOf(aimPose), rotationOf(coverWorld));
    // The halves compared next would match trivially if the two rotations were almost equal.
    ASSERT_GT(whole, 0.1f);
    // Being half the whole angle from both ends puts the rotation on the shortest arc between
    // them; one check alone would also accept a rotation off to the side.
    EXPECT_NEAR(Ozra::quatAngle(rotationOf(aimPose), rotationOf(move.pose)), whole / 2, 1e-3f);
    EXPECT_NEAR(Ozra::quatAngle(rotationOf(move.pose), rotationOf(coverWorld)), whole / 2, 1e-3f);

    // Fully hidden while in cover: the hide pose's rotation, no cover slerp.
    float3x4 hideWorld;
    float3x4::multiply(hideWorld, view, type->hidePose);
    move.hideProgress = 1.0f;
    move.placeModel(aim, view);
    EXPECT_NEAR(Ozra::quatAngle(rotationOf(move.pose), rotationOf(hideWorld)), 0.0f, 1e-3f);
    // Cover still counts in the translation while hidden: half the offset from aiming to cover is
    // added to the hide position. Only the rotation ignores it.
    expectNear(move.pose.translation(), hideWorld.translation() + (coverWorld.translation() - aimPose.translation()) * 0.5f);

    // The update places the weapon (and so the model) at the blended pose.
    move.hideProgress = 0.0f;
    move.coverProgress = 0.0f;
    move.update(aim, view, true);
    for (int i = 0; i < 12; ++i) EXPECT_FLOAT_EQ(held.weapon->transform().m[i], aimPose.m[i]);
    for (int i = 0; i < 12; ++i) EXPECT_FLOAT_EQ(move.model()->getTransform().m[i], aimPose.m[i]);
}

TEST_F(MoveMechanicTest, AVerticalOrUnusableAimKeepsThePreviousAxesAndNeverMakesANaNPose)
{
    auto type = parse(pistolTable());
    Held held = hold(*type);
    StdWeaponMoveMechanic_Inst& move = *held.move;
    move.hideProgress = 0.0f;
    const float3x4 view = at(0, 0, 2);

    // Straight up first: the right axis is (1, 0, 0).
    move.placeModel({0, 0, 1}, view);
    ASSERT_TRUE(finite(move.pose));
    expectNear(column(move.pose, 0), {1, 0, 0});
    // Up is right cross aim: (1, 0, 0) x (0, 0, 1) = (0, -1, 0).
    expectNear(column(move.pose, 2), {0, -1, 0});

    // Aimed to the left, then straight down: the left aim's right axis stays.
    move.placeModel({-1, 0, 0}, view);
    expectNear(column(move.pose, 0), {0, 1, 0});
    // Straight down is parallel to the vertical and gives no right axis. The last aim has finite
    // parts, but their squares, 1e60, overflow a float, so its length is not usable either.
    const float3 bad[] = {{0, 0, -1}, {NAN, 0, 0}, {INFINITY, 1, 0}, {0, 0, 0}, {1e30f, 1e30f, 0}};
    for (const float3& aim : bad) {
        // At 0.5 the pose also goes through the blend with the hide pose, where a bad rotation
        // could turn into NaN. The right axis is compared only at 0, since the blend turns it.
        for (float hide : {0.0f, 0.5f}) {
            move.hideProgress = hide;
            move.placeModel(aim, view);
            EXPECT_TRUE(finite(move.pose)) << aim.x << " " << aim.y << " " << aim.z;
            if (hide == 0.0f) expectNear(column(move.pose, 0), {0, 1, 0});
        }
    }
}

TEST_F(MoveMechanicTest, BoxesNamingNoNodeKeepTheAimingPoseAndAreSaidOncePerType)
{
    auto type = parse("{ layers = { \"pistol\" }, hide_box = \"nowhere\", cover_box = \"cover_box\" }");
    // The boxes are looked up when the first instance is created, not while the table is parsed,
    // so capturing can start here. Two instances of one type must give a single message.
    testing::internal::CaptureStderr();
    Held held = hold(*type);
    Held again = hold(*type);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, "data/mechanics/weapons/pistol.gun: the model has no node for hide_box \"nowhere\"; the weapon "
                    "keeps its aiming pose there\n");

    StdWeaponMoveMechanic_Inst& move = *held.move;
    move.waveHeight = 0.0f;
    const float3x4 view = at(1, 2, 3);
    // Tilted in both directions, so that no axis of the aiming pose happens to match an axis of
    // the view.
    const float3 aim = Ozra::normalizeSafe({0.3f, 1, 0.2f});
    move.hideProgress = 0.0f;
    move.placeModel(aim, view);
    const float3x4 aimPose = move.pose;
    move.hideProgress = 1.0f;
    move.placeModel(aim, view);
    // Fully hidden, yet the pose is the aiming one, because that stands in for the missing box.
    // The tolerance leaves room for rounding in the blend.
    for (int i = 0; i < 12; ++i) EXPECT_NEAR(move.pose.m[i], aimPose.m[i], 1e-5f) << i;

    // Without an idle animation, or with an unknown name, nothing plays.
    move.reset();
    EXPECT_EQ(move.animationRate, 0.0f);
    move.playAnimation("no such animation", 1.0f);
    EXPECT_FALSE(move.animationStartedThisStep);
    EXPECT_EQ(move.animationRate, 0.0f);
    move.showAnimationFrame("no such animation", 0.5f);
    EXPECT_EQ(move.model()->getAnimation(), 0);
}

TEST_F(MoveMechanicTest, OneAnimationStartsAStepAndTheQueueRunsFirstThenLast)
{
    auto type = parse(pistolTable());
    Held held = hold(*type);
    StdWeaponMoveMechanic_Inst& move = *held.move;
    // Animation numbers are looked up on the fixture's model and compared with those the move's
    // own model reports.
    const ExtendedObj& m = model;
    auto playing = [&] { return move.model()->getAnimation(); };

    move.playAnimation(L::kShoot, 0.5f);
    move.playAnimation(L::kNormalReload, 1.0f);
    EXPECT_EQ(playing(), m.findAnimation(L::kShoot));
    const AnimationRange shot = m.getAnimationRange(m.findAnimation(L::kShoot));
    // The rate is the length of the animation's range divided by the seconds asked for, so half a
    // second plays it at twice the rate of one second.
    EXPECT_FLOAT_EQ(move.animationRate, (shot.end - shot.start) / 0.5f);
    walk(move, 1, 0.0f);
    EXPECT_EQ(playing(), m.findAnimation(L::kNormalReload));
    EXPECT_TRUE(move.animationQueue.empty());

    // One starts this step; a, b, c wait and start a, c, b.
    walk(move, 1, 0.0f);
    // The update before this one found the queue empty, so this animation starts at once and only
    // the three after it have to wait.
    move.playAnimation(L::kShoot, 1.0f);
    for (const char* name : {L::kNormalReload, L::kFastReload, L::kJammedReload}) move.playAnimation(name, 1.0f);
    std::vector<int> order;
    for (int i = 0; i < 3; ++i) {
        walk(move, 1, 0.0f);
        order.push_back(playing());
    }
    EXPECT_EQ(order, (std::vector<int>{m.findAnimation(L::kNormalReload), m.findAnimation(L::kJammedReload),
                                       m.findAnimation(L::kFastReload)}));

    // A frame shown stops the playback; the speed scales.
    move.showAnimationFrame(L::kShoot, 0.5f);
    EXPECT_EQ(move.animationRate, 0.0f);
    // A fraction of 0.5 is half the range's length, counted from the start of the range and not as
    // an absolute frame.
    EXPECT_FLOAT_EQ(move.model()->getPlayTime(), (shot.end - shot.start) * 0.5f);
    walk(move, 1, 0.0f);
    move.playAnimation(L::kShoot, 1.0f);
    move.scaleAnimationSpeed(2.0f);
    EXPECT_FLOAT_EQ(move.animationRate, 2 * (shot.end - shot.start));
}

TEST_F(MoveMechanicTest, LayersFollowShowingAndTheSecondPlayerSeesOnlyTheGrenadeLayer)
{
    auto type = parse(pistolTable());
    Held first = hold(*type, 0);
    first.weapon->setShown(false);
    // Hiding the weapon clears the model's mask, and showing it again brings back the saved one,
    // so the saved mask has to survive the hiding.
    EXPECT_EQ(first.move->model()->getLayerMask(), "0");
    first.weapon->setShown(true);
    EXPECT_EQ(first.move->model()->getLayerMask(), "1");

    Held second = hold(*type, 1);
    second.weapon->setShown(true);
    EXPECT_EQ(second.move->model()->getLayerMask(), "0");
    // "1000" on the one-layer model: its first layer.
    Held grenade = hold(*type, 1, "granat");
    // The saved mask is "0", as for any weapon of the second player here; the grenade's layer
    // comes from its name when it is shown. It also stays on after setShown(false).
    EXPECT_EQ(grenade.move->savedLayerMask, "0");
    grenade.weapon->setShown(true);
    EXPECT_EQ(grenade.move->model()->getLayerMask(), "1");
    grenade.weapon->setShown(false);
    EXPECT_EQ(grenade.move->model()->getLayerMask(), "1");
}

TEST_F(MoveMechanicTest, TheHudHearsTheCursorOfThePlayer)
{
    // Declared before held, so it outlives the weapon that may report to it.
    ozra_test_player::RecordingMenuSink sink;
    AvatarMechanic::setMenuSink(&sink);
    auto type = parse(pistolTable());
    Held held = hold(*type, 1);
    held.weapon->showHud(false);
    held.weapon->showHud(true);
    // The whole call list is compared, so creating the weapon and showHud(false) must send
    // nothing. The 1 is the player's index.
    EXPECT_EQ(sink.calls, std::vector<std::string>{"hud ChangeCursor (1, \"pistol\")"});
}

TEST_F(MoveMechanicTest, ACheckpointRestoresTheTransitionsAndTheModel)
{
    auto type = parse(pistolTable());
    Held held = hold(*type);
    StdWeaponMoveMechanic_Inst& move = *held.move;
    move.unhide(2.0f);
    move.cover(0.5f);
    move.onMessage(SetBouncing, {WeaponMessageArg::fromBool(false)});
    move.playAnimation(L::kShoot, 1.0f);
    // Cover takes 0.5 s, or 1/15 per step. With the call's own increment and these three updates
    // it stands at about 0.27, so the save catches a transition halfway through.
    walk(move, 3, 0.0f);
    move.savedLayerMask = "1";

    StateStore store;
    store.link(reinterpret_cast<uintptr_t>(type.get()));
    move.save(store);

    Held restored = hold(*type);
    StdWeaponMoveMechanic_Inst& back = *restored.move;
    const uintptr_t key = store.nextObject();
    // The entry is keyed by the address of the instance that was saved. The restored one lives
    // elsewhere, which is why load is given the key.
    EXPECT_EQ(key, reinterpret_cast<uintptr_t>(&move));
    store.setCursor(key, 1);
    back.load(store, key);
    // From 1 to 9 makes eight entries, one for each of the eight values compared below. Saving
    // another value moves this number, and load must read in the order save wrote.
    EXPECT_EQ(store.getCursor(key), 9);
    EXPECT_NEAR(back.coverProgress, move.coverProgress, 1e-5f);
    EXPECT_NEAR(back.hideProgress, move.hideProgress, 1e-5f);
    EXPECT_NEAR(back.coverRate, move.coverRate, 1e-5f);
    EXPECT_NEAR(back.hideRate, move.hideRate, 1e-5f);
    EXPECT_EQ(back.covering, true);
    EXPECT_EQ(back.hiding, false);
    EXPECT_EQ(back.bouncing, false);
    EXPECT_EQ(back.model()->getLayerMask(), "1");
    // The idle pose is shown after the restore.
    EXPECT_EQ(back.model()->getAnimation(), model.findAnimation(L::kIdle));

    // No entry: nothing changes.
    Held untouched = hold(*type);
    // Nothing is stored under this key. The store does hold bouncing as false, so a load that read
    // the wrong entry would show up in the check on bouncing.
    untouched.move->load(store, 12345);
    EXPECT_EQ(untouched.move->hideProgress, 0.0f);
    EXPECT_TRUE(untouched.move->bouncing);
}

}  // namespace
