#include "app/menu_input_queries.h"

#include <string>

#include "game/player/new_input_sub_module.h"
#include "tests/game/player/controller_fixture.h"

using namespace Ozra;
namespace pn = plat::input::null;
namespace pi = plat::input;

namespace {

class MenuInputQueriesTest : public ozra_test_player::ControllerTest {
protected:
    static void step(NewInputSubModule& in)
    {
        pumpInput();
        in.update();
    }
    static void setPad(uint32_t i, uint16_t buttons = 0)
    {
        pi::XInputGamepad st;
        st.buttons = buttons;
        pn::setPad(i, true, st);
    }

    NewInputSubModule in;
};

}  // namespace

TEST_F(MenuInputQueriesTest, MenuDownHeldRepeatsAfterPointFourSecondsThroughTheMenuQueries)
{
    const MenuInputQueries q = Tharrow::menuInputQueries(in);
    key(kKeyDownArrow, true);
    std::string seen;
    for (int i = 0; i < 16; ++i) {
        step(in);
        seen += q.player(MenuInputQueries::kDown) == 0 ? '1' : '.';
    }
    // Pressed, nothing for 0.4 s, then every step (as the keyboard's controller answers).
    EXPECT_EQ(seen, "1............111");
    key(kKeyDownArrow, false);
    step(in);
    EXPECT_EQ(q.player(MenuInputQueries::kDown), -1);
    // A pad's D-pad answers with the pad's slot when the keyboard says nothing.
    now += 1'100'000;  // with no pad plugged the pads are polled once a second
    setPad(0, pi::XINPUT_GAMEPAD_DPAD_DOWN);
    step(in);
    step(in);  // plugged with the button held: pressed is a change from the step before
    setPad(0);
    step(in);
    setPad(0, pi::XINPUT_GAMEPAD_DPAD_DOWN);
    step(in);
    EXPECT_EQ(q.player(MenuInputQueries::kDown), 1);
}
