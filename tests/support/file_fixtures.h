// Fixtures for file tests: a temporary folder, an in-memory file with failure
// injection, a "CooC" writer of its own and Unicode encoders.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/files/file.h"

namespace ozra_test {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

using Bytes = std::vector<uint8_t>;
void writeBytes(const std::string& path, const Bytes& bytes);
Bytes readBytes(const std::string& path);
// The whole file as bytes in a string; empty when it does not open.
std::string readText(const std::string& path);
// count bytes of a repeating but not trivially compressible pattern.
Bytes patternBytes(size_t count, uint32_t seed = 1);

// An IFile over a growable byte vector, with the flags it is given.
class MemoryFile : public Ozra::IFile {
public:
    explicit MemoryFile(Bytes data = {}, int flags = Ozra::kFileRead | Ozra::kFileSeekable, std::string name = "memory")
        : data_(std::move(data)), flags_(flags), name_(std::move(name))
    {
    }
    ~MemoryFile() override
    {
        if (deletedFlag) *deletedFlag = true;
    }

    int modeFlags() override { return flags_; }
    std::string name() override { return name_; }
    uint64_t read(void* buffer, uint32_t count) override;
    uint64_t write(const void* buffer, uint32_t count) override;
    uint64_t tell() override { return position_; }
    void seek(uint64_t position) override { position_ = position; }
    uint64_t size() override { return data_.size(); }

    Bytes& data() { return data_; }
    // Writes stop (short) once this many more bytes were written; -1: never.
    int64_t writeBudget = -1;
    // At most this many bytes per read call (0: no limit), to exercise short reads.
    uint32_t readLimit = 0;
    int readCalls = 0;
    bool* deletedFlag = nullptr;

private:
    Bytes data_;
    int flags_;
    std::string name_;
    uint64_t position_ = 0;
};

// A "CooC" container built with zlib directly: header, optional size, zlib stream,
// and the size after the stream when sizeInTrailer is set (the header field is then 0).
Bytes writeCooC(const Bytes& payload, bool sizeInTrailer, int level = 6);

// Unicode encoders; characters above U+FFFF become surrogate pairs in UTF-16.
Bytes encodeUtf8(std::u32string_view text, bool withMark);
Bytes encodeUtf16(std::u32string_view text, bool bigEndian, bool withMark);
Bytes encodeUtf32(std::u32string_view text, bool bigEndian, bool withMark);

}  // namespace ozra_test
