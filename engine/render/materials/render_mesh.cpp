/*
 * Turns a mesh description into device buffers, draws its sub-meshes and copies the data back out
 * for callers. RenderMesh::fill checks the input, packs the present attributes into one or two
 * vertex streams and joins the triangle lists in one index buffer. It must have succeeded before
 * the rest is of use, because drawing and reading depend on the streams, subsets and declaration
 * it leaves behind. The element list kept with a stream records slot, type and byte offset, and
 * that is how readAttribute finds data that fill wrote.
 */
#include "engine/render/materials/render_mesh.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstring>
#include <mutex>

#include "engine/render/device/render_device.h"
#include "engine/render/queue/render_stats.h"
#include "engineslowlevel/corelib/common/log.h"
#include "platform/d3d/d3dx.h"
#include "platform/os/byte_reader.h"

using namespace plat::d3d;

namespace Ozra_render {

namespace {

// Attribute slots a mesh fills.
enum Slot : uint32_t { kPosition = 0, kWeight = 1, kNormal = 2, kColor = 3, kTangent = 4, kIndices = 7, kUV0 = 8 };

// Whether the device takes half-float pairs; asked once per process.
std::once_flag g_half2Once;
// Written once inside the call_once in fill and read only after it, so it needs no lock of its
// own.
bool g_half2Supported = false;

// The last vertex count that still takes 16-bit indices.
constexpr uint32_t kMax16BitVertices = 0xFFF9;

// Widens one half float. For 0xC000 the sign bit is set, the exponent is 16 and the mantissa 0, so
// the result is -(1024 x 2^-9) = -2.
float halfToFloat(uint16_t h)
{
    uint32_t sign = uint32_t(h & 0x8000) << 16;
    uint32_t exponent = (h >> 10) & 0x1F;
    uint32_t mantissa = h & 0x3FF;
    float value;
    // Exponent 0 has no implied leading bit, so the mantissa counts steps of 2^-24: 0x0001 gives
    // 2^-24 and 0x0000 gives 0.
    if (exponent == 0) value = std::ldexp(float(mantissa), -24);
    else if (exponent == 31) value = mantissa ? NAN : INFINITY;
    else value = std::ldexp(float(mantissa | 0x400), int(exponent) - 25);
    return sign ? -value : value;
}

// One present attribute of the description: its slot, stored type and source.
struct Attribute {
    uint32_t slot;
    uint32_t type;
    const void* source;
};

// Influences of vertex v: K per vertex, padded with 0 and cut at four.
void influences(const float* source, int32_t k, uint32_t v, float out[4])
{
    // With k = 2, vertex 3 reads source[6] and source[7] and gets two zeros. With k = 0 the source
    // is not read at all.
    for (int i = 0; i < 4; ++i) out[i] = i < k ? source[size_t(v) * size_t(k) + size_t(i)] : 0.0f;
}

// Truncates rather than rounds, so 0.5 becomes 127, but anything that scales above 254 becomes
// 255. The negated comparison also sends NaN to 0, which a plain "less than zero" test would let
// through to the cast.
uint8_t weightByte(float w)
{
    float scaled = w * 255.0f;
    if (!(scaled >= 0.0f)) return 0;
    if (scaled > 254.0f) return 255;
    return uint8_t(scaled);
}

// Clamps to 0..255 and drops the fraction. NaN fails the comparison and becomes 0.
uint8_t indexByte(float i)
{
    if (!(i >= 0.0f)) return 0;
    return uint8_t(std::min(i, 255.0f));
}

// Converts one attribute of every vertex into the locked stream.
void writeAttribute(uint8_t* base, uint32_t stride, uint32_t count, const Attribute& a, int32_t k)
{
    for (uint32_t v = 0; v < count; ++v) {
        uint8_t* out = base + size_t(v) * stride;
        switch (a.slot) {
        case kPosition:
        case kNormal:
        case kTangent: std::memcpy(out, static_cast<const Ozra::float3*>(a.source) + v, 12); break;
        case kColor: std::memcpy(out, static_cast<const uint32_t*>(a.source) + v, 4); break;
        case kWeight: {
            float w[4];
            influences(static_cast<const float*>(a.source), k, v, w);
            // The first weight is never taken from the source: it is whatever the other three
            // leave of 255, so truncation cannot make the sum fall short. Weights 0.5, 0.25, 0.25
            // give b1 = b2 = 63, b3 = 0 and a first byte of 129. The max keeps a negative
            // remainder from wrapping round to a large byte.
            uint8_t b1 = weightByte(w[1]), b2 = weightByte(w[2]), b3 = weightByte(w[3]);
            int rest = 255 - (b1 + b2 + b3);
            out[0] = uint8_t(std::max(rest, 0));
            out[1] = b1;
            out[2] = b2;
            out[3] = b3;
            break;
        }
        case kIndices: {
            float idx[4];
            influences(static_cast<const float*>(a.source), k, v, idx);
            for (int i = 0; i < 4; ++i) out[i] = indexByte(idx[i]);
            break;
        }
        default: {
            const auto* uv = static_cast<const Ozra::float2*>(a.source) + v;
            if (a.type == D3DDECLTYPE_FLOAT16_2) {
                D3DXFLOAT16 half[2];
                D3DXFloat32To16Array(half, &uv->x, 2);
                std::memcpy(out, half, 4);
            } else {
                std::memcpy(out, uv, 8);
            }
        }
        }
    }
}

// The shader-variant bits of a stream's attributes.
void addFeatures(MaterialPassFeatures& f, uint32_t slot)
{
    // The bit for one attribute differs between words. Word 1 has no tangent bit, so colour and
    // bone indices sit one place lower there than in words 0 and 2.
    if (slot == kTangent) {
        f.words[0] |= 1;
        f.words[2] |= 1;
    } else if (slot == kColor) {
        f.words[0] |= 2;
        f.words[1] |= 1;
        f.words[2] |= 2;
    } else if (slot == kIndices) {
        f.words[0] |= 4;
        f.words[1] |= 2;
        f.words[2] |= 4;
    }
}

}  // namespace

RenderMesh::~RenderMesh() = default;

// Returns false at the first failure, by which time the transform, and perhaps a stream or the
// index buffer, has already been set. The source arrays are only read during the call; no pointer
// to them is kept.
bool RenderMesh::fill(const MeshCreateInfo& info)
{
    transform = info.transform;
    // The scale comes from elements (0,0), (1,0) and (2,0) alone, so it stands for the whole
    // transform only when that scales uniformly. With 2, 0, 0 there, scale is 2 and inverseScale
    // 0.5.
    scale = Ozra::float3::length({transform(0, 0), transform(1, 0), transform(2, 0)});
    inverseScale = 1.0f / scale;

    RenderDevice* device = renderDevice();
    if (!device || !device->device()) {
        Ozra::debugPrintf("RenderMesh: no device to make a mesh of %u vertices", info.vertexCount);
        return false;
    }
    // Must follow the device check: the flag is spent on the first call, and the answer then holds
    // for all later meshes.
    std::call_once(g_half2Once, [device] { g_half2Supported = device->isVertexTypeSupported(D3DDECLTYPE_FLOAT16_2); });
    const uint32_t uvType = g_half2Supported ? D3DDECLTYPE_FLOAT16_2 : D3DDECLTYPE_FLOAT2;

    // Present attributes in slot order.
    Attribute all[] = {{kPosition, D3DDECLTYPE_FLOAT3, info.positions}, {kWeight, D3DDECLTYPE_UBYTE4N, info.boneWeights},
                       {kNormal, D3DDECLTYPE_FLOAT3, info.normals},    {kColor, D3DDECLTYPE_UBYTE4N, info.colors},
                       {kTangent, D3DDECLTYPE_FLOAT3, info.tangents},  {kIndices, D3DDECLTYPE_UBYTE4, info.boneIndices},
                       {kUV0, uvType, info.texCoords[0]},              {kUV0 + 1, uvType, info.texCoords[1]},
                       {kUV0 + 2, uvType, info.texCoords[2]},          {kUV0 + 3, uvType, info.texCoords[3]}};
    // Position, normal, colour and one half-float UV pair make 12 + 12 + 4 + 4 = 32 bytes and stay
    // in one stream. A tangent raises that to 44, which moves all but the position to the second
    // stream.
    uint32_t total = 0;
    for (const Attribute& a : all)
        if (a.source) total += vertexElementSize(a.type);

    // Vertices over 32 bytes keep position and skinning in a stream of their own.
    auto streamOf = [total](uint32_t slot) {
        return total > 32 && slot != kPosition && slot != kWeight && slot != kIndices ? 1u : 0u;
    };

    // Every index must name a vertex before anything reaches the device.
    uint64_t indices64 = 0;
    for (uint32_t s = 0; s < info.indexListCount; ++s) {
        const MeshIndexList& list = info.indexLists[s];
        for (uint32_t i = 0; i < list.count; ++i) {
            if (list.indices[i] >= info.vertexCount) {
                Ozra::debugPrintf("RenderMesh: index %u of sub-mesh %u names vertex %u of %u", i, s, list.indices[i],
                                  info.vertexCount);
                return false;
            }
        }
        // Summed in 64 bits so that the limit test below sees the true total instead of a wrapped
        // one.
        indices64 += list.count;
    }
    // The sub-meshes share one index buffer: their total must be a 32-bit count.
    if (indices64 > UINT32_MAX) {
        Ozra::debugPrintf("RenderMesh: %" PRIu64 " indices do not fit one index buffer", indices64);
        return false;
    }
    const auto indexTotal = uint32_t(indices64);

    // A negative count is treated as 0. Bone indices are then all 0 and the weights 255, 0, 0, 0,
    // so each vertex follows bone 0 alone.
    const int32_t k = std::max(info.influencesPerVertex, 0);
    // Ten possible attributes and the end marker give the 11 entries.
    VertexStreamPair formats[2][11];
    streamCount = 0;
    for (uint32_t s = 0; s < 2; ++s) {
        uint32_t n = 0;
        for (const Attribute& a : all)
            if (a.source && streamOf(a.slot) == s) formats[s][n++] = {a.slot, a.type};
        if (n == 0) continue;
        formats[s][n] = {kStreamFormatEnd, 0};
        // Without position, weights and bone indices, a wide vertex leaves the first stream empty.
        // The second format then moves down to slot 0, end marker included, so that formats and
        // streams keep the same numbering for the declaration lookup below.
        if (s != streamCount) std::copy_n(formats[s], n + 1, formats[streamCount]);

        VertexBuffer& vb = streams[streamCount];
        if (!vb.create(formats[streamCount], info.vertexCount, false)) {
            Ozra::debugPrintf("RenderMesh: the device made no vertex buffer of %u vertices", info.vertexCount);
            return false;
        }
        auto* base = static_cast<uint8_t*>(vb.lock(0));
        if (!base) {
            Ozra::debugPrintf("RenderMesh: the vertex buffer of %u vertices cannot be locked", info.vertexCount);
            return false;
        }
        uint32_t offset = 0;
        vb.elements.clear();
        // Walks the attributes in the same order as the format above, so the running offset
        // matches the order in which the elements were declared.
        for (const Attribute& a : all) {
            if (!a.source || streamOf(a.slot) != s) continue;
            writeAttribute(base + offset, vb.stride, info.vertexCount, a, k);
            vb.elements.push_back({a.slot, a.type, offset});
            offset += vertexElementSize(a.type);
            addFeatures(passFeatures, a.slot);
        }
        vb.unlock();
        // Counted only once the stream is written and unlocked, so a failed stream is never
        // included.
        ++streamCount;
    }

    // Indices: 32-bit above the last 16-bit vertex count, else their low 16 bits.
    const uint32_t indexSize = info.vertexCount > kMax16BitVertices ? 4 : 2;
    subsets.clear();
    // A mesh with no indices is allowed, so a failed create or lock counts as an error only when
    // there is something to store.
    if (!indexBuffer.create(indexTotal, indexSize, false) && indexTotal > 0) {
        Ozra::debugPrintf("RenderMesh: the device made no index buffer of %u indices", indexTotal);
        return false;
    }
    auto* indices = static_cast<uint8_t*>(indexBuffer.lock(0));
    if (indexTotal > 0 && !indices) {
        Ozra::debugPrintf("RenderMesh: the index buffer of %u indices cannot be locked", indexTotal);
        return false;
    }
    uint32_t first = 0;
    for (uint32_t s = 0; s < info.indexListCount; ++s) {
        const MeshIndexList& list = info.indexLists[s];
        for (uint32_t i = 0; i < list.count; ++i) {
            if (indexSize == 4) std::memcpy(indices + size_t(first + i) * 4, &list.indices[i], 4);
            else {
                uint16_t low = uint16_t(list.indices[i]);
                std::memcpy(indices + size_t(first + i) * 2, &low, 2);
            }
        }
        // Lists of 36 and 12 indices become {0, 36} and {36, 12}. An empty list still gets its
        // entry, which keeps subset numbers equal to list numbers.
        subsets.push_back({first, list.count});
        first += list.count;
    }
    if (indices) indexBuffer.unlock();

    declaration = device->findVertexDeclaration(streamCount > 0 ? formats[0] : nullptr,
                                                streamCount > 1 ? formats[1] : nullptr);
    if (!declaration) {
        Ozra::debugPrintf("RenderMesh: the device refused the vertex declaration of a mesh of %u vertices",
                          info.vertexCount);
        return false;
    }
    return true;
}

// Checks everything it will bind before touching device state, so an incomplete mesh or a bad
// subset number draws nothing and adds nothing to the statistics.
void RenderMesh::drawSubset(uint32_t subset)
{
    RenderDevice* device = renderDevice();
    if (!device || subset >= subsets.size() || !declaration || !indexBuffer.buffer) return;
    for (uint32_t s = 0; s < streamCount; ++s)
        if (!streams[s].buffer) return;
    device->setVertexDeclaration(declaration);
    for (uint32_t s = 0; s < streamCount; ++s) device->setStreamSource(s, &streams[s], 0, streams[s].stride);
    device->setIndexBuffer(&indexBuffer);
    const uint32_t primitives = subsets[subset].indexCount / 3;
    // The base vertex is 0 because stored indices already count from the start of the shared
    // streams; only the first index selects the subset.
    device->device()->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, streams[0].vertexCount,
                                           subsets[subset].firstIndex, primitives);
    statAdd(renderStats().triTotal, int32_t(primitives));
    statAdd(renderStats().dip, 1);
}

void RenderMesh::getInfo(uint32_t* vertexCount, uint32_t* subsetCount, uint32_t* attributes)
{
    *vertexCount = streams[0].vertexCount;
    *subsetCount = uint32_t(subsets.size());
    // One bit per slot number: position, normal and the first UV set give 1 + 4 + 256 = 261.
    uint32_t bits = 0;
    for (uint32_t s = 0; s < streamCount; ++s)
        for (const VertexBufferElement& e : streams[s].elements) bits |= 1u << e.slot;
    *attributes = bits;
}

// The destination needs room for one element per vertex: float3 for position, normal and tangent,
// uint32_t for colour, float2 for the first UV set. It stays untouched when the mesh lacks the
// slot, the lock fails, or the slot is one that no branch below handles, such as weights.
void RenderMesh::readAttribute(uint32_t slot, void* destination)
{
    for (uint32_t s = 0; s < streamCount; ++s) {
        VertexBuffer& vb = streams[s];
        auto e = std::find_if(vb.elements.begin(), vb.elements.end(),
                              [slot](const VertexBufferElement& x) { return x.slot == slot; });
        if (e == vb.elements.end()) continue;
        const auto* base = static_cast<const uint8_t*>(vb.lock(D3DLOCK_READONLY));
        if (!base) return;
        const uint32_t count = vb.vertexCount;
        auto read = [&](auto* out, size_t bytes) {
            // Gathers strided data into a tight array: with stride 32 and offset 12, vertex 2 is
            // read from byte 76.
            for (uint32_t v = 0; v < count; ++v) std::memcpy(out + v, base + size_t(v) * vb.stride + e->offset, bytes);
        };
        auto* points = static_cast<Ozra::float3*>(destination);
        if ((slot == kPosition || slot == kNormal || slot == kTangent) && e->type == D3DDECLTYPE_FLOAT3) {
            read(points, 12);
            // Works on the caller's copy, so the stream keeps its stored values.
            if (slot == kPosition) Ozra::float3x4::transformPoints(transform, points, int(count));
            else Ozra::float3x4::transformPointsBatch(transform, points, int(count));
        } else if (slot == kColor && e->type == D3DDECLTYPE_UBYTE4N) {
            read(static_cast<uint32_t*>(destination), 4);
        } else if (slot == kUV0 && e->type == D3DDECLTYPE_FLOAT2) {
            read(static_cast<Ozra::float2*>(destination), 8);
        } else if (slot == kUV0 && e->type == D3DDECLTYPE_FLOAT16_2) {
            auto* out = static_cast<Ozra::float2*>(destination);
            for (uint32_t v = 0; v < count; ++v) {
                uint16_t half[2];
                std::memcpy(half, base + size_t(v) * vb.stride + e->offset, 4);
                out[v] = {halfToFloat(half[0]), halfToFloat(half[1])};
            }
        }
        // Reached for unhandled slots too, so a successful lock is always released.
        vb.unlock();
        return;
    }
}

uint32_t RenderMesh::triangleCount(uint32_t subset)
{
    return subset < subsets.size() ? subsets[subset].indexCount / 3 : 0;
}

// Copies a subset's indices, widened to 32 bits or cut to their low 16 bits as T asks.
template <typename T>
void readIndices(IndexBuffer& indexBuffer, const RenderMesh::Subset& s, T* destination)
{
    const auto* base = static_cast<const uint8_t*>(indexBuffer.lock(D3DLOCK_READONLY));
    if (!base) return;
    for (uint32_t i = 0; i < s.indexCount; ++i) {
        // Stored indices are counted across all subsets, so the subset's first index is added
        // before scaling to bytes: first 36, i = 2 and 2-byte indices give byte 76.
        const uint8_t* p = base + size_t(s.firstIndex + i) * indexBuffer.indexSize;
        if (indexBuffer.indexSize == 4) destination[i] = T(plat::os::loadU32LE(p));
        else destination[i] = T(plat::os::loadU16LE(p));
    }
    indexBuffer.unlock();
}

void RenderMesh::readIndices32(uint32_t subset, uint32_t* destination)
{
    if (subset < subsets.size()) readIndices(indexBuffer, subsets[subset], destination);
}

// On a mesh with 32-bit indices the high half is lost: 70000 arrives as 4464.
void RenderMesh::readIndices16(uint32_t subset, uint16_t* destination)
{
    if (subset < subsets.size()) readIndices(indexBuffer, subsets[subset], destination);
}

}  // namespace Ozra_render
