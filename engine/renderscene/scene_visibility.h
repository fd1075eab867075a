// The render-thread half of a scene's visibility: places mesh instances and lights in the
// spatial tree or the global table and answers which of them a view sees.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/maths/convex_volume.h"
#include "engine/core/maths/geometry.h"
#include "engine/core/maths/maths.h"
#include "engine/renderscene/loose_octree.h"
#include "engine/renderscene/slot_pool.h"
#include "engine/renderscene/slot_tables.h"

namespace Ozra::RenderScene {

// Where a mesh instance or light is kept: up to six zone ids with its member slot in
// each, or the markers below, and its CullEntry.
struct ZoneMembership {
    static constexpr int32_t kEnd = -1;           // ends the zone list
    static constexpr int32_t kInsideFirst = -2;   // in position 1: wholly inside zone 0
    static constexpr int32_t kManyZones = -3;     // positions 0 and 1: global, crosses more than six zones
    static constexpr int32_t kAlwaysGlobal = -4;  // positions 0 and 1: global from creation

    int32_t zone[6];
    int32_t slot[6];
    CullEntry* entry;

    ZoneMembership(CullEntry* e, bool global);
};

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
    LooseOctree& tree() { return tree_; }
    // The next query key (0 is skipped so that new entries are never taken as collected).
    uint32_t advanceKey();
    uint32_t key() const { return key_; }

private:
    void collect(CullEntry* e, VisibleLists& lists, uint8_t viewBits);
    void treePlace(CullEntry* e);

    SlotPool* pool_;
    LooseOctree tree_;
    HandleTable<ZoneMembership> global_;
    uint32_t key_ = 0;
    bool zonesEnabled_ = false;
};

}  // namespace Ozra::RenderScene
