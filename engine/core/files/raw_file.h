// A file of the operating system, read and written without buffering.
#pragma once

#include <string>

#include "engine/core/files/file.h"
#include "platform/os/os_files.h"

namespace Ozra {

// Owns its handle; moving it into another object leaves it closed.
class RawFile : public IFile {
public:
    RawFile() = default;
    // Opens path: write (0x004) opens read-write, keeping the contents when read (0x002)
    // is set too and truncating otherwise; read alone opens an existing file; neither opens nothing.
    RawFile(const std::string& path, int flags);
    RawFile(RawFile&& other) noexcept;
    RawFile& operator=(RawFile&& other) noexcept;
    RawFile(const RawFile&) = delete;
    RawFile& operator=(const RawFile&) = delete;
    ~RawFile() override;

    int modeFlags() override { return flags_; }
    std::string name() override { return path_; }
    uint64_t read(void* buffer, uint32_t count) override;
    uint64_t write(const void* buffer, uint32_t count) override;
    uint64_t tell() override { return position_; }
    void seek(uint64_t position) override;
    // Opened only for reading: the size and write time the open found (one check of the file
    // per open); opened for writing: asked of the system each time.
    uint64_t size() override;
    // A positioned read; the file's position stays where it was.
    uint64_t readAt(uint64_t position, void* buffer, uint32_t count) override;
    // One positioned operating-system read into both buffers.
    uint64_t readAtSplit(uint64_t position, void* first, uint32_t firstCount, void* second,
                         uint32_t secondCount) override;
    int64_t fileTime() override;
    // The size the open found, whatever the mode.
    uint64_t sizeAtOpen() const { return isOpen() ? opened_.size : 0; }

    bool isOpen() const { return handle_ != plat::os::kInvalidFile; }
    // Closes the handle; the file then reports mode flags 0.
    bool close();

protected:
    plat::os::FileHandle handle_ = plat::os::kInvalidFile;
    uint64_t position_ = 0;
    std::string path_;
    int flags_ = 0;
    plat::os::PathInfo opened_;
};

}  // namespace Ozra
