// Views and regions for cull tests: a perspective camera looking from an eye at a target.
#pragma once

#include <algorithm>
#include <vector>

#include "engine/renderscene/scene_visibility.h"
#include "tools/writers/cull_views.h"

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
    TestView t;
    ozra_writers::CullViewSetup s = ozra_writers::makeCullView(eye, target, fovDegrees, farZ);
    t.view = s.view;
    t.region = s.region;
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
