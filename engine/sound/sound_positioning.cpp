// Placement of 3D voices: distance attenuation curves, panning over the
// speakers around the listener, Doppler pitch and the reverb split.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/sound/sound_manager.h"
#include "engine/sound/xaudio_backend.h"

namespace Ozra {

// The position of an entry is the channel index that setSpeakerLayout stores beside its angle, so
// entries may stand in any angular order but must not swap places. An absent entry gets no panned
// level.
const SpeakerLayout kStereoSpeakerLayout = {{{true, true, -90.0f},
                                             {true, true, 90.0f},
                                             {false, false, 0.0f},
                                             {false, false, 0.0f},
                                             {false, false, 0.0f},
                                             {false, false, 0.0f},
                                             {false, false, 0.0f},
                                             {false, false, 0.0f}}};
// Entries 2 and 3 are absent, so panning and the reverb matrix leave those two channels at zero
// and the other four form the ring.
const SpeakerLayout kSurround51SpeakerLayout = {{{true, true, -45.0f},
                                                 {true, true, 45.0f},
                                                 {false, true, 0.0f},
                                                 {false, false, 0.0f},
                                                 {true, false, -135.0f},
                                                 {true, false, 135.0f},
                                                 {false, false, 0.0f},
                                                 {false, false, 0.0f}}};
const SpeakerLayout kSurround71SpeakerLayout = {{{true, true, -45.0f},
                                                 {true, true, 45.0f},
                                                 {false, true, 0.0f},
                                                 {false, false, 0.0f},
                                                 {true, false, -90.0f},
                                                 {true, false, 90.0f},
                                                 {true, false, -135.0f},
                                                 {true, false, 135.0f}}};

namespace {

// Maps 0..1 onto 0..1 with a fast rise at the start: 0.5 gives log10(5.5) = 0.74. Nesting it makes
// the rise steeper still.
float logCurve(float u) { return float(std::log10(float(9.0f * u + 1.0f))); }

float finiteOrZero(float v) { return std::isfinite(v) ? v : 0.0f; }

}  // namespace

// Testing the far limit first means a range with rangeNear at or above rangeFar never reaches the
// division. With near 10, far 110 and distance 60, x is 0.5: curve 0 gives 0.26, curve 1 gives
// 0.5, curve 2 gives 0.12, curve 3 gives 0.05, curve 4 gives 0.25 and curve 5 gives 0.07. An
// unknown curve is silent inside the range.
float SoundManager::attenuation(float rangeNear, float rangeFar, float distance, int curve)
{
    if (distance >= rangeFar) return 0.0f;
    if (distance <= rangeNear) return 1.0f;
    const float x = (distance - rangeNear) / (rangeFar - rangeNear);
    switch (curve) {
    case 0: return float(1.0f - logCurve(x));
    case 1: return float(1.0f - x);
    case 2: return float(1.0f - logCurve(logCurve(x)));
    case 3: return float(1.0f - logCurve(logCurve(logCurve(x))));
    case 4: return float((1.0f - x) * (1.0f - x));
    case 5: {
        const float l = 1.0f - logCurve(x);
        return float(l * l);
    }
    default: return 0.0f;
    }
}

// Builds the ring that panToSpeakers searches: the present speakers sorted by angle in entries 1
// to presentCount_, with a wrapped copy of the opposite end on each side.
void SoundManager::setSpeakerLayout(const SpeakerLayout& layout)
{
    presentCount_ = 0;
    for (int k = 0; k < 8; ++k) {
        const SpeakerLayoutEntry& e = layout[size_t(k)];
        if (e.present) {
            pan_[size_t(1 + presentCount_)] = {k, float(e.angleDegrees * std::numbers::pi / 180.0)};
            ++presentCount_;
        }
        speakerFlags_[size_t(k)] = int32_t(e.centreForMono) << 1 | int32_t(e.present);
    }
    // Without a speaker there is nothing to wrap, and the reverb level below would divide by zero.
    if (presentCount_ == 0) return;
    std::stable_sort(pan_.begin() + 1, pan_.begin() + 1 + presentCount_,
                     [](const PanEntry& a, const PanEntry& b) { return a.angle < b.angle; });
    const float twoPi = float(2.0 * std::numbers::pi);
    // For the 5.1 layout the ring is -135, -45, 45, 135 degrees, so the copies land at -225 and
    // 225. A source behind the listener, at 170 degrees, then lies between 135 and 225, the latter
    // being the speaker at -135.
    pan_[0] = {pan_[size_t(presentCount_)].speaker, pan_[size_t(presentCount_)].angle - twoPi};
    pan_[size_t(presentCount_ + 1)] = {pan_[1].speaker, pan_[1].angle + twoPi};

    if (reverbBus_) {
        float matrix[16] = {};  // 8 destination rows of (L, R)
        // Equal power over the speakers: four of them get 0.5 each, and the squares add up to 1.
        // Even channels take the left reverb signal, odd ones the right.
        const float level = float(std::sqrt(float(1.0f / float(presentCount_))));
        for (int k = 0; k < 8; ++k)
            if (speakerFlags_[size_t(k)] & 1) matrix[k * 2 + (k % 2)] = level;
        reverbBus_->setOutputMatrix(0, matrix);
    }
}

// Shares the gain between an even spread over the present speakers and the two speakers around the
// direction. The shares add up to gain: straight ahead in 5.1 with focus 0.9 and gain 1, each
// speaker has 0.025 and the front pair gets 0.45 more, 0.475 each.
void SoundManager::panToSpeakers(const float dir[2], float levels[8], float focus, float gain) const
{
    const float angle = float(std::atan2(dir[0], dir[1]));
    int a = 0, b = 0;
    float dA = 0.0f, dB = 0.0f;
    for (int i = 0; i < 8 && i + 1 <= presentCount_ + 1; ++i) {
        // The ring is sorted, so the first entry beyond the angle and the one before it are the
        // neighbours.
        if (pan_[size_t(i + 1)].angle > angle) {
            a = pan_[size_t(i)].speaker;
            b = pan_[size_t(i + 1)].speaker;
            dA = float(angle - pan_[size_t(i)].angle);
            dB = float(pan_[size_t(i + 1)].angle - angle);
            break;
        }
    }
    float level[8];
    const float base = presentCount_ > 0 ? float((1.0f - focus) / float(presentCount_)) : 0.0f;
    for (int k = 0; k < 8; ++k) level[k] = (speakerFlags_[size_t(k)] & 1) ? base : 0.0f;
    // No bracketing pair (a non-finite direction): the even spread alone, never 0 x infinity.
    if (dA + dB > 0.0f) {
        // The weights cross over: the nearer the angle is to a, the larger dB is, and so a's
        // share.
        const float w = float(1.0f / (dA + dB));
        level[a] = float(level[a] + float(w * dB) * focus);
        level[b] = float(level[b] + float(w * dA) * focus);
    }
    for (int k = 0; k < 8; ++k) levels[k] = finiteOrZero(float(level[k] * gain));
}

VoiceOutput SoundManager::place3D(const SoundVoice& v, const SoundGroup& g, const float3x4& inverseListener) const
{
    VoiceOutput out;
    const float att = v.attenuation;
    float3 p;
    float3x4::transformPoint(inverseListener, p, v.position);
    const float3 a{float(p.x * att), float(p.y * att), float(p.z * att)};
    const float h = float(std::sqrt(float(a.x * a.x + a.z * a.z)));
    // The cap keeps at least 1 - focusLimit of the gain in the even spread. A fully attenuated
    // voice has h = 0 and is spread evenly.
    const float focus = h <= focusLimit ? h : focusLimit;
    const float dir[2] = {a.x, a.y};
    panToSpeakers(dir, out.speakers, focus, v.gain);

    // Doppler along the line from the listener to the source; an approach at or above
    // the speed of sound keeps the denominator at 1 percent of it.
    const float3 listenerPos{listener_.m[3], listener_.m[7], listener_.m[11]};
    float3 d{float(v.position.x - listenerPos.x), float(v.position.y - listenerPos.y),
             float(v.position.z - listenerPos.z)};
    const float len = float(std::sqrt(float(d.x * d.x + d.y * d.y + d.z * d.z)));
    // A source on top of the listener has no usable direction; d stays near zero and so does the
    // Doppler shift.
    if (len > 1e-6f) d = d * float(1.0f / len);
    // Positive vs means the source moves away, positive vl means the listener moves towards it. At
    // 340, a source approaching at 34 gives 340 / 306 = 1.11 times the pitch.
    const float vs = std::clamp(float(dot(v.velocity, d)) * dopplerFactor, -speedOfSound, speedOfSound);
    const float vl = std::clamp(float(dot(listenerVelocity_, d)) * dopplerFactor, -speedOfSound, speedOfSound);
    const float denominator = std::max(speedOfSound + vs, 0.01f * speedOfSound);
    const float pitch = float((speedOfSound + vl) / denominator * float(g.pitch * v.pitch));
    // NaN is tested first because std::clamp would pass it on; a speed of sound of 0 gives 0 / 0
    // and ends up as pitch 1.
    out.pitch = std::isnan(pitch) ? 1.0f : std::clamp(pitch, kMinPitchRatio, kMaxPitchRatio);

    if (g.reverbSend > 0.0f) {
        // With the exponent at 0.5, an attenuation of 0.25 still sends half, so the reverb fades
        // more slowly with distance than the attenuation itself.
        const float w = g.reverbSend * v.volume * float(std::pow(att, reverbDistanceExponent));
        const float r = float(std::sqrt(float(a.x * a.x + a.y * a.y + a.z * a.z)));
        const float nx = r > 1e-6f ? a.x * float(1.0f / r) : a.x;
        // The squares of the two levels add up to w squared. A centred source gives 0.71 w on both
        // sides; nx = 1 with focus 0.9 gives 0.22 w left and 0.97 w right.
        out.reverb[0] = finiteOrZero(float(std::sqrt(float((1.0f - nx * focus) * 0.5f))) * w);
        out.reverb[1] = finiteOrZero(float(std::sqrt(float((1.0f + nx * focus) * 0.5f))) * w);
    }
    return out;
}

}  // namespace Ozra
