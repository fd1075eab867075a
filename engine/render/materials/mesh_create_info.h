// The description of a mesh's geometry that loaders and game code fill and the renderer builds
// a render mesh from. It points at arrays that its maker owns.
#pragma once

#include <cstdint>

#include "engine/core/maths/maths.h"

// One triangle list (one material): three indices per triangle.
struct MeshIndexList {
    uint32_t* indices = nullptr;
    uint32_t count = 0;
};

struct MeshCreateInfo {
    // Vertex format flags.
    static constexpr uint32_t kPackedPositions = 1u << 0;      // the renderer may pack the positions
    static constexpr uint32_t kNormalizedPositions = 1u << 1;  // positions in [-1, 1], restored by transform

    Ozra::float3x4 transform = Ozra::float3x4::identity();  // stored positions to model space
    Ozra::float3* positions = nullptr;
    Ozra::float3* normals = nullptr;
    Ozra::float3* tangents = nullptr;
    Ozra::float2* texCoords[4] = {};
    uint32_t* colors = nullptr;
    float* boneIndices = nullptr;  // influencesPerVertex per vertex; its presence makes a skinned mesh
    float* boneWeights = nullptr;
    int32_t influencesPerVertex = 4;
    uint32_t vertexCount = 0;
    MeshIndexList* indexLists = nullptr;
    uint32_t indexListCount = 0;
    uint32_t vertexFormatFlags = 0;
};
