#include "engine/render/pipeline/flare_system.h"

#include <cstdio>

namespace {

Ozra_render::ITextureMap*& textureSource()
{
    static Ozra_render::ITextureMap* source = nullptr;
    return source;
}

}  // namespace

void Flare::render(const Ozra::float3&, float, float, float dt, const Ozra::float4&, Ozra_render::IRenderQueue*,
                   const Ozra::float4&)
{
    time += dt;
}

bool FlareSystem::load(const std::string& path)
{
    std::printf("%s: flare configuration not loaded (configurations are not read yet)\n", path.c_str());
    return false;
}

Flare* FlareSystem::createFlare() { return new Flare(this); }

void setFlareTextureSource(Ozra_render::ITextureMap* textures) { textureSource() = textures; }

Ozra_render::ITextureMap* flareTextureSource() { return textureSource(); }
