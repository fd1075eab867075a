// What the program's test knows of data/front_end.input, the recorded input that walks the front
// end from the splash to "Quit" on the menu path (show_menu = true). Lines are main-loop steps of
// 1/30 s; the waits hold the lines after them until the screen shows or the module runs, and each
// stage is written as a shot beside the program (kShots). The story, on the keyboard:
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

namespace front_end_input {

// The stages the file writes as shots ("shot <file>" lines), in the order taken.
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

}  // namespace front_end_input
