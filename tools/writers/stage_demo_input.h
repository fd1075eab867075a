// The recorded input that plays the demo level's stage fight on the level-only path (levelgen
// writes it as data/levels/level01/stage.input). Lines are main-loop steps of 1/30 s; the way to
// the stage is waited for on the screens that show it. The story, on the keyboard and mouse:
// - the gesture game's arrows: D, the quick-time route;
// - the Asura bar: no key, so that its game runs out and its fork jumps to the stage;
// - the stage (lines counted from the Asura bar): four clicks fell the enemy out of cover; A held
//   for the left cover, where the come-back enemy's attacks reach the player and four clicks from
//   the cover fell it again; D held for the right cover, which takes the next one's attacks; let
//   go once the stage's 20 s are over, and four clicks fell the last enemy, after which the cover
//   comes down;
// - then steps enough for the level's END_LEVEL and the summary.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tools/writers/qte_demo_input.h"

namespace ozra_writers::stage_fight {

// What the lines wait for: the gesture's right arrow and the Asura bar.
inline constexpr const char* kGestureArrow = quick_time::kGestureArrow;
inline constexpr const char* kAsuraBar = quick_time::kAsuraBar;
// D after the gesture's arrows show, as the quick-time route presses it.
inline constexpr int kGestureKeyAfter = quick_time::kGestureKeyAfter;

// Lines after the Asura bar shows: the stage starts once the Asura game's 2 s and its fork's
// 0.2 s are over.
inline constexpr int kStageStart = 68;

struct Click {
    int line;  // the press, counted from the Asura bar; the release is the next line
    int x, y;  // layout pixels of 1280 x 720, from kLeadLines before the press until the release
};
inline constexpr int kLeadLines = 4;
// A key held over lines [first, last).
struct Hold {
    const char* key;
    int first, last;
};

// Where the enemy of the stage's first spawn point shows its chest: out of cover, the rail's view
// standing where the stage stopped it; in the left cover, the cover point's view, which looks at it.
inline constexpr int kOpenX = 748, kOpenY = 455;
inline constexpr int kCoverX = 640, kCoverY = 400;

// Out of cover: the first enemy.
inline constexpr Click kFirstEnemy[] = {{kStageStart + 20, kOpenX, kOpenY},
                                        {kStageStart + 35, kOpenX, kOpenY},
                                        {kStageStart + 50, kOpenX, kOpenY},
                                        {kStageStart + 65, kOpenX, kOpenY}};
// The left cover, taken while its enemy has come back; four clicks from the cover fell it.
inline constexpr Hold kLeftCover = {"a", kStageStart + 190, kStageStart + 390};
inline constexpr Click kFromCover[] = {{kStageStart + 300, kCoverX, kCoverY},
                                       {kStageStart + 315, kCoverX, kCoverY},
                                       {kStageStart + 330, kCoverX, kCoverY},
                                       {kStageStart + 345, kCoverX, kCoverY}};
// The right cover, taken before the come-back enemy's first attack, until the stage's time is
// over; then the last enemy.
inline constexpr Hold kRightCover = {"d", kStageStart + 400, kStageStart + 700};
inline constexpr Click kLastEnemy[] = {{kStageStart + 760, kOpenX, kOpenY},
                                       {kStageStart + 775, kOpenX, kOpenY},
                                       {kStageStart + 790, kOpenX, kOpenY},
                                       {kStageStart + 805, kOpenX, kOpenY}};
// Lines after the Asura bar in all: past the stage's end delay, the level's END_LEVEL and the
// summary.
inline constexpr int kLines = kStageStart + 1000;

// The file's text, each picture written at its line after the Asura bar (path, line).
inline std::string recordedInput(const std::vector<std::pair<std::string, int>>& pictures = {})
{
    std::vector<std::string> lines;
    for (int i = 1; i < kGestureKeyAfter; ++i) lines.push_back("-");
    lines.insert(lines.begin(), std::string("wait shown ") + kGestureArrow);
    lines.push_back("d");
    std::vector<std::string> stage(size_t(kLines), "-");
    const auto add = [&stage](int line, const std::string& word) {
        std::string& at = stage[size_t(line)];
        at = at == "-" ? word : at + " " + word;
    };
    for (const Hold& hold : {kLeftCover, kRightCover})
        for (int line = hold.first; line < hold.last; ++line) add(line, hold.key);
    for (const auto& clicks : {kFirstEnemy, kFromCover, kLastEnemy})
        for (int c = 0; c < 4; ++c) {
            const Click& click = clicks[c];
            for (int line = click.line - kLeadLines; line <= click.line + 1; ++line)
                add(line, "move " + std::to_string(click.x) + " " + std::to_string(click.y) +
                              (line == click.line ? " press" : line == click.line + 1 ? " release" : ""));
        }
    for (const auto& [path, line] : pictures) add(line, "shot " + path);
    stage[0] = std::string("wait shown ") + kAsuraBar + (stage[0] == "-" ? "" : " " + stage[0]);
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    for (const std::string& line : stage) text += line + "\n";
    return text;
}

}  // namespace ozra_writers::stage_fight
