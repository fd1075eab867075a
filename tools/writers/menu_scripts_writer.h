// The demo menu's scripts and the screens they need besides main (menugen, the fuzz seeds): the control types
// (pictures and buttons), the main and subtitles screens' scripts, the subtitles
// screen's layer tree, menu.menu and essential_screens.lua; and the screens a level sends to
// ("hud", "qte_screen", "misc_screen", "system", "death_popup", "summary", "menu_load",
// "audio_compressor"), which, like "subtitles", say every call they get under the print tag
// "menu_calls" (menu_calls.lua: "menu call: <screen> <name> <arguments>"). The "system" screen
// also shows the information notices it is sent ("ShowInfo", "ChangeInfo", "HideInfo") on a plate.
#pragma once

#include <cstdint>
#include <filesystem>

// Where the "system" screen's notices plate lies on the 1280 x 720 menu, and its colour (0xRRGGBB).
struct SystemScreenLayout {
    static constexpr int kPlateX = 440, kPlateY = 40, kPlateWidth = 400, kPlateHeight = 80;
    static constexpr uint32_t kPlateColour = 0x00A09A;
};

// Writes them below the data folder; false when a file cannot be written.
bool writeMenuScripts(const std::filesystem::path& data);
