// The score and health mechanic on a loaded test level with a menu whose "hud" and
// "misc_screen" log what they are sent: points and the multiplier, popups, damage and defeat,
// the death popup after the death camera, checkpoints, commands, the Lua and menu functions
// with wrong arguments, and the settings files.
#include "game/mechanics/hud/basic_mech.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/scripting/state_store.h"
#include "game/mechanics/camera/micro_move_manager.h"
#include "game/mechanics/hud/basic_mech_visualizer.h"
#include "game/mechanics/game_menu.h"
#include "game/mechanics/tharrow_level_module.h"
#include "game/mechanics/tharrow_system.h"
#include "game/player/achievement_util.h"
#include "game/menu/screens/lua_component.h"
#include "game/scene/level_runtime_links.h"
#include "game/scene/properties/scene_props_manager.h"
#include "tests/game/mechanics/game_system_fixtures.h"
#include "tools/writers/micromove_content_writer.h"

using game_system_test::kLevelFolder;
using Lines = std::vector<std::string>;

namespace {

constexpr const char* kConfigPath = "data/mechanics/basic_mech/config.lua";
constexpr const char* kConfig = R"(
HP = { MIN_DMG_VIB_POWER = 0.2, MAX_DMG_VIB_POWER = 1.0, MIN_DMG_VIB_TIME = 0.1, MAX_DMG_VIB_TIME = 0.5,
       MIN_VIB_DMG = 10, MAX_VIB_DMG = 50, ON_HIT_BACK_TIME = 0.5, onDamageEffecTime = 0.3 }
SCORE_MULTIPLIER = { time_of_active_mul = 0.5, decrease_time_step = 0.5, mul_decrease_in_step = 0.5 }
)";

std::vector<std::string> g_popups;
void recordPopup(const std::string& reason) { g_popups.push_back(reason); }

class BasicMechTest : public game_system_test::GameSystemTest {
protected:
    void SetUp() override
    {
        GameSystemTest::SetUp();
        g_popups.clear();
        BasicMech::setDeathPopupHook(&recordPopup);
        savedFrameTime = gameFrameTime;
        gameFrameTime = 0.25f;
        loadAchievementThresholdsFrom("data/no_thresholds.lua");
    }
    void TearDown() override
    {
        BasicMech::setDeathPopupHook(nullptr);
        gameFrameTime = savedFrameTime;
        GameSystemTest::TearDown();
    }

    // The logging menu, then the level with the mechanic's config at its start.
    BasicMechVisualizer& start(int players, const char* config = kConfig)
    {
        SubModule2d::instance(true);
        writeLoggingScreen("hud", {"SetHp", "HpBlink", "SetScore", "SetScoreMultiplier", "AnimatePoints",
                                   "CountCombo"});
        writeLoggingScreen("misc_screen", {"SetBlood", "GiveBonus", "Burn"});
        startMenu();
        if (config) write(kConfigPath, config);
        writeLevel("");
        TharrowSystem& g = make(players);
        EXPECT_TRUE(g.loadLevelSettings(kLevelFolder, 0));
        g.resetLevel(nullptr);
        gameFrameTime = 0.25f;
        menuLog();
        return *g.scoreAndHealth();
    }
    TharrowSystem& system() { return *static_cast<TharrowSystem*>(runtime.get()); }
    // A world point the camera sees.
    std::string pointInView()
    {
        for (const char* p : {"{x=0,y=10,z=0}", "{x=0,y=-10,z=0}", "{x=10,y=0,z=0}", "{x=-10,y=0,z=0}",
                              "{x=0,y=0,z=10}", "{x=0,y=0,z=-10}"}) {
            std::string error = lua(std::string("P = ") + p);
            bool behind = true;
            const float x = std::stof(value("P.x")), y = std::stof(value("P.y")), z = std::stof(value("P.z"));
            system().projectToScreen({x, y, z}, behind);
            if (!behind) return p;
        }
        ADD_FAILURE() << "no point in view";
        return "{x=0,y=0,z=0}";
    }

    float savedFrameTime = 0;
};

}  // namespace

// Damage equal to the health leaves 0 and alive; one more point kills, pauses the timeline and
// waits for the death popup. With godmode the health still falls but nobody dies.
TEST_F(BasicMechTest, DamageLowersTheSharedHealthAndOnlyBelowZeroDefeats)
{
    for (const bool godmode : {false, true}) {
        SCOPED_TRACE(godmode ? "godmode" : "mortal");
        BasicMechVisualizer& m = start(2);
        m.setGodmode(godmode);
        ASSERT_TRUE(lua("SubbHp(1, 100)").empty());
        EXPECT_FLOAT_EQ(m.healthRecord()->health(), 0.0f);
        EXPECT_FALSE(m.defeated());
        EXPECT_EQ(menuLog(), (Lines{"SetHp 0", "HpBlink", "SetBlood 0"}));
        EXPECT_FLOAT_EQ(m.hitWeight(), 0.9f);

        ASSERT_TRUE(lua("SubbHp(0, 1)").empty());
        EXPECT_FLOAT_EQ(m.healthRecord()->health(), 0.0f);
        EXPECT_EQ(m.defeated(), !godmode);
        EXPECT_EQ(m.defeats(), godmode ? 0 : 1);
        EXPECT_EQ(m.deathReason(), godmode ? "" : "tharrow_dead");
        m.update();
        EXPECT_EQ(g_popups, godmode ? Lines{} : Lines{"tharrow_dead"});
        g_popups.clear();
        // The second player's record never holds the health.
        EXPECT_FLOAT_EQ(m.players()[1]->health(), 100.0f);
    }
}

// "AddPoints" for players outside 0..1 does nothing; with the multiplier at 2.0 (and no skills
// file: a score factor of 1) 100 points give 200 score, 100 experience and 2.5.
TEST_F(BasicMechTest, AddPointsScalesByTheMultiplierAndRaisesIt)
{
    BasicMechVisualizer& m = start(2);
    const std::string at = pointInView();
    ASSERT_TRUE(lua("AddPoints(2, 100, 'KILL', nil, 1.0) AddPoints(-1, 100, 'KILL', nil, 1.0)").empty());
    EXPECT_TRUE(menuLog().empty());
    ASSERT_TRUE(lua("AddPoints(0, 0, 'KILL', nil, 1.0)").empty());
    EXPECT_EQ(menuLog(), (Lines{"SetScore 0 0", "SetScoreMultiplier 0 2 true"}));

    ASSERT_TRUE(lua("AddPoints(0, 100, 'KILL', " + at + ", 0.5, 'head')").empty());
    EXPECT_EQ(menuLog(), (Lines{"SetScore 0 200", "SetScoreMultiplier 0 2.5 true"}));
    const BasicMechPlayerData& p = *m.players()[0];
    EXPECT_EQ(p.score(), 200);
    EXPECT_EQ(p.experience(), 100);
    EXPECT_FLOAT_EQ(p.multiplier(), 2.5f);
    EXPECT_FLOAT_EQ(p.activeTimer(), 0.5f);
    ASSERT_EQ(p.popups().size(), 1u);
    EXPECT_FLOAT_EQ(p.popups()[0].amount, 200.0f);
    EXPECT_EQ(p.popups()[0].secondText, "head");
    EXPECT_EQ(m.players()[1]->score(), 0);

    // Near the top: 14.8 + 1.0 is 15.0; at 15.0 increases change nothing and say nothing.
    ASSERT_TRUE(lua("AddPoints(1, 0, 'x', nil, 13.8)").empty());
    ASSERT_TRUE(lua("AddPoints(1, 0, 'x', nil, 1.0)").empty());
    EXPECT_FLOAT_EQ(m.players()[1]->multiplier(), 15.0f);
    menuLog();
    ASSERT_TRUE(lua("AddPoints(1, 10, 'x', nil, 1.0)").empty());
    EXPECT_EQ(menuLog(), (Lines{"SetScore 1 150"}));
    EXPECT_FLOAT_EQ(m.players()[1]->multiplier(), 15.0f);
    // A negative change keeps the multiplier at 1 or more; scores never fall below 0.
    ASSERT_TRUE(lua("AddPoints(0, -100000, 'x', nil, -50)").empty());
    EXPECT_FLOAT_EQ(p.multiplier(), 1.0f);
    EXPECT_EQ(p.score(), 0);
    EXPECT_EQ(p.experience(), 0);
}

// Three popups made in one step reach the HUD over two steps; a hidden HUD drops them.
TEST_F(BasicMechTest, PopupsGoToTheHudTwoAStep)
{
    BasicMechVisualizer& m = start(1);
    const std::string at = pointInView();
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(lua("for i = 1, 3 do AddPoints(0, i, 'p' .. i, " + at + ", 0) end").empty());
        menuLog();
        if (round == 1) gameMenu()->getScreen("hud")->setVisible(false);
        std::vector<size_t> sent;
        for (int step = 0; step < 3; ++step) {
            m.update();
            Lines lines;
            for (const std::string& line : menuLog())
                if (line.rfind("AnimatePoints", 0) == 0) lines.push_back(line);
            sent.push_back(lines.size());
            if (round == 0 && step == 0) {
                ASSERT_EQ(lines.size(), 2u);
                EXPECT_EQ(lines[0].rfind("AnimatePoints 1 p1  ", 0), 0u) << lines[0];
                EXPECT_EQ(lines[0].substr(lines[0].size() - 2), " 0");
            }
        }
        EXPECT_EQ(sent, round == 0 ? (std::vector<size_t>{2, 1, 0}) : (std::vector<size_t>{0, 0, 0}));
        EXPECT_TRUE(m.players()[0]->popups().empty());
    }
}

// The multiplier holds for the active time, then falls by the step every decrease time to 1;
// PAUSE_MULTIPLIER and a HUD not wanted stop the timers.
TEST_F(BasicMechTest, MultiplierActiveAndDecreaseTimers)
{
    BasicMechVisualizer& m = start(1);
    ASSERT_TRUE(lua("AddPoints(0, 0, 'x', nil, 1.0)").empty());
    const BasicMechPlayerData& p = *m.players()[0];
    menuLog();
    struct Step {
        float multiplier, active, decrease;
        const char* sent;
    } steps[] = {
        {2.0f, 0.25f, -1.0f, nullptr}, {2.0f, 0.0f, -1.0f, nullptr},
        {1.5f, -1.0f, 0.25f, "SetScoreMultiplier 0 1.5 false"}, {1.5f, -1.0f, 0.0f, nullptr},
        {1.0f, -1.0f, 0.5f, "SetScoreMultiplier 0 1 false"}, {1.0f, -1.0f, 0.25f, nullptr},
        {1.0f, -1.0f, 0.0f, nullptr}, {1.0f, -1.0f, -1.0f, "SetScoreMultiplier 0 1 false"},
        {1.0f, -1.0f, -1.0f, nullptr},
    };
    for (const Step& s : steps) {
        m.update();
        EXPECT_FLOAT_EQ(p.multiplier(), s.multiplier);
        EXPECT_FLOAT_EQ(p.activeTimer(), s.active);
        EXPECT_FLOAT_EQ(p.decreaseTimer(), s.decrease);
        EXPECT_EQ(menuLog(), s.sent ? Lines{s.sent} : Lines{});
    }

    ASSERT_TRUE(lua("AddPoints(0, 0, 'x', nil, 1.0)").empty());
    PauseMultiplierCO pause(&system());
    std::unique_ptr<CommandObjInstance>(pause.parse("PAUSE_MULTIPLIER(true)"))->execute();
    for (int i = 0; i < 5; ++i) m.update();
    EXPECT_FLOAT_EQ(p.activeTimer(), 0.5f);
    std::unique_ptr<CommandObjInstance>(pause.parse("PAUSE_MULTIPLIER(0)"))->execute();
    TharrowLevelModule::instance().setHudVisible(false, false);
    for (int i = 0; i < 5; ++i) m.update();
    EXPECT_FLOAT_EQ(p.activeTimer(), 0.5f);
    TharrowLevelModule::instance().setHudVisible(true, false);
    m.update();
    EXPECT_FLOAT_EQ(p.activeTimer(), 0.25f);
}

// A return to the checkpoint restores the records with at least half the health, the challenge
// record and the HUD's displays; the level's start restarts them.
TEST_F(BasicMechTest, CheckpointRestoreGivesBackHalfTheHealth)
{
    BasicMechVisualizer& m = start(2);
    ASSERT_TRUE(lua("SubbHp(0, 70) AddPoints(1, 40, 'x', nil, 1.0) ").empty());
    system().challengeStats().addWeaponName("ak47");
    system().challengeStats().noWrath = false;
    StateStore store;
    m.save(store);
    ASSERT_TRUE(lua("SubbHp(0, 20) AddPoints(1, 500, 'x', nil, 1.0)").empty());
    system().challengeStats() = ChallengeStats{};
    menuLog();

    store.rewind();
    m.restore(&store);
    EXPECT_FLOAT_EQ(m.healthRecord()->health(), 50.0f);
    EXPECT_EQ(m.playerScore(1), 40);
    EXPECT_EQ(m.playerExperience(1), 40);
    EXPECT_FLOAT_EQ(m.players()[1]->multiplier(), 1.0f);
    EXPECT_EQ(system().challengeStats().weaponNames, Lines{"ak47"});
    EXPECT_FALSE(system().challengeStats().noWrath);
    EXPECT_EQ(menuLog(), (Lines{"SetScoreMultiplier 0 1", "SetScoreMultiplier 1 1", "SetHp 0.5", "SetScore 0 0",
                                "SetScore 1 40"}));

    // Health above half stays as it was.
    ASSERT_TRUE(lua("AddHp(0, 40)").empty());
    EXPECT_FLOAT_EQ(m.healthRecord()->health(), 90.0f);
    StateStore high;
    m.save(high);
    high.rewind();
    m.restore(&high);
    EXPECT_FLOAT_EQ(m.healthRecord()->health(), 90.0f);

    m.restore(nullptr);
    EXPECT_FLOAT_EQ(m.healthRecord()->health(), 100.0f);
    EXPECT_EQ(m.playerScore(1), 0);
    EXPECT_EQ(m.playerScore(2), -1);
}

// The six commands: argument counts, and what each does when it runs.
TEST_F(BasicMechTest, CommandsParseTheirArgumentsAndAct)
{
    BasicMechVisualizer& m = start(1);
    TharrowSystem& g = system();
    struct Case {
        CommandObj* parser;
        const char* line;
        bool parsed;
        Lines sent;
    };
    GiveBonusCO bonus(&g);
    EndLevelCO end(&g);
    DefeatCO defeat(&g);
    VibrateCO vibrate(&g);
    PauseMultiplierCO pause(&g);
    SetHpCO setHp(&g);
    const Case cases[] = {
        {&bonus, "GIVE_BONUS(2, 300, KILL)", true, {"GiveBonus 1 KILL 300  -1"}},
        {&bonus, "GIVE_BONUS(1, 5, A, B, C)", true, {"GiveBonus 0 A 5 B -1"}},
        {&bonus, "GIVE_BONUS(1, 5)", false, {}},
        {&setHp, "SET_HP(50)", true, {}},
        {&setHp, "SET_HP()", false, {}},
        {&setHp, "SET_HP(150, 1)", false, {}},
        {&setHp, "SET_HP(150)", true, {"SetHp 1.5"}},
        {&vibrate, "VIBRATE(0.5)", false, {}},
        {&vibrate, "VIBRATE(0.5, 1)", true, {}},
        {&pause, "PAUSE_MULTIPLIER()", false, {}},
        {&defeat, "DEFEAT()", false, {}},
        {&defeat, "DEFEAT(fell)", true, {}},
        {&end, "END_LEVEL(whatever)", true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::unique_ptr<CommandObjInstance> made(c.parser->parse(c.line));
        ASSERT_EQ(made != nullptr, c.parsed);
        if (made) made->execute();
        EXPECT_EQ(menuLog(), c.sent);
    }
    EXPECT_FLOAT_EQ(m.healthRecord()->health(), 150.0f);
    EXPECT_EQ(m.deathReason(), "fell");
    EXPECT_EQ(m.defeats(), 1);
    // The level's end is taken once.
    EXPECT_EQ(m.pendingLevelEnd(), "END");
    EXPECT_TRUE(m.takeLevelEnd());
    EXPECT_FALSE(m.takeLevelEnd());
    // Healing stops at the maximum.
    m.heal(0, 5);
    EXPECT_FLOAT_EQ(m.healthRecord()->health(), 100.0f);
}

// A defeat with a death camera plays its camera action first; the popup comes once it ended
// (the test level has no camera rig, so the camera's action is ended by hand).
TEST_F(BasicMechTest, DefeatWaitsForTheDeathCameraBeforeThePopup)
{
    for (const auto& [path, bytes] : ozra_writers::microMoveContentFiles()) writeBytes(path, bytes);
    BasicMechVisualizer& m = start(1);
    TharrowSystem& g = system();
    m.hitPlayer(0, 200, "recoil");
    ASSERT_TRUE(m.defeated());
    EXPECT_FALSE(g.microMoveManager()->actionsEnabled());
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(g.microMoveManager()->isMicroMoveRunning());
        m.update();
    }
    EXPECT_TRUE(g_popups.empty());
    g.camera->restore(nullptr);
    m.update();
    EXPECT_EQ(g_popups, Lines{"tharrow_dead"});
    // The restore ends the defeat.
    g.resetLevel(nullptr);
    EXPECT_FALSE(m.defeated());
    m.update();
    EXPECT_EQ(g_popups.size(), 1u);
}

// The Lua functions refuse wrong counts and types without a script error, and act on nothing
// once the mechanic is gone; "AddScore" without a level does nothing either.
TEST_F(BasicMechTest, LuaAndMenuFunctionsCheckTheirArguments)
{
    BasicMechVisualizer& m = start(1);
    const char* refused[] = {
        "SubbHp(0)", "SubbHp(0, 'x')", "SubbHp(0, 0/0)", "SubbHp({}, 10)", "SubbHp(0, 10, 5)", "SubbHp(0, 1/0)",
        "AddHp(0)", "AddHp(0, 'ten')", "AddHp(0, 0/0)",
        "GiveBonus(0, 5)", "GiveBonus(0, 5, {})", "GiveBonus(0, 0/0, 'a')", "GiveBonus(0, 5, 'a', 'b', 'c')",
        "CountChainCombo(1)", "CountChainCombo('a', 'b')", "CountChainCombo(1, 'a', 'c')",
        "AddPoints(0, 10, 'x', nil)", "AddPoints(0, 'x', 'x', nil, 1)", "AddPoints(0, 10, 'x', nil, 0/0)",
        "AddPoints(0/0, 10, 'x', nil, 1)", "AddPoints(0, 10, 'x', nil, 1, 2)",
        "Defeat()", "Defeat(5)", "Defeat('a', 'b')", "Burn(1)", "Vibrations(1)", "Vibrations(0/0, 1)",
    };
    for (const char* call : refused) {
        EXPECT_TRUE(lua(call).empty()) << call;
        EXPECT_EQ(menuLog(), Lines{}) << call;
    }
    EXPECT_FLOAT_EQ(m.healthRecord()->health(), 100.0f);
    EXPECT_FALSE(m.defeated());
    EXPECT_EQ(m.playerExperience(0), 0);

    // A position without numeric x, y, z is no position: no popup.
    ASSERT_TRUE(lua("AddPoints(0, 10, 'x', {x = 1, y = 'a', z = 0}, 0) AddPoints(0, 10, 'x', 7, 0)").empty());
    EXPECT_TRUE(m.players()[0]->popups().empty());
    EXPECT_EQ(m.playerScore(0), 20);
    ASSERT_TRUE(lua("Burn() Burn(false) CountChainCombo(3, 'chain', 4) GiveBonus(1, 5, 'a')").empty());
    EXPECT_EQ(menuLog(), (Lines{"SetScore 0 10", "SetScore 0 20", "Burn true", "Burn false", "CountCombo 3 chain 4",
                                "GiveBonus 1 a 5  -1"}));

    // The menu functions take their arguments alone, as a summary screen calls self.AddScore(0, 100):
    // a missing number reads 0, a value that is no number leaves the call undone.
    lua_State* L = luaL_newstate();
    for (const auto& [name, function] : BasicMech::menuFunctions()) {
        lua_pushcfunction(L, function);
        lua_setglobal(L, name.c_str());
    }
    const auto run = [L](const std::string& code) {
        EXPECT_EQ(luaL_dostring(L, ("R = " + code).c_str()), LUA_OK) << lua_tostring(L, -1);
        lua_getglobal(L, "R");
        std::string out = lua_isnil(L, -1) ? "nil" : lua_tostring(L, -1);
        lua_pop(L, 1);
        return out;
    };
    run("AddScore(0, 30)");
    run("AddScore(0, 'x')");
    run("AddScore({}, 0, 30)");
    run("AddScore(5, 30)");
    run("AddScore(0, 0/0)");
    run("AddScore()");
    EXPECT_EQ(m.playerScore(0), 50);
    run("AddScore(0, 100)");
    EXPECT_EQ(m.playerScore(0), 150);
    EXPECT_EQ(run("GetAchievementThreshold(26)"), "0");
    EXPECT_EQ(run("GetAchievementThreshold()"), "0");
    EXPECT_EQ(run("GetAchievementThreshold(27)"), "nil");
    EXPECT_EQ(run("GetAchievementThreshold('a')"), "nil");
    EXPECT_EQ(run("GetAchievementThreshold({}, 26)"), "nil");
    // Indices 0 to 26 reach the achievement utility; anything else is ignored.
    struct Proposals : PCAchievementUtil {
        void proposeAchievement(int index) override { heard.push_back(index); }
        std::vector<int> heard;
    } proposals;
    setAchievementUtil(&proposals);
    for (const char* call : {"ProposeAchievement(3)", "ProposeAchievement(26)", "ProposeAchievement(27)",
                             "ProposeAchievement(-1)", "ProposeAchievement('a')", "ProposeAchievement(0/0)",
                             "ProposeAchievement({}, 3)"})
        EXPECT_EQ(run(call), "nil") << call;
    setAchievementUtil(nullptr);
    EXPECT_EQ(proposals.heard, (std::vector<int>{3, 26}));

    // A mechanic made later and gone leaves the functions with none: they do nothing.
    {
        BasicMechVisualizer other(&system(), 1, nullptr, nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(BasicMech::current(), &other);
    }
    EXPECT_EQ(BasicMech::current(), nullptr);
    menuLog();
    ASSERT_TRUE(lua("SubbHp(0, 10) AddPoints(0, 10, 'x', nil, 0) Burn() CountChainCombo(1, 'a')").empty());
    EXPECT_EQ(run("AddScore(0, 30)"), "nil");
    EXPECT_EQ(menuLog(), Lines{});
    EXPECT_FLOAT_EQ(m.healthRecord()->health(), 100.0f);
    EXPECT_EQ(m.playerScore(0), 150);

    // The level gone, every function finds no mechanic.
    destroy();
    EXPECT_EQ(BasicMech::current(), nullptr);
    EXPECT_EQ(run("AddScore(0, 30)"), "nil");
    lua_close(L);
}

// The settings files: a missing or failing config keeps zeros and says so in one line naming the
// file; equal vibration limits make a step; a hit look with no back time ends at the next update.
TEST_F(BasicMechTest, SettingsFilesAndTheirMends)
{
    struct Case {
        const char* config;  // null: no file
        const char* said;    // the start of the one line on standard error, or empty
        const char* labels;  // the warnings' own line on the label time it reads there, or empty
    } cases[] = {
        {nullptr, "data/mechanics/basic_mech/config.lua: missing", ""},
        {"HP = { MAX_VIB_DMG = 5 } error('broken')", "data/mechanics/basic_mech/config.lua: score and health",
         "data/mechanics/basic_mech/config.lua: the label time reads 0"},
        {"HP = 3 SCORE_MULTIPLIER = 'x'", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config ? c.config : "none");
        remove(kConfigPath);
        testing::internal::CaptureStderr();
        BasicMechVisualizer& m = start(1, c.config);
        const std::string err = testing::internal::GetCapturedStderr();
        Lines said;
        for (size_t at = 0, end = 0; at < err.size(); at = end + 1) {
            end = err.find('\n', at);
            if (end == std::string::npos) end = err.size();
            if (err.compare(at, std::strlen(kConfigPath), kConfigPath) == 0) said.push_back(err.substr(at, end - at));
        }
        ASSERT_EQ(said.size(), (*c.said ? 1u : 0u) + (*c.labels ? 1u : 0u)) << err;
        if (*c.said) {
            EXPECT_EQ(said[0].rfind(c.said, 0), 0u) << said[0];
        }
        if (*c.labels) {
            EXPECT_EQ(said[1].rfind(c.labels, 0), 0u) << said[1];
        }
        // All limits 0: no rumble below 0 damage, full (0) at or above it; no NaN anywhere.
        EXPECT_FLOAT_EQ(m.rumbleFor(0).power, 0.0f);
        EXPECT_FLOAT_EQ(m.activeTime(), 0.0f);
        EXPECT_FLOAT_EQ(m.hitBackTime(), 0.0f);
        m.hitPlayer(0, 50, "");
        EXPECT_FLOAT_EQ(m.hitWeight(), 0.9f);
        m.update();
        EXPECT_FLOAT_EQ(m.hitWeight(), -1.0f);
        EXPECT_EQ(system().scene->propsManager().slot(3).params, nullptr);
        EXPECT_EQ(menuLog()[0], "SetHp 0.5");
    }

    write(kConfigPath, "HP = { MIN_DMG_VIB_POWER = 0.2, MAX_DMG_VIB_POWER = 0.8, MIN_DMG_VIB_TIME = 0.1,"
                       " MAX_DMG_VIB_TIME = 0.4, MIN_VIB_DMG = 20, MAX_VIB_DMG = 20 }");
    BasicMechVisualizer& step = start(1, nullptr);
    EXPECT_FLOAT_EQ(step.rumbleFor(19).power, 0.2f);
    EXPECT_FLOAT_EQ(step.rumbleFor(20).power, 0.8f);
    EXPECT_FLOAT_EQ(step.rumbleFor(20).seconds, 0.4f);

    // The hit look is the one the skills' perk names.
    write("data/skills.lua", "PERKS = { HitSceneProps = { \"hit\" } }\n");
    write("data/mechanics/basic_mech/hit.scnprop", "");
    BasicMechVisualizer& m = start(1);
    ASSERT_GE(m.hitSetIndex(), 0);
    const struct {
        int damage;
        float power, seconds;
    } rumbles[] = {{-5, 0.2f, 0.1f}, {10, 0.2f, 0.1f}, {30, 0.6f, 0.3f}, {50, 1.0f, 0.5f}, {500, 1.0f, 0.5f}};
    for (const auto& r : rumbles) {
        EXPECT_FLOAT_EQ(m.rumbleFor(r.damage).power, r.power) << r.damage;
        EXPECT_FLOAT_EQ(m.rumbleFor(r.damage).seconds, r.seconds) << r.damage;
    }
    // The hit look fades in slot 3 over the back time.
    m.hitPlayer(0, 10, "");
    EXPECT_EQ(system().scene->propsManager().slot(3).params,
              system().scene->propsManager().sets()[size_t(m.hitSetIndex())].params.get());
    m.update();
    EXPECT_NEAR(m.hitWeight(), 0.9f * 0.8f, 1e-6);
    EXPECT_NEAR(system().scene->propsManager().slot(3).weight, 0.72f, 1e-6);
}

// The thresholds of data/achievements.lua's ACHIEVEMENTS.thresholds: 27 values in order, held to 16
// bits; a missing file 0.
TEST_F(BasicMechTest, AchievementThresholdsReadFromTheFile)
{
    write("data/achievements.lua", "ACHIEVEMENTS = { thresholds = { 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18,"
                                   " 19, 20, 21, 22, 23, 100000, 'x', -100000, 40, 41, 42, 43, 44, 45 } }");
    loadAchievementThresholds();
    EXPECT_EQ(achievementThreshold(0), 5);
    EXPECT_EQ(achievementThreshold(19), 32767);
    EXPECT_EQ(achievementThreshold(20), 0);
    EXPECT_EQ(achievementThreshold(21), -32768);
    EXPECT_EQ(achievementThreshold(26), 44);
    EXPECT_EQ(achievementThreshold(27), 0);
    EXPECT_EQ(achievementThreshold(-1), 0);
    remove("data/achievements.lua");
    loadAchievementThresholds();
    EXPECT_EQ(achievementThreshold(0), 0);
}
