// The demo level's spawn points and the walker they spawn: the level model "paths.3dn" whose
// mesh nodes name the spawn points and carry their paths, and the walker type under
// data/assets/walker (model, events file and AI scripts, with the variant "red").
#pragma once

#include <filesystem>
#include <vector>

#include "tools/writers/ls_script_writer.h"
#include "tools/writers/ls_spawn_places.h"

// Where the demo level's spawn points walk, in metres and model frames (30 per second).
struct DemoPathsLayout {
    static constexpr int kFrames = 301;
    // sp1 walks 8 m along -x, in front of the world's crates towards the view's ride, between
    // frames 30 and 270: at 7.5 s of the script it is about 4.5 m from the view, near enough for
    // a bow shot from there to drop into its body.
    static constexpr float kSp1StartX = 3.0f, kSp1EndX = -5.0f, kSp1Y = -3.0f;
    static constexpr int kSp1FirstFrame = 30, kSp1LastFrame = 270;
    // sp2 walks 3 m along x behind the crate, between frames 60 and 150.
    static constexpr float kSp2StartX = -6.0f, kSp2EndX = -3.0f, kSp2Y = 1.5f;
    static constexpr int kSp2FirstFrame = 60, kSp2LastFrame = 150;
    // k1 stands still behind the crate on the left, clear of both paths.
    static constexpr float kK1X = -2.5f, kK1Y = 3.0f;
};

// Writes <data>/levels/level01/paths.3dn and <data>/assets/walker/{walker.3dn, walker.bullet (its
// body "walker" and head zone "walker_zone"), walker.3dnss}; the scripts (the level's paths.ai,
// which says the messages it gets, and the walker's patrol.ai and red/patrol.ai) are written by
// hand under data/. The construct "stack" is made of the assets folder's crates (crate_type.h).
// places are the level script's (lsSpawnPlaces of level01.ls): the enemies
// (enemy_content_writer.h) stand still where its SPAWN lines place them (e1 in front of the left
// crate, clear of sp1's path and of the scripted crate; e2 and e3 the attackers), and the stage's
// two spawn points (DemoStageSpawns) on the model's layer "STAGE(YARD)", the first where its line
// places it. False after a message when a file is not written or the stage's spawn point has no
// place.
bool writeWalkerContent(const std::filesystem::path& data, const std::vector<ozra_writers::LsSpawnPlace>& places);
