// The render-thread half of a scene's visibility in its least form: objects are
// placed and removed, and a cull tests every enabled entry against the view's
// frustum, plus the always-global table. It stays as the reference that the
// spatial tree, zones and portals are checked against.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "engine/core/maths/convex_volume.h"
#include "engine/core/maths/geometry.h"
#include "engine/core/maths/maths.h"
#include "engine/renderscene/slot_pool.h"
#include "engine/renderscene/slot_tables.h"

namespace Ozra::RenderScene {

// Where a mesh instance or light is kept: up to six zone ids with its member slot in
// each, or the markers below, and its CullEntry.
struct ZoneMembership {
    static constexpr int16_t kEnd = -1;           // ends the zone list
    static constexpr int16_t kInsideFirst = -2;   // in position 1: wholly inside zone 0
    static constexpr int16_t kManyZones = -3;     // positions 0 and 1: global, crosses more than six zones
    static constexpr int16_t kAlwaysGlobal = -4;  // positions 0 and 1: global from creation

    int16_t zone[6];
    int16_t slot[6];
    CullEntry* entry;

    ZoneMembership(CullEntry* e, bool global);
};

// The owners a query found, one list per entry kind: mesh instances, lights, portals, zones.
struct VisibleLists {
    std::vector<void*> lists[4];
    void clear()
    {
        for (auto& l : lists) l.clear();
    }
    std::vector<void*>& instances() { return lists[0]; }
    std::vector<void*>& lights() { return lists[1]; }
};

// The list an entry kind (1, 2, 4, 8) goes to.
inline int listOfKind(uint8_t kind) { return kind / 2 - kind / 8; }

// A camera as the cull sees it.
struct alignas(16) CullView {
    float4 eye;  // position with w 1, or the negated view direction with w 0 (orthographic)
    float4x4 viewProjection;
    float4x4 inverseViewProjection;
    bool orthographic;
};

// The part of the screen a cull looks through, with its near and far planes.
struct ViewRegion {
    float4 nearPlane;
    float4 farPlane;
    std::vector<float3> polygon;  // (x, y, 1) in normalised device coordinates
};

// The frustum of a region: near, far, then one plane per polygon edge through the eye.
void regionFrustum(const CullView& view, const ViewRegion& region, PlaneSet& out);

class SceneVisibility {
public:
    SceneVisibility(SlotPool* pool, const AABB& bounds);
    ~SceneVisibility();
    SceneVisibility(const SceneVisibility&) = delete;
    SceneVisibility& operator=(const SceneVisibility&) = delete;

    void place(ZoneMembership* m, const float4& sphere, const ConvexVolume* volume);
    void remove(ZoneMembership* m);
    void setZonesEnabled(bool on) { zonesEnabled_ = on; }
    bool zonesEnabled() const { return zonesEnabled_; }
    // Every placed entry of the kinds, once per key (the enabled flag is not looked at).
    void collectForZonesToggle(VisibleLists& lists, int kindMask);
    void cull(const CullView& view, const ViewRegion& region, VisibleLists& lists, uint8_t viewBits, int kindMask);
    // The next query key (0 is skipped so that new entries are never taken as collected).
    uint32_t advanceKey();
    uint32_t key() const { return key_; }

private:
    void collect(CullEntry* e, VisibleLists& lists, uint8_t viewBits);
    void unplace(ZoneMembership* m);

    SlotPool* pool_;
    AABB bounds_;
    // Objects the tree will hold: the placed memberships and each one's position.
    std::vector<ZoneMembership*> placed_;
    std::unordered_map<ZoneMembership*, size_t> placedIndex_;
    HandleTable<ZoneMembership> global_;
    uint32_t key_ = 0;
    bool zonesEnabled_ = false;
};

}  // namespace Ozra::RenderScene
