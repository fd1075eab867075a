// BRINGUP.input played a line a main-loop step, whichever module runs: a line with a wait is held
// back until the menu element at its path is visible or its module runs (the lines after it wait
// with it), and a line's shot writes the frame presented at its step.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/core/input/recorded_input.h"

namespace Tharrow {

class RecordedPlayback {
public:
    // input may be null: nothing is played.
    explicit RecordedPlayback(std::unique_ptr<Ozra::RecordedInput> input);

    bool active() const { return input_ != nullptr; }
    int lineCount() const { return lines_; }
    // Every line sent (the last one taken by the step that follows).
    bool allSent() const { return lines_ > 0 && next_ >= lines_; }
    // A wait gave up: the run ends with status 1.
    bool gaveUp() const { return gaveUp_; }

    // Once before the first step and then once a step: writes the shot due (the frame of the step
    // that pumped the line's input, drawn right after it), then sends the next line when its wait
    // is met.
    void step();
    // At the end of the run: the shots still due are written from the last frame drawn.
    void finish();
    // Lets go of the input (its pads are unplugged).
    void release() { input_.reset(); }

private:
    static bool waitMet(const Ozra::RecordedStep& line);

    std::unique_ptr<Ozra::RecordedInput> input_;
    int lines_ = 0;
    int next_ = 0;  // the next line to send
    bool gaveUp_ = false;
    struct DueShot {
        std::string file;
        int steps;  // until its frame has been presented
    };
    std::vector<DueShot> shots_;  // in the order of their lines
};

}  // namespace Tharrow
