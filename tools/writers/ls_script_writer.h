// LS timeline scripts for the demo level, the tests and the fuzz seeds: the demo level's
// script, a damaged copy of it, a script with every kind of error line, and their encodings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/writers/scnprop_writer.h"

namespace ozra_writers {

// The spawn points of the demo's enemies (enemy_content_writer.h) in paths.3dn and where they
// stand (metres, on the ground), in front of the crates: e1 the first enemy's, which does not
// attack; e2 an attacker's beside it until the checkpoint, which leaves the players below half
// their health; e3 the second wave's attacker after the checkpoint, in the overview camera's view.
struct DemoEnemySpawns {
    struct Spot {
        const char* name;
        float x, y;
    };
    static constexpr const char* kE1 = "e1";
    static constexpr float kE1X = -1.5f, kE1Y = -1.0f;
    static constexpr Spot kAll[] = {{"e1", kE1X, kE1Y}, {"e2", 2.5f, -5.0f}, {"e3", -2.5f, -5.0f}};
    // The second wave comes a tenth of a second after the checkpoint and stays.
    static constexpr const char* kSecondWaveTime = "00.08.10";
};

// The combat lines of level01.ls: the cover made of the world's three cover points half a second
// before the checkpoint, cleared after the second wave, and the level's end, late enough that the
// first time through the attackers have killed the players and, back at the checkpoint, before
// the second wave's attacker strikes a second time. The times in seconds of the level's clock.
struct DemoCombatTimes {
    static constexpr const char* kCover = "00.07.50";
    static constexpr const char* kClearCover = "00.09.50";
    static constexpr const char* kEndLevel = "00.11.50";
    static constexpr float kCoverSeconds = 7.5f, kClearCoverSeconds = 9.5f, kEndLevelSeconds = 11.5f;
    static constexpr float kCheckpointSeconds = 8.0f;
};

// The quick-time lines of level01.ls. The gesture game runs in the level's slow motion from 5 s;
// its fork comes at 8 s, before the checkpoint, once its 3 s (of the level's clock) are over: its
// "qte_miss" and "qte_left" branches print their name and the level goes on as before, its
// "qte_right" branch (D in the gesture) prints its name and leaves the fight for the quick-time
// route, which follows the level's END_LEVEL on the timeline: the Asura game, its fork once its
// 2 s are over, the gesture blocker, the path chooser and its fork (whose "right_route" leaves for
// the demolition stretch of DemoExtrasTimes), the wait for accept with the
// HUD's two hints, then the scripted crate's input (QteReady, the crate's class script) and the
// route's own END_LEVEL, late enough for the crate's jump and tapping game. The times in seconds of
// the level's clock.
struct DemoQteTimes {
    static constexpr const char* kGesture = "00.05.00";
    static constexpr const char* kGestureFork = "00.08.00";
    static constexpr const char* kRoute = "00.12.00";
    static constexpr const char* kAsuraFork = "00.14.20";
    static constexpr const char* kBlock = "00.14.30";
    static constexpr const char* kPathChooser = "00.14.40";
    static constexpr const char* kPathFork = "00.14.50";
    static constexpr const char* kWait = "00.14.60";
    static constexpr const char* kCrate = "00.14.70";
    static constexpr const char* kRouteEnd = "00.20.00";
};

// The stage fight of level01.ls, on the quick-time route's Asura fork: the Asura game left to run
// out takes "ASURA_FAIL_PATH", which jumps past the route's END_LEVEL to the stage. There the
// players' health is raised to full (the fight before the gesture has left them a tenth), the
// enemy of the stage's spawn points (both named STAGE(YARD), on the layer of that name) is
// spawned, the STAGE line holds the timeline for its 20 s fight with its cover of the world's
// points cover_l, cover_d and cover_r and its end delay of 1.5 s, then PRINT(stage_over) and the
// level's END_LEVEL. The times in seconds of the level's clock.
struct DemoStageTimes {
    static constexpr const char* kStage = "00.21.00";
    static constexpr const char* kStageEnd = "00.21.50";
    static constexpr const char* kStageLine =
        "STAGE(yard, 20, cover_l, cover_d, cover_r, true, NULL, NULL, NULL, NULL, NULL, 00.00.00, 00.00.00, 1.5)";
    static constexpr const char* kAfterStage = "stage_over";
    static constexpr int kStageHealth = 100;
};

// The music, movie, subtitle and overlay lines of level01.ls. The level's theme on channel 0 from
// its start; the ambience on channel 1 (in the sound-effects group) from 1 s, faded to 0.3 over 4 s,
// both playing at the CHECKPOINT of 8 s. The media route comes from the quick-time route's Asura
// fork: W early in the bar ("a1") jumps past the stage to the intro movie (VIDEO holds the timeline
// while it plays; its subtitle set "intro" runs on its clock), then the radio call's subtitles and
// the blood overlay, faded in to 0.6 over 1 s and out over 2 s, and the route's END_LEVEL. The
// times in seconds of the level's clock.
struct DemoMediaTimes {
    static constexpr const char* kTheme = "00.00.00";
    static constexpr const char* kAmbience = "00.01.00";
    static constexpr const char* kThemeLine = "MUSIC(theme.ogg)";
    static constexpr const char* kAmbienceLines[] = {"MUSIC(ambience.ogg,1,false)", "FADE_VOLUME(0.3,1,4)"};
    static constexpr float kAmbienceVolume = 0.3f;
    static constexpr const char* kAsuraPath = "a1";
    static constexpr const char* kMovie = "00.23.00";
    static constexpr const char* kMovieLine = "VIDEO(intro.ogv)";
    static constexpr const char* kAfterMovie = "00.23.10";
    static constexpr const char* kAfterMovieLines[] = {"SET_SUBTITLES(radio)", "OVERLAY_IMAGE(blood)",
                                                       "OVERLAY_ALPHA(0.6,1)"};
    static constexpr const char* kFadeOut = "00.25.00";
    static constexpr const char* kFadeOutLine = "OVERLAY_ALPHA(0,2)";
    static constexpr const char* kMediaEnd = "00.28.00";
};

// The tank-and-bow stretch of level01.ls, after every other route on the timeline. The quick-time
// route's left route leads there once its wait and its crate are done: a fork at kFork whose
// "left_route" branch jumps to kTank (the right route, and every other, goes on to the route's
// END_LEVEL). There the players get the tank for kTankSeconds (its turret follows the cursor and
// its shells arc onto the crates), then the bow for kBowSeconds (a plain and an explosive arrow),
// each handed over in kSwitchSeconds, and the stretch's own END_LEVEL. The times in seconds of the
// level's clock.
struct DemoTankTimes {
    static constexpr const char* kFork = "00.19.90";
    static constexpr const char* kPath = "left_route";
    static constexpr const char* kTank = "00.33.00";
    static constexpr const char* kBow = "00.41.00";
    static constexpr const char* kTankEnd = "00.49.00";
    static constexpr float kTankSeconds = 8.0f, kBowSeconds = 8.0f, kSwitchSeconds = 0.5f;
    static constexpr const char* kTankLine = "CHANGE_WEAPON(tank,0.5)";
    static constexpr const char* kBowLine = "CHANGE_WEAPON(bow,0.5)";
};

// The extras of level01.ls: the cover's tutorial offered half a second before the cover, and the
// demolition stretch after the media route, which the quick-time route's path chooser leads to on
// its right route (nothing else reaches it), in the view where Camera01's ride ends: the crates'
// objective (100 damage in 20 s, objective 1, the timeline halted under it), a line once it is
// over and the stretch's own END_LEVEL. The times in seconds of the level's clock.
struct DemoExtrasTimes {
    static constexpr const char* kTutorial = "00.07.00";
    static constexpr const char* kTutorialLine = "SHOW_TUTORIAL(cover)";
    static constexpr const char* kDemolition = "00.30.00";
    static constexpr const char* kDemolitionLine = "DEMOLITION(100,20,1,true)";
    static constexpr const char* kAfterDemolition = "00.30.50";
    static constexpr const char* kDemolitionOver = "demolition_over";
    static constexpr const char* kDemolitionEnd = "00.31.00";
};

// The stage's two spawn points, named STAGE(YARD) on the paths' layer of the same name, each with
// the cover letters of the attacks its enemy makes ("l": the left cover point; "cr": the down and
// right ones), and where they stand (metres, on the ground), in the yard in front of the crates.
// The timeline's SPAWN names a spawn point by its name and so reaches the first of the two.
struct DemoStageSpawns {
    static constexpr const char* kLayer = "STAGE(YARD)";
    static constexpr const char* kName = "STAGE(YARD)";
    struct Spot {
        const char* info;
        float x, y;
    };
    static constexpr Spot kAll[] = {{"l", 1.0f, -2.5f}, {"cr", -1.0f, -2.5f}};
};

// level01.ls, as read from the source tree's data/levels/level01 (written by hand): the demo
// script with the spawn points' lines (below), the players' weapons put down
// at once at 0 s and drawn over half a second at 1 s, once the rail moves, the view's rig
// Camera01 from 0 s, the map message "Night", the camera's micro-move set "breath" and the hint
// "hint_shoot" for 3 s at 0.5 s, the enemy at the spawn point e1 and an attacking one at e2 from
// 1 s for 7 s (their chests' places as their AI parameters), "Glow" to the map's scripted crate half a second after
// 2.5 s, a fade to the dusk look over 2 s from 4 s, the omni far plane at 40 m, a compressor and
// the "hall" reverb from 5 s, the sign board's layer "signs" off from 5 s to 6 s, "Hello" to the
// reaction object at 6 s, the map's layer Roof (the lamp and its light) off from 6.5 s to 7 s,
// slow motion at half from 5 s to 6.5 s with PRINT(after_slow) at 7 s, the overview Camera02 and
// a CHECKPOINT at 8 s, where the rig's first ride ends, slow motion by the difficulty (0.8, 0.6,
// 0.4 or 0.3) from 9 s to 9.5 s, the second wave at 8.1 s (an attacking enemy at e3, staying), and
// at 9 s a splash at the world's node "blast" (radius 3,
// impulse 40, damage 50) that throws the crates apart; COVER, CLEAR_COVER and END_LEVEL at the
// times of DemoCombatTimes; the quick-time lines of DemoQteTimes; the stage of DemoStageTimes; the
// music and the media route of DemoMediaTimes; the tutorial and the demolition stretch of
// DemoExtrasTimes; and the tank-and-bow stretch of DemoTankTimes.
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
