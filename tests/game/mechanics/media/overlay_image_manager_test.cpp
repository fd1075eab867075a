// The overlay images: what OVERLAY_IMAGE and OVERLAY_ALPHA send to "misc_screen", and the fade a
// checkpoint restore puts back.
#include "game/mechanics/media/overlay_image_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/scripting/state_store.h"
#include "tests/game/mechanics/media/media_fixtures.h"

namespace {

using media_test::MenuCall;

MenuCall show(const std::string& image, bool on) { return {"misc_screen", "ShowOverlay", {image, on}}; }
MenuCall fade(const std::string& image, float alpha, MenuSinkValue time)
{
    return {"misc_screen", "FadeOverlay", {image, alpha, time}};
}

class OverlayTest : public media_test::MediaRuntimeTest {
protected:
    OverlayTest()
    {
        overlays.setMenuSink(&sink);
        registerCommands(overlays, {"OVERLAY_IMAGE", "OVERLAY_ALPHA"});
    }

    OverlayImageManager overlays;
    media_test::CallRecordingSink sink;
};

}  // namespace

TEST_F(OverlayTest, LinesWithTheWrongCountAreDropped)
{
    const struct {
        const char* line;
        bool kept;
    } cases[] = {
        {"OVERLAY_IMAGE()", false},     {"OVERLAY_IMAGE(blood)", true},   {"OVERLAY_IMAGE(a, b)", false},
        {"OVERLAY_ALPHA()", false},     {"OVERLAY_ALPHA(0.5)", true},     {"OVERLAY_ALPHA(0.5, 2)", true},
        {"OVERLAY_ALPHA(1, 2, 3)", false},
    };
    for (const auto& c : cases) EXPECT_EQ(parse(c.line) != nullptr, c.kept) << c.line;
}

// Before any image OVERLAY_ALPHA sends and keeps nothing (alpha and time start at 0). The same
// image twice is shown twice and never hidden; another image hides the current one first.
// OVERLAY_ALPHA without time fades over 0 seconds.
TEST_F(OverlayTest, ImagesAreShownHiddenAndFaded)
{
    execute("OVERLAY_ALPHA(0.6, 1)");
    EXPECT_TRUE(sink.take().empty());
    EXPECT_EQ(overlays.alpha(), 0.0f);
    EXPECT_EQ(overlays.fadeTime(), 0.0f);

    execute("OVERLAY_IMAGE(blood)");
    execute("OVERLAY_IMAGE(blood)");
    EXPECT_EQ(sink.take(), (std::vector<MenuCall>{show("blood", true), show("blood", true)}));

    execute("OVERLAY_IMAGE(a)");
    execute("OVERLAY_IMAGE(b)");
    EXPECT_EQ(sink.take(), (std::vector<MenuCall>{show("blood", false), show("a", true), show("a", false),
                                                  show("b", true)}));

    execute("OVERLAY_ALPHA(0.5)");
    execute("OVERLAY_ALPHA(0.25, 2)");
    EXPECT_EQ(sink.take(), (std::vector<MenuCall>{fade("b", 0.5f, 0.0f), fade("b", 0.25f, 2.0f)}));
    EXPECT_EQ(overlays.alpha(), 0.25f);
    EXPECT_EQ(overlays.fadeTime(), 2.0f);
    EXPECT_EQ(overlays.currentImage(), "b");
    EXPECT_EQ(overlays.counters().shown, (std::vector<std::string>{"blood", "blood", "a", "b"}));
    EXPECT_EQ(overlays.counters().fades, 2);
}

// A restore reads the saved alpha and time back and sets the current image to that alpha at once
// (the time an integer 0); the image itself is not saved. Without an image, or without a store,
// nothing is sent.
TEST_F(OverlayTest, ARestorePutsTheSavedAlphaOnTheCurrentImage)
{
    StateStore unset;
    overlays.save(unset);
    unset.rewind();
    overlays.restore(&unset);
    overlays.restore(nullptr);
    EXPECT_TRUE(sink.take().empty());

    execute("OVERLAY_IMAGE(blood)");
    execute("OVERLAY_ALPHA(0.6, 1)");
    StateStore store;
    overlays.save(store);
    execute("OVERLAY_IMAGE(smoke)");
    execute("OVERLAY_ALPHA(0, 2)");
    sink.take();

    store.rewind();
    overlays.restore(&store);
    EXPECT_EQ(sink.take(), (std::vector<MenuCall>{fade("smoke", 0.6f, 0)}));
    EXPECT_EQ(overlays.alpha(), 0.6f);
    EXPECT_EQ(overlays.fadeTime(), 1.0f);
    EXPECT_EQ(overlays.currentImage(), "smoke");

    overlays.restore(nullptr);
    EXPECT_TRUE(sink.take().empty());
}
