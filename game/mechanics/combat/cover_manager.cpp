/*
 * Turns held cover inputs into a blend of camera look targets and reports the result to the HUD.
 * Covers form a stack: COVER pushes one, the top one alone follows the input as current cover, and
 * CLEAR_COVER pops it. A popped cover still in use is locked and kept beside the stack while its
 * weights fall. A fourth target set by forceTarget overrides the three directions until it is
 * released. The configured speed and loop name reach covers pushed after the read, and save and
 * restore must walk the same values in the same order.
 */
#include "game/mechanics/combat/cover_manager.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>

#include "engine/core/loop/random_table.h"
#include "engine/core/scripting/limited_state.h"
#include "engine/core/scripting/script_runner.h"
#include "engine/core/scripting/state_store.h"
#include "engine/sound/sound_manager.h"
#include "game/mechanics/camera/micro_move_manager.h"
#include "game/mechanics/game_menu.h"
#include "game/menu/screens/menu_manager.h"
#include "game/onr/onr_object.h"
#include "game/onr/onr_system.h"
#include "game/player/input_interfaces.h"
#include "game/player/skills.h"
#include "game/scene/objects/object_messages.h"
#include "game/scene/objects/script_object_functions.h"

namespace {

// The manager the Lua function acts on: the one constructed last, or null once that one is
// destroyed.
CoverManager* g_current = nullptr;

constexpr const char* kCoversFile = "data/mechanics/covers/covers.lua";
constexpr const char* kSoundsFile = "data/mechanics/covers/sounds.lua";
constexpr size_t kConfigMemoryLimit = 16u << 20;
// At this speed a weight gains 0.01 × 2 = 0.02 per update, so a blend from 0 to 1 takes about 50
// updates.
constexpr float kDefaultSpeed = 0.01f;
// The perk that speeds covers up ("FasterCover").
constexpr int kFasterCoverPerk = 22;
// One update's share of the blend rate: speed × 60 × the unscaled step.
constexpr float kBlendSteps = 60.0f / 30.0f;
// Indexed by direction: 0 left, 1 down, 2 right. The point arrays, the characters of state_ and
// the COVER arguments keep this order, so changing it here alone would mislabel the HUD messages.
constexpr const char* kDirectionNames[3] = {"left", "down", "right"};
// The sound keys, direction d's k-th at 3 d + k.
constexpr const char* kSoundKeys[9] = {"left_1", "left_2", "left_3", "down_1", "down_2",
                                       "down_3", "right_1", "right_2", "right_3"};
// Stands for a point without a node, both in a save and as the filler for COVER arguments that
// were left out.
constexpr const char* kAbsent = "NULL";

// With no menu present the message is dropped and not queued for later.
void send(const MenuArgs& args)
{
    if (MenuManager* menu = gameMenu()) menu->sendToComponent("hud", "ShowCover", args);
}

// A speed the blend can use: a value that is no finite number is taken as the default.
float usableSpeed(float speed) { return std::isfinite(speed) ? speed : kDefaultSpeed; }

// ------------------------------------------------------------------ configuration

struct CoversRead {
    // Filled by the two Lua readers and copied into the manager only after the file ran, so a
    // failing covers file leaves the earlier settings in place.
    bool speedRead = false;  // a number, or nil (the default)
    float speed = kDefaultSpeed;
    std::array<std::string, 4> names;
    std::array<bool, 4> namesRead{};
    std::array<std::string, 9> sounds;
};

// Called through callProtected with the CoversRead at stack index 1, so an error raised by Lua
// comes back as a failed result. A missing COVERS table is no error: the defaults in the struct
// stand.
int readCovers(lua_State* L)
{
    auto* read = static_cast<CoversRead*>(lua_touserdata(L, 1));
    lua_getglobal(L, "COVERS");
    if (!lua_istable(L, -1)) return 0;
    lua_getfield(L, -1, "cover_speed");
    if (lua_type(L, -1) == LUA_TNUMBER) {
        // Beyond the float range is as unusable as no number.
        const double speed = lua_tonumber(L, -1);
        read->speedRead = true;
        // 1e300 and NaN both fail this comparison and become NAN, which usableSpeed later replaces
        // with the default. Casting 1e300 to float directly would be undefined behaviour.
        read->speed = std::fabs(speed) <= double(FLT_MAX) ? float(speed) : NAN;
    } else if (lua_isnil(L, -1)) {
        read->speedRead = true;
    }
    lua_pop(L, 1);
    lua_getfield(L, -1, "Micromove");
    if (lua_istable(L, -1)) {
        // This order is not the direction order: down is slot 2 here but direction 1 elsewhere.
        // Slot 3, the loop, is the name pushCover hands to a new cover.
        const char* keys[4] = {"left", "right", "down", "loop"};
        for (size_t i = 0; i < 4; ++i) {
            lua_getfield(L, -1, keys[i]);
            if (lua_type(L, -1) == LUA_TSTRING) {
                read->names[i] = lua_tostring(L, -1);
                read->namesRead[i] = true;
            }
            lua_pop(L, 1);
        }
    }
    return 0;
}

int readSounds(lua_State* L)
{
    auto* read = static_cast<CoversRead*>(lua_touserdata(L, 1));
    lua_getglobal(L, "SOUNDS");
    if (!lua_istable(L, -1)) return 0;
    for (size_t i = 0; i < 9; ++i) {
        lua_getfield(L, -1, kSoundKeys[i]);
        // A number is taken as well: lua_tolstring converts the copy on the stack to text and the
        // table keeps its number.
        if (lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER) {
            size_t length = 0;
            const char* text = lua_tolstring(L, -1, &length);
            if (text) read->sounds[i].assign(text, length);
        }
        // Puts SOUNDS back on top, where the next lua_getfield expects it at -1.
        lua_pop(L, 1);
    }
    return 0;
}

// ------------------------------------------------------------------ Lua function

int luaSetForCoverProtection(lua_State* L)
{
    CoverManager* covers = CoverManager::current();
    // Takes exactly an object table and a flag, and anything else is ignored without an error. The
    // flag follows Lua truth, so 0 counts as true and only false or nil makes the object
    // unprotected.
    if (!covers || lua_gettop(L) != 2 || !lua_istable(L, 1)) return 0;
    ScriptedObjInstance* object = scriptObjectAt(L, 1);
    if (!object) return 0;
    covers->setProtected(object, lua_toboolean(L, 2) != 0);
    return 0;
}

}  // namespace

// ------------------------------------------------------------------ one cover

class Cover {
public:
    // The first three targets are the directions and a fourth, when present, is the forced view.
    // input may be null, in which case no direction ever counts as held.
    Cover(OnRSystem* system, CoverInput* input, float speed, std::string loop)
        : system_(system), input_(input), speed_(speed), loop_(std::move(loop))
    {
    }
    // The camera's targets stay: the manager takes them away when it drops a cover during the level.
    ~Cover() = default;
    Cover(const Cover&) = delete;
    Cover& operator=(const Cover&) = delete;

    OnRCamera* camera() const { return system_ ? system_->camera.get() : nullptr; }

    // Adds a look target to the camera and keeps it (its index is the next one).
    void addTarget(const ExtendedObjNode& node, float weight, float frame)
    {
        // The slot is filled even without a camera, with null, so that a target's index keeps
        // meaning its direction.
        OnRCamera* cam = camera();
        targets_.push_back(cam ? cam->addLookTarget(node, weight, frame) : nullptr);
    }
    void addPoint(const CoverPointSpec& point)
    {
        addTarget(point.node, 0.0f, -1.0f);
        pointObjects_.push_back(point.pointObject);
    }

    // The camera drops the targets of a dying object: the cover forgets those it held.
    void forgetRemovedTargets()
    {
        // Must run before a stored target is dereferenced, because the camera may have deleted it.
        // The pointer is only compared with the camera's list, never followed. Lost direction
        // slots become null and stay, so right is still index 2 when down is gone; a lost fourth
        // slot is cut off.
        OnRCamera* cam = camera();
        for (OnRCamera::LookTarget*& target : targets_) {
            if (!target) continue;
            if (!cam || std::find(cam->lookTargets().begin(), cam->lookTargets().end(), target) ==
                            cam->lookTargets().end())
                target = nullptr;
        }
        while (targets_.size() > 3 && !targets_.back()) targets_.pop_back();
    }
    // Every look target off the camera.
    void removeTargets()
    {
        // Pointers the camera has already dropped are cleared first, so removeLookTarget gets live
        // targets only.
        forgetRemovedTargets();
        if (OnRCamera* cam = camera())
            for (OnRCamera::LookTarget* target : targets_)
                if (target) cam->removeLookTarget(target);
        targets_.clear();
    }

    OnRCamera::LookTarget* target(size_t i) const { return i < targets_.size() ? targets_[i] : nullptr; }
    bool pointExists(int d) const
    {
        const OnRCamera::LookTarget* t = target(size_t(d));
        return t && t->node.node;
    }
    bool hasFourth() const { return targets_.size() > 3 && targets_[3]; }
    PhysicalObjInstance* pointObject(int index) const
    {
        return index >= 0 && size_t(index) < pointObjects_.size() ? pointObjects_[size_t(index)] : nullptr;
    }
    // current_ stays set while a released direction fades, so a cover counts as in use until that
    // weight has reached 0.
    bool inUse() const { return current_ != -1 || hasFourth(); }

    void addFourth(const ExtendedObjNode& node, float weight, float frame)
    {
        // Replaces an earlier forced target and pads to three slots, so the new one always lands
        // at index 3, where update looks for it.
        if (targets_.size() > 3) {
            if (OnRCamera* cam = camera(); cam && targets_[3]) cam->removeLookTarget(targets_[3]);
            targets_.resize(3);
        }
        while (targets_.size() < 3) targets_.push_back(nullptr);
        addTarget(node, weight, frame);
    }
    void dropFourth()
    {
        if (targets_.size() <= 3) return;
        if (OnRCamera* cam = camera(); cam && targets_[3]) cam->removeLookTarget(targets_[3]);
        targets_.resize(3);
    }

    // One update; true when a direction was taken in it.
    bool update(CoverManager& manager)
    {
        // One step has a fixed order: lost targets are forgotten, input is read, directions blend,
        // the forced view blends or fades, released weights fall, and changes of state_ go to the
        // HUD last. It returns true only in the update in which a blend completes, not while the
        // direction stays held.
        forgetRemovedTargets();
        const float delta = speed_ * kBlendSteps;
        readInput(manager);
        bool taken = false;
        if (!targets_.empty() && !locked_) {
            // At most one d equals lastPressed_, so at most one direction blends per update; the
            // order affects only the order of the HUD messages.
            for (int d : {0, 2, 1}) {
                const char* name = kDirectionNames[d];
                if (!pointExists(d)) {
                    state_[size_t(d)] = '0';
                    continue;
                }
                state_[size_t(d)] = '1';
                // An existing direction that is neither taken nor being taken has its prompt sent
                // again in each update, unlike the change messages at the end.
                if (!now_[size_t(d)] || lastPressed_ != d) {
                    if (!inCover_[size_t(d)]) send(MenuArgs().addBool(true).addText(name).addBool(true));
                } else if (!inCover_[size_t(d)]) {
                    // Set as soon as the blend begins, while inCover_ waits for its end.
                    // currentCover and takenDirection report these two different moments. During a
                    // forced view the direction is still noted here but its weight does not rise.
                    current_ = d;
                    if (!forced_ && blendToward(size_t(d), delta)) {
                        inCover_ = {false, false, false};
                        inCover_[size_t(d)] = true;
                        send(MenuArgs().addBool(false).addText(name));
                        taken = true;
                    }
                }
            }
        }
        if (!locked_) {
            // While forced, the fourth target rises and pulls the three directions down. Once
            // released it loses delta per update and is removed when it drops below 0; a direction
            // still held can blend back in meanwhile.
            if (forced_ && hasFourth()) {
                blendToward(3, delta);
                targets_[3]->weight = std::min(targets_[3]->weight, 1.0f);
            } else if (!forced_ && hasFourth()) {
                targets_[3]->weight -= delta;
                if (targets_[3]->weight < 0.0f) dropFourth();
            }
            // The lookup is repeated until the mechanic is found, then the pointer is kept. The
            // loop set starts when a direction has just been taken.
            if (!microMoves_)
                microMoves_ = system_ ? dynamic_cast<MicroMoveManager*>(system_->findMechanic(MicroMoveManager::kName))
                                      : nullptr;
            else if (taken)
                microMoves_->startSet(loop_);
        }
        // Reached on release of the last pressed direction, or in each update of a locked cover.
        // The cover stops counting as taken at once, but current_ is kept until its weight reaches
        // 0. From 1.0 at the default speed that is about 50 updates.
        if (locked_ || (lastPressed_ != -1 && !now_[size_t(lastPressed_)])) {
            for (size_t i = 0; i < targets_.size(); ++i) {
                if (!targets_[i] || (i == 3 && forced_)) continue;
                targets_[i]->weight = std::max(targets_[i]->weight - delta, 0.0f);
            }
            inCover_ = {false, false, false};
            if (current_ >= 0) {
                const OnRCamera::LookTarget* t = target(size_t(current_));
                if (!t || t->weight <= 0.0f) current_ = -1;
            }
        }
        // Compares with the last update, so a point that appears or disappears is announced once.
        // A new cover starts at "000", which makes its existing points show in the first update.
        for (size_t d = 0; d < 3; ++d)
            if (state_[d] != previousState_[d])
                send(MenuArgs().addBool(state_[d] == '1').addText(kDirectionNames[d]));
        previousState_ = state_;
        return taken;
    }

    void save(StateStore& store) const
    {
        // The value order here is the format that CoverManager::restore and restoreState read by
        // index. The address serves only as the entry's key and floats are stored as their bits. A
        // fourth target that is merely fading out is not saved.
        const uintptr_t key = uintptr_t(this);
        store.pushObject(this, "Cover");
        store.putInt(key, std::bit_cast<int32_t>(speed_));
        store.putText(key, loop_);
        const size_t points = std::min<size_t>(targets_.size(), 3);
        store.putInt(key, int32_t(points));
        for (size_t i = 0; i < points; ++i) {
            const PhysicalObjInstance* object = pointObject(int(i));
            // The object's address is an identity to be translated through the store's links on
            // restore; -1 means no object.
            store.putInt64(key, object ? int64_t(uintptr_t(object)) : -1);
            store.putText(key, pointExists(int(i)) ? targets_[i]->node.getName() : std::string(kAbsent));
        }
        store.putInt(key, current_);
        store.putBool(key, forced_);
        for (bool flag : inCover_) store.putBool(key, flag);
        store.putInt(key, forcedIndex_);
        store.putText(key, state_);
        store.putText(key, previousState_);
        for (size_t i = 0; i < points; ++i) {
            const OnRCamera::LookTarget* t = targets_[i];
            store.putInt(key, std::bit_cast<int32_t>(t ? t->weight : 0.0f));
            store.putInt(key, std::bit_cast<int32_t>(t ? t->frame : -1.0f));
        }
        if (forced_) {
            const OnRCamera::LookTarget* t = target(3);
            store.putText(key, t && t->node.node ? t->node.getName() : std::string(kAbsent));
            store.putInt(key, std::bit_cast<int32_t>(t ? t->weight : 0.0f));
            store.putInt(key, std::bit_cast<int32_t>(t ? t->frame : -1.0f));
        }
    }

    // The rest of a saved cover, from index on in key's entry (after its points).
    void restoreState(StateStore& store, uintptr_t key, int index, int points, const CoverManager& manager)
    {
        // Saved indexes outside -1 to 2 become -1, since they are later used to index
        // three-element arrays. The input history is not saved, so a direction held across a
        // restore counts as a new press.
        const int32_t direction = store.readInt(key, index++);
        current_ = direction >= -1 && direction <= 2 ? direction : -1;
        forced_ = store.readBool(key, index++) != 0;
        for (bool& flag : inCover_) flag = store.readBool(key, index++) != 0;
        const int32_t forcedIndex = store.readInt(key, index++);
        forcedIndex_ = forcedIndex >= -1 && forcedIndex <= 2 ? forcedIndex : -1;
        state_ = stateText(store.getText(key, index++));
        previousState_ = stateText(store.getText(key, index++));
        for (int i = 0; i < points; ++i, index += 2) {
            OnRCamera::LookTarget* t = target(size_t(i));
            // The index still moves on by two for a missing target, so the values after it stay
            // aligned.
            if (!t) continue;
            t->weight = weightOf(store.readFloat(key, index));
            t->frame = frameOf(store.readFloat(key, index + 1));
        }
        if (forced_) {
            // These three values exist only when forced_ was saved as true, matching the condition
            // in save.
            const CoverPointSpec point = manager.pointNamed(store.getText(key, index));
            addFourth(point.node, weightOf(store.readFloat(key, index + 1)), frameOf(store.readFloat(key, index + 2)));
        }
    }

    void readInput(CoverManager& manager)
    {
        // A direction without a point never counts as held, so pressing it plays no sound and does
        // not replace the last pressed one.
        for (size_t d = 0; d < 3; ++d) {
            bool held = false;
            if (pointExists(int(d)) && input_)
                held = d == 0 ? input_->coverLeftHeld() : d == 1 ? input_->coverDownHeld() : input_->coverRightHeld();
            now_[d] = held;
        }
        // Looks for a direction that went from up to held. When several do so in one update the
        // lowest index wins: left and right together give left, and right is not seen as new until
        // it is released and pressed again.
        for (size_t d = 0; d < 3; ++d)
            if (now_[d] && !before_[d]) {
                manager.playCoverSound(int(d));
                lastPressed_ = int(d);
                break;
            }
        before_ = now_;
    }

    // Raises target toward 1 while the other point targets with weight fall; true when complete.
    bool blendToward(size_t index, float delta)
    {
        // The others are picked before anything moves and fall by the same delta the goal gains.
        // With delta 0.02, a goal at 0.99 reaches 1.01, is set to 1, and the others go straight to
        // 0. Index 3 as the goal makes the three directions fall.
        OnRCamera::LookTarget* goal = target(index);
        if (!goal) return false;
        std::array<OnRCamera::LookTarget*, 3> others{};
        size_t count = 0;
        for (size_t i = 0; i < 3; ++i)
            if (i != index && target(i) && targets_[i]->weight > 0.0f) others[count++] = targets_[i];
        goal->weight += delta;
        for (size_t i = 0; i < count; ++i) others[i]->weight = std::max(others[i]->weight - delta, 0.0f);
        if (!(goal->weight >= 1.0f)) return false;
        goal->weight = 1.0f;
        for (size_t i = 0; i < count; ++i) others[i]->weight = 0.0f;
        return true;
    }

    static std::string stateText(const std::string& text)
    {
        // update reads characters 0 to 2, so a text of another length or content is replaced by
        // "000".
        if (text.size() != 3 || text.find_first_not_of("01") != std::string::npos) return "000";
        return text;
    }
    static float weightOf(float w) { return std::isfinite(w) ? std::clamp(w, 0.0f, 1.0f) : 0.0f; }
    static float frameOf(float f) { return std::isfinite(f) ? f : -1.0f; }

    OnRSystem* system_;
    CoverInput* input_;
    std::string state_ = "000";
    std::string previousState_ = "000";
    std::vector<OnRCamera::LookTarget*> targets_;  // the camera owns them
    std::vector<PhysicalObjInstance*> pointObjects_;
    int current_ = -1;
    bool locked_ = false;
    float speed_;
    MicroMoveManager* microMoves_ = nullptr;
    std::string loop_;
    bool forced_ = false;
    int forcedIndex_ = -1;
    std::array<bool, 3> inCover_{};
    std::array<bool, 3> now_{};
    std::array<bool, 3> before_{};
    int lastPressed_ = -1;
};

// ------------------------------------------------------------------ the manager

CoverManager::CoverManager(OnRSystem* system, CoverInput* input, Skills* skills)
    : input_(input), system_(system), skills_(skills)
{
    g_current = this;
    // The registered function finds its manager through current(), so registering it again for a
    // later manager does no harm. Without a Lua state nothing is registered.
    if (lua_State* state = Ozra::getLuaState()) lua_register(state, "SetForCoverProtection", luaSetForCoverProtection);
}

CoverManager::~CoverManager()
{
    // A newer manager may already have taken over, and destroying the older one must not clear it.
    if (g_current == this) g_current = nullptr;
    releaseSounds();
}

CoverManager* CoverManager::current() { return g_current; }

void CoverManager::releaseSounds()
{
    for (Ozra::SoundSample*& sound : sounds_) {
        if (sound && soundCache_) soundCache_->release(sound);
        sound = nullptr;
    }
}

size_t CoverManager::soundCount() const
{
    return size_t(std::count_if(sounds_.begin(), sounds_.end(), [](const Ozra::SoundSample* s) { return s; }));
}

void CoverManager::onLevelLoaded() { readConfig(); }

void CoverManager::readConfig()
{
    // Both files run in this one limited state, which ends with the function; strings and numbers
    // are copied out before that.
    Ozra::LimitedLuaState config(Ozra::LimitedLuaState::Libraries::Config, Ozra::kConfigFileInstructionLimit,
                                 kConfigMemoryLimit, "; a configuration file only sets tables");
    // Without a state the previous speed, names and sounds stay in use.
    if (!config) return;
    // A file that fails is said in one line; a missing one says nothing.
    auto run = [&](const char* path, lua_CFunction read, CoversRead& into) {
        int result = config.runFile(path);
        if (result == Ozra::kLuaFileRan) {
            // The reader needs its argument at index 1, so whatever the file left on the stack is
            // cleared first.
            lua_settop(config.get(), 0);
            if (config.callProtected(read, &into) != LUA_OK) result = Ozra::kLuaFileFailed;
        }
        if (result == Ozra::kLuaFileFailed) {
            std::fprintf(stderr, "%s: cover settings not read: %s\n", path, config.errorText().c_str());
            std::fflush(stderr);
        }
        lua_settop(config.get(), 0);
        return result == Ozra::kLuaFileRan;
    };
    CoversRead read;
    // A missing or failing covers file ends the whole read, and the sounds loaded before are kept
    // too.
    if (!run(kCoversFile, &readCovers, read)) return;
    // The perk applies to this read's value only, so a reload does not compound it.
    const float perk = skills_ ? skills_->perkValue(kFasterCoverPerk, 1.0f) : 1.0f;
    // A configured 0.02 with a perk value of 1.5 gives 0.03. The product is checked again, so an
    // overflow to infinity falls back to the default without the perk.
    coverSpeed_ = usableSpeed((read.speedRead ? read.speed : kDefaultSpeed) * perk);
    for (size_t i = 0; i < 4; ++i)
        if (read.namesRead[i]) microMoveNames_[i] = read.names[i];

    // Old samples go back before soundCache_ is reassigned, because they must be released to the
    // cache they were acquired from. If the sounds file then cannot be read, covers are silent.
    releaseSounds();
    if (!run(kSoundsFile, &readSounds, read)) return;
    soundCache_ = system_ ? system_->sounds : nullptr;
    if (!soundCache_) return;
    for (size_t i = 0; i < 9; ++i)
        if (!read.sounds[i].empty()) sounds_[i] = soundCache_->acquire(read.sounds[i], false);
}

void CoverManager::playCoverSound(int direction)
{
    // Picks one of the direction's three variants: down is 1, so a draw of 2 gives 3 × 1 + 2 = 5,
    // the key "down_3". A slot without a sample plays nothing.
    const int index = 3 * direction + Ozra::RandomTable::instance().randomInt(0, 2);
    if (index < 0 || index >= 9) return;
    Ozra::SoundSample* sound = sounds_[size_t(index)];
    Ozra::SoundManager* manager = system_ ? system_->soundManager() : nullptr;
    if (sound && manager) manager->play(sound, 0, system_->levelSoundGroup(), 1.0f);
}

void CoverManager::update()
{
    if (!active_) return;
    // Covers below the top are not updated, so their weights stand still until they become the
    // current cover again.
    if (!stack_.empty() && stack_.back()->update(*this)) noteTaken();
    if (leaving_) {
        leaving_->update(*this);
        if (leaving_->current_ == -1 && !leaving_->hasFourth()) {
            // Needed before the reset, since destroying a Cover leaves its targets on the camera.
            leaving_->removeTargets();
            leaving_.reset();
        }
    }
}

std::unique_ptr<Cover> CoverManager::makeCover(const std::array<CoverPointSpec, 3>& points, float speed,
                                               const std::string& loop)
{
    auto cover = std::make_unique<Cover>(system_, input_, speed, loop);
    // Absent points are added as well, with an empty node, so that a target's index is its
    // direction.
    for (const CoverPointSpec& point : points) cover->addPoint(point);
    return cover;
}

void CoverManager::pushCover(const std::array<CoverPointSpec, 3>& points)
{
    stack_.push_back(makeCover(points, coverSpeed_, microMoveNames_[3]));
}

CoverPointSpec CoverManager::pointNamed(const std::string& nodeName) const
{
    // An unknown name gives the same empty point as "NULL". pointObject stays null here; restore
    // fills it in from the saved links.
    CoverPointSpec point;
    if (nodeName == kAbsent || !system_) return point;
    OnRObjectInstance* object = nullptr;
    ExtendedObjNode node;
    if (system_->findNodesByName(nodeName, object, node)) {
        point.object = object;
        point.node = node;
    }
    return point;
}

void CoverManager::clearCover()
{
    if (stack_.empty()) return;
    std::unique_ptr<Cover> cover = std::move(stack_.back());
    stack_.pop_back();
    cover->forgetRemovedTargets();
    // A cover in use fades out as the leaving cover, locked so that it cannot take a direction
    // again. One that is not in use has nothing to fade and leaves the camera at once.
    if (cover->inUse()) {
        // The one it replaces fades no more: its targets go with it.
        if (leaving_) leaving_->removeTargets();
        cover->locked_ = true;
        if (cover->hasFourth()) cover->targets_[3]->weight = 1.0f;
        leaving_ = std::move(cover);
    } else {
        cover->removeTargets();
    }
    send(MenuArgs().addBool(false).addText("all"));
}

bool CoverManager::currentCover(int& direction)
{
    if (stack_.empty()) return false;
    // Also reports a direction that is still blending in or fading out; takenDirection requires a
    // completed blend. With a cover present, direction is written even when the result is false.
    direction = stack_.back()->current_;
    return direction != -1;
}

bool CoverManager::isPointUnprotected(int index) const
{
    if (stack_.empty()) return false;
    const PhysicalObjInstance* object = stack_.back()->pointObject(index);
    return object && std::find(unprotected_.begin(), unprotected_.end(), object) != unprotected_.end();
}

int CoverManager::takenDirection() const
{
    if (stack_.empty()) return -1;
    const Cover& cover = *stack_.back();
    return cover.current_ >= 0 && cover.inCover_[size_t(cover.current_)] ? cover.current_ : -1;
}

bool CoverManager::forcedTarget(int& index) const
{
    if (stack_.empty()) return false;
    index = stack_.back()->forcedIndex_;
    return index != -1;
}

void CoverManager::forceTarget(OnRObjectInstance* object, const ExtendedObjNode& node, int index)
{
    if (stack_.empty()) return;
    Cover& cover = *stack_.back();
    // Comes before addFourth, which would otherwise hand the camera a fourth target it has already
    // dropped.
    cover.forgetRemovedTargets();
    ExtendedObjNode at = node;
    if (!at.instance) at.instance = object;
    cover.addFourth(at, 0.0f, -1.0f);
    cover.forced_ = true;
    cover.forcedIndex_ = index;
    // The thrown-out direction stops counting as taken, and because inCover_ is false it has to
    // blend in again after the release if it is still held.
    if (index >= 0 && index <= 2) cover.inCover_[size_t(index)] = false;
}

void CoverManager::releaseForcedTarget()
{
    if (stack_.empty()) return;
    // Only the flags change here; the next updates fade the fourth target and then drop it.
    stack_.back()->forced_ = false;
    stack_.back()->forcedIndex_ = -1;
}

bool CoverManager::coverDamage(int index, float damage, PhysicalObjInstance* source)
{
    if (stack_.empty()) return true;
    // A missing cover or point object returns true before the source is looked at, so false means
    // exactly that an unprotected source fired at an existing object.
    PhysicalObjInstance* object = stack_.back()->pointObject(index);
    if (!object) return true;
    if (source && std::find(unprotected_.begin(), unprotected_.end(), source) != unprotected_.end()) return false;
    if (auto* scripted = dynamic_cast<ScriptedObjInstance*>(object)) {
        // The source goes to the script as an integer made from its identity.
        const ScriptParams params = {Ozra::ScriptParam::fromFloat("damage", damage),
                                     Ozra::ScriptParam::fromInt("source", int32_t(uint32_t(uintptr_t(source))))};
        sendObjectMessage(scripted, "CoverDamage", params, -1);
    }
    return true;
}

void CoverManager::setProtected(PhysicalObjInstance* object, bool isProtected)
{
    if (isProtected)
        std::erase(unprotected_, object);
    else
        unprotected_.push_back(object);
}

size_t CoverManager::coverCount() const { return stack_.size(); }

std::string CoverManager::currentState() const { return stack_.empty() ? std::string() : stack_.back()->state_; }

// -1 stands for no cover, no such target or a negative direction, while a real target that is not
// blended in gives 0. Index 3 reads the forced view.
float CoverManager::currentWeight(int direction) const
{
    if (stack_.empty() || direction < 0) return -1.0f;
    const OnRCamera::LookTarget* target = stack_.back()->target(size_t(direction));
    return target ? target->weight : -1.0f;
}

bool CoverManager::hasLeavingCover() const { return leaving_ != nullptr; }

// ------------------------------------------------------------------ checkpoints

void CoverManager::save(StateStore& store)
{
    const uintptr_t key = uintptr_t(this);
    store.pushObject(this, kName);
    store.putBool(key, active_);
    store.putInt(key, int32_t(stack_.size()));
    for (const std::unique_ptr<Cover>& cover : stack_) {
        // Cover::save follows the target pointers, so lost ones have to be cleared first.
        cover->forgetRemovedTargets();
        cover->save(store);
    }
    store.putInt(key, -1);  // the leaving cover is never on the stack
    store.putInt(key, int32_t(unprotected_.size()));
    for (const PhysicalObjInstance* object : unprotected_) store.putInt64(key, int64_t(uintptr_t(object)));
    store.resetCursor(key);
}

void CoverManager::restore(StateStore* store)
{
    // The leaving cover and every cover go, their look targets with them.
    auto dropCovers = [this] {
        if (leaving_) leaving_->removeTargets();
        leaving_.reset();
        for (std::unique_ptr<Cover>& cover : stack_) cover->removeTargets();
        stack_.clear();
        unprotected_.clear();
    };
    // No store means a fresh start: the covers and the unprotected list are emptied and the
    // manager is active.
    if (!store) {
        dropCovers();
        active_ = true;
        return;
    }
    const uintptr_t key = store->nextObject();
    // The link is made before the entry check, so saved references to the manager resolve even
    // without an entry. In that case the present covers are left as they are.
    store->setLink(key, uintptr_t(this));
    if (!store->hasEntry(key)) return;
    dropCovers();

    // A saved object that nothing plays the part of now is dropped.
    auto linked = [&](int64_t saved) -> PhysicalObjInstance* {
        if (saved == -1 || saved == 0 || !store->hasLink(uintptr_t(saved)) || !store->isLinked(uintptr_t(saved)))
            return nullptr;
        return reinterpret_cast<PhysicalObjInstance*>(store->getLink(uintptr_t(saved)));
    };
    // Counts are bounded by the values the entry holds, so a damaged store reads no further.
    auto bounded = [&](uintptr_t entry, int32_t count, size_t perItem) {
        // An entry of 20 values with 2 per item allows at most 10 items; a negative count becomes
        // 0.
        return std::clamp<int32_t>(count, 0, int32_t(std::min<size_t>(store->valueCount(entry) / perItem, INT32_MAX)));
    };
    int index = 0;
    active_ = store->readBool(key, index++) != 0;
    const int32_t covers = bounded(key, store->readInt(key, index++), 1);
    for (int32_t c = 0; c < covers; ++c) {
        // Covers come back in the order save pushed them, right after the manager, so the last one
        // read is again the top of the stack.
        const uintptr_t coverKey = store->nextObject();
        if (!coverKey || !store->hasEntry(coverKey)) break;
        int at = 0;
        const float speed = usableSpeed(store->readFloat(coverKey, at++));
        const std::string loop = store->getText(coverKey, at++);
        const int32_t points = bounded(coverKey, store->readInt(coverKey, at++), 2);
        std::array<CoverPointSpec, 3> saved;
        for (int32_t p = 0; p < points; ++p, at += 2) {
            // Points beyond the third are skipped, but at still advances over their values so the
            // reads after them stay aligned.
            if (p >= 3) continue;
            saved[size_t(p)] = pointNamed(store->getText(coverKey, at + 1));
            saved[size_t(p)].pointObject = linked(store->readInt64(coverKey, at));
        }
        std::unique_ptr<Cover> cover = makeCover(saved, speed, loop);
        store->setLink(coverKey, uintptr_t(cover.get()));
        cover->restoreState(*store, coverKey, at, std::min(points, 3), *this);
        stack_.push_back(std::move(cover));
    }
    ++index;  // the leaving cover's index: always none
    const int32_t objects = bounded(key, store->readInt(key, index++), 1);
    for (int32_t i = 0; i < objects; ++i)
        if (PhysicalObjInstance* object = linked(store->readInt64(key, index++))) unprotected_.push_back(object);
}

// ------------------------------------------------------------------ commands

void CoverManager::registerCommands(OnRSystem& runtime)
{
    runtime.registerCommand("COVER", new SetCoverCO(this));
    runtime.registerCommand("CLEAR_COVER", new ClearCoverCO(this));
}

CommandObjInstance* SetCoverCO::parse(const std::string& text)
{
    const std::vector<std::string> args = splitCommandArgs(text);
    // Missing arguments stay "NULL" and those after the third are ignored, so "COVER a" gives a
    // left point only.
    std::array<std::string, 3> names{kAbsent, kAbsent, kAbsent};
    for (size_t i = 0; i < 3 && i < args.size(); ++i) names[i] = args[i];
    return new SetCoverCOI(covers, std::move(names));
}

void SetCoverCOI::execute()
{
    if (!covers) return;
    // Names are looked up when the command runs, not when it is parsed, so nodes that appear in
    // between are found.
    covers->pushCover({covers->pointNamed(names[0]), covers->pointNamed(names[1]), covers->pointNamed(names[2])});
}

CommandObjInstance* ClearCoverCO::parse(const std::string& /*text*/) { return new ClearCoverCOI(covers); }

void ClearCoverCOI::execute()
{
    if (covers) covers->clearCover();
}
