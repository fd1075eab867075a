// A read-only view of one entry of a container file that keeps up to ten files
// back to back: a count byte, ten 32-bit little-endian sizes, then the entries.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/files/file.h"

namespace Ozra {

class CFileArray : public IFile {
public:
    static constexpr int32_t kMaxEntries = 10;
    static constexpr uint32_t kHeaderBytes = 41;

    // Opens the container; innerFile() is null when it did not open or its header is not sound
    // (a count outside 1..10, a negative size, a short header).
    explicit CFileArray(const std::string& path);
    // Over an open file (owned from now on); the same checks.
    explicit CFileArray(IFile* file);

    IFile* innerFile() const { return inner_.get(); }
    int32_t entryCount() const { return int32_t(sizes_.size()); }
    // Selects entry index (0 based); false, with nothing selected, outside the entries.
    bool selectEntry(int32_t index);
    int32_t currentEntry() const { return current_; }
    int32_t entryStart() const { return start_; }

    int modeFlags() override { return inner_ ? kFileRead : 0; }
    std::string name() override { return inner_ ? inner_->name() : std::string(); }
    uint64_t read(void* buffer, uint32_t count) override;
    uint64_t write(const void*, uint32_t) override { return 0; }
    uint64_t tell() override;
    void seek(uint64_t position) override;
    uint64_t size() override;
    int64_t fileTime() override { return 0; }
    IFile* reopen() override { return nullptr; }
    uint64_t archiveOffsetKB() override { return 0; }

private:
    void readHeader();
    // Size of the selected entry; 0 with none selected.
    uint32_t entrySize() const;

    int32_t current_ = -1;
    int32_t start_ = 0;
    std::unique_ptr<IFile> inner_;
    std::vector<int32_t> sizes_;
};

}  // namespace Ozra
