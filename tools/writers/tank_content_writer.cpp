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

std::string tankGunText()
{
    return std::string("-- The tank: the turret follows the cursor with a lag and fires a shell a press; a shot and\n"
                       "-- its cooldown lock it. The hull's machine gun points where the player aims.\n"
                       "GUN_DATA = {\n"
                       "    object_path = ") + quoted(T::kObjectPath) + ",\n"
           "    type = \"HEAVY\",\n"
           "    draw_time = 0.5,\n"
           "    TANK_MOVE_AND_SHOOT_MECHANIC = {\n"
           "        layers = { " + quoted(T::kTurretLayer) + " },\n"
           "        cursor = " + quoted(T::kCursor) + ",\n"
           "        shooting_anim = " + quoted(T::kFire) + ",\n"
           "        shooting_length = " + number(T::kShootingLength) + ",\n"
           "        cooldown = " + number(T::kCooldown) + ",\n"
           "        launch_node_name = " + quoted(T::kLaunchNode) + ",\n"
           "        launch_initial_power = " + number(T::kLaunchPower) + ",\n"
           "        projectile_name = " + quoted(T::kShell) + ",\n"
           "        shooting_mode = \"SINGLE\",\n"
           "        speed = " + number(T::kSpeed) + ",\n"
           "        idle_anim = " + quoted(T::kIdle) + ",\n"
           "    },\n"
           "}\n";
}

std::string tankShellProjectileText()
{
    return "-- The tank's shell: heavy and slow enough to arc down onto what it is fired at.\n"
           "PROJECTILE_DATA = {\n"
           "    object = " + quoted(T::kShell) + ",\n"
           "    script_name = " + quoted(T::kShell) + ",\n"
           "    min_speed = 0.3,\n"
           "    max_speed = 0.5,\n"
           "    gravity = 0.01,\n"
           "    min_impulse = 40,\n"
           "    max_impulse = 80,\n"
           "    lifetime = 5,\n"
           "}\n";
}

std::string tankShellScript()
{
    return R"lua(-- The tank's shell: says what stopped it.
TankShell = Class(ObjectScript)

function TankShell:Create(name)
  return ObjectScript.Create(self, name)
end

function TankShell:EndAnimation() return 1, "idle" end

function TankShell:OnMessage(sender, params)
  if params.type == "OnProjectileOver" then
    print("tank shell " .. tostring(self.name) .. " stopped on " .. tostring(params.material))
  end
end
)lua";
}

std::vector<std::pair<std::string, std::vector<uint8_t>>> tankContentFiles()
{
    const std::string model = std::string("data/models/weapons/") + T::kName + "/" + T::kName;
    const std::string shell = std::string("data/assets/") + T::kShell + "/" + T::kShell;
    return {
        {std::string("data/mechanics/weapons/") + T::kName + ".gun", bytesOf(tankGunText())},
        {std::string("data/mechanics/projectiles/") + T::kShell + ".prj", bytesOf(tankShellProjectileText())},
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
        {shell + ".ai", bytesOf(tankShellScript())},
    };
}

}  // namespace ozra_writers
