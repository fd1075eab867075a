// Vectors, quaternions and affine transforms.
#include "engine/core/maths/maths.h"

#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/maths/simd.h"

namespace Ozra {

// Implements quaternion interpolation, key scaling and adding, and the building, splitting,
// inverting and applying of affine transforms. Matrices are row-major with an implied last row (0,
// 0, 0, 1), which the products use without storing it. Two rotation conventions meet here:
// fromPositionQuat writes the transpose of fromQuaternion's rotation, and decomposeTransform reads
// back the fromPositionQuat form. inverse, inverseTranspose and, through the latter,
// transformPlane share one cofactor routine.
void float3x3::transpose(float3x3& m)
{
    std::swap(m.m[1], m.m[3]);
    std::swap(m.m[2], m.m[6]);
    std::swap(m.m[5], m.m[7]);
}

// For unit quaternions this is half the angle of the rotation between them. The sign of the dot
// product is kept, so q and -q come out π apart although they describe the same rotation.
float quatAngle(const quat& a, const quat& b)
{
    float d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    float s = (a.x * a.x + a.y * a.y + a.z * a.z + a.w * a.w) * (b.x * b.x + b.y * b.y + b.z * b.z + b.w * b.w);
    // The square root is s times the refined reciprocal square root (0 stays 0).
    float divisor = s == 0.0f ? 0.0f : s * simd::rsqrtRefined(s);
    float c = d / divisor;
    // Rounding can push the quotient slightly past ±1, where acos would return NaN.
    c = c > 1.0f ? 1.0f : (c < -1.0f ? -1.0f : c);
    return std::acos(c);
}

void quatSlerp(const quat& a, quat& out, const quat& bIn, float t)
{
    quat b = bIn;
    float d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    // b and -b are the same rotation; flipping to a non-negative dot product selects the shorter
    // arc and keeps theta within 0..π/2.
    if (d < 0.0f) b = {-b.x, -b.y, -b.z, -b.w};
    float theta = quatAngle(a, b);
    // Equal directions would divide by sin(0) below.
    if (theta == 0.0f) {
        out = a;
        return;
    }
    float inv = 1.0f / std::sin(theta);
    // The weights are 1 and 0 at t = 0, and 0 and 1 at t = 1. For theta = π/2 and t = 0.5 both are
    // about 0.707.
    float wa = std::sin((1.0f - t) * theta) * inv;
    float wb = std::sin(t * theta) * inv;
    out = {wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z, wa * a.w + wb * b.w};
}

void scaleKeyPair(const float* src, float* out, float weight)
{
    __m128 w = _mm_set1_ps(weight);
    // Each group of four is loaded before it is stored, so out may equal src. Loads are unaligned,
    // so the keys need no special alignment.
    for (int i = 0; i < 12; i += 4) _mm_storeu_ps(out + i, _mm_mul_ps(_mm_loadu_ps(src + i), w));
}

void addKeyPair(const float* a, float* out, const float* b)
{
    for (int i = 0; i < 12; i += 4) _mm_storeu_ps(out + i, _mm_add_ps(_mm_loadu_ps(a + i), _mm_loadu_ps(b + i)));
}

// Truncation sends 0.5 to 127, as 127.5 loses its fraction. Negative input stays negative, so
// callers needing 0..255 must pass x >= 0.
int colorByte(float x) { return static_cast<int>((x > 1.0f ? 1.0f : x) * 255.0f); }

// ---- float3x4 ----

float3x4 float3x4::identity() { return {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}}; }

// memmove also permits out and src to be the same matrix.
void float3x4::assign(float3x4& out, const float3x4& src) { std::memmove(out.m, src.m, sizeof(out.m)); }

void float3x4::multiply(float3x4& out, const float3x4& a, const float3x4& b)
{
    __m128 b0 = _mm_loadu_ps(b.m), b1 = _mm_loadu_ps(b.m + 4), b2 = _mm_loadu_ps(b.m + 8);
    __m128 rows[3];
    for (int i = 0; i < 3; ++i) {
        const float* ar = a.m + i * 4;
        __m128 r = _mm_mul_ps(_mm_set1_ps(ar[0]), b0);
        r = _mm_add_ps(r, _mm_mul_ps(_mm_set1_ps(ar[1]), b1));
        r = _mm_add_ps(r, _mm_mul_ps(_mm_set1_ps(ar[2]), b2));
        // The implied last row of b adds a's translation to the fourth column only. _mm_set_ps
        // takes the highest lane first, so ar[3] lands in lane 3.
        rows[i] = _mm_add_ps(r, _mm_set_ps(ar[3], 0.0f, 0.0f, 0.0f));
    }
    // Stores after every load, so out may be a or b.
    for (int i = 0; i < 3; ++i) _mm_storeu_ps(out.m + i * 4, rows[i]);
}

void float3x4::transformPoint(const float3x4& m, float3& out, const float3& p)
{
    // The result is completed before out is written, so out may be p itself; transformPoints
    // depends on this.
    float3 r{m.m[0] * p.x + m.m[1] * p.y + m.m[2] * p.z + m.m[3], m.m[4] * p.x + m.m[5] * p.y + m.m[6] * p.z + m.m[7],
             m.m[8] * p.x + m.m[9] * p.y + m.m[10] * p.z + m.m[11]};
    out = r;
}

void float3x4::transformPoints(const float3x4& m, float3* points, int count)
{
    for (int i = 0; i < count; ++i) transformPoint(m, points[i], points[i]);
}

void float3x4::transformPointsBatch(const float3x4& m, float3* v, int count)
{
    int i = 0;
    // Four vectors per step: gather x, y and z lanes, three row products, scatter back.
    for (; i + 4 <= count; i += 4) {
        __m128 x = _mm_setr_ps(v[i].x, v[i + 1].x, v[i + 2].x, v[i + 3].x);
        __m128 y = _mm_setr_ps(v[i].y, v[i + 1].y, v[i + 2].y, v[i + 3].y);
        __m128 z = _mm_setr_ps(v[i].z, v[i + 1].z, v[i + 2].z, v[i + 3].z);
        alignas(16) float o[3][4];
        for (int r = 0; r < 3; ++r) {
            // Element r * 4 + 3 is left out on purpose: these are directions, and translation must
            // not move them.
            __m128 s = _mm_mul_ps(_mm_set1_ps(m.m[r * 4]), x);
            s = _mm_add_ps(s, _mm_mul_ps(_mm_set1_ps(m.m[r * 4 + 1]), y));
            s = _mm_add_ps(s, _mm_mul_ps(_mm_set1_ps(m.m[r * 4 + 2]), z));
            _mm_store_ps(o[r], s);
        }
        for (int k = 0; k < 4; ++k) v[i + k] = {o[0][k], o[1][k], o[2][k]};
    }
    // Handles the last one to three vectors when count is not a multiple of four: for count = 10,
    // two batches cover 0..7 and this loop takes 8 and 9.
    for (; i < count; ++i) {
        float3 p = v[i];
        v[i] = {m.m[0] * p.x + m.m[1] * p.y + m.m[2] * p.z, m.m[4] * p.x + m.m[5] * p.y + m.m[6] * p.z,
                m.m[8] * p.x + m.m[9] * p.y + m.m[10] * p.z};
    }
}

void float3x4::fromQuaternion(float3x4& out, const quat& q)
{
    float x = q.x, y = q.y, z = q.z, w = q.w;
    // Dividing by the squared length makes any non-zero quaternion usable. For q = (0, 0, 1, 1), s
    // = 1 and the matrix turns the x axis onto y, a quarter turn about z.
    float s = 2.0f / (x * x + y * y + z * z + w * w);
    out = {{1 - s * (y * y + z * z), s * (x * y - z * w), s * (x * z + y * w), 0,  //
            s * (x * y + z * w), 1 - s * (x * x + z * z), s * (y * z - x * w), 0,  //
            s * (x * z - y * w), s * (y * z + x * w), 1 - s * (x * x + y * y), 0}};
}

void float3x4::fromPositionQuat(const PosScaleQuat& pqs, float3x4& out)
{
    // Unlike fromQuaternion there is no division by the squared length, so the rotation must be of
    // unit length; otherwise that squared length multiplies the scale.
    float x = pqs.rotation.x, y = pqs.rotation.y, z = pqs.rotation.z, w = pqs.rotation.w, k = pqs.scale;
    const float3& p = pqs.position;
    out = {{k * (w * w + x * x - y * y - z * z), 2 * k * (x * y + z * w), 2 * k * (x * z - y * w), p.x,  //
            2 * k * (x * y - z * w), k * (w * w - x * x + y * y - z * z), 2 * k * (y * z + x * w), p.y,  //
            2 * k * (x * z + y * w), 2 * k * (y * z - x * w), k * (w * w - x * x - y * y + z * z), p.z}};
}

void decomposeTransform(PosScaleQuat& out, const float3x4& m)
{
    out.position = m.translation();
    float l[3];
    // Scale is measured per column, since k multiplies whole columns of the rotation part.
    for (int j = 0; j < 3; ++j) l[j] = std::sqrt(m(0, j) * m(0, j) + m(1, j) * m(1, j) + m(2, j) * m(2, j));
    // Unequal axis scales are averaged, as the record holds just one: 1, 2 and 3 become 2.
    out.scale = (l[0] + l[1] + l[2]) / 3.0f;
    // An axis of zero length (a key at scale 0) has no direction: it counts as its unit axis.
    float n[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) n[i][j] = l[j] > 0.0f ? m(i, j) / l[j] : (i == j ? 1.0f : 0.0f);
    float tr = n[0][0] + n[1][1] + n[2][2];
    quat q;
    // Each branch divides by four times a component that is large enough. For a rotation with
    // trace <= 0, the component matching the largest diagonal entry has a square of at least 1/4,
    // so P stays away from zero. A half turn about x has diagonal (1, -1, -1), giving P = 4 and q
    // = (1, 0, 0, 0).
    if (tr > 0.0f) {
        float P = 2.0f * std::sqrt(tr + 1.0f);
        q = {(n[1][2] - n[2][1]) / P, (n[2][0] - n[0][2]) / P, (n[0][1] - n[1][0]) / P, P / 4.0f};
    } else if (n[0][0] > n[1][1] && n[0][0] > n[2][2]) {
        float P = 2.0f * std::sqrt(1.0f + n[0][0] - n[1][1] - n[2][2]);
        q = {P / 4.0f, (n[1][0] + n[0][1]) / P, (n[2][0] + n[0][2]) / P, (n[1][2] - n[2][1]) / P};
    } else if (n[1][1] > n[2][2]) {
        float P = 2.0f * std::sqrt(1.0f + n[1][1] - n[0][0] - n[2][2]);
        q = {(n[1][0] + n[0][1]) / P, P / 4.0f, (n[2][1] + n[1][2]) / P, (n[2][0] - n[0][2]) / P};
    } else {
        float P = 2.0f * std::sqrt(1.0f + n[2][2] - n[0][0] - n[1][1]);
        q = {(n[2][0] + n[0][2]) / P, (n[2][1] + n[1][2]) / P, P / 4.0f, (n[0][1] - n[1][0]) / P};
    }
    // Sheared columns or a substituted unit axis leave n not quite a rotation, so the length can
    // differ from 1.
    float len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    out.rotation = {q.x / len, q.y / len, q.z / len, q.w / len};
}

namespace {

// Cofactor matrix c (c[i][j] belongs to m[i][j]) of the 3x3 part and its determinant.
float cofactors3(const float3x4& m, float c[3][3])
{
    auto a = [&](int r, int k) { return m(r, k); };
    for (int i = 0; i < 3; ++i) {
        // Cyclic indices build the alternating cofactor signs into the order of the factors, so no
        // separate sign is needed.
        int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
        for (int j = 0; j < 3; ++j) {
            int j1 = (j + 1) % 3, j2 = (j + 2) % 3;
            c[i][j] = a(i1, j1) * a(i2, j2) - a(i1, j2) * a(i2, j1);
        }
    }
    // Expansion along row 0 reuses the cofactors just computed.
    return a(0, 0) * c[0][0] + a(0, 1) * c[0][1] + a(0, 2) * c[0][2];
}

}  // namespace

// The 3x3 part must have a non-zero determinant. A uniform scale of 2 has cofactors 4 and
// determinant 8, giving 0.5 on the diagonal.
void float3x4::inverse(float3x4& m)
{
    float c[3][3];
    float r = simd::rcpRefined(cofactors3(m, c));
    float3 t = m.translation();
    float3x4 inv;
    // Inverse = adjugate (transposed cofactors) / det.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) inv(i, j) = c[j][i] * r;
    // Runs after the 3x3 part because it needs the finished inverse rows: undoing p' = R·p + t
    // gives p = R⁻¹·p' - R⁻¹·t.
    for (int i = 0; i < 3; ++i) inv(i, 3) = -(inv(i, 0) * t.x + inv(i, 1) * t.y + inv(i, 2) * t.z);
    m = inv;
}

void float3x4::inverseTranspose(float3x4& m)
{
    float c[3][3];
    float r = simd::rcpRefined(cofactors3(m, c));
    for (int i = 0; i < 3; ++i) {
        // The indices are not swapped as they are in inverse, and that alone yields the transpose.
        // All cofactors exist before m is overwritten.
        for (int j = 0; j < 3; ++j) m(i, j) = c[i][j] * r;
        m(i, 3) = 0.0f;
    }
}

void float3x4::transformPlane(const float3x4& m, float4& out, const float4& plane)
{
    float3x4 it = m;
    inverseTranspose(it);
    float4 r;
    r.x = it.m[0] * plane.x + it.m[1] * plane.y + it.m[2] * plane.z;
    r.y = it.m[4] * plane.x + it.m[5] * plane.y + it.m[6] * plane.z;
    r.z = it.m[8] * plane.x + it.m[9] * plane.y + it.m[10] * plane.z;
    // The translation comes from m because inverseTranspose cleared it in the copy. Moving the
    // plane (0, 0, 1, 0) by 5 along z gives d = -5, so a point at z = 5 still evaluates to 0. The
    // normal is not rescaled to unit length.
    r.w = plane.w - (m.m[3] * r.x + m.m[7] * r.y + m.m[11] * r.z);
    out = r;
}

// Row 0 keeps its direction, row 1 is straightened against it, and row 2 is rebuilt from both
// without reading the old one. The result is right-handed and free of scale, provided rows 0 and 1
// are neither near zero nor parallel.
void float3x4::orthonormalize(float3x4& m)
{
    float3 r0{m.m[0], m.m[1], m.m[2]};
    float3 r1{m.m[4], m.m[5], m.m[6]};
    r0 = normalizeSafe(r0);
    r1 = normalizeSafe(r1);
    float3 r2 = normalizeSafe(cross(r0, r1));
    // Needs the new r2: crossing it with r0 gives the part of the old r1 perpendicular to r0.
    r1 = normalizeSafe(cross(r2, r0));
    const float3* rows[3] = {&r0, &r1, &r2};
    for (int i = 0; i < 3; ++i) {
        m.m[i * 4] = rows[i]->x;
        m.m[i * 4 + 1] = rows[i]->y;
        m.m[i * 4 + 2] = rows[i]->z;
    }
}

}  // namespace Ozra
