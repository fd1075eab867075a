// The demo menu's animation files.
#pragma once

#include <filesystem>

// Writes t_menu/!!!animations/pop.3dn and slide.3dn below the data folder.
bool writeMenuAnimations(const std::filesystem::path& dataFolder);
