/*
 * Makes, locks and frees Direct3D 9 vertex and index buffers. create drops the old buffer, stores
 * size, usage and pool, and hands over to recreate, which builds the device buffer from those
 * stored fields alone. That split lets a dynamic buffer come back after a device reset with its
 * old size, though its contents must be written again. A null buffer pointer means there is no
 * device buffer, and lock, unlock and release all accept it.
 */
#include "engine/render/device/gpu_objects.h"

#include "engine/render/device/render_device.h"

using namespace plat::d3d;

namespace Ozra_render {

namespace {

IDirect3DDevice9* currentDevice()
{
    RenderDevice* device = renderDevice();
    return device ? device->device() : nullptr;
}

// Discard and no-overwrite mean nothing to a buffer that is not dynamic.
DWORD lockFlags(uint32_t usage, uint32_t flags)
{
    if (!(usage & D3DUSAGE_DYNAMIC)) flags &= ~(D3DLOCK_DISCARD | D3DLOCK_NOOVERWRITE);
    return flags;
}

// A buffer's byte size as the device takes it: 0 when the full product does not fit 32 bits.
UINT bufferBytes(uint32_t count, uint32_t elementBytes)
{
    // The product is taken in 64 bits because 268435457 elements of 16 bytes would wrap to 16 in
    // 32 bits; here the result is 0 and recreate makes nothing.
    const uint64_t bytes = uint64_t(count) * elementBytes;
    return bytes > UINT32_MAX ? 0 : UINT(bytes);
}

template <typename Buffer>
void* lockBuffer(Buffer* buffer, uint32_t usage, uint32_t flags)
{
    void* data = nullptr;
    if (!buffer || buffer->Lock(0, 0, &data, lockFlags(usage, flags)) != D3D_OK) return nullptr;
    return data;
}

}  // namespace

bool VertexBuffer::create(const VertexStreamPair* format, uint32_t count, bool dynamic)
{
    release();
    stride = vertexStreamSize(format);
    vertexCount = count;
    usage = D3DUSAGE_WRITEONLY | (dynamic ? D3DUSAGE_DYNAMIC : 0);
    // Managed buffers survive a device reset, while default-pool ones must be released before it
    // and made again.
    pool = dynamic ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED;
    return recreate();
}

bool VertexBuffer::recreate()
{
    IDirect3DDevice9* device = currentDevice();
    const UINT bytes = bufferBytes(vertexCount, stride);
    // An existing buffer counts as success and is left alone, so a changed size takes effect only
    // after release.
    if (buffer || !device || bytes == 0) return buffer != nullptr;
    if (device->CreateVertexBuffer(bytes, usage, 0, D3DPOOL(pool), &buffer, nullptr) != D3D_OK)
        buffer = nullptr;
    return buffer != nullptr;
}

void* VertexBuffer::lock(uint32_t flags) { return lockBuffer(buffer, usage, flags); }

void VertexBuffer::unlock()
{
    if (buffer) buffer->Unlock();
}

void VertexBuffer::release()
{
    if (buffer) buffer->Release();
    buffer = nullptr;
}

bool IndexBuffer::create(uint32_t count, uint32_t size, bool dynamic)
{
    release();
    indexCount = count;
    indexSize = size;
    usage = D3DUSAGE_WRITEONLY | (dynamic ? D3DUSAGE_DYNAMIC : 0);
    pool = dynamic ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED;
    return recreate();
}

bool IndexBuffer::recreate()
{
    IDirect3DDevice9* device = currentDevice();
    const UINT bytes = bufferBytes(indexCount, indexSize);
    if (buffer || !device || bytes == 0) return buffer != nullptr;
    D3DFORMAT format = indexSize == 4 ? D3DFMT_INDEX32 : D3DFMT_INDEX16;
    if (device->CreateIndexBuffer(bytes, usage, format, D3DPOOL(pool), &buffer, nullptr) != D3D_OK)
        buffer = nullptr;
    return buffer != nullptr;
}

void* IndexBuffer::lock(uint32_t flags) { return lockBuffer(buffer, usage, flags); }

void IndexBuffer::unlock()
{
    if (buffer) buffer->Unlock();
}

void IndexBuffer::release()
{
    if (buffer) buffer->Release();
    buffer = nullptr;
}

// Linked with the list lock held, so a reset cannot run between linking and
// making the device buffer.
DynamicVertexBuffer::DynamicVertexBuffer(const VertexStreamPair* format, uint32_t count)
    : UnmanagedResource(kListed | kLockHeld)
{
    // The result is not kept: a failed creation leaves buffer null, and recreateDeviceObjects can
    // try again later.
    create(format, count, true);
    unlockList();
}

DynamicIndexBuffer::DynamicIndexBuffer(uint32_t count, uint32_t size) : UnmanagedResource(kListed | kLockHeld)
{
    create(count, size, true);
    unlockList();
}

}  // namespace Ozra_render
