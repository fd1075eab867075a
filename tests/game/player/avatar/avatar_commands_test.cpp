// The avatar's fifteen LS commands: their registration, the argument rules of their lines and
// what each does to every player.
#include "game/player/avatar/avatar_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "game/onr/onr_system.h"
#include "game/onr/timeline/ls_timeline.h"
#include "game/player/avatar/avatar_mechanic.h"
#include "tests/game/player/avatar/fake_weapon.h"
#include "tests/game/player/recording_menu_sink.h"

using fake_weapon::FakeWeapon;
using fake_weapon::FakeWeaponType;
using Strings = std::vector<std::string>;

namespace {

// The order is part of the test: parse() uses a name's index here as the index into
// runtime.parsers, so this list must match the registration order or a line reaches the wrong
// parser. For example, WEAPON_UP is index 6 and is parsed by parsers[6].
const Strings kNames = {"CHANGE_WEAPON", "HIDE_AVATAR", "UNHIDE_AVATAR", "SHOOTING_ON", "SHOOTING_OFF",
                        "WEAPON_DOWN", "WEAPON_UP", "WEAPON_COVER", "WEAPON_UNCOVER", "ENABLE_BOUNCING",
                        "SET_GRENADES_NUM", "THARROW_STEPS", "THARROW_STEPS_SPEED", "THARROW_STEPS_VOLUME",
                        "SET_FULL_AMMO"};

// The runtime gets no built-in commands, so the avatar's parsers start at index 0, as parse()
// requires. Tests drive command lines through run() or parse() and then look at the slots, the HUD
// sink or the shared weapon log.
class AvatarCommandsTest : public testing::Test {
protected:
    // Two players holding [pistol, grenade]; an "m4" type to hand out. Grenade maximum 3.
    void SetUp() override
    {
        // The counter is static and outlives a test, so it starts again at zero for the check in
        // TearDown.
        FakeWeapon::live = 0;
        AvatarMechanic::setMenuSink(&sink);
        std::vector<std::unique_ptr<Weapon_Type>> types;
        // This order fixes the indices used below: type 0 is the pistol, type 1 the grenade.
        for (const char* name : {"pistol", "grenade", "m4"}) {
            auto type = std::make_unique<FakeWeaponType>(name, 0.75f, log);
            // Going through std::string compares the characters; comparing the bare pointers with
            // == would not.
            if (std::string(name) == "grenade") type->mechanics.insert(AvatarPlayerSlot::kThrowMechanic);
            types.push_back(std::move(type));
        }
        // The runtime, camera and input are null, so tests work on the slots directly instead of
        // stepping the whole avatar. Two name lists make two player slots.
        avatar = std::make_unique<AvatarMechanic>(nullptr, nullptr, std::move(types),
                                                  std::vector<Strings>{{"pistol", "grenade"}, {"pistol", "grenade"}},
                                                  nullptr, nullptr);
        // Construction only makes the slots, so the weapons are put into them by hand here.
        for (int p = 0; p < 2; ++p) {
            AvatarPlayerSlot& slot = *avatar->slot(p);
            slot.grenadeMaximum = 3;
            // release() gives up the test's ownership: from here the weapons belong to the slot
            // and go when it lets go of them or the avatar is destroyed.
            slot.setMainWeapons({avatar->weaponTypes()[0]->createInstance(p, &slot, nullptr).release(),
                                 avatar->weaponTypes()[1]->createInstance(p, &slot, nullptr).release()});
        }
        registerAvatarCommands(runtime, avatar.get());
        // Drops whatever arming the players recorded, so that tests can compare the whole log
        // exactly.
        log->clear();
    }
    void TearDown() override
    {
        // The parsers were registered with a bare pointer to the avatar, so they go before it
        // does.
        runtime.parsers.clear();
        // The avatar is destroyed while the sink is still installed, so a HUD call made on the way
        // out still has somewhere to land. The live count is read last, once the slots have
        // dropped their weapons.
        avatar.reset();
        AvatarMechanic::setMenuSink(nullptr);
        EXPECT_EQ(FakeWeapon::live, 0);
    }

    // The line parsed by the parser registered under its command name.
    std::unique_ptr<CommandObjInstance> parse(const std::string& line)
    {
        const std::string name = line.substr(0, line.find('('));
        const auto it = std::find(kNames.begin(), kNames.end(), name);
        // ADD_FAILURE does not stop the test. With an unknown name the index becomes 15, and at()
        // then throws instead of reading past the fifteen parsers.
        if (it == kNames.end()) ADD_FAILURE() << "no command " << name;
        return std::unique_ptr<CommandObjInstance>(runtime.parsers.at(size_t(it - kNames.begin()))->parse(line));
    }
    // Parses and runs the line; false when it was refused.
    bool run(const std::string& line)
    {
        // The instance lives only until run() returns, so tests must look for its effects on the
        // avatar, not on the command.
        std::unique_ptr<CommandObjInstance> instance = parse(line);
        if (!instance) return false;
        EXPECT_FALSE(instance->stopsFrame());
        instance->execute();
        return true;
    }
    void stepAll(int steps)
    {
        // Both players advance within each step, so neither gets ahead of the other.
        for (int i = 0; i < steps; ++i)
            for (int p = 0; p < 2; ++p) avatar->slot(p)->update({0, 1, 0}, Ozra::float3x4::identity(), 0, 0);
    }
    FakeWeapon* held(int p) { return static_cast<FakeWeapon*>(avatar->slot(p)->weaponInHand()); }
    // Index 1 is the grenade because SetUp arms each slot in that order; it is found there whether
    // or not it is in hand.
    FakeWeapon* grenade(int p) { return static_cast<FakeWeapon*>(avatar->slot(p)->mainList.weapons[1]); }

    OnRSystem runtime;
    ozra_test_player::RecordingMenuSink sink;
    // One list is shared by the weapon types, so calls to both players' weapons appear in the
    // order they happened.
    fake_weapon::CallLog log = std::make_shared<Strings>();
    std::unique_ptr<AvatarMechanic> avatar;
};

}  // namespace

// The runtime holds the fifteen parsers in their order, and a script's lines reach the right
// parser by name: each makes its own instance class with the pair's flag. Every instance runs,
// with a player holding nothing too.
TEST_F(AvatarCommandsTest, RegistersTheFifteenInOrder)
{
    // Rows stand in registration order. Paired commands such as HIDE_AVATAR and UNHIDE_AVATAR
    // share their classes, so the flag alone tells them apart; commands without a partner leave it
    // false.
    struct Expected {
        const char* line;
        const std::type_info& parser;
        const std::type_info& instance;
        bool flag;
    } expected[] = {
        {"CHANGE_WEAPON(m4, 1)", typeid(ChangeWeaponCO), typeid(ChangeWeaponCOI), false},
        {"HIDE_AVATAR()", typeid(AvatrVisibilityCO), typeid(AvatrVisibilityCOI), true},
        {"UNHIDE_AVATAR()", typeid(AvatrVisibilityCO), typeid(AvatrVisibilityCOI), false},
        {"SHOOTING_ON()", typeid(ShootingEnableCO), typeid(ShootingEnableCOI), true},
        {"SHOOTING_OFF()", typeid(ShootingEnableCO), typeid(ShootingEnableCOI), false},
        {"WEAPON_DOWN(0)", typeid(WeaponHideCO), typeid(WeaponHideCOI), true},
        {"WEAPON_UP(0.5)", typeid(WeaponHideCO), typeid(WeaponHideCOI), false},
        {"WEAPON_COVER(1)", typeid(WeaponCoverCO), typeid(WeaponCoverCOI), true},
        {"WEAPON_UNCOVER(1)", typeid(WeaponCoverCO), typeid(WeaponCoverCOI), false},
        {"ENABLE_BOUNCING(true)", typeid(EnableBouncingCO), typeid(EnableBouncingCOI), false},
        {"SET_GRENADES_NUM(2)", typeid(SetGrenadesNumCO), typeid(SetGrenadesNumCOI), false},
        {"THARROW_STEPS(1)", typeid(TharrowStepsCO), typeid(TharrowStepsCOI), false},
        {"THARROW_STEPS_SPEED(0.4)", typeid(TharrowStepsSpeedCO), typeid(TharrowStepsSpeedCOI), false},
        {"THARROW_STEPS_VOLUME(0.8)", typeid(TharrowStepsVolumeCO), typeid(TharrowStepsVolumeCOI), false},
        {"SET_FULL_AMMO()", typeid(WeaponSetFullAmmoCO), typeid(WeaponSetFullAmmoCOI), false},
    };
    // This must stop the test on a mismatch, because the loop indexes both lists with the same i.
    ASSERT_EQ(runtime.parsers.size(), std::size(expected));
    Strings script;
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].line);
        const CommandObj& parser = *runtime.parsers[i];
        // typeid on a reference gives the object's exact class, whereas a dynamic_cast would also
        // accept a derived one.
        EXPECT_EQ(typeid(parser), expected[i].parser);
        EXPECT_EQ(static_cast<const AvatarCommandParser&>(parser).flag, expected[i].flag);
        char time[32];
        // Times run from "00.00.01 " to "00.00.15 ", distinct and rising, so entry i of the
        // timeline belongs to row i of the table.
        std::snprintf(time, sizeof time, "00.00.%02zu ", i + 1);
        script.push_back(time + std::string(expected[i].line));
    }

    runtime.timeline.loadLines("avatar.ls", script);
    ASSERT_NE(runtime.timeline.root(), nullptr);
    const auto& entries = runtime.timeline.root()->entries;
    ASSERT_EQ(entries.size(), std::size(expected));
    // With player 1 emptied and player 0 still armed, each execute() below meets both situations
    // in one run.
    avatar->slot(1)->releaseWeapons();
    for (size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(expected[i].line);
        CommandObjInstance& instance = *entries[i]->instance;
        EXPECT_EQ(typeid(instance), expected[i].instance);
        EXPECT_EQ(static_cast<AvatarCommandInstance&>(instance).flag, expected[i].flag);
        EXPECT_FALSE(instance.stopsFrame());
        // There is no expectation on the result: the point is that every command returns normally
        // with an empty-handed player present.
        instance.execute();
    }
}

// CHANGE_WEAPON takes exactly two arguments; the name loses its white space and its case (so
// "Std" is the main weapons, "m 4" the type m4) and a time that is no number is 0.
TEST_F(AvatarCommandsTest, ChangeWeaponArguments)
{
    // The rows show how arguments are split. With a comma present, commas separate and white space
    // inside the name is dropped: "m 4, 0.5" gives "m4" and 0.5. Without one, white space
    // separates: "STD 0.5" is two arguments, but "m 4 1" is three and is refused.
    struct Case {
        const char* line;
        const char* name;  // null: the line is dropped
        float time;
    } cases[] = {
        {"CHANGE_WEAPON(Std, 1)", "std", 1},       {"CHANGE_WEAPON(STD 0.5)", "std", 0.5f},
        {"CHANGE_WEAPON(m 4, 0.5)", "m4", 0.5f},   {"CHANGE_WEAPON( M\t4 ,2)", "m4", 2},
        {"CHANGE_WEAPON(m4, soon)", "m4", 0},      {"CHANGE_WEAPON(m4)", nullptr, 0},
        {"CHANGE_WEAPON(m4, 1, 2)", nullptr, 0},   {"CHANGE_WEAPON(m 4 1)", nullptr, 0},
        {"CHANGE_WEAPON()", nullptr, 0},           {"CHANGE_WEAPON(,,)", nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::unique_ptr<CommandObjInstance> instance = parse(c.line);
        if (!c.name) {
            EXPECT_EQ(instance, nullptr);
            continue;
        }
        auto* change = dynamic_cast<ChangeWeaponCOI*>(instance.get());
        ASSERT_NE(change, nullptr);
        EXPECT_EQ(change->name, c.name);
        EXPECT_FLOAT_EQ(change->time, c.time);
    }

    // Every player takes the m4 and goes back with "Std".
    ASSERT_TRUE(run("CHANGE_WEAPON(m 4, 1)"));
    // The hand is looked at only after the slots have been updated, since the change is carried
    // out by the slot and not checked straight after execute().
    stepAll(2);
    for (int p = 0; p < 2; ++p) EXPECT_EQ(held(p)->type()->name(), "m4") << p;
    ASSERT_TRUE(run("CHANGE_WEAPON(Std, 1)"));
    stepAll(2);
    for (int p = 0; p < 2; ++p) {
        EXPECT_TRUE(avatar->slot(p)->mainListActive);
        EXPECT_EQ(held(p)->type()->name(), "pistol") << p;
    }
    // Two players with a pistol and a grenade each make 4; the two m4s handed out must have been
    // destroyed on the way back.
    EXPECT_EQ(FakeWeapon::live, 4);
}

// The one-argument commands want exactly one; the others ignore whatever stands in the brackets.
TEST_F(AvatarCommandsTest, ArgumentCounts)
{
    // "0" is valid both as a number and as a bool, so one argument text serves all nine commands
    // and only the count can cause a refusal.
    for (const char* name : {"WEAPON_DOWN", "WEAPON_UP", "WEAPON_COVER", "WEAPON_UNCOVER", "ENABLE_BOUNCING",
                             "SET_GRENADES_NUM", "THARROW_STEPS", "THARROW_STEPS_SPEED", "THARROW_STEPS_VOLUME"}) {
        SCOPED_TRACE(name);
        const std::string command = name;
        EXPECT_NE(parse(command + "(0)"), nullptr);
        EXPECT_EQ(parse(command + "()"), nullptr);
        EXPECT_EQ(parse(command + "(0, 2)"), nullptr);
        EXPECT_EQ(parse(command + "(0 2)"), nullptr);
    }
    for (const char* name : {"HIDE_AVATAR", "UNHIDE_AVATAR", "SHOOTING_ON", "SHOOTING_OFF", "SET_FULL_AMMO"}) {
        SCOPED_TRACE(name);
        const std::string command = name;
        for (const char* args : {"()", "(1)", "(a, b, 3)"}) EXPECT_NE(parse(command + args), nullptr) << args;
    }
}

// Numbers: decimal text, 0 when the text is no number (or not finite); a count held in range;
// bools as "true", "false" (any case) or a number that is not 0.
TEST_F(AvatarCommandsTest, ArgumentValues)
{
    // Returns the one float of whichever class was parsed. A refused line leaves i null, every
    // cast fails, and the result is a recorded failure and -1, a value no row expects.
    auto time = [this](const std::string& line) {
        std::unique_ptr<CommandObjInstance> i = parse(line);
        if (auto* hide = dynamic_cast<WeaponHideCOI*>(i.get())) return hide->time;
        if (auto* cover = dynamic_cast<WeaponCoverCOI*>(i.get())) return cover->time;
        if (auto* speed = dynamic_cast<TharrowStepsSpeedCOI*>(i.get())) return speed->value;
        if (auto* volume = dynamic_cast<TharrowStepsVolumeCOI*>(i.get())) return volume->value;
        ADD_FAILURE() << line;
        return -1.0f;
    };
    EXPECT_FLOAT_EQ(time("WEAPON_DOWN(0.5)"), 0.5f);
    EXPECT_FLOAT_EQ(time("WEAPON_DOWN(soon)"), 0);
    // The leading number is taken and the trailing text ignored.
    EXPECT_FLOAT_EQ(time("WEAPON_UP(1.5s)"), 1.5f);
    EXPECT_FLOAT_EQ(time("WEAPON_UP(nan)"), 0);
    // The value is too large for a finite number, so it counts as no number and gives 0 instead of
    // a clamped maximum.
    EXPECT_FLOAT_EQ(time("WEAPON_COVER(1e999)"), 0);
    EXPECT_FLOAT_EQ(time("WEAPON_UNCOVER(-2)"), -2);
    EXPECT_FLOAT_EQ(time("THARROW_STEPS_SPEED(0.3)"), 0.3f);
    EXPECT_FLOAT_EQ(time("THARROW_STEPS_VOLUME(loud)"), 0);

    auto count = [this](const std::string& line) {
        std::unique_ptr<CommandObjInstance> i = parse(line);
        return dynamic_cast<SetGrenadesNumCOI&>(*i).count;
    };
    // Parsing keeps 99 although a slot may hold fewer; the grenade maximum is applied only when
    // the command runs.
    EXPECT_EQ(count("SET_GRENADES_NUM(99)"), 99);
    EXPECT_EQ(count("SET_GRENADES_NUM(2.9)"), 2);
    EXPECT_EQ(count("SET_GRENADES_NUM(many)"), 0);
    // Out-of-range counts stop at the 32-bit bounds instead of wrapping round.
    EXPECT_EQ(count("SET_GRENADES_NUM(99999999999)"), INT32_MAX);
    EXPECT_EQ(count("SET_GRENADES_NUM(-99999999999)"), INT32_MIN);

    // The first element names the pair type and the braces after it follow. "(yes)" is neither
    // bool word nor a number, so it reads as false.
    for (auto [args, value] : {std::pair{"(true)", true}, {"(FALSE)", false}, {"(0)", false}, {"(2)", true},
                               {"(yes)", false}}) {
        SCOPED_TRACE(args);
        // The temporary instance lives to the end of the full expression, so its value is still
        // valid when compared.
        EXPECT_EQ(dynamic_cast<EnableBouncingCOI&>(*parse(std::string("ENABLE_BOUNCING") + args)).value, value);
        EXPECT_EQ(dynamic_cast<TharrowStepsCOI&>(*parse(std::string("THARROW_STEPS") + args)).value, value);
    }
}

// Each command acts on every player: visibility, shooting (a held grenade hears "firing
// disabled"), cover, bouncing (the slot's flag and the weapon in hand) and the grenade count at
// most the maximum.
TEST_F(AvatarCommandsTest, CommandsActOnEveryPlayer)
{
    // The 1 is ignored: the command's own flag, not its argument, decides between hiding and
    // showing.
    ASSERT_TRUE(run("HIDE_AVATAR(1)"));
    for (int p = 0; p < 2; ++p) EXPECT_FALSE(avatar->slot(p)->shown) << p;
    ASSERT_TRUE(run("UNHIDE_AVATAR()"));
    for (int p = 0; p < 2; ++p) EXPECT_TRUE(avatar->slot(p)->shown) << p;

    ASSERT_TRUE(run("SHOOTING_OFF()"));
    for (int p = 0; p < 2; ++p) {
        EXPECT_FALSE(avatar->slot(p)->shootingEnabled) << p;
        // The pistol is in hand here, yet the grenade in the main list gets the message.
        EXPECT_EQ(grenade(p)->calls.back(), "message(7)") << p;
    }
    sink.calls.clear();
    // The log is next compared after the bouncing command, so that exact match also shows that
    // SHOOTING_ON logged no weapon call.
    log->clear();
    ASSERT_TRUE(run("SHOOTING_ON()"));
    EXPECT_EQ(sink.calls, (Strings{"hud SetBlockadeOnCursor (0, false)", "hud SetBlockadeOnCursor (1, false)"}));

    ASSERT_TRUE(run("WEAPON_COVER(0.5)"));
    ASSERT_TRUE(run("WEAPON_UNCOVER(x)"));
    ASSERT_TRUE(run("ENABLE_BOUNCING(false)"));
    // Each command finishes both players, player 0 first, before the next begins. No grenade line
    // appears, because these calls go to the weapon in hand; the time "x" is no number and arrives
    // as 0.
    EXPECT_EQ(*log, (Strings{"pistol#0 cover(0.5)", "pistol#1 cover(0.5)", "pistol#0 uncover(0)", "pistol#1 uncover(0)",
                             "pistol#0 setBouncing(false)", "pistol#1 setBouncing(false)"}));
    for (int p = 0; p < 2; ++p) EXPECT_FALSE(avatar->slot(p)->bouncing) << p;

    sink.calls.clear();
    // 99 is cut to the maximum of 3 set in SetUp, and the HUD is sent the cut value, not the
    // requested one.
    ASSERT_TRUE(run("SET_GRENADES_NUM(99)"));
    for (int p = 0; p < 2; ++p) EXPECT_EQ(avatar->slot(p)->grenades, 3) << p;
    EXPECT_EQ(sink.calls, (Strings{"hud SetGrenadesNum (0, 3)", "hud SetGrenadesNum (1, 3)"}));
}

// The step and full-ammunition commands reach only the weapon in hand: a weapon drawn later keeps
// its own values. A player holding nothing is passed over.
TEST_F(AvatarCommandsTest, StepCommandsReachOnlyTheWeaponInHand)
{
    // Emptying the slot may itself be logged, so the log is cleared after it.
    avatar->slot(1)->releaseWeapons();
    log->clear();
    ASSERT_TRUE(run("THARROW_STEPS(true)"));
    ASSERT_TRUE(run("THARROW_STEPS_SPEED(0.3)"));
    ASSERT_TRUE(run("THARROW_STEPS_VOLUME(0.7)"));
    ASSERT_TRUE(run("SET_FULL_AMMO(1)"));
    // An exact match rules out both a call for player 1 and a call to player 0's grenade, which
    // stays in the list without being drawn.
    EXPECT_EQ(*log, (Strings{"pistol#0 setStepSounds(true)", "pistol#0 setStepInterval(0.3)",
                             "pistol#0 setStepVolume(0.7)", "pistol#0 fillAmmo"}));
}
