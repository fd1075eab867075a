// Small system queries: the user-interface language as a bit, the user's data
// folder, the "Saves" folder in the working folder, and whether a file opens
// through the engine file system.
#pragma once

#include <cstdint>
#include <string>

namespace Ozra {

// The system's user-interface language as one bit (0 for languages the game does not know).
uint32_t uiLanguageBit();
// The bit of a Windows language identifier (1041 -> 1, 1033 -> 2, ..., 10 -> 32, any other -> 0).
uint32_t uiLanguageBitForId(uint32_t languageId);

// The folder of the game's user data (the save, the user's copy of the quality settings):
// "Morvane/Tharrow The Video Game" under plat::os::dataHomeFolder(), or "Saves" in the working
// folder when there is no data home.
std::string userDataFolder();

// 0 when "Saves" opens (a folder or a plain file), 1 when it is missing, 4 on any other failure.
int probeSavesFolder();
// Creates the folder "Saves" when nothing is there; whatever stands there is left as it is.
// 0 when "Saves" is a folder afterwards; 2 when a file stands in its place or its path is
// missing (and on any other failure to create it); reason, when given, then holds the system's
// reason.
int createSavesFolder(std::string* reason = nullptr);

// How fileExists opens a path: open it with the given flags, close it again
// and say whether it opened. The default goes through globalFileSystem; tests
// may set another (null restores the default).
using FileOpenProbe = bool (*)(const char* path, uint32_t openFlags);
void setFileOpenProbe(FileOpenProbe probe);

// The open flags fileExists asks for: reading.
constexpr uint32_t kFileExistsOpenFlags = 2;
// True when the path opens for reading through the engine file system.
bool fileExists(const char* path);

}  // namespace Ozra
