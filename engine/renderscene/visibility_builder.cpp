/*
 * Keeps zones, portal volumes and occluders by id and derives portals from the places where zones
 * and portal volumes overlap. An ordinary volume yields portals between pairs of zones, a marked
 * one between a zone and the outside. Setting a zone or a volume flags the volumes concerned as
 * dirty; with auto portals on they are rebuilt at once, otherwise when setAutoPortals turns them
 * on. Scene objects that are dropped go through deleteDeferred, not a direct delete.
 */
#include "engine/renderscene/visibility_builder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/maths/geometry.h"
#include "engine/renderscene/scene.h"
#include "engine/renderscene/slot_tables.h"
#include "engineslowlevel/corelib/common/log.h"

namespace Ozra::RenderScene {

namespace {

// SlotArray copies and destroys these records when it grows, so the struct must not delete zone
// itself; removeZone and the builder's destructor hand it to deleteDeferred.
struct BuilderZone {
    ConvexVolume volume;
    float4 sphere;
    Zone* zone;  // owned
};

struct PortalVolume {
    ConvexVolume volume;
    float4 sphere;
    std::vector<PortalGroup> groups;
    bool dirty;   // changed, or a zone near it changed, since its portals were made
    bool marked;  // leads to the open outside
};

// A zone's part of a portal volume.
struct Piece {
    ConvexVolume volume;
    int32_t zone;
};

// There is no tolerance: facePortals finds a border face only if the intersection carries the
// zone's plane over with unchanged numbers.
bool samePlane(const float4& a, const float4& b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; }

void destroyGroup(PortalGroup& group)
{
    for (Portal* p : group.portals) deleteDeferred(p);
    group.portals.clear();
}

// The corners of region face `plane`, in the order its edges name them.
std::vector<float3> faceCorners(const ConvexVolume& region, uint32_t plane)
{
    std::vector<uint32_t> taken;
    std::vector<float3> corners;
    auto take = [&](uint32_t v) {
        if (v >= region.vertices.size() || std::find(taken.begin(), taken.end(), v) != taken.end()) return;
        taken.push_back(v);
        corners.push_back(region.vertices[v]);
    };
    for (const ConvexVolume::Edge& e : region.edges) {
        // An edge borders two planes, so the corners of a face are the ends of the edges that name
        // it. Neighbouring edges share a corner, which take() keeps once.
        if (e.plane0 != plane && e.plane1 != plane) continue;
        take(e.vertex0);
        take(e.vertex1);
    }
    return corners;
}

// Sorts the corners of a flat convex polygon around their mean, counter-clockwise seen from
// the side the normal points to.
void sortAround(std::vector<float3>& polygon, const float3& normal)
{
    float3 c{0.0f, 0.0f, 0.0f};
    for (const float3& p : polygon) c = c + p;
    c = c * (1.0f / float(polygon.size()));
    // Reads polygon[1], so the caller must pass at least two corners.
    const float3 u = normalizeSafe(polygon[1] - polygon[0]);
    const float3 n = normalizeSafe(cross(u, polygon[0] - c));
    const float3 w = normalizeSafe(cross(u, n));
    std::vector<std::pair<float, float3>> keyed;
    keyed.reserve(polygon.size());
    for (const float3& p : polygon) {
        const float3 d = normalizeSafe(p - c);
        // The angle runs from w towards u, which is counter-clockwise around n. For the square
        // (0,0), (1,0), (1,1), (0,1) at z = 0, u is +x, n is -z and w is +y; the angles are -135,
        // 135, 45 and -45 degrees, giving the order (0,0), (0,1), (1,1), (1,0).
        keyed.emplace_back(std::atan2(dot(d, u), dot(d, w)), p);
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < keyed.size(); ++i) polygon[i] = keyed[i].second;
    // n depends on which corners came first, so it may point against the wanted normal. In the
    // square above a normal of +z gives a dot product of -1, and the order is turned round.
    if (!(dot(normal, n) > -1e-6f)) std::reverse(polygon.begin(), polygon.end());
}

}  // namespace

struct VisibilityBuilder::State {
    Scene* scene;
    bool autoPortals = false;
    SlotArray<BuilderZone> zones;
    SlotArray<PortalVolume> volumes;
    HandleTable<Occluder> occluders;  // owned

    explicit State(Scene* s) : scene(s) {}

    // Marks dirty every portal volume near the sphere.
    void markNear(const float4& sphere)
    {
        // Comparing spheres is cheap and may mark a volume that does not really touch; that costs
        // only a needless rebuild.
        volumes.forEach([&](int32_t, PortalVolume& v) {
            if (sphereVsSphere(v.sphere, sphere) != 0) v.dirty = true;
        });
    }

    void regenerate()
    {
        volumes.forEach([&](int32_t id, PortalVolume& v) {
            if (v.dirty) generate(id);
        });
    }

    void generate(int32_t id);
    void facePortals(const ConvexVolume& region, const BuilderZone& z, Zone* from, Zone* to, std::vector<Portal*>& out);
    Portal* makePortal(Zone* from, Zone* to, const float4& plane, const std::vector<float3>& polygon);
};

Portal* VisibilityBuilder::State::makePortal(Zone* from, Zone* to, const float4& plane, const std::vector<float3>& polygon)
{
    // A polygon over the limit is dropped whole, not shortened, and facePortals leaves the null
    // out of its list.
    if (polygon.size() > size_t(Portal::kMaxVertices)) {
        logPrintf(programLog(),
                  "Visibility builder: a portal of %zu vertices does not fit a scene record (at most %d); it is dropped",
                  polygon.size(), Portal::kMaxVertices);
        return nullptr;
    }
    return new Portal(scene, from, to, plane, polygon);
}

// The faces of the region that lie on a boundary plane of zone z become portals out of z.
void VisibilityBuilder::State::facePortals(const ConvexVolume& region, const BuilderZone& z, Zone* from, Zone* to,
                                           std::vector<Portal*>& out)
{
    for (uint32_t i = 0; i < region.planeCount(); ++i) {
        const float4& face = region.planes[i];
        for (const float4& boundary : z.volume.planes) {
            // Faces that the region got from the portal volume or from the other zone are passed
            // over, unless they have the very same plane as z.
            if (!samePlane(face, boundary)) continue;
            // Zone planes face inwards: the negated plane faces the zone behind the portal.
            const float4 outward{-face.x, -face.y, -face.z, -face.w};
            std::vector<float3> polygon = faceCorners(region, i);
            // Fewer than two corners give no basis to sort them by.
            if (polygon.size() < 2) continue;
            sortAround(polygon, outward.xyz());
            if (Portal* p = makePortal(from, to, outward, polygon)) out.push_back(p);
            // Between two zones, generate calls this again with the roles swapped to get the way
            // back. The outside has no zone record to do that with, so its portal is made here.
            if (to) continue;
            // The way in from the outside.
            std::reverse(polygon.begin(), polygon.end());
            // A null source stands for the outside. The plane is the negative of the one used
            // above, so the corners are reversed to stay counter-clockwise around its normal.
            if (Portal* p = makePortal(nullptr, from, face, polygon)) out.push_back(p);
        }
    }
}

void VisibilityBuilder::State::generate(int32_t id)
{
    PortalVolume& v = volumes[id];
    // The old portals go first, so generating a volume again replaces its groups instead of adding
    // to them.
    for (PortalGroup& g : v.groups) destroyGroup(g);
    v.groups.clear();
    std::vector<Piece> pieces;
    zones.forEach([&](int32_t zoneId, BuilderZone& z) {
        // The sphere test spares distant zones the costlier intersection.
        if (sphereVsSphere(z.sphere, v.sphere) == 0) return;
        ConvexVolume piece = z.volume.intersect(v.volume);
        if (piece.planeCount() > 0) pieces.push_back({std::move(piece), zoneId});
    });
    if (v.marked) {
        for (const Piece& p : pieces) {
            BuilderZone& z = zones[p.zone];
            // The -1 stands for the outside. Zone ids start at 0, so removeZone can match such a
            // group only through its first zone.
            PortalGroup group{p.zone, -1, {}};
            facePortals(p.volume, z, z.zone, nullptr, group.portals);
            if (!group.portals.empty()) v.groups.push_back(std::move(group));
        }
    } else {
        for (size_t i = 0; i < pieces.size(); ++i) {
            // Starting at i + 1 visits each pair once: pieces 0, 1 and 2 give 0-1, 0-2 and 1-2.
            for (size_t j = i + 1; j < pieces.size(); ++j) {
                BuilderZone& z1 = zones[pieces[i].zone];
                BuilderZone& z2 = zones[pieces[j].zone];
                // The part of the volume inside both zones.
                const ConvexVolume region = pieces[i].volume.intersect(z2.volume);
                PortalGroup group{pieces[i].zone, pieces[j].zone, {}};
                // A portal lies where its source zone ends. If z1 spans x from 0 to 6 and z2 from
                // 4 to 10, the region spans 4 to 6: the portal from z2 to z1 lies at x = 4, the
                // one from z1 to z2 at x = 6.
                facePortals(region, z2, z2.zone, z1.zone, group.portals);
                facePortals(region, z1, z1.zone, z2.zone, group.portals);
                if (!group.portals.empty()) v.groups.push_back(std::move(group));
            }
        }
    }
    v.dirty = false;
}

VisibilityBuilder::VisibilityBuilder(Scene* scene) : state_(std::make_unique<State>(scene)) {}

VisibilityBuilder::~VisibilityBuilder()
{
    State& s = *state_;
    // The tables hold raw pointers, so clear() alone would lose the objects. Portals go before the
    // zones they were made with.
    s.volumes.forEach([](int32_t, PortalVolume& v) {
        for (PortalGroup& g : v.groups) destroyGroup(g);
    });
    s.volumes.clear();
    s.zones.forEach([](int32_t, BuilderZone& z) { deleteDeferred(z.zone); });
    s.zones.clear();
    // Occluders left in the table would keep culling on the render side.
    s.occluders.forEach([](int32_t, Occluder* o) { deleteDeferred(o); });
    s.occluders.clear();
}

namespace {

bool sameVertices(const ConvexVolume& a, const ConvexVolume& b)
{
    // This compares bits in order: the same corners in another order, or 0.0 against -0.0, count
    // as different. That costs only a new sphere.
    return a.vertices.size() == b.vertices.size() &&
           std::memcmp(a.vertices.data(), b.vertices.data(), a.vertices.size() * sizeof(float3)) == 0;
}

}  // namespace

int32_t VisibilityBuilder::setZone(const ConvexVolume& volume, int32_t id)
{
    State& s = *state_;
    // An id of -1 asks for a new zone; any other id must be in use, or nothing changes.
    if (id != -1 && !s.zones.isUsed(id)) return -1;
    if (volume.planeCount() < kMinZonePlanes) {
        logPrintf(programLog(), "Visibility builder: a zone volume of %u planes is refused (a zone needs at least %u)",
                  volume.planeCount(), kMinZonePlanes);
        // The caller keeps -1 for the zone, so a zone being replaced goes.
        if (id != -1) removeZone(id);
        return -1;
    }
    // A zone sent again with the same corners keeps its sphere: a map's rebuild re-sends every
    // zone, and the sphere is the costly part of taking one.
    const bool sameCorners = id != -1 && sameVertices(s.zones[id].volume, volume);
    const float4 sphere = sameCorners ? s.zones[id].sphere : volume.boundingSphere();
    if (id == -1) {
        id = s.zones.insert({volume, sphere, nullptr});
        s.zones[id].zone = new Zone(s.scene, volume);
    } else {
        BuilderZone& z = s.zones[id];
        // Volumes near the old place are marked here and those near the new place below: the first
        // may have portals to lose, the second portals to gain.
        s.markNear(z.sphere);
        z.volume = volume;
        z.sphere = sphere;
        z.zone->setGeometry(volume);
    }
    s.markNear(sphere);
    if (s.autoPortals) s.regenerate();
    return id;
}

int32_t VisibilityBuilder::removeZone(int32_t id)
{
    State& s = *state_;
    if (!s.zones.isUsed(id)) return s.zones.count();
    // Every volume is looked at: one moved away while auto portals were off still names the zone.
    s.volumes.forEach([&](int32_t, PortalVolume& v) {
        for (size_t g = 0; g < v.groups.size();) {
            if (v.groups[g].zoneA != id && v.groups[g].zoneB != id) {
                ++g;
                continue;
            }
            destroyGroup(v.groups[g]);
            // The last group fills the gap and g stays, so that group is checked next: removing B
            // from A, B, C leaves A, C with g still at C. The order of groups is not kept.
            v.groups[g] = std::move(v.groups.back());
            v.groups.pop_back();
        }
    });
    // The groups left depend only on their own zones and volume, so no volume has to be marked
    // dirty.
    deleteDeferred(s.zones[id].zone);
    s.zones.remove(id);
    return s.zones.count();
}

int32_t VisibilityBuilder::setVolume(const ConvexVolume& volume, int32_t id, bool marked)
{
    State& s = *state_;
    if (id == -1) {
        // marked is fixed when the volume is created; the update branch leaves it as it was.
        id = s.volumes.insert({volume, volume.boundingSphere(), {}, true, marked});
    } else {
        if (!s.volumes.isUsed(id)) return -1;
        PortalVolume& v = s.volumes[id];
        v.volume = volume;
        v.sphere = volume.boundingSphere();
        v.dirty = true;
    }
    // Only this volume changed, so only it is rebuilt. With auto portals off it keeps its old
    // portals and stays dirty.
    if (s.autoPortals) s.generate(id);
    return id;
}

int32_t VisibilityBuilder::setPortalVolume(const ConvexVolume& volume, int32_t id) { return setVolume(volume, id, false); }

int32_t VisibilityBuilder::setMarkedPortalVolume(const ConvexVolume& volume, int32_t id) { return setVolume(volume, id, true); }

int32_t VisibilityBuilder::removePortalVolume(int32_t id)
{
    State& s = *state_;
    if (!s.volumes.isUsed(id)) return s.volumes.count();
    for (PortalGroup& g : s.volumes[id].groups) destroyGroup(g);
    s.volumes.remove(id);
    return s.volumes.count();
}

int32_t VisibilityBuilder::addOrUpdateOccluder(const ConvexVolume& volume, int32_t id)
{
    State& s = *state_;
    if (id == -1) return s.occluders.insert(new Occluder(s.scene, volume));
    // The table gives null for a free or out-of-range id, so the lookup is also the check of the
    // id.
    Occluder* o = s.occluders[id];
    if (!o) return -1;
    o->setGeometry(volume);
    return id;
}

int32_t VisibilityBuilder::removeOccluder(int32_t id)
{
    State& s = *state_;
    if (Occluder* o = s.occluders[id]) {
        deleteDeferred(o);
        s.occluders.remove(id);
    }
    return s.occluders.count();
}

void VisibilityBuilder::setAutoPortals(bool on)
{
    State& s = *state_;
    if (on == s.autoPortals) return;
    s.autoPortals = on;
    if (s.scene) s.scene->setZonesEnabled(on ? 1 : 0);
    // Catches up on volumes that became dirty while this was off. Turning it off leaves the
    // existing portals in place.
    if (on) s.regenerate();
}

bool VisibilityBuilder::autoPortals() const { return state_->autoPortals; }

Zone* VisibilityBuilder::zone(int32_t id) const { return state_->zones.isUsed(id) ? state_->zones[id].zone : nullptr; }

const std::vector<PortalGroup>* VisibilityBuilder::portalGroups(int32_t volumeId) const
{
    // The pointer leads into the volume's record, which moves when an insertion grows the table,
    // so it must not be kept across adding or removing volumes.
    return state_->volumes.isUsed(volumeId) ? &state_->volumes[volumeId].groups : nullptr;
}

Occluder* VisibilityBuilder::occluder(int32_t id) const { return state_->occluders[id]; }

}  // namespace Ozra::RenderScene
