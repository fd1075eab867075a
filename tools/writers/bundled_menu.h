// The demo menu as the tests, fuzz targets and benchmarks make it in a folder of their own: its text
// files from the repository's data folder (t_menu whole, with the profile's lists, and
// essential_screens.lua) and the pictures the build draws for them (menu_pictures_writer.h).
#pragma once

#include <filesystem>

namespace ozra_writers {

// Copies the text files from sourceData (the repository's data folder) into data, over an earlier
// copy, and draws the pictures there. False when a file cannot be copied (said on standard error
// after "<tool>: ") or a picture cannot be written (said by the pictures' writer).
bool writeBundledMenu(const std::filesystem::path& sourceData, const std::filesystem::path& data, const char* tool);

}  // namespace ozra_writers
