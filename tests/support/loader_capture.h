// A recording receiver that also keeps copies of the records it is handed, for tests that check
// single values rather than whole traces.
#pragma once

#include <string>
#include <vector>

#include "engine/loader/key_reduction.h"
#include "engine/loader/loader.h"
#include "engine/loader/loader_3dn.h"
#include "tests/support/file_fixtures.h"
#include "tools/writers/model3dn_writer.h"
#include "tools/writers/recording_on_load.h"

namespace ozra_test {

// A node record of any kind, with its callback name and the handle made for it.
struct CapturedNode {
    std::string callback;
    // The value the base receiver returned, which the loader also gets back, so it can be passed
    // to tracksOf() or compared with a parent.
    LoaderHandle handle = nullptr;
    std::string name;
    LoaderHandle parent = nullptr;
    int32_t layer = 0;
    // Only the LoaderNode part of the record; what a light, object or bone adds to it is in
    // lights, objects or bones.
    LoaderNode head;
};

// A mesh record reaches its vertex and index data through raw pointers. They are copied into
// vectors here, so a test can read them after the callback has returned.
struct CapturedMesh {
    LoaderHandle handle = nullptr;
    uint32_t vertexCount = 0;
    uint32_t flags = 0;
    Ozra::float3x4 transform;
    // Holds vertexCount entries, or none when the mesh came without positions.
    std::vector<Ozra::float3> positions;
    std::vector<std::vector<uint32_t>> lists;
    // Four values to a vertex, so those of vertex v start at 4 * v; empty when the mesh has no
    // such array.
    std::vector<float> boneIndices, boneWeights;
    Ozra::AABB box;
    Ozra::float4 sphere;
    std::vector<LoaderMeshPart> parts;
};

// A track with every array copied.
struct CapturedTrack {
    int32_t kind = 0;
    LoaderHandle target = nullptr, animation = nullptr;
    std::vector<Ozra::float3> positions;
    std::vector<float> scales;
    std::vector<Ozra::quat> rotations;
    std::vector<uint16_t> scaleFrames, rotationFrames, positionFrames;
    std::vector<float> visibility;
    std::vector<Ozra::float3> colours;
    std::vector<Ozra::float4> materialKeys;
    std::vector<float> fieldOfView;
};

// Each override stores a copy of its record and also calls the RecordingOnLoad method it replaces,
// so the base's trace stays complete. The handles returned are the base's own; replacing them
// would break the match between stored handles and those the loader uses as parents and targets.
class CapturingOnLoad : public RecordingOnLoad {
public:
    // Lights, objects, bones and plain nodes together, in order of arrival; the first three also
    // have a list of their own.
    std::vector<CapturedNode> nodes;
    std::vector<CapturedMesh> meshes;
    std::vector<CapturedTrack> tracks;
    std::vector<LoaderLight> lights;
    std::vector<LoaderBone> bones;
    std::vector<LoaderObject> objects;
    std::vector<LoaderSkin> skins;
    std::vector<LoaderMaterial> materials;
    std::vector<std::vector<LoaderProperty>> environments;
    // One entry for each onAnimation call, an empty string standing for an animation without a
    // name, so positions still follow the calls.
    std::vector<std::string> animations;

    // The node record of that name, or null.
    const CapturedNode* node(const std::string& name) const
    {
        // With duplicate names the first to arrive wins. The pointer leads into nodes, so a later
        // callback that adds a node can invalidate it.
        for (const CapturedNode& n : nodes)
            if (n.name == name) return &n;
        return nullptr;
    }
    // The tracks whose target is that handle.
    std::vector<CapturedTrack> tracksOf(LoaderHandle target) const
    {
        // The matches are copies in order of arrival, so they stay valid while further tracks come
        // in.
        std::vector<CapturedTrack> out;
        for (const CapturedTrack& t : tracks)
            if (t.target == target) out.push_back(t);
        return out;
    }

    LoaderHandle onMaterial(const LoaderMaterial& m) override
    {
        materials.push_back(m);
        return RecordingOnLoad::onMaterial(m);
    }
    LoaderHandle onMesh(const LoaderMesh& mesh) override
    {
        CapturedMesh c;
        // The base goes first because its handle is needed twice: stored in the copy and returned
        // to the loader.
        c.handle = RecordingOnLoad::onMesh(mesh);
        const MeshCreateInfo& g = mesh.geometry;
        c.vertexCount = g.vertexCount;
        c.flags = g.vertexFormatFlags;
        c.transform = g.transform;
        if (g.positions) c.positions.assign(g.positions, g.positions + g.vertexCount);
        // One inner vector for each index list, in the mesh's order: lists with counts 6 and 3
        // give sizes 6 and 3.
        for (uint32_t l = 0; l < g.indexListCount; ++l)
            c.lists.emplace_back(g.indexLists[l].indices, g.indexLists[l].indices + g.indexLists[l].count);
        // Ten vertices give 40 values here and 40 weights below.
        if (g.boneIndices) c.boneIndices.assign(g.boneIndices, g.boneIndices + 4 * g.vertexCount);
        if (g.boneWeights) c.boneWeights.assign(g.boneWeights, g.boneWeights + 4 * g.vertexCount);
        c.box = mesh.box;
        c.sphere = mesh.sphere;
        c.parts = mesh.parts;
        meshes.push_back(c);
        return c.handle;
    }
    void onTrack(const LoaderTrack& t) override
    {
        RecordingOnLoad::onTrack(t);
        CapturedTrack c;
        c.kind = t.kind;
        c.target = t.target;
        c.animation = t.animation;
        // Each array is copied on its own, so key values and their frame numbers keep the same
        // positions, and an array the track lacks stays empty.
        c.positions.assign(t.positions.begin(), t.positions.end());
        c.scales.assign(t.scales.begin(), t.scales.end());
        c.rotations.assign(t.rotations.begin(), t.rotations.end());
        c.scaleFrames.assign(t.scaleFrames.begin(), t.scaleFrames.end());
        c.rotationFrames.assign(t.rotationFrames.begin(), t.rotationFrames.end());
        c.positionFrames.assign(t.positionFrames.begin(), t.positionFrames.end());
        c.visibility.assign(t.visibility.begin(), t.visibility.end());
        c.colours.assign(t.colours.begin(), t.colours.end());
        c.materialKeys.assign(t.materialKeys.begin(), t.materialKeys.end());
        c.fieldOfView.assign(t.fieldOfView.begin(), t.fieldOfView.end());
        tracks.push_back(c);
    }
    LoaderHandle onAnimation(const LoaderArray<LoaderProperty>& p) override
    {
        const LoaderProperty* name = findProperty(p, "name");
        animations.push_back(name ? name->asString() : "");
        return RecordingOnLoad::onAnimation(p);
    }
    void onSkin(const LoaderSkin& s) override
    {
        skins.push_back(s);
        RecordingOnLoad::onSkin(s);
    }
    LoaderHandle onLight(const LoaderLight& l) override
    {
        lights.push_back(l);
        // The base's onLight runs while the arguments are evaluated, so its handle exists before
        // keep() stores the node. The object, bone and node callbacks work the same way.
        return keep("onLight", l, RecordingOnLoad::onLight(l));
    }
    LoaderHandle onObject(const LoaderObject& o) override
    {
        objects.push_back(o);
        return keep("onObject", o, RecordingOnLoad::onObject(o));
    }
    LoaderHandle onBone(const LoaderBone& b) override
    {
        bones.push_back(b);
        return keep("onBone", b, RecordingOnLoad::onBone(b));
    }
    LoaderHandle onNode(const LoaderNode& n) override { return keep("onNode", n, RecordingOnLoad::onNode(n)); }
    LoaderHandle onEnvironment(const LoaderArray<LoaderProperty>& p) override
    {
        environments.emplace_back(p.begin(), p.end());
        return RecordingOnLoad::onEnvironment(p);
    }

private:
    LoaderHandle keep(const char* callback, const LoaderNode& n, LoaderHandle h)
    {
        CapturedNode c;
        c.callback = callback;
        c.handle = h;
        c.head = n;
        // A missing property leaves the field's default: empty name, null parent or layer 0. A
        // test can't tell an absent layer from an explicit 0 by this field; head shows the
        // difference.
        if (const LoaderProperty* p = findProperty(n.properties, "name")) c.name = p->asString();
        if (const LoaderProperty* p = findProperty(n.properties, "parent")) c.parent = p->asReference();
        if (const LoaderProperty* p = findProperty(n.properties, "layer")) c.layer = p->asInt();
        nodes.push_back(c);
        return h;
    }
};

// Loads the writer's file through a 3DN loader into the receiver; the load's result. Without a
// reduction block the loader gets a cleared one, as the object loader passes.
inline bool load3DN(const Writer3DN& w, RecordingOnLoad& receiver, bool deliverTextures = true,
                    KeyReductionSettings* reduction = nullptr)
{
    // The loader holds a pointer to this file, so the file is declared first and destroyed last.
    // Both are gone on return, so the receiver must have copied whatever the test reads later.
    MemoryFile file(w.bytes(), Ozra::kFileRead | Ozra::kFileSeekable, "test.3dn");
    KeyReductionSettings noReduction;
    Loader::Loader3DN loader(&file, deliverTextures, reduction ? reduction : &noReduction);
    return loader.load(&receiver);
}

}  // namespace ozra_test
