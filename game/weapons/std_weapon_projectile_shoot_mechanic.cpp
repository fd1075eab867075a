/*
 * Turns a weapon's Lua table into a shared type, makes one instance per weapon and runs that
 * instance's firing cycle. A launch starts the shot timer, its end starts the loading timer, and
 * the end of that frees the weapon for the next launch; both advance in update, which has to run
 * every step. The messages sent at either end of the cycle let the weapon's other mechanics follow
 * it. Only the projectile count and the first-shot flag are saved, so a loaded weapon starts
 * outside any cycle.
 */
#include "game/weapons/std_weapon_projectile_shoot_mechanic.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "engine/core/scripting/state_store.h"
#include "game/onr/onr_system.h"
#include "game/player/avatar/avatar_mechanic.h"
#include "game/player/input_interfaces.h"
#include "game/player/menu_sink.h"
#include "game/scene/level_runtime_links.h"
#include "game/scene/objects/extended_obj.h"
#include "game/scene/physics/physics_names.h"
#include "game/weapons/camera_action_starter.h"
#include "game/weapons/challenge_stats.h"
#include "game/weapons/gun_table_fields.h"
#include "game/weapons/projectiles/projectile_system.h"
#include "game/weapons/std_weapon_type.h"

namespace {

using gun_table::convertedTextField;
using gun_table::boolOr;
using gun_table::Field;
using gun_table::numberField;
using gun_table::numberWithoutDefault;
using gun_table::subTable;

}  // namespace

std::unique_ptr<StdWeaponFunctionType> StdWeaponProjectileShootMechanic_Intr::parse(lua_State* L, int)
{
    // The table's absolute index is kept because the field reads may push values, which would
    // shift a relative one.
    const int table = lua_gettop(L);
    auto type = std::make_unique<StdWeaponProjectileShootMechanic_Type>();
    convertedTextField(L, table, "shooting_anim", type->shootingAnimation);
    // A length below 0 becomes 0, so no phase can start at -1, the value that marks an idle timer.
    type->shootingLength = numberWithoutDefault(L, table, "shooting_length", true, type->notes);
    convertedTextField(L, table, "loading_anim", type->loadingAnimation);
    type->loadingLength = numberWithoutDefault(L, table, "loading_length", true, type->notes);
    convertedTextField(L, table, "launch_node_name", type->launchNodeName);
    type->launchPower = numberWithoutDefault(L, table, "launch_initial_power", false, type->notes);
    convertedTextField(L, table, "projectile_name", type->projectileName);
    // An unknown projectile name is only reported; the type is still made and keeps the name.
    if (projectiles_)
        if (std::string note = projectiles_->missingTypeNote(type->projectileName); !note.empty()) gun_table::sayRefused(note);
    convertedTextField(L, table, "shooting_mode", type->shootingMode);
    // Only "AUTO" and "SINGLE" fire; any other mode is kept and the weapon never fires.
    if (type->shootingMode != "AUTO" && type->shootingMode != "SINGLE")
        gun_table::sayRefused(type->shootingMode.empty() ? std::string("shooting_mode names no mode; the weapon never fires")
                                                         : "shooting_mode \"" + type->shootingMode +
                                                               "\" is no mode (AUTO, SINGLE); the weapon never fires");
    std::string action;
    // Only a table that names an action turns the camera action on; otherwise microMove stays
    // false and launch skips it.
    if (convertedTextField(L, table, "micro_move_action", action)) type->setMicroMoveAction(action);
    if (const int params = subTable(L, table, "additional_parameters")) {
        gun_table::readWeaponParams(L, params, type->weaponParams);
        // Drops the parameter table again, so the weapon's own table is back on top of the stack.
        lua_settop(L, table);
    }
    type->alwaysCanShoot = boolOr(L, table, "always_can_shoot", false);
    double limit = -1;
    // Below 0 means unlimited, which is also the default of -1. A limit of 0 is a real limit: the
    // weapon starts with no projectiles and never fires.
    if (numberField(L, table, "limit", limit) == Field::Ok) type->limit = int(limit);
    type->microMoveManager = microMoves_;
    type->avatar = avatar_;
    type->affectCursor = boolOr(L, table, "affect_cursor", true);
    type->projectileSystem = projectiles_;
    return type;
}

// The instance keeps bare pointers to this type and to the model's node, so both must outlive it.
std::unique_ptr<StdWeaponFunctionInstance> StdWeaponProjectileShootMechanic_Type::createInstance(
    StdWeaponInstance* weapon, OnRSystem* system, MyGameplayScene*)
{
    WeaponInputInterface* input = firstInstanceInput(weapon, notes, notesSaid);
    StdWeapon_Type* weaponType = weapon ? weapon->type() : nullptr;
    ExtendedObj* model = weaponType ? weaponType->weaponObject() : nullptr;
    const Ozra::RenderScene::ObjectLoader::Node* node =
        model && !launchNodeName.empty() ? model->findNode(launchNodeName.c_str()) : nullptr;
    // An empty node name and a weapon type without a model end up here too. The flag sits in the
    // type, so ten weapons of one type give one line.
    if (!node && weaponType && !missingNodeSaid) {
        missingNodeSaid = true;
        std::fprintf(stderr, "%s%s.gun: the model has no launch node \"%s\"; the weapon launches nothing\n",
                     weaponType->folder().c_str(), weaponType->name().c_str(), launchNodeName.c_str());
    }
    return std::make_unique<StdWeaponProjectileShootMechanic_Inst>(weapon, input, model, node, system, this);
}

StdWeaponProjectileShootMechanic_Inst::StdWeaponProjectileShootMechanic_Inst(
    StdWeaponInstance* weapon, WeaponInputInterface* input, ExtendedObj* model,
    const Ozra::RenderScene::ObjectLoader::Node* launchNode, OnRSystem* system,
    StdWeaponProjectileShootMechanic_Type* type)
    : weapon(weapon),
      input(input),
      projectilesLeft(type->limit),
      model(model),
      system(system),
      launchNode_(launchNode),
      type_(type)
{
}

int StdWeaponProjectileShootMechanic_Inst::player() const { return weapon ? weapon->playerIndex() : 0; }

void StdWeaponProjectileShootMechanic_Inst::broadcast(int32_t code)
{
    if (weapon) weapon->broadcastMessage(WeaponMessage{code, {}});
}

// A running cycle counts as having projectiles. With a limit of 1 the launch leaves 0, yet the
// answer stays true until loading ends, so the last shot can play out.
bool StdWeaponProjectileShootMechanic_Inst::hasProjectiles() const
{
    return projectilesLeft > 0 || type_->limit < 0 || inCycle;
}

void StdWeaponProjectileShootMechanic_Inst::onMessage(int32_t code, WeaponMessageArgs)
{
    if (code == FiringEnabled) armed = true;
    else if (code == FiringDisabled || code == ClipEmpty) armed = false;
    // Applied after the message, so it overrides a disarm that the same message has just made.
    if (type_->alwaysCanShoot) armed = true;
}

// Drops a running cycle without sending its closing messages. The projectile count and the
// first-shot flag are left as they are.
void StdWeaponProjectileShootMechanic_Inst::reset()
{
    armed = true;
    shotTimer = -1;
    loadTimer = -1;
    inCycle = false;
    // Cleared together with the HUD mark, so the flag and the cursor agree.
    blockadeShown = false;
    AvatarMechanic::sendToHud("SetBlockadeOnCursor", {player(), false});
}

void StdWeaponProjectileShootMechanic_Inst::update(const Ozra::float3&, const Ozra::float3x4&, bool ready)
{
    const float dt = gameFrameTime;
    const int p = player();

    // The phase ends in the step after the timer reaches 0 or less: 0.5 s at 0.2 s a step runs
    // 0.3, 0.1, -0.1 and ends in the fourth step. A length of 0 ends in the first step after the
    // launch.
    if (shotTimer > 0) {
        shotTimer -= dt;
    } else if (shotTimer != -1) {
        shotTimer = -1;
        if (weapon) weapon->playAnimation(type_->loadingAnimation, type_->loadingLength);
        loadTimer = type_->loadingLength;
    }
    // Runs in the same step that ended the shot phase, so loading loses its first frame time at
    // once, and a loading length of 0 closes the cycle right there.
    if (loadTimer > 0) {
        loadTimer -= dt;
    } else if (loadTimer != -1) {
        loadTimer = -1;
        // Cleared before the messages go out, so a mechanic that reacts to them finds the cycle
        // over.
        inCycle = false;
        broadcast(FiringEnabled);
        broadcast(FiringDone);
        if (type_->affectCursor) AvatarMechanic::sendToHud("ChangeCursorMode", {p, true});
    }

    // Asked before the ready check, so the blockade mark is kept up to date while the weapon may
    // not fire. The timers above run on in that case too.
    const bool blocked = AvatarMechanic::showBlockadeMark(type_->avatar, p, blockadeShown);

    if (!ready) return;
    bool fire = false;
    if (input) {
        const bool down = input->weaponActionDown(p, type_->inputMode);
        // AUTO fires again as soon as a cycle ends with the action still held. SINGLE needs the
        // press to fall in this very step, so a press made during a cycle is lost.
        if (type_->shootingMode == "AUTO") fire = down;
        else if (type_->shootingMode == "SINGLE") fire = down && !input->weaponActionWasDown(p, type_->inputMode);
    }
    if (!armed || inCycle || !fire || !(projectilesLeft > 0 || type_->limit < 0) || blocked) return;
    // A model without the launch node has nowhere to launch from (said when the weapon was made).
    if (!launchNode_) return;
    launch();
}

void StdWeaponProjectileShootMechanic_Inst::launch()
{
    const int p = player();
    if (type_->affectCursor) AvatarMechanic::sendToHud("ChangeCursorMode", {p, false});
    // The flag is saved, so the weapon's name is recorded at most once, also across a load.
    if (!firedOnce) {
        firedOnce = true;
        void* record = system ? system->gameRecord() : nullptr;
        if (record && weapon) static_cast<ChallengeStats*>(record)->addWeaponName(weapon->type()->name());
    }
    // An unlimited weapon is not counted; its projectilesLeft stays at the negative limit.
    if (type_->limit > 0) {
        projectilesLeft -= 1;
        AvatarMechanic::sendToHud("SetProjectilesNum", {p, projectilesLeft});
    }
    if (type_->microMove && type_->microMoveManager)
        type_->microMoveManager->startCameraAction(type_->microMoveAction, type_->shootingLength, 0);

    // The weapon's pose times the node's at time 0; the projectile flies along its second axis.
    Ozra::float3x4 node;
    launchNode_->worldTransformAt(node, 0.0f);
    Ozra::float3x4 transform;
    Ozra::float3x4::multiply(transform, weapon ? weapon->transform() : Ozra::float3x4::identity(), node);
    // The second column of the combined pose; an identity pose gives (0, 1, 0).
    const Ozra::float3 direction{transform(0, 1), transform(1, 1), transform(2, 1)};
    if (type_->projectileSystem) {
        const int shotId = system ? system->newShotId(p) : -1;
        type_->projectileSystem->launch(type_->projectileName, transform, type_->launchPower, p, shotId, direction,
                                        &type_->weaponParams);
    }

    // Animation and timer get the same length, so the shot phase lasts as long as the animation
    // was asked to.
    if (weapon) weapon->playAnimation(type_->shootingAnimation, type_->shootingLength);
    shotTimer = type_->shootingLength;
    inCycle = true;
    // The cycle is already marked as running when these go out. FiringStarted also bars the reload
    // mechanic from starting until FiringDone.
    broadcast(FiringDisabled);
    broadcast(FiringStarted);
}

void StdWeaponProjectileShootMechanic_Inst::save(StateStore& store)
{
    saveMechanicHeader(store, this, "StdWeaponProjectileShootMechanic_Inst", type_,
                       "StdWeaponProjectileShootMechanic_Type");
    const auto key = reinterpret_cast<uintptr_t>(this);
    // load reads these two texts back in the same order, so both must change together.
    store.putText(key, firedOnce ? "true" : "false");
    store.putText(key, std::to_string(projectilesLeft));
}

void StdWeaponProjectileShootMechanic_Inst::load(StateStore& store, uintptr_t key)
{
    if (!store.hasEntry(key)) return;
    const int c = store.getCursor(key);
    firedOnce = parseBool(store.getText(key, c));
    // Text that is no number gives 0; the clamp keeps a long wider than int from being cut to a
    // wrong count.
    projectilesLeft = int(std::clamp<long>(std::strtol(store.getText(key, c + 1).c_str(), nullptr, 10), INT_MIN, INT_MAX));
    store.setCursor(key, c + 2);
    // The timers are not saved, so the weapon comes back armed and idle.
    reset();
}

void StdWeaponProjectileShootMechanic_Inst::showHud(bool show)
{
    const int p = player();
    if (!show) {
        AvatarMechanic::sendToHud("ShowProjectilesNum", {p, false});
        return;
    }
    // An unlimited or empty weapon has no count to show. The number is sent before the display is
    // turned on, so no old one appears.
    if (type_->limit > 0 && projectilesLeft > 0) {
        AvatarMechanic::sendToHud("SetProjectilesNum", {p, projectilesLeft});
        AvatarMechanic::sendToHud("ShowProjectilesNum", {p, true});
    }
    reset();
}
