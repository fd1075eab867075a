/*
 * Fetches the program for a draw and hands it on only when both of its shaders exist on the
 * device. Otherwise the caller gets null and the reason is logged once per owner and variant,
 * through a record that threads share under a lock and that is emptied when the shader generation
 * changes.
 */
#include "engine/render/pipeline/program_lookup.h"

#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "engine/render/shaders/builtin_effects.h"
#include "engine/render/shaders/shader_program.h"
#include "engineslowlevel/corelib/common/log.h"

namespace Ozra_render {

namespace {

// Tells only that the record is complete, not that its shaders compiled; reportMissing uses the
// difference to choose between its two messages.
bool found(const ShaderProgram* p) { return p && p->vertexShader && p->pixelShader && p->constants; }
bool usable(const ShaderProgram* p) { return found(p) && p->vertexShader->shader && p->pixelShader->shader; }

void reportMissing(const void* owner, uint32_t variant, const ShaderRequest& request, const ShaderProgram* program,
                   const char* who, const char* skipped)
{
    static std::mutex lock;
    static std::set<std::pair<const void*, uint32_t>> reported;  // guarded by lock
    static int32_t generation = shaderGeneration();                // guarded by lock
    {
        std::lock_guard<std::mutex> guard(lock);
        // A new shader generation starts over: its caches may live where freed ones did.
        if (generation != shaderGeneration()) {
            reported.clear();
            generation = shaderGeneration();
        }
        // The insertion fails for a pair already recorded, so a draw that fails frame after frame
        // logs one message. The lock is released before the text is built.
        if (!reported.insert({owner, variant}).second) return;
    }
    std::string defines;
    for (const ShaderDefine& d : request.defines) defines += (defines.empty() ? "" : " ") + d.name;
    char named[512];
    std::snprintf(named, sizeof named, "\"%s\" (%s, %s) variant 0x%X [%s]", request.file, request.vertexEntry,
                  request.pixelEntry, variant, defines.c_str());
    // In the database with a shader the device did not compile, or not in it at all.
    if (found(program))
        Ozra::debugPrintf("%s: the program %s does not compile (its %s shader); %s", who, named,
                          program->vertexShader->shader ? "pixel" : "vertex", skipped);
    else
        Ozra::debugPrintf("%s: no program for %s; %s", who, named, skipped);
}

}  // namespace

ShaderProgram* usableVariant(ShaderVariantCache& cache, uint32_t variant, const char* who, const char* skipped)
{
    ShaderProgram* p = cache.get(variant);
    if (usable(p)) return p;
    reportMissing(&cache, variant, cache.variantRequest(variant), p, who, skipped);
    return nullptr;
}

ShaderProgram* usableEffect(BuiltinEffect& effect, const char* who, const char* skipped)
{
    ShaderProgram* p = effect.program();
    if (usable(p)) return p;
    // A built-in effect is reported with variant 0 and no defines, so its address alone tells it
    // apart in the record.
    reportMissing(&effect, 0, {effect.file(), effect.vertexEntry(), effect.pixelEntry(), {}}, p, who, skipped);
    return nullptr;
}

}  // namespace Ozra_render
