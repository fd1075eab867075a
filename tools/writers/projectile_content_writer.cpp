#include "tools/writers/projectile_content_writer.h"

#include <cstdio>

#include "tools/writers/animation_events_text.h"
#include "tools/writers/image_writer.h"
#include "tools/writers/material_library_writer.h"
#include "tools/writers/model3dn_samples.h"
#include "tools/writers/physics_samples.h"
#include "tools/writers/writer_text.h"

namespace ozra_writers {

namespace {

using R = HarpoonRangeLayout;
using N = ProjectileWeaponNames;


using animation_events::Clip;

std::string eventsText(const std::vector<Clip>& clips)
{
    return animation_events::clipLines(clips);
}

// A library of one material of that name whose diffuse map is texture (named from data/).
std::vector<uint8_t> library(const std::string& name, const std::string& texture)
{
    MatLibFile file;
    file.materials.push_back(texturedMaterial(name, texture));
    return writeMaterialLibrary(file);
}

// A node holding one box mesh about its origin, placed at.
void boxNode(ozra_test::Builder3DN& b, const std::string& name, int material, const Ozra::float3x4& at,
             Ozra::float3 half)
{
    int node;
    auto& record = b.node(name, 0, node).matrix("matrix", at);
    record.i32("mesh", ozra_test::addBoxMesh(b, node, material, {0, 0, 0}, half));
}

// An object type of data/assets: its model of one box node (the body's node), the one-clip
// events file, the library with its colour and its physics (its script is written by hand).
void addObjectType(std::vector<std::pair<std::string, std::vector<uint8_t>>>& files, const std::string& type,
                   const ozra_test::Writer3DN& model, uint32_t rgb)
{
    const std::string folder = "data/assets/" + type + "/";
    files.push_back({folder + type + ".3dn", model.bytes()});
    files.push_back({folder + type + ".3dnss", bytesOf(eventsText({{"idle", 0, 30}}))});
    files.push_back({folder + type + ".3dnmat", library(type, "assets/" + type + "/" + type + ".png")});
    files.push_back({folder + type + ".png", solidPng(rgb)});
    files.push_back({folder + type + ".bullet", physicsSample(type)});
}

ozra_test::Writer3DN singleBox(const std::string& type, const std::string& node, Ozra::float3 half)
{
    ozra_test::Builder3DN b(31, 30);
    boxNode(b, node, b.material(type), Ozra::float3x4::identity(), half);
    b.clip("idle", 0, 30);
    b.layer("default");
    return b.w;
}

// The harpoon flies along its x axis: the shaft about the origin, the tip at its front.
ozra_test::Writer3DN harpoonModel()
{
    ozra_test::Builder3DN b(31, 30);
    const int material = b.material(N::kHarpoonType);
    boxNode(b, "shaft", material, Ozra::float3x4::identity(), {0.5f, 0.025f, 0.025f});
    boxNode(b, "tip", material, ozra_test::translation3x4(0.55f, 0, 0), {0.05f, 0.035f, 0.035f});
    b.clip("idle", 0, 30);
    b.layer("default");
    return b.w;
}

// Where a weapon sits before the camera: right, forward, down.
constexpr Ozra::float3 kGrip{0.14f, 0.4f, -0.15f};

// A weapon's model in the pistol's frame: the camera node at the origin looking along +y, the
// body's boxes (material "<layer>_weapon") on the weapon's one layer, the launch node, the lowered and cover poses, and the
// clips.
ozra_test::Writer3DN weaponModel(const std::string& layer, const std::vector<std::pair<Ozra::float3, Ozra::float3>>& boxes,
                                 const char* launchNode, Ozra::float3 launchAt, const std::vector<Clip>& clips,
                                 int frames)
{
    ozra_test::Builder3DN b(float(frames), 30);
    const int material = b.material(layer + "_weapon");
    int camera;
    auto& cameraNode = b.node("camera", 0, camera).matrix("matrix", ozra_test::lookAt3x4({0, 0, 0}, {0, 1, 0}));
    ozra_test::addNearCamera(b, camera, cameraNode);
    int part = 0;
    for (const auto& [centre, half] : boxes)
        boxNode(b, layer + "_part" + std::to_string(part++), material,
                ozra_test::translation3x4(kGrip.x + centre.x, kGrip.y + centre.y, kGrip.z + centre.z), half);
    int launch, hide, cover;
    b.node(launchNode, 0, launch)
        .matrix("matrix", ozra_test::translation3x4(kGrip.x + launchAt.x, kGrip.y + launchAt.y, kGrip.z + launchAt.z));
    b.node("hide_box", 0, hide).matrix("matrix", ozra_test::translation3x4(0.05f, -0.1f, -0.45f));
    b.node("cover_box", 0, cover).matrix("matrix", ozra_test::rotationZ3x4(0.5f, {0.15f, -0.1f, -0.1f}));
    for (const Clip& clip : clips) b.clip(clip.name, clip.first, clip.last);
    b.layer(layer);
    return b.w;
}

const std::vector<Clip> kHarpoonGunClips = {{"idle", 0, 9}, {"shoot", 12, 18}, {"load", 21, 48}};
const std::vector<Clip> kGrenadeHandClips = {{"idle", 0, 9}, {"prepare", 12, 24}, {"throw", 27, 45}};

// A weapon's model files in data/models/weapons/<name>/.
void addWeaponModel(std::vector<std::pair<std::string, std::vector<uint8_t>>>& files, const std::string& name,
                    const ozra_test::Writer3DN& model, const std::vector<Clip>& clips, uint32_t rgb)
{
    const std::string folder = "data/models/weapons/" + name + "/";
    files.push_back({folder + name + ".3dn", model.bytes()});
    files.push_back({folder + name + ".3dnss", bytesOf(eventsText(clips))});
    files.push_back({folder + name + ".3dnmat", library(name + "_weapon", "models/weapons/" + name + "/" + name + ".png")});
    files.push_back({folder + name + ".png", solidPng(rgb)});
}

}  // namespace

std::vector<std::pair<std::string, std::vector<uint8_t>>> projectileContentFiles()
{
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    // The gun: a long barrel with a stock, the muzzle at its front.
    addWeaponModel(files, "harpoon",
                   weaponModel("harpoon", {{{0, 0.05f, 0}, {0.02f, 0.2f, 0.02f}}, {{0, -0.12f, -0.04f}, {0.025f, 0.06f, 0.05f}}},
                               "muzzle", {0, 0.27f, 0}, kHarpoonGunClips, 49),
                   kHarpoonGunClips, 0x2C5A60);
    // The grenade in the hand, the launch node just before it.
    addWeaponModel(files, "grenade",
                   weaponModel("grenade", {{{0, 0, 0}, {0.04f, 0.04f, 0.05f}}}, "launch", {0, 0.1f, 0.05f},
                               kGrenadeHandClips, 46),
                   kGrenadeHandClips, 0x4A5A2A);
    addObjectType(files, N::kHarpoonType, harpoonModel(), 0x303438);
    addObjectType(files, N::kGrenadeType, singleBox(N::kGrenadeType, "body", {0.07f, 0.07f, 0.08f}), 0x4A5A2A);
    addObjectType(files, "barrel", singleBox("barrel", "barrel", R::kBarrelHalf), R::kBarrelRgb);
    addObjectType(files, "bush", singleBox("bush", "bush", R::kBushHalf), R::kBushRgb);
    addObjectType(files, "wall", singleBox("wall", "wall", R::kWallHalf), R::kWallRgb);
    return files;
}

}  // namespace ozra_writers
