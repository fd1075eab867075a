/*
 * Presents the start-up animation in bursts of whole frames on the calling thread. A pump first
 * tries the dot image if that is still pending, then the clock picks how many dots each frame
 * draws. A drawer set from outside takes the image's place, and release puts the image back to
 * untried and the counts to zero.
 */
#include "app/startup/loading_screen.h"

#include <cstddef>
#include <cstdio>

#include "engine/core/startup/upper_layers.h"
#include "engine/render/2d/image.h"
#include "engine/render/2d/image_quads.h"
#include "engineslowlevel/corelib/common/timer.h"

namespace Tharrow {

namespace {

// Dot i of n: 0.02 wide and high, 0.04 apart, from x -0.05 just above the centre line.
constexpr float kDotSize = 0.02f;
constexpr float kDotSpacing = 0.04f;
constexpr float kFirstDotX = -0.05f;
constexpr float kDotY = -0.01f;
constexpr float kDotDepth = -1.0f;

}  // namespace

LoadingScreen& LoadingScreen::instance()
{
    static LoadingScreen screen;
    return screen;
}

int LoadingScreen::dotCount(int64_t milliseconds)
{
    const int64_t seconds = milliseconds / 1000;
    // At 4500 ms, 4 % 3 is 1, giving two dots. Adding 3 keeps a negative clock in range: -1 % 3 is
    // -1, which becomes 2 and gives three dots.
    return int(((seconds % 3) + 3) % 3) + 1;
}

bool LoadingScreen::hasDot() const { return dot_ && dot_->texture(); }

void LoadingScreen::pump()
{
    if (!dot_) dot_ = new Image();
    if (dotPending_) {
        // Cleared before the load, so a file that fails is tried and reported once, not at every
        // pump, until release sets it again.
        dotPending_ = false;
        if (!dot_->load(dotPath_, 0) || !dot_->texture())
            std::fprintf(stderr, "Loading screen: %s did not load: the loading frames show no dots\n",
                         dotPath_.c_str());
    }
    Ozra::UpperLayers& layers = Ozra::upperLayers();
    for (int i = 0; i < kFramesPerPump; ++i) {
        layers.pumpInput();
        layers.beginFrame(0, 1);
        drawDots();
        layers.endFrame(4);
        ++frames_;
    }
}

void LoadingScreen::drawDots()
{
    if (!drawer_ && !hasDot()) return;
    const int n = dotCount(clock_ ? clock_() : Ozra::timeMilliseconds());
    static const Ozra::float4 kWhite = {1, 1, 1, 1};
    // The frame's dots, over one reading of the drawing aspect, go to the 2D target in one hand-over.
    Ozra_render::Quad2D quads[3];
    // Advances only when a quad was built, so a failed one's place is reused. dotCount never
    // exceeds 3, the array's size.
    size_t made = 0;
    const float aspect = drawer_ ? 1.0f : drawingAspect();
    for (int i = 0; i < n; ++i) {
        const float x = float(i) * kDotSpacing + kFirstDotX;
        if (drawer_) drawer_(i, x, kDotY, kDotSize);
        else if (makeImageQuad(*dot_, x, kDotY, kDotDepth, kDotSize, kDotSize, &kWhite, 0.0f, nullptr, 1, aspect,
                               &quads[made]))
            ++made;
        ++dots_;
    }
    Ozra_render::addQuads2D(quads, made);
}

void LoadingScreen::release()
{
    if (dot_) {
        dot_->release();
        delete dot_;
        dot_ = nullptr;
    }
    dotPending_ = true;
    frames_ = 0;
    dots_ = 0;
}

void pumpLoadingScreen() { LoadingScreen::instance().pump(); }

}  // namespace Tharrow
