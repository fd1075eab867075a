/*
 * Runs a vehicle gun made of two copies of one weapon model: a turret that fires and a second gun
 * that follows the aim. A Lua gun table is parsed into a type object, which builds an instance per
 * weapon. setCursor stores a target; update moves the turret cursor towards it, sets both poses,
 * steps the shot and cooldown timers and may end in shoot. The busy flag links those timers to the
 * trigger, while weapon messages switch canFire. Settings and the shot counter live in the type
 * and are reached by pointer, so the type has to outlive its instances.
 */
#include "game/weapons/std_tank_move_and_shoot_mechanic.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/core/scripting/state_store.h"
#include "game/onr/onr_system.h"
#include "game/player/avatar/avatar_mechanic.h"
#include "game/player/input_interfaces.h"
#include "game/player/menu_sink.h"
#include "game/scene/level_runtime_links.h"
#include "game/scene/objects/extended_obj.h"
#include "game/scene/objects/extended_obj_instance.h"
#include "game/weapons/camera_action_starter.h"
#include "game/weapons/challenge_stats.h"
#include "game/weapons/gun_table_fields.h"
#include "game/weapons/projectiles/projectile_system.h"
#include "game/weapons/std_weapon_move_mechanic.h"
#include "game/weapons/std_weapon_type.h"

namespace {

using Ozra::float3;
using Ozra::float3x4;
using Node = Ozra::RenderScene::ObjectLoader::Node;

// The animation the second gun plays; every other name plays on the turret.
constexpr const char* kSecondGunAnimation = "MG_SHOT";
// The layer name the second gun shows.
constexpr const char* kSecondGunLayer = "0";

// The turret cursor moves a distance of 2 screen units in "speed" seconds.
constexpr float kCursorSpan = 2.0f;

}  // namespace

// Local y follows f and local x stays level. For f = (0, 1, 0) this gives r = (1, 0, 0) and u =
// (0, 0, 1), the identity. The f column is stored as given, so a direction that is not of unit
// length also scales the local y axis.
float3x4 tankAimFrame(const float3& f)
{
    // This is f x (0, 0, 1) written out. Its length is the horizontal part of f, so it shrinks to
    // nothing as f turns vertical, and the test below compares it with the length of f rather than
    // with a fixed size.
    float3 r{f.y, -f.x, 0.0f};
    const float length = float3::length(r);
    // A vertical direction (or none) has no right axis of its own.
    if (length > 1e-6f * float3::length(f) && length > 0.0f && std::isfinite(length)) r = r * (1.0f / length);
    else r = {1.0f, 0.0f, 0.0f};
    const float3 u = Ozra::normalizeSafe(Ozra::cross(r, f));
    return {{r.x, f.x, u.x, 0,  //
             r.y, f.y, u.y, 0,  //
             r.z, f.z, u.z, 0}};
}

std::unique_ptr<StdWeaponFunctionType> StdTankMoveAndShootMechanic_Intr::parse(lua_State* L, int)
{
    using namespace gun_table;
    // An absolute index stays right while sub-tables and values are pushed above it. Each
    // sub-table opened below is dropped with lua_settop before the next field is read.
    const int table = lua_gettop(L);
    if (!lua_istable(L, table)) return nullptr;
    const int layers = subTable(L, table, "layers");
    if (!layers) return nullptr;
    auto type = std::make_unique<StdTankMoveAndShootMechanic_Type>();
    textsInOrder(L, layers, type->layers);
    lua_settop(L, table);

    convertedTextField(L, table, "cursor", type->cursor);
    convertedTextField(L, table, "shooting_anim", type->shootingAnimation);
    // The flag true marks a time, for which a value below 0 is refused too; the launch power
    // passes false and may be negative. Complaints gather in notes instead of being printed here,
    // because the weapon's file is named when the first instance reports them.
    type->shootingLength = numberWithoutDefault(L, table, "shooting_length", true, type->notes);
    type->cooldown = numberWithoutDefault(L, table, "cooldown", true, type->notes);
    convertedTextField(L, table, "launch_node_name", type->launchNodeName);
    type->launchInitialPower = numberWithoutDefault(L, table, "launch_initial_power", false, type->notes);
    convertedTextField(L, table, "projectile_name", type->projectileName);
    // An unknown projectile type is reported but does not stop the load: the name stays in the
    // type and is what shoot passes on.
    if (projectiles_)
        if (std::string note = projectiles_->missingTypeNote(type->projectileName); !note.empty()) gun_table::sayRefused(note);
    convertedTextField(L, table, "shooting_mode", type->shootingMode);
    // Only "AUTO" and "SINGLE" fire; any other mode is kept and the weapon never fires.
    if (type->shootingMode != "AUTO" && type->shootingMode != "SINGLE")
        gun_table::sayRefused(type->shootingMode.empty() ? std::string("shooting_mode names no mode; the weapon never fires")
                                                         : "shooting_mode \"" + type->shootingMode +
                                                               "\" is no mode (AUTO, SINGLE); the weapon never fires");

    double speed = 0;
    // Turns "speed" into a step per update. With speed 2 and 30 updates a second the step is 2 /
    // (2 * 30) = 0.033, so crossing the 2 units takes 60 updates, or 2 seconds. A speed so small
    // that the division overflows counts as instant, like 0 or less. Without a readable "speed"
    // neither field is set and the turret cursor stays where it is.
    if (numberField(L, table, "speed", speed) == Field::Ok) {
        const int rate = gameStepRate > 0 ? gameStepRate : 30;
        const double step = speed > 0 ? kCursorSpan / (speed * rate) : 0.0;
        if (speed > 0 && std::isfinite(step)) type->cursorStep = float(step);
        else type->instantCursor = true;
    }

    std::string action;
    if (convertedTextField(L, table, "micro_move_action", action)) {
        type->hasMicroMoveAction = true;
        type->microMoveAction = action;
    }
    lua_getfield(L, table, "another_shooting_enabled");
    // Lua truth applies: anything but false and nil switches this on, the number 0 included.
    type->anotherShootingEnabled = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    if (type->anotherShootingEnabled) convertedTextField(L, table, "second_cursor", type->secondCursor);
    if (const int params = subTable(L, table, "additional_parameters")) {
        readWeaponParams(L, params, type->additionalParameters);
        lua_settop(L, table);
    }
    convertedTextField(L, table, "idle_anim", type->idleAnimation);

    // Borrowed pointers, not owned by the type; shoot tests each for null before using it.
    type->microMoveManager = microMoves_;
    type->projectileSystem = projectiles_;
    return type;
}

std::unique_ptr<StdWeaponFunctionInstance> StdTankMoveAndShootMechanic_Type::createInstance(StdWeaponInstance* weapon,
                                                                                           OnRSystem* system,
                                                                                           MyGameplayScene* scene)
{
    return createTankInstance(weapon, system, scene);
}

// Builds the turret and second gun objects and hands both to the instance. The layer masks decide
// which parts of the shared model each copy shows; a player other than the first gets both objects
// with every layer off, so poses and animations still run but nothing is seen.
std::unique_ptr<StdTankMoveAndShootMechanic_Inst> StdTankMoveAndShootMechanic_Type::createTankInstance(
    StdWeaponInstance* weapon, OnRSystem* system, ExtendedObjScene* scene)
{
    WeaponInputInterface* input = firstInstanceInput(weapon, notes, notesSaid);
    StdWeapon_Type* weaponType = weapon ? weapon->type() : nullptr;
    ExtendedObj* model = weaponType ? weaponType->weaponObject() : nullptr;

    const Node* launchNode = model && !launchNodeName.empty() ? model->findNode(launchNodeName.c_str()) : nullptr;
    // The flag sits in the type, so several players with the same weapon cause one message, not
    // one each.
    if (!launchNode && weaponType && !missingNodeSaid) {
        missingNodeSaid = true;
        std::fprintf(stderr, "%s%s.gun: the model has no launch node \"%s\"; the tank launches nothing\n",
                     weaponType->folder().c_str(), weaponType->name().c_str(), launchNodeName.c_str());
        std::fflush(stderr);
    }

    ExtendedObjInstance* object = nullptr;
    ExtendedObjInstance* secondObject = nullptr;
    cameraNodeInverse = float3x4::identity();
    if (model && scene) {
        const bool firstPlayer = weapon->playerIndex() == 0;
        const int n = model->getLayerCount();
        std::string turretMask, secondMask;
        // A mask has one character per layer, in layer order. For model layers "0", "body",
        // "barrel" and a table list of "body" and "barrel", the first player's turret mask is
        // "011" and the second gun's is "100".
        for (int layer = 0; layer < n; ++layer) {
            const std::string name = model->getLayerName(layer);
            turretMask += firstPlayer && std::find(layers.begin(), layers.end(), name) != layers.end() ? '1' : '0';
            secondMask += name == kSecondGunLayer ? '1' : '0';
        }
        const std::string hidden(size_t(n), '0');
        std::vector<ExternalCleaner*> cleaners;
        if (system) system->copyInstanceSetup(cleaners);
        // Raw pointers here become the property of the instance made at the end, whose destructor
        // deletes them.
        object = new ExtendedObjInstance(scene, model, float3x4::identity(), cleaners, "");
        object->setLayerMask(turretMask);
        secondObject = new ExtendedObjInstance(scene, model, float3x4::identity(), cleaners, "");
        secondObject->setLayerMask(firstPlayer ? secondMask : hidden);
        cameraNodeInverse = weaponCameraNodeInverse(*model);
    }
    return std::make_unique<StdTankMoveAndShootMechanic_Inst>(system, object, secondObject, weapon, this, input,
                                                              launchNode);
}

std::string StdTankMoveAndShootMechanic_Type::countersText() const { return "shots " + std::to_string(shots); }

StdTankMoveAndShootMechanic_Inst::StdTankMoveAndShootMechanic_Inst(
    OnRSystem* system, ExtendedObjInstance* object, ExtendedObjInstance* secondObject, StdWeaponInstance* weapon,
    StdTankMoveAndShootMechanic_Type* type, WeaponInputInterface* input, const Node* launchNode)
    : weapon(weapon),
      input(input),
      object(object),
      secondObject(secondObject),
      system(system),
      type_(type),
      launchNode_(launchNode)
{
    // Shown before it was ever hidden, the turret keeps the layers it was made with.
    if (object) savedLayerMask = object->getLayerMask();
}

StdTankMoveAndShootMechanic_Inst::~StdTankMoveAndShootMechanic_Inst()
{
    // Both objects belong to this instance alone, which is why the class forbids copying: a copy
    // would delete them a second time. Either may be null, which delete accepts.
    delete object;
    delete secondObject;
}

int StdTankMoveAndShootMechanic_Inst::player() const { return weapon ? weapon->playerIndex() : 0; }

void StdTankMoveAndShootMechanic_Inst::setTransform(const float3x4& m)
{
    if (object) object->setTransform(m, 2);
}

// The name decides which of the two guns plays. The rate is in frames per second: 30 frames over
// 0.5 seconds give 60. A duration of 0 makes the division infinite or no number, so the rate
// becomes 0 and the animation stands still. If the animation cannot be selected, the earlier rate
// is kept.
void StdTankMoveAndShootMechanic_Inst::playAnimation(const std::string& name, float duration)
{
    const bool second = name == kSecondGunAnimation;
    float frames = 0.0f;
    if (!selectWeaponAnimation(second ? secondObject : object, name, frames)) return;
    float rate = frames / duration;
    if (!std::isfinite(rate)) rate = 0.0f;
    (second ? secondAnimationRate : mainAnimationRate) = rate;
}

// The factor multiplies the current rates, so repeated calls add up, until playAnimation sets a
// fresh rate. A rate that stops being finite is set to 0, since update would otherwise push the
// animation time out of range.
void StdTankMoveAndShootMechanic_Inst::scaleAnimationSpeed(float factor)
{
    mainAnimationRate *= factor;
    secondAnimationRate *= factor;
    if (!std::isfinite(mainAnimationRate)) mainAnimationRate = 0.0f;
    if (!std::isfinite(secondAnimationRate)) secondAnimationRate = 0.0f;
}

// Places the turret at a fraction of the animation, 0 for its start and 1 for its end. The playing
// rate is not touched, so a rate above 0 moves on from this point at the next update.
void StdTankMoveAndShootMechanic_Inst::showAnimationFrame(const std::string& name, float fraction)
{
    float frames = 0.0f;
    if (selectWeaponAnimation(object, name, frames)) object->setAnimationTime(frames * fraction);
}

// After ClipEmpty or FiringDisabled the gun stays silent until FiringEnabled arrives or reset is
// called. A shot already under way is not cut short; its timers run on in update.
void StdTankMoveAndShootMechanic_Inst::onMessage(int32_t code, WeaponMessageArgs)
{
    switch (code) {
    case FiringEnabled: canFire = true; break;
    case FiringDisabled:
    case ClipEmpty: canFire = false; break;
    default: break;
    }
}

// Both timers go to -1, the value that means not running. The target cursor is kept, so after a
// reset the turret cursor sets out from (0, 0) towards wherever the player last pointed.
void StdTankMoveAndShootMechanic_Inst::reset()
{
    shotTimer = -1;
    cooldownTimer = -1;
    canFire = true;
    busy = false;
    turretCursor = {0, 0};
    float frames = 0.0f;
    for (ExtendedObjInstance* o : {object, secondObject})
        if (selectWeaponAnimation(o, type_->idleAnimation, frames)) o->updateAnimation(0.1f);
}

// The order matters: the cursor moves before the poses are built, and the poses are set before the
// trigger is read, so a shot leaves along this update's turret pose. The timers run before the
// trigger, so the update that ends a cooldown can already fire.
void StdTankMoveAndShootMechanic_Inst::update(const float3& aim, const float3x4& view, bool ready)
{
    const float dt = gameFrameTime;
    if (mainAnimationRate > 0 && object) object->updateAnimation(mainAnimationRate * dt);
    if (secondAnimationRate > 0 && secondObject) secondObject->updateAnimation(secondAnimationRate * dt);

    // The turret cursor chases the player's, landing on it once within one step.
    if (type_->instantCursor) {
        turretCursor = targetCursor;
    } else {
        // The cursor covers at most cursorStep in a straight line. With a target 0.10 away and a
        // step of 0.04 it moves 0.04, 0.04 and then the remaining 0.02, since a remainder within
        // the step is added whole and cannot overshoot.
        float dx = targetCursor.x - turretCursor.x, dy = targetCursor.y - turretCursor.y;
        const float length = std::sqrt(dx * dx + dy * dy);
        if (length > type_->cursorStep) {
            if (length > 0.000001f) dx /= length, dy /= length;
            dx *= type_->cursorStep, dy *= type_->cursorStep;
        }
        turretCursor.x += dx;
        turretCursor.y += dy;
    }

    // Without a system the direction stays straight ahead, for which tankAimFrame gives the
    // identity and the turret simply follows the view.
    float3 turretDirection{0, 1, 0};
    if (system) system->screenToWorldDirection(turretCursor.x, turretCursor.y, turretDirection);
    float3x4 viewCamera;
    // The camera node's inverse comes between view and aim, so that the model's camera node, not
    // its origin, lines up with the view. Both guns share this product and differ in the aim frame
    // alone.
    float3x4::multiply(viewCamera, view, type_->cameraNodeInverse);
    float3x4::multiply(turretPose, viewCamera, tankAimFrame(turretDirection));
    if (weapon) weapon->setTransform(turretPose);
    else setTransform(turretPose);
    float3x4::multiply(secondPose, viewCamera, tankAimFrame(aim));
    if (secondObject) secondObject->setTransform(secondPose, 2);

    // Expiry is handled one update after the timer reaches 0 or less: 0.05 with steps of 0.03 goes
    // to 0.02, then -0.01, and the third update ends the shot. The cursor gets its ready look back
    // here, while busy holds until the cooldown is over.
    if (shotTimer > 0) {
        shotTimer -= dt;
    } else if (shotTimer != -1) {
        shotTimer = -1;
        cooldownTimer = type_->cooldown;
        cursorLook(true);
    }
    // This follows the shot timer on purpose: a cooldown begun just above loses its first step at
    // once, and a cooldown of 0 clears busy in the same update.
    if (cooldownTimer > 0) {
        cooldownTimer -= dt;
    } else if (cooldownTimer != -1) {
        cooldownTimer = -1;
        busy = false;
    }

    // A weapon that is not ready still animates, follows the cursor and finishes its timers; it
    // just ignores the trigger.
    if (!ready) return;
    const int p = player();
    bool trigger = false;
    if (input) {
        // AUTO fires again whenever busy drops while the button is down. SINGLE needs the change
        // from up to down, so a press made while busy is not remembered and the button has to be
        // let go and pressed again.
        const bool down = input->weaponActionDown(p, type_->inputMode);
        if (type_->shootingMode == "AUTO") trigger = down;
        else if (type_->shootingMode == "SINGLE") trigger = down && !input->weaponActionWasDown(p, type_->inputMode);
    }
    if (canFire && !busy && trigger) shoot();
}

void StdTankMoveAndShootMechanic_Inst::shoot()
{
    const int p = player();
    // The name goes to the challenge record at the first shot of this instance, and the flag keeps
    // later shots from repeating it.
    if (!weaponNameRecorded) {
        weaponNameRecorded = true;
        void* record = system ? system->gameRecord() : nullptr;
        if (record && weapon) static_cast<ChallengeStats*>(record)->addWeaponName(weapon->type()->name());
    }
    if (type_->hasMicroMoveAction && type_->microMoveManager)
        type_->microMoveManager->startCameraAction(type_->microMoveAction, type_->shootingLength, 0);

    // A model without the launch node has nowhere to launch from (said when the weapon was made).
    if (launchNode_ && type_->projectileSystem) {
        // The node is taken at frame 0, not at the playing frame, so the shooting animation does
        // not shift the launch point. The second column of the result, the local y axis that
        // tankAimFrame points along the aim, is the shot's direction.
        float3x4 node;
        launchNode_->worldTransformAt(node, 0.0f);
        float3x4 transform;
        float3x4::multiply(transform, weapon ? weapon->transform() : turretPose, node);
        const float3 direction{transform(0, 1), transform(1, 1), transform(2, 1)};
        const int shotId = system ? system->newShotId(p) : -1;
        type_->projectileSystem->launch(type_->projectileName, transform, type_->launchInitialPower, p, shotId,
                                        direction, &type_->additionalParameters);
    }
    // A shot counts even when nothing could be launched, because the animation, the timers and the
    // message below still take place.
    ++type_->shots;

    if (weapon) weapon->playAnimation(type_->shootingAnimation, type_->shootingLength);
    // Timer and busy are set before the broadcast, so whatever reacts to RoundFired finds this gun
    // already in its shot.
    shotTimer = type_->shootingLength;
    busy = true;
    if (weapon) weapon->broadcastMessage(WeaponMessage{RoundFired, {}});
    cursorLook(false);
}

void StdTankMoveAndShootMechanic_Inst::cursorLook(bool ready) const
{
    MenuSink* sink = AvatarMechanic::menuSink();
    if (!sink) return;
    // The HUD numbers players from 1, the code from 0: player 0 addresses the cursor under
    // "hud/T_PLAYER_HUD 1/".
    sink->sendToComponent("hud/T_PLAYER_HUD " + std::to_string(player() + 1) + "/" + type_->cursor,
                          "ChangeCursorMode", {ready});
}

void StdTankMoveAndShootMechanic_Inst::draw()
{
    if (object) object->applyAnimationPose();
    const float aspect = system ? system->getScreenAspect() : 1.0f;
    // Only x is divided by the aspect ratio: at an aspect of 1.6 a cursor x of 0.8 is sent as 0.5.
    // An aspect that is not above 0 leaves x as it is and avoids the division.
    const float x = aspect > 0 ? turretCursor.x / aspect : turretCursor.x;
    AvatarMechanic::sendToHud("SetPosition", {type_->cursor, x, turretCursor.y, player()});
}

void StdTankMoveAndShootMechanic_Inst::setShown(bool shown)
{
    if (!object) return;
    if (shown) {
        object->setLayerMask(savedLayerMask);
    } else if (!weapon || weapon->shown()) {
        // The mask is saved only while the weapon still reports itself as shown. Hiding it a
        // second time would otherwise store the all-off mask, and showing it again would bring
        // back nothing. So the weapon's own shown state has to change after this call, not before.
        savedLayerMask = object->getLayerMask();
        object->setLayerMask(std::string(size_t(object->getExtendedType()->getLayerCount()), '0'));
    }
}

void StdTankMoveAndShootMechanic_Inst::save(StateStore& store)
{
    // Just the header is written, which matches load reading nothing back; a value added here
    // needs a matching read there.
    saveMechanicHeader(store, this, "StdTankMoveAndShootMechanic_Inst", type_, "StdTankMoveAndShootMechanic_Type");
}

// Nothing of the turret is kept: it goes on as it is.
void StdTankMoveAndShootMechanic_Inst::load(StateStore&, uintptr_t) {}

void StdTankMoveAndShootMechanic_Inst::showHud(bool show)
{
    const int p = player();
    AvatarMechanic::sendToHud("SetVisibility", {type_->cursor, show, p});
    // The second cursor is sent on showing alone; hiding needs no counterpart because
    // SetVisibility covers the cursor.
    if (show && type_->anotherShootingEnabled) AvatarMechanic::sendToHud("ChangeCursor", {p, type_->secondCursor});
}

void StdTankMoveAndShootMechanic_Inst::setCursor(float x, float y)
{
    // A position that is no number would carry into the turret's pose and every shell it fires:
    // the turret keeps its last target instead.
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    targetCursor = {x, y};
}
