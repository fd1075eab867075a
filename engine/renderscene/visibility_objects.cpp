/*
 * Carries zones, portals and occluders from the game side to the scene's SceneVisibility through
 * command records. A constructor or setGeometry records a heap copy of the volume, or for a portal
 * its packed vertices, plane and zone pointers. The matching apply callback later unpacks the
 * record, updates the render side and, on creation, stores the handle in the object. Destructors
 * give that handle back, so an object must outlive its own records. Callbacks and destructors do
 * nothing to the scene once detachFromScene has cleared scene_.
 */
#include "engine/renderscene/visibility_objects.h"

#include <cstring>

#include "engine/renderscene/camera.h"
#include "engine/renderscene/mesh.h"
#include "engine/renderscene/scene.h"

namespace Ozra::RenderScene {

namespace {

// Appends a record whose payload is a heap copy of the volume; the callback frees the copy.
void sendVolumeCopy(SceneSyncTarget* target, void* object, const ConvexVolume& volume, CommandCallback callback)
{
    if (!target) return;
    auto* copy = new ConvexVolume(volume);
    // Only the pointer travels in the record, so its size does not depend on how many planes the
    // volume has.
    void* payload = target->allocCommand(object, int32_t(sizeof(copy)), callback);
    // Without a record no callback will ever run, so the copy has to be freed here.
    if (!payload) {
        delete copy;
        return;
    }
    std::memcpy(payload, &copy, sizeof(copy));
}

ConvexVolume* volumeOf(void* payload)
{
    ConvexVolume* volume;
    // Copied out bytewise, as it was written, so the payload needs no pointer alignment.
    std::memcpy(&volume, payload, sizeof(volume));
    return volume;
}

}  // namespace

void placeCollected(SceneVisibility& visibility, VisibleLists& lists)
{
    const bool on = visibility.zonesEnabled();
    for (void* owner : lists.instances()) {
        auto* instance = static_cast<MeshInstance*>(owner);
        if (on) {
            // The world volume is worked out only while zones are on; otherwise the bounding
            // sphere alone places the instance.
            ConvexVolume volume = instance->worldVolume();
            visibility.place(instance->membership, instance->membership->entry->sphere, &volume);
        } else {
            visibility.place(instance->membership, instance->membership->entry->sphere, nullptr);
        }
    }
    for (void* owner : lists.lights()) {
        auto* light = static_cast<Light*>(owner);
        const Ozra_render::LightDesc& d = light->renderDesc;
        // Only type 1 lights get a cone volume; the others are placed by their sphere even while
        // zones are on.
        if (on && d.type == 1) {
            ConvexVolume volume = spotLightVolume({d.position, normalizeSafe(d.secondPoint), d.range, d.outerCone});
            visibility.place(light->membership, light->membership->entry->sphere, &volume);
        } else {
            visibility.place(light->membership, light->membership->entry->sphere, nullptr);
        }
    }
}

Zone::Zone(Scene* scene, const ConvexVolume& volume) : SceneSync(scene), scene_(scene)
{
    sendVolumeCopy(target_, this, volume, &applyCreate);
}

Zone::~Zone()
{
    if (scene_) scene_->visibility().removeZone(renderHandle_);
}

void Zone::setGeometry(const ConvexVolume& volume) { sendVolumeCopy(target_, this, volume, &applyGeometry); }

void Zone::detachFromScene()
{
    // The base class detaches first; the cleared scene_ then keeps later callbacks and the
    // destructor away from the scene.
    SceneSync::detachFromScene();
    scene_ = nullptr;
}

void Zone::applyCreate(void* object, void* payload, int32_t)
{
    auto* self = static_cast<Zone*>(object);
    ConvexVolume* volume = volumeOf(payload);
    if (self->scene_) {
        VisibleLists near;
        // The handle is stored before the collected objects are placed again, so the new zone
        // already exists when place runs.
        self->renderHandle_ = self->scene_->visibility().addZone(*volume, &near);
        placeCollected(self->scene_->visibility(), near);
    }
    // Freed outside the scene test, because a detached zone still owns the copy in its record.
    delete volume;
}

void Zone::applyGeometry(void* object, void* payload, int32_t)
{
    auto* self = static_cast<Zone*>(object);
    ConvexVolume* volume = volumeOf(payload);
    if (self->scene_) {
        VisibleLists near;
        // Keeps the zone's id, so portals made with it stay attached; only the objects reported in
        // near need a new place.
        self->scene_->visibility().setZoneGeometry(self->renderHandle_, *volume, &near);
        placeCollected(self->scene_->visibility(), near);
    }
    delete volume;
}

// Payload: the vertices (x, y, z each), the plane, then the from and to zone pointers.
Portal::Portal(Scene* scene, Zone* from, Zone* to, const float4& plane, const std::vector<float3>& vertices)
    : SceneSync(scene), scene_(scene)
{
    // Too many vertices would not fit one record, so nothing is sent and the render handle stays
    // null.
    if (!target_ || vertices.size() > size_t(kMaxVertices)) return;
    const size_t vertexBytes = vertices.size() * sizeof(float3);
    auto* payload = static_cast<uint8_t*>(
        target_->allocCommand(this, int32_t(vertexBytes + sizeof(plane) + sizeof(from) + sizeof(to)), &applyCreate));
    if (!payload) return;
    if (vertexBytes) std::memcpy(payload, vertices.data(), vertexBytes);
    std::memcpy(payload + vertexBytes, &plane, sizeof(plane));
    // The zone pointers are sent rather than their ids, since an id is only written when the
    // zone's own creation record runs. Both zones must therefore be recorded before the portal and
    // still be alive when this record runs.
    std::memcpy(payload + vertexBytes + sizeof(plane), &from, sizeof(from));
    std::memcpy(payload + vertexBytes + sizeof(plane) + sizeof(from), &to, sizeof(to));
}

Portal::~Portal()
{
    if (scene_) scene_->visibility().removePortal(renderHandle_);
}

void Portal::detachFromScene()
{
    SceneSync::detachFromScene();
    scene_ = nullptr;
}

void Portal::applyCreate(void* object, void* payload, int32_t length)
{
    auto* self = static_cast<Portal*>(object);
    if (!self->scene_) return;
    const auto* bytes = static_cast<const uint8_t*>(payload);
    const size_t tail = sizeof(float4) + 2 * sizeof(Zone*);
    if (length < int32_t(tail)) return;
    // The vertex count is not stored but follows from the length. With 12-byte vertices and a
    // 32-byte tail, a length of 80 gives (80 - 32) / 12 = 4.
    const size_t n = (size_t(length) - tail) / sizeof(float3);
    std::vector<float3> vertices(n);
    if (n) std::memcpy(vertices.data(), bytes, n * sizeof(float3));
    float4 plane;
    Zone* from;
    Zone* to;
    std::memcpy(&plane, bytes + n * sizeof(float3), sizeof(plane));
    std::memcpy(&from, bytes + n * sizeof(float3) + sizeof(plane), sizeof(from));
    std::memcpy(&to, bytes + n * sizeof(float3) + sizeof(plane) + sizeof(from), sizeof(to));
    // A zone whose render side could not be made has id -1: a portal of it would pass for the outside's.
    const int32_t fromId = from ? from->renderHandle() : -1;
    const int32_t toId = to ? to->renderHandle() : -1;
    if ((from && fromId < 0) || (to && toId < 0)) return;
    self->renderHandle_ = self->scene_->visibility().addPortal(fromId, toId, plane, vertices);
}

Occluder::Occluder(Scene* scene, const ConvexVolume& volume) : SceneSync(scene), scene_(scene)
{
    sendVolumeCopy(target_, this, volume, &applyCreate);
}

Occluder::~Occluder()
{
    if (scene_) scene_->visibility().tree().removeOccluder(renderHandle_);
}

void Occluder::setGeometry(const ConvexVolume& volume) { sendVolumeCopy(target_, this, volume, &applyGeometry); }

void Occluder::detachFromScene()
{
    SceneSync::detachFromScene();
    scene_ = nullptr;
}

void Occluder::applyCreate(void* object, void* payload, int32_t)
{
    auto* self = static_cast<Occluder*>(object);
    ConvexVolume* volume = volumeOf(payload);
    // Occluders live in the spatial tree, not among the zones, so no instances or lights are
    // placed again.
    if (self->scene_) self->renderHandle_ = self->scene_->visibility().tree().addOccluder(*volume);
    delete volume;
}

void Occluder::applyGeometry(void* object, void* payload, int32_t)
{
    auto* self = static_cast<Occluder*>(object);
    ConvexVolume* volume = volumeOf(payload);
    if (self->scene_) self->scene_->visibility().tree().setOccluder(self->renderHandle_, *volume);
    delete volume;
}

}  // namespace Ozra::RenderScene
