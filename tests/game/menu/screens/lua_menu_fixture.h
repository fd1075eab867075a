// Menus with scripts: a working folder holding data/t_menu with control scripts, root
// scripts and screens (layer trees written by the layer-tree writer), the manager built
// from it, and helpers that run Lua in the menu's state and read what scripts logged.
//
// Every script may call log(...) (defined here): its arguments, joined by " ", become one
// line of the global LOG; logged() returns the lines so far and empties them.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/files/archive_manager.h"
#include "engine/core/scripting/print_tags.h"
#include "game/menu/screens/lua_component.h"
#include "game/menu/screens/menu_lua_vm.h"
#include "game/menu/screens/menu_manager.h"
#include "tests/game/menu/elements/menu_tree_fixture.h"
#include "tests/support/archive_fixtures.h"
#include "tools/writers/layer_tree_writer.h"

namespace menu_test {

constexpr const char* kLogScript = R"(
LOG = {}
function log(...)
  local parts = {}
  for i = 1, select('#', ...) do parts[#parts + 1] = tostring((select(i, ...))) end
  LOG[#LOG + 1] = table.concat(parts, " ")
end
)";

// A button type: takes groups named "T_BUTTON ...", logs its events.
constexpr const char* kButtonScript = R"(
button = {}
function button:Recognize(node) return node.IsGroup and string.find(node.Name, "^T_BUTTON") ~= nil end
function button:OnCreate(node) self.label = node.Name; self.node = node; log("create", node.Name) end
function button:OnPressedDown(v) log("down", self.label, v[1], v[2], v[3]) end
function button:OnPressedUp() log("up", self.label) end
function button:OnAccept(v) log("accept", self.label, v[1]) end
function button:OnBack(v) log("back", self.label, v[1]) end
function button:OnMouseIn() log("in", self.label) end
function button:OnMouseOut() log("out", self.label) end
function button:OnSetFocus(on, p) log("focus", self.label, on, p) end
function button:OnFocusDown(on, p) log("focusdown", self.label, on, p) end
function button:OnFocusUp(on, p) log("focusup", self.label, on, p) end
function button:OnShow(v) log("show", self.label, v) end
)";

class LuaMenuTest : public TreeTest {
protected:
    void SetUp() override
    {
        TreeTest::SetUp();
        Ozra::ArchiveManager::instance().unmountAllForTests();
        work = std::make_unique<ozra_test::WorkingFolder>();
        put("data/t_menu/log.lua", kLogScript);
    }
    void TearDown() override
    {
        menu.reset();
        work.reset();
        Ozra::clearPrintfTagsForTests();
        Ozra::ArchiveManager::instance().unmountAllForTests();
        TreeTest::TearDown();
    }
    void put(const std::string& path, const std::string& text) { work->write(path, text); }
    void put(const std::string& path, const std::vector<uint8_t>& bytes) { work->write(path, bytes); }
    // A screen folder with its layer tree.
    void screenFolder(const std::string& name, const Ozra::LayerTreeWriter& tree)
    {
        put("data/t_menu/" + name + "/layers_AMMO.txt", tree.bytes());
    }
    // Two buttons in a 1280 x 720 screen: play above quit.
    static Ozra::LayerTreeWriter twoButtons()
    {
        Ozra::LayerTreeWriter tree(1280, 720);
        tree.group("T_BUTTON play").layer("plate", "play.png", 490, 300, 300, 80).close();
        tree.group("T_BUTTON quit").layer("plate", "quit.png", 490, 420, 300, 80).close();
        return tree;
    }
    void start(const std::string& activeScreen = "main")
    {
        put("data/t_menu/menu.menu", "MENU_INIT_DATA = { activeScreen = \"" + activeScreen + "\" }\n");
        menu = std::make_unique<MenuManager>(nullptr, nullptr);
        menu->init("data/t_menu/");
        ASSERT_NE(MenuLuaVM::instance(), nullptr);
    }
    lua_State* L() const { return MenuLuaVM::instance()->state(); }
    // Runs code in the menu state; the first result as text ("" without one).
    std::string lua(const std::string& code)
    {
        const int top = lua_gettop(L());
        std::string out;
        if (luaL_loadbuffer(L(), code.data(), code.size(), "=test") != LUA_OK ||
            lua_pcall(L(), 0, 1, 0) != LUA_OK) {
            ADD_FAILURE() << lua_tostring(L(), -1);
        } else if (lua_isboolean(L(), -1)) {
            out = lua_toboolean(L(), -1) ? "true" : "false";
        } else if (!lua_isnil(L(), -1)) {
            out = lua_tostring(L(), -1) ? lua_tostring(L(), -1) : "?";
        }
        lua_settop(L(), top);
        return out;
    }
    std::vector<std::string> logged()
    {
        std::vector<std::string> lines;
        lua_getglobal(L(), "LOG");
        if (lua_istable(L(), -1)) {
            const int n = int(lua_rawlen(L(), -1));
            for (int i = 1; i <= n; ++i) {
                lua_rawgeti(L(), -1, i);
                lines.emplace_back(lua_tostring(L(), -1));
                lua_pop(L(), 1);
            }
        }
        lua_pop(L(), 1);
        lua("LOG = {}");
        return lines;
    }
    T_Menu::LuaComponent* find(const std::string& path) const
    {
        T_Menu::Component* c = menu->findComponent(path);
        return c && c->kind() >= 10 ? static_cast<T_Menu::LuaComponent*>(c) : nullptr;
    }
    // One menu step with these actions (fixed step 1/30 s).
    void step(std::vector<T_Menu::InputAction> actions = {}, float seconds = 1.0f / 30.0f)
    {
        menu->update(actions, seconds, seconds);
    }
    static T_Menu::InputAction action(int kind, float a = 0, float b = 0, float c = 0, float d = 0)
    {
        T_Menu::InputAction x;
        x.kind = kind;
        x.value[0] = a, x.value[1] = b, x.value[2] = c, x.value[3] = d;
        return x;
    }
    // A cursor action of player 0 at the centre of an element's layout rectangle.
    static T_Menu::InputAction pointerAt(const T_Menu::ElemBase& e)
    {
        const MenuRect& r = e.rect();
        return action(T_Menu::InputAction::kPointer, r.x + r.width / 2, r.y + r.height / 2, 0);
    }

    std::unique_ptr<ozra_test::WorkingFolder> work;
    std::unique_ptr<MenuManager> menu;
};

}  // namespace menu_test
