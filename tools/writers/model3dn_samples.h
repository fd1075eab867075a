// Generated 3DN models for tests, fuzz seeds, benchmarks and the writer tool: a complete,
// valid scene whose size is set by its mesh count, grid size and frame count.
#pragma once

#include <cmath>
#include <string>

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

// Small generated files for seeding fuzz runs: three sample models and the minimal file.
inline std::vector<Writer3DN::Bytes> sampleSeeds3DN()
{
    std::vector<Writer3DN::Bytes> seeds;
    const int shapes[][3] = {{1, 1, 2}, {2, 2, 4}, {3, 1, 3}};
    for (auto& s : shapes) seeds.push_back(sampleModel3DN(s[0], s[1], s[2]).bytes());
    Writer3DN minimal;
    minimal.scene().f32("Fps", 30.0f);
    seeds.push_back(minimal.bytes());
    return seeds;
}

}  // namespace ozra_test
