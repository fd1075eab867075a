/*
 * Maps a library animation onto an element so that its motion runs from where the element is to
 * where it should end. Starting an animation samples both of its ends and stores what must be
 * added or multiplied there: offsets, scale ratios and rotation corrections. Each step then
 * samples the library at the current frame, blends the two ends' corrections and writes the local
 * transform and opacity. The last step takes the stored end transform as it is and reports the
 * finish. Steps rely on the state stored by the start and do nothing while no animation plays.
 */
#include "game/menu/elements/menu_animated_elem.h"

#include "game/menu/elements/menu_animation.h"

namespace T_Menu {

namespace {

// Replaces a duration of 0, so the division in each step stays finite; one step of 1/30 then
// brings the progress to 1.
constexpr float kMainLoopStep = 1.0f / 30.0f;

// A transform split into axis lengths, rotation (3x3, row by row) and translation.
struct Parts {
    float scale[3], rotation[9], translation[3];
    explicit Parts(const Ozra::float3x4& m) { decomposeMenuTransform(m, scale, rotation, translation); }
};

// The product is built in a local array, so out may be the same array as a or b; callers that
// multiply a rotation in place rely on this.
void multiply3(float out[9], const float a[9], const float b[9])
{
    float r[9];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r[i * 3 + j] = a[i * 3] * b[j] + a[i * 3 + 1] * b[3 + j] + a[i * 3 + 2] * b[6 + j];
    for (int k = 0; k < 9; ++k) out[k] = r[k];
}

// Writes straight into out, which must therefore not be the same array as a.
void transpose3(float out[9], const float a[9])
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) out[j * 3 + i] = a[i * 3 + j];
}

void blend3(float out[9], const float a[9], const float b[9], float w)
{
    for (int k = 0; k < 9; ++k) out[k] = a[k] * (1.0f - w) + b[k] * w;
}

// rotation = current x sampledᵀ: turns the sample's orientation into the element's.
void rotationCorrection(float out[9], const float current[9], const float sampled[9])
{
    // The transpose of a pure rotation is its inverse, so out x sampled gives current again.
    float t[9];
    transpose3(t, sampled);
    multiply3(out, current, t);
}

// An axis sampled at (nearly) zero scale, as a pop-in starts, has no ratio: it takes the
// other end's, and 1 when both ends are at zero.
constexpr float kSmallestScale = 1e-6f;
// Example: element scale 2, first sample 0, target 3, last sample 1. The start has no ratio and
// takes the end's 3, so the scale grows from 0 x 3 = 0 to 1 x 3 = 3.
void scaleRatios(float startRatio[3], float endRatio[3], const Parts& l, const Parts& s0, const Parts& t,
                 const Parts& s1)
{
    for (int j = 0; j < 3; ++j) {
        const bool startOk = s0.scale[j] >= kSmallestScale, endOk = s1.scale[j] >= kSmallestScale;
        const float start = startOk ? l.scale[j] / s0.scale[j] : 1.0f;
        const float end = endOk ? t.scale[j] / s1.scale[j] : 1.0f;
        startRatio[j] = startOk ? start : endOk ? end : 1.0f;
        endRatio[j] = endOk ? end : startOk ? start : 1.0f;
    }
}

}  // namespace

// The sampler wraps after the last but one key, so fraction 1 must stop there instead of jumping
// back to the first: with 32 frames it gives 30. Fewer than two frames give a negative time, which
// the sampler takes as 0.
float AnimatedElem::frameAt(float fraction) const
{
    return float(MenuAnimationLibrary::instance().frameCount(animation_) - 2) * fraction;
}

void AnimatedElem::startAnimation(const Ozra::float3x4& target, const std::string& name, float duration,
                                  float startFraction, float endFraction)
{
    const MenuAnimationLibrary& library = MenuAnimationLibrary::instance();
    const int index = library.find(name);
    if (index < 0) return;
    animation_ = index;
    startFraction_ = 0.0f;
    endFraction_ = 1.0f;

    const Parts l(local_), s0(library.sampleTransform(index, 0.0f));
    const Parts t(target), s1(library.sampleTransform(index, frameAt(1.0f)));
    for (int j = 0; j < 3; ++j) {
        startOffset_[j] = l.translation[j] - s0.translation[j];
        endOffset_[j] = t.translation[j] - s1.translation[j];
    }
    rotationCorrection(startRotation_, l.rotation, s0.rotation);
    rotationCorrection(endRotation_, t.rotation, s1.rotation);
    scaleRatios(startScaleRatio_, endScaleRatio_, l, s0, t, s1);

    playing_ = true;
    progress_ = 0.0f;
    duration_ = duration == 0.0f ? kMainLoopStep : duration;
    endTransform_ = target;
    inPlace_ = false;
    // The whole animation ends exactly on target, and with inPlace_ false a rest rotation left
    // from an earlier run is ignored.
    if (startFraction == -1.0f && endFraction == -1.0f) return;

    // A part of the animation: the corrections at its ends, and the rest rotation that turns
    // the orientation predicted at the start point into the element's own.
    startFraction_ = startFraction == -1.0f ? 0.0f : startFraction;
    // One end alone may be -1: 0.5 and -1 play the second half.
    endFraction_ = endFraction == -1.0f ? 1.0f : endFraction;
    const Parts a(library.sampleTransform(index, frameAt(startFraction_)));
    const Parts b(library.sampleTransform(index, frameAt(endFraction_)));
    // Corrections at the part's own ends: a start fraction of 0.25 takes three quarters of the
    // start correction and one quarter of the end's.
    float kStart[9], kEnd[9], q[9], qt[9];
    blend3(kStart, startRotation_, endRotation_, startFraction_);
    blend3(kEnd, startRotation_, endRotation_, endFraction_);
    multiply3(q, kStart, a.rotation);
    transpose3(qt, q);
    multiply3(restRotation_, qt, l.rotation);

    // The same formula as a step uses at weight 1, so the final snap to endTransform_ continues
    // the motion without a jump.
    float scale[3], rotation[9], translation[3];
    for (int j = 0; j < 3; ++j) {
        scale[j] = b.scale[j] * endScaleRatio_[j];
        translation[j] = b.translation[j] + endOffset_[j];
    }
    multiply3(rotation, kEnd, b.rotation);
    multiply3(rotation, rotation, restRotation_);
    endTransform_ = composeMenuTransform(scale, rotation, translation);
    // Replaced only now, because both blends above need the corrections of the whole animation.
    // From here a step's weight 0 to 1 spans just the part.
    for (int k = 0; k < 9; ++k) {
        startRotation_[k] = kStart[k];
        endRotation_[k] = kEnd[k];
    }
    inPlace_ = true;
}

void AnimatedElem::startAnimationToRect(const MenuRect& rect, const std::string& name, float duration)
{
    startAnimation(rectTransform(rect), name, duration, -1.0f, -1.0f);
}

void AnimatedElem::startAnimationInPlace(const std::string& name, float duration, float startFraction,
                                         float endFraction)
{
    const Ozra::float3x4 target = local_;
    startAnimation(target, name, duration, startFraction, endFraction);
}

float AnimatedElem::stopAnimation()
{
    // The result is a fraction of the whole animation, not of the part: 0.2 to 0.8 stopped at
    // progress 0.5 gives 0.5. animationFinished is not called.
    if (!playing_) return -1.0f;
    playing_ = false;
    return startFraction_ + (endFraction_ - startFraction_) * progress_;
}

void AnimatedElem::setAnimationFrame(const std::string& name, float fraction)
{
    const MenuAnimationLibrary& library = MenuAnimationLibrary::instance();
    const int index = library.find(name);
    if (index < 0) return;
    animation_ = index;
    local_ = library.sampleTransform(index, frameAt(fraction));
    opacity_ = library.sampleVisibility(index, frameAt(fraction));
}

void AnimatedElem::updateAnimation(float step)
{
    advanceAnimation(step);
}

bool AnimatedElem::advanceAnimation(float step)
{
    if (!playing_) return false;
    const MenuAnimationLibrary& library = MenuAnimationLibrary::instance();
    progress_ += step / duration_;
    if (progress_ >= 1.0f) {
        progress_ = 1.0f;
        local_ = endTransform_;
        opacity_ = library.sampleVisibility(animation_, frameAt(startFraction_ + (endFraction_ - startFraction_)));
        // Cleared before the callback, so a handler can start the next animation and its playing_
        // = true survives.
        playing_ = false;
        animationFinished(library.name(animation_), this);
        return true;
    }

    const float f = frameAt(startFraction_ + (endFraction_ - startFraction_) * progress_);
    const Parts s(library.sampleTransform(animation_, f));
    // How far the sample lies along the line from the start sample to the end sample; a
    // motion that stays in place blends by progress.
    const Ozra::float3 a = library.sampleTransform(animation_, frameAt(startFraction_)).translation();
    const Ozra::float3 e = library.sampleTransform(animation_, frameAt(endFraction_)).translation();
    const Ozra::float3 d = e - a;
    const float dd = d.x * d.x + d.y * d.y + d.z * d.z;
    float w = progress_;
    // Projecting onto the path keeps the animation's own easing: on a path from 0 to 10 a sample
    // at 4 weighs 0.4, whatever the progress. An overshoot to 12 weighs 1.2.
    if (dd > 0.0001f) {
        const Ozra::float3 p{s.translation[0] - a.x, s.translation[1] - a.y, s.translation[2] - a.z};
        w = (p.x * d.x + p.y * d.y + p.z * d.z) / dd;
    }

    // Example: samples run from 0 to 10, the element from 100 to 130, so the offsets are 100 and
    // 120. A sample at 4 gives 4 + 60 + 48 = 112, which is 0.4 of the way.
    float scale[3], rotation[9], translation[3];
    for (int j = 0; j < 3; ++j) {
        scale[j] = s.scale[j] * (startScaleRatio_[j] * (1.0f - w) + endScaleRatio_[j] * w);
        translation[j] = s.translation[j] + startOffset_[j] * (1.0f - w) + endOffset_[j] * w;
    }
    float correction[9];
    blend3(correction, startRotation_, endRotation_, w);
    multiply3(rotation, correction, s.rotation);
    if (inPlace_) multiply3(rotation, rotation, restRotation_);
    local_ = composeMenuTransform(scale, rotation, translation);
    opacity_ = library.sampleVisibility(animation_, f);
    return false;
}

}  // namespace T_Menu
