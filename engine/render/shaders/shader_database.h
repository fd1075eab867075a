// The shader database: every compiled shader program the renderer can use,
// read once from "shaders.cache" and looked up by the program's key.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/render/shaders/shader_key.h"
#include "engineslowlevel/corelib/common/lock.h"

namespace Ozra_render {

struct CompiledShader;
struct ShaderConstant;

// One slot of the hash table, as in memory and in the file (24 bytes).
struct ShaderDbSlot {
    int32_t vertexShader = -1;
    int32_t pixelShader = -1;
    int32_t constants = -1;
    int32_t key = -1;  // negative: matched by the hash alone
    uint64_t hash = 0;  // 0: empty
};

// Layout of the file.
constexpr char kShaderDbMagic[17] = "ShaderDB 0003 PC";
constexpr size_t kShaderDbHeaderSize = 64;
constexpr size_t kShaderDbSlotSize = 24;
constexpr int32_t kShaderDbEmptySlots = 17;

class ShaderDatabase {
public:
    explicit ShaderDatabase(std::string baseName);
    ~ShaderDatabase();
    ShaderDatabase(const ShaderDatabase&) = delete;
    ShaderDatabase& operator=(const ShaderDatabase&) = delete;

    // Looks a program up (loading the file first when none was read yet) and
    // fills the three outputs when found. Returns the request number 0 (answered).
    int32_t request(const char* file, const char* vertexEntry, const char* pixelEntry,
                    const std::vector<ShaderDefine>& defines, const ShaderParamEntry* owner,
                    CompiledShader** outVertexShader, CompiledShader** outPixelShader,
                    const ShaderConstant** outConstants);
    // Answers of later requests; none exist, so these find nothing.
    bool fetch(int32_t number, CompiledShader** outVertexShader, CompiledShader** outPixelShader,
               const ShaderConstant** outConstants);
    void cancel(int32_t number);
    // Releases every shader and table and goes back to 17 empty slots.
    void reset();

    int32_t usedSlots() const { return usedSlots_; }
    const std::string& baseName() const { return baseName_; }
    // Tests and tools point the database at another file (reset first).
    void setBaseName(const std::string& baseName);

    // Parses a whole database image into this object; false (content dropped)
    // when any count, index or length is out of range. Says nothing: the file's
    // loader reports it.
    bool loadImage(const std::vector<uint8_t>& bytes);

    // What a loaded database holds, for the tool's dump.
    struct Contents {
        std::vector<ShaderDbSlot> slots;
        std::vector<std::string> keys;
        std::vector<std::vector<uint8_t>> vertexShaders, pixelShaders, constantTables;
    };
    // Reads an image without creating any shader; false on any format fault.
    static bool parseImage(const std::vector<uint8_t>& bytes, Contents& out);

private:
    void load();
    void resetLocked();
    const ShaderDbSlot* findSlot(uint64_t hash) const;
    const ShaderConstant* constantsFor(int32_t table, int32_t chainLength);

    Ozra::CriticalSection lock_;  // the database lock: guards everything below
    std::string baseName_;
    int32_t usedSlots_ = 0;
    uint8_t compile_ = 0;
    std::vector<ShaderDbSlot> slots_;
    std::vector<std::string> keys_;
    std::vector<std::unique_ptr<CompiledShader>> vertexShaders_;
    std::vector<std::unique_ptr<CompiledShader>> pixelShaders_;
    std::vector<std::vector<ShaderConstant>> constantTables_;
    // Tables shorter than a requester's chain, padded to its length with {-1, -1}.
    std::map<std::pair<int32_t, int32_t>, std::vector<ShaderConstant>> paddedTables_;
    std::string key_;  // reused by every request
    bool failureReported_ = false;  // the file's missing or invalid state was said
    bool fileRead_ = false;         // the file was read since the last reset, valid or not
};

// The process-wide database, base name "shaders".
ShaderDatabase& shaderDatabase();

}  // namespace Ozra_render
