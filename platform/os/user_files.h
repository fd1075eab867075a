// File calls for the files the program keeps in the user's data folder (the save and its
// backups). Paths are taken exactly as given (no case-blind lookup: these are files the program
// names itself), and every call answers 0 or the system's error number, so a caller can say
// which step failed and why.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/os/os_files.h"

namespace plat::os {

// Makes the folder and each missing parent, private to the user (mode 0700); 0 when the path
// is a folder afterwards (ENOTDIR when something else stands there).
int makePrivateFolders(const std::string& path);
// Creates or truncates a file for writing, private to the user when made (mode 0600).
int createPrivateFile(const std::string& path, FileHandle* file);
// Writes every byte, over short writes and interruptions.
int writeWhole(FileHandle file, const void* bytes, std::size_t count);
// Flushes the file's data to the disk.
int syncFile(FileHandle file);
// Closes the file; a failure to close is reported (the handle is gone either way).
int closeChecked(FileHandle file);
// Flushes a folder's entries (a rename in it) to the disk.
int syncFolder(const std::string& path);
// A second name for an existing file (a hard link); EEXIST when to is taken.
int linkFile(const std::string& from, const std::string& to);
// Copies a file's bytes to a new private file at to, synced (for where links cannot be made).
int copyFileSynced(const std::string& from, const std::string& to);
// Renames from onto to in one step, replacing to.
int renameExact(const std::string& from, const std::string& to);
// Removes a file (not a folder); ENOENT when there was none.
int removeExact(const std::string& path);

struct ExactInfo {
    bool regular = false;  // a plain file (after links)
    bool folder = false;
    uint64_t size = 0;
};
// What stands at the path, links followed; ENOENT (or ENOTDIR) when nothing does.
int statExact(const std::string& path, ExactInfo* info);
// Whether anything, a dangling link included, stands at the path.
bool existsExact(const std::string& path);
// Opens a file for reading.
int openForReading(const std::string& path, FileHandle* file);
// Reads up to count bytes into buffer until the end of the file; *got receives what was read.
int readUpTo(FileHandle file, void* buffer, std::size_t count, std::size_t* got);

// The system's text for an error number.
std::string errorText(int error);

}  // namespace plat::os
