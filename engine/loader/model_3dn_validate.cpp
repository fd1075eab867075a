// The check that follows the reading of a 3DN model: the file's references are plain integers,
// so every one is put back inside its list before anything walks the model.
#include <cstddef>

#include "engine/loader/model_3dn.h"

namespace {

// The sign is tested first, so the cast only sees non-negative numbers. With count 3, 0 to 2 pass
// while -1 and 3 do not; with count 0 every index is outside.
bool outside(int32_t index, std::size_t count) { return index < 0 || std::size_t(index) >= count; }
// A reference: 0 means none and is always allowed.
bool badReference(int32_t ref, std::size_t count) { return ref != 0 && outside(ref, count); }

}  // namespace

void Model3DN::validate()
{
    // A reference outside its list becomes 0 (none), with a message.
    auto check = [&](int32_t& ref, std::size_t count, const char* owner, std::size_t index, const char* what) {
        if (!badReference(ref, count)) return;
        // The message must come before the reset, as it prints the old value. An empty list is
        // reported as 0..0, because count - 1 would wrap around.
        message("3DN: %s %zu: %s %d is not in 0..%zu; set to 0", owner, index, what, ref, count ? count - 1 : 0);
        ref = 0;
    };

    for (std::size_t i = 0; i < textureMaps.size(); ++i) check(textureMaps[i].file, files.size(), "texture map", i, "file");
    for (std::size_t i = 0; i < materials.size(); ++i) {
        int cleared = 0;
        for (int32_t& slot : materials[i].texture_map)
            if (badReference(slot, textureMaps.size())) {
                slot = 0;
                ++cleared;
            }
        if (cleared) message("3DN: material %zu: %d texture slots name no texture map; set to 0", i, cleared);
    }
    for (std::size_t i = 0; i < triangleBuffers.size(); ++i) {
        TriangleBuffer& t = triangleBuffers[i];
        // The triangle pass further down indexes vertexBuffers with this number and tests only
        // that the list is not empty, so it has to be in range by then.
        check(t.vertexbuffer, vertexBuffers.size(), "triangle buffer", i, "vertex buffer");
        for (int32_t& m : t.material) check(m, materials.size(), "triangle buffer", i, "material");
    }
    for (std::size_t i = 0; i < meshes.size(); ++i) {
        check(meshes[i].node, nodes.size(), "mesh", i, "node");
        check(meshes[i].trianglebuffer, triangleBuffers.size(), "mesh", i, "triangle buffer");
    }
    for (std::size_t i = 0; i < bones.size(); ++i) check(bones[i].node, nodes.size(), "bone", i, "node");
    for (std::size_t i = 0; i < cameras.size(); ++i) check(cameras[i].node, nodes.size(), "camera", i, "node");
    for (std::size_t i = 0; i < lights.size(); ++i) check(lights[i].node, nodes.size(), "light", i, "node");
    for (std::size_t i = 0; i < helpers.size(); ++i) check(helpers[i].node, nodes.size(), "helper", i, "node");
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        Node& n = nodes[i];
        check(n.mesh, meshes.size(), "node", i, "mesh");
        check(n.bone, bones.size(), "node", i, "bone");
        check(n.camera, cameras.size(), "node", i, "camera");
        check(n.light, lights.size(), "node", i, "light");
        check(n.helper, helpers.size(), "node", i, "helper");
    }

    // Parents: the root's own parent is never followed; every other node must reach the root.
    std::vector<int32_t> oldParent(nodes.size());
    // Copied before the parent check, so links reset by that check, by the cycle pass or by the
    // depth pass all count as changed in the comparison below.
    for (std::size_t k = 0; k < nodes.size(); ++k) oldParent[k] = nodes[k].parent;
    for (std::size_t k = 1; k < nodes.size(); ++k) check(nodes[k].parent, nodes.size(), "node", k, "parent");

    // A node whose parent link closes a cycle (or names itself) moves under the root.
    std::vector<uint8_t> state(nodes.size(), 0);  // 0 unseen, 1 on the current walk, 2 reaches the root
    std::vector<int32_t> path;
    for (std::size_t k = 1; k < nodes.size(); ++k) {
        // Each walk climbs until it meets the root or a node already seen. State 2 joins a settled
        // branch; state 1 means the walk ran into itself. Visited nodes end in state 2, so none is
        // climbed through twice.
        path.clear();
        int32_t cur = int32_t(k);
        while (cur != 0 && state[cur] == 0) {
            state[cur] = 1;
            path.push_back(cur);
            cur = nodes[cur].parent;
        }
        // The last node on the path is the one whose parent lies on that same path, so resetting
        // this single link opens the loop. If 5 has parent 7, 7 has 9 and 9 has 7, the path is 5,
        // 7, 9 and node 9 goes under the root with the others still below it.
        if (cur != 0 && state[cur] == 1) {
            int32_t last = path.back();
            message("3DN: node %d \"%s\": parent %d closes a cycle; moved under the root", last,
                    nodes[last].name.c_str(), nodes[last].parent);
            nodes[last].parent = 0;
        }
        for (int32_t p : path) state[p] = 2;
    }

    // Hierarchies deeper than kMaxNodeDepth are cut: the node at that depth moves under the root.
    std::vector<int32_t> depth(nodes.size(), -1);
    // Every climb below ends at a known depth, at the latest here at the root, so cycles must be
    // gone before this pass.
    if (!nodes.empty()) depth[0] = 0;
    for (std::size_t k = 1; k < nodes.size(); ++k) {
        path.clear();
        int32_t cur = int32_t(k);
        while (depth[cur] < 0) {
            path.push_back(cur);
            cur = nodes[cur].parent;
        }
        int32_t d = depth[cur];
        // The path is unwound from the top down, each node one deeper than its parent. A moved
        // node restarts at 1 and its descendants count on from there: with a limit of 3, the chain
        // 0, 1, 2, 3, 4, 5 puts node 4 at depth 1 and node 5 at depth 2.
        for (auto it = path.rbegin(); it != path.rend(); ++it) {
            if (++d > kMaxNodeDepth) {
                message("3DN: node %d \"%s\" lies deeper than %d levels; moved under the root", *it,
                        nodes[*it].name.c_str(), kMaxNodeDepth);
                nodes[*it].parent = 0;
                d = 1;
            }
            depth[*it] = d;
        }
    }

    bool reparented = false;
    for (std::size_t k = 1; k < nodes.size(); ++k) {
        Node& n = nodes[k];
        if (n.parent == oldParent[k]) continue;
        reparented = true;
        // A matrixParent of 0 is kept; any other value follows the new parent.
        if (n.matrixParent != 0) n.matrixParent = n.parent;
    }
    if (reparented) rebuildChildren();

    // Vertex streams: triangles name vertices of their buffer, and every stream is as long as
    // the positions.
    for (std::size_t i = 0; i < triangleBuffers.size(); ++i) {
        TriangleBuffer& t = triangleBuffers[i];
        // A vertexbuffer of 0 indexes the first buffer here, so at least one must exist.
        if (vertexBuffers.empty()) break;
        std::size_t count = vertexBuffers[t.vertexbuffer].xyz.size();
        if (count == 0) continue;
        std::size_t bad = 0;
        // Vertex 0 is a real vertex, not a mark for none, so outside is used and not badReference.
        for (auto& list : t.triangleLists)
            for (auto& tri : list)
                for (int32_t& v : tri.index)
                    if (outside(v, count)) {
                        v = 0;
                        ++bad;
                    }
        if (bad) message("3DN: triangle buffer %zu: %zu vertex indices outside 0..%zu; set to 0", i, bad, count - 1);
    }
    for (std::size_t i = 0; i < vertexBuffers.size(); ++i) {
        VertexBuffer& v = vertexBuffers[i];
        std::size_t count = v.xyz.size();
        if (count == 0) continue;
        std::size_t fixed = 0, badBones = 0;
        // An empty stream counts as absent and stays empty; any other is brought to the length of
        // xyz, so one vertex index serves them all.
        auto even = [&](auto& stream) {
            if (stream.empty() || stream.size() == count) return;
            stream.resize(count);
            ++fixed;
        };
        for (auto& set : v.bone)
            for (int32_t& b : set)
                if (badReference(b, bones.size())) {
                    b = 0;
                    ++badBones;
                }
        even(v.normal);
        even(v.color);
        even(v.illumination);
        even(v.alpha);
        for (int s = 0; s < 16; ++s) {
            even(v.uvw[s]);
            even(v.weight[s]);
            even(v.bone[s]);
        }
        if (badBones) message("3DN: vertex buffer %zu: %zu bone numbers name no bone; set to 0", i, badBones);
        if (fixed) message("3DN: vertex buffer %zu: %zu streams not %zu long; cut or padded with zeros", i, fixed, count);
    }
}

// Parents must be in range for every node but the first, as they are used as indices unchecked.
// The root is skipped, so its own parent number never makes it a child; children come out in
// ascending node order.
void Model3DN::rebuildChildren()
{
    for (Node& n : nodes) n.children.clear();
    for (std::size_t k = 1; k < nodes.size(); ++k) nodes[nodes[k].parent].children.push_back(int32_t(k));
}
