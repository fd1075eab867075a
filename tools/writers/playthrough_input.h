// The recorded inputs that play the demo level from its start to its summary: on the level-only
// path (levelgen writes it as data/levels/level01/playthrough_level.input) and framed by the front
// end from the splash to "Quit" (playthrough_menu.input beside it); the program's tests play the
// same texts. Lines are main-loop steps of 1/30 s; the level's clock runs behind them by the
// loading steps and, in slow motion, at its factor. Pointer positions are layout pixels of
// 1280 x 720. The story, on the keyboard and mouse:
// - four clicks at the first enemy (e1) while the rail carries the view past it: the fourth fells
//   it, which fills rage's one bar;
// - E on the full bar: rage mode, in slow motion with the red look, until the bar has burnt down;
// - R, and R again in the middle of the active reload's perfect zone: a perfect reload, which
//   gives twice the clip;
// - A held from about the level's COVER until the left cover is taken (the blend of 0.01 per
//   1/60 s needs about 50 steps), then let go;
// - the attackers kill the players; once the death popup shows, Enter on its "Checkpoint" goes
//   back to the checkpoint, and the level plays on to its END_LEVEL and the summary.
// Shots beside the program (its working folder) show the score after the fourth click, the view
// in the left cover, the death popup, the health after the return to the checkpoint and, on the
// menu path, the summary.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "tools/writers/reload_demo_numbers.h"

namespace ozra_writers::playthrough {

struct Click {
    int step;  // the line of the press; the release is the next line
    int x, y;  // where the pointer is, from kLeadSteps before the press until the release
};

// Four clicks at e1's chest, 30 steps apart (2.4 s to 5.3 s of the level's clock).
inline constexpr Click kEnemyClicks[] = {
    {90, 538, 417},
    {120, 567, 416},
    {150, 615, 412},
    {180, 684, 402},
};
// Steps the pointer is on its place before each press.
inline constexpr int kLeadSteps = 4;

// Rage: E a few steps after the fourth click, once the enemy's fall has added its bar.
inline constexpr int kRageStep = 195;

// The active reload: the first R once rage is over; the second after the share of the window that
// puts the HUD's needle (time since the first R over the window) in the middle of the perfect zone.
inline constexpr int kReloadStep = 280;
inline constexpr double kPerfectMiddle = (kDemoZoneFirst + kDemoZoneSecond / 2.0) / 100.0;
inline constexpr int kReloadSecondStep = kReloadStep + int(kPerfectMiddle * kDemoActiveWindow * 30.0);

// The cover: A held from a few steps before the level's COVER (a new cover takes a key already
// held as newly pressed), which comes during the active reload, for long enough to take it and
// let go before the attackers kill the players (near step 367).
inline constexpr int kCoverFirstStep = 285;
inline constexpr int kCoverHeldSteps = 65;

// The death: from a few steps after the cover is let go, the lines wait for the death popup's
// "Checkpoint" (focused as it shows); the next line presses Enter on it.
inline constexpr int kDeathWaitStep = kCoverFirstStep + kCoverHeldSteps + 5;

// Lines in all: past the summary, which ends the run first.
inline constexpr int kSteps = 800;

// The shots: after the fourth click, once its points are on the HUD (before rage's E); in the left
// cover, taken and A still held; on the line that waits for the popup (the frame before Enter
// reaches it); a while after the return to the checkpoint; on the menu path, once the summary
// shows.
inline constexpr const char* kHitShot = "playthrough_hit.png";
inline constexpr const char* kCoverShot = "playthrough_cover.png";
inline constexpr const char* kPopupShot = "playthrough_popup.png";
inline constexpr const char* kRestoredShot = "playthrough_restored.png";
inline constexpr const char* kSummaryShot = "playthrough_summary.png";
inline constexpr int kHitShotStep = kEnemyClicks[3].step + 8;
inline constexpr int kCoverShotStep = kCoverFirstStep + kCoverHeldSteps - 3;
inline constexpr int kRestoredShotStep = kDeathWaitStep + 1 + 60;
static_assert(kHitShotStep < kRageStep && kRestoredShotStep < kSteps);

// The level part's lines: "-" on steps without input; each click's pointer move, press and
// release; "e", "r" and "a" on their steps (a key listed on consecutive lines is held); the wait
// for the death popup and the Enter on it; the shots.
inline std::vector<std::string> levelLines()
{
    std::vector<std::string> lines(size_t(kSteps), "-");
    const auto add = [&lines](int step, const std::string& word) {
        std::string& line = lines[size_t(step)];
        line = line == "-" ? word : line + " " + word;
    };
    for (const Click& c : kEnemyClicks)
        for (int s = c.step - kLeadSteps; s <= c.step + 1; ++s)
            add(s, "move " + std::to_string(c.x) + " " + std::to_string(c.y) +
                       (s == c.step ? " press" : s == c.step + 1 ? " release" : ""));
    add(kRageStep, "e");
    add(kReloadStep, "r");
    add(kReloadSecondStep, "r");
    for (int s = kCoverFirstStep; s < kCoverFirstStep + kCoverHeldSteps; ++s) add(s, "a");
    add(kHitShotStep, std::string("shot ") + kHitShot);
    add(kCoverShotStep, std::string("shot ") + kCoverShot);
    // The wait takes the rest of its line: the shot goes before it.
    add(kDeathWaitStep, std::string("shot ") + kPopupShot + " wait shown death_popup/T_BUTTON checkpoint");
    add(kDeathWaitStep + 1, "enter");
    add(kRestoredShotStep, std::string("shot ") + kRestoredShot);
    return lines;
}

inline std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// playthrough_level.input: the level part, kSteps lines.
inline std::string recordedInput() { return joined(levelLines()); }

// playthrough_menu.input: the level part framed by the front end. The splash's "Press Enter" and
// Enter; the main screen and Enter on "Play" (focused); the loading screen's "Press Enter" and
// Enter; the level module, and the level part up to its last input (its lines after it would only
// wait); the summary and Enter on "Continue" (focused); the main screen, Down to "Quit" and Enter,
// which ends the program.
inline std::string menuRecordedInput()
{
    std::vector<std::string> level = levelLines();
    while (!level.empty() && level.back() == "-") level.pop_back();
    std::vector<std::string> lines = {"# The whole game from the splash to Quit (playthrough_input.h)."};
    const auto idle = [&lines](int steps) { lines.insert(lines.end(), size_t(steps), "-"); };
    const auto add = [&lines](std::initializer_list<std::string> more) { lines.insert(lines.end(), more); };
    add({"wait shown splash/T_TEXT press enter", "enter"});
    add({"wait shown main"});
    idle(20);  // the plates pop in
    add({"enter  # Play", "wait shown loading_screen/T_TEXT press enter", "enter  # StartGame"});
    add({"wait module TharrowLevelModule"});
    lines.insert(lines.end(), level.begin(), level.end());
    add({"wait shown summary"});
    idle(20);
    add({std::string("shot ") + kSummaryShot, "-", "enter  # Continue", "wait shown main"});
    idle(20);
    add({"down", "-", "enter  # Quit"});
    idle(30);
    return joined(lines);
}

}  // namespace ozra_writers::playthrough
