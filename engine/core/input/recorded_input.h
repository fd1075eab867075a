// Input recorded in a text file and played back, one line per step, as the system's own keyboard,
// mouse and focus events for a window and as virtual game pads: the menu runner's scripted steps
// and the program's BRINGUP.input use it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/win.h"

namespace Ozra {

// One virtual pad in one line.
struct RecordedPad {
    bool plug = false, unplug = false;
    uint16_t buttons = 0;                         // XInput button bits of the buttons listed
    float leftTrigger = 0, rightTrigger = 0;      // 0..1
    float leftX = 0, leftY = 0, rightX = 0, rightY = 0;  // -1..1, x right and y up
};

// One line of the file.
struct RecordedStep {
    static constexpr int kPads = 4;

    std::vector<int> keys;  // virtual-key codes of the keys listed, each once, in the order listed
    bool move = false;      // the pointer moves to (x, y)
    float x = 0, y = 0;     // layout pixels of 1280 x 720, within the layout
    bool press = false, release = false;  // the left button goes down, up
    bool rightPress = false, rightRelease = false;
    bool middlePress = false, middleRelease = false;
    bool blur = false, focus = false;  // the window loses, gains the input focus
    RecordedPad pads[kPads];           // pads 1..4
    // "wait shown <path>" / "wait module <name>": the line plays once the menu element at the path
    // is visible, or the module of that name runs; the program answers which.
    enum class Wait { kNone, kShown, kModule };
    Wait wait = Wait::kNone;
    std::string waitFor;  // the path or the module's name
    std::vector<std::string> shots;  // "shot <file.png>" each: the frame presented at the step is written there
};

// Whether a line plays at this step (RecordedInput::checkWait).
enum class RecordedWaitResult { kPlay, kHold, kGiveUp };

// The file: one line per step. Words, separated by blanks:
// - key names: a letter, a digit, "shift", "space", "up", "down", "left", "right", "enter",
//   "back", "esc", "tab", "pause", "end", "semicolon", "f1" .. "f12";
// - "move X Y": the pointer to layout pixels of 1280 x 720, held inside it; without two numbers
//   after it the move is left out with those two words;
// - "press"/"release" (the left button), "rpress"/"rrelease" (right), "mpress"/"mrelease" (middle);
// - "blur"/"focus": the window loses or gains the input focus;
// - pads N = 1..4, game pads made for the playing: "padN.plug", "padN.unplug"; the buttons
//   "padN.a" "b" "x" "y" "lb" "rb" "back" "start" "ls" "rs" "dup" "ddown" "dleft" "dright";
//   "padN.lt=V" and "padN.rt=V" (0..1); "padN.lstick=X,Y" and "padN.rstick=X,Y" (-1..1, up
//   positive). Values outside their range are held at its end; a value that is not a number
//   leaves the word out;
// - "wait shown <path>": the line's input is held back, step after step, until the screen or
//   component at that menu path is visible; "wait module <name>": until the module of that name
//   runs. The path or name is the rest of the line (menu paths hold blanks), so the line's other
//   words go before it. At most kMaxWaitSteps steps, then the playing gives up (said with the file
//   and line). The lines after it wait with it;
// - "shot <file.png>": the frame presented at the step is written to that file (each of a line's
//   shots, and each line's);
// - "-" (nothing, a step without input).
// "#" starts a comment. A key, a pad button, trigger or stick listed on consecutive lines is held:
// down on the first line, back at rest on the first line after the last that lists it. Unknown
// words are said once each (the file and the first line holding it) and left out; the rest of the
// line is played.
class RecordedInput {
public:
    RecordedInput() = default;
    RecordedInput(const RecordedInput&) = delete;
    RecordedInput& operator=(const RecordedInput&) = delete;
    // Unplugs the pads it plugged.
    ~RecordedInput();

    static constexpr float kLayoutWidth = 1280.0f, kLayoutHeight = 720.0f;
    // Longest wait for the window thread to take a step's events.
    static constexpr int kSendTimeoutMs = 10000;

    // Reads the file; false with one message naming it when it cannot be read.
    bool load(const std::string& path);
    // Reads the text of a file; name stands for it in messages.
    void parse(std::string_view text, const std::string& name);

    int stepCount() const { return int(steps_.size()); }
    // The step's input; a step without input before the first line or past the last.
    const RecordedStep& step(int index) const;

    // The window's client size the layout is scaled to.
    void setClientSize(int width, int height) { setPicture(0, 0, width, height); }
    // The picture's rectangle in the window's client pixels (inside the bars of a window whose
    // shape is not the picture's): the layout is scaled to it.
    void setPicture(int x, int y, int width, int height);
    // Sends the events of step index to the window as the system's: "focus"; the pads plugged,
    // set and unplugged; the keys held before and not listed go up, the keys listed and not held
    // go down; the pointer moves; the buttons go down, then up; "blur".
    void sendStep(plat::win::Window* window, int index);
    // Moves the pointer outside the steps (the runner's resting place).
    void placePointer(plat::win::Window* window, float x, float y);
    // Sends the step's events and waits until the window thread has taken them (the next input
    // pump applies them); false with a message when the window thread did not take them.
    bool sendStepAndWait(plat::win::Window* window, int index);
    // Longest hold of a line's wait, in steps.
    static constexpr int kMaxWaitSteps = 3000;
    // Whether line index plays at this step: kPlay without a wait or once met says it is met (met is
    // asked only for a line with a wait); kHold while it is not; kGiveUp once the line has been held
    // kMaxWaitSteps steps, said once with the file, the line and what it waited for.
    RecordedWaitResult checkWait(int index, const std::function<bool(const RecordedStep&)>& met);

    // The keys down after the last step sent.
    const std::vector<int>& heldKeys() const { return held_; }
    // Whether pad N (1..4) is plugged in after the last step sent.
    bool padPlugged(int n) const { return n >= 1 && n <= RecordedStep::kPads && plugged_[n - 1]; }

private:
    void clientPoint(float x, float y, int* cx, int* cy) const;

    std::string name_;
    std::vector<RecordedStep> steps_;
    std::vector<int> held_;
    float pointerX_ = 0, pointerY_ = 0;  // layout pixels
    int left_ = 0, top_ = 0;  // the picture in client pixels
    int width_ = int(kLayoutWidth), height_ = int(kLayoutHeight);
    bool plugged_[RecordedStep::kPads] = {};
    int waitLine_ = -1;  // the line being held back, and for how many steps
    int waitedSteps_ = 0;
};

// The virtual-key code of a key name in a recorded file; 0 when the word names no key.
int recordedKeyCode(std::string_view word);

}  // namespace Ozra
