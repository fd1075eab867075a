// Shared by the sound loader targets: turns fuzz input into a sound file, either
// the raw bytes or a valid generated file patched and cut by the input, and
// reads it every way the sound system does.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/core/files/mem_file.h"
#include "engine/sound/sound_channels.h"
#include "engine/sound/sound_loader.h"

namespace fuzz_sound {

// Input byte 0: bit 0 raw bytes (else the base file patched), bit 1 unseekable.
// Patched mode: byte 1-2 cut length (0: none), then (offset lo, offset hi, value) triples.
inline std::vector<uint8_t> makeFile(const uint8_t* data, size_t size, const std::vector<uint8_t>& base)
{
    if (size == 0) return {};
    if (data[0] & 1) return std::vector<uint8_t>(data + 1, data + size);
    std::vector<uint8_t> file = base;
    size_t at = 1;
    uint32_t cut = 0;
    if (size >= 3) {
        cut = uint32_t(data[1]) | (uint32_t(data[2]) << 8);
        at = 3;
    }
    for (; at + 3 <= size; at += 3) {
        const size_t offset = (size_t(data[at]) | (size_t(data[at + 1]) << 8)) % file.size();
        file[offset] = data[at + 2];
    }
    if (cut && cut < file.size()) file.resize(cut);
    return file;
}

inline void exercise(std::vector<uint8_t>& bytes, bool seekable)
{
    const int flags = Ozra::kFileRead | (seekable ? Ozra::kFileSeekable : 0);
    Ozra::MemFile file(bytes.data(), uint32_t(bytes.size()), flags, "fuzz/sound");
    char magic[4] = {};
    if (file.read(magic, 4) != 4) return;
    file.seek(0);
    std::unique_ptr<Ozra::SoundLoader> loader(Ozra::createSoundLoader(magic));
    if (!loader || !loader->attach(file.reopen(), true)) return;
    int format, channels, rate, length;
    int64_t byteSize;
    loader->getFormat(format, channels, rate, length, byteSize);
    std::vector<uint8_t> out(4096 * 8 * 4);
    std::vector<uint8_t> planes(8 * 4096 * 4);
    void* planar[8];
    for (int c = 0; c < 8; ++c) planar[c] = planes.data() + size_t(c) * 4096 * 4;
    for (int target : {Ozra::kSampleS16, Ozra::kSampleF32, Ozra::kSampleU8}) {
        loader->seek(0);
        for (int i = 0; i < 8 && loader->readAs(out.data(), 1000, target) > 0; ++i) {
        }
        loader->seek(3);
        for (int i = 0; i < 8 && loader->readPlanarAs(planar, 1000, target) > 0; ++i) {
        }
    }
    loader->position();
    std::unique_ptr<Ozra::SoundLoader> copy(loader->clone());
    if (copy) copy->readAs(out.data(), 100, Ozra::kSampleS16);
    std::unique_ptr<Ozra::SoundSample> decoded(Ozra::SoundSample::loadDecoded(&file, nullptr));
}

}  // namespace fuzz_sound
