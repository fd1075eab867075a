// The rage mechanic on a loaded test level with a menu whose "hud" logs the rage calls: the bars
// the wrath skill gives, presses and the toggle's owner, the drain, heal and players' factors of
// rage mode, additions, listeners, checkpoints, commands and Lua functions with odd arguments, and
// configuration tables with missing keys, wrong types and numbers out of range.
#include "game/mechanics/combat/rage_mechanic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/scripting/print_tags.h"
#include "engine/core/scripting/state_store.h"
#include "game/mechanics/hud/basic_mech_visualizer.h"
#include "game/mechanics/tharrow_system.h"
#include "game/onr/onr_object.h"
#include "game/player/avatar/avatar_mechanic.h"
#include "game/player/avatar/avatar_player_slot.h"
#include "game/player/input_interfaces.h"
#include "game/player/skills.h"
#include "game/scene/level_runtime_links.h"
#include "game/scene/properties/scene_props_manager.h"
#include "tests/game/mechanics/game_system_fixtures.h"

using game_system_test::kLevelFolder;
using Lines = std::vector<std::string>;

namespace {

// Four bars of 100; the drain of rage mode burns faster in the higher bars.
constexpr const char* kConfig = R"(
RAGE_MECHANIC = {
  rage_per_bar = 100, rage_diff_per_second_std = 0, rage_diff_per_second_rage = -10,
  burning_multipliers = { 1, 2, 3, 4 },
  slowmotion_speed_level_1 = 0.5, slowmotion_speed_level_2 = 0.4, slowmotion_speed_level_3 = 0.25,
  slowmotion_speed_level_4 = 0.2,
  heal_level_1 = 1, heal_level_2 = 2, heal_level_3 = 3, heal_level_4 = 4,
  damge_multiplayer_level_1 = 1.5, damge_multiplayer_level_2 = 2, damge_multiplayer_level_3 = 2.5,
  damge_multiplayer_level_4 = 3,
  damge_taken_multiplayer_level_1 = 0.75, damge_taken_multiplayer_level_2 = 0.5,
  damge_taken_multiplayer_level_3 = 0.25, damge_taken_multiplayer_level_4 = 0.125,
  infinity_ammo_start_wrtah_level = 2.9, infinity_ammo_inst_reaload = true,
  in_ragemode_rage_multiplayer = 0.5,
  SOUNDS = { start = "no_such_rage_start", finish = 7 },
}
)";

// Wrath skill level i gives WrathLevel[i] bars; perk level 1 doubles additions and adds 0.5 to
// the burn base.
constexpr const char* kSkills = R"(
SKILLS = { WrathLevel = { 4, 1, 3, 4, 5 } }
PERKS = { WrathGrowth = { 1, 2 }, WrathBurn = { 0, 0.5 } }
)";

// The level model's script writes the messages it gets into RAGE_LOG.
constexpr const char* kListenerAi = R"(
ModelA = {} ModelA.__index = ModelA
function ModelA:Create(name) return setmetatable({}, ModelA) end
function ModelA:Init() end
function ModelA:OnMessage(sender, params) RAGE_LOG = (RAGE_LOG or '') .. params.type .. ' ' end
)";

constexpr int kWrathSkill = 4, kWrathGrowth = 7, kWrathBurn = 8;

struct Levels : SkillsInterface {
    std::map<int, int32_t> skills, perks;
    int32_t skillLevel(int id) const override { return skills.count(id) ? skills.at(id) : 0; }
    int32_t perkLevel(int id) const override { return perks.count(id) ? perks.at(id) : 0; }
};

// Each update takes the next press (the pressing player), if any.
struct Presses : RageInputInterface {
    std::vector<int> queued;
    bool ragePressedBy(int& player) override
    {
        if (queued.empty()) return false;
        player = queued.front();
        queued.erase(queued.begin());
        return true;
    }
};

class RageMechanicTest : public game_system_test::GameSystemTest {
protected:
    void SetUp() override
    {
        GameSystemTest::SetUp();
        savedFrameTime = gameFrameTime;
    }
    void TearDown() override
    {
        rage.reset();
        skills.reset();
        gameFrameTime = savedFrameTime;
        Ozra::clearPrintfTagsForTests();
        GameSystemTest::TearDown();
    }

    // The logging menu, the level, then a rage mechanic of our own on its score mechanic and
    // avatar with the given skill levels, loaded and at the level's start.
    RageMechanic& start(const char* config = kConfig, int players = 2)
    {
        rage.reset();
        skills.reset();
        SubModule2d::instance(true);
        writeLoggingScreen("hud", {"SetRage", "SetNumberOfBars", "ActivateCombo", "DeactivateCombo"});
        startMenu();
        write("data/skills.lua", kSkills);
        if (config)
            write(RageMechanic::kConfig, config);
        else
            remove(RageMechanic::kConfig);
        writeLevel("");
        write(std::string(kLevelFolder) + "a.ai", kListenerAi);
        write("data/mechanics/rage/rage.scnprop", "");
        TharrowSystem& g = make(players);
        EXPECT_TRUE(g.loadLevelSettings(kLevelFolder, 0));
        g.resetLevel(nullptr);
        skills = std::make_unique<Skills>(&levels);
        skills->load();
        rage = std::make_unique<RageMechanic>(players, &input, g.scoreAndHealth(), &g, g.avatarMechanic(),
                                              skills.get());
        rage->onLevelLoaded();
        rage->restore(nullptr);
        gameFrameTime = 0.1f;
        menuLog();
        return *rage;
    }
    TharrowSystem& system() { return *static_cast<TharrowSystem*>(runtime.get()); }
    void press(int player)
    {
        input.queued.push_back(player);
        rage->update();
        input.queued.clear();
    }
    // Rage added straight to the meter (no perk levels are set unless a test sets them).
    void fill(float amount) { rage->addRage(amount); }
    // The slow-motion factor of the mechanic's request, or 0 when the runtime holds none.
    float requestedSpeed()
    {
        for (const auto& r : system().slowMotionRequests)
            if (r.id == rage->slowMotionRequest()) return r.factor;
        return 0;
    }
    AvatarPlayerSlot& slot(int player) { return *system().avatarMechanic()->slot(player); }
    float damageTaken(int player) { return system().scoreAndHealth()->players()[size_t(player)]->damageFactor(); }
    float rageSlotWeight() { return system().scene->propsManager().slot(2).weight; }
    // The level model's table as the shared state names it.
    std::string modelTable()
    {
        OnRObjectInstance* object = nullptr;
        ExtendedObjNode node;
        if (!system().findNodesByName("gun", object, node) || !object || !object->ai) return "nil";
        return object->ai->name;
    }

    Levels levels;
    Presses input;
    std::unique_ptr<Skills> skills;
    std::unique_ptr<RageMechanic> rage;
    float savedFrameTime = 0;
};

}  // namespace

// The wrath skill's level picks the bar count; a fifth bar becomes a fourth with a burn base of
// 2.0, any skill level above 0 gives 1.5, and the "WrathBurn" perk adds to the base. "WrathGrowth"
// scales the change outside rage mode.
TEST_F(RageMechanicTest, TheWrathSkillAndPerksShapeTheMeter)
{
    const struct {
        int skill, perk;
        int bars;
        float burnFactor, growth;
    } cases[] = {
        {0, 0, 4, 1.0f, 1.0f},        {1, 0, 1, 1.0f / 1.5f, 1.0f}, {2, 0, 3, 1.0f / 1.5f, 1.0f},
        {4, 0, 4, 1.0f / 2.0f, 1.0f}, {4, 1, 4, 1.0f / 2.5f, 2.0f}, {9, 1, 4, 1.0f / 2.5f, 2.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "skill " << c.skill << " perk " << c.perk);
        levels.skills[kWrathSkill] = c.skill;
        levels.perks[kWrathGrowth] = levels.perks[kWrathBurn] = c.perk;
        RageMechanic& r = start(R"(RAGE_MECHANIC = { rage_per_bar = 50, rage_diff_per_second_std = 3,
                                                     rage_diff_per_second_rage = -10 })");
        EXPECT_EQ(r.barCount(), c.bars);
        EXPECT_EQ(r.meter().barCount, c.bars);
        EXPECT_EQ(r.meter().usableBarCount, c.bars);
        EXPECT_FLOAT_EQ(r.meter().maximum, 50.0f * float(c.bars));
        EXPECT_FLOAT_EQ(r.changeInRage(), -10.0f * c.burnFactor);
        EXPECT_FLOAT_EQ(r.changeOutside(), 3.0f * c.growth);
    }
    // The level's start told the HUD the bars.
    levels = Levels{};
    start(kConfig);
    rage->restore(nullptr);
    EXPECT_EQ(menuLog(), (Lines{"SetRage 0", "SetNumberOfBars 4"}));
}

// A press with less than a bar flips the toggle and starts nothing; the other player's presses
// are refused while the first owns the toggle; a press on full bars starts rage mode at their
// level with its look, slow motion and the players' factors, and the owner's next press ends it,
// leaving whole bars.
TEST_F(RageMechanicTest, PressesStartAndEndRageModeAtTheFullBars)
{
    RageMechanic& r = start();
    fill(50);
    menuLog();
    press(0);
    EXPECT_TRUE(r.toggle());
    EXPECT_EQ(r.toggleOwner(), 0);
    EXPECT_FALSE(r.rageModeActive());
    EXPECT_EQ(r.meter().level, 0);
    press(1);
    EXPECT_TRUE(r.toggle());
    EXPECT_EQ(r.toggleOwner(), 0);
    press(0);
    EXPECT_FALSE(r.toggle());
    EXPECT_EQ(r.rageStarts(), 0);
    EXPECT_TRUE(menuLog().empty());

    fill(210);
    EXPECT_FLOAT_EQ(r.meter().rage, 260.0f);
    EXPECT_EQ(menuLog(), Lines{"SetRage 0.65"});
    ASSERT_TRUE(system().challengeStats().noWrath);
    Ozra::enablePrintfTag("default");
    testing::internal::CaptureStdout();
    press(0);
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(r.rageModeActive());
    EXPECT_EQ(r.meter().level, 2);
    EXPECT_EQ(r.rageStarts(), 1);
    EXPECT_EQ(menuLog(), (Lines{"ActivateCombo wrath"}));
    EXPECT_NE(printed.find("SLOW MOTION SPEED 0.400000 \n"), std::string::npos) << printed;
    EXPECT_FLOAT_EQ(requestedSpeed(), 0.4f);
    EXPECT_FALSE(system().challengeStats().noWrath);
    EXPECT_FLOAT_EQ(rageSlotWeight(), 1.0f);
    for (int i = 0; i < 2; ++i) {
        EXPECT_FLOAT_EQ(slot(i).damageMultiplier(), 2.0f);
        EXPECT_FLOAT_EQ(damageTaken(i), 0.5f);
        EXPECT_TRUE(slot(i).infiniteAmmo());
        EXPECT_TRUE(slot(i).instantReload());
    }

    // Player 2 cannot end it; player 1 does, a step's burn later, with 2 bars left.
    press(1);
    EXPECT_TRUE(r.rageModeActive());
    menuLog();
    press(0);
    EXPECT_FALSE(r.rageModeActive());
    EXPECT_EQ(r.meter().level, 0);
    EXPECT_FLOAT_EQ(r.meter().rage, 200.0f);
    EXPECT_EQ(menuLog(), (Lines{"SetRage 0.63125", "DeactivateCombo wrath", "SetRage 0.5"}));
    EXPECT_EQ(r.slowMotionRequest(), -1);
    EXPECT_FLOAT_EQ(requestedSpeed(), 0.0f);
    EXPECT_FLOAT_EQ(rageSlotWeight(), 0.0f);
    for (int i = 0; i < 2; ++i) {
        EXPECT_FLOAT_EQ(slot(i).damageMultiplier(), 1.0f);
        EXPECT_FLOAT_EQ(damageTaken(i), 1.0f);
        EXPECT_FALSE(slot(i).infiniteAmmo());
        EXPECT_TRUE(slot(i).instantReload()) << "the instant-reload flag stays as the start gave it";
    }

    // One bar is below the infinite-ammunition level (2.9 read as 2).
    fill(-100);
    press(0);
    ASSERT_EQ(r.meter().level, 1);
    EXPECT_FALSE(slot(0).infiniteAmmo());
    EXPECT_FLOAT_EQ(slot(0).damageMultiplier(), 1.5f);
    // Paused, presses are not read.
    r.setPaused(true);
    press(0);
    EXPECT_TRUE(r.rageModeActive());
    r.setPaused(false);
    // Disabled rage ignores presses and setEnabled(false) ends rage mode.
    r.setEnabled(false);
    EXPECT_FALSE(r.rageModeActive());
    const bool toggle = r.toggle();
    press(0);
    EXPECT_EQ(r.toggle(), toggle);
    EXPECT_EQ(r.rageStarts(), 2);
}

// Each rage-mode step burns change x step x the burning bar's factor, divided by the level's
// slow-motion speed, and heals each player as much; a drain to 0 ends rage mode.
TEST_F(RageMechanicTest, RageModeBurnsPerBarHealsAndEndsWhenEmpty)
{
    RageMechanic& r = start();
    // The bar being burnt: (rage - 1) / 100, held inside the list.
    const struct {
        float rage, factor;
    } bars[] = {{400, 4}, {301, 4}, {300.5f, 3}, {101, 2}, {100, 1}, {1, 1}, {0.5f, 1}};
    for (const auto& b : bars) {
        fill(b.rage - r.meter().rage);
        EXPECT_FLOAT_EQ(r.burningMultiplier(), b.factor) << b.rage;
    }
    system().scoreAndHealth()->hitPlayer(0, 50, "");
    fill(260 - r.meter().rage);
    press(0);
    ASSERT_EQ(r.meter().level, 2);
    menuLog();
    r.update();
    // Bar 2 (0-based) burns at 3: -10 x 0.1 x 3 / 0.4.
    EXPECT_FLOAT_EQ(r.meter().rage, 252.5f);
    // heal 2 x 0.1 / 0.4 for each of the two players on the shared health.
    EXPECT_FLOAT_EQ(system().scoreAndHealth()->healthRecord()->health(), 51.0f);
    EXPECT_EQ(menuLog(), Lines{"SetRage 0.63125"});


    // The meter drains away: rage mode ends with every end step.
    for (int i = 0; i < 200 && r.rageModeActive(); ++i) r.update();
    EXPECT_FALSE(r.rageModeActive());
    EXPECT_FLOAT_EQ(r.meter().rage, 0.0f);
    EXPECT_EQ(r.slowMotionRequest(), -1);
    EXPECT_FLOAT_EQ(slot(0).damageMultiplier(), 1.0f);
    const Lines sent = menuLog();
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[sent.size() - 2], "DeactivateCombo wrath");
    EXPECT_EQ(sent.back(), "SetRage 0");
}

// Additions are scaled by "WrathGrowth" and, in rage mode, by in_ragemode_rage_multiplayer; they
// stop at the full meter and at 0; disabled, they change nothing. An addition that empties the
// meter in rage mode ends rage mode with every end step.
TEST_F(RageMechanicTest, AdditionsScaleStopAtTheEndsAndEmptyingEndsRageMode)
{
    levels.perks[kWrathGrowth] = 1;
    RageMechanic& r = start();
    ASSERT_TRUE(lua("AddRage(0, 50)").empty());
    EXPECT_FLOAT_EQ(r.meter().rage, 100.0f);
    EXPECT_EQ(menuLog(), Lines{"SetRage 0.25"});
    press(0);
    ASSERT_TRUE(r.rageModeActive());
    ASSERT_TRUE(lua("AddRage(1, 100)").empty());
    EXPECT_FLOAT_EQ(r.meter().rage, 200.0f);

    r.setAdditionsDisabled(true);
    menuLog();
    ASSERT_TRUE(lua("AddRage(0, 100)").empty());
    r.addRage(-1000);
    EXPECT_FLOAT_EQ(r.meter().rage, 200.0f);
    EXPECT_TRUE(menuLog().empty());
    r.setAdditionsDisabled(false);

    r.addRage(100000);
    EXPECT_FLOAT_EQ(r.meter().rage, 400.0f);
    menuLog();
    r.addRage(-100000);
    EXPECT_FLOAT_EQ(r.meter().rage, 0.0f);
    EXPECT_EQ(r.meter().level, 0);
    EXPECT_FALSE(r.rageModeActive());
    EXPECT_EQ(r.slowMotionRequest(), -1);
    EXPECT_FLOAT_EQ(rageSlotWeight(), 0.0f);
    EXPECT_FLOAT_EQ(damageTaken(0), 1.0f);
    EXPECT_EQ(menuLog(), (Lines{"SetRage 0", "DeactivateCombo wrath", "SetRage 0"}));
    // Outside rage mode the meter stays at 0.
    r.addRage(-5);
    EXPECT_FLOAT_EQ(r.meter().rage, 0.0f);
}

// Listeners hear "RAGE_ON" and "RAGE_OFF"; "RegisterForRageInfo" answers whether rage mode runs;
// a listener that dies is gone before the next message, however often it registered.
TEST_F(RageMechanicTest, ListenersHearTheModeAndADyingOneIsDropped)
{
    RageMechanic& r = start();
    const std::string table = modelTable();
    ASSERT_NE(table, "nil");
    EXPECT_EQ(value("RegisterForRageInfo(" + table + ")"), "false");
    fill(100);
    press(0);
    press(0);
    EXPECT_EQ(value("RAGE_LOG"), "RAGE_ON RAGE_OFF ");
    fill(100);
    press(0);
    EXPECT_EQ(value("RegisterForRageInfo(" + table + ")"), "true");
    EXPECT_EQ(r.listenerCount(), 2u);

    OnRObjectInstance* object = nullptr;
    ExtendedObjNode node;
    ASSERT_TRUE(system().findNodesByName("gun", object, node));
    r.objectRemoved(object);
    EXPECT_EQ(r.listenerCount(), 0u);
    ASSERT_TRUE(lua("RAGE_LOG = ''").empty());
    press(0);
    EXPECT_EQ(value("RAGE_LOG"), "");
    // The level's start forgets the listeners.
    ASSERT_EQ(value("RegisterForRageInfo(" + table + ")"), "false");
    r.restore(nullptr);
    EXPECT_EQ(r.listenerCount(), 0u);
}

// A checkpoint taken in rage mode and restored outside it starts rage mode at the saved level
// (and the other way round ends it); a store without the mechanic changes nothing; the level's
// start empties the meter and enables everything.
TEST_F(RageMechanicTest, CheckpointsSwitchRageModeToTheSavedState)
{
    RageMechanic& r = start();
    fill(320);
    press(0);
    ASSERT_EQ(r.meter().level, 3);
    StateStore inRage;
    r.save(inRage);
    press(0);
    ASSERT_FALSE(r.rageModeActive());
    fill(-300);
    menuLog();

    inRage.rewind();
    r.restore(&inRage);
    EXPECT_TRUE(r.rageModeActive());
    EXPECT_EQ(r.meter().level, 3);
    EXPECT_FLOAT_EQ(r.meter().rage, 320.0f);
    EXPECT_EQ(r.rageStarts(), 2);
    EXPECT_TRUE(r.toggle());
    EXPECT_EQ(r.toggleOwner(), 0);
    EXPECT_FLOAT_EQ(damageTaken(1), 0.25f);
    EXPECT_EQ(menuLog(), (Lines{"SetRage 0.8", "SetNumberOfBars 4", "ActivateCombo wrath"}));

    // Saved outside, restored inside: ended.
    press(0);
    ASSERT_FALSE(r.rageModeActive());
    r.setAdditionsDisabled(true);
    StateStore outside;
    r.save(outside);
    r.setAdditionsDisabled(false);
    press(0);
    ASSERT_TRUE(r.rageModeActive());
    outside.rewind();
    r.restore(&outside);
    EXPECT_FALSE(r.rageModeActive());
    EXPECT_TRUE(r.additionsDisabled());
    EXPECT_EQ(r.slowMotionRequest(), -1);

    StateStore empty;
    r.restore(&empty);
    EXPECT_TRUE(r.additionsDisabled());

    r.setEnabled(false);
    r.restore(nullptr);
    EXPECT_FLOAT_EQ(r.meter().rage, 0.0f);
    EXPECT_TRUE(r.enabled());
    EXPECT_FALSE(r.additionsDisabled());
    EXPECT_FALSE(r.toggle());
    EXPECT_EQ(r.toggleOwner(), -1);
}

// The three commands: argument counts, and what each does when it runs.
TEST_F(RageMechanicTest, CommandsParseTheirArgumentsAndAct)
{
    start();
    RageMechanic& r = *system().rageMechanic();
    TharrowSystem& g = system();
    EnableRageAdditionCO enableAddition(&g);
    DisableRageAdditionCO disableAddition(&g);
    EnableRageCO enable(&g);
    const struct {
        CommandObj* parser;
        const char* line;
        bool parsed;
        bool enabled, additionsDisabled;
    } cases[] = {
        {&disableAddition, "DISABLE_RAGE_ADDITION()", true, true, true},
        {&enableAddition, "ENABLE_RAGE_ADDITION(1)", false, true, true},
        {&enableAddition, "ENABLE_RAGE_ADDITION()", true, true, false},
        {&disableAddition, "DISABLE_RAGE_ADDITION(x, y)", false, true, false},
        {&enable, "ENABLE_RAGE()", false, true, false},
        {&enable, "ENABLE_RAGE(false)", true, false, false},
        {&enable, "ENABLE_RAGE(1, 2)", false, false, false},
        {&enable, "ENABLE_RAGE(TRUE)", true, true, false},
        {&enable, "ENABLE_RAGE(0)", true, false, false},
        {&enable, "ENABLE_RAGE(7)", true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        std::unique_ptr<CommandObjInstance> made(c.parser->parse(c.line));
        ASSERT_EQ(made != nullptr, c.parsed);
        if (made) made->execute();
        EXPECT_EQ(r.enabled(), c.enabled);
        EXPECT_EQ(r.additionsDisabled(), c.additionsDisabled);
    }
}

// The Lua functions refuse wrong counts and types, return nothing then, and act on nothing once
// the mechanic is gone.
TEST_F(RageMechanicTest, LuaFunctionsCheckTheirArguments)
{
    RageMechanic& r = start();
    fill(100);
    menuLog();
    const char* refused[] = {
        "AddRage(0)", "AddRage(0, 'x')", "AddRage('a', 5)", "AddRage(0, 0/0)", "AddRage(0, 1/0)", "AddRage(0, 1, 2)",
        "AddRage(nil, 5)", "AddRage(0, 1e300)", "EnableRage()", "EnableRage(0)", "EnableRage(false, 1)",
        "EnableRage('false')", "RegisterForRageInfo()", "RegisterForRageInfo(5)", "RegisterForRageInfo({})",
        "RegisterForRageInfo({ cObject = 5 })", "RegisterForRageInfo({ cObject = {} })",
    };
    for (const char* call : refused) {
        SCOPED_TRACE(call);
        EXPECT_EQ(value(std::string("select('#', ") + call + ")"), "0");
        EXPECT_TRUE(menuLog().empty());
    }
    EXPECT_FLOAT_EQ(r.meter().rage, 100.0f);
    EXPECT_TRUE(r.enabled());
    EXPECT_EQ(r.listenerCount(), 0u);
    ASSERT_TRUE(lua("EnableRage(false)").empty());
    EXPECT_FALSE(r.enabled());
    ASSERT_TRUE(lua("EnableRage(true) AddRage(0, -40)").empty());
    EXPECT_TRUE(r.enabled());
    EXPECT_FLOAT_EQ(r.meter().rage, 60.0f);
    EXPECT_EQ(menuLog(), Lines{"SetRage 0.15"});

    // The mechanic gone, the functions find none.
    rage.reset();
    EXPECT_EQ(RageMechanic::current(), nullptr);
    EXPECT_EQ(value("select('#', RegisterForRageInfo(" + modelTable() + "))"), "0");
    ASSERT_TRUE(lua("AddRage(0, 10) EnableRage(false)").empty());
    EXPECT_TRUE(menuLog().empty());
}

// Configuration tables with missing keys, wrong types, numbers that are no number or too big and
// lists shorter than the bars: the settings read as 0 (a short list as its last entry, an empty
// one as 1.0), slow-motion speeds at least 0.01, and the HUD only ever gets a ratio in 0..1.
TEST_F(RageMechanicTest, BadConfigurationTablesGiveDefinedSettings)
{
    const struct {
        const char* name;
        const char* config;  // null: no file
        float perBar, speed1, speed4, heal4, damage4, burning;
        bool starts;
    } cases[] = {
        {"no file", nullptr, 0, 0.01f, 0.01f, 0, 0, 1, false},
        {"failing file", "RAGE_MECHANIC = { rage_per_bar = 100 } error('broken')", 0, 0.01f, 0.01f, 0, 0, 1, false},
        {"not a table", "RAGE_MECHANIC = 5", 0, 0.01f, 0.01f, 0, 0, 1, false},
        {"missing keys", "RAGE_MECHANIC = { rage_per_bar = 100 }", 100, 0.01f, 0.01f, 0, 0, 1, true},
        {"wrong types",
         "RAGE_MECHANIC = { rage_per_bar = '100', slowmotion_speed_level_1 = {}, heal_level_4 = true,"
         " burning_multipliers = 'fast', SOUNDS = 'x' }",
         0, 0.01f, 0.01f, 0, 0, 1, false},
        {"no numbers",
         "RAGE_MECHANIC = { rage_per_bar = 0/0, slowmotion_speed_level_1 = 0/0, damge_multiplayer_level_4 = -(0/0),"
         " burning_multipliers = { 0/0 } }",
         0, 0.01f, 0.01f, 0, 0, 0, false},
        {"huge",
         "RAGE_MECHANIC = { rage_per_bar = 1e300, slowmotion_speed_level_1 = 1e39, heal_level_4 = -1e300,"
         " rage_diff_per_second_rage = 1e300, infinity_ammo_start_wrtah_level = 1e300 }",
         0, 0.01f, 0.01f, 0, 0, 1, false},
        {"zero speeds", "RAGE_MECHANIC = { rage_per_bar = 100, rage_diff_per_second_rage = -10,"
                        " slowmotion_speed_level_4 = -3, heal_level_4 = 5, burning_multipliers = { 2 } }",
         100, 0.01f, 0.01f, 5, 0, 2, true},
        {"negative bars", "RAGE_MECHANIC = { rage_per_bar = -100 }", -100, 0.01f, 0.01f, 0, 0, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RageMechanic& r = start(c.config);
        EXPECT_FLOAT_EQ(r.ragePerBar(), c.perBar);
        EXPECT_FLOAT_EQ(r.slowMotionSpeed(1), c.speed1);
        EXPECT_FLOAT_EQ(r.slowMotionSpeed(4), c.speed4);
        EXPECT_FLOAT_EQ(r.healPerSecond(4), c.heal4);
        EXPECT_FLOAT_EQ(r.damageMultiplier(4), c.damage4);
        EXPECT_TRUE(std::isfinite(r.changeInRage()));
        EXPECT_TRUE(std::isfinite(r.meter().maximum));

        // A full meter, a press, burning steps, additions, a release.
        system().scoreAndHealth()->hitPlayer(0, 50, "");
        r.addRage(1e30f);
        press(0);
        EXPECT_EQ(r.rageModeActive(), c.starts);
        EXPECT_EQ(r.rageStarts(), c.starts ? 1 : 0);
        if (c.starts) {
            EXPECT_FLOAT_EQ(r.burningMultiplier(), c.burning);
        }
        for (int i = 0; i < 5; ++i) r.update();
        r.addRage(-50);
        press(0);
        EXPECT_FALSE(r.rageModeActive());
        EXPECT_TRUE(std::isfinite(r.meter().rage));
        EXPECT_TRUE(std::isfinite(system().scoreAndHealth()->healthRecord()->health()));
        for (const std::string& line : menuLog()) {
            if (line.rfind("SetRage ", 0) != 0) continue;
            const float ratio = std::stof(line.substr(8));
            EXPECT_TRUE(ratio >= 0.0f && ratio <= 1.0f) << line;
        }
    }
    // With no maximum "SetRage" says 0.
    start("RAGE_MECHANIC = { rage_per_bar = 0 }");
    rage->sendRageToHud();
    EXPECT_EQ(menuLog(), Lines{"SetRage 0"});
}
