// The engine's records around Direct3D shaders and buffers, as the device's
// setters receive them. Minimal records until shader programs and meshes are
// built: a shader object keeps its Direct3D shader in its second field, a
// buffer its Direct3D buffer in its third.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/d3d/d3d_device.h"

namespace Ozra_render {

struct CompiledShader {
    uint32_t flags = 0;
    void* shader = nullptr;  // IDirect3DVertexShader9 or IDirect3DPixelShader9
};

struct VertexBufferElement {
    uint32_t slot;
    uint32_t type;
    uint32_t offset;
};

struct VertexBuffer {
    uint32_t pool = 1;
    uint32_t usage = 0;
    plat::d3d::IDirect3DVertexBuffer9* buffer = nullptr;
    uint32_t vertexCount = 0;
    uint32_t stride = 0;
    std::vector<VertexBufferElement> elements;
};

struct IndexBuffer {
    uint32_t pool = 1;
    uint32_t usage = 0;
    plat::d3d::IDirect3DIndexBuffer9* buffer = nullptr;
    uint32_t indexCount = 0;
    uint32_t indexSize = 2;
};

}  // namespace Ozra_render
