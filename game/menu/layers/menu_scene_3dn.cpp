/*
 * Turns a 3DN container into plain scene lists that refer to each other by index. Record 0 is the
 * header: its fields name the records of each kind, and a record's place in that list becomes its
 * index in the scene. load reads the container, then convert fills the lists in a fixed order:
 * nodes need the record lists, bones may append nodes, and helpers are checked against the grown
 * node list. readNodeMatrices gives nodes their absolute transforms and marks progress in fill_,
 * which lives only during the conversion.
 */
#include "game/menu/layers/menu_scene_3dn.h"

#include <algorithm>
#include <cstdio>

#include "engine/core/files/file.h"

namespace {

using Ozra::float3x4;

// A stored count read from the record, kept between 0 and the record's field count (each
// counted entry is a field of its own, so no real record holds more).
int storedCount(const MenuFile3DN& f, int record, const char* name)
{
    int32_t count = 0;
    f.readWords(record, name, count);
    // In a record with 12 fields a stored 5000 becomes 12 and a stored -3 becomes 0, so a damaged
    // count cannot drive a huge loop or allocation.
    return std::clamp(count, 0, f.fieldCount(record));
}

// A link into a list of size entries; out of range means none (0).
int32_t link(int32_t index, std::size_t size)
{
    // The sign is tested before the conversion to an unsigned size, where a negative index would
    // turn huge. For a list of 4, index 3 stays, while 4 and -1 become 0.
    return index > 0 && std::size_t(index) < size ? index : 0;
}

// Texts from "<prefix> %d" for d from 0 below the count stored under countName.
void readTexts(const MenuFile3DN& f, int r, const char* prefix, const char* countName, std::vector<std::string>& out)
{
    const int count = storedCount(f, r, countName);
    char name[64];
    for (int d = 0; d < count; ++d) {
        std::snprintf(name, sizeof name, "%s %d", prefix, d);
        // An entry is added for each number, so the place in out equals the number in the field
        // name.
        out.push_back(f.getString(r, name));
    }
}

void readFile(const MenuFile3DN& f, int r, MenuScene3DN::FileEntry& e)
{
    e.fileName = f.getString(r, "file_name");
    f.readBytesField(r, "data", e.data);
    char name[24];
    for (int i = 0; i < 6; ++i) {
        std::snprintf(name, sizeof name, "data6[%d]", i);
        f.readBytesField(r, name, e.data6[std::size_t(i)]);
    }
    f.readWords(r, "only_link", e.onlyLink);
}

void readTextureMap(const MenuFile3DN& f, int r, MenuScene3DN::TextureMap& t)
{
    f.readWords(r, "amt", t.amt);
    f.readFloatArray(r, "uoff", t.uoff);
    f.readFloatArray(r, "voff", t.voff);
    f.readFloatArray(r, "uscl", t.uscl);
    f.readFloatArray(r, "vscl", t.vscl);
    f.readFloatArray(r, "blur", t.blur);
    f.readFloatArray(r, "bluroff", t.bluroff);
    // Field names are the lookup keys of the file. Spellings such as chanel and utille have to
    // stay as they are or the field is not found.
    f.readWords(r, "chanel", t.chanel);
    f.readWords(r, "umirror", t.umirror);
    f.readWords(r, "utille", t.utille);
    f.readWords(r, "vmirror", t.vmirror);
    f.readWords(r, "vtille", t.vtille);
    t.name = f.getString(r, "name");
    f.readWords(r, "file", t.file);
    f.readWords(r, "autogencube", t.autogencube);
}

void readMaterial(const MenuFile3DN& f, int r, MenuScene3DN::Material& m)
{
    m.name = f.getString(r, "name");
    // Reads as many words as the array holds, so the array's size sets how many texture map links
    // a material has.
    f.readWords(r, "texture_map", m.textureMap.data(), m.textureMap.size());
    f.readWords(r, "shader_file", m.shaderFile);
    f.readMaxMaterials(r, "maxmat", m.maxmat);
}

void readVertexBuffer(const MenuFile3DN& f, int r, MenuScene3DN::VertexBuffer& v)
{
    f.readFloat3Array(r, "xyz", v.xyz);
    f.readFloat3Array(r, "normal", v.normal);
    f.readFloat3Array(r, "color", v.color);
    char name[24];
    for (int i = 0; i < 16; ++i) {
        std::snprintf(name, sizeof name, "uvw%d", i);
        f.readFloat3Array(r, name, v.uvw[std::size_t(i)]);
    }
    f.readFloatArray(r, "illumination", v.illumination);
    f.readFloatArray(r, "alpha", v.alpha);
    for (int i = 0; i < 16; ++i) {
        // weight and bone fields with the same number land at the same index of their two arrays,
        // which keeps them paired.
        std::snprintf(name, sizeof name, "weight%d", i);
        f.readFloatArray(r, name, v.weight[std::size_t(i)]);
    }
    for (int i = 0; i < 16; ++i) {
        std::snprintf(name, sizeof name, "bone%d", i);
        f.readI32Array(r, name, v.bone[std::size_t(i)]);
    }
}

void readTriangleBuffer(const MenuFile3DN& f, int r, MenuScene3DN::TriangleBuffer& t)
{
    f.readWords(r, "color", t.color.data(), t.color.size());
    f.readWords(r, "vertexbuffer", t.vertexBuffer);
    // A missing count means no lists.
    const int count = storedCount(f, r, "triangle_ile");
    // Sized before the loop, so list d always stands at index d, even when an earlier one holds
    // nothing.
    t.triangleLists.resize(std::size_t(count));
    char name[32];
    for (int d = 0; d < count; ++d) {
        std::snprintf(name, sizeof name, "triangle%d", d);
        f.readTriangles(r, name, t.triangleLists[std::size_t(d)]);
    }
    f.readI32Array(r, "material", t.material);
}

void readMesh(const MenuFile3DN& f, int r, MenuScene3DN::Mesh& m)
{
    f.readWords(r, "node", m.node);
    f.readMatrix(r, "inv0_matrix", m.inv0Matrix);
    f.readWords(r, "is_skined", m.isSkined);
    f.readWords(r, "is_moving", m.isMoving);
    f.readFloatArray(r, "visibility", m.visibility);
    f.readWords(r, "trianglebuffer", m.triangleBuffer);
}

void readCamera(const MenuFile3DN& f, int r, MenuScene3DN::Camera& c)
{
    f.readWords(r, "node", c.node);
    f.readFloatArray(r, "fov_deg", c.fovDeg);
    f.readFloatArray(r, "near_clip", c.nearClip);
    f.readFloatArray(r, "far_clip", c.farClip);
}

void readLight(const MenuFile3DN& f, int r, MenuScene3DN::Light& l)
{
    static const char* const kWords[26] = {
        "node", "is_omni", "is_direct", "is_spot", "type", "texture", "shadows", "on", "decay_start_stop",
        "decay_inv", "decay_inv_sqrt", "aspect", "AtmosColAmt", "AtmosOpacity", "Contrast", "DiffuseSoft",
        "spot_circle", "spot_rectangle", "affect_difuse", "affect_specular", "affect_ambient",
        "LightAffectsShadow", "AtmosShadows", "ShadowType", "Overshoot", "ConeDisplay"};
    // The order of kWords decides the meaning of each place in words: words[0] is the node and
    // words[4] the type. Inserting a name in the middle would shift all the later ones.
    for (std::size_t i = 0; i < 26; ++i) f.readWords(r, kWords[i], l.words[i]);
    f.readFloatArray(r, "angle_small", l.angleSmall);
    f.readFloatArray(r, "angle_big", l.angleBig);
    f.readFloatArray(r, "near_atten_start", l.nearAttenStart);
    f.readFloatArray(r, "near_atten_end", l.nearAttenEnd);
    f.readFloatArray(r, "far_atten_start", l.farAttenStart);
    f.readFloatArray(r, "far_atten_end", l.farAttenEnd);
    f.readFloatArray(r, "decay_start", l.decayStart);
    f.readI32Array(r, "excluded", l.excluded);
    f.readFloat3Array(r, "color", l.color);
    f.readFloat3Array(r, "color_shadow", l.colorShadow);
    f.readFloatArray(r, "multiply", l.multiply);
    f.readFloatArray(r, "multiply", l.multiply2);
}

void readHelper(const MenuFile3DN& f, int r, MenuScene3DN::Helper& h)
{
    f.readWords(r, "node", h.node);
    f.readStringImage(r, "type", h.type);
    f.readI32Array(r, "p_node", h.pNode);
    f.readI32Array(r, "p_int", h.pInt);
    f.readFloatArray(r, "p_float", h.pFloat);
    f.readFloat3Array(r, "p_float3", h.pFloat3);
    f.readFloat4Array(r, "p_float4", h.pFloat4);
    f.readFloat3x3Array(r, "p_float3x3", h.pFloat3x3);
    // The count sits in a field literally called pn_node.size(), the texts in pn_node 0, pn_node 1
    // and so on.
    readTexts(f, r, "pn_node", "pn_node.size()", h.pnNode);
    readTexts(f, r, "pn_int", "pn_int.size()", h.pnInt);
    readTexts(f, r, "pn_float", "pn_float.size()", h.pnFloat);
    readTexts(f, r, "pn_string", "pn_string.size()", h.pnString);
    readTexts(f, r, "pn_float3", "pn_float3.size()", h.pnFloat3);
    readTexts(f, r, "pn_float4", "pn_float4.size()", h.pnFloat4);
    readTexts(f, r, "pn_float3x3", "pn_float3x3.size()", h.pnFloat3x3);
    readTexts(f, r, "p_string", "p_string.size()", h.pString);
}

// One list of the header record: a default entry per record index, filled from that record.
template <class T, class Read>
void readList(const MenuFile3DN& f, const char* listName, std::vector<T>& out, Read read)
{
    std::vector<int32_t> records;
    // Holds record numbers, not entries: a mesh list of 7 and 9 gives meshes[0] from record 7 and
    // meshes[1] from record 9. Keeping the list's order is what makes stored indices fit the
    // scene's lists.
    f.readI32Array(0, listName, records);
    out.resize(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) read(f, records[i], out[i]);
}

}  // namespace

bool MenuScene3DN::load(Ozra::IFile& file, std::string* error)
{
    MenuFile3DN container;
    container.setHeaderNotice(false);
    if (!container.read(file)) {
        // A failed read returns before convert, so the scene keeps what it held; the caller may
        // pass null when the reason does not matter.
        if (error) *error = container.error();
        return false;
    }
    convert(container);
    return true;
}

void MenuScene3DN::convert(const MenuFile3DN& f)
{
    (void)f.getString(0, "file_name");
    f.readWords(0, "Frames", frames);
    f.readWords(0, "Fps", fps);
    comments = f.getString(0, "comments");

    readList(f, "file", files, readFile);
    readList(f, "texture_map", textureMaps, readTextureMap);
    readList(f, "material", materials, readMaterial);
    readList(f, "vertexbuffer", vertexBuffers, readVertexBuffer);
    readList(f, "trianglebuffer", triangleBuffers, readTriangleBuffer);
    readList(f, "mesh", meshes, readMesh);
    readList(f, "camera", cameras, readCamera);
    readList(f, "light", lights, readLight);

    // Read again as raw record numbers: the node loop needs the list sizes to check links and the
    // records themselves to fetch matrices.
    std::vector<int32_t> boneList, nodeList, meshList, cameraList, lightList, helperList;
    f.readI32Array(0, "bone", boneList);
    f.readI32Array(0, "node", nodeList);
    f.readI32Array(0, "mesh", meshList);
    f.readI32Array(0, "camera", cameraList);
    f.readI32Array(0, "light", lightList);
    f.readI32Array(0, "helper", helperList);

    // Links of the other records to nodes: out of range means none.
    const std::size_t fileNodes = nodeList.size();
    // Checked against the nodes of the file only, because the nodes made for bones do not exist
    // yet.
    for (Mesh& m : meshes) m.node = link(m.node, fileNodes);
    for (Camera& c : cameras) c.node = link(c.node, fileNodes);

    nodes.assign(fileNodes, Node{});
    // Every node starts as Pending. readNodeMatrices may fill a parent that comes later in the
    // list before the loop reaches it.
    fill_.assign(fileNodes, Fill::Pending);
    for (std::size_t k = 0; k < fileNodes; ++k) {
        const int r = nodeList[k];
        Node& n = nodes[k];
        n.name = f.getString(r, "name");
        n.type = f.getString(r, "type");
        n.xrefFileName = f.getString(r, "xref_file_name");
        n.userText = f.getString(r, "user_text");
        f.readWords(r, "parent", n.parent);
        f.readWords(r, "layer_number", n.layerNumber);
        f.readWords(r, "is_xref", n.isXref);
        f.readWords(r, "is_hide", n.isHide);
        f.readWords(r, "is_frozen", n.isFrozen);
        f.readWords(r, "is_renderable", n.isRenderable);
        f.readWords(r, "is_group", n.isGroup);
        f.readWords(r, "mesh", n.mesh);
        f.readWords(r, "bone", n.bone);
        f.readWords(r, "camera", n.camera);
        f.readWords(r, "light", n.light);
        f.readWords(r, "helper", n.helper);
        f.readWords(r, "wire_color", n.wireColor);
        f.readFloatArray(r, "image_multiplier", n.imageMultiplier);
        // Has to come before readNodeMatrices, which follows the parent as an index without
        // checking its upper bound. In a file of 5 nodes a parent of 7 becomes 0.
        n.parent = link(n.parent, fileNodes);
        n.mesh = link(n.mesh, meshList.size());
        n.bone = link(n.bone, boneList.size());
        n.camera = link(n.camera, cameraList.size());
        n.light = link(n.light, lightList.size());
        n.helper = link(n.helper, helperList.size());

        readNodeMatrices(f, nodeList, int(k));
        f.readFloat3Array(r, "trans", n.trans);
        f.readFloatArray(r, "scale", n.scale);
        f.readFloat4Array(r, "rot", n.rot);
        f.readU16Array(r, "tfrom", n.tfrom);
        f.readU16Array(r, "sfrom", n.sfrom);
        f.readU16Array(r, "rfrom", n.rfrom);

        // A node with neither own matrices nor a trans track takes the matrices of the object it
        // carries. The first link present decides, in the order mesh, bone, camera, light. Node 0
        // is left out.
        if (k >= 1 && n.trans.empty() && n.transforms.empty()) {
            int32_t record = -1;
            if (n.mesh) record = meshList[std::size_t(n.mesh)];
            else if (n.bone) record = boneList[std::size_t(n.bone)];
            else if (n.camera) record = cameraList[std::size_t(n.camera)];
            else if (n.light) record = lightList[std::size_t(n.light)];
            if (record >= 0) f.readMatrixArray(record, "matrix", n.transforms);
        }
    }
    fill_.clear();
    // clear keeps the memory; this asks for it to be given back, as the marks are of no use after
    // the loop.
    fill_.shrink_to_fit();

    // Starts at 1, since node 0 would otherwise become its own child. Nodes without a valid parent
    // have parent 0 and so hang under node 0. Nodes whose parents form a cycle are each other's
    // children and are not reached from node 0.
    for (std::size_t k = 1; k < nodes.size(); ++k) nodes[std::size_t(nodes[k].parent)].children.push_back(int32_t(k));

    bones.resize(boneList.size());
    for (std::size_t i = 0; i < boneList.size(); ++i) {
        const int r = boneList[i];
        Bone& b = bones[i];
        f.readWords(r, "node", b.node);
        b.node = link(b.node, fileNodes);
        f.readMatrix(r, "inv0_matrix", b.inv0Matrix);
        // A bone without a node gets one made from its own record, hung under node 0. Bone 0 is
        // left out because index 0 stands for no bone in the nodes' links.
        if (i >= 1 && b.node == 0) {
            Node n;
            n.name = f.getString(r, "name");
            n.type = "BONE NODE";
            f.readMatrixArray(r, "matrix", n.transforms);
            // Without any node in the file, an empty node 0 is added first. The new node then gets
            // index 1, as 0 would read as no node.
            if (nodes.empty()) nodes.emplace_back();
            // The new node goes to the end, so existing indices keep their meaning: after 10 file
            // nodes the first one made here is node 10.
            b.node = int32_t(nodes.size());
            nodes.push_back(std::move(n));
            nodes[0].children.push_back(b.node);
        }
    }

    helpers.resize(helperList.size());
    for (std::size_t i = 0; i < helperList.size(); ++i) {
        readHelper(f, helperList[i], helpers[i]);
        // Checked against the grown list, so a helper may also refer to a node made for a bone.
        // This is why helpers come after bones.
        helpers[i].node = link(helpers[i].node, nodes.size());
    }

    std::vector<int32_t> layerList;
    f.readI32Array(0, "layer", layerList);
    for (int32_t r : layerList) layers.push_back(f.getString(r, "name"));
}

// Fills node k's absolute transforms in two passes. The first climbs from the node through its
// parents while they are unfilled and collects their relative matrices. The second goes back down
// and multiplies each node's matrices by its parent's finished ones.
void MenuScene3DN::readNodeMatrices(const MenuFile3DN& f, const std::vector<int32_t>& nodeList, int k)
{
    if (k < 0 || std::size_t(k) >= nodes.size() || std::size_t(k) >= nodeList.size()) return;
    if (fill_.size() < nodes.size()) fill_.resize(nodes.size(), Fill::Pending);
    // Already filled, for instance as the parent of an earlier node.
    if (fill_[std::size_t(k)] != Fill::Pending || !nodes[std::size_t(k)].transforms.empty()) return;

    // The chain of nodes to fill, child first: each one's relative transforms need its parent's
    // absolute ones. Walked without recursion so that a long chain cannot exhaust the stack; a
    // node met again while in progress (a parent cycle) counts as the identity.
    struct Step {
        int node;
        std::vector<float3x4> relative;
        std::vector<uint16_t> counts;
    };
    std::vector<Step> chain;
    for (int cur = k;;) {
        // Marked before the parent is looked at, so a node that is its own parent stops the climb.
        // It then keeps its relative matrices as absolute ones.
        fill_[std::size_t(cur)] = Fill::InProgress;
        const int r = nodeList[std::size_t(cur)];
        Step step{cur, {}, {}};
        f.readMatrix3x4Array(r, "rmatrix4x3", step.relative);
        // Without relative matrices the node needs no parent: its absolute ones are read, from
        // matrix4x3 or else from matrix, and the climb ends here.
        if (step.relative.empty()) {
            Node& n = nodes[std::size_t(cur)];
            f.readMatrix3x4Array(r, "matrix4x3", n.transforms);
            if (n.transforms.empty()) f.readMatrixArray(r, "matrix", n.transforms);
            fill_[std::size_t(cur)] = Fill::Done;
            break;
        }
        f.readU16Array(r, "rmatrix4x3_index", step.counts);
        chain.push_back(std::move(step));
        const int p = nodes[std::size_t(cur)].parent;
        // Stops at the root, at a parent that is filled already and at one met before in this
        // climb.
        if (p <= 0 || fill_[std::size_t(p)] != Fill::Pending || !nodes[std::size_t(p)].transforms.empty()) break;
        cur = p;
    }

    // Backwards through the chain, so a parent is finished before its child reads it.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        Node& n = nodes[std::size_t(it->node)];
        const int p = n.parent;
        // A parent still in progress is part of a cycle and counts as the identity.
        const std::vector<float3x4>* parent = nullptr;
        if (p > 0 && fill_[std::size_t(p)] == Fill::Done && !nodes[std::size_t(p)].transforms.empty())
            parent = &nodes[std::size_t(p)].transforms;
        // The matrices are stored as runs: relative A, B with counts 2, 3 stands for the frames A
        // A B B B. If one list is longer, its extra entries are ignored.
        const std::size_t runs = std::min(it->counts.size(), it->relative.size());
        std::size_t total = 0;
        for (std::size_t i = 0; i < runs; ++i) total += it->counts[i];
        // Expanded frames count against the container's budget like any other read.
        if (f.spend(total * sizeof(float3x4))) {
            // Reached only once the budget has accepted the total, before any memory is taken.
            // When it refuses, the node stays without transforms but is still marked Done, and its
            // children treat it as the identity.
            n.transforms.reserve(total);
            std::size_t c = 0;
            for (std::size_t i = 0; i < runs; ++i)
                for (uint16_t j = 0; j < it->counts[i]; ++j, ++c) {
                    float3x4 out;
                    // The parent's frames repeat when it has fewer than the child: a parent with 2
                    // frames serves a child with 5 as 0, 1, 0, 1, 0, and a parent with one frame
                    // applies to them all.
                    if (parent) float3x4::multiply(out, (*parent)[c % parent->size()], it->relative[i]);
                    else out = it->relative[i];
                    n.transforms.push_back(out);
                }
        }
        fill_[std::size_t(it->node)] = Fill::Done;
    }
}
