/*
 * Builds each frame from one scene. The game thread takes the render gate, snapshots the camera
 * view and the recorded commands into a request, and posts it; the task replays those commands,
 * then culls and fills the queue with instances, lights with their shadow casters, and particles.
 * The gate is held from the posting call until the render ends, so one request is in flight at a
 * time. The visible lists are render-thread scratch, cleared before use, while the particle list
 * has its own lock.
 */
#include "engine/renderscene/scene.h"

#include <algorithm>
#include <cstring>

#include "engine/renderscene/visibility_objects.h"

namespace Ozra::RenderScene {

Scene::Scene(ResourceManager*, FramePoster poster) : SceneSyncTarget(poster)
{
    pool_ = new SlotPool;
    // The pool must exist first because the visibility is built on it. The bounds are a cube
    // centred on the origin, from -2000 to 2000 on each axis.
    visibility_ = new SceneVisibility(pool_, AABB{{-kBoundsHalf, -kBoundsHalf, -kBoundsHalf}, {kBoundsHalf, kBoundsHalf, kBoundsHalf}});
    screenCounter_ = StatCounterTable::instance().add("rs.objects_screen", 0);
    shadowCounter_ = StatCounterTable::instance().add("rs.objects_shadow", 0);
    if (screenCounter_) screenCounter_->value = 0;
    if (shadowCounter_) shadowCounter_->value = 0;
}

Scene::~Scene()
{
    // Waits for a render in flight to finish, since it still uses the visibility, the pool and the
    // counters deleted below.
    renderGate_.acquire();
    drain();
    // The visibility goes while its zones' members still have their entries (it hands them back
    // to the tree); then objects that outlive the scene are cut off from it and its pool.
    delete visibility_;
    visibility_ = nullptr;
    detachMembers();
    {
        ScopedLock hold(particleLock_);
        particles_.clear();
    }
    delete pool_;
    if (screenCounter_) StatCounterTable::instance().remove(screenCounter_);
    if (shadowCounter_) StatCounterTable::instance().remove(shadowCounter_);
    renderGate_.release();
}

MeshInstance* Scene::createMeshInstance(Mesh* mesh, bool global) { return new MeshInstance(this, mesh, global); }

Light* Scene::createLight(int32_t type, int32_t shadowFlags, int32_t) { return new Light(this, type, shadowFlags); }

void Scene::render_by_async(Ozra_render::IRenderQueue* queue, Camera* camera)
{
    // Blocks while the previous render is unfinished. The matching release is at the end of
    // render(), on whichever thread runs the task.
    renderGate_.acquire();
    RenderRequest& request = requests_[toggle_];
    request.queue = queue;
    setupViewFrustum(request.view, camera->transform, camera->projection, -1.0f);
    request.scene = this;
    request.buffer = takeCurrentBuffer();
    countRenderRequest();
    // A refused post runs the task right here, so the buffer is still replayed and freed and the
    // gate still released.
    if (!post(&renderRequestTask, &request, "RenderScene::render_by_async")) renderRequestTask(&request);
    toggle_ ^= 1;
}

void Scene::renderRequestTask(void* argument)
{
    auto* request = static_cast<RenderRequest*>(argument);
    request->queue->setCamera(request->view.view, request->view.projection, nullptr);
    // Replaying before the render lets this frame see the changes recorded up to the request.
    runCommandBuffer(request->buffer);
    freeBuffer(request->buffer);
    request->buffer = nullptr;
    // Must stay last: render() opens the gate, after which the game thread may go on to the next
    // request or destroy the scene.
    request->scene->render(request->queue, request->view);
}

void Scene::setZonesEnabled(uint8_t on)
{
    // Only records the change; the zones switch when the buffer is replayed. Without a payload the
    // call has no effect.
    if (void* payload = allocCommand(this, 1, &applyZonesEnabled)) std::memcpy(payload, &on, 1);
}

void Scene::applyZonesEnabled(void* object, void* payload, int32_t)
{
    auto* self = static_cast<Scene*>(object);
    uint8_t on = *static_cast<uint8_t*>(payload);
    if (on == self->zonesEnabled_) return;
    self->zonesEnabled_ = on;
    SceneVisibility& vis = *self->visibility_;
    vis.setZonesEnabled(on != 0);
    vis.advanceKey();
    VisibleLists& lists = self->visible_;
    lists.clear();
    vis.collectForZonesToggle(lists, CullEntry::kMeshInstance | CullEntry::kLight);
    placeCollected(vis, lists);
    lists.clear();
}

void Scene::dropMembership(Scene* scene, ZoneMembership* membership)
{
    // Unlinks the membership before its entry returns to the pool. With a null scene there is no
    // pool to return it to, so only the membership is deleted.
    if (!membership) return;
    if (scene) {
        scene->visibility_->remove(membership);
        scene->pool_->free(membership->entry);
    }
    delete membership;
}

uint8_t Scene::takeRenderId()
{
    // Ids run from 4 to 255: the first call gives 5, and the one after 255 gives 4, so 0 to 3 are
    // never handed out.
    if (++renderIdCounter_ == 256) renderIdCounter_ = 4;
    return uint8_t(renderIdCounter_ & 0xFF);
}

void Scene::collectVisible(VisibleLists& lists, const ViewFrustum& view, int32_t viewBits, int32_t kindMask)
{
    CullView cull;
    cull.orthographic = view.projection(3, 3) > 0.0f;
    cull.eye = cull.orthographic ? float4{-view.forward.x, -view.forward.y, -view.forward.z, 0.0f}
                                 : float4{view.position.x, view.position.y, view.position.z, 1.0f};
    float4x4::multiply(view.projection, cull.viewProjection, float4x4::fromAffine(view.view));
    cull.inverseViewProjection = cull.viewProjection;
    float4x4::inverse(cull.inverseViewProjection);

    ViewRegion region;
    region.nearPlane = view.planes.planes[0];
    if (!cull.orthographic) {
        const float3 n = region.nearPlane.xyz();
        // Moves the near plane to 0.1 behind the eye along its normal. With normal (0,0,1) and the
        // eye at z = 5, w becomes -4.9, leaving the eye 0.1 inside.
        region.nearPlane.w = -dot(n, cull.eye.xyz() - n * 0.1f);
    }
    region.farPlane = view.planes.planes[1];
    region.polygon = {{-1, -1, 1}, {-1, 1, 1}, {1, 1, 1}, {1, -1, 1}};
    visibility_->cull(cull, region, lists, uint8_t(viewBits), kindMask);
}

bool Scene::passesLod(const MeshInstance* instance, const float3& eye)
{
    float d2 = lengthSquared(instance->lodPosition - eye);
    // The range includes its minimum but not its maximum. With squares 100 and 400, distance 10
    // passes and 20 fails, so ranges that meet at a limit don't both draw.
    return !(d2 < instance->lodMinSquared) && d2 < instance->lodMaxSquared;
}

void Scene::submitInstance(Ozra_render::IRenderQueue* queue, MeshInstance* instance, int32_t light, uint32_t viewBits)
{
    const MaterialTable& table = *instance->materials;
    const int32_t count = instance->mesh ? std::min<int32_t>(instance->mesh->subMeshCount, int32_t(table.slots.size())) : 0;
    Ozra_render::PoseBuffer* pose = instance->currentPose();
    for (int32_t j = 0; j < count; ++j) {
        const MaterialTable::Slot& slot = table.slots[size_t(j)];
        if (!slot.renderMaterial) continue;
        const Ozra_render::MaterialOverrides overrides(slot.parameters.first(), slot.parameters.size());
        if (light == 0) {
            // The render id goes in the high byte above a low byte of 2: id 5 gives 1282.
            uint32_t flags = (uint32_t(instance->renderId) * 256u + 2u) & 0xFFFFu;
            queue->addMesh(instance->world, instance->mesh->renderMesh, j, slot.renderMaterial->renderMaterial, overrides,
                           instance->color, pose, flags);
        } else {
            queue->addShadowCaster(light, instance->world, instance->mesh->renderMesh, j, slot.renderMaterial->renderMaterial,
                                   overrides, float4{1, 1, 1, 1}, pose, 2u, viewBits);
        }
    }
}

void Scene::render(Ozra_render::IRenderQueue* queue, const ViewFrustum& view)
{
    VisibleLists& lists = visible_;
    lists.clear();
    visibility_->advanceKey();
    collectVisible(lists, view, 0, -1);

    int32_t onScreen = 0;
    for (void* owner : lists.instances()) {
        auto* instance = static_cast<MeshInstance*>(owner);
        if (!passesLod(instance, view.position)) continue;
        submitInstance(queue, instance, 0, 0);
        ++onScreen;
    }

    int32_t inShadow = 0;
    // A copy, because the same lists are refilled for each light's shadow views while this loop
    // runs.
    const std::vector<void*> lights = lists.lights();
    alignas(16) ViewFrustum shadowViews[6];
    for (void* owner : lights) {
        auto* light = static_cast<Light*>(owner);
        Ozra_render::LightDesc desc = light->renderDesc;
        if (!(desc.secondFactor > 0.0f)) desc.shadowFlags = 0;
        int32_t viewCount = 0;
        int32_t index = queue->addLight(desc, shadowViews, &viewCount);
        // Index 0 must not go further, as submitInstance takes light 0 to mean the screen pass.
        if (desc.shadowFlags == 0 || index == 0 || viewCount <= 0) continue;
        viewCount = std::min(viewCount, 6);
        visibility_->advanceKey();
        lists.instances().clear();
        // The light's views share one key and one list; view 2, for example, passes bit 4.
        for (int32_t v = 0; v < viewCount; ++v) collectVisible(lists, shadowViews[v], 1 << v, CullEntry::kMeshInstance);
        for (void* casterOwner : lists.instances()) {
            auto* instance = static_cast<MeshInstance*>(casterOwner);
            // Uses the main camera's position, not the light's, so a shadow comes from the same
            // detail level as the drawn object.
            if (!passesLod(instance, view.position)) continue;
            submitInstance(queue, instance, index, instance->membership->entry->viewBits);
            ++inShadow;
        }
    }

    {
        ScopedLock hold(particleLock_);
        for (ParticleBuffer* buffer : particles_)
            if (view.planes.testSphere(buffer->sphere_) != 0) buffer->fillVertices(view, queue);
    }

    if (screenCounter_) screenCounter_->value = onScreen;
    if (shadowCounter_) shadowCounter_->value = inShadow;
    renderGate_.release();
}

void Scene::addParticleBuffer(ParticleBuffer* buffer)
{
    ScopedLock hold(particleLock_);
    buffer->index = int32_t(particles_.size());
    particles_.push_back(buffer);
}

void Scene::removeParticleBuffer(ParticleBuffer* buffer)
{
    ScopedLock hold(particleLock_);
    // An index of -1 turns into a huge value and fails the range check, so removing a buffer twice
    // does nothing.
    auto at = size_t(buffer->index);
    if (at >= particles_.size() || particles_[at] != buffer) return;
    if (at + 1 != particles_.size()) {
        // The last buffer fills the gap and takes over its index: removing A from A, B, C leaves
        // C, B.
        particles_[at] = particles_.back();
        particles_[at]->index = int32_t(at);
    }
    particles_.pop_back();
    buffer->index = -1;
}

std::vector<ParticleBuffer*> Scene::particleBuffers()
{
    ScopedLock hold(particleLock_);
    return particles_;
}

}  // namespace Ozra::RenderScene
