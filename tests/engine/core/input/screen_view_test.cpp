/*
 * Checks how a picture of limited aspect is fitted into a window and how pixels map to normalized
 * coordinates, then how pointer events use that mapping. The view tests each build their own
 * ScreenView and, where a window size matters, bind a fake window before asking for results. The
 * pointer test works on the shared view 0 and global pointer state, so it resets that state first
 * and unbinds its window last.
 */
#include "engine/core/input/screen_view.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/input/input.h"
#include "tests/support/fake_render_window.h"

using namespace Ozra;
using OzraTest::FakeRenderWindow;

namespace {

// Equal limits leave one permitted shape, so the expected sizes follow from 16:9 alone.
void sixteenByNine(ScreenView& v) { v.setAspectRange(16.0f / 9.0f, 16.0f / 9.0f); }

}  // namespace

TEST(ScreenView, LetterboxesWindowsOutsideTheAspectRange)
{
    struct Case {
        int w, h;
        int x, y, pw, ph;
    } cases[] = {
        {1920, 1200, 0, 60, 1920, 1080},   // too narrow: bars top and bottom
        {2560, 1080, 320, 0, 1920, 1080},  // too wide: bars left and right
        {1280, 720, 0, 0, 1280, 720},      // exactly 16:9 counts as inside
    };
    for (const Case& c : cases) {
        ScreenView v;
        sixteenByNine(v);
        FakeRenderWindow win(c.w, c.h);
        v.setRenderWindow(&win);
        int32_t x, y, w, h;
        float p;
        // At 1920x1200 the full width allows 1920 * 9 / 16 = 1080 rows; the 120 left over split
        // into two bars, hence y = 60.
        v.computeLetterbox(&x, &y, &w, &h, &p);
        EXPECT_EQ(x, c.x) << c.w << "x" << c.h;
        EXPECT_EQ(y, c.y) << c.w << "x" << c.h;
        EXPECT_EQ(w, c.pw) << c.w << "x" << c.h;
        EXPECT_EQ(h, c.ph) << c.w << "x" << c.h;
        EXPECT_EQ(p, 1.0f);
    }
}

TEST(ScreenView, ConstrainWindowSizeKeepsTheDraggedSide)
{
    struct Case {
        int w, h;
        // 'x' keeps the height and derives the width (1000 * 16 / 9 gives 1778), 'y' keeps the
        // width, and 0 shrinks whichever side is too long. The exact halves 562.5 and 1687.5 are
        // expected as 563 and 1687, so reordering the float arithmetic can break these cases.
        char edge;
        int ew, eh;
    } cases[] = {
        {1000, 1000, 'x', 1778, 1000},
        {1000, 1000, 'y', 1000, 563},
        {1000, 1000, 0, 1000, 563},
        {3000, 1000, 'y', 3000, 1687},
        {3000, 1000, 0, 1778, 1000},
        {1280, 720, 0, 1280, 720},
    };
    ScreenView v;
    sixteenByNine(v);
    for (const Case& c : cases) {
        int32_t w = c.w, h = c.h;
        v.constrainWindowSize(&w, &h, 1.0f, c.edge);
        EXPECT_EQ(w, c.ew) << c.w << "x" << c.h << " " << c.edge;
        EXPECT_EQ(h, c.eh) << c.w << "x" << c.h << " " << c.edge;
    }
}

TEST(ScreenView, AspectRangeIsWidenedAndClamped)
{
    ScreenView v;
    EXPECT_FLOAT_EQ(v.minimumAspect(), 0.1f);
    EXPECT_FLOAT_EQ(v.maximumAspect(), 10.0f);
    // Limits out of bounds are pulled in, not refused: 0 becomes a small positive value and 100
    // stops at 10.
    v.setAspectRange(0, 100);
    EXPECT_FLOAT_EQ(v.minimumAspect(), 0.00001f);
    EXPECT_FLOAT_EQ(v.maximumAspect(), 10.0f);
}

TEST(ScreenView, WithoutARenderWindowThePictureIsOneByOne)
{
    ScreenView v;
    sixteenByNine(v);
    // The offsets start at 5 so that reading 0 later proves they were written.
    int32_t w = 0, h = 0, x = 5, y = 5;
    float p = 0;
    v.pictureSize(&w, &h);
    EXPECT_EQ(w, 1);
    EXPECT_EQ(h, 1);
    v.computeLetterbox(&x, &y, &w, &h, &p);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(p, 1.0f);
}

TEST(ScreenView, ZeroSizedWindowsDoNotDivideByZero)
{
    ScreenView v;
    sixteenByNine(v);
    FakeRenderWindow win(0, 0);
    v.setRenderWindow(&win);
    int32_t x, y, w, h;
    float p;
    v.computeLetterbox(&x, &y, &w, &h, &p);
    EXPECT_EQ(w, 1);
    EXPECT_EQ(h, 1);
    float nx = 99, ny = 99;
    v.pixelToNormalized(10, 10, &nx, &ny, true);
    EXPECT_TRUE(std::isfinite(nx));
    EXPECT_TRUE(std::isfinite(ny));
    v.windowToNormalized(0.5f, 0.5f, &nx, &ny);
    EXPECT_TRUE(std::isfinite(nx));
    EXPECT_TRUE(std::isfinite(ny));
    // An empty size stays 0x0 here, unlike the picture size, which is raised to 1x1.
    int32_t cw = 0, ch = 0;
    v.constrainWindowSize(&cw, &ch, 1.0f, 0);
    EXPECT_EQ(cw, 0);
    EXPECT_EQ(ch, 0);
}

TEST(ScreenView, WindowPixelsBecomeNormalizedPictureCoordinates)
{
    ScreenView v;
    sixteenByNine(v);
    FakeRenderWindow win(1920, 1200);  // picture (0, 60, 1920, 1080)
    v.setRenderWindow(&win);
    float x, y;
    // The origin is the picture's centre, y grows downward and half the picture's height is one
    // unit, so x spans -16/9 to 16/9.
    v.pixelToNormalized(0, 60, &x, &y, true);
    EXPECT_NEAR(x, -16.0f / 9.0f, 1e-5);
    EXPECT_NEAR(y, -1.0f, 1e-5);
    v.pixelToNormalized(960, 600, &x, &y, true);
    EXPECT_NEAR(x, 0.0f, 1e-5);
    EXPECT_NEAR(y, 0.0f, 1e-5);
    v.pixelToNormalized(1920, 1140, &x, &y, true);
    EXPECT_NEAR(x, 16.0f / 9.0f, 1e-5);
    EXPECT_NEAR(y, 1.0f, 1e-5);
    // Whole-window coordinates: the window's bottom-right corner lies below the picture.
    v.windowToNormalized(1.6f, 1.0f, &x, &y);
    // Both inputs count in window heights: 1.6 * 1200 = 1920 and 1.0 * 1200 = 1200. That row is
    // 600 below the centre, and 600 / 540 = 1.111, so points on the bars are not clamped to 1.
    EXPECT_NEAR(x, 16.0f / 9.0f, 1e-4);
    EXPECT_NEAR(y, 1.0f + 120.0f / 1080.0f, 1e-4);
}

TEST(PointerState, EventsMoveThePointerAndAccumulateDeltas)
{
    resetPointersForTests();
    ScreenView& v = screenView(0);
    v.setAspectRange(16.0f / 9.0f, 16.0f / 9.0f);
    FakeRenderWindow win(1280, 720);
    v.setRenderWindow(&win);
    InputEvent ev;
    ev.kind = InputEvent::kPointer;
    ev.pointer.view = &v;
    ev.pointer.x = 640;
    ev.pointer.y = 360;
    ev.pointer.dx = 64;
    ev.pointer.buttons = 1;
    // Two events of 64 pixels add up to 128, which over the half height of 360 gives about 0.356.
    onPointerEvent(ev, true);
    onPointerEvent(ev, true);
    EXPECT_NEAR(pointerX(0), 0.0f, 1e-5);
    EXPECT_NEAR(pointerY(0), 0.0f, 1e-5);
    EXPECT_NEAR(pointerDeltaX(0), 2 * 128.0f / 720.0f, 1e-5);
    EXPECT_EQ(pointerButtons(0), 1);
    // A new frame clears the movement and keeps the held buttons as the earlier state.
    beginPointerFrame();
    EXPECT_EQ(pointerDeltaX(0), 0.0f);
    EXPECT_EQ(pointerButtonsBefore(0), 1);
    // Indices outside the table read as nothing.
    EXPECT_EQ(pointerX(16), 0.0f);
    EXPECT_EQ(pointerButtons(-1), 0);
    // The shared view outlives the local window, so its pointer would dangle.
    v.setRenderWindow(nullptr);
}
