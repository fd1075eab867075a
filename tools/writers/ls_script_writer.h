// LS timeline scripts for the demo level, the tests and the fuzz seeds: the demo level's
// script, a damaged copy of it, a script with every kind of error line, and their encodings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/writers/scnprop_writer.h"

namespace ozra_writers {

// The stage's two spawn points, named STAGE(YARD) on the paths' layer of the same name, each with
// the cover letters of the attacks its enemy makes ("l": the left cover point; "cr": the down and
// right ones). The timeline's SPAWN names a spawn point by its name and so reaches the first of the
// two, which stands where that line's AI parameters place it (ls_spawn_places.h); the second stands
// at (kSecondX, kSecondY) (metres, on the ground), beside it in the yard in front of the crates.
struct DemoStageSpawns {
    static constexpr const char* kLayer = "STAGE(YARD)";
    static constexpr const char* kName = "STAGE(YARD)";
    static constexpr const char* kFirstInfo = "l";
    static constexpr const char* kSecondInfo = "cr";
    static constexpr float kSecondX = -1.0f, kSecondY = -2.5f;
};

// level01.ls, the demo level's timeline, as read from the source tree's data/levels/level01
// (written by hand); the tests that need its times read them from its lines.
std::string levelScript();
// The demo script: PRINT(start) at 0, SET_PATH(left) at 1 s, a fork at 2 s whose "left" branch
// prints went_left, sets the path to right and goes back to 1.50 s, whose "right" branch prints
// went_right, then PRINT(done) at 3 s. Played: start, went_left, went_right, done.
std::string demoLevelScript();
// The demo script with the spawn points' lines: SPAWN(sp1,12) at
// 1 s, the red walker on sp2 with its AI parameters at 3 s, the construct k1 at 3.5 s and
// SEND_MESSAGE(sp1,Wave,0.5) at 4 s.
std::string demoLevelScriptWithSpawns();
// The demo script with damage between its lines: every one is reported and the rest plays as
// the demo script does.
std::string damagedLevelScript();
// One line of each error the parser reports, in this order: a time going back, an unknown
// command, a line that is no command, a bad fork label, then a fork left open at the end.
std::string lsScriptWithEveryError();
// count forks nested in their "x" branches, with PRINT(deep) innermost.
std::string nestedForksScript(int count);

struct LsScriptFile {
    std::string name;
    std::vector<uint8_t> bytes;
};
// The scripts above as files: "demo.ls" in UTF-8 and with marks as UTF-8, UTF-16 LE and BE;
// "damaged.ls", "errors.ls", "nested.ls" (100 forks) and "level01.ls" in UTF-8.
std::vector<LsScriptFile> lsScriptFiles();

}  // namespace ozra_writers
