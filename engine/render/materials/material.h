// Materials: a material shader (an effect file with a declaration) bound to
// the values one surface gives its parameters, and how the surface is drawn.
// A material picks one of 256 shader permutations per draw, binds its program
// and sets every constant and texture.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/core/maths/maths.h"
#include "engine/render/device/render_resource.h"
#include "engine/render/shaders/shader_key.h"
#include "engine/render/shaders/shader_program.h"

namespace Ozra_render {

class IRenderTexture;
class ITextureMap;
class Material;
class ShaderDecl;
struct MaterialValueDesc;
struct PoseBuffer;

// The three shader-variant words of a mesh or material.
struct MaterialPassFeatures {
    uint32_t words[3] = {};
};

// The value of a texture parameter: one texture, or with the sequence flag an
// array of frames shown at a fixed rate.
struct MaterialTexture {
    static constexpr uint32_t kFilterMask = 0x1F;  // 0 point, 1 linear, n anisotropic n
    static constexpr uint32_t kSequence = 0x20;
    static constexpr uint32_t kCube = 0x40;
    static constexpr uint32_t kClamp = 0x80;       // otherwise wrap

    // IRenderTexture*, or IRenderTexture** (the frames) with kSequence.
    void* texture;
    int32_t frameCount;
    int32_t framesPerSecond;
    uint32_t flags;

    // Loads name (or its numbered frames "x_00.ext", "x_01.ext", ... with the
    // sequence flag) through the provider into value, marking value a texture.
    static bool load(MaterialValueDesc* value, const char* name, uint32_t creationFlags, ITextureMap* provider);

    // The texture to bind at a time in seconds: frame int(fps x time) of a
    // sequence (0 for fps <= 0; the modulo is positive), else the one texture.
    IRenderTexture* currentFrame(float seconds) const;
};

// One named value of a material: a float4 (type 1) or a texture (type 2).
struct MaterialValueDesc {
    static constexpr int32_t kFloat4 = 1;
    static constexpr int32_t kTexture = 2;

    const char* name;  // interned
    union {
        Ozra::float4 vector;
        MaterialTexture texture;
    };
    int32_t type;
};

// Values that replace a material's own, one for one in value order; empty for none.
using MaterialOverrides = std::span<const MaterialValueDesc>;

struct MaterialParam {
    std::string key;
    std::string value;
};

struct MaterialDesc {
    std::vector<MaterialValueDesc> values;
    std::vector<MaterialParam> pairs;
};

// One value of a built material and its parameter's index in the declaration.
struct MaterialValue : MaterialValueDesc {
    int32_t declIndex = -1;
};

// The flag word of a material.
struct MaterialFlags {
    static constexpr uint32_t TwoSided = 0x1;
    static constexpr uint32_t CustomZ = 0x100;
    static constexpr uint32_t NoShadowCast = 0x200;
    static constexpr uint32_t LightShafts = 0x400;
    static constexpr uint32_t GlowPass = 0x800;
    static constexpr uint32_t AmbientBox = 0x1000;
    static constexpr uint32_t Deferred = 0x2000;
    static constexpr uint32_t NoLight = 0x4000;
    static constexpr uint32_t UseSunLight = 0x8000;
    static constexpr uint32_t Volumetric = 0x10000;
};

// Values the frame pipeline reads directly.
struct MaterialSpecials {
    const MaterialValue* texNormalHeight = nullptr;
    const MaterialValue* texSpecularPower = nullptr;
    Ozra::float4 matParams{1, 1, 1, 0.3f};
    const MaterialValue* texDiffuse = nullptr;
    int32_t vertexDeformParams = -1;
    int32_t uvDeform = -1;
    int32_t matUV = -1;
};

class IRenderMaterial : public IRenderResource_Base {
public:
    virtual uint32_t reserved0() { return 0; }
    virtual uint32_t reserved1() { return 0; }
    // Writes every value into out (when given, room for all); returns their number.
    virtual int32_t getValues(MaterialValueDesc* out) = 0;
    // A description that builds this material again.
    virtual void describe(MaterialDesc& desc) = 0;
    virtual bool build(const MaterialDesc& desc) = 0;
    virtual void requestPrograms() = 0;
    virtual void collectPrograms() = 0;
    virtual void preparePrograms() = 0;
};

// The programs of a material's 256 permutations and the parameter chain they
// are requested with: 28 fixed names, then the declaration's parameters.
class MaterialShader {
public:
    enum Fixed {
        WorldMatrix, WorldViewProjMatrix, ViewProjMatrix, ModelScale, AlphaTestRef, CameraPos, ViewMatrix,
        NearFarZRange, Time, BonesMatrix, BonesTexture, BonesTextureOffset, TexLightBuffer, TexNormal, TexScreenCopy,
        TexHDRConfig, TexDst, ObjectColor, TexFog, VFogColor, VFogParams, TexDepth, TexAlpha, ScreenSize,
        SunLightColor, SunLightDir, TexAmbientMap, AmbientParams, kFixedCount
    };
    static constexpr uint32_t kPermutations = 256;

    explicit MaterialShader(Material* material);
    // Resets every program under the shader lock.
    ~MaterialShader();
    MaterialShader(const MaterialShader&) = delete;
    MaterialShader& operator=(const MaterialShader&) = delete;

    // The program of a permutation, requested and fetched on first use.
    ShaderProgram* program(uint32_t index);
    // Whether the material draws in the permutation's pass.
    bool inUse(uint32_t index) const;
    void request(uint32_t index);
    // The file, entries and defines of a permutation's request.
    ShaderRequest permutationRequest(uint32_t index) const;
    const ShaderParamEntry* chain() const { return chain_.empty() ? nullptr : &chain_.back(); }

    ShaderProgram* ready[kPermutations] = {};
    // The frame renderer's stamp at which each permutation last set the per-frame values.
    uint32_t frameStamps[kPermutations] = {};
    // Permutations whose missing program was reported (one bit each).
    uint64_t missingReported[kPermutations / 64] = {};
    std::unique_ptr<ShaderProgram[]> programs;
    int32_t generation;
    Material* material;

private:
    std::vector<ShaderParamEntry> chain_;
    std::string file_;
};

class Material : public IRenderMaterial {
public:
    enum DrawMode { Solid = 0, Alpha = 1, Decal = 2, AlphaZ = 3, Additive = 4, AlphaTest = 5, DuDv = 6 };

    Material() = default;
    ~Material() override;
    Material(const Material&) = delete;
    Material& operator=(const Material&) = delete;

    int32_t getValues(MaterialValueDesc* out) override;
    void describe(MaterialDesc& desc) override;
    bool build(const MaterialDesc& desc) override;
    void requestPrograms() override;
    void collectPrograms() override;
    void preparePrograms() override;

    // Binds the program of this draw's permutation and sets every constant
    // and texture. False when neither this material nor the fallback has a
    // program for the permutation: the caller skips the draw.
    bool apply(const Ozra::float3x4& world, const Ozra::float4& modelScale, const MaterialPassFeatures& meshFeatures,
               MaterialOverrides overrides, const Ozra::float4& objectColor, const PoseBuffer* skin,
               uintptr_t screenCopy);

    bool invalid() const { return invalid_; }

    std::string name;
    const ShaderDecl* declaration = nullptr;
    uint64_t presentMask = 0;
    uint64_t cubeMask = 0;
    std::vector<MaterialValue> values;
    uint32_t flags = 0;
    int32_t drawMode = 0;
    float alphaReference = 0;
    std::vector<ShaderDefine> defines;
    MaterialSpecials specials;
    MaterialPassFeatures passFeatures;
    std::unique_ptr<MaterialShader> shader;

private:
    bool resolve();
    bool invalid_ = true;
    std::atomic<bool> fallbackMissingLogged_{false};
};

// Texture creation flags for a material parameter: 0x1000 declared, 0x1008
// declared and gamma coded, 0 without a "shader" key, declaration or parameter.
uint32_t queryMaterialPass(const MaterialDesc& desc, const char* internedName);

}  // namespace Ozra_render
