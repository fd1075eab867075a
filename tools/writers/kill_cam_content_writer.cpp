/*
 * Builds a plain figure out of boxes and returns it as four files paired with their paths: model,
 * events text, material library and texture. The material name and the clip list are shared by the
 * files that need them, so the parts refer to one another by the same names. The configuration is
 * read from the source tree instead, and the last function puts it in front of the generated
 * files.
 */
#include "tools/writers/kill_cam_content_writer.h"

#include "tools/writers/animation_events_text.h"
#include "tools/writers/image_writer.h"
#include "tools/writers/material_library_writer.h"
#include "tools/writers/model3dn_samples.h"
#include "tools/writers/source_data.h"
#include "tools/writers/writer_text.h"

namespace ozra_writers {

namespace {

using K = KillCamLayout;
using animation_events::Clip;

constexpr const char* kHeroMaterial = "kill_cam_hero";
// Named from data/, so it must stay the path of the ".png" returned below less its leading
// "data/".
constexpr const char* kHeroTexture = "mechanics/kill_cam/hero.png";
// Both the model's clips and the events text are made from this list, so a clip added here reaches
// both.
const std::vector<Clip> kHeroClips = {{K::kAnimation, 0, 29}};

void boxNode(ozra_test::Builder3DN& b, const std::string& name, int material, Ozra::float3 at, Ozra::float3 half,
             int layer)
{
    int node;
    // The node comes first because its call sets the index that addBoxMesh needs; the matrix
    // carries the position, so the mesh itself is centred on the node.
    auto& record = b.node(name, 0, node, layer).matrix("matrix", ozra_test::translation3x4(at.x, at.y, at.z));
    record.i32("mesh", ozra_test::addBoxMesh(b, node, material, {0, 0, 0}, half));
}

// A figure standing on its origin, facing +y: the body, the bow held out before it and the
// quiver on its back, each on its own layer.
ozra_test::Writer3DN heroModel()
{
    ozra_test::Builder3DN b(30, 30);
    const int material = b.material(kHeroMaterial);
    // With its centre at 0.9 and a half height of 0.9 the body spans z 0 to 1.8, which puts its
    // feet on the origin.
    boxNode(b, "hero_body", material, {0, 0, 0.9f}, {0.25f, 0.15f, 0.9f}, 0);
    boxNode(b, "hero_bow", material, {0.1f, 0.5f, 1.4f}, {0.03f, 0.03f, 0.6f}, 1);
    boxNode(b, "hero_quiver", material, {0.1f, -0.2f, 1.3f}, {0.08f, 0.08f, 0.35f}, 2);
    for (const Clip& clip : kHeroClips) b.clip(clip.name, clip.first, clip.last);
    // The order matters: the boxes above name their layers by number, 0 body, 1 bow and 2 quiver.
    b.layer(K::kBodyLayer);
    b.layer(K::kBowLayer);
    b.layer(K::kQuiverLayer);
    return b.w;
}

}  // namespace

std::string killCamConfigText() { return sourceDataText(K::kConfigPath); }

std::vector<std::pair<std::string, std::vector<uint8_t>>> killCamGeneratedFiles()
{
    const std::string hero = "data/mechanics/kill_cam/hero";
    MatLibFile library;
    library.materials.push_back(texturedMaterial(kHeroMaterial, kHeroTexture));
    return {
        {hero + ".3dn", heroModel().bytes()},
        {hero + ".3dnss", bytesOf(animation_events::clipLines(kHeroClips))},
        {hero + ".3dnmat", writeMaterialLibrary(library)},
        {hero + ".png", solidPng(K::kHeroColour)},
    };
}

std::vector<std::pair<std::string, std::vector<uint8_t>>> killCamContentFiles()
{
    auto files = sourceDataFiles({K::kConfigPath});
    // The loop keeps the returned vector alive, so the files can be moved out of it.
    for (auto& file : killCamGeneratedFiles()) files.push_back(std::move(file));
    return files;
}

}  // namespace ozra_writers
