// The pictures of the demo menu's front end (menugen, the tests), where the screens' layer trees
// under data/t_menu place them: the "background"'s backdrop and the panel and button plate of the
// popups "in_game_menu", "death_popup" and "summary". The screens themselves are files in data/t_menu:
// the text control ("T_TEXT"), the "splash" (the intro movie with its subtitles under the title,
// "Loading" until "LoadingFinished", then "Press Enter"; an accept signs the profile in
// ("ProfileLogin") and "LoggedOn" shows "main"), the "background", the "loading_screen" (dots taking
// turns; "LevelLoaded" shows "Press Enter" and an accept calls "ControllersSet" and "StartGame"(true)),
// the "in_game_menu" (Resume, Restart, Menu: "ChooseOption"), the "death_popup" (Checkpoint, Restart,
// Menu: "ChooseOptionAfterDeath"), the "summary" (Continue back to "main") and the "menu_load".
#pragma once

#include <cstdint>
#include <filesystem>

// The colours (0xRRGGBB) of the front end's pieces, which the screens' layer trees place: the
// popups' panel and their buttons' plates; and the plates' pictures' size.
struct FrontEndLayout {
    static constexpr uint32_t kPanelColour = 0x202830;
    static constexpr int kButtonWidth = 300, kButtonHeight = 70;
    static constexpr uint32_t kButtonTop = 0x4f6f9f, kButtonBottom = 0x3f5f8f;
};

// Writes the pictures below the menu folder (data/t_menu); false when a file cannot be written.
bool writeFrontEndPictures(const std::filesystem::path& menu);
