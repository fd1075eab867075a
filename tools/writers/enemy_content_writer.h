// The demo's enemy: the object type under "data/assets/enemy". levelgen writes its model, library,
// texture and physics into the game folder; its AI script is written by hand under data/.
//
// - enemy.3dn: a figure of boxes about 2 m tall standing on its origin (legs, torso, head, all in
//   the material "enemy"), with the node "snap_helper" at its chest. Its clips: "stand" (still),
//   "fall" (it tips over backwards, along +y, about its feet in half a second) and "down" (lying).
// - enemy.3dnss: the three clips; enemy.3dnmat and enemy.png: the material's one colour.
// - enemy.bullet: one static box of material "enemy" from its feet to the top of its head,
//   driving the node "torso", so that a shot through the level's physics scene meets it and its
//   script gets the "OnHit".
// - stand.ai: the AI class "Enemy". Init offers the chest to the aim's snap
//   (SetNodeSnapPoint(self, "snap_helper", 0.3)) and shows its HP bar over its head ("ShowHpBar", 100).
//   Every "OnHit" prints one line
//       enemy: hit <n>: damage <damage, one decimal>, shooter <shooter>, accuracy id <id>
//   (n counting the hits from 1; a field the message lacks reads -1), leaves a mark "HIT" over its
//   head ("LeaveMark"(self, "head", "HIT", 0.1, 0.5, 0.4)), counts the shooter's "Accuracy" and
//   lowers the bar by a quarter ("UpdateHpBar"); at the fourth hit it withdraws the snap point,
//   plays "fall", prints
//       enemy: falls
//   counts "KilledEnemies", gives the shooter 100 points with a multiplier rise of 0.5
//   ("AddPoints", at the place its parameters x, y, z give) and the players 30 rage ("AddRage"(0,
//   30)), and lies "down" from then on. Later
//   hits are printed and counted and change nothing else. With the parameter attack = true it
//   strikes every 2 s until it falls: "enemy: attack <n>", "SubbHp"(0, 30) and
//   "AddToDirIndicator"(self). When it falls it calls "EnemyDead"(self). On a spawn point with
//   cover letters (a stage's, "GetCoverInfoSpawnPoint") it fights the stage: every 3 s until it
//   falls "AttackPlayer"(self, 0, 10), said as
//       enemy: stage attack <n> (<letters>): hit|stopped
//   a "RETREAT" message holds its next attack back ("enemy: retreats", then "enemy: stage attack
//   held back"), and when it falls it sends the stage's other enemies "StageMessage"(self,
//   {type = "RETREAT"}) and, half a second later (once it lies), leaves its spawn point
//   ("DeleteObject"(self), on the message "Leave"), so that the stage can bring it back. The
//   score, HUD and stage functions are called only where they exist.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tools/writers/model3dn_writer.h"

namespace ozra_writers {

// What the enemy's files name, for the level's files that refer to them and for the tests.
struct EnemyLayout {
    static constexpr const char* kFolder = "data/assets/enemy";
    static constexpr const char* kType = "enemy";  // the folder's name: the type spawn points name
    static constexpr const char* kAi = "stand";    // the AI script's file name without ".ai"
    static constexpr const char* kSnapNode = "snap_helper";
    // Heights above its feet: the chest (the snap node) and the top of the head.
    static constexpr float kChestHeight = 1.35f, kHeight = 1.96f;
    static constexpr float kHalfWidth = 0.25f;  // half its width across x
    // The clips, in frames of 30 a second.
    static constexpr int kStandFirst = 0, kStandLast = 29, kFallFirst = 30, kFallLast = 45, kDownFirst = 46,
                         kDownLast = 50, kFrames = 51;
    // Its colour (0xRRGGBB): a purple nothing else in the level shows.
    static constexpr uint32_t kRgb = 0xB010E0;
};

// The model (see above).
ozra_test::Writer3DN enemyModel3DN();

// The generated files by their path from the game folder (each starts with "data/").
std::vector<std::pair<std::string, std::vector<uint8_t>>> enemyContentFiles();

}  // namespace ozra_writers
