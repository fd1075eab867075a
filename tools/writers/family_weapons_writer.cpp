#include "tools/writers/family_weapons_writer.h"

#include <cmath>
#include <cstdio>

#include "tools/writers/animation_events_text.h"
#include "tools/writers/image_writer.h"
#include "tools/writers/material_library_writer.h"
#include "tools/writers/model3dn_samples.h"
#include "tools/writers/writer_text.h"

namespace ozra_writers {

namespace {

using S = ShotgunLayout;
using M = MinigunLayout;
using animation_events::Clip;

// Where a weapon sits before the camera: right, forward, down.
constexpr Ozra::float3 kGrip{0.14f, 0.4f, -0.15f};

// A box mesh on a node of its own, at a fixed place or moving frame by frame.
void boxNode(ozra_test::Builder3DN& b, const std::string& name, int material, const Ozra::float3x4& at,
             Ozra::float3 half, int layer = 0)
{
    int node;
    auto& record = b.node(name, 0, node, layer).matrix("matrix", at);
    record.i32("mesh", ozra_test::addBoxMesh(b, node, material, {0, 0, 0}, half));
}
void movingBoxNode(ozra_test::Builder3DN& b, const std::string& name, int material,
                   const std::vector<Ozra::float3x4>& frames, Ozra::float3 half, int layer = 0)
{
    int node;
    auto& record = b.node(name, 0, node, layer).matrix3x4Array("matrix4x3", frames);
    record.i32("mesh", ozra_test::addBoxMesh(b, node, material, {0, 0, 0}, half));
}

Ozra::float3x4 at(Ozra::float3 offset)
{
    return ozra_test::translation3x4(kGrip.x + offset.x, kGrip.y + offset.y, kGrip.z + offset.z);
}

// The camera at the origin looking along +y, the lowered and cover poses: as every demo weapon.
void cameraAndPoses(ozra_test::Builder3DN& b)
{
    int camera, hide, cover;
    auto& cameraNode = b.node("camera", 0, camera).matrix("matrix", ozra_test::lookAt3x4({0, 0, 0}, {0, 1, 0}));
    ozra_test::addNearCamera(b, camera, cameraNode);
    b.node("hide_box", 0, hide).matrix("matrix", ozra_test::translation3x4(0.05f, -0.1f, -0.45f));
    b.node("cover_box", 0, cover).matrix("matrix", ozra_test::rotationZ3x4(0.5f, {0.15f, -0.1f, -0.1f}));
}

// The shotgun's animations (frames at 30 a second, multiples of 3).
const std::vector<Clip> kShotgunClips = {
    {"idle", 0, 9},         {"shoot", 12, 21},         {"open", 24, 33},
    {"insert", 36, 45},     {"insert_fast", 48, 54},   {"insert_jammed", 57, 75},
    {"close", 78, 90},      {S::kShellAnimations[0], 93, 108}, {S::kShellAnimations[1], 111, 129},
};
constexpr int kShotgunFrames = 130;

const Clip& clipNamed(const std::vector<Clip>& clips, const std::string& name)
{
    for (const Clip& clip : clips)
        if (name == clip.name) return clip;
    return clips.front();
}

// Share of the way through a clip at a frame: 0 before it, 1 after it.
float through(const Clip& clip, int frame)
{
    if (frame <= clip.first) return 0.0f;
    if (frame >= clip.last) return 1.0f;
    return float(frame - clip.first) / float(clip.last - clip.first);
}

// The shell's way from the port: out to the right, up and falling (shell_a), or lower and further
// back (shell_b), turning as it goes.
Ozra::float3x4 shellAt(int frame)
{
    constexpr Ozra::float3 port{0.03f, 0.05f, 0.04f};
    float x = 0, y = 0, z = 0, turn = 0;
    const Clip& a = clipNamed(kShotgunClips, S::kShellAnimations[0]);
    const Clip& b = clipNamed(kShotgunClips, S::kShellAnimations[1]);
    if (frame >= a.first && frame <= a.last) {
        const float t = through(a, frame);
        x = 0.3f * t, y = -0.05f * t, z = 0.2f * t - 0.5f * t * t, turn = 9.0f * t;
    } else if (frame >= b.first && frame <= b.last) {
        const float t = through(b, frame);
        x = 0.25f * t, y = -0.15f * t, z = 0.1f * t - 0.45f * t * t, turn = -7.0f * t;
    }
    return ozra_test::rotationZ3x4(turn, {kGrip.x + port.x + x, kGrip.y + port.y + y, kGrip.z + port.z + z});
}

// The pump's travel back: a rack after each shot and at the end of the closing.
float pumpBack(int frame)
{
    const Clip& shoot = clipNamed(kShotgunClips, "shoot");
    const Clip& close = clipNamed(kShotgunClips, "close");
    const auto rack = [](float t) { return 0.06f * std::sin(3.14159265f * t); };
    if (frame > shoot.first && frame < shoot.last) return rack(through(shoot, frame));
    if (frame > close.first && frame < close.last) return rack(through(close, frame));
    return 0.0f;
}

// How far the weapon is tipped open (radians) while the shells go in.
float openTilt(int frame)
{
    const Clip& open = clipNamed(kShotgunClips, "open");
    const Clip& close = clipNamed(kShotgunClips, "close");
    if (frame < open.first || frame > close.last) return 0.0f;
    if (frame <= open.last) return 0.3f * through(open, frame);
    if (frame >= close.first) return 0.3f * (1.0f - through(close, frame));
    return 0.3f;
}

// A move tipped about the x axis at the grip.
Ozra::float3x4 tipped(float radians, Ozra::float3 offset)
{
    const float c = std::cos(radians), s = std::sin(radians);
    Ozra::float3x4 m = at({offset.x, offset.y * c - offset.z * s, offset.y * s + offset.z * c});
    m.m[5] = c, m.m[6] = -s;
    m.m[9] = s, m.m[10] = c;
    return m;
}

// The shotgun: a long barrel over a pump and a stock on the layer "shotgun", the muzzle at its
// front, and the spent shell on the layer "shell" at the port, flying in its two animations.
ozra_test::Writer3DN shotgunModel()
{
    ozra_test::Builder3DN b(float(kShotgunFrames), 30);
    const int body = b.material(std::string(S::kName) + "_weapon");
    const int brass = b.material("shell_brass");
    cameraAndPoses(b);
    std::vector<Ozra::float3x4> barrel, stock, pump, shell;
    for (int f = 0; f < kShotgunFrames; ++f) {
        const float tilt = openTilt(f);
        barrel.push_back(tipped(tilt, {0, 0.08f, 0.01f}));
        stock.push_back(tipped(tilt, {0, -0.14f, -0.03f}));
        pump.push_back(tipped(tilt, {0, 0.12f - pumpBack(f), -0.02f}));
        shell.push_back(shellAt(f));
    }
    movingBoxNode(b, "barrel", body, barrel, {0.018f, 0.22f, 0.018f});
    movingBoxNode(b, "stock", body, stock, {0.022f, 0.08f, 0.045f});
    movingBoxNode(b, "pump", body, pump, {0.024f, 0.05f, 0.016f});
    int muzzle;
    b.node("muzzle", 0, muzzle).matrix("matrix", at({0, 0.3f, 0.01f}));
    movingBoxNode(b, S::kShellNode, brass, shell, {0.008f, 0.02f, 0.008f}, 1);
    for (const Clip& clip : kShotgunClips) b.clip(clip.name, clip.first, clip.last);
    b.layer(S::kLayer);
    b.layer(S::kShellLayer);
    return b.w;
}

// The minigun's animations: idle, the barrels speeding up, slowing down and turning at full speed.
const std::vector<Clip> kMinigunClips = {
    {"idle", 0, 9}, {M::kSpinUp, 12, 42}, {M::kSpinDown, 45, 75}, {M::kFire, 78, 87}};
constexpr int kMinigunFrames = 88;

// The barrels' turn (radians) at a frame: speeding up evenly over spin_up to a third of a turn a
// frame, slowing down evenly over spin_down, a third of a turn a frame while firing.
float barrelTurn(int frame)
{
    constexpr float full = 2.0943951f;  // a third of a turn
    const Clip& up = clipNamed(kMinigunClips, M::kSpinUp);
    const Clip& down = clipNamed(kMinigunClips, M::kSpinDown);
    const Clip& fire = clipNamed(kMinigunClips, M::kFire);
    if (frame >= up.first && frame <= up.last) {
        const float n = float(frame - up.first);
        return full * n * n / (2.0f * float(up.last - up.first));
    }
    if (frame >= down.first && frame <= down.last) {
        const float n = float(frame - down.first), span = float(down.last - down.first);
        return full * (n - n * n / (2.0f * span));
    }
    if (frame >= fire.first && frame <= fire.last) return full * float(frame - fire.first);
    return 0.0f;
}

// The minigun: a housing with a grip on the layer "minigun" and three barrels around its axis
// that turn in the animations; the muzzle before them.
ozra_test::Writer3DN minigunModel()
{
    ozra_test::Builder3DN b(float(kMinigunFrames), 30);
    const int body = b.material(std::string(M::kName) + "_weapon");
    cameraAndPoses(b);
    boxNode(b, "housing", body, at({0, -0.06f, 0}), {0.05f, 0.08f, 0.05f});
    boxNode(b, "grip", body, at({0, -0.08f, -0.08f}), {0.02f, 0.025f, 0.05f});
    for (int k = 0; k < 3; ++k) {
        std::vector<Ozra::float3x4> frames;
        for (int f = 0; f < kMinigunFrames; ++f) {
            const float a = barrelTurn(f) + 2.0943951f * float(k);
            frames.push_back(at({0.03f * std::cos(a), 0.14f, 0.03f * std::sin(a)}));
        }
        movingBoxNode(b, "barrel" + std::to_string(k), body, frames, {0.011f, 0.13f, 0.011f});
    }
    int muzzle;
    b.node("muzzle", 0, muzzle).matrix("matrix", at({0, 0.28f, 0}));
    for (const Clip& clip : kMinigunClips) b.clip(clip.name, clip.first, clip.last);
    b.layer(M::kLayer);
    return b.w;
}

// A weapon's model files in data/models/weapons/<name>/: the materials named, each with its
// colour's texture.
void addWeaponModel(std::vector<std::pair<std::string, std::vector<uint8_t>>>& files, const std::string& name,
                    const ozra_test::Writer3DN& model, const std::vector<Clip>& clips,
                    const std::vector<std::pair<std::string, uint32_t>>& materials)
{
    const std::string folder = "data/models/weapons/" + name + "/";
    files.push_back({folder + name + ".3dn", model.bytes()});
    files.push_back({folder + name + ".3dnss", bytesOf(animation_events::clipLines(clips))});
    MatLibFile library;
    for (const auto& [material, rgb] : materials) {
        const std::string texture = material + ".png";
        library.materials.push_back(texturedMaterial(material, "models/weapons/" + name + "/" + texture));
        files.push_back({folder + texture, solidPng(rgb)});
    }
    files.push_back({folder + name + ".3dnmat", writeMaterialLibrary(library)});
}

}  // namespace

std::vector<std::pair<std::string, std::vector<uint8_t>>> familyWeaponFiles()
{
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    addWeaponModel(files, S::kName, shotgunModel(), kShotgunClips,
                   {{std::string(S::kName) + "_weapon", 0x5A3A24}, {"shell_brass", 0xD0A030}});
    addWeaponModel(files, M::kName, minigunModel(), kMinigunClips, {{std::string(M::kName) + "_weapon", 0x3A3E44}});
    return files;
}

}  // namespace ozra_writers
