#include "tools/writers/tank_content_writer.h"

#include <cstdio>

#include "tools/writers/animation_events_text.h"
#include "tools/writers/image_writer.h"
#include "tools/writers/material_library_writer.h"
#include "tools/writers/model3dn_samples.h"
#include "tools/writers/physics_samples.h"
#include "tools/writers/writer_text.h"

namespace ozra_writers {

namespace {

using T = TankLayout;
using animation_events::Clip;

// A library of one material of that name whose diffuse map is texture (named from data/).
std::vector<uint8_t> library(const std::string& name, const std::string& texture)
{
    MatLibFile file;
    file.materials.push_back(texturedMaterial(name, texture));
    return writeMaterialLibrary(file);
}

// A node holding one box mesh about its origin, placed at.
void boxNode(ozra_test::Builder3DN& b, const std::string& name, int material, Ozra::float3 at, Ozra::float3 half,
             int layer)
{
    int node;
    auto& record = b.node(name, 0, node, layer).matrix("matrix", ozra_test::translation3x4(at.x, at.y, at.z));
    record.i32("mesh", ozra_test::addBoxMesh(b, node, material, {0, 0, 0}, half));
}

// The clips: the turret at rest, its shot and the machine gun's burst (30 frames a second).
const std::vector<Clip> kTankClips = {{T::kIdle, 0, 9}, {T::kFire, 12, 27}, {T::kSecondGunShot, 30, 36}};
constexpr int kTankFrames = 37;

// The camera at the origin looking along +y; the turret (layer "turret") low before it with its
// barrel and the barrel's end; the hull's machine gun (layer "0") to the right.
ozra_test::Writer3DN tankModel()
{
    ozra_test::Builder3DN b(float(kTankFrames), 30);
    const int material = b.material(std::string(T::kName) + "_weapon");
    int camera;
    auto& cameraNode = b.node("camera", 0, camera).matrix("matrix", ozra_test::lookAt3x4({0, 0, 0}, {0, 1, 0}));
    ozra_test::addNearCamera(b, camera, cameraNode);
    boxNode(b, "turret_body", material, {0, 1.2f, -0.6f}, {0.45f, 0.4f, 0.15f}, 0);
    boxNode(b, "turret_barrel", material, {0, 1.95f, -0.45f}, {0.05f, 0.5f, 0.05f}, 0);
    int end;
    b.node(T::kLaunchNode, 0, end, 0)
        .matrix("matrix", ozra_test::translation3x4(T::kBarrelEnd.x, T::kBarrelEnd.y, T::kBarrelEnd.z));
    boxNode(b, "machine_gun", material, {0.4f, 0.7f, -0.3f}, {0.03f, 0.25f, 0.03f}, 1);
    for (const Clip& clip : kTankClips) b.clip(clip.name, clip.first, clip.last);
    b.layer(T::kTurretLayer);
    b.layer(T::kSecondGunLayer);
    return b.w;
}

// The shell: a small box about its origin driving "body".
ozra_test::Writer3DN shellModel()
{
    ozra_test::Builder3DN b(31, 30);
    const int material = b.material(T::kShell);
    boxNode(b, "body", material, {0, 0, 0}, {0.1f, 0.1f, 0.1f}, 0);
    b.clip("idle", 0, 30);
    b.layer("default");
    return b.w;
}

}  // namespace

std::vector<std::pair<std::string, std::vector<uint8_t>>> tankContentFiles()
{
    const std::string model = std::string("data/models/weapons/") + T::kName + "/" + T::kName;
    const std::string shell = std::string("data/assets/") + T::kShell + "/" + T::kShell;
    return {
        {model + ".3dn", tankModel().bytes()},
        {model + ".3dnss", bytesOf(animation_events::clipLines(kTankClips))},
        {model + ".3dnmat",
         library(std::string(T::kName) + "_weapon", std::string("models/weapons/") + T::kName + "/" + T::kName + ".png")},
        {model + ".png", solidPng(0x4B5A32)},
        {shell + ".3dn", shellModel().bytes()},
        {shell + ".3dnss", bytesOf(animation_events::clipLines(std::vector<Clip>{{"idle", 0, 30}}))},
        {shell + ".3dnmat", library(T::kShell, std::string("assets/") + T::kShell + "/" + T::kShell + ".png")},
        {shell + ".png", solidPng(0x2A2A2A)},
        {shell + ".bullet", physicsSample(T::kShell)},
    };
}

}  // namespace ozra_writers
