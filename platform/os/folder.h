// Folder queries and changes the engine makes by path, with the failure kinds
// its callers tell apart.
#pragma once

namespace plat::os {

enum class PathError { None, FileNotFound, PathNotFound, AccessDenied, AlreadyExists, Other };

// Opens the path without access and closes it again; succeeds for a folder
// and for a plain file alike.
PathError probePath(const char* path);
// True when the path names a folder.
bool isFolder(const char* path);
// Creates one folder; its parent must exist.
PathError createFolder(const char* path);

}  // namespace plat::os
