// The recorded inputs that play the demo level's media route on the level-only path (levelgen
// writes them as data/levels/level01/movie_end.input and movie_skip.input). Lines are main-loop
// steps of 1/30 s; the way to the route is waited for on the screens that show it. The story, on
// the keyboard:
// - the gesture game's arrows: D, the quick-time route;
// - the Asura bar: W at once, in its first band, whose fork ("a1") jumps to the media route;
// - the intro movie: movie_end.input lets it play to its end, movie_skip.input presses Enter a few
//   times in its first second (the first press skips it);
// - then steps enough for the radio call, the blood overlay's fades, the route's END_LEVEL and the
//   summary.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tools/writers/qte_demo_input.h"

namespace ozra_writers::media_route {

inline constexpr const char* kGestureArrow = quick_time::kGestureArrow;
inline constexpr const char* kAsuraBar = quick_time::kAsuraBar;
inline constexpr int kGestureKeyAfter = quick_time::kGestureKeyAfter;

// Lines after the Asura bar shows: W at 0.2 s of its 2 s, in the first band (below 0.4 s).
inline constexpr int kAsuraKeyAfter = 4;
// Lines after the Asura bar shows: the movie has started (the Asura game's 2 s and its fork's
// 0.2 s are over, and the jump to the route has run its VIDEO line).
inline constexpr int kMovieStart = 70;
// The skip: Enter on every third line from kSkipFirst to kSkipLast lines after the movie starts.
inline constexpr int kSkipFirst = 8, kSkipLast = 26;
// Lines after the Asura bar in all: the movie's 2 s, the radio call's 4.5 s, the overlay's fades
// to the route's END_LEVEL 5 s after the movie, and the summary.
inline constexpr int kLines = kMovieStart + 60 + 150 + 240;

// The file's text: skip set presses Enter in the movie; each picture is written at its line after
// the Asura bar (path, line).
inline std::string recordedInput(bool skip, const std::vector<std::pair<std::string, int>>& pictures = {})
{
    std::vector<std::string> lines;
    lines.push_back(std::string("wait shown ") + kGestureArrow);
    for (int i = 1; i < kGestureKeyAfter; ++i) lines.push_back("-");
    lines.push_back("d");
    std::vector<std::string> route(size_t(kLines), "-");
    const auto add = [&route](int line, const std::string& word) {
        std::string& at = route[size_t(line)];
        at = at == "-" ? word : at + " " + word;
    };
    add(kAsuraKeyAfter, "w");
    if (skip)
        for (int line = kMovieStart + kSkipFirst; line <= kMovieStart + kSkipLast; line += 3) add(line, "enter");
    for (const auto& [path, line] : pictures) add(line, "shot " + path);
    route[0] = std::string("wait shown ") + kAsuraBar + (route[0] == "-" ? "" : " " + route[0]);
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    for (const std::string& line : route) text += line + "\n";
    return text;
}

}  // namespace ozra_writers::media_route
