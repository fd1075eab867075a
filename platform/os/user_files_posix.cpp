// POSIX implementation of the user-data file calls.
#include "platform/os/user_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace plat::os {

namespace {

// Returns the descriptor, or -1 with errno set for the caller; only EINTR is tried again.
int openRetrying(const char* path, int flags, mode_t mode)
{
    int fd;
    do {
        fd = ::open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

int folderOrError(const std::string& path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return errno;
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

}  // namespace

int makePrivateFolders(const std::string& path)
{
    if (path.empty()) return ENOENT;
    if (folderOrError(path) == 0) return 0;
    // Each prefix that ends a component is made in turn, doubled and trailing slashes skipped:
    // "/a//b/" tries "/a" and then "/a//b".
    for (std::size_t i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/') continue;
        if (path[i - 1] == '/') continue;
        const std::string prefix = path.substr(0, i);
        // EEXIST may mean a file stands there; the final folderOrError settles that for the whole
        // path.
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    }
    return folderOrError(path);
}

int createPrivateFile(const std::string& path, FileHandle* file)
{
    // The mode counts only when the file is made; an existing one is emptied and keeps its
    // permissions.
    const int fd = openRetrying(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return errno;
    *file = fd;
    return 0;
}

int writeWhole(FileHandle file, const void* bytes, std::size_t count)
{
    const char* at = static_cast<const char*>(bytes);
    while (count > 0) {
        const ssize_t n = ::write(file, at, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // Nothing written and no error: the disk takes no more.
        if (n == 0) return ENOSPC;
        // A short write moves on by what was taken: 6 of 10 bytes leaves 4 for the next round.
        at += n;
        count -= std::size_t(n);
    }
    return 0;
}

int syncFile(FileHandle file) { return ::fsync(file) == 0 ? 0 : errno; }

int closeChecked(FileHandle file)
{
    // The descriptor is released even when close reports an error: it is never closed twice.
    return ::close(file) == 0 ? 0 : errno;
}

int syncFolder(const std::string& path)
{
    const int fd = openRetrying(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) return errno;
    int error = ::fsync(fd) == 0 ? 0 : errno;
    // Some file systems cannot sync a folder; what they hold is as durable as they make it.
    if (error == EINVAL) error = 0;
    ::close(fd);
    return error;
}

int linkFile(const std::string& from, const std::string& to)
{
    return ::link(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int copyFileSynced(const std::string& from, const std::string& to)
{
    const int in = openRetrying(from.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (in < 0) return errno;
    // O_EXCL makes a taken name fail with EEXIST; this returns before the unlink below, so the
    // standing file is left alone.
    const int out = openRetrying(to.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (out < 0) {
        // Saved first because close may overwrite errno.
        const int error = errno;
        ::close(in);
        return error;
    }
    int error = 0;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error = errno;
        if (n <= 0) break;
        if ((error = writeWhole(out, buffer, std::size_t(n))) != 0) break;
    }
    if (error == 0) error = syncFile(out);
    // The file is closed whatever happened before, but the first error is the one reported.
    const int closed = closeChecked(out);
    if (error == 0) error = closed;
    ::close(in);
    // A failed copy is removed rather than left half written. After a success the new folder entry
    // is not yet synced; syncFolder does that.
    if (error != 0) ::unlink(to.c_str());
    return error;
}

int renameExact(const std::string& from, const std::string& to)
{
    // rename is atomic within one file system; across two it fails with EXDEV.
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int removeExact(const std::string& path) { return ::unlink(path.c_str()) == 0 ? 0 : errno; }

int statExact(const std::string& path, ExactInfo* info)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return errno;
    info->regular = S_ISREG(st.st_mode);
    info->folder = S_ISDIR(st.st_mode);
    info->size = uint64_t(st.st_size);
    return 0;
}

bool existsExact(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

int openForReading(const std::string& path, FileHandle* file)
{
    // O_NONBLOCK keeps the open from hanging on a named pipe with no writer; regular files read as
    // usual.
    const int fd = openRetrying(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK, 0);
    if (fd < 0) return errno;
    *file = fd;
    return 0;
}

int readUpTo(FileHandle file, void* buffer, std::size_t count, std::size_t* got)
{
    char* at = static_cast<char*>(buffer);
    *got = 0;
    // Loops over short reads, so 0 with *got below count means the end was reached: 100 asked of a
    // 60-byte file gives 60. After an error *got still holds what was read before it.
    while (*got < count) {
        const ssize_t n = ::read(file, at + *got, count - *got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) break;
        *got += std::size_t(n);
    }
    return 0;
}

std::string errorText(int error) { return std::strerror(error); }

}  // namespace plat::os
