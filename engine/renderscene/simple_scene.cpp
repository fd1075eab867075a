/*
 * Passes screen quads and debug lines to the current frame's render queue and keeps quads that
 * arrive while no queue is bound. simpleSceneFrameBegin switches to the other of two allocators
 * and binds it and the queue to the global scene; simpleSceneFrameEnd unbinds both. Drawing calls
 * may come from several threads, so they and the change of queue take drawLock(). The destructors
 * at the end release what stored models hold.
 */
#include "engine/renderscene/simple_scene.h"

#include <algorithm>

#include "engine/render/device/render_resource.h"

namespace Ozra {

SimpleScene::SimpleScene() { slots_.assign(kObjectSlots, nullptr); }

SimpleScene::~SimpleScene() = default;

SimpleScene& SimpleScene::global()
{
    static SimpleScene* scene = new SimpleScene;  // lives for the whole process
    return *scene;
}

CriticalSection& SimpleScene::drawLock()
{
    static CriticalSection* lock = new CriticalSection;  // lives for the whole process
    return *lock;
}

void SimpleScene::beginFrameGlobal(BlockAllocator* frameAllocator, Ozra_render::IRenderQueue* queue)
{
    SimpleScene& s = global();
    std::fill(s.slots_.begin(), s.slots_.end(), nullptr);
    s.slotCount_ = 0;
    s.overrides_.clear();
    s.cachedMaterials_.clear();
    s.allocator_ = frameAllocator;
    if (frameAllocator) frameAllocator->freeAll();

    // The lock starts here because the fields above belong to the game thread. Binding the queue
    // and emptying pending_ under one hold keeps new quads of other threads behind the waiting
    // ones.
    ScopedLock hold(drawLock());
    s.queue_ = queue;
    // Quads that came after the last frame end: into this frame's queue, or dropped without one.
    if (queue)
        for (const Ozra_render::Quad2D& q : s.pending_)
            queue->addQuad2D(q.corners, q.z, q.texCoords, q.colors, q.texture, q.secondTexture, q.flags);
    s.pending_.clear();
}

void SimpleScene::addQuad2D(const float2* corners, float z, const float4* texCoords, const float4* colors,
                            uintptr_t texture, uintptr_t secondTexture, uint32_t flags)
{
    ScopedLock hold(drawLock());
    if (queue_) {
        queue_->addQuad2D(corners, z, texCoords, colors, texture, secondTexture, flags);
        return;
    }
    // The frame's queue may be drawing already: keep the quad for the next one.
    Ozra_render::Quad2D q{};
    // corners must point to four entries. texCoords and colors may be null and then keep what q{}
    // gave them. The values are copied because the caller's arrays need not outlive the call.
    std::copy(corners, corners + 4, q.corners);
    q.z = z;
    if (texCoords) std::copy(texCoords, texCoords + 4, q.texCoords);
    if (colors) std::copy(colors, colors + 4, q.colors);
    q.texture = texture;
    q.secondTexture = secondTexture;
    q.flags = flags;
    pending_.push_back(q);
}

void SimpleScene::addQuads2D(const Ozra_render::Quad2D* quads, size_t count)
{
    if (count == 0) return;
    ScopedLock hold(drawLock());
    if (queue_) {
        for (size_t i = 0; i < count; ++i) {
            const Ozra_render::Quad2D& q = quads[i];
            queue_->addQuad2D(q.corners, q.z, q.texCoords, q.colors, q.texture, q.secondTexture, q.flags);
        }
        return;
    }
    pending_.insert(pending_.end(), quads, quads + count);
}

void SimpleScene::drawLine(const float3& a, const float3& b, const float4& colorA, const float4& colorB, uint32_t mode)
{
    // Lines may come from any thread, as quads do.
    ScopedLock hold(drawLock());
    if (queue_) queue_->addLine(a, b, colorA, colorB, mode);
}

size_t SimpleScene::pendingQuads()
{
    ScopedLock hold(drawLock());
    return pending_.size();
}

void renderSimpleScene()
{
    SimpleScene& s = SimpleScene::global();
    s.allocator_ = nullptr;
    ScopedLock hold(SimpleScene::drawLock());
    // From here on quads collect in pending_ and lines are dropped, until the next frame begin
    // binds a queue.
    s.queue_ = nullptr;
}

namespace {
// The two frame allocators the frame begin alternates.
BlockAllocator g_frameAllocators[2];
int g_frameAllocator = 0;
}  // namespace

void simpleSceneFrameBegin(Ozra_render::IRenderQueue* queue, int mode)
{
    // The index flips 1, 0, 1, so the allocator emptied below was last filled two frames ago and
    // the previous frame's blocks stay intact.
    g_frameAllocator ^= 1;
    SimpleScene::beginFrameGlobal(&g_frameAllocators[g_frameAllocator], queue);
    SimpleScene::global().set3D(mode != 1 ? 1 : 0);
}

void simpleSceneFrameEnd() { renderSimpleScene(); }

}  // namespace Ozra

SimpleSceneFrame::~SimpleSceneFrame()
{
    for (SimpleMaterial* m : materials) {
        // The render resource is released first, while the record that holds its pointer still
        // exists. nodes needs no loop: its blocks go with allocator.freeAll().
        Ozra_render::releaseRenderResource(m->renderMaterial);
        for (const auto& b : m->bindings) b.release();
        delete m;
    }
    for (SimpleMesh* m : meshes) {
        Ozra_render::releaseRenderResource(m->renderMesh);
        delete m;
    }
    for (const auto& b : textures) b.release();
    allocator.freeAll();
}

SimpleSceneHolder::~SimpleSceneHolder() { clear(); }

void SimpleSceneHolder::clear()
{
    Ozra::ScopedLock hold(lock);
    for (SimpleSceneFrame*& frame : frames) {
        delete frame;
        // With the pointer reset, clear() can run again, as it does from the destructor after an
        // explicit call.
        frame = nullptr;
    }
    entries.clear();
}
