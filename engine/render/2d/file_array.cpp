/*
 * Presents one entry of a container as a file of its own. The constructors check the header and
 * drop the inner file when it fails, after which reads return 0. selectEntry must succeed before
 * read, seek, tell and size have an entry to work on; they translate between positions in the
 * entry and in the inner file, which holds the one read position.
 */
#include "engine/render/2d/file_array.h"

#include <algorithm>
#include <limits>

#include "engine/core/files/data_files.h"
#include "platform/os/byte_reader.h"

using plat::os::ByteReader;

namespace Ozra {

CFileArray::CFileArray(const std::string& path)
{
    inner_.reset(dataFiles().open(path, {kFileCached | kFileRead | kFileSeekable, {}}).file.release());
    readHeader();
}

CFileArray::CFileArray(IFile* file) : inner_(file) { readHeader(); }

void CFileArray::readHeader()
{
    if (!inner_) return;
    uint8_t header[kHeaderBytes];
    inner_->seek(0);
    bool sound = inner_->read(header, kHeaderBytes) == kHeaderBytes;
    ByteReader reader(header, sizeof header);
    uint8_t countByte = 0;
    sound = sound && reader.readU8(countByte);
    // Taken as signed, so a byte of 128 or more turns negative and fails the range check.
    const int32_t count = int8_t(countByte);
    sound = sound && count >= 1 && count <= kMaxEntries;
    for (int32_t i = 0; sound && i < count; ++i) {
        int32_t size = 0;
        sound = reader.readI32(size) && size >= 0;
        sizes_.push_back(size);
    }
    if (!sound) {
        inner_.reset();
        sizes_.clear();
    }
}

bool CFileArray::selectEntry(int32_t index)
{
    current_ = -1;
    start_ = 0;
    if (!inner_ || index < 0 || index >= entryCount()) return false;
    int64_t start = kHeaderBytes;
    // Entries begin after the fixed 41-byte header, even with fewer than ten sizes in use. With
    // sizes 100 and 50, entry 1 starts at 41 + 100 = 141; the 64-bit sum lets the next line catch
    // an end past int32_t.
    for (int32_t i = 0; i < index; ++i) start += sizes_[size_t(i)];
    if (start + sizes_[size_t(index)] > std::numeric_limits<int32_t>::max()) return false;
    current_ = index;
    start_ = int32_t(start);
    inner_->seek(uint64_t(start_));
    return true;
}

uint32_t CFileArray::entrySize() const { return current_ < 0 ? 0 : uint32_t(sizes_[size_t(current_)]); }

uint64_t CFileArray::read(void* buffer, uint32_t count)
{
    if (!inner_ || current_ < 0) return 0;
    const uint64_t end = uint64_t(start_) + entrySize();
    const uint64_t position = inner_->tell();
    if (position >= end) return 0;
    // Cuts the read at the entry's end, so bytes of the next entry stay out.
    return inner_->read(buffer, uint32_t(std::min<uint64_t>(count, end - position)));
}

uint64_t CFileArray::tell()
{
    if (!inner_ || current_ < 0) return 0;
    const uint64_t position = inner_->tell();
    return position > uint64_t(start_) ? position - uint64_t(start_) : 0;
}

void CFileArray::seek(uint64_t position)
{
    if (!inner_ || current_ < 0) return;
    inner_->seek(uint64_t(start_) + std::min<uint64_t>(position, entrySize()));
}

uint64_t CFileArray::size() { return entrySize(); }

}  // namespace Ozra
