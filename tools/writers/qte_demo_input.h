// The recorded input that plays the quick-time route of the demo level on the level-only path
// (levelgen writes it as data/levels/level01/quick_time.input). Lines are main-loop steps of 1/30 s;
// each event is waited for on the screen that shows it ("wait shown"), so the lines hold no fixed
// step counts before them. The story, on the keyboard:
// - the gesture game's two arrows in the level's slow motion: a picture, then D (right): the
//   "qte_right" route, and the slow motion ends;
// - the Asura bar: W about a second into its 2 s, in its third band, where it earns the full points;
// - the gesture blocker's down arrow: A (the wrong key) first, then S;
// - the path chooser: A, the left route;
// - the wait for accept's two HUD hints: Enter;
// - the scripted crate's up arrow: W (it jumps), then its tapping bar: D tapped eight times (seven
//   fill it);
// - then steps enough for the route's END_LEVEL and the summary.
#pragma once

#include <string>
#include <vector>

namespace ozra_writers::quick_time {

// What the lines wait for: the menu elements that show each event.
inline constexpr const char* kGestureArrow = "qte_screen/T_PICTURE right";
inline constexpr const char* kAsuraBar = "qte_screen/T_PICTURE asura";
inline constexpr const char* kBlockerArrow = "qte_screen/T_PICTURE down";
inline constexpr const char* kPathChooser = "path_chooser";
inline constexpr const char* kHint = "hud/T_PICTURE hint_b";
inline constexpr const char* kCrateArrow = "qte_screen/T_PICTURE up";
inline constexpr const char* kTappingBar = "qte_screen/T_PICTURE tapping";

// Lines after the gesture's arrows show: the picture, then D.
inline constexpr int kPictureAfter = 10, kGestureKeyAfter = 20;
// Lines after the Asura bar shows: W. The bar shows in the step that starts the game, whose first
// update, in that step, is at 0 s of its clock; the game reads a key of the line n lines after the
// wait at (n + 2) / 30 s. W at 1.0 s, the middle of the steps that give the full 10000 points
// (0.952 s to 1.048 s, inside the third band from 0.8 s to 1.2 s).
inline constexpr int kAsuraKeyAfter = 28;
// The blocker: A, then S some lines later; the other events' keys a few lines after they show.
inline constexpr int kWrongKeyAfter = 5, kBlockerKeyAfter = 12, kKeyAfter = 5;
// The taps: D on every second line from a few lines after the bar shows.
inline constexpr int kTaps = 8;
// Lines after the last tap: past the route's END_LEVEL (about 5 s after the crate's message) and
// the summary.
inline constexpr int kTailLines = 300;

// The file's text, the picture written to picture during the gesture (a path; empty: none), ending
// tail steps after the last tap.
inline std::string recordedInput(const std::string& picture = "", int tail = kTailLines)
{
    std::vector<std::string> lines;
    const auto waitFor = [&lines](const char* element) { lines.push_back(std::string("wait shown ") + element); };
    // The word on the line after-th after the last one written (1: the next line).
    const auto at = [&lines](int after, const std::string& word) {
        for (int i = 1; i < after; ++i) lines.push_back("-");
        lines.push_back(word);
    };
    waitFor(kGestureArrow);
    at(kPictureAfter, picture.empty() ? "-" : "shot " + picture);
    at(kGestureKeyAfter - kPictureAfter, "d");
    waitFor(kAsuraBar);
    at(kAsuraKeyAfter, "w");
    waitFor(kBlockerArrow);
    at(kWrongKeyAfter, "a");
    at(kBlockerKeyAfter - kWrongKeyAfter, "s");
    waitFor(kPathChooser);
    at(kKeyAfter, "a");
    waitFor(kHint);
    at(kKeyAfter, "enter");
    waitFor(kCrateArrow);
    at(kKeyAfter, "w");
    waitFor(kTappingBar);
    at(kKeyAfter, "d");
    for (int tap = 1; tap < kTaps; ++tap) at(2, "d");
    for (int i = 0; i < tail; ++i) lines.push_back("-");
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

}  // namespace ozra_writers::quick_time
