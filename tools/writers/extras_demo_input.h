// The recorded input that plays the demo level's extras on the level-only path (levelgen writes it
// as data/levels/level01/extras.input). Lines are main-loop steps of 1/30 s; the events shown on
// the menu are waited for ("wait shown"). The story, on the keyboard and mouse:
// - the quick-time route as its own recorded input plays it (qte_demo_input.h) up to the path
//   chooser, where D takes the right route, which leads to the demolition stretch; the cover's
//   tutorial hint, offered at 7 s of the level's clock, is still shown there;
// - the demolition starts and halts the timeline: T opens the tutorial screen over it, a picture
//   of it, Enter on its button closes it;
// - clicks at the scripted crate: its first two hits count 50 of the 100, then the second's push
//   throws it back, and two more clicks where it comes to rest count the other 50 within the
//   objective's 20 s: the demolition succeeds and the timeline goes on;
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
// The clicks: lines from the previous press (from Enter for the first), where, and the lines
// the pointer is there before the press. Two at the scripted crate where the view that ends
// Camera01's ride shows it, then two where the second hit throws it (the pistol's hits are 25
// each, a shot every 8 lines at most).
struct ExtrasClick {
    int afterPrevious, x, y, leadLines;
};
inline constexpr int kCrateX = 1025, kCrateY = 410, kLandedX = 1032, kLandedY = 308;
inline constexpr ExtrasClick kClicks[] = {
    {20, kCrateX, kCrateY, 4}, {12, kCrateX, kCrateY, 4}, {36, kLandedX, kLandedY, 6}, {8, kLandedX, kLandedY, 6}};
// Lines after the last click: past the stretch's END_LEVEL and the summary.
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
    for (const ExtrasClick& click : kClicks) {
        const std::string pointer = "move " + std::to_string(click.x) + " " + std::to_string(click.y);
        // The press comes afterPrevious lines after the previous one, whose release took a line.
        const int release = &click == &kClicks[0] ? 0 : 1;
        at(click.afterPrevious - click.leadLines - release, pointer);
        for (int i = 1; i < click.leadLines; ++i) lines.push_back(pointer);
        lines.push_back(pointer + " press");
        lines.push_back(pointer + " release");
    }
    for (int i = 0; i < kTailLines; ++i) lines.push_back("-");
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

}  // namespace ozra_writers::extras_route
