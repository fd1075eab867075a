// Small SSE helpers shared by the maths and geometry routines.
#pragma once

#include <emmintrin.h>

#include <cmath>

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

namespace detail {

// Sine and cosine of two doubles whose size is at most 2^19: the argument less its nearest
// multiple k of pi/2 (pi/2 split in two parts, so k x the first part is exact), a Taylor
// series to r^11 and r^12 (below 1e-11 of the result over |r| <= pi/4), then the quadrant's
// swap and signs.
inline void sinCosPair(__m128d v, __m128d& s, __m128d& c)
{
    const __m128d twoOverPi = _mm_set1_pd(0.63661977236758134308);
    const __m128d halfPiHigh = _mm_set1_pd(1.57079632673412561417);
    const __m128d halfPiLow = _mm_set1_pd(6.07710050650619224932e-11);
    __m128i k = _mm_cvtpd_epi32(_mm_mul_pd(v, twoOverPi));  // nearest, in the low two words
    __m128d kd = _mm_cvtepi32_pd(k);
    __m128d r = _mm_sub_pd(_mm_sub_pd(v, _mm_mul_pd(kd, halfPiHigh)), _mm_mul_pd(kd, halfPiLow));
    __m128d z = _mm_mul_pd(r, r);
    __m128d ps = _mm_set1_pd(-2.50521083854417187751e-08);
    ps = _mm_add_pd(_mm_mul_pd(ps, z), _mm_set1_pd(2.75573192239858906526e-06));
    ps = _mm_add_pd(_mm_mul_pd(ps, z), _mm_set1_pd(-1.98412698412698412698e-04));
    ps = _mm_add_pd(_mm_mul_pd(ps, z), _mm_set1_pd(8.33333333333333333333e-03));
    ps = _mm_add_pd(_mm_mul_pd(ps, z), _mm_set1_pd(-1.66666666666666666667e-01));
    __m128d sr = _mm_add_pd(r, _mm_mul_pd(_mm_mul_pd(ps, z), r));
    __m128d pc = _mm_set1_pd(2.08767569878680989792e-09);
    pc = _mm_add_pd(_mm_mul_pd(pc, z), _mm_set1_pd(-2.75573192239858906526e-07));
    pc = _mm_add_pd(_mm_mul_pd(pc, z), _mm_set1_pd(2.48015873015873015873e-05));
    pc = _mm_add_pd(_mm_mul_pd(pc, z), _mm_set1_pd(-1.38888888888888888889e-03));
    pc = _mm_add_pd(_mm_mul_pd(pc, z), _mm_set1_pd(4.16666666666666666667e-02));
    pc = _mm_add_pd(_mm_mul_pd(pc, z), _mm_set1_pd(-0.5));
    __m128d cr = _mm_add_pd(_mm_set1_pd(1.0), _mm_mul_pd(pc, z));
    // Quadrant q = k & 3: sin is (s, c, -s, -c)[q], cos is (c, -s, -c, s)[q].
    __m128i q = _mm_shuffle_epi32(k, _MM_SHUFFLE(1, 1, 0, 0));  // each word widened to its double's lane
    const __m128i two = _mm_set_epi32(0, 2, 0, 2);
    __m128d swap = _mm_castsi128_pd(_mm_cmpeq_epi32(_mm_and_si128(q, _mm_set1_epi32(1)), _mm_set1_epi32(1)));
    __m128d signS = _mm_castsi128_pd(_mm_slli_epi64(_mm_and_si128(q, two), 62));
    __m128d signC = _mm_castsi128_pd(_mm_slli_epi64(_mm_and_si128(_mm_add_epi32(q, _mm_set1_epi32(1)), two), 62));
    s = _mm_xor_pd(_mm_or_pd(_mm_and_pd(swap, cr), _mm_andnot_pd(swap, sr)), signS);
    c = _mm_xor_pd(_mm_or_pd(_mm_and_pd(swap, sr), _mm_andnot_pd(swap, cr)), signC);
}

}  // namespace detail

// Sine and cosine of four floats, worked out in double precision and rounded once, so
// nearly every result is the correctly rounded float (the C library's float functions
// are off by one in the last place about once in a hundred). Zeros keep their sign in
// the sine; lanes beyond 2^19 in size, infinities and NaNs go to the C library.
inline void sinCos4(__m128 x, __m128& sines, __m128& cosines)
{
    __m128d sLow, cLow, sHigh, cHigh;
    detail::sinCosPair(_mm_cvtps_pd(x), sLow, cLow);
    detail::sinCosPair(_mm_cvtps_pd(_mm_movehl_ps(x, x)), sHigh, cHigh);
    sines = _mm_movelh_ps(_mm_cvtpd_ps(sLow), _mm_cvtpd_ps(sHigh));
    cosines = _mm_movelh_ps(_mm_cvtpd_ps(cLow), _mm_cvtpd_ps(cHigh));
    __m128 zero = _mm_cmpeq_ps(x, _mm_setzero_ps());
    sines = _mm_or_ps(_mm_and_ps(zero, x), _mm_andnot_ps(zero, sines));
    // NaN compares as not below the limit.
    int outside = _mm_movemask_ps(_mm_cmpnle_ps(_mm_andnot_ps(_mm_set1_ps(-0.0f), x), _mm_set1_ps(524288.0f)));
    if (outside) {
        alignas(16) float in[4], s[4], c[4];
        _mm_store_ps(in, x);
        _mm_store_ps(s, sines);
        _mm_store_ps(c, cosines);
        for (int i = 0; i < 4; ++i) {
            if (outside >> i & 1) {
                s[i] = std::sin(in[i]);
                c[i] = std::cos(in[i]);
            }
        }
        sines = _mm_load_ps(s);
        cosines = _mm_load_ps(c);
    }
}

// One float's sine and cosine, the same as its lane of sinCos4.
inline void sinCos(float x, float& sine, float& cosine)
{
    if (!(std::fabs(x) <= 524288.0f)) {
        sine = std::sin(x);
        cosine = std::cos(x);
        return;
    }
    __m128d s, c;
    detail::sinCosPair(_mm_set_sd(static_cast<double>(x)), s, c);
    sine = x == 0.0f ? x : static_cast<float>(_mm_cvtsd_f64(s));
    cosine = static_cast<float>(_mm_cvtsd_f64(c));
}

}  // namespace Ozra::simd
