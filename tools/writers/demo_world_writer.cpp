#include "tools/writers/demo_world_writer.h"

#include <cmath>
#include <string>

#include "tools/writers/image_writer.h"

namespace ozra_writers {

namespace {

MatLibValue vector(const std::string& name, float x, float y, float z, float w)
{
    MatLibValue v;
    v.name = name;
    v.kind = 1;
    v.vector[0] = x, v.vector[1] = y, v.vector[2] = z, v.vector[3] = w;
    return v;
}

}  // namespace

MatLibMaterial demoCrateMaterial() { return texturedMaterial("crate", "models/textures/crate.png"); }

MatLibFile demoSceneMaterials()
{
    // The strip across the crate glows (GlowColor), the sky backdrop is the light shafts' source
    // (ShaftSource) and casts no shadow, the pillar is plain stone. The glow and light-shaft
    // passes draw forward-lit items only (the deferred ones are composed apart), so the strip
    // and the sky are forward-lit; the shafts add up hundreds of the sky's samples, so it shows
    // through them at a small strength. Neither is glossy: they show as the deferred items do,
    // without the light buffer's specular part.
    MatLibMaterial glow = texturedMaterial("glow", "models/textures/glow.png", "mat_Forward.fx");
    glow.values.push_back(vector("GlowColor", 1.0f, 0.8f, 0.5f, 1.0f));
    glow.values.push_back(vector("MatParams", 1, 0, 1, 0.3f));
    MatLibMaterial sky = texturedMaterial("sky", "models/textures/sky.png", "mat_Forward.fx");
    sky.settings.push_back({"noshadowcast", "1"});
    sky.values.push_back(vector("ShaftSource", 1, 1, 1, 0.002f));
    sky.values.push_back(vector("MatParams", 1, 0, 1, 0.3f));
    MatLibFile scene;
    scene.materials = {texturedMaterial("ground", "models/textures/ground.png"), demoCrateMaterial(),
                       texturedMaterial("arm", "models/textures/arm.png"), glow,
                       texturedMaterial("pillar", "models/textures/pillar.png"), sky};
    return scene;
}

namespace {

// The demo world's nodes, before its layers: the scene, the sign board, "blast" and the covers.
void buildDemoWorld(ozra_test::Builder3DN& b)
{
    using W = DemoWorldLayout;
    ozra_test::buildDemoScene(b);
    // The scene's materials come first in the same order: "pillar" is the fifth.
    const int pillarMaterial = 5;
    const int signMaterial = b.material("sign");
    int post, board;
    const Ozra::float3 c = W::kSignCentre;
    auto& postNode = b.node("sign_post", 0, post, W::kSignLayer).matrix("matrix", Ozra::float3x4::identity());
    const float postHeight = c.z - W::kSignHalf.z;
    postNode.i32("mesh", ozra_test::addBoxMesh(b, post, pillarMaterial, {c.x, c.y + 2.0f * W::kSignHalf.y, postHeight * 0.5f},
                                               {W::kPostHalf, W::kPostHalf, postHeight * 0.5f}));
    auto& boardNode = b.node("sign", 0, board, W::kSignLayer).matrix("matrix", Ozra::float3x4::identity());
    boardNode.i32("mesh", ozra_test::addBoxMesh(b, board, signMaterial, c, W::kSignHalf));
    // The blast's node carries a small box hidden under the ground: only a node with a mesh is
    // made in the scene, where the script finds it.
    int blast;
    auto& blastNode =
        b.node("blast", 0, blast).matrix("matrix", ozra_test::translation3x4(W::kBlast.x, W::kBlast.y, W::kBlast.z));
    blastNode.i32("mesh", ozra_test::addBoxMesh(b, blast, pillarMaterial, {0, 0, -1.0f}, {0.05f, 0.05f, 0.05f}));
    // Each cover's node with a small box out of sight under the ground.
    for (const W::CoverPoint* covers : {W::kCovers, W::kStageCovers}) {
        for (int i = 0; i < 3; ++i) {
            const W::CoverPoint& cover = covers[i];
            Ozra::float3x4 m = ozra_test::translation3x4(cover.at.x, cover.at.y, cover.at.z);
            const float dx = cover.lookAt.x - cover.at.x, dy = cover.lookAt.y - cover.at.y;
            const float length = std::sqrt(dx * dx + dy * dy);
            m.m[0] = dx / length, m.m[1] = -dy / length;
            m.m[4] = dy / length, m.m[5] = dx / length;
            int node;
            auto& coverNode = b.node(cover.name, 0, node).matrix("matrix", m);
            coverNode.i32("mesh", ozra_test::addBoxMesh(b, node, pillarMaterial, {0, 0, -3.0f}, {0.05f, 0.05f, 0.05f}));
        }
    }
}

}  // namespace

ozra_test::Writer3DN demoWorld3DN()
{
    ozra_test::Builder3DN b(float(ozra_test::DemoSceneLayout::kFrames), 30);
    buildDemoWorld(b);
    b.layer("default");
    b.layer("signs");
    return b.w;
}

ozra_test::Writer3DN killCamWorld3DN()
{
    using K = KillCamWorldLayout;
    ozra_test::Builder3DN b(float(ozra_test::DemoSceneLayout::kFrames), 30);
    buildDemoWorld(b);
    // Each node carries a small box out of sight under the ground, as "blast" does: the level finds
    // only nodes with a mesh.
    const int pillarMaterial = 5;
    int hero, side;
    b.node(K::kHeroNode, 0, hero)
        .matrix("matrix", ozra_test::translation3x4(K::kHero.x, K::kHero.y, K::kHero.z))
        .i32("mesh", ozra_test::addBoxMesh(b, hero, pillarMaterial, {0, 0, -1.0f}, {0.05f, 0.05f, 0.05f}));
    // A plain node that a view takes looks along its x axis with its z up (its y to the left).
    const Ozra::float3x4 view = ozra_test::lookAt3x4(K::kSide, K::kSideTarget);
    Ozra::float3x4 sideMatrix = view;
    for (int r = 0; r < 3; ++r) {
        sideMatrix(r, 0) = -view(r, 2);
        sideMatrix(r, 1) = -view(r, 0);
        sideMatrix(r, 2) = view(r, 1);
    }
    b.node(K::kSideNode, 0, side)
        .matrix("matrix", sideMatrix)
        .i32("mesh", ozra_test::addBoxMesh(b, side, pillarMaterial, {0, 0, -3.0f}, {0.05f, 0.05f, 0.05f}));
    b.layer("default");
    b.layer("signs");
    return b.w;
}

MatLibFile demoWorldMaterials(const std::string& signTexturePath)
{
    MatLibFile library = demoSceneMaterials();
    library.materials.push_back(texturedMaterial("sign", signTexturePath));
    return library;
}

std::vector<uint8_t> signTexturePng()
{
    const int width = 32, height = 16;
    std::vector<uint8_t> rgba;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool border = x < 2 || x >= width - 2 || y < 2 || y >= height - 2;
            const bool bar = y >= 7 && y < 9 && x >= 6 && x < width - 6;
            if (border || bar) rgba.insert(rgba.end(), {0x20, 0x20, 0x28, 0xFF});
            else rgba.insert(rgba.end(), {0xF0, 0xC8, 0x20, 0xFF});
        }
    return Ozra::encodePngRgba(width, height, rgba);
}

}  // namespace ozra_writers
