// The demo level has one name in the game folder: the bundled configuration's level_path, the main
// screen's "LoadLevel" argument and the campaign's entry in select_level.lua. A level finished
// under a name the campaign does not list is not recorded in the profile.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <cctype>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/file_fixtures.h"
#include "tools/writers/demo_level_name.h"

namespace {

namespace fs = std::filesystem;
const fs::path kData = fs::path(OZRA_GAME_DIR) / "data";

// The text at the dotted path of globals after running file, or "" when the file fails or the value
// is not a text; keys that are numbers index lists.
std::string luaText(const fs::path& file, const std::vector<std::string>& path)
{
    std::unique_ptr<lua_State, decltype(&lua_close)> state(luaL_newstate(), &lua_close);
    if (luaL_dofile(state.get(), file.c_str()) != LUA_OK) return "";
    lua_getglobal(state.get(), path[0].c_str());
    for (size_t i = 1; i < path.size(); ++i) {
        if (!lua_istable(state.get(), -1)) return "";
        if (std::isdigit(static_cast<unsigned char>(path[i][0])))
            lua_rawgeti(state.get(), -1, std::stoi(path[i]));
        else
            lua_getfield(state.get(), -1, path[i].c_str());
    }
    return lua_type(state.get(), -1) == LUA_TSTRING ? lua_tostring(state.get(), -1) : "";
}

TEST(DemoLevelName, TheConfigurationTheMainScreenAndTheCampaignNameTheSameLevel)
{
    const std::string name = ozra_writers::kDemoLevelName;
    EXPECT_EQ(luaText(kData / "config.lua", {"DATA_SCRIPTTESTER", "level_path"}), name);
    EXPECT_EQ(luaText(kData / "t_menu/select_level.lua", {"select_level", "levels", "1", "name"}), name);
    const std::string main = ozra_test::readText(kData / "t_menu/main.lua");
    std::smatch loaded;
    ASSERT_TRUE(std::regex_search(main, loaded, std::regex("LoadLevel\\(\"([^\"]*)\"")));
    EXPECT_EQ(loaded[1].str(), name);
}

}  // namespace
