// Spheres and the camera frustum.
#include "engine/core/maths/geometry.h"

#include <cmath>

namespace Ozra {

// Classifies and grows spheres, fits spheres around point sets, and derives a camera's frustum
// from its matrices. Sphere tests compare squared distances and treat contact as intersection,
// while point containment is strict. boundingSphere relies on that pairing: its candidates are
// slightly enlarged so that the points defining them pass the strict test. setupViewFrustum must
// fill a frustum before frustumSliceBounds can scale its far extents to other distances.
int sphereVsSphere(const float4& a, const float4& b)
{
    float d2 = lengthSquared(a.xyz() - b.xyz());
    float sum = a.w + b.w;
    if (d2 > sum * sum) return 0;
    float diff = a.w - b.w;
    // The sign test matters because squaring loses it: a small a inside a large b would otherwise
    // count as containing b. Radii 5 and 2 at distance 2 give 4 < 9, so b is inside.
    if (diff > 0.0f && d2 < diff * diff) return 1;
    return 2;
}

void sphereMerge(float4& a, const float4& b)
{
    if (sphereVsSphere(a, b) == 1) return;
    // This cannot shrink a beyond rounding, since b reaching a's surface means distance + b.w >=
    // a.w. Radii 5 and 2 at distance 4 give 6.
    a.w = float3::length(a.xyz() - b.xyz()) + b.w;
}

void transformSphere(const float4& sphere, float4& out, const float3x4& m)
{
    float3 c;
    float3x4::transformPoint(m, c, sphere.xyz());
    // Only column 0 is measured, so the transform must scale all axes equally for the radius to
    // hold in every direction.
    float scale = std::sqrt(m.m[0] * m.m[0] + m.m[4] * m.m[4] + m.m[8] * m.m[8]);
    out = {c.x, c.y, c.z, sphere.w * scale};
}

bool sphereContainsPoints(const float4& sphere, const float3* points, int count)
{
    float r2 = sphere.w * sphere.w;
    // A point exactly on the surface fails, and the negated comparison also rejects NaN distances.
    for (int i = 0; i < count; ++i)
        if (!(r2 > lengthSquared(points[i] - sphere.xyz()))) return false;
    return true;
}

void keepSmallerSphere(float4& sphere, const float3* points, int count)
{
    if (count <= 0) {
        sphere = {0.0f, 0.0f, 0.0f, 0.0f};
        return;
    }
    // Incremental sphere: grows toward each point that lies outside it.
    float3 c = points[0];
    float r = 0.0f;
    for (int i = 1; i < count; ++i) {
        float3 off = points[i] - c;
        float d2 = lengthSquared(off);
        // d exceeds r here and so is above zero, which keeps the division below valid. The new
        // sphere spans from the old far side to the point: r = 1 and d = 5 move the centre by 2
        // and give radius 3.
        if (d2 > r * r) {
            float d = std::sqrt(d2);
            c = c + off * ((d - r) / (2.0f * d));
            r = (d + r) * 0.5f;
        }
    }
    sphere = {c.x, c.y, c.z, r};
    // Sphere around the middle of the points' bounding box.
    AABB box;
    AABB::fromPoints(box, points, count);
    float3 bc = (box.min + box.max) * 0.5f;
    float br2 = 0.0f;
    for (int i = 0; i < count; ++i) {
        float d2 = lengthSquared(points[i] - bc);
        if (d2 > br2) br2 = d2;
    }
    float br = std::sqrt(br2);
    // The box-centred sphere wins only when strictly smaller; on a tie the incremental one stays.
    if (br < r) sphere = {bc.x, bc.y, bc.z, br};
}

void boundingSphere(float4& sphere, const float3* points, int count)
{
    if (count <= 0) {
        sphere = {0.0f, 0.0f, 0.0f, 0.0f};
        return;
    }
    // A single point would yield only zero-radius or degenerate candidates, which the strict
    // containment test and the circumsphere functions reject.
    if (count == 1) {
        sphere = {points[0].x, points[0].y, points[0].z, 0.0f};
        return;
    }
    float4 best{0.0f, 0.0f, 0.0f, 1e10f};
    auto consider = [&](const float4& cand) {
        // The cheap radius comparison runs first, so the scan over the points is skipped for
        // candidates that could not win.
        if (cand.w < best.w && sphereContainsPoints(cand, points, count)) best = cand;
    };
    // Same visiting order as a loop over (i, j, k, l) that tries pair, triple and quadruple each time.
    for (int i = 0; i < count; ++i) {
        for (int j = 0; j < count; ++j) {
            float3 mid = (points[i] + points[j]) * 0.5f;
            // Two points 2 apart get radius 1.001 rather than 1, so both endpoints lie strictly
            // inside.
            consider({mid.x, mid.y, mid.z, 0.5f * 1.001f * float3::length(points[i] - points[j])});
            for (int k = 0; k < count; ++k) {
                float4 cand;
                if (triangleCircumsphere(cand, points[i], points[j], points[k])) consider(cand);
                // Visiting every index order matters: tetrahedronCircumsphere accepts one
                // orientation only, and swapping two corners supplies the other. Repeated indices
                // give flat shapes and are rejected.
                for (int l = 0; l < count; ++l)
                    if (tetrahedronCircumsphere(cand, points[i], points[j], points[k], points[l])) consider(cand);
            }
        }
    }
    sphere = best;
}

bool triangleCircumsphere(float4& out, const float3& a, const float3& b, const float3& c)
{
    float3 u = c - a, v = b - a;
    float d = dot(u, u), g = dot(v, v), h = dot(u, v);
    // l is twice the squared length of u × v, so it falls to zero for collinear or repeated
    // points. The limit is absolute and therefore depends on the units.
    float l = 2.0f * (d * g - h * h);
    if (l < 1e-6f) return false;
    // For a = (0, 0, 0), b = (2, 0, 0), c = (0, 2, 0), d = g = 4, h = 0 and l = 32, so both
    // weights are 0.5 and the centre is (1, 1, 0).
    float3 centre = a + v * ((d * g - d * h) / l) + u * ((d * g - h * g) / l);
    float r = float3::length(centre - a) * 1.001f;
    out = {centre.x, centre.y, centre.z, r};
    return true;
}

bool tetrahedronCircumsphere(float4& out, const float3& a, const float3& b, const float3& c, const float3& d)
{
    float3 ea = a - d, eb = b - d, ec = c - d;
    // den is twelve times the signed volume, so one comparison rejects both flat and mirrored
    // corner orders.
    float den = 2.0f * dot(ea, cross(eb, ec));
    if (den < 1e-6f) return false;
    float3 num = cross(eb, ec) * dot(ea, ea) + cross(ec, ea) * dot(eb, eb) + cross(ea, eb) * dot(ec, ec);
    float3 centre = d + num * (1.0f / den);
    out = {centre.x, centre.y, centre.z, float3::length(centre - d) * 1.001f};
    return true;
}

void setupViewFrustum(ViewFrustum& out, const float3x4& view, const float4x4& projection, float farOverride)
{
    out.view = view;
    out.projection = projection;
    float4 params;
    float4x4::perspectiveParams(projection, params);
    out.nearDistance = params.z;
    // The override does not reach the planes or corners below, which come from the projection
    // matrix itself.
    out.farDistance = farOverride > 0.0f ? farOverride : params.w;

    // Camera axes: the rows of the view's rotation; position -Rᵀ·t.
    float3 r0{view.m[0], view.m[1], view.m[2]}, r1{view.m[4], view.m[5], view.m[6]}, r2{view.m[8], view.m[9], view.m[10]};
    float3 t = view.translation();
    out.position = -(r0 * t.x + r1 * t.y + r2 * t.z);
    out.up = r1;
    out.left = -r0;
    out.forward = -r2;
    out.halfHeight = std::tan(params.x * 0.5f) * out.farDistance;
    out.halfWidth = out.halfHeight * params.y;

    float4x4 vp;
    float4x4::multiply(projection, vp, float4x4::fromAffine(view));
    auto row = [&](int i) { return float4{vp.m[i * 4], vp.m[i * 4 + 1], vp.m[i * 4 + 2], vp.m[i * 4 + 3]}; };
    auto add = [](const float4& a, const float4& b, float s) {
        return float4{a.x + s * b.x, a.y + s * b.y, a.z + s * b.z, a.w + s * b.w};
    };
    const float4 r3 = row(3);
    // Inside the clip volume -w <= x <= w, so row 3 plus or minus another row gives an
    // inward-facing plane in world space. The order is near, far, left, right, top, bottom.
    const float4 raw[6] = {add(r3, row(2), 1), add(r3, row(2), -1), add(r3, row(0), 1),
                           add(r3, row(0), -1), add(r3, row(1), -1), add(r3, row(1), 1)};
    PlaneSet& ps = out.planes;
    for (int i = 0; i < 6; ++i) {
        // Scaling d along with the normal turns plane values into true distances, which the sphere
        // tests compare with a radius.
        float inv = 1.0f / float3::length(raw[i].xyz());
        ps.planes[i] = {raw[i].x * inv, raw[i].y * inv, raw[i].z * inv, raw[i].w * inv};
    }
    ps.count = 6;

    // Corners: the clip-space cube carried back through the inverse view-projection.
    float4x4 inv = vp;
    float4x4::inverse(inv);
    // Bits 2, 1 and 0 of i choose the sides in x, y and z: i = 5 is right, bottom, far.
    for (int i = 0; i < 8; ++i) {
        float3 clip{(i & 4) ? 1.0f : -1.0f, (i & 2) ? 1.0f : -1.0f, (i & 1) ? 1.0f : -1.0f};
        float4x4::projectPoint(inv, ps.corners[i], clip);
    }
    // This comes last because it prepares the slots read by the 4-wide tests from the planes and
    // count set above.
    ps.clipPolygon();
}

void frustumSliceBounds(const ViewFrustum& f, float distance, float3 out[4])
{
    float3 c = f.position + f.forward * distance;
    // Extents grow linearly from the camera: a half height of 100 at far 200 is 25 at distance 50.
    // Corners run bottom right, bottom left, top left, top right.
    float h = f.halfHeight * distance / f.farDistance;
    float w = f.halfWidth * distance / f.farDistance;
    out[0] = c - f.up * h - f.left * w;
    out[1] = c - f.up * h + f.left * w;
    out[2] = c + f.up * h + f.left * w;
    out[3] = c + f.up * h - f.left * w;
}

}  // namespace Ozra
