// Mode-text parsing shared by every file system.
#include "engine/core/files/file.h"

namespace Ozra {

IFile* parseOpenMode(IFileSystem& fileSystem, const std::string& path, const char* mode)
{
    int flags = kFileSeekable;
    // Letters combine in any order, so "rC" gives 0x103; a null or empty mode sets no access bit
    // and ends in null below.
    for (const char* c = mode; c && *c; ++c) {
        switch (*c) {
        case 'r': flags |= kFileRead; break;
        case 'w': flags |= kFileRead | kFileWrite; break;
        case 'C': flags |= kFileCompressed; break;
        default: return nullptr;
        }
    }
    if (!(flags & (kFileRead | kFileWrite))) return nullptr;
    return fileSystem.open(path, flags);
}

}  // namespace Ozra
