// Views and regions for cull tests: a perspective camera looking from an eye at a target.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/renderscene/scene_visibility.h"

namespace renderscene_test {

struct TestView {
    Ozra::RenderScene::CullView view;
    Ozra::RenderScene::ViewRegion region;
    Ozra::PlaneSet frustum;
};

// Vertical field of view in degrees, square aspect; the region is the whole screen.
inline TestView makeView(const Ozra::float3& eye, const Ozra::float3& target, float fovDegrees = 90.0f,
                         float farZ = 5000.0f)
{
    using namespace Ozra;
    TestView t;
    float3 forward = target - eye;
    forward = forward * (1.0f / float3::length(forward));
    const float3 up = std::fabs(forward.y) > 0.9f ? float3{1, 0, 0} : float3{0, 1, 0};
    float3x4 view;
    float4x4::lookAt(view, eye, target, up);
    float4x4 projection;
    float4x4::perspective(projection, fovDegrees * 3.14159265f / 180.0f, 1.0f, 0.5f, farZ);
    float4x4::multiply(projection, t.view.viewProjection, float4x4::fromAffine(view));
    t.view.inverseViewProjection = t.view.viewProjection;
    float4x4::inverse(t.view.inverseViewProjection);
    t.view.eye = {eye.x, eye.y, eye.z, 1.0f};
    t.view.orthographic = false;
    t.region.nearPlane = {forward.x, forward.y, forward.z, -dot(forward, eye - forward * 0.1f)};
    t.region.farPlane = {-forward.x, -forward.y, -forward.z, dot(forward, eye + forward * farZ)};
    t.region.polygon = {{-1, -1, 1}, {-1, 1, 1}, {1, 1, 1}, {1, -1, 1}};
    Ozra::RenderScene::regionFrustum(t.view, t.region, t.frustum);
    return t;
}

inline std::vector<void*> sorted(std::vector<void*> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

inline void* ownerId(size_t i) { return reinterpret_cast<void*>(uintptr_t(i + 1)); }

}  // namespace renderscene_test
