// The exit report's lines on the level's music, movies, subtitles and overlays.
#pragma once

#include <string>
#include <vector>

class TharrowSystem;

namespace Tharrow {

// "tharrow: music: started <n>, stopped <n>, faded <n>" over all channels, then one line for each
// channel that started a voice: "tharrow: music channel <c>: started <n> (<names in start order>),
// stopped <n>, faded <n>, fades finished <n>, now <name> at <volume>" ("now silent" when no voice
// plays on it); "tharrow: music: none" without a music player.
// "tharrow: movies: started <n>, frames shown <n>", then one line for each VIDEO run: "tharrow:
// movie <name>: frames shown <n>, ended <how>" ("playing" while it runs).
// "tharrow: subtitle sets started: <keys in order>" and "tharrow: overlays shown: <names in order>,
// fades <n>", "none" for an empty list.
std::vector<std::string> mediaReportLines(const TharrowSystem* system);

}  // namespace Tharrow
