#include "tools/writers/weapon_content_writer.h"

#include <cmath>
#include <cstdio>

#include "tools/writers/animation_events_text.h"
#include "tools/writers/image_writer.h"
#include "tools/writers/material_library_writer.h"
#include "tools/writers/model3dn_samples.h"
#include "tools/writers/source_data.h"

namespace ozra_writers {

namespace {

using L = PistolLayout;
using S = WeaponSoundNames;

// The animations in the events file's order: name, first and last frame. Every frame is a
// multiple of 3, a whole tenth of a second, so the file's hundredths give it exactly.
using animation_events::Clip;
constexpr Clip kClips[] = {
    {L::kIdle, 0, 9},
    {L::kShoot, 12, 18},
    {L::kNormalReload, 21, 48},
    {L::kFastReload, 51, 63},
    {L::kJammedReload, 66, 108},
};


// A value that moves in straight lines between keys (frame, value), held before the first and
// after the last.
struct Key {
    int frame;
    float value;
};
float along(const std::vector<Key>& keys, int frame)
{
    if (frame <= keys.front().frame) return keys.front().value;
    for (size_t i = 1; i < keys.size(); ++i)
        if (frame <= keys[i].frame) {
            const Key& a = keys[i - 1];
            const Key& b = keys[i];
            return a.value + (b.value - a.value) * float(frame - a.frame) / float(b.frame - a.frame);
        }
    return keys.back().value;
}

// The slide's travel back along -y: a kick at the shot, a rack at the end of a normal reload and
// two at the end of a jammed one.
float slideBack(int frame)
{
    static const std::vector<Key> keys = {
        {12, 0}, {14, 0.03f}, {18, 0},                                  // shoot
        {42, 0}, {44, 0.03f}, {46, 0},                                  // normal reload
        {90, 0}, {93, 0.03f}, {96, 0}, {99, 0}, {102, 0.03f}, {105, 0},  // jammed reload
    };
    return along(keys, frame);
}

// How far the magazine has dropped out of the grip.
float magazineDrop(int frame)
{
    static const std::vector<Key> keys = {
        {21, 0}, {27, 0.15f}, {36, 0.15f}, {42, 0},  // normal reload
        {51, 0}, {54, 0.15f}, {57, 0.15f}, {60, 0},  // fast reload
        {66, 0}, {72, 0.15f}, {84, 0.15f}, {90, 0},  // jammed reload
    };
    return along(keys, frame);
}

// A turn by radians about the x axis (the barrel tips down for negative angles), then a move.
Ozra::float3x4 pitchedAt(float radians, Ozra::float3 at)
{
    Ozra::float3x4 m = ozra_test::translation3x4(at.x, at.y, at.z);
    const float c = std::cos(radians), s = std::sin(radians);
    m.m[5] = c, m.m[6] = -s;
    m.m[9] = s, m.m[10] = c;
    return m;
}

// Where the pistol sits before the camera: right, forward, down.
constexpr Ozra::float3 kGrip{0.12f, 0.35f, -0.12f};

std::vector<uint8_t> bytesOf(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

}  // namespace

ozra_test::Writer3DN pistolModel3DN()
{
    ozra_test::Builder3DN b(float(L::kFrames), 30);
    const int material = b.material("pistol");

    int camera;
    auto& cameraNode = b.node(L::kCameraNode, 0, camera).matrix("matrix", ozra_test::lookAt3x4({0, 0, 0}, {0, 1, 0}));
    ozra_test::addNearCamera(b, camera, cameraNode);

    int frame;
    auto& frameNode = b.node("frame", 0, frame).matrix("matrix", ozra_test::translation3x4(kGrip.x, kGrip.y, kGrip.z));
    const int body = ozra_test::addBoxMesh(b, frame, material, {0, 0, 0}, {0.015f, 0.08f, 0.02f});
    frameNode.i32("mesh", body);
    // The grip under the body; a second mesh of its own node so both stay plain boxes.
    int grip;
    auto& gripRecord =
        b.node("grip", 0, grip).matrix("matrix", ozra_test::translation3x4(kGrip.x, kGrip.y - 0.05f, kGrip.z - 0.06f));
    gripRecord.i32("mesh", ozra_test::addBoxMesh(b, grip, material, {0, 0, 0}, {0.014f, 0.02f, 0.05f}));

    std::vector<Ozra::float3x4> slide, magazine;
    for (int f = 0; f < L::kFrames; ++f) {
        slide.push_back(ozra_test::translation3x4(kGrip.x, kGrip.y - slideBack(f), kGrip.z + 0.03f));
        magazine.push_back(ozra_test::translation3x4(kGrip.x, kGrip.y - 0.05f, kGrip.z - 0.07f - magazineDrop(f)));
    }
    int slideNode, magazineNode;
    auto& slideRecord = b.node("slide", 0, slideNode).matrix3x4Array("matrix4x3", slide);
    slideRecord.i32("mesh", ozra_test::addBoxMesh(b, slideNode, material, {0, 0, 0}, {0.016f, 0.085f, 0.012f}));
    auto& magazineRecord = b.node("magazine", 0, magazineNode).matrix3x4Array("matrix4x3", magazine);
    magazineRecord.i32("mesh", ozra_test::addBoxMesh(b, magazineNode, material, {0, 0, 0}, {0.01f, 0.015f, 0.045f}));

    // The muzzle at the slide's front; the lowered pose tipped down and drawn in below the view,
    // the cover pose pulled in and turned aside.
    int muzzle, hide, cover;
    b.node(L::kMuzzle, 0, muzzle).matrix("matrix", ozra_test::translation3x4(kGrip.x, kGrip.y + 0.09f, kGrip.z + 0.03f));
    b.node(L::kHideBox, 0, hide).matrix("matrix", pitchedAt(-0.7f, {0.05f, -0.1f, -0.35f}));
    b.node(L::kCoverBox, 0, cover).matrix("matrix", ozra_test::rotationZ3x4(0.5f, {0.15f, -0.1f, -0.1f}));

    for (const Clip& clip : kClips) b.clip(clip.name, clip.first, clip.last);
    b.layer(L::kLayer);
    return b.w;
}

std::string pistolEventsText()
{
    return animation_events::clipLines(kClips) + L::kShoot + "#0#bang#sound#" + S::kPistolShot + "#" + L::kMuzzle + "#1#x\r\n";
}

std::vector<std::pair<std::string, std::vector<uint8_t>>> weaponGeneratedFiles()
{
    const std::string model = L::kModelFolder;
    MatLibMaterial material{"pistol", 5, "", {{"shader", "mat_Common.fx"}}, {}};
    MatLibValue diffuse;
    diffuse.name = "TexDiffuse";
    diffuse.kind = 2;
    diffuse.path = model.substr(std::string("data/").size()) + "/pistol.png";  // textures are named from data/
    material.values.push_back(diffuse);
    MatLibFile library;
    library.materials.push_back(material);
    // A dark gunmetal, a shade lighter on the diagonal.
    std::vector<uint8_t> rgba;
    for (int i = 0; i < 4; ++i) rgba.insert(rgba.end(), {uint8_t(i % 3 ? 0x30 : 0x48), 0x34, 0x3A, 0xFF});
    return {
        {model + "/pistol.3dn", pistolModel3DN().bytes()},
        {model + "/pistol.3dnss", bytesOf(pistolEventsText())},
        {model + "/pistol.3dnmat", writeMaterialLibrary(library)},
        {model + "/pistol.png", Ozra::encodePngRgba(2, 2, rgba)},
    };
}

std::vector<std::pair<std::string, std::vector<uint8_t>>> weaponContentFiles()
{
    auto files = sourceDataFiles(
        {"data/mechanics/weapons/pistol.gun", "data/mechanics/weapons/config.lua", "data/mechanics/avatar/config.lua"});
    for (auto& file : weaponGeneratedFiles()) files.push_back(std::move(file));
    return files;
}

}  // namespace ozra_writers
