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
    out.clear();
    out.reserve(1024);
    out += file;
    out += '\1';
    out += vertexEntry;
    out += '\2';
    out += pixelEntry;
    out += '\3';
    for (const ShaderDefine& d : defines) {
        out += d.name;
        out += '\4';
        out += d.value;
        out += '\5';
    }
    for (const ShaderParamEntry* e = chain; e; e = e->next) {
        out += e->name;
        out += '\6';
    }
}

// h = h * 33 + b from 5381, each byte taken as signed (0xE9 adds -23).
inline uint64_t shaderKeyHash(std::string_view key)
{
    uint64_t h = 5381;
    for (char c : key) h = h * 33 + uint64_t(int64_t(static_cast<signed char>(c)));
    return h;
}

}  // namespace Ozra_render
