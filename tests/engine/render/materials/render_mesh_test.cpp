/*
 * Turns mesh descriptions into vertex streams, an index buffer and subsets, and checks them by
 * locking the buffers, through the mesh's own read functions or in the null device's draw log.
 * MeshData owns the arrays and hands out pointers into them, so it has to live until fill returns.
 * Attributes are named by slot number throughout: 0 position, 1 bone weights, 2 normal, 3 colour,
 * 7 bone indices, 8 first texture coordinates. The last test leaves meshes aside and creates
 * vertex and index buffers directly to check their size arithmetic.
 */
#include "engine/render/materials/render_mesh.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

#include "engine/render/queue/render_stats.h"
#include "tests/support/null_device.h"

using namespace Ozra_render;
using namespace plat::d3d;
using Ozra::float2;
using Ozra::float3;

namespace {

// The arrays a mesh description points at.
struct MeshData {
    explicit MeshData(uint32_t n) : vertexCount(n)
    {
        // Vertex i lies at (i, 2i, 3i), so a mixed-up vertex or axis shows in the values read
        // back.
        for (uint32_t i = 0; i < n; ++i) positions.push_back({float(i), float(i) * 2, float(i) * 3});
    }
    // The result points into this object's vectors, so they must not be resized while it is in
    // use. An empty array leaves its pointer unset, and the mesh then lacks that attribute. Meant
    // for one call per object, as each call appends to lists.
    MeshCreateInfo info()
    {
        MeshCreateInfo m;
        m.positions = positions.data();
        if (!normals.empty()) m.normals = normals.data();
        if (!tangents.empty()) m.tangents = tangents.data();
        if (!uvs.empty()) m.texCoords[0] = uvs.data();
        if (!colors.empty()) m.colors = colors.data();
        if (!weights.empty()) m.boneWeights = weights.data();
        if (!bones.empty()) m.boneIndices = bones.data();
        m.influencesPerVertex = influences;
        m.vertexCount = vertexCount;
        for (auto& l : indexLists) lists.push_back({l.data(), uint32_t(l.size())});
        // Taken after the loop, because push_back may move the storage.
        m.indexLists = lists.data();
        m.indexListCount = uint32_t(lists.size());
        return m;
    }

    uint32_t vertexCount;
    std::vector<float3> positions, normals, tangents;
    std::vector<float2> uvs;
    std::vector<uint32_t> colors;
    // Flat arrays with as many entries per vertex as influences says; bone indices are floats too.
    std::vector<float> weights, bones;
    int32_t influences = 4;
    // One triangle by default, so a mesh that keeps it needs at least three vertices.
    std::vector<std::vector<uint32_t>> indexLists{{0, 1, 2}};
    // A member and not a local of info(), because the description still points at it after the
    // return.
    std::vector<MeshIndexList> lists;
};

class RenderMeshTest : public test_support::NullDeviceTest {
protected:
    // The bytes of one attribute of vertex v as stored.
    std::vector<uint8_t> stored(RenderMesh& mesh, uint32_t slot, uint32_t v)
    {
        // An attribute may lie in either stream, so all are searched; one the mesh does not have
        // gives an empty vector.
        for (uint32_t s = 0; s < mesh.streamCount; ++s)
            for (const VertexBufferElement& e : mesh.streams[s].elements)
                if (e.slot == slot) {
                    auto* base = static_cast<uint8_t*>(mesh.streams[s].lock(D3DLOCK_READONLY));
                    // The bytes are copied out before the unlock, after which the locked pointer
                    // may no longer be used.
                    std::vector<uint8_t> out(base + v * mesh.streams[s].stride + e.offset,
                                             base + v * mesh.streams[s].stride + e.offset + vertexElementSize(e.type));
                    mesh.streams[s].unlock();
                    return out;
                }
        return {};
    }
};

TEST_F(RenderMeshTest, StreamsSplitAbove32BytesWithPositionAlone)
{
    MeshData big(3);
    big.normals.assign(3, {0, 0, 1});
    big.tangents.assign(3, {1, 0, 0});
    big.uvs.assign(3, {0.5f, 0.25f});
    RenderMesh two;
    // Position 12, normal 12, tangent 12 and half-float coordinates 4 make 40 bytes, over the
    // limit of 32. Position keeps a stream of 12 and the rest takes 28, with the coordinates at
    // offset 24.
    ASSERT_TRUE(two.fill(big.info()));
    ASSERT_EQ(two.streamCount, 2u);
    EXPECT_EQ(two.streams[0].stride, 12u);
    EXPECT_EQ(two.streams[1].stride, 28u);
    ASSERT_EQ(two.streams[1].elements.size(), 3u);
    EXPECT_EQ(two.streams[1].elements[2].slot, 8u);
    EXPECT_EQ(two.streams[1].elements[2].type, uint32_t(D3DDECLTYPE_FLOAT16_2));
    EXPECT_EQ(two.streams[1].elements[2].offset, 24u);
    EXPECT_EQ(two.passFeatures.words[0], 1u);  // tangent
    EXPECT_EQ(two.passFeatures.words[2], 1u);

    MeshData small(3);
    small.uvs.assign(3, {0, 0});
    RenderMesh one;
    ASSERT_TRUE(one.fill(small.info()));
    EXPECT_EQ(one.streamCount, 1u);
    // Position 12 plus coordinates 4 is 16 bytes, so no split is needed.
    EXPECT_EQ(one.streams[0].stride, 16u);
    uint32_t vertices = 0, subsets = 0, attributes = 0;
    one.getInfo(&vertices, &subsets, &attributes);
    EXPECT_EQ(vertices, 3u);
    EXPECT_EQ(subsets, 1u);
    // One bit for each slot present: position at 0 and texture coordinates at 8.
    EXPECT_EQ(attributes, (1u << 0) | (1u << 8));
}

TEST_F(RenderMeshTest, IndexWidthFollowsTheVertexCount)
{
    // 65529 vertices is the last count with 16-bit indices. The switch comes before the type's own
    // limit, since index 65529 would still fit 16 bits.
    for (uint32_t n : {65529u, 65530u}) {
        MeshData data(n);
        data.indexLists = {{0, 1, n - 1}};
        RenderMesh mesh;
        ASSERT_TRUE(mesh.fill(data.info()));
        EXPECT_EQ(mesh.indexBuffer.indexSize, n == 65529u ? 2u : 4u) << n;
        uint32_t back[3] = {};
        // The indices come back as 32-bit numbers whichever width is stored, so one check serves
        // both rounds.
        mesh.readIndices32(0, back);
        EXPECT_EQ(back[2], n - 1) << n;
    }
}

TEST_F(RenderMeshTest, SkinningBytesClampAndTakeKInfluencesPerVertex)
{
    struct Case {
        int32_t k;
        std::vector<float> weights;  // k per vertex, one vertex
        std::vector<float> bones;
        uint8_t weightBytes[4];
        uint8_t indexBytes[4];
    };
    // Weights 2 to 4 are scaled by a little less than 256 and cut down, so 0.25 gives 63 and 0.999
    // gives 255. The first byte is what remains of 255: 255 - 3 * 63 = 66, or 0 if the others
    // exceed 255, whatever the first weight was. Bone indices are cut to integers and clamped to
    // 0..255, so 300 gives 255, -2 gives 0 and 7.9 gives 7.
    const Case cases[] = {
        {4, {0.25f, 0.25f, 0.25f, 0.25f}, {1, 2, 3, 4}, {66, 63, 63, 63}, {1, 2, 3, 4}},
        // Unnormalised weights do not wrap the first byte.
        {4, {0.6f, 0.6f, 0.6f, 0.6f}, {0, 0, 0, 0}, {0, 153, 153, 153}, {0, 0, 0, 0}},
        {4, {1.0f, 1.5f, -0.5f, 0.999f}, {0, 300, -2, 7.9f}, {0, 255, 0, 255}, {0, 255, 0, 7}},
        // Two influences: padded with index 0 and weight 0.
        {2, {0.75f, 0.25f}, {5, 6}, {192, 63, 0, 0}, {5, 6, 0, 0}},
        // Six influences: the first four kept.
        {6, {0.5f, 0.2f, 0.2f, 0.1f, 0.5f, 0.5f}, {1, 2, 3, 4, 5, 6}, {128, 51, 51, 25}, {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        MeshData data(3);
        // Three equal vertices also test the step between them: with six influences, a fixed step
        // of four would start vertex 1 at the fifth weight of vertex 0.
        for (int v = 0; v < 3; ++v) {
            data.weights.insert(data.weights.end(), c.weights.begin(), c.weights.end());
            data.bones.insert(data.bones.end(), c.bones.begin(), c.bones.end());
        }
        data.influences = c.k;
        RenderMesh mesh;
        ASSERT_TRUE(mesh.fill(data.info()));
        for (uint32_t v = 0; v < 3; ++v) {
            EXPECT_EQ(stored(mesh, 1, v), std::vector<uint8_t>(c.weightBytes, c.weightBytes + 4)) << c.k << " " << v;
            EXPECT_EQ(stored(mesh, 7, v), std::vector<uint8_t>(c.indexBytes, c.indexBytes + 4)) << c.k << " " << v;
        }
        // Skinning has bits of its own, apart from the 1 that tangents set in word 0 and colours
        // in word 1.
        EXPECT_EQ(mesh.passFeatures.words[0], 4u);
        EXPECT_EQ(mesh.passFeatures.words[1], 2u);
    }
}

TEST_F(RenderMeshTest, ReadAttributeAppliesTheTransformAndDecodesHalfFloats)
{
    MeshData data(3);
    data.normals.assign(3, {0, 1, 0});
    data.uvs = {{0.5f, 0.25f}, {1.0f, -2.0f}, {0.125f, 3.0f}};
    MeshCreateInfo info = data.info();
    // Scale 2 on every axis, translation (10, 20, 30).
    info.transform = {{2, 0, 0, 10, 0, 2, 0, 20, 0, 0, 2, 30}};
    RenderMesh mesh;
    ASSERT_TRUE(mesh.fill(info));
    EXPECT_FLOAT_EQ(mesh.scale, 2.0f);
    EXPECT_FLOAT_EQ(mesh.inverseScale, 0.5f);

    std::vector<float3> points(3);
    mesh.readAttribute(0, points.data());
    // Vertex 2 is (2, 4, 6) before the transform, so (14, 28, 42) is expected.
    EXPECT_FLOAT_EQ(points[2].x, 2 * 2 + 10);
    EXPECT_FLOAT_EQ(points[2].y, 4 * 2 + 20);
    EXPECT_FLOAT_EQ(points[2].z, 6 * 2 + 30);
    mesh.readAttribute(2, points.data());
    // The normal (0, 1, 0) is scaled to y = 2 and not brought back to length 1.
    EXPECT_FLOAT_EQ(points[1].y, 2.0f);  // no translation
    EXPECT_FLOAT_EQ(points[1].x, 0.0f);

    std::vector<float2> uvs(3);
    mesh.readAttribute(8, uvs.data());
    for (int i = 0; i < 3; ++i) {
        // The coordinates were chosen to fit a half float exactly, so nothing is lost on the way
        // through the buffer.
        EXPECT_FLOAT_EQ(uvs[i].x, data.uvs[i].x);
        EXPECT_FLOAT_EQ(uvs[i].y, data.uvs[i].y);
    }

    // No colours: the destination stays as it was.
    std::vector<uint32_t> colors(3, 0xDEADBEEF);
    mesh.readAttribute(3, colors.data());
    EXPECT_EQ(colors, std::vector<uint32_t>(3, 0xDEADBEEF));
}

TEST_F(RenderMeshTest, SubsetsIndicesAndDraw)
{
    MeshData data(4);
    data.colors = {0x11223344, 0x55667788, 0x99AABBCC, 0xDDEEFF00};
    data.indexLists = {{0, 1, 2}, {2, 1, 3, 3, 1, 0}};
    RenderMesh mesh;
    ASSERT_TRUE(mesh.fill(data.info()));
    ASSERT_EQ(mesh.subsets.size(), 2u);
    // The index lists are stored one after the other, so the second starts after the three indices
    // of the first; its six indices make two triangles.
    EXPECT_EQ(mesh.subsets[1].firstIndex, 3u);
    EXPECT_EQ(mesh.triangleCount(1), 2u);
    uint16_t i16[6] = {};
    mesh.readIndices16(1, i16);
    EXPECT_EQ(std::vector<uint16_t>(i16, i16 + 6), (std::vector<uint16_t>{2, 1, 3, 3, 1, 0}));
    std::vector<uint32_t> colors(4);
    mesh.readAttribute(3, colors.data());
    EXPECT_EQ(colors, data.colors);
    EXPECT_EQ(mesh.passFeatures.words[1], 1u);

    RenderStats& stats = renderStats();
    // The counters are shared and may not exist yet, so a start value is kept and only the
    // differences are checked.
    int32_t dip = stats.dip ? stats.dip->value : 0, tris = stats.triTotal ? stats.triTotal->value : 0;
    clearNullDrawLog(d3d());
    d3d()->BeginScene();
    mesh.drawSubset(1);
    mesh.drawSubset(7);  // no such subset: nothing drawn
    d3d()->EndScene();
    std::vector<DrawRecord> log = nullDrawLog(d3d());
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].params.kind, DrawParams::Kind::Indexed);
    // The draw starts at the subset's first index but names all four vertices of the mesh, not
    // just those the subset uses.
    EXPECT_EQ(log[0].params.start, 3u);
    EXPECT_EQ(log[0].params.primitiveCount, 2u);
    EXPECT_EQ(log[0].params.vertexCount, 4u);
    EXPECT_EQ(log[0].streams[0].buffer, mesh.streams[0].buffer);
    // Position 12 plus a packed colour of 4 bytes.
    EXPECT_EQ(log[0].streams[0].stride, 16u);
    EXPECT_EQ(log[0].indices, mesh.indexBuffer.buffer);
    EXPECT_EQ(log[0].declaration, mesh.declaration->declaration);
    EXPECT_EQ(stats.dip->value - dip, 1);
    // Only subset 1 counts; the call for a subset that does not exist adds neither a draw nor
    // triangles.
    EXPECT_EQ(stats.triTotal->value - tris, 2);
    device->resetState();
}

TEST_F(RenderMeshTest, FillFailsOnBadIndicesAndOnBuffersTheDeviceRefuses)
{
    MeshData data(3);
    // The second list names vertex 3 where only 0 to 2 exist; the message gives both its place in
    // the list and the list's number.
    data.indexLists = {{0, 1, 2}, {0, 3, 1}};
    RenderMesh bad;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(bad.fill(data.info()));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("index 1 of sub-mesh 1 names vertex 3 of 3"),
              std::string::npos);
    EXPECT_EQ(bad.streams[0].buffer, nullptr);  // nothing reached the device

    struct Case {
        bool failCreation;
        const char* message;
    };
    for (Case c : {Case{true, "the device made no vertex buffer of 3 vertices"},
                   Case{false, "the vertex buffer of 3 vertices cannot be locked"}}) {
        MeshData ok(3);
        // Set to 1 so that a single call fails. The vertex buffer is the first one fill creates
        // and locks, so the message names it.
        if (c.failCreation) nullControls().failCreations = 1;
        else nullControls().failLocks = 1;
        RenderMesh mesh;
        testing::internal::CaptureStdout();
        EXPECT_FALSE(mesh.fill(ok.info()));
        EXPECT_NE(testing::internal::GetCapturedStdout().find(c.message), std::string::npos) << c.message;
        // Clears the forced failure so that it cannot leak into the next round or test.
        resetNullControls();
    }
}

}  // namespace

namespace {

using BufferSizeTest = test_support::NullDeviceTest;

// Byte sizes are stride x count (or count x index size) in full: a size past 32 bits is
// refused instead of wrapping to a small buffer.
TEST_F(BufferSizeTest, BuffersWhoseByteSizeDoesNotFit32BitsAreRefused)
{
    // A format is a list of pairs closed by kStreamFormatEnd. The strides are 12 and 16 bytes.
    const VertexStreamPair float3[] = {{0, D3DDECLTYPE_FLOAT3}, {kStreamFormatEnd, 0}};
    const VertexStreamPair float4[] = {{0, D3DDECLTYPE_FLOAT4}, {kStreamFormatEnd, 0}};
    struct VertexCase {
        const VertexStreamPair* format;
        uint32_t count;
        bool dynamic;
        uint32_t bytes;  // 0: refused
    } vertexCases[] = {
        {float3, 1000, false, 12000},
        {float4, 0x10000001u, false, 0},  // 2^32 + 16 bytes
        {float3, 0x15555556u, true, 0},   // 2^32 + 8 bytes
    };
    // The counts are the smallest whose product passes 32 bits: 0x10000001 * 16 would wrap to 16
    // bytes and 0x15555556 * 12 to 8.
    for (const VertexCase& c : vertexCases) {
        VertexBuffer vb;
        EXPECT_EQ(vb.create(c.format, c.count, c.dynamic), c.bytes != 0) << c.count;
        EXPECT_EQ(vb.buffer != nullptr, c.bytes != 0) << c.count;
        // Stays zeroed when there is no buffer, so the size compares equal to the 0 that marks a
        // refused case.
        D3DVERTEXBUFFER_DESC desc{};
        if (vb.buffer) vb.buffer->GetDesc(&desc);
        EXPECT_EQ(desc.Size, c.bytes) << c.count;
        // Recreating must give the same answer as creating, so a refused size stays refused.
        EXPECT_EQ(vb.recreate(), c.bytes != 0) << c.count;
    }
    struct IndexCase {
        uint32_t count, size;
        uint32_t bytes;
    } indexCases[] = {
        {3, 2, 6},
        {0x80000001u, 2, 0},  // 2^32 + 2 bytes
        {0x40000001u, 4, 0},  // 2^32 + 4 bytes
    };
    // The same check with the index size as factor: 0x80000001 * 2 would wrap to 2 bytes and
    // 0x40000001 * 4 to 4.
    for (const IndexCase& c : indexCases) {
        IndexBuffer ib;
        EXPECT_EQ(ib.create(c.count, c.size, false), c.bytes != 0) << c.count;
        D3DINDEXBUFFER_DESC desc{};
        if (ib.buffer) ib.buffer->GetDesc(&desc);
        EXPECT_EQ(desc.Size, c.bytes) << c.count;
    }
}

}  // namespace
