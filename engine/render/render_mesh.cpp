/*
 * Answers size queries from the mesh's own stream and subset records, counting zero triangles for
 * a subset past the end, while fill reports failure and the read and draw functions do nothing.
 */
#include "engine/render/render_mesh.h"

namespace Ozra_render {

RenderMesh::~RenderMesh() = default;

void RenderMesh::getInfo(uint32_t* vertexCount, uint32_t* subsetCount, uint32_t* attributes)
{
    *vertexCount = streams[0].vertexCount;
    *subsetCount = uint32_t(subsets.size());
    *attributes = 0;
}

void RenderMesh::readAttribute(uint32_t, void*) {}

uint32_t RenderMesh::triangleCount(uint32_t subset) { return subset < subsets.size() ? subsets[subset].indexCount / 3 : 0; }

void RenderMesh::readIndices32(uint32_t, uint32_t*) {}
void RenderMesh::readIndices16(uint32_t, uint16_t*) {}

bool RenderMesh::fill(const MeshCreateInfo&) { return false; }
void RenderMesh::drawSubset(uint32_t) {}

}  // namespace Ozra_render
