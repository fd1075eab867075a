/*
 * Reads a weapon's Lua file into a list of mechanic types and makes weapons whose behaviour is the
 * sum of the mechanics those types create. load must run before createInstance, as it fills that
 * list through the registered interpreters. A weapon instance does little itself: it keeps the
 * pose and the shown, hide and cover states, and passes calls and messages to its mechanics in
 * list order. Saving writes types and mechanics as objects in a fixed order, and loading takes
 * them back in the same order, joining them through links from saved to live addresses.
 */
#include "game/weapons/std_weapon_type.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/core/files/game_folder_paths.h"
#include "engine/core/scripting/limited_state.h"
#include "engine/core/scripting/print_tags.h"
#include "engine/core/scripting/script_runner.h"
#include "engine/core/scripting/state_store.h"
#include "game/onr/onr_system.h"
#include "game/player/avatar/avatar_mechanic.h"
#include "game/scene/objects/extended_obj.h"
#include "game/weapons/gun_table_fields.h"
#include "game/weapons/weapon_registry.h"

namespace {

constexpr const char* kDataConfig = "data/config.lua";
constexpr const char* kReloadKey = "STD_RELOAD_MECHANIC";
constexpr const char* kShotgunReloadKey = "STD_SHOTGUN_RELOAD_MECHANIC";
constexpr const char* kProjectileShootingKey = "STD_PROJECTILE_SHOOTING_MECHANIC";

// DATA_SCRIPTTESTER.no_reload of data/config.lua: its truth value when set, else false. Read in a
// state without libraries, so the plain reads below meet no metamethod.
bool readNoReload()
{
    Ozra::LimitedLuaState config(Ozra::LimitedLuaState::Libraries::None, Ozra::kConfigFileInstructionLimit,
                                 StdWeapon_Type::kMemoryLimit);
    if (!config) return false;
    lua_State* L = config.get();
    config.runFile(kDataConfig);
    // lua_getglobal and lua_getfield may allocate for their key, and a Lua error outside a
    // protected call would end the program.
    config.liftMemoryCap();
    lua_settop(L, 0);
    lua_getglobal(L, "DATA_SCRIPTTESTER");
    if (!lua_istable(L, -1)) return false;
    lua_getfield(L, -1, "no_reload");
    // In Lua only nil and false are false, so no_reload = 0 switches reloading off too.
    return !lua_isnil(L, -1) && lua_toboolean(L, -1);
}

// The input mode a mechanic table's "input_mode" names; a value that is no text names no action.
int inputModeField(lua_State* L)
{
    // Expects the mechanic's table on top of the stack and leaves the stack as it was. -1 means
    // the key is absent and the caller's mode stays.
    lua_getfield(L, -1, "input_mode");
    int mode = -1;
    if (!lua_isnil(L, -1)) mode = lua_type(L, -1) == LUA_TSTRING ? inputModeFromName(lua_tostring(L, -1)) : 9;
    lua_pop(L, 1);
    return mode;
}

// Runs one family's parse, the values it refuses said under "load_errors" naming the file and
// the family's table; the family keeps its defaults for them.
std::unique_ptr<StdWeaponFunctionType> parseSaying(StdWeaponFunctionInterpreter& interpreter, lua_State* L,
                                                   int weaponClass, const std::string& path, const std::string& key)
{
    std::vector<std::string> refused;
    struct Listening {
        explicit Listening(std::vector<std::string>* list) { gun_table::refusedValues() = list; }
        ~Listening() { gun_table::refusedValues() = nullptr; }
    };
    std::unique_ptr<StdWeaponFunctionType> type;
    {
        const Listening listening(&refused);
        type = interpreter.parse(L, weaponClass);
    }
    if (!refused.empty() && Ozra::isPrintfTagEnabled("load_errors")) {
        for (const std::string& what : refused) std::fprintf(stderr, "%s: %s.%s\n", path.c_str(), key.c_str(), what.c_str());
        std::fflush(stderr);
    }
    return type;
}

// An integer text as the store holds it; false when the text holds none.
bool numberText(const std::string& text, long& out)
{
    char* end = nullptr;
    out = std::strtol(text.c_str(), &end, 10);
    return end != text.c_str();
}

// Calls op with the arguments on every mechanic, in list order.
template <class... Params, class... Args>
void forwardAll(const std::vector<std::unique_ptr<StdWeaponFunctionInstance>>& mechanics,
                void (StdWeaponFunctionInstance::*op)(Params...), Args&&... args)
{
    // The arguments are passed as they are and not forwarded, since a move into the first mechanic
    // would leave the next ones an emptied value. The list must not change while the loop runs, so
    // no mechanic may cause a load or setMechanics from here.
    for (const auto& mechanic : mechanics) ((*mechanic).*op)(args...);
}

class StdProjectileQuery final : public ProjectileQuery {
public:
    bool hasProjectilesLeft(WeaponInstance& weapon) override
    {
        auto* held = dynamic_cast<StdWeaponInstance*>(&weapon);
        if (!held) return false;
        // Asks the first mechanic of the family only, as findMechanic stops there. A weapon of
        // another class, a missing mechanic or one that is no ProjectileHolder gives false.
        auto* holder = dynamic_cast<ProjectileHolder*>(held->findMechanic(kProjectileShootingKey));
        return holder && holder->hasProjectiles();
    }
};

}  // namespace

// Only notes its arguments; load reads the weapon. The interpreters are cleared here and in the
// destructor, so those that load should walk have to be registered between construction and load.
StdWeapon_Type::StdWeapon_Type(const std::string& folder, const std::string& name, OnRSystem* system,
                               Ozra_render::ITextureMap*, Ozra::SoundCache*, WeaponInputInterface* input)
    : folder_(folder), name_(name), system_(system), inputSource_(input)
{
    clearWeaponInterpreters();
}

// Removes the mechanic types last one first, then the model. Weapon instances and their mechanics
// keep plain pointers to these types, so they must be gone before.
StdWeapon_Type::~StdWeapon_Type()
{
    clearWeaponInterpreters();
    while (!mechanicTypes_.empty()) mechanicTypes_.pop_back();
    if (ownsObject_) delete weaponObject_;
}

void StdWeapon_Type::load()
{
    const bool noReload = readNoReload();
    const std::string path = folder_ + name_ + ".gun";

    // The file comes from the data folder: no library, bounded in instructions and memory.
    Ozra::LimitedLuaState gun(Ozra::LimitedLuaState::Libraries::None, kInstructionLimit, kMemoryLimit);
    if (!gun) {
        std::fprintf(stderr, "%s: not enough memory; the weapon is not loaded\n", path.c_str());
        return;
    }
    lua_State* L = gun.get();
    const int ran = gun.runFile(path);
    if (ran != Ozra::kLuaFileRan) {
        const std::string reason = ran == Ozra::kLuaFileMissing ? "no such file" : gun.errorText();
        std::fprintf(stderr, "%s: %s; the weapon is not loaded\n", path.c_str(), reason.c_str());
        return;
    }
    // What the run left is read with plain calls, which may not meet a refused allocation.
    gun.liftMemoryCap();
    // From here GUN_DATA sits at index 1 and each field is dropped with lua_settop(L, 1), which
    // keeps the fixed indexes 2 and 3 below valid.
    lua_settop(L, 0);

    lua_getglobal(L, "GUN_DATA");
    if (!lua_istable(L, 1)) {
        std::fprintf(stderr, "%s: no GUN_DATA table; the weapon is not loaded\n", path.c_str());
        return;
    }
    lua_getfield(L, 1, "object_path");
    if (lua_type(L, -1) != LUA_TSTRING) {
        std::fprintf(stderr, "%s: GUN_DATA has no text object_path; the weapon is not loaded\n", path.c_str());
        return;
    }
    size_t length = 0;
    const char* text = lua_tolstring(L, -1, &length);
    // Copied before the stack is cut, since the pointer is good only while the string stays on it.
    objectPath_.assign(text, length);
    lua_settop(L, 1);
    if (!Ozra::acceptInsideGameFolder(objectPath_, path, "object_path")) {
        objectPath_.clear();
        return;
    }

    auto* avatar = system_ ? dynamic_cast<AvatarMechanic*>(system_->findMechanic(AvatarMechanic::kName)) : nullptr;
    if (avatar) {
        bool created = false;
        // Only an object reported as created is deleted in the destructor; another is left to its
        // holder. Without an avatar mechanic no model is loaded here, but the mechanics are still
        // read.
        weaponObject_ = avatar->loadWeaponObject(objectPath_, created);
        ownsObject_ = created && weaponObject_;
    }

    // A draw time that is no finite number of seconds would never end: the default stays.
    drawTime_ = 0.5f;
    lua_getfield(L, 1, "draw_time");
    if (lua_type(L, -1) == LUA_TNUMBER) {
        // Tested after the narrowing, so 1e300, finite as a double, is refused as well.
        const float seconds = float(lua_tonumber(L, -1));
        if (std::isfinite(seconds)) drawTime_ = seconds;
    }
    lua_settop(L, 1);

    int weaponClass = 2;
    lua_getfield(L, 1, "type");
    if (lua_type(L, -1) == LUA_TSTRING) {
        if (std::strcmp(lua_tostring(L, -1), "HEAVY") == 0) weaponClass = 1;
        else if (std::strcmp(lua_tostring(L, -1), "LIGHT") == 0) weaponClass = 0;
    }
    lua_settop(L, 1);

    const std::map<std::string, int>& modes = mechanicInputModes();
    // The order of the interpreters becomes the order of mechanicTypes_, and so the order in which
    // a weapon's mechanics are updated and get their messages.
    for (const auto& interpreter : weaponInterpreters()) {
        const std::string key = interpreter->mechanicKey();
        lua_getfield(L, 1, key.c_str());
        if (!lua_istable(L, 2) || (noReload && (key == kReloadKey || key == kShotgunReloadKey))) {
            lua_settop(L, 1);
            continue;
        }
        const auto listed = modes.find(key);
        lua_getfield(L, 2, "MULTI_MECHANICS");
        if (!lua_istable(L, 3)) {
            // parse takes the table on top of the stack as its own, so the MULTI_MECHANICS value
            // has to go first. The second cut clears what parse left, so inputModeField finds the
            // same table on top.
            lua_settop(L, 2);
            std::unique_ptr<StdWeaponFunctionType> type = parseSaying(*interpreter, L, weaponClass, path, key);
            lua_settop(L, 2);
            if (type) {
                type->key = key;
                // A listed family starts with its listed mode, which its own input_mode can
                // replace; -1 leaves the listed one. A family that is not listed gets 0 and its
                // input_mode is not read.
                if (listed != modes.end()) {
                    type->inputMode = listed->second;
                    const int own = inputModeField(L);
                    if (own >= 0) type->inputMode = own;
                } else {
                    type->inputMode = 0;
                }
                mechanicTypes_.push_back(std::move(type));
            }
        } else {
            // Several mechanics of the family: one per value table, in the walk's order. A value
            // that is no table configures nothing.
            lua_pushnil(L);
            // lua_next needs the last key unchanged on the stack: the cut to top removes what
            // parse added and the pop takes the value, leaving the key for the next round.
            while (lua_next(L, 3)) {
                if (lua_istable(L, -1)) {
                    const int top = lua_gettop(L);
                    std::unique_ptr<StdWeaponFunctionType> type =
                        parseSaying(*interpreter, L, weaponClass, path, key);
                    lua_settop(L, top);
                    if (type) {
                        type->key = key;
                        if (listed != modes.end()) {
                            type->inputMode = listed->second;
                            const int own = inputModeField(L);
                            if (own >= 0) type->inputMode = own;
                        }
                        mechanicTypes_.push_back(std::move(type));
                    }
                }
                lua_pop(L, 1);
            }
        }
        lua_settop(L, 1);
    }
}

// Writes this type, then its mechanic types in list order. restoreLinks takes the objects back by
// position alone, so both must go through the same list in the same order.
void StdWeapon_Type::saveLinks(StateStore& store)
{
    store.link(reinterpret_cast<uintptr_t>(this));
    store.pushObject("StdWeapon_Type", this);
    for (const auto& type : mechanicTypes_) {
        store.link(reinterpret_cast<uintptr_t>(type.get()));
        store.pushObject("StdWeaponFunctionType", type.get());
    }
}

void StdWeapon_Type::restoreLinks(StateStore& store)
{
    // Maps the saved address to this object, so references saved as addresses lead to the live
    // types. It has to run before StdWeaponInstance::load, which drops a mechanic whose type has
    // no link.
    store.setLink(store.nextObject(), reinterpret_cast<uintptr_t>(this));
    for (const auto& type : mechanicTypes_)
        store.setLink(store.nextObject(), reinterpret_cast<uintptr_t>(type.get()));
}

std::unique_ptr<WeaponInstance> StdWeapon_Type::createInstance(int playerIndex, AvatarPlayerSlot* slot,
                                                               OnRSystem* system)
{
    auto weapon = std::make_unique<StdWeaponInstance>(this, slot, playerIndex);
    MyGameplayScene* scene = system ? system->scene : nullptr;
    std::vector<std::unique_ptr<StdWeaponFunctionInstance>> mechanics;
    mechanics.reserve(mechanicTypes_.size());
    for (const auto& type : mechanicTypes_) {
        // The weapon exists first because its mechanics are given a pointer to it, but
        // findMechanic gives null until setMechanics below. A type that makes nothing is left out,
        // so the loops over the list need no null test.
        if (auto mechanic = type->createInstance(weapon.get(), system, scene)) mechanics.push_back(std::move(mechanic));
    }
    weapon->setMechanics(std::move(mechanics));
    return weapon;
}

bool StdWeapon_Type::hasMechanicType(const std::string& key) const
{
    for (const auto& type : mechanicTypes_)
        if (type->key == key) return true;
    return false;
}

StdWeaponInstance::StdWeaponInstance(StdWeapon_Type* type, AvatarPlayerSlot* slot, int playerIndex)
    : playerSlot_(slot), type_(type), playerIndex_(playerIndex)
{
}

StdWeaponInstance::~StdWeaponInstance()
{
    for (auto& mechanic : mechanics_) mechanic.reset();
    mechanics_.clear();
}

void StdWeaponInstance::update(const Ozra::float3& aim, const Ozra::float3x4& view, bool ready)
{
    for (const auto& mechanic : mechanics_) mechanic->update(aim, view, ready);
}

void StdWeaponInstance::draw()
{
    forwardAll(mechanics_, &StdWeaponFunctionInstance::draw);
}

void StdWeaponInstance::setShown(bool shown)
{
    // The mechanics compare against the value held until now.
    forwardAll(mechanics_, &StdWeaponFunctionInstance::setShown, shown);
    shown_ = shown;
}

void StdWeaponInstance::hide(float time)
{
    // The field holds the goal of the move, 0 for hidden and 2 for unhidden, and hideState gives
    // it out once a mechanic has arrived: after hide it gives 1 while the mechanics all move, then
    // 0. coverState_ works the same way.
    hideState_ = 0;
    forwardAll(mechanics_, &StdWeaponFunctionInstance::hide, time);
}

void StdWeaponInstance::unhide(float time)
{
    hideState_ = 2;
    forwardAll(mechanics_, &StdWeaponFunctionInstance::unhide, time);
}

void StdWeaponInstance::cover(float time)
{
    coverState_ = 0;
    forwardAll(mechanics_, &StdWeaponFunctionInstance::cover, time);
}

void StdWeaponInstance::uncover(float time)
{
    coverState_ = 2;
    forwardAll(mechanics_, &StdWeaponFunctionInstance::uncover, time);
}

void StdWeaponInstance::reset()
{
    coverState_ = 0;
    hideState_ = 0;
    forwardAll(mechanics_, &StdWeaponFunctionInstance::reset);
}

// The field once a mechanic says the move is over; 1 (moving) while none does.
int StdWeaponInstance::hideState()
{
    for (const auto& mechanic : mechanics_)
        if (!mechanic->isHideMoving()) return hideState_;
    return 1;
}

int StdWeaponInstance::coverState()
{
    for (const auto& mechanic : mechanics_)
        if (!mechanic->isCoverMoving()) return coverState_;
    return 1;
}

bool StdWeaponInstance::hasMechanic(const std::string& key) const { return type_ && type_->hasMechanicType(key); }

void StdWeaponInstance::showHud(bool show)
{
    forwardAll(mechanics_, &StdWeaponFunctionInstance::showHud, show);
}

void StdWeaponInstance::setBouncing(bool on)
{
    broadcastMessage(WeaponMessage{SetBouncing, {WeaponMessageArg::fromBool(on)}});
}

void StdWeaponInstance::setStepSounds(bool on)
{
    broadcastMessage(WeaponMessage{SetStepSounds, {WeaponMessageArg::fromBool(on)}});
}

void StdWeaponInstance::setStepVolume(float volume)
{
    broadcastMessage(WeaponMessage{SetStepVolume, {WeaponMessageArg::fromFloat(volume)}});
}

void StdWeaponInstance::setStepInterval(float interval)
{
    broadcastMessage(WeaponMessage{SetStepInterval, {WeaponMessageArg::fromFloat(interval)}});
}

void StdWeaponInstance::fillAmmo() { broadcastMessage(WeaponMessage{FillAmmo, {}}); }

void StdWeaponInstance::save(StateStore& store)
{
    const auto key = reinterpret_cast<uintptr_t>(this);
    store.link(key);
    store.pushObject("StdWeaponInstance", this);
    // load reads these five by position, counted from the cursor, so a new value has to be added
    // on both sides. The mechanics follow as objects of their own, in list order.
    store.putText(key, std::to_string(coverState_));
    store.putText(key, std::to_string(hideState_));
    store.putText(key, shown_ ? "true" : "false");
    store.putText(key, std::to_string(playerIndex_));
    store.putText(key, std::to_string(mechanics_.size()));
    forwardAll(mechanics_, &StdWeaponFunctionInstance::save, store);
}

void StdWeaponInstance::load(StateStore& store, OnRSystem* system)
{
    // Taken even when nothing was stored for it, which keeps the objects after it in step; the
    // weapon then keeps the mechanics it has.
    const uintptr_t key = store.nextObject();
    store.setLink(key, reinterpret_cast<uintptr_t>(this));
    if (!store.hasEntry(key)) return;

    const int c = store.getCursor(key);
    long value = 0;
    if (numberText(store.getText(key, c), value) && value >= 0 && value <= 2) coverState_ = int(value);
    if (numberText(store.getText(key, c + 1), value) && value >= 0 && value <= 2) hideState_ = int(value);
    const std::string shown = store.getText(key, c + 2);
    if (shown == "true") shown_ = true;
    else if (shown == "false") shown_ = false;
    else shown_ = numberText(shown, value) && value != 0;
    if (numberText(store.getText(key, c + 3), value)) playerIndex_ = int(value);
    store.setCursor(key, c + 4);
    long count = 0;
    numberText(store.getText(key, c + 4), count);

    deleteWeaponInstances(mechanics_);
    MyGameplayScene* scene = system ? system->scene : nullptr;
    for (long i = 0; i < count; ++i) {
        const uintptr_t mechanicKey = store.nextObject();
        if (mechanicKey == 0) break;  // fewer objects saved than the count says
        // A type reference the links do not know (its type is gone): that mechanic is dropped,
        // its key taken so the objects after it stay in step.
        const auto reference = uintptr_t(store.readInt64(mechanicKey, 0));
        if (reference == 0 || !store.hasLink(reference)) continue;
        auto* type = reinterpret_cast<StdWeaponFunctionType*>(store.getLink(reference));
        if (!type) continue;
        std::unique_ptr<StdWeaponFunctionInstance> mechanic = type->createInstance(this, system, scene);
        if (!mechanic) continue;
        // Position 0 held the type reference, so the mechanic's own values begin at 1. reset comes
        // before load, so what load does not set has its starting value.
        store.setCursor(mechanicKey, 1);
        mechanic->reset();
        mechanic->load(store, mechanicKey);
        mechanics_.push_back(std::move(mechanic));
    }
}

void StdWeaponInstance::setCursor(float x, float y)
{
    forwardAll(mechanics_, &StdWeaponFunctionInstance::setCursor, x, y);
}

// When a mechanic sends B while it handles A, the mechanics after it get B first and A afterwards.
void StdWeaponInstance::broadcastMessage(const WeaponMessage& message)
{
    // Each receiver owns a copy of its own; without arguments each gets a fresh empty list, which
    // holds no storage. A receiver that sends from here runs its message through every mechanic
    // before the loop goes on.
    const int32_t code = message.code;
    if (message.args.empty()) {
        for (const auto& mechanic : mechanics_) mechanic->onMessage(code, WeaponMessageArgs());
        return;
    }
    for (const auto& mechanic : mechanics_) mechanic->onMessage(code, WeaponMessageArgs(message.args));
}

void StdWeaponInstance::setTransform(const Ozra::float3x4& pose)
{
    // Stored first, so a mechanic that asks the weapon for its pose gets the new one.
    transform_ = pose;
    forwardAll(mechanics_, &StdWeaponFunctionInstance::setTransform, pose);
}

void StdWeaponInstance::playAnimation(const std::string& name, float duration)
{
    // Written as a negation so that NaN is turned away as well. Callers with a time of 0 can rely
    // on this: their animation is skipped and only their timer runs.
    if (!(duration > 0)) return;
    forwardAll(mechanics_, &StdWeaponFunctionInstance::playAnimation, name, duration);
}

void StdWeaponInstance::showAnimationFrame(const std::string& name, float fraction)
{
    forwardAll(mechanics_, &StdWeaponFunctionInstance::showAnimationFrame, name, fraction);
}

StdWeaponFunctionInstance* StdWeaponInstance::findMechanic(const std::string& key) const
{
    // The first match in list order wins, which matters when MULTI_MECHANICS made several with one
    // key. The pointer stays owned by the weapon and ends with its mechanics, at the latest when
    // load or setMechanics replaces them.
    for (const auto& mechanic : mechanics_) {
        const StdWeaponFunctionType* type = mechanic->type();
        if (type && type->key == key) return mechanic.get();
    }
    return nullptr;
}

void StdWeaponInstance::setMechanics(std::vector<std::unique_ptr<StdWeaponFunctionInstance>> mechanics)
{
    mechanics_ = std::move(mechanics);
}

void saveMechanicHeader(StateStore& store, const StdWeaponFunctionInstance* instance, const char* instanceClass,
                        const StdWeaponFunctionType* type, const char* typeClass)
{
    const auto key = reinterpret_cast<uintptr_t>(instance);
    const auto typeKey = reinterpret_cast<uintptr_t>(type);
    store.link(key);
    store.pushObject(instanceClass, key);
    // After saveLinks the type is linked already and only its address is written. Otherwise it is
    // pushed here, by the first mechanic that refers to it.
    if (!store.hasLink(typeKey)) {
        store.link(typeKey);
        store.pushObject(typeClass, typeKey);
    }
    store.putInt64(key, int64_t(typeKey));
}

ProjectileQuery* stdWeaponProjectileQuery()
{
    static StdProjectileQuery query;
    return &query;
}

WeaponInputInterface* firstInstanceInput(StdWeaponInstance* weapon, const std::vector<std::string>& notes,
                                         bool& notesSaid)
{
    StdWeapon_Type* weaponType = weapon ? weapon->type() : nullptr;
    if (!weaponType) return nullptr;
    if (!notesSaid) {
        notesSaid = true;
        const std::string path = weaponType->folder() + weaponType->name() + ".gun";
        for (const std::string& note : notes) std::fprintf(stderr, "%s: %s\n", path.c_str(), note.c_str());
    }
    return weaponType->inputSource();
}

bool storedBool(const std::string& text)
{
    if (text == "true") return true;
    if (text == "false") return false;
    // Any other text counts as a number: "2" is true, while "0" and a text without a number are
    // false.
    return std::strtol(text.c_str(), nullptr, 10) != 0;
}

int storedInt(const std::string& text)
{
    // strtol gives a long, which may be wider than int: 3000000000 becomes 2147483647 and not a
    // wrapped negative number.
    return int(std::clamp<long>(std::strtol(text.c_str(), nullptr, 10), INT_MIN, INT_MAX));
}
