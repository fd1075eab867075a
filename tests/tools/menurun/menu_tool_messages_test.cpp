// The menu's authoring tools on damaged menu data: each says in one line on standard error
// the file and what the menu leaves out (the game itself stays silent there), and menurun's
// --tag turns on a print tag of the menu's own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/file_fixtures.h"
#include "tests/support/game_folder.h"
#include "tools/writers/layer_tree_writer.h"

namespace {

struct ToolRun {
    int code;
    std::string out, err;
};

std::string readText(const std::string& path)
{
    std::stringstream text;
    text << std::ifstream(path).rdbuf();
    return text.str();
}

// Runs a tool of the build (its path under the build folder) in folder with the arguments.
ToolRun runTool(const std::string& folder, const std::string& tool, const std::string& arguments,
                const ozra_test::TempFolder& output)
{
    const std::string out = output.file("out.txt"), err = output.file("err.txt");
    const std::string command = "cd '" + folder + "' && env -u LC_ALL -u LC_MESSAGES LANG=en_US.UTF-8 '" +
                                std::string(OZRA_BUILD_DIR) + "/" + tool + "' " + arguments + " > '" +
                                out + "' 2> '" + err + "'";
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readText(out), readText(err)};
}

void write(const std::string& path, const std::string& text)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ozra_test::writeBytes(path, ozra_test::Bytes(text.begin(), text.end()));
}

}  // namespace

TEST(MenuToolMessages, EachToolNamesTheFileAndWhatTheMenuLeavesOut)
{
    ozra_test::TempFolder data, output;
    const std::string cutTree = Ozra::LayerTreeWriter(100, 100)
                                    .layer("kept", "k.png", 0, 0, 1, 1)
                                    .group("open")
                                    .layer("inside", "i.png", 0, 0, 1, 1)
                                    .text();
    write(data.file("cut/layers_AMMO.txt"), cutTree);
    write(data.file("quote/data/localisation/translation.csv"), "\"ID\",\"English\"\n\"k\",\"v\n");
    // menurun reads the menu under data/ of a game folder: one of the test's own, linked to the
    // build's everywhere else.
    write(data.file("game/data/t_test/main/layers_AMMO.txt"),
          Ozra::LayerTreeWriter(1280, 720).layer("gone", "missing.png", 0, 0, 100, 100).text());
    ozra_test::mirrorGameFolder(OZRA_GAME_DIR, data.file("game"));
    std::filesystem::create_directories(data.file("empty"));

    const struct {
        const char* name;
        std::string folder, tool, arguments;
        std::string said;
    } cases[] = {
        {"layer tree cut in a group", data.path(), "tools/layertree", "cut",
         "cut/layers_AMMO.txt:3: the group is not closed before the file ends; it and the lines after it are left out\n"},
        {"open quote in translation.csv", data.file("quote"), "tools/menutext/menutext", "loc data/localisation",
         "data/localisation/translation.csv: 1 of 2 lines end inside a quoted cell (a quote is not closed); those cells "
         "are left out\n"},
        {"no localisation folder", data.file("empty"), "tools/menutext/menutext", "loc data/localisation",
         "data/localisation: no localisation folder (or an empty one); the menu has no texts, styles or fonts\n"},
        {"missing menu image", data.file("game"), "tools/menurun/menurun",
         "data/t_test main --png '" + output.file("f.png") + "' 64 36",
         "data/t_test/main/missing.png: the menu image did not load (missing or damaged); nothing is drawn in its place\n"},
    };
    for (const auto& c : cases) {
        const ToolRun r = runTool(c.folder, c.tool, c.arguments, output);
        EXPECT_EQ(r.code, 0) << c.name << "\n" << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << c.name << "\n" << r.err;
        EXPECT_EQ(r.err.find(c.said), r.err.rfind(c.said)) << c.name << ": said once\n" << r.err;
    }
}

// --tag turns a print tag on for the menu: a script calling a function with wrong arguments
// is said under "menu_lua", and only with the tag.
TEST(MenuToolMessages, MenurunTagTurnsOnAPrintTag)
{
    ozra_test::TempFolder data, output;
    write(data.file("data/t_test/main/layers_AMMO.txt"),
          Ozra::LayerTreeWriter(1280, 720).layer("back", "back.png", 0, 0, 100, 100).text());
    write(data.file("data/t_test/main.lua"), "main = {}\nfunction main:OnCreate() _cpp_GetChildByName(1, 2) end\n");
    write(data.file("data/t_test/menu.menu"), "MENU_INIT_DATA = { activeScreen = 'main' }\n");
    write(output.file("input.txt"), "-\n");
    ozra_test::mirrorGameFolder(OZRA_GAME_DIR, data.path());
    const std::string arguments = "data/t_test --steps 1 --input '" + output.file("input.txt") + "'";
    const ToolRun plain = runTool(data.path(), "tools/menurun/menurun", arguments, output);
    ASSERT_EQ(plain.code, 0) << plain.err;
    EXPECT_EQ(plain.out.find("wrong arguments for _cpp_GetChildByName"), std::string::npos) << plain.out;
    const ToolRun tagged = runTool(data.path(), "tools/menurun/menurun", arguments + " --tag menu_lua", output);
    ASSERT_EQ(tagged.code, 0) << tagged.err;
    EXPECT_NE(tagged.out.find("data/t_test/main.lua:2: wrong arguments for _cpp_GetChildByName (T,S)\n"), std::string::npos)
        << tagged.out;
    EXPECT_EQ(runTool(data.path(), "tools/menurun/menurun", arguments + " --tag", output).code, 2);
}
