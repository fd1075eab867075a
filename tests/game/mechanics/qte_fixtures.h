// A fake of the players' quick-time input and a menu whose "qte_screen" logs every call it gets
// ("<function> <arguments>", tables as "{key=value,...}" in key order).
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "game/menu/screens/sub_module_2d.h"
#include "game/player/input_interfaces.h"
#include "game/player/new_input_sub_module.h"
#include "game/scene/level_runtime_links.h"
#include "tests/game/mechanics/game_system_fixtures.h"
#include "tests/game/menu/screens/lua_menu_fixture.h"
#include "tests/support/archive_fixtures.h"
#include "tools/writers/layer_tree_writer.h"

namespace qte_test {

// Two players' directions pressed this step, their controller names and face-button reservations.
struct FakeQteInput : CGInput {
    // Players outside 0 and 1 read as not pressing, so a test can run with three players while
    // this fake holds presses for two. The direction itself is not range-checked.
    bool directionPressed(int direction, int player) override
    {
        return player >= 0 && player < 2 && pressed[size_t(player)].count(direction) != 0;
    }
    bool anyDirectionPressed(int player) override { return player >= 0 && player < 2 && !pressed[size_t(player)].empty(); }
    // Leaves the caller's string untouched for a player outside 0 and 1 or one with an empty name;
    // with the default names, asking for player 1 changes nothing.
    void controllerName(int player, std::string& name) override
    {
        if (player >= 0 && player < 2 && !names[size_t(player)].empty()) name = names[size_t(player)];
    }
    // Keeps the last state per player for checks of the outcome and appends each call in order, so
    // reserving player 0 and then releasing player 1 gives "0+", "1-".
    void setFaceButtonsReserved(int player, bool on) override
    {
        reserved[player] = on;
        reserveCalls.push_back(std::to_string(player) + (on ? "+" : "-"));
    }
    // The player must be 0 or 1, as the index is not checked here. A press stays down over any
    // number of updates until releaseAll, and pressing the same direction twice counts once.
    void press(int player, int direction) { pressed[size_t(player)].insert(direction); }
    void releaseAll() { pressed = {}; }

    std::array<std::set<int>, 2> pressed;
    std::array<std::string, 2> names{"KM", ""};
    std::map<int, bool> reserved;
    std::vector<std::string> reserveCalls;
};

inline constexpr const char* kQteFunctions[] = {
    "ShowQTE",       "SuccessQTE",   "FailQTE",        "HideQTE",  "StartAsura",    "AsuraPath",
    "AsuraPoints",   "AsuraPressed", "WrongKeyPressed", "AsuraFail", "TappingStart", "TappingUpdate",
    "TappingFinish", "ResetControls"};

// The menu with "qte_screen" (and any other logging screens given), the input sub-module with the
// players given, and the level frame time at 1/30 s.
class QteMenuTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Must be read before the next line overwrites the global, or TearDown would put 1/30 back
        // instead of the earlier value.
        savedFrameTime_ = gameFrameTime;
        gameFrameTime = 1.0f / 30.0f;
        NewInputSubModule::instance()->clearPlayers();
    }
    void TearDown() override
    {
        SubModule2d::instance(true);
        NewInputSubModule::instance()->clearPlayers();
        gameFrameTime = savedFrameTime_;
    }

    // Replaces the player count instead of adding to it, so a test may call it again midway; 0
    // leaves no players.
    void setPlayers(int count)
    {
        NewInputSubModule::instance()->clearPlayers();
        for (int i = 0; i < count; ++i) NewInputSubModule::instance()->assignPlayer(0, 0);
    }
    // Loads the menu with "qte_screen" and each extra screen, each logging the named functions.
    void startMenu(const std::vector<std::pair<std::string, std::vector<std::string>>>& extra = {})
    {
        folder.write("data/t_menu/log.lua", std::string(menu_test::kLogScript) + kFlatten);
        folder.write("data/t_menu/menu.menu", "MENU_INIT_DATA = { activeScreen = \"qte_screen\" }\n");
        screen("qte_screen", {std::begin(kQteFunctions), std::end(kQteFunctions)});
        for (const auto& [name, functions] : extra) screen(name, functions);
        SubModule2d::instance()->load();
        // Throws away whatever loading logged, so a test's first log() starts with its own calls.
        log();
    }
    // The lines logged since the last call.
    std::vector<std::string> log() { return game_system_test::takeMenuLog(); }

    ozra_test::WorkingFolder folder;

private:
    // Lua's pairs has no fixed order, so flat sorts keys by their text to make lines comparable: a
    // table of two names gives "{1=KM,2=X360_PAD}". Counting with select('#') keeps nil arguments,
    // which print as "nil".
    static constexpr const char* kFlatten = R"(
function flat(v)
  if type(v) ~= "table" then return tostring(v) end
  local keys = {}
  for k in pairs(v) do keys[#keys + 1] = k end
  table.sort(keys, function(a, b) return tostring(a) < tostring(b) end)
  local parts = {}
  for _, k in ipairs(keys) do parts[#parts + 1] = tostring(k) .. "=" .. flat(v[k]) end
  return "{" .. table.concat(parts, ",") .. "}"
end
function logflat(...)
  local parts = {}
  for i = 1, select('#', ...) do parts[#parts + 1] = flat((select(i, ...))) end
  log(table.concat(parts, " "))
end
)";
    // The name becomes a global Lua table as well as the file and folder name, so it must be a
    // valid Lua identifier.
    void screen(const std::string& name, const std::vector<std::string>& functions)
    {
        std::string script = name + " = {}\nfunction " + name + ":OnCreate()\n";
        // The function name goes in twice, as the call to connect and as the first logged word,
        // which gives lines such as "ResetControls true false".
        for (const std::string& f : functions)
            script += "  _cpp_Connect(self, TMENU, '" + f + "', function(self, ...) logflat('" + f + "', ...) end)\n";
        folder.write("data/t_menu/" + name + ".lua", script + "end\n");
        const Ozra::LayerTreeWriter tree(1280, 720);
        folder.write("data/t_menu/" + name + "/layers_AMMO.txt", tree.bytes());
    }

    float savedFrameTime_ = 0;
};

}  // namespace qte_test
