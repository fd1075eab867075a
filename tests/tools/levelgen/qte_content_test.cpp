// The quick-time content as the game folder holds it: the scripted crate's class listens for the up
// key on the level's "QteReady", jumps at its first press and starts its tapping game once, and says
// the game's result; the recorded input of the quick-time route waits for each event's element and
// presses its keys in the story's order.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/input/recorded_input.h"
#include "tests/support/file_fixtures.h"
#include "tests/tools/levelgen/said_calls_lua.h"

namespace {

using ozra_test::readText;

namespace fs = std::filesystem;

const fs::path kGame = OZRA_GAME_DIR;

// The engine's functions the crate calls, each call written to the list "calls" with its arguments
// (the object as its name); then the crate made and initialised as the engine does.
const std::string kStubs = std::string(kSaidCallsLua) + R"(
for _, name in ipairs({ "RegisterInput", "StartTappingQTE", "SetObjInteractivity", "AcceptHit" }) do
  _G[name] = said(name)
end
function ReciveCollisionMessages() end
function PlaySoundEx() end
crate = Crate:Create("scripted_crate")
crate:Init()
)";

TEST(QteContent, TheCrateJumpsOnTheUpKeyAndStartsItsTappingGameOnce)
{
    std::unique_ptr<lua_State, void (*)(lua_State*)> state(luaL_newstate(), lua_close);
    lua_State* L = state.get();
    luaL_openlibs(L);
    for (const char* file : {"assets/data.ai", "assets/fsm.lua", "assets/global.ai", "assets/misc.lua", "ai/crate.ai"})
        ASSERT_EQ(luaL_dofile(L, (kGame / "data" / file).string().c_str()), LUA_OK) << lua_tostring(L, -1);
    ASSERT_EQ(luaL_dostring(L, kStubs.c_str()), LUA_OK) << lua_tostring(L, -1);
    // The level's messages in turn: what the crate calls and says at each.
    const struct {
        const char* message;
        std::vector<std::string> calls;
        const char* says;
    } steps[] = {
        {"{ type = 'QteReady' }", {"RegisterInput scripted_crate 1"}, "crate scripted_crate listens for key 1\n"},
        {"{ type = 'OnInput', Key = 1 }",
         {"SetObjInteractivity scripted_crate 0", "AcceptHit scripted_crate crate",
          "StartTappingQTE scripted_crate 4 3 0.15 0.05 0.5 100 BONUS_TAP ico_tap"},
         "crate scripted_crate OnInput: key 1\n"},
        // Once: a second press says itself and changes nothing.
        {"{ type = 'OnInput', Key = 1 }", {}, "crate scripted_crate OnInput: key 1\n"},
        {"{ type = 'FinishMiniGame', success = true }", {}, "crate scripted_crate FinishMiniGame: success true\n"},
        {"{ type = 'FinishMiniGame', success = false }", {}, "crate scripted_crate FinishMiniGame: success false\n"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.message);
        ASSERT_EQ(luaL_dostring(L, "calls = {}"), LUA_OK);
        testing::internal::CaptureStdout();
        const int status = luaL_dostring(L, (std::string("crate:OnMessage(nil, ") + step.message + ")").c_str());
        const std::string says = testing::internal::GetCapturedStdout();
        ASSERT_EQ(status, LUA_OK) << lua_tostring(L, -1);
        EXPECT_EQ(says, step.says);
        std::vector<std::string> calls;
        lua_getglobal(L, "calls");
        for (int i = 1; i <= int(lua_rawlen(L, -1)); ++i) {
            lua_rawgeti(L, -1, i);
            calls.emplace_back(lua_tostring(L, -1));
            lua_pop(L, 1);
        }
        lua_settop(L, 0);
        EXPECT_EQ(calls, step.calls);
    }
}

TEST(QteContent, TheQuickTimeInputWaitsForEachEventAndPressesItsKeys)
{
    const std::string file = readText(kGame / "data/levels/level01/quick_time.input");
    Ozra::RecordedInput input;
    testing::internal::CaptureStderr();
    input.parse(file, "quick_time.input");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // The story: each wait and each key, in order, with the lines from the wait to it.
    std::vector<std::string> story;
    int sinceWait = 0;
    for (int s = 0; s < input.stepCount(); ++s) {
        const Ozra::RecordedStep& step = input.step(s);
        ++sinceWait;
        if (step.wait == Ozra::RecordedStep::Wait::kShown) {
            story.push_back("wait " + step.waitFor);
            sinceWait = 0;
        }
        for (const std::string& shot : step.shots) story.push_back("shot " + shot + " +" + std::to_string(sinceWait));
        for (int key : step.keys)
            story.push_back((key == Ozra::recordedKeyCode("enter") ? std::string("enter") : std::string(1, char(key))) + " +" +
                            std::to_string(sinceWait));
    }
    const std::vector<std::string> expected = {
        "wait qte_screen/T_PICTURE right", "D +20",
        "wait qte_screen/T_PICTURE asura", "W +28",
        "wait qte_screen/T_PICTURE down", "A +5", "S +12",
        "wait path_chooser", "A +5",
        "wait hud/T_PICTURE hint_b", "enter +5",
        "wait qte_screen/T_PICTURE up", "W +5",
        "wait qte_screen/T_PICTURE tapping", "D +5", "D +7", "D +9", "D +11", "D +13", "D +15", "D +17", "D +19",
    };
    EXPECT_EQ(story, expected);
}

}  // namespace
