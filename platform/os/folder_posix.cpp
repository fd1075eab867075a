// POSIX implementation of the folder queries.
#include "platform/os/folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

namespace plat::os {

namespace {

PathError fromErrno(int e)
{
    switch (e) {
        case 0: return PathError::None;
        case ENOENT: return PathError::FileNotFound;
        // A component that the path uses as a folder is not one.
        case ENOTDIR:
        case ENAMETOOLONG: return PathError::PathNotFound;
        case EACCES:
        case EPERM:
        case EISDIR:
        case EROFS:
        case EBUSY: return PathError::AccessDenied;
        case EEXIST: return PathError::AlreadyExists;
        default: return PathError::Other;
    }
}

// A missing parent folder is "path not found", a missing last component "file not found".
PathError missingKind(const char* path)
{
    struct stat st;
    std::string_view p(path);
    size_t slash = p.find_last_of('/');
    // With no slash, or only a leading one as in "/data", the parent is the current folder or the
    // root, so no second stat is made.
    if (slash == std::string_view::npos || slash == 0) return PathError::FileNotFound;
    std::string parent(p.substr(0, slash));
    return stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? PathError::FileNotFound : PathError::PathNotFound;
}

}  // namespace

PathError probePath(const char* path)
{
    struct stat st;
    if (stat(path, &st) == 0) return PathError::None;
    // ENOENT alone does not tell which component is missing, so the parent is checked too.
    if (errno == ENOENT) return missingKind(path);
    return fromErrno(errno);
}

bool isFolder(const char* path)
{
    struct stat st;
    // stat follows links, so a link to a folder counts; a failed stat gives false.
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

PathError createFolder(const char* path)
{
    if (mkdir(path, 0777) == 0) return PathError::None;
    // mkdir gives ENOENT for a missing parent, which fromErrno would turn into FileNotFound.
    if (errno == ENOENT) return PathError::PathNotFound;
    return fromErrno(errno);
}

}  // namespace plat::os
