// The recorded input that shows the demo's minigun and shotgun on the level-only path (levelgen
// writes it as data/levels/level01/minigun_shotgun.input). Lines are main-loop steps of 1/30 s. The
// way there is the stage fight's (stage_demo_input.h): D in the gesture game, the Asura bar left to
// run out; the stage then holds the level's timeline for its 20 s, and its enemy, out of cover,
// strikes too seldom to fell the players in that time. There, on the keyboard and mouse, with the
// pointer low left of the enemy, on the ground:
// - 3: the minigun; the fire button held: the barrels spin up, volleys of three rays go out with
//   the HUD's ring of marks turning, every round heats the gun, and at full heat it overheats and
//   spins down; held on, it fires again once it has cooled down, then let go;
// - Q: the shotgun; four clicks, four rounds, a spent shell thrown from the port with each;
// - R, and R again in the normal zone of the HUD's timing game: the shotgun opens and takes the
//   shells in one at a time; a click during the insertions breaks the reload off: the shell going
//   in completes, the shotgun closes and fires;
// - then lines enough for the last round's shell to land.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tools/writers/family_weapons_writer.h"
#include "tools/writers/reload_demo_numbers.h"
#include "tools/writers/stage_demo_input.h"

namespace ozra_writers::minigun_shotgun {

// Lines counted from the Asura bar, as the stage fight's input counts them.
inline constexpr int kStageStart = stage_fight::kStageStart;
// Where the pointer stays: the ground low left of the stage's enemy.
inline constexpr int kAimX = 420, kAimY = 560;

// The minigun: 3 once the stage holds the timeline, the fire button pressed once the pistol has
// gone and the minigun is up, and let go a while after the second spin-up.
inline constexpr int kMinigunKey = kStageStart + 10;
inline constexpr int kFirePress = kMinigunKey + 25;
// Spin-up, firing until the heat reaches 1, the cool-down, the second spin-up: the first volley
// about 30 lines after the press; a volley every fourth line (its timer of 0.1 s is looked at
// before each step takes 1/30 s off it), each of 3 rays adding 0.06, the gun losing 0.2 a second:
// 0.25 a second in all, the overheat about 120 lines later; fire again 90 lines after that (60 of
// cool-down, 30 of spin-up).
inline constexpr int kFirstVolley = kFirePress + 30;
inline constexpr int kOverheat = kFirstVolley + 120;
inline constexpr int kSecondVolley = kOverheat + 90;
// Let go most of a second into the second firing, before the heat (0.6 as it starts) is full again.
inline constexpr int kFireRelease = kSecondVolley + 25;
// Lines during the first firing at which pictures show the heat bar filling (from about 0.3 to
// 0.8 of it).
inline constexpr int kHeatPictureFirst = kFirstVolley + 40, kHeatPictureLast = kFirstVolley + 90;

// The shotgun: Q once the minigun is let go, four clicks once it is up.
inline constexpr int kShotgunKey = kFireRelease + 10;
inline constexpr int kRoundClicks[4] = {kShotgunKey + 30, kShotgunKey + 45, kShotgunKey + 60, kShotgunKey + 75};
// The reload: R, and R again at 80 % of the timing game's window (its normal zone: 60 % to 100 %).
inline constexpr int kReloadKey = kRoundClicks[3] + 15;
inline constexpr int kReloadAnswer =
    kReloadKey + int((kDemoZoneFirst + kDemoZoneSecond + kDemoZoneThird / 2.0f) / 100.0f * kDemoActiveWindow * 30.0f);
// The click that breaks the reload off: after the opening, during the second insertion (each
// 0.35 s, four would fill the clip from 2 to 6).
inline constexpr int kBreakOffClick =
    kReloadAnswer + int((ShotgunLayout::kBeforeTime + 1.5f * ShotgunLayout::kNormalInsertTime) * 30.0f);
// Lines after the Asura bar in all: past the closing, the round it fires and its shell's flight.
inline constexpr int kLines = kBreakOffClick + 90;

// The file's text, each picture written at its line after the Asura bar (path, line).
inline std::string recordedInput(const std::vector<std::pair<std::string, int>>& pictures = {})
{
    std::vector<std::string> lines;
    lines.push_back(std::string("wait shown ") + stage_fight::kGestureArrow);
    for (int i = 1; i < stage_fight::kGestureKeyAfter; ++i) lines.push_back("-");
    lines.push_back("d");
    std::vector<std::string> stage(size_t(kLines), "-");
    const auto add = [&stage](int line, const std::string& word) {
        std::string& at = stage[size_t(line)];
        at = at == "-" ? word : at + " " + word;
    };
    const std::string aim = "move " + std::to_string(kAimX) + " " + std::to_string(kAimY);
    for (int line = kMinigunKey - 5; line < kLines; ++line) add(line, aim);
    add(kMinigunKey, "3");
    add(kFirePress, "press");
    add(kFireRelease, "release");
    add(kShotgunKey, "q");
    for (int click : kRoundClicks) {
        add(click, "press");
        add(click + 1, "release");
    }
    add(kReloadKey, "r");
    add(kReloadAnswer, "r");
    add(kBreakOffClick, "press");
    add(kBreakOffClick + 1, "release");
    for (const auto& [path, line] : pictures) add(line, "shot " + path);
    stage[0] = std::string("wait shown ") + stage_fight::kAsuraBar + (stage[0] == "-" ? "" : " " + stage[0]);
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    for (const std::string& line : stage) text += line + "\n";
    return text;
}

}  // namespace ozra_writers::minigun_shotgun
