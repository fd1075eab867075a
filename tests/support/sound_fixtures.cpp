/*
 * Walks an Ogg stream by its page headers, without decoding, to find where each page starts.
 */
#include "tests/support/sound_fixtures.h"

#include <cstring>

namespace ozra_test {

std::vector<std::size_t> oggPageOffsets(const std::vector<uint8_t>& ogg)
{
    std::vector<std::size_t> offsets;
    std::size_t at = 0;
    while (at + 27 <= ogg.size() && std::memcmp(&ogg[at], "OggS", 4) == 0) {
        offsets.push_back(at);
        const std::size_t segments = ogg[at + 26];
        if (at + 27 + segments > ogg.size()) break;
        std::size_t body = 0;
        // The segment table sums to the body size: two entries, 255 and 10, put the next page 27 +
        // 2 + 265 = 294 bytes on.
        for (std::size_t i = 0; i < segments; ++i) body += ogg[at + 27 + i];
        at += 27 + segments + body;
    }
    offsets.push_back(at);
    return offsets;
}

}  // namespace ozra_test
