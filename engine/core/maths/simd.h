// Small SSE helpers shared by the maths and geometry routines.
#pragma once

#include <xmmintrin.h>

namespace Ozra::simd {

// 1/x from the hardware estimate refined by one Newton step (r' = 2r - x·r²). The estimate
// differs in its last bits between processors, so results are not bit-exact across machines.
inline float rcpRefined(float x)
{
    __m128 v = _mm_set_ss(x);
    __m128 r = _mm_rcp_ss(v);
    r = _mm_sub_ss(_mm_add_ss(r, r), _mm_mul_ss(v, _mm_mul_ss(r, r)));
    return _mm_cvtss_f32(r);
}

// 1/sqrt(x) from the hardware estimate refined by one Newton step (r·(1.5 - 0.5·x·r²)).
inline float rsqrtRefined(float x)
{
    __m128 v = _mm_set_ss(x);
    __m128 r = _mm_rsqrt_ss(v);
    __m128 rr = _mm_mul_ss(r, r);
    r = _mm_mul_ss(r, _mm_sub_ss(_mm_set_ss(1.5f), _mm_mul_ss(_mm_set_ss(0.5f), _mm_mul_ss(v, rr))));
    return _mm_cvtss_f32(r);
}

// Lane-wise a·x + b·y + c·z + d.
inline __m128 dot4(__m128 a, __m128 b, __m128 c, __m128 d, __m128 x, __m128 y, __m128 z)
{
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(a, x), _mm_mul_ps(b, y)), _mm_add_ps(_mm_mul_ps(c, z), d));
}

}  // namespace Ozra::simd
