/*
 * Gathers what one frame draws into lists that are read back through accessors. Meshes, shadow
 * casters, 2D quads and lines are kept as records. Sprites are turned into four vertices at once,
 * straight into locked vertex memory, with only a small record per sprite kept beside them. The
 * intended order is clear, set the camera, open, add content, close. The camera comes before the
 * sprites because their vertices and sort keys are computed from its position as they are added.
 * Queues share one index buffer counted under a lock, and the first queue made with preloading on
 * starts a one-time shader preload.
 */
#include "engine/render/queue/render_queue.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <mutex>
#include <numbers>

#include "engine/render/device/gpu_objects.h"
#include "engine/render/queue/light_lists.h"
#include "engine/render/render.h"
#include "engine/render/device/render_device.h"
#include "engine/render/materials/render_mesh.h"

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

// Plain function pointers without a lock, so they are to be set before queues are made on other
// threads. Null means the default light lists and no precompiling.
LightListsCreator g_lightListsCreator = nullptr;
void (*g_lightShaderPrecompiler)() = nullptr;

// Leaves u2 and v2 unwritten. The sprites that come through here are recorded with a second
// texture of 0; addFreeQuad, which can have one, fills its vertices itself.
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
    // If the sprite lies straight along the camera's up axis, this cross product is close to zero
    // and has no direction to normalize; normalizeSafe leaves such a short vector as it is, so the
    // quad collapses instead of filling with NaN.
    float3 r = Ozra::normalizeSafe(Ozra::cross(d, up));
    float3 u = Ozra::normalizeSafe(Ozra::cross(r, d));
    float c = s.rotation.x, sn = s.rotation.y;
    // a is the half-width edge and b the half-height edge after turning the axes. With rotation
    // (1, 0) they are simply right x width / 2 and up x height / 2, so corner 0, centre - a + b,
    // is the upper left one.
    float3 a = (r * c - u * sn) * (s.width * 0.5f);
    float3 b = (r * sn + u * c) * (s.height * 0.5f);
    writeCorners(v, s.center - a + b, s.center + a + b, s.center + a - b, s.center - a - b, packColor(s.color), s.uv);
    // The squared distance orders sprites the same way as the distance itself and needs no square
    // root.
    return Ozra::lengthSquared(d);
}

// Four billboards at once, with writeBillboard's single-precision operations lane by
// lane: their centres and camera axes, then their vertices.
struct BillboardAxes4 {
    __m128 px, py, pz;  // centres
    __m128 rx, ry, rz;  // right
    __m128 ux, uy, uz;  // up
};

// The SIMD code reads entries by raw byte offsets 0, 16, 28 and 44, so these must follow any
// change to BillboardDesc. The load at 44 takes cosine, sine, width and height in one go, which
// needs the four to be adjacent. The sprite must stay first in the entry, as offsets are counted
// from the entry's start.
static_assert(offsetof(BillboardDesc, color) == 0 && offsetof(BillboardDesc, center) == 16 &&
              offsetof(BillboardDesc, uv) == 28 && offsetof(BillboardDesc, rotation) == 44 &&
              offsetof(BillboardDesc, width) == 52 && offsetof(BillboardDesc, height) == 56 &&
              offsetof(BillboardEntry, sprite) == 0 && sizeof(SpriteVertex) == 32);

// Four floats of entry e starting offset bytes into it.
inline __m128 entryFloats(const BillboardEntry& e, size_t offset)
{
    // An unaligned load, since offsets 28 and 44 are not multiples of 16. The furthest one ends at
    // byte 60, just after height, so no load leaves the description.
    return _mm_loadu_ps(reinterpret_cast<const float*>(reinterpret_cast<const char*>(&e) + offset));
}

inline __m128 mul4(__m128 a, __m128 b) { return _mm_mul_ps(a, b); }
inline __m128 sub4(__m128 a, __m128 b) { return _mm_sub_ps(a, b); }
inline __m128 add4(__m128 a, __m128 b) { return _mm_add_ps(a, b); }

// normalizeSafe, in place.
inline void normalize4(__m128& x, __m128& y, __m128& z)
{
    __m128 len = _mm_sqrt_ps(add4(add4(mul4(x, x), mul4(y, y)), mul4(z, z)));
    __m128 inv = _mm_div_ps(_mm_set1_ps(1.0f), len);
    // Lanes too short to normalize keep their input through the mask. The division above may give
    // infinity or NaN in such a lane, but that product is masked out.
    __m128 keep = _mm_cmpgt_ps(len, _mm_set1_ps(1e-6f));
    x = _mm_or_ps(_mm_and_ps(keep, mul4(x, inv)), _mm_andnot_ps(keep, x));
    y = _mm_or_ps(_mm_and_ps(keep, mul4(y, inv)), _mm_andnot_ps(keep, y));
    z = _mm_or_ps(_mm_and_ps(keep, mul4(z, inv)), _mm_andnot_ps(keep, z));
}

// The centres and axes of sprites e[0] to e[3]; writes their keys.
inline BillboardAxes4 billboardAxes4(const BillboardEntry* e, const float3& eye, const float3& up, float* keys)
{
    BillboardAxes4 a;
    // Each load at 16 brings the three centre coordinates plus uMin, which follows them in memory.
    // After the transpose pw holds the four uMin values and is dropped.
    __m128 pw = entryFloats(e[3], 16);
    a.px = entryFloats(e[0], 16), a.py = entryFloats(e[1], 16), a.pz = entryFloats(e[2], 16);
    _MM_TRANSPOSE4_PS(a.px, a.py, a.pz, pw);
    const __m128 upx = _mm_set1_ps(up.x), upy = _mm_set1_ps(up.y), upz = _mm_set1_ps(up.z);
    __m128 dx = sub4(a.px, _mm_set1_ps(eye.x)), dy = sub4(a.py, _mm_set1_ps(eye.y));
    __m128 dz = sub4(a.pz, _mm_set1_ps(eye.z));
    // cross(d, up), then below cross(r, d), in the same operand order as writeBillboard. Swapping
    // the operands would mirror the sprites.
    a.rx = sub4(mul4(dy, upz), mul4(dz, upy)), a.ry = sub4(mul4(dz, upx), mul4(dx, upz));
    a.rz = sub4(mul4(dx, upy), mul4(dy, upx));
    normalize4(a.rx, a.ry, a.rz);
    a.ux = sub4(mul4(a.ry, dz), mul4(a.rz, dy)), a.uy = sub4(mul4(a.rz, dx), mul4(a.rx, dz));
    a.uz = sub4(mul4(a.rx, dy), mul4(a.ry, dx));
    normalize4(a.ux, a.uy, a.uz);
    // Taken from the unnormalized offsets, so the keys compare directly with those of the
    // single-sprite path.
    _mm_storeu_ps(keys, add4(add4(mul4(dx, dx), mul4(dy, dy)), mul4(dz, dz)));
    return a;
}

// The vertices of sprites e[0] to e[3] at v (the second texture pair untouched).
inline void writeBillboards4(SpriteVertex* v, const BillboardEntry* e, const BillboardAxes4& a)
{
    // Colours (r, g, b, a) and (cos, sin, width, height), one lane per sprite.
    __m128 cr = entryFloats(e[0], 0), cg = entryFloats(e[1], 0), cb = entryFloats(e[2], 0), ca = entryFloats(e[3], 0);
    // Before the transpose each register holds one sprite's whole colour, despite its name; after
    // it, one channel of four sprites. The same goes for the rotation and size registers below.
    _MM_TRANSPOSE4_PS(cr, cg, cb, ca);
    __m128 c = entryFloats(e[0], 44), sn = entryFloats(e[1], 44), w = entryFloats(e[2], 44), h = entryFloats(e[3], 44);
    _MM_TRANSPOSE4_PS(c, sn, w, h);
    const __m128 half = _mm_set1_ps(0.5f);
    __m128 hw = mul4(w, half), hh = mul4(h, half);
    __m128 ax = mul4(sub4(mul4(a.rx, c), mul4(a.ux, sn)), hw), ay = mul4(sub4(mul4(a.ry, c), mul4(a.uy, sn)), hw);
    __m128 az = mul4(sub4(mul4(a.rz, c), mul4(a.uz, sn)), hw);
    __m128 bx = mul4(add4(mul4(a.rx, sn), mul4(a.ux, c)), hh), by = mul4(add4(mul4(a.ry, sn), mul4(a.uy, c)), hh);
    __m128 bz = mul4(add4(mul4(a.rz, sn), mul4(a.uz, c)), hh);

    // packColor: each channel 0 unless above 0, else min(value, 1) x 255 truncated.
    auto channel = [](__m128 value) {
        // _mm_min_ps returns its second operand when the first is NaN, so a NaN becomes 255 here
        // and the mask on the next line turns it into 0, as packColor does. Negative values are
        // cleared by the same mask.
        __m128i scaled = _mm_cvttps_epi32(mul4(_mm_min_ps(value, _mm_set1_ps(1.0f)), _mm_set1_ps(255.0f)));
        return _mm_and_si128(scaled, _mm_castps_si128(_mm_cmpgt_ps(value, _mm_setzero_ps())));
    };
    __m128i argb = _mm_or_si128(_mm_or_si128(_mm_slli_epi32(channel(ca), 24), _mm_slli_epi32(channel(cr), 16)),
                                _mm_or_si128(_mm_slli_epi32(channel(cg), 8), channel(cb)));
    // Reinterprets the bits without converting them, so the packed colour can ride as the fourth
    // float of each corner row. It may only be shuffled and stored from here on; arithmetic would
    // corrupt it.
    __m128 colour = _mm_castsi128_ps(argb);

    // Corners (centre - a + b, centre + a + b, centre + a - b, centre - a - b), each
    // transposed into one (x, y, z, colour) row per sprite.
    __m128 lx = sub4(a.px, ax), ly = sub4(a.py, ay), lz = sub4(a.pz, az);
    __m128 gx = add4(a.px, ax), gy = add4(a.py, ay), gz = add4(a.pz, az);
    __m128 corners[4][4] = {{add4(lx, bx), add4(ly, by), add4(lz, bz), colour},
                            {add4(gx, bx), add4(gy, by), add4(gz, bz), colour},
                            {sub4(gx, bx), sub4(gy, by), sub4(gz, bz), colour},
                            {sub4(lx, bx), sub4(ly, by), sub4(lz, bz), colour}};
    for (int j = 0; j < 4; ++j) {
        _MM_TRANSPOSE4_PS(corners[j][0], corners[j][1], corners[j][2], corners[j][3]);
        // Row k belongs to sprite k and j is the corner, so corner 2 of sprite 3 lands in v[14].
        // The 16 bytes cover x, y, z and color, and the texture coordinates behind them are left
        // for the next loop.
        for (int k = 0; k < 4; ++k) _mm_storeu_ps(&v[4 * k + j].x, corners[j][k]);
    }
    // Texture corners (uMin, vMin), (uMax, vMin), (uMax, vMax), (uMin, vMax).
    for (int k = 0; k < 4; ++k) {
        __m128 uv = entryFloats(e[k], 28);
        __m128 turned = _mm_shuffle_ps(uv, uv, _MM_SHUFFLE(3, 0, 1, 2));  // (uMax, vMin, uMin, vMax)
        SpriteVertex* q = v + 4 * k;
        // The low half of uv is (uMin, vMin) and its high half (uMax, vMax); turned supplies the
        // two mixed corners. Each store writes 8 bytes, which fills u and v and stops before u2.
        _mm_storel_pi(reinterpret_cast<__m64*>(&q[0].u), uv);
        _mm_storel_pi(reinterpret_cast<__m64*>(&q[1].u), turned);
        _mm_storeh_pi(reinterpret_cast<__m64*>(&q[2].u), uv);
        _mm_storeh_pi(reinterpret_cast<__m64*>(&q[3].u), turned);
    }
}

// The sprite pivots about its own axis to face the eye: its width runs at right angles to both the
// axis and the line of sight, while its length stays fixed to the axis. An axis pointing at the
// eye leaves almost no width direction, and the quad collapses.
inline float writeAxisSprite(SpriteVertex* v, const AxisSpriteDesc& s, const float3& eye)
{
    float3 toCenter = s.center - eye;
    float3 d = Ozra::normalizeSafe(toCenter);
    float3 w = Ozra::normalizeSafe(Ozra::cross(s.axis, d)) * (s.width * 0.5f);
    float3 h = s.axis * 0.5f;
    writeCorners(v, s.center - w + h, s.center + w + h, s.center + w - h, s.center - w - h, packColor(s.color), s.uv);
    return Ozra::lengthSquared(toCenter);
}

// The corners are taken as given, so the key measures to corner 0 and not to the middle;
// addFreeQuad does the same.
inline float writeQuadSprite(SpriteVertex* v, const QuadSpriteDesc& s, const float3& eye)
{
    writeCorners(v, s.corners[0], s.corners[1], s.corners[2], s.corners[3], packColor(s.color), s.uv);
    return Ozra::lengthSquared(eye - s.corners[0]);
}

}  // namespace

// Alpha goes in the top byte, then red, green and blue. For example (1, 0.5, 0, 1) gives 255, 127
// (127.5 truncated), 0 and alpha 255, so 0xFFFF7F00. The test before the cast matters because
// converting a NaN or a negative float to unsigned is undefined. The lane version in
// writeBillboards4 must be kept in step with this one.
uint32_t packColor(const Ozra::float4& color)
{
    auto channel = [](float v) {
        if (!(v > 0.0f)) return 0u;  // NaN reads as 0
        return static_cast<uint32_t>(std::min(v, 1.0f) * 255.0f);
    };
    return channel(color.w) << 24 | channel(color.x) << 16 | channel(color.y) << 8 | channel(color.z);
}

// Takes effect for queues made afterwards: a queue asks for its light lists once, in its
// constructor.
void setLightListsCreator(LightListsCreator creator) { g_lightListsCreator = creator; }

std::unique_ptr<LightLists> createLightLists()
{
    return g_lightListsCreator ? g_lightListsCreator() : std::make_unique<LightLists>();
}

// Must be set before the first queue with preloading on is made, or the one-time preload passes
// without it.
void setLightShaderPrecompiler(void (*precompile)()) { g_lightShaderPrecompiler = precompile; }

void precompileLightShaders()
{
    if (g_lightShaderPrecompiler) g_lightShaderPrecompiler();
}

void resetShaderPreloadForTests()
{
    std::lock_guard lock(g_preloadLock);
    g_preloaded = false;
}

void RenderView::setCamera(const float3x4& viewTransform, const float4x4& projectionMatrix)
{
    view = viewTransform;
    projection = projectionMatrix;
    depthProjection = projectionMatrix;
    // Averages the z and w rows, which maps clip depth from -w..w to 0..w: z = -w gives 0 and z =
    // w gives w.
    for (int c = 0; c < 4; ++c) depthProjection(2, c) = (projectionMatrix(2, c) + projectionMatrix(3, c)) * 0.5f;
    Ozra::setupViewFrustum(frustum, viewTransform, projectionMatrix, -1.0f);
    float4x4 view4 = float4x4::fromAffine(viewTransform);
    // The middle argument receives the product. float3x4::multiply, used in makeItem, has its
    // result first instead.
    float4x4::multiply(projection, viewProjection, view4);
    float4x4::multiply(depthProjection, depthViewProjection, view4);
}

// The entries follow the order and sizes of SpriteVertex's fields, 12 + 4 + 8 + 8 = 32 bytes, and
// the last one ends the table. A change to one needs the same change to the other.
const VertexStreamPair RenderQueue::kSpriteFormat[5] = {{0, plat::d3d::D3DDECLTYPE_FLOAT3},
                                                       {3, plat::d3d::D3DDECLTYPE_UBYTE4N},
                                                       {8, plat::d3d::D3DDECLTYPE_FLOAT2},
                                                       {9, plat::d3d::D3DDECLTYPE_FLOAT2},
                                                       {kStreamFormatEnd, 0}};

RenderQueue::RenderQueue(uint32_t capacity, bool textureSkinning)
    : capacity_(capacity), textureSkinning_(textureSkinning)
{
    sprites_.reserve(capacity_);
    spriteBuffer_ = std::make_unique<DynamicVertexBuffer>(kSpriteFormat, capacity_ * 4);
    {
        // Counting and creating share one lock, so two queues made at the same time cannot both
        // create the index buffer, and the last destructor cannot delete it in between.
        std::lock_guard lock(g_sharedLock);
        ++g_queueCount;
        if (!g_sharedIndices) g_sharedIndices = new DynamicIndexBuffer(kSharedIndexCount, 4);
    }
    lightLists_ = createLightLists();
    setDefaultCamera();

    // The first queue made with preloading on asks for the engine's own
    // programs up front, so no frame waits on the database for them.
    IRender* render = getRender();
    if (render && render->settings() && render->settings()->preloadShaders) {
        // Held through the whole preload, so another queue being made meanwhile waits until it is
        // done. The mutex is not recursive: the precompiler hook must not itself make a queue with
        // preloading on.
        std::lock_guard lock(g_preloadLock);
        if (!g_preloaded) {
            g_preloaded = true;
            if (RenderDevice* device = renderDevice()) device->builtinEffects.preload();
            precompileLightShaders();
        }
    }
}

RenderQueue::~RenderQueue()
{
    // Unlocks the vertex memory first, while the sprite buffer still exists.
    close();
    spriteBuffer_.reset();
    std::lock_guard lock(g_sharedLock);
    if (--g_queueCount == 0) {
        delete g_sharedIndices;
        g_sharedIndices = nullptr;
    }
}

DynamicIndexBuffer* RenderQueue::sharedIndexBuffer()
{
    // The lock covers only the reading of the pointer. The caller must keep a queue alive while
    // using the buffer; with no queue left the result is null.
    std::lock_guard lock(g_sharedLock);
    return g_sharedIndices;
}

void RenderQueue::open()
{
    open_ = true;
    // A second open without a close keeps the current lock, so vertices already written survive.
    // The sprite records are not emptied here: those left from before a close would refer to
    // discarded vertices, which is why clear() belongs to each new frame.
    if (!spriteBase_ && spriteBuffer_)
        spriteBase_ = static_cast<SpriteVertex*>(spriteBuffer_->lock(plat::d3d::D3DLOCK_DISCARD));
}

void RenderQueue::close()
{
    open_ = false;
    // A non-null base implies a locked buffer, so closing twice, or closing after a failed lock,
    // unlocks nothing.
    if (spriteBase_) spriteBuffer_->unlock();
    spriteBase_ = nullptr;
}

void RenderQueue::setDefaultCamera()
{
    float3x4 view;
    // Looks at the origin from 50 units away with z up; the projection below has a 90 degree field
    // of view and a square aspect.
    float4x4::lookAt(view, {0, -40, 30}, {0, 0, 0}, {0, 0, 1});
    float4x4 projection;
    float4x4::perspective(projection, std::numbers::pi_v<float> / 2, 1.0f, 0.1f, 4000.0f);
    view_.setCamera(view, projection);
}

void RenderQueue::clear()
{
    // The light lists were handed pointers to entries of lights_, so they are emptied before those
    // entries go. The open state, viewport, second view, time, fog distances and stereo settings
    // are left as they were.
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
    frameFlags_[0] = flags[0];
    frameFlags_[1] = flags[1];
}

void RenderQueue::setStereoViews(const float3x4& leftView, const float4x4& leftProjection, const float3x4& rightView,
                                 const float4x4& rightProjection)
{
    // Sprites take their eye position from the main view alone, so in a stereo frame they face,
    // and are sorted by, the left eye.
    view_.setCamera(leftView, leftProjection);
    secondView_.setCamera(rightView, rightProjection);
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

int16_t RenderQueue::itemKind(const IRenderMaterial* material)
{
    const auto* m = static_cast<const Material*>(material);
    if (!m) return 0;
    // Tested ahead of the draw mode, so an ambient box with draw mode 5 goes to bucket 7 and not
    // to 1 or 2.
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
    // A pose shared by several meshes or casters is listed once, since a slot of 0 or more marks
    // it as taken. clear() empties the list without touching the poses, so a pose used again needs
    // its slot set back to -1 to be registered.
    if (!skin || skin->paletteSlot >= 0 || !textureSkinning_) return;
    skin->paletteSlot = int32_t(skinnedPoses_.size());
    skinnedPoses_.push_back(skin);
}

QueueMeshItem RenderQueue::makeItem(const float3x4& world, IRenderMesh* mesh, int32_t subset,
                                    IRenderMaterial* material, MaterialOverrides overrides, const float4& color,
                                    PoseBuffer* skin, uint32_t flags) const
{
    QueueMeshItem item;
    if (mesh) float3x4::multiply(item.world, world, static_cast<RenderMesh*>(mesh)->transform);
    else item.world = world;
    item.color = color;
    item.mesh = mesh;
    item.subset = subset;
    item.material = material;
    item.overrides = overrides;
    item.skin = skin;
    // Only the low 16 bits are kept; render id x 256 + 2 fits for ids up to 255.
    item.flags = uint16_t(flags);
    item.kind = itemKind(material);
    return item;
}

int32_t RenderQueue::addMesh(const float3x4& world, IRenderMesh* mesh, int32_t subset, IRenderMaterial* material,
                             MaterialOverrides overrides, const float4& color, PoseBuffer* skin, uint32_t flags)
{
    // Written as a negated test so that a NaN alpha is dropped as well. It comes before
    // registerSkin, so a dropped item takes no palette slot.
    if (!(color.w > 0.001f)) return 0;
    registerSkin(skin);
    items_.push_back(makeItem(world, mesh, subset, material, overrides, color, skin, flags));
    return int32_t(items_.size()) - 1;
}

int32_t RenderQueue::addLight(const LightDesc& desc, Ozra::ViewFrustum* views, int32_t* viewCount)
{
    LightDesc copy = desc;
    // Keeps the outer angle just under pi and the inner one strictly smaller than a positive outer
    // one. An inner angle of 0.8 with an outer of 0.5 becomes 0.4995.
    copy.outerCone = std::min(copy.outerCone, 3.1f);
    copy.innerCone = std::min(copy.innerCone, 0.999f * copy.outerCone);
    QueueLightEntry& entry = lights_.emplace_back(copy);
    int32_t count = 0;
    // The local count stands in when the caller passes no viewCount, so the light lists get a
    // place to write to either way.
    lightLists_->addLight(this, &entry, views, viewCount ? viewCount : &count);
    return int32_t(lights_.size());
}

void RenderQueue::addShadowCaster(int32_t light, const float3x4& world, IRenderMesh* mesh, int32_t subset,
                                  IRenderMaterial* material, MaterialOverrides overrides, const float4& color,
                                  PoseBuffer* skin, uint32_t flags, uint32_t viewBits)
{
    // Light indices start at 1, so 0 can mean no light; it is ignored here, as is an index past
    // the end.
    if (light <= 0 || size_t(light) > lights_.size()) return;
    const auto* m = static_cast<const Material*>(material);
    if (m && (m->flags & MaterialFlags::NoShadowCast)) return;
    registerSkin(skin);
    lights_[size_t(light) - 1].casters.push_back(
        {viewBits, makeItem(world, mesh, subset, material, overrides, color, skin, flags)});
}

SpriteVertex* RenderQueue::reserveSprites(size_t n, bool batch)
{
    if (!open_ || !spriteBase_) return nullptr;
    size_t count = sprites_.size();
    // Single sprites may fill the buffer to the last place, but a batch must leave at least one
    // free: with capacity 100 and 90 sprites queued, a batch of 10 is refused while ten single
    // ones fit. Nothing is advanced here, so the caller has to push exactly n records to keep
    // record i matched with vertices 4i to 4i + 3.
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
    float key = Ozra::lengthSquared(view_.frustum.position - positions[0]);
    sprites_.push_back({texture, secondTexture, blendMode, flags, key});
}

void RenderQueue::addAxisSprite(uintptr_t texture, uint32_t blendMode, uint32_t flags, const AxisSpriteDesc& sprite)
{
    SpriteVertex* v = reserveSprites(1, false);
    if (!v) return;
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
    if (count <= 0) return;
    SpriteVertex* v = reserveSprites(size_t(count), true);
    if (!v) return;
    const float3 eye = view_.frustum.position;
    // v moves on by four vertices for each record pushed, which keeps both in step from the one
    // reservation above.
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
    const float3 up = view_.frustum.up;
    sprites_.reserve(sprites_.size() + size_t(count));
    int32_t i = 0;
    // Groups of four go through the SIMD path, 16 vertices at a time, and the loop below takes the
    // rest: 10 sprites make two groups and two singles. Both paths do the same arithmetic, so a
    // sprite's place in the batch does not change its shape.
    for (; i + 4 <= count; i += 4, v += 16) {
        float keys[4];
        writeBillboards4(v, sprites + i, billboardAxes4(sprites + i, eye, up, keys));
        for (int32_t k = 0; k < 4; ++k) {
            const BillboardEntry& e = sprites[i + k];
            sprites_.push_back({e.texture, 0, e.blendMode, e.flags, keys[k]});
        }
    }
    for (; i < count; ++i, v += 4) {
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
    // The return value is a constant 0, not an index as with addMesh.
    lines_.push_back({a, packColor(colorA), b, packColor(colorB), flags});
    return 0;
}

bool RenderQueue::quadOffScreen(const float2* c)
{
    auto all = [c](auto test) { return test(c[0]) && test(c[1]) && test(c[2]) && test(c[3]); };
    // Drops a quad only if all four corners lie beyond the same edge. One with x from -0.2 to -0.1
    // goes, one from -0.1 to 0.1 or just touching 0 stays, and so does one whose corners lie
    // beyond different edges.
    return all([](float2 p) { return p.x < 0; }) || all([](float2 p) { return p.y < 0; }) ||
           all([](float2 p) { return p.x > 1; }) || all([](float2 p) { return p.y > 1; });
}

void RenderQueue::addQuad2DRecord(const float2* corners, float z, const float4* texCoords, const float4* colors,
                                  uintptr_t first, uintptr_t second, MaterialOverrides overrides, const float3& point,
                                  uint32_t flags)
{
    if (quadOffScreen(corners)) return;
    Quad2DRecord& q = quads2D_.emplace_back();
    // Most quads have one colour at every corner: it is packed once.
    const uint32_t packed = packColor(colors[0]);
    for (int i = 0; i < 4; ++i) {
        const Ozra::float4& c = colors[i];
        // Compares the floats, not the packed values. A NaN channel never compares equal, so such
        // a corner is packed by itself with the same result.
        const bool same = c.x == colors[0].x && c.y == colors[0].y && c.z == colors[0].z && c.w == colors[0].w;
        q.vertices[i] = {corners[i].x, corners[i].y, z, same ? packed : packColor(c),
                         texCoords[i].x, texCoords[i].y, texCoords[i].z, texCoords[i].w};
    }
    q.first = first;
    q.second = second;
    q.overrides = overrides;
    q.point = point;
    q.flags = flags;
}

void RenderQueue::addMaterialQuad2D(const float2* corners, float z, const float4* texCoords, const float4* colors,
                                    IRenderMaterial* material, MaterialOverrides overrides)
{
    // The kMaterial flag is what tells a reader that the first reference is a material pointer and
    // not a texture, so the two must be set together.
    addQuad2DRecord(corners, z, texCoords, colors, reinterpret_cast<uintptr_t>(material), 0, overrides, {0, 0, 0},
                    Quad2DRecord::kMaterial);
}

void RenderQueue::addQuad2D(const float2* corners, float z, const float4* texCoords, const float4* colors,
                            uintptr_t texture, uintptr_t secondTexture, uint32_t flags)
{
    // The flags pass through unchanged, so kMaterial must not be among them: the texture would
    // then be taken for a material pointer.
    addQuad2DRecord(corners, z, texCoords, colors, texture, secondTexture, {}, {0, 0, 0}, flags);
}

void RenderQueue::addDepthTestedQuad2D(const float2* corners, float z, const float4* texCoords, const float4* colors,
                                       uintptr_t texture, uintptr_t secondTexture, const float3& point,
                                       uint32_t flags)
{
    addQuad2DRecord(corners, z, texCoords, colors, texture, secondTexture, {}, point,
                    flags | Quad2DRecord::kDepthTested);
}

// Only the pointer is stored and clear() does not delete it, so the effect has to live until the
// queue is done with it.
void RenderQueue::addEffect(RenderEffect* effect) { effects_.push_back(effect); }

Ozra::float4 RenderQueue::distanceFogParams() const
{
    float span = fogEnd - fogStart;
    // Also catches spans so small that their reciprocal overflows, such as 1e-39, and a NaN span.
    // The sign is kept. Start 10 and end 60 give 1 / 50 = 0.02, while equal distances give about
    // 1,000,000; the returned start and end stay as set.
    if (span == 0.0f || !std::isfinite(1.0f / span)) span = std::signbit(span) ? -1e-6f : 1e-6f;
    return {fogStart, fogEnd, 1.0f / span, fogDensity};
}

void RenderQueue::setTime(float time, int32_t frameCounter, float frameDelta)
{
    time_ = time;
    frameCounter_ = frameCounter;
    frameDelta_ = frameDelta;
}

}  // namespace Ozra_render
