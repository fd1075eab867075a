#include "tools/writers/bow_content_writer.h"

#include <cctype>

#include "tools/writers/animation_events_text.h"
#include "tools/writers/image_writer.h"
#include "tools/writers/material_library_writer.h"
#include "tools/writers/model3dn_samples.h"
#include "tools/writers/physics_samples.h"
#include "tools/writers/writer_text.h"

namespace ozra_writers {

namespace {

using B = BowLayout;
using animation_events::Clip;

// Where the bow sits before the camera: right, forward, down.
constexpr Ozra::float3 kGrip{0.12f, 0.4f, -0.12f};

std::vector<uint8_t> library(const std::string& name, const std::string& texture)
{
    MatLibFile file;
    file.materials.push_back(texturedMaterial(name, texture));
    return writeMaterialLibrary(file);
}

void boxNode(ozra_test::Builder3DN& b, const std::string& name, int material, const Ozra::float3x4& at,
             Ozra::float3 half)
{
    int node;
    auto& record = b.node(name, 0, node).matrix("matrix", at);
    record.i32("mesh", ozra_test::addBoxMesh(b, node, material, {0, 0, 0}, half));
}

Ozra::float3x4 atGrip(Ozra::float3 offset)
{
    return ozra_test::translation3x4(kGrip.x + offset.x, kGrip.y + offset.y, kGrip.z + offset.z);
}

// The bow's clips (30 frames a second): at rest, an arrow taken from the quiver or straight after a
// shot, the string drawn, the release and the bow coming back after it.
const std::vector<Clip> kBowClips = {{"idle", 0, 9},      {"load_low", 12, 21}, {"load_raised", 24, 30},
                                     {"tighten", 33, 42}, {"shoot", 45, 51},    {"after_shot", 54, 63}};
constexpr int kBowFrames = 64;

// The camera at the origin looking along +y; the bow's limbs and grip on the layer "bow", the node
// the arrows leave from just before the grip, the lowered and cover poses.
ozra_test::Writer3DN bowModel()
{
    ozra_test::Builder3DN b(float(kBowFrames), 30);
    const int material = b.material(std::string(B::kName) + "_weapon");
    int camera, launch, hide, cover;
    auto& cameraNode = b.node("camera", 0, camera).matrix("matrix", ozra_test::lookAt3x4({0, 0, 0}, {0, 1, 0}));
    ozra_test::addNearCamera(b, camera, cameraNode);
    boxNode(b, "limb_upper", material, atGrip({0, 0, 0.12f}), {0.012f, 0.012f, 0.11f});
    boxNode(b, "limb_lower", material, atGrip({0, 0, -0.12f}), {0.012f, 0.012f, 0.11f});
    boxNode(b, "grip", material, atGrip({0, 0, 0}), {0.018f, 0.018f, 0.03f});
    b.node(B::kLaunchNode, 0, launch).matrix("matrix", atGrip({0, 0.05f, 0.01f}));
    b.node("hide_box", 0, hide).matrix("matrix", ozra_test::translation3x4(0.05f, -0.1f, -0.45f));
    b.node("cover_box", 0, cover).matrix("matrix", ozra_test::rotationZ3x4(0.5f, {0.15f, -0.1f, -0.1f}));
    for (const Clip& clip : kBowClips) b.clip(clip.name, clip.first, clip.last);
    b.layer(B::kLayer);
    return b.w;
}

// An arrow flies along its x axis: the shaft (the box its flight drives) about the origin, the tip
// at its front; the explosive one carries its charge behind the tip.
ozra_test::Writer3DN arrowModel(const std::string& type, bool charge)
{
    ozra_test::Builder3DN b(31, 30);
    const int material = b.material(type);
    boxNode(b, B::kBoxNode, material, Ozra::float3x4::identity(), {0.35f, 0.01f, 0.01f});
    boxNode(b, B::kTipNode, material, ozra_test::translation3x4(0.38f, 0, 0), {0.03f, 0.015f, 0.015f});
    if (charge) boxNode(b, "charge", material, ozra_test::translation3x4(0.3f, 0, 0), {0.04f, 0.025f, 0.025f});
    b.clip("idle", 0, 30);
    b.layer("default");
    return b.w;
}

}  // namespace

std::vector<std::pair<std::string, std::vector<uint8_t>>> bowContentFiles()
{
    const std::string model = std::string("data/models/weapons/") + B::kName + "/" + B::kName;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files = {
        {model + ".3dn", bowModel().bytes()},
        {model + ".3dnss", bytesOf(animation_events::clipLines(kBowClips))},
        {model + ".3dnmat",
         library(std::string(B::kName) + "_weapon", std::string("models/weapons/") + B::kName + "/" + B::kName + ".png")},
        {model + ".png", solidPng(0x6B4A2B)},
    };
    for (const auto& [type, rgb] : {std::pair<std::string, uint32_t>{B::kArrow, 0x8A7A5A}, {B::kExplosiveArrow, 0xA03020}}) {
        const std::string asset = "data/assets/" + type + "/" + type;
        files.push_back({asset + ".3dn", arrowModel(type, type == B::kExplosiveArrow).bytes()});
        files.push_back({asset + ".3dnss", bytesOf(animation_events::clipLines(std::vector<Clip>{{"idle", 0, 30}}))});
        files.push_back({asset + ".3dnmat", library(type, "assets/" + type + "/" + type + ".png")});
        files.push_back({asset + ".png", solidPng(rgb)});
        files.push_back({asset + ".bullet", physicsSample(type)});
    }
    return files;
}

}  // namespace ozra_writers
