// The device-side copy of one mesh: vertices converted into the compact
// formats the shaders expect, split into one or two streams, an index buffer,
// subsets drawn with one material each, and the shader-variant words its
// vertex format implies.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/maths/maths.h"
#include "engine/render/device/gpu_objects.h"
#include "engine/render/materials/material.h"
#include "engine/render/materials/mesh_create_info.h"
#include "engine/render/device/render_resource.h"

namespace Ozra_render {

struct VertexDeclaration;

class IRenderMesh : public IRenderResource_Base {
public:
    // Always 0.
    virtual uint64_t reserved() { return 0; }
    // Bit n of attributes set when attribute slot n is stored in some stream.
    virtual void getInfo(uint32_t* vertexCount, uint32_t* subsetCount, uint32_t* attributes) = 0;
    // Reads one attribute of every vertex back (positions, normals and
    // tangents through the mesh transform); a missing attribute writes nothing.
    virtual void readAttribute(uint32_t slot, void* destination) = 0;
    virtual uint32_t triangleCount(uint32_t subset) = 0;
    virtual void readIndices32(uint32_t subset, uint32_t* destination) = 0;
    virtual void readIndices16(uint32_t subset, uint16_t* destination) = 0;
};

class RenderMesh : public IRenderMesh {
public:
    struct Subset {
        uint32_t firstIndex;
        uint32_t indexCount;
    };

    RenderMesh() = default;
    ~RenderMesh() override;
    RenderMesh(const RenderMesh&) = delete;
    RenderMesh& operator=(const RenderMesh&) = delete;

    void getInfo(uint32_t* vertexCount, uint32_t* subsetCount, uint32_t* attributes) override;
    void readAttribute(uint32_t slot, void* destination) override;
    uint32_t triangleCount(uint32_t subset) override;
    void readIndices32(uint32_t subset, uint32_t* destination) override;
    void readIndices16(uint32_t subset, uint16_t* destination) override;

    // Builds the buffers from the description once; false (with a message)
    // when the device cannot make a buffer or an index names no vertex.
    bool fill(const MeshCreateInfo& info);
    void drawSubset(uint32_t subset);

    IndexBuffer indexBuffer;
    std::vector<Subset> subsets;
    VertexBuffer streams[3];
    uint32_t streamCount = 0;
    MaterialPassFeatures passFeatures;
    VertexDeclaration* declaration = nullptr;
    Ozra::float3x4 transform = Ozra::float3x4::identity();
    float scale = 1.0f;
    float inverseScale = 1.0f;
    float reservedValues[2] = {};
};

}  // namespace Ozra_render
