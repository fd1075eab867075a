// POSIX files and folders, with the case-blind path lookup the engine's data expects.
#include "platform/os/os_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace plat::os {

namespace {

// Seconds between 1 January 1601 and 1 January 1970.
constexpr int64_t kEpochDifference = 11644473600LL;

bool exists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

std::string join(const std::string& folder, const std::string& name)
{
    if (folder.empty()) return name;
    if (folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

std::string lowerAscii(const char* text)
{
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

// One listing of a folder: its entries in the system's order (name and type), the first entry
// (in that order) of each name folded to lower case, and the folder's identity and change time
// that it is valid for.
struct FolderListing {
    dev_t device = 0;
    ino_t inode = 0;
    timespec changed{};
    std::vector<std::pair<std::string, unsigned char>> entries;
    std::unordered_map<std::string, std::string> byLowerName;
};

// Listings by folder path; guarded by g_listingMutex. A kept listing is never changed: a new
// one replaces it, so a reader holds its own reference.
std::mutex g_listingMutex;
std::unordered_map<std::string, std::shared_ptr<const FolderListing>> g_listings;
constexpr std::size_t kListingLimit = 256;

bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// The listing of the folder at where ("." for the current one) whose stat is st: the kept one
// while the folder's identity and change time are those it was made for, else a fresh one. A
// folder changed within the last two seconds is listed afresh each time, as a change in the
// same clock tick would leave its time as it was. Null when the folder does not open; a
// listing that could not be read to its end is answered as far as it went (complete false)
// and not kept.
std::shared_ptr<const FolderListing> folderListing(const std::string& where, const struct stat& st,
                                                   bool* complete = nullptr)
{
    if (complete) *complete = true;
    {
        std::lock_guard<std::mutex> lock(g_listingMutex);
        auto it = g_listings.find(where);
        if (it != g_listings.end()) {
            const FolderListing& l = *it->second;
            if (l.device == st.st_dev && l.inode == st.st_ino && sameTime(l.changed, st.st_mtim)) return it->second;
            g_listings.erase(it);
        }
    }
    DIR* dir = ::opendir(where.c_str());
    if (!dir) return nullptr;
    auto listing = std::make_shared<FolderListing>();
    listing->device = st.st_dev;
    listing->inode = st.st_ino;
    listing->changed = st.st_mtim;
    bool whole = true;
    for (;;) {
        errno = 0;
        dirent* e = ::readdir(dir);
        if (!e) {
            whole = errno == 0;
            break;
        }
        listing->entries.emplace_back(e->d_name, e->d_type);
        listing->byLowerName.emplace(lowerAscii(e->d_name), e->d_name);
    }
    ::closedir(dir);
    if (complete) *complete = whole;

    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    if (whole && now.tv_sec - st.st_mtim.tv_sec >= 2) {
        std::lock_guard<std::mutex> lock(g_listingMutex);
        if (g_listings.size() >= kListingLimit) g_listings.clear();
        g_listings[where] = listing;
    }
    return listing;
}

// The entry of folder whose name equals name ignoring ASCII case, or empty. folderStat is the
// folder's stat when the caller has it ("." for an empty folder).
std::string findIgnoringCase(const std::string& folder, const std::string& name, const struct stat* folderStat)
{
    const std::string where = folder.empty() ? "." : folder;
    struct stat st;
    if (folderStat) st = *folderStat;
    else if (::stat(where.c_str(), &st) != 0) return {};
    const std::shared_ptr<const FolderListing> listing = folderListing(where, st);
    if (!listing) return {};
    auto found = listing->byLowerName.find(lowerAscii(name.c_str()));
    return found == listing->byLowerName.end() ? std::string() : found->second;
}

// Resolved paths (files and folders) by their spelling in the walk's form: '/'-separated, no
// empty components, no trailing '/'. Guarded by g_cacheMutex.
std::mutex g_cacheMutex;
std::unordered_map<std::string, std::string> g_pathCache;
constexpr std::size_t kPathCacheLimit = 8192;

std::string cachedResolution(const std::string& written)
{
    std::lock_guard<std::mutex> lock(g_cacheMutex);
    auto it = g_pathCache.find(written);
    return it == g_pathCache.end() ? std::string() : it->second;
}

void forgetResolution(const std::string& written)
{
    std::lock_guard<std::mutex> lock(g_cacheMutex);
    g_pathCache.erase(written);
}

void rememberResolution(const std::string& written, const std::string& resolved)
{
    std::lock_guard<std::mutex> lock(g_cacheMutex);
    if (g_pathCache.size() >= kPathCacheLimit) g_pathCache.clear();
    g_pathCache[written] = resolved;
}

// A path in the walk's form: "/" or "" for the root it starts from, then its components.
std::string walkForm(const std::string& path)
{
    std::string out = !path.empty() && path[0] == '/' ? "/" : "";
    std::size_t start = 0;
    while (start < path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (end > start) out = join(out, path.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// Splits a walk-form path into its folder and its last component; false when it has no
// component (the root itself).
bool splitLast(const std::string& path, std::string& folder, std::string& name)
{
    if (path.empty() || path == "/") return false;
    const std::size_t cut = path.rfind('/');
    if (cut == std::string::npos) {
        folder.clear();
        name = path;
    } else {
        folder = cut == 0 ? "/" : path.substr(0, cut);
        name = path.substr(cut + 1);
    }
    return true;
}

bool resolveWalked(const std::string& path, bool knownMissing, std::string& resolved, struct stat* st);

// The folder of a walk-form path as it exists on disk, with its stat. False when a component
// matches nothing: resolved then holds the path with the rest as written.
bool resolveFolder(const std::string& folder, std::string& resolved, struct stat& st)
{
    if (::stat(folder.empty() ? "." : folder.c_str(), &st) == 0) {
        resolved = folder;
        return true;
    }
    return resolveWalked(folder, true, resolved, &st);
}

// path (walk form) as it exists on disk: the cached answer while it is still there, else its
// folder resolved (the folder's answer cached in turn) and the last component matched in it,
// as written first, then ignoring case. knownMissing: the path is not there as written. st,
// when given, receives the stat of what was found (a folder's, as its lookups need it).
bool resolveWalked(const std::string& path, bool knownMissing, std::string& resolved, struct stat* st)
{
    struct stat own;
    struct stat& found = st ? *st : own;
    if (!knownMissing && ::stat(path.empty() ? "." : path.c_str(), &found) == 0) {
        resolved = path;
        return true;
    }
    if (const std::string cached = cachedResolution(path); !cached.empty()) {
        if (::stat(cached.c_str(), &found) == 0) {
            resolved = cached;
            return true;
        }
        forgetResolution(path);
    }
    std::string folder, name;
    if (!splitLast(path, folder, name)) {
        resolved = path;
        return false;
    }
    std::string folderOnDisk;
    struct stat folderStat;
    if (!resolveFolder(folder, folderOnDisk, folderStat)) {
        resolved = join(folderOnDisk, name);
        return false;
    }
    resolved = join(folderOnDisk, name);
    if (name == "." || name == "..") return ::stat(resolved.c_str(), &found) == 0;
    // The folder's current listing says whether any spelling of the name is there. Where the
    // folder's spelling changed, the name as written comes first: the listing holds one
    // spelling of each name, so another one it shows leaves the written one to be asked.
    const std::string match = findIgnoringCase(folderOnDisk, name, &folderStat);
    if (match.empty()) return false;
    if (folderOnDisk != folder && (match == name || ::stat(resolved.c_str(), &found) == 0)) {
        if (st && match == name && ::stat(resolved.c_str(), st) != 0) return false;
        rememberResolution(path, resolved);
        return true;
    }
    resolved = join(folderOnDisk, match);
    if (st && ::stat(resolved.c_str(), st) != 0) return false;
    rememberResolution(path, resolved);
    return true;
}

// The path with '\' turned into '/'.
std::string forwardSlashes(const char* path)
{
    std::string p = path ? path : "";
    for (char& c : p)
        if (c == '\\') c = '/';
    return p;
}

}  // namespace

std::string resolvePath(const char* path)
{
    std::string p = forwardSlashes(path);
    if (p.empty() || exists(p)) return p;
    std::string resolved;
    resolveWalked(walkForm(p), true, resolved, nullptr);
    return resolved;
}

void clearPathCache()
{
    {
        std::lock_guard<std::mutex> lock(g_cacheMutex);
        g_pathCache.clear();
    }
    std::lock_guard<std::mutex> lock(g_listingMutex);
    g_listings.clear();
}

FileHandle openFile(const char* path, bool write, OpenDisposition disposition, PathInfo* opened)
{
    int flags = O_CLOEXEC;
    if (!write) {
        flags |= O_RDONLY;
    } else {
        flags |= O_RDWR;
        if (disposition == OpenDisposition::OpenAlways) flags |= O_CREAT;
        if (disposition == OpenDisposition::CreateAlways) flags |= O_CREAT | O_TRUNC;
    }
    const auto openAs = [flags](const std::string& name) {
        int fd;
        do {
            fd = ::open(name.c_str(), flags, 0666);
        } while (fd < 0 && errno == EINTR);
        return fd;
    };
    int fd = -1;
    if (!write) {
        // A file there as written opens at once; only a path that is not there as written is
        // looked up ignoring case.
        const std::string written = forwardSlashes(path);
        fd = openAs(written);
        if (fd < 0 && (errno == ENOENT || errno == ENOTDIR)) {
            // The first open's reason stands unless another spelling was found and tried. The
            // spelling found before is opened at once; only when it is gone is the path walked.
            const int error = errno;
            const std::string walked = walkForm(written);
            if (const std::string cached = cachedResolution(walked); !cached.empty()) {
                fd = openAs(cached);
                if (fd < 0 && (errno == ENOENT || errno == ENOTDIR)) forgetResolution(walked);
                else if (fd < 0) return kInvalidFile;
            }
            if (fd < 0) {
                std::string resolved;
                if (resolveWalked(walked, true, resolved, nullptr)) fd = openAs(resolved);
                else errno = error;
            }
        }
    } else {
        // A write may create the file: the name it takes is the one the lookup finds.
        fd = openAs(resolvePath(path));
    }
    if (fd < 0) return kInvalidFile;
    // A folder opens for reading on POSIX; the engine expects that to fail.
    struct stat st;
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        errno = EISDIR;
        return kInvalidFile;
    }
    if (opened) {
        opened->isFolder = false;
        opened->size = static_cast<uint64_t>(st.st_size);
        opened->writeTime = static_cast<int64_t>(st.st_mtim.tv_sec) + kEpochDifference;
    }
    return fd;
}

void closeFile(FileHandle file)
{
    if (file != kInvalidFile) ::close(file);
}

int64_t readFile(FileHandle file, void* buffer, std::size_t count)
{
    ssize_t n;
    do {
        n = ::read(file, buffer, count);
    } while (n < 0 && errno == EINTR);
    return n;
}

int64_t readFileAt(FileHandle file, void* buffer, std::size_t count, uint64_t offset)
{
    ssize_t n;
    do {
        n = ::pread(file, buffer, count, static_cast<off_t>(offset));
    } while (n < 0 && errno == EINTR);
    return n;
}

int64_t readFileAtSplit(FileHandle file, void* first, std::size_t firstCount, void* second, std::size_t secondCount,
                        uint64_t offset)
{
    iovec pieces[2] = {{first, firstCount}, {second, secondCount}};
    ssize_t n;
    do {
        n = ::preadv(file, pieces, 2, static_cast<off_t>(offset));
    } while (n < 0 && errno == EINTR);
    return n;
}

int64_t writeFile(FileHandle file, const void* buffer, std::size_t count)
{
    ssize_t n;
    do {
        n = ::write(file, buffer, count);
    } while (n < 0 && errno == EINTR);
    return n;
}

bool seekFile(FileHandle file, uint64_t position)
{
    if (position > static_cast<uint64_t>(INT64_MAX)) return false;
    return ::lseek(file, static_cast<off_t>(position), SEEK_SET) >= 0;
}

bool fileSize(FileHandle file, uint64_t* size)
{
    struct stat st;
    if (::fstat(file, &st) != 0) return false;
    *size = static_cast<uint64_t>(st.st_size);
    return true;
}

int64_t fileWriteTime(FileHandle file)
{
    struct stat st;
    if (::fstat(file, &st) != 0) return 0;
    return static_cast<int64_t>(st.st_mtim.tv_sec) + kEpochDifference;
}

bool listFolder(const char* path, std::vector<FolderEntry>& entries)
{
    // The folder as it is on disk, with its stat; a path that is there in no spelling lists nothing.
    const std::string written = forwardSlashes(path);
    std::string resolved;
    struct stat st;
    if (written.empty() || ::stat(written.c_str(), &st) == 0) resolved = written;
    else if (!resolveWalked(walkForm(written), true, resolved, &st)) return false;
    if (resolved.empty() && ::stat(".", &st) != 0) return false;
    if (!S_ISDIR(st.st_mode)) return false;
    bool complete = true;
    const std::shared_ptr<const FolderListing> listing =
        folderListing(resolved.empty() ? std::string(".") : resolved, st, &complete);
    if (!listing) return false;
    for (const auto& [name, type] : listing->entries) {
        FolderEntry entry;
        entry.name = name;
        if (type == DT_DIR) {
            entry.isFolder = true;
        } else if (type == DT_UNKNOWN || type == DT_LNK) {
            struct stat linked;
            entry.isFolder = ::stat(join(resolved, entry.name).c_str(), &linked) == 0 && S_ISDIR(linked.st_mode);
        }
        entries.push_back(std::move(entry));
    }
    return complete;
}

bool pathInfo(const char* path, PathInfo* info)
{
    // The lookup's own stat of what it found answers: the path is not asked again.
    const std::string written = forwardSlashes(path);
    struct stat st;
    if (written.empty()) return false;
    std::string resolved;
    if (::stat(written.c_str(), &st) != 0 && !resolveWalked(walkForm(written), true, resolved, &st)) return false;
    if (info) {
        info->isFolder = S_ISDIR(st.st_mode);
        info->size = static_cast<uint64_t>(st.st_size);
        info->writeTime = static_cast<int64_t>(st.st_mtim.tv_sec) + kEpochDifference;
    }
    return true;
}

bool deleteFile(const char* path)
{
    return ::unlink(resolvePath(path).c_str()) == 0;
}

bool renameFile(const char* from, const char* to)
{
    return ::rename(resolvePath(from).c_str(), resolvePath(to).c_str()) == 0;
}

bool makeFolder(const char* path)
{
    std::string resolved = resolvePath(path);
    if (::mkdir(resolved.c_str(), 0777) == 0) return true;
    struct stat st;
    return errno == EEXIST && ::stat(resolved.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool makeFolders(const char* path)
{
    std::string resolved = resolvePath(path);
    for (std::size_t i = 1; i < resolved.size(); ++i) {
        if (resolved[i] != '/') continue;
        std::string prefix = resolved.substr(0, i);
        if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) return false;
    }
    return makeFolder(resolved.c_str());
}

std::string dataHomeFolder()
{
    // A relative XDG_DATA_HOME is ignored, as the base directory rules ask.
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && *xdg == '/') return xdg;
    const char* home = std::getenv("HOME");
    if (home && *home) return join(home, ".local/share");
    return {};
}

}  // namespace plat::os
