// 4x4 matrices: products, inverse, projection and camera matrices.
#include <xmmintrin.h>

#include <cmath>
#include <numbers>

#include "engine/core/maths/maths.h"
#include "engine/core/maths/simd.h"

namespace Ozra {

// Builds affine, projection and camera matrices and multiplies, inverts and applies them. Storage
// is row by row, so four consecutive floats form one matrix row and fill one SSE register. Points
// are columns on the right, so in a product the right-hand matrix acts first. The projections
// expect a camera looking down -z, which is the space lookAt produces, and perspectiveParams
// undoes perspective by solving its entries for the original four inputs.
float4x4 float4x4::identity() { return {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}; }

// The twelve affine floats already are the first three rows in this layout, so they copy straight
// across and only the last row is filled in.
float4x4 float4x4::fromAffine(const float3x4& a)
{
    float4x4 r;
    for (int i = 0; i < 12; ++i) r.m[i] = a.m[i];
    r.m[12] = r.m[13] = r.m[14] = 0.0f;
    r.m[15] = 1.0f;
    return r;
}

void float4x4::setRows(float4x4& out, const float4& r0, const float4& r1, const float4& r2, const float4& r3)
{
    const float4* rows[4] = {&r0, &r1, &r2, &r3};
    float4x4 r;
    for (int i = 0; i < 4; ++i) {
        r.m[i * 4] = rows[i]->x;
        r.m[i * 4 + 1] = rows[i]->y;
        r.m[i * 4 + 2] = rows[i]->z;
        r.m[i * 4 + 3] = rows[i]->w;
    }
    out = r;
}

void float4x4::multiply(const float4x4& a, float4x4& out, const float4x4& b)
{
    __m128 b0 = _mm_loadu_ps(b.m), b1 = _mm_loadu_ps(b.m + 4), b2 = _mm_loadu_ps(b.m + 8), b3 = _mm_loadu_ps(b.m + 12);
    __m128 rows[4];
    // Row i of the product is the sum of b's four rows weighted by the four entries of a's row i.
    for (int i = 0; i < 4; ++i) {
        const float* ar = a.m + i * 4;
        __m128 r = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(ar[0]), b0), _mm_mul_ps(_mm_set1_ps(ar[1]), b1));
        rows[i] = _mm_add_ps(r, _mm_add_ps(_mm_mul_ps(_mm_set1_ps(ar[2]), b2), _mm_mul_ps(_mm_set1_ps(ar[3]), b3)));
    }
    // Stored only after both inputs have been read, so out may be a or b.
    for (int i = 0; i < 4; ++i) _mm_storeu_ps(out.m + i * 4, rows[i]);
}

void float4x4::transpose(float4x4& m)
{
    __m128 r0 = _mm_loadu_ps(m.m), r1 = _mm_loadu_ps(m.m + 4), r2 = _mm_loadu_ps(m.m + 8), r3 = _mm_loadu_ps(m.m + 12);
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    _mm_storeu_ps(m.m, r0);
    _mm_storeu_ps(m.m + 4, r1);
    _mm_storeu_ps(m.m + 8, r2);
    _mm_storeu_ps(m.m + 12, r3);
}

// Cofactor inverse in which the 2x2 minors serve both the determinant and the adjugate. The
// determinant must not be zero, as the result is scaled by its reciprocal. For diag(2, 2, 2, 1),
// s0 = 4 and c5 = 2 give det = 8, and the first entry becomes 2 · 2 / 8 = 0.5.
void float4x4::inverse(float4x4& mat)
{
    const float* m = mat.m;
    // 2x2 determinants of the upper two rows (s) and of the lower two rows (c).
    float s0 = m[0] * m[5] - m[4] * m[1];
    float s1 = m[0] * m[6] - m[4] * m[2];
    float s2 = m[0] * m[7] - m[4] * m[3];
    float s3 = m[1] * m[6] - m[5] * m[2];
    float s4 = m[1] * m[7] - m[5] * m[3];
    float s5 = m[2] * m[7] - m[6] * m[3];
    float c5 = m[10] * m[15] - m[14] * m[11];
    float c4 = m[9] * m[15] - m[13] * m[11];
    float c3 = m[9] * m[14] - m[13] * m[10];
    float c2 = m[8] * m[15] - m[12] * m[11];
    float c1 = m[8] * m[14] - m[12] * m[10];
    float c0 = m[8] * m[13] - m[12] * m[9];
    float det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
    float r = simd::rcpRefined(det);
    // The adjugate needs its own array because m points into mat: writing results in place would
    // corrupt entries that later terms still read.
    float o[16] = {
        (m[5] * c5 - m[6] * c4 + m[7] * c3),   (-m[1] * c5 + m[2] * c4 - m[3] * c3),
        (m[13] * s5 - m[14] * s4 + m[15] * s3), (-m[9] * s5 + m[10] * s4 - m[11] * s3),
        (-m[4] * c5 + m[6] * c2 - m[7] * c1),  (m[0] * c5 - m[2] * c2 + m[3] * c1),
        (-m[12] * s5 + m[14] * s2 - m[15] * s1), (m[8] * s5 - m[10] * s2 + m[11] * s1),
        (m[4] * c4 - m[5] * c2 + m[7] * c0),   (-m[0] * c4 + m[1] * c2 - m[3] * c0),
        (m[12] * s4 - m[13] * s2 + m[15] * s0), (-m[8] * s4 + m[9] * s2 - m[11] * s0),
        (-m[4] * c3 + m[5] * c1 - m[6] * c0),  (m[0] * c3 - m[1] * c1 + m[2] * c0),
        (-m[12] * s3 + m[13] * s1 - m[14] * s0), (m[8] * s3 - m[9] * s1 + m[10] * s0),
    };
    __m128 rv = _mm_set1_ps(r);
    for (int i = 0; i < 16; i += 4) _mm_storeu_ps(mat.m + i, _mm_mul_ps(_mm_loadu_ps(o + i), rv));
}

void float4x4::projectPoint(const float4x4& m, float3& out, const float3& p)
{
    // With a matrix from perspective, w equals -p.z, so a point behind the camera has a negative w
    // and the division mirrors its x and y. The caller must rule out w = 0.
    float w = m.m[12] * p.x + m.m[13] * p.y + m.m[14] * p.z + m.m[15];
    float iw = 1.0f / w;
    float3 r{(m.m[0] * p.x + m.m[1] * p.y + m.m[2] * p.z + m.m[3]) * iw,
             (m.m[4] * p.x + m.m[5] * p.y + m.m[6] * p.z + m.m[7]) * iw,
             (m.m[8] * p.x + m.m[9] * p.y + m.m[10] * p.z + m.m[11]) * iw};
    out = r;
}

void float4x4::transformVector(const float4x4& m, float3& out, const float3& v)
{
    // Column 3 and row 3 are left out, so directions ignore translation and no divide takes place.
    float3 r{m.m[0] * v.x + m.m[1] * v.y + m.m[2] * v.z, m.m[4] * v.x + m.m[5] * v.y + m.m[6] * v.z,
             m.m[8] * v.x + m.m[9] * v.y + m.m[10] * v.z};
    out = r;
}

void float4x4::perspective(float4x4& out, float fovY, float aspect, float nearZ, float farZ)
{
    float c = 1.0f / std::tan(fovY * 0.5f);
    // Row 3 copies -z into w for the later divide. With near 1 and far 3 the z row is (-2, -3): z
    // = -1 gives -1 / 1 = -1, and z = -3 gives 3 / 3 = 1.
    out = {{c / aspect, 0, 0, 0,                                                          //
            0, c, 0, 0,                                                                   //
            0, 0, (nearZ + farZ) / (nearZ - farZ), 2.0f * nearZ * farZ / (nearZ - farZ),  //
            0, 0, -1, 0}};
}

void float4x4::ortho(float4x4& out, float left, float right, float bottom, float top, float nearZ, float farZ)
{
    // Each axis is scaled and shifted so its range lands on -1..1, with w staying 1. For left 0
    // and right 800, x is scaled by 1/400 and shifted by -1.
    out = {{2.0f / (right - left), 0, 0, (left + right) / (left - right),  //
            0, 2.0f / (top - bottom), 0, (bottom + top) / (bottom - top),  //
            0, 0, 2.0f / (nearZ - farZ), (nearZ + farZ) / (nearZ - farZ),  //
            0, 0, 0, 1}};
}

void float4x4::perspectiveParams(const float4x4& p, float4& out)
{
    const float* m = p.m;
    // m[5] is the cotangent of half the field of view, and atan(cot(h)) = π/2 - h.
    out.x = 2.0f * (std::numbers::pi_v<float> * 0.5f - std::atan(m[5]));
    out.y = m[5] / m[0];
    // Near is the distance where clip z = -w, and far the one where clip z = w. For near 1 and far
    // 3 this gives -3 / -3 = 1 and 3 / 1 = 3.
    out.z = (m[15] + m[11]) / (m[14] + m[10]);
    out.w = (m[15] - m[11]) / (m[14] - m[10]);
}

void float4x4::lookAt(float3x4& out, const float3& eye, const float3& target, const float3& up)
{
    // There is no zero-length guard, so eye and target must differ and up must not be parallel to
    // the view direction.
    auto normalise = [](const float3& v) { return v * (1.0f / float3::length(v)); };
    float3 f = normalise(target - eye);
    float3 s = normalise(cross(f, up));
    float3 u = cross(s, f);
    // The third row is -f, hence the positive dot(f, eye). An eye at (0, 0, 5) looking at the
    // origin puts the origin at z = -5, in front of the camera.
    out = {{s.x, s.y, s.z, -dot(s, eye), u.x, u.y, u.z, -dot(u, eye), -f.x, -f.y, -f.z, dot(f, eye)}};
}

}  // namespace Ozra
