// Shader programs: a vertex and a pixel shader from the shader database with
// the constant table that places each named parameter in registers and
// samplers; the define lists that pick a variant; the variant caches of the
// engine's own passes; the shader locks.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <vector>

#include "engine/render/device/gpu_objects.h"
#include "engine/render/device/render_settings.h"
#include "engine/render/shaders/shader_key.h"

namespace Ozra_render {

struct MaterialValueDesc;

// Where a parameter lives in each shader: a float4 register, or for a texture
// its sampler number; -1 where the shader does not use it.
struct ShaderConstant {
    int16_t vertexSlot;
    int16_t pixelSlot;

    // Sets count float4 constants from the parameter's registers.
    void setFloat4(const float* data, uint32_t count) const;
    // Binds a texture handle (bit 0: gamma-coded) to the parameter's samplers.
    // filter: 1 point, 2 linear, 101 point with point mips, 102 + n anisotropic
    // with at most n samples; address: 1 wrap, 3 clamp, 4 border.
    void setTexture(uintptr_t texture, uint32_t filter, uint32_t address, uint32_t border) const;
};

// The table of programs the database answered without one: 128 unused entries.
constexpr int32_t kEmptyConstantCount = 128;
const ShaderConstant* emptyConstantTable();

// Makes a shader on the current device from its bytecode; without a Direct3D
// object when there is no device or the device refuses it. Counts "r3.shaders_loaded".
CompiledShader* createCompiledShader(bool vertex, const uint8_t* bytecode, size_t size);
void destroyCompiledShader(CompiledShader* shader, bool vertex);

class ShaderProgram {
public:
    ShaderProgram() = default;
    ~ShaderProgram() { reset(); }
    ShaderProgram(const ShaderProgram&) = delete;
    ShaderProgram& operator=(const ShaderProgram&) = delete;

    // Asks the database for the program of file, the entries and defines (the
    // global defines and ("_PC", "1") are appended); owner is the parameter chain.
    void request(const ShaderParamEntry* owner, const char* file, const char* vertexEntry, const char* pixelEntry,
                 const std::vector<ShaderDefine>& defines);
    void fetch();
    bool isReady() const;
    void reset();
    // Makes the program current unless it already is; nothing when a shader is missing.
    void bind() const;
    bool isBound() const;

    CompiledShader* vertexShader = nullptr;
    CompiledShader* pixelShader = nullptr;
    const ShaderConstant* constants = nullptr;  // indexed by chain index
    int32_t pending = 0;
    // The frame renderer's stamp under which the pass bindings last set this
    // program's per-frame values (render thread).
    uint32_t frameStamp = 0;
};

// The shader generation variant caches compare with: a new one starts whenever the shader
// database frees the shaders it handed out.
int32_t shaderGeneration();
void startShaderGeneration();
// Tests: sets the shader generation.
void setShaderGenerationForTests(int32_t generation);

// The shader lock, held by the frame pipeline for a frame and by code that publishes ready programs.
void lockShaders();
void unlockShaders();

// True when variants are to be requested ahead of use (the renderer's preload-shaders setting).
bool hardwareShadowsSupported();

// The defines every program receives, from the device's capabilities.
std::vector<ShaderDefine> globalShaderDefines(const RenderDeviceSettings& capabilities);
// The same from the current renderer (defaults without one).
std::vector<ShaderDefine> globalShaderDefines();

// The define list a request sends to the database: defines, then the global
// defines of the capabilities, then ("_PC", "1").
std::vector<ShaderDefine> programDefines(const std::vector<ShaderDefine>& defines,
                                         const RenderDeviceSettings& capabilities);

// Appends (names[i], "") for every set bit i below names.size() whose name is not empty.
void addDefinesFromMask(uint32_t mask, std::span<const char* const> names, std::vector<ShaderDefine>& defines);
// Builds the define list of a mask and requests the program.
void requestShaderVariant(const ShaderParamEntry* owner, ShaderProgram& program, const char* file,
                          const char* vertexEntry, const char* pixelEntry, uint32_t mask,
                          std::span<const char* const> names);

// Looks values up by name.
class ShaderParamTable {
public:
    // The first value whose name equals name as text, or null.
    static const MaterialValueDesc* find(std::span<const MaterialValueDesc> values, const char* name);
};

// A chain of parameter names in declaration order (index 0 first); the head is the last.
class ShaderParamChain {
public:
    ShaderParamChain(std::initializer_list<const char*> names);
    ShaderParamChain(const ShaderParamChain&) = delete;
    ShaderParamChain& operator=(const ShaderParamChain&) = delete;
    const ShaderParamEntry* head() const { return count_ ? &nodes_[count_ - 1] : nullptr; }
    int32_t count() const { return int32_t(count_); }
    // The index of a name, or -1.
    int32_t indexOf(const char* name) const;
    // The name at an index (which must be below count()).
    const char* nameAt(int32_t index) const { return nodes_[size_t(index)].name; }

private:
    std::unique_ptr<ShaderParamEntry[]> nodes_;
    size_t count_;
};

// What one variant of a cache asks the database for.
struct ShaderRequest {
    const char* file;
    const char* vertexEntry;
    const char* pixelEntry;
    std::vector<ShaderDefine> defines;
};

// N programs indexed by a define bit mask, made on first use.
class ShaderVariantCache {
public:
    ShaderVariantCache(uint32_t variants, std::initializer_list<const char*> parameters);
    virtual ~ShaderVariantCache() = default;
    ShaderVariantCache(const ShaderVariantCache&) = delete;
    ShaderVariantCache& operator=(const ShaderVariantCache&) = delete;

    // The program of a variant; null for an index past the cache.
    ShaderProgram* get(uint32_t index);
    // Resets every program and clears the ready pointers, under the shader lock.
    void release();
    // With the preload-shaders setting on, requests the program of every
    // variant ahead of use; otherwise nothing.
    void requestAll();
    // With the preload-shaders setting on, fetches every variant's answer,
    // last variant first; then, in every case, marks the ready programs under
    // the shader lock.
    void collectAll();

    uint32_t variants() const { return variants_; }
    const ShaderParamChain& parameters() const { return parameters_; }
    // The ready program of a variant; null past the cache and while the cache holds an earlier
    // generation's programs (the next get starts over).
    ShaderProgram* ready(uint32_t index) const
    {
        return index < variants_ && generation_ == shaderGeneration() ? ready_[index] : nullptr;
    }

    // The file, entries and defines of one variant (the cache's own request).
    virtual ShaderRequest variantRequest(uint32_t index) const = 0;

private:
    // Drops every program when the shader generation moved on.
    void followGeneration();

    ShaderParamChain parameters_;
    uint32_t variants_;
    std::unique_ptr<ShaderProgram*[]> ready_;
    std::unique_ptr<ShaderProgram[]> programs_;
    int32_t generation_;
};

// The variant bits of the material passes, bit 0 first.
extern const char* const kPassVariantBits[10];

// A cache whose variants differ only in the defines of their bits.
class MaskVariantCache : public ShaderVariantCache {
public:
    MaskVariantCache(uint32_t variants, const char* file, const char* vertexEntry, const char* pixelEntry,
                     std::span<const char* const> bits, std::initializer_list<const char*> parameters);
    const char* file() const { return file_; }
    ShaderRequest variantRequest(uint32_t index) const override;

protected:
    const char* file_;
    const char* vertexEntry_;
    const char* pixelEntry_;
    std::span<const char* const> bits_;
};

class ZPassShaders : public MaskVariantCache {
public:
    ZPassShaders();
};
class APassShaders : public MaskVariantCache {
public:
    APassShaders();
};
class ObjectIDShaders : public MaskVariantCache {
public:
    ObjectIDShaders();
};
class SimpleDeferredShaders : public MaskVariantCache {
public:
    SimpleDeferredShaders();
};
class Shader2D : public MaskVariantCache {
public:
    Shader2D();
};
class FlareVisibilityShaders : public MaskVariantCache {
public:
    FlareVisibilityShaders();
};
// Bit 3 picks the depth-pass entries.
class Quad3DShaders : public MaskVariantCache {
public:
    Quad3DShaders();
    ShaderRequest variantRequest(uint32_t index) const override;
};

}  // namespace Ozra_render
