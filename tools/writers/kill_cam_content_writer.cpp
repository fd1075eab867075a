#include "tools/writers/kill_cam_content_writer.h"

#include "tools/writers/animation_events_text.h"
#include "tools/writers/image_writer.h"
#include "tools/writers/material_library_writer.h"
#include "tools/writers/model3dn_samples.h"
#include "tools/writers/writer_text.h"

namespace ozra_writers {

namespace {

using K = KillCamLayout;
using animation_events::Clip;

constexpr const char* kHeroMaterial = "kill_cam_hero";
constexpr const char* kHeroTexture = "mechanics/kill_cam/hero.png";
const std::vector<Clip> kHeroClips = {{K::kAnimation, 0, 29}};

void boxNode(ozra_test::Builder3DN& b, const std::string& name, int material, Ozra::float3 at, Ozra::float3 half,
             int layer)
{
    int node;
    auto& record = b.node(name, 0, node, layer).matrix("matrix", ozra_test::translation3x4(at.x, at.y, at.z));
    record.i32("mesh", ozra_test::addBoxMesh(b, node, material, {0, 0, 0}, half));
}

// A figure standing on its origin, facing +y: the body, the bow held out before it and the
// quiver on its back, each on its own layer.
ozra_test::Writer3DN heroModel()
{
    ozra_test::Builder3DN b(30, 30);
    const int material = b.material(kHeroMaterial);
    boxNode(b, "hero_body", material, {0, 0, 0.9f}, {0.25f, 0.15f, 0.9f}, 0);
    boxNode(b, "hero_bow", material, {0.1f, 0.5f, 1.4f}, {0.03f, 0.03f, 0.6f}, 1);
    boxNode(b, "hero_quiver", material, {0.1f, -0.2f, 1.3f}, {0.08f, 0.08f, 0.35f}, 2);
    for (const Clip& clip : kHeroClips) b.clip(clip.name, clip.first, clip.last);
    b.layer(K::kBodyLayer);
    b.layer(K::kBowLayer);
    b.layer(K::kQuiverLayer);
    return b.w;
}

}  // namespace

std::string killCamConfigText()
{
    return std::string("-- The bow's kill cam: a kill shot shows the hero shooting from the level's hero node, then\n"
                       "-- the arrow in slow motion, and the target from a few metres short of it.\n"
                       "PROJECTILE_KILL_CAM = {\n"
                       "    weapon_types = { ") + quoted(K::kWeapon) + " },\n"
           "    projectile_types = { " + quoted(K::kArrow) + ", " + quoted(K::kExplosiveArrow) + " },\n"
           "    object_types = { " + quoted(K::kObjectTypePrefix) + " },\n"
           "    tharrow_spawn_box = " + quoted(K::kSpawnNode) + ",\n"
           "    tharrow_path = " + quoted(K::kHeroPath) + ",\n"
           "    side_cam_name = " + quoted(K::kSideCamera) + ",\n"
           "    first_interpolation_length = " + number(K::kFirstBlend) + ",\n"
           "    tharrow_animation = " + quoted(K::kAnimation) + ",\n"
           "    tharrow_animation_length = " + number(K::kAnimationLength) + ",\n"
           "    arrow_box_name = " + quoted(K::kArrowBox) + ",\n"
           "    second_interpolation_length = " + number(K::kSecondBlend) + ",\n"
           "    first_slow_motion = " + number(K::kFirstSlowMotion) + ",\n"
           "    second_slow_motion = " + number(K::kSecondSlowMotion) + ",\n"
           "    camera_stop_distance = " + number(K::kStopDistance) + ",\n"
           "    following_target_length = " + number(K::kWatchLength) + ",\n"
           "    layers = {\n"
           "        [{ " + quoted(K::kLevel) + " }] = { " + quoted(K::kBodyLayer) + ", " + quoted(K::kBowLayer) + " },\n"
           "    },\n"
           "    projectile_layers = {\n"
           "        " + K::kArrow + " = " + quoted(K::kQuiverLayer) + ",\n"
           "        " + K::kExplosiveArrow + " = " + quoted(K::kQuiverLayer) + ",\n"
           "    },\n"
           "}\n";
}

std::vector<std::pair<std::string, std::vector<uint8_t>>> killCamContentFiles()
{
    const std::string hero = "data/mechanics/kill_cam/hero";
    MatLibFile library;
    library.materials.push_back(texturedMaterial(kHeroMaterial, kHeroTexture));
    return {
        {K::kConfigPath, bytesOf(killCamConfigText())},
        {hero + ".3dn", heroModel().bytes()},
        {hero + ".3dnss", bytesOf(animation_events::clipLines(kHeroClips))},
        {hero + ".3dnmat", writeMaterialLibrary(library)},
        {hero + ".png", solidPng(K::kHeroColour)},
    };
}

}  // namespace ozra_writers
