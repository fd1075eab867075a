// The description that names a shader program in the shader database (its
// key text) and the key's 64-bit hash. The database reader and the tool that
// writes databases both build keys here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Ozra_render {

// One entry of a named-parameter chain. Entries are prepended: the head is
// the entry added last and carries the highest index.
struct ShaderParamEntry {
    const char* name;
    int32_t index;
    const ShaderParamEntry* next;
};

struct ShaderDefine {
    std::string name;
    std::string value;
};

// Number of parameters of a chain (head index + 1; 0 without a chain).
inline int32_t chainLength(const ShaderParamEntry* head) { return head ? head->index + 1 : 0; }

// file 1 vertex 2 pixel 3, each define as name 4 value 5, then the chain's
// names from the head down, each followed by 6. Built into out, reusing its storage.
inline void buildShaderKey(std::string& out, std::string_view file, std::string_view vertexEntry,
                           std::string_view pixelEntry, const std::vector<ShaderDefine>& defines,
                           const ShaderParamEntry* chain)
{
    // Sized once, then filled by copies: keys run to about a thousand bytes.
    size_t size = file.size() + vertexEntry.size() + pixelEntry.size() + 3;
    for (const ShaderDefine& d : defines) size += d.name.size() + d.value.size() + 2;
    for (const ShaderParamEntry* e = chain; e; e = e->next) size += std::char_traits<char>::length(e->name) + 1;
    out.resize(size);
    char* p = out.data();
    auto put = [&p](std::string_view text, char separator) {
        std::char_traits<char>::copy(p, text.data(), text.size());
        p += text.size();
        *p++ = separator;
    };
    put(file, '\1');
    put(vertexEntry, '\2');
    put(pixelEntry, '\3');
    for (const ShaderDefine& d : defines) {
        put(d.name, '\4');
        put(d.value, '\5');
    }
    for (const ShaderParamEntry* e = chain; e; e = e->next) put(e->name, '\6');
}

// h = h * 33 + b from 5381, each byte taken as signed (0xE9 adds -23).
inline uint64_t shaderKeyHash(std::string_view key)
{
    auto b = [&key](size_t i) { return uint64_t(int64_t(static_cast<signed char>(key[i]))); };
    uint64_t h = 5381;
    size_t i = 0;
    // Eight bytes a step: the same sum (mod 2^64) with a shorter chain of multiplications.
    constexpr uint64_t p1 = 33, p2 = p1 * 33, p3 = p2 * 33, p4 = p3 * 33, p5 = p4 * 33, p6 = p5 * 33, p7 = p6 * 33,
                       p8 = p7 * 33;
    for (; i + 8 <= key.size(); i += 8)
        h = h * p8 + (b(i) * p7 + b(i + 1) * p6 + b(i + 2) * p5 + b(i + 3) * p4) +
            (b(i + 4) * p3 + b(i + 5) * p2 + b(i + 6) * p1 + b(i + 7));
    for (; i < key.size(); ++i) h = h * 33 + b(i);
    return h;
}

}  // namespace Ozra_render
