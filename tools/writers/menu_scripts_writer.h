// The demo menu's scripts and the screens they need besides main (menugen, the fuzz seeds): the control types
// (pictures and buttons), the main and subtitles screens' scripts, the subtitles
// screen's layer tree, menu.menu and essential_screens.lua.
#pragma once

#include <filesystem>

// Writes them below the data folder; false when a file cannot be written.
bool writeMenuScripts(const std::filesystem::path& data);
