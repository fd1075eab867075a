// The demo's object scripts, written under a data folder: data/assets/{data.ai, fsm.lua,
// global.ai, misc.lua}, the crate's AI class data/ai/crate.ai and its animation list
// data/models/crate.3dnss, the reaction object's class data/assets/__reactions/basic.ai and the
// lamp's class data/assets/lamp/lamps/lamp.ai (the map's lamp: group "lamps", script "lamp").
// False after a message when a file is not written.
#pragma once

#include <filesystem>

bool writeObjectScripts(const std::filesystem::path& data);

// The crate's AI class "Crate" and its animation list, as written beside the demo crate; the
// crate type of the assets folder carries the same (crate_type.h).
const char* crateClassScript();
const char* crateAnimationList();
