// Warnings, marks and overhead labels on the test level's model: what is drawn and how opaque,
// the marks' timing, replacement and removal of warnings, the dying object, checkpoints, the
// visualizer's label ids and the Lua functions with odd arguments.
#include "game/mechanics/hud/warnings_mech.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "engine/core/scripting/script_runner.h"
#include "engine/core/scripting/state_store.h"
#include "game/mechanics/hud/warning_mech_visualizer.h"
#include "tests/game/mechanics/warnings_sneak_fixture.h"

namespace {

struct Drawn {
    std::string text;
    float x, y, alpha;
};

// Records what it is asked to present.
class RecordingWarnings : public WarningsMech {
public:
    using WarningsMech::WarningsMech;
    void drawText(const std::string& text, float x, float y, float alpha) override
    {
        drawn.push_back({text, x, y, alpha});
    }
    int addLabel(const std::string& text, float time, float x, float y) override
    {
        labels.push_back({text, x, y, time});
        return 0;
    }
    void endDraw() override { ++ends; }
    // What one draw presents.
    std::vector<Drawn> frame()
    {
        drawn.clear();
        draw();
        return drawn;
    }

    std::vector<Drawn> drawn, labels;
    int ends = 0;
};

class WarningsMechTest : public warnings_sneak_test::LevelObjectTest {
protected:
    void SetUp() override
    {
        LevelObjectTest::SetUp();
        mech = std::make_unique<RecordingWarnings>(&system());
        // A point in front of the camera and one behind it.
        bool behind = false;
        system().projectToScreen({0, 0, 10}, behind);
        front = behind ? Ozra::float3{0, 0, -10} : Ozra::float3{0, 0, 10};
        placeNode(front);
    }
    void TearDown() override
    {
        mech.reset();
        LevelObjectTest::TearDown();
    }
    void updates(int count)
    {
        for (int i = 0; i < count; ++i) mech->update();
    }

    std::unique_ptr<RecordingWarnings> mech;
    Ozra::float3 front;
};

}  // namespace

// A warning follows its node while the node is in front of the camera; one on a node the object
// lacks is kept (and saved) but never drawn; the same id and object replace the text; removal
// and a dying object take warnings away.
TEST_F(WarningsMechTest, WarningsFollowTheirNodeAndAreReplacedRemovedAndDropped)
{
    ASSERT_EQ(lua("SetWarning(" + table + ", 1, 'gun', 'first')"), "");
    ASSERT_EQ(lua("SetWarning(" + table + ", 2, 'no_such_node', 'hidden')"), "");
    ASSERT_EQ(mech->warnings().size(), 2u);
    EXPECT_EQ(mech->warnings().begin()->second.node, 0);
    EXPECT_EQ(std::next(mech->warnings().begin())->second.node, -1);

    bool behind = true;
    const Ozra::float2 at = system().projectToScreen(front, behind);
    ASSERT_FALSE(behind);
    std::vector<Drawn> drawn = mech->frame();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].text, "first");
    EXPECT_FLOAT_EQ(drawn[0].x, at.x);
    EXPECT_FLOAT_EQ(drawn[0].y, at.y);
    EXPECT_FLOAT_EQ(drawn[0].alpha, 1.0f);
    EXPECT_EQ(mech->ends, 1);

    StateStore store;
    mech->save(store);
    EXPECT_EQ(store.getText(uintptr_t(mech.get()), 0), "2");
    EXPECT_EQ(store.getText(uintptr_t(mech.get()), 5), "-1");
    EXPECT_EQ(store.getText(uintptr_t(mech.get()), 6), "hidden");

    ASSERT_EQ(lua("SetWarning(" + table + ", 1, 'gun', 'second')"), "");
    EXPECT_EQ(mech->warnings().size(), 2u);
    drawn = mech->frame();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].text, "second");

    placeNode(-front);
    EXPECT_TRUE(mech->frame().empty());
    placeNode(front);

    ASSERT_EQ(lua("RemovetWarning(" + table + ", 1)"), "");
    EXPECT_EQ(mech->warnings().size(), 1u);
    ASSERT_EQ(lua("SetWarning(" + table + ", 3, 'gun', 'third')"), "");
    mech->objectRemoved(object);
    EXPECT_TRUE(mech->warnings().empty());
}

// A mark of 1, 2 and 1 seconds is half faded in after 15 updates, whole in the hold, half faded
// out 15 updates into the fade-out and gone at about 120 updates; one of all zeros goes at the
// next update; a node the object lacks leaves no mark.
TEST_F(WarningsMechTest, MarksFadeInHoldFadeOutAndGo)
{
    ASSERT_EQ(lua("LeaveMark(" + table + ", 'gun', 'hit', 1, 2, 1)"), "");
    ASSERT_EQ(lua("LeaveMark(" + table + ", 'no_such_node', 'lost', 1, 2, 1)"), "");
    ASSERT_EQ(mech->marks().size(), 1u);
    EXPECT_EQ(mech->marksLeft(), 1);
    EXPECT_FLOAT_EQ(mech->frame().at(0).alpha, 0.0f);
    updates(15);
    EXPECT_NEAR(mech->frame().at(0).alpha, 0.5f, 1e-4f);
    updates(45);
    EXPECT_FLOAT_EQ(mech->frame().at(0).alpha, 1.0f);
    updates(45);
    // The step sums may run a step or two long over the phases.
    EXPECT_NEAR(mech->frame().at(0).alpha, 0.5f, 0.07f);
    updates(14);
    ASSERT_EQ(mech->marks().size(), 1u);
    updates(5);
    EXPECT_TRUE(mech->marks().empty());
    EXPECT_TRUE(mech->frame().empty());

    ASSERT_EQ(lua("LeaveMark(" + table + ", 'gun', 'a', 0, 0, 0)"), "");
    ASSERT_EQ(lua("LeaveMark(" + table + ", 'gun', 'b', 0, 0.5, 0)"), "");
    ASSERT_EQ(lua("LeaveMark(" + table + ", 'gun', 'c', 0, 0, 0)"), "");
    updates(1);
    ASSERT_EQ(mech->marks().size(), 1u);
    EXPECT_EQ(mech->marks()[0].text, "b");
}

// A restore from a checkpoint that holds the mechanic, and the level's start, empty the warnings
// and keep the marks; a store without it changes nothing.
TEST_F(WarningsMechTest, RestoreEmptiesWarningsAndKeepsMarks)
{
    StateStore store;
    mech->save(store);
    ASSERT_EQ(lua("SetWarning(" + table + ", 1, 'gun', 'w')"), "");
    ASSERT_EQ(lua("LeaveMark(" + table + ", 'gun', 'm', 1, 1, 1)"), "");
    store.rewind();
    mech->restore(&store);
    EXPECT_TRUE(mech->warnings().empty());
    EXPECT_EQ(mech->marks().size(), 1u);

    StateStore other;
    ASSERT_EQ(lua("SetWarning(" + table + ", 1, 'gun', 'w')"), "");
    mech->restore(&other);
    EXPECT_EQ(mech->warnings().size(), 1u);
    mech->restore(nullptr);
    EXPECT_TRUE(mech->warnings().empty());
    EXPECT_EQ(mech->marks().size(), 1u);
}

// "AddOverheadLabel" projects an existing node and passes the time, or the level's default; wrong
// counts, types, numbers that are not finite and tables without a live object do nothing.
TEST_F(WarningsMechTest, LabelsAndLuaFunctionsWithOddArguments)
{
    write(WarningsMech::kConfig, "POINTS = { display_time = 2.5 }\n");
    mech->onLevelLoaded();
    EXPECT_FLOAT_EQ(mech->defaultLabelTime(), 2.5f);
    ASSERT_EQ(lua("AddOverheadLabel(" + table + ", 'gun', 'up')"), "");
    ASSERT_EQ(lua("AddOverheadLabel(" + table + ", 'gun', 'up', 4)"), "");
    ASSERT_EQ(lua("AddOverheadLabel(" + table + ", 'no_such_node', 'up', 4)"), "");
    ASSERT_EQ(mech->labels.size(), 2u);
    EXPECT_FLOAT_EQ(mech->labels[0].alpha, 2.5f);
    EXPECT_FLOAT_EQ(mech->labels[1].alpha, 4.0f);
    mech->labels.clear();

    const std::string t = table;
    for (const std::string& call : std::vector<std::string>{
             "SetWarning()", "SetWarning(" + t + ", 1, 'gun')", "SetWarning(" + t + ", 1.5, 'gun', 'x')",
             "SetWarning(" + t + ", '1', 'gun', 'x')", "SetWarning({}, 1, 'gun', 'x')",
             "SetWarning({ cObject = 5 }, 1, 'gun', 'x')", "SetWarning(nil, 1, 'gun', 'x')",
             "SetWarning(" + t + ", 1e20, 'gun', 'x')", "LeaveMark(" + t + ", 'gun', 'x', 1, 2)",
             "LeaveMark(" + t + ", 'gun', 'x', 0/0, 1, 1)", "LeaveMark(" + t + ", 'gun', 'x', 1, math.huge, 1)",
             "LeaveMark({}, 'gun', 'x', 1, 1, 1)", "LeaveMark(" + t + ", 'gun', {}, 1, 1, 1)",
             "AddOverheadLabel(" + t + ", 'gun')", "AddOverheadLabel(" + t + ", 'gun', 'x', 'soon')",
             "AddOverheadLabel(" + t + ", 'gun', 'x', 0/0)", "AddOverheadLabel({}, 'gun', 'x')",
             "RemovetWarning()", "RemovetWarning(" + t + ")"}) {
        EXPECT_EQ(lua(call), "") << call;
    }
    EXPECT_TRUE(mech->warnings().empty());
    EXPECT_TRUE(mech->marks().empty());
    EXPECT_TRUE(mech->labels.empty());
    EXPECT_EQ(value("select('#', SetWarning(" + t + ", 1, 'gun', 'x'))"), "0");

    // A broken file leaves the default 0.
    write(WarningsMech::kConfig, "POINTS = {");
    mech->onLevelLoaded();
    EXPECT_FLOAT_EQ(mech->defaultLabelTime(), 0.0f);
}

// The game's visualizer numbers labels 0 to 1000 and starts again at 0.
TEST(WarningMechVisualizerTest, LabelIdsRunTo1000AndWrap)
{
    WarningMechVisualizer::resetLabelCounterForTests();
    WarningMechVisualizer visualizer(nullptr);
    EXPECT_EQ(visualizer.addLabel("a", 1, 0, 0), 0);
    for (int i = 1; i < 1000; ++i) visualizer.addLabel("a", 1, 0, 0);
    EXPECT_EQ(visualizer.addLabel("a", 1, 0, 0), 1000);
    EXPECT_EQ(visualizer.addLabel("a", 1, 0, 0), 0);
    EXPECT_EQ(visualizer.addLabel("a", 1, 0, 0), 1);
    WarningMechVisualizer::resetLabelCounterForTests();
    Ozra::closeLuaState();
}
