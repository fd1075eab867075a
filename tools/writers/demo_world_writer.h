// The demo scene's material library (demo_content writes it beside data/models/demo_scene.3dn)
// and the demo level's world model built on the demo scene: "world.3dn" with its physics and
// library, and a sign board on a layer of its own.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/maths/maths.h"
#include "tools/writers/material_library_writer.h"
#include "tools/writers/model3dn_samples.h"

namespace ozra_writers {

// The crate's material: the orange and blue checker "models/textures/crate.png".
MatLibMaterial demoCrateMaterial();
// The demo scene's materials in model order: "ground", "crate", "arm", "glow" (forward-lit, glowing),
// "pillar", "sky" (forward-lit, the light shafts' source, no shadow). Texture paths are relative to
// the data folder.
MatLibFile demoSceneMaterials();

// Where the world's sign board stands: behind the crates on the left, facing the camera (-y).
struct DemoWorldLayout {
    static constexpr Ozra::float3 kSignCentre{-2.0f, 5.0f, 1.7f};
    static constexpr Ozra::float3 kSignHalf{1.0f, 0.05f, 0.5f};
    static constexpr float kPostHalf = 0.06f;
    static constexpr int kSignLayer = 1;
    // The node "blast": where the level script's splash goes off, low between the world's crate
    // and the map's scripted crate in front of it.
    static constexpr Ozra::float3 kBlast{0.0f, -1.0f, 0.25f};
    // A cover point: the node at at, turned about z so that its x axis, along which the camera
    // in that cover looks, points level at lookAt.
    struct CoverPoint {
        const char* name;
        Ozra::float3 at, lookAt;
    };
    // The cover points the level script's COVER names, left, down and right: in front of the
    // crates, a step to either side of them and, for down, crouched low, each looking at them, so
    // that the player in cover sees the crates a few metres off and, from the left, the second
    // wave's attacker (ls_script_writer.h) nearer still.
    static constexpr CoverPoint kCovers[3] = {{"cover_left", {-3.0f, -8.0f, 1.5f}, {-0.5f, 0.0f, 1.5f}},
                                              {"cover_down", {0.0f, -8.5f, 0.9f}, {-0.5f, 0.0f, 0.9f}},
                                              {"cover_right", {3.0f, -8.0f, 1.5f}, {0.5f, 0.0f, 1.5f}}};
    // The stage's cover points, left, down and right, in front of the yard where the stage's
    // enemies stand (ls_script_writer.h).
    static constexpr CoverPoint kStageCovers[3] = {
        {"cover_l", {-3.0f, -7.0f, 1.4f}, {1.0f, -2.5f, 1.4f}},
        {"cover_d", {0.0f, -7.5f, 0.9f}, {0.0f, -2.5f, 0.9f}},
        {"cover_r", {3.0f, -7.0f, 1.4f}, {-1.0f, -2.5f, 1.4f}}};
};

// The demo scene (ozra_test::demoScene3DN) with the sign board: nodes "sign_post" and "sign" on the
// layer "signs" (the second; "default" holds the rest), the node "blast" (its box under the
// ground) and the three cover points' nodes of the level's COVER and the three of its stage (each
// with a small box out of sight under the ground).
ozra_test::Writer3DN demoWorld3DN();
// The kill cam's level world: the demo world with the node where the kill cam's hero stands (a
// little right of the view's start, facing +y like the view) and its side camera a few metres to
// the hero's right, looking back at the hero's chest (a plain node: along its x axis, z up).
struct KillCamWorldLayout {
    static constexpr const char* kHeroNode = "hero_spawn";
    static constexpr const char* kSideNode = "side_cam";
    static constexpr Ozra::float3 kHero{1.5f, -10.0f, 0.0f};
    static constexpr Ozra::float3 kSide{-2.0f, -13.0f, 1.8f}, kSideTarget{1.5f, -10.0f, 1.0f};
};
// The demo world with the kill cam's two nodes (KillCamWorldLayout).
ozra_test::Writer3DN killCamWorld3DN();
// The world's library: the demo scene's materials, then "sign" (its texture at signTexturePath,
// relative to the data folder).
MatLibFile demoWorldMaterials(const std::string& signTexturePath);
// The sign's face as a PNG: yellow with a dark border and a dark bar across.
std::vector<uint8_t> signTexturePng();

}  // namespace ozra_writers
