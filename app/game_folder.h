// What the program cannot run without in its working folder (the game folder the
// build assembles), checked before anything starts, and the start-up report on the
// shader database and the fallback material.
#pragma once

namespace Tharrow {

// Checks the working folder for the configuration files "data/quality_settings.lua"
// and "data/config.lua", "shaders.cache" and the folder "Engine/". The first one
// missing is named, with the folder it was looked for in, in one message on standard
// error; false then. So is a "shaders.cache" that is not a shader database.
bool checkGameFolder();

// Once the renderer exists: fetches the fallback material's first program (the shader
// database opens its file on this first request) and prints one line each on whether
// the database opened and whether the fallback material is valid and has its program.
void reportShadersAndFallbackMaterial();

}  // namespace Tharrow
