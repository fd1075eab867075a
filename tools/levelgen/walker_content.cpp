#include "tools/levelgen/walker_content.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tools/levelgen/output_files.h"
#include "tools/writers/enemy_content_writer.h"
#include "tools/writers/image_writer.h"
#include "tools/writers/material_library_writer.h"
#include "tools/writers/model3dn_samples.h"
#include "tools/writers/physics_samples.h"

namespace {

using ozra_test::Builder3DN;
using ozra_test::translation3x4;

// A spawn point's node: a small marker box half a metre below the ground, moved by the node's
// transform at every frame (absolute transforms, one per frame).
void addPathNode(Builder3DN& b, const std::string& name, int material, const std::vector<Ozra::float3>& at,
                 int layer = 0)
{
    std::vector<Ozra::float3x4> track;
    for (const Ozra::float3& p : at) track.push_back(translation3x4(p.x, p.y, p.z));
    int node;
    auto& record = b.node(name, 0, node, layer).matrix3x4Array("matrix4x3", track);
    record.i32("mesh", ozra_test::addBoxMesh(b, node, material, {0, 0, -0.5f}, {0.05f, 0.05f, 0.05f}));
}

// Positions from fromX to toX at height 0 for every frame: still before first and after last.
std::vector<Ozra::float3> walkAlongX(float fromX, float toX, float y, int first, int last, int frames)
{
    std::vector<Ozra::float3> at;
    for (int f = 0; f < frames; ++f) {
        const float t = f <= first ? 0.0f : f >= last ? 1.0f : float(f - first) / float(last - first);
        at.push_back({fromX + (toX - fromX) * t, y, 0.0f});
    }
    return at;
}

ozra_test::Writer3DN pathsModel(const std::vector<ozra_writers::LsSpawnPlace>& enemies,
                                const ozra_writers::LsSpawnPlace& stage)
{
    using L = DemoPathsLayout;
    using E = ozra_writers::EnemyLayout;
    Builder3DN b(float(L::kFrames), 30);
    const int marker = b.material("marker");
    addPathNode(b, "enemy(walker)_ai(patrol)_name_sp1", marker,
                walkAlongX(L::kSp1StartX, L::kSp1EndX, L::kSp1Y, L::kSp1FirstFrame, L::kSp1LastFrame, L::kFrames));
    addPathNode(b, "enemy(walker,walker/red)_ai(patrol)_name_sp2", marker,
                walkAlongX(L::kSp2StartX, L::kSp2EndX, L::kSp2Y, L::kSp2FirstFrame, L::kSp2LastFrame, L::kFrames));
    addPathNode(b, "construct(stack)_ai(stdc)_name_k1", marker,
                std::vector<Ozra::float3>(size_t(L::kFrames), Ozra::float3{L::kK1X, L::kK1Y, 0.0f}));
    const auto still = [](float x, float y) {
        return std::vector<Ozra::float3>(size_t(L::kFrames), Ozra::float3{x, y, 0.0f});
    };
    for (const auto& e : enemies)
        addPathNode(b, std::string("enemy(") + E::kType + ")_ai(" + E::kAi + ")_name_" + e.name, marker, still(e.x, e.y));
    // The stage's spawn points on the second layer, the stage's.
    using S = ozra_writers::DemoStageSpawns;
    const std::string stageNode = std::string("enemy(") + E::kType + ")_ai(" + E::kAi + ")_info(";
    addPathNode(b, stageNode + S::kFirstInfo + ")_name_" + S::kName, marker, still(stage.x, stage.y), 1);
    addPathNode(b, stageNode + S::kSecondInfo + ")_name_" + S::kName, marker, still(S::kSecondX, S::kSecondY), 1);
    b.layer("default");
    b.layer(S::kLayer);
    return b.w;
}

// A turn about the y axis by radians, then a move to at.
Ozra::float3x4 swingAt(float radians, Ozra::float3 at)
{
    Ozra::float3x4 m = translation3x4(at.x, at.y, at.z);
    const float c = std::cos(radians), s = std::sin(radians);
    m.m[0] = c, m.m[2] = s;
    m.m[8] = -s, m.m[10] = c;
    return m;
}

// The walker: a figure of boxes about 1.9 m tall standing on its origin, facing +x; its legs
// swing from the hips over the one-second clip "walk".
ozra_test::Writer3DN walkerModel()
{
    const int frames = 31;
    Builder3DN b(float(frames), 30);
    const int material = b.material("walker");
    int body, head, left, right;
    auto& bodyNode = b.node("body", 0, body).matrix("matrix", Ozra::float3x4::identity());
    bodyNode.i32("mesh", ozra_test::addBoxMesh(b, body, material, {0, 0, 1.25f}, {0.2f, 0.3f, 0.35f}));
    auto& headNode = b.node("head", 0, head).matrix("matrix", Ozra::float3x4::identity());
    headNode.i32("mesh", ozra_test::addBoxMesh(b, head, material, {0, 0, 1.75f}, {0.14f, 0.14f, 0.15f}));
    for (const auto& [side, index] : {std::pair{1.0f, &left}, std::pair{-1.0f, &right}}) {
        std::vector<Ozra::float3x4> swing;
        for (int f = 0; f < frames; ++f)
            swing.push_back(swingAt(side * 0.5f * std::sin(2.0f * 3.14159265f * float(f) / float(frames - 1)),
                                    {0, side * 0.15f, 0.9f}));
        auto& leg = b.node(side > 0 ? "leg_left" : "leg_right", 0, *index).matrix3x4Array("matrix4x3", swing);
        leg.i32("mesh", ozra_test::addBoxMesh(b, *index, material, {0, 0, -0.45f}, {0.08f, 0.08f, 0.45f}));
    }
    b.clip("walk", 0, frames - 1);
    b.layer("default");
    return b.w;
}

// The clip and its one speed event: the walker moves 1 m per second while it walks, and not at
// all before the event has set its speed.
const char* kWalkerEvents = "#(\"walk\",0.00.00,0.01.00)\r\n"
                            "walk#0#stride#speed#1\r\n";

// The walker's one material: a plain violet that stands out from the ground and the crates.
std::vector<uint8_t> walkerMaterials()
{
    ozra_writers::MatLibFile library;
    library.materials.push_back(ozra_writers::texturedMaterial("walker", "assets/walker/walker.png"));
    return ozra_writers::writeMaterialLibrary(library);
}

std::vector<uint8_t> walkerTexture()
{
    std::vector<uint8_t> rgba;
    for (int i = 0; i < 4; ++i) rgba.insert(rgba.end(), {0x70, 0x30, 0xA0, 0xFF});
    return Ozra::encodePngRgba(2, 2, rgba);
}

}  // namespace

bool writeWalkerContent(const std::filesystem::path& data, const std::vector<ozra_writers::LsSpawnPlace>& places)
{
    using S = ozra_writers::DemoStageSpawns;
    const ozra_writers::LsSpawnPlace* stage = ozra_writers::findSpawnPlace(places, S::kName);
    if (!stage) {
        std::fprintf(stderr, "levelgen: the level's script places no spawn point %s\n", S::kName);
        return false;
    }
    std::vector<ozra_writers::LsSpawnPlace> enemies;
    for (const auto& place : places)
        if (place.name != S::kName) enemies.push_back(place);
    const std::filesystem::path walker = data / "assets" / "walker";
    return writeBytes(data / "levels" / "level01" / "paths.3dn", pathsModel(enemies, *stage).bytes()) &&
           writeBytes(walker / "walker.3dn", walkerModel().bytes()) &&
           writeBytes(walker / "walker.3dnmat", walkerMaterials()) && writeBytes(walker / "walker.png", walkerTexture()) &&
           writeBytes(walker / "walker.bullet", ozra_writers::physicsSample("walker")) &&
           writeText(walker / "walker.3dnss", kWalkerEvents);
}
