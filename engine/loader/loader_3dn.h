// The loader of 3DN model files: reads the file into a Model3DN, prepares it (bone nodes split,
// unique names, rigid rest transforms, welded vertices, skeletons) and delivers it through the
// loader callbacks.
#pragma once

#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "engine/loader/key_reduction.h"
#include "engine/loader/loader.h"
#include "engine/loader/model_3dn.h"

namespace Loader {

class Loader3DN : public ILoader {
public:
    // Longest animation sampled; frame numbers of the keys are 16-bit.
    static constexpr int32_t kMaxAnimationFrames = 65536;
    static constexpr int kChunkFrames = 100;
    // Frames times targets (nodes and materials) sampled over all animations of one load: at
    // least this many, more for a larger file (per byte, below). Past it an animation is
    // announced but sends no tracks, so a small file cannot ask for hours of sampling.
    static constexpr int64_t kMinSampleBudget = int64_t(1) << 20;
    static constexpr int64_t kSampleBudgetPerByte = 64;
    // Vertices and indices of the buffers that mesh records convert (each record converts its
    // buffer in full, however many records share it): at least this many, more per file byte.
    // A file converting each buffer once needs at most half a unit per byte (a vertex takes 12
    // bytes, a triangle 12 bytes for three indices). Past it the remaining meshes are dropped and
    // their objects come as plain nodes.
    static constexpr int64_t kMinMeshBudget = int64_t(1) << 18;
    static constexpr int64_t kMeshBudgetPerByte = 4;

    // Reads nothing yet; the file stays the caller's.
    Loader3DN(Ozra::IFile* file, bool deliverTextures, KeyReductionSettings* reduction)
        : file_(file), deliverTextures_(deliverTextures), reduction_(reduction)
    {
    }
    // Reads and delivers the whole model. False when the file could not be read: the reason
    // goes to onMessage and nothing after the scene info is delivered.
    bool load(IOnLoad* callbacks) override;

    const Model3DN& model() const { return model_; }

    // Skin record: bone indices in slot order (slot 0 is the root), and the meshes it deforms.
    struct Skin {
        std::vector<int32_t> bones;
        std::vector<int32_t> meshes;
    };
    // Bone shape: its extent in its own space and its length along x.
    struct BoneShape {
        Ozra::float3 boxMin = {0, 0, 0};
        Ozra::float3 boxMax = {0, 0, 0};
        float length = 0;
    };

private:
    [[gnu::format(printf, 2, 3)]] void message(const char* format, ...);

    // Preparation (the load's steps 3 to 9).
    void weld(Model3DN::TriangleBuffer& buffer);
    void splitBoneNodes();
    void makeNamesUnique();
    void splitRestMatrices();
    void findSkeletons();
    void normalizeMesh(int mesh);
    // Takes the work of converting mesh m's buffer (its vertices and indices) that many times
    // from the budget; false, with one message for the whole load, once the budget does not cover it.
    bool chargeMeshWork(int mesh, int conversions);
    void computeRestTransforms();

    // Delivery.
    void deliverTextures();
    void deliverMaterials();
    LoaderHandle deliverNode(int node);
    LoaderHandle deliverNodeRole(int node);
    LoaderNode nodeHead(int node);
    LoaderHandle deliverPlainNode(int node);
    LoaderHandle deliverObject(int node);
    LoaderHandle deliverMesh(int mesh, int node);
    LoaderHandle deliverCamera(int node);
    LoaderHandle deliverLight(int node);
    LoaderHandle deliverBone(int node);
    void deliverAnimations();
    void deliverSkins();
    void deliverLayers();

    // Animation sampling over frames [start, start + count), with the resulting keys per node.
    void sampleNodes(int32_t start, int32_t count);
    // everyNode: every node with keys gets a track, one still over the range included.
    void sendTracks(int32_t start, int32_t end, LoaderHandle animation, bool everyNode);

    // Model helpers.
    Model3DN::VertexBuffer* vertexBufferOf(const Model3DN::TriangleBuffer& buffer);
    Model3DN::TriangleBuffer* triangleBufferOf(const Model3DN::Mesh& mesh);
    // The node's rest world matrix: its first matrix under its matrix parents' rest matrices.
    Ozra::float3x4 restWorld(int node) const;
    bool isBelow(int node, int ancestor) const;
    void moveUnder(int node, int newParent);
    // True when every index of every list of the buffer names one of count vertices.
    static bool indicesInRange(const Model3DN::TriangleBuffer& buffer, std::size_t count);

    Ozra::IFile* file_;
    bool deliverTextures_;
    KeyReductionSettings* reduction_;
    IOnLoad* callbacks_ = nullptr;
    Model3DN model_;

    std::unordered_map<int32_t, LoaderHandle> materialHandles_;
    std::unordered_map<int32_t, LoaderHandle> textureHandles_;
    std::unordered_map<int32_t, LoaderHandle> objectHandles_;
    std::vector<LoaderHandle> nodeHandles_;
    std::vector<LoaderHandle> boneHandles_;
    std::vector<uint8_t> delivered_;
    std::vector<uint32_t> meshFormats_;
    std::vector<Ozra::float3x4> meshTransforms_;
    std::vector<int32_t> meshSkins_;
    std::vector<Skin> skins_;
    std::vector<BoneShape> boneShapes_;
    std::vector<Ozra::PosScaleQuat> restTransforms_;
    std::vector<LoaderTrack> tracks_;  // one per node, then one per material
    std::vector<NodeTrackKeys> animationKeys_;  // per node, for the animation being delivered
    int64_t sampleBudget_ = 0;
    int64_t meshBudget_ = 0;  // -1 once spent
    std::vector<uint8_t> meshCharged_;  // per mesh: 0 refused (or no buffer), 1 paid for, 2 delivered
};

}  // namespace Loader
