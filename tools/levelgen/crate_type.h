// The demo level's crate as an object type of the assets folder, as the map and the construct
// "stack" name it: <data>/assets/crate/ with the model "crate.3dn" (a unit box about its origin,
// the node "crate"), its animation list "crate.3dnss", its material library "crate.3dnmat" with
// the texture "crate.png" (the demo crate's checker), its physics "crate.bullet" (a box of mass 5
// driving "crate"); the AI class "Crate" of the map's AI group "crates", "crates/crate.ai", is
// written by hand under data/assets/crate.
// The skin file "crate.skin" is read from the bundled archive only: its source is checked in
// under data/scripts/assets/crate/. False after a message when a file is not written.
#pragma once

#include <filesystem>

bool writeCrateType(const std::filesystem::path& data);
