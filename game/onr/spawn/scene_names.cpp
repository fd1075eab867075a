#include "game/onr/spawn/scene_names.h"

#include <cmath>
#include <cstdio>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/core/files/string_utils.h"
#include "game/onr/onr_object.h"
#include "game/onr/onr_system.h"
#include "game/onr/spawn/spawn_point.h"

bool parseSpawnPointName(const std::string& nodeName, SpawnPointName& out)
{
    static const std::string kEnemyLong = "enemy(*)_ai(*)_info(*)_name_*", kEnemyShort = "enemy(*)_ai(*)_name_*";
    static const std::string kConstructLong = "construct(*)_ai(*)_info(*)_name_*",
                             kConstructShort = "construct(*)_ai(*)_name_*";
    const std::string lower = Ozra::toLower(nodeName);
    const bool enemy = lower.find("enemy(") != std::string::npos;
    // Most names of a level match neither form: the captures' room is kept between calls.
    thread_local std::vector<std::string> pieces;
    pieces.clear();
    if (Ozra::wildcardMatch(lower, enemy ? kEnemyLong : kConstructLong, pieces) && pieces.size() == 4) {
        out = {!enemy, pieces[0], pieces[1], pieces[2], pieces[3]};
        return true;
    }
    pieces.clear();
    if (Ozra::wildcardMatch(lower, enemy ? kEnemyShort : kConstructShort, pieces) && pieces.size() == 3) {
        out = {!enemy, pieces[0], pieces[1], std::string(), pieces[2]};
        return true;
    }
    return false;
}

void recordSpawnPath(SpawnPoint& sp, const Ozra::RenderScene::ObjectLoader::Node& node, int frameCount)
{
    constexpr float eps = 0.0001f;
    sp.keys.clear();
    sp.startFrame = -1;
    sp.endFrame = -1;
    sp.pathLength = 0;
    bool moving = false;
    Ozra::float3x4 prev;
    node.worldTransformAt(prev, 0);
    const Ozra::float3x4 first = prev;
    for (int w = 1; w < frameCount - 1; ++w) {
        Ozra::float3x4 cur;
        node.worldTransformAt(cur, float(w));
        const Ozra::float3 p = prev.translation(), c = cur.translation();
        const float dx = std::fabs(p.x - c.x), dy = std::fabs(p.y - c.y), dz = std::fabs(p.z - c.z);
        if (!moving) {
            if (!(dx > eps || dy > eps || dz > eps)) {
                prev = cur;
                continue;
            }
            sp.startFrame = float(w - 1);
            sp.keys.push_back({prev, 0.0f});
            moving = true;
        }
        sp.pathLength += std::sqrt(dx * dx + dy * dy + dz * dz);
        sp.keys.push_back({cur, sp.pathLength});
        if (dx < eps && dy < eps && dz < eps) {
            // Standing again: the key just made repeats the last.
            sp.endFrame = float(w - 1);
            sp.keys.pop_back();
            break;
        }
        prev = cur;
    }
    if (sp.endFrame == -1) sp.endFrame = float(frameCount - 1);
    if (sp.keys.empty()) sp.keys.push_back({first, 0.0f});
    sp.pathLength = sp.keys.back().distance;
}

namespace {

// The enemy's type list: each item "type" or "type/variant", the defaults from the last.
void loadEnemyTypes(OnRSystem& runtime, SpawnPoint& sp, const std::string& first, const std::string& nodeName)
{
    std::vector<std::string> items;
    Ozra::splitString(first, ",", items, false);
    for (const std::string& item : items) {
        std::string typeName = item, variant;
        const size_t slash = item.rfind('/');
        if (slash != std::string::npos) {
            typeName = item.substr(0, slash);
            variant = item.substr(slash + 1);
        }
        if (!isSafeAssetName(typeName, false) || !isSafeAssetName(variant, true)) {
            std::printf("Spawn point %s: node \"%s\" names the type \"%s\", which leaves the assets folder\n",
                        sp.name.c_str(), nodeName.c_str(), item.c_str());
            continue;
        }
        sp.defaultVariant = variant;
        sp.defaultType = typeName;
        OnRObject* type = runtime.loadType(typeName, {variant}, true, nullptr);
        if (type) sp.types.push_back({type, variant});
    }
}

}  // namespace

void OnRSystem::createObjectsFromSceneNames(const std::vector<OnRObjectInstance*>& models)
{
    using Node = Ozra::RenderScene::ObjectLoader::Node;
    for (OnRObjectInstance* model : models) {
        ScriptedObj* type = model->scriptedType;
        // The model's mesh nodes by name (the first of a name), made when a name first matches.
        std::unordered_map<std::string_view, const Node*> meshNodes;
        bool indexed = false;
        const int count = model->getNodeCount();
        for (int i = 0; i < count; ++i) {
            const std::string nodeName = model->getNode(i).getName();
            SpawnPointName parsed;
            if (!parseSpawnPointName(nodeName, parsed)) continue;
            SpawnPoint& sp = addSpawnPoint();
            sp.info = parsed.info;
            sp.name = parsed.name;
            sp.isConstruct = parsed.construct;
            sp.defaultAi = parsed.ai;
            if (parsed.construct) {
                sp.constructName = parsed.first;
                if (isSafeAssetName(parsed.first, false))
                    loadConstructTypes(parsed.first, parsed.ai);
                else
                    std::printf("Spawn point %s: node \"%s\" names the construct \"%s\", which leaves the assets folder\n",
                                sp.name.c_str(), nodeName.c_str(), parsed.first.c_str());
            } else {
                loadEnemyTypes(*this, sp, parsed.first, nodeName);
            }
            if (!indexed) {
                for (const Node* n : type->nodes)
                    if (n && n->kind() == Node::kObject) meshNodes.emplace(n->name, n);
                indexed = true;
            }
            const auto found = meshNodes.find(nodeName);
            const Node* track = found == meshNodes.end() ? nullptr : found->second;
            const Node* layerNode = track ? track : model->getNode(i).node ? model->getNode(i).node->node : nullptr;
            if (layerNode && layerNode->layer >= 0 && size_t(layerNode->layer) < type->layers.size())
                sp.sceneLayer = type->layers[size_t(layerNode->layer)];
            sp.trackNode = track;
            if (track) {
                recordSpawnPath(sp, *track, type->frameCount);
            } else {
                // No mesh node to follow: the spawn point stands where the named node stands.
                std::printf("Spawn point %s: the model has no mesh node \"%s\" to take its path from\n",
                            sp.name.c_str(), nodeName.c_str());
                sp.keys.clear();
                Ozra::float3x4 at = Ozra::float3x4::identity();
                if (layerNode) layerNode->worldTransformAt(at, 0);
                sp.keys.push_back({at, 0.0f});
                sp.pathLength = 0;
                sp.startFrame = -1;
                sp.endFrame = float(type->frameCount - 1);
            }
            sp.frameRate = type->frameRate;
            sp.frameSpan = sp.endFrame - sp.startFrame;
            sp.restore(nullptr);
        }
    }
}
