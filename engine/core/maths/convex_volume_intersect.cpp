// The intersection of two convex volumes, with the topology of the overlap rebuilt.
#include <algorithm>
#include <cmath>

#include "engine/core/maths/convex_volume.h"

namespace Ozra {

namespace {

// Per face of a volume: the vertices on it and the faces that share an edge with it.
struct Adjacency {
    std::vector<std::vector<uint32_t>> faceVertices;
    std::vector<std::vector<uint32_t>> neighbours;
    std::vector<ConvexVolume::Edge> edges;  // the edges whose indices name real vertices and planes
};

void addOnce(std::vector<uint32_t>& list, uint32_t value)
{
    if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

Adjacency buildAdjacency(const ConvexVolume& v)
{
    Adjacency adj;
    adj.faceVertices.resize(v.planes.size());
    adj.neighbours.resize(v.planes.size());
    for (const ConvexVolume::Edge& e : v.edges) {
        if (e.vertex0 >= v.vertices.size() || e.vertex1 >= v.vertices.size() || e.plane0 >= v.planes.size() ||
            e.plane1 >= v.planes.size())
            continue;
        adj.edges.push_back(e);
        for (uint32_t p : {e.plane0, e.plane1}) {
            addOnce(adj.faceVertices[p], e.vertex0);
            addOnce(adj.faceVertices[p], e.vertex1);
        }
        addOnce(adj.neighbours[e.plane1], e.plane0);
        addOnce(adj.neighbours[e.plane0], e.plane1);
    }
    return adj;
}

void addVertexUnique(ConvexVolume& r, const float3& x)
{
    for (const float3& v : r.vertices)
        if (lengthSquared(v - x) < 1e-6f) return;
    r.vertices.push_back(x);
}

// Where the edges of b cross the faces of a, inside the face's neighbouring planes.
void edgesThroughFaces(ConvexVolume& r, const ConvexVolume& a, const Adjacency& adjA, const ConvexVolume& b,
                       const Adjacency& adjB)
{
    for (std::size_t i = 0; i < a.planes.size(); ++i) {
        const float4& plane = a.planes[i];
        for (const ConvexVolume::Edge& e : adjB.edges) {
            float3 x0 = b.vertices[e.vertex0], x1 = b.vertices[e.vertex1];
            float den = dot(plane.xyz(), x0 - x1);
            if (std::fabs(den) < 1e-6f) continue;
            float t = planeDot(plane, x0) / den;
            if (t > 1.000001f || t < -1e-6f) continue;
            float3 x = x0 - (x0 - x1) * t;
            bool counts = true;
            for (uint32_t n : adjA.neighbours[i]) counts = counts && planeDot(a.planes[n], x) >= -1e-6f;
            if (!counts) continue;
            addVertexUnique(r, x);
            r.addPlaneUnique(plane);
            r.addPlaneUnique(b.planes[e.plane0]);
            r.addPlaneUnique(b.planes[e.plane1]);
        }
    }
}

// The corners of a that lie inside b; faces of a wholly inside b keep their plane.
void cornersInside(ConvexVolume& r, const ConvexVolume& a, const Adjacency& adjA, const ConvexVolume& b)
{
    for (std::size_t o = 0; o < a.planes.size(); ++o) {
        bool wholeFace = true;
        for (uint32_t vi : adjA.faceVertices[o]) {
            const float3& x = a.vertices[vi];
            bool outside = false;
            for (const float4& plane : b.planes) outside = outside || planeDot(plane, x) < -1e-6f;
            if (outside)
                wholeFace = false;
            else
                addVertexUnique(r, x);
        }
        if (wholeFace) r.addPlaneUnique(a.planes[o]);
    }
}

}  // namespace

ConvexVolume ConvexVolume::intersect(const ConvexVolume& other) const
{
    ConvexVolume r;
    auto closed = [](const ConvexVolume& v) { return v.vertices.size() >= 4 && v.planes.size() >= 4 && v.edges.size() >= 6; };
    if (!closed(*this) || !closed(other)) return r;
    Adjacency adjA = buildAdjacency(*this), adjB = buildAdjacency(other);

    edgesThroughFaces(r, *this, adjA, other, adjB);
    edgesThroughFaces(r, other, adjB, *this, adjA);
    cornersInside(r, *this, adjA, other);
    cornersInside(r, other, adjB, *this);
    if (r.vertices.empty() || r.planes.empty()) {
        r.clear();
        return r;
    }

    // Faces: the vertices on each plane; planes touching fewer than three are dropped.
    std::vector<std::vector<uint32_t>> faces;
    for (std::size_t i = 0; i < r.planes.size();) {
        std::vector<uint32_t> list;
        for (uint32_t k = 0; k < r.vertices.size(); ++k)
            if (std::fabs(planeDot(r.planes[i], r.vertices[k])) < 1e-4f) list.push_back(k);
        if (list.size() < 3) {
            r.planes.erase(r.planes.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        faces.push_back(std::move(list));
        ++i;
    }

    // Edges: for each pair of faces, the vertices they share; the first is joined to every other.
    for (uint32_t i = 0; i < r.planes.size(); ++i) {
        for (uint32_t j = i + 1; j < r.planes.size(); ++j) {
            bool haveFirst = false;
            uint32_t first = 0;
            for (uint32_t k : faces[i]) {
                if (!(std::fabs(planeDot(r.planes[j], r.vertices[k])) < 1e-4f)) continue;
                if (!haveFirst) {
                    first = k;
                    haveFirst = true;
                } else {
                    r.edges.push_back({first, k, i, j});
                }
            }
        }
    }
    return r;
}

}  // namespace Ozra
