// Feeds arbitrary bytes to the "CooC" reader: it must never crash, overrun or
// report more bytes than it delivered. Half of the inputs are first wrapped into a
// valid container and then damaged, so that deep inflate paths are reached without seeds.
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/core/files/compressed_file.h"
#include "fuzz/memory_input_file.h"

namespace {

// A container of payload (size in the header or after the stream), then one byte
// flipped and the tail cut as the control bytes say.
std::vector<uint8_t> damagedContainer(const uint8_t* control, const uint8_t* payload, size_t size, bool trailer)
{
    uLongf bound = compressBound(static_cast<uLong>(size));
    std::vector<uint8_t> stream(bound);
    compress2(stream.data(), &bound, payload, static_cast<uLong>(size), control[0] % 10);
    stream.resize(bound);
    std::vector<uint8_t> out = {'C', 'o', 'o', 'C'};
    uint32_t stored = trailer ? 0 : static_cast<uint32_t>(size);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(stored >> (8 * i)));
    out.insert(out.end(), 8, 0);
    out.insert(out.end(), stream.begin(), stream.end());
    if (trailer)
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(size >> (8 * i)));
    if (control[1]) out[(out.size() * control[2]) / 256] ^= control[1];
    if (control[3] > 200) out.resize(out.size() - (out.size() * (control[3] - 200)) / 56);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes(data, data + size);
    bool intact = false;
    if (size >= 5 && (data[0] & 0x80)) {
        bytes = damagedContainer(data + 1, data + 5, size - 5, data[0] & 1);
        intact = data[2] == 0 && data[4] <= 200;
    }

    ozra_fuzz::MemoryInputFile inner(bytes.data(), bytes.size());
    std::unique_ptr<Ozra::CompressedFile> file(Ozra::CompressedFile::create(&inner, 5));
    if (!file) {
        if (bytes.size() < 4 || bytes[0] != 'C' || bytes[1] != 'o' || bytes[2] != 'o' || bytes[3] != 'C')
            if (inner.tell() != 0) std::abort();  // a non-container must be left at the start
        return 0;
    }
    // The reported size may be a lie, but never beyond deflate's maximum ratio.
    if (file->size() > static_cast<uint64_t>(bytes.size()) * Ozra::CompressedFile::kMaxInflateRatio) std::abort();
    // Read as a loader would (the reported size at once, bounded here), then the rest in odd pieces.
    std::vector<uint8_t> buffer(std::min<uint64_t>(file->size(), 1u << 20) + 1);
    uint64_t total = file->read(buffer.data(), static_cast<uint32_t>(buffer.size() - 1));
    if (total > buffer.size() - 1) std::abort();
    uint8_t piece[777];
    while (uint64_t n = file->read(piece, sizeof piece)) {
        if (n > sizeof piece) std::abort();
        total += n;
        if (total > (64u << 20)) break;
    }
    if (file->tell() != static_cast<uint32_t>(total)) std::abort();
    // An undamaged container gives back exactly its payload.
    if (intact && (total != size - 5 || std::memcmp(buffer.data(), data + 5, std::min<uint64_t>(total, buffer.size() - 1)) != 0))
        std::abort();
    return 0;
}
