// Cameras, lights and particle buffers of a render scene.
#pragma once

#include <cstdint>

#include "engine/core/maths/aligned_alloc.h"
#include "engine/core/maths/geometry.h"
#include "engine/core/maths/maths.h"
#include "engine/render/queue/render_queue.h"
#include "engine/renderscene/scene_sync.h"
#include "engine/renderscene/scene_visibility.h"

namespace Ozra::RenderScene {

class Scene;

// A projection from a horizontal field of view in degrees.
void perspectiveFromHorizontalFov(float4x4& out, float horizontalFovDegrees, float nearZ, float farZ, float aspect);

// A camera the scene is rendered from. Game side only: render copies what the render thread needs.
class Camera : public SceneSync, public AlignedObject {
public:
    explicit Camera(Scene* scene);

    void setTransform(const float3x4& view, float horizontalFovDegrees);
    // Computes the projection and renders the scene into the queue.
    void render(Ozra_render::IRenderQueue* queue, float nearZ, float farZ, float aspect);
    void detachFromScene() override;

    float3x4 transform;    // world to camera
    float4x4 projection;   // made by render
    float horizontalFov = 90.0f;

private:
    Scene* scene_;
};

// A light; the render thread hands it to the queue with the shadow casters it sees.
class Light : public SceneSync, public AlignedObject {
public:
    ~Light() override;

    void setColor(const float4& color);
    void setPoints(const float3& position, const float3& direction);
    void setShadowParams(float nearDistance, float range, float innerCone, float outerCone, float factor,
                         int32_t shadowFlags, float secondFactor);
    void setVisible(uint8_t on);
    void detachFromScene() override;

    ZoneMembership* membership = nullptr;
    Ozra_render::LightDesc renderDesc{};  // written only by records
    Ozra_render::LightDesc gameDesc{};

private:
    friend class Scene;
    Light(Scene* scene, int32_t type, int32_t shadowFlags);
    void sendDesc();
    static void applyLightDesc(void* light, void* payload, int32_t length);

    Scene* scene_;
};

// The scene object through which a particle effect is drawn. It joins the scene's list
// when its creation record runs; delete it through a delete record (deleteDeferred).
class ParticleBuffer : public SceneSync {
public:
    explicit ParticleBuffer(Scene* scene);
    ~ParticleBuffer() override;

    void setBoundingSphere(const float4& sphere);
    float4 boundingSphere();
    virtual void fillVertices(const ViewFrustum& view, Ozra_render::IRenderQueue* queue) = 0;
    void detachFromScene() override;

    int32_t index = -1;  // position in the scene's list; guarded by the scene's particle lock

private:
    friend class Scene;
    Scene* scene_;
    float4 sphere_{0, 0, 0, 0};  // guarded by the scene's particle lock
};

}  // namespace Ozra::RenderScene
