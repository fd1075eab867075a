// The level frame: what one main-loop step of a level does and in which order, the delayed
// messages and the script-message queue, the deletion queue, what a dying object leaves behind,
// and the level's part of each drawn frame.
#include <lua.hpp>

#include <algorithm>
#include <cstdio>

#include "engine/core/input/screen_view.h"
#include "engine/core/loop/stat_counter_table.h"
#include "engine/core/scripting/script_runner.h"
#include "engine/render/render_system.h"
#include "engineslowlevel/corelib/common/timer.h"
#include "game/onr/camera/onr_camera.h"
#include "game/onr/onr_object.h"
#include "game/onr/onr_system.h"
#include "game/onr/timeline/command_obj.h"
#include "game/scene/my_gameplay_scene.h"
#include "game/scene/objects/object_messages.h"

void OnRSystem::queueMessage(const MessageToSendInfo& message)
{
    (walkingDelayed_ ? arriving_ : delayedMessages).push_back(message);
}

void OnRSystem::queueScriptMessage(ScriptedObjInstance* sender, ScriptedObjInstance* target, const std::string& type,
                                   const Ozra::ScriptParams& params)
{
    scriptMessages.push_back({sender, target, type, params});
}

void OnRSystem::queueObjectDeletion(ScriptedObjInstance* object)
{
    if (object && std::find(deletionQueue.begin(), deletionQueue.end(), object) == deletionQueue.end())
        deletionQueue.push_back(object);
}

void OnRSystem::readScreenAspect()
{
    // Without a window (a run with no view) the aspect stays as it was set.
    const Ozra::ScreenView& view = Ozra::screenView(0);
    if (!view.renderWindow()) return;
    int32_t width = 0, height = 0;
    view.pictureSize(&width, &height);
    if (width > 0 && height > 0) aspect = float(width) / float(height);
}

void OnRSystem::frame()
{
    readScreenAspect();
    ++framesSinceScaleChange;
    ++frameCount;
    update();
    ++updatesSinceScaleChange;
    ++frameNumber;
}

void OnRSystem::update()
{
    updateSoundFades();
    updateTimeScale();
    if (!paused_) {
        deliverDelayedMessages();
        drainScriptMessages();
    }
    runDeletionQueue();

    // Minigames: one holds the frame, and the LS clock, until its update says it has finished;
    // the timeline runs again from the next frame on.
    bool timelineRan = false;
    if (MiniGame* game = activeMiniGame()) {
        if (!game->update()) activeMiniGameIndex = -1;
    } else {
        timeline.update();
        timelineRan = true;
    }

    // SpawnPoints
    size_t held = 0;
    for (SpawnPoint& s : spawnPoints) {
        s.update(timelineRan);
        held += s.elements.size();
    }
    if (Ozra::StatCounter* counter = spawnedObjectsCounter()) counter->value = int32_t(held);

    // MyGameplayScene: a bare runtime's scene is stepped by its maker.
    if (ownedScene_) scene->update(camera->worldTransform().translation());

    // HandleCollisions: the step's contacts to the listening scripts and the collision effects.
    if (scene) handleCollisions();

    camera->update(timeline.clock(), timeline.clockDelta());

    // ExternalMechanics
    for (auto& mechanic : mechanics) mechanic->update();
}

void OnRSystem::draw()
{
    readScreenAspect();
    // A full-screen video shows alone.
    if (fullscreenVideo) {
        if (MiniGame* game = activeMiniGame()) game->draw();
        return;
    }
    for (OnRObjectInstance* o : objects)
        if (o->render) o->applyAnimationPose();
    for (SpawnPoint& s : spawnPoints)
        for (const SpawnPoint::SpElem& e : s.elements)
            if (e.object->render) e.object->applyAnimationPose();
    if (scene) scene->preDraw();
    for (auto& mechanic : mechanics) mechanic->draw();
    Ozra::RenderSystem& renderSystem = Ozra::renderSystem();
    if (renderSystem.currentRenderQueue) camera->renderScene(renderSystem.currentRenderQueue);
    if (scene) scene->draw(camera->storedTransform(), camera->projectionMatrix(), aspect);
    if (MiniGame* game = activeMiniGame()) game->draw();
    renderSystem.timeScale = timeScale;
    timeline.drawClock();
    if (shotDebug)
        for (const auto& [from, to] : shotDebugLines)
            renderSystem.drawDebugLine(from, to, {0, 1, 0, 1}, {1, 0, 0, 1}, true);
}

namespace {

Ozra::StatCounter* g_spawnedObjects = nullptr;  // main thread only

}  // namespace

void setSpawnedObjectsCounter(Ozra::StatCounter* counter) { g_spawnedObjects = counter; }

Ozra::StatCounter* spawnedObjectsCounter() { return g_spawnedObjects; }

double OnRSystem::messageClockMs() const
{
    return messageClock ? messageClock() : double(Ozra::clockMicroseconds()) / 1000.0;
}

void OnRSystem::deliverDelayedMessages()
{
    walkingDelayed_ = true;
    for (size_t i = 0; i < delayedMessages.size();) {
        MessageToSendInfo& entry = delayedMessages[i];
        if (entry.delay > 0) {
            entry.delay -= gameFrameTime;
            ++i;
            continue;
        }
        // Taken out before delivery: the script may queue messages or delete objects.
        MessageToSendInfo due = std::move(entry);
        if (i + 1 < delayedMessages.size()) delayedMessages[i] = std::move(delayedMessages.back());
        delayedMessages.pop_back();
        deliver(due);
    }
    walkingDelayed_ = false;
    for (MessageToSendInfo& m : arriving_) delayedMessages.push_back(std::move(m));
    arriving_.clear();
}

void OnRSystem::deliver(MessageToSendInfo& m)
{
    lua_State* state = Ozra::getLuaState();
    if (m.target) {
        // An object without AI takes no message: its table is released here.
        if (m.target->ai) {
            if (sendObjectMessage(m.target, m.message, {}, m.value)) ++messagesDelivered;
        } else if (m.value != -1) {
            luaL_unref(state, LUA_REGISTRYINDEX, m.value);
        }
        return;
    }
    if (m.spawnPoint && m.value == -1) {
        m.spawnPoint->sendMessage(m.message, {}, -1);
        return;
    }
    if (m.spawnPoint) {
        // Each receiver releases the reference it is given: every object gets one of its own.
        std::vector<OnRObjectInstance*> receivers;
        for (const SpawnPoint::SpElem& e : m.spawnPoint->elements) receivers.push_back(e.object);
        for (OnRObjectInstance* o : receivers) {
            if (m.spawnPoint->indexOfObject(o) < 0 || !o->ai) continue;
            lua_rawgeti(state, LUA_REGISTRYINDEX, m.value);
            o->sendMessage(o, m.message, {}, luaL_ref(state, LUA_REGISTRYINDEX));
        }
    }
    if (m.value != -1) luaL_unref(state, LUA_REGISTRYINDEX, m.value);
}

void OnRSystem::drainScriptMessages()
{
    if (scriptMessages.empty()) return;
    const double start = messageClockMs();
    while (!scriptMessages.empty()) {
        QueuedScriptMessage m = std::move(scriptMessages.front());
        scriptMessages.pop_front();
        const bool taken = m.sender ? m.sender->sendMessage(m.target, m.type, m.params, -1)
                                    : sendObjectMessage(m.target, m.type, m.params, -1);
        if (taken) ++queuedMessagesDelivered;
        // A burst of messages costs a frame at most about the budget; the rest wait.
        if (messageClockMs() - start > kMessageBudgetMs) break;
    }
}

void OnRSystem::runDeletionQueue()
{
    // A deletion may queue others (a construct's objects): they go in the same loop.
    while (!deletionQueue.empty()) {
        ScriptedObjInstance* doomed = deletionQueue.front();
        deletionQueue.front() = deletionQueue.back();
        deletionQueue.pop_back();
        deleteQueuedObject(doomed);
    }
}

void OnRSystem::deleteQueuedObject(ScriptedObjInstance* object)
{
    // Each object goes by its owner's way; every destructor tells the runtime (objectRemoved).
    if (std::find(objects.begin(), objects.end(), object) != objects.end() ||
        std::find(mapInstances.begin(), mapInstances.end(), object) != mapInstances.end()) {
        delete object;
        ++objectsDeleted;
        return;
    }
    for (SpawnPoint& s : spawnPoints)
        if (const int i = s.indexOfObject(object); i >= 0) {
            delete s.elements[size_t(i)].object;
            ++objectsDeleted;
            return;
        }
    if (camera && camera->reactionObject() == object) {
        camera->setReactionObject(nullptr);
        ++objectsDeleted;
        return;
    }
    std::fprintf(stderr, "OnRSystem: an object queued for deletion is none of the level's; it is not deleted\n");
    std::fflush(stderr);
}

void OnRSystem::dropAllMessages()
{
    lua_State* state = Ozra::getLuaState();
    for (const auto* list : {&delayedMessages, &arriving_})
        for (const MessageToSendInfo& m : *list)
            if (m.value != -1) luaL_unref(state, LUA_REGISTRYINDEX, m.value);
    delayedMessages.clear();
    arriving_.clear();
    scriptMessages.clear();
}

namespace {

// Whether a listed object is the dying one. The dying object is compared by address, not
// converted: its scripted part is already gone when its physical part tells the listeners.
template <class T>
bool same(const T* listed, const void* dying)
{
    return static_cast<const void*>(listed) == dying;
}

template <class T>
void dropFrom(std::vector<T*>& list, const void* dying)
{
    list.erase(std::remove_if(list.begin(), list.end(), [&](const T* o) { return same(o, dying); }), list.end());
}

}  // namespace

void OnRSystem::objectRemoved(PhysicalObjInstance* dyingObject)
{
    const void* object = dyingObject;
    for (size_t i = 0; i < deletionQueue.size();) {
        if (!same(deletionQueue[i], object)) {
            ++i;
            continue;
        }
        deletionQueue[i] = deletionQueue.back();
        deletionQueue.pop_back();
    }
    std::erase_if(collisionReceivers, [&](const auto& entry) { return same(entry.first, object); });
    std::erase_if(collisionCooldowns,
                  [&](const auto& entry) { return same(entry.first.first, object) || same(entry.first.second, object); });
    std::erase_if(scriptMessages,
                  [&](const QueuedScriptMessage& m) { return same(m.sender, object) || same(m.target, object); });
    dropMessagesFor(object);
    if (scene) scene->objectRemoved(dyingObject);
    // Every other list that may hold it (a level model's script may delete its own object).
    dropFrom(objects, object);
    dropFrom(mapInstances, object);
    // The kill-cam lists hold addresses: an object made later at the same one must not inherit a flag.
    dropFrom(killCam, object);
    dropFrom(killCamOmitted, object);
    dropFrom(noKillCamList, object);
    if (same(lastEnemy, object)) lastEnemy = nullptr;
    timeline.forgetObject(object);
    for (auto& parser : parsers) parser->objectRemoved(object);
    if (camera) camera->objectRemoved(dyingObject);
}

void OnRSystem::dropMessagesFor(const void* object)
{
    lua_State* state = Ozra::getLuaState();
    auto addressedTo = [&](const MessageToSendInfo& m) {
        if (!same(m.target, object)) return false;
        if (m.value != -1) luaL_unref(state, LUA_REGISTRYINDEX, m.value);
        return true;
    };
    std::erase_if(delayedMessages, addressedTo);
    std::erase_if(arriving_, addressedTo);
}

