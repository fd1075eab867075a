// A file with one buffer, used for reading or for writing, in front of its base file.
#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "engine/core/files/file.h"

namespace Ozra {

// Base is a RawFile-like class (its read, write and seek are the operating system's; sizeAtOpen
// the size its open found).
// Small transfers go through the buffer; larger ones go straight to the base.
// A failed deferred write is remembered: later writes return 0 and flush/close return false.
template <class Base, int BufferKB>
class BufferedFile : public Base {
public:
    static constexpr uint32_t kBufferBytes = static_cast<uint32_t>(BufferKB) * 1024;
    static constexpr uint32_t kDirectReadPiece = 16u * 1024 * 1024;

    // The buffer is made on its first use: a file read whole in one request never needs it.
    BufferedFile() = default;
    // Takes over an open base file at position 0.
    explicit BufferedFile(Base&& base) : Base(std::move(base)) { knownSize_ = Base::sizeAtOpen(); }
    BufferedFile(const std::string& path, int flags) : BufferedFile(Base(path, flags)) {}
    ~BufferedFile() override { flushPending(); }

    uint64_t read(void* buffer, uint32_t count) override
    {
        if (!Base::isOpen()) return 0;
        flushPending();
        uint64_t available = knownSize_ > logical_ ? knownSize_ - logical_ : 0;
        uint32_t wanted = static_cast<uint32_t>(std::min<uint64_t>(count, available));
        auto* out = static_cast<uint8_t*>(buffer);

        uint32_t take = std::min<uint32_t>(wanted, static_cast<uint32_t>(readValid_ - readCursor_));
        if (take > 0) std::memcpy(out, buffer_.get() + readCursor_, take);
        readCursor_ += static_cast<int>(take);
        logical_ += take;
        uint64_t delivered = take;
        uint32_t remaining = wanted - take;
        if (remaining == 0) return delivered;

        // The buffer is empty now: half a buffer or more, or the rest of the file, goes straight
        // into the caller's memory (nothing past the end would be kept for later).
        readCursor_ = readValid_ = 0;
        if (remaining < kBufferBytes / 2 && remaining < available - take) {
            // Refill the buffer with one operating-system read and serve from it.
            uint64_t got = Base::read(ownBuffer(), kBufferBytes);
            readValid_ = static_cast<int>(got);
            uint32_t copy = static_cast<uint32_t>(std::min<uint64_t>(remaining, got));
            if (copy > 0) std::memcpy(out + delivered, buffer_.get(), copy);
            readCursor_ = static_cast<int>(copy);
            logical_ += copy;
            return delivered + copy;
        }
        // Large reads go straight into the caller's memory, in pieces of at most 16 MB.
        while (remaining > 0) {
            uint64_t got = Base::read(out + delivered, std::min(remaining, kDirectReadPiece));
            if (got == 0) break;
            delivered += got;
            logical_ += got;
            remaining -= static_cast<uint32_t>(got);
        }
        return delivered;
    }

    // Through the buffer, so pending writes are seen (the base's positioned read would bypass them).
    uint64_t readAt(uint64_t position, void* buffer, uint32_t count) override
    {
        seek(position);
        return read(buffer, count);
    }
    uint64_t readAtSplit(uint64_t position, void* first, uint32_t firstCount, void* second,
                         uint32_t secondCount) override
    {
        return IFile::readAtSplit(position, first, firstCount, second, secondCount);
    }

    uint64_t write(const void* buffer, uint32_t count) override
    {
        if (!Base::isOpen() || writeFailed_) return 0;
        if (readValid_ > 0) {
            Base::seek(logical_);
            readCursor_ = readValid_ = 0;
        }
        const auto* in = static_cast<const uint8_t*>(buffer);
        if (count <= kBufferBytes) {
            uint32_t done = 0;
            while (done < count) {
                uint32_t piece = std::min(count - done, kBufferBytes - static_cast<uint32_t>(pending_));
                std::memcpy(ownBuffer() + pending_, in + done, piece);
                pending_ += static_cast<int>(piece);
                done += piece;
                advance(piece);
                if (static_cast<uint32_t>(pending_) == kBufferBytes && !flushPending()) return 0;
            }
            return count;
        }
        if (!flushPending()) return 0;
        uint64_t written = Base::write(buffer, count);
        if (written < count) writeFailed_ = true;
        advance(written);
        return written;
    }

    void seek(uint64_t position) override
    {
        if (readValid_ > 0) {
            uint64_t start = logical_ - static_cast<uint64_t>(readCursor_);
            if (position >= start && position < start + static_cast<uint64_t>(readValid_)) {
                readCursor_ = static_cast<int>(position - start);
                logical_ = position;
                return;
            }
            readCursor_ = readValid_ = 0;
        }
        flushPending();
        logical_ = position;
        Base::seek(position);
    }

    uint64_t tell() override { return logical_; }
    // The larger of the operating system's size and the end of what was written.
    uint64_t size() override { return Base::isOpen() ? std::max(Base::size(), knownSize_) : 0; }

    IFile* reopen() override
    {
        if (!Base::isOpen()) return new BufferedFile();
        flushPending();
        auto* copy = new BufferedFile(Base::name(), Base::modeFlags());
        if (!copy->isOpen()) {
            delete copy;
            return nullptr;
        }
        copy->seek(logical_);
        return copy;
    }

    // Writes the pending bytes; false when this or an earlier write failed.
    bool flush()
    {
        flushPending();
        return !writeFailed_;
    }
    // Flushes and closes; false when any write failed.
    bool close()
    {
        bool ok = flush();
        Base::close();
        readCursor_ = readValid_ = pending_ = 0;
        return ok;
    }

private:
    uint8_t* ownBuffer()
    {
        if (!buffer_) buffer_.reset(new uint8_t[kBufferBytes]);
        return buffer_.get();
    }

    void advance(uint64_t bytes)
    {
        logical_ += bytes;
        knownSize_ = std::max(knownSize_, logical_);
    }

    // Writes the pending bytes at the operating-system position, then puts that position
    // at the logical one. A short write sets the sticky error and drops the bytes.
    bool flushPending()
    {
        if (pending_ == 0) return true;
        uint64_t written = Base::write(buffer_.get(), static_cast<uint32_t>(pending_));
        bool ok = written == static_cast<uint64_t>(pending_);
        pending_ = 0;
        Base::seek(logical_);
        if (!ok) writeFailed_ = true;
        return ok;
    }

    std::unique_ptr<uint8_t[]> buffer_;
    int readCursor_ = 0;
    int readValid_ = 0;
    int pending_ = 0;
    uint64_t logical_ = 0;
    uint64_t knownSize_ = 0;
    bool writeFailed_ = false;
};

}  // namespace Ozra
