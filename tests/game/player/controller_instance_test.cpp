#include "game/player/controller_instance.h"

#include <cmath>

#include "game/player/keyboard_and_mouse_controller.h"
#include "game/player/pad_x360_controller.h"
#include "tests/game/player/controller_fixture.h"

using ozra_test_player::kAspect;

namespace {

class ControllerInstanceTest : public ozra_test_player::ControllerTest {};

// A type whose id has a name but no controller of its own.
class NamedOnlyType : public ControllerType {
public:
    explicit NamedOnlyType(int32_t id) : ControllerType(id) {}
    ControllerInstance* createInstance() override { return new KeyboardAndMouseInstance(this); }
};

}  // namespace

TEST_F(ControllerInstanceTest, NamesFollowTheTypeId)
{
    KeyboardAndMouseController km;
    PadX360Controller pad;
    const struct {
        ControllerType* type;
        const char* name;
    } cases[] = {{&km, "KM"}, {&pad, "X360_PAD"}};
    for (const auto& c : cases) {
        std::unique_ptr<ControllerInstance> instance(c.type->createInstance());
        EXPECT_EQ(instance->controllerName(), c.name);
        EXPECT_EQ(instance->typeId, c.type->typeId);
    }
    for (auto [id, name] : {std::pair{3, "PS3_PAD"}, {4, "MOVE"}, {5, "NAV"}, {2, ""}, {-1, ""}}) {
        NamedOnlyType type(id);
        std::unique_ptr<ControllerInstance> instance(type.createInstance());
        EXPECT_EQ(instance->controllerName(), name) << id;
    }
}

TEST_F(ControllerInstanceTest, MoveCursorGoesAlongTheDirectionByTheScaledLengthAndClamps)
{
    KeyboardAndMouseController type;
    KeyboardAndMouseInstance c(&type);
    // Equal vector and direction: moved by v times s.
    c.moveCursor(0.1f, -0.2f, 0.1f, -0.2f, 1.5f);
    EXPECT_FLOAT_EQ(c.cursor.x, 0.15f);
    EXPECT_FLOAT_EQ(c.cursor.y, -0.3f);
    // Otherwise along d by |v| x s x 2: |(0.3, 0.4)| = 0.5, times 2 x 0.5 = 0.5 along +x.
    c.cursor = {};
    c.moveCursor(0.3f, 0.4f, 2.0f, 0.0f, 0.5f);
    EXPECT_FLOAT_EQ(c.cursor.x, 0.5f);
    EXPECT_FLOAT_EQ(c.cursor.y, 0.0f);
    // No direction: no move.
    c.moveCursor(0.3f, 0.4f, 0.0f, 0.0f, 1.0f);
    EXPECT_FLOAT_EQ(c.cursor.x, 0.5f);
    // Clamped to the picture: x to +-16/9, y to +-1.
    c.moveCursor(5.0f, -5.0f, 5.0f, -5.0f, 1.0f);
    EXPECT_FLOAT_EQ(c.cursor.x, kAspect);
    EXPECT_FLOAT_EQ(c.cursor.y, -1.0f);
    c.moveCursor(-50.0f, 50.0f, -50.0f, 50.0f, 1.0f);
    EXPECT_FLOAT_EQ(c.cursor.x, -kAspect);
    EXPECT_FLOAT_EQ(c.cursor.y, 1.0f);
}

TEST_F(ControllerInstanceTest, RepeatAnswersOnThePressThenAfterPointFourSecondsThenEveryStep)
{
    RepeatTimer t;
    std::string answers;
    // Pressed on step 0, held after; the owner advances the timer once a step before asking.
    for (int step = 0; step < 16; ++step) {
        if (step > 0) advanceRepeatTimer(t);
        answers += repeatAnswer(t, step == 0, true) ? '1' : '.';
    }
    EXPECT_EQ(answers, "1............111");
    // Let go: the next hold waits the full 0.4 s again.
    advanceRepeatTimer(t);
    EXPECT_FALSE(repeatAnswer(t, false, false));
    EXPECT_FALSE(t.held);
    EXPECT_EQ(t.timer, 0.0f);
    advanceRepeatTimer(t);
    EXPECT_TRUE(repeatAnswer(t, true, true));
    advanceRepeatTimer(t);
    EXPECT_FALSE(repeatAnswer(t, false, true));
    EXPECT_FLOAT_EQ(t.delay, 0.4f);
}

TEST_F(ControllerInstanceTest, TuningValuesAndScale)
{
    KeyboardAndMouseController kmType;
    PadX360Controller padType;
    KeyboardAndMouseInstance km(&kmType);
    PadX360Instance pad(&padType);
    EXPECT_EQ(km.tuningValue3(), 7.0f);
    EXPECT_EQ(pad.tuningValue3(), 0.5f);
    EXPECT_EQ(pad.tuningValue1(), 0.5f);
    EXPECT_EQ(pad.tuningValue2(), 0.0f);
    EXPECT_EQ(pad.tuningValue4(), 0.5f);
    EXPECT_EQ(km.tuningScale(), 1.0f);
    ControllerInstance::setTuningScale(2.0f);
    EXPECT_EQ(pad.tuningScale(), 2.0f);
    ControllerInstance::setTuningScale(1.0f);
    // What each kind starts with.
    EXPECT_TRUE(km.cursorEnabled);
    EXPECT_FALSE(pad.cursorEnabled);
    EXPECT_TRUE(km.active);
    EXPECT_EQ(km.layout, 1);
    EXPECT_EQ(pad.deviceSlot, -1);
}
