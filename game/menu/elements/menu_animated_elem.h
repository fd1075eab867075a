// An element that plays the menu's named animations on its local transform and
// opacity. An animation is not played in its own coordinates: its motion is mapped
// so that it starts at the element's transform and ends at a target transform.
#pragma once

#include <string>

#include "game/menu/elements/menu_elem_base.h"

namespace T_Menu {

class AnimatedElem : public ElemBase {
public:
    using ElemBase::ElemBase;

    // One step of the running animation (units also step their image sequence and movie).
    virtual void updateAnimation(float step);
    // Called when an animation of element ends (a unit passes it on to its parent).
    virtual void animationFinished(const std::string& name, ElemBase* element) {}

    // Plays the animation from the current local transform to target over duration seconds
    // (0: one main-loop step). Fractions other than -1 play that part of the animation.
    // An unknown name changes nothing.
    void startAnimation(const Ozra::float3x4& target, const std::string& name, float duration, float startFraction,
                        float endFraction);
    // Target: the square mapped onto rect (in the parent's frame); the whole animation.
    void startAnimationToRect(const MenuRect& rect, const std::string& name, float duration);
    // Target: the current local transform.
    void startAnimationInPlace(const std::string& name, float duration, float startFraction, float endFraction);
    // -1 when nothing plays; else stops and returns the fraction reached. The transform stays.
    float stopAnimation();
    // The animation's sampled transform and visibility at a fraction, without mapping.
    void setAnimationFrame(const std::string& name, float fraction);

    bool animationPlaying() const { return playing_; }
    float animationProgress() const { return progress_; }
    int animationIndex() const { return animation_; }
    const Ozra::float3x4& animationEndTransform() const { return endTransform_; }

protected:
    // The transform animation's step; true when it ended in this step.
    bool advanceAnimation(float step);

private:
    // Frame time of a fraction of the animation: (frame count - 2) x fraction.
    float frameAt(float fraction) const;

    bool playing_ = false;
    Ozra::float3x4 endTransform_ = Ozra::float3x4::identity();
    float duration_ = 0.0f;
    float progress_ = 0.0f;
    int animation_ = -1;
    float startFraction_ = 0.0f;
    float endFraction_ = 1.0f;
    bool inPlace_ = false;
    float startOffset_[3] = {};
    float startScaleRatio_[3] = {1, 1, 1};
    float startRotation_[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    float endOffset_[3] = {};
    float endScaleRatio_[3] = {1, 1, 1};
    float endRotation_[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    float restRotation_[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
};

}  // namespace T_Menu
