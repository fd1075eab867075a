// A read-only file served through a shared block cache.
#pragma once

#include <algorithm>
#include <utility>

#include "engine/core/files/file.h"

namespace Ozra {

// Reads go through Cache, keyed by the embedded base file; writes are refused.
template <class Base, class Cache>
class IndirectFile : public IFile {
public:
    IndirectFile() = default;
    // Takes over an open base file at position 0.
    IndirectFile(Base&& base, Cache* cache) : base_(std::move(base)), cache_(cache) { size_ = base_.size(); }
    ~IndirectFile() override
    {
        if (cache_) cache_->forget(&base_);
    }

    int modeFlags() override { return base_.modeFlags(); }
    std::string name() override { return base_.name(); }
    uint64_t read(void* buffer, uint32_t count) override
    {
        if (!cache_ || position_ >= size_) return 0;
        uint64_t wanted = std::min<uint64_t>(count, size_ - position_);
        uint64_t got = cache_->read(&base_, position_, wanted, buffer);
        position_ += got;
        return got;
    }
    uint64_t write(const void*, uint32_t) override { return 0; }
    uint64_t tell() override { return position_; }
    void seek(uint64_t position) override { position_ = position; }
    uint64_t size() override { return size_; }
    int64_t fileTime() override { return base_.fileTime(); }
    uint64_t archiveOffsetKB() override { return base_.archiveOffsetKB(); }

    IFile* reopen() override
    {
        if (!base_.isOpen()) return new IndirectFile();
        Base base(base_.name(), base_.modeFlags());
        if (!base.isOpen()) return nullptr;
        auto* copy = new IndirectFile(std::move(base), cache_);
        copy->seek(position_);
        return copy;
    }

private:
    Base base_;  // its address is the file's key in the cache
    uint64_t position_ = 0;
    uint64_t size_ = 0;
    Cache* cache_ = nullptr;
};

}  // namespace Ozra
