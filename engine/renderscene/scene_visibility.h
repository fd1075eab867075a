// The render-thread half of a scene's visibility: places mesh instances and lights in zones,
// the spatial tree or the global table, and answers which of them a view sees by walking from
// the zone that holds the eye through the visible portals.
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

// A point through a view-projection matrix or its inverse, with the perspective divide.
inline float3 projected(const float4x4& m, const float3& p)
{
    float3 out;
    float4x4::projectPoint(m, out, p);
    return out;
}

// The frustum of a region: near, far, then one plane per polygon edge through the eye.
void regionFrustum(const CullView& view, const ViewRegion& region, PlaneSet& out);

// A portal's side: plane (normal towards the zone it leads to), polygon and target zone (-1: the outside).
struct PortalRecord {
    float4 plane;
    std::vector<float3> vertices;
    int32_t to = -1;
    CullEntry* entry = nullptr;  // only for a portal that leads in from the outside
};

struct alignas(16) ZoneRecord : public AlignedObject {
    CullEntry* entry = nullptr;  // kind 8, owner = the zone id
    AABB bounds;
    ConvexVolume volume;
    std::vector<PortalRecord*> portals;  // the portals that lead out of this zone
    HandleTable<ZoneMembership> members;
    int32_t visiting = 0;  // times the zone is on the current traversal path
};

// Clips a region by a portal's polygon as seen in the view; false when nothing is left.
bool clipRegion(const CullView& view, const ViewRegion& region, const PortalRecord& portal, ViewRegion& out);
// Clips a convex polygon of (x, y, 1) points by the line a·x + b·y + c ≥ 0.
void clipPolygonByLine(std::vector<float3>& polygon, const float3& line);
// Merges neighbours of a convex polygon until it has at most six vertices; the result contains the old one.
void reducePolygon(std::vector<float3>& polygon);

class SceneVisibility {
public:
    SceneVisibility(SlotPool* pool, const AABB& bounds);
    ~SceneVisibility();
    SceneVisibility(const SceneVisibility&) = delete;
    SceneVisibility& operator=(const SceneVisibility&) = delete;

    void place(ZoneMembership* m, const float4& sphere, const ConvexVolume* volume);
    void remove(ZoneMembership* m);
    void setZonesEnabled(bool on) { zonesEnabled_ = on; }
    // Zones and portals. Unknown zone ids are ignored (-1 or null answers).
    int32_t addZone(const ConvexVolume& volume, VisibleLists* lists);
    void setZoneGeometry(int32_t id, const ConvexVolume& volume, VisibleLists* lists);
    void removeZone(int32_t id);
    PortalRecord* addPortal(int32_t from, int32_t to, const float4& plane, const std::vector<float3>& vertices);
    void removePortal(PortalRecord* portal);
    void listZones(std::vector<ZoneRecord*>& out) const;
    ZoneRecord* zone(int32_t id) const { return zones_[id]; }
    bool zonesEnabled() const { return zonesEnabled_; }
    // Every tree entry and zone member of the kinds, once per key (the enabled flag is not looked at).
    void collectForZonesToggle(VisibleLists& lists, int kindMask);
    void cull(const CullView& view, const ViewRegion& region, VisibleLists& lists, uint8_t viewBits, int kindMask);
    LooseOctree& tree() { return tree_; }
    // The next query key (0 is skipped so that new entries are never taken as collected).
    uint32_t advanceKey();
    uint32_t key() const { return key_; }

private:
    // Traversal deeper than this stops, so that portal graphs cannot exhaust the stack.
    static constexpr int kMaxTraversalDepth = 64;

    struct CullState {
        const CullView* view;
        VisibleLists* lists;
        uint8_t viewBits;
        int kindMask;
    };

    void collect(CullEntry* e, VisibleLists& lists, uint8_t viewBits);
    void treePlace(CullEntry* e);
    void removeFromZones(ZoneMembership* m);
    void collectNear(const float4& sphere, VisibleLists& lists);
    void collectGlobal(const PlaneSet& frustum, const CullState& s);
    void visitZone(ZoneRecord* z, const ViewRegion& region, const PlaneSet& frustum, const CullState& s, int depth);
    void visitOutside(const ViewRegion& region, const PlaneSet& frustum, const CullState& s, int depth);
    // Steps through a portal: false when it is turned away, out of view or clipped away.
    bool throughPortal(const PortalRecord& p, const ViewRegion& region, const PlaneSet& frustum, const CullState& s,
                       ViewRegion& next, PlaneSet& nextFrustum) const;

    SlotPool* pool_;
    LooseOctree tree_;
    HandleTable<ZoneRecord> zones_;
    HandleTable<ZoneMembership> global_;
    uint32_t key_ = 0;
    bool zonesEnabled_ = false;
};

}  // namespace Ozra::RenderScene
