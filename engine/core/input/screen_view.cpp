/*
 * Fits a picture of limited aspect ratio into each output window and keeps the pointers in
 * coordinates measured on that picture. The requested window size goes through the letterbox
 * computation, and both coordinate conversions build on its rectangle, so picture and pointers
 * agree. Pointer events are converted by their view and gathered in one table. beginPointerFrame
 * clears the motion and copies the table, so it has to run before the frame's events come in.
 */
#include "engine/core/input/screen_view.h"

#include <algorithm>
#include <cmath>

#include "engine/core/input/input.h"

namespace Ozra {

void ScreenView::setVirtualSize(int32_t width, int32_t height)
{
    virtualWidth_ = width;
    virtualHeight_ = height;
}

void ScreenView::setRenderWindow(Ozra_render::IRenderWindow* window) { renderWindow_ = window; }

void ScreenView::setAspectRange(float minimum, float maximum)
{
    // The widening lets a window of exactly the allowed ratio count as inside.
    minAspect_ = std::max(0.00001f, minimum - 0.00001f);
    maxAspect_ = std::min(10.0f, maximum + 0.00001f);
}

bool ScreenView::windowSize(int32_t* w, int32_t* h, float* p) const
{
    // Loaded once, so the null check and the calls below use the same pointer even if another
    // thread sets a new window meanwhile.
    Ozra_render::IRenderWindow* rw = renderWindow_.load();
    if (!rw) return false;
    const Ozra_render::RenderWindowDesc* d = rw->description();
    int32_t width = 0, height = 0;
    rw->requestedSize(&width, &height);
    // A window of no area (or a bad pixel aspect) has no picture to place.
    if (!d || width <= 0 || height <= 0 || !(d->pixelAspect > 0)) return false;
    *w = width;
    *h = height;
    *p = d->pixelAspect;
    return true;
}

// Keeps the full window side that limits the picture, shrinks the other and centres the result.
// With square pixels and a range of 4:3 to 16:9, a 1000x1000 window gives a 1000x750 picture at y
// 125. Without a usable window the result is 1x1, so callers can divide by the size.
void ScreenView::computeLetterbox(int32_t* x, int32_t* y, int32_t* width, int32_t* height, float* pixelAspect) const
{
    int32_t W = 0, H = 0;
    float p = 1.0f;
    if (!windowSize(&W, &H, &p)) {
        *x = 0;
        *y = 0;
        *width = 1;
        *height = 1;
        *pixelAspect = 1.0f;
        return;
    }
    // The limits describe the shape as seen; dividing by the pixel aspect turns them into ratios
    // of pixel counts, comparable with W / H.
    float mn = minAspect_ / p, mx = maxAspect_ / p;
    float r = static_cast<float>(W) / static_cast<float>(H);
    int32_t w = W, h = H;
    if (mn > r) h = static_cast<int32_t>(std::floor(static_cast<float>(W) / mn + 0.5f));
    if (r > mx) w = static_cast<int32_t>(std::floor(static_cast<float>(h) * mx + 0.5f));
    w = std::max(w, 1);
    h = std::max(h, 1);
    *x = (W - w) / 2;
    *y = (H - h) / 2;
    *width = w;
    *height = h;
    *pixelAspect = p;
}

// The width is in square-pixel units, the height in window pixels: a 720x576 letterbox with pixel
// aspect 1.5 gives 1080x576.
void ScreenView::pictureSize(int32_t* width, int32_t* height) const
{
    int32_t x, y, w, h;
    float p;
    computeLetterbox(&x, &y, &w, &h, &p);
    *width = std::max(1, static_cast<int32_t>(static_cast<float>(w) * p));
    *height = h;
}

// The dragged edge decides which side gives way. At 800x800 with a minimum of 4:3 and square
// pixels, edge 'x' widens to 1067x800, while any other value lowers the height to 600. Edge 0 thus
// shrinks the excess side in both tests. Sizes that are not positive stay as they are.
void ScreenView::constrainWindowSize(int32_t* width, int32_t* height, float pixelAspect, char edge) const
{
    if (*width <= 0 || *height <= 0 || !(pixelAspect > 0)) return;
    float mn = minAspect_ / pixelAspect, mx = maxAspect_ / pixelAspect;
    float r = static_cast<float>(*width) / static_cast<float>(*height);
    if (mn > r) {
        if (edge == 'x') *width = static_cast<int32_t>(std::floor(static_cast<float>(*height) * mn + 0.5f));
        else *height = static_cast<int32_t>(std::floor(static_cast<float>(*width) / mn + 0.5f));
    }
    if (r > mx) {
        if (edge == 'y') *height = static_cast<int32_t>(std::floor(static_cast<float>(*width) / mx + 0.5f));
        else *width = static_cast<int32_t>(std::floor(static_cast<float>(*height) * mx + 0.5f));
    }
}

void ScreenView::pixelToNormalized(float x, float y, float* outX, float* outY, bool relative) const
{
    float px = x, py = y;
    // Relative input counts from the window's corner, so the letterbox offset comes off first;
    // otherwise the point already counts from the picture's corner. Points on the bars are not
    // clamped and land outside the picture's range.
    if (relative) {
        int32_t x0, y0, w, h;
        float p;
        computeLetterbox(&x0, &y0, &w, &h, &p);
        px = std::trunc((x - static_cast<float>(x0)) * p);
        py = y - static_cast<float>(y0);
    }
    int32_t wp, hp;
    pictureSize(&wp, &hp);
    float W = static_cast<float>(wp), H = static_cast<float>(hp);
    *outX = (2.0f * px / W - 1.0f) * W / H;
    *outY = 2.0f * py / H - 1.0f;
}

void ScreenView::windowToNormalized(float x, float y, float* outX, float* outY) const
{
    int32_t W = 1, H = 1;
    float p = 1.0f;
    if (!windowSize(&W, &H, &p)) {
        W = 1;
        H = 1;
        p = 1.0f;
    }
    float fw = static_cast<float>(W), fh = static_cast<float>(H);
    // Undoes the normalization over the whole window to get window pixels, which are then
    // normalized over the picture. For a 1000x750 picture at y 125 in a 1000x1000 window, y -0.75
    // becomes pixel 125 and then -1, the picture's top.
    float wx = (x / (fw / fh * p) * 0.5f + 0.5f) * fw;
    float wy = (y * 0.5f + 0.5f) * fh;
    int32_t x0, y0, w, h;
    computeLetterbox(&x0, &y0, &w, &h, &p);
    float lw = static_cast<float>(w), lh = static_cast<float>(h);
    *outX = (2.0f * (wx - static_cast<float>(x0)) / lw - 1.0f) * lw / lh * p;
    *outY = 2.0f * (wy - static_cast<float>(y0)) / lh - 1.0f;
}

ScreenView& screenView(int index)
{
    static ScreenView views[2];
    return views[index == 1 ? 1 : 0];
}

// ------------------------------------------------------------ pointer states

namespace {
// Written only by the input dispatch on the main thread.
PointerState g_pointers[kPointerCount];
PointerState g_pointersBefore[kPointerCount];
const PointerState kNoPointer{};

bool valid(int n) { return n >= 0 && n < kPointerCount; }
}  // namespace

const PointerState& pointerState(int n) { return valid(n) ? g_pointers[n] : kNoPointer; }
float pointerX(int n) { return pointerState(n).x; }
float pointerY(int n) { return pointerState(n).y; }
float pointerDeltaX(int n) { return pointerState(n).deltaX; }
float pointerDeltaY(int n) { return pointerState(n).deltaY; }
uint8_t pointerButtons(int n) { return pointerState(n).buttons; }
uint8_t pointerButtonsBefore(int n) { return valid(n) ? g_pointersBefore[n].buttons : 0; }

void onPointerEvent(const InputEvent& event, bool relative)
{
    const InputEvent::Pointer& e = event.pointer;
    if (!valid(e.index)) return;
    inputTablesChanged();
    PointerState& s = g_pointers[e.index];
    s.view = e.view ? e.view : &screenView(0);
    float x1, y1, x2, y2;
    s.view->pixelToNormalized(e.x, e.y, &x1, &y1, relative);
    // Both ends are converted and subtracted, which gives the motion the same scale as the
    // position. Deltas and wheel add up over several events, while position and buttons keep the
    // latest one.
    s.view->pixelToNormalized(static_cast<float>(e.x + e.dx), static_cast<float>(e.y + e.dy), &x2, &y2, relative);
    s.x = x1;
    s.y = y1;
    s.deltaX += x2 - x1;
    s.deltaY += y2 - y1;
    s.wheel += e.wheel;
    s.buttons = e.buttons;
}

// A pointer carried by device codes 39..54: (x, y) are the event's first two
// values in window coordinates; previous is the triple stored for the code.
void onPointerMessage(const InputEvent& event, const float previous[3], ScreenView* view)
{
    // Maps the codes to pointers 0 to 15: 39 is pointer 0, 54 is pointer 15.
    int n = event.deviceCode - 39;
    if (event.deviceCode < 39 || event.deviceCode > 54 || !valid(n)) return;
    inputTablesChanged();
    PointerState& s = g_pointers[n];
    s.view = view ? view : &screenView(0);
    float x, y;
    s.view->windowToNormalized(event.value(0), event.value(1), &x, &y);
    if (event.value(0) != 0 && previous[2] != 0) {
        s.deltaX += x - previous[0];
        s.deltaY += y - previous[1];
    }
    s.x = x;
    s.y = y;
    s.buttons = event.value(0) != 0 ? 1 : 0;
}

void beginPointerFrame()
{
    inputTablesChanged();
    // Only the motion is cleared; position, buttons and the wheel total carry over. The copy that
    // follows keeps the buttons as they stood before this frame's events, so comparing the two
    // tables shows presses and releases.
    for (PointerState& s : g_pointers) s.deltaX = s.deltaY = 0;
    std::copy(std::begin(g_pointers), std::end(g_pointers), std::begin(g_pointersBefore));
}

void resetPointersForTests()
{
    inputTablesChanged();
    for (int i = 0; i < kPointerCount; ++i) g_pointers[i] = g_pointersBefore[i] = PointerState{};
}

}  // namespace Ozra
