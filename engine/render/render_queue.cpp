/*
 * Collects draw requests (mesh items, lights with their shadow casters, sprites, lines, 2D quads
 * and effects) into lists. Sprites also write their vertices straight into a locked vertex buffer,
 * so they are accepted only between open and close. clear empties the lists and restores the
 * default camera; the real camera must therefore be set after it and before sprites are added,
 * because sprites are oriented and keyed from the current view. The queues share one index buffer,
 * counted under a lock.
 */
#include "engine/render/render_queue.h"

#include <algorithm>
#include <mutex>
#include <numbers>

#include "engine/render/gpu_objects.h"
#include "engine/render/light_lists.h"
#include "engine/render/render.h"
#include "engine/render/render_device.h"
#include "engine/render/render_mesh.h"

namespace Ozra_render {

using Ozra::float2;
using Ozra::float3;
using Ozra::float3x4;
using Ozra::float4;
using Ozra::float4x4;

namespace {

// The sprite index buffer all queues share, alive while a queue is.
std::mutex g_sharedLock;
DynamicIndexBuffer* g_sharedIndices = nullptr;  // guarded by g_sharedLock
int g_queueCount = 0;                           // guarded by g_sharedLock

// The one-time shader preload of the first queue made with preloading on.
std::mutex g_preloadLock;
bool g_preloaded = false;  // guarded by g_preloadLock

// This pointer and the next are read without a lock by the queue constructor, so both should be
// set before the first queue is made.
LightListsCreator g_lightListsCreator = nullptr;
void (*g_lightShaderPrecompiler)() = nullptr;

// Leaves the second texture coordinate pair unwritten; the sprites that come through here are
// recorded with no second texture.
inline void writeCorner(SpriteVertex& v, const float3& p, uint32_t color, float u, float t)
{
    v.x = p.x;
    v.y = p.y;
    v.z = p.z;
    v.color = color;
    v.u = u;
    v.v = t;
}

// Four corners with the texture rectangle's corners in the order
// (uMin, vMin), (uMax, vMin), (uMax, vMax), (uMin, vMax).
inline void writeCorners(SpriteVertex* v, const float3& p0, const float3& p1, const float3& p2, const float3& p3,
                         uint32_t color, const float4& uv)
{
    writeCorner(v[0], p0, color, uv.x, uv.y);
    writeCorner(v[1], p1, color, uv.z, uv.y);
    writeCorner(v[2], p2, color, uv.z, uv.w);
    writeCorner(v[3], p3, color, uv.x, uv.w);
}

// Writes one billboard's vertices; returns its key.
inline float writeBillboard(SpriteVertex* v, const BillboardDesc& s, const float3& eye, const float3& up)
{
    float3 d = s.center - eye;
    // r lies across the line of sight and u completes the frame, so the quad faces the eye's
    // position rather than the view direction.
    float3 r = Ozra::normalizeSafe(Ozra::cross(d, up));
    float3 u = Ozra::normalizeSafe(Ozra::cross(r, d));
    // rotation holds a cosine and a sine, not an angle: (1, 0) leaves the sprite upright, with a
    // along r and b along u.
    float c = s.rotation.x, sn = s.rotation.y;
    float3 a = (r * c - u * sn) * (s.width * 0.5f);
    float3 b = (r * sn + u * c) * (s.height * 0.5f);
    writeCorners(v, s.center - a + b, s.center + a + b, s.center + a - b, s.center - a - b, packColor(s.color), s.uv);
    // The key is the squared distance, which orders sprites as the distance would without a square
    // root.
    return Ozra::lengthSquared(d);
}

inline float writeAxisSprite(SpriteVertex* v, const AxisSpriteDesc& s, const float3& eye)
{
    float3 toCenter = s.center - eye;
    float3 d = Ozra::normalizeSafe(toCenter);
    // The sprite turns only about its own axis: its width runs across both the axis and the line
    // of sight.
    float3 w = Ozra::normalizeSafe(Ozra::cross(s.axis, d)) * (s.width * 0.5f);
    // The axis length is the sprite's height: (0, 0, 2) reaches one unit above and one below the
    // centre.
    float3 h = s.axis * 0.5f;
    writeCorners(v, s.center - w + h, s.center + w + h, s.center + w - h, s.center - w - h, packColor(s.color), s.uv);
    return Ozra::lengthSquared(toCenter);
}

inline float writeQuadSprite(SpriteVertex* v, const QuadSpriteDesc& s, const float3& eye)
{
    writeCorners(v, s.corners[0], s.corners[1], s.corners[2], s.corners[3], packColor(s.color), s.uv);
    // The key is measured to the first corner, not the middle, so the order of the corners affects
    // it.
    return Ozra::lengthSquared(eye - s.corners[0]);
}

}  // namespace

// Packs alpha into the top byte, then x, y and z below it. Channels are clamped to 0..1 and
// truncated, so 0.5 gives 127, and (1, 0.5, 0, 1) gives 0xFFFF7F00.
uint32_t packColor(const Ozra::float4& color)
{
    auto channel = [](float v) {
        if (!(v > 0.0f)) return 0u;  // NaN reads as 0
        return static_cast<uint32_t>(std::min(v, 1.0f) * 255.0f);
    };
    return channel(color.w) << 24 | channel(color.x) << 16 | channel(color.y) << 8 | channel(color.z);
}

void setLightListsCreator(LightListsCreator creator) { g_lightListsCreator = creator; }

std::unique_ptr<LightLists> createLightLists()
{
    // Falls back to the plain LightLists, so a queue can be built with no creator registered.
    return g_lightListsCreator ? g_lightListsCreator() : std::make_unique<LightLists>();
}

void setLightShaderPrecompiler(void (*precompile)()) { g_lightShaderPrecompiler = precompile; }

void precompileLightShaders()
{
    if (g_lightShaderPrecompiler) g_lightShaderPrecompiler();
}

void RenderView::setCamera(const float3x4& viewTransform, const float4x4& projectionMatrix)
{
    view = viewTransform;
    projection = projectionMatrix;
    depthProjection = projectionMatrix;
    // Replaces the depth row by the mean of the depth and w rows, which moves clip depth from
    // -w..w to 0..w: a depth of -w becomes 0, and w stays w.
    for (int c = 0; c < 4; ++c) depthProjection(2, c) = (projectionMatrix(2, c) + projectionMatrix(3, c)) * 0.5f;
    // The frustum is built from the projection as passed in, not from the depth version.
    Ozra::setupViewFrustum(frustum, viewTransform, projectionMatrix, -1.0f);
    float4x4 view4 = float4x4::fromAffine(viewTransform);
    float4x4::multiply(projection, viewProjection, view4);
    float4x4::multiply(depthProjection, depthViewProjection, view4);
}

// The types follow the order of the fields in SpriteVertex: position, packed colour, two texture
// coordinate pairs. Vertex and format have to change together.
const VertexStreamPair RenderQueue::kSpriteFormat[5] = {{0, plat::d3d::D3DDECLTYPE_FLOAT3},
                                                       {3, plat::d3d::D3DDECLTYPE_UBYTE4N},
                                                       {8, plat::d3d::D3DDECLTYPE_FLOAT2},
                                                       {9, plat::d3d::D3DDECLTYPE_FLOAT2},
                                                       {kStreamFormatEnd, 0}};

RenderQueue::RenderQueue(uint32_t capacity, bool textureSkinning)
    : capacity_(capacity), textureSkinning_(textureSkinning)
{
    sprites_.reserve(capacity_);
    // Four vertices per sprite, so the record at index n owns the vertices from 4n on.
    spriteBuffer_ = std::make_unique<DynamicVertexBuffer>(kSpriteFormat, capacity_ * 4);
    {
        // Counting and creating happen under one lock, so a queue being destroyed on another
        // thread cannot delete the buffer between the two steps.
        std::lock_guard lock(g_sharedLock);
        ++g_queueCount;
        if (!g_sharedIndices) g_sharedIndices = new DynamicIndexBuffer(kSharedIndexCount, 4);
    }
    lightLists_ = createLightLists();
    setDefaultCamera();

    IRender* render = getRender();
    // Without a renderer the preload is skipped and g_preloaded stays false, so a later queue can
    // still do it.
    if (render && render->settings()->preloadShaders) {
        // The lock is held through the compilation, so a second queue built meanwhile with
        // preloading on waits until the shaders are done.
        std::lock_guard lock(g_preloadLock);
        if (!g_preloaded) {
            g_preloaded = true;
            precompileLightShaders();
        }
    }
}

RenderQueue::~RenderQueue()
{
    // Unlocks the vertex buffer if it is still locked; this has to come before the buffer is
    // destroyed.
    close();
    spriteBuffer_.reset();
    std::lock_guard lock(g_sharedLock);
    if (--g_queueCount == 0) {
        delete g_sharedIndices;
        // Reset to null so that a queue made later creates a new buffer.
        g_sharedIndices = nullptr;
    }
}

DynamicIndexBuffer* RenderQueue::sharedIndexBuffer()
{
    // The lock covers reading the pointer, not using the buffer; the caller needs a live queue for
    // as long as it uses the result.
    std::lock_guard lock(g_sharedLock);
    return g_sharedIndices;
}

void RenderQueue::open()
{
    open_ = true;
    // A repeated open keeps the existing lock. The discard lock gives up the old contents, so
    // sprite records from an earlier fill no longer have valid vertices and should be cleared
    // before refilling. If lock yields null, reserveSprites refuses sprites.
    if (!spriteBase_ && spriteBuffer_)
        spriteBase_ = static_cast<SpriteVertex*>(spriteBuffer_->lock(plat::d3d::D3DLOCK_DISCARD));
}

void RenderQueue::close()
{
    open_ = false;
    // Unlocks only what open locked, so a second close does nothing more.
    if (spriteBase_) spriteBuffer_->unlock();
    spriteBase_ = nullptr;
}

void RenderQueue::setDefaultCamera()
{
    float3x4 view;
    // The eye stands at (0, -40, 30), 50 units from the origin it looks at, with z up.
    float4x4::lookAt(view, {0, -40, 30}, {0, 0, 0}, {0, 0, 1});
    float4x4 projection;
    float4x4::perspective(projection, std::numbers::pi_v<float> / 2, 1.0f, 0.1f, 4000.0f);
    view_.setCamera(view, projection);
}

// Leaves the viewport, the time values and the locked sprite buffer alone. It can therefore be
// called while the queue is open, and the next sprite is written at the start of the buffer again.
void RenderQueue::clear()
{
    // The light lists were given the addresses of entries in lights_, so they are emptied while
    // those entries still exist.
    lightLists_->clear();
    effects_.clear();
    frameFlags_[0] = frameFlags_[1] = 0;
    items_.clear();
    lights_.clear();
    quads2D_.clear();
    lines_.clear();
    sprites_.clear();
    skinnedPoses_.clear();
    setDefaultCamera();
    distanceFog = 0;
    fogMap = 0;
    ambientParams = {0, 0, 0, 1};
    ambientMap = 0;
    clearColor_ = 0;
}

void RenderQueue::setFrameFlags(const uint8_t* flags)
{
    // Exactly two bytes are read, so flags must point at two or more.
    frameFlags_[0] = flags[0];
    frameFlags_[1] = flags[1];
}

void RenderQueue::setCamera(const float3x4& view, const float4x4& projection, const void*)
{
    view_.setCamera(view, projection);
}

void RenderQueue::setViewport(const int32_t* rect)
{
    for (int i = 0; i < 4; ++i) viewport_[i] = rect[i];
}

void RenderQueue::setClearColor(const float4* color) { clearColor_ = packColor(*color); }

// The AmbientBox flag wins over the draw mode. Otherwise the mode decides, and in two modes a flag
// picks between neighbours: mode 2 gives 4 if Volumetric, else 3, and mode 5 gives 2 if Deferred,
// else 1. A null material or an unlisted mode gives 0.
int16_t RenderQueue::itemKind(const IRenderMaterial* material)
{
    const auto* m = static_cast<const Material*>(material);
    if (!m) return 0;
    if (m->flags & MaterialFlags::AmbientBox) return 7;
    switch (m->drawMode) {
    case 1: return 5;
    case 2: return (m->flags & MaterialFlags::Volumetric) ? 4 : 3;
    case 3: return 6;
    case 4: return 5;
    case 5: return (m->flags & MaterialFlags::Deferred) ? 2 : 1;
    case 6: return 5;
    default: return 0;
    }
}

void RenderQueue::registerSkin(PoseBuffer* skin)
{
    // A slot of 0 or more means the pose is already registered, so a pose shared by several items
    // takes one slot.
    if (!skin || skin->paletteSlot >= 0 || !textureSkinning_) return;
    // Taken before the push, so the slot equals the pose's index in the list; the first pose gets
    // 0.
    skin->paletteSlot = int32_t(skinnedPoses_.size());
    skinnedPoses_.push_back(skin);
}

QueueMeshItem RenderQueue::makeItem(const float3x4& world, IRenderMesh* mesh, int32_t subset,
                                    IRenderMaterial* material, MaterialOverrides overrides, const float4& color,
                                    PoseBuffer* skin, uint32_t flags) const
{
    QueueMeshItem item;
    // The stored matrix already includes the mesh's own transform, so it must not be applied again
    // when the item is drawn.
    if (mesh) float3x4::multiply(item.world, world, static_cast<RenderMesh*>(mesh)->transform);
    else item.world = world;
    item.color = color;
    item.mesh = mesh;
    item.subset = subset;
    item.material = material;
    item.overrides = overrides;
    item.skin = skin;
    // Only the low 16 bits survive: 0x12345 is stored as 0x2345.
    item.flags = uint16_t(flags);
    item.kind = itemKind(material);
    return item;
}

int32_t RenderQueue::addMesh(const float3x4& world, IRenderMesh* mesh, int32_t subset, IRenderMaterial* material,
                             MaterialOverrides overrides, const float4& color, PoseBuffer* skin, uint32_t flags)
{
    // Written as a negated comparison so that a NaN alpha is dropped too. The test precedes
    // registerSkin, so a dropped item takes no palette slot.
    if (!(color.w > 0.001f)) return 0;
    registerSkin(skin);
    items_.push_back(makeItem(world, mesh, subset, material, overrides, color, skin, flags));
    return int32_t(items_.size()) - 1;
}

int32_t RenderQueue::addLight(const LightDesc& desc, Ozra::ViewFrustum* views, int32_t* viewCount)
{
    LightDesc copy = desc;
    // The outer cone stays just below pi and the inner one below the outer, so a positive outer
    // cone leaves a gap between them. Both at 3.2 become 3.1 and 3.0969.
    copy.outerCone = std::min(copy.outerCone, 3.1f);
    copy.innerCone = std::min(copy.innerCone, 0.999f * copy.outerCone);
    QueueLightEntry& entry = lights_.emplace_back(copy);
    int32_t count = 0;
    // Passes the address of the stored entry, not of the local copy. A caller that does not want
    // the view count may pass null, and the local count takes its place.
    lightLists_->addLight(this, &entry, views, viewCount ? viewCount : &count);
    // Light numbers start at 1, which leaves 0 free to mean no light; addShadowCaster subtracts
    // the 1 again.
    return int32_t(lights_.size());
}

void RenderQueue::addShadowCaster(int32_t light, const float3x4& world, IRenderMesh* mesh, int32_t subset,
                                  IRenderMaterial* material, MaterialOverrides overrides, const float4& color,
                                  PoseBuffer* skin, uint32_t flags, uint32_t viewBits)
{
    if (light <= 0 || size_t(light) > lights_.size()) return;
    const auto* m = static_cast<const Material*>(material);
    // Tested before registerSkin, so a material that casts no shadow does not use up a palette
    // slot.
    if (m && (m->flags & MaterialFlags::NoShadowCast)) return;
    registerSkin(skin);
    lights_[size_t(light) - 1].casters.push_back(
        {viewBits, makeItem(world, mesh, subset, material, overrides, color, skin, flags)});
}

// Returns where the next n sprites' vertices go, or null when the queue is closed or they do not
// fit. It advances nothing: the position follows the record count, so a caller must push exactly n
// records after writing.
SpriteVertex* RenderQueue::reserveSprites(size_t n, bool batch)
{
    if (!open_ || !spriteBase_) return nullptr;
    size_t count = sprites_.size();
    // A batch is taken whole or not at all, and must leave one place free. With capacity 100 and
    // 90 held, a batch of 9 fits and one of 10 is refused, while single sprites can fill the last
    // place.
    if (batch ? count + n >= capacity_ : count + n > capacity_) return nullptr;
    return spriteBase_ + count * 4;
}

void RenderQueue::addFreeQuad(const float3* positions, const float4* texCoords, const float4* colors,
                              uintptr_t texture, uintptr_t secondTexture, uint32_t blendMode, uint32_t flags)
{
    SpriteVertex* v = reserveSprites(1, false);
    if (!v) return;
    for (int i = 0; i < 4; ++i)
        v[i] = {positions[i].x, positions[i].y, positions[i].z, packColor(colors[i]),
                texCoords[i].x, texCoords[i].y, texCoords[i].z, texCoords[i].w};
    // Uses the caller's positions instead of reading back from the locked buffer.
    float key = Ozra::lengthSquared(view_.frustum.position - positions[0]);
    sprites_.push_back({texture, secondTexture, blendMode, flags, key});
}

void RenderQueue::addAxisSprite(uintptr_t texture, uint32_t blendMode, uint32_t flags, const AxisSpriteDesc& sprite)
{
    SpriteVertex* v = reserveSprites(1, false);
    if (!v) return;
    // Building the record also writes the vertices, since writeAxisSprite returns the key.
    sprites_.push_back({texture, 0, blendMode, flags, writeAxisSprite(v, sprite, view_.frustum.position)});
}

void RenderQueue::addBillboard(uintptr_t texture, uint32_t blendMode, uint32_t flags, const BillboardDesc& sprite)
{
    SpriteVertex* v = reserveSprites(1, false);
    if (!v) return;
    float key = writeBillboard(v, sprite, view_.frustum.position, view_.frustum.up);
    sprites_.push_back({texture, 0, blendMode, flags, key});
}

void RenderQueue::addQuadSprite(uintptr_t texture, uint32_t blendMode, uint32_t flags, const QuadSpriteDesc& sprite)
{
    SpriteVertex* v = reserveSprites(1, false);
    if (!v) return;
    sprites_.push_back({texture, 0, blendMode, flags, writeQuadSprite(v, sprite, view_.frustum.position)});
}

void RenderQueue::addAxisSprites(int32_t count, const AxisSpriteEntry* sprites)
{
    // Tested before the cast to size_t, where a negative count would become a huge one.
    if (count <= 0) return;
    SpriteVertex* v = reserveSprites(size_t(count), true);
    if (!v) return;
    const float3 eye = view_.frustum.position;
    // v moves four vertices for each record pushed, which keeps records and vertices in step.
    for (int32_t i = 0; i < count; ++i, v += 4) {
        const AxisSpriteEntry& e = sprites[i];
        sprites_.push_back({e.texture, 0, e.blendMode, e.flags, writeAxisSprite(v, e.sprite, eye)});
    }
}

void RenderQueue::addBillboards(int32_t count, const BillboardEntry* sprites)
{
    if (count <= 0) return;
    SpriteVertex* v = reserveSprites(size_t(count), true);
    if (!v) return;
    const float3 eye = view_.frustum.position;
    // The whole batch uses one eye and up vector, so its sprites are oriented from the same view.
    const float3 up = view_.frustum.up;
    for (int32_t i = 0; i < count; ++i, v += 4) {
        const BillboardEntry& e = sprites[i];
        sprites_.push_back({e.texture, 0, e.blendMode, e.flags, writeBillboard(v, e.sprite, eye, up)});
    }
}

void RenderQueue::addQuadSprites(int32_t count, const QuadSpriteEntry* sprites)
{
    if (count <= 0) return;
    SpriteVertex* v = reserveSprites(size_t(count), true);
    if (!v) return;
    const float3 eye = view_.frustum.position;
    for (int32_t i = 0; i < count; ++i, v += 4) {
        const QuadSpriteEntry& e = sprites[i];
        sprites_.push_back({e.texture, 0, e.blendMode, e.flags, writeQuadSprite(v, e.sprite, eye)});
    }
}

int32_t RenderQueue::addLine(const float3& a, const float3& b, const float4& colorA, const float4& colorB,
                             uint32_t flags)
{
    // Lines live in their own list, so they need neither an open queue nor room in the sprite
    // buffer.
    lines_.push_back({a, packColor(colorA), b, packColor(colorB), flags});
    return 0;
}

bool RenderQueue::quadOffScreen(const float2* c)
{
    auto all = [c](auto test) { return test(c[0]) && test(c[1]) && test(c[2]) && test(c[3]); };
    return all([](float2 p) { return p.x < 0; }) || all([](float2 p) { return p.y < 0; }) ||
           all([](float2 p) { return p.x > 1; }) || all([](float2 p) { return p.y > 1; });
}

void RenderQueue::addQuad2DRecord(const float2* corners, float z, const float4* texCoords, const float4* colors,
                                  uintptr_t first, uintptr_t second, MaterialOverrides overrides, const float3& point,
                                  uint32_t flags)
{
    // Tested before a record is added, so a dropped quad leaves nothing behind.
    if (quadOffScreen(corners)) return;
    Quad2DRecord& q = quads2D_.emplace_back();
    for (int i = 0; i < 4; ++i)
        q.vertices[i] = {corners[i].x, corners[i].y, z, packColor(colors[i]),
                         texCoords[i].x, texCoords[i].y, texCoords[i].z, texCoords[i].w};
    q.first = first;
    q.second = second;
    q.overrides = overrides;
    q.point = point;
    q.flags = flags;
}

void RenderQueue::addMaterialQuad2D(const float2* corners, float z, const float4* texCoords, const float4* colors,
                                    IRenderMaterial* material, MaterialOverrides overrides)
{
    // The first field carries a material pointer here and a texture handle for the other quads;
    // kMaterial tells a reader which one it holds.
    addQuad2DRecord(corners, z, texCoords, colors, reinterpret_cast<uintptr_t>(material), 0, overrides, {0, 0, 0},
                    Quad2DRecord::kMaterial);
}

void RenderQueue::addQuad2D(const float2* corners, float z, const float4* texCoords, const float4* colors,
                            uintptr_t texture, uintptr_t secondTexture, uint32_t flags)
{
    addQuad2DRecord(corners, z, texCoords, colors, texture, secondTexture, {}, {0, 0, 0}, flags);
}

void RenderQueue::addDepthTestedQuad2D(const float2* corners, float z, const float4* texCoords, const float4* colors,
                                       uintptr_t texture, uintptr_t secondTexture, const float3& point,
                                       uint32_t flags)
{
    // The depth-test flag is added here, so the caller need not pass it along with the point.
    addQuad2DRecord(corners, z, texCoords, colors, texture, secondTexture, {}, point,
                    flags | Quad2DRecord::kDepthTested);
}

// The order of adding matters, because runEffects goes from the last effect to the first. A null
// entry is skipped there.
void RenderQueue::addEffect(RenderEffect* effect) { effects_.push_back(effect); }

void RenderQueue::setTime(float time, int32_t frameCounter, float frameDelta)
{
    time_ = time;
    frameCounter_ = frameCounter;
    frameDelta_ = frameDelta;
}

}  // namespace Ozra_render
