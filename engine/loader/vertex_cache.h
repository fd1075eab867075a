// Triangle reordering for the post-transform vertex cache: a greedy simulation of a 32-entry
// cache with per-vertex scores, then vertices renumbered in order of first use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/render/materials/mesh_create_info.h"

// Score of a vertex with activeTriangles not yet emitted and its cache position (-1: not cached).
float vertexCacheScore(int32_t activeTriangles, int32_t cachePosition);

// Reorders the triangles of one list in place; a remainder after the last whole triangle keeps
// its place. False, and the list unchanged, when an index is not below vertexCount.
bool reorderForVertexCache(MeshIndexList& list, uint32_t vertexCount);

// Moves the element of old vertex v to position remap[v]; elementSize bytes per vertex.
void permuteVertexStream(void* stream, std::size_t elementSize, uint32_t vertexCount,
                         const std::vector<uint32_t>& remap);

// Reorders every index list, renumbers the vertices in order of first use (unused ones last)
// and permutes every present stream. A mesh whose lists name a vertex outside the vertex count
// is left unchanged (false).
bool optimizeMeshVertexCache(MeshCreateInfo& geometry);
