// The demo crate's animation list, written beside its model under a data folder:
// data/models/crate.3dnss. The object scripts (data/assets/{data.ai, fsm.lua, global.ai, misc.lua},
// data/ai/crate.ai, data/assets/__reactions/basic.ai, data/assets/lamp/lamps/lamp.ai) are written
// by hand. False after a message when a file is not written.
#pragma once

#include <filesystem>

bool writeObjectScripts(const std::filesystem::path& data);

// The crate's animation list, as written beside the demo crate; the crate type of the assets
// folder carries the same (crate_type.h).
const char* crateAnimationList();
