// Reads arbitrary bytes as a recorded input file and plays every step (and one past the last) on
// the headless window: the messages go through the input layer into the key table and the
// pointer. Nothing may crash or hang, a step holds each key once, and past the last line no key
// stays down.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/input/input.h"
#include "engine/core/input/recorded_input.h"
#include "engineslowlevel/corelib/common/log.h"
#include "fuzz/seed_corpus.h"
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
              "f w\nw shift\nw  # held\n-\nf\nleft right\nr c m space 0 9 z\nmove -5 1e30 press\nrelease\n"})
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
    Ozra::dispatchInput();
}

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
    Ozra::RecordedInput input;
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
    }
    // Past the last line every key is up again.
    if (!input.heldKeys().empty()) std::abort();
    for (int vk = 0; vk < 256; ++vk)
        if (Ozra::keyDown(vk)) std::abort();
    Ozra::resetInputForTests();
    pw::null::setAsyncButtons(0);
    return 0;
}
