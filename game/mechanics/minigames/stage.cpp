/*
 * Runs one timed fight of a level: start() sets the cover points, camera, name and duration, and
 * update() advances it step by step until the time is up and the enemies are gone. Enemy scripts
 * reach the current stage through Lua functions: a reported death becomes a respawn record under
 * the enemy's group, and an attack is weighed against cover and side invulnerability before it
 * hits. An enemy counts as alive while its spawn point is not empty and the current group holds no
 * record of it. save() and reset() share one order of values and must change together.
 */
#include "game/mechanics/minigames/stage.h"

#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/core/files/string_utils.h"
#include "engine/core/loop/random_table.h"
#include "engine/core/scripting/lua_utils.h"
#include "engine/core/scripting/script_runner.h"
#include "engine/core/scripting/state_store.h"
#include "engine/renderscene/object_loader.h"
#include "game/mechanics/camera/micro_move_manager.h"
#include "game/mechanics/combat/cover_control.h"
#include "game/mechanics/qte/input_listener.h"
#include "game/onr/onr_object.h"
#include "game/onr/onr_system.h"
#include "game/player/input_interfaces.h"
#include "game/scene/level_runtime_links.h"
#include "game/scene/objects/script_object_functions.h"
#include "game/scene/objects/scripted_obj.h"
#include "game/scene/physics/physical_obj_loader.h"

namespace {

Stage* g_current = nullptr;  // game thread only: the stage of the last level (re)start

constexpr float kDefaultRespawnMin = 3.0f;
constexpr float kDefaultRespawnMax = 5.0f;
constexpr float kDefaultAfterCover = 1.0f;  // seconds
// The text that stands for "none" among the cover nodes, the cover objects and the micro-move.
constexpr const char* kNone = "NULL";
// Less than any step: what a countdown of whole steps keeps of float rounding.
constexpr float kTimeSlack = 1e-4f;
constexpr std::array<char, 4> kLetters = {'L', 'R', 'C', 'A'};  // in the order of the Side values

// ---------------------------------------------------------------------- configuration

struct StageConfig {
    // A flag for each value, so that a configured 0 is not taken for a missing key.
    bool haveMin = false, haveMax = false, haveAfterCover = false;
    double min = 0, max = 0, afterCover = 0;
};

// A finite number of the table's field.
bool readNumber(lua_State* state, const char* key, double& out)
{
    // Works on the table at the top of the stack and pops the field again, so that calls can
    // follow one another.
    lua_getfield(state, -1, key);
    const bool have = lua_type(state, -1) == LUA_TNUMBER && std::isfinite(lua_tonumber(state, -1));
    if (have) out = lua_tonumber(state, -1);
    lua_pop(state, 1);
    return have;
}

int readStageConfig(lua_State* state)
{
    auto* read = static_cast<StageConfig*>(lua_touserdata(state, 1));
    lua_getglobal(state, "MiniGames");
    // Without the table every flag stays false and the caller uses its defaults.
    if (!lua_istable(state, -1)) return 0;
    read->haveMin = readNumber(state, "RespawnTimeMin", read->min);
    read->haveMax = readNumber(state, "RespawnTimeMax", read->max);
    read->haveAfterCover = readNumber(state, "AfterCoverInvulnerability", read->afterCover);
    return 0;
}

// Whole steps of the seconds at the current step length, truncated (a hair below a whole step,
// the float step's rounding, counts as that step); never below 0, so a side timer always runs down.
int stepsOf(double seconds)
{
    // One second at a float step of 1/60 divides to about 59.999997; the slack lifts that over 60,
    // so truncation gives 60 and not 59.
    const double steps = gameFrameTime > 0.0f ? seconds / double(gameFrameTime) + double(kTimeSlack) : 0.0;
    // Written as a negation so that NaN ends here too. The cap on the next line is needed because
    // converting a double beyond the int range is undefined.
    if (!(steps > 0)) return 0;
    return steps >= 2147483647.0 ? 2147483647 : int(steps);
}

// ---------------------------------------------------------------------- store helpers

void putFloat(StateStore& store, uintptr_t key, float value)
{
    // The bits are stored as an integer, so the value comes back exactly, without the rounding of
    // a text form.
    int32_t bits;
    std::memcpy(&bits, &value, 4);
    store.putInt(key, bits);
}

void putPoint(StateStore& store, uintptr_t key, const SpawnPoint* point)
{
    // The address serves only as a key: on loading, Reader::point() asks the store for the live
    // point linked to it.
    store.putInt64(key, int64_t(uintptr_t(point)));
}

// Reads an entry's values in the order they were written.
struct Reader {
    StateStore& store;
    StateStore::Sequence values;

    int32_t integer() { return values.readInt(); }
    float number() { return values.readFloat(); }
    bool flag() { return values.readBool() != 0; }
    std::string text() { return std::string(values.textView()); }
    // The live spawn point saved under a key; null when the store links none.
    SpawnPoint* point() { return reinterpret_cast<SpawnPoint*>(store.getLink(uintptr_t(values.readInt64()))); }
    // A count that cannot be negative, nor more than the values left to read: each counted item
    // holds at least one, so a damaged count cannot run a loop past the entry.
    int count() { return int(std::min<size_t>(size_t(std::max(0, integer())), values.left())); }
};

// ---------------------------------------------------------------------- node lookups

// The first camera node of that name among the level objects, in order.
bool findCameraNode(const OnRSystem* system, const std::string& nodeName, OnRObjectInstance*& object,
                    ExtendedObjNode& node)
{
    // object and node are written only on success, so the caller must look at the result first.
    if (!system) return false;
    for (OnRObjectInstance* candidate : system->objects) {
        if (!candidate) continue;
        const int count = candidate->getNodeCount();
        for (int i = 0; i < count; ++i) {
            ExtendedObjNode n = candidate->getNode(i);
            if (n.node && n.node->node &&
                n.node->node->kind() == Ozra::RenderScene::ObjectLoader::Node::kCamera && n.getName() == nodeName) {
                object = candidate;
                node = n;
                return true;
            }
        }
    }
    return false;
}

float frameRateOf(const OnRObjectInstance* object)
{
    // A rate of 0 for a missing object or loader leaves a camera target standing on its frame.
    const PhysicalObjLoader* loader = object ? object->getLoader() : nullptr;
    return loader ? loader->getFrameRate() : 0.0f;
}

// ---------------------------------------------------------------------- Lua functions

// The object of the table at index with its AI's spawn point and game system (either may be null).
ScriptedObjInstance* objectAt(lua_State* L, int index, SpawnPoint*& point, OnRSystem*& system)
{
    // Cleared first, so that both are null on every early return.
    point = nullptr;
    system = nullptr;
    ScriptedObjInstance* object = scriptObjectAt(L, index);
    if (!object) return nullptr;
    if (auto* ai = dynamic_cast<OnRAiScripInstance*>(object->ai)) {
        point = ai->spawnPoint;
        // The AI's own system comes first; the spawn point's is the fallback.
        system = ai->runtime ? ai->runtime : (point ? point->runtime : nullptr);
    }
    return object;
}

// EnemyDead(object [, force])
int luaEnemyDead(lua_State* L)
{
    const int n = lua_gettop(L);
    if (n < 1 || n > 2 || !lua_istable(L, 1)) return 0;
    SpawnPoint* point = nullptr;
    OnRSystem* system = nullptr;
    ScriptedObjInstance* object = objectAt(L, 1, point, system);
    // A report that leads to no spawn point or system is dropped silently, and the script gets no
    // value back.
    if (!object || !point || !system) return 0;
    if (auto* listener = dynamic_cast<InputListener*>(system->findMechanic(InputListener::kName)))
        listener->forgetObject(object);
    if (Stage* stage = Stage::current()) stage->enemyDeadReported(point, n == 2 && lua_toboolean(L, 2) != 0);
    return 0;
}

// AttackPlayer(object, player, damage) -> hit
int luaAttackPlayer(lua_State* L)
{
    Stage* stage = Stage::current();
    // Wrong arguments return no value at all, which a script sees as nil and not as false.
    if (!stage || lua_gettop(L) != 3 || !lua_istable(L, 1) || lua_type(L, 2) != LUA_TNUMBER ||
        lua_type(L, 3) != LUA_TNUMBER)
        return 0;
    SpawnPoint* point = nullptr;
    OnRSystem* system = nullptr;
    ScriptedObjInstance* object = objectAt(L, 1, point, system);
    const double player = lua_tonumber(L, 2);
    // An index no player has (or no whole number at all) is refused like player 2 of one.
    const int index = std::isfinite(player) && player > -2.0 && player < 1e6 ? int(player) : -1;
    // Without a spawn point the info is empty, which attackPlayer() tests against the counter of
    // side A. The object may be null as well; the attack goes on without a source.
    const bool hit = stage->attackPlayer(index, Ozra::narrowToFloat(lua_tonumber(L, 3)),
                                         point ? point->info : std::string(), object);
    lua_pushboolean(L, hit ? 1 : 0);
    return 1;
}

// StageMessage(object, {type = ..., ...})
int luaStageMessage(lua_State* L)
{
    Stage* stage = Stage::current();
    // The first argument is not looked at: the message goes to the stage's living enemies, not to
    // the given object.
    if (!stage || lua_gettop(L) != 2 || !lua_istable(L, 2)) return 0;
    std::string type;
    Ozra::ScriptParams params;
    lua_pushnil(L);
    while (lua_next(L, 2) != 0) {
        // Only text keys name fields; the key is copied before any conversion of the value.
        if (lua_type(L, -2) == LUA_TSTRING) {
            // The key is a real string here, so lua_tolstring does not convert it in place, which
            // would derail lua_next. The explicit length keeps zero bytes inside the text.
            size_t length = 0;
            const char* keyText = lua_tolstring(L, -2, &length);
            std::string key(keyText, length);
            const int valueType = lua_type(L, -1);
            // "type" is kept out of the parameters even when its value is not text; the type then
            // stays empty.
            if (key == "type") {
                if (valueType == LUA_TSTRING) {
                    const char* text = lua_tolstring(L, -1, &length);
                    type.assign(text, length);
                }
            } else if (valueType == LUA_TNUMBER) {
                const double value = lua_tonumber(L, -1);
                // Whole numbers that fit 32 bits travel as integers: 3.0 becomes 3, while 2.5 and
                // 3e9 stay floating point. NaN fails the first comparison and stays a number too.
                if (value == std::floor(value) && value >= -2147483648.0 && value <= 2147483647.0)
                    params.push_back({std::move(key), Ozra::ScriptValue::makeInteger(int32_t(value))});
                else
                    params.push_back({std::move(key), Ozra::ScriptValue(value)});
            } else if (valueType == LUA_TSTRING) {
                const char* text = lua_tolstring(L, -1, &length);
                params.push_back({std::move(key), Ozra::ScriptValue(std::string(text, length))});
            } else if (valueType == LUA_TBOOLEAN) {
                params.push_back({std::move(key), Ozra::ScriptValue::makeBoolean(lua_toboolean(L, -1) != 0)});
            }
        }
        // Pops the value only, because lua_next needs the key to find the next pair.
        lua_pop(L, 1);
    }
    stage->sendStageMessage(type, params);
    return 0;
}

// GetStageMultiplier() -> multiplier
int luaGetStageMultiplier(lua_State* L)
{
    Stage* stage = Stage::current();
    if (!stage || lua_gettop(L) != 0) return 0;
    lua_pushnumber(L, stage->multiplier());
    return 1;
}

}  // namespace

// ---------------------------------------------------------------------- the stage

Stage::Stage(OnRSystem* system, CoverControl* covers, PlayerHits* players, StageInputInterface* input,
             MicroMoveManager* microMoves)
    : players_(players), covers_(covers), input_(input), system_(system), microMoves_(microMoves)
{
    // The functions hold no stage of their own; they ask Stage::current() at each call, so they
    // find one only after reset() has made it current.
    if (lua_State* state = Ozra::getLuaState()) {
        lua_register(state, "EnemyDead", &luaEnemyDead);
        lua_register(state, "AttackPlayer", &luaAttackPlayer);
        lua_register(state, "StageMessage", &luaStageMessage);
        lua_register(state, "GetStageMultiplier", &luaGetStageMultiplier);
    }
}

Stage::~Stage()
{
    // Keeps scripts from reaching a deleted stage; a newer stage that has taken over stays
    // current.
    if (g_current == this) g_current = nullptr;
    dropLookTarget();
}

Stage* Stage::current() { return g_current; }

void Stage::onLevelLoaded() { onLevelLoadedFrom(kConfigFile); }

void Stage::onLevelLoadedFrom(const std::string& file)
{
    // A file that does not run leaves the values as they are; keys it lacks take the defaults.
    StageConfig read;
    std::string error;
    if (Ozra::readConfigFileProtected(file.c_str(), &readStageConfig, &read, &error) != Ozra::kLuaFileRan) return;
    respawnTimeMin_ = read.haveMin ? Ozra::narrowToFloat(read.min) : kDefaultRespawnMin;
    respawnTimeMax_ = read.haveMax ? Ozra::narrowToFloat(read.max) : kDefaultRespawnMax;
    // Converted once, with the step length in force now: a later change of gameFrameTime does not
    // rescale it.
    afterCoverFrames_ = stepsOf(read.haveAfterCover ? read.afterCover : kDefaultAfterCover);
}

// ---------------------------------------------------------------------- invulnerability

void Stage::setInvulnerable(bool on, const std::string& letters)
{
    // Counters and not flags, so that several holders can cover the same side: it opens again only
    // when each has lowered it.
    for (size_t side = 0; side < kLetters.size(); ++side)
        if (letters.find(kLetters[side]) != std::string::npos) invulnerability_[side] += on ? 1 : -1;
    // Lowering a side that nobody raised leaves it at 0, which lets start() lower all four even
    // before the first stage.
    for (int& counter : invulnerability_) counter = std::max(counter, 0);
}

void Stage::coverInvulnerability(const std::string& letters)
{
    for (size_t side = 0; side < kLetters.size(); ++side) {
        if (letters.find(kLetters[side]) == std::string::npos) continue;
        // -1 means the timer is not running. Only a timer that starts raises the counter, so each
        // running timer holds exactly one raise. With 60 steps configured, a second call at 30
        // left sets the timer back to 60 and the counter stays as it is.
        if (sideTimers_[side] == -1) setInvulnerable(true, std::string(1, kLetters[side]));
        sideTimers_[side] = afterCoverFrames_;
    }
}

// ---------------------------------------------------------------------- respawn records

void Stage::setName(const std::string& stageName)
{
    stageName_ = stageName;
    // The list holds pointers to the system's own spawn points and is rebuilt for each name;
    // without a system it stays empty.
    stagePoints_.clear();
    if (!system_) return;
    // Spawn points made from scene names are named in lower case, the stage's name is upper
    // case: the name is matched ignoring case, as the timeline's SPAWN finds its point.
    const std::string wanted = Ozra::toLower("STAGE(" + stageName + ")");
    // More than one point may match, and all are kept: the name DOCKS collects every point called
    // "stage(docks)". Comparing lengths first saves lowering most names.
    for (SpawnPoint& point : system_->spawnPoints)
        if (point.name.size() == wanted.size() && Ozra::toLower(point.name) == wanted) stagePoints_.push_back(&point);
}

bool Stage::isWaiting(const std::string& spawnPointName)
{
    // Searches the records of all groups and compares the name exactly, unlike
    // heldByCurrentGroup(), which looks at one group and at the point itself.
    for (const auto& [group, records] : groups_)
        for (const RespawnRecord& r : records)
            if (r.spawnPoint && r.spawnPoint->name == spawnPointName) return true;
    return false;
}

void Stage::forget(SpawnPoint* spawnPoint)
{
    for (auto& [group, records] : groups_)
        for (size_t i = 0; i < records.size();) {
            if (records[i].spawnPoint != spawnPoint) {
                ++i;
                continue;
            }
            // The last record fills the gap, so the order is not kept, and i stays put because the
            // moved record has not been checked yet.
            records[i] = records.back();
            records.pop_back();
        }
}

bool Stage::heldByCurrentGroup(const SpawnPoint* point) const
{
    // A record in the current group means that this point's enemy has died and waits for its
    // respawn; the living are told from the dead by this.
    const auto found = groups_.find(stageName_);
    if (found == groups_.end()) return false;
    for (const RespawnRecord& r : found->second)
        if (r.spawnPoint == point) return true;
    return false;
}

SpawnPoint* Stage::stagePointNamed(const std::string& pointName) const
{
    // Null when the stage has no such point; part 11 of step() then drops the cover spawn.
    const std::string wanted = Ozra::toLower(pointName);
    for (SpawnPoint* point : stagePoints_)
        if (Ozra::toLower(point->name) == wanted) return point;
    return nullptr;
}

void Stage::enemyDeadReported(SpawnPoint* spawnPoint, bool force)
{
    if (!spawnPoint) return;
    // Only deaths reported by scripts are counted. step() calls enemyDied() directly when it moves
    // an enemy, so that is no death in the record.
    if (StageRecord* r = record()) ++r->deaths;
    enemyDied(spawnPoint, force);
}

void Stage::enemyDied(SpawnPoint* spawnPoint, bool force)
{
    if (!spawnPoint) return;
    // A construct is made of several elements that report one by one: with three elements the
    // first two reports return early and the third queues the respawn. force queues it at once.
    if (spawnPoint->isConstruct) {
        auto pair = std::find_if(constructDeaths_.begin(), constructDeaths_.end(),
                                 [&](const auto& p) { return p.first == spawnPoint; });
        if (pair == constructDeaths_.end()) {
            constructDeaths_.emplace_back(spawnPoint, 0);
            // Taken again because emplace_back may have moved the storage.
            pair = constructDeaths_.end() - 1;
        }
        ++pair->second;
        if (pair->second < int(spawnPoint->elements.size()) && !force) return;
        *pair = constructDeaths_.back();
        // The count is removed, so the construct's next life starts from zero.
        constructDeaths_.pop_back();
    }
    const std::string& layer = spawnPoint->sceneLayer;
    const size_t open = layer.find('(');
    // The group is the text inside the parentheses: "ENEMIES(DOCKS)" gives "DOCKS)" and then, with
    // the last character cut, "DOCKS". step() finds the records only if this equals the stage's
    // name, upper and lower case included.
    std::string group = open == std::string::npos ? layer : layer.substr(open + 1);
    if (!group.empty()) group.pop_back();
    RespawnRecord r;
    r.spawnPoint = spawnPoint;
    // Each death draws its own delay between the two configured times.
    r.delay = Ozra::RandomTable::instance().randomFloat(respawnTimeMin_, respawnTimeMax_);
    groups_[group].push_back(r);
}

// ---------------------------------------------------------------------- attacks and messages

bool Stage::attackPlayer(int player, float damage, const std::string& info, PhysicalObjInstance* source)
{
    // Guards the index, so hitPlayer() is called only for a player that exists.
    if (!players_ || player < 0 || player >= players_->hitPlayerCount()) return false;
    const auto has = [&](char letter) { return info.find(letter) != std::string::npos; };
    bool exposed = true;
    int p = -1;
    int f = -1;
    if (covers_) {
        // Behind a cover point the attack gets through only if the info carries that point's
        // letter (l for 0, c for 1, r for 2) or the point is unprotected. In cover 0, an attack
        // with info "c" meets the cover and one with "l" does not.
        if (covers_->currentCover(p)) {
            exposed = false;
            const bool u = covers_->isPointUnprotected(p);
            exposed = (p == 0 && (has('l') || u)) || (p == 1 && (has('c') || u)) || (p == 2 && (has('r') || u));
        } else {
            p = -1;
        }
        // A forced target replaces the result above: with target 2 and "d" in the info the player
        // is exposed, even when the cover point alone would have protected.
        if (covers_->forcedTarget(f)) {
            const bool u = covers_->isPointUnprotected(f);
            exposed = (f == 0 && (has('a') || u)) || (f == 1 && (has('s') || u)) || (f == 2 && (has('d') || u));
        } else {
            f = -1;
        }
        if (!exposed) {
            // The cover takes the damage first, and a false result means that it did not hold: the
            // attack goes on to the player. With both a cover point and a forced target, both have
            // to hold, and the second is damaged only after the first held.
            if (p != -1 && !covers_->coverDamage(p, damage, source)) {
                exposed = true;
            } else if (f == -1 || covers_->coverDamage(f, damage, source)) {
                if (StageRecord* r = record()) ++r->attacksOnCover;
                return false;
            } else {
                exposed = true;
            }
        }
    }
    // An attack without letters is tested against side A; l, c and r are tested against their own
    // sides, and one raised side among them is enough to stop it.
    if ((info.empty() && invulnerability_[kA] > 0) || (has('l') && invulnerability_[kL] > 0) ||
        (has('c') && invulnerability_[kC] > 0) || (has('r') && invulnerability_[kR] > 0)) {
        if (StageRecord* r = record()) ++r->attacksStoppedByInvulnerability;
        return false;
    }
    // Damage is whole points; what does not fit an int is held at its ends, NaN at none.
    const float whole = std::isnan(damage) ? 0.0f : std::clamp(damage, -2147483520.0f, 2147483520.0f);
    // The conversion cuts the fraction off: 12.9 hits for 12.
    players_->hitPlayer(player, int(whole), "death_cam");
    if (StageRecord* r = record()) ++r->attacksHit;
    return true;
}

void Stage::sendStageMessage(const std::string& type, const Ozra::ScriptParams& params)
{
    // A script the message runs may change the points: the live ones are listed first.
    std::vector<SpawnPoint*> live;
    // Empty points and those whose enemy waits for a respawn get no message.
    for (SpawnPoint* point : stagePoints_)
        if (!point->isEmpty() && !heldByCurrentGroup(point)) live.push_back(point);
    for (SpawnPoint* point : live) point->sendMessage(type, params, -1);
}

// ---------------------------------------------------------------------- the stage's run

void Stage::start(const Setup& setup)
{
    // All three points are handed over, even those named "NULL" or not found, so that the indexes
    // 0 to 2 keep their meaning for the cover control.
    std::array<CoverPointSpec, 3> points{};
    for (size_t k = 0; k < 3; ++k) {
        if (system_ && setup.coverNodes[k] != kNone) {
            OnRObjectInstance* object = nullptr;
            ExtendedObjNode node;
            if (system_->findNodesByName(setup.coverNodes[k], object, node)) {
                points[k].object = object;
                points[k].node = node;
            }
        }
        if (system_ && setup.coverObjects[k] != kNone) points[k].pointObject = system_->findSceneObject(setup.coverObjects[k]);
    }
    if (covers_) covers_->pushCover(points);
    setName(setup.name);
    duration_ = setup.duration;
    // Each stage fights its own time: what an earlier one left must not shorten it.
    elapsed_ = 0;
    microMove_ = setup.microMove;
    mayEndInCover_ = setup.mayEndInCover;
    endDelay_ = setup.endDelay;
    if (setup.hasCamera) {
        camera_.active = true;
        camera_.object = setup.cameraObject;
        camera_.node = setup.cameraNode;
        camera_.startFrame = setup.cameraStart;
        camera_.endFrame = setup.cameraEnd;
    }
    // Undoes the raise that the end of the previous stage left on each side, then starts the
    // timers, which raise it anew. With 60 steps configured a counter goes from 1 to 0 and back to
    // 1, and falls to 0 at the 60th step.
    setInvulnerable(false, "LRCA");
    coverInvulnerability("LRCA");
    // Comes after setName(), whose name it copies.
    records_.push_back(StageRecord{});
    records_.back().name = stageName_;
    // Counts from the start of this stage, so endStep gives the stage's length in updates.
    updates_ = 0;
}

void Stage::dropLookTarget()
{
    // Clearing the pointer below makes a second call do nothing.
    if (!camera_.lookTarget) return;
    OnRCamera* camera = system_ ? system_->camera.get() : nullptr;
    // A target the camera dropped itself (its object died) is only forgotten.
    if (camera) camera->removeLookTarget(camera_.lookTarget);
    camera_.lookTarget = nullptr;
}

bool Stage::update()
{
    ++updates_;
    const bool more = step();
    // Written only once: further updates after the end do not move it.
    if (!more)
        if (StageRecord* r = record(); r && r->endStep < 0) r->endStep = updates_;
    return more;
}

bool Stage::step()
{
    const float t = gameFrameTime;

    // 1. The end countdown.
    if (endCountdown_ > 0) {
        endCountdown_ -= t;
        // Repeated float subtraction can leave a tiny rest; within the slack it counts as zero
        // instead of costing one more step.
        if (endCountdown_ > kTimeSlack) return true;
        // With an end delay, part 16 left the micro-move playing, so it is stopped here.
        if (microMove_ != kNone && microMoves_) microMoves_->stopCurrentSet();
        return false;
    }
    running_ = true;

    // 3. Side timers run down; at 0 the side is no longer covered by them.
    for (size_t side = 0; side < kLetters.size(); ++side) {
        if (sideTimers_[side] == -1) continue;
        // Lowers exactly the one raise that coverInvulnerability() made when this timer started;
        // other raises of the side stay.
        if (--sideTimers_[side] <= 0) {
            setInvulnerable(false, std::string(1, kLetters[side]));
            sideTimers_[side] = -1;
        }
    }

    // 4. A skip ends the stage time and empties the points.
    if (input_ && input_->stageInputPressed()) {
        // With the time used up, part 9 respawns nobody, and the ending below can be reached in
        // this same step.
        elapsed_ = duration_;
        for (SpawnPoint* point : stagePoints_) point->restore(nullptr);
    }

    // 5. Entering a cover point.
    int direction = -1;
    const bool inCoverNow = covers_ && covers_->currentCover(direction);
    // Acts only on the step in which cover is entered; inCover_ still holds the state of the step
    // before.
    if (inCoverNow && !inCover_) {
        // Each point covers every side but its own: point 0 leaves out L, and l is also the letter
        // that gets past that cover in attackPlayer().
        if (direction == 0) coverInvulnerability("CRA");
        if (direction == 1) coverInvulnerability("RLA");
        if (direction == 2) coverInvulnerability("CLA");
    }
    inCover_ = inCoverNow;

    // 6. Out of cover the stage's micro-move plays.
    if (!inCover_ && microMoves_) {
        // Asked for on each step spent out of cover; during cover the micro-move manager is left
        // alone.
        if (microMove_ != kNone)
            microMoves_->startSet(microMove_);
        else
            microMoves_->stopCurrentSet();
    }

    // 7. The stage camera.
    OnRCamera* camera = system_ ? system_->camera.get() : nullptr;
    // The camera may have deleted the target by itself, so the pointer is first looked for among
    // the live ones and forgotten if it is not there.
    if (camera_.lookTarget) {
        const auto& targets = camera ? camera->lookTargets() : std::vector<OnRCamera::LookTarget*>{};
        if (std::find(targets.begin(), targets.end(), camera_.lookTarget) == targets.end()) camera_.lookTarget = nullptr;
    }
    if (camera_.active && camera) {
        if (!camera_.lookTarget) {
            // The first step only places the target at its start frame; movement begins with the
            // next one.
            camera_.lookTarget = camera->addLookTarget(camera_.node, 1.0f, camera_.startFrame);
        } else {
            // At 30 frames per second and a step of 1/60 second the target moves on by half a
            // frame.
            camera_.lookTarget->frame += frameRateOf(camera_.object) * t;
            // The timeline's objects are moved by the same step, so they keep pace with the
            // camera.
            system_->timeline.updateObjects(t);
            if (camera_.lookTarget->frame >= camera_.endFrame) {
                camera_.lookTarget->frame = camera_.startFrame;
                system_->timeline.setObjectsTime(camera_.lookTarget->frame);
                bool enemyLeft = false;
                for (SpawnPoint* point : stagePoints_)
                    if (!point->isEmpty() && !heldByCurrentGroup(point)) enemyLeft = true;
                // Looked at only when the loop reaches its end frame. Part 14 waits for
                // camera_.active to fall, so an enemy that dies in mid-loop lets the camera finish
                // its round before the stage ends.
                if (!enemyLeft && elapsed_ >= duration_) {
                    camera_.active = false;
                    dropLookTarget();
                }
            }
        }
    }

    // 8.
    elapsed_ += t;

    // 9. Respawns of the stage's group; a record that brings its enemy back is done.
    if (auto group = groups_.find(stageName_); group != groups_.end()) {
        std::vector<RespawnRecord>& records = group->second;
        for (size_t i = 0; i < records.size();) {
            RespawnRecord& r = records[i];
            // Copied out, because a script run by spawn() may change the records and leave r
            // dangling.
            SpawnPoint* point = r.spawnPoint;
            // The delay counts only while the point is empty; whatever still occupies it holds the
            // respawn back.
            if (point->isEmpty()) r.timer += t;
            // If spawn() refuses, the record stays and is tried again at the next step. After the
            // stage's time is up nobody returns, but the records stay and keep marking their
            // enemies as dead.
            if (r.timer >= r.delay && elapsed_ < duration_ && point->spawn(0.0f, false, false)) {
                if (StageRecord* s = record()) ++s->respawns;
                // The spawn may have run scripts that changed the records: the point is looked up again.
                auto same = std::find_if(records.begin(), records.end(),
                                         [&](const RespawnRecord& x) { return x.spawnPoint == point; });
                if (same != records.end()) {
                    *same = records.back();
                    records.pop_back();
                }
                // i does not advance, because the last record may now stand in this place.
                continue;
            }
            ++i;
        }
    }

    // 10. Time in direction.
    const int taken = covers_ ? covers_->takenDirection() : -1;
    // Only the direction taken now adds up and the others fall to 0, so this is unbroken time:
    // after 2 seconds in direction 0, one step in direction 1 starts 0 afresh.
    for (int d = 0; d < 3; ++d) timeInDirection_[size_t(d)] = d == taken ? timeInDirection_[size_t(d)] + t : 0.0f;

    // 11. Cover spawns. A record that names no stage spawn point or no camera node could never
    // act: it is dropped with a word, and the stage goes on.
    for (size_t i = 0; i < coverSpawns_.size();) {
        const CoverSpawn& due = coverSpawns_[i];
        // The range of side is tested before it serves as an index.
        if (due.side < 0 || due.side > 2 || !(timeInDirection_[size_t(due.side)] >= due.time)) {
            ++i;
            continue;
        }
        // A copy, since the calls below may run scripts, and missing may point into its strings.
        const CoverSpawn c = due;
        SpawnPoint* a = stagePointNamed(c.pointA);
        SpawnPoint* b = stagePointNamed(c.pointB);
        OnRObjectInstance* object = nullptr;
        ExtendedObjNode node;
        const char* missing = nullptr;
        if (!a || !b)
            missing = !a ? c.pointA.c_str() : c.pointB.c_str();
        else if (!findCameraNode(system_, c.coverNode, object, node))
            missing = c.coverNode.c_str();
        if (missing) {
            std::fprintf(stderr, "Stage %s: cover spawn dropped, nothing named \"%s\"\n", stageName_.c_str(), missing);
            std::fflush(stderr);
        } else if (!b->isEmpty() && !heldByCurrentGroup(b)) {
            // The enemy moves from point b to point a: b is queued for a respawn as if its enemy
            // had died and is then emptied, a spawns, and the players' cover is forced towards the
            // camera node. If b has no living enemy, nothing moves and the record is still used
            // up.
            enemyDied(b, false);
            b->clear();
            a->spawn(-0.1f, false, true);
            if (covers_) covers_->forceTarget(object, node, c.side);
            flanker_ = a;
        }
        coverSpawns_[i] = coverSpawns_.back();
        coverSpawns_.pop_back();
    }

    // 12. The flanker died.
    if (flanker_ && heldByCurrentGroup(flanker_)) {
        flanker_ = nullptr;
        if (covers_) covers_->releaseForcedTarget();
    }

    // 13.
    if (elapsed_ < duration_) return true;

    // 14. The last enemies.
    int alive = 0;
    SpawnPoint* last = nullptr;
    for (SpawnPoint* point : stagePoints_)
        if (!point->isEmpty() && !heldByCurrentGroup(point)) {
            ++alive;
            last = point;
        }
    if (system_) {
        if (alive == 1) {
            ScriptedObjInstance* enemy = last->elements.front().object;
            // Counted only when the mode begins or the last enemy changes, not on every step.
            if (!system_->lastEnemyMode || system_->lastEnemy != enemy)
                if (StageRecord* r = record()) ++r->lastEnemyFlags;
            system_->lastEnemyMode = true;
            system_->lastEnemy = enemy;
            // The stage goes on until this enemy is gone as well.
            return true;
        }
        // With none or several left there is no last enemy, so a flag from an earlier step is
        // taken back.
        system_->lastEnemyMode = false;
        system_->lastEnemy = nullptr;
    } else if (alive == 1) {
        return true;
    }
    if (alive > 0 || camera_.active) return true;

    // 15. Ending.
    constructDeaths_.clear();
    multiplier_ = 1.0f;
    // Holds the end back while the players stay in cover, unless the stage may end there; this
    // part then runs again on each step.
    if (inCover_ && !mayEndInCover_) return true;

    // 16.
    if ((microMove_ != kNone || inCover_) && !(endDelay_ > 0) && microMoves_) microMoves_->stopCurrentSet();

    // 17.
    if (covers_) covers_->clearCover();
    running_ = false;
    for (SpawnPoint* point : stagePoints_) point->clearQueue();

    // 18. Between stages every counter stays raised by one; the next STAGE lowers it again.
    for (const Side side : {kR, kL, kC, kA}) {
        // A timer still running gives back its raise before the general one below: a counter held
        // at 1 by its timer goes to 0 and then to 1, and the single lowering in start() is enough
        // to clear it.
        if (sideTimers_[side] > 0) {
            setInvulnerable(false, std::string(1, kLetters[side]));
            sideTimers_[side] = -1;
        }
    }
    setInvulnerable(true, "LRCA");

    // 19.
    coverSpawns_.clear();
    if (endDelay_ > 0) {
        // The clean-up above is done by now; the following updates only run the countdown in part
        // 1.
        endCountdown_ = endDelay_;
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------- level start and checkpoints

void Stage::reset(StateStore* store, bool activate)
{
    // Done for every kind of reset, before camera_ changes.
    dropLookTarget();
    if (store) {
        const uintptr_t key = store->nextObject();
        store->setLink(key, uintptr_t(this));
        // Without a saved entry, everything but the look target stays as it was.
        if (!store->hasEntry(key)) return;
        Reader in{*store, store->sequence(key)};
        // From here on the values must be read in exactly the order save() writes them, since
        // nothing in the entry names them.
        multiplier_ = in.number();
        endCountdown_ = in.number();
        camera_.active = in.flag();
        duration_ = Ozra::stringToFloat(in.text());
        for (int& timer : sideTimers_) timer = in.integer();
        inCover_ = in.flag();
        for (int& counter : invulnerability_) counter = in.integer();
        groups_.clear();
        for (int g = in.count(); g > 0; --g) {
            std::vector<RespawnRecord>& records = groups_[in.text()];
            const int n0 = in.count();
            records.reserve(size_t(n0));
            for (int n = n0; n > 0; --n) {
                RespawnRecord r;
                r.active = in.flag();
                r.timer = in.number();
                r.delay = in.number();
                r.spawnPoint = in.point();
                // A point the store does not know could never be respawned.
                if (r.spawnPoint) records.push_back(r);
            }
        }
        stagePoints_.clear();
        for (int n = in.count(); n > 0; --n)
            if (SpawnPoint* point = in.point()) stagePoints_.push_back(point);
        constructDeaths_.clear();
        for (int n = in.count(); n > 0; --n) {
            SpawnPoint* point = in.point();
            // Read even when the point is unknown: leaving it out would shift every value that
            // follows.
            const int deaths = in.integer();
            if (point) constructDeaths_.emplace_back(point, deaths);
        }
        running_ = in.text() == "true";
        // Set directly and not through setName(), which would replace the points just restored
        // with a fresh search by name.
        stageName_ = in.text();
        elapsed_ = Ozra::stringToFloat(in.text());
        coverSpawns_.clear();
        for (int n = in.count(); n > 0; --n) {
            CoverSpawn c;
            c.pointA = in.text();
            c.pointB = in.text();
            c.side = in.integer();
            c.coverNode = in.text();
            c.time = in.number();
            coverSpawns_.push_back(std::move(c));
        }
        return;
    }

    sideTimers_ = {-1, -1, -1, -1};
    // Also rebuilds the point list, so the points of the previous stage are let go.
    setName("UNKNOWN_STAGE");
    inCover_ = false;
    camera_.active = false;
    timeInDirection_ = {};
    flanker_ = nullptr;
    // This branch only cancels the end countdown: respawn records, counters and the current stage
    // stay as they are.
    if (activate) {
        endCountdown_ = -1.0f;
        return;
    }
    // The only place where a stage becomes the one that the Lua functions reach.
    g_current = this;
    groups_.clear();
    constructDeaths_.clear();
    coverSpawns_.clear();
    multiplier_ = 1.0f;
    // A restart may come while side timers still held counters up: nothing is left raised.
    invulnerability_ = {};
}

void Stage::save(StateStore& store)
{
    // The address names the entry; reset() links it to the live stage when loading.
    const uintptr_t key = uintptr_t(this);
    // The values and bytes below, so the store grows once.
    size_t values = 20 + 2 * groups_.size() + stagePoints_.size() + 2 * constructDeaths_.size() + 5 * coverSpawns_.size();
    size_t bytes = 128 + stageName_.size() + 12 * stagePoints_.size() + 12 * constructDeaths_.size();
    for (const auto& [group, records] : groups_) {
        // Each record adds four values: flag, timer, delay and point. The group's own name and
        // count are already in the sum above.
        values += 4 * records.size();
        bytes += 8 + group.size() + 17 * records.size();
    }
    for (const CoverSpawn& c : coverSpawns_) bytes += 8 + c.pointA.size() + c.pointB.size() + c.coverNode.size();
    // The 20 fixed values in the sum are multiplier, countdown, camera flag and duration, four
    // timers, the cover flag, four counters, four list sizes, the running text, the name and the
    // elapsed time. A new saved field should raise that number.
    store.reserve(1, bytes, values);
    store.pushObject(this, kName);
    putFloat(store, key, multiplier_);
    putFloat(store, key, endCountdown_);
    store.putBool(key, camera_.active);
    store.putText(key, Ozra::floatToString(duration_));
    for (const int timer : sideTimers_) store.putInt(key, timer);
    store.putBool(key, inCover_);
    for (const int counter : invulnerability_) store.putInt(key, counter);
    // Each list is preceded by its size, which Reader::count() reads and limits to the values
    // left.
    store.putInt(key, int32_t(groups_.size()));
    for (const auto& [group, records] : groups_) {
        store.putText(key, group);
        store.putInt(key, int32_t(records.size()));
        for (const RespawnRecord& r : records) {
            store.putBool(key, r.active);
            putFloat(store, key, r.timer);
            putFloat(store, key, r.delay);
            putPoint(store, key, r.spawnPoint);
        }
    }
    store.putInt(key, int32_t(stagePoints_.size()));
    for (const SpawnPoint* point : stagePoints_) putPoint(store, key, point);
    store.putInt(key, int32_t(constructDeaths_.size()));
    for (const auto& [point, deaths] : constructDeaths_) {
        putPoint(store, key, point);
        store.putInt(key, deaths);
    }
    // Saved as text, and reset() takes anything but "true" as not running.
    store.putText(key, running_ ? "true" : "false");
    store.putText(key, stageName_);
    store.putText(key, Ozra::floatToString(elapsed_));
    store.putInt(key, int32_t(coverSpawns_.size()));
    for (const CoverSpawn& c : coverSpawns_) {
        store.putText(key, c.pointA);
        store.putText(key, c.pointB);
        store.putInt(key, c.side);
        store.putText(key, c.coverNode);
        putFloat(store, key, c.time);
    }
}
