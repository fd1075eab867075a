#include "tools/writers/projectile_content_writer.h"

#include <cstdio>

#include "tools/writers/animation_events_text.h"
#include "tools/writers/hf3map_writer.h"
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
// events file, the library with its colour, its physics and, when given, its script.
void addObjectType(std::vector<std::pair<std::string, std::vector<uint8_t>>>& files, const std::string& type,
                   const ozra_test::Writer3DN& model, uint32_t rgb, const std::string& script)
{
    const std::string folder = "data/assets/" + type + "/";
    files.push_back({folder + type + ".3dn", model.bytes()});
    files.push_back({folder + type + ".3dnss", bytesOf(eventsText({{"idle", 0, 30}}))});
    files.push_back({folder + type + ".3dnmat", library(type, "assets/" + type + "/" + type + ".png")});
    files.push_back({folder + type + ".png", solidPng(rgb)});
    files.push_back({folder + type + ".bullet", physicsSample(type)});
    if (!script.empty()) files.push_back({folder + type + ".ai", bytesOf(script)});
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

// The move table every weapon of the demo carries: the weapon's layer, its idle clip and poses.
std::string moveTable(const std::string& layer)
{
    return "    MOVE_MECHANIC = {\n"
           "        layers = { \"" + layer + "\" },\n"
           "        idle_anim = \"idle\",\n"
           "        hide_box = \"hide_box\",\n"
           "        cover_box = \"cover_box\",\n"
           "        cursor = \"pistol\",\n"
           "    },\n";
}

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

std::string harpoonProjectileText()
{
    return "-- The harpoon: a barbed bolt that flies straight and fast, stabs with its tip and sticks.\n"
           "-- A body its script drags is pinned to a surface up to six metres behind it.\n"
           "PROJECTILE_DATA = {\n"
           "    object = \"" + std::string(N::kHarpoonType) + "\",\n"
           "    script_name = \"" + N::kHarpoonType + "\",\n"
           "    min_speed = 0.8,\n"
           "    max_speed = 1.2,\n"
           "    gravity = 0,\n"
           "    min_impulse = 20,\n"
           "    max_impulse = 40,\n"
           "    stab = {\n"
           "        penetration_tab = { { \"tip\", 40 } },\n"
           "        physic_box_name = \"shaft\",\n"
           "        max_drag_distance = 6,\n"
           "        after_stab_lifetime = 20,\n"
           "    },\n"
           "    lifetime = 6,\n"
           "}\n";
}

std::string harpoonGunText()
{
    return "-- The harpoon gun: one harpoon a press from a load of " + std::to_string(N::kHarpoonLimit) +
           ", then a reload of the next.\n"
           "GUN_DATA = {\n"
           "    object_path = \"data/models/weapons/harpoon/harpoon.3dn\",\n"
           "    type = \"HEAVY\",\n"
           "    draw_time = 0.4,\n" +
           moveTable("harpoon") +
           "    STD_PROJECTILE_SHOOTING_MECHANIC = {\n"
           "        shooting_anim = \"shoot\",\n"
           "        shooting_length = 0.3,\n"
           "        loading_anim = \"load\",\n"
           "        loading_length = 1.0,\n"
           "        launch_node_name = \"muzzle\",\n"
           "        launch_initial_power = 1,\n"
           "        projectile_name = \"" + N::kHarpoonType + "\",\n"
           "        shooting_mode = \"SINGLE\",\n"
           "        limit = " + std::to_string(N::kHarpoonLimit) + ",\n"
           "        -- Fired with the main button.\n"
           "        input_mode = \"fire\",\n"
           "    },\n"
           "}\n";
}

std::string grenadeGunText()
{
    return "-- The hand grenade: taken out for one throw, then the weapon held before comes back.\n"
           "GUN_DATA = {\n"
           "    object_path = \"data/models/weapons/grenade/grenade.3dn\",\n"
           "    type = \"LIGHT\",\n"
           "    draw_time = 0.2,\n" +
           moveTable("grenade") +
           "    STD_THROW_MECHANIC = {\n"
           "        prepare_anim = \"prepare\",\n"
           "        prepare_anim_length = " + number(N::kPrepareLength) + ",\n"
           "        throw_anim = \"throw\",\n"
           "        release_moment = " + number(N::kReleaseMoment) + ",\n"
           "        throw_anim_length = " + number(N::kThrowLength) + ",\n"
           "        detonation_time = " + number(N::kDetonationTime) + ",\n"
           "        force = 4,\n"
           "        object_name = \"" + N::kGrenadeType + "\",\n"
           "        script_name = \"" + N::kGrenadeType + "\",\n"
           "        launch_node_name = \"launch\",\n"
           "        rb_node_name = \"body\",\n"
           "    },\n"
           "}\n";
}

std::string harpoonScript()
{
    return R"lua(-- The harpoon: says what stopped it.
HarpoonBolt = Class(ObjectScript)

function HarpoonBolt:Create(name)
  return ObjectScript.Create(self, name)
end

function HarpoonBolt:EndAnimation() return 1, "idle" end

function HarpoonBolt:OnMessage(sender, params)
  if params.type == "OnProjectileOver" then
    print("harpoon " .. tostring(self.name) .. " stopped on " .. tostring(params.material))
  end
end
)lua";
}

std::string grenadeScript()
{
    return std::string(R"lua(-- The hand grenade: told its fuse when it leaves the hand, it counts the time down and
-- bursts, throwing what is near apart with a boom.
HandGrenade = Class(ObjectScript)

function HandGrenade:Create(name)
  return ObjectScript.Create(self, name)
end

function HandGrenade:EndAnimation() return 1, "idle" end

function HandGrenade:OnMessage(sender, params)
  if params.type == "SetDetonationTime" then
    self.fuse = params.time or 0
    SendMsgAfterTime(self, self.fuse, { type = "Burst" })
    return
  end
  if params.type == "Burst" and not self.burst then
    self.burst = true
    print(string.format("grenade %s bursts after %.2f s", tostring(self.name), self.fuse or -1))
    SplashDamage(self, "body", 4, 60, 50)
    PlaySound(")lua") +
           N::kBoom + R"lua(")
  end
end
)lua";
}

std::string barrelScript()
{
    return R"lua(-- The metal barrel: free to fall and roll; a harpoon that hits it drags it along.
MetalBarrel = Class(ObjectScript)

function MetalBarrel:Create(name)
  return ObjectScript.Create(self, name)
end

function MetalBarrel:Init()
  SetObjInteractivity(self, 0)
end

function MetalBarrel:EndAnimation() return 1, "idle" end

function MetalBarrel:OnMessage(sender, params)
  if params.type == "OnProjectileHit" then
    print(string.format("barrel %s hit by %s at %s", tostring(self.name), tostring(params.projectile_object),
                        tostring(params.target)))
    SetDragging(params.projectile, true)
  end
end
)lua";
}

std::string bushScript()
{
    return R"lua(-- The bush: shots pass its leaves; it says which of its nodes they passed.
LeafBush = Class(ObjectScript)

function LeafBush:Create(name)
  return ObjectScript.Create(self, name)
end

function LeafBush:EndAnimation() return 1, "idle" end

function LeafBush:OnMessage(sender, params)
  if params.type == "OnNonContactHit" then
    local nodes = {}
    for i = 0, 63 do
      local node = params.nodes and params.nodes["node" .. i]
      if node == nil then break end
      nodes[#nodes + 1] = tostring(node)
    end
    print("bush " .. tostring(self.name) .. " passed through: " .. table.concat(nodes, ", "))
  end
end
)lua";
}

std::vector<std::pair<std::string, std::vector<uint8_t>>> projectileContentFiles()
{
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files = {
        {"data/mechanics/projectiles/harpoon.prj", bytesOf(harpoonProjectileText())},
        {"data/mechanics/weapons/harpoon.gun", bytesOf(harpoonGunText())},
        {"data/mechanics/weapons/grenade.gun", bytesOf(grenadeGunText())},
    };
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
    addObjectType(files, N::kHarpoonType, harpoonModel(), 0x303438, harpoonScript());
    addObjectType(files, N::kGrenadeType, singleBox(N::kGrenadeType, "body", {0.07f, 0.07f, 0.08f}), 0x4A5A2A,
                  grenadeScript());
    addObjectType(files, "barrel", singleBox("barrel", "barrel", R::kBarrelHalf), R::kBarrelRgb, barrelScript());
    addObjectType(files, "bush", singleBox("bush", "bush", R::kBushHalf), R::kBushRgb, bushScript());
    addObjectType(files, "wall", singleBox("wall", "wall", R::kWallHalf), R::kWallRgb, "");
    return files;
}

void addHarpoonRange(Hf3mapWriter& map)
{
    map.object({R::kWallName, "wall", "", "", mapPlace(R::kWall.x, R::kWall.y, R::kWall.z), "", 2});
    map.object({R::kBarrelName, "barrel", "", "AI_SCRIPT:barrel", mapPlace(R::kBarrel.x, R::kBarrel.y, R::kBarrel.z), "", 2});
    map.object({R::kBushName, "bush", "", "AI_SCRIPT:bush", mapPlace(R::kBush.x, R::kBush.y, R::kBush.z), "", 2});
}

}  // namespace ozra_writers
