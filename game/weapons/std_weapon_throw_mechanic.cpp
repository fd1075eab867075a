/*
 * Carries one throw through five states, a step per update, and turns it into a physical object in
 * the level. The weapon action, read by actionUp, and the calls that take the weapon away can set
 * releaseRequested; the held state waits for either and then starts the throw animation. At the
 * release moment release builds the object at the model's launch node, pushes it and hands it
 * over. The finishing state then switches the weapon back, also after a release that was skipped.
 */
#include "game/weapons/std_weapon_throw_mechanic.h"

#include <cstdio>
#include <utility>

#include "engine/core/scripting/state_store.h"
#include "game/onr/onr_system.h"
#include "game/player/avatar/avatar_mechanic.h"
#include "game/player/input_interfaces.h"
#include "game/scene/level_runtime_links.h"
#include "game/scene/objects/extended_obj.h"
#include "game/scene/objects/scripted_obj.h"
#include "game/scene/physics/physical_obj_instance.h"
#include "game/weapons/gun_table_fields.h"
#include "game/weapons/projectiles/projectile_system.h"
#include "game/weapons/std_weapon_projectile_shoot_mechanic.h"
#include "game/weapons/std_weapon_type.h"

namespace {

using gun_table::convertedTextField;
using gun_table::numberWithoutDefault;

constexpr int kAlternativeFire = 1;
constexpr int kKinematic = 1, kDynamic = 0;
// Placed while kinematic, as the object's set-transform mode for a placement.
constexpr int kPlaceMode = 2;

Ozra::float3 column(const Ozra::float3x4& m, int c) { return {m(0, c), m(1, c), m(2, c)}; }

}  // namespace

std::unique_ptr<StdWeaponFunctionType> StdWeaponThrowMechanic_Intr::parse(lua_State* L, int)
{
    const int table = lua_gettop(L);
    auto type = std::make_unique<StdWeaponThrowMechanic_Type>();
    std::vector<std::string>& notes = type->notes;
    convertedTextField(L, table, "prepare_anim", type->prepareAnimation);
    // True for the two lengths, where a number below 0 is refused as well.
    type->prepareLength = numberWithoutDefault(L, table, "prepare_anim_length", true, notes);
    convertedTextField(L, table, "throw_anim", type->throwAnimation);
    type->releaseMoment = numberWithoutDefault(L, table, "release_moment", false, notes);
    type->throwLength = numberWithoutDefault(L, table, "throw_anim_length", true, notes);
    // "in_hand_boom_anim" and its length come next in the file; nothing uses them.
    type->detonationTime = numberWithoutDefault(L, table, "detonation_time", false, notes);
    type->force = numberWithoutDefault(L, table, "force", false, notes);
    std::string object;
    convertedTextField(L, table, "object_name", object);
    const size_t slash = object.find('/');
    type->objectName = object.substr(0, slash);
    // The variant keeps its slash: "grenade/smoke" gives the name "grenade" and the variant
    // "/smoke". Without a slash find gives npos, so the name takes the whole text and the variant
    // stays empty.
    if (slash != std::string::npos) type->objectVariant = object.substr(slash);
    convertedTextField(L, table, "script_name", type->scriptName);
    convertedTextField(L, table, "launch_node_name", type->launchNodeName);
    convertedTextField(L, table, "rb_node_name", type->bodyNodeName);
    type->avatar = avatar_;
    type->projectileSystem = projectiles_;
    // Loaded now, so a throw finds it ready.
    if (objects_ && !type->objectName.empty()) objects_->loadType(type->objectName, type->objectVariant, false);
    return type;
}

std::unique_ptr<StdWeaponFunctionInstance> StdWeaponThrowMechanic_Type::createInstance(StdWeaponInstance* weapon,
                                                                                       OnRSystem* system,
                                                                                       MyGameplayScene*)
{
    WeaponInputInterface* input = firstInstanceInput(weapon, notes, notesSaid);
    StdWeapon_Type* weaponType = weapon ? weapon->type() : nullptr;
    return std::make_unique<StdWeaponThrowMechanic_Inst>(weapon, input, system, this,
                                                         weaponType ? weaponType->weaponObject() : nullptr);
}

StdWeaponThrowMechanic_Inst::StdWeaponThrowMechanic_Inst(StdWeaponInstance* weapon, WeaponInputInterface* input,
                                                         OnRSystem* system, StdWeaponThrowMechanic_Type* type,
                                                         ExtendedObj* model)
    : weapon(weapon), input(input), system(system), model(model), type_(type)
{
}

int StdWeaponThrowMechanic_Inst::player() const { return weapon ? weapon->playerIndex() : 0; }

void StdWeaponThrowMechanic_Inst::onMessage(int32_t code, WeaponMessageArgs)
{
    // Taken up by the next update. Outside the held state nothing is recorded: kStart and
    // kPreparing go by the action alone, and the later states are already past the hold.
    if (code == FiringDisabled && state == kHeld) releaseRequested = true;
}

void StdWeaponThrowMechanic_Inst::hide(float)
{
    if (state == kHeld) releaseRequested = true;
}

void StdWeaponThrowMechanic_Inst::reset()
{
    // releaseRequested and detonationTimer need no value here, as kStart sets both. A throw cut
    // short before its release makes no grenade.
    state = kStart;
    prepareTimer = -1;
    throwTimer = -1;
}

bool StdWeaponThrowMechanic_Inst::actionUp() const
{
    // A launcher on the same weapon holds the throw while it has projectiles or a shot running.
    if (weapon && weapon->hasMechanic(StdWeaponProjectileShootMechanic_Intr::kKey)) {
        // The key only names the family; the cast asks whether the mechanic found can tell about
        // projectiles. A null from either leaves the decision to the input.
        auto* launcher =
            dynamic_cast<ProjectileHolder*>(weapon->findMechanic(StdWeaponProjectileShootMechanic_Intr::kKey));
        if (launcher && launcher->hasProjectiles()) return false;
    }
    // Without input the action counts as let go, so the throw runs through by itself once the
    // prepare animation ends.
    if (!input) return true;
    const int p = player();
    // Both actions must be up: the alternative fire and the mechanic's own input mode each keep
    // the grenade in hand.
    return !input->weaponActionDown(p, kAlternativeFire) && !input->weaponActionDown(p, type_->inputMode);
}

void StdWeaponThrowMechanic_Inst::update(const Ozra::float3&, const Ozra::float3x4&, bool)
{
    const float dt = gameFrameTime;
    const bool up = actionUp();
    switch (state) {
    case kStart:
        // An action already up at the first step is remembered, so a short tap throws when the
        // prepare animation ends, even if the action is down again by then.
        releaseRequested = up;
        if (weapon) weapon->playAnimation(type_->prepareAnimation, type_->prepareLength);
        prepareTimer = type_->prepareLength;
        detonationTimer = type_->detonationTime;
        state = kPreparing;
        break;
    case kPreparing:
        if (up) releaseRequested = true;
        prepareTimer -= dt;
        // The fuse runs during the preparation only, and holding does not shorten it: 3 s with a
        // preparation of 0.5 s leaves about 2.5 s for the grenade's script.
        detonationTimer -= dt;
        if (prepareTimer <= 0) state = kHeld;
        break;
    case kHeld:
        if (up || releaseRequested) {
            if (weapon) weapon->playAnimation(type_->throwAnimation, type_->throwLength);
            throwTimer = type_->throwLength;
            state = kThrowing;
        }
        break;
    case kThrowing:
        // The release moment is a fraction of the animation: with a length of 1 s and a moment of
        // 0.4 the grenade leaves once throwTimer is at or below 0.6.
        throwTimer -= dt;
        // A throw of no length lets go at its first step.
        if (!(type_->throwLength > 0) || 1 - throwTimer / type_->throwLength >= type_->releaseMoment) {
            // The state first: the grenade's script may reach back into the weapon.
            state = kFinishing;
            release();
        }
        break;
    case kFinishing:
        throwTimer -= dt;
        if (throwTimer <= 0) {
            // Set before the switch, so whatever the switch calls on this mechanic meets a
            // finished throw. The next update of this weapon begins a new one.
            state = kStart;
            if (type_->avatar) type_->avatar->switchBackWeapon(player());
        }
        break;
    default: state = kStart; break;
    }
}

void StdWeaponThrowMechanic_Inst::skipRelease(const std::string& why) const
{
    StdWeapon_Type* weaponType = weapon ? weapon->type() : nullptr;
    const std::string file = weaponType ? weaponType->folder() + weaponType->name() + ".gun" : "a grenade weapon";
    std::fprintf(stderr, "%s: %s; the grenade is not thrown\n", file.c_str(), why.c_str());
}

void StdWeaponThrowMechanic_Inst::release()
{
    using Node = Ozra::RenderScene::ObjectLoader::Node;
    // The checks that need no grenade come first, so their failures leave nothing to delete.
    const Node* node = model && !type_->launchNodeName.empty() ? model->findNode(type_->launchNodeName.c_str()) : nullptr;
    if (!node) {
        skipRelease("the model has no launch node \"" + type_->launchNodeName + "\"");
        return;
    }
    if (!system || !type_->projectileSystem) {
        skipRelease("there is no level to throw it into");
        return;
    }
    ObjectFactory* factory = system;
    PhysicalObjInstance* grenade =
        factory->createInstance(type_->objectName, 0, type_->objectVariant, type_->scriptName, false, 0);
    if (!grenade) {
        skipRelease("no object of the type \"" + type_->objectName + "\" could be made");
        return;
    }
    RigidBodyInstance* body = grenade->findRigidBodyByNode(type_->bodyNodeName);
    if (!body || !body->body) {
        // Not yet handed to the projectile system, so the grenade is still this function's to
        // delete.
        delete grenade;
        skipRelease("the object \"" + type_->objectName + "\" has no body on the node \"" + type_->bodyNodeName + "\"");
        return;
    }

    // The weapon's pose times the node's at time 0; the grenade is placed with its first two axes
    // exchanged, while kinematic, then handed back to the simulation.
    Ozra::float3x4 nodePose;
    node->worldTransformAt(nodePose, 0.0f);
    Ozra::float3x4 launch;
    Ozra::float3x4::multiply(launch, weapon ? weapon->transform() : Ozra::float3x4::identity(), nodePose);
    Ozra::float3x4 placed = launch;
    for (int row = 0; row < 3; ++row) std::swap(placed(row, 0), placed(row, 1));
    grenade->setInteractive(kKinematic);
    grenade->setTransform(placed, kPlaceMode);
    grenade->setInteractive(kDynamic);

    // The push follows the node's second axis, taken from launch before the exchange, which is the
    // grenade's first axis as placed. The axis is not normalised: at length 1 a force of 10 is an
    // impulse of 10, and a scaled pose scales it.
    const Ozra::float3 along = column(launch, 1);
    const Ozra::float3 across = column(launch, 0);
    const float force = type_->force;
    // Comes after the return to dynamic, because Bullet moves a kinematic body by its transform
    // and not by impulses. The impulse changes the velocity at once; the torque acts over the next
    // simulation step and does not grow with force.
    body->body->applyCentralImpulse(btVector3(force * along.x, force * along.y, force * along.z));
    body->body->applyTorque(btVector3(0.5f * across.x, 0.5f * across.y, 0.5f * across.z));

    const int p = player();
    const int shotId = system->newShotId(p);
    if (auto* scripted = dynamic_cast<ScriptedObjInstance*>(grenade)) {
        scripted->sendMessage(scripted, "RegisterAccuracy",
                              {Ozra::ScriptParam::fromInt("player", p), Ozra::ScriptParam::fromInt("accuracyID", shotId)},
                              -1);
        scripted->sendMessage(scripted, "SetDetonationTime", {Ozra::ScriptParam::fromFloat("time", detonationTimer)},
                              -1);
    }
    type_->projectileSystem->addTimedObject(grenade, type_->detonationTime);
}

void StdWeaponThrowMechanic_Inst::save(StateStore& store)
{
    saveMechanicHeader(store, this, "StdWeaponThrowMechanic_Inst", type_, "StdWeaponThrowMechanic_Type");
}

// Nothing is saved but the type: a restored throw mechanic starts from its reset state.
void StdWeaponThrowMechanic_Inst::load(StateStore&, uintptr_t) {}
