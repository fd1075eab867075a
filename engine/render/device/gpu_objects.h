// The engine's records around Direct3D shaders and buffers, as the device's
// setters receive them: a shader object keeps its Direct3D shader in its
// second field, a buffer its Direct3D buffer in its third.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/render/device/render_resource.h"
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

struct VertexStreamPair;

// A Direct3D vertex buffer with its layout. A buffer the device could not
// make keeps a null pointer; locking it gives null.
struct VertexBuffer {
    VertexBuffer() = default;
    ~VertexBuffer() { release(); }
    VertexBuffer(const VertexBuffer&) = delete;
    VertexBuffer& operator=(const VertexBuffer&) = delete;

    // stride := the format's size; stride x count bytes, write-only, in the
    // managed pool (the default pool and dynamic usage when dynamic).
    bool create(const VertexStreamPair* format, uint32_t count, bool dynamic);
    // The address of the whole buffer; discard and no-overwrite only for a dynamic buffer.
    void* lock(uint32_t flags);
    void unlock();
    void release();
    // Makes the Direct3D buffer again with the stored size, usage and pool.
    bool recreate();

    uint32_t pool = 1;
    uint32_t usage = 0;
    plat::d3d::IDirect3DVertexBuffer9* buffer = nullptr;
    uint32_t vertexCount = 0;
    uint32_t stride = 0;
    std::vector<VertexBufferElement> elements;
};

struct IndexBuffer {
    IndexBuffer() = default;
    ~IndexBuffer() { release(); }
    IndexBuffer(const IndexBuffer&) = delete;
    IndexBuffer& operator=(const IndexBuffer&) = delete;

    // size is 2 or 4 bytes per index.
    bool create(uint32_t count, uint32_t size, bool dynamic);
    void* lock(uint32_t flags);
    void unlock();
    void release();
    bool recreate();

    uint32_t pool = 1;
    uint32_t usage = 0;
    plat::d3d::IDirect3DIndexBuffer9* buffer = nullptr;
    uint32_t indexCount = 0;
    uint32_t indexSize = 2;
};

// Dynamic buffers live in the default pool: a device reset releases and remakes them.
struct DynamicVertexBuffer : UnmanagedResource, VertexBuffer {
    DynamicVertexBuffer(const VertexStreamPair* format, uint32_t count);
    void releaseDeviceObjects() override { release(); }
    void recreateDeviceObjects() override { recreate(); }
};

struct DynamicIndexBuffer : UnmanagedResource, IndexBuffer {
    DynamicIndexBuffer(uint32_t count, uint32_t size);
    void releaseDeviceObjects() override { release(); }
    void recreateDeviceObjects() override { recreate(); }
};

}  // namespace Ozra_render
