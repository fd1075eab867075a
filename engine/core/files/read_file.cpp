#include "engine/core/files/read_file.h"

#include <algorithm>

namespace Ozra {

bool readWholeFile(IFile& file, std::vector<uint8_t>& bytes)
{
    // One size query: each is a system call on a disk file.
    const uint64_t total = file.size();
    const uint64_t size = total - std::min(file.tell(), total);
    bytes.resize(size);
    uint64_t done = 0;
    while (done < size) {
        const uint64_t got = file.read(bytes.data() + done, uint32_t(std::min<uint64_t>(size - done, 1u << 30)));
        if (got == 0) break;
        done += got;
    }
    bytes.resize(done);
    return done == size;
}

}  // namespace Ozra
