// Generated 3DN models for tests, fuzz seeds, benchmarks and the writer tool: a complete,
// valid scene whose size is set by its mesh count, grid size and frame count.
#pragma once

#include <array>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "tools/writers/model3dn_writer.h"

namespace ozra_test {

inline Ozra::float3x4 translation3x4(float x, float y, float z)
{
    Ozra::float3x4 m = Ozra::float3x4::identity();
    m.m[3] = x;
    m.m[7] = y;
    m.m[11] = z;
    return m;
}

// A scene with one texture file and map, one material, meshCount grid meshes of
// grid x grid quads on nodes (the first one skinned by two bones), a camera, a light, a helper,
// two layers and a clip. Node animation uses every matrix form the reader knows.
inline Writer3DN sampleModel3DN(int meshCount = 2, int grid = 2, int frames = 10)
{
    Writer3DN w;
    w.scene().f32("Frames", float(frames)).f32("Fps", 30.0f).text("comments", "generated sample");

    // Placeholder entries (index 0) of every list but layers and clips.
    for (const char* list : {"file", "texture_map", "material", "vertexbuffer", "trianglebuffer", "mesh", "camera",
                             "light", "bone", "node", "helper"})
        w.listed(list, -1);

    w.addListed("file").text("file_name", "textures/grid.png").bytes("data", {0x89, 'P', 'N', 'G', 1, 2, 3, 4});
    w.addListed("texture_map")
        .text("name", "grid")
        .i32("file", 1)
        .floatArray("uoff", {0, 0.25f})
        .floatArray("uscl", {1, 2});
    // The diffuse slot (16) names texture map 1.
    std::vector<int32_t> slots(17, 0);
    slots[16] = 1;
    w.addListed("material").text("name", "ground").i32Array("texture_map", slots).i32("shader_file", 0);
    w.addListed("animation_property").stringImage("animName", "walk").i32("startFrame", 0).i32("endFrame", frames - 1);

    // Node 1 is the group that holds the meshes; the mesh nodes, camera and light nodes follow.
    const int firstMeshNode = 2;
    const int cameraNode = firstMeshNode + meshCount, lightNode = cameraNode + 1, helperNode = lightNode + 1;
    const int bone1Node = helperNode + 1, bone2Node = bone1Node + 1;

    for (int m = 0; m < meshCount; ++m) {
        const int side = grid + 1;
        std::vector<Ozra::float3> xyz, normal, uvw, color;
        std::vector<float> weights;
        std::vector<int32_t> boneIds;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                float u = float(x) / float(grid), v = float(y) / float(grid);
                xyz.push_back({u * 10.0f, v * 10.0f, std::sin(u * 3.0f + float(m)) * 0.5f});
                normal.push_back({0, 0, 1});
                uvw.push_back({u, v, 0});
                color.push_back({u, v, 0.5f});
                weights.push_back(1.0f);
                boneIds.push_back(x < side / 2 ? 1 : 2);
            }
        std::vector<std::array<int32_t, 3>> tris;
        for (int y = 0; y < grid; ++y)
            for (int x = 0; x < grid; ++x) {
                int a = y * side + x, b = a + 1, c = a + side, d = c + 1;
                tris.push_back({a, b, d});
                tris.push_back({a, d, c});
            }
        auto& vb = w.addListed("vertexbuffer")
                       .float3Array("xyz", xyz)
                       .float3Array("normal", normal)
                       .float3Array("uvw0", uvw)
                       .float3Array("color", color);
        if (m == 0) vb.floatArray("weight0", weights).i32Array("bone0", boneIds);
        w.addListed("trianglebuffer")
            .float3Array("color", {{1, 1, 1}})
            .i32("vertexbuffer", m + 1)
            .i32("triangle_ile", 1)
            .triangles("triangle0", tris)
            .i32Array("material", {1});
        w.addListed("mesh")
            .i32("node", firstMeshNode + m)
            .matrix("inv0_matrix", Ozra::float3x4::identity())
            .i32("is_skined", m == 0 ? 1 : 0)
            .i32("is_moving", 0)
            .floatArray("visibility", {1})
            .i32("trianglebuffer", m + 1)
            .matrix("matrix", translation3x4(float(m), 0, 0));
    }

    w.addListed("camera").i32("node", cameraNode).floatArray("fov_deg", {60}).floatArray("near_clip", {0.5f}).floatArray(
        "far_clip", {1000});
    w.addListed("light")
        .i32("node", lightNode)
        .i32("is_omni", 1)
        .i32("shadows", 1)
        .floatArray("angle_small", {30})
        .floatArray("angle_big", {45})
        .floatArray("far_atten_end", {100})
        .float3Array("color", {{1, 0.5f, 0.25f}})
        .floatArray("multiply", {2});
    w.addListed("helper")
        .i32("node", helperNode)
        .stringImage("type", "spawn")
        .i32("pn_int.size()", 1)
        .text("pn_int 0", "count")
        .i32Array("p_int", {3})
        .i32("pn_string.size()", 1)
        .text("pn_string 0", "kind")
        .i32("p_string.size()", 1)
        .text("p_string 0", "enemy");
    for (int b = 0; b < 2; ++b)
        w.addListed("bone")
            .i32("node", b == 0 ? bone1Node : bone2Node)
            .text("name", b == 0 ? "hip" : "knee")
            .matrix("inv0_matrix", translation3x4(0, -float(b), 0));

    // Nodes: the group keeps per-frame matrices, the mesh nodes keyed relative matrices, the
    // camera a world matrix per frame, the rest take their object's "matrix".
    auto node = [&](const std::string& name, int parent, int layer = 0) -> Writer3DN::Record& {
        return w.addListed("node").text("name", name).text("type", "").i32("parent", parent).i32("layer_number", layer);
    };
    std::vector<Ozra::float3x4> perFrame;
    for (int f = 0; f < frames; ++f) perFrame.push_back(translation3x4(0, float(f) * 0.1f, 0));
    node("group", 0).matrix3x4Array("matrix4x3", perFrame);
    for (int m = 0; m < meshCount; ++m) {
        std::vector<Ozra::float3x4> keys = {translation3x4(float(m), 0, 0), translation3x4(float(m), 1, 0)};
        node("mesh" + std::to_string(m), 1)
            .i32("mesh", m + 1)
            .matrix3x4Array("rmatrix4x3", keys)
            .u16Array("rmatrix4x3_index", {uint16_t(frames / 2), uint16_t(frames - frames / 2)});
    }
    node("camera", 0).i32("camera", 1).matrixArray("matrix", perFrame);
    node("!sun light", 0, 1).i32("light", 1);
    node("spawn", 0).i32("helper", 1).float3Array("trans", {{1, 2, 3}}).floatArray("scale", {1}).quatArray(
        "rot", {{0, 0, 0, 1}});
    node("hip", 0).i32("bone", 1).matrix3x4Array("matrix4x3", perFrame);
    node("knee", bone1Node).i32("bone", 2).matrix3x4Array("matrix4x3", perFrame);

    w.addListed("layer").text("name", "0");
    w.addListed("layer").text("name", "lights");
    return w;
}

// Builds 3DN scenes list by list: every list starts with its empty entry, and each add returns
// the new entry's index in its list (the number other records refer to it by).
class Builder3DN {
public:
    explicit Builder3DN(float frames = 0, float fps = 30)
    {
        w.scene().f32("Frames", frames).f32("Fps", fps);
        for (const char* list : {"file", "texture_map", "material", "vertexbuffer", "trianglebuffer", "mesh", "camera",
                                 "light", "bone", "node", "helper"})
            w.listed(list, -1);
        for (const char* list : {"file", "texture_map", "material", "vertexbuffer", "trianglebuffer", "mesh",
                                 "camera", "light", "bone", "node", "helper"})
            counts_[list] = 1;
    }

    Writer3DN w;

    // A new record in the list; index is its position there.
    Writer3DN::Record& add(const std::string& list, int& index)
    {
        index = counts_[list]++;
        return w.addListed(list);
    }
    int add(const std::string& list)
    {
        int index;
        add(list, index);
        return index;
    }
    Writer3DN::Record& node(const std::string& name, int parent, int& index, int layer = 0)
    {
        return add("node", index).text("name", name).i32("parent", parent).i32("layer_number", layer);
    }
    // A texture file and the texture map that shows it; returns the map's index.
    int texture(const std::string& fileName, const Writer3DN::Bytes& data)
    {
        int file, map;
        add("file", file).text("file_name", fileName).bytes("data", data);
        add("texture_map", map).text("name", fileName).i32("file", file);
        return map;
    }
    // A material whose slot 16 (diffuse) names a texture map (0 for none).
    int material(const std::string& name, int diffuseMap = 0)
    {
        int index;
        std::vector<int32_t> slots(17, 0);
        slots[16] = diffuseMap;
        add("material", index).text("name", name).i32Array("texture_map", slots);
        return index;
    }
    // A vertex buffer, a one-list triangle buffer and the mesh on node; the vertex buffer's
    // record is handed back for further streams.
    int mesh(int node, const std::vector<Ozra::float3>& xyz, const std::vector<std::array<int32_t, 3>>& triangles,
             int material, Writer3DN::Record** vertexBuffer = nullptr, bool skinned = false)
    {
        int vb, tb, m;
        Writer3DN::Record& v = add("vertexbuffer", vb).float3Array("xyz", xyz);
        if (vertexBuffer) *vertexBuffer = &v;
        add("trianglebuffer", tb)
            .i32("vertexbuffer", vb)
            .i32("triangle_ile", 1)
            .triangles("triangle0", triangles)
            .i32Array("material", {material});
        add("mesh", m).i32("node", node).i32("is_skined", skinned ? 1 : 0).i32("trianglebuffer", tb);
        return m;
    }
    int bone(int node, const Ozra::float3x4& inverseBind)
    {
        int index;
        add("bone", index).i32("node", node).matrix("inv0_matrix", inverseBind);
        return index;
    }
    void layer(const std::string& name) { w.addListed("layer").text("name", name); }
    void clip(const std::string& name, int32_t start, int32_t end)
    {
        w.addListed("animation_property").stringImage("animName", name).i32("startFrame", start).i32("endFrame", end);
    }

private:
    std::map<std::string, int> counts_;
};

// The camera of a weapon or camera-move model on its node: 60 degrees, from 0.05 to 100.
inline void addNearCamera(Builder3DN& b, int node, Writer3DN::Record& nodeRecord)
{
    int camera;
    b.add("camera", camera)
        .i32("node", node)
        .floatArray("fov_deg", {60})
        .floatArray("near_clip", {0.05f})
        .floatArray("far_clip", {100});
    nodeRecord.i32("camera", camera);
}

inline Ozra::float3x4 rotationZ3x4(float radians, Ozra::float3 at = {0, 0, 0})
{
    Ozra::float3x4 m = translation3x4(at.x, at.y, at.z);
    m.m[0] = m.m[5] = std::cos(radians);
    m.m[1] = -std::sin(radians);
    m.m[4] = std::sin(radians);
    return m;
}

// A 2 x 2 pixel 24-bit BMP file, bottom row first.
inline Writer3DN::Bytes tinyBmp()
{
    Writer3DN::Bytes b = {'B', 'M'};
    auto u32 = [&](uint32_t v) { Writer3DN::putU32(b, v); };
    auto u16 = [&](uint16_t v) {
        b.push_back(uint8_t(v));
        b.push_back(uint8_t(v >> 8));
    };
    u32(54 + 16);
    u32(0);
    u32(54);
    u32(40);
    u32(2);
    u32(2);
    u16(1);
    u16(24);
    u32(0);
    u32(16);
    u32(2835);
    u32(2835);
    u32(0);
    u32(0);
    const uint8_t pixels[16] = {0x30, 0x60, 0xA0, 0xF0, 0xF0, 0xF0, 0, 0, 0xF0, 0xF0, 0xF0, 0x30, 0x60, 0xA0, 0, 0};
    b.insert(b.end(), pixels, pixels + 16);
    return b;
}

// Vertices written exploded (one per triangle corner) as exporters write them, each quad's
// texture once over it, with the triangles of each list.
struct ExplodedQuads {
    using Triangles = std::vector<std::array<int32_t, 3>>;
    std::vector<Ozra::float3> xyz, normal, uvw;

    // A quad of the corners given, facing n, as two triangles into list.
    void quad(const Ozra::float3 (&corner)[4], Ozra::float3 n, Triangles& list)
    {
        static const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (int k : {0, 1, 2, 0, 2, 3}) {
            xyz.push_back(corner[k]);
            normal.push_back(n);
            uvw.push_back({uv[k][0], uv[k][1], 0});
        }
        const int32_t at = int32_t(xyz.size()) - 6;
        list.push_back({at, at + 1, at + 2});
        list.push_back({at + 3, at + 4, at + 5});
    }
    // The six faces of an axis-aligned box of the given half sizes about centre.
    void box(Ozra::float3 centre, Ozra::float3 half, Triangles& list)
    {
        static const float faces[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
        for (const auto& f : faces) {
            const Ozra::float3 n = {f[0], f[1], f[2]};
            // Two axes spanning the face.
            const Ozra::float3 u = n.x != 0 ? Ozra::float3{0, n.x, 0} : Ozra::float3{n.y + n.z, 0, 0};
            const Ozra::float3 v = Ozra::cross(n, u);
            auto at = [&](Ozra::float3 p) {
                return Ozra::float3{centre.x + p.x * half.x, centre.y + p.y * half.y, centre.z + p.z * half.z};
            };
            const Ozra::float3 corner[4] = {at(n - u - v), at(n + u - v), at(n + u + v), at(n - u + v)};
            quad(corner, n, list);
        }
    }
};

// An axis-aligned box of the given half sizes about centre, exploded, as one triangle list of
// material on node.
inline int addBoxMesh(Builder3DN& b, int node, int material, Ozra::float3 centre, Ozra::float3 half)
{
    ExplodedQuads q;
    ExplodedQuads::Triangles triangles;
    q.box(centre, half, triangles);
    Writer3DN::Record* vb = nullptr;
    const int mesh = b.mesh(node, q.xyz, triangles, material, &vb);
    vb->float3Array("normal", q.normal).float3Array("uvw0", q.uvw);
    return mesh;
}

// A unit box with one texture coordinate set and per-face normals, written exploded (one
// vertex per triangle corner, 36 in all) as exporters write it; welding makes 24 of them.
inline int addTexturedBox(Builder3DN& b, int node, int material)
{
    return addBoxMesh(b, node, material, {0, 0, 0}, {0.5f, 0.5f, 0.5f});
}

// A flat strip along x from 0 to 2, skinned by two bones: vertices at x = 0 follow the first
// bone, at x = 2 the second, the middle pair both by half.
inline int addSkinnedArm(Builder3DN& b, int node, int material, int upperBone, int lowerBone)
{
    std::vector<Ozra::float3> xyz;
    std::vector<float> w0, w1;
    std::vector<int32_t> b0, b1;
    for (int x = 0; x < 3; ++x)
        for (float y : {-0.1f, 0.1f}) {
            xyz.push_back({float(x), y, 0});
            w0.push_back(x == 1 ? 0.5f : 1.0f);
            w1.push_back(x == 1 ? 0.5f : 0.0f);
            b0.push_back(x == 2 ? lowerBone : upperBone);
            b1.push_back(x == 1 ? lowerBone : 0);
        }
    Writer3DN::Record* vb = nullptr;
    const int mesh = b.mesh(node, xyz, {{0, 2, 3}, {0, 3, 1}, {2, 4, 5}, {2, 5, 3}}, material, &vb, true);
    vb->floatArray("weight0", w0).i32Array("bone0", b0).floatArray("weight1", w1).i32Array("bone1", b1);
    return mesh;
}

// The demo model: a textured crate, a skinned two-bone arm that bends over its clip, a camera,
// a sun, an ambient light and two layers.
inline Writer3DN demoModel3DN()
{
    const int frames = 4;
    Builder3DN b(float(frames), 30);
    const int crateMap = b.texture("textures/crate.bmp", tinyBmp());
    const int crateMaterial = b.material("crate", crateMap);
    const int armMaterial = b.material("arm");

    int crate, arm, upper, lower, camera, sun, ambient;
    auto& crateNode = b.node("crate", 0, crate, 1).matrix("matrix", translation3x4(3, 0.5f, 0));
    auto& upperNode = b.node("upper", 0, upper).matrix("matrix", Ozra::float3x4::identity());
    std::vector<Ozra::float3x4> bend;
    for (int f = 0; f < frames; ++f) bend.push_back(rotationZ3x4(0.25f * float(f), {1, 0, 0}));
    auto& lowerNode = b.node("lower", upper, lower).matrix3x4Array("matrix4x3", bend);
    auto& armNode = b.node("arm", 0, arm).matrix("matrix", Ozra::float3x4::identity());
    auto& cameraNode = b.node("camera", 0, camera).matrix("matrix", translation3x4(0, 2, 8));
    auto& sunNode = b.node("!sun key", 0, sun).matrix("matrix", rotationZ3x4(0.5f));
    auto& ambientNode = b.node("!glo=0.5 ambient", 0, ambient);

    crateNode.i32("mesh", addTexturedBox(b, crate, crateMaterial));
    const int upperBone = b.bone(upper, Ozra::float3x4::identity());
    const int lowerBone = b.bone(lower, translation3x4(-1, 0, 0));
    upperNode.i32("bone", upperBone);
    lowerNode.i32("bone", lowerBone);
    armNode.i32("mesh", addSkinnedArm(b, arm, armMaterial, upperBone, lowerBone));
    int cam, light, glow;
    b.add("camera", cam).i32("node", camera).floatArray("fov_deg", {60}).floatArray("near_clip", {0.5f}).floatArray(
        "far_clip", {500});
    b.add("light", light)
        .i32("node", sun)
        .i32("is_direct", 1)
        .i32("shadows", 1)
        .float3Array("color", {{1, 0.9f, 0.8f}})
        .floatArray("multiply", {1.5f})
        .floatArray("far_atten_end", {1000})
        .floatArray("angle_small", {30})
        .floatArray("angle_big", {45});
    b.add("light", glow).i32("node", ambient).i32("is_omni", 1).float3Array("color", {{0.2f, 0.3f, 0.4f}}).floatArray(
        "multiply", {1});
    cameraNode.i32("camera", cam);
    sunNode.i32("light", light);
    ambientNode.i32("light", glow);
    b.clip("bend", 0, frames - 1);
    b.layer("default");
    b.layer("props");
    return b.w;
}

// A camera node's matrix (camera to world) at eye looking at target, z up: the camera looks
// down its own -z with +y up.
inline Ozra::float3x4 lookAt3x4(Ozra::float3 eye, Ozra::float3 target)
{
    const Ozra::float3 forward = Ozra::normalizeSafe(target - eye);
    const Ozra::float3 right = Ozra::normalizeSafe(Ozra::cross(forward, {0, 0, 1}));
    const Ozra::float3 up = Ozra::cross(right, forward);
    const Ozra::float3 columns[4] = {right, up, -forward, eye};
    Ozra::float3x4 m;
    for (int c = 0; c < 4; ++c) {
        m.m[c] = columns[c].x;
        m.m[4 + c] = columns[c].y;
        m.m[8 + c] = columns[c].z;
    }
    return m;
}

// The demo scene (z up, metres): a 20 x 20 ground with a checker texture at z = 0, the crate
// standing on it at the origin with a glowing strip across its front, the skinned arm standing
// up on the right and bending over its clip "bend", a pillar behind them on the right, a sky
// backdrop far beyond, a camera framing them from the front, a shadowless sun, a shadowed spot
// light on the crate from the front left and a shadowed point light before the arm. The
// materials "ground", "crate", "arm", "glow", "pillar" and "sky" take their textures from the
// library beside the file.
struct DemoSceneLayout {
    static constexpr float kGroundHalf = 10.0f;
    static constexpr Ozra::float3 kCrate{0, 0, 0.5f};
    static constexpr Ozra::float3 kArm{4, 2, 0};
    // Far and wide enough to show where the program drops its crates, 2 to 6 m up.
    static constexpr Ozra::float3 kEye{0, -12, 3};
    static constexpr Ozra::float3 kTarget{0, 0, 2};
    static constexpr float kFov = 70.0f, kNear = 0.5f, kFar = 200.0f;
    static constexpr int kFrames = 30;
    // The strip across the crate's front face (y = -0.5), a hair before it, in the crate's frame.
    static constexpr float kStripHalfWidth = 0.4f, kStripBottom = -0.05f, kStripTop = 0.05f;
    // The pillar: its foot's centre, half its side and its height.
    static constexpr Ozra::float3 kPillar{3.5f, 5, 0};
    static constexpr float kPillarHalf = 0.3f, kPillarHeight = 6.0f;
    // The sky backdrop: a wall facing the camera at y = kSkyY, wide and high enough to fill the
    // view from every turn of the camera about the scene.
    static constexpr float kSkyY = 195.0f, kSkyHalfWidth = 1500.0f, kSkyBottom = -50.0f, kSkyTop = 250.0f;
    // The spot: where it stands and the point it is aimed at, its full cone angles in degrees
    // (inside the inner one at full strength), range and colour.
    static constexpr Ozra::float3 kSpot{-3.0f, -2.5f, 4.0f};
    static constexpr Ozra::float3 kSpotTarget{0, 0, 0.5f};
    static constexpr float kSpotInner = 16.0f, kSpotOuter = 30.0f, kSpotRange = 20.0f;
    static constexpr Ozra::float3 kSpotColor{1.0f, 0.9f, 0.7f};
    static constexpr float kSpotMultiply = 3.0f;
    // The point light before the arm: position, range and colour.
    static constexpr Ozra::float3 kPointLight{4, 1.2f, 2.2f};
    static constexpr float kPointRange = 5.0f;
    static constexpr Ozra::float3 kPointColor{0.6f, 0.8f, 1.0f};
    static constexpr float kPointMultiply = 4.0f;
};

// The sky backdrop's texture colour (0xAARRGGBB) at t of its height, 0 its top row and 1 its
// bottom row: deep blue above, paler towards the horizon.
inline uint32_t demoSkyColour(float t)
{
    const float top[3] = {40, 90, 200}, horizon[3] = {150, 190, 235};
    uint32_t out = 0xFF000000;
    for (int c = 0; c < 3; ++c) out |= uint32_t(top[c] + (horizon[c] - top[c]) * t * t + 0.5f) << (16 - 8 * c);
    return out;
}

// The demo scene's crate: the textured unit box (material) with a strip across its front face
// (-y) a hair before it, drawn with stripMaterial (a second triangle list of the same mesh, so
// it moves with the crate).
inline int addCrateWithStrip(Builder3DN& b, int node, int material, int stripMaterial)
{
    using L = DemoSceneLayout;
    ExplodedQuads q;
    ExplodedQuads::Triangles box, strip;
    q.box({0, 0, 0}, {0.5f, 0.5f, 0.5f}, box);
    const float y = -0.505f, w = L::kStripHalfWidth;
    const Ozra::float3 stripCorner[4] = {{-w, y, L::kStripBottom}, {w, y, L::kStripBottom}, {w, y, L::kStripTop}, {-w, y, L::kStripTop}};
    q.quad(stripCorner, {0, -1, 0}, strip);
    int vb, tb, mesh;
    b.add("vertexbuffer", vb).float3Array("xyz", q.xyz).float3Array("normal", q.normal).float3Array("uvw0", q.uvw);
    b.add("trianglebuffer", tb)
        .i32("vertexbuffer", vb)
        .i32("triangle_ile", 2)
        .triangles("triangle0", box)
        .triangles("triangle1", strip)
        .i32Array("material", {material, stripMaterial});
    b.add("mesh", mesh).i32("node", node).i32("is_skined", 0).i32("trianglebuffer", tb);
    return mesh;
}

// The demo scene's materials, nodes, meshes, camera, lights and clip into b (made with
// DemoSceneLayout::kFrames frames at 30 a second); the caller adds the layers.
inline void buildDemoScene(Builder3DN& b)
{
    using L = DemoSceneLayout;
    const int groundMaterial = b.material("ground");
    const int crateMaterial = b.material("crate");
    const int armMaterial = b.material("arm");
    const int glowMaterial = b.material("glow");
    const int pillarMaterial = b.material("pillar");
    const int skyMaterial = b.material("sky");

    int ground, crate, upper, lower, arm, camera, sun, pillar, sky, spot, point;
    auto& groundNode = b.node("ground", 0, ground).matrix("matrix", Ozra::float3x4::identity());
    auto& crateNode = b.node("crate", 0, crate).matrix("matrix", translation3x4(L::kCrate.x, L::kCrate.y, L::kCrate.z));
    // The arm's strip lies along its bones' x with its face towards +z: stood up, its x goes up
    // (world z) and its face looks at the camera (world -y).
    Ozra::float3x4 standing = translation3x4(L::kArm.x, L::kArm.y, L::kArm.z);
    standing.m[0] = 0, standing.m[1] = -1, standing.m[2] = 0;
    standing.m[4] = 0, standing.m[5] = 0, standing.m[6] = -1;
    standing.m[8] = 1, standing.m[9] = 0, standing.m[10] = 0;
    auto& upperNode = b.node("upper", 0, upper).matrix("matrix", standing);
    // "matrix4x3" holds absolute transforms: the bend about the joint at the upper bone's x = 1,
    // placed by the upper bone's own matrix.
    std::vector<Ozra::float3x4> bend;
    for (int f = 0; f < L::kFrames; ++f) {
        const Ozra::float3x4 joint = rotationZ3x4(1.2f * std::sin(3.14159265f * float(f) / L::kFrames), {1, 0, 0});
        Ozra::float3x4 world;
        Ozra::float3x4::multiply(world, standing, joint);
        bend.push_back(world);
    }
    auto& lowerNode = b.node("lower", upper, lower).matrix3x4Array("matrix4x3", bend);
    auto& armNode = b.node("arm", 0, arm).matrix("matrix", Ozra::float3x4::identity());
    auto& cameraNode = b.node("camera", 0, camera).matrix("matrix", lookAt3x4(L::kEye, L::kTarget));
    // The sun shines down from the front left, without shadows (the level's sun casts them), a
    // little dimmer than the level's dusk sun, so the light shafts take that one.
    auto& sunNode = b.node("!sun key", 0, sun).matrix("matrix", lookAt3x4({-20, -30, 40}, {0, 0, 0}));
    auto& pillarNode = b.node("pillar", 0, pillar).matrix("matrix", Ozra::float3x4::identity());
    auto& skyNode = b.node("sky", 0, sky).matrix("matrix", Ozra::float3x4::identity());
    // Lights shine along their node's -z.
    auto& spotNode = b.node("spot", 0, spot).matrix("matrix", lookAt3x4(L::kSpot, L::kSpotTarget));
    auto& pointNode = b.node("point", 0, point).matrix("matrix", translation3x4(L::kPointLight.x, L::kPointLight.y, L::kPointLight.z));

    // The ground: one quad, its texture once over it (the checker's cells are the metres).
    const float h = L::kGroundHalf;
    Writer3DN::Record* vb = nullptr;
    groundNode.i32("mesh", b.mesh(ground, {{-h, -h, 0}, {h, -h, 0}, {h, h, 0}, {-h, h, 0}}, {{0, 1, 2}, {0, 2, 3}},
                                  groundMaterial, &vb));
    vb->float3Array("normal", {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}})
        .float3Array("uvw0", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    crateNode.i32("mesh", addCrateWithStrip(b, crate, crateMaterial, glowMaterial));
    const int upperBone = b.bone(upper, Ozra::float3x4::identity());
    const int lowerBone = b.bone(lower, translation3x4(-1, 0, 0));
    upperNode.i32("bone", upperBone);
    lowerNode.i32("bone", lowerBone);
    armNode.i32("mesh", addSkinnedArm(b, arm, armMaterial, upperBone, lowerBone));
    pillarNode.i32("mesh", addBoxMesh(b, pillar, pillarMaterial, {L::kPillar.x, L::kPillar.y, L::kPillarHeight * 0.5f},
                                      {L::kPillarHalf, L::kPillarHalf, L::kPillarHeight * 0.5f}));
    // The sky: one quad facing the camera, its texture's last row along the bottom edge (images
    // load bottom row first: v 0 is the last row).
    const float s = L::kSkyHalfWidth;
    skyNode.i32("mesh", b.mesh(sky, {{-s, L::kSkyY, L::kSkyBottom}, {s, L::kSkyY, L::kSkyBottom}, {s, L::kSkyY, L::kSkyTop}, {-s, L::kSkyY, L::kSkyTop}},
                               {{0, 1, 2}, {0, 2, 3}}, skyMaterial, &vb));
    vb->float3Array("normal", {{0, -1, 0}, {0, -1, 0}, {0, -1, 0}, {0, -1, 0}})
        .float3Array("uvw0", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});

    int cam, light, spotLight, pointLight;
    b.add("camera", cam)
        .i32("node", camera)
        .floatArray("fov_deg", {L::kFov})
        .floatArray("near_clip", {L::kNear})
        .floatArray("far_clip", {L::kFar});
    b.add("light", light)
        .i32("node", sun)
        .i32("is_direct", 1)
        .i32("shadows", 0)
        .float3Array("color", {{1, 0.95f, 0.85f}})
        .floatArray("multiply", {1.2f})
        .floatArray("far_atten_end", {1000})
        .floatArray("angle_small", {30})
        .floatArray("angle_big", {45});
    b.add("light", spotLight)
        .i32("node", spot)
        .i32("is_spot", 1)
        .i32("shadows", 1)
        .float3Array("color", {L::kSpotColor})
        .floatArray("multiply", {L::kSpotMultiply})
        .floatArray("far_atten_end", {L::kSpotRange})
        .floatArray("angle_small", {L::kSpotInner})
        .floatArray("angle_big", {L::kSpotOuter});
    b.add("light", pointLight)
        .i32("node", point)
        .i32("is_omni", 1)
        .i32("shadows", 1)
        .float3Array("color", {L::kPointColor})
        .floatArray("multiply", {L::kPointMultiply})
        .floatArray("far_atten_end", {L::kPointRange});
    cameraNode.i32("camera", cam);
    sunNode.i32("light", light);
    spotNode.i32("light", spotLight);
    pointNode.i32("light", pointLight);
    b.clip("bend", 0, L::kFrames - 1);
}

inline Writer3DN demoScene3DN()
{
    Builder3DN b(float(DemoSceneLayout::kFrames), 30);
    buildDemoScene(b);
    b.layer("default");
    return b.w;
}

// The crate type the demo drops: the demo scene's crate alone, its centre at the origin.
inline Writer3DN crateModel3DN()
{
    Builder3DN b;
    const int material = b.material("crate");
    int crate;
    auto& node = b.node("crate", 0, crate).matrix("matrix", Ozra::float3x4::identity());
    node.i32("mesh", addTexturedBox(b, crate, material));
    b.layer("default");
    return b.w;
}

// The triangles of a grid of side x side quads over (side + 1)^2 vertices, row by row.
// A level's decal set: one flat unit quad per decal name, each on its own node, in name order.
inline Writer3DN decals3DN(const std::vector<std::string>& names = {"bullet_hole", "blood", "scorch"})
{
    Builder3DN b;
    const int material = b.material("decal");
    for (std::size_t i = 0; i < names.size(); ++i) {
        int node;
        auto& record = b.node(names[i], 0, node).matrix("matrix", translation3x4(float(i) * 2.0f, 0, 0));
        record.i32("mesh", b.mesh(node, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{{0, 1, 2}}, {{0, 2, 3}}}, material));
    }
    b.layer("default");
    return b.w;
}

inline std::vector<uint32_t> gridTriangleIndices(uint32_t side)
{
    std::vector<uint32_t> out;
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x) {
            const uint32_t a = y * (side + 1) + x, b = a + 1, c = a + side + 1, d = c + 1;
            out.insert(out.end(), {a, b, d, a, d, c});
        }
    return out;
}

// Small generated files for seeding fuzz runs: three sample models, the demo model and the
// minimal file.
inline std::vector<Writer3DN::Bytes> sampleSeeds3DN()
{
    std::vector<Writer3DN::Bytes> seeds;
    const int shapes[][3] = {{1, 1, 2}, {2, 2, 4}, {3, 1, 3}};
    for (auto& s : shapes) seeds.push_back(sampleModel3DN(s[0], s[1], s[2]).bytes());
    seeds.push_back(demoModel3DN().bytes());
    Writer3DN minimal;
    minimal.scene().f32("Fps", 30.0f);
    seeds.push_back(minimal.bytes());
    return seeds;
}

}  // namespace ozra_test
