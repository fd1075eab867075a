// A fixture for the input and window layers on their headless back ends, with
// a driven clock and a 1280 x 720 main view.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>

#include "engine/core/input/input.h"
#include "engine/core/input/input_devices.h"
#include "engine/core/input/low_entry.h"
#include "engine/core/input/screen_view.h"
#include "engine/core/startup/startup_config.h"
#include "engine/core/startup/upper_layers.h"
#include "platform/input/input.h"
#include "platform/os/os.h"
#include "platform/win/win.h"
#include "platform/platform.h"
#include "tests/support/fake_render_window.h"

namespace OzraTest {

// Puts the process-wide input and window state into a known condition before each test and
// detaches it from the fixture afterwards. A derived fixture with its own SetUp or TearDown must
// call these too.
class HeadlessInputTest : public ::testing::Test {
protected:
    // The driven clock; the window thread reads it too.
    static inline std::atomic<int64_t> now{0};

    void SetUp() override
    {
        now = 0;
        // The clock counts microseconds and moves only when told to: a sleep of 5 ms adds 5000 and
        // returns at once. It is installed before the platform starts.
        plat::os::setTimeSourceForTests([] { return now.load(); }, [](uint32_t ms) { now += int64_t(ms) * 1000; });
        plat::startPlatform(plat::Backends::Headless);
        plat::win::null::reset();
        plat::input::null::reset();
        Ozra::resetWindowLayerForTests();
        Ozra::resetInputForTests();
        Ozra::resetDevicesForTests();
        Ozra::screenView(0).setVirtualSize(1280, 720);
        // Both ends of the range are 16:9, which 1280 x 720 matches exactly.
        Ozra::screenView(0).setAspectRange(16.0f / 9.0f, 16.0f / 9.0f);
        Ozra::screenView(0).setRenderWindow(&renderWindow);
        Ozra::setUpperLayers(nullptr);
        Ozra::setRenderFlags(0x102);
        Ozra::setCursorShown(false);
    }

    void TearDown() override
    {
        Ozra::resetDevicesForTests();
        // The view holds a pointer to a member of this fixture, so it is cleared before the
        // fixture is destroyed.
        Ozra::screenView(0).setRenderWindow(nullptr);
        Ozra::setUpperLayers(nullptr);
        Ozra::setRenderFlags(0x206);
        plat::os::setTimeSourceForTests(nullptr, nullptr);
    }

    // Appends an event to the input queue as a producer does.
    static void queueEvent(const Ozra::InputEvent& ev)
    {
        // Held until the function returns, so the append happens under the queue's lock.
        Ozra::ScopedLock lock(Ozra::inputLock());
        Ozra::inputQueue().push_back(ev);
    }

    static Ozra::InputEvent deviceEvent(int slot, int code, std::initializer_list<float> values, int64_t time = 0)
    {
        Ozra::InputEvent ev;
        ev.kind = Ozra::InputEvent::kDevice;
        ev.deviceSlot = static_cast<uint8_t>(slot);
        ev.deviceCode = static_cast<uint16_t>(code);
        ev.time = time;
        int i = 0;
        // Values fill the indices from 0 up in the order given; the others keep what a new
        // InputEvent has.
        for (float v : values) ev.setValue(i++, v);
        return ev;
    }

    FakeRenderWindow renderWindow{1280, 720};
};

}  // namespace OzraTest
