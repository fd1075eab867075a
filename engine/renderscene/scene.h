// A render scene: the command-buffer target, the objects game code places, the
// visibility structures and the render-thread draw that culls the scene and
// fills a frame's render queue.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/loop/stat_counter_table.h"
#include "engine/core/maths/geometry.h"
#include "engine/render/queue/render_queue.h"
#include "engine/render/render_system.h"
#include "engine/renderscene/camera.h"
#include "engine/renderscene/mesh.h"
#include "engine/renderscene/scene_sync.h"
#include "engine/renderscene/scene_visibility.h"
#include "engine/renderscene/slot_pool.h"

namespace Ozra::RenderScene {

class ResourceManager;
class Scene;

// One render of the scene on its way to the scene runner.
struct alignas(16) RenderRequest {
    Scene* scene = nullptr;
    Ozra_render::IRenderQueue* queue = nullptr;
    ViewFrustum view;
    uint8_t* buffer = nullptr;
};

class Scene : public SceneSyncTarget {
public:
    // Every scene of the system gets a null texture provider. The poster reaches the scene runner.
    explicit Scene(ResourceManager* provider, FramePoster poster = &Ozra::queueFrameTask);
    virtual ~Scene();

    MeshInstance* createMeshInstance(Mesh* mesh, bool global);
    Light* createLight(int32_t type, int32_t shadowFlags, int32_t unused);

    // Game thread: hands the camera's view, the queue and the scene's records to the render thread.
    void render_by_async(Ozra_render::IRenderQueue* queue, Camera* camera);
    void setZonesEnabled(uint8_t on);

    // Render thread.
    void render(Ozra_render::IRenderQueue* queue, const ViewFrustum& view);
    void collectVisible(VisibleLists& lists, const ViewFrustum& view, int32_t viewBits, int32_t kindMask);
    uint8_t takeRenderId();
    // Takes an object out of the scene's visibility, frees its entry (while the scene lives) and its membership.
    static void dropMembership(Scene* scene, ZoneMembership* membership);

    SceneVisibility& visibility() { return *visibility_; }
    SlotPool& slotPool() { return *pool_; }
    uint8_t zonesEnabled() const { return zonesEnabled_; }

    // The particle-buffer list (joined by records, left by the buffers' destructors) and the
    // buffers' spheres, which the game thread sets while the render thread reads them.
    CriticalSection& particleLock() { return particleLock_; }
    void addParticleBuffer(ParticleBuffer* buffer);
    void removeParticleBuffer(ParticleBuffer* buffer);
    std::vector<ParticleBuffer*> particleBuffers();

    // "rs.objects_screen" and "rs.objects_shadow" of the last render (0 when the table was full).
    int32_t objectsOnScreen() const { return screenCounter_ ? screenCounter_->value : 0; }
    int32_t objectsInShadow() const { return shadowCounter_ ? shadowCounter_->value : 0; }

    static constexpr float kBoundsHalf = 2000.0f;

private:
    static void renderRequestTask(void* request);
    static void applyZonesEnabled(void* scene, void* payload, int32_t length);
    void submitInstance(Ozra_render::IRenderQueue* queue, MeshInstance* instance, int32_t light, uint32_t viewBits);
    static bool passesLod(const MeshInstance* instance, const float3& eye);

    RenderRequest requests_[2];
    int32_t toggle_ = 0;                  // game thread
    int32_t renderIdCounter_ = 4;         // render thread
    CriticalSection particleLock_;
    std::vector<ParticleBuffer*> particles_;  // guarded by particleLock_
    VisibleLists visible_;                // render thread
    uint8_t zonesEnabled_ = 0;            // render thread
    SlotPool* pool_;
    SceneVisibility* visibility_;
    CountingSemaphore renderGate_{1};
    StatCounter* screenCounter_;
    StatCounter* shadowCounter_;
};

}  // namespace Ozra::RenderScene
