// The game-side zones, portals and occluders of a scene. Each creation or change copies what
// the render thread needs into a command record; the record's callback updates the scene's
// SceneVisibility. Delete them through deleteDeferred so that the render side goes in order.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/maths/convex_volume.h"
#include "engine/core/maths/maths.h"
#include "engine/renderscene/scene_sync.h"
#include "engine/renderscene/scene_visibility.h"

namespace Ozra::RenderScene {

class Scene;

// A room of the scene's zone traversal.
class Zone : public SceneSync {
public:
    // A null scene makes a zone that nothing on the render side knows.
    Zone(Scene* scene, const ConvexVolume& volume);
    ~Zone() override;

    void setGeometry(const ConvexVolume& volume);
    void detachFromScene() override;

    // The render-side zone id: written by the creation record on the render thread, 0 until then.
    int32_t renderHandle() const { return renderHandle_; }

private:
    static void applyCreate(void* zone, void* payload, int32_t length);
    static void applyGeometry(void* zone, void* payload, int32_t length);
    void sendVolume(const ConvexVolume& volume, CommandCallback callback);

    Scene* scene_;
    int32_t renderHandle_ = 0;  // render thread
};

// One way through a doorway: from a zone (or the outside, null) into a zone (or the outside).
class Portal : public SceneSync {
public:
    // The most vertices one command record carries.
    static constexpr int32_t kMaxVertices =
        (CommandBufferLayout::kMaxPayload - int32_t(sizeof(float4) + 2 * sizeof(Zone*))) / int32_t(sizeof(float3));

    // plane: normal towards the zone the portal leads to; vertices counter-clockwise seen from that side.
    Portal(Scene* scene, Zone* from, Zone* to, const float4& plane, const std::vector<float3>& vertices);
    ~Portal() override;

    void detachFromScene() override;

    // The render-side record: written by the creation record on the render thread, null until then.
    PortalRecord* renderHandle() const { return renderHandle_; }

private:
    static void applyCreate(void* portal, void* payload, int32_t length);

    Scene* scene_;
    PortalRecord* renderHandle_ = nullptr;  // render thread
};

// A solid blocker whose shadow hides what lies behind it from the spatial tree's frustum queries.
class Occluder : public SceneSync {
public:
    Occluder(Scene* scene, const ConvexVolume& volume);
    ~Occluder() override;

    void setGeometry(const ConvexVolume& volume);
    void detachFromScene() override;

    // The render-side occluder id: written by the creation record on the render thread, 0 until then.
    int32_t renderHandle() const { return renderHandle_; }

private:
    static void applyCreate(void* occluder, void* payload, int32_t length);
    static void applyGeometry(void* occluder, void* payload, int32_t length);
    void sendVolume(const ConvexVolume& volume, CommandCallback callback);

    Scene* scene_;
    int32_t renderHandle_ = 0;  // render thread
};

// Render thread: places again every mesh instance and light of the lists (kinds 1 and 2), with
// its placement volume while zones are on.
void placeCollected(SceneVisibility& visibility, VisibleLists& lists);

}  // namespace Ozra::RenderScene
