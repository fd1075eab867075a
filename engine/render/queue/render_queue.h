// The list of everything one frame draws: camera and viewport, time and clear
// colour, fog and ambient settings, mesh draw items, lights with their shadow
// casters, camera-facing sprites written straight into a dynamic vertex
// buffer, 2D quads, debug lines and post effects. Filled by the scene and the
// 2D layer, then handed whole to the frame renderer.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/maths/geometry.h"
#include "engine/core/maths/maths.h"
#include "engine/render/queue/chunked_list.h"
#include "engine/render/materials/material.h"

namespace Ozra_render {

class IRenderMesh;
class IRenderMaterial;
class RenderEffect;
class LightLists;
struct DynamicVertexBuffer;
struct DynamicIndexBuffer;
struct VertexStreamPair;

// One pose of a skinned mesh: its bone matrices and the palette slot the
// frame uploads it to (-1 while unassigned).
struct PoseBuffer {
    Ozra::float3x4* bones = nullptr;
    int32_t boneCount = 0;
    int32_t paletteSlot = -1;
};

// The camera part of a queue (or a light's view).
struct alignas(16) RenderView {
    Ozra::float3x4 view;              // world to camera
    Ozra::float4x4 projection;
    Ozra::float4x4 depthProjection;   // third row := (third + fourth) / 2: depth runs 0 to 1
    Ozra::ViewFrustum frustum;
    Ozra::float4x4 viewProjection;
    Ozra::float4x4 depthViewProjection;

    void setCamera(const Ozra::float3x4& viewTransform, const Ozra::float4x4& projectionMatrix);
};

// A light as the scene describes it.
struct LightDesc {
    static constexpr int32_t kDirectional = 0;
    static constexpr int32_t kSpot = 1;
    static constexpr int32_t kPoint = 2;

    int32_t type = kDirectional;
    Ozra::float3 position{};
    Ozra::float3 secondPoint{};  // the direction the light shines in (suns and spots)
    Ozra::float4 color{};
    int32_t shadowFlags = 0;     // 0 no shadow; a directional light's value above 1 is its cascade count
    float firstFactor = 1.0f;
    float nearDistance = 0;
    float range = 0;
    uint8_t directional = 0;     // 1 for type 0
    float innerCone = 0;         // radians
    float outerCone = 0;         // radians
    float secondFactor = 1.0f;
    float extra[3] = {};         // carried along, not read by the queue
};

// One drawn sub-mesh.
struct QueueMeshItem {
    Ozra::float3x4 world;        // the given transform times the mesh's own
    Ozra::float4 color;
    IRenderMesh* mesh;
    int32_t subset;
    IRenderMaterial* material;
    MaterialOverrides overrides;
    PoseBuffer* skin;
    uint16_t flags;              // the scene passes render id * 256 + 2
    int16_t kind;                // bucket from the material (see RenderQueue::itemKind)
};

// A shadow caster of one light: the light's shadow views that see it, and its draw item.
struct QueueShadowCaster {
    uint32_t viewBits;
    QueueMeshItem item;
};

// One added light: its description (cones clamped) and its shadow casters.
struct QueueLightEntry {
    explicit QueueLightEntry(const LightDesc& d) : desc(d) {}
    LightDesc desc;
    ChunkedList<QueueShadowCaster, 1024> casters;
};

// The vertex of sprites and 2D quads (32 bytes).
struct SpriteVertex {
    float x, y, z;
    uint32_t color;  // A8R8G8B8 (packColor)
    float u, v;
    float u2, v2;
};

// A sprite record; sprite i owns vertices 4i to 4i + 3 of the sprite buffer.
struct QueueSprite {
    uintptr_t texture;
    uintptr_t secondTexture;  // 0 except for free quads
    uint32_t blendMode;       // not 0: the frame renderer's sorted bucket
    uint32_t flags;           // bit 3 selects the second sprite bucket
    float key;                // squared distance from the camera
};

// A quad in the 0-to-1 screen space (z a depth).
struct Quad2DRecord {
    static constexpr uint32_t kMaterial = 0x100;     // drawn with the material of the first reference
    static constexpr uint32_t kDepthTested = 0x200;  // depth-tested at the point
    static constexpr uint32_t kBlendMask = 0xFF;     // 2D blend mode 0 to 6 when not kMaterial

    SpriteVertex vertices[4];
    uintptr_t first;               // IRenderMaterial* with kMaterial, else a texture
    uintptr_t second;              // a second texture or 0
    MaterialOverrides overrides;   // with kMaterial
    Ozra::float3 point;            // with kDepthTested, else 0
    uint32_t flags;
};

struct QueueLine {
    Ozra::float3 a;
    uint32_t colorA;
    Ozra::float3 b;
    uint32_t colorB;
    uint32_t flags;
};

// Sprite descriptions. A texture rectangle is (uMin, vMin, uMax, vMax).
struct BillboardDesc {
    Ozra::float4 color;
    Ozra::float3 center;
    Ozra::float4 uv;
    Ozra::float2 rotation;  // (cosine, sine)
    float width;
    float height;
};

struct AxisSpriteDesc {
    Ozra::float4 color;
    Ozra::float3 center;
    Ozra::float3 axis;      // the sprite's full length and direction
    float width;
    Ozra::float4 uv;
};

struct QuadSpriteDesc {
    Ozra::float4 color;
    Ozra::float3 corners[4];
    Ozra::float4 uv;
};

// Batch entries: a description followed by the sprite's texture, blend and flags words.
template <typename Desc>
struct SpriteEntry {
    Desc sprite;
    uintptr_t texture;
    uint32_t blendMode;
    uint32_t flags;
};
using BillboardEntry = SpriteEntry<BillboardDesc>;
using AxisSpriteEntry = SpriteEntry<AxisSpriteDesc>;
using QuadSpriteEntry = SpriteEntry<QuadSpriteDesc>;

class IRenderQueue {
public:
    virtual ~IRenderQueue() = default;
    // Locks the sprite buffer (discarding it) for the frame's sprites.
    virtual void open() = 0;
    // Unlocks the sprite buffer before the queue is drawn.
    virtual void close() = 0;
    // Empties the frame's content and sets the default camera.
    virtual void clear() = 0;
    // The two frame flag bytes of the frame scheduling.
    virtual void setFrameFlags(const uint8_t* flags) = 0;
    // The third argument is not read.
    virtual void setCamera(const Ozra::float3x4& view, const Ozra::float4x4& projection, const void* unused) = 0;
    // (left, top, right, bottom).
    virtual void setViewport(const int32_t* rect) = 0;
    virtual void setClearColor(const Ozra::float4* color) = 0;
    // Index of the new draw item; 0 also for a dropped item (alpha 0.001 or less).
    virtual int32_t addMesh(const Ozra::float3x4& world, IRenderMesh* mesh, int32_t subset,
                            IRenderMaterial* material, MaterialOverrides overrides, const Ozra::float4& color,
                            PoseBuffer* skin, uint32_t flags) = 0;
    // One sprite with per-vertex values; texCoords are (u, v, second u, second v).
    virtual void addFreeQuad(const Ozra::float3* positions, const Ozra::float4* texCoords,
                             const Ozra::float4* colors, uintptr_t texture, uintptr_t secondTexture,
                             uint32_t blendMode, uint32_t flags) = 0;
    virtual void addAxisSprite(uintptr_t texture, uint32_t blendMode, uint32_t flags, const AxisSpriteDesc& sprite) = 0;
    virtual void addBillboard(uintptr_t texture, uint32_t blendMode, uint32_t flags, const BillboardDesc& sprite) = 0;
    virtual void addQuadSprite(uintptr_t texture, uint32_t blendMode, uint32_t flags, const QuadSpriteDesc& sprite) = 0;
    // Batches are dropped whole when they do not fit.
    virtual void addAxisSprites(int32_t count, const AxisSpriteEntry* sprites) = 0;
    virtual void addBillboards(int32_t count, const BillboardEntry* sprites) = 0;
    virtual void addQuadSprites(int32_t count, const QuadSpriteEntry* sprites) = 0;
    virtual int32_t addLine(const Ozra::float3& a, const Ozra::float3& b, const Ozra::float4& colorA,
                            const Ozra::float4& colorB, uint32_t flags) = 0;
    // Light index (position + 1); fills views with up to 6 shadow views and viewCount with their number.
    virtual int32_t addLight(const LightDesc& desc, Ozra::ViewFrustum* views, int32_t* viewCount) = 0;
    virtual void reserved(const void*, const void*, const void*) {}
    // Appends a caster to light `light` (a light index); ignored for materials that cast no shadow.
    virtual void addShadowCaster(int32_t light, const Ozra::float3x4& world, IRenderMesh* mesh, int32_t subset,
                                 IRenderMaterial* material, MaterialOverrides overrides, const Ozra::float4& color,
                                 PoseBuffer* skin, uint32_t flags, uint32_t viewBits) = 0;
    // 2D quads: corners (x, y) in 0-to-1 screen space, depth z, texture
    // coordinates (u, v, second u, second v) and colours per corner. Quads
    // wholly off the screen are dropped.
    virtual void addMaterialQuad2D(const Ozra::float2* corners, float z, const Ozra::float4* texCoords,
                                   const Ozra::float4* colors, IRenderMaterial* material,
                                   MaterialOverrides overrides) = 0;
    virtual void addQuad2D(const Ozra::float2* corners, float z, const Ozra::float4* texCoords,
                           const Ozra::float4* colors, uintptr_t texture, uintptr_t secondTexture,
                           uint32_t flags) = 0;
    virtual void addDepthTestedQuad2D(const Ozra::float2* corners, float z, const Ozra::float4* texCoords,
                                      const Ozra::float4* colors, uintptr_t texture, uintptr_t secondTexture,
                                      const Ozra::float3& point, uint32_t flags) = 0;
    virtual void addEffect(RenderEffect* effect) = 0;
    virtual void setTime(float time, int32_t frameCounter, float frameDelta) = 0;

    // The viewport rectangle the frame is drawn into.
    virtual const int32_t* viewport() const = 0;
    // The frame counter of setTime; the renderer hands it to the device at present.
    virtual int32_t frameNumber() const = 0;
};

// Packs a colour as A8R8G8B8, each channel clamped to [0, 1] and truncated.
uint32_t packColor(const Ozra::float4& color);

// Tests: lets the next queue made with preloading on preload the programs again.
void resetShaderPreloadForTests();

class RenderQueue : public IRenderQueue {
public:
    // The sprite vertex layout: position, colour, two texture coordinate pairs.
    static const VertexStreamPair kSpriteFormat[5];
    // Sprites a queue holds per frame when no renderer gives its capacity.
    static constexpr uint32_t kDefaultCapacity = 100000;
    // Indices of the sprite index buffer all queues share.
    static constexpr uint32_t kSharedIndexCount = 6144;

    // Makes the sprite buffer (capacity x 4 vertices) on the current device;
    // without a device the queue takes no sprites. With texture skinning the
    // queue gives skinned poses their palette slots.
    explicit RenderQueue(uint32_t capacity = kDefaultCapacity, bool textureSkinning = false);
    ~RenderQueue() override;
    RenderQueue(const RenderQueue&) = delete;
    RenderQueue& operator=(const RenderQueue&) = delete;

    void open() override;
    void close() override;
    void clear() override;
    void setFrameFlags(const uint8_t* flags) override;
    void setCamera(const Ozra::float3x4& view, const Ozra::float4x4& projection, const void* unused) override;
    void setViewport(const int32_t* rect) override;
    void setClearColor(const Ozra::float4* color) override;
    int32_t addMesh(const Ozra::float3x4& world, IRenderMesh* mesh, int32_t subset, IRenderMaterial* material,
                    MaterialOverrides overrides, const Ozra::float4& color, PoseBuffer* skin,
                    uint32_t flags) override;
    void addFreeQuad(const Ozra::float3* positions, const Ozra::float4* texCoords, const Ozra::float4* colors,
                     uintptr_t texture, uintptr_t secondTexture, uint32_t blendMode, uint32_t flags) override;
    void addAxisSprite(uintptr_t texture, uint32_t blendMode, uint32_t flags, const AxisSpriteDesc& sprite) override;
    void addBillboard(uintptr_t texture, uint32_t blendMode, uint32_t flags, const BillboardDesc& sprite) override;
    void addQuadSprite(uintptr_t texture, uint32_t blendMode, uint32_t flags, const QuadSpriteDesc& sprite) override;
    void addAxisSprites(int32_t count, const AxisSpriteEntry* sprites) override;
    void addBillboards(int32_t count, const BillboardEntry* sprites) override;
    void addQuadSprites(int32_t count, const QuadSpriteEntry* sprites) override;
    int32_t addLine(const Ozra::float3& a, const Ozra::float3& b, const Ozra::float4& colorA,
                    const Ozra::float4& colorB, uint32_t flags) override;
    int32_t addLight(const LightDesc& desc, Ozra::ViewFrustum* views, int32_t* viewCount) override;
    void addShadowCaster(int32_t light, const Ozra::float3x4& world, IRenderMesh* mesh, int32_t subset,
                         IRenderMaterial* material, MaterialOverrides overrides, const Ozra::float4& color,
                         PoseBuffer* skin, uint32_t flags, uint32_t viewBits) override;
    void addMaterialQuad2D(const Ozra::float2* corners, float z, const Ozra::float4* texCoords,
                           const Ozra::float4* colors, IRenderMaterial* material,
                           MaterialOverrides overrides) override;
    void addQuad2D(const Ozra::float2* corners, float z, const Ozra::float4* texCoords, const Ozra::float4* colors,
                   uintptr_t texture, uintptr_t secondTexture, uint32_t flags) override;
    void addDepthTestedQuad2D(const Ozra::float2* corners, float z, const Ozra::float4* texCoords,
                              const Ozra::float4* colors, uintptr_t texture, uintptr_t secondTexture,
                              const Ozra::float3& point, uint32_t flags) override;
    void addEffect(RenderEffect* effect) override;
    void setTime(float time, int32_t frameCounter, float frameDelta) override;
    const int32_t* viewport() const override { return viewport_; }
    int32_t frameNumber() const override { return frameCounter_; }

    // Bucket of a draw item from its material: 7 AmbientBox; by draw mode
    // 1, 4, 6 -> 5; 2 -> 4 (Volumetric) or 3; 3 -> 6; 5 -> 2 (Deferred) or 1; else 0.
    static int16_t itemKind(const IRenderMaterial* material);

    // What the frame renderer and materials read.
    bool isOpen() const { return open_; }
    const uint8_t* frameFlags() const { return frameFlags_; }
    const RenderView& view() const { return view_; }
    // The second view: the right eye of a stereo frame.
    const RenderView& secondView() const { return secondView_; }
    // Stores the eye pair of a stereo frame: the left into the main view, the right into the second.
    void setStereoViews(const Ozra::float3x4& leftView, const Ozra::float4x4& leftProjection,
                        const Ozra::float3x4& rightView, const Ozra::float4x4& rightProjection);
    const std::vector<QueueMeshItem>& items() const { return items_; }
    const ChunkedList<QueueLightEntry, 64>& lights() const { return lights_; }
    const std::vector<Quad2DRecord>& quads2D() const { return quads2D_; }
    // The frame renderer rewrites lens-flare records' points while it draws.
    std::vector<Quad2DRecord>& quads2DForFrame() { return quads2D_; }
    const std::vector<QueueLine>& lines() const { return lines_; }
    const std::vector<QueueSprite>& sprites() const { return sprites_; }
    const std::vector<PoseBuffer*>& skinnedPoses() const { return skinnedPoses_; }
    const std::vector<RenderEffect*>& effects() const { return effects_; }
    LightLists* lightLists() const { return lightLists_.get(); }
    DynamicVertexBuffer* spriteBuffer() const { return spriteBuffer_.get(); }
    // Shared by every queue; made by the first one.
    static DynamicIndexBuffer* sharedIndexBuffer();
    uint32_t capacity() const { return capacity_; }
    uint32_t clearColor() const { return clearColor_; }
    float time() const { return time_; }
    float frameDelta() const { return frameDelta_; }

    // Fog and ambient settings, written by the post effects.
    Ozra::float3 fogColor{};
    uint8_t distanceFog = 0;
    uint8_t fogMap = 0;
    float fogStart = 0, fogEnd = 0, fogDensity = 0;
    // The distance-fog constant: (start, end, 1 / (end - start), density); a zero span counts as
    // 1e-6 (the fog steps to its density at start) so the constant stays finite.
    Ozra::float4 distanceFogParams() const;
    Ozra::float4 ambientParams{0, 0, 0, 1};
    uint8_t ambientMap = 0;
    Ozra::float4 ambientOcclusion{};  // (range, range / 255, 1 / range, 0)
    // Stereo: the eyes' convergence and separation (0: one view).
    float stereoConvergence = 0.5f;
    float eyeSeparation = 0;

private:
    // The write position for n more sprites, or null when the queue is not
    // open for sprites or they do not fit (a batch must stay below the capacity).
    SpriteVertex* reserveSprites(size_t n, bool batch);
    void setDefaultCamera();
    void registerSkin(PoseBuffer* skin);
    QueueMeshItem makeItem(const Ozra::float3x4& world, IRenderMesh* mesh, int32_t subset,
                           IRenderMaterial* material, MaterialOverrides overrides, const Ozra::float4& color,
                           PoseBuffer* skin, uint32_t flags) const;
    static bool quadOffScreen(const Ozra::float2* corners);
    void addQuad2DRecord(const Ozra::float2* corners, float z, const Ozra::float4* texCoords,
                         const Ozra::float4* colors, uintptr_t first, uintptr_t second, MaterialOverrides overrides,
                         const Ozra::float3& point, uint32_t flags);

    bool open_ = false;
    uint8_t frameFlags_[2] = {};
    RenderView view_;
    RenderView secondView_;
    int32_t viewport_[4] = {1, 1, -1, -1};
    std::vector<QueueMeshItem> items_;
    ChunkedList<QueueLightEntry, 64> lights_;
    std::vector<Quad2DRecord> quads2D_;
    std::vector<QueueLine> lines_;
    std::vector<QueueSprite> sprites_;
    std::vector<PoseBuffer*> skinnedPoses_;
    uint32_t capacity_;
    bool textureSkinning_;
    std::unique_ptr<DynamicVertexBuffer> spriteBuffer_;
    // The locked sprite buffer; null while closed or when the lock failed.
    // Sprite i writes at 4i.
    SpriteVertex* spriteBase_ = nullptr;
    uint32_t clearColor_ = 0;
    std::vector<RenderEffect*> effects_;
    float time_ = 0;
    float frameDelta_ = 0;
    int32_t frameCounter_ = 0;
    std::unique_ptr<LightLists> lightLists_;
};

}  // namespace Ozra_render
