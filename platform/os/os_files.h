// Operating-system files and folders. Paths are UTF-8 and may use '\' or '/';
// a path that does not exist as written is looked up one component at a time,
// ignoring case, as the engine's data is named for a case-blind file system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plat::os {

using FileHandle = int;
constexpr FileHandle kInvalidFile = -1;

enum class OpenDisposition {
    OpenExisting,  // fails when missing
    OpenAlways,    // opens, or creates when missing; keeps the contents
    CreateAlways,  // creates, or truncates when present
};

struct PathInfo;

// Opens a file for reading, or for reading and writing. A folder is refused. opened, when
// given, receives what the open's own check of the file found (its size and write time then).
FileHandle openFile(const char* path, bool write, OpenDisposition disposition, PathInfo* opened = nullptr);
void closeFile(FileHandle file);
// Bytes transferred, -1 on failure. One transfer (repeated only when interrupted).
int64_t readFile(FileHandle file, void* buffer, std::size_t count);
int64_t writeFile(FileHandle file, const void* buffer, std::size_t count);
// Reads at an offset without using or moving the file's position; -1 on failure.
int64_t readFileAt(FileHandle file, void* buffer, std::size_t count, uint64_t offset);
// One read at an offset that fills first, then second; bytes read in all, -1 on failure.
int64_t readFileAtSplit(FileHandle file, void* first, std::size_t firstCount, void* second, std::size_t secondCount,
                        uint64_t offset);
// Sets the position from the start of the file.
bool seekFile(FileHandle file, uint64_t position);
bool fileSize(FileHandle file, uint64_t* size);
// Last write time in seconds since 1 January 1601 (the Windows file-time base); 0 on failure.
int64_t fileWriteTime(FileHandle file);

struct FolderEntry {
    bool isFolder = false;
    std::string name;
};
// Appends every entry of a folder ("." and ".." included) in the system's order. A folder
// listed before and unchanged since is answered from that listing.
bool listFolder(const char* path, std::vector<FolderEntry>& entries);

struct PathInfo {
    bool isFolder = false;
    uint64_t size = 0;
    int64_t writeTime = 0;  // seconds since 1 January 1601
};
// False when nothing exists at path.
bool pathInfo(const char* path, PathInfo* info);

// Deletes a file (not a folder).
bool deleteFile(const char* path);
// Renames from onto to in one step: the target is replaced atomically, never lost first.
bool renameFile(const char* from, const char* to);
// Creates one folder; an existing folder counts as success.
bool makeFolder(const char* path);
// Creates a folder and every missing parent.
bool makeFolders(const char* path);

// The base folder of the user's data: $XDG_DATA_HOME when it is an absolute path, else
// $HOME/.local/share, else an empty text (neither is known).
std::string dataHomeFolder();

// The path as it exists on disk: '\' turned into '/', then each missing
// component matched ignoring case (cached). Components that match nothing
// stay as written, so a new file can be created under a resolved folder.
std::string resolvePath(const char* path);
// Forgets cached resolutions (after folders were renamed or deleted).
void clearPathCache();

}  // namespace plat::os
