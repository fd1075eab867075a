#include "engine/renderscene/scene_visibility.h"

namespace Ozra::RenderScene {

namespace {

float3 normalizeIfLong(const float3& v)
{
    float len = float3::length(v);
    return len > 1e-6f ? v * (1.0f / len) : v;
}

float3 unproject(const float4x4& inverse, const float3& p)
{
    float3 out;
    float4x4::projectPoint(inverse, out, p);
    return out;
}

}  // namespace

ZoneMembership::ZoneMembership(CullEntry* e, bool global) : entry(e)
{
    for (int i = 0; i < 6; ++i) zone[i] = slot[i] = -1;
    if (global) zone[0] = zone[1] = kAlwaysGlobal;
}

void regionFrustum(const CullView& view, const ViewRegion& region, PlaneSet& out)
{
    const auto n = int(region.polygon.size());
    out.count = n + 2;
    out.planes[0] = region.nearPlane;
    out.planes[1] = region.farPlane;
    const float3 eye = view.eye.xyz();
    const float3 nearNormal = region.nearPlane.xyz();
    for (int i = 0; i < n; ++i) {
        float3 pi = unproject(view.inverseViewProjection, region.polygon[size_t(i)]);
        float3 pj = unproject(view.inverseViewProjection, region.polygon[size_t((i + 1) % n)]);
        float3 d = normalizeIfLong(eye - pi * view.eye.w);
        float3 normal = normalizeIfLong(cross(d, pi - pj));
        out.planes[2 + i] = {normal.x, normal.y, normal.z, -dot(normal, pi)};
        // The far corner, and where the ray from it towards the eye meets the near plane.
        float denominator = dot(nearNormal, d);
        float u = denominator != 0.0f ? planeDot(region.nearPlane, pi) / denominator : 0.0f;
        if (2 * i + 1 < PlaneSet::kMaxCorners) {
            out.corners[2 * i] = pi;
            out.corners[2 * i + 1] = pi - d * u;
        }
    }
    out.clipPolygon();
}

SceneVisibility::SceneVisibility(SlotPool* pool, const AABB& bounds) : pool_(pool), tree_(bounds) {}

SceneVisibility::~SceneVisibility() = default;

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

void SceneVisibility::place(ZoneMembership* m, const float4& sphere, const ConvexVolume*)
{
    m->entry->sphere = sphere;
    if (m->zone[0] == ZoneMembership::kManyZones || m->zone[0] == ZoneMembership::kAlwaysGlobal) {
        if (m->slot[0] < 0) m->slot[0] = global_.insert(m);
        return;
    }
    m->zone[0] = ZoneMembership::kEnd;
    treePlace(m->entry);
}

void SceneVisibility::remove(ZoneMembership* m)
{
    if ((m->zone[0] == ZoneMembership::kManyZones || m->zone[0] == ZoneMembership::kAlwaysGlobal) && m->slot[0] >= 0) {
        global_.remove(m->slot[0]);
        m->slot[0] = -1;
    }
    tree_.erase(m->entry);
}

void SceneVisibility::collect(CullEntry* e, VisibleLists& lists, uint8_t viewBits)
{
    if (e->stamp == key_) {
        e->viewBits |= viewBits;
        return;
    }
    e->stamp = key_;
    e->viewBits = viewBits;
    lists.lists[listOfKind(e->kind)].push_back(e->owner);
}

void SceneVisibility::collectForZonesToggle(VisibleLists& lists, int kindMask)
{
    tree_.collectAll(key_, lists, kindMask);
}

void SceneVisibility::cull(const CullView& view, const ViewRegion& region, VisibleLists& lists, uint8_t viewBits,
                           int kindMask)
{
    PlaneSet frustum;
    regionFrustum(view, region, frustum);
    tree_.queryWithOccluders(key_, view, view.viewProjection, frustum, lists, viewBits, kindMask);
    // With zones on and no zone holding the eye, only the outside is visited: no global members.
    if (zonesEnabled_) return;
    global_.forEach([&](int32_t, ZoneMembership* m) {
        CullEntry* e = m->entry;
        if (!e->enabled || !(e->kind & kindMask) || frustum.testSphere(e->sphere) == 0) return;
        collect(e, lists, viewBits);
    });
}

}  // namespace Ozra::RenderScene
