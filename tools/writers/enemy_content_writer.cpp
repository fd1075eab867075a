#include "tools/writers/enemy_content_writer.h"

#include <cmath>
#include <cstdio>

#include "tools/writers/animation_events_text.h"
#include "tools/writers/image_writer.h"
#include "tools/writers/material_library_writer.h"
#include "tools/writers/model3dn_samples.h"
#include "tools/writers/physics_file_writer.h"

namespace ozra_writers {

namespace {

using L = EnemyLayout;

std::vector<uint8_t> bytesOf(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// How far the figure has tipped at a frame, in radians: upright until "fall", then faster and
// faster to lying at its end.
float tipAt(int frame)
{
    if (frame <= L::kFallFirst) return 0.0f;
    if (frame >= L::kFallLast) return 1.5707964f;
    const float t = float(frame - L::kFallFirst) / float(L::kFallLast - L::kFallFirst);
    return 1.5707964f * t * t;
}

// A node's transform at a frame: the part at height above the feet, the whole figure turned
// about x by the tip so that its up axis leans to +y, raised by the thickness it lies on.
Ozra::float3x4 partAt(int frame, float height)
{
    const float a = tipAt(frame), c = std::cos(a), s = std::sin(a);
    Ozra::float3x4 m = ozra_test::translation3x4(0, s * height, c * height + 0.2f * s);
    m.m[5] = c, m.m[6] = s;
    m.m[9] = -s, m.m[10] = c;
    return m;
}


using animation_events::Clip;
constexpr Clip kClips[] = {
    {"stand", L::kStandFirst, L::kStandLast},
    {"fall", L::kFallFirst, L::kFallLast},
    {"down", L::kDownFirst, L::kDownLast},
};

std::string enemyEventsText()
{
    return animation_events::clipLines(kClips);
}

// The one body: a static box of material "enemy" from the feet to the top of the head, driving
// the torso.
std::vector<uint8_t> enemyPhysics()
{
    PhysicsFileWriter w;
    const float half = L::kHeight * 0.5f;
    w.body(w.shape(new btBoxShape(btVector3(L::kHalfWidth, 0.2f, half)), physicsName({"1", "x", "enemy"}).c_str()), 0,
           physicsAt(0, 0, half), physicsName({"torso", "0"}).c_str());
    return w.bytes();
}

}  // namespace

ozra_test::Writer3DN enemyModel3DN()
{
    ozra_test::Builder3DN b(float(L::kFrames), 30);
    const int material = b.material("enemy");
    // Each part: its node's height above the feet (the middle of its box) and the box's half sizes.
    struct Part {
        const char* name;
        float height;
        Ozra::float3 half;
    };
    const Part parts[] = {
        {"legs", 0.4f, {0.2f, 0.15f, 0.4f}},
        {"torso", 1.2f, {L::kHalfWidth, 0.18f, 0.4f}},
        {"head", 1.8f, {0.14f, 0.14f, L::kHeight - 1.8f}},
    };
    for (const Part& part : parts) {
        std::vector<Ozra::float3x4> track;
        for (int f = 0; f < L::kFrames; ++f) track.push_back(partAt(f, part.height));
        int node;
        auto& record = b.node(part.name, 0, node).matrix3x4Array("matrix4x3", track);
        record.i32("mesh", ozra_test::addBoxMesh(b, node, material, {0, 0, 0}, part.half));
    }
    std::vector<Ozra::float3x4> chest;
    for (int f = 0; f < L::kFrames; ++f) chest.push_back(partAt(f, L::kChestHeight));
    int snap;
    b.node(L::kSnapNode, 0, snap).matrix3x4Array("matrix4x3", chest);
    for (const Clip& clip : kClips) b.clip(clip.name, clip.first, clip.last);
    b.layer("default");
    return b.w;
}

std::vector<std::pair<std::string, std::vector<uint8_t>>> enemyContentFiles()
{
    const std::string folder = L::kFolder;
    MatLibFile library;
    // Textures are named from data/.
    library.materials.push_back(texturedMaterial("enemy", folder.substr(std::string("data/").size()) + "/enemy.png"));
    std::vector<uint8_t> rgba;
    for (int i = 0; i < 4; ++i)
        rgba.insert(rgba.end(), {uint8_t(L::kRgb >> 16), uint8_t(L::kRgb >> 8), uint8_t(L::kRgb), 0xFF});
    return {
        {folder + "/enemy.3dn", enemyModel3DN().bytes()},
        {folder + "/enemy.3dnss", bytesOf(enemyEventsText())},
        {folder + "/enemy.3dnmat", writeMaterialLibrary(library)},
        {folder + "/enemy.png", Ozra::encodePngRgba(2, 2, rgba)},
        {folder + "/enemy.bullet", enemyPhysics()},
    };
}

}  // namespace ozra_writers
