// Bounds and tangents of loader meshes.
#include <cmath>

#include "engine/core/maths/geometry.h"
#include "engine/loader/loader.h"

using Ozra::float3;

// Computes just the bounds whose valid flag is false, so a box or sphere that came with the mesh
// is kept. A mesh without positions passes a count of 0.
void LoaderMesh::updateBounds()
{
    const int count = geometry.positions ? int(geometry.vertexCount) : 0;
    if (!boxValid) {
        Ozra::AABB::fromTransformedPoints(box, geometry.positions, count, geometry.transform);
        boxValid = true;
    }
    if (!sphereValid) {
        Ozra::float4 local;
        Ozra::keepSmallerSphere(local, geometry.positions, count);
        Ozra::transformSphere(local, sphere, geometry.transform);
        sphereValid = true;
    }
}

// Returns false before any write when positions, the first UV set or the output array is missing.
// Normals are optional.
bool LoaderMesh::computeTangents(MeshCreateInfo& g)
{
    const float3* P = g.positions;
    const float3* N = g.normals;
    const Ozra::float2* U = g.texCoords[0];
    if (!P || !U || !g.tangents) return false;
    if (g.indexListCount && !g.indexLists) return false;
    const uint32_t vertices = g.vertexCount;

    // Triangles of opposite UV winding are summed apart, so at a mirrored seam their tangents do
    // not cancel out.
    struct Side {
        int positive = 0, negative = 0;
        float3 positiveSum = {0, 0, 0}, negativeSum = {0, 0, 0};
    };
    std::vector<Side> sides(vertices);

    for (uint32_t l = 0; l < g.indexListCount; ++l) {
        const MeshIndexList& list = g.indexLists[l];
        if (!list.indices) continue;
        for (uint32_t t = 0; t + 3 <= list.count; t += 3) {
            const uint32_t i[3] = {list.indices[t], list.indices[t + 1], list.indices[t + 2]};
            if (i[0] >= vertices || i[1] >= vertices || i[2] >= vertices) continue;
            const float3 e1 = P[i[1]] - P[i[0]], e2 = P[i[2]] - P[i[0]];
            const float du1 = U[i[1]].x - U[i[0]].x, dv1 = U[i[1]].y - U[i[0]].y;
            const float du2 = U[i[2]].x - U[i[0]].x, dv2 = U[i[2]].y - U[i[0]].y;
            const float det = du1 * dv2 - du2 * dv1;
            // det is twice the signed UV area, and the divisions below need it clear of zero.
            // Triangles with |det| under 1e-5 add nothing.
            if (det * det < 1e-10f) continue;
            const float3 tn = dv2 * e1 - dv1 * e2, bn = du1 * e2 - du2 * e1;
            const float3 T = {tn.x / det, tn.y / det, tn.z / det};
            const float3 B = {bn.x / det, bn.y / det, bn.z / det};
            const float3 C = Ozra::cross(T, B);
            // Without normals the face normal decides the side.
            const float3 face = Ozra::cross(e1, e2);
            for (uint32_t v : i) {
                Side& s = sides[v];
                if (Ozra::dot(C, N ? N[v] : face) > 0) {
                    s.positiveSum = s.positiveSum + T;
                    ++s.positive;
                } else {
                    s.negativeSum = s.negativeSum + T;
                    ++s.negative;
                }
            }
        }
    }

    for (uint32_t v = 0; v < vertices; ++v) {
        const Side& s = sides[v];
        if (s.positive == 0 && s.negative == 0) {
            g.tangents[v] = {0, 0, 0};
            continue;
        }
        const bool positive = s.negative < s.positive;  // a tie goes to the negative side
        float3 t = Ozra::normalizeSafe(positive ? s.positiveSum : s.negativeSum);
        // The sign of x stores the side: with t.x from -1 to 1, the positive side gives 0.01 to
        // 0.99 and the negative side -0.99 to -0.01. A vertex without usable triangles keeps x at
        // 0, which neither side produces.
        g.tangents[v] = {t.x * 0.49f + (positive ? 0.5f : -0.5f), t.y, t.z};
    }
    return true;
}
