// Writes material library files (the materials of a model, read beside it under its name plus
// "mat") and "3DNMatEmbed" files that carry a library in front of a model, for fixtures and the
// bundled demo data.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace ozra_writers {

// One value entry of a material: kind 1 a vector, kind 2 a texture, others carry nothing more.
struct MatLibValue {
    std::string name;
    uint32_t kind = 1;
    float vector[4] = {0, 0, 0, 0};
    std::string path;        // kind 2; empty reuses the texture the material held
    uint32_t frameRate = 0;  // kind 2, version >= 4
    uint32_t flags = 1;      // kind 2, version >= 5
    uint32_t filter = 0;     // kind 2, version 3 or 4
    uint8_t clamp = 0;       // kind 2, version 3 or 4
};

struct MatLibMaterial {
    std::string name;
    uint32_t version = 5;
    std::string secondName;  // version >= 2
    std::vector<std::pair<std::string, std::string>> settings;
    std::vector<MatLibValue> values;
};

struct MatLibFile {
    uint32_t firstWord = 0;
    std::vector<MatLibMaterial> materials;
};

// A material of that name whose diffuse map is the texture at path (named from data/).
inline MatLibMaterial texturedMaterial(const std::string& name, const std::string& path,
                                       const char* shader = "mat_Common.fx")
{
    MatLibMaterial m{name, 5, "", {{"shader", shader}}, {}};
    MatLibValue diffuse;
    diffuse.name = "TexDiffuse";
    diffuse.kind = 2;
    diffuse.path = path;
    m.values.push_back(diffuse);
    return m;
}

namespace matlib_detail {
inline void putU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
inline void putString(std::vector<uint8_t>& out, const std::string& s)
{
    putU32(out, uint32_t(s.size()));
    out.insert(out.end(), s.begin(), s.end());
    out.push_back(0);
}
}  // namespace matlib_detail

// The library's bytes: header, the names, then one body per material in the same order.
inline std::vector<uint8_t> writeMaterialLibrary(const MatLibFile& lib)
{
    using namespace matlib_detail;
    std::vector<uint8_t> out;
    putU32(out, lib.firstWord);
    putU32(out, uint32_t(lib.materials.size()));
    for (const MatLibMaterial& m : lib.materials) putString(out, m.name);
    for (const MatLibMaterial& m : lib.materials) {
        putU32(out, m.version);
        if (m.version >= 2) putString(out, m.secondName);
        putU32(out, uint32_t(m.settings.size()));
        for (const auto& [key, value] : m.settings) {
            putString(out, key);
            putString(out, value);
        }
        putU32(out, uint32_t(m.values.size()));
        for (const MatLibValue& v : m.values) {
            putString(out, v.name);
            putU32(out, v.kind);
            if (v.kind == 1) {
                for (float f : v.vector) {
                    uint32_t bits;
                    std::memcpy(&bits, &f, 4);
                    putU32(out, bits);
                }
            } else if (v.kind == 2) {
                putString(out, v.path);
                if (m.version >= 4) putU32(out, v.frameRate);
                if (m.version >= 5) putU32(out, v.flags);
                if (m.version == 3 || m.version == 4) {
                    putU32(out, v.filter);
                    out.push_back(v.clamp);
                }
            }
        }
    }
    return out;
}

// "3DNMatEmbed" with its zero, the library length, the library, then the model file.
inline std::vector<uint8_t> writeMatEmbed(const std::vector<uint8_t>& library, const std::vector<uint8_t>& model)
{
    std::vector<uint8_t> out = {'3', 'D', 'N', 'M', 'a', 't', 'E', 'm', 'b', 'e', 'd', 0};
    matlib_detail::putU32(out, uint32_t(library.size()));
    out.insert(out.end(), library.begin(), library.end());
    out.insert(out.end(), model.begin(), model.end());
    return out;
}

}  // namespace ozra_writers
