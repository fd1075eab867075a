// Small system queries: the user-interface language as a bit, the "Saves"
// folder in the working folder, and whether a file opens through the engine
// file system.
#pragma once

#include <cstdint>

namespace Ozra {

// The system's user-interface language as one bit (0 for languages the game does not know).
uint32_t uiLanguageBit();
// The bit of a Windows language identifier (1041 -> 1, 1033 -> 2, ..., 10 -> 32, any other -> 0).
uint32_t uiLanguageBitForId(uint32_t languageId);

// 0 when "Saves" opens (a folder or a plain file), 1 when it is missing, 4 on any other failure.
int probeSavesFolder();
// Deletes a plain file named "Saves", then creates the folder "Saves".
// 2 when the file may not be deleted or the folder's path is missing, else 0.
int createSavesFolder();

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
