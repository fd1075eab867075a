// The 3DN load sequence, the preparation of the model's nodes, and textures and materials.
#include "engine/loader/loader_3dn.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <unordered_set>

#include "engine/loader/loader_3dn_maths.h"

namespace Loader {

using Ozra::float3x4;

using detail::determinant3;
using detail::inverse;
using detail::multiply;

namespace {

// Texture slots of a material: diffuse, self-illumination and distortion maps.
constexpr int kDiffuseSlot = 16;
constexpr int kSelfSlot = 80;
constexpr int kDudvSlot = 100;

}  // namespace

void Loader3DN::message(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    sendMessageV(callbacks_, format, args);
    va_end(args);
}

bool Loader3DN::load(IOnLoad* callbacks)
{
    // Stored before the other steps because message() sends through this pointer.
    callbacks_ = callbacks;
    model_ = Model3DN();
    // The text goes through "%s", so a percent sign inside a name from the file is printed and not
    // taken as a format.
    model_.onMessage = [callbacks](const char* text) { sendMessage(callbacks, "%s", text); };
    const bool read = model_.load(*file_);

    LoaderArray<LoaderProperty> info;
    info.push_back(LoaderProperty::makeFloat("fps_3dn", model_.fps));
    info.push_back(LoaderProperty::makeFloat("frames_3dn", model_.frames));
    // The scene info goes out before the result of the read is tested, so a receiver gets it for a
    // failed load too.
    callbacks->onSceneInfo(info);
    if (!read) return false;

    for (std::size_t b = 1; b < model_.triangleBuffers.size(); ++b) weld(model_.triangleBuffers[b]);
    // The split comes before the naming because it makes names such as "Arm.mesh", which may
    // already exist, and before splitRestMatrices so that the new nodes get their own transform.
    splitBoneNodes();
    makeNamesUnique();
    splitRestMatrices();

    meshFormats_.assign(model_.meshes.size(), 0);
    meshTransforms_.assign(model_.meshes.size(), float3x4::identity());
    meshCharged_.assign(model_.meshes.size(), 0);
    // The cap keeps the product below within 64 bits. A file of 10,000 bytes gets the minimum of
    // 262,144 units, one of 100,000 bytes gets 400,000.
    const uint64_t fileBytes = std::min<uint64_t>(file_->size(), uint64_t(1) << 40);
    meshBudget_ = std::max<int64_t>(kMinMeshBudget, kMeshBudgetPerByte * int64_t(fileBytes));
    // This may append root nodes and bones. The arrays sized by the node count are therefore made
    // after it; made earlier, they would be too short for the new nodes.
    findSkeletons();
    for (std::size_t m = 1; m < model_.meshes.size(); ++m) normalizeMesh(int(m));

    tracks_.assign(model_.nodes.size() + model_.materials.size(), LoaderTrack());
    // Sampling needs the node transforms from splitRestMatrices and the skeleton roots from
    // findSkeletons, so both have run by now.
    computeRestTransforms();

    // Textures go first because a material refers to them by the handles the receiver returned.
    deliverTextures();
    deliverMaterials();
    nodeHandles_.assign(model_.nodes.size(), nullptr);
    delivered_.assign(model_.nodes.size(), 0);
    for (std::size_t n = 1; n < model_.nodes.size(); ++n) deliverNode(int(n));

    deliverAnimations();
    // Skins refer to objects and bones by handle, so they follow the delivery of the nodes.
    deliverSkins();
    deliverLayers();
    return true;
}

Model3DN::VertexBuffer* Loader3DN::vertexBufferOf(const Model3DN::TriangleBuffer& buffer)
{
    // Number 0 means no buffer, and numbers outside the list are treated the same way: with three
    // entries only 1 and 2 give a buffer.
    if (buffer.vertexbuffer <= 0 || std::size_t(buffer.vertexbuffer) >= model_.vertexBuffers.size()) return nullptr;
    return &model_.vertexBuffers[std::size_t(buffer.vertexbuffer)];
}

Model3DN::TriangleBuffer* Loader3DN::triangleBufferOf(const Model3DN::Mesh& mesh)
{
    if (mesh.trianglebuffer <= 0 || std::size_t(mesh.trianglebuffer) >= model_.triangleBuffers.size()) return nullptr;
    return &model_.triangleBuffers[std::size_t(mesh.trianglebuffer)];
}

bool Loader3DN::indicesInRange(const Model3DN::TriangleBuffer& buffer, std::size_t count)
{
    // A buffer without triangles passes for every count, zero included.
    for (const auto& list : buffer.triangleLists)
        for (const auto& t : list)
            for (int32_t i : t.index)
                if (i < 0 || std::size_t(i) >= count) return false;
    return true;
}

float3x4 Loader3DN::restWorld(int node) const
{
    // The matrix-parent chain, walked without recursion and cut where it would loop.
    std::vector<int> chain;
    for (int n = node; n > 0 && std::size_t(n) < model_.nodes.size() && chain.size() <= model_.nodes.size();
         n = model_.nodes[std::size_t(n)].matrixParent)
        chain.push_back(n);
    float3x4 world = float3x4::identity();
    // The chain was collected from the node upwards and is multiplied from the top down: for node
    // 5 under 3 under 1 the result is M1 * M3 * M5. A node without matrices adds nothing.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const auto& matrices = model_.nodes[std::size_t(*it)].matrices;
        if (!matrices.empty()) world = multiply(world, matrices[0]);
    }
    return world;
}

bool Loader3DN::isBelow(int node, int ancestor) const
{
    // A node counts as below itself. The walk ends at node 0 without testing it, so asking for
    // ancestor 0 gives false; the step limit ends a loop of parents.
    std::size_t steps = 0;
    for (int n = node; n != 0 && steps <= model_.nodes.size(); n = model_.nodes[std::size_t(n)].parent, ++steps)
        if (n == ancestor) return true;
    return false;
}

void Loader3DN::moveUnder(int node, int newParent)
{
    if (node == 0 || node == newParent) return;
    auto& nodes = model_.nodes;
    // If the new parent hangs below the node, it first takes the node's old place, otherwise the
    // two would form a loop. With A > B > C, moving A under C gives C > A > B.
    if (isBelow(newParent, node)) moveUnder(newParent, nodes[std::size_t(node)].parent);
    auto& siblings = nodes[std::size_t(nodes[std::size_t(node)].parent)].children;
    // The old parent's child list is changed while the node still names that parent; both
    // directions of the link have to agree afterwards.
    std::erase(siblings, node);
    nodes[std::size_t(newParent)].children.push_back(node);
    nodes[std::size_t(node)].parent = newParent;
}

void Loader3DN::splitBoneNodes()
{
    auto& nodes = model_.nodes;
    // Taken before the loop, so the nodes appended below are not visited.
    const std::size_t count = nodes.size();
    for (std::size_t n = 1; n < count; ++n) {
        if (nodes[n].bone == 0) continue;
        struct Role {
            int32_t Model3DN::Node::*ref;
            const char* suffix;
        };
        for (const Role role : {Role{&Model3DN::Node::mesh, ".mesh"}, Role{&Model3DN::Node::camera, ".camera"},
                                Role{&Model3DN::Node::light, ".light"}}) {
            const int32_t ref = nodes[n].*role.ref;
            if (ref == 0) continue;
            Model3DN::Node split;
            split.name = nodes[n].name + role.suffix;
            split.parent = int32_t(n);
            split.matrixParent = int32_t(n);
            split.matrices = nodes[n].matrices;
            split.matrixKeys = nodes[n].matrixKeys;
            // Keyed matrices are relative to the matrix parent. The copied keys therefore need the
            // bone node's own matrix parent; under the bone node its pose would be applied twice.
            if (!split.matrixKeys.empty()) split.matrixParent = nodes[n].matrixParent;
            split.*role.ref = ref;
            const int32_t index = int32_t(nodes.size());
            // The mesh, camera or light points back at its node, so that link moves to the new
            // node together with the role.
            if (role.ref == &Model3DN::Node::mesh) model_.meshes[std::size_t(ref)].node = index;
            else if (role.ref == &Model3DN::Node::camera) model_.cameras[std::size_t(ref)].node = index;
            else model_.lights[std::size_t(ref)].node = index;
            // The push may move the node list, which is why the code indexes nodes[n] each time
            // and holds no reference to it.
            nodes.push_back(std::move(split));
            nodes[n].children.push_back(index);
            nodes[n].*role.ref = 0;
        }
    }
}

void Loader3DN::makeNamesUnique()
{
    std::unordered_set<std::string> taken;
    // Per name, the suffix below which every "_%d" form is already taken (the set only grows).
    std::unordered_map<std::string, int> nextSuffix;
    for (std::size_t n = 1; n < model_.nodes.size(); ++n) {
        std::string& name = model_.nodes[n].name;
        // The first node with a name keeps it.
        if (taken.insert(name).second) continue;
        int& d = nextSuffix[name];
        std::string candidate;
        // Three nodes called "Box" become "Box", "Box_0" and "Box_1". A suffix already in use is
        // passed over, and the counter is kept per name so that many duplicates do not restart the
        // search at 0.
        do candidate = name + "_" + std::to_string(d++);
        while (!taken.insert(candidate).second);
        name = std::move(candidate);
    }
}

void Loader3DN::splitRestMatrices()
{
    for (std::size_t n = 1; n < model_.nodes.size(); ++n) {
        Model3DN::Node& node = model_.nodes[n];
        if (node.matrices.empty()) continue;
        // restWorld reads the file's matrices and not the transforms written here, so the order of
        // the nodes does not affect the result.
        const float3x4 W = restWorld(int(n));
        float3x4 rigid = W;
        // A rotation cannot express a mirror, so a mirrored matrix has its y column negated before
        // it is decomposed.
        if (determinant3(W) < 0)
            for (int r = 0; r < 3; ++r) rigid(r, 1) = -rigid(r, 1);
        Ozra::PosScaleQuat pqs;
        Ozra::decomposeTransform(pqs, rigid);
        float3x4 R;
        float3x4::fromPositionQuat(pqs, R);
        // Chosen so that W * transform = R. The correction below is the counterpart, R *
        // correction = W, and keeps meshes and bones where they were. For W = diag(1, -1, 1), R is
        // the identity and both factors equal W.
        node.transform = multiply(inverse(W), R);
        const float3x4 correction = multiply(inverse(R), W);
        if (node.mesh) {
            auto& m = model_.meshes[std::size_t(node.mesh)].inv0_matrix;
            m = multiply(correction, m);
        }
        if (node.bone) {
            auto& b = model_.bones[std::size_t(node.bone)].inv0_matrix;
            b = multiply(correction, b);
        }
    }
}

void Loader3DN::deliverTextures()
{
    for (std::size_t t = 1; t < model_.textureMaps.size(); ++t) {
        const int32_t f = model_.textureMaps[t].file;
        const Model3DN::File* file = f > 0 && std::size_t(f) < model_.files.size() ? &model_.files[std::size_t(f)] : nullptr;
        if (!file || file->file_name.empty()) {
            message("3DN: Texture %d File %d file_name.length() == 0", int(t), f);
            continue;
        }
        if (file->data.empty()) {
            message("3DN: Texture %d File %d data.size() == 0", int(t), f);
            continue;
        }
        LoaderTexture texture;
        texture.properties.push_back(LoaderProperty("name", file->file_name));
        // The record only points at the file's bytes, which stay in the model.
        texture.data = file->data.data();
        texture.size = uint32_t(file->data.size());
        LoaderHandle h = deliverTextures_ ? callbacks_->onTexture(texture) : nullptr;
        if (h)
            textureHandles_[int32_t(t)] = h;
        else
            message("3DN: Texture %d File %d failed to load", int(t), f);
    }
}

void Loader3DN::deliverMaterials()
{
    // Material tracks follow the node tracks: with 10 nodes, material 3 uses track 13.
    const std::size_t firstTrack = model_.nodes.size();
    auto handleOf = [this](int32_t map) -> LoaderHandle {
        auto it = textureHandles_.find(map);
        return map != 0 && it != textureHandles_.end() ? it->second : nullptr;
    };
    for (std::size_t i = 1; i < model_.materials.size(); ++i) {
        const Model3DN::Material& mat = model_.materials[i];
        LoaderTrack& track = tracks_[firstTrack + i];
        LoaderMaterial material;
        material.settings.push_back(LoaderProperty("name", mat.name));
        // sendTracks tests the same slot by its number 16, so the two must stay equal.
        if (mat.texture_map[kDiffuseSlot] > 0) {
            track.kind = LoaderTrack::kMaterial;
            track.frameRate = model_.fps;
        }
        if (LoaderHandle h = handleOf(mat.texture_map[kDiffuseSlot]))
            material.parameters.push_back(LoaderProperty::makeReference("TexDiffuse", h));
        // The additive blend depends on the map being named, not on its texture having a handle.
        if (mat.texture_map[kSelfSlot] != 0) {
            material.settings.push_back(LoaderProperty("blend", "ADD ONE ONE"));
            if (LoaderHandle h = handleOf(mat.texture_map[kSelfSlot]))
                material.parameters.push_back(LoaderProperty::makeReference("TexSelf", h));
        }
        if (LoaderHandle h = handleOf(mat.texture_map[kDudvSlot]))
            material.parameters.push_back(LoaderProperty::makeReference("TexDUDV", h));
        // A material is sent even when none of its textures has a handle.
        LoaderHandle h = callbacks_->onMaterial(material);
        materialHandles_[int32_t(i)] = h;
        track.target = h;
    }
}

void Loader3DN::deliverLayers()
{
    for (const std::string& name : model_.layers) {
        LoaderArray<LoaderProperty> properties;
        properties.push_back(LoaderProperty("name", name));
        callbacks_->onLayer(properties);
    }
}

}  // namespace Loader
