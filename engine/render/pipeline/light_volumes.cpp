// The light volumes: a spot's pyramid, the icosahedron round a point light's
// sphere and a cascade's box, and the clamp that keeps them in front of the
// camera's far plane.
#include <cmath>

#include "engine/render/pipeline/screen_quads.h"

namespace Ozra_render {

using Ozra::float3;

namespace {

void push(std::vector<float>& out, const float3& p)
{
    out.push_back(p.x);
    out.push_back(p.y);
    out.push_back(p.z);
}

void pushTriangle(std::vector<float>& out, const float3& a, const float3& b, const float3& c)
{
    push(out, a);
    push(out, b);
    push(out, c);
}

// The 20 faces of the unit icosahedron (points (0, +-1, +-phi) and their
// cyclic shifts), wound outwards; found once from the edges of length 2.
struct Icosahedron {
    float3 points[12];
    int faces[20][3];
    Icosahedron()
    {
        constexpr float phi = 1.618034f;
        int n = 0;
        for (float a : {-1.0f, 1.0f})
            for (float b : {-phi, phi}) {
                points[n++] = {0, a, b};
                points[n++] = {a, b, 0};
                points[n++] = {b, 0, a};
            }
        auto edge = [&](int i, int j) { return std::fabs(float3::length(points[i] - points[j]) - 2.0f) < 1e-3f; };
        int f = 0;
        for (int i = 0; i < 12; ++i)
            for (int j = i + 1; j < 12; ++j)
                for (int k = j + 1; k < 12; ++k) {
                    if (!edge(i, j) || !edge(j, k) || !edge(i, k)) continue;
                    const float3 normal = Ozra::cross(points[j] - points[i], points[k] - points[i]);
                    const bool outward = Ozra::dot(normal, points[i] + points[j] + points[k]) > 0;
                    faces[f][0] = i;
                    faces[f][1] = outward ? j : k;
                    faces[f][2] = outward ? k : j;
                    ++f;
                }
    }
};

}  // namespace

void LightVolume::addSpotPyramid(const Ozra::ViewFrustum& spot)
{
    float3 c[4];
    Ozra::frustumSliceBounds(spot, spot.farDistance, c);
    const float3& a = spot.position;
    pushTriangle(positions_, a, c[1], c[0]);
    pushTriangle(positions_, a, c[2], c[1]);
    pushTriangle(positions_, a, c[3], c[2]);
    pushTriangle(positions_, a, c[0], c[3]);
    pushTriangle(positions_, c[0], c[1], c[2]);
    pushTriangle(positions_, c[0], c[2], c[3]);
}

void LightVolume::addIcosahedron(const float3& centre, float radius)
{
    static const Icosahedron shape;
    for (const auto& face : shape.faces)
        for (int corner : face) push(positions_, centre + shape.points[corner] * radius);
}

void LightVolume::addBox(const float3& lo, const float3& hi, const Ozra::float3x4& transform)
{
    // Corner i has the maximum along x for bit 0, y for bit 1, z for bit 2.
    float3 corners[8];
    for (int i = 0; i < 8; ++i)
        Ozra::float3x4::transformPoint(transform, corners[i],
                                       {(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z});
    static constexpr int kTriangles[12][3] = {
        {2, 3, 1}, {2, 1, 0},  // z minimum
        {4, 5, 7}, {4, 7, 6},  // z maximum
        {0, 1, 5}, {0, 5, 4},  // y minimum
        {3, 2, 6}, {3, 6, 7},  // y maximum
        {1, 3, 7}, {1, 7, 5},  // x maximum
        {4, 6, 2}, {4, 2, 0},  // x minimum
    };
    for (const auto& t : kTriangles) pushTriangle(positions_, corners[t[0]], corners[t[1]], corners[t[2]]);
}

void LightVolume::clampToFarPlane(const Ozra::ViewFrustum& camera)
{
    // The far plane (its normal points into the frustum), 1 unit nearer the eye.
    const Ozra::float4 plane = camera.planes.planes[1];
    const float3 normal{plane.x, plane.y, plane.z};
    const float3 eye = camera.position;
    auto distance = [&](const float3& p) { return Ozra::dot(normal, p) + plane.w - 1.0f; };
    const float eyeDistance = distance(eye);
    auto beyond = [&](float d) { return (d < 0) != (eyeDistance < 0); };
    // Where the ray from the eye through p meets the plane.
    auto project = [&](const float3& p, float d) {
        const float t = eyeDistance / (eyeDistance - d);
        return eye + (p - eye) * t;
    };
    // Where the edge from p (distance dp) to q (distance dq) crosses it.
    auto cut = [](const float3& p, float dp, const float3& q, float dq) { return p + (q - p) * (dp / (dp - dq)); };

    const size_t triangles = positions_.size() / 9;
    for (size_t t = 0; t < triangles; ++t) {
        float3 v[3];
        float d[3];
        int beyondCount = 0;
        for (int k = 0; k < 3; ++k) {
            const float* p = &positions_[t * 9 + size_t(k) * 3];
            v[k] = {p[0], p[1], p[2]};
            d[k] = distance(v[k]);
            beyondCount += beyond(d[k]) ? 1 : 0;
        }
        if (beyondCount == 0) continue;
        auto store = [&](size_t slot, const float3& a, const float3& b, const float3& c) {
            const float3 corners[3] = {a, b, c};
            for (int k = 0; k < 3; ++k) {
                positions_[slot * 9 + size_t(k) * 3] = corners[k].x;
                positions_[slot * 9 + size_t(k) * 3 + 1] = corners[k].y;
                positions_[slot * 9 + size_t(k) * 3 + 2] = corners[k].z;
            }
        };
        if (beyondCount == 3) {
            store(t, project(v[0], d[0]), project(v[1], d[1]), project(v[2], d[2]));
            continue;
        }
        // Rotate (keeping the winding) so that v[0] is the one on its own side.
        const bool loneBeyond = beyondCount == 1;
        int lone = 0;
        for (int k = 0; k < 3; ++k)
            if (beyond(d[k]) == loneBeyond) lone = k;
        const float3 a = v[lone], b = v[(lone + 1) % 3], c = v[(lone + 2) % 3];
        const float da = d[lone], db = d[(lone + 1) % 3], dc = d[(lone + 2) % 3];
        const float3 ab = cut(a, da, b, db), ca = cut(c, dc, a, da);
        if (loneBeyond) {
            // b and c in front: the quad (ab, b, c, ca) stays, a goes onto the plane.
            store(t, ab, b, c);
            pushTriangle(positions_, ab, c, ca);
            pushTriangle(positions_, project(a, da), ab, ca);
        } else {
            // a in front: (a, ab, ca) stays, b and c go onto the plane.
            const float3 pb = project(b, db), pc = project(c, dc);
            store(t, a, ab, ca);
            pushTriangle(positions_, ab, pb, pc);
            pushTriangle(positions_, ab, pc, ca);
        }
    }
}

}  // namespace Ozra_render
