/*
 * Compiles shader programs from the source tree's effect files, saves them as one database in the
 * temporary folder and points the process's shader database there. The programs come from the
 * caches' variant requests and the effects' entry points. The new base name has to be set before
 * the generation number goes up, because the reload that follows reads from that name.
 */
#include "bench/bench_gl.h"

#include <cstdio>
#include <filesystem>
#include <vector>

#include "engine/render/shaders/builtin_effects.h"
#include "engine/render/device/render_dx9.h"
#include "engine/render/shaders/shader_database.h"
#include "engine/render/shaders/shader_program.h"
#include "tools/writers/shader_db_builder.h"

bool ozra_bench::useSourcePrograms(const std::string& folder,
                                   std::initializer_list<Ozra_render::ShaderVariantCache*> caches,
                                   std::initializer_list<Ozra_render::BuiltinEffect*> effects)
{
    using namespace Ozra_render;
    // The defines come from this renderer's deviceSettings, so with no renderer, or one that is
    // not a Render_DX9, nothing is built and no message is printed.
    const auto* render = dynamic_cast<Render_DX9*>(getRender());
    if (!render) return false;
    Ozra::ShaderDbBuilder builder("data/shaders");
    bool built = true;
    for (ShaderVariantCache* cache : caches)
        for (uint32_t v = 0; v < cache->variants(); ++v) {
            const ShaderRequest r = cache->variantRequest(v);
            // After the first failure built keeps further addProgram calls from running, and
            // builder.error() is printed below.
            built = built && builder.addProgram(r.file, r.vertexEntry, r.pixelEntry,
                                                programDefines(r.defines, render->deviceSettings),
                                                cache->parameters().head());
        }
    for (BuiltinEffect* e : effects)
        built = built && builder.addProgram(e->file(), e->vertexEntry(), e->pixelEntry(),
                                            programDefines({}, render->deviceSettings), e->parameters().head());
    const std::filesystem::path path = std::filesystem::temp_directory_path() / folder;
    std::error_code error;
    std::filesystem::create_directories(path, error);
    FILE* f = built ? std::fopen((path / "shaders.cache").string().c_str(), "wb") : nullptr;
    if (!f) {
        std::fprintf(stderr, "ozra_bench: no effect programs in %s (%s)\n", path.string().c_str(),
                     built ? "the database does not open for writing" : builder.error().c_str());
        return false;
    }
    const std::vector<uint8_t> image = builder.writer().build();
    const bool written = std::fwrite(image.data(), 1, image.size(), f) == image.size();
    // fclose is tested first so the file is closed after a short write too; buffered bytes can
    // also fail only at this point.
    if (std::fclose(f) != 0 || !written) {
        std::fprintf(stderr, "ozra_bench: the effect programs' database %s was not written whole\n",
                     path.string().c_str());
        return false;
    }
    shaderDatabase().setBaseName((path / "shaders").string());
    setShaderGenerationForTests(shaderGeneration() + 1);
    return true;
}
