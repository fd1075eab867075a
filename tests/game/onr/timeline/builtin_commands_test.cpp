/*
 * Checks the helpers that split and read command arguments, the runtime's lists of parsers,
 * mechanics and mini-games, and the built-in commands for jumping, printing and choosing a path.
 * The helper tests call static functions on plain text. The others load one timeline line into a
 * fresh runtime, run a frame and look at the timeline, the output or the Lua stack.
 */
#include <gtest/gtest.h>

#include <lua.hpp>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/scripting/print_tags.h"
#include "engine/core/scripting/script_runner.h"
#include "game/onr/onr_system.h"
#include "game/onr/timeline/builtin_commands.h"

namespace {

using Args = std::vector<std::string>;

TEST(CommandArgs, SplitAtBlanksAndCommasWithoutEmptyPieces)
{
    // Empty pieces vanish, so an argument left blank does not hold its place: "X(1,,2)" gives two
    // arguments, with 2 as the second.
    const std::pair<const char*, Args> cases[] = {
        {"X(1,,2)", {"1", "2"}},
        {"X()", {}},
        {"X(a, b\tc)", {"a", "b", "c"}},
        {"X(f(1),2)", {"f(1)", "2"}},  // between the first "(" and the last ")"
        {"X", {}},
        {"X)(", {}},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(CommandObj::splitCommandArgs(text), expected) << text;
}

TEST(CommandArgs, BooleansNumbersAndTimes)
{
    const std::pair<const char*, bool> bools[] = {{"TRUE", true},  {"False", false}, {"0", false},
                                                  {"yes", false},  {"2", true},      {"-1x", true}};
    // Apart from the word true in any case, the leading number decides: "-1x" reads as -1 and is
    // true, "yes" has no number and is false.
    for (const auto& [text, expected] : bools) EXPECT_EQ(CommandObj::parseBool(text), expected) << text;
    EXPECT_EQ(CommandObj::parseNumber("3abc"), 3.0f);
    EXPECT_EQ(CommandObj::parseNumber("word"), 0.0f);
    EXPECT_EQ(CommandObj::parseNumber("-2.5e1"), -25.0f);
    int64_t t = -1;
    EXPECT_TRUE(CommandObj::parseTimeArgument("01.02.03", t));
    // Minutes, seconds and hundredths become hundredths of a second: 1 * 6000 + 2 * 100 + 3 =
    // 6203. Fields have no upper limit of 59, so 99 seconds are accepted below.
    EXPECT_EQ(t, 6203);
    EXPECT_TRUE(CommandObj::parseTimeArgument("99.99.99", t));
    EXPECT_EQ(t, 99 * 6000 + 99 * 100 + 99);
    EXPECT_FALSE(CommandObj::parseTimeArgument("01.02", t));
    EXPECT_FALSE(CommandObj::parseTimeArgument("", t));
    // Every field exactly two digits; the command may follow at once.
    EXPECT_TRUE(CommandObj::parseTimeArgument("00.01.02PRINT(z)", t));
    EXPECT_EQ(t, 102);
    for (const char* bad : {"0.01.02", "00.1.02", "00.01.2", "00.01.99999999999999999999PRINT(z)", "-1.01.02",
                            "00.-1.02", "00,01,02", "+0.01.02"})
        EXPECT_FALSE(CommandObj::parseTimeArgument(bad, t)) << bad;
}

// Counts the parsers deleted, to show the runtime owns every registered one.
int g_parsersDeleted = 0;

class CountedCO : public CommandObj {
public:
    CommandObjInstance* parse(const std::string&) override { return nullptr; }
    ~CountedCO() override { ++g_parsersDeleted; }
};

// Does not override name(), so it is found under the base class's "UNKNOWN NAME". Its command is
// registered through registerBuiltinCommands, so it must be in the list before that call.
class NamelessMechanic : public ExternalMechanic {
public:
    void update() override {}
    void draw() override {}
    void restore(StateStore*) override {}
    void save(StateStore&) override {}
    void onLevelLoaded() override {}
    void clearLevelData() override {}
    void registerCommands(OnRSystem& runtime) override { runtime.registerCommand("mech_cmd", new CountedCO); }
};

class FakeMiniGame : public MiniGame {
public:
    explicit FakeMiniGame(std::string name) : name_(std::move(name)) {}
    std::string name() const override { return name_; }
    // True means the game is still running. With framesLeft at 2 the first call returns true and
    // the second, reaching 0, ends the game.
    bool update() override { return --framesLeft > 0; }
    void draw() override {}
    void reset(StateStore*, bool activate) override { resets.push_back(activate); }
    void save(StateStore&) override {}
    void onLevelLoaded() override {}
    void registerCommands(OnRSystem&) override {}
    std::string name_;
    std::vector<bool> resets;
    int framesLeft = 2;
};

struct Registry : testing::Test {
    std::unique_ptr<OnRSystem> runtime = std::make_unique<OnRSystem>();
    ~Registry() override
    {
        // The runtime goes before the Lua state, so nothing it holds outlives the state. Closing
        // the state also drops globals such as LS_VALUES.
        runtime.reset();
        Ozra::closeLuaState();
    }
    // Replaces the timeline's earlier entries with this one line and returns what was written to
    // stderr, which is empty when nothing was reported.
    std::string load(const std::string& line)
    {
        testing::internal::CaptureStderr();
        runtime->timeline.loadLines("t.ls", {line});
        return testing::internal::GetCapturedStderr();
    }
};

TEST_F(Registry, FirstRegistrationWinsAndTheRuntimeOwnsEveryParser)
{
    runtime->mechanics.emplace_back(new NamelessMechanic);
    runtime->registerBuiltinCommands();
    g_parsersDeleted = 0;
    // Names are compared without regard to case, so this clashes with the built-in command. The
    // loser is never asked to parse but stays in the runtime's list, which is why two counted
    // parsers are deleted at the end.
    runtime->registerCommand("go_to_frame", new CountedCO);
    // The built-in parser still reads GO_TO_FRAME (the counted one would refuse every line).
    EXPECT_EQ(load("00.00.10GO_TO_FRAME(00.01.00)"), "");
    ASSERT_EQ(runtime->timeline.root()->entries.size(), 1u);
    EXPECT_EQ(runtime->findMechanic("UNKNOWN NAME"), runtime->mechanics[0].get());
    EXPECT_EQ(runtime->findMechanic("InputListener"), nullptr);
    // The twenty-one built-ins, the mechanic's and the late one.
    EXPECT_EQ(runtime->parsers.size(), 23u);
    runtime.reset();
    EXPECT_EQ(g_parsersDeleted, 2);
}

TEST_F(Registry, MiniGamesStartOnlyFromTheListAndHoldTheTimeline)
{
    auto* game = new FakeMiniGame("stage");
    runtime->miniGames.emplace_back(game);
    // It has the same name as the listed game, so refusing it shows that the list is searched by
    // pointer. It lives on the stack and must not end up owned by the runtime.
    FakeMiniGame stranger("stage");
    runtime->startMiniGame(&stranger);
    EXPECT_EQ(runtime->activeMiniGame(), nullptr);
    EXPECT_TRUE(stranger.resets.empty());
    EXPECT_EQ(runtime->findMiniGame("stage"), game);
    runtime->startMiniGame(game);
    EXPECT_EQ(game->resets, std::vector<bool>{true});
    runtime->frame();
    EXPECT_EQ(runtime->timeline.clock(), 0.0f);  // the mini-game holds the frame
    runtime->frame();                          // it finishes
    EXPECT_EQ(runtime->activeMiniGame(), nullptr);
    runtime->frame();
    EXPECT_GT(runtime->timeline.clock(), 0.0f);
}

TEST_F(Registry, PrintTakesItsFirstArgumentAndEmptyBracketsAreDropped)
{
    Ozra::enablePrintfTag("ls_parse");
    EXPECT_EQ(load("00.00.00PRINT()"), "LS script t.ls: line 1: PRINT refused its arguments; line dropped\n");
    Ozra::clearPrintfTagsForTests();
    EXPECT_EQ(load("00.00.00PRINT()"), "");
    EXPECT_TRUE(runtime->timeline.root()->entries.empty());
    load("00.00.00PRINT(a,b)");
    testing::internal::CaptureStdout();
    runtime->frame();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "a\n");
}

TEST_F(Registry, SetPathAndSetPathAiChangeThePreferredPath)
{
    runtime->registerBuiltinCommands();
    lua_State* L = Ozra::getLuaState();
    struct Case {
        const char* setup;
        const char* expected;
    };
    // Only a string in the Lua table LS_VALUES changes the path. The last two rows raise an error
    // and loop without end inside the lookup; the command has to catch the one and cut off the
    // other.
    const Case cases[] = {
        {"LS_VALUES = { way = 'left' }", "left"},
        {"LS_VALUES = nil", "keep"},
        {"LS_VALUES = 5", "keep"},
        {"LS_VALUES = { way = 3 }", "keep"},  // a number is no string
        {"LS_VALUES = setmetatable({}, { __index = function() error('boom') end })", "keep"},
        {"LS_VALUES = setmetatable({}, { __index = function() while true do end end })", "keep"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setup);
        ASSERT_EQ(luaL_dostring(L, c.setup), LUA_OK);
        // A value left on the stack on purpose: the height must be the same after the command,
        // even when the lookup fails.
        lua_pushinteger(L, 7);
        const int top = lua_gettop(L);
        runtime->timeline.setPreferredPath("keep");
        load("00.00.00SET_PATH_AI(way)");
        runtime->frame();
        EXPECT_EQ(runtime->timeline.preferredPath(), c.expected);
        EXPECT_EQ(lua_gettop(L), top);
        lua_settop(L, 0);
    }
    load("00.00.00SET_PATH(right)\n");
    runtime->frame();
    EXPECT_EQ(runtime->timeline.preferredPath(), "right");
    // Wrong argument counts are refused.
    load("00.00.00SET_PATH(a,b)");
    EXPECT_TRUE(runtime->timeline.root()->entries.empty());
    load("00.00.00GO_TO_FRAME(1,2,3)");
    EXPECT_TRUE(runtime->timeline.root()->entries.empty());
}

}  // namespace
