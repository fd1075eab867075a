/*
 * Exercises the mesh helpers that compute tangents and bounds, using tiny shapes whose results can
 * be worked out by hand. The tangent tests fill a Geometry, call bind to point its MeshCreateInfo
 * at the vectors, run computeTangents and read the result from the tangents vector. The bounds
 * tests set the geometry of a LoaderMesh directly and call updateBounds. In both cases the mesh
 * data is borrowed, so the vectors must outlive the calls.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/loader/loader.h"

using Ozra::float2;
using Ozra::float3;

namespace {

// Geometry over caller-kept streams.
struct Geometry {
    // The info and list members hold raw pointers into these vectors and into this object. Call
    // bind again after resizing a vector or copying the struct, or they point at old memory.
    std::vector<float3> positions, normals, tangents;
    std::vector<float2> uv;
    std::vector<uint32_t> indices;
    MeshIndexList list;
    MeshCreateInfo info;

    void bind(bool withNormals = true)
    {
        // The value 9 is no expected result, so a tangent that computeTangents leaves unwritten
        // shows up in the comparison.
        tangents.assign(positions.size(), {9, 9, 9});
        list = {indices.data(), uint32_t(indices.size())};
        info.positions = positions.data();
        info.normals = withNormals ? normals.data() : nullptr;
        info.tangents = tangents.data();
        info.texCoords[0] = uv.data();
        info.vertexCount = uint32_t(positions.size());
        info.indexLists = &list;
        info.indexListCount = 1;
    }
};

void expectNear(const float3& a, const float3& b)
{
    EXPECT_NEAR(a.x, b.x, 1e-5f);
    EXPECT_NEAR(a.y, b.y, 1e-5f);
    EXPECT_NEAR(a.z, b.z, 1e-5f);
}

// One triangle in the xy plane whose texture u runs along x.
Geometry triangle(float3 normal)
{
    // Returned unbound on purpose: the caller binds its own object, after any change to the
    // streams.
    Geometry g;
    g.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    g.normals = {normal, normal, normal};
    g.uv = {{0, 0}, {1, 0}, {0, 1}};
    g.indices = {0, 1, 2};
    return g;
}

}  // namespace

TEST(LoaderMesh, TangentSideFollowsTheNormal)
{
    Geometry up = triangle({0, 0, 1});
    up.bind();
    ASSERT_TRUE(LoaderMesh::computeTangents(up.info));
    // The same triangle gives x = 0.99 when the normal is +z and x = -0.01 when it is -z, so the
    // side of the face decides which value a vertex gets.
    expectNear(up.tangents[0], {0.99f, 0, 0});

    Geometry down = triangle({0, 0, -1});
    down.bind();
    ASSERT_TRUE(LoaderMesh::computeTangents(down.info));
    expectNear(down.tangents[2], {-0.01f, 0, 0});
}

TEST(LoaderMesh, TangentTieGoesToTheNegativeSide)
{
    // Vertex 0 is shared by a triangle mapped normally and one mirrored in u.
    Geometry g;
    g.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 1, 0}};
    g.normals.assign(5, {0, 0, 1});
    // In the second triangle u runs from 0 to -1 along +x, so its tangent is (-1, 0, 0) against
    // (1, 0, 0) in the first. Vertex 0 receives one of each, which makes the tie; vertices 1 and 3
    // belong to one triangle each.
    g.uv = {{0, 0}, {1, 0}, {0, 1}, {-1, 0}, {0, 1}};
    g.indices = {0, 1, 2, 0, 3, 4};
    g.bind();
    ASSERT_TRUE(LoaderMesh::computeTangents(g.info));
    expectNear(g.tangents[0], {-0.99f, 0, 0});  // the negative sum (-1, 0, 0)
    expectNear(g.tangents[1], {0.99f, 0, 0});
    expectNear(g.tangents[3], {-0.99f, 0, 0});
}

TEST(LoaderMesh, DegenerateTextureCoordinatesAndUnusedVerticesGiveZero)
{
    Geometry g = triangle({0, 0, 1});
    // With equal coordinates at the corners, u has no direction to follow. The vertex pushed below
    // is named by no index, so it gets no contribution either.
    g.uv = {{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}};
    g.positions.push_back({5, 5, 5});
    g.normals.push_back({0, 0, 1});
    g.uv.push_back({0, 0});
    g.bind();
    ASSERT_TRUE(LoaderMesh::computeTangents(g.info));
    for (const float3& t : g.tangents) expectNear(t, {0, 0, 0});
}

TEST(LoaderMesh, TangentsWithoutNormalsUseTheFaceNormal)
{
    Geometry g = triangle({0, 0, 1});
    g.bind(false);
    ASSERT_TRUE(LoaderMesh::computeTangents(g.info));
    // The winding 0, 1, 2 has the face normal +z, hence the same 0.99 as with the stored normal.
    expectNear(g.tangents[1], {0.99f, 0, 0});
}

TEST(LoaderMesh, TangentsSkipBadIndicesAndNeedTheirStreams)
{
    Geometry g = triangle({0, 0, 1});
    g.indices = {0, 1, 2, 0, 1, 99, 0, 1};  // a triangle past the vertices and a partial one
    g.bind();
    ASSERT_TRUE(LoaderMesh::computeTangents(g.info));
    expectNear(g.tangents[0], {0.99f, 0, 0});

    g.info.texCoords[0] = nullptr;
    EXPECT_FALSE(LoaderMesh::computeTangents(g.info));
    // Restores the texture coordinates, so that the next call fails for the missing positions
    // alone.
    g.bind();
    g.info.positions = nullptr;
    EXPECT_FALSE(LoaderMesh::computeTangents(g.info));
}

TEST(LoaderMesh, BoundsFromTransformedPositions)
{
    std::vector<float3> p = {{-1, 0, 0}, {1, 0, 0}, {0, 2, 0}};
    LoaderMesh mesh;
    mesh.geometry.positions = p.data();
    mesh.geometry.vertexCount = 3;
    mesh.geometry.transform = Ozra::float3x4::identity();
    // These are the diagonal entries of the 3x4 matrix, and m[3] is the x translation. x from -1
    // to 1 becomes 8 to 12, and y from 0 to 2 becomes 0 to 4.
    for (int i : {0, 5, 10}) mesh.geometry.transform.m[i] = 2;  // uniform scale 2
    mesh.geometry.transform.m[3] = 10;                          // then x + 10
    mesh.updateBounds();
    ASSERT_TRUE(mesh.boxValid && mesh.sphereValid);
    expectNear(mesh.box.min, {8, 0, 0});
    expectNear(mesh.box.max, {12, 4, 0});
    // The sphere of the untransformed points, then carried by the transform.
    EXPECT_NEAR(mesh.sphere.x, 10, 1e-4f);
    // Two of the points lie 2 apart, so no enclosing sphere has a radius below 1. The upper bound
    // of 1.5 leaves room for a sphere that is not the smallest, which has radius 1.25; both limits
    // are doubled by the scale.
    EXPECT_GE(mesh.sphere.w, 2.0f * 1.0f - 1e-4f);
    EXPECT_LE(mesh.sphere.w, 2.0f * 1.5f + 1e-4f);

    // Valid bounds are kept.
    mesh.box = {{1, 1, 1}, {2, 2, 2}};
    mesh.sphere = {0, 0, 0, 7};
    mesh.updateBounds();
    expectNear(mesh.box.max, {2, 2, 2});
    EXPECT_EQ(mesh.sphere.w, 7);
}

TEST(LoaderMesh, BoundsWithoutPositions)
{
    LoaderMesh mesh;
    mesh.updateBounds();
    expectNear(mesh.box.min, {-1, -1, -1});
    expectNear(mesh.box.max, {1, 1, 1});
    EXPECT_EQ(mesh.sphere.w, 0);
}
