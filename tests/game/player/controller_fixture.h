// Controllers on the headless input layer: a 1280 x 720 main view (the cursor's x runs to
// +-16/9), a driven clock, key, pointer and device-slot events fed through the engine's pump,
// and a working folder of its own for data/controller_config.lua.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>

#include "tests/support/file_fixtures.h"
#include "tests/support/input_fixture.h"
#include "tests/support/scoped_state.h"

namespace ozra_test_player {

constexpr float kAspect = 16.0f / 9.0f;

class ControllerTest : public OzraTest::HeadlessInputTest {
protected:
    void SetUp() override
    {
        HeadlessInputTest::SetUp();
        std::filesystem::create_directories(folder.file("data"));
        here = std::make_unique<test_support::ScopedCurrentPath>(folder.path());
    }
    void TearDown() override
    {
        here.reset();
        HeadlessInputTest::TearDown();
    }

    void writeConfig(const std::string& text)
    {
        ozra_test::writeBytes(folder.file("data/controller_config.lua"), ozra_test::Bytes(text.begin(), text.end()));
    }

    static void key(int code, bool down)
    {
        Ozra::InputEvent ev;
        ev.kind = Ozra::InputEvent::kKey;
        ev.key = {code, uint8_t(down ? 1 : 0)};
        queueEvent(ev);
    }
    // Pointer 0 at window pixel (x, y), moved by (dx, dy) pixels, with its button bits.
    static void pointer(int x, int y, int dx, int dy, uint8_t buttons)
    {
        Ozra::InputEvent ev;
        ev.kind = Ozra::InputEvent::kPointer;
        ev.pointer.x = int16_t(x);
        ev.pointer.y = int16_t(y);
        ev.pointer.dx = int16_t(dx);
        ev.pointer.dy = int16_t(dy);
        ev.pointer.buttons = buttons;
        queueEvent(ev);
    }
    // A button, trigger or stick pair of device slot 0.
    static void pad(int code, std::initializer_list<float> values) { queueEvent(deviceEvent(0, code, values)); }

    ozra_test::TempFolder folder;
    std::unique_ptr<test_support::ScopedCurrentPath> here;
};

}  // namespace ozra_test_player
