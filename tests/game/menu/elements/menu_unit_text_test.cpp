// Text units: laid out in their rectangle with their style and drawn through the unit's
// world transform, so that the rectangle lands where the unit is drawn.
#include <gtest/gtest.h>

#include "engine/core/input/screen_view.h"
#include "engine/render/2d/quad2d_target.h"
#include "engine/render/render_system.h"
#include "game/menu/screens/menu_manager.h"
#include "game/menu/elements/menu_unit.h"
#include "tests/engine/render/2d/two_d_fixture.h"
#include "tests/game/menu/text/localisation_fixture.h"
#include "tests/support/fake_render_window.h"
#include "tools/menurun/plain_screen.h"

namespace {

constexpr float kAspect = 1280.0f / 720.0f;

// A bare node with just a name and a rectangle, enough to give a screen its bounds without reading
// an export.
struct Node : T_Menu::PSD_Node {
    Node(std::string n, float x_, float y_, float w, float h)
    {
        name = std::move(n);
        x = x_, y = y_, width = w, height = h;
    }
    bool isGroup() const override { return true; }
};

class MenuUnitText : public test_support::LocalisationTest {
protected:
    // The style and translation files are written before the manager is initialised from them. The
    // quad target and the current view are global, so the previous values are kept for TearDown to
    // put back.
    void SetUp() override
    {
        LocalisationTest::SetUp();
        font("data/localisation/english/font");
        write("data/localisation/styles/t.style", std::string("STYLE = { size_y = 0.16, size_x = 1 }"));
        // The key joins the screen's name and the unit's name, so the unit "caption" on the screen
        // "main" finds "AAA" without a call to setText.
        write("data/localisation/translation.csv",
              std::string("\"ID\",\"English\"\r\n\"main/caption\",\"AAA\"\r\n"));
        localisation = std::make_unique<LocalisationManager>();
        init(*localisation, "en_US.UTF-8");
        manager = std::make_unique<MenuManager>(localisation.get(), nullptr);
        previousTarget = Ozra_render::setQuad2DTarget(&target);
        view.setRenderWindow(&window);
        previousView = Ozra::renderSystem().currentView;
        Ozra::renderSystem().currentView = &view;
    }
    // Undoes SetUp in reverse. The globals point at members of this fixture and must be restored
    // before those members go, and the menu manager is destroyed before the localisation whose raw
    // pointer it was given.
    void TearDown() override
    {
        Ozra::renderSystem().currentView = previousView;
        Ozra_render::setQuad2DTarget(previousTarget);
        manager.reset();
        localisation.reset();
        LocalisationTest::TearDown();
    }

    std::unique_ptr<LocalisationManager> localisation;
    std::unique_ptr<MenuManager> manager;
    test_support::RecordingQuadTarget target;
    Ozra_render::IQuad2DTarget* previousTarget = nullptr;
    OzraTest::FakeRenderWindow window{1280, 720};
    Ozra::ScreenView view;
    Ozra::ScreenView* previousView = nullptr;
};

}  // namespace

// The default text comes from the localisation; with a style it is laid out from the
// rectangle's corner and drawn there. A rectangle of no height shows no text.
TEST_F(MenuUnitText, TextIsLaidOutInTheRectangleAndDrawnWhereTheUnitIs)
{
    // The screen spans x from -1.7778 to 1.7778 and y from -1 to 1, the whole of the 1280 by 720
    // window.
    Node screenNode("main", -kAspect, -1, 2 * kAspect, 2);
    menurun::PlainComponent screen(nullptr, manager.get(), &screenNode);
    // The rectangle is x, y, width, height: this one covers x 0.25 to 1.25 and y -0.5 to 0.
    auto* caption = new T_Menu::Unit({0.25f, -0.5f, 1, 0.5f}, localisation.get(), &manager->moviePool(), "caption",
                                     {}, &screen, 0.0f);
    auto* flat = new T_Menu::Unit({0.25f, 0.5f, 1, 0}, localisation.get(), &manager->moviePool(), "flat", {},
                                  &screen, 0.0f);
    screen.addUnit(caption);
    screen.addUnit(flat);
    EXPECT_EQ(caption->text(), u"AAA");
    EXPECT_TRUE(caption->textQuads().empty()) << "no style, no text";
    caption->setTextStyle("t");
    flat->setTextStyle("t");
    flat->setText(u"AA");
    ASSERT_EQ(caption->textQuads().size(), 3u);
    // The unit of no height still lays out its two glyphs; it is the drawing below that leaves
    // them out.
    EXPECT_EQ(flat->textQuads().size(), 2u);

    T_Menu::drawElement(screen, Ozra::float3x4::identity(), 0.5f);
    // Three quads are the caption's glyphs alone; had the flat unit been drawn too, there would be
    // five.
    ASSERT_EQ(target.quads.size(), 3u);
    // The first glyph starts at the rectangle's left edge: x 0.25 in screen units.
    EXPECT_NEAR(target.quads[0].corners[0], (0.25f / kAspect + 1.0f) * 0.5f, 1e-5);
    // The 0.5 handed to drawElement as opacity arrives as the alpha of the vertex colour.
    EXPECT_FLOAT_EQ(target.quads[0].colours[0].w, 0.5f);
    EXPECT_LT(target.quads[0].corners[0], target.quads[1].corners[0]);
    for (const auto& q : target.quads)
        for (int i = 0; i < 4; ++i) {
            // Corners are stored as x, y pairs, so corner i has its y at 2 * i + 1. The
            // rectangle's y range of -0.5 to 0 maps to 0.25 to 0.5 in the target, with a small
            // tolerance for rounding.
            EXPECT_GE(q.corners[2 * i + 1], (-0.5f + 1.0f) * 0.5f - 1e-5f);
            EXPECT_LE(q.corners[2 * i + 1], (0.0f + 1.0f) * 0.5f + 1e-5f);
        }
}
