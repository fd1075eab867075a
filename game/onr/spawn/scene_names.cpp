#include "game/onr/spawn/scene_names.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/core/files/string_utils.h"
#include "engine/core/scripting/print_tags.h"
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

// Says one fault of a spawn point's node name under "load_errors", naming the model's file.
void sayNameFault(const std::string& file, const std::string& nodeName, const std::string& fault)
{
    if (!Ozra::isPrintfTagEnabled("load_errors")) return;
    std::fprintf(stderr, "%s: spawn point node \"%s\" %s\n", file.c_str(), nodeName.c_str(), fault.c_str());
    std::fflush(stderr);
}

// The faults of a name that fits a form but not as its author meant: brackets inside a piece
// that do not pair, or an empty type, AI or name. A name that begins like a spawn
// point's but fits neither form is said too; it makes no spawn point.
void sayNameFaults(const std::string& file, const std::string& nodeName, const SpawnPointName* parsed)
{
    if (!parsed) {
        const std::string lower = Ozra::toLower(nodeName);
        if (lower.rfind("enemy(", 0) == 0 || lower.rfind("construct(", 0) == 0)
            sayNameFault(file, nodeName, "fits neither spawn point form (unbalanced brackets?); no spawn point");
        return;
    }
    // A piece may hold brackets that pair (a stage's points are named "stage(<name>)").
    const auto balanced = [](const std::string& piece) {
        int depth = 0;
        for (const char c : piece) {
            depth += c == '(' ? 1 : c == ')' ? -1 : 0;
            if (depth < 0) return false;
        }
        return depth == 0;
    };
    const std::string pieces[] = {parsed->first, parsed->ai, parsed->info, parsed->name};
    if (!std::all_of(std::begin(pieces), std::end(pieces), balanced)) sayNameFault(file, nodeName, "has unbalanced brackets");
    const char* empty = parsed->first.empty() ? (parsed->construct ? "an empty construct" : "an empty type list")
                        : parsed->ai.empty()  ? "an empty AI name"
                        : parsed->name.empty() ? "an empty name"
                                               : nullptr;
    if (empty) sayNameFault(file, nodeName, std::string("has ") + empty);
}

// The enemy's type list: each item "type" or "type/variant", the defaults from the last.
void loadEnemyTypes(OnRSystem& runtime, SpawnPoint& sp, const std::string& first, const std::string& nodeName,
                    const std::string& file)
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
            sayNameFault(file, nodeName, "names the type \"" + item + "\", which leaves the assets folder; refused");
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
        const auto* level = dynamic_cast<const OnRObject*>(type);
        const std::string file = level && !level->fileName.empty() ? level->fileName : std::string("the level model");
        // The model's mesh nodes by name (the first of a name), made when a name first matches.
        std::unordered_map<std::string_view, const Node*> meshNodes;
        bool indexed = false;
        const int count = model->getNodeCount();
        for (int i = 0; i < count; ++i) {
            const std::string nodeName = model->getNode(i).getName();
            SpawnPointName parsed;
            if (!parseSpawnPointName(nodeName, parsed)) {
                sayNameFaults(file, nodeName, nullptr);
                continue;
            }
            sayNameFaults(file, nodeName, &parsed);
            // Names are looked up ignoring case: a second spawn point of a name is never the one found.
            // A stage's points share their name ("stage(<name>)"): the stage takes them all.
            if (!parsed.name.empty() && parsed.name.rfind("stage(", 0) != 0 && findSpawnPoint(parsed.name))
                sayNameFault(file, nodeName,
                             "repeats the spawn point name \"" + parsed.name + "\"; the first of that name is the one used");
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
                    sayNameFault(file, nodeName,
                                 "names the construct \"" + parsed.first + "\", which leaves the assets folder; refused");
            } else {
                loadEnemyTypes(*this, sp, parsed.first, nodeName, file);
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
