// Lens flares: a configuration of screen-space elements (FlareSystem), loaded from a
// "flare_config_v" file, and the flares made from it, each drawn every frame at its
// projected point. Only the operations the gameplay scene calls are here so far: a
// configuration does not read its file yet, so load answers false.
#pragma once

#include <string>

#include "engine/core/maths/maths.h"

namespace Ozra_render {
class IRenderQueue;
class ITextureMap;
}  // namespace Ozra_render

class FlareSystem;

// One lens flare of a configuration; time grows with every render.
class Flare {
public:
    explicit Flare(FlareSystem* system) : system(system) {}
    virtual ~Flare() = default;
    Flare(const Flare&) = delete;
    Flare& operator=(const Flare&) = delete;

    // position: the flare point in camera space; (x, y) its screen position with x over
    // [-aspect, aspect] and y over [-1, 1] top to bottom; rgba the owner's colour values
    // for the formulas; colour four colour multipliers.
    virtual void render(const Ozra::float3& position, float x, float y, float dt, const Ozra::float4& rgba,
                        Ozra_render::IRenderQueue* queue, const Ozra::float4& colour);

    FlareSystem* system;
    float time = 0.0f;  // seconds
};

class FlareSystem {
public:
    FlareSystem() = default;
    virtual ~FlareSystem() = default;
    FlareSystem(const FlareSystem&) = delete;
    FlareSystem& operator=(const FlareSystem&) = delete;

    // True when the set has at least one element afterwards.
    virtual bool load(const std::string& path);
    // A new flare bound to this configuration; the caller owns it.
    virtual Flare* createFlare();
};

// The process-wide texture source through which flare elements load their images.
void setFlareTextureSource(Ozra_render::ITextureMap* textures);
Ozra_render::ITextureMap* flareTextureSource();
