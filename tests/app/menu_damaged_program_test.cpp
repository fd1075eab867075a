// Hostile menu scripts run through the program and through menurun: a root script that makes
// the global table strict (reads and writes of unknown globals raise) and menu files that never
// end. Each run says one message naming the file, never aborts, and ends as an undamaged one.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/app/bringup/demo_scene_picture.h"
#include "tests/support/file_fixtures.h"
#include "tests/support/game_folder.h"
#include "tools/writers/layer_tree_writer.h"

namespace {

namespace fs = std::filesystem;

const fs::path kGame = OZRA_GAME_DIR;

const char* kStrict = "setmetatable(_G, { __index = function(_, k) error('strict read of ' .. tostring(k)) end,\n"
                      "                   __newindex = function(_, k) error('strict write of ' .. tostring(k)) end })\n";

void writeText(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

size_t count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

struct Case {
    const char* name;
    const char* file;      // under the folder
    std::string text;      // its text; "+" first: added to the game folder's own
    std::string message;   // said once
};

// The program on the demo menu (show_menu), one of its files replaced, walked from the splash to
// the main screen by a recorded input; the run ends with the input.
TEST(MenuDamagedProgram, HostileMenuScriptsAreSaidOnceAndTheMenuRuns)
{
    const Case cases[] = {
        {"strict global table", "data/t_menu/zzz_strict.lua", std::string(kStrict) + "local seen = undefined_global\n",
         "Script data/t_menu/zzz_strict.lua failed: data/t_menu/zzz_strict.lua:1: strict read of undefined_global\n"},
        {"menu.menu that never ends", "data/t_menu/menu.menu", "+while true do end\n",
         "Script data/t_menu/menu.menu failed: data/t_menu/menu.menu:4: ran past 10000000 instructions; a menu file "
         "only sets a table\n"},
        {"essential_screens.lua that never ends", "data/essential_screens.lua", "+while true do end\n",
         "Script data/essential_screens.lua failed: data/essential_screens.lua:4: ran past 10000000 instructions; a "
         "menu file only sets a table\n"},
        {"style that never ends", "data/localisation/styles/menu_big.style", "+while true do end\n",
         "data/localisation/styles/menu_big.style:10: ran past 10000000 instructions; a style file only sets a table\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ozra_test::TempFolder folder;
        // The mirror leaves Lua files out: the menu's folder is the test's own copy.
        fs::create_directories(folder.file("data"));
        fs::copy(kGame / "data/t_menu", folder.file("data/t_menu"), fs::copy_options::recursive);
        const std::string own = c.text[0] == '+' ? ozra_test::readText((kGame / c.file).string()) + c.text.substr(1) : c.text;
        writeText(folder.file(c.file), own);
        ozra_test::mirrorGameFolder(OZRA_GAME_DIR, folder.path());
        writeText(folder.file("input.txt"), "wait shown splash/T_TEXT press enter\nenter\nwait shown main\n-\n");
        std::string output;
        const int status = demo_picture::runProgram(folder.path(), "input = '" + folder.file("input.txt") + "'", output,
                                                    "data/levels/level01", "'default'", true);
        EXPECT_EQ(status, 0) << output;
        EXPECT_EQ(count(output, c.message), 1u) << c.message << "\n--- said:\n" << output;
        EXPECT_EQ(count(output, "Script "), 1u) << output;
        EXPECT_EQ(output.find("PANIC"), std::string::npos) << output;
        EXPECT_EQ(output.find("waited"), std::string::npos) << output;
    }
}

// The screens of the way in with their scripts missing or failing: each is said once on standard
// error, naming the file, and nothing of it on standard output; a splash gives way to the main
// menu, which shows; without a main menu the program ends at once with status 1.
TEST(MenuDamagedProgram, FailingFrontScreenScriptsAreSaidOnceAndTheWayInGoesOn)
{
    struct FrontCase {
        const char* name;
        const char* file;     // under the folder
        const char* text;     // null: the file removed; "+" first: added to the game folder's own
        const char* message;  // said once
        int status;
    };
    const FrontCase cases[] = {
        {"splash.lua missing", "data/t_menu/splash.lua", nullptr,
         "Script data/t_menu/splash.lua failed: no such file\n", 0},
        {"splash.lua with a syntax error", "data/t_menu/splash.lua", "splash = {\nfunction splash:Reset()\n",
         "Script data/t_menu/splash.lua failed: data/t_menu/splash.lua:2: '(' expected near 'splash'\n", 0},
        {"splash's Reset that never ends", "data/t_menu/splash.lua", "+function splash:Reset() while true do end end\n",
         "Script data/t_menu/splash.lua failed: data/t_menu/splash.lua:<last>: ran past 10000000 instructions in "
         "splash__0.Reset\n",
         0},
        {"main.lua missing", "data/t_menu/main.lua", nullptr, "Script data/t_menu/main.lua failed: no such file\n", 1},
        {"main menu's Reset raising", "data/t_menu/main.lua", "+function main:Reset() error('main menu broken') end\n",
         "Script data/t_menu/main.lua failed: data/t_menu/main.lua:<last>: main menu broken\n", 1},
        {"main menu's Reset that never ends", "data/t_menu/main.lua", "+function main:Reset() while true do end end\n",
         "Script data/t_menu/main.lua failed: data/t_menu/main.lua:<last>: ran past 10000000 instructions in "
         "main__0.Reset\n",
         1},
    };
    for (const FrontCase& c : cases) {
        SCOPED_TRACE(c.name);
        ozra_test::TempFolder folder;
        fs::create_directories(folder.file("data"));
        fs::copy(kGame / "data/t_menu", folder.file("data/t_menu"), fs::copy_options::recursive);
        std::string own;
        if (!c.text)
            fs::remove(folder.file(c.file));
        else
            writeText(folder.file(c.file), own = c.text[0] == '+' ? ozra_test::readText((kGame / c.file).string()) + (c.text + 1)
                                                                  : std::string(c.text));
        // "<last>" stands for the number of the file's last line.
        std::string message = c.message;
        if (const size_t at = message.find("<last>"); at != std::string::npos)
            message.replace(at, 6, std::to_string(count(own, "\n")));
        ozra_test::mirrorGameFolder(OZRA_GAME_DIR, folder.path());
        writeText(folder.file("input.txt"), c.status == 0 ? "wait shown main\n-\n" : "-\n");
        std::string output, errors;
        const int status = demo_picture::runProgram(folder.path(), "input = '" + folder.file("input.txt") + "'", output,
                                                    "data/levels/level01", "'default'", true, "dummy", false, &errors);
        EXPECT_EQ(status, c.status) << output << errors;
        EXPECT_EQ(count(errors, message), 1u) << message << "\n--- said:\n" << errors;
        EXPECT_EQ(output.find(message), std::string::npos) << output;
        EXPECT_EQ(count(output + errors, "Script "), 1u) << output << errors;
        EXPECT_EQ((output + errors).find("PANIC"), std::string::npos) << output << errors;
        EXPECT_EQ((output + errors).find("waited"), std::string::npos) << output << errors;
        // The run says its end either way.
        EXPECT_NE(output.find(" levels finished, profile "), std::string::npos) << output;
    }
}

// menurun on a menu of its own with the same scripts.
TEST(MenuDamagedProgram, MenurunSaysHostileMenuScriptsOnceAndRuns)
{
    const Case cases[] = {
        {"strict global table", "data/t_test/zzz_strict.lua", kStrict,
         "Script data/t_test/main.lua failed: data/t_test/zzz_strict.lua:1: strict read of undefined_global\n"},
        {"menu.menu that never ends", "data/t_test/menu.menu",
         "MENU_INIT_DATA = { activeScreen = 'main' }\nwhile true do end\n",
         "Script data/t_test/menu.menu failed: data/t_test/menu.menu:2: ran past 10000000 instructions; a menu file "
         "only sets a table\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ozra_test::TempFolder folder;
        writeText(folder.file("data/t_test/main/layers_AMMO.txt"),
                  Ozra::LayerTreeWriter(1280, 720).layer("back", "back.png", 0, 0, 100, 100).text());
        writeText(folder.file("data/t_test/main.lua"),
                  "main = {}\nfunction main:OnCreate() local seen = undefined_global end\n");
        writeText(folder.file("data/t_test/menu.menu"), "MENU_INIT_DATA = { activeScreen = 'main' }\n");
        writeText(folder.file(c.file), c.text);
        writeText(folder.file("input.txt"), "-\n-\n");
        ozra_test::mirrorGameFolder(OZRA_GAME_DIR, folder.path());
        const ozra_test::FolderRun r = ozra_test::runInFolder(
            folder.path(), "'" + std::string(OZRA_BUILD_DIR) + "/tools/menurun/menurun' data/t_test --steps 2 --input input.txt");
        EXPECT_EQ(r.status, 0) << r.output << r.errors;
        EXPECT_EQ(count(r.errors, c.message), 1u) << c.message << "\n--- said:\n" << r.output << r.errors;
        EXPECT_EQ(count(r.errors, "Script "), 1u) << r.errors;
        EXPECT_EQ((r.output + r.errors).find("PANIC"), std::string::npos) << r.output << r.errors;
    }
}

}  // namespace
