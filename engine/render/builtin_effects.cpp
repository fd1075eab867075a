/*
 * Each effect record holds one shader program and publishes a pointer to it once it has been
 * fetched, either on first use through get or ahead of time through request followed by collect.
 * The table builds these records, preloads most of its entries in two passes and releases them
 * together. Collecting and releasing change the published pointer under the shader lock.
 */
#include "engine/render/builtin_effects.h"

namespace Ozra_render {

// Keeps the three name pointers without copying the text, so the strings must outlive the record,
// as literals do.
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
    // Later calls return the stored pointer at once; after a release the next call requests the
    // program again.
    if (!programPointer_) {
        program_.request(parameters_.head(), file_, vertexEntry_, pixelEntry_, {});
        program_.fetch();
        programPointer_ = &program_;
    }
    return programPointer_;
}

void BuiltinEffect::request() { program_.request(parameters_.head(), file_, vertexEntry_, pixelEntry_, {}); }

void BuiltinEffect::collect()
{
    // Fetched before the lock is taken, so the lock covers only the check and the publishing. If
    // the program is not ready the pointer stays as it was, and a null one makes get ask again.
    program_.fetch();
    lockShaders();
    if (program_.isReady()) programPointer_ = &program_;
    unlockShaders();
}

void BuiltinEffect::release()
{
    // Both steps share one lock, so a thread holding it never sees a pointer to a program already
    // reset.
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

void BuiltinEffects::preload()
{
    BuiltinEffect* const effects[] = {&fill, &depthReload, &downZN, &geometry, &lines,
                                      &fatLines, &copy, &copyAdd, &decodeRgbm};
    // The shader2d and flareVisibility caches are in neither list, so they are not preloaded.
    ShaderVariantCache* const caches[] = {&zpass, &apass, &objectId, &simpleDeferred, &quad3d};
    // All requests go out before the first collect, so no request has to wait for an earlier
    // program to be fetched.
    for (BuiltinEffect* e : effects) e->request();
    for (ShaderVariantCache* c : caches) c->requestAll();
    for (BuiltinEffect* e : effects) e->collect();
    for (ShaderVariantCache* c : caches) c->collectAll();
}

// Also run by the destructor, so it may run twice. A new member must be added here by hand, in
// reverse order of declaration.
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
