#include "app/bringup/bringup_flare.h"

#include "engine/renderscene/camera.h"
#include "game/scene/properties/scene_lights.h"

namespace Tharrow {

SunFlare::SunFlare(DemoScene& scene) : scene_(scene)
{
    if (!scene.loaded()) return;
    FlareSystem* sun = scene.gameplayScene().getFlareSystem("sun");
    if (sun) flare_.reset(scene.gameplayScene().createFlare(sun));
}

SunFlare::~SunFlare() = default;

void SunFlare::update()
{
    if (!flare_) return;
    Ozra::RenderScene::Light* light = scene_.gameplayScene().lights().sunLight();
    if (!light) {
        flare_->setVisible(false);
        return;
    }
    // The camera's position from its rigid world-to-camera transform: -Rᵀt.
    const float* m = scene_.view().m;
    const Ozra::float3 eye{-(m[0] * m[3] + m[4] * m[7] + m[8] * m[11]), -(m[1] * m[3] + m[5] * m[7] + m[9] * m[11]),
                           -(m[2] * m[3] + m[6] * m[7] + m[10] * m[11])};
    // The light shines along its direction: the sun lies the other way, just inside the far plane.
    const Ozra::float3 toSun = Ozra::normalizeSafe(light->gameDesc.secondPoint) * -(scene_.farDistance() * 0.9f);
    placed_ = eye + toSun;
    Ozra::float3x4 place = Ozra::float3x4::identity();
    place.m[3] = placed_.x;
    place.m[7] = placed_.y;
    place.m[11] = placed_.z;
    flare_->setTransform(place);
    flare_->setVisible(true);
}

}  // namespace Tharrow
