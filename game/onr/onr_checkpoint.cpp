// The runtime's checkpoints: the save of the whole running level into a state store, in one
// fixed order of participants, and the restore from a store or back to the level start.
#include <lua.hpp>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/core/scripting/print_tags.h"
#include "engine/core/scripting/script_budget.h"
#include "engine/core/scripting/script_runner.h"
#include "engine/core/scripting/state_store.h"
#include "game/onr/onr_system.h"
#include "game/scene/my_gameplay_scene.h"
#include "game/scene/objects/script_call.h"
#include "game/scene/physics/physics_settings.h"

namespace {

void putFloat(StateStore& store, uintptr_t key, float value) { store.putInt(key, std::bit_cast<int32_t>(value)); }

std::string printed(const char* format, auto value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// An object's whole address as decimal text, "NULL" for none.
std::string addressText(const void* object)
{
    return object ? std::to_string(int64_t(uintptr_t(object))) : std::string("NULL");
}

// The address written by addressText; false for "NULL" or text that is no number.
bool readAddress(std::string_view text, uintptr_t& address)
{
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value == 0) return false;
    address = uintptr_t(value);
    return true;
}

void banner(const char* line)
{
    if (Ozra::isPrintfTagEnabled("default")) std::printf("%s", line);
}

// The scripts' "ResetGlobalsVars" when it is a function, protected and budgeted; whatever it
// does or raises, the stack is left as it was.
void callResetGlobalsVars()
{
    lua_State* state = Ozra::getLuaState();
    const int top = lua_gettop(state);
    lua_pushglobaltable(state);
    lua_pushliteral(state, "ResetGlobalsVars");
    lua_rawget(state, -2);
    if (lua_isfunction(state, -1))
        Ozra::pcallWithBudget(state, 0, 0, 0, kObjectScriptInstructionLimit, "; ResetGlobalsVars at level start");
    lua_settop(state, top);
}

// A new registry reference to the value that ref refers to; -1 for none.
int copyReference(lua_State* state, int ref)
{
    if (ref == -1) return -1;
    lua_rawgeti(state, LUA_REGISTRYINDEX, ref);
    return luaL_ref(state, LUA_REGISTRYINDEX);
}

}  // namespace

void OnRSystem::saveCheckpoint()
{
    dropSavedCheckpoint();
    checkpoint_ = std::make_unique<StateStore>();
    writeCheckpoint(*checkpoint_);
}

void OnRSystem::dropSavedCheckpoint()
{
    if (!checkpoint_) return;
    releaseCheckpointTables(*checkpoint_);
    checkpoint_->clear();
    checkpoint_.reset();
}

void OnRSystem::releaseCheckpointTables(const StateStore& store)
{
    auto it = checkpointTables_.find(&store);
    if (it == checkpointTables_.end()) return;
    lua_State* state = Ozra::getLuaState();
    for (int ref : it->second) luaL_unref(state, LUA_REGISTRYINDEX, ref);
    checkpointTables_.erase(it);
}

void OnRSystem::releaseAllCheckpointTables()
{
    while (!checkpointTables_.empty()) releaseCheckpointTables(*checkpointTables_.begin()->first);
    checkpoint_.reset();
}

void OnRSystem::writeCheckpoint(StateStore& store)
{
    banner("*************SAVING**********************\n");
    if (scene) scene->saveCheckpoint(store);

    const uintptr_t self = uintptr_t(this);
    store.link(self);
    store.pushObject("OnRSystem", self);
    store.putInt(self, timelineSlowMotionId);
    store.putInt(self, nextShotId);
    store.putInt(self, frameNumber);
    store.putInt(self, int32_t(pendingShots.size()));
    for (const auto& [shot, frame] : pendingShots) {
        store.putInt(self, shot);
        store.putInt(self, frame);
    }
    store.putInt(self, shotsFired[0]);
    store.putInt(self, shotsFired[1]);
    store.putInt(self, int32_t(statistics.size()));
    for (const auto& playerStatistics : statistics) {
        store.putInt(self, int32_t(playerStatistics.size()));
        for (const auto& [name, value] : playerStatistics) {
            store.putText(self, name);
            store.putInt(self, value);
        }
    }
    store.putText(self, printed("%d", activeMiniGameIndex));
    store.putText(self, printed("%f", double(timeScale)));
    store.putInt(self, int32_t(slowMotionRequests.size()));
    for (const SlowMotionRequest& r : slowMotionRequests) {
        store.putInt(self, r.id);
        putFloat(store, self, r.factor);
        putFloat(store, self, r.rampTime);
        store.putBool(self, r.removedByCancelAll ? 1 : 0);
    }
    store.putBool(self, rampingUp ? 1 : 0);
    store.putInt(self, activeSlowMotionRequest);
    store.putInt(self, nextSlowMotionRequestId);
    putFloat(store, self, checkpointFloat);
    store.putInt(self, updatesSinceScaleChange);
    store.putInt(self, int32_t(uint32_t(uint64_t(framesSinceScaleChange))));

    timeline.save(objects, store);
    for (SpawnPoint& s : spawnPoints) s.save(store);
    for (auto& mechanic : mechanics) mechanic->save(store);
    for (auto& game : miniGames) game->save(store);
    camera->save(store);

    // Listeners by their whole address: a restore finds them through the links of the objects
    // that now play their part.
    store.putInt(self, int32_t(collisionReceivers.size()));
    for (const auto& [object, minimumImpulse] : collisionReceivers) {
        store.putInt64(self, int64_t(uintptr_t(object)));
        putFloat(store, self, minimumImpulse);
    }

    // Delivery releases a message's table: the store keeps a reference of its own to each one,
    // and every restore hands out new references to it.
    store.putText(self, printed("%d", int(delayedMessages.size())));
    lua_State* state = delayedMessages.empty() ? nullptr : Ozra::getLuaState();
    for (const MessageToSendInfo& m : delayedMessages) {
        const uintptr_t key = uintptr_t(&m);
        store.pushObject("MessageToSendInfo", key);
        store.putText(key, printed("%f", double(m.delay)));
        store.putText(key, m.message);
        store.putText(key, addressText(m.target));
        store.putText(key, addressText(m.spawnPoint));
        const int held = copyReference(state, m.value);
        if (held != -1) checkpointTables_[&store].push_back(held);
        store.putInt(key, held);
    }
}

void OnRSystem::restoreCheckpoint(StateStore* store)
{
    if (scene) scene->stopSounds();
    deletionQueue.clear();
    // A store is read from its start, whatever read it before.
    if (store) store->rewind();
    if (scene) scene->restoreCheckpoint(levelFolder + sceneProps_, store);
    killCam.clear();
    killCamOmitted.clear();
    collisionCooldowns.clear();
    timeline.setClockStopped(false);
    collisionReceivers.clear();
    if (store) {
        restoreFromStore(*store);
    } else {
        restartLevel();
    }
    applyTimeScale();
}

void OnRSystem::restartLevel()
{
    dropSavedCheckpoint();
    // Messages of the run before the start go, with their tables.
    dropAllMessages();
    callResetGlobalsVars();
    resetObjectScripts();
    collisionReceivers.clear();
    timelineSlowMotionId = -1;
    slowMotionRequests.clear();
    nextSlowMotionRequestId = 0;
    activeSlowMotionRequest = -1;
    timeScale = 1.0f;
    rampingUp = true;
    checkpointFloat = 1.0f;
    for (auto& mechanic : mechanics) mechanic->restore(nullptr);
    for (auto& game : miniGames) game->reset(nullptr, false);
    for (SpawnPoint& s : spawnPoints) s.restore(nullptr);
    camera->restore(nullptr);
    timeline.reset(objects, nullptr);
    activeMiniGameIndex = -1;
    lastEnemyMode = false;
    lastEnemy = nullptr;
    // The game sized the statistics for its players: they keep their places, emptied.
    for (auto& playerStatistics : statistics) playerStatistics.clear();
    frameCount = 0;
    nextShotId = 0;
    frameNumber = 0;
    pendingShots.clear();
    shotsFired[0] = shotsFired[1] = 0;
    paused_ = false;
    readPhysicsCustomisation();
}

void OnRSystem::restoreFromStore(StateStore& store)
{
    banner("*************CHECKPOINT_B**********************\n");
    const uintptr_t self = store.nextObject();
    store.setLink(self, uintptr_t(this));
    if (!store.hasEntry(self)) {
        // Only the scene came back: the next restore of this store starts from its beginning.
        store.rewind();
        return;
    }
    for (const auto& [name, material] : physicalMaterials)
        for (Ozra::SoundSample* sound : material.sounds.handles)
            if (sound) store.setLink(uintptr_t(sound), uintptr_t(sound));

    // Counts are bounded by the values the entry holds, so a short entry cannot run a loop long.
    const int size = int(std::min<size_t>(store.valueCount(self), INT32_MAX));
    int at = store.getCursor(self);
    auto count = [&](int perItem) {
        const int32_t saved = store.readInt(self, at++);
        return std::clamp(saved, 0, std::max(size - at, 0) / perItem);
    };
    timelineSlowMotionId = store.readInt(self, at++);
    nextShotId = store.readInt(self, at++);
    frameNumber = store.readInt(self, at++);
    pendingShots.clear();
    for (int n = count(2); n > 0; --n, at += 2) pendingShots.emplace_back(store.readInt(self, at), store.readInt(self, at + 1));
    shotsFired[0] = store.readInt(self, at++);
    shotsFired[1] = store.readInt(self, at++);
    statistics.clear();
    for (int m = count(1); m > 0; --m) {
        auto& playerStatistics = statistics.emplace_back();
        for (int k = count(2); k > 0; --k, at += 2) playerStatistics[store.getText(self, at)] = store.readInt(self, at + 1);
    }
    activeMiniGameIndex = std::atoi(store.getText(self, at++).c_str());
    timeScale = std::strtof(store.getText(self, at++).c_str(), nullptr);
    slowMotionRequests.clear();
    for (int r = count(4); r > 0; --r, at += 4)
        slowMotionRequests.push_back({store.readInt(self, at), store.readFloat(self, at + 1),
                                      store.readFloat(self, at + 2), store.readBool(self, at + 3) != 0});
    rampingUp = store.readBool(self, at++) != 0;
    activeSlowMotionRequest = store.readInt(self, at++);
    nextSlowMotionRequestId = store.readInt(self, at++);
    checkpointFloat = store.readFloat(self, at++);
    updatesSinceScaleChange = store.readInt(self, at++);
    framesSinceScaleChange = int64_t(store.readInt(self, at++));
    if (scene) scene->setSoundSpeed(timeScale);

    timeline.reset(objects, &store);
    for (SpawnPoint& s : spawnPoints) s.restore(&store);
    for (auto& mechanic : mechanics) mechanic->restore(&store);
    for (auto& game : miniGames) game->reset(&store, false);
    camera->restore(&store);

    // A listener that no object plays the part of now is gone with its object.
    collisionReceivers.clear();
    for (int p = count(2); p > 0; --p, at += 2) {
        const uintptr_t saved = uintptr_t(store.readInt64(self, at));
        if (store.hasLink(saved) && store.isLinked(saved))
            collisionReceivers[reinterpret_cast<ScriptedObjInstance*>(store.getLink(saved))] = store.readFloat(self, at + 1);
    }

    // The delayed messages: one whose target no object plays the part of now is dropped; spawn
    // points never move, so theirs are taken as saved. A message's table comes back only when
    // this store holds it.
    const int messages = std::max(std::atoi(store.getText(self, at++).c_str()), 0);
    store.setCursor(self, at);
    lua_State* state = Ozra::getLuaState();
    for (const MessageToSendInfo& m : delayedMessages)
        if (m.value != -1) luaL_unref(state, LUA_REGISTRYINDEX, m.value);
    delayedMessages.clear();
    const auto held = checkpointTables_.find(&store);
    std::vector<std::pair<uintptr_t, size_t>> restored;
    for (int i = 0; i < messages; ++i) {
        const uintptr_t key = store.nextObject();
        if (!key) break;
        const int c = store.getCursor(key);
        store.setCursor(key, c + 5);
        MessageToSendInfo m;
        m.delay = std::strtof(store.getText(key, c).c_str(), nullptr);
        m.message = store.getText(key, c + 1);
        uintptr_t address = 0;
        if (readAddress(store.textView(key, c + 2), address)) {
            if (!store.hasLink(address) || !store.isLinked(address)) continue;
            m.target = reinterpret_cast<ScriptedObjInstance*>(store.getLink(address));
        }
        if (readAddress(store.textView(key, c + 3), address)) m.spawnPoint = reinterpret_cast<SpawnPoint*>(address);
        const int table = store.readInt(key, c + 4);
        if (table != -1 && held != checkpointTables_.end() &&
            std::find(held->second.begin(), held->second.end(), table) != held->second.end())
            m.value = copyReference(state, table);
        restored.emplace_back(key, delayedMessages.size());
        delayedMessages.push_back(std::move(m));
    }
    for (const auto& [key, index] : restored) store.setLink(key, uintptr_t(&delayedMessages[index]));

    store.rewind();
    banner("*************CHECKPOINT_E**********************\n");
}
