#include "engine/render/builtin_effects.h"

namespace Ozra_render {

BuiltinEffect::BuiltinEffect(const char* file, const char* vertexEntry, const char* pixelEntry,
                             std::initializer_list<const char*> parameters)
    : parameters_(parameters),
      generation_(shaderGeneration()),
      file_(file),
      vertexEntry_(vertexEntry),
      pixelEntry_(pixelEntry)
{
}

ShaderProgram* BuiltinEffect::get()
{
    if (!programPointer_) {
        program_.request(parameters_.head(), file_, vertexEntry_, pixelEntry_, {});
        program_.fetch();
        programPointer_ = &program_;
    }
    return programPointer_;
}

void BuiltinEffect::release()
{
    lockShaders();
    program_.reset();
    programPointer_ = nullptr;
    unlockShaders();
}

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
      decodeRgbm("Utils/decodeRGBM.fx", "VShader", "PShader", {"TexSrc"})
{
}

void BuiltinEffects::release()
{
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
