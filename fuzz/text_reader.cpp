// Feeds arbitrary bytes to the text reader with every expected encoding and short
// reads: it must never crash or loop forever.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/core/files/string_utils.h"
#include "engine/core/files/text_reader.h"
#include "fuzz/memory_input_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    // The first byte picks the expected encoding, the read size and the reading style.
    int expected = data[0] % 6;
    uint32_t readLimit = (data[0] >> 3) % 4 == 0 ? 0 : 1u << ((data[0] >> 3) % 4 * 3);
    bool tokens = data[0] & 0x80;
    auto* file = new ozra_fuzz::MemoryInputFile(data + 1, size - 1, readLimit);
    Ozra::TextReader reader;
    if (!reader.open(file, true, expected)) return 0;
    std::u16string text;
    size_t characters = 0;
    while (!reader.atEnd()) {
        if (tokens) {
            reader.readUntil(text, u" \t,;", true);
        } else {
            reader.readLine(text);
        }
        characters += text.size();
        Ozra::wideToNarrow(text);
        if (characters > size) std::abort();  // never more characters than bytes
    }
    reader.close();
    return 0;
}
