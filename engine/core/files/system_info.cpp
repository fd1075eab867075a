#include "engine/core/files/system_info.h"

#include "engine/core/files/file.h"

#include <atomic>
#include <cerrno>
#include <system_error>

#include "platform/os/folder.h"
#include "platform/os/os.h"
#include "platform/os/os_files.h"

namespace Ozra {

namespace {

const char kSavesFolder[] = "Saves";

// Opens through the engine file system and deletes the file object (not the file).
bool openThroughFileSystem(const char* path, uint32_t openFlags)
{
    IFile* file = globalFileSystem().open(path, openFlags);
    delete file;
    return file != nullptr;
}

std::atomic<FileOpenProbe> g_fileOpenProbe{&openThroughFileSystem};

}  // namespace

uint32_t uiLanguageBitForId(uint32_t languageId)
{
    static const struct {
        uint32_t id;
        uint32_t bit;
    } table[] = {
        {1041, 1}, {1033, 2}, {1036, 4}, {1031, 8}, {1040, 16}, {10, 32}, {1028, 64}, {2052, 64}, {1043, 128}, {1045, 256},
    };
    for (const auto& e : table) {
        if (e.id == languageId) return e.bit;
    }
    return 0;
}

uint32_t uiLanguageBit() { return uiLanguageBitForId(plat::os::uiLanguageId()); }

std::string userDataFolder()
{
    const std::string home = plat::os::dataHomeFolder();
    if (home.empty()) return kSavesFolder;
    return home + (home.back() == '/' ? "" : "/") + "Morvane/Tharrow The Video Game";
}

int probeSavesFolder()
{
    switch (plat::os::probePath(kSavesFolder)) {
        case plat::os::PathError::None: return 0;
        case plat::os::PathError::FileNotFound:
        case plat::os::PathError::PathNotFound: return 1;
        default: return 4;
    }
}

int createSavesFolder(std::string* reason)
{
    // A file of the user's in its place is never deleted to make room; a folder that is there
    // already (or was made meanwhile) is not an error.
    if (plat::os::createFolder(kSavesFolder) == plat::os::PathError::None) return 0;
    const int error = errno;
    if (plat::os::isFolder(kSavesFolder)) return 0;
    if (reason) *reason = std::error_code(error, std::generic_category()).message();
    return 2;
}

void setFileOpenProbe(FileOpenProbe probe) { g_fileOpenProbe = probe ? probe : &openThroughFileSystem; }

bool fileExists(const char* path)
{
    FileOpenProbe probe = g_fileOpenProbe;
    return probe && path && probe(path, kFileExistsOpenFlags);
}

}  // namespace Ozra
