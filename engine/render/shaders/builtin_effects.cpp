/*
 * Describes the renderer's built-in shader programs as data and takes them through request, fetch
 * and release. A single-program record stores its effect file, entry points and parameter chain,
 * and asks for the program later, on first use through program() or ahead of it through request()
 * and collect(). The variant caches turn an index into entry points and defines instead. Records
 * follow the shared shader generation: once it moves on, a record drops its old program before
 * asking again.
 */
#include "engine/render/shaders/builtin_effects.h"

#include <cstdio>
#include <string>

namespace Ozra_render {

// Nothing is requested yet. The three strings are kept as pointers, so they must outlive the
// record, as the literals below do.
BuiltinEffect::BuiltinEffect(const char* file, const char* vertexEntry, const char* pixelEntry,
                             std::initializer_list<const char*> parameters)
    : parameters_(parameters),
      generation_(shaderGeneration()),
      file_(file),
      vertexEntry_(vertexEntry),
      pixelEntry_(pixelEntry)
{
}

// The database frees shaders and constant tables when a generation ends, so an older program must
// go before its next use. Updating generation_ without clearing the pointer would make
// programPointer() hand out the old program.
void BuiltinEffect::followGeneration()
{
    if (generation_ == shaderGeneration()) return;
    program_.reset();
    programPointer_ = nullptr;
    generation_ = shaderGeneration();
}

// Never returns null: the pointer is set after the fetch whether or not the program is ready.
// Until a release or a new generation, later calls skip the request.
ShaderProgram* BuiltinEffect::program()
{
    followGeneration();
    if (!programPointer_) {
        program_.request(parameters_.head(), file_, vertexEntry_, pixelEntry_, {});
        program_.fetch();
        programPointer_ = &program_;
    }
    return programPointer_;
}

// Requests and fetches only when hardwareShadowsSupported() holds; either way, a program that is
// already ready gets published, and one that is not leaves the pointer alone.
void BuiltinEffect::prepare()
{
    followGeneration();
    if (hardwareShadowsSupported()) {
        request();
        program_.fetch();
    }
    lockShaders();
    if (program_.isReady()) programPointer_ = &program_;
    unlockShaders();
}

void BuiltinEffect::request()
{
    followGeneration();
    program_.request(parameters_.head(), file_, vertexEntry_, pixelEntry_, {});
}

// A generation change since request() resets the program here without requesting it again; that is
// left to the next request() or program().
void BuiltinEffect::collect()
{
    followGeneration();
    program_.fetch();
    lockShaders();
    if (program_.isReady()) programPointer_ = &program_;
    unlockShaders();
}

// Leaves generation_ as it is: the cleared pointer is enough to make program() request again.
void BuiltinEffect::release()
{
    lockShaders();
    program_.reset();
    programPointer_ = nullptr;
    unlockShaders();
}

// File, entry points and parameter names all go into the database key, the names in chain order.
// Renaming or reordering one here asks for a different key, which needs its own entry in the
// database.
BuiltinEffects::BuiltinEffects()
    : fill("Utils/Fill.fx", "VShader", "PShader", {"FillColor"}),
      depthReload("Utils/ZReload.fx", "VShader", "PShader", {"SrcDepth", "ZInfo", "ScreenSize"}),
      downZN("Utils/DownZN.fx", "VShader", "PShader",
             {"TexZ", "TexN", "ZInfo", "ScreenSize", "ViewMatrix", "AOInfo"}),
      geometry("Utils/Geom.fx", "VShader", "PShader", {"WVPMatrix"}),
      lines("Utils/Line.fx", "VShader", "PShader", {"WorldViewProjMatrix"}),
      fatLines("Utils/FatLine.fx", "VShader", "PShader", {"WorldViewProjMatrix", "ViewMatrix", "ProjMatrix"}),
      copy("Utils/Copy.fx", "VShader", "PShader", {"TexSrc", "Color"}),
      copyAdd("Utils/Copy.fx", "VShader", "PShaderAdd", {"TexSrc", "TexSrc2", "Color"}),
      decodeRgbm("Utils/decodeRGBM.fx", "VShader", "PShader", {"TexSrc"}),
      ldrToHdr("Effects/HDROps.fx", "VShader", "PShaderLDRToHDR", {"TexSrc", "TexHDRConfig"}),
      particlesToHdr("Effects/HDROps.fx", "VShader", "PShaderParticleToHDR", {"TexSrc", "TexDst", "TexHDRConfig"}),
      hdrToLdr("Effects/HDROps.fx", "VShader", "PShaderHDRToLDR", {"TexSrc", "TexHDRConfig"})
{
}

// ------------------------------------------------------------ effect programs

AOShaders::AOShaders()
    : ShaderVariantCache(10, {"CameraPos", "ViewMatrix", "ProjMatrix", "OldViewProj", "CacheSequence", "AOParams",
                              "NearFarZRange", "TexDepth", "TexNormal", "TexOldAO", "TexOldDepth", "ScreenSize",
                              "TexRandomVectors", "Viewport", "AOInfo"})
{
}

// Even indices give powers of two, odd ones 1.5 times the value before: 0 to 9 yield 2, 3, 4, 6,
// 8, 12, 16, 24, 32, 48. Index 5 is (1 | 2) << 2 = 12.
ShaderRequest AOShaders::variantRequest(uint32_t index) const
{
    char value[10];
    std::snprintf(value, sizeof value, "%u", ((index & 1) | 2) << (index >> 1));
    return {"Effects/AO.fx", "VShader", "PShader", {{"BASE_NUM_SAMPLES", value}}};
}

LightShaftShaders::LightShaftShaders()
    : ShaderVariantCache(16, {"ScreenSize", "TexIn", "ScreenSpaceLightPos", "Scale", "Decay", "Color"})
{
}

// Index 11 = 8 + 3 gives NUM_SAMPLES 4 with FIRST_SAMPLE_BLEND; index 3 gives the same count and
// leaves that define out altogether.
ShaderRequest LightShaftShaders::variantRequest(uint32_t index) const
{
    ShaderRequest r{"Effects/LightShafts2.fx", "VShader", "PShader", {{"NUM_SAMPLES", std::to_string((index & 7) + 1)}}};
    if (index & 8) r.defines.push_back({"FIRST_SAMPLE_BLEND", "1"});
    return r;
}

BlurTapShaders::BlurTapShaders() : ShaderVariantCache(4, {"TexSize", "TexIn", "texel_offset"}) {}

ShaderRequest BlurTapShaders::variantRequest(uint32_t index) const
{
    static const char* const kEntries[4][2] = {
        {"VSBlur5xG", "PSBlur5xG"}, {"VSBlur7xG", "PSBlur7xG"}, {"VSBlur9xG", "PSBlur9xG"}, {"VSBlur11xG", "PSBlur11xG"}};
    // An index past the table falls back to the last row, the 11-tap pair, instead of reading
    // beyond it.
    const uint32_t i = index < 4 ? index : 3;
    return {"Utils/BlurOps.fx", kEntries[i][0], kEntries[i][1], {}};
}

namespace {
const char* const kColorCorrectionBits[3] = {"_ColorCube", "_ToneMap", "_OutputLuma"};
}

ColorCorrectionShaders::ColorCorrectionShaders()
    : MaskVariantCache(8, "Effects/ColorCorrection.fx", "VShader", "PShader", kColorCorrectionBits,
                       {"TexSrc", "ColorCube", "TexHDRConfig", "TexCurLuminance", "TargetLuminance"})
{
}

// glowDownsample and blurDownsample have identical descriptions and so the same key, yet each
// keeps a program of its own.
EffectPrograms::EffectPrograms()
    : volumetricFog("Effects/VolumetricFog.fx", "VShader", "PShader",
                    {"CameraPos", "ViewMatrix", "ProjMatrix", "NearFarZRange", "TexDepth", "ScreenSize", "FogParams",
                     "Viewport"}),
      aoBlur("Effects/AOBlur.fx", "VShader", "PShader", {"ScreenSize", "TexIn", "TexDepth", "NearFarZRange", "AOInfo"}),
      glowAddColor("Effects/GlowOps.fx", "VSAddColor", "PSAddColor", {"TexIn", "TexHDRConfig", "LuminanceParam"}),
      applyGlow("Effects/GlowOps.fx", "VSApplyGlow", "PSApplyGlow", {"TexIn", "TexDst", "Color", "TexHDRConfig"}),
      glowDownsample("Utils/BlurOps.fx", "VSDown4xG", "PSDown4xG", {"TexSize", "TexIn", "TexHDRConfig"}),
      blurDownsample("Utils/BlurOps.fx", "VSDown4xG", "PSDown4xG", {"TexSize", "TexIn", "TexHDRConfig"}),
      compositeBlur("Utils/BlurOps.fx", "VSCompositeBlur", "PSCompositeBlur", {"TexIn", "Color"}),
      motionBlur("Effects/MotionBlur1.fx", "VShader", "PShader", {"TexSrc", "TexDst", "Color"}),
      velocityMotionBlur("Effects/MotionBlur2.fx", "VShader", "PShader",
                         {"CameraPos", "ViewMatrix", "ProjMatrix", "NearFarZRange", "ScreenSize", "TexSrc", "TexDepth",
                          "OldViewProj", "BlurParams", "TexDst", "Viewport"}),
      logLuminance("Effects/HDROps.fx", "VShader", "PShaderLogLuminance", {"TexSrc", "TexHDRConfig"}),
      downsampleLuminance("Effects/HDROps.fx", "VShader", "PShaderDownsampleLuminance", {"TexSrc", "TexSize"}),
      expLuminance("Effects/HDROps.fx", "VShader", "PShaderExpLuminance",
                   {"TexSrc", "TexHDRConfig", "temporal_weights"}),
      fxaa("Effects/FXAA.fx", "VShader", "PShader",
           {"TexSrc", "TexSrc2", "TexSrc3", "fxaaQualityRcpFrame", "fxaaConsoleRcpFrameOpt",
            "fxaaConsoleRcpFrameOpt2", "fxaaConsole360RcpFrameOpt2", "fxaaQualitySubpix",
            "fxaaQualityEdgeThreshold", "fxaaQualityEdgeThresholdMin", "fxaaConsoleEdgeSharpness",
            "fxaaConsoleEdgeThreshold", "fxaaConsoleEdgeThresholdMin", "fxaaConsole360ConstDir"}),
      dofCombine("Effects/Dof1.fx", "VShader", "PShader",
                 {"TexSrc0", "TexSrc1", "TexSrc2", "TexSrc4", "TexCoC", "TexCoC_Blur", "TexDepth", "TexDepth_Blur",
                  "TexRandom", "ZInfo", "DOFConfig", "ScreenSize"}),
      circleOfConfusion("Effects/Dof1.fx", "V_COC", "P_COC", {"TexDepth", "ZInfo", "DOFConfig", "SourceSize", "TargetSize"}),
      depthBlur("Effects/Dof1.fx", "V_BlurZ", "P_BlurZ", {"TexDepth", "ZInfo", "SourceSize", "TargetSize"}),
      cocBlur("Effects/Dof1.fx", "V_BlurCOC", "P_BlurCOC", {"TexCoC", "SourceSize", "TargetSize"}),
      dofBlur("Effects/Dof1.fx", "V_BlurDOF", "P_BlurDOF", {"TexCoC", "TexSrc", "DOFConfig", "SourceSize", "TargetSize"})
{
}

// The variant caches go first, then the single programs from last declared to first. The array is
// written by hand: an effect missing from it would keep its program after release().
void EffectPrograms::release()
{
    BuiltinEffect* const effects[] = {&dofBlur,        &cocBlur,        &depthBlur,           &circleOfConfusion,
                                      &dofCombine,     &fxaa,           &expLuminance,        &downsampleLuminance,
                                      &logLuminance,   &velocityMotionBlur, &motionBlur,      &compositeBlur,
                                      &blurDownsample, &glowDownsample, &applyGlow,           &glowAddColor,
                                      &aoBlur,         &volumetricFog};
    colorCorrection.release();
    blurTaps.release();
    lightShafts.release();
    ao.release();
    for (BuiltinEffect* e : effects) e->release();
}

// Two passes, so every request is out before the first collect. The HDR conversions and the post
// effects are not in these lists; their BuiltinEffect records can still get a program on first
// use.
void BuiltinEffects::preload()
{
    BuiltinEffect* const effects[] = {&fill, &depthReload, &downZN, &geometry, &lines,
                                      &fatLines, &copy, &copyAdd, &decodeRgbm};
    ShaderVariantCache* const caches[] = {&zpass, &apass, &objectId, &simpleDeferred, &quad3d};
    for (BuiltinEffect* e : effects) e->request();
    for (ShaderVariantCache* c : caches) c->requestAll();
    for (BuiltinEffect* e : effects) e->collect();
    for (ShaderVariantCache* c : caches) c->collectAll();
}

// The destructor calls this as well, so it can run a second time on a table that was already
// released.
void BuiltinEffects::release()
{
    effects.release();
    hdrToLdr.release();
    particlesToHdr.release();
    ldrToHdr.release();
    decodeRgbm.release();
    flareVisibility.release();
    shader2d.release();
    objectId.release();
    quad3d.release();
    simpleDeferred.release();
    copyAdd.release();
    copy.release();
    apass.release();
    zpass.release();
    fatLines.release();
    lines.release();
    geometry.release();
    downZN.release();
    depthReload.release();
    fill.release();
}

}  // namespace Ozra_render
