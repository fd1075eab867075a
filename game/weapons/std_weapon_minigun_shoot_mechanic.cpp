/*
 * Runs a spin-up gun from the held fire action, as a state machine that goes from idle through
 * spin-up to firing and back through spin-down. The parser fills one type from the weapon's Lua
 * table, and the instances made from it share its settings and counters. Each update first
 * advances firing, then handles the release and the spin-down, and last counts down the recorded
 * rays and casts the due ones. Weapon messages set canFire and overheated, which decide whether
 * firing goes on. save() and load() exchange texts without names, so both must keep the same
 * order.
 */
#include "game/weapons/std_weapon_minigun_shoot_mechanic.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "engine/core/files/string_utils.h"
#include "engine/core/scripting/state_store.h"
#include "game/onr/onr_system.h"
#include "game/player/avatar/avatar_mechanic.h"
#include "game/player/input_interfaces.h"
#include "game/scene/level_runtime_links.h"
#include "game/weapons/camera_action_starter.h"
#include "game/weapons/challenge_stats.h"
#include "game/weapons/gun_table_fields.h"
#include "game/weapons/std_weapon_type.h"

namespace {

using gun_table::Field;
using gun_table::numberField;
using gun_table::numberWithoutDefault;
using gun_table::textField;
using ray_hit::rotate;
using ray_hit::scaled;

// Texts a saved pending ray takes: delay, direction, origin.
constexpr int kShotTexts = 7;
// Texts after the pending rays: canFire, overheated, spinState, six times, firedOnce.
constexpr int kStateTexts = 10;

// A count of the file (volleys per second, rays per volley) as a whole number from 1 to most; 0,
// with a note, when the file gives none of 1 or more.
int volleyCount(lua_State* L, int table, const char* key, int most, std::vector<std::string>& notes)
{
    double value = 0;
    const Field field = numberField(L, table, key, value, gun_table::Refusal::Quiet);
    const double whole = std::trunc(value);
    // Truncation comes first, so 0.9 becomes 0 and is refused while 2.9 counts as 2. The test is
    // written as a negation so that NaN is refused as well.
    if (field != Field::Ok || !(whole >= 1)) {
        const std::string what = field == Field::Absent ? std::string("no ") + key
                                 : field == Field::Bad  ? std::string("an unusable ") + key
                                                        : std::string(key) + " below 1";
        notes.push_back(what + "; the weapon fires no volleys");
        return 0;
    }
    // The limit is checked on the double, before the cast, because a value beyond the range of int
    // cannot be converted. With a limit of 64, a count of 100 gives 64 and a note.
    if (whole > most) {
        notes.push_back(std::string(key) + " above " + std::to_string(most) + "; it reads " + std::to_string(most));
        return most;
    }
    return int(whole);
}

}  // namespace

// Expects the mechanic's table on top of the Lua stack and keeps its absolute index, which stays
// right when a reader pushes values above it.
std::unique_ptr<StdWeaponFunctionType> StdWeaponMinigunShootMechanic_Intr::parse(lua_State* L, int weaponClass)
{
    const int table = lua_gettop(L);
    auto type = std::make_unique<StdWeaponMinigunShootMechanic_Type>();
    textField(L, table, "acceleration_anim", type->accelerationAnimation);
    textField(L, table, "deceleration_anim", type->decelerationAnimation);
    type->spinUpTime = numberWithoutDefault(L, table, "acceleration_anim_length", false, type->notes);
    textField(L, table, "shooting_anim", type->shootingAnimation);
    type->shootingAnimationLength = numberWithoutDefault(L, table, "shooting_anim_length", false, type->notes);
    type->shotsPerSecond = volleyCount(L, table, "shots_per_second", INT_MAX, type->notes);
    type->shotsInShot = volleyCount(L, table, "shots_in_shot", StdWeaponMinigunShootMechanic_Type::kMaxRays,
                                    type->notes);
    type->cursorAcceleration = numberWithoutDefault(L, table, "cursor_acceleration", false, type->notes);
    type->shootingRadius = numberWithoutDefault(L, table, "shooting_radius", false, type->notes);
    type->read(L, table, skills_, weaponClass);
    // Stored after read() so that this whole number is the one that stays: 2.7 in the file gives
    // 2.
    double penetration = 0;
    numberField(L, table, "penetration", penetration);
    type->penetration = int(std::trunc(penetration));
    type->microMoveManager = microMoves_;
    return type;
}

// The instance keeps a plain pointer to this type for its settings and counters, so the type must
// outlive it.
std::unique_ptr<StdWeaponFunctionInstance> StdWeaponMinigunShootMechanic_Type::createInstance(
    StdWeaponInstance* weapon, OnRSystem* system, MyGameplayScene*)
{
    return std::make_unique<StdWeaponMinigunShootMechanic_Inst>(system, weapon, this,
                                                                firstInstanceInput(weapon, notes, notesSaid));
}

std::string StdWeaponMinigunShootMechanic_Type::countersText() const
{
    return "volleys " + std::to_string(volleys) + ", rays " + std::to_string(rays) + ", spin-downs " +
           std::to_string(spinDowns);
}

StdWeaponMinigunShootMechanic_Inst::StdWeaponMinigunShootMechanic_Inst(OnRSystem* system, StdWeaponInstance* weapon,
                                                                       StdWeaponMinigunShootMechanic_Type* type,
                                                                       WeaponInputInterface* input)
    : weapon(weapon), input(input), system(system), type_(type)
{
}

int StdWeaponMinigunShootMechanic_Inst::player() const { return weapon ? weapon->playerIndex() : 0; }

// FiringDisabled and ClipEmpty share one flag, so a single FiringEnabled lifts both; overheating
// is kept apart and needs CooledDown or a reset. A message can arrive while volley() is still in
// its loop.
void StdWeaponMinigunShootMechanic_Inst::onMessage(int32_t code, WeaponMessageArgs)
{
    switch (code) {
    case FiringEnabled: canFire = true; break;
    case FiringDisabled:
    case ClipEmpty: canFire = false; break;
    case CooledDown: overheated = false; break;
    case Overheated: overheated = true; break;
    default: break;
    }
}

// Drops recorded rays that have not been cast yet. The spin state, its timers, the cursor and
// firedOnce carry over.
void StdWeaponMinigunShootMechanic_Inst::reset()
{
    pendingShots.clear();
    canFire = true;
    overheated = false;
    intervalFactor = 1;
}

// The last step of a spin-up can overshoot: 2.02 s of a 2 s spin-up gives 1.01.
float StdWeaponMinigunShootMechanic_Inst::spinFraction() const
{
    return type_->spinUpTime > 0 ? spinTime / type_->spinUpTime : 1.0f;
}

// The speed is in degrees per second. At 800 and a step of 0.04 s the angle grows by 32, so 350
// becomes 382 and wraps to 22.
void StdWeaponMinigunShootMechanic_Inst::advanceCursor(float dt)
{
    cursorAngle += cursorSpeed * dt;
    // Below 360 after the step, also for a turn of a whole circle or more in one step.
    if (cursorAngle >= 360) cursorAngle = std::fmod(cursorAngle, 360.0f);
}

void StdWeaponMinigunShootMechanic_Inst::update(const Ozra::float3& aim, const Ozra::float3x4& view, bool ready)
{
    const float dt = gameFrameTime;
    const int p = player();
    const bool down = input && input->weaponActionDown(p, type_->inputMode);
    const bool wasDown = input && input->weaponActionWasDown(p, type_->inputMode);
    const float spinUp = type_->spinUpTime;

    // Runs before the release and spin-down checks, so a gun that fireStep() turns to SpinningDown
    // gets its first spin-down step in this same update.
    if (ready && down && canFire) fireStep(aim, view, dt);

    // Letting go: the spin-down starts from the point the spin-up reached; near full speed it is
    // a little shorter.
    if (!down && wasDown && spinState != Idle) {
        if (spinState != SpinningDown) ++type_->spinDowns;
        spinState = SpinningDown;
        // spinTime counts upwards in both directions, so a reversal mirrors it. Letting go 0.5 s
        // into a 2 s spin-up gives 1.5, which leaves 0.5 s of spin-down.
        spinTime = spinUp - spinTime;
        if (spinTime > 0.9f * spinUp) spinTime -= 0.15f * spinUp;
    }

    if (spinState == SpinningDown) spinDownStep(dt);

    // Recorded rays count down whatever the spin state, so letting go does not cancel them. The
    // damage is worked out in the step that casts them, not when they were recorded.
    if (pendingShots.empty() || !system) return;
    const float damageNow = ray_hit::damageNow(weapon, type_->damage);
    ray_hit::countDown(pendingShots, dt, [&](const MinigunShot& shot) {
        type_->castRay(*system, shot.origin, scaled(shot.direction, type_->range), damageNow, p, shot.accuracyId, true);
    });
}

void StdWeaponMinigunShootMechanic_Inst::fireStep(const Ozra::float3& aim, const Ozra::float3x4& view, float dt)
{
    const float spinUp = type_->spinUpTime;
    // While overheated the switch below is not reached: an idle gun stays idle although the action
    // is held, and a running spin-down is not turned back into a spin-up.
    if (overheated) {
        if (spinState == Firing) {
            ++type_->spinDowns;
            spinState = SpinningDown;
            spinTime = spinUp - spinTime;
        }
        return;
    }
    switch (spinState) {
    case Idle:
        // This step only starts the spin-up; its time counts from the next step on.
        spinState = SpinningUp;
        cursorSpeed = 0;
        spinTime = 0;
        break;
    case SpinningUp:
        spinTime += dt;
        // A spin-up of no time is complete at its first step.
        if (!(spinUp > 0) || spinTime >= spinUp) {
            // Both timers at 0 make the first step in Firing start the shooting animation and
            // release a volley without waiting.
            spinState = Firing;
            shootingAnimTimer = 0;
            volleyTimer = 0;
            AvatarMechanic::sendToHud("ChangeCursorMode", {player(), false});
        }
        if (weapon) weapon->showAnimationFrame(type_->accelerationAnimation, spinFraction());
        // The speed grows during the spin-up and then stays constant while firing: an acceleration
        // of 400 over 2 s ends near 800 degrees per second.
        cursorSpeed += type_->cursorAcceleration * dt;
        advanceCursor(dt);
        break;
    case Firing:
        // The weapon's name goes into the record once per instance. The flag is saved with the
        // checkpoint, so a restored gun does not add it again.
        if (!firedOnce) {
            firedOnce = true;
            void* record = system ? system->gameRecord() : nullptr;
            if (record && weapon) static_cast<ChallengeStats*>(record)->addWeaponName(weapon->type()->name());
        }
        // A timer of exactly 0 marks the start of a round of the animation. With a length of 0.1 s
        // and steps of 0.04 s the timer reaches 0.12 on the third step and returns to 0, so the
        // fourth step plays it again.
        if (shootingAnimTimer == 0 && type_->shootingAnimationLength > 0 && weapon)
            weapon->playAnimation(type_->shootingAnimation, type_->shootingAnimationLength);
        shootingAnimTimer += dt;
        if (shootingAnimTimer > type_->shootingAnimationLength) shootingAnimTimer = 0;
        advanceCursor(dt);
        // At most one volley leaves per step, and time left over is not carried on. An interval of
        // 0.1 s at steps of 0.04 s runs 0.06, 0.02, -0.02, and the fourth step fires.
        if (volleyTimer > 0) volleyTimer -= dt;
        else if (type_->firesVolleys()) volley(aim, view);
        break;
    case SpinningDown:
        // Pressed again: the spin-up resumes from the point the spin-down had reached.
        spinState = SpinningUp;
        spinTime = spinUp - spinTime;
        break;
    default: break;
    }
}

// Records the rays of one volley; update() casts them when their delay has passed. The caller has
// checked firesVolleys(), so neither the rate nor the ray count is 0 in the divisions here.
void StdWeaponMinigunShootMechanic_Inst::volley(const Ozra::float3& aim, const Ozra::float3x4& view)
{
    const int p = player();
    const float interval = 1.0f / float(type_->shotsPerSecond) * intervalFactor;
    if (type_->microMove && type_->microMoveManager)
        type_->microMoveManager->startCameraAction(type_->microMoveAction, interval, 0);
    // One id is taken for the whole volley and shared by its rays; without a system it is -1.
    const int id = system ? system->newShotId(p) : -1;
    ++type_->volleys;

    // The rays start on a circle around the view axis, turned by the cursor's angle.
    const Ozra::float3 direction = rotate(view, aim);
    const Ozra::float3 camera = view.translation();
    const int count = type_->shotsInShot;
    const float radius = type_->shootingRadius;
    for (int i = 0; i < count; ++i) {
        if (!canFire) {
            // The clip ran out inside the volley (the reload answers a round with ClipEmpty).
            if (spinState != SpinningDown) ++type_->spinDowns;
            spinState = SpinningDown;
            continue;
        }
        // The ring lies in the view's x-z plane, as y is the view axis. Four rays at cursor angle
        // 0 start above, right, below and left of it, and fly in parallel. The division is in
        // whole degrees: with seven rays the second stands at 51.
        const float alpha = (float(360 * i / count) + cursorAngle) * std::numbers::pi_v<float> / 180.0f;
        const Ozra::float3 offset{radius * std::sin(alpha), 0, radius * std::cos(alpha)};
        pendingShots.push_back(MinigunShot{{type_->shotDelay, direction, camera + rotate(view, offset)}, id});
        ++type_->rays;
        // Sent after the ray is recorded, so the round that empties the clip still flies and only
        // the rays after it are dropped.
        if (weapon) weapon->broadcastMessage(WeaponMessage{RoundFired, {}});
    }
    volleyTimer = interval;
}

void StdWeaponMinigunShootMechanic_Inst::spinDownStep(float dt)
{
    AvatarMechanic::sendToHud("ChangeCursorMode", {player(), true});
    spinTime += dt;
    // A spin-down of no time is complete at its first step.
    if (!(type_->spinUpTime > 0) || spinTime > type_->spinUpTime) {
        spinState = Idle;
        // With spinTime back at 0 the call below shows the first frame of the deceleration
        // animation; a spin without length shows the last one.
        spinTime = 0;
    }
    if (weapon) weapon->showAnimationFrame(type_->decelerationAnimation, spinFraction());
    cursorSpeed -= type_->cursorAcceleration * dt;
    advanceCursor(dt);
}

// Hands the HUD the same angle and ray count that volley() uses, so the drawn cursor turns with
// the ring of rays.
void StdWeaponMinigunShootMechanic_Inst::draw()
{
    AvatarMechanic::sendToHud("SetCursorRotation", {player(), cursorAngle, type_->shotsInShot});
}

void StdWeaponMinigunShootMechanic_Inst::save(StateStore& store)
{
    // The type has two base classes, so the key is taken from the StdWeaponFunctionType pointer,
    // whose address may differ from that of another base.
    const auto typeKey = reinterpret_cast<uintptr_t>(static_cast<const StdWeaponFunctionType*>(type_));
    const bool typeLinked = store.hasLink(typeKey);
    saveMechanicHeader(store, this, "StdWeaponMinigunShootMechanic_Inst", type_, "StdWeaponMinigunShootMechanic_Type");
    // A type the weapon's links did not name answers for itself.
    if (!typeLinked) store.setLink(typeKey, typeKey);

    const auto key = reinterpret_cast<uintptr_t>(this);
    const auto number = [&](float value) { store.putText(key, Ozra::floatToString(value)); };
    const auto flag = [&](bool value) { store.putText(key, value ? "true" : "false"); };
    // The count goes first because load() needs it to find where the rays end. Two waiting rays
    // make 1 + 14 + 10 = 25 texts after the header.
    store.putText(key, std::to_string(pendingShots.size()));
    for (const MinigunShot& shot : pendingShots) {
        number(shot.delay);
        for (const Ozra::float3* v : {&shot.direction, &shot.origin}) {
            number(v->x);
            number(v->y);
            number(v->z);
        }
    }
    flag(canFire);
    flag(overheated);
    store.putText(key, std::to_string(spinState));
    for (float value : {spinTime, volleyTimer, shootingAnimTimer, cursorSpeed, cursorAngle, intervalFactor})
        number(value);
    flag(firedOnce);
}

// Reads from the entry's cursor in the order save() wrote; an entry that does not exist leaves the
// instance as it is.
void StdWeaponMinigunShootMechanic_Inst::load(StateStore& store, uintptr_t key)
{
    if (!store.hasEntry(key)) return;
    pendingShots.clear();
    int c = store.getCursor(key);
    const auto number = [&]() { return float(std::atof(store.getText(key, c++).c_str())); };

    // No more rays than the entry holds texts for.
    const long held = (long(store.valueCount(key)) - c - 1 - kStateTexts) / kShotTexts;
    // A damaged count can be neither negative nor larger than the texts allow: with 25 texts left,
    // (25 - 1 - 10) / 7 gives at most two rays.
    const long count = std::clamp<long>(storedInt(store.getText(key, c++)), 0, std::max(held, 0L));
    for (long i = 0; i < count; ++i) {
        MinigunShot shot{};
        shot.delay = number();
        // The braces matter: their elements are evaluated from left to right, so x, y and z take
        // the texts in the saved order. Function arguments would not promise that.
        shot.direction = {number(), number(), number()};
        shot.origin = {number(), number(), number()};
        // The id is not saved: the restored ray counts for no shot.
        shot.accuracyId = -1;
        pendingShots.push_back(shot);
    }
    canFire = storedBool(store.getText(key, c++));
    overheated = storedBool(store.getText(key, c++));
    const int state = storedInt(store.getText(key, c++));
    spinState = state >= Idle && state <= SpinningDown ? state : Idle;
    for (float* value : {&spinTime, &volleyTimer, &shootingAnimTimer, &cursorSpeed, &cursorAngle, &intervalFactor})
        *value = number();
    firedOnce = storedBool(store.getText(key, c++));
    store.setCursor(key, c);
}
