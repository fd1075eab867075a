// The recorded input that plays the demo level's extras on the level-only path (levelgen writes it
// as data/levels/level01/extras.input). Lines are main-loop steps of 1/30 s; the events shown on
// the menu are waited for ("wait shown"). The story, on the keyboard and mouse:
// - the quick-time route as its own recorded input plays it (qte_demo_input.h) up to the path
//   chooser, where D takes the right route, which leads to the demolition stretch; the cover's
//   tutorial hint, offered at 7 s of the level's clock, is still shown there;
// - the demolition starts and halts the timeline: T opens the tutorial screen over it, a picture
//   of it, Enter on its button closes it;
// - clicks at the scripted crate: its first two hits count 50 of the 100, then the second's push
//   throws it out of the pointer's way, and the objective runs out of time, the timeline going on;
// - then steps enough for the stretch's END_LEVEL and the summary.
#pragma once

#include <string>
#include <vector>

#include "tools/writers/qte_demo_input.h"

namespace ozra_writers::extras_route {

// The tutorial screen the lines wait for.
inline constexpr const char* kTutorialScreen = "t_tutorials";

// Lines after D in the path chooser: T, the objective running.
inline constexpr int kTutorialKeyAfter = 20;
// Lines after the tutorial screen shows: the picture, then Enter.
inline constexpr int kPictureAfter = 10, kCloseAfter = 20;
// Lines after Enter: the first click at the crate (where the view that ends Camera01's ride shows
// the scripted crate); then a click every kClickEvery lines, the pointer on the crate from
// kLeadLines before each press (the pistol's hits are 25 each).
inline constexpr int kFirstClickAfter = 20, kClickEvery = 12, kClicks = 4, kLeadLines = 4;
inline constexpr int kCrateX = 1025, kCrateY = 410;
// Lines after the last click: past the objective's 20 s, the stretch's END_LEVEL and the summary.
inline constexpr int kTailLines = 750;

// The file's text; the picture of the tutorial screen written to picture (a path; empty: none).
inline std::string recordedInput(const std::string& picture = "")
{
    std::vector<std::string> lines;
    const auto at = [&lines](int after, const std::string& word) {
        for (int i = 1; i < after; ++i) lines.push_back("-");
        lines.push_back(word);
    };
    namespace q = quick_time;
    const auto waitFor = [&lines](const char* element) { lines.push_back(std::string("wait shown ") + element); };
    waitFor(q::kGestureArrow);
    at(q::kGestureKeyAfter, "d");
    waitFor(q::kAsuraBar);
    at(q::kAsuraKeyAfter, "w");
    waitFor(q::kBlockerArrow);
    at(q::kWrongKeyAfter, "a");
    at(q::kBlockerKeyAfter - q::kWrongKeyAfter, "s");
    waitFor(q::kPathChooser);
    at(q::kKeyAfter, "d");
    at(kTutorialKeyAfter, "t");
    waitFor(kTutorialScreen);
    at(kPictureAfter, picture.empty() ? "-" : "shot " + picture);
    at(kCloseAfter - kPictureAfter, "enter");
    const std::string pointer = "move " + std::to_string(kCrateX) + " " + std::to_string(kCrateY);
    at(kFirstClickAfter - kLeadLines, pointer);
    for (int click = 0; click < kClicks; ++click) {
        if (click > 0) at(kClickEvery - kLeadLines - 1, pointer);
        for (int i = 1; i < kLeadLines; ++i) lines.push_back(pointer);
        lines.push_back(pointer + " press");
        lines.push_back(pointer + " release");
    }
    for (int i = 0; i < kTailLines; ++i) lines.push_back("-");
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

}  // namespace ozra_writers::extras_route
