#include "game/weapons/std_weapon_type.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/scripting/print_tags.h"
#include "engine/core/scripting/state_store.h"
#include "game/weapons/projectiles/projectile_system.h"
#include "game/weapons/std_tank_move_and_shoot_mechanic.h"
#include "game/weapons/std_weapon_projectile_shoot_mechanic.h"
#include "game/weapons/std_weapon_reload_mechanic.h"
#include "game/weapons/std_weapon_shoot_mechanic.h"
#include "tests/game/weapons/weapon_test_families.h"
#include "tests/support/file_fixtures.h"
#include "tests/support/scoped_state.h"

namespace {

using weapon_test::CallLog;
using weapon_test::mechanicAt;
using weapon_test::TestInterpreter;
using weapon_test::TestMechanic;

// Used in two ways: joined to the temp folder when a test writes a gun, and handed to the type as
// a path relative to the working folder. The name is appended directly, so the trailing slash has
// to stay.
constexpr const char* kFolder = "data/mechanics/weapons/";

// The families in the game's registration order (less those the tests do not need).
const std::vector<std::string> kFamilies = {"MOVE_MECHANIC", "STD_SHOOTING_MECHANIC", "STD_RELOAD_MECHANIC",
                                            "STD_SHOTGUN_RELOAD_MECHANIC", "STD_SHELLS_MECHANIC"};

// A game folder with its weapons folder, the working folder while it lives; the registry and
// the input modes are emptied after each test.
class WeaponCoreTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Creates data/ as well, being the parent, which is where one test puts its config.lua.
        std::filesystem::create_directories(folder.file(kFolder));
        here = std::make_unique<test_support::ScopedCurrentPath>(folder.path());
        // The modes are global state. Starting from an empty map gives a single mechanic table
        // mode 0 unless the test sets an entry itself.
        setMechanicInputModes({});
    }
    void TearDown() override
    {
        // Registered interpreters hold the address of this fixture's log, so they must be gone
        // before the fixture is destroyed; the registry itself outlives each test.
        clearWeaponInterpreters();
        setMechanicInputModes({});
        // Leaves the temp folder before the TempFolder member goes. The member order (here after
        // folder) gives the same sequence on destruction.
        here.reset();
    }

    // The path is relative to the temp folder, and the text is written byte for byte, so a test
    // can also store content that is no Lua source.
    void write(const std::string& path, const std::string& text)
    {
        ozra_test::writeBytes(folder.file(path), ozra_test::Bytes(text.begin(), text.end()));
    }
    // A type of data/mechanics/weapons/<name>.gun (written from text unless null).
    std::unique_ptr<StdWeapon_Type> makeType(const std::string& name, const char* text)
    {
        // With null nothing is written and nothing is removed: a file of the same name from an
        // earlier case would still be found. A test that wants no file has to delete it first.
        if (text) write(kFolder + name + ".gun", text);
        // The constructor empties the interpreter registry, so anything registered before this
        // call is deleted. Register families only after the last type of a test is made.
        return std::make_unique<StdWeapon_Type>(kFolder, name, nullptr, nullptr, nullptr, nullptr);
    }
    // Registers the families (after every type is made, as the game system does).
    void registerFamilies(const std::vector<std::string>& keys = kFamilies)
    {
        // The registry takes ownership, and the order of the keys becomes the order of the loaded
        // mechanics. All recorders share the fixture's one log, which is what lets a test compare
        // order across mechanics.
        for (const std::string& key : keys) registerWeaponInterpreter(std::make_unique<TestInterpreter>(key, &log));
    }
    // Loads the type; what it said on standard error.
    static std::string load(StdWeapon_Type& type)
    {
        // GoogleTest allows one stderr capture at a time, so nothing that calls this helper may
        // have a capture of its own open.
        testing::internal::CaptureStderr();
        type.load();
        return testing::internal::GetCapturedStderr();
    }
    // One type of the text, loaded over the families.
    std::unique_ptr<StdWeapon_Type> loaded(const std::string& text, std::string* said = nullptr)
    {
        auto type = makeType("gun", text.c_str());
        registerFamilies();
        // The output is captured even when the caller passes no string for it; it is then dropped.
        const std::string out = load(*type);
        if (said) *said = out;
        return type;
    }
    // "label mode" per mechanic type, in order.
    static std::vector<std::string> mechanics(const StdWeapon_Type& type)
    {
        std::vector<std::string> out;
        // The cast is unchecked, so this works only for types made by TestInterpreter, not for the
        // real families. A table without a label shows its key instead, hence expectations such as
        // "MOVE_MECHANIC 0".
        for (const auto& t : type.mechanicTypes())
            out.push_back(static_cast<const weapon_test::TestType&>(*t).label + " " + std::to_string(t->inputMode));
        return out;
    }
    static std::unique_ptr<StdWeaponInstance> instance(StdWeapon_Type& type, int player = 0)
    {
        // createInstance returns a pointer to a base class; ownership is moved over to a pointer
        // of the concrete class by release and cast. The instance points back to its type, so the
        // type has to outlive it.
        return std::unique_ptr<StdWeaponInstance>(
            static_cast<StdWeaponInstance*>(type.createInstance(player, nullptr, nullptr).release()));
    }

    // Declared first so that it is destroyed last: interpreters and mechanics write to it even
    // from their destructors, and the members of derived fixtures go before it.
    CallLog log;
    ozra_test::TempFolder folder;
    std::unique_ptr<test_support::ScopedCurrentPath> here;
};

// The tables stand in the reverse of kFamilies' order, with other fields in between, so following
// the file would give reload, shoot, move.
const char* kThreeFamilies = R"(
GUN_DATA = {
    STD_RELOAD_MECHANIC = { label = "reload" },
    object_path = "data/assets/pistol/pistol.3dn",
    STD_SHOOTING_MECHANIC = { label = "shoot", value = 25 },
    MOVE_MECHANIC = { label = "move" },
    draw_time = 0.8,
    type = "LIGHT",
})";

TEST_F(WeaponCoreTest, MechanicsComeInRegistryOrderWhateverTheFileOrder)
{
    auto type = loaded(kThreeFamilies);
    // Each label ends in 0 because no input modes are set and these are single tables.
    EXPECT_EQ(mechanics(*type), (std::vector<std::string>{"move 0", "shoot 0", "reload 0"}));
    EXPECT_EQ(type->mechanicTypes()[1]->key, "STD_SHOOTING_MECHANIC");
    EXPECT_EQ(static_cast<const weapon_test::TestType&>(*type->mechanicTypes()[1]).value, 25);
    EXPECT_EQ(type->objectPath(), "data/assets/pistol/pistol.3dn");
    EXPECT_FLOAT_EQ(type->drawTime(), 0.8f);
    EXPECT_EQ(type->weaponObject(), nullptr);  // no avatar, no model
    EXPECT_TRUE(type->hasMechanicType("STD_RELOAD_MECHANIC"));
    // A key has to match whole: "STD_RELOAD" is only the beginning of a key that is present.
    EXPECT_FALSE(type->hasMechanicType("STD_RELOAD"));
    // This family is registered, but the file has no table for it, so registration alone makes no
    // mechanic.
    EXPECT_FALSE(type->hasMechanicType("STD_SHELLS_MECHANIC"));
}

// The weapon class handed to the interpreters and the draw time, from "type" and "draw_time".
TEST_F(WeaponCoreTest, ClassAndDrawTime)
{
    // The type and drawTime members are Lua expressions pasted into the gun text, so quotes belong
    // to the value: "'2'" is a text and "2" would be a number.
    struct Case {
        const char* type;
        const char* drawTime;
        int weaponClass;
        float seconds;
    };
    // Only the exact texts 'LIGHT' and 'HEAVY' give 0 and 1; lower case, a number, nil and a table
    // all give 2. The draw time stays 0.5 for nil, the text '2', NaN (0/0) and 1e300, while 0 is a
    // valid time and is taken.
    const Case cases[] = {
        {"'LIGHT'", "1.25", 0, 1.25f}, {"'HEAVY'", "nil", 1, 0.5f},  {"'heavy'", "'2'", 2, 0.5f},
        {"1", "0", 2, 0.0f},           {"nil", "0/0", 2, 0.5f},     {"{}", "1e300", 2, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.drawTime);
        clearWeaponInterpreters();
        auto type = makeType("gun", (std::string("GUN_DATA = { object_path = 'p', type = ") + c.type +
                                     ", draw_time = " + c.drawTime + ", MOVE_MECHANIC = {} }")
                                        .c_str());
        auto move = std::make_unique<TestInterpreter>("MOVE_MECHANIC", &log);
        // Taken before the move, since the registry owns the interpreter afterwards. The pointer
        // stays good until the registry is emptied, which the type's destructor does at the end of
        // this round.
        TestInterpreter* seen = move.get();
        registerWeaponInterpreter(std::move(move));
        // A draw time or type that is not usable falls back without a word.
        EXPECT_EQ(load(*type), "");
        EXPECT_EQ(seen->lastClass, c.weaponClass);
        EXPECT_FLOAT_EQ(type->drawTime(), c.seconds);
    }
}

TEST_F(WeaponCoreTest, NoReloadSkipsBothReloadTablesOnly)
{
    // The gun has both reload tables between other families, so the test can tell skipping exactly
    // those two from dropping everything.
    const char* gun = R"(GUN_DATA = { object_path = "p", MOVE_MECHANIC = {}, STD_RELOAD_MECHANIC = {},
        STD_SHOTGUN_RELOAD_MECHANIC = {}, STD_SHELLS_MECHANIC = {} })";
    struct Case {
        const char* config;
        std::vector<std::string> mechanics;
    };
    const std::vector<std::string> all = {"MOVE_MECHANIC 0", "STD_RELOAD_MECHANIC 0",
                                          "STD_SHOTGUN_RELOAD_MECHANIC 0", "STD_SHELLS_MECHANIC 0"};
    const std::vector<std::string> noReload = {"MOVE_MECHANIC 0", "STD_SHELLS_MECHANIC 0"};
    // In Lua 0 is true, so no_reload = 0 switches reloading off just as true does. A missing
    // field, or a DATA_SCRIPTTESTER that is no table, leaves the reloads in. In the last case the
    // script stops at the failing call, so the assignment after it never runs.
    const Case cases[] = {
        {"DATA_SCRIPTTESTER = { no_reload = true }", noReload},
        {"DATA_SCRIPTTESTER = { no_reload = 0 }", noReload},  // any value but nil and false
        {"DATA_SCRIPTTESTER = { no_reload = false }", all},
        {"DATA_SCRIPTTESTER = { }", all},
        {"DATA_SCRIPTTESTER = 4", all},
        {"string.x() DATA_SCRIPTTESTER = { no_reload = true }", all},  // fails before the table
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config);
        // Each case overwrites the same file, so no setting carries over from the case before.
        write("data/config.lua", c.config);
        clearWeaponInterpreters();
        auto type = makeType("gun", gun);
        registerFamilies();
        load(*type);
        EXPECT_EQ(mechanics(*type), c.mechanics);
    }
}

// The mode a mechanic listens to: INPUT_MODE's entry for its key, overridden by its table's
// "input_mode" only when there is an entry; a single table without entry gets 0, the tables of
// MULTI_MECHANICS keep 9.
TEST_F(WeaponCoreTest, InputModes)
{
    // modes is the whole INPUT_MODE map for the case, and shooting is the Lua table given to
    // STD_SHOOTING_MECHANIC.
    struct Case {
        const char* name;
        std::map<std::string, int> modes;
        const char* shooting;
        std::vector<std::string> mechanics;
    };
    const std::map<std::string, int> fire = {{"STD_SHOOTING_MECHANIC", 0}};
    // With an entry of 0, 'alternative_fire' turns the mode into 1, while an unknown name or a
    // value that is no text turns it into 9 rather than keeping the 0. In the case "multi with
    // entry", a is overridden to 1 and b, naming nothing, takes the entry's 0. The outer table
    // makes no mechanic of its own once MULTI_MECHANICS is there, so label 'x' never shows up,
    // even when the list is empty. Non-tables and rejected tables drop out without stopping the
    // list.
    const Case cases[] = {
        {"entry overridden", fire, "{ input_mode = 'alternative_fire' }", {"STD_SHOOTING_MECHANIC 1"}},
        {"entry alone", {{"STD_SHOOTING_MECHANIC", 2}}, "{}", {"STD_SHOOTING_MECHANIC 2"}},
        {"unknown name", fire, "{ input_mode = 'jump' }", {"STD_SHOOTING_MECHANIC 9"}},
        {"name no text", fire, "{ input_mode = {} }", {"STD_SHOOTING_MECHANIC 9"}},
        {"no entry", {}, "{ input_mode = 'alternative_fire' }", {"STD_SHOOTING_MECHANIC 0"}},
        {"other key's entry", {{"MOVE_MECHANIC", 3}}, "{ input_mode = 'reload' }", {"STD_SHOOTING_MECHANIC 0"}},
        {"multi without entry", {},
         "{ label = 'x', MULTI_MECHANICS = { { label = 'a', input_mode = 'fire' }, { label = 'b' } } }",
         {"a 9", "b 9"}},
        {"multi with entry", fire,
         "{ label = 'x', MULTI_MECHANICS = { { label = 'a', input_mode = 'alternative_fire' }, { label = 'b' } } }",
         {"a 1", "b 0"}},
        {"multi of non-tables", fire,
         "{ MULTI_MECHANICS = { 1, 'x', { label = 'a' }, true, { label = 'r', reject = true }, { label = 'b' } } }",
         {"a 0", "b 0"}},
        {"multi empty", fire, "{ label = 'x', MULTI_MECHANICS = {} }", {}},
        {"rejected", fire, "{ reject = true }", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Has to come before the load, which fixes each type's mode. The map is replaced, not
        // merged: "no entry" follows cases that had one and must still get 0.
        setMechanicInputModes(c.modes);
        // STD_RELOAD_MECHANIC = 5 is in every case: its family is registered, but a value that is
        // no table yields no mechanic, so it never appears in the expected lists.
        auto type = loaded(std::string("GUN_DATA = { object_path = 'p', STD_SHOOTING_MECHANIC = ") + c.shooting +
                           ", STD_RELOAD_MECHANIC = 5 }");
        EXPECT_EQ(mechanics(*type), c.mechanics);
        clearWeaponInterpreters();
    }
}

// A file that does not run, passes a limit, or lacks GUN_DATA or its text "object_path": one line
// naming the file, no mechanics, no model.
TEST_F(WeaponCoreTest, RefusedFilesSayOneLineAndKeepNothing)
{
    struct Case {
        const char* text;  // null: no file
        const char* reason;
    };
    // Several scripts set a complete GUN_DATA first and fail later, by calling print, which the
    // script cannot do, or by looping past the instruction limit. They are refused all the same:
    // the table counts only if the whole script ran.
    const Case cases[] = {
        {"MOVE_MECHANIC = {}", "no GUN_DATA table"},
        {"GUN_DATA = 'p'", "no GUN_DATA table"},
        {"GUN_DATA = { MOVE_MECHANIC = {}, draw_time = 2 }", "GUN_DATA has no text object_path"},
        {"GUN_DATA = { object_path = 4, MOVE_MECHANIC = {} }", "GUN_DATA has no text object_path"},
        {"GUN_DATA = { object_path = 'p', MOVE_MECHANIC = {} } print('x')", "attempt to call"},
        {"GUN_DATA = { object_path = 'p' ", "expected"},
        {"GUN_DATA = { object_path = 'p', MOVE_MECHANIC = {} } while true do end", "ran past 1000000 instructions"},
        {"GUN_DATA = { object_path = 'p' } local t = {} for i = 1, 1e9 do t[i] = i .. 'x' end", ""},
        {"\x1bLua", "precompiled Lua"},
        {nullptr, "no such file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(no file)");
        clearWeaponInterpreters();
        // The last case writes no file, and without this it would load the gun left by the case
        // before it.
        std::filesystem::remove(folder.file(std::string(kFolder) + "gun.gun"));
        auto type = makeType("gun", c.text);
        registerFamilies();
        const std::string said = load(*type);
        // rfind with start 0 can match only at the very beginning, so this is a starts-with test.
        EXPECT_EQ(said.rfind("data/mechanics/weapons/gun.gun: ", 0), 0u) << said;
        EXPECT_NE(said.find(c.reason), std::string::npos) << said;
        EXPECT_TRUE(said.ends_with("; the weapon is not loaded\n")) << said;
        // Together with the required ending this proves one single line, so a reason coming from
        // Lua must not bring line breaks of its own.
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        // Holds also for the files whose GUN_DATA contained a MOVE_MECHANIC table; a refusal keeps
        // no part of the gun.
        EXPECT_TRUE(type->mechanicTypes().empty());
        EXPECT_EQ(type->weaponObject(), nullptr);
        EXPECT_FALSE(type->ownsObject());
        // Its instances have no mechanics and do nothing.
        auto weapon = instance(*type);
        EXPECT_TRUE(weapon->mechanics().empty());
        weapon->fillAmmo();
        // A new weapon answers 1, and with no mechanic to report that the move is over it stays
        // there.
        EXPECT_EQ(weapon->hideState(), 1);
    }
}

// Numbers of a family's table that are no finite number or lie beyond 1e9 are refused, one line
// each under "load_errors" naming the file and key, and the family keeps its default; a shooting
// mode that means nothing is said, kept, and fires nothing.
TEST_F(WeaponCoreTest, RefusedValuesAreSaidNamingFileAndKeyAndTheDefaultsStay)
{
    const std::string gun = "data/mechanics/weapons/gun.gun: ";
    // Looks at the first mechanic only, which is enough because a case names a single family. Null
    // means that the list is empty or the first mechanic is of another kind.
    const auto shoot = [](const StdWeapon_Type& t) {
        const auto* found = t.mechanicTypes().empty() ? nullptr : t.mechanicTypes()[0].get();
        return dynamic_cast<const StdWeaponShootMechanic_Type*>(found);
    };
    // Searches the whole list and answers null when there is no reload, which the
    // unusable-capacity case expects.
    const auto reload = [](const StdWeapon_Type& t) -> const StdWeaponReloadMechanic_Type* {
        for (const auto& m : t.mechanicTypes())
            if (auto* r = dynamic_cast<const StdWeaponReloadMechanic_Type*>(m.get())) return r;
        return nullptr;
    };
    struct Case {
        std::string tables;     // inside GUN_DATA
        std::string said;       // on standard error, all of it (load_errors on)
        std::function<void(const StdWeapon_Type&)> check;
    };
    // The valid fields of a shooting table, so that such a case says a line only about the one
    // value it gets wrong.
    const std::string modes = "shooting_mode = { 'AUTO' }, shooting_speed = 0.2";
    // The limit of 1e9 is inclusive: damage = 1e9 is taken, whereas 1e308 and -1/0 (minus
    // infinity) are refused and the default stays, 5 for damage and 500 for range. A refused value
    // costs only itself, the rest of the table still loads. A reload capacity is the exception,
    // since it has no default to fall back on and the whole reload is dropped.
    const Case cases[] = {
        {"STD_SHOOTING_MECHANIC = { " + modes + ", damage = 1e308 }",
         gun + "STD_SHOOTING_MECHANIC.damage is 1e+308, not a number from -1e9 to 1e9; the default stays\n",
         [&](const StdWeapon_Type& t) {
             ASSERT_NE(shoot(t), nullptr);
             EXPECT_FLOAT_EQ(shoot(t)->damage, 5);
         }},
        {"STD_SHOOTING_MECHANIC = { " + modes + ", range = -1/0, damage = 1e9 }",
         gun + "STD_SHOOTING_MECHANIC.range is -inf, not a number from -1e9 to 1e9; the default stays\n",
         [&](const StdWeapon_Type& t) {
             ASSERT_NE(shoot(t), nullptr);
             EXPECT_FLOAT_EQ(shoot(t)->range, 500);
             EXPECT_FLOAT_EQ(shoot(t)->damage, 1e9f);  // the edge of the range is taken
         }},
        {"STD_SHOOTING_MECHANIC = { shooting_mode = { 'BURST', 'SINGLE' }, shooting_speed = 0.2 }",
         gun + "STD_SHOOTING_MECHANIC.shooting_mode \"BURST\" is no mode (AUTO, SEMIAUTO, SINGLE); it fires nothing\n",
         [&](const StdWeapon_Type& t) {
             ASSERT_NE(shoot(t), nullptr);
             // The unknown mode stays in the list, in its place, beside the valid one; loading
             // does not filter it out.
             EXPECT_EQ(shoot(t)->shootingModes, (std::vector<std::string>{"BURST", "SINGLE"}));
         }},
        {"STD_SHOOTING_MECHANIC = { shooting_mode = {}, shooting_speed = 0.2 }",
         gun + "STD_SHOOTING_MECHANIC.shooting_mode names no mode; the weapon never fires\n",
         [&](const StdWeapon_Type& t) { ASSERT_NE(shoot(t), nullptr); }},
        // The reload's zones keep 0; its capacity, which has no default, rejects the reload as before.
        {"STD_RELOAD_MECHANIC = { capacity = 30, active_reload_zones = { first = 10, third = 1e300 } }",
         gun + "STD_RELOAD_MECHANIC.third is 1e+300, not a number from -1e9 to 1e9; the default stays\n",
         [&](const StdWeapon_Type& t) {
             ASSERT_NE(reload(t), nullptr);
             // The good values beside the refused one are still read: capacity 30 and first zone
             // 10, with only the third zone left at 0.
             EXPECT_EQ(reload(t)->capacity, 30);
             EXPECT_FLOAT_EQ(reload(t)->zoneFirst, 10);
             EXPECT_FLOAT_EQ(reload(t)->zoneThird, 0);
         }},
        {"STD_RELOAD_MECHANIC = { capacity = 1e308 }",
         "the weapon of p: STD_RELOAD_MECHANIC has an unusable capacity; the weapon has no reload\n",
         [&](const StdWeapon_Type& t) { EXPECT_EQ(reload(t), nullptr); }},
        {"STD_PROJECTILE_SHOOTING_MECHANIC = { shooting_mode = 'BURST', shooting_length = 1, loading_length = 1, "
         "launch_initial_power = 1, projectile_name = 'rocket' }",
         gun + "STD_PROJECTILE_SHOOTING_MECHANIC.projectile_name \"rocket\" has no file "
               "data/mechanics/projectiles/rocket.prj; nothing is launched\n" +
             gun + "STD_PROJECTILE_SHOOTING_MECHANIC.shooting_mode \"BURST\" is no mode (AUTO, SINGLE); the weapon never "
                   "fires\n",
         [&](const StdWeapon_Type& t) {
             // The mechanic is made although its projectile has no file and its mode is unknown;
             // both problems are only reported, in that order.
             ASSERT_EQ(t.mechanicTypes().size(), 1u);
             auto* type = dynamic_cast<const StdWeaponProjectileShootMechanic_Type*>(t.mechanicTypes()[0].get());
             ASSERT_NE(type, nullptr);
             EXPECT_EQ(type->mode(), "BURST");
         }},
        {"TANK_MOVE_AND_SHOOT_MECHANIC = { layers = { 'l' }, shooting_length = 1, cooldown = 1, "
         "launch_initial_power = 1 }",
         gun + "TANK_MOVE_AND_SHOOT_MECHANIC.shooting_mode names no mode; the weapon never fires\n",
         [&](const StdWeapon_Type& t) { EXPECT_EQ(t.mechanicTypes().size(), 1u); }},
        {"STD_PROJECTILE_SHOOTING_MECHANIC = { shooting_mode = 'AUTO', shooting_length = 1, loading_length = 1, "
         "launch_initial_power = 1, projectile_name = 'dart' }",
         "", [&](const StdWeapon_Type& t) { EXPECT_EQ(t.mechanicTypes().size(), 1u); }},
        {"STD_SHOOTING_MECHANIC = { " + modes + ", damage = 20, range = 1e9 }", "",
         [&](const StdWeapon_Type& t) {
             ASSERT_NE(shoot(t), nullptr);
             EXPECT_FLOAT_EQ(shoot(t)->damage, 20);
         }},
    };
    std::filesystem::create_directories(folder.file("data/mechanics/projectiles"));
    // Written before the projectile system is built, so 'dart' can be found. No rocket.prj is ever
    // written, which the "rocket" case relies on.
    write("data/mechanics/projectiles/dart.prj", "PROJECTILE_DATA = { object = 'dart', script_name = 's' }");
    // The projectile interpreter keeps working with this object through its address, so it has to
    // outlive each round of the loops below.
    ProjectileSystem projectiles("data/mechanics/projectiles/", nullptr, nullptr);
    // Runs the cases twice, because the tag may change only what is said: the checks on the loaded
    // values are the same in both passes.
    for (const bool tag : {true, false}) {
        if (tag) Ozra::enablePrintfTag("load_errors");
        for (const Case& c : cases) {
            SCOPED_TRACE(c.tables + (tag ? "" : " (load_errors off)"));
            clearWeaponInterpreters();
            auto type = makeType("gun", ("GUN_DATA = { object_path = 'p', " + c.tables + " }").c_str());
            // Registered after makeType, which has just emptied the registry. These are the real
            // interpreters, so the mechanics() helper of the fixture must not be used on this
            // type.
            registerWeaponInterpreter(std::make_unique<StdWeaponShootMechanic_Intr>(nullptr, nullptr, nullptr));
            registerWeaponInterpreter(
                std::make_unique<StdWeaponProjectileShootMechanic_Intr>(&projectiles, nullptr, nullptr));
            registerWeaponInterpreter(std::make_unique<StdWeaponReloadMechanic_Intr>(nullptr, nullptr));
            registerWeaponInterpreter(std::make_unique<StdTankMoveAndShootMechanic_Intr>(nullptr, nullptr));
            const std::string said = load(*type);
            // The lines under load_errors go with the tag; the reload's own line is said always.
            const bool ownLine = c.said.rfind(gun, 0) != 0;
            // The || binds tighter than the ?:, so this reads as (tag or ownLine) ? c.said :
            // nothing.
            EXPECT_EQ(said, tag || ownLine ? c.said : "");
            // An ASSERT that fails inside the check returns from that lambda only, so the
            // remaining cases and the clearing of the tags below still run.
            c.check(*type);
        }
        // The tags are global: the second pass needs load_errors off, and so do the tests that run
        // later in this process.
        Ozra::clearPrintfTagsForTests();
    }
}

// A new type empties the registry, deleting what it held; a type's end deletes what is registered
// then, the last first.
TEST_F(WeaponCoreTest, TypesDeleteTheRegisteredInterpreters)
{
    // The interpreters append their names here on destruction, so it is declared before the types
    // that delete them.
    std::vector<std::string> destroyed;
    registerWeaponInterpreter(std::make_unique<TestInterpreter>("A", &log, &destroyed));
    auto first = makeType("a", nullptr);
    EXPECT_EQ(destroyed, std::vector<std::string>{"A"});
    EXPECT_TRUE(weaponInterpreters().empty());
    // Made before B and C are registered; a type made after them would have deleted them at once.
    auto second = makeType("b", nullptr);
    registerWeaponInterpreter(std::make_unique<TestInterpreter>("B", &log, &destroyed));
    registerWeaponInterpreter(std::make_unique<TestInterpreter>("C", &log, &destroyed));
    // The registry belongs to no particular type: the end of the first deletes B and C, although
    // the second is still alive. C goes before B, the reverse of registration.
    first.reset();
    EXPECT_EQ(destroyed, (std::vector<std::string>{"A", "C", "B"}));
    EXPECT_TRUE(weaponInterpreters().empty());
    // Nothing is registered any more, so this end deletes nothing and the count stays 3.
    second.reset();
    EXPECT_EQ(destroyed.size(), 3u);
}

class WeaponInstanceTest : public WeaponCoreTest {
protected:
    // Three mechanics: move, then two of shooting (a and b).
    void SetUp() override
    {
        WeaponCoreTest::SetUp();
        type = loaded(R"(GUN_DATA = { object_path = "p", MOVE_MECHANIC = { label = "m" },
            STD_SHOOTING_MECHANIC = { MULTI_MECHANICS = { { label = "a" }, { label = "b" } } } })");
        // Player 1 rather than the helper's default 0, so the index can be told apart in the query
        // and checkpoint tests.
        weapon = instance(*type, 1);
        // Drops whatever loading and creation logged, so a test sees only the calls it makes
        // itself.
        log.clear();
    }
    void TearDown() override
    {
        // The weapon goes before the type it points to, and both before the base empties the
        // registry and leaves the folder.
        weapon.reset();
        type.reset();
        WeaponCoreTest::TearDown();
    }
    // Index 0 is m, 1 is a and 2 is b, matching the log prefixes.
    TestMechanic& at(size_t i) { return mechanicAt(*weapon, i); }

    std::unique_ptr<StdWeapon_Type> type;
    std::unique_ptr<StdWeaponInstance> weapon;
};

TEST_F(WeaponInstanceTest, ForwardsEachCallToEveryMechanicInOrder)
{
    struct Case {
        const char* call;
        std::function<void(StdWeaponInstance&)> run;
        const char* logged;  // null: nothing reaches the mechanics
    };
    // A playing time has to be above zero to be passed on: 0.1 reaches all three mechanics, while
    // 0, -1 and NaN reach none. A test written as "time <= 0" would let NaN through, because
    // comparisons with NaN are false.
    const Case cases[] = {
        {"update", [](StdWeaponInstance& w) { w.update({0, 1, 0}, {}, true); }, "update ready"},
        {"draw", [](StdWeaponInstance& w) { w.draw(); }, "draw"},
        {"hide", [](StdWeaponInstance& w) { w.hide(0.2f); }, "hide"},
        {"unhide", [](StdWeaponInstance& w) { w.unhide(0.2f); }, "unhide"},
        {"cover", [](StdWeaponInstance& w) { w.cover(0.2f); }, "cover"},
        {"uncover", [](StdWeaponInstance& w) { w.uncover(0.2f); }, "uncover"},
        {"reset", [](StdWeaponInstance& w) { w.reset(); }, "reset"},
        {"showHud", [](StdWeaponInstance& w) { w.showHud(true); }, "showHud"},
        {"setCursor", [](StdWeaponInstance& w) { w.setCursor(0.1f, -0.2f); }, "setCursor"},
        {"setTransform", [](StdWeaponInstance& w) { w.setTransform({}); }, "setTransform"},
        {"showAnimationFrame", [](StdWeaponInstance& w) { w.showAnimationFrame("idle", 0.5f); },
         "showAnimationFrame idle"},
        {"playAnimation", [](StdWeaponInstance& w) { w.playAnimation("shoot", 0.1f); }, "playAnimation shoot"},
        {"playAnimation 0", [](StdWeaponInstance& w) { w.playAnimation("shoot", 0.0f); }, nullptr},
        {"playAnimation -1", [](StdWeaponInstance& w) { w.playAnimation("shoot", -1.0f); }, nullptr},
        {"playAnimation NaN", [](StdWeaponInstance& w) { w.playAnimation("shoot", std::nanf("")); }, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        log.clear();
        c.run(*weapon);
        const std::vector<std::string> expected =
            c.logged ? std::vector<std::string>{std::string("m:") + c.logged, std::string("a:") + c.logged,
                                                std::string("b:") + c.logged}
                     : std::vector<std::string>{};
        EXPECT_EQ(log, expected);
    }
    // The weapon also keeps the pose for itself, besides handing it to the mechanics.
    Ozra::float3x4 pose{};
    pose.m[3] = 7;
    weapon->setTransform(pose);
    EXPECT_EQ(weapon->transform().m[3], 7);
}

TEST_F(WeaponInstanceTest, HideAndCoverStatesAnswerOneWhileMoving)
{
    EXPECT_EQ(weapon->hideState(), 1);  // every mechanic says it moves
    EXPECT_EQ(weapon->coverState(), 1);
    weapon->unhide(0.3f);
    weapon->uncover(0.3f);
    EXPECT_EQ(weapon->hideState(), 1);
    // One mechanic that has stopped is enough to end the move, even while the others still report
    // moving. The two flags are separate: a ends the hide move here, and b ends the cover move.
    at(1).hideMoving = false;
    at(2).coverMoving = false;
    log.clear();
    // The answers are 0 hidden, 1 moving and 2 out. m still moves, a does not, so the state
    // settles at 2 and b is not asked.
    EXPECT_EQ(weapon->hideState(), 2);
    EXPECT_EQ(log, (std::vector<std::string>{"m:isHideMoving", "a:isHideMoving"}));  // stops at a
    EXPECT_EQ(weapon->coverState(), 2);
    weapon->hide(0.3f);
    weapon->cover(0.3f);
    // The flags of a and b are still off, so the new move counts as over on the first question and
    // the answer goes straight to 0.
    EXPECT_EQ(weapon->hideState(), 0);
    EXPECT_EQ(weapon->coverState(), 0);

    // reset: both 0 until unhide and uncover come again.
    weapon->unhide(0);
    weapon->uncover(0);
    weapon->reset();
    EXPECT_EQ(weapon->hideState(), 0);
    EXPECT_EQ(weapon->coverState(), 0);
    weapon->unhide(0);
    // unhide changes the hide state only; the cover state waits for its own uncover.
    EXPECT_EQ(weapon->coverState(), 0);
    weapon->uncover(0);
    EXPECT_EQ(weapon->hideState(), 2);
    EXPECT_EQ(weapon->coverState(), 2);

    // Without mechanics nothing ever ends a move.
    auto bare = makeType("bare", "GUN_DATA = { object_path = 'p' }");
    load(*bare);
    auto empty = instance(*bare);
    empty->unhide(0);
    empty->uncover(0);
    EXPECT_EQ(empty->hideState(), 1);
    EXPECT_EQ(empty->coverState(), 1);
}

TEST_F(WeaponInstanceTest, SetShownLetsMechanicsSeeTheOldValue)
{
    EXPECT_TRUE(weapon->shown());
    weapon->setShown(false);
    // Each mechanic notes what shown() answers while it is being called. It must still be the old
    // value, so the weapon may change its flag only after the last mechanic was told.
    for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(at(i).shownDuringCall);
    EXPECT_FALSE(weapon->shown());
    weapon->setShown(true);
    for (size_t i = 0; i < 3; ++i) EXPECT_FALSE(at(i).shownDuringCall);
    EXPECT_TRUE(weapon->shown());
}

// The weapon's own messages: the code with its one argument reaches every mechanic, none of
// which acts on it here (fillAmmo without a reload mechanic changes nothing).
TEST_F(WeaponInstanceTest, OwnMessagesReachEveryMechanic)
{
    struct Case {
        std::function<void(StdWeaponInstance&)> run;
        int32_t code;
        // Kind 1 is a float argument and kind 3 a bool.
        int32_t kind;  // 0: no argument
        float value;
    };
    const Case cases[] = {
        {[](StdWeaponInstance& w) { w.setBouncing(true); }, SetBouncing, 3, 1},
        {[](StdWeaponInstance& w) { w.setStepSounds(false); }, SetStepSounds, 3, 0},
        {[](StdWeaponInstance& w) { w.setStepVolume(0.25f); }, SetStepVolume, 1, 0.25f},
        {[](StdWeaponInstance& w) { w.setStepInterval(1.5f); }, SetStepInterval, 1, 1.5f},
        {[](StdWeaponInstance& w) { w.fillAmmo(); }, FillAmmo, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        log.clear();
        c.run(*weapon);
        const std::string m = "message " + std::to_string(c.code);
        EXPECT_EQ(log, (std::vector<std::string>{"m:" + m, "a:" + m, "b:" + m}));
        for (size_t i = 0; i < 3; ++i) {
            const WeaponMessageArgs& args = at(i).lastArgs;
            // An ASSERT, because args[0] is read next and would not exist in an empty list.
            ASSERT_EQ(args.size(), c.kind ? 1u : 0u);
            if (!c.kind) continue;
            EXPECT_EQ(args[0].kind, c.kind);
            // Both kinds are compared as floats, so a true argument matches 1 and a false one
            // matches 0.
            EXPECT_EQ(c.kind == 1 ? args[0].value.f : float(args[0].asBool()), c.value);
        }
        EXPECT_EQ(at(0).state, 0);
    }
}

TEST_F(WeaponInstanceTest, EachReceiverGetsACopyOfItsOwn)
{
    WeaponMessage message{RoundFired, {WeaponMessageArg::fromFloat(2), WeaponMessageArg::fromBool(true)}};
    // A receiver that empties its copy leaves the others theirs.
    at(0).onMessageDo = [this](int32_t) { at(0).lastArgs.clear(); };
    weapon->broadcastMessage(message);
    ASSERT_EQ(message.args.size(), 2u);
    // Each copy is freed by its receiver before the next is made, so their addresses may repeat;
    // the message's own list lives through the broadcast and is never one of them.
    for (size_t i = 0; i < 3; ++i) EXPECT_NE(at(i).received[0], message.args.data());
    EXPECT_EQ(at(1).lastArgs.size(), 2u);
    EXPECT_EQ(at(2).lastArgs[0].value.f, 2.0f);

    // Without arguments the copies hold no storage.
    weapon->broadcastMessage(WeaponMessage{RoundFired, {}});
    for (size_t i = 0; i < 3; ++i) {
        // Index 1 is the second broadcast this mechanic received; index 0 holds the address from
        // the first.
        EXPECT_EQ(at(i).received[1], nullptr);
        EXPECT_EQ(at(i).receivedCapacity[1], 0u);
    }
}

// A mechanic that answers a message with one of its own: the answer reaches every mechanic
// before the mechanics after it hear the first.
TEST_F(WeaponInstanceTest, NestedBroadcastRunsDepthFirst)
{
    at(1).onMessageDo = [this](int32_t code) {
        // The check on the code is what ends the recursion: the answer is broadcast to every
        // mechanic, a included, and answering that one too would never stop.
        if (code == RoundFired) weapon->broadcastMessage(WeaponMessage{ClipEmpty, {}});
    };
    weapon->broadcastMessage(WeaponMessage{RoundFired, {WeaponMessageArg::fromFloat(1)}});
    // RoundFired is 4 and ClipEmpty is 8. m and a hear 4, then a's answer runs through m, a and b,
    // and only then does b hear 4.
    EXPECT_EQ(log, (std::vector<std::string>{"m:message 4", "a:message 4", "m:message 8", "a:message 8",
                                             "b:message 8", "b:message 4"}));
}

TEST_F(WeaponInstanceTest, FindMechanicAndTheProjectileQuestion)
{
    // Both a and b have this key; the first in list order is returned.
    EXPECT_EQ(weapon->findMechanic("STD_SHOOTING_MECHANIC"), &at(1));
    EXPECT_EQ(weapon->findMechanic("MOVE_MECHANIC"), &at(0));
    EXPECT_EQ(weapon->findMechanic("STD_RELOAD_MECHANIC"), nullptr);
    EXPECT_TRUE(weapon->hasMechanic("STD_SHOOTING_MECHANIC"));
    EXPECT_FALSE(weapon->hasMechanic("STD_RELOAD_MECHANIC"));
    EXPECT_EQ(weapon->playerIndex(), 1);
    EXPECT_EQ(weapon->type(), type.get());

    ProjectileQuery* query = stdWeaponProjectileQuery();
    ASSERT_NE(query, nullptr);
    // A weapon without the projectile family answers false instead of failing.
    EXPECT_FALSE(query->hasProjectilesLeft(*weapon));  // no launcher

    clearWeaponInterpreters();
    auto launcherType = makeType("launcher", "GUN_DATA = { object_path = 'p', STD_PROJECTILE_SHOOTING_MECHANIC = {} }");
    // Only this family is needed; makeType on the line before has emptied the registry of the
    // fixture's own interpreters.
    registerFamilies({"STD_PROJECTILE_SHOOTING_MECHANIC"});
    load(*launcherType);
    auto launcher = instance(*launcherType);
    EXPECT_FALSE(query->hasProjectilesLeft(*launcher));
    // The answer follows the launcher's own mechanic: false until it reports projectiles, true
    // afterwards.
    mechanicAt(*launcher, 0).projectiles = true;
    EXPECT_TRUE(query->hasProjectilesLeft(*launcher));
}

TEST_F(WeaponInstanceTest, DestructorDeletesMechanicsInListOrder)
{
    weapon.reset();
    // First to last, unlike load(), which deletes the old mechanics last first.
    EXPECT_EQ(log, (std::vector<std::string>{"m:destroyed", "a:destroyed", "b:destroyed"}));
}

// Links of the types, then the weapon, as the avatar saves them.
class WeaponCheckpointTest : public WeaponInstanceTest {
protected:
    void save()
    {
        // The links come first, so that on loading the types are known before a mechanic's entry
        // refers to one by its saved address.
        type->saveLinks(store);
        weapon->save(store);
    }
    // The store rewound and the links restored, as a restart does.
    void restoreLinks()
    {
        // Reading starts again from the first saved object. The links must be restored after this
        // and before a weapon loads, since each mechanic finds its type through them.
        store.rewind();
        type->restoreLinks(store);
    }
    StateStore store;
};

TEST_F(WeaponCheckpointTest, SaveThenLoadRebuildsResetMechanicsThatReadTheirValues)
{
    weapon->unhide(0);
    weapon->cover(0);
    weapon->setShown(false);
    at(0).state = 5;
    at(2).state = 7;
    const int before = at(2).serial;
    save();

    // The layout: the weapon's texts, then each mechanic's entry with its type's full reference.
    const auto key = reinterpret_cast<uintptr_t>(weapon.get());
    // In order: cover state 0, hide state 2, shown, player index 1 and the number of mechanics, 3.
    const char* texts[] = {"0", "2", "false", "1", "3"};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(store.getText(key, i), texts[i]);
    const auto first = reinterpret_cast<uintptr_t>(&at(0));
    // Slot 0 of a mechanic's entry holds the address its type had when saved; the mechanic's own
    // values start at slot 1.
    EXPECT_EQ(uintptr_t(store.readInt64(first, 0)), reinterpret_cast<uintptr_t>(type->mechanicTypes()[0].get()));
    EXPECT_EQ(store.getText(first, 1), "5");

    // Another weapon of the type, changed since, takes the saved state.
    auto restored = instance(*type, 0);
    restored->unhide(0);
    // A value that differs from the saved 5, so it shows if the old mechanic were kept.
    mechanicAt(*restored, 0).state = 9;
    restoreLinks();
    log.clear();
    restored->load(store, nullptr);
    // The saved address of the old weapon now leads to the new one, so other saved references to
    // it can be resolved.
    EXPECT_EQ(store.getLink(key), reinterpret_cast<uintptr_t>(restored.get()));
    EXPECT_EQ(restored->hideStateField(), 2);
    EXPECT_EQ(restored->coverStateField(), 0);
    EXPECT_FALSE(restored->shown());
    EXPECT_EQ(restored->playerIndex(), 1);
    ASSERT_EQ(restored->mechanics().size(), 3u);
    EXPECT_EQ(mechanicAt(*restored, 0).state, 5);
    EXPECT_EQ(mechanicAt(*restored, 1).state, 0);
    EXPECT_EQ(mechanicAt(*restored, 2).state, 7);
    EXPECT_GT(mechanicAt(*restored, 0).serial, before);  // new instances, not the old ones
    EXPECT_EQ(mechanicAt(*restored, 2).type(), type->mechanicTypes()[2].get());
    // The old mechanics go (last first), then each new one is reset before it reads.
    EXPECT_EQ(log, (std::vector<std::string>{"b:destroyed", "a:destroyed", "m:destroyed", "m:reset", "m:load",
                                             "a:reset", "a:load", "b:reset", "b:load"}));
}

// A mechanic whose type is not linked again is left out, its key taken: what was saved after it
// still reaches its owner.
TEST_F(WeaponCheckpointTest, UnlinkedMechanicTypeIsSkippedWithItsKeyTaken)
{
    at(0).state = 1;
    at(1).state = 2;
    at(2).state = 3;
    auto other = instance(*type, 0);
    mechanicAt(*other, 0).state = 4;
    save();
    // The store now holds two weapons in a row, each followed by three mechanics, so a miscount in
    // the first would show in the second.
    other->save(store);

    restoreLinks();
    // Done after restoreLinks, which would otherwise set the link again. Only the type of a is
    // unlinked.
    store.setLink(reinterpret_cast<uintptr_t>(type->mechanicTypes()[1].get()), 0);  // that type is gone
    auto first = instance(*type, 0);
    auto second = instance(*type, 0);
    // Saved weapons are handed out in saving order, so the loads must follow it: first takes the
    // entry of weapon and second that of other.
    first->load(store, nullptr);
    second->load(store, nullptr);
    ASSERT_EQ(first->mechanics().size(), 2u);
    EXPECT_EQ(mechanicAt(*first, 0).state, 1);
    // b has moved up to index 1 and still has its own 3, not the 2 saved for a.
    EXPECT_EQ(mechanicAt(*first, 1).state, 3);
    ASSERT_EQ(second->mechanics().size(), 2u);
    // Reached only if the entry skipped in the first weapon was counted as used.
    EXPECT_EQ(mechanicAt(*second, 0).state, 4);

    // A weapon past the saved objects has no entry: it keeps its state and mechanics.
    auto third = instance(*type, 0);
    third->unhide(0);
    third->load(store, nullptr);
    EXPECT_EQ(third->hideStateField(), 2);
    EXPECT_EQ(third->mechanics().size(), 3u);
}

// Texts that are not what a save writes: the fields they name keep their values.
TEST_F(WeaponCheckpointTest, ValuesOutsideTheirRangeKeepTheField)
{
    // A made-up key: the entry is built by hand and belongs to no living weapon.
    const auto key = uintptr_t(0x1000);
    store.pushObject("StdWeaponInstance", key);
    // The same order as a save writes: cover state, hide state, shown, player index, mechanic
    // count. The first four are unusable, and only the count of 0 is valid.
    for (const char* text : {"7", "x", "1", "-", "0"}) store.putText(key, text);
    // Sets both states to 2 beforehand, so that a kept field can be told from one fallen back to
    // 0.
    weapon->uncover(0);
    weapon->unhide(0);
    weapon->load(store, nullptr);
    EXPECT_EQ(weapon->coverStateField(), 2);
    EXPECT_EQ(weapon->hideStateField(), 2);
    EXPECT_TRUE(weapon->shown());  // "1"
    EXPECT_EQ(weapon->playerIndex(), 1);
    // The valid count of 0 is applied although the four texts before it were refused, so the
    // weapon loses its three mechanics.
    EXPECT_TRUE(weapon->mechanics().empty());
}

}  // namespace
