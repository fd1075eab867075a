// Sound fixtures: in-memory files over generated WAV and Ogg Vorbis bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/files/file.h"
#include "engine/core/files/mem_file.h"

namespace ozra_test {

// Keeps the bytes alive and opens MemFiles over them (seekable unless told otherwise).
class SoundBytes {
public:
    explicit SoundBytes(std::vector<uint8_t> bytes, std::string name = "sound") : bytes_(std::move(bytes)), name_(std::move(name)) {}
    // A new file over the bytes; the caller owns it.
    Ozra::IFile* open(bool seekable = true)
    {
        const int flags = Ozra::kFileRead | (seekable ? Ozra::kFileSeekable : 0);
        return new Ozra::MemFile(bytes_.data(), uint32_t(bytes_.size()), flags, name_);
    }
    std::vector<uint8_t>& bytes() { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    std::string name_;
};

// Byte offsets of every Ogg page of a stream, and the end as the last entry.
std::vector<std::size_t> oggPageOffsets(const std::vector<uint8_t>& ogg);

}  // namespace ozra_test
