/*
 * Turns a weapon's Lua shell table into short-lived copies of its model. parse() fills a type that
 * the weapon's instances share, and createInstance() finds the model and player and hands on to
 * createShellInstance(), which works out the layer mask once per instance. After that a RoundFired
 * message adds a record to shells, setTransform() moves the records with the weapon, and update()
 * waits out the delay, plays the flight and drops what has ended. The records own their model
 * copies, so erasing a record also ends its object.
 */
#include "game/weapons/std_weapon_shells_mechanic.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "engine/core/loop/random_table.h"
#include "engine/core/scripting/state_store.h"
#include "game/onr/onr_system.h"
#include "game/scene/level_runtime_links.h"
#include "game/scene/my_gameplay_scene.h"
#include "game/scene/objects/extended_obj_instance.h"
#include "game/weapons/gun_table_fields.h"
#include "game/weapons/std_weapon_type.h"

namespace {

// The entries 1 to n of the table under key, each read by take; false when it is no table.
template <class Take>
bool readList(lua_State* L, int table, const char* key, Take take)
{
    // subTable leaves the list on the Lua stack above table, so the settop at the end is what
    // restores the stack for the next field.
    const int list = gun_table::subTable(L, table, key);
    if (!list) return false;
    const lua_Unsigned count = lua_rawlen(L, list);
    for (lua_Unsigned i = 1; i <= count; ++i) {
        // take finds the entry on top of the stack and must leave the stack at the same height,
        // since the pop after it removes exactly one value.
        lua_rawgeti(L, list, lua_Integer(i));
        take(L);
        lua_pop(L, 1);
    }
    lua_settop(L, table);
    return true;
}

}  // namespace

std::unique_ptr<StdWeaponFunctionType> StdWeaponShellMechanic_Intr::parse(lua_State* L, int)
{
    // The gun table is on top at entry. Its index is kept so that each settop(L, table) below
    // drops whatever a field read left above it.
    const int table = lua_gettop(L);
    auto type = std::make_unique<StdWeaponShellMechanic_Type>();

    // The layers in traversal order; what is no text names no layer.
    const char* missing = nullptr;
    if (const int layers = gun_table::subTable(L, table, "layers")) {
        gun_table::textsInOrder(L, layers, type->layers);
        lua_settop(L, table);
    } else {
        // Holds the first absent table in the order layers, shells_anim, shells_speed; the one
        // error line names just that one.
        missing = "layers";
    }
    // Names and times go by position: an entry of the wrong kind keeps its place, as an empty
    // name or a time of 0.
    const bool names = readList(L, table, "shells_anim", [&](lua_State* S) {
        size_t length = 0;
        // The type is tested first because lua_tolstring would accept a number too and turn the
        // stack value into text.
        const char* text = lua_type(S, -1) == LUA_TSTRING ? lua_tolstring(S, -1, &length) : "";
        type->animations.emplace_back(text, length);
    });
    const bool times = readList(L, table, "shells_speed", [&](lua_State* S) {
        int isNumber = 0;
        // isNumber stays 0 for an entry of another kind, which gives a time of 0 below. The clamp
        // is done in double, before the narrowing to float.
        const double seconds = lua_type(S, -1) == LUA_TNUMBER ? lua_tonumberx(S, -1, &isNumber) : 0.0;
        type->flightTimes.push_back(isNumber && std::isfinite(seconds)
                                        ? float(std::clamp(seconds, -gun_table::kNumberLimit, gun_table::kNumberLimit))
                                        : 0.0f);
    });
    if (!missing && !names) missing = "shells_anim";
    if (!missing && !times) missing = "shells_speed";
    if (missing) {
        std::fprintf(stderr, "%s: STD_SHELLS_MECHANIC has no %s table; the weapon ejects no shells\n",
                     gun_table::weaponLabel(L).c_str(), missing);
        return nullptr;
    }

    double delay = 0;
    // An absent delay stays 0 without a note; a note is added only for one that is present but
    // unusable.
    if (gun_table::numberField(L, table, "delay", delay, gun_table::Refusal::Quiet) == gun_table::Field::Bad)
        type->notes.push_back("an unusable delay; it is 0");
    type->delay = float(delay);
    lua_settop(L, table);
    return type;
}

std::unique_ptr<StdWeaponFunctionInstance> StdWeaponShellMechanic_Type::createInstance(StdWeaponInstance* weapon,
                                                                                       OnRSystem* system,
                                                                                       MyGameplayScene* scene)
{
    StdWeapon_Type* weaponType = weapon ? weapon->type() : nullptr;
    // Without a weapon the instance gets no model, so it ejects nothing, and counts as player 0.
    return createShellInstance(weapon, system, scene, weaponType ? weaponType->weaponObject() : nullptr,
                               weapon ? weapon->playerIndex() : 0);
}

std::unique_ptr<StdWeaponShellMechanic_Inst> StdWeaponShellMechanic_Type::createShellInstance(
    StdWeaponInstance* weapon, OnRSystem* newSystem, ExtendedObjScene* scene, ExtendedObj* model, int playerIndex)
{
    system = newSystem;
    // The second player's shells fly with every layer hidden.
    std::string mask;
    // One character per model layer, in the model's own layer order and not that of the list. With
    // layers {"shell"} and a model of body, shell, clip the mask is "010" for player 0 and "000"
    // for player 1. A null model leaves it empty.
    if (model) {
        for (int layer = 0; layer < model->getLayerCount(); ++layer) {
            const std::string name = model->getLayerName(layer);
            const bool shown = playerIndex == 0 && std::find(layers.begin(), layers.end(), name) != layers.end();
            mask += shown ? '1' : '0';
        }
    }
    // notes and notesSaid belong to the type, so the instances made from it share one record of
    // what was said.
    WeaponInputInterface* input = firstInstanceInput(weapon, notes, notesSaid);
    return std::make_unique<StdWeaponShellMechanic_Inst>(scene, weapon, this, model, std::move(mask), input);
}

std::string StdWeaponShellMechanic_Type::countersText() const
{
    return "shells ejected " + std::to_string(shellsEjected);
}

StdWeaponShellMechanic_Inst::StdWeaponShellMechanic_Inst(ExtendedObjScene* scene, StdWeaponInstance* weapon,
                                                         StdWeaponShellMechanic_Type* type, ExtendedObj* model,
                                                         std::string layerMask, WeaponInputInterface* input)
    : weapon(weapon), input(input), scene(scene), layerMask(std::move(layerMask)), type_(type), model_(model)
{
}

StdWeaponShellMechanic_Inst::~StdWeaponShellMechanic_Inst() = default;

void StdWeaponShellMechanic_Inst::setTransform(const Ozra::float3x4& pose)
{
    // Shells still waiting out their delay are moved as well, so they start from the weapon's
    // current pose.
    for (ShellRecord& shell : shells) shell.object->setTransform(pose, 2);
}

void StdWeaponShellMechanic_Inst::onMessage(int32_t code, WeaponMessageArgs)
{
    // An instance without a weapon counts as shown.
    if (code == RoundFired && (!weapon || weapon->shown())) ejectShell();
}

void StdWeaponShellMechanic_Inst::ejectShell()
{
    const std::vector<std::string>& names = type_->animations;
    if (!model_ || !scene || names.empty()) return;
    // One index picks both the name and the flight time. It is drawn before the entry is checked,
    // so an unusable entry costs this round its shell and no other entry is tried.
    const size_t i = size_t(Ozra::RandomTable::instance().randomInt(0, int(names.size()) - 1));
    const int animation = model_->findAnimation(names[i]);
    if (animation < 0 || animation >= model_->getAnimationCount()) return;
    // A shells_speed list shorter than shells_anim gives the surplus names a time of 0, and so no
    // shell.
    const float time = i < type_->flightTimes.size() ? type_->flightTimes[i] : 0.0f;
    // Also keeps the division by time below away from zero.
    if (!(time > 0)) return;

    std::vector<ExternalCleaner*> cleaners;
    if (type_->system) type_->system->copyInstanceSetup(cleaners);
    // The copy starts at the identity pose; setTransform() is what brings it to the weapon.
    auto object = std::make_unique<ExtendedObjInstance>(scene, model_, Ozra::float3x4::identity(), cleaners, "");
    object->setLayerMask(layerMask);
    object->setAnimation(animation);
    const AnimationRange range = model_->getAnimationRange(animation);
    // Spreads the whole frame range over the flight time: 30 frames in 0.5 s at a step of 1/60 s
    // make 30 / 0.5 / 60 = 1 frame per step.
    const float rate = (range.end - range.start) / time * gameFrameTime;
    // With a rate of 0 the shell holds its first frame but still goes when timeLeft runs out.
    shells.push_back(ShellRecord{std::isfinite(rate) ? rate : 0.0f, time, std::move(object), type_->delay});
    ++type_->shellsEjected;
}

// Destroys the flying copies; the type's shellsEjected count is kept. hide() and load() end the
// shells this way too.
void StdWeaponShellMechanic_Inst::reset() { shells.clear(); }

void StdWeaponShellMechanic_Inst::update(const Ozra::float3&, const Ozra::float3x4&, bool)
{
    const float dt = gameFrameTime;
    size_t i = 0;
    while (i < shells.size()) {
        ShellRecord& shell = shells[i];
        // Waiting uses up no flight time, and the step that ends the delay does not start the
        // flight. With a delay of 0.02 s and steps of 0.016 s two updates wait (0.004 left, then
        // -0.012) and the third one flies; the overshoot is not carried over.
        if (shell.delay > 0) {
            shell.delay -= dt;
            ++i;
            continue;
        }
        shell.timeLeft -= dt;
        // i must not advance here, or the shell swapped in would miss this step. The swap changes
        // the order of shells, which nothing in this class relies on. When the ended shell is
        // itself the last one, the pop ends the loop.
        if (shell.timeLeft <= 0) {
            // The last shell takes this place and is handled next.
            std::swap(shell, shells.back());
            shells.pop_back();
            continue;
        }
        shell.object->updateAnimation(shell.rate);
        ++i;
    }
}

void StdWeaponShellMechanic_Inst::save(StateStore& store)
{
    // Flying shells are not stored; only the header is written.
    saveMechanicHeader(store, this, "StdWeaponShellMechanic_Inst", type_, "StdWeaponShellMechanic_Type");
}

void StdWeaponShellMechanic_Inst::load(StateStore& store, uintptr_t key)
{
    // Shells in flight belong to the state before the load, so they are dropped. Without an entry
    // under key they fly on.
    if (store.hasEntry(key)) reset();
}
