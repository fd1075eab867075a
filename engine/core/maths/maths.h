// The engine's maths records and their operations.
// Matrices are stored row by row; points are column vectors multiplied from the right (p' = M·p);
// the translation of an affine transform is its fourth column (elements 3, 7, 11). View space is
// right-handed looking down -z, clip z runs from -w (near) to +w (far), angles are radians.
#pragma once

#include <cmath>
#include <cstdint>

namespace Ozra {

struct float3x4;
struct float4x4;

// Two floats: 2D points and texture coordinates.
struct float2 {
    float x, y;
};

// Three floats: points and directions.
struct float3 {
    float x, y, z;

    // Square root of x² + y² + z².
    static float length(const float3& v);
};

inline float3 operator+(const float3& a, const float3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline float3 operator-(const float3& a, const float3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline float3 operator-(const float3& a) { return {-a.x, -a.y, -a.z}; }
inline float3 operator*(const float3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline float3 operator*(float s, const float3& a) { return {a.x * s, a.y * s, a.z * s}; }
inline float dot(const float3& a, const float3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline float3 cross(const float3& a, const float3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float lengthSquared(const float3& v) { return dot(v, v); }
// Inline: sprite and particle loops call these once or twice per element.
inline float float3::length(const float3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
// Divides v by its length when that exceeds 1e-6; shorter vectors are returned unchanged.
inline float3 normalizeSafe(const float3& v)
{
    float len = float3::length(v);
    return len > 1e-6f ? v * (1.0f / len) : v;
}

// Four floats; also a sphere (centre x, y, z, radius w) and a plane (a, b, c, d): a point p is on
// the inner side when a·p.x + b·p.y + c·p.z + d >= 0.
struct float4 {
    float x, y, z, w;

    float3 xyz() const { return {x, y, z}; }
};

// Signed distance-like value of a point against a plane.
inline float planeDot(const float4& plane, const float3& p) { return plane.x * p.x + plane.y * p.y + plane.z * p.z + plane.w; }

// Rotation quaternion; w is the scalar part.
struct quat {
    float x, y, z, w;
};

// Position, one uniform scale and a rotation: the decomposed form of a node transform.
struct PosScaleQuat {
    float3 position;
    float scale;
    quat rotation;
};

// Nine floats, three rows.
struct float3x3 {
    float m[9];

    // Transposes in place.
    static void transpose(float3x3& m);
};

// Affine transform of three rows; columns 0-2 hold rotation and scale, column 3 the translation.
// The implied fourth row is (0, 0, 0, 1).
struct float3x4 {
    float m[12];

    float& operator()(int row, int col) { return m[row * 4 + col]; }
    float operator()(int row, int col) const { return m[row * 4 + col]; }
    float3 translation() const { return {m[3], m[7], m[11]}; }

    static float3x4 identity();
    static void assign(float3x4& out, const float3x4& src);
    // out = a·b (b applies first).
    static void multiply(float3x4& out, const float3x4& a, const float3x4& b);
    // out = m·(p, 1).
    static void transformPoint(const float3x4& m, float3& out, const float3& p);
    // Every point replaced by m·(p, 1), in place.
    static void transformPoints(const float3x4& m, float3* points, int count);
    // Every vector replaced by the 3x3 part times the vector (no translation), in place.
    static void transformPointsBatch(const float3x4& m, float3* vectors, int count);
    // Rotation matrix of q (any length, normalised through s = 2/|q|²), zero translation.
    static void fromQuaternion(float3x4& out, const quat& q);
    // [k·Rᵀ | p]: the transpose of fromQuaternion's rotation, scaled by k, translation p unscaled.
    static void fromPositionQuat(const PosScaleQuat& pqs, float3x4& out);
    // In place affine inverse: 3x3 inverted, translation -R⁻¹·t.
    static void inverse(float3x4& m);
    // In place: the 3x3 part becomes the transpose of its inverse, the translation zero.
    static void inverseTranspose(float3x4& m);
    // Plane carried by m: every transformed point keeps its side of the transformed plane.
    static void transformPlane(const float3x4& m, float4& out, const float4& plane);
    // Re-orthonormalises the rows of the 3x3 part; translation kept.
    static void orthonormalize(float3x4& m);
};

// 16-byte aligned 4x4 matrix for view, projection and clip maths.
struct alignas(16) float4x4 {
    float m[16];

    float& operator()(int row, int col) { return m[row * 4 + col]; }
    float operator()(int row, int col) const { return m[row * 4 + col]; }

    static float4x4 identity();
    // The 3x4 transform with the row (0, 0, 0, 1) added.
    static float4x4 fromAffine(const float3x4& a);
    static void setRows(float4x4& out, const float4& r0, const float4& r1, const float4& r2, const float4& r3);
    // out = a·b. Note the argument order (a, out, b).
    static void multiply(const float4x4& a, float4x4& out, const float4x4& b);
    static void transpose(float4x4& m);
    // In place general inverse by cofactors.
    static void inverse(float4x4& m);
    // out = (rows 0-2 of m applied to (p, 1)) / (row 3 applied to (p, 1)).
    static void projectPoint(const float4x4& m, float3& out, const float3& p);
    // Upper 3x3 block times v.
    static void transformVector(const float4x4& m, float3& out, const float3& v);
    static void perspective(float4x4& out, float fovY, float aspect, float nearZ, float farZ);
    static void ortho(float4x4& out, float left, float right, float bottom, float top, float nearZ, float farZ);
    // (vertical fov, aspect, near, far) of a perspective matrix, in out.x..w.
    static void perspectiveParams(const float4x4& projection, float4& out);
    // View transform looking from eye at target, written as a 3x4 transform.
    static void lookAt(float3x4& out, const float3& eye, const float3& target, const float3& up);
};

// Axis-aligned box: minimum corner, then maximum corner.
struct AABB {
    float3 min;
    float3 max;

    // Min and max over the points; a null array gives (-1,-1,-1)-(1,1,1).
    static void fromPoints(AABB& box, const float3* points, int count);
    // The same over transform·p for each point.
    static void fromTransformedPoints(AABB& box, const float3* points, int count, const float3x4& transform);
    // Grows the box to hold the point.
    static void extend(AABB& box, const float3& point);
    // 0 when the sphere misses the box, else 2.
    static int testSphere(const AABB& box, const float4& sphere);
};

// Angle between two quaternions (acos of the normalised dot product, clamped).
float quatAngle(const quat& a, const quat& b);
// Spherical interpolation from a (t = 0) to b (t = 1) along the shorter arc; not renormalised.
void quatSlerp(const quat& a, quat& out, const quat& b, float t);
// Position, mean column length as scale, rotation of the column-normalised 3x3 part (a column of
// zero length counts as its unit axis).
void decomposeTransform(PosScaleQuat& out, const float3x4& m);

// A key pair is two consecutive records of six floats (12 floats in all).
void scaleKeyPair(const float* src, float* out, float weight);
void addKeyPair(const float* a, float* out, const float* b);

// Colour channel to byte: clamped above at 1.0 only, times 255, truncated toward zero.
int colorByte(float x);

}  // namespace Ozra
