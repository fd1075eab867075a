// Operating-system files through the platform layer.
#include "engine/core/files/raw_file.h"

#include <utility>

namespace Ozra {

RawFile::RawFile(const std::string& path, int flags) : path_(path)
{
    using plat::os::OpenDisposition;
    if (flags & kFileWrite) {
        handle_ = plat::os::openFile(path.c_str(), true,
                                     (flags & kFileRead) ? OpenDisposition::OpenAlways : OpenDisposition::CreateAlways,
                                     &opened_);
    } else if (flags & kFileRead) {
        handle_ = plat::os::openFile(path.c_str(), false, OpenDisposition::OpenExisting, &opened_);
    }
    // After a failed open flags_ stays 0, so modeFlags() names a mode only while a handle is held.
    if (isOpen()) flags_ = flags | kFileSeekable;
}

// The source is left with the invalid handle, so its destructor closes nothing and the handle
// keeps a single owner.
RawFile::RawFile(RawFile&& other) noexcept
    : handle_(std::exchange(other.handle_, plat::os::kInvalidFile)),
      position_(std::exchange(other.position_, 0)),
      path_(std::move(other.path_)),
      flags_(std::exchange(other.flags_, 0)),
      opened_(std::exchange(other.opened_, {}))
{
}

RawFile& RawFile::operator=(RawFile&& other) noexcept
{
    // A self-move would otherwise close the very file it is meant to keep.
    if (this != &other) {
        // The handle held so far has to be closed before it is overwritten, or nothing could close
        // it later.
        close();
        handle_ = std::exchange(other.handle_, plat::os::kInvalidFile);
        position_ = std::exchange(other.position_, 0);
        path_ = std::move(other.path_);
        flags_ = std::exchange(other.flags_, 0);
        opened_ = std::exchange(other.opened_, {});
    }
    return *this;
}

RawFile::~RawFile() { close(); }

bool RawFile::close()
{
    // Closing twice, or closing a file that never opened, does nothing and still succeeds; the
    // destructor relies on this.
    if (!isOpen()) return true;
    plat::os::closeFile(handle_);
    handle_ = plat::os::kInvalidFile;
    flags_ = 0;
    return true;
}

uint64_t RawFile::read(void* buffer, uint32_t count)
{
    if (!isOpen()) return 0;
    int64_t n = plat::os::readFile(handle_, buffer, count);
    // A zero or negative result is reported as 0 and leaves the position alone; a short read of 10
    // out of 100 bytes advances it by 10.
    if (n <= 0) return 0;
    position_ += static_cast<uint64_t>(n);
    return static_cast<uint64_t>(n);
}

uint64_t RawFile::readAt(uint64_t position, void* buffer, uint32_t count)
{
    if (!isOpen()) return 0;
    int64_t n = plat::os::readFileAt(handle_, buffer, count, position);
    return n <= 0 ? 0 : static_cast<uint64_t>(n);
}

uint64_t RawFile::readAtSplit(uint64_t position, void* first, uint32_t firstCount, void* second, uint32_t secondCount)
{
    if (!isOpen()) return 0;
    int64_t n = plat::os::readFileAtSplit(handle_, first, firstCount, second, secondCount, position);
    return n <= 0 ? 0 : static_cast<uint64_t>(n);
}

uint64_t RawFile::write(const void* buffer, uint32_t count)
{
    if (!isOpen()) return 0;
    int64_t n = plat::os::writeFile(handle_, buffer, count);
    if (n <= 0) return 0;
    position_ += static_cast<uint64_t>(n);
    return static_cast<uint64_t>(n);
}

void RawFile::seek(uint64_t position)
{
    // The position follows only a seek the system accepted, so tell() does not move after a
    // refused one.
    if (isOpen() && plat::os::seekFile(handle_, position)) position_ = position;
}

uint64_t RawFile::size()
{
    if (!isOpen()) return 0;
    // A file opened only for reading answers from its open: reads go no further than that size.
    if (!(flags_ & kFileWrite)) return opened_.size;
    // Writes can change the size after the open, so opened_.size would be stale here; a failed
    // query gives 0, the same as an empty file.
    uint64_t size = 0;
    return plat::os::fileSize(handle_, &size) ? size : 0;
}

int64_t RawFile::fileTime()
{
    if (!isOpen()) return 0;
    if (!(flags_ & kFileWrite)) return opened_.writeTime;
    return plat::os::fileWriteTime(handle_);
}

}  // namespace Ozra
