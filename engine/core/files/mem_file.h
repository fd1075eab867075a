// A file over a block of memory it does not own; archive entries held in memory open as one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/files/file.h"

namespace Ozra {

class MemFile : public IFile {
public:
    // The block stays the caller's; writing needs kFileWrite in the flags.
    MemFile(void* data, uint32_t size, int flags, std::string name);
    // The same over a block that owner keeps alive: the file and its reopened copies hold a
    // share of owner, so the block outlives whoever else released it (an unmounted archive).
    MemFile(void* data, uint32_t size, int flags, std::string name, std::shared_ptr<const void> owner);

    int modeFlags() override { return flags_; }
    std::string name() override { return name_; }
    uint64_t read(void* buffer, uint32_t count) override;
    uint64_t write(const void* buffer, uint32_t count) override;
    uint64_t tell() override { return position_; }
    // Any position may be set; reads and writes past the end transfer nothing.
    void seek(uint64_t position) override { position_ = position; }
    uint64_t size() override { return size_; }
    int64_t fileTime() override { return 0; }
    IFile* reopen() override;
    uint64_t archiveOffsetKB() override { return 0; }

private:
    // Bytes from the position to the end, 0 when the position lies past it.
    uint32_t available(uint32_t count) const;

    uint8_t* data_;
    uint32_t size_;
    int flags_;
    std::string name_;
    uint64_t position_ = 0;
    std::shared_ptr<const void> owner_;  // keeps data_ alive; null when the caller does
};

}  // namespace Ozra
