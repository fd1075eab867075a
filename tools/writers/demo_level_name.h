// The demo level's one name: the configuration's level_path, the main screen's "LoadLevel"
// argument and the campaign's entry in t_menu/select_level.lua (a level finished under any other
// name is not recorded in the profile).
#pragma once

namespace ozra_writers {

inline constexpr const char* kDemoLevelName = "data/levels/level01";

}  // namespace ozra_writers
