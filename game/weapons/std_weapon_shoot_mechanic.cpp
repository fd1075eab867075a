/*
 * Turns the trigger into shots and the shots into rays. parse() fills a type shared by the
 * weapon's instances; each instance holds the flags that decide whether a shot may go, and weapon
 * messages from other mechanics set most of them. update() drives it all in a fixed order: spread
 * recovery, cooldown, trigger, mode change, then the pending shots. fire() does not cast anything
 * itself but queues a PendingShot, which castRays() resolves once its delay is over. Spread links
 * shots together: each AUTO shot widens the cone for the next, and setTransform() turns the muzzle
 * node to the last direction.
 */
#include "game/weapons/std_weapon_shoot_mechanic.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>

#include "engine/core/scripting/state_store.h"
#include "engine/renderscene/object_loader.h"
#include "game/onr/onr_system.h"
#include "game/player/avatar/avatar_mechanic.h"
#include "game/player/avatar/avatar_player_slot.h"
#include "game/player/input_interfaces.h"
#include "game/player/menu_sink.h"
#include "game/player/skills.h"
#include "game/scene/level_runtime_links.h"
#include "game/scene/objects/extended_obj_instance.h"
#include "game/weapons/camera_action_starter.h"
#include "game/weapons/challenge_stats.h"
#include "game/weapons/gun_table_fields.h"
#include "game/weapons/std_weapon_move_mechanic.h"
#include "game/weapons/std_weapon_type.h"
#include "platform/os/os.h"

namespace {

constexpr int kChangeModeAction = 4;
using gun_table::boolOr;
using gun_table::Field;
using gun_table::numberField;
using gun_table::subTable;
using gun_table::textField;
using ray_hit::normalise;
using ray_hit::rotate;
using ray_hit::scaled;

float numberOr(lua_State* L, int table, const char* key, float fallback)
{
    // Starts as the fallback, so a field that numberField does not write keeps it.
    double value = fallback;
    numberField(L, table, key, value);
    return float(value);
}

}  // namespace

std::unique_ptr<StdWeaponFunctionType> StdWeaponShootMechanic_Intr::parse(lua_State* L, int weaponClass)
{
    const int table = lua_gettop(L);
    const int modes = subTable(L, table, "shooting_mode");
    // No shooting_mode table means no mechanic at all, and here it is not reported.
    if (!modes) return nullptr;

    auto type = std::make_unique<StdWeaponShootMechanic_Type>();
    lua_pushnil(L);
    // lua_next needs the key left on the stack, so only the value is popped. The modes are stored
    // in the order lua_next gives them, and modeIndex counts in that order.
    while (lua_next(L, modes)) {
        if (lua_type(L, -1) == LUA_TSTRING) type->shootingModes.emplace_back(lua_tostring(L, -1));
        lua_pop(L, 1);
    }
    lua_settop(L, table);
    // A mode of no meaning is kept in the cycle and fires nothing; a weapon with none that fires never fires.
    for (const std::string& mode : type->shootingModes)
        if (mode != "AUTO" && mode != "SEMIAUTO" && mode != "SINGLE")
            gun_table::sayRefused("shooting_mode \"" + mode + "\" is no mode (AUTO, SEMIAUTO, SINGLE); it fires nothing");
    if (type->shootingModes.empty()) gun_table::sayRefused("shooting_mode names no mode; the weapon never fires");

    const auto has = [&](const char* mode) {
        return std::find(type->shootingModes.begin(), type->shootingModes.end(), mode) != type->shootingModes.end();
    };
    double value = 0;
    // Read only when the list has SEMIAUTO; otherwise the default of 3 stays. The fraction is cut
    // off, so 2.9 gives 2 shots.
    if (has("SEMIAUTO") && numberField(L, table, "semiauto_shots", value) == Field::Ok) type->semiautoShots = int(value);

    value = 0;
    const Field speed = numberField(L, table, "shooting_speed", value, gun_table::Refusal::Quiet);
    // A negative time is refused like an unusable one and leaves the default. Zero is accepted:
    // the shot then ends in the next update.
    if (speed == Field::Ok && value >= 0) {
        type->shotDuration = float(value);
    } else {
        type->notes.push_back(std::string(speed == Field::Absent ? "no" : "an unusable") +
                              " shooting_speed; a shot takes 0.1 s");
    }
    textField(L, table, "shooting_anim", type->shootingAnimation);
    type->read(L, table, skills_, weaponClass);
    // Maps 0 to 1 onto 0 to 255 and cuts the fraction: 0.5 gives 127, and 3 is first held to 1 and
    // gives 255.
    type->penetration = int(std::clamp(numberOr(L, table, "penetration", 0), 0.0f, 1.0f) * 255.0f);

    // The table's presence alone makes the weapon a shotgun, even when it is empty: one ray at an
    // angle of 0.
    if (const int shotgun = subTable(L, table, "shotgun_options")) {
        type->shotgun = true;
        value = 1;
        numberField(L, shotgun, "rays", value);
        // Held to 1 to kMaxRays before the cast to int: 0 gives 1 ray and 100 gives 64.
        type->rays = int(std::clamp(value, 1.0, double(StdWeaponShootMechanic_Type::kMaxRays)));
        type->rayAngle = numberOr(L, shotgun, "angle", 0);
        lua_settop(L, table);
    }
    if (const int spread = subTable(L, table, "spread_options")) {
        double grow = 0, recover = 0;
        // Both speeds are divisors in update() and castRays(), so spread stays off unless both are
        // above 0.
        const bool usable = numberField(L, spread, "spread_speed", grow) == Field::Ok && grow > 0 &&
                            numberField(L, spread, "spread_return_speed", recover) == Field::Ok && recover > 0;
        if (usable) {
            type->spread = true;
            type->spreadSpeed = float(grow);
            type->spreadReturnSpeed = float(recover);
            type->spreadAngle = numberOr(L, spread, "angle", 0);
        } else {
            type->notes.push_back("spread_options need spread_speed and spread_return_speed above 0; no spread");
        }
        lua_settop(L, table);
    }
    type->vibrationPower = numberOr(L, table, "vib_power", 0);
    type->vibrationTime = numberOr(L, table, "vib_time", 0);
    if (const int muzzle = subTable(L, table, "cursor_muzzle")) {
        textField(L, muzzle, "name", type->cursorMuzzleName);
        // Without a size the value is -1, and fire() then shows no muzzle mark on the cursor.
        type->cursorMuzzleSize = numberOr(L, muzzle, "size_multiplier", -1);
        lua_settop(L, table);
    }
    type->countAccuracy = boolOr(L, table, "count_accuracy", true);
    type->rayAfterDelay = boolOr(L, table, "ray_after_delay", false);
    type->emitShotEffects = boolOr(L, table, "emit_shot_effects", true);
    type->affectCursor = boolOr(L, table, "affect_cursor", true);
    // Borrowed pointers, passed on through the type because the instances do not see the
    // interpreter.
    type->microMoveManager = microMoves_;
    type->avatar = avatar_;
    return type;
}

std::unique_ptr<StdWeaponFunctionInstance> StdWeaponShootMechanic_Type::createInstance(StdWeaponInstance* weapon,
                                                                                       OnRSystem* system,
                                                                                       MyGameplayScene*)
{
    return std::make_unique<StdWeaponShootMechanic_Inst>(weapon, firstInstanceInput(weapon, notes, notesSaid), this,
                                                         system);
}

StdWeaponShootMechanic_Inst::StdWeaponShootMechanic_Inst(StdWeaponInstance* weapon, WeaponInputInterface* input,
                                                         StdWeaponShootMechanic_Type* type, OnRSystem* system)
    : weapon(weapon), input(input), system(system), type_(type)
{
}

int StdWeaponShootMechanic_Inst::player() const { return weapon ? weapon->playerIndex() : 0; }

const std::string* StdWeaponShootMechanic_Inst::currentMode() const
{
    // Covers an empty mode list as well. modeIs() is then false for every text, so the trigger
    // does nothing.
    if (modeIndex < 0 || size_t(modeIndex) >= type_->shootingModes.size()) return nullptr;
    return &type_->shootingModes[size_t(modeIndex)];
}

bool StdWeaponShootMechanic_Inst::modeIs(const char* text) const
{
    const std::string* mode = currentMode();
    return mode && *mode == text;
}

void StdWeaponShootMechanic_Inst::onMessage(int32_t code, WeaponMessageArgs)
{
    // An empty clip is kept apart from a plain block: FiringEnabled sets canFire but leaves
    // clipEmpty, so only ClipLoaded lets the weapon fire again after ClipEmpty. A FireRequest is
    // just remembered here and acted on by the next ready update.
    switch (code) {
    case FireRequest: fireRequest = true; break;
    case FiringEnabled: canFire = true; break;
    case FiringDisabled: canFire = false; break;
    case ClipEmpty:
        canFire = false;
        clipEmpty = true;
        break;
    case ClipLoaded:
        canFire = true;
        clipEmpty = false;
        break;
    case CooledDown: overheated = false; break;
    case Overheated: overheated = true; break;
    default: break;
    }
}

void StdWeaponShootMechanic_Inst::reset()
{
    pendingShots.clear();
    // -1 means that no shot is running, so a shot cut off by the reset sends no FiringDone later.
    cooldown = -1;
    firing = false;
    // clipEmpty is not touched, so an empty clip goes on blocking fire after a reset. The mode,
    // the burst count and firedOnce are kept as well.
    canFire = true;
    overheated = false;
    spreadFactor = 0;
    fireRequest = false;
    cursorBlocked = false;
    AvatarMechanic::sendToHud("SetBlockadeOnCursor", {player(), false});
}

void StdWeaponShootMechanic_Inst::update(const Ozra::float3& aim, const Ozra::float3x4& view, bool ready)
{
    const float dt = gameFrameTime;
    const int p = player();

    if (type_->spread && spreadFactor > 0 && modeIs("AUTO")) {
        // The factor falls from 1 to 0 in spreadReturnSpeed seconds: at 0.5 s, a step of 0.1 s
        // takes off 0.2. In other modes it keeps its value.
        spreadFactor -= dt / type_->spreadReturnSpeed;
        if (!(spreadFactor > 0)) spreadFactor = 0;
    }

    // The end of a shot is reported one update after the time runs out. A cooldown of 0.1 s with
    // steps of 0.04 s goes 0.06, 0.02, -0.02, and the fourth update sends FiringDone. firing is
    // cleared before the trigger is looked at, so that same update can fire the next shot.
    if (cooldown > 0) {
        cooldown -= dt;
    } else if (cooldown != -1) {
        firing = false;
        cooldown = -1;
        if (weapon) weapon->broadcastMessage(WeaponMessage{FiringDone, {}});
        if (type_->affectCursor) AvatarMechanic::sendToHud("ChangeCursorMode", {p, true});
    }

    AvatarMechanic::showBlockadeMark(type_->avatar, p, cursorBlocked);

    // A weapon that is not ready starts no shots, but its cooldown, mode change and already queued
    // shots go on.
    if (ready) {
        bool trigger = false;
        if (input) {
            const bool down = input->weaponActionDown(p, type_->inputMode);
            const bool wasDown = input->weaponActionWasDown(p, type_->inputMode);
            if (modeIs("SINGLE")) {
                // Needs a fresh press. A press during the cooldown is not remembered; it has to be
                // repeated.
                trigger = down && !wasDown;
            } else if (modeIs("AUTO")) {
                trigger = down;
            } else if (modeIs("SEMIAUTO")) {
                // A press refills the burst and fire() takes one off for each shot that really
                // goes. With 3 shots a held button fires three times and stops at 0; letting go
                // earlier ends the burst, and the next press starts again at 3. A negative count
                // never meets 0, so it fires for as long as the button is held.
                if (down && !wasDown) burstLeft = type_->semiautoShots;
                trigger = down && burstLeft != 0;
            }
        }
        // A fire request needs neither an input nor a mode that fires.
        if (trigger || fireRequest) fire(aim, view);
    }

    if (input && input->weaponActionDown(p, kChangeModeAction) && !input->weaponActionWasDown(p, kChangeModeAction)) {
        // Steps through the list and wraps: 0, 1, 2, 0 for three modes. With an empty list the
        // index goes back to 0 at once.
        if (++modeIndex >= int(type_->shootingModes.size())) modeIndex = 0;
    }

    // A shot that fire() queued above is already in the list and is handed to countDown in this
    // same update.
    if (pendingShots.empty()) return;
    // Damage is worked out when the rays are cast and not at the trigger, so a change during the
    // delay counts.
    const float damageNow = ray_hit::damageNow(weapon, type_->damage);
    ray_hit::countDown(pendingShots, dt, [&](PendingShot shot) {
        // ray_after_delay takes the direction from the present view, but the origin stays where it
        // was when the shot was fired. The shot is a copy, so the list is not changed.
        if (type_->rayAfterDelay) shot.direction = rotate(view, aim);
        castRays(shot, damageNow);
    });
}

void StdWeaponShootMechanic_Inst::fire(const Ozra::float3& aim, const Ozra::float3x4& view)
{
    const int p = player();
    AvatarMechanic* avatar = type_->avatar;
    // Returns before fireRequest is cleared, so a request made while the shot is blocked waits for
    // a later update.
    if (avatar && avatar->isShotBlocked(p)) return;
    // Once per instance, and before the checks below, so a pull on an empty clip counts too. The
    // flag is saved, so the name is not added again after a load.
    if (!firedOnce) {
        firedOnce = true;
        void* record = system ? system->gameRecord() : nullptr;
        // gameRecord() gives an untyped pointer and the cast checks nothing: it must point to a
        // ChallengeStats.
        if (record && weapon) static_cast<ChallengeStats*>(record)->addWeaponName(weapon->type()->name());
    }
    fireRequest = false;
    // Sent even when no shot can follow. The flags are tested after it, so a change made in answer
    // to this message already counts for this pull.
    if (weapon) weapon->broadcastMessage(WeaponMessage{TriggerPulled, {}});

    if (canFire && !firing && !overheated && !clipEmpty) {
        if (input) input->vibrate(p, type_->vibrationPower, type_->vibrationTime);
        if (type_->microMove && type_->microMoveManager)
            type_->microMoveManager->startCameraAction(type_->microMoveAction, type_->shotDuration, 0);
        if (type_->affectCursor) AvatarMechanic::sendToHud("ChangeCursorMode", {p, false});
        if (type_->cursorMuzzleSize > 0) AvatarMechanic::sendToHud("DisplayCursorMuzzle", {p});
        // Aim and origin are fixed at the moment of the trigger; castRays() uses them after the
        // delay.
        pendingShots.push_back(PendingShot{type_->shotDelay, rotate(view, aim), view.translation()});
        if (weapon) weapon->playAnimation(type_->shootingAnimation, type_->shotDuration);
        // Set before the broadcasts, so a listener that looks at this instance finds the shot
        // running.
        firing = true;
        if (weapon) weapon->broadcastMessage(WeaponMessage{FiringStarted, {}});
        cooldown = type_->shotDuration;
        if (weapon) weapon->broadcastMessage(WeaponMessage{RoundFired, {}});
        // Counts down in every mode, though only SEMIAUTO reads it. The test keeps a long run of
        // shots from overflowing the int.
        if (burstLeft > INT_MIN) --burstLeft;
    }
    if (clipEmpty && avatar) avatar->playEmptyMagazineSound();
}

void StdWeaponShootMechanic_Inst::castRays(const PendingShot& shot, float damageNow)
{
    if (!system) return;
    const int p = player();
    // One id for the whole shot, shared by all pellets of a shotgun; -1 when the weapon does not
    // count for accuracy.
    const int accuracyId = type_->countAccuracy ? system->newShotId(p) : -1;
    const auto cast = [&](const Ozra::float3& ray) {
        type_->castRay(*system, shot.origin, ray, damageNow, p, accuracyId, type_->emitShotEffects);
    };

    if (type_->shotgun) {
        for (int r = 0; r < type_->rays; ++r) {
            Ozra::float3 local{};
            Ozra::float3 direction = coneDirection(type_->rayAngle, local);
            // Without a pose (no move mechanic) the pellets follow the aim.
            if (!normalise(direction)) {
                direction = shot.direction;
                if (!normalise(direction)) direction = {};
            }
            // The ray's length is the range, which is why the direction is normalised first. If
            // neither the cone nor the aim gives a direction, the ray has no length.
            cast(scaled(direction, type_->range));
        }
    } else if (type_->spread && modeIs("AUTO")) {
        // The cone grows with the factor, and the first shot at factor 0 goes straight along the
        // weapon's y axis. spreadDirection keeps the local direction for setTransform().
        const Ozra::float3 direction = coneDirection(type_->spreadAngle * spreadFactor, spreadDirection);
        cast(scaled(Ozra::float3::length(direction) > 0 ? direction : shot.direction, type_->range));
        if (spreadFactor < 1) {
            // The same growth as (dt / return + dt / speed) × (duration / dt + 1), with no
            // division by a step of zero.
            const float dt = gameFrameTime;
            // The return term makes up for what update() takes off until the next shot; the speed
            // term is the real growth. With a return of 1 s, a speed of 0.5 s, a shot of 0.09 s
            // and a step of 0.01 s the factor gains (1 + 2) × 0.1 = 0.3, loses about 0.1 again and
            // so widens by about 0.2 per shot.
            const float grown = spreadFactor + (1.0f / type_->spreadReturnSpeed + 1.0f / type_->spreadSpeed) *
                                                   (type_->shotDuration + dt);
            spreadFactor = grown < 1 ? std::max(grown, 0.0f) : 1.0f;
            AvatarMechanic::sendToHud("SetCursorSpread", {p, spreadFactor, true, type_->spreadReturnSpeed});
        }
    } else {
        cast(scaled(shot.direction, type_->range));
    }
}

Ozra::float3 StdWeaponShootMechanic_Inst::coneDirection(float angle, Ozra::float3& local) const
{
    // The cone lies around the local y axis, where theta is 90 degrees. An angle of 10 gives a
    // theta from 85 to 95, so a ray is at most 5 degrees off the axis. phi then turns it anywhere
    // around the axis.
    const float a = angle * std::numbers::pi_v<float> / 180.0f;
    const float r1 = float(plat::os::crtRand()) / 32767.0f;
    const float r2 = float(plat::os::crtRand()) / 32767.0f;
    const float theta = r1 * a + (std::numbers::pi_v<float> / 2 - a / 2);
    const float phi = std::numbers::pi_v<float> - 2 * std::numbers::pi_v<float> * r2;
    local = {std::cos(theta) * std::cos(phi), std::sin(theta), std::cos(theta) * std::sin(phi)};
    // Without a weapon there is no pose, and the local direction is returned unturned.
    return weapon ? rotate(weapon->transform(), local) : local;
}

void StdWeaponShootMechanic_Inst::setTransform(const Ozra::float3x4& pose)
{
    // Only while some spread is left. The muzzle node and its model come from the move mechanic,
    // so without that mechanic nothing is turned.
    if (!(spreadFactor > 0) || !weapon) return;
    auto* move = dynamic_cast<StdWeaponMoveMechanic_Inst*>(weapon->findMechanic(StdWeaponMoveMechanic_Intr::kKey));
    ExtendedObjInstance* model = move ? move->model() : nullptr;
    if (!model) return;
    const ExtendedObjNode node = model->findNode("Muzzle_Helper");
    if (!node.node) return;

    // Changes from the weapon's axes, where straight ahead is y, to the node's, where it is z. c,
    // b and w form a right-angled frame around the shot. A straight shot (0, 1, 0) gives w = (0,
    // 0, 1), b = (0, 1, 0) and c = (1, 0, 0), which is no turn at all.
    const Ozra::float3 w{spreadDirection.x, -spreadDirection.z, spreadDirection.y};
    Ozra::float3 b = Ozra::cross(w, {1, 0, 0});
    if (!normalise(b)) return;  // along the model's x axis: no turn to make
    Ozra::float3 c = Ozra::cross(b, w);
    if (!normalise(c)) return;
    Ozra::float3x4 turn = Ozra::float3x4::identity();
    const Ozra::float3 columns[3] = {c, b, w};
    for (int col = 0; col < 3; ++col) {
        turn(0, col) = columns[col].x;
        turn(1, col) = columns[col].y;
        turn(2, col) = columns[col].z;
        turn(col, 3) = 0;
    }
    Ozra::float3x4 matrix;
    Ozra::float3x4::multiply(matrix, node.getMatrix(), turn);
    const Ozra::float3 at = pose.translation();
    Ozra::RenderScene::setNodeMatrix(node.node, matrix, &at, 0);
    // A rate of 0 frames does not move the animation on.
    model->updateAnimation(0);
}

void StdWeaponShootMechanic_Inst::save(StateStore& store)
{
    saveMechanicHeader(store, this, "StdWeaponShootMechanic_Inst", type_, "StdWeaponShootMechanic_Type");
    const auto key = reinterpret_cast<uintptr_t>(this);
    // load() reads these four texts by position, so a new value has to be added in both places and
    // in the same order. Queued shots, the cooldown, the spread and the clip flags are not stored.
    store.putText(key, overheated ? "true" : "false");
    store.putText(key, std::to_string(burstLeft));
    store.putText(key, std::to_string(modeIndex));
    store.putText(key, firedOnce ? "true" : "false");
}

void StdWeaponShootMechanic_Inst::load(StateStore& store, uintptr_t key)
{
    if (!store.hasEntry(key)) return;
    // Shots queued before the load must not go off in the loaded state.
    pendingShots.clear();
    const int c = store.getCursor(key);
    overheated = storedBool(store.getText(key, c));
    burstLeft = storedInt(store.getText(key, c + 1));
    modeIndex = storedInt(store.getText(key, c + 2));
    // A saved index the list does not hold (another file since): the first mode.
    if (!currentMode()) modeIndex = 0;
    firedOnce = storedBool(store.getText(key, c + 3));
    // Moves past the four texts read above; the number must match what save() writes after the
    // header.
    store.setCursor(key, c + 4);
}

void StdWeaponShootMechanic_Inst::showHud(bool show)
{
    // Sent only when the HUD is shown; a weapon without a muzzle mark sends its empty name and
    // size of -1.
    if (show) AvatarMechanic::sendToHud("SetCursorMuzzle", {player(), type_->cursorMuzzleName, type_->cursorMuzzleSize});
}
