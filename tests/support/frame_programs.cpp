/*
 * Walks a fixed list of shader programs and hands each one to a callback; the database filler is
 * one such callback, which adds the program to a builder. The list comes from the current render
 * device's built-in effects, so a device must exist before either function is called. A false from
 * the callback ends the walk and becomes the result.
 */
#include "tests/support/frame_programs.h"

#include "engine/render/device/render_device.h"
#include "engine/render/device/render_settings.h"
#include "engine/render/shaders/shader_program.h"
#include "tools/writers/shader_db_builder.h"

namespace test_support {

using namespace Ozra_render;

bool forEachFrameProgram(std::initializer_list<uint32_t> passVariants,
                         const std::function<bool(const ShaderRequest&, const ShaderParamChain&)>& add)
{
    BuiltinEffects& fx = renderDevice()->builtinEffects;
    // Each of these is a single program, requested with no defines.
    for (BuiltinEffect* e : {&fx.fill, &fx.depthReload, &fx.downZN, &fx.lines, &fx.fatLines, &fx.copy, &fx.decodeRgbm,
                             &fx.ldrToHdr, &fx.particlesToHdr, &fx.hdrToLdr})
        if (!add({e->file(), e->vertexEntry(), e->pixelEntry(), {}}, e->parameters())) return false;
    auto all = [&](ShaderVariantCache& cache, uint32_t count) {
        for (uint32_t v = 0; v < count; ++v)
            if (!add(cache.variantRequest(v), cache.parameters())) return false;
        return true;
    };
    // The counts are written here and not asked of the caches, so they have to be kept in step
    // with the caches' variants by hand.
    if (!all(fx.simpleDeferred, 8) || !all(fx.shader2d, 16) || !all(fx.flareVisibility, 2) || !all(fx.quad3d, 64))
        return false;
    // Only the listed variants are requested, each from both passes; an empty list adds none.
    for (uint32_t v : passVariants)
        if (!add(fx.zpass.variantRequest(v), fx.zpass.parameters()) ||
            !add(fx.apass.variantRequest(v), fx.apass.parameters()))
            return false;
    return true;
}

bool addFramePrograms(Ozra::ShaderDbBuilder& builder, const RenderDeviceSettings& settings,
                      std::initializer_list<uint32_t> passVariants, std::string& error)
{
    return forEachFrameProgram(passVariants, [&](const ShaderRequest& r, const ShaderParamChain& chain) {
        if (builder.addProgram(r.file, r.vertexEntry, r.pixelEntry, programDefines(r.defines, settings), chain.head()))
            return true;
        // Returning false stops the walk, so error describes the first program that failed. On
        // success it is left untouched.
        error = std::string(r.file) + " " + r.vertexEntry + "/" + r.pixelEntry + ": " + builder.error();
        return false;
    });
}

}  // namespace test_support
