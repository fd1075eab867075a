// The drawable content of a render scene: shared meshes, their placed instances
// with per-sub-mesh materials and parameters, and skeletons that carry bone
// matrices to the render thread in four rotating pose buffers.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/core/maths/aligned_alloc.h"
#include "engine/core/maths/convex_volume.h"
#include "engine/core/maths/maths.h"
#include "engine/loader/loader.h"
#include "engine/render/materials/material.h"
#include "engine/render/materials/mesh_create_info.h"
#include "engine/render/render.h"
#include "engine/render/materials/render_mesh.h"
#include "engine/render/queue/render_queue.h"
#include "engine/renderscene/material.h"
#include "engine/renderscene/scene_sync.h"
#include "engine/renderscene/scene_visibility.h"

namespace Ozra::RenderScene {

class Scene;

// A device mesh with its local bounds, shared by the instances that place it.
class Mesh : public SceneSync, public AlignedObject {
public:
    Mesh(Ozra_render::IRender* renderer, const MeshCreateInfo& info);
    // With the bounds already known (the loader's cached ones).
    Mesh(Ozra_render::IRender* renderer, const MeshCreateInfo& info, const float4& sphere, const AABB& box);
    ~Mesh() override;

    // An instance deletion of this mesh is on its way to the render thread.
    void attach(SceneSyncTarget* target);
    // That deletion has run (render thread).
    void detach();
    // Deletes the mesh behind the instance deletions still in flight, or at once when none is.
    void destroyDeferred();
    int32_t attachCount();

    Ozra_render::IRenderMesh* renderMesh = nullptr;
    uint8_t skinned = 0;
    float4 localSphere{0, 0, 0, 0};
    AABB localBounds{{0, 0, 0}, {0, 0, 0}};
    int32_t subMeshCount = 0;

private:
    int32_t attachCount_ = 0;  // guarded by the global scene sync lock
};

// One slot per sub-mesh of an instance.
class MaterialTable : public Ozra_render::IRenderResource_Base {
public:
    struct Slot {
        LoaderArray<Ozra_render::MaterialValueDesc> parameters;  // render side; empty until a value is set
        Material* gameMaterial = nullptr;
        Material* renderMaterial = nullptr;  // render side; a sub-mesh without one is not drawn
    };

    explicit MaterialTable(int32_t count) : count(count), slots(size_t(count > 1 ? count : 1)) {}

    int32_t count;
    std::vector<Slot> slots;
};

// The bone matrices of a skinned instance, in four buffers used in turn.
class Skeleton : public Ozra_render::IRenderResource_Base, public SceneSync, public AlignedObject {
public:
    static constexpr int32_t kPoseBuffers = 4;

    static Skeleton* create(Scene* scene, int32_t boneCount);
    // Drops the skeleton once the render thread is done with its buffers.
    void release();
    // Copies a pose into the next buffer and sends the render thread over to it. A second
    // upload before the scene's next render request rewrites the buffer of the first.
    void uploadPose(const float3x4* bones);

    int32_t boneCount() const { return boneCount_; }
    int32_t writeIndex() const { return writeIndex_; }
    Ozra_render::PoseBuffer poses[kPoseBuffers];
    int32_t readIndex = -1;  // render side: the buffer drawn with, -1 before the first pose

private:
    Skeleton(SceneSyncTarget* target, int32_t boneCount);
    ~Skeleton() override;

    float3x4* matrices_;
    int32_t boneCount_;
    int32_t writeIndex_ = 0;  // game side
    uint32_t uploadRequest_ = 0;  // the scene's render request count at the last upload
    bool uploaded_ = false;
};

// A mesh placed in a scene with its own transform, materials, colour, LOD range and skeleton.
class MeshInstance : public SceneSync, public AlignedObject {
public:
    ~MeshInstance() override;

    // Game side: append records for the render thread.
    void setTransform(const float3x4& world, const float3& lodPosition);
    void setVisible(uint8_t on);
    void setSubMeshId(int32_t subMesh, Material* material);
    int32_t findSubMeshParam(int32_t subMesh, const char* name);
    void setSubMeshParam(int32_t subMesh, int32_t valueIndex, const float4& value, int32_t type);
    // Draws target with this instance's render id (taken from the scene on first use).
    void shareRenderId(MeshInstance* target);
    // Attaches the mesh and deletes the instance through a delete record (or at once without a scene).
    void destroy();
    void detachFromScene() override;

    // Render side.
    ConvexVolume worldVolume() const;
    Ozra_render::PoseBuffer* currentPose();

    float3x4 world;
    float3 lodPosition{0, 0, 0};
    float4 color{1, 1, 1, 1};
    float lodMinSquared = 0.0f;
    float lodMaxSquared = 1e20f;
    Mesh* mesh;
    MaterialTable* materials;
    Skeleton* skeleton = nullptr;
    uint8_t renderId = 0;
    uint8_t firstPlacement = 1;
    ZoneMembership* membership = nullptr;

private:
    friend class Scene;
    MeshInstance(Scene* scene, Mesh* mesh, bool global);
    static void applyInstanceTransform(void* instance, void* payload, int32_t length);
    static void applyShareRenderId(void* instance, void* payload, int32_t length);

    Scene* scene_;
    std::vector<Material*> attachedMaterials_;  // attached by destroy, detached by the destructor
};

// Record callbacks of a material slot (object: the slot).
void applySubMeshMaterial(void* slot, void* payload, int32_t length);
void applySubMeshParam(void* slot, void* payload, int32_t length);

// Appends a copy record of value to destination; nothing when the target takes no records.
template <class T>
void sendCopy(SceneSyncTarget* target, T* destination, const T& value)
{
    if (!target) {
        *destination = value;
        return;
    }
    if (void* payload = target->allocCommand(destination, int32_t(sizeof(T)), nullptr))
        std::memcpy(payload, &value, sizeof(T));
}

}  // namespace Ozra::RenderScene
