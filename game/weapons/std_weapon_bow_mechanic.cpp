/*
 * Runs a bow whose shot is a chain of timed stages: load, tighten, hold, release and after-shot.
 * The gun table is parsed into a type with a list of arrow types, and the instance keeps a supply
 * for each of them in arrowCounts, filled by reset, which has to run before update does anything.
 * update steps the timers in a fixed order, and the expiry of one starts the next. Letting go of
 * fire leads to release, which picks a kill cam shot or a plain one; the plain one launches its
 * arrow when the shooting time is over. Longer holding narrows the spread.
 */
#include "game/weapons/std_weapon_bow_mechanic.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

#include "engine/core/scripting/print_tags.h"
#include "engine/core/scripting/state_store.h"
#include "game/onr/onr_system.h"
#include "game/player/avatar/avatar_mechanic.h"
#include "game/player/input_interfaces.h"
#include "game/player/skills.h"
#include "game/scene/level_runtime_links.h"
#include "game/scene/objects/extended_obj.h"
#include "game/scene/objects/extended_obj_instance.h"
#include "game/weapons/challenge_stats.h"
#include "game/weapons/gun_table_fields.h"
#include "game/weapons/projectiles/projectile_system.h"
#include "game/weapons/std_weapon_move_mechanic.h"
#include "game/weapons/std_weapon_type.h"
#include "platform/os/os.h"

namespace {

using gun_table::convertedTextField;
using gun_table::Field;
using gun_table::numberField;
using gun_table::numberWithoutDefault;
using gun_table::subTable;

constexpr float kPi = 3.14159265358979f;
// The hold grows by this fixed amount per update whatever gameFrameTime is, so slowed game time
// does not slow the steadying of the aim. launchArrow also compares it with the real step to find
// out how much time is slowed.
constexpr float kUnscaledStep = 1.0f / 30.0f;
constexpr int kChangeMode = 4;

// The format has to contain exactly one %s, as the name is the one argument passed.
void printTagged(const char* tag, const char* format, const std::string& name)
{
    if (Ozra::isPrintfTagEnabled(tag)) std::printf(format, name.c_str());
}

// An animation pair under key: the first value in the walk's order is the name, the second the
// duration (a duration that is no finite number, or below 0, is 0). Absent: empty and 0.
void animationPair(lua_State* L, int table, const char* key, std::string& name, float& duration)
{
    const int pair = subTable(L, table, key);
    if (!pair) return;
    // The index counts entries, not usable ones: a first value that is neither text nor number
    // still uses up the name's place, and the name keeps what it had.
    int index = 0;
    lua_pushnil(L);
    while (index < 2 && lua_next(L, pair)) {
        if (index == 0 && (lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER)) {
            size_t length = 0;
            // lua_tolstring turns a number into text in place. That is harmless on the value, but
            // doing it to the key would upset lua_next.
            const char* text = lua_tolstring(L, -1, &length);
            name.assign(text, length);
        } else if (index == 1 && lua_type(L, -1) == LUA_TNUMBER) {
            const double value = lua_tonumber(L, -1);
            duration = std::isfinite(value) && value > 0 ? float(std::min(value, gun_table::kNumberLimit)) : 0.0f;
        }
        ++index;
        lua_pop(L, 1);
    }
    // The walk may have stopped inside the table: its key and value go with the pair.
    lua_settop(L, pair - 1);
}

// The arrow type's starting supply: unlimited unless "arrow_limit" is true and "type" names a
// skill value ("exp" by default, or "del").
int arrowLimit(lua_State* L, int table, Skills* skills)
{
    lua_getfield(L, table, "arrow_limit");
    // Only a real boolean true limits the supply; a number or text under "arrow_limit" leaves it
    // unlimited.
    const bool limited = lua_type(L, -1) == LUA_TBOOLEAN && lua_toboolean(L, -1);
    lua_pop(L, 1);
    if (!limited) return -1;
    std::string kind = "exp";
    convertedTextField(L, table, "type", kind);
    // The result -1 means unlimited, and so does a missing skills object.
    if (kind == "exp") return skills ? skills->explosiveArrowsMaxNum() : -1;
    if (kind == "del") return skills ? skills->delayedArrowsMaxNum() : -1;
    return -1;
}

// The weapon parameters: named numbers and texts, in the walk's order; other entries are left out.
void readParams(lua_State* L, int params, Ozra::ScriptParams& out)
{
    lua_pushnil(L);
    while (lua_next(L, params)) {
        // The key's type is tested before lua_tostring is called, because converting a numeric key
        // in place would break the walk by lua_next.
        if (lua_type(L, -2) == LUA_TSTRING) {
            const std::string name = lua_tostring(L, -2);
            if (lua_type(L, -1) == LUA_TNUMBER) {
                out.push_back({name, Ozra::ScriptValue(double(lua_tonumber(L, -1)))});
            } else if (lua_type(L, -1) == LUA_TSTRING) {
                size_t length = 0;
                const char* text = lua_tolstring(L, -1, &length);
                out.push_back({name, Ozra::ScriptValue(std::string(text, length))});
            }
        }
        lua_pop(L, 1);
    }
}

// The advance of a timer: a running one loses the step; one that has run out reads -1, and
// that step is its expiry (true).
bool advance(float& timer, float step)
{
    // With 0.05 and steps of 0.03 the calls leave 0.02 and then -0.01, and the third returns true.
    // A timer set to 0 expires at its first call, so a stage without a duration still passes on to
    // the next one.
    if (timer > 0) {
        timer -= step;
        return false;
    }
    if (timer == -1) return false;
    timer = -1;
    return true;
}

}  // namespace

// Unlike a mechanic that refuses a bad table, this always returns a type. Without "animations" the
// list of arrow types stays empty, and update and showHud then do nothing for it.
std::unique_ptr<StdWeaponFunctionType> StdWeaponBowMechanic_Intr::parse(lua_State* L, int)
{
    const int table = lua_gettop(L);
    auto type = std::make_unique<StdWeaponBowMechanic_Type>();
    type->projectileSystem = projectiles_;
    type->avatar = avatar_;
    // The skill shortens the arrow types' animations: a multiplier of 2 turns a tighten time of
    // 1.0 second into 0.5. The after-shot duration read further down is not divided.
    const float stretch = skills_ ? skills_->bowStretchingMultiplier() : 1.0f;
    // A multiplier that is not above 0 would stop or reverse the animations: they keep their lengths.
    const float divisor = std::isfinite(stretch) && stretch > 0 ? stretch : 1.0f;

    if (const int list = subTable(L, table, "animations")) {
        lua_pushnil(L);
        while (lua_next(L, list)) {
            if (lua_istable(L, -1)) {
                const int entry = lua_gettop(L);
                BowArrowType arrow;
                convertedTextField(L, entry, "projectile_name", arrow.projectileName);
                if (projectiles_)
                    if (std::string note = projectiles_->missingTypeNote(arrow.projectileName); !note.empty()) gun_table::sayRefused(note);
                animationPair(L, entry, "shooting_anim", arrow.shootingAnimation, arrow.shootingDuration);
                animationPair(L, entry, "load_anim_low", arrow.loadLowAnimation, arrow.loadLowDuration);
                animationPair(L, entry, "load_anim_raised", arrow.loadRaisedAnimation, arrow.loadRaisedDuration);
                animationPair(L, entry, "tighten_anim", arrow.tightenAnimation, arrow.tightenDuration);
                arrow.shootingDuration /= divisor;
                arrow.loadLowDuration /= divisor;
                arrow.loadRaisedDuration /= divisor;
                arrow.tightenDuration /= divisor;
                arrow.arrowLimit = arrowLimit(L, entry, skills_);
                // The position in this list is the arrow type's identity: arrowType, arrowCounts
                // and launched all use it as their index.
                type->arrowTypes.push_back(arrow);
            }
            lua_pop(L, 1);
        }
        lua_settop(L, table);
    }
    // Sized once the list is complete, since countersText and the launches index it without a
    // check.
    type->launched.assign(type->arrowTypes.size(), 0);
    animationPair(L, table, "after_shot_anim", type->afterShotAnimation, type->afterShotDuration);
    convertedTextField(L, table, "launch_node_name", type->launchNodeName);

    if (const int spread = subTable(L, table, "spread")) {
        type->spreadDuration = numberWithoutDefault(L, spread, "duration", true, type->notes);
        // The angle is read without the time flag, so a negative value is not refused the way a
        // negative duration is.
        type->spreadMaxAngle = numberWithoutDefault(L, spread, "max_angle", false, type->notes);
        lua_settop(L, table);
    } else {
        type->notes.push_back("no spread; the shots are exact");
    }
    double block = 0;
    if (numberField(L, table, "block_next_arrow_time", block) == Field::Ok) type->blockNextArrowTime = float(block);
    if (const int params = subTable(L, table, "additional_parameters")) {
        readParams(L, params, type->additionalParameters);
        lua_settop(L, table);
    }
    return type;
}

std::unique_ptr<StdWeaponFunctionInstance> StdWeaponBowMechanic_Type::createInstance(StdWeaponInstance* weapon,
                                                                                     OnRSystem* system,
                                                                                     MyGameplayScene*)
{
    WeaponInputInterface* input = firstInstanceInput(weapon, notes, notesSaid);
    StdWeapon_Type* weaponType = weapon ? weapon->type() : nullptr;
    ExtendedObj* model = weaponType ? weaponType->weaponObject() : nullptr;
    return std::make_unique<StdWeaponBowMechanic_Inst>(model, system, weapon, this, input);
}

// Gives one entry per arrow type, such as "arrows A 3, arrows - 0", where the dash stands for a
// type without a projectile name.
std::string StdWeaponBowMechanic_Type::countersText() const
{
    std::string text;
    for (size_t i = 0; i < arrowTypes.size(); ++i) {
        if (!text.empty()) text += ", ";
        text += "arrows " + (arrowTypes[i].projectileName.empty() ? std::string("-") : arrowTypes[i].projectileName) +
                " " + std::to_string(launched[i]);
    }
    return text;
}

StdWeaponBowMechanic_Inst::StdWeaponBowMechanic_Inst(ExtendedObj* model, OnRSystem* system,
                                                     StdWeaponInstance* weapon, StdWeaponBowMechanic_Type* type,
                                                     WeaponInputInterface* input)
    : weapon(weapon), input(input), model(model), system(system), type_(type)
{
    // A null node is allowed: launchPose then uses the weapon's own transform. The message below
    // is given once per type, however many instances are made.
    if (model && !type->launchNodeName.empty()) launchNode_ = model->findNode(type->launchNodeName.c_str());
    StdWeapon_Type* weaponType = weapon ? weapon->type() : nullptr;
    if (!launchNode_ && model && !type->missingNodeSaid) {
        type->missingNodeSaid = true;
        std::fprintf(stderr, "%s%s.gun: the model has no launch node \"%s\"; arrows leave from the weapon's origin\n",
                     weaponType ? weaponType->folder().c_str() : "", weaponType ? weaponType->name().c_str() : "",
                     type->launchNodeName.c_str());
    }
}

int StdWeaponBowMechanic_Inst::player() const { return weapon ? weapon->playerIndex() : 0; }

bool StdWeaponBowMechanic_Inst::hasOtherArrowType() const
{
    // Any count but 0 will do: above 0 is a limited supply, below 0 an unlimited one.
    for (size_t i = 0; i < arrowCounts.size(); ++i)
        if (int(i) != arrowType && arrowCounts[i] != 0) return true;
    return false;
}

// A duration of 0 plays nothing, yet the caller's timer still expires, so the chain of stages goes
// on without the animation.
void StdWeaponBowMechanic_Inst::play(const std::string& name, float duration)
{
    if (weapon && duration > 0) weapon->playAnimation(name, duration);
}

void StdWeaponBowMechanic_Inst::setBowFlag(bool idle)
{
    if (type_->avatar) type_->avatar->setBowFlag(idle, player());
}

// Clip and firing messages have no effect on the bow; its own arrow counts and blockTimer decide
// whether a draw may start.
void StdWeaponBowMechanic_Inst::onMessage(int32_t, WeaponMessageArgs) {}

// Sets all stages to idle and refills every supply. The chosen arrow type survives if its index
// still fits the list, otherwise the first is taken.
void StdWeaponBowMechanic_Inst::reset()
{
    loadTimer = releaseTimer = afterShotTimer = tightenTimer = -1;
    holdTime = -1;
    blockTimer = -1;
    drawing = released = killCamShot = shotBlocked = refire = false;
    arrowCounts.clear();
    for (const BowArrowType& arrow : type_->arrowTypes) arrowCounts.push_back(arrow.arrowLimit);
    if (arrowType < 0 || arrowType >= int(arrowCounts.size())) arrowType = 0;
    blockadeShown = false;
    AvatarMechanic::sendToHud("SetBlockadeOnCursor", {player(), false});
}

// Stops the draw like reset but leaves the supplies and the chosen type alone, so hiding and
// showing the bow does not refill it.
void StdWeaponBowMechanic_Inst::unhide(float)
{
    loadTimer = releaseTimer = afterShotTimer = tightenTimer = -1;
    // A draw broken off by hiding does not leave its hold behind for the next draw.
    holdTime = -1;
    blockTimer = -1;
    drawing = released = killCamShot = shotBlocked = refire = false;
    setBowFlag(true);
}

// Blocks run in the order of the chain, so a stage started by one timer loses its first step in
// the same update, and a stage of 0 length is passed at once. Moving a block up or down shifts
// when arrows leave.
void StdWeaponBowMechanic_Inst::update(const Ozra::float3&, const Ozra::float3x4&, bool ready)
{
    // A bow without arrow types has nothing to draw.
    if (arrowCounts.empty()) return;
    const float step = gameFrameTime;
    const int p = player();

    // release has handed the arrow to the kill cam, so this first update afterwards does what
    // endRelease does for a plain shot, but launches nothing.
    if (killCamShot) {
        killCamShot = false;
        drawing = false;
        setBowFlag(true);
        holdTime = -1;
        afterShotTimer = type_->afterShotDuration;
        play(type_->afterShotAnimation, type_->afterShotDuration);
        if (type_->blockNextArrowTime > 0) blockTimer = type_->blockNextArrowTime;
    }

    // The result is not needed: startDraw is allowed as soon as the timer is below 0.
    advance(blockTimer, step);

    // Needs a fresh press and no draw under way, since startDraw has already taken an arrow from
    // the current type's count.
    if (hasOtherArrowType() && input && input->weaponActionDown(p, kChangeMode) &&
        !input->weaponActionWasDown(p, kChangeMode) && !drawing)
        changeType();

    AvatarMechanic::showBlockadeMark(type_->avatar, p, blockadeShown);

    if (ready) {
        if (input && input->fireHeld(p)) {
            if (!drawing && hasArrows(arrowType) && blockTimer < 0) startDraw();
            // While the shot is blocked, holding fire again asks for another try. released is
            // still true from the first letting go, so the retry happens on this press.
            if (shotBlocked) refire = true;
        } else if (drawing) {
            // Letting go early does not cancel the draw. The flag stays set while loading and
            // tightening finish, and the arrow is then released with next to no holding.
            released = true;
            AvatarMechanic::sendToHud("SetCursorSpread", {p, 0.0f, false});
        }
    }

    if (advance(loadTimer, step)) {
        tightenTimer = current().tightenDuration;
        play(current().tightenAnimation, tightenTimer);
    }
    // A holdTime of 0 or more means the string is fully drawn; -1 means it is not, and the block
    // below waits for that.
    if (advance(tightenTimer, step)) holdTime = 0;

    // Waits while a release is already running, or while a blocked shot has not been tried again.
    // A hold of half a second takes about 15 updates here.
    if (drawing && holdTime >= 0 && releaseTimer == -1 && !(shotBlocked && !(refire && released))) {
        if (shotBlocked) shotBlocked = refire = false;
        if (!released) holdTime += kUnscaledStep;
        else release();
    }

    // The plain arrow leaves at this expiry, when the shooting duration has passed, not at the
    // moment fire is let go.
    if (advance(releaseTimer, step)) endRelease();

    if (afterShotTimer > 0) {
        // A draw begun during the after-shot stage plays it backwards. With a duration of 1.0 and
        // 0.6 left, the timer climbs from 0.6 to 1.0 while the shown fraction falls from 0.4 to 0,
        // and then load-raised starts. The timer cannot be above 0 with a duration of 0, so the
        // division holds.
        if (drawing) {
            if (afterShotTimer >= type_->afterShotDuration) {
                afterShotTimer = -1;
                loadTimer = current().loadRaisedDuration;
                play(current().loadRaisedAnimation, loadTimer);
            } else {
                afterShotTimer += step;
                if (weapon)
                    weapon->showAnimationFrame(type_->afterShotAnimation,
                                               1.0f - afterShotTimer / type_->afterShotDuration);
            }
        } else {
            afterShotTimer -= step;
        }
    }
    // This timer does not use advance because it can run both ways; it goes idle in the same
    // update in which it reaches 0.
    if (afterShotTimer <= 0 && afterShotTimer != -1) afterShotTimer = -1;
}

// Goes round the list from the type after the current one: with 3 types and type 2 chosen, it
// tries 0 and then 1. If none has arrows, the type stays and the HUD is sent the same values
// again.
void StdWeaponBowMechanic_Inst::changeType()
{
    const int n = int(arrowCounts.size());
    for (int k = 1; k < n; ++k) {
        const int next = (arrowType + k) % n;
        if (hasArrows(next)) {
            arrowType = next;
            break;
        }
    }
    const int p = player();
    AvatarMechanic::sendToHud("SetExplosivesNum", {p, arrowCounts[size_t(arrowType)]});
    AvatarMechanic::sendToHud("ShowExplosives", {p, true, current().projectileName, true});
}

// Called from update once hasArrows and blockTimer allow it. The arrow is taken from the supply
// and RoundFired is sent now, at the start of the draw, not when the arrow flies.
void StdWeaponBowMechanic_Inst::startDraw()
{
    const int p = player();
    released = false;
    drawing = true;
    if (afterShotTimer < 0) {
        loadTime = current().loadLowDuration;
        play(current().loadLowAnimation, loadTime);
        loadTimer = loadTime;
    } else {
        // The after-shot animation rewinds first (the after-shot step), then load-raised plays.
        loadTime = current().loadRaisedDuration + (type_->afterShotDuration - afterShotTimer);
    }
    // A count of 0 must not get here: it would become -1, which reads as unlimited.
    int& count = arrowCounts[size_t(arrowType)];
    // An unlimited supply keeps going down, held short of the end of the range.
    if (count > INT_MIN) count -= 1;
    AvatarMechanic::sendToHud("SetExplosivesNum", {p, count});
    if (weapon) weapon->broadcastMessage(WeaponMessage{RoundFired, {}});
    // The cursor narrows over the whole time until the aim is exact: loading, then tightening,
    // then the spread time. Values of 0.9, 0.3 and 0.5 give 1.7 seconds.
    AvatarMechanic::sendToHud("SetCursorSpread",
                              {p, 1.0f, true, type_->spreadDuration + current().tightenDuration + loadTime});
    setBowFlag(false);
}

// Looks the animation up in the model that the move mechanic shows, and in the weapon's own model
// when there is none. An unknown name gives frame 0, so the launch node is then taken at its first
// pose.
float StdWeaponBowMechanic_Inst::animationEndFrame(const std::string& name) const
{
    const auto* move =
        weapon ? dynamic_cast<StdWeaponMoveMechanic_Inst*>(weapon->findMechanic(StdWeaponMoveMechanic_Intr::kKey))
               : nullptr;
    const ExtendedObj* owner = model;
    if (move && move->model()) owner = dynamic_cast<const ExtendedObj*>(move->model()->getLoader());
    if (!owner) return 0;
    const int index = owner->findAnimation(name);
    if (index < 0 || index >= owner->getAnimationCount()) return 0;
    return owner->getAnimationRange(index).end;
}

float StdWeaponBowMechanic_Inst::modelTime() const
{
    const auto* move =
        weapon ? dynamic_cast<StdWeaponMoveMechanic_Inst*>(weapon->findMechanic(StdWeaponMoveMechanic_Intr::kKey))
               : nullptr;
    return move && move->model() ? move->model()->getAnimationTime() : 0.0f;
}

// Places the launch node, at the given frame, in the world: the node's transform is applied first,
// then the weapon's. release and launchArrow both go through here and differ in the frame they
// pass.
Ozra::float3x4 StdWeaponBowMechanic_Inst::launchPose(float frame) const
{
    Ozra::float3x4 node = Ozra::float3x4::identity();
    if (launchNode_) launchNode_->worldTransformAt(node, frame);
    Ozra::float3x4 pose;
    Ozra::float3x4::multiply(pose, weapon ? weapon->transform() : Ozra::float3x4::identity(), node);
    return pose;
}

// Tilts the shot away from the local y axis by half of s * spreadMaxAngle degrees and turns it
// around that axis by r. With a maximum of 10 and s = 1, theta is 85 degrees, so the shot is 5
// degrees off. r chooses the side and not the amount: an unsteady shot lies on the edge of the
// cone, not somewhere inside it.
Ozra::float3 StdWeaponBowMechanic_Inst::spreadDirection(const Ozra::float3x4& L, float s, int r) const
{
    const float theta = (1.0f - s * type_->spreadMaxAngle / 180.0f) * kPi / 2.0f;
    // Maps r from 0 to 32767 onto -pi to pi, a full turn.
    const float phi = 2.0f * kPi * float(r) / 32767.0f - kPi;
    const Ozra::float3 local{std::cos(phi) * std::cos(theta), std::sin(theta), std::sin(phi) * std::cos(theta)};
    Ozra::float3 d{L(0, 0) * local.x + L(0, 1) * local.y + L(0, 2) * local.z,
                   L(1, 0) * local.x + L(1, 1) * local.y + L(1, 2) * local.z,
                   L(2, 0) * local.x + L(2, 1) * local.y + L(2, 2) * local.z};
    // The pose may carry a scale, so the length is taken out again. A zero or infinite vector is
    // returned as it is rather than divided.
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (length > 0 && std::isfinite(length)) d = {d.x / length, d.y / length, d.z / length};
    return d;
}

void StdWeaponBowMechanic_Inst::release()
{
    const int p = player();
    if (!hasArrows(arrowType) && hasOtherArrowType()) {
        // At most one lap: without an unlimited type the current one stays.
        const int n = int(arrowCounts.size());
        for (int k = 1; k < n; ++k) {
            const int next = (arrowType + k) % n;
            if (arrowCounts[size_t(next)] < 0) {
                arrowType = next;
                break;
            }
        }
        if (hasOtherArrowType())
            AvatarMechanic::sendToHud("ShowExplosives", {p, true, current().projectileName, false});
        else
            AvatarMechanic::sendToHud("ShowExplosives", {p, false});
    }
    AvatarMechanic::sendToHud("SetExplosivesNum", {p, arrowCounts[size_t(arrowType)]});
    if (!weaponNameRecorded) {
        weaponNameRecorded = true;
        void* record = system ? system->gameRecord() : nullptr;
        if (record && weapon) static_cast<ChallengeStats*>(record)->addWeaponName(weapon->type()->name());
    }
    AvatarMechanic::sendToHud("SetCursorSpread", {p, 0.0f, false});

    // The shooting animation has not played yet, so its end frame stands in for the pose the arrow
    // is expected to leave from. The kill cam test needs that pose now.
    const Ozra::float3x4 pose = launchPose(animationEndFrame(current().shootingAnimation));
    const bool eligible = killCamAllowed(pose);

    // A blocked shot leaves drawing and holdTime as they are, so the bow stays drawn and update
    // can call release again.
    if (type_->avatar && type_->avatar->isShotBlocked(p)) {
        shotBlocked = true;
        if (Ozra::isPrintfTagEnabled("kill_cam"))
            std::printf("Material w tkory celujemy jest na liscie zablokowanych do strzelania!\n");
        return;
    }
    // A kill cam that does not start leaves the arrow to the plain shot below.
    if (eligible && type_->projectileSystem) {
        if (system) system->pause();
        const int shotId = system ? system->newShotId(p) : -1;
        if (type_->projectileSystem->startKillCam(current().projectileName, pose, type_->launchStrength, p, shotId,
                                                  &type_->additionalParameters)) {
            // Counted here because launchArrow, which counts plain shots, does not run for this
            // arrow.
            type_->launched[size_t(arrowType)] += 1;
            killCamShot = true;
            return;
        }
    }
    releaseTimer = current().shootingDuration;
    play(current().shootingAnimation, releaseTimer);
}

// Returns true only if every condition holds: a configured and idle kill cam, a listed weapon and
// projectile, a launch speed, a path accepted by checkKillCam and both level nodes. Refusing is
// harmless to the shot, as release goes on with a plain one.
bool StdWeaponBowMechanic_Inst::killCamAllowed(const Ozra::float3x4& pose)
{
    ProjectileSystem* projectiles = type_->projectileSystem;
    if (!projectiles || !system || !weapon) return false;
    // Only a kill cam that is idle and has its hero model (it loads it with its configuration
    // in a level that has one) may take the shot.
    const KillCamConfig& config = projectiles->killCamConfig();
    if (!config.heroModel || !projectiles->killCamIdle()) return false;

    const std::string weaponName = weapon->type()->name();
    const std::string& projectile = current().projectileName;
    const auto listed = [](const std::vector<std::string>& list, const std::string& name) {
        return std::find(list.begin(), list.end(), name) != list.end();
    };
    if (!listed(config.weaponTypes, weaponName)) {
        printTagged("kill_cam", "Typ broni %s nie jest zarejestrowany w kill cam configu!\n", weaponName);
        return false;
    }
    if (!listed(config.projectileTypes, projectile)) {
        printTagged("kill_cam", "Typ projectila %s nie jest zarejestrowany w kill cam configu!\n", projectile);
        return false;
    }
    const float speed = projectiles->launchSpeed(projectile, type_->launchStrength);
    // Written as a negation so that a speed that is no number is refused too.
    if (!(speed > 0)) {
        printTagged("kill_cam", "The projectile type %s has no launch speed: no kill cam\n", projectile);
        return false;
    }
    // The last argument tells whether the bow was held for the full spread time, so that the shot
    // is exact.
    if (!system->checkKillCam(pose, config.objectTypes, speed, projectiles->gravityOf(projectile),
                              holdTime >= type_->spreadDuration))
        return false;

    // Both are filled by the searches below but not read; what counts is that the nodes exist in
    // the level.
    OnRObjectInstance* owner = nullptr;
    ExtendedObjNode node;
    const std::string spawn = projectiles->killCamNodeName(config.spawnBoxName);
    if (!system->findNodesByName(spawn, owner, node)) {
        printTagged("kill_cam", "Nie ma na levelu noda %s do pojawienia tharrowa!\n", spawn);
        return false;
    }
    const std::string camera = projectiles->killCamNodeName(config.sideCamName);
    if (!system->findNodesByName(camera, owner, node)) {
        printTagged("kill_cam", "Nie ma na levelu kamery %s do paczenia na tharrow!\n", camera);
        return false;
    }
    return true;
}

void StdWeaponBowMechanic_Inst::endRelease()
{
    afterShotTimer = type_->afterShotDuration;
    play(type_->afterShotAnimation, type_->afterShotDuration);
    if (type_->blockNextArrowTime > 0) blockTimer = type_->blockNextArrowTime;
    drawing = false;
    setBowFlag(true);
    // launchArrow works out the spread from holdTime, so the hold may be cleared only after it.
    if (!killCamShot) launchArrow();
    holdTime = -1;
}

void StdWeaponBowMechanic_Inst::launchArrow()
{
    const Ozra::float3x4 pose = launchPose(modelTime());
    const float step = gameFrameTime;
    // In slow motion the draw's load time, scaled by how much the step is slowed, counts as
    // extra holding. Without a spread time there is no spread.
    float s = 0;
    // s runs from 1 for no holding down to 0 for a full one. At the normal step a hold of 0.25
    // with a spread time of 1.0 gives 0.75. At half speed kUnscaledStep / step is 2, so a loadTime
    // of 0.5 adds 0.5 to the hold and s drops to 0.25.
    if (type_->spreadDuration > 0 && step > 0)
        s = std::max(0.0f, 1.0f - (holdTime + (kUnscaledStep / step - 1.0f) * loadTime) / type_->spreadDuration);
    if (Ozra::isPrintfTagEnabled("spread")) std::printf(" === Spread: %.2f\n", double(s));
    Ozra::float3 direction{pose(0, 1), pose(1, 1), pose(2, 1)};
    // A hold of at least the spread time keeps the exact direction of the node's y axis, and no
    // random number is drawn.
    if (type_->spreadDuration > holdTime) direction = spreadDirection(pose, s, plat::os::crtRand());
    type_->launched[size_t(arrowType)] += 1;
    if (!type_->projectileSystem) return;
    const int p = player();
    const int shotId = system ? system->newShotId(p) : -1;
    type_->projectileSystem->launch(current().projectileName, pose, type_->launchStrength, p, shotId, direction,
                                    &type_->additionalParameters);
}

// Writes the number of counts, the counts and then the name flag; load relies on this order.
// Timers, the hold and the chosen arrow type are not stored.
void StdWeaponBowMechanic_Inst::save(StateStore& store)
{
    saveMechanicHeader(store, this, "StdWeaponBowMechanic_Inst", type_, "StdWeaponBowMechanic_Type");
    const auto key = reinterpret_cast<uintptr_t>(this);
    store.putInt(key, int32_t(arrowCounts.size()));
    for (int count : arrowCounts) store.putInt(key, count);
    store.putBool(key, weaponNameRecorded ? 1 : 0);
}

// Fills the counts that are already there, so reset has to have sized arrowCounts first; values
// for further types are read past.
void StdWeaponBowMechanic_Inst::load(StateStore& store, uintptr_t key)
{
    if (!store.hasEntry(key)) return;
    const int c = store.getCursor(key);
    // A count beyond what the entry holds, or for arrow types this bow no longer has, is passed over.
    const long held = std::max(0L, long(store.valueCount(key)) - c - 2);
    const int n = int(std::clamp<long>(store.readInt(key, c), 0, held));
    for (int i = 0; i < n; ++i)
        if (size_t(i) < arrowCounts.size()) arrowCounts[size_t(i)] = store.readInt(key, c + 1 + i);
    weaponNameRecorded = store.readBool(key, c + 1 + n) != 0;
    store.setCursor(key, c + n + 2);
}

void StdWeaponBowMechanic_Inst::showHud(bool show)
{
    const int p = player();
    if (!show) {
        AvatarMechanic::sendToHud("ShowExplosives", {p, false});
        return;
    }
    // Before reset, or for a bow without arrow types, there is no count to index, so nothing is
    // sent.
    if (arrowCounts.empty()) return;
    AvatarMechanic::sendToHud("SetExplosivesNum", {p, arrowCounts[size_t(arrowType)]});
    AvatarMechanic::sendToHud("SetCursorSpread", {p, 0.0f, false});
    if (hasOtherArrowType())
        AvatarMechanic::sendToHud("ShowExplosives", {p, true, current().projectileName, false});
    else
        AvatarMechanic::sendToHud("ShowExplosives", {p, false});
}
