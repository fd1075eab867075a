// The programs a pass draws with, looked up at the draw: a variant of a cache
// or a built-in effect's program when the database holds a usable one; null
// otherwise, said once per cache (or effect) and variant in a shader
// generation as "<who>: no program for ...; <skipped>", and the caller skips
// what needed it.
#pragma once

#include <cstdint>

namespace Ozra_render {

class BuiltinEffect;
class ShaderVariantCache;
class ShaderProgram;

ShaderProgram* usableVariant(ShaderVariantCache& cache, uint32_t variant, const char* who, const char* skipped);
ShaderProgram* usableEffect(BuiltinEffect& effect, const char* who, const char* skipped);

}  // namespace Ozra_render
