/*
 * Game-side changes to cameras, lights and particle buffers, and the records that carry them to
 * the render side. A light holds two descriptions: changes go into gameDesc first and then by
 * record into renderDesc, and applyLightDesc also places the light again in the scene's
 * visibility. With no target that function runs at once in the caller. A particle buffer joins the
 * scene's list by a record, and its sphere is guarded by the scene's particle lock. Detaching
 * clears scene_, which later work tests before it uses the scene.
 */
#include "engine/renderscene/camera.h"

#include <cmath>
#include <cstring>

#include "engine/renderscene/scene.h"

namespace Ozra::RenderScene {

void perspectiveFromHorizontalFov(float4x4& out, float horizontalFovDegrees, float nearZ, float farZ, float aspect)
{
    // The aspect divides the tangent of the half angle, not the angle: 90 degrees at aspect 2
    // gives tan 45 = 1, then 0.5, so a vertical angle of about 53.1 degrees and not 45.
    float vertical = 2.0f * std::atan(std::tan(horizontalFovDegrees * 0.008726646259971648f) / aspect);
    float4x4::perspective(out, vertical, aspect, nearZ, farZ);
}

Camera::Camera(Scene* scene)
    : SceneSync(scene), transform(float3x4::identity()), projection(float4x4::identity()), scene_(scene)
{
}

void Camera::setTransform(const float3x4& view, float horizontalFovDegrees)
{
    transform = view;
    horizontalFov = horizontalFovDegrees;
}

void Camera::render(Ozra_render::IRenderQueue* queue, float nearZ, float farZ, float aspect)
{
    perspectiveFromHorizontalFov(projection, horizontalFov, nearZ, farZ, aspect);
    if (scene_) scene_->render_by_async(queue, this);
}

void Camera::detachFromScene()
{
    SceneSync::detachFromScene();
    scene_ = nullptr;
}

Light::Light(Scene* scene, int32_t type, int32_t shadowFlags) : SceneSync(scene), scene_(scene)
{
    CullEntry* entry = newCullEntry(scene->slotPool(), CullEntry::kLight, this);
    if (!entry) throwBadAlloc();
    membership = new ZoneMembership(entry, false);
    Ozra_render::LightDesc& d = renderDesc;
    d.type = type;
    d.shadowFlags = shadowFlags;
    d.position = {0, 0, 0};
    d.secondPoint = {0, 0, 1};
    d.range = 0.0f;
    d.firstFactor = d.secondFactor = 1.0f;
    d.directional = type == 0 ? 1 : 0;
    // Both copies start equal; a later sendDesc sends all of gameDesc and would otherwise
    // overwrite these defaults.
    gameDesc = renderDesc;
}

Light::~Light() { Scene::dropMembership(scene_, membership); }

void Light::detachFromScene()
{
    SceneSync::detachFromScene();
    scene_ = nullptr;
    // Makes later setVisible calls do nothing; the entry came from the scene's slot pool.
    if (membership) membership->entry = nullptr;
}

void Light::setColor(const float4& color)
{
    // Kept here as well, because sendDesc sends the whole description and would put the old colour
    // back.
    gameDesc.color = color;
    sendCopy(target_, &renderDesc.color, color);
}

void Light::setPoints(const float3& position, const float3& direction)
{
    gameDesc.position = position;
    gameDesc.secondPoint = direction;
    sendDesc();
}

void Light::setShadowParams(float nearDistance, float range, float innerCone, float outerCone, float factor,
                            int32_t shadowFlags, float secondFactor)
{
    gameDesc.nearDistance = nearDistance;
    gameDesc.range = range;
    gameDesc.innerCone = innerCone;
    gameDesc.outerCone = outerCone;
    gameDesc.firstFactor = factor;
    gameDesc.shadowFlags = shadowFlags;
    gameDesc.secondFactor = secondFactor;
    sendDesc();
}

void Light::setVisible(uint8_t on)
{
    if (membership && membership->entry) sendCopy(target_, &membership->entry->enabled, on);
}

void Light::sendDesc()
{
    if (!target_) {
        applyLightDesc(this, &gameDesc, int32_t(sizeof(gameDesc)));
        return;
    }
    // If no record can be had, the change stays in gameDesc and goes out with the next sendDesc.
    if (void* payload = target_->allocCommand(this, int32_t(sizeof(gameDesc)), &applyLightDesc))
        std::memcpy(payload, &gameDesc, sizeof(gameDesc));
}

void Light::applyLightDesc(void* object, void* payload, int32_t)
{
    auto* self = static_cast<Light*>(object);
    std::memcpy(&self->renderDesc, payload, sizeof(self->renderDesc));
    if (!self->scene_ || !self->membership) return;
    const Ozra_render::LightDesc& d = self->renderDesc;
    // Type 0 gets a radius of 100000 whatever its range; for type 1 the sphere is joined by a cone
    // volume.
    float4 sphere{d.position.x, d.position.y, d.position.z, d.type == 0 ? 100000.0f : d.range};
    if (d.type == 1) {
        SpotLightShape shape{d.position, normalizeSafe(d.secondPoint), d.range, d.outerCone};
        ConvexVolume volume = spotLightVolume(shape);
        self->scene_->visibility().place(self->membership, sphere, &volume);
    } else {
        self->scene_->visibility().place(self->membership, sphere, nullptr);
    }
}

ParticleBuffer::ParticleBuffer(Scene* scene) : SceneSync(scene), scene_(scene)
{
    // Listed by a record, so the render thread never sees a buffer still being constructed.
    if (!scene_) return;
    // scene_ is tested again when the record runs, as the buffer may have been detached since it
    // was sent.
    auto add = [](void* buffer, void*, int32_t) {
        auto* self = static_cast<ParticleBuffer*>(buffer);
        if (self->scene_) self->scene_->addParticleBuffer(self);
    };
    if (void* payload = scene_->allocCommand(this, 4, add)) std::memset(payload, 0, 4);
}

ParticleBuffer::~ParticleBuffer()
{
    if (scene_) scene_->removeParticleBuffer(this);
}

void ParticleBuffer::setBoundingSphere(const float4& sphere)
{
    if (!scene_) {
        sphere_ = sphere;
        return;
    }
    ScopedLock hold(scene_->particleLock());
    sphere_ = sphere;
}

float4 ParticleBuffer::boundingSphere()
{
    if (!scene_) return sphere_;
    ScopedLock hold(scene_->particleLock());
    return sphere_;
}

void ParticleBuffer::detachFromScene()
{
    SceneSync::detachFromScene();
    scene_ = nullptr;
}

}  // namespace Ozra::RenderScene
