// The device's built-in effects: the engine's own shaders for fills, copies,
// depth work, debug geometry, the material passes, 2D and 3D quads and flare
// visibility. Each record names its effect and parameters; its program comes
// from the shader database on first use.
#pragma once

#include <initializer_list>

#include "engine/render/shaders/shader_program.h"

namespace Ozra_render {

// One program of an effect file and its parameter chain.
class BuiltinEffect {
public:
    BuiltinEffect(const char* file, const char* vertexEntry, const char* pixelEntry,
                  std::initializer_list<const char*> parameters);
    BuiltinEffect(const BuiltinEffect&) = delete;
    BuiltinEffect& operator=(const BuiltinEffect&) = delete;

    // The program, requested and fetched on first use; a change of the shader
    // generation since it was made resets it first, so it is requested anew.
    ShaderProgram* program();
    // With the preload-shaders setting on, requests and fetches the program;
    // then publishes it under the shader lock when it is ready.
    void prepare();
    // Resets the program and clears the pointer, under the shader lock.
    void release();
    // Requests the program ahead of use; collect fetches the answer and, when
    // the program is ready, publishes it under the shader lock.
    void request();
    void collect();

    // The published program; null while it is an earlier generation's.
    ShaderProgram* programPointer() const
    {
        return generation_ == shaderGeneration() ? programPointer_ : nullptr;
    }
    const ShaderParamChain& parameters() const { return parameters_; }
    const char* file() const { return file_; }
    const char* vertexEntry() const { return vertexEntry_; }
    const char* pixelEntry() const { return pixelEntry_; }

private:
    // Resets the program when the shader generation moved on.
    void followGeneration();

    ShaderParamChain parameters_;
    ShaderProgram* programPointer_ = nullptr;
    ShaderProgram program_;
    int32_t generation_;
    const char* file_;
    const char* vertexEntry_;
    const char* pixelEntry_;
};

// The post effects' variant caches. Screen-space ambient occlusion: "BASE_NUM_SAMPLES"
// = ((i & 1) | 2) << (i >> 1), 2 to 48.
class AOShaders : public ShaderVariantCache {
public:
    AOShaders();
    ShaderRequest variantRequest(uint32_t index) const override;
};
// Light shafts: "NUM_SAMPLES" = (i & 7) + 1; bit 3 adds "FIRST_SAMPLE_BLEND" = "1".
class LightShaftShaders : public ShaderVariantCache {
public:
    LightShaftShaders();
    ShaderRequest variantRequest(uint32_t index) const override;
};
// Blur taps: the 5, 7, 9 and 11-tap Gaussian entries, no defines.
class BlurTapShaders : public ShaderVariantCache {
public:
    BlurTapShaders();
    ShaderRequest variantRequest(uint32_t index) const override;
};
// Colour correction: bits "_ColorCube", "_ToneMap", "_OutputLuma".
class ColorCorrectionShaders : public MaskVariantCache {
public:
    ColorCorrectionShaders();
};

// The programs of the post effects, each effect preparing its own when its
// first instance is made.
struct EffectPrograms {
    EffectPrograms();
    EffectPrograms(const EffectPrograms&) = delete;
    EffectPrograms& operator=(const EffectPrograms&) = delete;
    void release();

    BuiltinEffect volumetricFog;
    AOShaders ao;
    BuiltinEffect aoBlur;
    BuiltinEffect glowAddColor;
    BuiltinEffect applyGlow;
    LightShaftShaders lightShafts;
    BlurTapShaders blurTaps;
    BuiltinEffect glowDownsample;
    BuiltinEffect blurDownsample;
    BuiltinEffect compositeBlur;
    BuiltinEffect motionBlur;
    BuiltinEffect velocityMotionBlur;
    ColorCorrectionShaders colorCorrection;
    BuiltinEffect logLuminance;
    BuiltinEffect downsampleLuminance;
    BuiltinEffect expLuminance;
    BuiltinEffect fxaa;
    BuiltinEffect dofCombine;
    BuiltinEffect circleOfConfusion;
    BuiltinEffect depthBlur;
    BuiltinEffect cocBlur;
    BuiltinEffect dofBlur;
};

// The device's table, in construction order; released in reverse.
struct BuiltinEffects {
    BuiltinEffects();
    ~BuiltinEffects() { release(); }
    BuiltinEffects(const BuiltinEffects&) = delete;
    BuiltinEffects& operator=(const BuiltinEffects&) = delete;
    void release();
    // Requests, then collects, the one-program effects and every variant of
    // the depth/normal, alpha, object-id, deferred-combine and 3D-quad caches.
    void preload();

    BuiltinEffect fill;
    BuiltinEffect depthReload;
    BuiltinEffect downZN;
    BuiltinEffect geometry;
    BuiltinEffect lines;
    BuiltinEffect fatLines;
    ZPassShaders zpass;
    APassShaders apass;
    BuiltinEffect copy;
    BuiltinEffect copyAdd;
    SimpleDeferredShaders simpleDeferred;
    Quad3DShaders quad3d;
    ObjectIDShaders objectId;
    Shader2D shader2d;
    FlareVisibilityShaders flareVisibility;
    BuiltinEffect decodeRgbm;
    // The frame's HDR conversions ("Effects/HDROps.fx").
    BuiltinEffect ldrToHdr;
    BuiltinEffect particlesToHdr;
    BuiltinEffect hdrToLdr;
    EffectPrograms effects;
};

}  // namespace Ozra_render
