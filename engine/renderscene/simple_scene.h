// The simple scene: the engine's per-frame drawing service outside the render scene. Bound at
// every frame begin to the frame's render queue and frame allocator, it passes screen quads and
// debug lines on to that queue; it also destroys the simple-scene models that loadables keep.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/maths/block_allocator.h"
#include "engine/core/maths/maths.h"
#include "engine/render/2d/debug_line_target.h"
#include "engine/render/2d/quad2d_target.h"
#include "engine/render/materials/render_mesh.h"
#include "engine/render/queue/render_queue.h"
#include "engine/renderscene/material_builder.h"
#include "engineslowlevel/corelib/common/lock.h"

namespace Ozra {

class SimpleScene : public Ozra_render::IQuad2DTarget, public Ozra_render::IDebugLineTarget {
public:
    static constexpr int32_t kObjectSlots = 1024;

    SimpleScene();
    ~SimpleScene();
    SimpleScene(const SimpleScene&) = delete;
    SimpleScene& operator=(const SimpleScene&) = delete;

    // The process-wide simple scene.
    static SimpleScene& global();
    // The simple-scene lock: serialises everything handed to the frame's queue from several
    // threads (2D quads, particle quads). Lives for the whole process.
    static CriticalSection& drawLock();

    // Binds the global scene to the frame's allocator (emptied here) and render queue; quads that
    // arrived since the last frame end go to this queue first.
    static void beginFrameGlobal(BlockAllocator* frameAllocator, Ozra_render::IRenderQueue* queue);
    // Hands a screen quad to the frame's render queue under the lock. Between a frame end and the
    // next frame begin the quad waits for the next frame's queue.
    void addQuad2D(const float2* corners, float z, const float4* texCoords, const float4* colors, uintptr_t texture,
                   uintptr_t secondTexture, uint32_t flags) override;
    // The same for several quads in their order, under one hold of the lock.
    void addQuads2D(const Ozra_render::Quad2D* quads, size_t count) override;
    // Hands a line to the frame's render queue under the lock; dropped between frames.
    void drawLine(const float3& a, const float3& b, const float4& colorA, const float4& colorB,
                  uint32_t mode) override;

    Ozra_render::IRenderQueue* renderQueue() const { return queue_; }
    BlockAllocator* frameAllocator() const { return allocator_; }
    uint8_t is3D() const { return threeD_; }
    void set3D(uint8_t on) { threeD_ = on; }
    // Quads waiting for the next frame's queue.
    size_t pendingQuads();

private:
    friend void renderSimpleScene();

    std::vector<void*> slots_;                                 // game thread
    int32_t slotCount_ = 0;                                    // game thread
    std::vector<std::pair<std::string, std::string>> overrides_;  // game thread
    std::vector<std::vector<uint8_t>> cachedMaterials_;        // game thread
    Ozra_render::IRenderQueue* queue_ = nullptr;               // guarded by drawLock()
    BlockAllocator* allocator_ = nullptr;                      // game thread
    uint8_t threeD_ = 0;                                       // game thread
    std::vector<Ozra_render::Quad2D> pending_;                 // guarded by drawLock()
};

// Frame end: the frame's quads and lines are in its queue; the scene lets go of the frame.
void renderSimpleScene();

// The render system's frame begin and end for the simple scene: the first swaps the two frame
// allocators and begins the frame on the queue (3D flag from mode), the second ends it.
void simpleSceneFrameBegin(Ozra_render::IRenderQueue* queue, int mode);
void simpleSceneFrameEnd();

}  // namespace Ozra

// One simple-scene model kept by a loadable: its allocator, nodes, materials, meshes and names.
struct SimpleSceneFrame {
    struct SimpleMaterial {
        Ozra_render::IRenderMaterial* renderMaterial = nullptr;
        std::vector<Ozra::RenderScene::TextureBinding> bindings;
        std::vector<float> values;
        std::vector<int32_t> valueTypes;
        std::vector<std::string> valueNames;
    };
    struct SimpleMesh {
        Ozra_render::IRenderMesh* renderMesh = nullptr;
        std::vector<uint8_t> vertices;
        std::vector<uint32_t> indices;
    };

    SimpleSceneFrame() = default;
    ~SimpleSceneFrame();
    SimpleSceneFrame(const SimpleSceneFrame&) = delete;
    SimpleSceneFrame& operator=(const SimpleSceneFrame&) = delete;

    Ozra::BlockAllocator allocator;
    std::vector<void*> nodes;  // blocks of the allocator
    std::vector<SimpleMaterial*> materials;
    std::vector<SimpleMesh*> meshes;
    std::vector<Ozra::RenderScene::TextureBinding> textures;
    std::vector<std::string> names;
    std::map<std::string, int32_t> nameMap;
    std::vector<int32_t> order;
    std::string name;
};

// The simple-scene resource of a loadable: two model records and a vector, under a lock.
class SimpleSceneHolder {
public:
    ~SimpleSceneHolder();
    // Destroys both records and empties the vector.
    void clear();

    Ozra::CriticalSection lock;
    SimpleSceneFrame* frames[2] = {nullptr, nullptr};  // guarded by lock
    std::vector<void*> entries;                        // guarded by lock
};
