// The demo menu's animations: t_menu/!!!animations/pop.3dn and slide.3dn.
#include "tools/menugen/menu_animations.h"

#include <filesystem>
#include <vector>

#include "tools/writers/file_output.h"
#include "tools/writers/model3dn_samples.h"

namespace {

using ozra_test::Builder3DN;

// Keys 0 to 12 run the animation; key 13 equals key 0, as the looped sampling expects.
constexpr int kKeys = 14;
constexpr int kSteps = 12;

Ozra::float3x4 scaledMove(float scale, float x)
{
    Ozra::float3x4 m = ozra_test::translation3x4(x, 0, 0);
    m.m[0] = m.m[5] = m.m[10] = scale;
    return m;
}

// A pop-in: the mesh node scales from 0 to 1 while its visibility fades in.
std::vector<uint8_t> pop()
{
    Builder3DN b(kKeys, 30);
    std::vector<Ozra::float3x4> keys;
    std::vector<float> visibility;
    for (int k = 0; k < kKeys; ++k) {
        const float t = k < kKeys - 1 ? float(k) / kSteps : 0.0f;
        keys.push_back(scaledMove(t, 0));
        visibility.push_back(t);
    }
    int node, mesh;
    auto& n = b.node("pop", 0, node).text("type", "IGAME_MESH").matrix3x4Array("matrix4x3", keys);
    b.add("mesh", mesh).i32("node", node).floatArray("visibility", visibility);
    n.i32("mesh", mesh);
    return b.w.bytes();
}

// A slide: a still helper node first, then the mesh node moving half a screen unit along x.
std::vector<uint8_t> slide()
{
    Builder3DN b(kKeys, 30);
    int helper, node;
    b.node("anchor", 0, helper).text("type", "IGAME_HELPER").matrix3x4Array(
        "matrix4x3", std::vector<Ozra::float3x4>(kKeys, Ozra::float3x4::identity()));
    std::vector<Ozra::float3x4> keys;
    for (int k = 0; k < kKeys; ++k) keys.push_back(scaledMove(1, k < kKeys - 1 ? 0.5f * float(k) / kSteps : 0.0f));
    b.node("slide", 0, node).text("type", "IGAME_MESH").matrix3x4Array("matrix4x3", keys);
    return b.w.bytes();
}

}  // namespace

bool writeMenuAnimations(const std::filesystem::path& dataFolder)
{
    const std::filesystem::path folder = dataFolder / "t_menu" / "!!!animations";
    std::filesystem::create_directories(folder);
    return ozra_writers::writeFile(folder / "pop.3dn", pop(), "menugen") &&
           ozra_writers::writeFile(folder / "slide.3dn", slide(), "menugen");
}
