// The light and shadow-caster programs: one effect file per kind of light and
// one for shadow casters, each a cache of variants picked by a few defines,
// and the bindings that pick a light record's variant and set its parameters.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/render/pipeline/light_lists.h"
#include "engine/render/shaders/shader_program.h"

namespace Ozra_render {

class SunLightShaders : public MaskVariantCache {
public:
    SunLightShaders();
};
class SpotLightShaders : public MaskVariantCache {
public:
    SpotLightShaders();
};
class PointLightShaders : public MaskVariantCache {
public:
    PointLightShaders();
};
class ShadowCasterShaders : public MaskVariantCache {
public:
    ShadowCasterShaders();
};

// The four caches, owned by the frame renderer.
struct LightShaders {
    SunLightShaders sun;
    SpotLightShaders spot;
    PointLightShaders point;
    ShadowCasterShaders caster;
    // The shadow surfaces the lights draw into, made on first use (frameShadowMaps).
    std::unique_ptr<ShadowMapSet> shadowMaps;

    // Requests every variant of the four caches in order, then collects them.
    void precompile();
};

// The caches of the running pipeline frame renderer, or null.
LightShaders* lightShaders();

// Variant bits. A light whose shadow entry has no usable surface (hardware
// shadow maps off, or the surface could not be made) is drawn unshadowed.
namespace LightVariant {
constexpr uint32_t kNoShadows = 1, kHwShadows = 2, kPcf = 4, kWorldProj = 8, kFifth = 16;
}
namespace CasterVariant {
constexpr uint32_t kDirLight = 16;
}
uint32_t sunLightVariant(const SunLightView& view, bool hardwareShadows, bool fullScreen);
uint32_t spotLightVariant(const SpotLightRecord& light, bool hardwareShadows);
uint32_t pointLightVariant(const PointLightRecord& light, bool hardwareShadows);
uint32_t shadowCasterVariant(uint32_t materialCasterBits, uint32_t meshBits, uint32_t casterBits);

// Whether the light's shadow map can be drawn and read this frame.
bool drawsShadows(const SunLightView& view);
bool drawsShadows(const SpotLightRecord& light);
bool drawsShadows(const PointLightRecord& light);

// Selects, binds and sets the parameters of a light's program; null (nothing
// bound) when there is no frame or the variant has no program.
ShaderProgram* bindSunLight(const SunLightView& view, bool fullScreen);
ShaderProgram* bindSpotLight(const SpotLightRecord& light);
ShaderProgram* bindPointLight(const PointLightRecord& light);

// One caster draw into a shadow view; the variant is the material's caster
// bits | meshBits | casterBits (16 for sun cascades). A material that failed
// to load draws as the device's fallback.
ShaderProgram* bindShadowCaster(uint32_t meshBits, const Material* material, const RenderView& shadowView,
                                const QueueMeshItem& item, const Ozra::float4& modelScale, const PoseBuffer* skin,
                                uint32_t casterBits);

// "PCFKernel" := the 16 kernel entries; "ShadowMapSize" := (w / radius, radius / w, 0, 0).
void setShadowFilter(const ShaderProgram& program, int32_t kernelParam, int32_t sizeParam, const ShadowMapEntry& entry,
                     float radius);

// Registers the light-shader preload with the render queues.
void registerLightShaderPrecompiler();

}  // namespace Ozra_render
