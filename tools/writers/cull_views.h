// Camera views for cull tests and benchmarks: a perspective camera at an eye looking at a
// target, square screen, with the whole screen as its region.
#pragma once

#include <cmath>

#include "engine/core/maths/geometry.h"
#include "engine/renderscene/scene_visibility.h"

namespace ozra_writers {

// The camera's view transform and projection (vertical field of view in degrees, square screen).
struct CameraLookingAt {
    Ozra::float3x4 view;
    Ozra::float4x4 projection;
};

inline CameraLookingAt cameraLookingAt(const Ozra::float3& eye, const Ozra::float3& target, float fovDegrees, float nearZ,
                                       float farZ)
{
    using namespace Ozra;
    const float3 forward = (target - eye) * (1.0f / float3::length(target - eye));
    const float3 up = std::fabs(forward.y) > 0.9f ? float3{1, 0, 0} : float3{0, 1, 0};
    CameraLookingAt c;
    float4x4::lookAt(c.view, eye, target, up);
    float4x4::perspective(c.projection, fovDegrees * 3.14159265f / 180.0f, 1.0f, nearZ, farZ);
    return c;
}

// The same camera as the scene's view frustum.
inline Ozra::ViewFrustum makeViewFrustum(const Ozra::float3& eye, const Ozra::float3& target, float fovDegrees, float nearZ,
                                         float farZ)
{
    const CameraLookingAt c = cameraLookingAt(eye, target, fovDegrees, nearZ, farZ);
    Ozra::ViewFrustum f;
    Ozra::setupViewFrustum(f, c.view, c.projection, -1.0f);
    return f;
}

struct CullViewSetup {
    Ozra::RenderScene::CullView view;
    Ozra::RenderScene::ViewRegion region;
};

// Near 0.5, the region's near plane 0.1 behind the eye.
inline CullViewSetup makeCullView(const Ozra::float3& eye, const Ozra::float3& target, float fovDegrees, float farZ)
{
    using namespace Ozra;
    CullViewSetup s;
    const float3 forward = (target - eye) * (1.0f / float3::length(target - eye));
    const CameraLookingAt c = cameraLookingAt(eye, target, fovDegrees, 0.5f, farZ);
    float4x4::multiply(c.projection, s.view.viewProjection, float4x4::fromAffine(c.view));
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
