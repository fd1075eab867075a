/*
 * Checks how parsed rich text becomes positioned, drawable records. The fixture writes a small
 * font, images and styles to disk and creates a LocalisationManager over them; build() then parses
 * a text and makes its records. A test carries on with layoutText, projectTextQuads and
 * drawTextQuads, in that order, as far as it needs. Building leaves the records at the rectangle's
 * corner, layout moves them into lines, projection sets the vertex positions and drawing sends
 * them to the current quad target. The records point at images and styles the manager owns, so
 * they must not be used after it is gone.
 */
#include "game/menu/text/text_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/core/input/screen_view.h"
#include "engine/render/render_system.h"
#include "tests/game/menu/text/localisation_fixture.h"
#include "tests/support/fake_render_window.h"
#include "tests/support/recording_quad_target.h"

namespace {

// A font (glyphs in code order, as the font's table wants them) of 16 units of height (ascent 12, descent 4) on a 64 x 32 page: capitals ten
// wide and twelve high standing on the baseline, an "a" eight high, and a space five
// wide that reaches higher and lower than the capitals (it must not count in a line's height).
const char* kFontData =
    "v3 8 0 12 4 0 10 0 16\n"
    "32 0 0 16 5 20 0 -16 5\n"
    "65 0 0 0 8 12 0 -12 10\n"
    "66 0 10 0 8 12 0 -12 10\n"
    "67 0 20 0 8 12 0 -12 10\n"
    "68 0 30 0 8 12 0 -12 10\n"
    "88 0 40 0 8 12 0 -12 10\n"
    "89 0 50 0 8 12 0 -12 10\n"
    "97 0 10 16 8 8 0 -8 10\n";

// With these styles a capital advances 1 unit and stands 1.2 high, and a space advances 0.5.
// Changing the font data or size_y therefore shifts nearly all the expected numbers below.
class TextLayoutTest : public test_support::LocalisationTest {
protected:
    void SetUp() override
    {
        LocalisationTest::SetUp();
        const std::string english = "data/localisation/english/";
        image(english + "font/font.png", 64, 32);
        write(english + "font/font.data", std::string(kFontData));
        image(english + "font/button_a.png", 18, 9);
        image(english + "lang_img.png", 9, 9);
        write(english + "font/broken.png", std::string("not a picture"));
        // Fonts whose ascent and descent add up to nothing, or to less.
        image(english + "flat/font.png", 64, 32);
        // The fourth and fifth numbers are ascent and descent: 0 + 0 here, and 4 - 8 = -4 in the
        // mirror font.
        write(english + "flat/font.data", std::string("v3 1 0 0 0 0 10 0 0\n65 0 0 0 8 12 0 -12 10\n"));
        image(english + "mirror/font.png", 64, 32);
        write(english + "mirror/font.data", std::string("v3 1 0 4 -8 0 10 0 0\n65 0 0 0 8 12 0 -12 10\n"));
        const std::string styles = "data/localisation/styles/";
        // size_y 1.6 over a font 16 high: one font pixel is 0.1 units.
        write(styles + "t.style", std::string("STYLE = { size_y = 1.6, size_x = 1, color_r = 1, color_g = 0.5, "
                                              "color_b = 0.25 }"));
        write(styles + "spaced.style", std::string("STYLE = { size_y = 1.6, size_x = 1, between_letter_space = 0.1 }"));
        write(styles + "wide.style", std::string("STYLE = { size_y = 1.6, size_x = 2 }"));
        // "missing" gets a style but no font folder, so a style that names an absent font can be
        // tested.
        for (const char* f : {"flat", "mirror", "missing"})
            write(styles + f + ".style", "STYLE = { size_y = 1.6, size_x = 1, font_name = '" + std::string(f) + "' }");
        // Created after the files are written, because styles, fonts and images are looked up in
        // these folders when the manager starts.
        managerOwned = std::make_unique<LocalisationManager>();
        init(*managerOwned, "en_US.UTF-8");
    }
    // The manager's images go before the renderer.
    void TearDown() override
    {
        managerOwned.reset();
        LocalisationTest::TearDown();
    }

    // Parses with the named style as the base and turns the groups into records. They still stand
    // at the rectangle's corner: only layoutText breaks lines and aligns. The name must be one of
    // the styles written in SetUp, as getStyle gives null for an unknown one.
    std::vector<TextQuad> build(const std::u16string& text, const char* style, const MenuRect& rect)
    {
        std::vector<RichTextGroup> groups;
        manager().parseRichText(text, groups, manager().getStyle(style));
        std::vector<TextQuad> quads;
        buildTextQuads(quads, groups, rect);
        return quads;
    }

    LocalisationManager& manager() { return *managerOwned; }
    std::unique_ptr<LocalisationManager> managerOwned;
};

std::string number(float v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", std::round(double(v) * 1000.0) / 1000.0 + 0.0);
    return text;
}

// Each record as its symbol and (x,y), or "-" when the layout left it unplaced:
// a glyph by its character (a hard space "~"), a space "_", a line break "|", an image "#".
std::string placed(const std::vector<TextQuad>& quads)
{
    std::string out;
    for (const TextQuad& q : quads) {
        if (!out.empty()) out += " ";
        if (q.kind == TextQuad::kSpace) out += "_";
        else if (q.kind == TextQuad::kLineBreak) out += "|";
        else if (q.kind == TextQuad::kImage) out += "#";
        else out += q.code == 32 ? '~' : char(q.code);
        // NaN stands for "not placed", so this works only if the caller sets x and y to NaN before
        // the layout.
        if (std::isnan(q.x) || std::isnan(q.y)) out += "-";
        else out += "(" + number(q.x) + "," + number(q.y) + ")";
    }
    return out;
}

}  // namespace

TEST_F(TextLayoutTest, LinesBreakAlignAndStack)
{
    const struct {
        const char* name;
        std::u16string text;
        const char* style;
        // Right alignment subtracts the line's width: B, space and C take 2.5, so in a width of 2
        // they start at -0.5. Centring halves the rest: A with its space takes 1.5 and starts at
        // 0.25. Letter spacing after the last glyph does not count: AB is 1 + 0.1 + 1 = 2.1 wide
        // and starts at (10 - 2.1) / 2 = 3.95.
        float width;
        // Horizontal 0 is left, 1 centre, 2 right and 3 justified; vertical 0 is top, 1 centre and
        // 2 bottom. Justifying puts the spare width into the spaces: "A B" takes 2.5 of 3.2, so B
        // moves from 1.5 to 2.2. In the centred case with two breaks, the filled lines give 2.5,
        // so X starts at (10 - 2.5) / 2 = 3.75, though the reported height is 3.8.
        int hAlign, vAlign;
        const char* placed;
        // The gap is taken off once at the end: two lines give 1.2 + 0.1 + 1.2 = 2.5, and an empty
        // text gives -0.1.
        float height;
    } cases[] = {
        {"empty text", u"", "t", 10, 0, 0, "", -0.1f},
        // A and its space fit in 2, B does not: left keeps the space on the first line,
        // right ends at A and never places that space.
        {"left", u"A B C", "t", 2, 0, 0, "A(0,0) _(1,-0.4) B(0,1.3) _(1,0.9) C(1.5,1.3)", 2.5f},
        {"right", u"A B C", "t", 2, 2, 0, "A(1,0) _- B(-0.5,1.3) _(0.5,0.9) C(1,1.3)", 2.5f},
        {"centre keeps the trailing space", u"A B C", "t", 2, 1, 0,
         "A(0.25,0) _(1.25,-0.4) B(-0.25,1.3) _(0.75,0.9) C(1.25,1.3)", 2.5f},
        {"other alignments act as left and top", u"A B C", "t", 2, 7, 9,
         "A(0,0) _(1,-0.4) B(0,1.3) _(1,0.9) C(1.5,1.3)", 2.5f},
        {"the last word overflows", u"A B", "t", 1.8f, 0, 0, "A(0,0) _(1,-0.4) B(1.5,0)", 1.2f},
        {"justified, the last line left", u"A B C D", "t", 3.2f, 3, 0,
         "A(0,0) _(1,-0.4) B(2.2,0) _- C(0,1.3) _(1,0.9) D(1.5,1.3)", 2.5f},
        {"justified line without spaces", u"A B C", "t", 2, 3, 0, "A(0,0) _- B(0,1.3) _(1,0.9) C(1.5,1.3)", 2.5f},
        {"a line ended by a break is stretched", u"A B<n>C", "t", 5, 3, 0, "A(0,0) _(1,-0.4) B(4,0) |(5,-0.4) C(0,1.3)",
         2.5f},
        {"a leading break", u"<n>X", "t", 10, 0, 0, "|- X(0,0.1)", 1.2f},
        // The empty line counts in the height but not in the centring.
        {"two breaks, centred", u"X<n><n>Y", "t", 10, 0, 1, "X(0,3.75) |(1,3.35) |- Y(0,6.35)", 3.8f},
        {"bottom", u"A", "t", 10, 0, 2, "A(0,8.8)", 1.2f},
        {"letter spacing, centred", u"AB", "spaced", 10, 1, 0, "A(3.95,0) B(5.05,0)", 1.2f},
        {"a hard space does not break", u"A<t>B", "t", 1.2f, 0, 0, "A(0,0) ~(1,-0.4) B(1.5,0)", 1.2f},
        {"one word wider than the rectangle", u"ABCD", "t", 1, 0, 0, "A(0,0) B(1,0) C(2,0) D(3,0)", 1.2f},
        {"words in no width, right", u"AB CD", "t", 0, 2, 0, "A(-2.5,0) B(-1.5,0) _(-0.5,-0.4) C(-2,1.3) D(-1,1.3)",
         2.5f},
        {"spaces only, in no width", u"    ", "t", 0, 0, 0, "_(0,-1.6) _(0,-1.5) _(0,-1.4) _(0,-1.3)", 0.3f},
    };
    for (const auto& c : cases) {
        const MenuRect rect{0, 0, c.width, 10};
        std::vector<TextQuad> quads = build(c.text, c.style, rect);
        // build() has already put the records at the corner (0,0), which looks like a real
        // position. NaN makes a record that the layout skips show up as "-".
        for (TextQuad& q : quads) q.x = q.y = std::numeric_limits<float>::quiet_NaN();
        // A start value that no case expects, so a height left unwritten fails the comparison.
        float height = -100.0f;
        layoutText(quads, rect, 0.1f, c.hAlign, c.vAlign, &height);
        EXPECT_EQ(placed(quads), c.placed) << c.name;
        EXPECT_NEAR(height, c.height, 1e-4) << c.name;
    }
}

// There are no expectations: the test passes when each call returns. Line breaking must move
// forward even if no word fits, or if comparisons with the width are false, as they are for NaN.
TEST_F(TextLayoutTest, LayoutEndsForAnyRectangle)
{
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    for (const float width : {0.0f, -5.0f, 0.3f, inf, -inf, nan})
        for (int align = 0; align < 4; ++align)
            for (const std::u16string& text : {std::u16string(u"AB CD  XY A"), std::u16string(u"  <n> <n><n>A "),
                                               std::u16string(u"ABCDXY"), std::u16string(u"      ")}) {
                std::vector<TextQuad> quads = build(text, "spaced", MenuRect{0, 0, width, 1});
                layoutText(quads, MenuRect{0, 0, width, 1}, 0.1f, align, 1);  // no height output
                // Lays out the same records a second time, now with a negative gap larger than a
                // line's height, so the line step itself is below zero.
                layoutText(quads, MenuRect{0, 0, width, 1}, -3.0f, align, 2);
            }
}

// Looks at the records before any layout, which is why they all stand at the rectangle's corner
// (3,4). Kinds print as numbers: 0 glyph, 1 space, 2 line break, 3 image. A hard space is a glyph
// with code 32, which keeps it from being a place to break; a line break takes the measures of a
// space. A character without a glyph leaves no record.
TEST_F(TextLayoutTest, RecordsOfGlyphsSpacesBreaksAndImages)
{
    const MenuRect rect{3, 4, 10, 10};
    // Each record: kind, code, x, y, offsets, advance, height.
    const auto shape = [](const std::vector<TextQuad>& quads) {
        std::string out;
        for (const TextQuad& q : quads)
            out += std::to_string(q.kind) + ":" + std::to_string(q.code) + "@" + number(q.x) + "," + number(q.y) +
                   "+" + number(q.offsetX) + "," + number(q.offsetY) + " " + number(q.advance) + "x" +
                   number(q.height) + " ";
        return out;
    };
    // Image numbers: the height is 1.6 / 0.9 = 1.778, and button_a at 18 x 9 is twice as wide,
    // 3.556. The square lang_img reaches the same width through size_x = 2. Half the height of "a"
    // is 0.4, so the top lies at -0.4 - 0.889 = -1.289 from the baseline.
    const struct {
        const char* name;
        std::u16string text;
        const char* style;
        const char* records;
    } cases[] = {
        {"glyph, space, hard space, break; z has no glyph", u"Az <t><n>", "t",
         "0:65@3,4+0,-1.2 1x1.2 1:32@3,4+0,-1.6 0.5x2 0:32@3,4+0,-1.6 0.5x2 2:32@3,4+0,-1.6 0.5x2 "},
        {"width factor", u"A", "wide", "0:65@3,4+0,-1.2 2x1.2 "},
        // size_y / 0.9 high, centred on half the height of "a".
        {"image of the font folder", u"<image=button_a>", "t", "3:64@3,4+0,-1.289 3.556x1.778 "},
        {"image of the language", u"<image=lang_img>", "wide", "3:64@3,4+0,-1.289 3.556x1.778 "},
        {"missing and empty images", u"<image=nope><image=broken>", "t", ""},
        {"a style naming a missing font folder", u"A<style=missing>B</style>C", "t",
         "0:65@3,4+0,-1.2 1x1.2 0:67@3,4+0,-1.2 1x1.2 "},
        // Ascent + descent 0, or below: the scale would be infinite or mirrored.
        {"font of no height", u"A", "flat", ""},
        {"font of negative height", u"A", "mirror", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(shape(build(c.text, c.style, rect)), c.records) << c.name;

    // The glyph's texture rectangle is as wide as its advance; an image takes all of itself.
    const std::vector<TextQuad> quads = build(u"B<image=button_a>", "t", rect);
    // Stops here if a record is missing, since the checks below index both.
    ASSERT_EQ(quads.size(), 2u);
    const FontFolder* folder = manager().findFontFolder("font");
    ASSERT_NE(folder, nullptr);
    // Compares addresses: a record refers to the font's own page instead of a copy.
    EXPECT_EQ(quads[0].image, &folder->font.pages()[0]);
    EXPECT_EQ(quads[0].style, manager().getStyle("t"));
    // Corners run top left, top right, bottom right, bottom left. B starts at pixel 10 and
    // advances 10, so u ends at 20/64, not at 18/64 as its 8-pixel width would give.
    const float glyphUv[8] = {10 / 64.f, 0, 20 / 64.f, 0, 20 / 64.f, 12 / 32.f, 10 / 64.f, 12 / 32.f};
    const float imageUv[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    for (int k = 0; k < 4; ++k) {
        EXPECT_FLOAT_EQ(quads[0].vertices[k].u, glyphUv[2 * k]) << k;
        EXPECT_FLOAT_EQ(quads[0].vertices[k].v, glyphUv[2 * k + 1]) << k;
        EXPECT_FLOAT_EQ(quads[1].vertices[k].u, imageUv[2 * k]) << k;
        EXPECT_FLOAT_EQ(quads[1].vertices[k].v, imageUv[2 * k + 1]) << k;
    }
    EXPECT_EQ(quads[1].image, folder->findImage("button_a"));
}

// Projection and drawing into a recording quad target on a 1280 x 720 view.
class TextDrawTest : public TextLayoutTest {
protected:
    void SetUp() override
    {
        TextLayoutTest::SetUp();
        // The setter returns the target it replaces, which TearDown needs to put back.
        previousTarget_ = Ozra_render::setQuad2DTarget(&target);
        view_.setRenderWindow(&window_);
        previousView_ = Ozra::renderSystem().currentView;
        Ozra::renderSystem().currentView = &view_;
    }
    void TearDown() override
    {
        // The globals point at members of this fixture, so they are restored before those members
        // are destroyed.
        Ozra::renderSystem().currentView = previousView_;
        Ozra_render::setQuad2DTarget(previousTarget_);
        TextLayoutTest::TearDown();
    }

    test_support::RecordingQuadTarget target;

private:
    // Declared before view_, which holds its address: members are destroyed in reverse order, so
    // the window outlives the view.
    OzraTest::FakeRenderWindow window_{1280, 720};
    Ozra::ScreenView view_;
    Ozra::ScreenView* previousView_ = nullptr;
    Ozra_render::IQuad2DTarget* previousTarget_ = nullptr;
};

TEST_F(TextDrawTest, GlyphsInTheStyleColourImagesWhite)
{
    const MenuRect rect{0, 0, 10, 10};
    std::vector<TextQuad> quads = build(u"A <image=button_a>", "t", rect);
    layoutText(quads, rect, 0.1f, 0, 0);
    Ozra::float3x4 move = Ozra::float3x4::identity();
    move(0, 3) = 0.5f;
    move(1, 3) = -0.25f;
    // Depth 0 leaves the perspective out, so the corners differ from the layout by the move alone.
    projectTextQuads(quads, move, 0.0f);
    ASSERT_EQ(quads.size(), 3u);
    for (const TextQuad& q : quads) {
        // After layout, x and y are the record's top left corner; the offset from the baseline is
        // already in them.
        const float corners[8] = {q.x, q.y, q.x + q.advance, q.y, q.x + q.advance, q.y + q.height, q.x, q.y + q.height};
        for (int k = 0; k < 4; ++k) {
            EXPECT_NEAR(q.vertices[k].x, corners[2 * k] + 0.5f, 1e-5);
            EXPECT_NEAR(q.vertices[k].y, corners[2 * k + 1] - 0.25f, 1e-5);
        }
    }

    drawTextQuads(quads, 0.5f);
    // The space is drawn as well, hence three quads for "A", a space and the image.
    ASSERT_EQ(target.quads.size(), 3u);
    // The opacity of 0.5 goes into the fourth component. Glyphs take red, green and blue from the
    // style, whereas an image keeps its own colours by being drawn white.
    const Ozra::float4 colours[3] = {{1, 0.5f, 0.25f, 0.5f}, {1, 0.5f, 0.25f, 0.5f}, {1, 1, 1, 0.5f}};
    for (size_t i = 0; i < 3; ++i) {
        const test_support::RecordedQuad& r = target.quads[i];
        EXPECT_EQ(r.texture, quads[i].image->texture()) << i;
        EXPECT_EQ(r.flags, 1u) << i;  // alpha blending
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(r.colours[k].x, colours[i].x) << i;
            EXPECT_EQ(r.colours[k].y, colours[i].y) << i;
            EXPECT_EQ(r.colours[k].z, colours[i].z) << i;
            EXPECT_EQ(r.colours[k].w, colours[i].w) << i;
            float u, v;
            // screenToNdc gives the expected corners from the projected vertices, so both sides
            // depend on the 1280 x 720 view set in SetUp.
            screenToNdc(quads[i].vertices[k].x, quads[i].vertices[k].y, &u, &v);
            EXPECT_FLOAT_EQ(r.corners[2 * k], u) << i;
            EXPECT_FLOAT_EQ(r.corners[2 * k + 1], v) << i;
        }
    }
}
