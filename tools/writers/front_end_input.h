// The recorded input that walks the front end from the splash to "Quit" on the menu path
// (show_menu = true; menugen writes it as data/front_end.input, and the program's test plays the
// same text). Lines are main-loop steps of 1/30 s; the waits hold the lines after them until the
// screen shows or the module runs, and each stage is written as a shot beside the program
// (kShots). The story, on the keyboard:
// - the splash plays the intro movie with its subtitle; once the menu has loaded, Enter signs in
//   and the main screen shows, its plates popping in with the menu's music;
// - Enter on "Play": the loading screen's dots while the level loads, "Press Enter" once it has,
//   Enter starts the level with its HUD;
// - Esc pauses: the in-game menu over the level; Enter on "Resume";
// - Esc again, Down twice and Enter on "Menu": the menu's screens come back and the main screen
//   shows again;
// - Enter on "Play" again: the level loads and starts as before, without the menu's pointer; Esc,
//   Down twice and Enter on "Menu" go back to the main screen;
// - Down and Enter on "Quit" end the program with status 0.
#pragma once

#include <string>
#include <vector>

namespace ozra_writers::front_end {

// The stages written as shots, in the order taken.
struct Shot {
    const char* file;
    const char* stage;
};
inline constexpr Shot kShots[] = {
    {"front_end_splash.png", "the splash's intro movie"},
    {"front_end_main.png", "the main screen's plates popped in"},
    {"front_end_loading.png", "the loading screen's dots and Press Enter"},
    {"front_end_level.png", "the level with its HUD"},
    {"front_end_pause.png", "the in-game menu over the level"},
    {"front_end_main_again.png", "the main screen after the level"},
    {"front_end_level_again.png", "the level played again from the main screen"},
};

// Steps the level plays before its shot and before the second pause.
inline constexpr int kLevelSteps = 60;
inline constexpr int kResumedSteps = 30;

// The file's text: each entry of the story a line, "-" lines between (a key on one line is let go
// on the next); comments say the stages.
inline std::string recordedInput()
{
    std::vector<std::string> lines;
    const auto idle = [&lines](int steps) {
        for (int i = 0; i < steps; ++i) lines.push_back("-");
    };
    const auto press = [&lines](const std::string& key) {
        lines.push_back(key);
        lines.push_back("-");
    };
    const auto shot = [&lines](int index) { lines.push_back(std::string("shot ") + kShots[index].file); };
    lines.push_back("# The front end from the splash to Quit (front_end_input.h).");
    lines.push_back("wait module MenuModul");
    idle(8);
    shot(0);
    lines.push_back("wait shown splash/T_TEXT press enter");
    press("enter");
    lines.push_back("wait shown main");
    idle(20);
    shot(1);
    press("enter  # Play");
    lines.push_back("wait shown loading_screen/T_TEXT press enter");
    idle(10);
    shot(2);
    press("enter  # StartGame");
    lines.push_back("wait module TharrowLevelModule");
    idle(kLevelSteps);
    shot(3);
    press("esc  # pause");
    lines.push_back("wait shown in_game_menu");
    idle(10);
    shot(4);
    press("enter  # Resume");
    lines.push_back("wait module TharrowLevelModule");
    idle(kResumedSteps);
    press("esc  # pause");
    lines.push_back("wait shown in_game_menu");
    idle(5);
    press("down");
    press("down");
    press("enter  # Menu");
    lines.push_back("wait shown main");
    idle(20);
    shot(5);
    press("enter  # Play again");
    lines.push_back("wait shown loading_screen/T_TEXT press enter");
    idle(10);
    press("enter  # StartGame");
    lines.push_back("wait module TharrowLevelModule");
    idle(kLevelSteps);
    shot(6);
    press("esc  # pause");
    lines.push_back("wait shown in_game_menu");
    idle(5);
    press("down");
    press("down");
    press("enter  # Menu");
    lines.push_back("wait shown main");
    idle(20);
    press("down");
    press("enter  # Quit");
    idle(30);
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

}  // namespace ozra_writers::front_end
