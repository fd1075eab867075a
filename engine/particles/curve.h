// The time-dependent values of a particle effect: piecewise-linear curves, pairs of
// curves sampled with a random spread, and four-channel colour gradients.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/core/maths/maths.h"
#include "platform/os/os.h"

namespace Ozra::Particles {

// The C library generator as a fraction, rand() / 32767, and as a spread factor, that minus 0.5.
inline float crtUnit() { return static_cast<float>(plat::os::crtRand()) / 32767.0f; }
inline float crtSpread() { return crtUnit() - 0.5f; }

// The particle system's generator: a = 4a + (a >> 2) + b, b = b + a (mod 2^32); the result is a.
struct ParticleRandom {
    uint32_t a = 0;
    uint32_t b = 0;

    uint32_t next()
    {
        a = 4u * a + (a >> 2) + b;
        b = b + a;
        return a;
    }
    // (value as unsigned) x 2^-32 - 0.5.
    float spread() { return static_cast<float>(next() * (1.0 / 4294967296.0) - 0.5); }
    // (value as signed) x 2^-31 - 0.5.
    float signedSpread() { return static_cast<float>(static_cast<int32_t>(next()) * (1.0 / 2147483648.0) - 0.5); }
};

struct CurveKey {
    float time;
    float value;
};

// A piecewise-linear function of time; never without a key once read.
struct Curve {
    std::vector<CurveKey> keys;
    float scale = 1.0f;  // the factor the values were multiplied by when read

    // "[scale_]time;value;time;value[;]". False when the line held no key: the
    // curve is then the single key (0, 0).
    bool parse(std::string_view line);
    // Most curves hold one key: that case stays inline.
    float sample(float t) const { return keys.size() == 1 ? keys[0].value : sampleKeys(t); }
    float sampleKeys(float t) const;
};

// base(t) + spread(t) x r, r in [-0.5, 0.5). A pair whose spread is the constant 0
// gives base(t) whatever r is, so it draws no random number.
struct CurvePair {
    Curve base;
    Curve spread;

    bool spreads() const { return spread.keys.size() != 1 || spread.keys[0].value != 0.0f; }
    // r from the C library generator, drawn before the curves are read.
    float sample(float t) const { return spreads() ? sampleWith(t, crtSpread()) : base.sample(t); }
    // r from the particle system's generator.
    float sample(float t, ParticleRandom& random) const
    {
        return spreads() ? sampleWith(t, random.spread()) : base.sample(t);
    }
    float sampleWith(float t, float r) const { return base.sample(t) + spread.sample(t) * r; }
};

// A pair sampled once per particle in a loop: a constant pair is read once for the loop.
struct PairSampler {
    explicit PairSampler(const CurvePair& p)
        : pair(&p), constant(!p.spreads() && p.base.keys.size() == 1), value(p.base.keys[0].value)
    {
    }
    float operator()(float t) const { return constant ? value : pair->sample(t); }
    float operator()(float t, ParticleRandom& random) const { return constant ? value : pair->sample(t, random); }

    const CurvePair* pair;
    bool constant;
    float value;
};

struct GradientKey {
    float time;
    float4 colour;
};

// Red, green, blue and alpha over time; never without a key once read.
struct Gradient {
    std::vector<GradientKey> keys;

    // "time;r;g;b;a/time;r;g;b;a...". Keys with fewer than five numbers are
    // dropped. False when no key remains: the gradient is then (0; 1, 1, 1, 1).
    bool parse(std::string_view line);
    float4 sample(float t) const { return keys.size() == 1 ? keys[0].colour : sampleKeys(t); }
    float4 sampleKeys(float t) const;
};

inline float4 operator*(const float4& a, const float4& b) { return {a.x * b.x, a.y * b.y, a.z * b.z, a.w * b.w}; }

// atof and atoi of the C library in the "C" locale whatever the process locale:
// leading blanks, an optional sign, as many characters as form a number; none gives 0.
// A NaN reads as 0; integers beyond 32 bits are clamped.
double parseReal(std::string_view text);
int32_t parseInt(std::string_view text);
// Single precision, out-of-range values becoming infinities.
float toFloat(double value);

}  // namespace Ozra::Particles
