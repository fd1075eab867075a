#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/core/scripting/print_tags.h"
#include "game/menu/text/localisation_manager.h"
#include "tests/game/menu/elements/menu_tree_fixture.h"

using menu_test::kAspect;
using menu_test::ndcX;
using menu_test::ndcY;
using menu_test::TestComponent;
using T_Menu::Component;
using T_Menu::InputAction;
using T_Menu::Unit;

namespace {

class MenuElementTree : public menu_test::TreeTest {};

struct Drawn {
    std::string image;
    float alpha;
};

InputAction action(int kind, float a, float b = 0, float c = 0)
{
    InputAction x;
    x.kind = kind;
    x.value[0] = a, x.value[1] = b, x.value[2] = c;
    return x;
}

}  // namespace

// The sequence position picks two images and cross-fades them; faint ones are not drawn.
// Positions outside the images show the nearest one instead of reading past the list.
TEST_F(MenuElementTree, ImageSequencePositionsCrossFade)
{
    auto s = screen();
    Unit* one = unit(*s, "one", {-1, -1, 1, 1}, {"a.png"});
    Unit* four = unit(*s, "four", {0, 0, 1, 1}, {"0.png", "1.png", "2.png", "3.png"});
    s->takeImages();
    struct Case {
        Unit* unit;
        float position;
        std::vector<Drawn> want;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {one, 0.95f, {{"a.png", 1.0f}}},
        {four, 1.3f, {{"1.png", 1.0f}, {"2.png", 0.3f}}},
        {four, 1.7f, {{"2.png", 1.0f}, {"1.png", 0.3f}}},
        {four, 3.0f, {{"3.png", 1.0f}}},
        {four, 5.5f, {{"3.png", 1.0f}}},
        {four, -2.0f, {{"0.png", 1.0f}}},
        {four, nan, {{"0.png", 1.0f}}},
    };
    for (const Case& c : cases) {
        for (Unit* u : {one, four}) u->setVisible(u == c.unit);
        c.unit->setImagePosition(c.position);
        std::vector<Drawn> got;
        for (const auto& q : drawn(*s)) {
            got.push_back({imageOf(q.texture), q.colours[0].w});
            EXPECT_EQ(q.flags, 1u);
        }
        ASSERT_EQ(got.size(), c.want.size()) << c.position;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].image, c.want[i].image) << c.position;
            EXPECT_NEAR(got[i].alpha, c.want[i].alpha, 1e-5) << c.position;
        }
    }
    s->dropImages();
    EXPECT_EQ(MenuImageCache::instance().image(0), nullptr);
}

// A fixed aspect equal to the rectangle's leaves the transform alone; aspect 2 in a square
// is drawn half as high, centred.
TEST_F(MenuElementTree, FixedAspectFitsInsideTheArea)
{
    auto s = screen();
    TestComponent* square = child(*s, "square", -0.5f, -0.5f, 1, 1);
    EXPECT_EQ(square->fixedAspect(), square->rectAspect());
    unit(*square, "wide", {-0.5f, -0.5f, 1, 1}, {"a.png"}, 2.0f);
    Unit* same = unit(*s, "same", {0.5f, -0.5f, 1, 0.5f}, {"b.png"});
    EXPECT_EQ(same->fixedAspect(), same->rectAspect());
    s->takeImages();
    const auto quads = drawn(*s);
    ASSERT_EQ(quads.size(), 2u);
    const float want[2][4] = {{-0.5f, -0.25f, 0.5f, 0.25f}, {0.5f, -0.5f, 1.5f, 0.0f}};
    for (int k = 0; k < 2; ++k) {
        EXPECT_NEAR(quads[k].corners[0], ndcX(want[k][0]), 1e-5);
        EXPECT_NEAR(quads[k].corners[1], ndcY(want[k][1]), 1e-5);
        EXPECT_NEAR(quads[k].corners[4], ndcX(want[k][2]), 1e-5);
        EXPECT_NEAR(quads[k].corners[5], ndcY(want[k][3]), 1e-5);
    }
    s->dropImages();
}

// A layer of no size has aspect 1, and an element whose transform collapses draws nothing,
// its children included; a missing image draws nothing either.
TEST_F(MenuElementTree, CollapsedElementsAndMissingImagesDrawNothing)
{
    auto s = screen();
    TestComponent* flat = child(*s, "flat", 0, 0, 1, 0);
    EXPECT_EQ(flat->rectAspect(), 1.0f);
    EXPECT_TRUE(std::isfinite(flat->fixedAspect()));
    unit(*flat, "inside", {0, 0, 1, 0}, {"a.png"});
    Unit* zeroWide = unit(*s, "zero", {0.2f, 0.2f, 0, 0.5f}, {"b.png"});
    EXPECT_EQ(zeroWide->rectAspect(), 1.0f) << "0 / 0.5 gives no ratio to fit to";
    unit(*s, "missing", {0, 0, 1, 1}, {"missing.png"});
    TestComponent* scaled = child(*s, "scaled", -1, -1, 1, 1);
    unit(*scaled, "u", {-1, -1, 1, 1}, {"c.png"});
    s->takeImages();
    EXPECT_TRUE(drawn(*s).size() == 1 && imageOf(drawn(*s)[0].texture) == "c.png");
    Ozra::float3x4 broken = scaled->localTransform();
    broken(0, 0) = std::numeric_limits<float>::infinity();
    scaled->setLocalTransform(broken);
    EXPECT_TRUE(drawn(*s).empty());
    s->dropImages();
}

// Children of equal depth are drawn in the order they were added; depth sorts ascending.
TEST_F(MenuElementTree, ChildrenDrawByDepthThenInsertionOrder)
{
    auto s = screen();
    Unit* a = unit(*s, "a", {0, 0, 1, 1}, {"a.png"});
    unit(*s, "b", {0, 0, 1, 1}, {"b.png"});
    TestComponent* c = child(*s, "c", 0, 0, 1, 1);
    unit(*c, "c", {0, 0, 1, 1}, {"c.png"});
    s->takeImages();
    auto order = [&] {
        std::string out;
        for (const auto& q : drawn(*s)) out += imageOf(q.texture)[0];
        return out;
    };
    EXPECT_EQ(order(), "abc");
    a->setDepth(1.0f);
    EXPECT_EQ(order(), "bca");
    s->dropImages();
}

// Names: a taken name fails and keeps the first; removal hands the child back; paths and
// the default text key follow the node names.
TEST_F(MenuElementTree, ChildNamesPathsAndDefaultTexts)
{
    LocalisationManager localisation;
    localisation.translationTable("")["main/panel"] = u"Panel";
    localisation.translationTable("")["main/panel/caption"] = u"Caption";
    manager.setLocalisation(&localisation);
    auto s = screen("main");
    TestComponent* panel = child(*s, "panel", 0, 0, 1, 1);
    auto* again = new TestComponent(s.get(), &manager, node("panel", 0, 0, 1, 1));
    EXPECT_FALSE(s->addComponent("panel", again));
    EXPECT_EQ(s->findChild("panel"), panel);
    EXPECT_EQ(panel->path(), "main/panel");
    EXPECT_EQ(unit(*panel, "panel", {0, 0, 1, 1}, {})->text(), u"Panel");
    EXPECT_EQ(unit(*panel, "caption", {0, 0, 1, 1}, {})->text(), u"Caption");
    EXPECT_EQ(unit(*panel, "other", {0, 0, 1, 1}, {})->text(), u"");

    Ozra::enablePrintfTag("menu_leaks");
    testing::internal::CaptureStdout();
    EXPECT_EQ(s->removeComponent(again), nullptr);
    EXPECT_EQ(s->removeComponent(panel), panel);
    const std::string out = testing::internal::GetCapturedStdout();
    Ozra::clearPrintfTagsForTests();
    EXPECT_EQ(out, "\nNIE ZNALEZIONO KOMPONENTU! Funkcja: removeComponent panel\n"
                   "\nREMOVE COMPONENT from: main, comp: panel \n");
    EXPECT_EQ(s->findChild("panel"), nullptr);
    EXPECT_TRUE(s->childNames().empty());
    EXPECT_TRUE(s->children().empty());
    delete again;
    delete panel;
}

// Focus moves past disabled neighbours; with nothing enabled it stays and the move is used
// up; a ring of disabled neighbours that does not lead back to the start ends too.
TEST_F(MenuElementTree, FocusNavigationBetweenNeighbours)
{
    auto s = screen();
    TestComponent* e = child(*s, "e", 0, 0, 0.2f, 0.2f);
    TestComponent* d = child(*s, "d", 0, 0, 0.2f, 0.2f);
    TestComponent* f = child(*s, "f", 0, 0, 0.2f, 0.2f);
    TestComponent* g = child(*s, "g", 0, 0, 0.2f, 0.2f);
    TestComponent* above = child(*s, "above", 0, 0, 0.2f, 0.2f);
    TestComponent* aboveLeft = child(*s, "aboveLeft", 0, 0, 0.2f, 0.2f);
    e->setNeighbour(Component::kLeftSide, d);
    d->setNeighbour(Component::kLeftSide, f);
    e->setNeighbour(Component::kUpSide, above);
    above->setNeighbour(Component::kLeftSide, aboveLeft);
    for (TestComponent* c : {d, above}) c->setEnabled(false);
    e->setFocusIndex(true, 0);
    Component::setFocusFrom(e, true, 0, 0);

    std::vector<InputAction> actions = {action(InputAction::kLeft, 0), action(InputAction::kAccept, 0)};
    s->update(actions, 1 / 30.0f, Ozra::float3x4::identity(), false);
    EXPECT_TRUE(f->isFocusedBy(0));
    EXPECT_FALSE(e->isFocused());
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0].kind, InputAction::kAccept);

    // Nothing enabled to the left of f: the focus stays, the move is still consumed.
    f->setFocusIndex(true, 0);
    f->setNeighbour(Component::kLeftSide, d);
    f->setEnabled(true);
    d->setNeighbour(Component::kLeftSide, nullptr);
    actions = {action(InputAction::kLeft, 0)};
    s->update(actions, 1 / 30.0f, Ozra::float3x4::identity(), false);
    EXPECT_TRUE(f->isFocusedBy(0));
    EXPECT_TRUE(actions.empty());

    // Up onto the enabled left neighbour of a disabled element above.
    EXPECT_EQ(e->searchNeighbour(Component::kUpSide), aboveLeft);
    // A ring d -> g -> d of disabled elements that never comes back to f.
    d->setNeighbour(Component::kLeftSide, g);
    g->setNeighbour(Component::kLeftSide, d);
    g->setEnabled(false);
    EXPECT_EQ(f->searchNeighbour(Component::kLeftSide), f);
    above->setNeighbour(Component::kUpSide, d);
    d->setNeighbour(Component::kUpSide, above);
    aboveLeft->setEnabled(false);
    EXPECT_EQ(e->searchNeighbour(Component::kUpSide), e);
}

// Focus from the pointer takes that player's focus from every other component of the
// screen; losing focus takes it from the children as well.
TEST_F(MenuElementTree, PointerFocusClearsTheOthers)
{
    auto s = screen();
    TestComponent* a = child(*s, "a", 0, 0, 1, 1);
    TestComponent* inner = child(*a, "inner", 0, 0, 1, 1);
    TestComponent* b = child(*s, "b", 0, 0, 1, 1);
    for (Component* c : {static_cast<Component*>(a), static_cast<Component*>(inner)}) c->setFocus(true, 0, 0);
    a->setFocus(true, 1, 0);
    Component::setFocusFrom(b, true, 0, Component::kPointerSource);
    EXPECT_TRUE(b->isFocusedBy(0));
    EXPECT_FALSE(a->isFocusedBy(0));
    EXPECT_FALSE(inner->isFocusedBy(0));
    EXPECT_TRUE(a->isFocusedBy(1));
    EXPECT_TRUE(b->focusGained());
}

// A component made focusable by one player takes only that player's focus, from a script,
// the pointer or a move; one focusable by any player takes everyone's.
TEST_F(MenuElementTree, APlayersComponentTakesOnlyThatPlayersFocus)
{
    auto s = screen();
    TestComponent* a = child(*s, "a", 0, 0, 1, 1);
    TestComponent* second = child(*s, "second", 0, 1, 1, 1);
    TestComponent* any = child(*s, "any", 1, 0, 1, 1);
    a->setFocusIndex(true, 0);
    second->setFocusIndex(true, 2);
    any->setFocusIndex(true, Component::kNotFocusable);
    a->setNeighbour(Component::kDownSide, second);
    Component::setFocusFrom(a, true, 0, 0);
    for (int player : {0, -1, 1}) {
        Component::setFocusFrom(second, true, player, Component::kPointerSource);
        second->setFocus(true, player, 0);
    }
    EXPECT_FALSE(second->isFocused());
    EXPECT_TRUE(a->isFocusedBy(0));

    std::vector<InputAction> actions = {action(InputAction::kDown, 0)};
    s->update(actions, 1 / 30.0f, Ozra::float3x4::identity(), false);
    EXPECT_TRUE(a->isFocusedBy(0));
    EXPECT_FALSE(second->isFocused());
    EXPECT_TRUE(actions.empty());

    Component::setFocusFrom(second, true, 2, Component::kPointerSource);
    EXPECT_TRUE(second->isFocusedBy(2));
    for (int player : {0, 2, -1}) any->setFocus(true, player, 0);
    EXPECT_TRUE(any->isFocusedBy(0) && any->isFocusedBy(2) && any->isFocusedBy(-1));
}

// A masked unit draws each image through the mask's image of the same rank, only when both
// exist; a fullscreen-stretched unit covers the screen with the image on its own square.
TEST_F(MenuElementTree, MasksAndFullscreenStretch)
{
    auto s = screen();
    Unit* masked = unit(*s, "masked", {0, 0, 1, 1}, {"a.png", "b.png"});
    Unit* mask = unit(*s, "mask", {0, 0, 1, 1}, {"m.png"});
    Unit* noMask = unit(*s, "nomask", {0, 0, 1, 1}, {"missing.png"});
    mask->setVisible(false);
    noMask->setVisible(false);
    EXPECT_EQ(masked->setMask(mask), nullptr);
    s->takeImages();
    auto quads = drawn(*s);
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_EQ(imageOf(quads[0].texture), "a.png");
    EXPECT_EQ(imageOf(quads[0].second), "m.png");
    EXPECT_EQ(masked->setMask(noMask), mask);
    EXPECT_TRUE(drawn(*s).empty());
    masked->setMask(nullptr);

    masked->setFullscreenStretch(true);
    quads = drawn(*s);
    ASSERT_EQ(quads.size(), 1u);
    const auto& q = quads[0];
    EXPECT_NEAR(q.corners[0], 0.0f, 1e-5);
    EXPECT_NEAR(q.corners[1], 0.0f, 1e-5);
    EXPECT_NEAR(q.corners[4], 1.0f, 1e-5);
    EXPECT_NEAR(q.corners[5], 1.0f, 1e-5);
    // The unit's square (0..1 both ways) gets texture 0..1: u = x - 0 over 1, v the same.
    EXPECT_NEAR(q.texCoords[0], -kAspect, 1e-4);
    EXPECT_NEAR(q.texCoords[1], -1.0f, 1e-4);
    EXPECT_NEAR(q.texCoords[8], kAspect, 1e-4);
    EXPECT_NEAR(q.texCoords[9], 1.0f, 1e-4);
    s->dropImages();
}

// A cursor component follows its pointer's position in its parent's frame, with the
// offset's translation as the hot spot; other pointers leave it alone.
TEST_F(MenuElementTree, CursorFollowsItsPointer)
{
    auto s = screen();
    TestComponent* cursor = child(*s, "cursor", 0, 0, 0.2f, 0.2f);
    Ozra::float3x4 offset = Ozra::float3x4::identity();
    offset(0, 3) = 0.5f;
    offset(1, 3) = -1.0f;
    cursor->registerAsCursor(true, 2, offset);
    const Ozra::float3x4 before = cursor->localTransform();
    std::vector<InputAction> actions = {action(InputAction::kPointer, 0.9f, 0.4f, 1)};
    s->update(actions, 1 / 30.0f, Ozra::float3x4::identity(), false);
    EXPECT_EQ(cursor->localTransform()(0, 3), before(0, 3));
    actions = {action(InputAction::kPointer, 0.9f, 0.4f, 2)};
    s->update(actions, 1 / 30.0f, Ozra::float3x4::identity(), false);
    // The screen's frame: x over the aspect; the hot spot half an x axis right, one y axis up.
    EXPECT_NEAR(cursor->localTransform()(0, 3), 0.9f / kAspect - 0.5f * before(0, 0), 1e-5);
    EXPECT_NEAR(cursor->localTransform()(1, 3), 0.4f + 1.0f * before(1, 1), 1e-5);
    EXPECT_EQ(cursor->localTransform()(0, 0), before(0, 0));
    ASSERT_EQ(actions.size(), 1u) << "pointer positions are not used up";
}
