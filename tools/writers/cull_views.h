// Camera views for cull tests and benchmarks: a perspective camera at an eye looking at a
// target, square screen, with the whole screen as its region.
#pragma once

#include <cmath>

#include "engine/renderscene/scene_visibility.h"

namespace ozra_writers {

struct CullViewSetup {
    Ozra::RenderScene::CullView view;
    Ozra::RenderScene::ViewRegion region;
};

// Vertical field of view in degrees; near 0.5, the region's near plane 0.1 behind the eye.
inline CullViewSetup makeCullView(const Ozra::float3& eye, const Ozra::float3& target, float fovDegrees, float farZ)
{
    using namespace Ozra;
    CullViewSetup s;
    float3 forward = target - eye;
    forward = forward * (1.0f / float3::length(forward));
    const float3 up = std::fabs(forward.y) > 0.9f ? float3{1, 0, 0} : float3{0, 1, 0};
    float3x4 view;
    float4x4::lookAt(view, eye, target, up);
    float4x4 projection;
    float4x4::perspective(projection, fovDegrees * 3.14159265f / 180.0f, 1.0f, 0.5f, farZ);
    float4x4::multiply(projection, s.view.viewProjection, float4x4::fromAffine(view));
    s.view.inverseViewProjection = s.view.viewProjection;
    float4x4::inverse(s.view.inverseViewProjection);
    s.view.eye = {eye.x, eye.y, eye.z, 1.0f};
    s.view.orthographic = false;
    s.region.nearPlane = {forward.x, forward.y, forward.z, -dot(forward, eye - forward * 0.1f)};
    s.region.farPlane = {-forward.x, -forward.y, -forward.z, dot(forward, eye + forward * farZ)};
    s.region.polygon = {{-1, -1, 1}, {-1, 1, 1}, {1, 1, 1}, {1, -1, 1}};
    return s;
}

}  // namespace ozra_writers
