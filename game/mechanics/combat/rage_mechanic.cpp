/*
 * Keeps the players' shared rage meter and runs rage mode on it. At level load the skills decide
 * the number of bars and the Lua config fills the rates and per-level lists; after that, each
 * update changes the meter over time and watches the rage button, while scripts and other callers
 * add rage in between. Starting and ending rage mode are paired: what the start sets on the HUD,
 * scene look, game speed, players and listeners, the end takes back. The Lua functions reach the
 * mechanic through one global pointer, and the timeline commands look it up by name. A checkpoint
 * stores values by position, so save and restore must change together.
 */
#include "game/mechanics/combat/rage_mechanic.h"

#include <lua.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>

#include "engine/core/scripting/lua_utils.h"
#include "engine/core/scripting/print_tags.h"
#include "engine/core/scripting/script_runner.h"
#include "engine/core/scripting/state_store.h"
#include "engine/sound/sound_cache.h"
#include "engine/sound/sound_manager.h"
#include "game/mechanics/game_menu.h"
#include "game/mechanics/hud/basic_mech_visualizer.h"
#include "game/onr/onr_system.h"
#include "game/player/avatar/avatar_mechanic.h"
#include "game/player/input_interfaces.h"
#include "game/player/skills.h"
#include "game/scene/objects/object_messages.h"
#include "game/scene/objects/script_object_functions.h"
#include "game/scene/objects/scripted_obj.h"
#include "game/scene/properties/scene_props_manager.h"
#include "game/weapons/challenge_stats.h"

namespace {

RageMechanic* g_current = nullptr;  // game thread only

constexpr const char* kPropsFolder = "Data/mechanics/rage/";
constexpr int kRageSlot = 2;
constexpr int kSoundGroup = 4;
// Floor for the configured speeds. The update divides by the speed, so a config value of 0 must
// not get through.
constexpr float kMinSlowMotionSpeed = 0.01f;
constexpr int kPerkWrathGrowth = 7, kPerkWrathBurn = 8;

// A number as a float: 0 for a value of another type, one that is no number or one past the
// float range (a missing number reads 0).
float finiteFloat(lua_State* state, int index)
{
    // Tests the exact type because lua_isnumber would also accept a string such as "5".
    if (lua_type(state, index) != LUA_TNUMBER) return 0.0f;
    const float value = Ozra::narrowToFloat(lua_tonumber(state, index));
    return std::isfinite(value) ? value : 0.0f;
}

// Expects the table on top of the stack and leaves the stack as it found it, so calls can follow
// one another. The other field readers work the same way.
float numberField(lua_State* state, const char* key)
{
    lua_getfield(state, -1, key);
    const float value = finiteFloat(state, -1);
    lua_pop(state, 1);
    return value;
}

bool boolField(lua_State* state, const char* key)
{
    lua_getfield(state, -1, key);
    // Only a real boolean counts; Lua's own truth rule would turn a number or a string into true.
    const bool value = lua_type(state, -1) == LUA_TBOOLEAN && lua_toboolean(state, -1) != 0;
    lua_pop(state, 1);
    return value;
}

// A text field of the table on top; empty when it is no text.
std::string textField(lua_State* state, const char* key)
{
    lua_getfield(state, -1, key);
    std::string value;
    // The type is tested first because lua_tolstring would convert a number in place. The text is
    // copied before the pop, since the pointer is only good while the value is on the stack.
    if (lua_type(state, -1) == LUA_TSTRING) {
        size_t length = 0;
        const char* text = lua_tolstring(state, -1, &length);
        value.assign(text, length);
    }
    lua_pop(state, 1);
    return value;
}

// What RAGE_MECHANIC of the config file says; zeros and falses where it says nothing.
struct ConfigRead {
    // Set by the caller before the read, unlike the other members, which the read fills.
    int levels = 0;  // the per-level keys read: 1 .. levels
    float ragePerBar = 0, changeOutside = 0, changeInRage = 0, inRageMultiplier = 0;
    double infiniteAmmoStartLevel = 0;
    bool slowMotionOnActivation = false, instantReload = false;
    std::vector<float> burningMultipliers, slowMotionSpeeds, heal, damage, damageTaken;
    std::string startSound, finishSound;
};

// Called with a ConfigRead pointer as its only argument and writes straight into it. An error
// raised halfway leaves it partly filled, which is why onLevelLoaded starts from a fresh one when
// the read fails.
int readRageConfig(lua_State* state)
{
    auto* read = static_cast<ConfigRead*>(lua_touserdata(state, 1));
    lua_getglobal(state, "RAGE_MECHANIC");
    if (lua_istable(state, -1)) {
        read->ragePerBar = numberField(state, "rage_per_bar");
        read->changeOutside = numberField(state, "rage_diff_per_second_std");
        read->changeInRage = numberField(state, "rage_diff_per_second_rage");
        read->inRageMultiplier = numberField(state, "in_ragemode_rage_multiplayer");
        // The odd spellings here and in the "damge" keys are the names looked up in the config
        // table. A key spelled differently reads as missing, so it gives 0.
        lua_getfield(state, -1, "infinity_ammo_start_wrtah_level");
        read->infiniteAmmoStartLevel = lua_type(state, -1) == LUA_TNUMBER ? lua_tonumber(state, -1) : 0.0;
        lua_pop(state, 1);
        read->slowMotionOnActivation = boolField(state, "slow_motion_on_rage_activation");
        read->instantReload = boolField(state, "infinity_ammo_inst_reaload");

        lua_getfield(state, -1, "burning_multipliers");
        if (lua_istable(state, -1)) {
            const lua_Unsigned count = lua_rawlen(state, -1);
            for (lua_Unsigned i = 1; i <= count; ++i) {
                lua_rawgeti(state, -1, lua_Integer(i));
                // An entry that is no number is stored as 0 rather than skipped, so later entries
                // keep their position and still match their bar.
                read->burningMultipliers.push_back(finiteFloat(state, -1));
                lua_pop(state, 1);
            }
        }
        lua_pop(state, 1);

        for (int n = 1; n <= read->levels; ++n) {
            const std::string level = std::to_string(n);
            // Each pass adds one entry to all four lists, so entry n - 1 belongs to level n in
            // each of them. A missing key adds 0.
            read->slowMotionSpeeds.push_back(numberField(state, ("slowmotion_speed_level_" + level).c_str()));
            read->heal.push_back(numberField(state, ("heal_level_" + level).c_str()));
            read->damage.push_back(numberField(state, ("damge_multiplayer_level_" + level).c_str()));
            read->damageTaken.push_back(numberField(state, ("damge_taken_multiplayer_level_" + level).c_str()));
        }

        lua_getfield(state, -1, "SOUNDS");
        if (lua_istable(state, -1)) {
            read->startSound = textField(state, "start");
            read->finishSound = textField(state, "finish");
        }
        lua_pop(state, 1);
    }
    lua_pop(state, 1);
    return 0;
}

// The entry for a level held inside the list; 1.0 for an empty list.
float levelEntry(const std::vector<float>& list, int level)
{
    if (list.empty()) return 1.0f;
    // Level 1 reads entry 0. With four entries, level 6 gives index 5, held to 3, and level 0
    // gives -1, held to 0.
    return list[size_t(std::clamp(level - 1, 0, int(list.size()) - 1))];
}

void send(const char* function, const MenuArgs& args)
{
    // Without a menu the message is dropped; nothing is queued for later.
    if (MenuManager* menu = gameMenu()) menu->sendToComponent("hud", function, args);
}

// ---------------------------------------------------------------------- Lua functions

// AddRage(player, amount): the player is not used.
int luaAddRage(lua_State* L)
{
    RageMechanic* mech = RageMechanic::current();
    // The functions stay registered in Lua after the mechanic is gone, so each one asks for the
    // current mechanic first and does nothing without one.
    if (!mech || lua_gettop(L) != 2 || lua_type(L, 1) != LUA_TNUMBER || lua_type(L, 2) != LUA_TNUMBER) return 0;
    const float amount = Ozra::narrowToFloat(lua_tonumber(L, 2));
    if (std::isfinite(amount)) mech->addRage(amount);
    return 0;
}

// RegisterForRageInfo(object table) -> rage mode active
int luaRegisterForRageInfo(lua_State* L)
{
    RageMechanic* mech = RageMechanic::current();
    if (!mech || lua_gettop(L) != 1 || !lua_istable(L, 1)) return 0;
    ScriptedObjInstance* object = scriptObjectAt(L, 1);
    if (!object) return 0;
    mech->addListener(object);
    // The answer tells an object that registers during rage mode about it, since it has missed the
    // "RAGE_ON" message.
    lua_pushboolean(L, mech->rageModeActive());
    return 1;
}

// EnableRage(flag)
int luaEnableRage(lua_State* L)
{
    RageMechanic* mech = RageMechanic::current();
    if (mech && lua_gettop(L) == 1 && lua_type(L, 1) == LUA_TBOOLEAN) mech->setEnabled(lua_toboolean(L, 1) != 0);
    return 0;
}

}  // namespace

// ---------------------------------------------------------------------- the mechanic

RageMechanic::RageMechanic(int playerCount, RageInputInterface* input, BasicMechVisualizer* scoreAndHealth,
                           OnRSystem* system, AvatarMechanic* avatar, Skills* skills)
    : playerCount_(playerCount),
      input_(input),
      scoreAndHealth_(scoreAndHealth),
      system_(system),
      avatar_(avatar),
      skills_(skills)
{
    if (lua_State* state = Ozra::getLuaState()) {
        lua_register(state, "AddRage", &luaAddRage);
        lua_register(state, "RegisterForRageInfo", &luaRegisterForRageInfo);
        lua_register(state, "EnableRage", &luaEnableRage);
    }
    // The mechanic made last takes over the Lua functions.
    g_current = this;
}

RageMechanic::~RageMechanic()
{
    // Clears the link only if it still points here, so destroying an older mechanic does not cut
    // off a newer one.
    if (g_current == this) g_current = nullptr;
    releaseSounds();
}

RageMechanic* RageMechanic::current() { return g_current; }

void RageMechanic::releaseSounds()
{
    Ozra::SoundCache* cache = Ozra::soundCache();
    for (Ozra::SoundSample** sample : {&startSound_, &finishSound_}) {
        // The pointer is set to null afterwards, so a second call, such as the destructor's after
        // a level load, does not release the same sample twice.
        if (*sample && cache) cache->release(*sample);
        *sample = nullptr;
    }
}

void RageMechanic::onLevelLoaded()
{
    // Without skills there are no bars: the maximum becomes 0 and the button cannot start rage
    // mode.
    barCount_ = std::max(skills_ ? skills_->wrathLevel() : 0, 0);
    float burnBase = 1.0f;
    SkillsInterface* profile = skills_ ? skills_->profile() : nullptr;
    if (profile && profile->skillLevel(skillIndexFromName("WRATH")) > 0) burnBase = 1.5f;
    // Level 5 adds no fifth bar. It gives four bars and a larger burn divisor, replacing the 1.0
    // or 1.5 chosen above.
    if (barCount_ == 5) {
        barCount_ = 4;
        burnBase = 2.0f;
    }
    const float growth = skills_ ? skills_->perkValue(kPerkWrathGrowth, 1.0f) : 1.0f;
    // The burn perk is added to the divisor, so a larger value makes the in-rage change smaller:
    // base 1.5 with a perk value of 0.5 gives 1 / 2 = 0.5 of the configured rate.
    const float burn = 1.0f / (burnBase + (skills_ ? skills_->perkValue(kPerkWrathBurn) : 0.0f));

    ConfigRead read;
    // Must be set before the read, which uses it to know how many per-level keys to look up.
    read.levels = std::min(barCount_, kMaxLevel);
    std::string error;
    if (Ozra::readConfigFileProtected(kConfig, &readRageConfig, &read, &error) != Ozra::kLuaFileRan) {
        // Throws away whatever a failed read had stored but keeps the level count, which the lists
        // are sized by below.
        const int levels = read.levels;
        read = ConfigRead{};
        read.levels = levels;
    }
    // Without the table every level's numbers read 0 as its missing keys do.
    for (std::vector<float>* list : {&read.slowMotionSpeeds, &read.heal, &read.damage, &read.damageTaken})
        list->resize(size_t(read.levels), 0.0f);
    // Two finite factors can still overflow when multiplied; such a product counts as 0, so it
    // cannot spoil the meter.
    const auto finite = [](float value) { return std::isfinite(value) ? value : 0.0f; };
    ragePerBar_ = read.ragePerBar;
    // The growth perk is built in here once, so the change per second keeps the perk value of the
    // level load, while addRage asks for it on every call.
    changeOutside_ = finite(read.changeOutside * growth);
    changeInRage_ = finite(read.changeInRage * burn);
    inRageMultiplier_ = read.inRageMultiplier;
    burningMultipliers_ = std::move(read.burningMultipliers);
    slowMotionOnActivation_ = read.slowMotionOnActivation;
    // A missing key gives 0, which every rage level reaches, so infinite ammunition then comes
    // with all of them.
    infiniteAmmoStartLevel_ = Ozra::truncateToInt(read.infiniteAmmoStartLevel);
    instantReload_ = read.instantReload;
    slowMotionSpeeds_ = std::move(read.slowMotionSpeeds);
    healPerSecond_ = std::move(read.heal);
    damageMultipliers_ = std::move(read.damage);
    damageTakenMultipliers_ = std::move(read.damageTaken);

    // The samples of an earlier level go back to the cache before the pointers are overwritten.
    releaseSounds();
    if (Ozra::SoundCache* cache = Ozra::soundCache()) {
        if (!read.startSound.empty()) startSound_ = cache->acquire(read.startSound, false);
        if (!read.finishSound.empty()) finishSound_ = cache->acquire(read.finishSound, false);
    }

    // The meter starts empty. The maximum is worked out only here and is not part of a checkpoint:
    // 4 bars of 100 give 400.
    meter_ = RageMechanicPlayerData{};
    meter_.barCount = meter_.usableBarCount = barCount_;
    meter_.inRageMultiplier = inRageMultiplier_;
    meter_.maximum = finite(float(barCount_) * ragePerBar_);

    // Without a scene there is no look to blend: props_ stays null, and the start and end of rage
    // mode skip the slot.
    props_ = system_ && system_->scene ? &system_->scene->propsManager() : nullptr;
    scenePropsIndex_ = props_ ? props_->getOrLoad(kPropsFolder + scenePropsFile_) : -1;
}

float RageMechanic::slowMotionSpeed(int level) const
{
    return std::max(levelEntry(slowMotionSpeeds_, level), kMinSlowMotionSpeed);
}
float RageMechanic::healPerSecond(int level) const { return levelEntry(healPerSecond_, level); }
float RageMechanic::damageMultiplier(int level) const { return levelEntry(damageMultipliers_, level); }
float RageMechanic::damageTakenMultiplier(int level) const { return levelEntry(damageTakenMultipliers_, level); }

float RageMechanic::burningMultiplier() const
{
    if (burningMultipliers_.empty()) return 1.0f;
    // Subtracting 1 counts an exactly full bar as the one being burned. With 100 per bar, rage 200
    // gives 199 / 100, cut to 1, the second entry; rage 201 gives 2, the third.
    const float bar = ragePerBar_ > 0.0f ? std::trunc((meter_.rage - 1.0f) / ragePerBar_) : 0.0f;
    const float last = float(burningMultipliers_.size() - 1);
    const float index = std::isfinite(bar) ? std::clamp(bar, 0.0f, last) : 0.0f;
    return burningMultipliers_[size_t(index)];
}

void RageMechanic::changeRage(float amount)
{
    // The cap covers only the usable bars: a maximum of 400 with 2 of 4 bars usable stops at 200.
    const float cap = meter_.barCount > 0 ? meter_.maximum * float(meter_.usableBarCount) / float(meter_.barCount)
                                          : 0.0f;
    float rage = meter_.rage + amount;
    // A sum that is no finite number leaves the rage as it was.
    if (!std::isfinite(rage)) rage = meter_.rage;
    rage = std::min(rage, std::isfinite(cap) ? cap : 0.0f);
    if (!(rage > 0.0f)) {
        rage = 0.0f;
        // This only clears the level; rage mode itself goes on until the caller sees level 0 and
        // calls endRage, as update and addRage do.
        meter_.level = 0;
    }
    meter_.rage = rage;
}

void RageMechanic::update()
{
    if (!running_) return;
    bool toggled = false;
    int presser = -1;
    if (input_ && input_->ragePressedBy(presser) && enabled_) {
        // The press that switches toggle_ on records its player, and only that player's press
        // switches it off again. Presses while rage is disabled change neither value.
        if (!toggle_) toggleOwner_ = presser;
        else if (presser != toggleOwner_) return;
        toggle_ = !toggle_;
        toggled = true;
    }
    // Taken before the meter changes, so the step that empties the meter still heals at the level
    // it began with.
    const int level = meter_.level;
    if (level > kMaxLevel) return;
    const float step = gameFrameTime;

    if (level > 0) {
        // Burning and healing are both divided by the slow motion speed while a request is held:
        // at speed 0.5 each step counts double.
        const float slowed = slowMotionRequest_ != -1 ? slowMotionSpeed(level) : 1.0f;
        const float change = changeInRage_ * step * burningMultiplier() / slowed;
        if (change != 0.0f && std::isfinite(change)) {
            changeRage(change);
            sendRageToHud();
        }
        const float heal = healPerSecond(level) * step / slowed;
        if (scoreAndHealth_)
            for (int i = 0; i < playerCount_; ++i) scoreAndHealth_->heal(i, heal);
        // Two ways out of rage mode: changeRage emptied the meter and cleared the level, or the
        // button was pressed again.
        if (meter_.level == 0 || toggled) endRage();
        return;
    }

    const float change = changeOutside_ * step;
    if (change != 0.0f && std::isfinite(change)) {
        changeRage(change);
        sendRageToHud();
    }
    if (toggled && meter_.maximum > 0.0f) {
        // Counts the full bars, which become the level: rage 250 of 400 with 4 bars gives 2.5, cut
        // to 2. Below one full bar the level is 0 and nothing starts.
        const float full = std::trunc(meter_.rage * float(meter_.barCount) / meter_.maximum);
        meter_.level = std::isfinite(full) ? int32_t(std::clamp(full, 0.0f, float(meter_.barCount))) : 0;
        if (meter_.level != 0) startRage(meter_.level);
    }
}

void RageMechanic::addRage(float amount)
{
    if (additionsDisabled_) return;
    const float growth = skills_ ? skills_->perkValue(kPerkWrathGrowth, 1.0f) : 1.0f;
    amount *= growth;
    if (amount == 0.0f || !std::isfinite(amount)) return;
    // Applied on top of the perk: an amount of 10 with growth 1.5 and an in-rage multiplier of 0.5
    // adds 7.5.
    if (rageModeActive_) amount *= meter_.inRageMultiplier;
    changeRage(amount);
    sendRageToHud();
    // A meter emptied in rage mode ends it fully.
    if (rageModeActive_ && meter_.level == 0) endRage();
}

void RageMechanic::setEnabled(bool enabled)
{
    enabled_ = enabled;
    // Enabling only allows a later start; it does not start rage mode by itself.
    if (!enabled && rageModeActive_) endRage();
}

void RageMechanic::startRage(int level)
{
    if (!enabled_) return;
    meter_.level = level;
    playSound(startSound_);
    // The record comes as an untyped pointer, so this cast relies on it being a ChallengeStats.
    if (void* record = system_ ? system_->gameRecord() : nullptr) static_cast<ChallengeStats*>(record)->noWrath = false;
    send("ActivateCombo", MenuArgs().addString("wrath"));
    // Set before the listeners are told, so a script that asks or adds rage while answering
    // already finds rage mode on.
    rageModeActive_ = true;
    ++rageStarts_;
    notifyListeners("RAGE_ON");
    if (props_) props_->setSlot(kRageSlot, scenePropsIndex_, 1.0f);
    // -1 means no request is held. After a restore the stored request is already here, so no
    // second one is made.
    if (slowMotionRequest_ == -1 && system_) {
        const float speed = slowMotionSpeed(level);
        slowMotionRequest_ = system_->requestSlowMotion(speed, false, -1, 0.0f);
        if (Ozra::isPrintfTagEnabled("default")) {
            std::printf("SLOW MOTION SPEED %f \n", double(speed));
            std::fflush(stdout);
        }
    }
    applyLevelToPlayers(level);
}

void RageMechanic::endRage()
{
    if (!rageModeActive_) return;
    send("DeactivateCombo", MenuArgs().addString("wrath"));
    if (meter_.maximum > 0.0f && meter_.barCount > 0) {
        // The started bar is lost and whole bars are kept: rage 250 of 400 with 4 bars counts 2
        // and leaves 200.
        const float bars = std::trunc(meter_.rage * float(meter_.barCount) / meter_.maximum);
        const float rage = bars * meter_.maximum / float(meter_.barCount);
        meter_.rage = std::isfinite(rage) ? std::max(rage, 0.0f) : 0.0f;
    } else {
        meter_.rage = 0.0f;
    }
    meter_.level = 0;
    // Cleared before the listeners are told, so a script that disables rage in its answer does not
    // run the end a second time.
    rageModeActive_ = false;
    notifyListeners("RAGE_OFF");
    if (props_) props_->setSlot(kRageSlot, -1, 0.0f);
    resetPlayers();
    if (slowMotionRequest_ != -1) {
        // The request number must still be known here; it is reset to -1 only after the cancel,
        // which lets the next start ask again.
        if (system_) system_->cancelSlowMotion(slowMotionRequest_);
        slowMotionRequest_ = -1;
    }
    playSound(finishSound_);
    sendRageToHud();
}

void RageMechanic::applyLevelToPlayers(int level)
{
    for (int i = 0; i < playerCount_; ++i) {
        if (scoreAndHealth_) scoreAndHealth_->setDamageTakenMultiplier(i, damageTakenMultiplier(level));
        if (!avatar_) continue;
        avatar_->setDamageMultiplier(i, damageMultiplier(level));
        // Below the start level neither ammunition flag is touched.
        if (level >= infiniteAmmoStartLevel_) {
            avatar_->setInstantReload(i, instantReload_);
            avatar_->setInfiniteAmmo(i, true);
        }
    }
}

void RageMechanic::resetPlayers()
{
    for (int i = 0; i < playerCount_; ++i) {
        if (avatar_) avatar_->setDamageMultiplier(i, 1.0f);
        if (scoreAndHealth_) scoreAndHealth_->setDamageTakenMultiplier(i, 1.0f);
        if (avatar_) avatar_->setInfiniteAmmo(i, false);
    }
}

void RageMechanic::playSound(Ozra::SoundSample* sample)
{
    Ozra::SoundManager* sounds = system_ ? system_->soundManager() : nullptr;
    // A sound missing from the config leaves a null sample, so rage mode then starts or ends
    // silently.
    if (sample && sounds) sounds->play(sample, 0, kSoundGroup, 1.0f);
}

void RageMechanic::sendRageToHud()
{
    // The HUD gets a share of the maximum, not the rage itself: 100 of 400 is sent as 0.25.
    const float ratio = meter_.maximum > 0.0f ? meter_.rage / meter_.maximum : 0.0f;
    send("SetRage", MenuArgs().addFloat(std::isfinite(ratio) ? ratio : 0.0f));
}

void RageMechanic::sendMeterToHud()
{
    sendRageToHud();
    send("SetNumberOfBars", MenuArgs().addInt(meter_.barCount));
}

void RageMechanic::notifyListeners(const char* message)
{
    // A script may register or die while it is told: walk a copy, skipping the ones gone.
    const std::vector<ScriptedObjInstance*> told = listeners_;
    // The search works because objectRemoved takes a removed object out of listeners_; the copied
    // pointer is only compared until it is found there.
    for (ScriptedObjInstance* object : told)
        if (std::find(listeners_.begin(), listeners_.end(), object) != listeners_.end())
            sendObjectMessage(object, message, {}, -1);
}

void RageMechanic::addListener(ScriptedObjInstance* object)
{
    // Duplicates are kept, so an object registered twice hears each message twice.
    if (object) listeners_.push_back(object);
}

void RageMechanic::objectRemoved(PhysicalObjInstance* object)
{
    // Every entry of the object goes (one registered twice leaves nothing behind); the last
    // listener takes each one's place.
    for (size_t i = 0; i < listeners_.size();) {
        if (static_cast<PhysicalObjInstance*>(listeners_[i]) == object) {
            // The index stays put after the swap, so the entry moved into this place is checked as
            // well.
            listeners_[i] = listeners_.back();
            listeners_.pop_back();
        } else {
            ++i;
        }
    }
}

// ---------------------------------------------------------------------- checkpoints

void RageMechanic::save(StateStore& store)
{
    // The addresses of the mechanic and its meter serve as the keys their values are filed under.
    // Positions count per key: the four values put after the meter are numbers 3 to 6 of the
    // mechanic.
    const uintptr_t key = uintptr_t(this);
    const uintptr_t meterKey = uintptr_t(&meter_);
    store.pushObject(this, "RageMechanic");
    store.putBool(key, enabled_);
    store.putBool(key, rageModeActive_);
    store.putBool(key, additionsDisabled_);
    store.pushObject(&meter_, "RageMechanicPlayerData");
    store.putInt(meterKey, meter_.barCount);
    store.putInt(meterKey, meter_.usableBarCount);
    // Stored as the float's bits in an integer, so it comes back exactly; restore reverses the
    // cast.
    store.putInt(meterKey, std::bit_cast<int32_t>(meter_.rage));
    store.putInt(meterKey, meter_.level);
    store.putInt(meterKey, std::bit_cast<int32_t>(meter_.inRageMultiplier));
    store.putInt(key, slowMotionRequest_);
    store.putInt(key, scenePropsIndex_);
    store.putBool(key, toggle_);
    store.putInt(key, toggleOwner_);
}

void RageMechanic::restore(StateStore* store)
{
    // No store means a fresh start. The flags are set directly instead of through endRage, so no
    // listener is told and no finish sound plays.
    if (!store) {
        listeners_.clear();
        meter_.rage = 0.0f;
        sendMeterToHud();
        slowMotionRequest_ = -1;
        rageModeActive_ = false;
        additionsDisabled_ = false;
        enabled_ = true;
        toggle_ = false;
        toggleOwner_ = -1;
        return;
    }
    const uintptr_t key = store->nextObject();
    if (key == 0 || !store->hasEntry(key)) return;
    const bool enabled = store->readBool(key, 0) != 0;
    const bool active = store->readBool(key, 1) != 0;
    additionsDisabled_ = store->readBool(key, 2) != 0;
    // Objects come back in the order save pushed them, the mechanic first and then its meter.
    const uintptr_t meterKey = store->nextObject();
    if (meterKey != 0 && store->hasEntry(meterKey)) {
        const auto storedFloat = [&](int index, float fallback) {
            // Bits that give no finite number are replaced by the fallback, so a bad entry cannot
            // enter the meter.
            const float value = std::bit_cast<float>(store->readInt(meterKey, index));
            return std::isfinite(value) ? value : fallback;
        };
        meter_.barCount = std::max(store->readInt(meterKey, 0), 0);
        meter_.usableBarCount = std::max(store->readInt(meterKey, 1), 0);
        meter_.rage = std::max(storedFloat(2, 0.0f), 0.0f);
        meter_.level = std::max(store->readInt(meterKey, 3), 0);
        meter_.inRageMultiplier = storedFloat(4, inRageMultiplier_);
        sendMeterToHud();
    }
    // The request, the look and enabled_ must be in place before the start or end below: startRage
    // returns at once when not enabled, and endRage cancels the request held here.
    slowMotionRequest_ = store->readInt(key, 3);
    scenePropsIndex_ = store->readInt(key, 4);
    toggle_ = store->readBool(key, 5) != 0;
    toggleOwner_ = store->readInt(key, 6);
    enabled_ = enabled;
    // The start or end runs only when the stored mode differs from the present one, so unchanged
    // modes cause no sounds or messages.
    if (active != rageModeActive_) {
        if (active) startRage(meter_.level);
        else endRage();
    }
}

// ---------------------------------------------------------------------- commands

void RageMechanic::registerCommands(OnRSystem& runtime)
{
    runtime.registerCommand("ENABLE_RAGE_ADDITION", new EnableRageAdditionCO(&runtime));
    runtime.registerCommand("DISABLE_RAGE_ADDITION", new DisableRageAdditionCO(&runtime));
    runtime.registerCommand("ENABLE_RAGE", new EnableRageCO(&runtime));
}

void RageMechanicCOI::execute()
{
    // The mechanic is looked up each time the command runs, not when it is parsed; if none is
    // found under the name, the command does nothing.
    if (auto* mechanic = runtime ? dynamic_cast<RageMechanic*>(runtime->findMechanic(RageMechanic::kName)) : nullptr)
        run(*mechanic);
}

CommandObjInstance* EnableRageAdditionCO::parse(const std::string& text)
{
    // Any argument makes the parse fail with null.
    return splitCommandArgs(text).empty() ? new EnableRageAdditionCOI(runtime) : nullptr;
}

void EnableRageAdditionCOI::run(RageMechanic& mechanic) { mechanic.setAdditionsDisabled(false); }

CommandObjInstance* DisableRageAdditionCO::parse(const std::string& text)
{
    return splitCommandArgs(text).empty() ? new DisableRageAdditionCOI(runtime) : nullptr;
}

// Blocks only addRage; the change per second in update goes on.
void DisableRageAdditionCOI::run(RageMechanic& mechanic) { mechanic.setAdditionsDisabled(true); }

CommandObjInstance* EnableRageCO::parse(const std::string& text)
{
    const std::vector<std::string> args = splitCommandArgs(text);
    // Checked before the instance is made, so a wrong argument count leaves nothing to free.
    if (args.size() != 1) return nullptr;
    auto* made = new EnableRageCOI(runtime);
    made->enabled = parseBool(args[0]);
    return made;
}

// Takes the same path as the Lua function EnableRage, so false also ends a running rage mode.
void EnableRageCOI::run(RageMechanic& mechanic) { mechanic.setEnabled(enabled); }
