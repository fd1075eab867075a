// "CooC" compressed files through zlib.
#include "engine/core/files/compressed_file.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "engine/core/maths/aligned_alloc.h"
#include "platform/os/byte_reader.h"

namespace Ozra {

namespace {

constexpr uint8_t kMagic[4] = {'C', 'o', 'o', 'C'};
constexpr uint64_t kHeaderBytes = 16;

// zlib's allocator hooks: never let an exception cross zlib's C frames.
voidpf zlibAlloc(voidpf, uInt items, uInt size)
{
    // Dividing tests the product without overflowing it; size is checked first because it is the
    // divisor.
    if (size != 0 && items > std::numeric_limits<size_t>::max() / size) return Z_NULL;
    try {
        return alignedNew(static_cast<size_t>(items) * size);
    } catch (...) {
        // zlib takes a null block as out of memory and returns an error code, which the callers
        // here check.
        return Z_NULL;
    }
}

void zlibFree(voidpf, voidpf address) { alignedDelete(address); }

// Writes the low byte first whatever the host's byte order: 0x00012345 goes out as 45 23 01 00.
bool writeU32(IFile* file, uint32_t value)
{
    uint8_t b[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    return file->write(b, 4) == 4;
}

}  // namespace

// The hooks must be in place before deflateInit or inflateInit, which already allocate through
// them.
CompressedFile::CompressedFile(IFile* inner) : inner_(inner), flags_(inner->modeFlags()), stream_(new z_stream_s())
{
    stream_->zalloc = zlibAlloc;
    stream_->zfree = zlibFree;
    stream_->opaque = Z_NULL;
}

// A level outside 0..9, zlib's own -1 included, becomes kDefaultLevel. A file open for both
// reading and writing is treated as a writer. When starting fails, the wrapper is destroyed but
// inner is not deleted.
CompressedFile* CompressedFile::create(IFile* inner, int level)
{
    if (!inner) return nullptr;
    if (level < 0 || level > 9) level = kDefaultLevel;
    std::unique_ptr<CompressedFile> file(new CompressedFile(inner));
    bool ok = (file->flags_ & kFileWrite) ? file->startWriting(level) : file->startReading();
    return ok ? file.release() : nullptr;
}

// Writes the header with a size of 0, since the total is not known yet. finish() later fills it in
// or, when the inner file cannot seek, leaves the 0, which tells startReading() to look behind the
// stream.
bool CompressedFile::startWriting(int level)
{
    writing_ = true;
    static const uint8_t zeros[8] = {};
    if (inner_->write(kMagic, 4) != 4) return false;
    sizeFieldPosition_ = inner_->tell();
    if (!writeU32(inner_, 0) || inner_->write(zeros, 8) != 8) return false;
    work_.reset(new uint8_t[kWorkBytes]);
    if (deflateInit(stream_.get(), level) != Z_OK) return false;
    // Set only once zlib holds state, so the destructor does not finish a stream that never
    // started.
    streamReady_ = true;
    return true;
}

bool CompressedFile::startReading()
{
    // Header: the magic, the uncompressed size and 8 reserved bytes.
    uint8_t header[kHeaderBytes];
    inner_->seek(0);
    const uint64_t got = inner_->read(header, uint32_t(kHeaderBytes));
    plat::os::ByteReader in(header, std::size_t(std::min(got, kHeaderBytes)));
    const uint8_t* magic;
    // Without the magic the inner file is rewound, so the caller can still read it as a plain
    // file.
    if (!in.view(4, magic) || std::memcmp(magic, kMagic, 4) != 0) {
        inner_->seek(0);
        return false;
    }
    uint32_t size = 0;
    if (!in.readU32(size) || !in.skip(8)) return false;
    uint64_t innerSize = inner_->size();
    uint64_t compressed = innerSize > kHeaderBytes ? innerSize - kHeaderBytes : 0;
    if (size == 0) {
        // The size follows the stream, in the last 4 bytes.
        if (innerSize < kHeaderBytes + 4) return false;
        uint8_t trailer[4];
        inner_->seek(innerSize - 4);
        if (inner_->read(trailer, 4) != 4) return false;
        size = plat::os::loadU32LE(trailer);
        inner_->seek(kHeaderBytes);
        // The trailer is not compressed data: a 1020-byte file has 1000 bytes of stream between
        // its header and its trailer.
        compressed -= 4;
    }
    // The unclamped value is kept for read() to compare with what the stream really yields.
    storedSize_ = size;
    // The stored size is only a hint: a crafted one must not make a reader allocate gigabytes.
    uncompressedSize_ = static_cast<uint32_t>(std::min<uint64_t>(size, compressed * kMaxInflateRatio));
    work_.reset(new uint8_t[kInputBytes]);
    if (inflateInit(stream_.get()) != Z_OK) return false;
    streamReady_ = true;
    return true;
}

// A writer is finished here if the caller has not done so, so the inner file must still be alive.
// The result is lost; call finish() first to learn of a failure.
CompressedFile::~CompressedFile()
{
    if (!streamReady_) return;
    if (writing_) {
        finish();
    } else {
        inflateEnd(stream_.get());
    }
}

std::string CompressedFile::name() { return inner_->name(); }

int64_t CompressedFile::fileTime() { return inner_->fileTime(); }

// Inflates until the request is filled or the stream ends, keeping unused input in stream_ for the
// next call. Bytes produced before an error are still returned; once ended_ is set, later calls
// return 0.
uint64_t CompressedFile::read(void* buffer, uint32_t count)
{
    if (!(flags_ & kFileRead) || writing_ || !streamReady_ || ended_ || count == 0) return 0;
    z_stream_s& z = *stream_;
    z.next_out = static_cast<Bytef*>(buffer);
    z.avail_out = count;
    uint32_t produced = 0;
    for (;;) {
        if (z.avail_in == 0 && !innerEnded_) {
            uint64_t got = inner_->read(work_.get(), kInputBytes);
            innerEnded_ = got == 0;
            z.next_in = work_.get();
            z.avail_in = static_cast<uInt>(got);
        }
        uInt before = z.avail_out;
        int rc = inflate(&z, Z_SYNC_FLUSH);
        produced += before - z.avail_out;
        // No input left and nothing more comes out: the stream stops before its end.
        if (rc == Z_BUF_ERROR && innerEnded_ && z.avail_in == 0) {
            ended_ = true;
            fail("the compressed stream is cut short");
            break;
        }
        if (rc == Z_STREAM_END) {
            ended_ = true;
            const uint64_t total = uint64_t(processed_) + produced;
            // A mismatch is recorded but the data is still delivered: a field of 1000 with 998
            // bytes inflated returns those bytes and sets failure_.
            if (total != storedSize_)
                fail("the size field says " + std::to_string(storedSize_) + " bytes but the stream inflates to " +
                     std::to_string(total));
            break;
        }
        // Z_BUF_ERROR only means no progress was possible, so it stops this call without ending
        // the stream.
        if (rc != Z_OK) {
            // Corrupt data: nothing more will come out.
            if (rc != Z_BUF_ERROR) {
                ended_ = true;
                fail(std::string("the compressed data is damaged (") + (z.msg ? z.msg : "inflate error") + ")");
            }
            break;
        }
        // A request that is filled exactly may stop before zlib reports the end, leaving the size
        // check to the next read.
        if (z.avail_out == 0) break;
    }
    processed_ += produced;
    return produced;
}

// Keeps the first reason only. It does not touch failed_, which belongs to writing.
void CompressedFile::fail(const std::string& reason)
{
    if (failure_.empty()) failure_ = "CooC " + inner_->name() + ": " + reason;
}

// Here processed_ counts compressed bytes, while in read() it counts inflated ones.
bool CompressedFile::writeOut(const uint8_t* data, uint32_t count)
{
    if (count == 0) return true;
    if (inner_->write(data, count) != count) {
        failed_ = true;
        return false;
    }
    processed_ += count;
    return true;
}

// All or nothing: returns count or 0, and a failure makes later writes return 0 too. Success does
// not mean the bytes have reached the inner file, as deflate may hold them until finish().
uint64_t CompressedFile::write(const void* buffer, uint32_t count)
{
    if (!(flags_ & kFileWrite) || !writing_ || !streamReady_ || finished_ || failed_) return 0;
    z_stream_s& z = *stream_;
    z.next_in = static_cast<Bytef*>(const_cast<void*>(buffer));
    z.avail_in = count;
    while (z.avail_in > 0) {
        z.next_out = work_.get();
        z.avail_out = kWorkBytes;
        int rc = deflate(&z, Z_NO_FLUSH);
        if (!writeOut(work_.get(), kWorkBytes - z.avail_out)) return 0;
        if (rc != Z_OK) {
            failed_ = true;
            return 0;
        }
    }
    uncompressedSize_ += count;
    return count;
}

bool CompressedFile::finish()
{
    if (!writing_ || !streamReady_) return !failed_;
    if (finished_) return !failed_;
    // Set before the work, so that a second call, such as the destructor's, neither ends the
    // stream twice nor writes the size again.
    finished_ = true;
    z_stream_s& z = *stream_;
    z.next_in = nullptr;
    z.avail_in = 0;
    int rc;
    // Z_OK under Z_FINISH means the work buffer filled up with more to come; Z_STREAM_END means
    // everything is out.
    do {
        z.next_out = work_.get();
        z.avail_out = kWorkBytes;
        rc = deflate(&z, Z_FINISH);
        if (!writeOut(work_.get(), kWorkBytes - z.avail_out)) break;
    } while (rc == Z_OK);
    if (rc != Z_STREAM_END) failed_ = true;
    deflateEnd(&z);

    // The size goes into the header when the inner file can seek back, else after the stream.
    if (flags_ & kFileSeekable) {
        uint64_t end = inner_->tell();
        inner_->seek(sizeFieldPosition_);
        // seek() returns nothing, so tell() shows whether it worked; if not, the size is not
        // written over other bytes.
        if (inner_->tell() != sizeFieldPosition_ || !writeU32(inner_, uncompressedSize_)) failed_ = true;
        // Back to the end, so that anything written to the inner file next follows the stream.
        inner_->seek(end);
    } else if (!writeU32(inner_, uncompressedSize_)) {
        failed_ = true;
    }
    return !failed_;
}

}  // namespace Ozra
