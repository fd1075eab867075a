/*
 * Keeps meshes, skeletons and placed instances on the game side and carries their changes to the
 * render thread as records. A setter writes straight into the object when there is no scene
 * target; otherwise it appends a record, which an apply callback or a plain copy carries out later
 * on the render side. Deletion takes the same path: MeshInstance::destroy raises the attach counts
 * of its mesh and materials, its destructor lowers them, and Mesh::destroyDeferred reads the count
 * to decide when the mesh may go. Destroy the instances before their mesh, because a live instance
 * is not counted.
 */
#include "engine/renderscene/mesh.h"

#include <algorithm>
#include <cstring>

#include "engine/core/maths/geometry.h"
#include "engine/render/device/render_resource.h"
#include "engine/renderscene/scene.h"

namespace Ozra::RenderScene {

namespace {

// Guards every mesh's attach count.
CriticalSection& globalSceneSyncLock()
{
    static CriticalSection* lock = new CriticalSection;  // lives for the whole process
    return *lock;
}

struct SubMeshParamPayload {
    float value[4];
    int32_t type;
    int32_t valueIndex;
};
static_assert(sizeof(SubMeshParamPayload) == 24);

}  // namespace

// The sphere is fitted in the vertices' own space and then moved by info.transform, while the box
// is built from transformed points, so both bounds end in the same space.
Mesh::Mesh(Ozra_render::IRender* renderer, const MeshCreateInfo& info) : SceneSync(nullptr)
{
    renderMesh = renderer ? renderer->createMesh(info) : nullptr;
    skinned = info.boneIndices ? 1 : 0;
    float4 sphere{0, 0, 0, 0};
    keepSmallerSphere(sphere, info.positions, int(info.vertexCount));
    transformSphere(sphere, localSphere, info.transform);
    AABB::fromTransformedPoints(localBounds, info.positions, int(info.vertexCount), info.transform);
    subMeshCount = int32_t(info.indexListCount);
}

// Stores both bounds as given; info.transform is not applied to them here, so they must already
// include it.
Mesh::Mesh(Ozra_render::IRender* renderer, const MeshCreateInfo& info, const float4& sphere, const AABB& box)
    : SceneSync(nullptr)
{
    renderMesh = renderer ? renderer->createMesh(info) : nullptr;
    skinned = info.boneIndices ? 1 : 0;
    localSphere = sphere;
    localBounds = box;
    subMeshCount = int32_t(info.indexListCount);
}

// attach() stores a scene in target_ without joining it, so the pointer is cleared before the base
// destructor can act on it.
Mesh::~Mesh()
{
    target_ = nullptr;  // a mesh is never a member of its scene
    Ozra_render::releaseRenderResource(renderMesh);
}

void Mesh::attach(SceneSyncTarget* target)
{
    ScopedLock hold(globalSceneSyncLock());
    ++attachCount_;
    target_ = target;
}

void Mesh::detach()
{
    ScopedLock hold(globalSceneSyncLock());
    --attachCount_;
}

int32_t Mesh::attachCount()
{
    ScopedLock hold(globalSceneSyncLock());
    return attachCount_;
}

void Mesh::destroyDeferred()
{
    // Decided under the lock, appended after it: the append may wait for a buffer slot
    // while the render thread, running an instance deletion, needs the lock.
    SceneSyncTarget* target;
    {
        ScopedLock hold(globalSceneSyncLock());
        // With two instance deletions queued and one already run, the count is 1 and the mesh is
        // queued behind the second. At 0 the target is dropped and the mesh is deleted right here.
        if (attachCount_ == 0) target_ = nullptr;
        target = target_;
    }
    if (target) {
        if (void* payload = target->allocCommand(this, 4, &deleteSceneObject)) {
            std::memset(payload, 0, 4);
            return;
        }
    }
    delete this;
}

Skeleton* Skeleton::create(Scene* scene, int32_t boneCount) { return new Skeleton(scene, boneCount); }

// All four buffers share one block: with 30 bones, poses[2] starts at matrix 60. A negative bone
// count is taken as 0.
Skeleton::Skeleton(SceneSyncTarget* target, int32_t boneCount)
    : SceneSync(target), boneCount_(boneCount > 0 ? boneCount : 0)
{
    matrices_ = static_cast<float3x4*>(alignedNew(sizeof(float3x4) * size_t(kPoseBuffers) * size_t(boneCount_)));
    for (int32_t i = 0; i < kPoseBuffers; ++i) poses[i] = {matrices_ + size_t(i) * size_t(boneCount_), boneCount_, -1};
}

Skeleton::~Skeleton() { alignedDelete(matrices_); }

void Skeleton::release()
{
    auto drop = [](void* skeleton, void*, int32_t) {
        Ozra_render::releaseRenderResource(static_cast<Skeleton*>(skeleton));
    };
    if (target_) {
        if (void* payload = target_->allocCommand(this, 4, drop)) {
            std::memset(payload, 0, 4);
            return;
        }
    }
    Ozra_render::releaseRenderResource(this);
}

void Skeleton::uploadPose(const float3x4* bones)
{
    const size_t bytes = sizeof(float3x4) * size_t(boneCount_);
    // One buffer per render request: the ring of four never reaches a buffer still drawn.
    if (target_ && uploaded_ && uploadRequest_ == target_->renderRequests()) {
        // No new readIndex record is sent, since the one from the first upload already names this
        // buffer. With writeIndex_ at 0 the previous buffer is (0 + 3) % 4 = 3. uploaded_ keeps
        // the very first upload out of this branch when the request count is still 0.
        std::memcpy(poses[(writeIndex_ + kPoseBuffers - 1) % kPoseBuffers].bones, bones, bytes);
        return;
    }
    sendCopy(target_, &readIndex, writeIndex_);
    std::memcpy(poses[writeIndex_].bones, bones, bytes);
    writeIndex_ = (writeIndex_ + 1) % kPoseBuffers;
    uploaded_ = true;
    uploadRequest_ = target_ ? target_->renderRequests() : 0;
}

// The mesh's attach count is not raised here but in destroy(). Without a mesh the table still gets
// one slot.
MeshInstance::MeshInstance(Scene* scene, Mesh* m, bool global)
    : SceneSync(scene), world(float3x4::identity()), mesh(m), scene_(scene)
{
    materials = new MaterialTable(m ? m->subMeshCount : 0);
    CullEntry* entry = newCullEntry(scene->slotPool(), CullEntry::kMeshInstance, this);
    if (!entry) {
        delete materials;
        materials = nullptr;
        scene_ = nullptr;
        throwBadAlloc();  // the destructor does not run: ~SceneSync leaves the member table
    }
    membership = new ZoneMembership(entry, global);
}

// Expects destroy() to have run first: these detach calls pair with the attach calls made there,
// and without them the mesh's count would fall below zero.
MeshInstance::~MeshInstance()
{
    if (mesh) mesh->detach();
    for (Material* material : attachedMaterials_) material->detach();
    Ozra_render::releaseRenderResource(materials);
    Scene::dropMembership(scene_, membership);
}

// Once scene_ and the entry are cleared, applyInstanceTransform() stops before placing and
// setVisible() does nothing.
void MeshInstance::detachFromScene()
{
    SceneSync::detachFromScene();
    scene_ = nullptr;  // the entry went with the scene's pool
    if (membership) membership->entry = nullptr;
}

void MeshInstance::setTransform(const float3x4& worldMatrix, const float3& lod)
{
    sendCopy(target_, &lodPosition, lod);
    if (!target_) {
        world = worldMatrix;
        return;
    }
    if (void* payload = target_->allocCommand(this, int32_t(sizeof(float3x4)), &applyInstanceTransform))
        std::memcpy(payload, &worldMatrix, sizeof(float3x4));
}

// firstPlacement stays set through the early return, so the first call that really places the
// instance passes the box volume; later moves pass just the new sphere.
void MeshInstance::applyInstanceTransform(void* object, void* payload, int32_t)
{
    auto* self = static_cast<MeshInstance*>(object);
    std::memcpy(&self->world, payload, sizeof(float3x4));
    if (!self->scene_ || !self->mesh) return;
    const float3x4& w = self->world;
    float4 sphere;
    transformSphere(self->mesh->localSphere, sphere, w);
    if (self->firstPlacement) {
        self->firstPlacement = 0;
        ConvexVolume volume = self->worldVolume();
        self->scene_->visibility().place(self->membership, sphere, &volume);
    } else {
        self->scene_->visibility().place(self->membership, sphere, nullptr);
    }
}

void MeshInstance::setVisible(uint8_t on)
{
    if (membership && membership->entry) sendCopy(target_, &membership->entry->enabled, on);
}

// The game side sees the new material at once, which findSubMeshParam() relies on; the render side
// switches when the record runs. Records hold the slot's address, so materials->slots must not be
// resized while the instance lives.
void MeshInstance::setSubMeshId(int32_t subMesh, Material* material)
{
    if (subMesh < 0 || size_t(subMesh) >= materials->slots.size()) return;
    MaterialTable::Slot& slot = materials->slots[size_t(subMesh)];
    slot.gameMaterial = material;
    if (!target_) {
        applySubMeshMaterial(&slot, &material, int32_t(sizeof(material)));
        return;
    }
    if (void* payload = target_->allocCommand(&slot, int32_t(sizeof(material)), &applySubMeshMaterial))
        std::memcpy(payload, &material, sizeof(material));
}

// The first getValues call gives the count, the second fills the array. The returned index fits
// this material's list and no other.
int32_t MeshInstance::findSubMeshParam(int32_t subMesh, const char* name)
{
    if (subMesh < 0 || size_t(subMesh) >= materials->slots.size() || !name) return -1;
    Material* material = materials->slots[size_t(subMesh)].gameMaterial;
    if (!material || !material->renderMaterial) return -1;
    std::vector<Ozra_render::MaterialValueDesc> values(size_t(material->renderMaterial->getValues(nullptr)));
    if (!values.empty()) material->renderMaterial->getValues(values.data());
    for (size_t i = 0; i < values.size(); ++i)
        if (values[i].name && std::strcmp(values[i].name, name) == 0) return int32_t(i);
    return -1;
}

// Call it after setSubMeshId(), whose record clears the parameters. valueIndex is checked in
// applySubMeshParam(), where the slot's list is at hand.
void MeshInstance::setSubMeshParam(int32_t subMesh, int32_t valueIndex, const float4& value, int32_t type)
{
    if (subMesh < 0 || size_t(subMesh) >= materials->slots.size()) return;
    SubMeshParamPayload record{{value.x, value.y, value.z, value.w}, type, valueIndex};
    MaterialTable::Slot* slot = &materials->slots[size_t(subMesh)];
    if (!target_) {
        applySubMeshParam(slot, &record, int32_t(sizeof(record)));
        return;
    }
    if (void* payload = target_->allocCommand(slot, int32_t(sizeof(record)), &applySubMeshParam))
        std::memcpy(payload, &record, sizeof(record));
}

void MeshInstance::shareRenderId(MeshInstance* targetInstance)
{
    if (!target_ || !targetInstance) return;
    if (void* payload = target_->allocCommand(this, int32_t(sizeof(targetInstance)), &applyShareRenderId))
        std::memcpy(payload, &targetInstance, sizeof(targetInstance));
}

void MeshInstance::applyShareRenderId(void* object, void* payload, int32_t)
{
    auto* self = static_cast<MeshInstance*>(object);
    MeshInstance* other;
    std::memcpy(&other, payload, sizeof(other));
    // 0 means no id yet. If the scene hands out 7, both instances end with 7, and a later share
    // from this one reuses it.
    if (self->renderId == 0 && self->scene_) self->renderId = self->scene_->takeRenderId();
    other->renderId = self->renderId;
}

// The attaches come first because deleteDeferred may run the destructor at once. A material is
// attached once however many slots use it: slots A, B, A give one attach for A and one for B,
// matched by the destructor's detaches.
void MeshInstance::destroy()
{
    if (mesh) mesh->attach(target_);
    // Renders posted before this deletion still draw with the slots' materials.
    for (const MaterialTable::Slot& slot : materials->slots)
        if (slot.gameMaterial &&
            std::find(attachedMaterials_.begin(), attachedMaterials_.end(), slot.gameMaterial) == attachedMaterials_.end()) {
            slot.gameMaterial->attach(target_);
            attachedMaterials_.push_back(slot.gameMaterial);
        }
    deleteDeferred(this);
}

ConvexVolume MeshInstance::worldVolume() const
{
    return boxVolume(mesh ? mesh->localBounds : AABB{{0, 0, 0}, {0, 0, 0}}, world);
}

Ozra_render::PoseBuffer* MeshInstance::currentPose()
{
    if (!skeleton || skeleton->readIndex < 0) return nullptr;
    return &skeleton->poses[skeleton->readIndex];
}

void applySubMeshMaterial(void* object, void* payload, int32_t)
{
    auto* slot = static_cast<MaterialTable::Slot*>(object);
    std::memcpy(&slot->renderMaterial, payload, sizeof(slot->renderMaterial));
    // Values set earlier follow the previous material's list, so their indices need not fit the
    // new one.
    slot->parameters.clear();
}

// The first value set on a slot copies the material's whole value list, then overwrites one entry;
// the rest keep the material's settings. Later calls write into the same copy until
// applySubMeshMaterial() empties it.
void applySubMeshParam(void* object, void* payload, int32_t)
{
    auto* slot = static_cast<MaterialTable::Slot*>(object);
    SubMeshParamPayload record;
    std::memcpy(&record, payload, sizeof(record));
    // Without a material there is nothing to fill the block from.
    Ozra_render::IRenderMaterial* material = slot->renderMaterial ? slot->renderMaterial->renderMaterial : nullptr;
    if (slot->parameters.empty()) {
        if (!material) return;
        std::vector<Ozra_render::MaterialValueDesc> values(size_t(material->getValues(nullptr)));
        if (!values.empty()) material->getValues(values.data());
        slot->parameters.assign(std::move(values));
    }
    if (record.valueIndex < 0 || size_t(record.valueIndex) >= slot->parameters.size()) return;
    Ozra_render::MaterialValueDesc& v = slot->parameters[size_t(record.valueIndex)];
    std::memcpy(&v.vector, record.value, sizeof(v.vector));
    v.type = record.type;
}

}  // namespace Ozra::RenderScene
