// Reads arbitrary bytes as a recorded input file and plays every step (and one past the last) on
// the headless window and pads: the messages and the pads go through the input layer into the key
// table, the pointer and the device slots. Nothing may crash or hang, a step holds each key once,
// pad values stay in their ranges, past the last line no key stays down, and the pads the file
// plugged in go when it does.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/input/input.h"
#include "engine/core/input/input_devices.h"
#include "engine/core/input/recorded_input.h"
#include "engineslowlevel/corelib/common/log.h"
#include "fuzz/seed_corpus.h"
#include "platform/input/input.h"
#include "platform/platform.h"
#include "platform/win/win.h"

namespace {

namespace pw = plat::win;

const std::vector<std::vector<uint8_t>>& samples()
{
    static const std::vector<std::vector<uint8_t>> all = [] {
        std::vector<std::vector<uint8_t>> out;
        for (const std::string_view text :
             {"-\ndown\nup\nmove 640 460\n-\nenter\nmove 100 100\n", "move 640 460\nup\npress\nrelease\n",
              "f w\nw shift\nw  # held\n-\nf\nleft right\nr c m space 0 9 z\nmove -5 1e30 press\nrelease\n",
              "f1 f12 esc tab pause end semicolon\nrpress mpress blur\nrrelease mrelease focus\n",
              "pad1.plug pad2.plug\npad1.a pad1.dup pad1.lt=0.5 pad2.rstick=1,-1\npad1.a pad2.rt=3 pad2.lstick=nan,1\n"
              "pad1.unplug pad3.plug\npad3.start pad3.back pad3.ls pad3.rs pad3.lb pad3.rb pad3.ddown\npad4.unplug\n",
              "enter wait shown main/T_BUTTON play\nshot a.png wait module MenuModul\nshot\nwait\nwait shown\nshot b.jpg w\n"})
            out.emplace_back(text.begin(), text.end());
        return out;
    }();
    return all;
}

pw::Window* headlessWindow()
{
    static pw::Window* window = [] {
        plat::startPlatform(plat::Backends::Headless);
        pw::registerClass("render", &pw::defWindowProc);
        return pw::createWindow("render", "", 0, 0, 0, 320, 180);
    }();
    return window;
}

// Hands every queued message to the input layer, then applies the events.
void takeMessages(pw::Window* window)
{
    pw::null::injectMessage(window, pw::WM_QUIT, 0, 0);
    for (pw::Message m; pw::getMessage(&m);) Ozra::onWindowMessage(m);
    Ozra::pumpInput();
}

bool inRange(float v, float low, float high) { return v >= low && v <= high; }

}  // namespace

// Writes the samples into the first corpus folder named on the command line when it is empty.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    ozra_fuzz::seedEmptyCorpus(*argc, *argv, samples(), ".txt");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    static std::FILE* quiet = [] {
        std::FILE* devNull = std::fopen("/dev/null", "w");
        Ozra::setDebugOutput(devNull);
        return devNull;
    }();
    (void)quiet;
    const std::vector<uint8_t> bytes = ozra_fuzz::inputOrDamagedSample(data, size, samples());
    pw::Window* window = headlessWindow();
    if (!window) std::abort();
    auto owned = std::make_unique<Ozra::RecordedInput>();
    Ozra::RecordedInput& input = *owned;
    input.parse({reinterpret_cast<const char*>(bytes.data()), bytes.size()}, "fuzz input");
    input.setClientSize(320, 180);
    // At most 200 steps, then the step past the last line.
    const int steps = std::min(input.stepCount(), 200);
    for (int i = 0; i <= steps; ++i) {
        const int index = i < steps ? i : input.stepCount();
        input.sendStep(window, index);
        takeMessages(window);
        const Ozra::RecordedStep& step = input.step(index);
        for (std::size_t k = 0; k < step.keys.size(); ++k)
            for (std::size_t j = k + 1; j < step.keys.size(); ++j)
                if (step.keys[k] == step.keys[j]) std::abort();  // a key listed twice
        if (step.move && (step.x < 0 || step.x >= 1280 || step.y < 0 || step.y >= 720)) std::abort();
        for (const Ozra::RecordedPad& pad : step.pads) {
            if (!inRange(pad.leftTrigger, 0, 1) || !inRange(pad.rightTrigger, 0, 1)) std::abort();
            for (const float v : {pad.leftX, pad.leftY, pad.rightX, pad.rightY})
                if (!inRange(v, -1, 1)) std::abort();
        }
        for (int n = 1; n <= Ozra::RecordedStep::kPads; ++n) {
            plat::input::XInputGamepad state;
            if (input.padPlugged(n) !=
                (plat::input::xinputGetState(uint32_t(n - 1), &state) != plat::input::ERROR_DEVICE_NOT_CONNECTED))
                std::abort();
        }
    }
    // Past the last line every key is up again.
    if (!input.heldKeys().empty()) std::abort();
    for (int vk = 0; vk < 256; ++vk)
        if (Ozra::keyDown(vk)) std::abort();
    // Gone with the file: its pads are unplugged.
    owned.reset();
    plat::input::XInputGamepad state;
    for (uint32_t pad = 0; pad < plat::input::kMaxPads; ++pad)
        if (plat::input::xinputGetState(pad, &state) != plat::input::ERROR_DEVICE_NOT_CONNECTED) std::abort();
    Ozra::resetInputForTests();
    Ozra::resetDevicesForTests();
    plat::input::resetVirtualPads();
    pw::null::setAsyncButtons(0);
    return 0;
}
