/*
 * Sorts objects into zones, the octree or a global table, and finds what a view sees by walking
 * zones through portals. cull starts in the zones around the eye, or outside them; visitZone and
 * visitOutside then call each other, and throughPortal narrows the region and its frustum at each
 * step. An object is listed once per key_, because its CullEntry stamp is compared with that key,
 * so advanceKey has to run before a new collection. Adding or reshaping a zone only lists the
 * objects nearby, while removeZone places members again itself.
 */
#include "engine/renderscene/scene_visibility.h"

#include <cmath>

namespace Ozra::RenderScene {

ZoneMembership::ZoneMembership(CullEntry* e, bool global) : entry(e)
{
    for (int i = 0; i < 6; ++i) zone[i] = slot[i] = -1;
    // A global record starts with its marker but no slot; the first place call enters it in the
    // global table.
    if (global) zone[0] = zone[1] = kAlwaysGlobal;
}

// Side planes are built from the polygon's edges, so its winding decides which way their normals
// point.
void regionFrustum(const CullView& view, const ViewRegion& region, PlaneSet& out)
{
    const auto n = int(region.polygon.size());
    out.count = n + 2;
    out.planes[0] = region.nearPlane;
    out.planes[1] = region.farPlane;
    const float3 eye = view.eye.xyz();
    const float3 nearNormal = region.nearPlane.xyz();
    for (int i = 0; i < n; ++i) {
        float3 pi = projected(view.inverseViewProjection, region.polygon[size_t(i)]);
        float3 pj = projected(view.inverseViewProjection, region.polygon[size_t((i + 1) % n)]);
        // For an orthographic view eye.w is 0, so pi drops out and d is the same direction at each
        // corner.
        float3 d = normalizeSafe(eye - pi * view.eye.w);
        float3 normal = normalizeSafe(cross(d, pi - pj));
        out.planes[2 + i] = {normal.x, normal.y, normal.z, -dot(normal, pi)};
        // The far corner, and where the ray from it towards the eye meets the near plane.
        float denominator = dot(nearNormal, d);
        // If pi lies 99 in front of the near plane and d points straight against its normal, u is
        // 99 / -1, and pi - d * u lies 99 towards the eye. A ray parallel to the plane gives 0,
        // which makes both corners equal.
        float u = denominator != 0.0f ? planeDot(region.nearPlane, pi) / denominator : 0.0f;
        if (2 * i + 1 < PlaneSet::kMaxCorners) {
            out.corners[2 * i] = pi;
            out.corners[2 * i + 1] = pi - d * u;
        }
    }
    out.clipPolygon();
}

namespace {

float4 transform4(const float4x4& m, const float3& p)
{
    const float* r = m.m;
    return {r[0] * p.x + r[1] * p.y + r[2] * p.z + r[3], r[4] * p.x + r[5] * p.y + r[6] * p.z + r[7],
            r[8] * p.x + r[9] * p.y + r[10] * p.z + r[11], r[12] * p.x + r[13] * p.y + r[14] * p.z + r[15]};
}

// The plane's value for a homogeneous point (a position with w 1, a direction with w 0).
float planeDotHomogeneous(const float4& plane, const float4& p)
{
    return plane.x * p.x + plane.y * p.y + plane.z * p.z + plane.w * p.w;
}

// With either marker, slot[0] is a slot of global_ and not of a zone's member table.
bool isGlobal(const ZoneMembership* m)
{
    return m->zone[0] == ZoneMembership::kManyZones || m->zone[0] == ZoneMembership::kAlwaysGlobal;
}

}  // namespace

void clipPolygonByLine(std::vector<float3>& polygon, const float3& line)
{
    std::vector<float3> out;
    out.reserve(polygon.size() + 1);
    const size_t n = polygon.size();
    for (size_t i = 0; i < n; ++i) {
        const float3& cur = polygon[i];
        const float3& prev = polygon[(i + n - 1) % n];
        const float h = dot(line, cur), g = dot(line, prev);
        if (h >= 0.0f) {
            if (g < 0.0f) {
                // h is not negative and g is, so the divisor cannot be 0. With h = 1 and g = -3, t
                // is 1/4 and the new point's value is 3/4 - 3/4 = 0, on the line.
                const float t = h / (h - g);
                out.push_back(cur * (1.0f - t) + prev * t);
            }
            out.push_back(cur);
        } else if (g >= 0.0f) {
            const float t = h / (h - g);
            out.push_back(cur * (1.0f - t) + prev * t);
        }
    }
    polygon.swap(out);
}

// Each pass replaces two neighbours, q1 and q2, by the point where the edges before and after them
// meet, taking the pair that adds the least area. The polygon only grows, so nothing visible is
// lost, and regionFrustum then needs at most 6 + 2 planes.
void reducePolygon(std::vector<float3>& v)
{
    while (v.size() > 6) {
        const size_t n = v.size();
        size_t best = n;
        float3 chosen{0.0f, 0.0f, 0.0f};
        float bestCost = 1e10f;
        for (size_t j = 1; j <= n; ++j) {
            const float3 q0 = v[(j - 1) % n], q1 = v[j % n], q2 = v[(j + 1) % n], q3 = v[(j + 2) % n];
            const float ex = q2.y - q3.y, ey = q3.x - q2.x;
            const float o = ex * (q0.x - q1.x) + ey * (q0.y - q1.y);
            const float m = ex * (q0.x - q3.x) + ey * (q0.y - q3.y);
            // All four points lie on one line, so dropping q2 leaves the shape as it is and the
            // search can stop.
            if (o * o < 1e-6f && m * m < 1e-6f) {
                best = j % n;
                chosen = q1;
                break;
            }
            if (o * o < 1e-6f) continue;
            // The position along q0 to q1 where the line through q2 and q3 is met. For (0,0),
            // (0,1), (1,2), (2,2), o is -1, m is -2 and t is 2, so the edges meet at (0,2).
            const float t = m / o;
            // A negative t meets behind q0; a very large one comes from nearly parallel edges,
            // whose corner would lie far off.
            if (t < 0.0f || t > 100.0f) continue;
            const float3 x = q0 + (q1 - q0) * t;
            // Twice the area of the added triangle q1, q2, x, positive for a clockwise polygon;
            // the points above give 1.
            const float cost = (x.y - q2.y) * (x.x - q1.x) - (x.x - q2.x) * (x.y - q1.y);
            if (cost < bestCost) {
                bestCost = cost;
                best = j % n;
                chosen = x;
            }
        }
        if (best == n) {
            // No pair qualifies (not a convex polygon): its bounding rectangle still contains it.
            float3 lo = v[0], hi = v[0];
            for (const float3& p : v) {
                lo = {std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), 1.0f};
                hi = {std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), 1.0f};
            }
            v = {{lo.x, lo.y, 1.0f}, {lo.x, hi.y, 1.0f}, {hi.x, hi.y, 1.0f}, {hi.x, lo.y, 1.0f}};
            return;
        }
        v[best] = chosen;
        // When best is the last index, its partner q2 is vertex 0, hence the modulo.
        v.erase(v.begin() + std::ptrdiff_t((best + 1) % n));
    }
}

bool clipRegion(const CullView& view, const ViewRegion& region, const PortalRecord& portal, ViewRegion& out)
{
    out.polygon = region.polygon;
    const size_t n = portal.vertices.size();
    for (size_t i = 0; i < n; ++i) {
        const float4 a = transform4(view.viewProjection, portal.vertices[(i + n - 1) % n]);
        const float4 b = transform4(view.viewProjection, portal.vertices[i]);
        // Undivided clip coordinates keep the right side of the line even when one end is behind
        // the eye. From (0,0) to (0,1), both with w 1, the line is {1, 0, 0} and keeps x >= 0, so
        // portal vertices have to run clockwise on the screen.
        const float la = a.w * b.y - b.w * a.y, lb = a.x * b.w - b.x * a.w;
        bool clip = true;
        float lc = 0.0f;
        if (b.w > 1e-6f)
            lc = -(la * b.x / b.w + lb * b.y / b.w);
        else if (a.w > 1e-6f)
            lc = -(la * a.x / a.w + lb * a.y / a.w);
        else
            clip = false;  // the edge lies behind the eye
        if (clip) clipPolygonByLine(out.polygon, {la, lb, lc});
        if (out.polygon.size() < 3) return false;
    }
    reducePolygon(out.polygon);
    // The portal becomes the near plane, so that objects between the eye and the portal are not
    // taken as seen through it.
    out.nearPlane = portal.plane;
    out.farPlane = region.farPlane;
    return true;
}

SceneVisibility::SceneVisibility(SlotPool* pool, const AABB& bounds) : pool_(pool), tree_(bounds) {}

SceneVisibility::~SceneVisibility()
{
    zones_.forEach([&](int32_t, ZoneRecord* z) {
        for (PortalRecord* p : z->portals) delete p;
        z->portals.clear();
        // Members go back to the tree alone.
        z->members.forEach([&](int32_t, ZoneMembership* m) {
            m->zone[0] = ZoneMembership::kEnd;
            // A member wholly inside its zone was kept out of the tree; one that crosses zones is
            // there already.
            if (!m->entry->node) tree_.insert(m->entry);
        });
        tree_.erase(z->entry);
        pool_->free(z->entry);
        delete z;
    });
    zones_.clear();
    VisibleLists outside;
    tree_.collectAll(advanceKey(), outside, CullEntry::kPortal);
    for (void* owner : outside.lists[2]) removePortal(static_cast<PortalRecord*>(owner));
}

uint32_t SceneVisibility::advanceKey()
{
    if (++key_ == 0) key_ = 1;
    return key_;
}

void SceneVisibility::treePlace(CullEntry* e)
{
    if (e->node)
        tree_.update(e);
    else
        tree_.insert(e);
}

// Stops at the first marker, so a record with kInsideFirst gives up its one slot. The zone list
// keeps its old ids, and the caller has to rewrite it.
void SceneVisibility::removeFromZones(ZoneMembership* m)
{
    for (int i = 0; i < 6 && m->zone[i] >= 0; ++i)
        if (ZoneRecord* z = zones_[m->zone[i]]) z->members.remove(m->slot[i]);
}

void SceneVisibility::place(ZoneMembership* m, const float4& sphere, const ConvexVolume* volume)
{
    m->entry->sphere = sphere;
    if (isGlobal(m)) {
        if (m->zone[0] == ZoneMembership::kAlwaysGlobal || !volume) {
            if (m->slot[0] < 0) m->slot[0] = global_.insert(m);
            // One that crossed many zones stays global, and in the tree where its new sphere is.
            if (m->zone[0] == ZoneMembership::kManyZones) treePlace(m->entry);
            return;
        }
        if (m->slot[0] >= 0) global_.remove(m->slot[0]);
        m->slot[0] = -1;
    } else {
        removeFromZones(m);
    }
    int32_t crossing[6];
    int count = 0;
    if (zonesEnabled_) {
        for (int32_t id = 0; id < zones_.capacity(); ++id) {
            ZoneRecord* z = zones_[id];
            if (!z || sphereVsSphere(z->entry->sphere, sphere) == 0) continue;
            float g = z->volume.sphereCoverage(sphere);
            // A sphere result of 0 means that it crosses the boundary; the volume, when given,
            // then decides more finely.
            if (g == 0.0f && volume) g = z->volume.overlap(*volume);
            if (g > 0.0f) {
                // The object is now reached through its zone alone, not by tree queries. Crossings
                // found earlier are only in the local array, so nothing has to be undone.
                tree_.erase(m->entry);
                m->zone[0] = id;
                m->slot[0] = z->members.insert(m);
                m->zone[1] = ZoneMembership::kInsideFirst;
                return;
            }
            if (g < 0.0f) continue;
            // A seventh zone does not fit. The object goes global for walks inside zones and stays
            // in the tree for walks outside, which do not read the global table.
            if (count == 6) {
                treePlace(m->entry);
                m->slot[0] = global_.insert(m);
                m->zone[0] = m->zone[1] = ZoneMembership::kManyZones;
                return;
            }
            crossing[count++] = id;
        }
    }
    // An object across a boundary may be seen from outside as well, so it is kept in the tree
    // besides each crossed zone.
    treePlace(m->entry);
    for (int k = 0; k < count; ++k) {
        m->zone[k] = crossing[k];
        m->slot[k] = zones_[crossing[k]]->members.insert(m);
    }
    // The marker is written only when it changes, so that a move within no zone leaves the record clean.
    if (count < 6 && m->zone[count] != ZoneMembership::kEnd) m->zone[count] = ZoneMembership::kEnd;
}

// A global marker survives removal, so a later place starts from the global branch again. The
// CullEntry is not freed here.
void SceneVisibility::remove(ZoneMembership* m)
{
    if (isGlobal(m)) {
        if (m->slot[0] >= 0) global_.remove(m->slot[0]);
        m->slot[0] = -1;
    } else {
        removeFromZones(m);
        m->zone[0] = ZoneMembership::kEnd;
    }
    tree_.erase(m->entry);
}

void SceneVisibility::collect(CullEntry* e, VisibleLists& lists, uint8_t viewBits)
{
    // Already listed under this key, perhaps for another view, so only the bits are merged. A
    // first hit overwrites bits left from an older key.
    if (e->stamp == key_) {
        e->viewBits |= viewBits;
        return;
    }
    e->stamp = key_;
    e->viewBits = viewBits;
    lists.lists[listOfKind(e->kind)].push_back(e->owner);
}

// setZonesEnabled only flips a flag. Members wholly inside a zone stay out of the tree, where a
// cull without zones would miss them, until they are placed again.
void SceneVisibility::collectForZonesToggle(VisibleLists& lists, int kindMask)
{
    tree_.collectAll(key_, lists, kindMask);
    zones_.forEach([&](int32_t, ZoneRecord* z) {
        z->members.forEach([&](int32_t, ZoneMembership* m) {
            CullEntry* e = m->entry;
            if (e->stamp == key_ || !(e->kind & kindMask)) return;
            e->stamp = key_;
            lists.lists[listOfKind(e->kind)].push_back(e->owner);
        });
    });
}

void SceneVisibility::collectNear(const float4& sphere, VisibleLists& lists)
{
    const int objects = CullEntry::kMeshInstance | CullEntry::kLight;
    // lists[3] is scratch space for the zone ids found below, so its former content is lost.
    lists.lists[3].clear();
    tree_.querySphere(key_, sphere, lists, objects | CullEntry::kZone);
    for (void* owner : lists.lists[3]) {
        ZoneRecord* z = zones_[int32_t(reinterpret_cast<intptr_t>(owner))];
        if (!z) continue;
        z->members.forEach([&](int32_t, ZoneMembership* m) {
            CullEntry* e = m->entry;
            if (e->stamp == key_ || !(e->kind & objects) || sphereVsSphere(e->sphere, sphere) == 0) return;
            e->stamp = key_;
            lists.lists[listOfKind(e->kind)].push_back(e->owner);
        });
    }
    lists.lists[3].clear();
}

int32_t SceneVisibility::addZone(const ConvexVolume& volume, VisibleLists* lists)
{
    // Taken first, so that a failed allocation returns -1 before anything has changed.
    CullEntry* entry = newCullEntry(*pool_, CullEntry::kZone, nullptr);
    if (!entry) return -1;
    auto* z = new ZoneRecord;
    z->volume = volume;
    z->bounds = {{0, 0, 0}, {0, 0, 0}};
    volume.bounds(z->bounds);
    const int32_t id = zones_.insert(z);
    z->entry = entry;
    entry->owner = reinterpret_cast<void*>(intptr_t(id));
    entry->sphere = volume.boundingSphere();
    tree_.insert(entry);
    if (zonesEnabled_ && lists) {
        advanceKey();
        // The new zone has no members yet; objects enter it when they are next placed.
        collectNear(entry->sphere, *lists);
    }
    return id;
}

void SceneVisibility::setZoneGeometry(int32_t id, const ConvexVolume& volume, VisibleLists* lists)
{
    ZoneRecord* z = zones_[id];
    if (!z) return;
    z->volume = volume;
    volume.bounds(z->bounds);
    z->entry->sphere = volume.boundingSphere();
    tree_.update(z->entry);
    if (!zonesEnabled_ || !lists) return;
    advanceKey();
    // Old members are listed first because they may now lie far from the new sphere. collectNear
    // works under the same key and skips them.
    z->members.forEach([&](int32_t, ZoneMembership* m) {
        CullEntry* e = m->entry;
        if (e->stamp == key_ || !(e->kind & (CullEntry::kMeshInstance | CullEntry::kLight))) return;
        e->stamp = key_;
        lists->lists[listOfKind(e->kind)].push_back(e->owner);
    });
    collectNear(z->entry->sphere, *lists);
}

void SceneVisibility::removeZone(int32_t id)
{
    ZoneRecord* z = zones_[id];
    if (!z) return;
    tree_.erase(z->entry);
    // This far sphere of radius 0 makes place skip the zone, which has to stay in zones_ until its
    // members have given up their slots.
    z->entry->sphere = {1e10f, 1e10f, 1e10f, 0.0f};
    // Placing a member changes the member tables: place from a copy of them.
    std::vector<ZoneMembership*> members;
    zones_.forEach([&](int32_t, ZoneRecord* other) {
        other->members.forEach([&](int32_t, ZoneMembership* m) { members.push_back(m); });
    });
    // A member of several zones comes up several times, which does no harm, since place leaves the
    // old slots first. Without a volume, the sphere alone decides.
    for (ZoneMembership* m : members) place(m, m->entry->sphere, nullptr);
    pool_->free(z->entry);
    zones_.remove(id);
    delete z;
}

// A zone holds the portals that lead out of it; one from the outside (-1) gets a tree entry
// instead. The target id is not checked, because the walks look it up at each step.
PortalRecord* SceneVisibility::addPortal(int32_t from, int32_t to, const float4& plane, const std::vector<float3>& vertices)
{
    ZoneRecord* source = from >= 0 ? zones_[from] : nullptr;
    if (from < -1 || (from >= 0 && !source)) return nullptr;
    CullEntry* entry = nullptr;
    if (!source && !(entry = newCullEntry(*pool_, CullEntry::kPortal, nullptr))) return nullptr;
    auto* p = new PortalRecord{plane, vertices, to, entry};
    if (source) {
        source->portals.push_back(p);
    } else {
        entry->owner = p;
        boundingSphere(entry->sphere, vertices.data(), int(vertices.size()));
        tree_.insert(entry);
    }
    return p;
}

void SceneVisibility::removePortal(PortalRecord* portal)
{
    if (!portal) return;
    // The entry tells where the portal is kept; without one the zones are searched, since the
    // record does not name its source.
    if (portal->entry) {
        tree_.erase(portal->entry);
        pool_->free(portal->entry);
    } else {
        zones_.forEach([&](int32_t, ZoneRecord* z) {
            auto& ps = z->portals;
            for (size_t i = 0; i < ps.size(); ++i) {
                if (ps[i] != portal) continue;
                ps.erase(ps.begin() + std::ptrdiff_t(i));
                return;
            }
        });
    }
    delete portal;
}

void SceneVisibility::listZones(std::vector<ZoneRecord*>& out) const
{
    zones_.forEach([&](int32_t, ZoneRecord* z) { out.push_back(z); });
}

void SceneVisibility::collectGlobal(const PlaneSet& frustum, const CullState& s)
{
    global_.forEach([&](int32_t, ZoneMembership* m) {
        CullEntry* e = m->entry;
        if (!e->enabled || !(e->kind & s.kindMask) || frustum.testSphere(e->sphere) == 0) return;
        collect(e, *s.lists, s.viewBits);
    });
}

bool SceneVisibility::throughPortal(const PortalRecord& p, const ViewRegion& region, const PlaneSet& frustum,
                                    const CullState& s, ViewRegion& next, PlaneSet& nextFrustum) const
{
    // A positive value means the eye is already on the side the portal leads to. For the plane {0,
    // 0, 1, -5}, an eye at z 0 gives -5 and goes on, while one at z 8 gives 3 and is refused.
    if (planeDotHomogeneous(p.plane, s.view->eye) > 0.0f) return false;
    if (frustum.testBox(p.plane, p.vertices.data(), int(p.vertices.size())) == 0) return false;
    if (!clipRegion(*s.view, region, p, next)) return false;
    regionFrustum(*s.view, next, nextFrustum);
    return true;
}

void SceneVisibility::visitZone(ZoneRecord* z, const ViewRegion& region, const PlaneSet& frustum, const CullState& s,
                                int depth)
{
    // Tested before visiting is raised, so that the count stays balanced on this return.
    if (depth > kMaxTraversalDepth) return;
    ++z->visiting;
    z->members.forEach([&](int32_t, ZoneMembership* m) {
        CullEntry* e = m->entry;
        if (!e->enabled || !(e->kind & s.kindMask)) return;
        if (e->stamp == key_) {
            // A member already listed needs a frustum test only while this view's bit is missing.
            if (s.viewBits && !(e->viewBits & s.viewBits) && frustum.testSphere(e->sphere) != 0) e->viewBits |= s.viewBits;
        } else if (frustum.testSphere(e->sphere) != 0) {
            e->stamp = key_;
            e->viewBits = s.viewBits;
            s.lists->lists[listOfKind(e->kind)].push_back(e->owner);
        }
    });
    for (size_t i = 0; i < z->portals.size(); ++i) {
        const PortalRecord& p = *z->portals[i];
        ZoneRecord* target = p.to >= 0 ? zones_[p.to] : nullptr;
        // A zone on the current path is not entered again, which stops loops between zones. Once
        // left, it may be entered through another portal that shows a different part.
        if (p.to >= 0 && (!target || target->visiting != 0)) continue;
        ViewRegion next;
        PlaneSet nextFrustum;
        if (!throughPortal(p, region, frustum, s, next, nextFrustum)) continue;
        if (target)
            visitZone(target, next, nextFrustum, s, depth + 1);
        else
            visitOutside(next, nextFrustum, s, depth + 1);
    }
    --z->visiting;
}

void SceneVisibility::visitOutside(const ViewRegion& region, const PlaneSet& frustum, const CullState& s, int depth)
{
    if (depth > kMaxTraversalDepth) return;
    std::vector<void*>& found = s.lists->lists[2];
    found.clear();
    tree_.queryWithOccluders(key_, *s.view, s.view->viewProjection, frustum, *s.lists, s.viewBits,
                             s.kindMask | CullEntry::kPortal);
    std::vector<void*> portals;
    // A zone reached below can lead back outside and reuse lists[2], so the portals are moved to a
    // local vector first.
    portals.swap(found);
    for (void* owner : portals) {
        const PortalRecord& p = *static_cast<PortalRecord*>(owner);
        ZoneRecord* target = zones_[p.to];
        if (!target) continue;
        ViewRegion next;
        PlaneSet nextFrustum;
        if (throughPortal(p, region, frustum, s, next, nextFrustum)) visitZone(target, next, nextFrustum, s, depth + 1);
    }
}

void SceneVisibility::cull(const CullView& view, const ViewRegion& region, VisibleLists& lists, uint8_t viewBits,
                           int kindMask)
{
    PlaneSet frustum;
    regionFrustum(view, region, frustum);
    const CullState s{&view, &lists, viewBits, kindMask};
    if (!zonesEnabled_) {
        tree_.queryWithOccluders(key_, view, view.viewProjection, frustum, lists, viewBits, kindMask);
        collectGlobal(frustum, s);
        return;
    }
    bool visited = false;
    // An orthographic view holds a direction in eye, not a point that could lie in a zone, so it
    // starts outside.
    if (!view.orthographic) {
        const float3 eye = view.eye.xyz();
        for (int32_t id = 0; id < zones_.capacity(); ++id) {
            ZoneRecord* z = zones_[id];
            if (!z) continue;
            const float4& bound = z->entry->sphere;
            const float3 d = eye - bound.xyz();
            // The cheap sphere test comes first. If zones overlap around the eye, each of them is
            // walked, and the stamps keep shared members from being listed twice.
            if (dot(d, d) >= bound.w * bound.w || !z->volume.containsPoint(eye)) continue;
            visitZone(z, region, frustum, s, 0);
            visited = true;
        }
    }
    // The global members are seen from inside zones only.
    if (visited)
        collectGlobal(frustum, s);
    else
        visitOutside(region, frustum, s, 0);
}

}  // namespace Ozra::RenderScene
