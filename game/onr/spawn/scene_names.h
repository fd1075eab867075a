// Spawn points from the names of level model nodes: "enemy(<types>)_ai(<ai>)[_info(<info>)]_name_<name>"
// and "construct(<construct>)_ai(<ai>)[_info(<info>)]_name_<name>", matched in lower case; the
// node's own animation becomes the spawn point's path.
#pragma once

#include <string>

#include "engine/renderscene/object_loader.h"

class SpawnPoint;

// The pieces of a node name that names a spawn point, all lower case.
struct SpawnPointName {
    bool construct = false;
    std::string first;  // the type list, or the construct's name
    std::string ai;
    std::string info;
    std::string name;
};

// False for a name that fits neither form.
bool parseSpawnPointName(const std::string& nodeName, SpawnPointName& out);

// Records the node's path over a model of frameCount frames into the spawn point: its keys,
// path length and start and end frames.
void recordSpawnPath(SpawnPoint& spawnPoint, const Ozra::RenderScene::ObjectLoader::Node& node, int frameCount);
