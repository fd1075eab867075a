// Writes shader databases ("shaders.cache"): the shader database tool writes
// the real one, tests write small ones.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Ozra {

// Registers of one parameter in each shader; -1 where unused.
struct ShaderDbConstant {
    int16_t vertexSlot;
    int16_t pixelSlot;
};

class ShaderDbWriter {
public:
    // Adds a program under its key text; equal shaders and tables are stored
    // once. False for a key already added.
    bool add(const std::string& key, const std::string& vertexShader, const std::string& pixelShader,
             const std::vector<ShaderDbConstant>& constants);
    // The file image with slotCount slots (0: twice the programs plus 17);
    // empty when the programs do not fit the slots.
    std::vector<uint8_t> build(uint32_t slotCount = 0) const;

    size_t programCount() const { return programs_.size(); }

private:
    struct Program {
        std::string key;
        int32_t vertexShader, pixelShader, constants;
    };
    static int32_t intern(std::vector<std::string>& list, std::map<std::string, int32_t>& index,
                          const std::string& item);

    std::vector<Program> programs_;
    std::map<std::string, int32_t> keyIndex_;
    std::vector<std::string> vertexShaders_, pixelShaders_, constantTables_;
    std::map<std::string, int32_t> vertexIndex_, pixelIndex_, constantIndex_;
};

// Offset of slot i in a database image.
constexpr size_t shaderDbSlotOffset(size_t i) { return 64 + 24 * i; }

}  // namespace Ozra
