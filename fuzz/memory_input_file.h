// An IFile over the fuzzer's input bytes, optionally handing them out in short reads.
#pragma once

#include <algorithm>
#include <cstring>

#include "engine/core/files/file.h"

namespace ozra_fuzz {

// Keeps a pointer to the caller's bytes without copying them, so they must outlive this object;
// read copies from a position that it advances and seek replaces.
class MemoryInputFile : public Ozra::IFile {
public:
    MemoryInputFile(const uint8_t* data, size_t size, uint32_t readLimit = 0)
        : data_(data), size_(size), readLimit_(readLimit)
    {
    }
    int modeFlags() override { return Ozra::kFileRead | Ozra::kFileSeekable; }
    std::string name() override { return "fuzz input"; }
    uint64_t read(void* buffer, uint32_t count) override
    {
        // Zero means no cap; with a limit of 3, asking for 10 of 8 bytes returns 3, 3, 2, then 0.
        if (readLimit_) count = std::min(count, readLimit_);
        // seek accepts positions past the end, where the unsigned subtraction below would wrap to
        // a huge count.
        if (position_ >= size_) return 0;
        uint64_t n = std::min<uint64_t>(count, size_ - position_);
        std::memcpy(buffer, data_ + position_, n);
        position_ += n;
        return n;
    }
    uint64_t write(const void*, uint32_t) override { return 0; }
    uint64_t tell() override { return position_; }
    void seek(uint64_t position) override { position_ = position; }
    uint64_t size() override { return size_; }

private:
    const uint8_t* data_;
    size_t size_;
    uint32_t readLimit_;
    uint64_t position_ = 0;
};

}  // namespace ozra_fuzz
