// The recorded input that plays the demo level's tank-and-bow stretch on the level-only path
// (levelgen writes it as data/levels/level01/tank_bow.input). Lines are main-loop steps of 1/30 s.
// The story, on the keyboard and mouse:
// - the quick-time route as its own recorded input plays it (qte_demo_input.h), the path chooser's
//   left route, its wait and its crate, after which the left route's fork leads to the stretch;
// - the tank's cursor shows on the HUD (waited for): the pointer goes to the left of the picture,
//   where the turret's cursor follows it with a lag, then onto the scripted crate; three clicks
//   there, each after the turret's shot and cooldown are over, fire three shells at the crates;
// - the bow, handed over once the tank's time is up: the fire button held for two seconds (the
//   string drawn and held past the spread's second) and let go shoots a plain arrow; the pointer
//   goes aside and back onto the crate; F turns to the explosive arrows and a second such draw
//   shoots one;
// - then steps enough for the stretch's END_LEVEL and the summary.
#pragma once

#include <string>
#include <vector>

#include "tools/writers/ls_script_writer.h"
#include "tools/writers/qte_demo_input.h"

namespace ozra_writers::tank_bow {

// What the stretch's lines wait for: the tank's turret cursor on the first player's HUD.
inline constexpr const char* kTankCursor = "hud/T_PLAYER_HUD 1/tank_cursor";

// Layout pixels of 1280 x 720: the pointer's first place, left of the middle, and the scripted
// crate where the view that ends Camera01's ride shows it.
inline constexpr int kAsideX = 400, kAsideY = 300;
inline constexpr int kCrateX = 1025, kCrateY = 410;

// Lines after the cursor shows: the pointer aside until kOnCrate, then on the crate; the clicks (a
// press and, on the next line, the release) kClickEvery lines apart, more than a shot and its
// cooldown (1.5 s); the picture a few lines before the first click, the turret's cursor settled on
// the crate (it crosses the picture's height in 2 s).
inline constexpr int kOnCrate = 30, kFirstClick = 110, kClickEvery = 50, kClicks = 3;
inline constexpr int kPicture = kFirstClick - 5;
// The bow's draws, counted from the cursor's showing too: the bow is in hand half a second after
// the tank's time is up; each draw held kHold lines; F between them.
inline constexpr int kTankLines = int(DemoTankTimes::kTankSeconds * 30);
inline constexpr int kFirstDraw = kTankLines + 45, kHold = 60;
inline constexpr int kChange = kFirstDraw + kHold + 30, kSecondDraw = kChange + 15;
// The bow's aim mark: a picture with the pointer on the crate before the first draw, and one after
// that draw with the pointer aside (from kBowAside until F).
inline constexpr int kBowOnCrate = kFirstDraw - 5, kBowAside = kFirstDraw + kHold + 5, kBowAsidePicture = kChange - 5;
// Lines after the cursor shows in all: past the stretch's END_LEVEL and the summary.
inline constexpr int kLines = int((DemoTankTimes::kTankSeconds + DemoTankTimes::kBowSeconds) * 30) + 90;

// The file's text, the picture during the tank's aim written to picture and the bow's two to
// bowOnCrate and bowAside (paths; empty: none).
inline std::string recordedInput(const std::string& picture = "", const std::string& bowOnCrate = "",
                                 const std::string& bowAside = "")
{
    // The quick-time route's own lines up to its last tap.
    std::string text = quick_time::recordedInput("", 0);
    std::vector<std::string> lines(size_t(kLines), "-");
    const std::string aside = "move " + std::to_string(kAsideX) + " " + std::to_string(kAsideY);
    const std::string crate = "move " + std::to_string(kCrateX) + " " + std::to_string(kCrateY);
    for (int line = 1; line < kFirstDraw + 2 * kHold + 60 && line < kLines; ++line)
        lines[size_t(line)] = line < kOnCrate || (line >= kBowAside && line < kChange) ? aside : crate;
    lines[0] = std::string("wait shown ") + kTankCursor;
    for (int click = 0; click < kClicks; ++click) {
        const size_t at = size_t(kFirstClick + click * kClickEvery);
        lines[at] = crate + " press";
        lines[at + 1] = crate + " release";
    }
    if (!picture.empty()) lines[size_t(kPicture)] = "shot " + picture;
    if (!bowOnCrate.empty()) lines[size_t(kBowOnCrate)] = crate + " shot " + bowOnCrate;
    if (!bowAside.empty()) lines[size_t(kBowAsidePicture)] = aside + " shot " + bowAside;
    lines[size_t(kFirstDraw)] = crate + " press";
    lines[size_t(kFirstDraw + kHold)] = crate + " release";
    lines[size_t(kChange)] = crate + " f";
    lines[size_t(kSecondDraw)] = crate + " press";
    lines[size_t(kSecondDraw + kHold)] = crate + " release";
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

}  // namespace ozra_writers::tank_bow
