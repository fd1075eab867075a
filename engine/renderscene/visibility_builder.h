// The game-side visibility of a scene built from a level map's volumes: zones, portal volumes
// (marked ones lead to the open outside) and occluders. Wherever a portal volume overlaps two
// zones, the faces of the overlap that lie on a zone's boundary become portals, one set each way.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/maths/convex_volume.h"
#include "engine/core/maths/maths.h"
#include "engine/renderscene/visibility_objects.h"

namespace Ozra::RenderScene {

class Scene;

// The portals one portal volume makes between two zones (zone b -1: the open outside).
struct PortalGroup {
    int32_t zoneA;
    int32_t zoneB;
    std::vector<Portal*> portals;  // owned
};

class VisibilityBuilder {
public:
    // A zone volume needs this many planes; fewer would cover everything near it.
    static constexpr uint32_t kMinZonePlanes = 4;

    // A null scene makes objects that nothing on the render side knows.
    explicit VisibilityBuilder(Scene* scene);
    ~VisibilityBuilder();
    VisibilityBuilder(const VisibilityBuilder&) = delete;
    VisibilityBuilder& operator=(const VisibilityBuilder&) = delete;

    // Id -1 creates, a live id replaces the geometry and answers the same id; any other id does
    // nothing and answers -1. The volumes are copied.
    int32_t setZone(const ConvexVolume& volume, int32_t id);
    int32_t setPortalVolume(const ConvexVolume& volume, int32_t id);
    int32_t setMarkedPortalVolume(const ConvexVolume& volume, int32_t id);
    int32_t addOrUpdateOccluder(const ConvexVolume& volume, int32_t id);
    // Each answers the number left; an id that names nothing is ignored.
    int32_t removeZone(int32_t id);
    int32_t removePortalVolume(int32_t id);
    int32_t removeOccluder(int32_t id);

    // While on, portals follow every change at once; switching on generates what changed meanwhile.
    void setAutoPortals(bool on);
    bool autoPortals() const;

    // Inspection: the game-side zone of an id, and the portal groups of a portal volume (null for a free id).
    Zone* zone(int32_t id) const;
    const std::vector<PortalGroup>* portalGroups(int32_t volumeId) const;
    Occluder* occluder(int32_t id) const;

private:
    struct State;
    int32_t setVolume(const ConvexVolume& volume, int32_t id, bool marked);

    std::unique_ptr<State> state_;
};

}  // namespace Ozra::RenderScene
