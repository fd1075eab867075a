// The demo's lists that the player profile starts from (menugen, the profile's fuzz target and
// benchmark): t_menu/select_level.lua with the demo level, and t_menu/gorrick.lua with two
// challenge categories.
#pragma once

#include <filesystem>

// Writes both below the data folder; false when a file cannot be written.
bool writeProfileLists(const std::filesystem::path& data, const char* tool);
