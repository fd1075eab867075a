/*
 * Keeps a flare on its scene's list from construction to destruction, and on render projects the
 * matrix's translation to the screen position the flare draws at.
 */
#include "game/scene/properties/scene_flare.h"

#include "game/scene/my_gameplay_scene.h"

SceneFlare::SceneFlare(FlareSystem* configuration, MyGameplayScene* owner)
    : scene(owner), flare(configuration->createFlare())
{
    scene->addFlare(this);
}

SceneFlare::~SceneFlare() { scene->removeFlare(this); }

void SceneFlare::render(const Ozra::float3x4& view, const Ozra::float4x4& projection, const Ozra::float3&,
                        float aspect, float dt)
{
    if (!visible || !flare) return;
    Ozra::float3 p;
    Ozra::float3x4::transformPoint(view, p, matrix.translation());
    const auto row = [&](int r) {
        return projection(r, 0) * p.x + projection(r, 1) * p.y + projection(r, 2) * p.z + projection(r, 3);
    };
    const float w = row(3);
    // Written negated so that a NaN w is rejected along with zero and negative ones, before the
    // divisions.
    if (!(w > 0.0f)) return;
    flare->render(p, row(0) / w * aspect, -row(1) / w, dt, colour, scene->currentRenderQueue(), {1, 1, 1, 1});
}
