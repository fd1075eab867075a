/*
 * Drives the shell mechanic through a whole weapon: a test loads a table, fires by broadcasting
 * RoundFired, advances time with weapon updates, then reads the live shell records and the counter
 * text of the type. The records belong to one weapon instance, while the counter is shared through
 * the type. Loading comes first in each test, since it supplies the weapon and type that the other
 * helpers use.
 */
#include "game/weapons/std_weapon_shells_mechanic.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/scripting/state_store.h"
#include "game/scene/objects/extended_obj_instance.h"
#include "game/weapons/std_weapon_type.h"
#include "tests/game/weapons/launcher_fixture.h"

namespace {

// Player 0's weapon "gun" with a shells table and a recording family after it; its model has the
// layers "body" and "shell" and the animations "shell_a" (frames 0 to 30) and "shell_b" (10 to 70).
class ShellsTest : public launcher_test::LauncherTest {
protected:
    void SetUp() override
    {
        LauncherTest::SetUp();
        // Order matters: layer masks have one character per layer in this order, and shells report
        // their animation by its index in the list below.
        model->layerNames = {"body", "shell"};
        model->layerGroups = {{0}, {0}};
        model->animations.resize(2);
        model->animations[0].name = "shell_a";
        model->animations[0].end = 30;
        model->animations[1].name = "shell_b";
        model->animations[1].start = 10;
        model->animations[1].end = 70;
    }

    // Splices the fields into the mechanic's table and returns what the loading said, so an empty
    // string means it passed without complaint.
    std::string loadShells(const std::string& fields)
    {
        std::vector<std::unique_ptr<StdWeaponFunctionInterpreter>> families;
        families.push_back(std::make_unique<StdWeaponShellMechanic_Intr>());
        return loadFamilies("GUN_DATA = { object_path = 'p', STD_SHELLS_MECHANIC = {" + fields + "}, LOG = {} }",
                            std::move(families));
    }
    // Needs a loaded weapon whose table was accepted, as the result is dereferenced unchecked. The
    // reference lasts only as long as that mechanic, so fetch it again after a weapon load.
    StdWeaponShellMechanic_Inst& shells(StdWeaponInstance& w) const
    {
        return *static_cast<StdWeaponShellMechanic_Inst*>(w.findMechanic(StdWeaponShellMechanic_Intr::kKey));
    }
    // Null when the loader refused the table.
    StdWeaponShellMechanic_Type* shellType() const { return mechanicType<StdWeaponShellMechanic_Type>(); }
    // Fires without updating in between, so new shells still have their full time; a null weapon
    // means the fixture's own.
    void rounds(int n, StdWeaponInstance* w = nullptr)
    {
        for (int i = 0; i < n; ++i) (w ? w : weapon.get())->broadcastMessage(WeaponMessage{RoundFired, {}});
    }
    void step(StdWeaponInstance* w = nullptr)
    {
        (w ? w : weapon.get())->update({0, 1, 0}, Ozra::float3x4::identity(), true);
    }
};

TEST_F(ShellsTest, TableValuesAndMissingTables)
{
    EXPECT_EQ(loadShells("layers = { 'shell', 5 }, shells_anim = { 'shell_a', 'shell_b' },"
                         " shells_speed = { 0.5, 0.6 }, delay = 0.05"),
              "");
    ASSERT_NE(shellType(), nullptr);
    // The number 5 is dropped from the layers, unlike a wrong entry in the two lists below, whose
    // positions pair a name with its time.
    EXPECT_EQ(shellType()->layers, (std::vector<std::string>{"shell"}));
    EXPECT_EQ(shellType()->animations, (std::vector<std::string>{"shell_a", "shell_b"}));
    EXPECT_EQ(shellType()->flightTimes, (std::vector<float>{0.5f, 0.6f}));
    EXPECT_FLOAT_EQ(shellType()->delay, 0.05f);
    EXPECT_EQ(shells(*weapon).layerMask, "01");

    // Entries of the wrong kind keep their places; an unusable delay is 0, said.
    EXPECT_EQ(loadShells("layers = {}, shells_anim = { 'shell_a', {} }, shells_speed = { 'x', 0/0, 2 }, delay = 'x'"),
              "data/mechanics/weapons/gun.gun: an unusable delay; it is 0\n");
    EXPECT_EQ(shellType()->animations, (std::vector<std::string>{"shell_a", ""}));
    EXPECT_EQ(shellType()->flightTimes, (std::vector<float>{0, 0, 2}));

    // Each row lacks one required list; in the last, a plain number does not count as a list. The
    // delay may be left out.
    for (const char* fields : {"shells_anim = {}, shells_speed = {}", "layers = {}, shells_speed = {}",
                               "layers = {}, shells_anim = {}, shells_speed = 1"}) {
        const std::string said = loadShells(fields);
        EXPECT_EQ(shellType(), nullptr) << fields;
        EXPECT_NE(said.find("the weapon of p: STD_SHELLS_MECHANIC has no "), std::string::npos) << said;
    }
}

// The second name has no time: its draws eject nothing, the first name's fly.
TEST_F(ShellsTest, TwoNamesAndOneTime)
{
    ASSERT_EQ(loadShells("layers = { 'shell' }, shells_anim = { 'shell_a', 'shell_b' }, shells_speed = { 0.5 }"), "");
    rounds(40);
    StdWeaponShellMechanic_Inst& s = shells(*weapon);
    // Which name a round draws varies, so only the bounds are checked: some of the 40 eject and
    // some don't.
    EXPECT_GT(s.shells.size(), 0u);
    EXPECT_LT(s.shells.size(), 40u);
    for (const ShellRecord& shell : s.shells) {
        EXPECT_EQ(shell.object->getAnimation(), 0);
        // 30 frames in 0.5 s is 60 frames a second, or 2 frames for an update of 1/30 s.
        EXPECT_FLOAT_EQ(shell.rate, 30.0f / 0.5f * weapon_test::kStep);
        EXPECT_FLOAT_EQ(shell.timeLeft, 0.5f);
        EXPECT_EQ(shell.object->getLayerMask(), "01");
    }
    // Counts shells made, not rounds fired; it equals the list size here because no shell has
    // expired yet.
    EXPECT_EQ(shellType()->countersText(), "shells ejected " + std::to_string(s.shells.size()));
}

TEST_F(ShellsTest, ADelayStandsTheShellStillThenItFliesItsTimeAndGoes)
{
    ASSERT_EQ(loadShells("layers = { 'shell' }, shells_anim = { 'shell_b' }, shells_speed = { 1 }, delay = 0.1"), "");
    rounds(1);
    StdWeaponShellMechanic_Inst& s = shells(*weapon);
    ASSERT_EQ(s.shells.size(), 1u);
    ExtendedObjInstance* object = s.shells[0].object.get();
    EXPECT_EQ(object->getAnimation(), 1);
    // A delay of 0.1 s covers three updates of 1/30 s.
    for (int i = 0; i < 3; ++i) {
        step();
        EXPECT_EQ(object->getPlayTime(), 0.0f) << "step " << i + 1;
    }
    step();
    // Frames 10 to 70 in one second give 2 frames an update; play time counts from the animation's
    // start, not from frame 0.
    EXPECT_FLOAT_EQ(object->getPlayTime(), 60.0f / 30.0f);

    // It follows the weapon's pose.
    Ozra::float3x4 pose = Ozra::float3x4::identity();
    pose(0, 3) = 4, pose(2, 3) = -2;
    weapon->setTransform(pose);
    EXPECT_EQ(object->getTransform().translation().x, 4.0f);
    EXPECT_EQ(object->getTransform().translation().z, -2.0f);

    // One second of flight is 30 updates; the first came with the fourth step.
    int flew = 1;
    // The cap makes a shell that never goes fail the check below instead of hanging the test.
    while (!s.shells.empty() && flew < 40) {
        step();
        ++flew;
    }
    EXPECT_NEAR(flew, 30, 1);
}

TEST_F(ShellsTest, TheSecondPlayersShellsAreHiddenAndTimed)
{
    ASSERT_EQ(loadShells("layers = { 'shell' }, shells_anim = { 'shell_a' }, shells_speed = { 0.2 }"), "");
    std::unique_ptr<StdWeaponInstance> second(
        static_cast<StdWeaponInstance*>(type->createInstance(1, nullptr, runtime.get()).release()));
    second->reset();
    rounds(2, second.get());
    StdWeaponShellMechanic_Inst& s = shells(*second);
    ASSERT_EQ(s.shells.size(), 2u);
    // Hidden shells are still made, with every layer off.
    for (const ShellRecord& shell : s.shells) EXPECT_EQ(shell.object->getLayerMask(), "00");
    // 0.2 s is six updates; the seventh leaves room for rounding.
    for (int i = 0; i < 7; ++i) step(second.get());
    EXPECT_EQ(s.shells.size(), 0u);
    // The total stays after the shells have gone.
    EXPECT_EQ(shellType()->countersText(), "shells ejected 2");
}

TEST_F(ShellsTest, HideResetALoadAndANotShownWeaponLeaveNoShells)
{
    // Five seconds of flight, so no list below empties merely because time ran out.
    ASSERT_EQ(loadShells("layers = { 'shell' }, shells_anim = { 'shell_a' }, shells_speed = { 5 }"), "");
    StdWeaponShellMechanic_Inst& s = shells(*weapon);
    rounds(3);
    weapon->hide(0.5f);
    EXPECT_TRUE(s.shells.empty());
    rounds(3);
    weapon->reset();
    EXPECT_TRUE(s.shells.empty());

    // A checkpoint load of the mechanic takes its shells; the weapon's load rebuilds it without.
    rounds(3);
    StateStore store;
    type->saveLinks(store);
    weapon->save(store);
    s.load(store, reinterpret_cast<uintptr_t>(&s));
    EXPECT_TRUE(s.shells.empty());
    rounds(3);
    // Back to the start, so that links and weapon are read in the order they were saved.
    store.rewind();
    type->restoreLinks(store);
    weapon->load(store, runtime.get());
    EXPECT_TRUE(shells(*weapon).shells.empty());

    weapon->setShown(false);
    rounds(3);
    EXPECT_TRUE(shells(*weapon).shells.empty());
}

// A shell that cannot fly is not made: no time above 0, no names, a name the model lacks.
TEST_F(ShellsTest, NoShellWithoutATimeANameOrAnAnimation)
{
    // The first four rows have a name but no usable time; the last three have a time but no
    // animation to play, the number 7 being no name.
    for (const char* lists : {"shells_anim = { 'shell_a' }, shells_speed = { 0 }",
                              "shells_anim = { 'shell_a' }, shells_speed = { -1 }",
                              "shells_anim = { 'shell_a' }, shells_speed = { 'x' }",
                              "shells_anim = { 'shell_a' }, shells_speed = {}",
                              "shells_anim = {}, shells_speed = { 1 }",
                              "shells_anim = { 'no_such' }, shells_speed = { 1 }",
                              "shells_anim = { 7 }, shells_speed = { 1 }"}) {
        ASSERT_EQ(loadShells(std::string("layers = { 'shell' }, ") + lists), "") << lists;
        rounds(5);
        step();
        EXPECT_TRUE(shells(*weapon).shells.empty()) << lists;
        // A refused shell is not counted either.
        EXPECT_EQ(shellType()->countersText(), "shells ejected 0") << lists;
    }
}

}  // namespace
