#include "engine/renderscene/keyframe_tracks.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace Ozra::RenderScene {

namespace {

// A time in frames split into its whole frame and fraction; negative (and NaN) times count as 0.
// The whole part stays a double so a huge time cannot overflow an integer.
struct FrameTime {
    double whole;
    float fraction;
};

FrameTime splitTime(float time)
{
    if (!(time > 0.0f)) time = 0.0f;
    double whole = std::floor(double(time));
    return {whole, float(double(time) - whole)};
}

float blend(float a, float b, float u) { return a * (1.0f - u) + b * u; }
float3 blend(const float3& a, const float3& b, float u) { return {blend(a.x, b.x, u), blend(a.y, b.y, u), blend(a.z, b.z, u)}; }
float4 blend(const float4& a, const float4& b, float u)
{
    return {blend(a.x, b.x, u), blend(a.y, b.y, u), blend(a.z, b.z, u), blend(a.w, b.w, u)};
}
// Blends along the shorter arc: b is negated when it points away from a. Not normalised.
quat blend(const quat& a, quat b, float u)
{
    if (a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w < 0.0f) b = {-b.x, -b.y, -b.z, -b.w};
    return {blend(a.x, b.x, u), blend(a.y, b.y, u), blend(a.z, b.z, u), blend(a.w, b.w, u)};
}

// Per-frame rule: the last value only ends the last interval, so the track loops every n - 1 frames.
template <class T>
bool samplePerFrame(T& out, std::span<const T> values, float time)
{
    const std::size_t n = values.size();
    if (n == 0) return false;
    const FrameTime t = splitTime(time);
    const double m = n > 1 ? double(n - 1) : 1.0;
    const std::size_t i0 = std::size_t(std::fmod(t.whole, m));
    const std::size_t i1 = n > 1 ? i0 + 1 : i0;
    out = blend(values[i0], values[i1], t.fraction);
    return true;
}

// The interval [key j-1, key j] holding frame whole + fraction, found by search.
std::size_t upperKey(std::span<const uint16_t> keys, double frame)
{
    return std::size_t(std::upper_bound(keys.begin(), keys.end(), frame) - keys.begin());
}

template <class T>
T sampleKeyed(std::span<const T> values, std::span<const uint16_t> keys, float time)
{
    if (keys.size() == 1) return values[0];
    const FrameTime t = splitTime(time);
    const double frame = std::fmod(t.whole, double(keys.back()));
    const std::size_t j = upperKey(keys, frame);
    const float u = float((frame + t.fraction - keys[j - 1]) / double(keys[j] - keys[j - 1]));
    return blend(values[j - 1], values[j], u);
}

// Moves the cursor to the interval holding the frame: by search after a jump of more than 100
// frames (or with a cursor not into these keys), else a key at a time.
template <class T>
T sampleCursor(std::span<const T> values, std::span<const uint16_t> keys, float time, const uint16_t** cursor)
{
    if (keys.size() == 1) return values[0];
    const FrameTime t = splitTime(time);
    const uint16_t f = uint16_t(std::fmod(t.whole, double(keys.back())));
    const uint16_t* first = keys.data();
    const uint16_t* last = first + keys.size() - 1;
    const uint16_t* c = *cursor;
    if (f == 0) {
        c = first + 1;
    } else if (!std::less_equal<>()(first + 1, c) || !std::less_equal<>()(c, last) || int(f) + 100 < int(c[-1]) ||
               int(f) > int(*c) + 100) {
        c = first + upperKey(keys, f);
    } else if (f < c[-1]) {
        while (f < c[-1]) --c;
    } else {
        while (f >= *c && c != last) ++c;
    }
    *cursor = c;
    const std::size_t j = std::size_t(c - first);
    const float u = (float(f) + t.fraction - float(keys[j - 1])) / float(keys[j] - keys[j - 1]);
    return blend(values[j - 1], values[j], u);
}

}  // namespace

float sampleLoopedScalarTrack(std::span<const float> values, float time)
{
    float out = 0.0f;
    samplePerFrame(out, values, time);
    return out;
}

void sampleFrameFloat3(float3& out, std::span<const float3> values, float time) { samplePerFrame(out, values, time); }
void sampleFrameQuat(quat& out, std::span<const quat> values, float time) { samplePerFrame(out, values, time); }
void sampleFrameFloat4(float4& out, std::span<const float4> values, float time) { samplePerFrame(out, values, time); }

bool keysAreValid(std::span<const uint16_t> keys, std::size_t valueCount)
{
    if (keys.empty() || keys.size() != valueCount || keys[0] != 0) return false;
    for (std::size_t i = 1; i < keys.size(); ++i)
        if (keys[i] <= keys[i - 1]) return false;
    return true;
}

float sampleKeyedFloat(std::span<const float> values, std::span<const uint16_t> keys, float time)
{
    return sampleKeyed(values, keys, time);
}
void sampleKeyedFloat3(float3& out, std::span<const float3> values, std::span<const uint16_t> keys, float time)
{
    out = sampleKeyed(values, keys, time);
}
void sampleKeyedQuat(quat& out, std::span<const quat> values, std::span<const uint16_t> keys, float time)
{
    out = sampleKeyed(values, keys, time);
}

const uint16_t* freshKeyCursor(std::span<const uint16_t> keys) { return keys.size() >= 2 ? keys.data() + 1 : nullptr; }

float sampleCursorFloat(std::span<const float> values, std::span<const uint16_t> keys, float time,
                        const uint16_t** cursor)
{
    return sampleCursor(values, keys, time, cursor);
}
void sampleCursorFloat3(float3& out, std::span<const float3> values, std::span<const uint16_t> keys, float time,
                        const uint16_t** cursor)
{
    out = sampleCursor(values, keys, time, cursor);
}
void sampleCursorQuat(quat& out, std::span<const quat> values, std::span<const uint16_t> keys, float time,
                      const uint16_t** cursor)
{
    out = sampleCursor(values, keys, time, cursor);
}

}  // namespace Ozra::RenderScene
