// Where an LS script's SPAWN lines stand their objects: the "x" and "y" of the AI part's parameters
// ("SPAWN(e1,7,0,false,AI(enemy,stand,{x=-1.5;y=-1;z=1.35}))"). levelgen places the level's spawn
// points there, and the tests read the same lines.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ozra_writers {

// A spawn point named by a SPAWN line and where the line stands its object, in metres on the ground.
struct LsSpawnPlace {
    std::string name;
    float x = 0.0f, y = 0.0f;
};

// The places of the script's SPAWN lines that give both "x" and "y", in the script's order; lines
// without them and comments are left out. A line whose x or y is no number is left out too and
// said in error ("line 13: SPAWN(e1) has x \"far\", which is no number"), the first such line.
std::vector<LsSpawnPlace> lsSpawnPlaces(std::string_view script, std::string* error = nullptr);

// The place of the spawn point name among places; null when none is there.
const LsSpawnPlace* findSpawnPlace(const std::vector<LsSpawnPlace>& places, std::string_view name);

}  // namespace ozra_writers
