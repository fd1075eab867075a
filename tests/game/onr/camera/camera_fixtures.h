// A camera rig for the camera tests: an object type with two camera nodes ("Camera01" riding
// along x, one metre a frame, its field of view 60 + frame; "Camera02" still) and a plain light
// node "target", whose tracks the tests set directly.
#pragma once

#include <cmath>
#include <memory>
#include <vector>

#include "game/onr/camera/onr_camera.h"
#include "game/onr/onr_system.h"
#include "tests/game/scene/objects/script_fixtures.h"
#include "tools/writers/model3dn_samples.h"

namespace camera_test {

using Ozra::float3;
using Ozra::float3x4;
using Ozra::quat;
using Ozra::RenderScene::ObjectLoader;

inline ozra_test::Writer3DN::Bytes rigModel()
{
    ozra_test::Builder3DN b(101, 30);
    int rig, still, target, cam1, cam2, light;
    auto& rigNode = b.node("Camera01", 0, rig).matrix("matrix", float3x4::identity());
    auto& stillNode = b.node("Camera02", 0, still).matrix("matrix", float3x4::identity());
    auto& targetNode = b.node("target", 0, target).matrix("matrix", float3x4::identity());
    b.add("camera", cam1).i32("node", rig).floatArray("fov_deg", {60}).floatArray("near_clip", {0.5f}).floatArray(
        "far_clip", {100});
    b.add("camera", cam2).i32("node", still).floatArray("fov_deg", {45}).floatArray("near_clip", {0.5f}).floatArray(
        "far_clip", {100});
    b.add("light", light).i32("node", target).i32("is_omni", 1).float3Array("color", {{1, 1, 1}}).floatArray(
        "multiply", {1});
    rigNode.i32("camera", cam1);
    stillNode.i32("camera", cam2);
    targetNode.i32("light", light);
    b.layer("default");
    return b.w.bytes();
}

// Per-frame tracks from here on: the loaded keys go.
inline void clearTracks(ObjectLoader::Node* node)
{
    node->positions.clear();
    node->rotations.clear();
    node->scales.clear();
    node->positionKeys.clear();
    node->rotationKeys.clear();
    node->scaleKeys.clear();
    node->animated = 1;
}

inline quat aboutZ(float radians) { return {0, 0, std::sin(radians / 2), std::cos(radians / 2)}; }

// The rig's type, loaded once per test, and instances of it.
struct Rig : script_test::SharedState {
    std::unique_ptr<ScriptedObj> rigType = std::make_unique<ScriptedObj>(&textures, nullptr);
    std::unique_ptr<OnRSystem> runtime;

    Rig()
    {
        ozra_test::MemoryFile file(rigModel());
        rigType->ObjectLoader::load(&file, false);
        rigType->frameRate = 50.0f;  // one frame a step on the rail
        rigType->animations.resize(1);
        rigType->animations[0].name = "ALL";
        rigType->animations[0].end = 100;
        // Camera01 rides along x, one metre a frame; its field of view is 60 + frame.
        ObjectLoader::Node* ride = rigType->findNode("Camera01");
        auto* camera = static_cast<ObjectLoader::Camera*>(ride);
        clearTracks(ride);
        camera->fieldOfView.clear();
        for (int f = 0; f <= 100; ++f) {
            ride->positions.push_back({float(f), 0, 0});
            ride->rotations.push_back({0, 0, 0, 1});
            camera->fieldOfView.push_back(60.0f + float(f));
        }
        runtime = std::make_unique<OnRSystem>();
        runtime->aspect = 16.0f / 9.0f;
    }
    ~Rig() override { runtime.reset(); }

    OnRCamera& camera() { return *runtime->camera; }
    std::unique_ptr<ScriptedObjInstance> makeRig()
    {
        return std::make_unique<ScriptedObjInstance>(&scene, rigType.get(), std::vector<ExternalCleaner*>{}, "", "",
                                                     nullptr);
    }
    ObjectLoader::Node* templateNode(const char* name) { return rigType->findNode(name); }
};

inline void expectNear(const float3x4& a, const float3x4& b, float tolerance = 1e-4f)
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(a(r, c), b(r, c), tolerance) << "row " << r << " column " << c;
}

inline void expectNearPoint(const float3& a, const float3& b, float tolerance = 1e-4f)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

inline float3x4 at(float x, float y, float z)
{
    float3x4 m = float3x4::identity();
    m(0, 3) = x, m(1, 3) = y, m(2, 3) = z;
    return m;
}

inline float3x4 rotated(const quat& q, const float3& p)
{
    float3x4 m;
    float3x4::fromQuaternion(m, q);
    m(0, 3) = p.x, m(1, 3) = p.y, m(2, 3) = p.z;
    return m;
}

}  // namespace camera_test
