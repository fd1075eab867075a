// Screen views (one output screen each: render window, allowed aspect range,
// virtual size) and the pointer states kept in their normalized coordinates.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/core/input/render_hooks.h"

namespace Ozra {

struct InputEvent;

// Letterboxes the picture inside its render window and converts window
// pixels to normalized coordinates (y -1 top .. +1 bottom, x scaled alike).
class ScreenView {
public:
    void setVirtualSize(int32_t width, int32_t height);
    void setRenderWindow(Ozra_render::IRenderWindow* window);
    void setAspectRange(float minimum, float maximum);

    void computeLetterbox(int32_t* x, int32_t* y, int32_t* width, int32_t* height, float* pixelAspect) const;
    void pictureSize(int32_t* width, int32_t* height) const;
    // edge: 'x' (top or bottom dragged), 'y' (left or right dragged) or 0.
    void constrainWindowSize(int32_t* width, int32_t* height, float pixelAspect, char edge) const;
    void pixelToNormalized(float x, float y, float* outX, float* outY, bool relative) const;
    void windowToNormalized(float x, float y, float* outX, float* outY) const;

    Ozra_render::IRenderWindow* renderWindow() const { return renderWindow_.load(); }
    int32_t virtualWidth() const { return virtualWidth_; }
    int32_t virtualHeight() const { return virtualHeight_; }
    float minimumAspect() const { return minAspect_; }
    float maximumAspect() const { return maxAspect_; }

private:
    // Window size and pixel aspect; false without a usable render window.
    bool windowSize(int32_t* w, int32_t* h, float* p) const;

    std::atomic<Ozra_render::IRenderWindow*> renderWindow_{nullptr};  // written by the window thread
    float minAspect_ = 0.1f;
    float maxAspect_ = 10.0f;
    int32_t virtualWidth_ = 0;
    int32_t virtualHeight_ = 0;
};

// View 0 is the main view, view 1 the second output.
ScreenView& screenView(int index);

constexpr int kPointerCount = 16;

struct PointerState {
    float x = 0, y = 0;
    float wheel = 0;
    float deltaX = 0, deltaY = 0;
    uint8_t buttons = 0;  // bit 0 left, 1 right, 2 middle
    ScreenView* view = nullptr;
};

// Pointer n of this frame and of the previous one (n outside 0..15 reads 0).
float pointerX(int n);
float pointerY(int n);
float pointerDeltaX(int n);
float pointerDeltaY(int n);
uint8_t pointerButtons(int n);
uint8_t pointerButtonsBefore(int n);
const PointerState& pointerState(int n);

void onPointerEvent(const InputEvent& event, bool relative);
void onPointerMessage(const InputEvent& event, const float previous[3], ScreenView* view);
void beginPointerFrame();
void resetPointersForTests();

}  // namespace Ozra
