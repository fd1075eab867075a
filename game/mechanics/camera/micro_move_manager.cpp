/*
 * Reads named camera moves from a Lua data file, loads the models whose nodes and animations they
 * use, and starts or stops them on the system's camera. Moves of a set are handed to the camera
 * when the set starts, while those of an action are registered at load and later started by the id
 * the camera gave back. Loading runs from onLevelLoadedFrom through queueLoad to loadSet, by way
 * of the system's load queue if it has one. Lua functions reach the manager through a file-wide
 * pointer, whereas commands look it up as a mechanic of the system.
 */
#include "game/mechanics/camera/micro_move_manager.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdio>

#include "engine/core/files/data_files.h"
#include "engine/core/scripting/print_tags.h"
#include "engine/core/scripting/script_runner.h"
#include "engine/core/scripting/state_store.h"
#include "game/onr/camera/onr_camera.h"
#include "game/onr/level_files.h"
#include "game/onr/onr_system.h"
#include "game/scene/level_runtime_links.h"
#include "platform/os/os.h"

namespace {

// The manager constructed last takes this pointer, and a destructor clears it only if it is still
// its own, so destroying an older manager does not cut off a newer one.
MicroMoveManager* g_current = nullptr;

constexpr const char* kFolder = "data/mechanics/micromove/";

// One entry of the file's "sets" or "actions".
struct EntryRead {
    std::string name;
    std::string file;
    // True when the entry has a string of its own under "file", even an empty one; otherwise the
    // list's global_file is used.
    bool hasFile = false;
    // Runs parallel to animations: readPairs appends to both or to neither, so the same index in
    // each belongs to one move.
    std::vector<std::string> nodes;
    std::vector<std::string> animations;
};

// Collects plain data while Lua runs; the manager itself changes only after the protected call has
// reported success.
struct FileRead {
    std::string globalFile;
    std::vector<EntryRead> sets;
    std::vector<EntryRead> actions;
};

// The string at key of the table on top; false when it is not a string.
bool stringField(lua_State* state, const char* key, std::string& out)
{
    lua_getfield(state, -1, key);
    // The exact type is compared because lua_isstring also accepts numbers, which lua_tostring
    // would then convert in place.
    const bool found = lua_type(state, -1) == LUA_TSTRING;
    if (found) out = lua_tostring(state, -1);
    // The text is copied into out before this pop, as Lua may free the string once it is off the
    // stack.
    lua_pop(state, 1);
    return found;
}

// The cameras pairs of the entry on top: a pair whose two names are not both strings is passed over.
void readPairs(lua_State* state, EntryRead& entry)
{
    lua_getfield(state, -1, "cameras");
    if (lua_istable(state, -1)) {
        const size_t count = lua_rawlen(state, -1);
        for (size_t i = 1; i <= count; ++i) {
            lua_rawgeti(state, -1, lua_Integer(i));
            if (lua_istable(state, -1)) {
                lua_rawgeti(state, -1, 1);
                // The first push moved the pair down to -2. After this line the node's name is at
                // -2 and the animation's at -1.
                lua_rawgeti(state, -2, 2);
                if (lua_type(state, -2) == LUA_TSTRING && lua_type(state, -1) == LUA_TSTRING) {
                    entry.nodes.emplace_back(lua_tostring(state, -2));
                    entry.animations.emplace_back(lua_tostring(state, -1));
                }
                lua_pop(state, 2);
            }
            lua_pop(state, 1);
        }
    }
    // lua_getfield pushes a value even for a missing key (nil), so this pop belongs to every path;
    // without it the entry would no longer be on top for the caller.
    lua_pop(state, 1);
}

// The entries of the list at key of DATA (on top); an entry without a string name is passed over.
void readEntries(lua_State* state, const char* key, std::vector<EntryRead>& out)
{
    lua_getfield(state, -1, key);
    if (lua_istable(state, -1)) {
        const size_t count = lua_rawlen(state, -1);
        for (size_t i = 1; i <= count; ++i) {
            lua_rawgeti(state, -1, lua_Integer(i));
            EntryRead entry;
            if (lua_istable(state, -1) && stringField(state, "name", entry.name)) {
                entry.hasFile = stringField(state, "file", entry.file);
                readPairs(state, entry);
                out.push_back(std::move(entry));
            }
            lua_pop(state, 1);
        }
    }
    lua_pop(state, 1);
}

// Called with the FileRead as its first argument and returns nothing to Lua; the results travel
// through that struct. If DATA is not a table, the struct stays empty and no move is loaded.
int readMicroMoveFile(lua_State* state)
{
    auto* read = static_cast<FileRead*>(lua_touserdata(state, 1));
    lua_getglobal(state, "DATA");
    if (lua_istable(state, -1)) {
        stringField(state, "global_file", read->globalFile);
        readEntries(state, "sets", read->sets);
        readEntries(state, "actions", read->actions);
    }
    lua_pop(state, 1);
    return 0;
}

// The model path of an entry's file; empty (said in one line) for a name that could leave the folder.
std::string modelPath(const std::string& file, const std::string& entry, const std::string& source)
{
    if (!isSafeLevelFileName(file)) {
        std::fprintf(stderr, "%s: \"%s\": model file \"%s\" refused (a name may not hold \"..\" or \":\" or begin with \"/\")\n",
                     source.c_str(), entry.c_str(), file.c_str());
        std::fflush(stderr);
        return {};
    }
    std::string path = kFolder + file;
    // Done before the path is used as a key in models_, so "a\b" and "a/b" share one loaded model.
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// StartMicroMove(set)
int luaStartMicroMove(lua_State* state)
{
    // A call without a living manager, with another argument count or with a name that is not a
    // string is ignored without a Lua error, so the script goes on.
    MicroMoveManager* manager = MicroMoveManager::current();
    if (manager && lua_gettop(state) == 1 && lua_type(state, 1) == LUA_TSTRING) manager->startSet(lua_tostring(state, 1));
    return 0;
}

// StopMicromove(set)
int luaStopMicromove(lua_State* state)
{
    MicroMoveManager* manager = MicroMoveManager::current();
    if (manager && lua_gettop(state) == 1 && lua_type(state, 1) == LUA_TSTRING) manager->stopSet(lua_tostring(state, 1));
    return 0;
}

// StartCameraAction(action [, time [, enabled]])
int luaStartCameraAction(lua_State* state)
{
    MicroMoveManager* manager = MicroMoveManager::current();
    const int count = lua_gettop(state);
    if (!manager || count < 1 || count > 3 || lua_type(state, 1) != LUA_TSTRING) return 0;
    if (count >= 2 && lua_type(state, 2) != LUA_TNUMBER) return 0;
    if (count == 3 && lua_type(state, 3) != LUA_TBOOLEAN) return 0;
    // A time left out becomes -1, which starts no countdown in update.
    const float time = count >= 2 ? float(lua_tonumber(state, 2)) : -1.0f;
    // Passing false starts this action and then blocks further ones. With a time of 0.5, update
    // lifts the block once the frame times add up to 0.5; with a time of 0 or less the countdown
    // never lifts it.
    const bool enabled = count == 3 ? lua_toboolean(state, 3) != 0 : true;
    // A call that started nothing changes nothing, the switch included.
    if (manager->startAction(lua_tostring(state, 1), time) && !enabled) manager->setActionsEnabled(false);
    return 0;
}

}  // namespace

// ------------------------------------------------------------------ the manager

MicroMoveManager::MicroMoveManager(OnRSystem* system, Ozra_render::ITextureMap* textures, void*)
    : system_(system),
      textures_(textures)
{
    // The Lua functions carry no manager of their own and ask current() at each call, so they may
    // stay registered after this object is gone and then do nothing.
    g_current = this;
    if (lua_State* state = Ozra::getLuaState()) {
        lua_register(state, "StartMicroMove", &luaStartMicroMove);
        lua_register(state, "StopMicromove", &luaStopMicromove);
        lua_register(state, "StartCameraAction", &luaStartCameraAction);
    }
}

MicroMoveManager::~MicroMoveManager()
{
    if (g_current == this) g_current = nullptr;
    // The instances go first: the camera forgets the moves on them while their types still live.
    for (auto& [path, model] : models_) model.instance.reset();
    models_.clear();
}

MicroMoveManager* MicroMoveManager::current() { return g_current; }

// Looked up at each use instead of being stored, so a change of the system's camera is seen at
// once. Null without a system or camera, which callers have to check.
OnRCamera* MicroMoveManager::camera() const { return system_ ? system_->camera.get() : nullptr; }

void MicroMoveManager::onLevelLoaded() { onLevelLoadedFrom(kFile); }

void MicroMoveManager::onLevelLoadedFrom(const std::string& file)
{
    FileRead read;
    std::string error;
    // A file that failed is reported in any case, a missing one only under the "load_errors" tag,
    // and neither queues a load.
    const int result = Ozra::readConfigFileProtected(file.c_str(), &readMicroMoveFile, &read, &error);
    if (result == Ozra::kLuaFileFailed) {
        std::fprintf(stderr, "%s: camera moves not read: %s\n", file.c_str(), error.c_str());
        std::fflush(stderr);
    }
    if (result == Ozra::kLuaFileMissing && Ozra::isPrintfTagEnabled("load_errors")) {
        std::fprintf(stderr, "%s: no camera moves file; no micro-move set or camera action\n", file.c_str());
        std::fflush(stderr);
    }
    if (result != Ozra::kLuaFileRan) return;
    for (const bool action : {false, true})
        for (const EntryRead& entry : action ? read.actions : read.sets) {
            const std::string path = modelPath(entry.hasFile ? entry.file : read.globalFile, entry.name, file);
            if (!path.empty()) queueLoad(entry.name, path, entry.nodes, entry.animations, action);
        }
}

void MicroMoveManager::queueLoad(const std::string& name, const std::string& path, const std::vector<std::string>& nodes,
                                 const std::vector<std::string>& animations, bool action)
{
    // With a load queue the set may not exist yet when this returns, so a start by name can miss
    // it until the queue has run the item.
    if (system_ && system_->loadQueue)
        system_->loadQueue->add(std::make_unique<LoadMicroMove>(this, name, path, nodes, animations, action));
    else
        loadSet(name, path, nodes, animations, action);
}

// Loads a model on first use and keeps it with one instance per path, so moves naming the same
// file share nodes on the same instance. Null without a scene or when the file does not exist;
// that outcome is not remembered, so a later call tries again.
MicroMoveManager::Model* MicroMoveManager::findModel(const std::string& path)
{
    auto found = models_.find(path);
    if (found != models_.end()) return &found->second;
    ExtendedObjScene* scene = system_ ? system_->objectScene() : nullptr;
    if (!scene || !Ozra::dataFiles().exists(path)) return nullptr;
    Model model;
    model.type = std::make_unique<ExtendedObj>(textures_, system_->sounds);
    model.type->load(path, true, nullptr, nullptr);
    std::vector<ExternalCleaner*> cleaners;
    system_->copyInstanceSetup(cleaners);
    model.instance = std::make_unique<ExtendedObjInstance>(scene, model.type.get(), Ozra::float3x4::identity(),
                                                           cleaners, "");
    return &models_.emplace(path, std::move(model)).first->second;
}

// A missing model or node name gives an empty node, which playable() then turns away.
ExtendedObjNode MicroMoveManager::findNode(const std::string& path, const std::string& node)
{
    Model* model = findModel(path);
    if (!model) return {};
    const int index = model->instance->findNodeIndex(node);
    return index < 0 ? ExtendedObjNode{} : model->instance->getNode(index);
}

// A missing model, an unknown animation and a range with a non-finite end all become -1, -1, the
// one pair that playable() rejects.
AnimationRange MicroMoveManager::findAnimationRange(const std::string& path, const std::string& animation)
{
    Model* model = findModel(path);
    const int index = model ? model->type->findAnimation(animation) : -1;
    if (index < 0) return {-1.0f, -1.0f};
    const AnimationRange range = model->type->getAnimationRange(index);
    return std::isfinite(range.start) && std::isfinite(range.end) ? range : AnimationRange{-1.0f, -1.0f};
}

namespace {

// A move the camera can play: a node and an animation range (a missing animation reads -1, -1).
bool playable(const MicroMoveManager::Item& item)
{
    // Both ends must be -1 to count as missing; a range from -1 to 20 still plays.
    return item.node.instance && item.node.node && !(item.start == -1.0f && item.end == -1.0f);
}

}  // namespace

void MicroMoveManager::loadSet(const std::string& name, const std::string& path, const std::vector<std::string>& nodes,
                               const std::vector<std::string>& animations, bool action)
{
    MicroMoveSet set{name, {}};
    // The shorter list decides, so a caller passing lists of unequal length loses the surplus
    // names instead of reading past an end.
    const size_t count = std::min(nodes.size(), animations.size());
    for (size_t i = 0; i < count; ++i) {
        Item item;
        item.node = findNode(path, nodes[i]);
        const AnimationRange range = findAnimationRange(path, animations[i]);
        item.start = range.start;
        item.end = range.end;
        // A move without its node or animation would play the camera's own frame or nothing:
        // it stays in the set but never goes to the camera.
        if (action && playable(item))
            if (OnRCamera* cam = camera()) actions_[name].push_back(cam->addCameraAction(item.node, item.start, item.end));
        set.items.push_back(item);
    }
    // Actions are stored here as well as sets. Checkpoints match entries by position and not by
    // name, so the load order must be the same each time for a saved state to fit.
    sets_.push_back(std::move(set));
}

void MicroMoveManager::startSet(const std::string& name)
{
    // Starting the set that is already running leaves its moves alone instead of beginning them
    // again.
    if (name == currentSet_) return;
    OnRCamera* cam = camera();
    if (cam) cam->clearMicroMoves();
    // The camera holds none of them now; its next ids start again from 0.
    for (MicroMoveSet& set : sets_)
        for (Item& item : set.items) item.id = -1;
    // The first loaded entry wins when names repeat, and an action's name is found here too.
    auto found = std::find_if(sets_.begin(), sets_.end(), [&](const MicroMoveSet& s) { return s.name == name; });
    // An unknown name still ends the running set, because the camera's moves were cleared above.
    if (found == sets_.end()) {
        currentSet_.clear();
        return;
    }
    if (cam)
        for (Item& item : found->items)
            if (playable(item)) item.id = cam->addMicroMove(item.node, item.start, item.end);
    // Recorded even when there is no camera or no move was playable; the same name then does
    // nothing until the set is stopped or another start replaces it.
    currentSet_ = name;
}

// Removes moves one by one by id, leaving other moves on the camera. The loop goes on past the
// first match, so every set with this name is covered.
void MicroMoveManager::stopSet(const std::string& name)
{
    OnRCamera* cam = camera();
    for (MicroMoveSet& set : sets_) {
        if (set.name != name) continue;
        for (Item& item : set.items) {
            if (item.id < 0) continue;
            if (cam) cam->removeMicroMove(item.id);
            // Without this a second stop could remove a different move, as the camera hands out
            // the same ids again after a clear.
            item.id = -1;
        }
    }
    if (name == currentSet_) currentSet_.clear();
}

void MicroMoveManager::stopCurrentSet()
{
    // The copy keeps the argument independent of currentSet_, which stopSet clears.
    if (!currentSet_.empty()) stopSet(std::string(currentSet_));
}

void MicroMoveManager::startCameraAction(const std::string& name, float time, int) { startAction(name, time); }

// True only once the camera has been told to start an action. If actions are switched off, the
// name is unknown or there is no camera, it returns false and leaves the timer as it was.
bool MicroMoveManager::startAction(const std::string& name, float time)
{
    if (!actionsEnabled_) return false;
    // Weapons ask for the same action shot after shot: the last name found is tried first.
    if (!lastActionIds_ || name != lastAction_) {
        auto found = actions_.find(name);
        if (found == actions_.end()) return false;
        lastAction_ = name;
        // Points into actions_, so code that erases entries there must also reset this pointer.
        lastActionIds_ = &found->second;
    }
    OnRCamera* cam = camera();
    const std::vector<int32_t>& ids = *lastActionIds_;
    // The empty check also keeps the remainder below from dividing by zero.
    if (ids.empty() || !cam) return false;
    // A time that is no number would keep the actions blocked for good: the rig's own pace.
    if (!std::isfinite(time)) time = -1.0f;
    // Entries sharing an action name pool their ids, and one is drawn at random: with three ids, a
    // random value of 7 picks index 1.
    cam->startCameraAction(ids[size_t(plat::os::crtRand() % int(ids.size()))], false, time);
    enableTimer_ = time;
    ++actionsStarted_;
    return true;
}

// The timer is left alone and does not run while actions are enabled. Switching them off after an
// action with a time of 2 therefore lasts until update has counted those 2 down.
void MicroMoveManager::setActionsEnabled(bool enabled) { actionsEnabled_ = enabled; }

// Answers for camera actions; a running set is not looked at.
bool MicroMoveManager::isMicroMoveRunning() const
{
    const OnRCamera* cam = camera();
    return cam && cam->isCameraActionRunning();
}

void MicroMoveManager::update()
{
    // Written as "not greater" so that a NaN timer also stops here. For a timer of 0.05 and frames
    // of 0.02 the values are 0.03, 0.01 and -0.01, so actions return in the third frame.
    if (actionsEnabled_ || !(enableTimer_ > 0.0f)) return;
    enableTimer_ -= gameFrameTime;
    if (enableTimer_ <= 0.0f) {
        enableTimer_ = -1.0f;
        actionsEnabled_ = true;
    }
}

// ------------------------------------------------------------------ checkpoints

void MicroMoveManager::save(StateStore& store)
{
    // The manager's address is the key, and values are told apart by order alone, so restore must
    // read them in exactly this sequence. One set with two items fills indices 0 to 8: switch, set
    // count, item count, range and id twice, set name, timer.
    const uintptr_t key = uintptr_t(this);
    store.pushObject(this, kName);
    store.putBool(key, actionsEnabled_);
    store.putInt(key, int32_t(sets_.size()));
    for (const MicroMoveSet& set : sets_) {
        store.putInt(key, int32_t(set.items.size()));
        for (const Item& item : set.items) {
            store.putFloat2(key, item.start, item.end);
            store.putInt(key, item.id);
        }
    }
    store.putText(key, currentSet_);
    // Stored as its bit pattern, so restore gets back exactly the same float.
    store.putInt(key, std::bit_cast<int32_t>(enableTimer_));
}

void MicroMoveManager::restore(StateStore* store)
{
    // A null store means a fresh start: running state is reset, while loaded models, sets and the
    // action ids stay.
    if (!store) {
        actionsEnabled_ = true;
        currentSet_.clear();
        enableTimer_ = -1.0f;
        // The level starts with no set running.
        if (OnRCamera* cam = camera()) cam->clearMicroMoves();
        for (MicroMoveSet& set : sets_)
            for (Item& item : set.items) item.id = -1;
        return;
    }
    // The models live as long as the level, so the checkpoint saw these very instances: the
    // camera, restored after the mechanics, finds its moves' nodes on them again (a node whose
    // instance no one restored comes back empty, and the view would lose its axes).
    for (const auto& [path, model] : models_)
        if (model.instance) {
            // Cast before the address becomes a number, since a pointer to another base of the
            // same object may hold a different address and the link would not match.
            const auto at = uintptr_t(static_cast<ExtendedObjInstance*>(model.instance.get()));
            store->setLink(at, at);
        }
    const uintptr_t key = store->nextObject();
    // Ties the manager's saved address to this object, unless a link for it exists already.
    if (!store->isLinked(key)) store->setLink(key, uintptr_t(this));
    // Without an entry the current switch, set and timer stay as they are.
    if (!store->hasEntry(key)) return;
    // Counts are bounded by the values the entry holds, so a damaged store reads no further.
    const int32_t limit = int32_t(std::min<size_t>(store->valueCount(key), INT32_MAX));
    auto countAt = [&](int index) { return std::clamp(store->readInt(key, index), 0, limit); };
    int index = 0;
    actionsEnabled_ = store->readBool(key, index++) != 0;
    const int32_t setCount = countAt(index++);
    for (int32_t s = 0; s < setCount && index < limit; ++s) {
        const int32_t itemCount = countAt(index++);
        for (int32_t i = 0; i < itemCount && index < limit; ++i) {
            float start = -1.0f, end = -1.0f;
            store->readFloat2(start, end, key, index++);
            const int32_t id = store->readInt(key, index++);
            // Checked only after the reads, so values for a set or item that is not loaded are
            // dropped while index keeps in step with the entry.
            if (size_t(s) >= sets_.size() || size_t(i) >= sets_[size_t(s)].items.size()) continue;
            Item& item = sets_[size_t(s)].items[size_t(i)];
            // Only the range and id come from the checkpoint; the node stays the one found at
            // load.
            item.start = start;
            item.end = end;
            item.id = id;
        }
    }
    currentSet_ = store->getText(key, index++);
    const float timer = std::bit_cast<float>(store->readInt(key, index++));
    // An infinite timer would never run out, so it becomes -1, meaning no countdown.
    enableTimer_ = std::isfinite(timer) ? timer : -1.0f;
}

// ------------------------------------------------------------------ queued loads and commands

LoadMicroMove::LoadMicroMove(MicroMoveManager* manager, std::string name, std::string path,
                             std::vector<std::string> nodes, std::vector<std::string> animations, bool action)
    : manager(manager), name(std::move(name)), path(std::move(path)), nodes(std::move(nodes)),
      animations(std::move(animations)), action(action)
{
    // Opened only to learn the size, capped to fit an int32_t. The this-> matters: the parameter
    // of the same name hides the member and has already been moved from.
    if (Ozra::DataFile model = Ozra::dataFiles().open(this->path))
        fileSize = int32_t(std::min<uint64_t>(model.file->size(), INT32_MAX));
}

// The manager is held by plain pointer and must still be alive when the queue reaches this item.
void LoadMicroMove::run() { manager->loadSet(name, path, nodes, animations, action); }

void MicroMoveManager::registerCommands(OnRSystem& runtime)
{
    // One command class serves both names; the flag decides whether its instances start or stop a
    // set.
    runtime.registerCommand("MICROMOVE", new MicroMoveCO(&runtime, false));
    runtime.registerCommand("STOP_MICROMOVE", new MicroMoveCO(&runtime, true));
}

CommandObjInstance* MicroMoveCO::parse(const std::string& text)
{
    const std::vector<std::string> args = CommandObj::splitCommandArgs(text);
    // Takes exactly one argument, the set's name; any other count gives null.
    return args.size() == 1 ? new MicroMoveCOI(runtime, args[0], stop) : nullptr;
}

void MicroMoveCOI::execute()
{
    // Looked up when the command runs and not when it is parsed, so the manager may be registered
    // in between. A mechanic of another type under that name gives null, and the command does
    // nothing.
    auto* manager = runtime ? dynamic_cast<MicroMoveManager*>(runtime->findMechanic(MicroMoveManager::kName)) : nullptr;
    if (!manager) return;
    if (stop)
        manager->stopSet(set);
    else
        manager->startSet(set);
}
