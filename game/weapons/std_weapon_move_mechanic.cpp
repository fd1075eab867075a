/*
 * Places the weapon's model in front of the view on each update, with a walking bob, footstep
 * sounds and blends towards a hide and a cover pose. The type holds the layer names and poses read
 * from the gun file and the model; each instance owns its model object. hide(), cover() and their
 * opposites set a direction and a rate, update() moves the two progress values on, and
 * placeModel() turns them into blend weights. Animations go through a queue, so that one starts
 * per step. The object may be null, and the code that uses it checks for that.
 */
#include "game/weapons/std_weapon_move_mechanic.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "engine/core/maths/physics_convert.h"
#include "engine/core/scripting/script_runner.h"
#include "engine/core/scripting/state_store.h"
#include "game/onr/onr_system.h"
#include "game/player/avatar/avatar_mechanic.h"
#include "game/player/menu_sink.h"
#include "game/scene/level_runtime_links.h"
#include "game/scene/objects/extended_obj_instance.h"
#include "game/scene/physics/physics_names.h"
#include "game/weapons/gun_table_fields.h"
#include "game/weapons/std_weapon_type.h"

namespace {

using Ozra::float3;
using Ozra::float3x4;

constexpr const char* kWeaponsConfig = "data/mechanics/weapons/config.lua";
constexpr const char* kGranat = "granat";
constexpr float kPi = 3.14159265358979f;
constexpr float kTwoPi = 2.0f * kPi;
// The footstep timer counts plain steps, also in slow motion.
constexpr float kStepSeconds = 1.0f / 30.0f;

// A text field of the table at index t read raw; a value that is no text reads as empty.
std::string textField(lua_State* L, int t, const char* key)
{
    // The raw read bypasses metamethods. The type is tested first because lua_tolstring would turn
    // a number into a text inside the table's value slot.
    lua_pushstring(L, key);
    lua_rawget(L, t);
    std::string value;
    if (lua_type(L, -1) == LUA_TSTRING) {
        size_t length = 0;
        const char* text = lua_tolstring(L, -1, &length);
        value.assign(text, length);
    }
    lua_pop(L, 1);
    return value;
}

float numberField(lua_State* L, const char* key)
{
    // Expects the table on top of the stack and leaves it there. A double too large for float
    // becomes infinite and reads as 0.
    lua_getfield(L, -1, key);
    float value = lua_type(L, -1) == LUA_TNUMBER ? float(lua_tonumber(L, -1)) : 0.0f;
    lua_pop(L, 1);
    return std::isfinite(value) ? value : 0.0f;
}

// Called through the config reader, with the settings to fill as its first argument. If the global
// is not a table the settings keep their defaults.
int readWaveData(lua_State* L)
{
    auto* out = static_cast<WaveSettings*>(lua_touserdata(L, 1));
    lua_getglobal(L, "WAVE_DATA");
    if (!lua_istable(L, -1)) return 0;
    out->wavesPerMeter = numberField(L, "WavesPerMeter");
    out->waveHeight = numberField(L, "WaveHight");
    out->stepInterval = numberField(L, "BetweenStepSoundTime");
    return 0;
}

// Progress stays in [0, 1]; what is no number goes to 0.
float clampProgress(float value) { return value > 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f; }

// The progress change per step of a transition lasting time seconds of level time; at once when
// the time is not positive.
float transitionRate(float time) { return time > 0.0f ? gameFrameTime / time : 1.0f; }

// Sets a transition's direction and rate and takes its first step at once.
void startTransition(float& progress, float& rate, bool& forward, bool toward, float time)
{
    // The rate is fixed from the frame time of this moment. A transition of 0.5 s at 0.04 s per
    // step gets 0.08 and goes to 0.08 at once; a time of 0 completes it here.
    rate = transitionRate(time);
    forward = toward;
    progress = clampProgress(toward ? progress + rate : progress - rate);
}

bool isFinite(const float3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

Ozra::quat rotationOf(const float3x4& m)
{
    Ozra::quat q;
    Ozra::float3x4ToQuaternion(m, q);
    return q;
}

void scaleColumns(float3x4& m, float factor)
{
    // The fourth column, the translation, is left as it is.
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) m(row, col) *= factor;
}

std::string floatText(float value)
{
    // The longest finite float takes 39 digits, a sign, the point and six decimals, 47 characters,
    // so 64 hold it.
    char text[64];
    std::snprintf(text, sizeof text, "%f", double(value));
    return text;
}

}  // namespace

WaveSettings readWaveSettings()
{
    WaveSettings settings;
    std::string error;
    // A file that fails keeps what it set before failing out: every key 0.
    if (Ozra::readConfigFileProtected(kWeaponsConfig, &readWaveData, &settings, &error) != Ozra::kLuaFileRan)
        settings = WaveSettings{};
    return settings;
}

// Without a table, or without a table of layers in it, there is no type. Each way out after the
// lookup sets the stack back to the mechanic's table.
std::unique_ptr<StdWeaponFunctionType> StdWeaponMoveMechanic_Intr::parse(lua_State* L, int)
{
    const int t = lua_gettop(L);
    if (!lua_istable(L, t)) return nullptr;
    lua_pushstring(L, "layers");
    lua_rawget(L, t);
    if (!lua_istable(L, -1)) {
        lua_settop(L, t);
        return nullptr;
    }
    auto type = std::make_unique<StdWeaponMoveMechanic_Type>();
    gun_table::textsInOrder(L, lua_gettop(L), type->layers);
    lua_settop(L, t);
    type->hideBox = textField(L, t, "hide_box");
    type->coverBox = textField(L, t, "cover_box");
    type->cursor = textField(L, t, "cursor");
    type->idleAnimation = textField(L, t, "idle_anim");
    return type;
}

std::unique_ptr<StdWeaponFunctionInstance> StdWeaponMoveMechanic_Type::createInstance(StdWeaponInstance* weapon,
                                                                                      OnRSystem* system,
                                                                                      MyGameplayScene* scene)
{
    return createMoveInstance(weapon, system, scene);
}

// The camera node looks down its own -z with y up; the weapon's axes look along y with z up.
Ozra::float3x4 weaponCameraNodeInverse(const ExtendedObj& model)
{
    using Node = Ozra::RenderScene::ObjectLoader::Node;
    // The first camera node of the model decides; later ones are not looked at.
    for (const Node* node : model.nodes) {
        if (!node || node->kind() != Node::kCamera) continue;
        float3x4 m;
        node->worldTransformAt(m, 0.0f);
        float3x4 k = m;
        // Columns are the axes: forward becomes the node's -z, up its y, and right stays. For an
        // unturned node the weapon's y is then (0, 0, -1) and its z is (0, 1, 0).
        for (int row = 0; row < 3; ++row) {
            k(row, 1) = -m(row, 2);
            k(row, 2) = m(row, 1);
        }
        float3x4::inverse(k);
        // A camera scaled to nothing has no usable inverse; identity keeps infinities and NaN out
        // of the poses built on it.
        for (float v : k.m)
            if (!std::isfinite(v)) return float3x4::identity();
        return k;
    }
    return float3x4::identity();
}

// Runs for each instance created with a model and writes the poses into the shared type. The
// message about missing nodes comes once per type.
void StdWeaponMoveMechanic_Type::readPoses(const ExtendedObj& model, const std::string& weaponFile)
{
    using Node = Ozra::RenderScene::ObjectLoader::Node;
    const Node* hide = hideBox.empty() ? nullptr : model.findNode(hideBox.c_str());
    const Node* cover = coverBox.empty() ? nullptr : model.findNode(coverBox.c_str());
    // The flags tell a missing node from a node whose pose happens to be identity; placeModel()
    // keeps the aiming pose for a missing one.
    hasHidePose = hide != nullptr;
    hasCoverPose = cover != nullptr;
    hidePose = coverPose = float3x4::identity();
    if (hide) hide->worldTransformAt(hidePose, 0.0f);
    if (cover) cover->worldTransformAt(coverPose, 0.0f);
    if (!missingSaid_ && (!hide || !cover)) {
        missingSaid_ = true;
        std::string missing;
        if (!hide) missing += " hide_box \"" + hideBox + "\"";
        if (!cover) missing += std::string(missing.empty() ? "" : " and") + " cover_box \"" + coverBox + "\"";
        std::fprintf(stderr, "%s: the model has no node for%s; the weapon keeps its aiming pose there\n",
                     weaponFile.c_str(), missing.c_str());
        std::fflush(stderr);
    }

    cameraNodeInverse = weaponCameraNodeInverse(model);
}

std::unique_ptr<StdWeaponMoveMechanic_Inst> StdWeaponMoveMechanic_Type::createMoveInstance(StdWeaponInstance* weapon,
                                                                                          OnRSystem* system,
                                                                                          ExtendedObjScene* scene)
{
    StdWeapon_Type* weaponType = weapon ? weapon->type() : nullptr;
    ExtendedObj* model = weaponType ? weaponType->weaponObject() : nullptr;
    if (model) readPoses(*model, weaponType->folder() + weaponType->name() + ".gun");

    ExtendedObjInstance* object = nullptr;
    if (model && scene) {
        // The mask has one character per model layer, '1' for shown. With model layers arm, gun,
        // box and only gun listed it is "010"; for a player other than the first it is all zeros.
        const bool firstPlayer = weapon->playerIndex() == 0;
        std::string mask;
        for (int layer = 0; layer < model->getLayerCount(); ++layer) {
            const std::string name = model->getLayerName(layer);
            const bool shown = firstPlayer && std::find(layers.begin(), layers.end(), name) != layers.end();
            mask += shown ? '1' : '0';
        }
        std::vector<ExternalCleaner*> cleaners;
        if (system) system->copyInstanceSetup(cleaners);
        // Owned by the instance made below, whose destructor deletes it.
        object = new ExtendedObjInstance(scene, model, float3x4::identity(), cleaners, "");
        object->setLayerMask(mask);
    }
    auto instance = std::make_unique<StdWeaponMoveMechanic_Inst>(weapon, this, system, object);
    // The config file is read again for each instance, so the wave values are not shared through
    // the type.
    const WaveSettings waves = readWaveSettings();
    instance->wavesPerMeter = waves.wavesPerMeter;
    instance->waveHeight = waves.waveHeight;
    instance->stepInterval = waves.stepInterval;
    return instance;
}

StdWeaponMoveMechanic_Inst::StdWeaponMoveMechanic_Inst(StdWeaponInstance* weapon, StdWeaponMoveMechanic_Type* type,
                                                       OnRSystem* system, ExtendedObjInstance* object)
    : weapon(weapon), object(object), moveType(type), system(system)
{
    // Kept so that setShown(true) can bring back the layers chosen at creation.
    if (object) savedLayerMask = object->getLayerMask();
}

StdWeaponMoveMechanic_Inst::~StdWeaponMoveMechanic_Inst() { delete object; }

void StdWeaponMoveMechanic_Inst::setTransform(const float3x4& m)
{
    if (object) object->setTransform(m, 2);
}

// Gives the animation's length in frames. When the name is unknown the object keeps its present
// animation and frames is not written.
bool selectWeaponAnimation(ExtendedObjInstance* object, const std::string& name, float& frames)
{
    if (!object) return false;
    const ExtendedObj* model = object->getExtendedType();
    const int index = model->findAnimation(name);
    if (index < 0 || index >= model->getAnimationCount()) return false;
    object->setAnimation(index);
    const AnimationRange range = model->getAnimationRange(index);
    frames = range.end - range.start;
    return true;
}

bool StdWeaponMoveMechanic_Inst::selectAnimation(const std::string& name, float& frames)
{
    return selectWeaponAnimation(object, name, frames);
}

void StdWeaponMoveMechanic_Inst::playAnimation(const std::string& name, float duration)
{
    // One animation starts a step; later requests wait their turn.
    if ((!animationQueue.empty() || animationStartedThisStep) && !processingQueue) {
        animationQueue.push_back({name, duration});
        return;
    }
    float frames = 0.0f;
    if (!selectAnimation(name, frames)) return;
    // Frames per second: 30 frames in 0.5 s give 60, and update() then advances 2.4 frames in a
    // step of 0.04 s.
    animationRate = frames / duration;
    // A duration of 0 gives infinity or NaN; with rate 0 the animation is selected but stands
    // still.
    if (!std::isfinite(animationRate)) animationRate = 0.0f;
    animationStartedThisStep = true;
}

void StdWeaponMoveMechanic_Inst::scaleAnimationSpeed(float factor)
{
    animationRate *= factor;
    if (!std::isfinite(animationRate)) animationRate = 0.0f;
}

// Shows a still frame chosen by the caller and bypasses the queue. The rate goes to 0, otherwise
// update() would move the animation on from that frame.
void StdWeaponMoveMechanic_Inst::showAnimationFrame(const std::string& name, float fraction)
{
    float frames = 0.0f;
    if (!selectAnimation(name, frames)) return;
    object->setAnimationTime(fraction * frames);
    animationRate = 0.0f;
}

// The messages handled here carry their value in the first argument, so one without arguments is
// ignored. SetStepInterval replaces the interval from the config file for this instance.
void StdWeaponMoveMechanic_Inst::onMessage(int32_t code, WeaponMessageArgs args)
{
    if (args.empty()) return;
    const WeaponMessageArg& first = args.front();
    switch (code) {
    case SetBouncing: bouncing = first.asBool(); break;
    case SetStepVolume: stepVolume = first.value.f; break;
    case SetStepSounds: stepSounds = first.asBool(); break;
    case SetStepInterval: stepInterval = first.value.f; break;
    default: break;
    }
}

void StdWeaponMoveMechanic_Inst::showIdlePose()
{
    float frames = 0.0f;
    if (selectAnimation(moveType->idleAnimation, frames)) object->updateAnimation(0.1f);
}

// Starts in the full hide pose. hiding and the rates are left alone, so the following updates move
// on from there in the direction set before.
void StdWeaponMoveMechanic_Inst::reset()
{
    bobPhase = 0.0f;
    bobValue = 0.0f;
    animationRate = 0.0f;
    hideProgress = 1.0f;
    coverProgress = 0.0f;
    bouncing = true;
    animationQueue.clear();
    animationStartedThisStep = false;
    showIdlePose();
}

void StdWeaponMoveMechanic_Inst::placeModel(const float3& aim, const float3x4& view)
{
    // The aim frame. An aim that is no usable direction keeps the last one; a straight vertical
    // aim has no right axis of its own and keeps the last one.
    float3 forward = aim;
    const float length = float3::length(aim);
    if (isFinite(aim) && length > 1e-6f && length < 1e6f) aimForward = aim;
    else forward = aimForward;
    // An aim along y gives the right axis (1, 0, 0) and up (0, 0, 1). The length is compared with
    // that of the aim, so the test for a vertical aim does not depend on its scale.
    const float3 right = Ozra::cross(forward, {0, 0, 1});
    const float rightLength = float3::length(right);
    if (rightLength > 1e-5f * float3::length(forward)) aimRight = right * (1.0f / rightLength);
    const float3 up = Ozra::normalizeSafe(Ozra::cross(aimRight, forward));
    // The sine runs from -1 to 1, so half the height makes the whole swing equal to waveHeight:
    // 0.04 moves the model 0.02 up and down.
    float h = waveHeight * bobValue * 0.5f;
    if (!std::isfinite(h)) h = 0.0f;
    const float3x4 aimFrame = {{aimRight.x, forward.x, up.x, 0,  //
                                aimRight.y, forward.y, up.y, 0,  //
                                aimRight.z, forward.z, up.z, h}};

    // viewPose cancels the camera's place in the model and then applies the view. It is also the
    // base for the cover and hide poses, so they follow the view but not the aim.
    float3x4::multiply(viewPose, view, moveType->cameraNodeInverse);
    float3x4::multiply(pose, viewPose, aimFrame);
    if (!(coverProgress > 0.0f) && !(hideProgress > 0.0f)) return;

    // Rotation by spherical interpolation, translation linearly; the scale is put back after.
    const float w = 1.0f - hideProgress - coverProgress;
    // The three translation weights add up to 1: with hide 0.5 and cover 0.2 the aiming pose keeps
    // 0.3.
    float3 t = pose.translation() * w;
    float sigma = std::sqrt(pose.m[0] * pose.m[0] + pose.m[4] * pose.m[4] + pose.m[8] * pose.m[8]);
    if (!(sigma > 0.0f) || !std::isfinite(sigma)) sigma = 1.0f;
    // The rotation is read from the matrix as a quaternion, which needs axes of unit length;
    // sigma, the length of the first axis, holds the scale meanwhile.
    scaleColumns(pose, 1.0f / sigma);
    Ozra::quat q = rotationOf(pose);
    if (coverProgress > 0.0f) {
        if (moveType->hasCoverPose) float3x4::multiply(coverWorld, viewPose, moveType->coverPose);
        else coverWorld = pose;
        t = t + coverWorld.translation() * coverProgress;
        // Near full hiding the divisor below would approach 0, and the cover rotation would hardly
        // show anyway.
        if (1.0f - hideProgress > 0.01f) {
            Ozra::quat blended;
            // The hide blend follows and shrinks what is mixed here, so the cover share is taken
            // of the rest. With hide 0.5 and cover 0.2 it is 0.4, which the later blend halves to
            // 0.2.
            Ozra::quatSlerp(q, blended, rotationOf(coverWorld), coverProgress / (1.0f - hideProgress));
            q = blended;
        }
    }
    if (hideProgress > 0.0f) {
        // pose still holds the aiming pose here, as it is overwritten only after both blends.
        if (moveType->hasHidePose) float3x4::multiply(hideWorld, viewPose, moveType->hidePose);
        else hideWorld = pose;
        t = t + hideWorld.translation() * hideProgress;
        Ozra::quat blended;
        Ozra::quatSlerp(q, blended, rotationOf(hideWorld), hideProgress);
        q = blended;
    }
    float3x4::fromQuaternion(pose, q);
    // Written after fromQuaternion(), which rebuilds the matrix from the rotation alone.
    pose.m[3] = t.x, pose.m[7] = t.y, pose.m[11] = t.z;
    scaleColumns(pose, sigma);
}

// The order matters: bob and steps first, then the model is placed, then the transitions move on,
// and last a waiting animation starts. A change of progress made here therefore shows in the next
// step.
void StdWeaponMoveMechanic_Inst::update(const float3& aim, const float3x4& view, bool)
{
    if (animationRate > 0.0f && object) object->updateAnimation(animationRate * gameFrameTime);

    if (bouncing) {
        position = view.translation();
        // A previous position of exactly zero stands for none yet, so the first step does not
        // count the way from the origin as walking.
        if (previousPosition.x == 0.0f && previousPosition.y == 0.0f && previousPosition.z == 0.0f)
            previousPosition = position;
        // The sum of both horizontal distances, not the straight line: 0.3 along x and 0.4 along y
        // count as 0.7. Height is left out, so falling or riding a lift makes no steps.
        const float moved = std::fabs(position.x - previousPosition.x) + std::fabs(position.y - previousPosition.y);
        if (moved > 0.01f) {
            bobPhase += wavesPerMeter * moved * kPi;
            if (!std::isfinite(bobPhase)) bobPhase = 0.0f;
            if (bobPhase > kTwoPi) bobPhase -= kTwoPi;
            // Updated only after a counted move, so slow movement adds up until it passes 0.01.
            previousPosition = position;
            // With a stepInterval of 0.5 each moving step adds about 0.067, and the eighth one
            // reaches the interval. A step without counted movement starts the timer over.
            stepTimer += kStepSeconds / stepInterval;
        } else {
            stepTimer = 0.0f;
        }
    }
    const float s = std::sin(bobPhase);
    if (stepTimer >= stepInterval) {
        if (stepSounds) {
            ++footsteps;
            if (system) system->playStepSound(position, stepVolume);
        }
        stepTimer = 0.0f;
    }
    bobValue = s;

    placeModel(aim, view);
    if (weapon) weapon->setTransform(pose);
    else setTransform(pose);

    // Progress 0 is the aiming pose and 1 the full hide or cover pose. A step may pass either end;
    // the clamp below brings it back.
    if (hiding) {
        if (hideProgress < 1.0f) hideProgress += hideRate;
    } else if (hideProgress > 0.0f) {
        hideProgress -= hideRate;
    }
    if (covering) {
        if (coverProgress < 1.0f) coverProgress += coverRate;
    } else if (coverProgress > 0.0f) {
        coverProgress -= coverRate;
    }
    hideProgress = clampProgress(hideProgress);
    coverProgress = clampProgress(coverProgress);

    animationStartedThisStep = false;
    if (!animationQueue.empty()) {
        // The last waiting request takes the first one's place.
        processingQueue = true;
        // Copied, because the line after it overwrites the front. Requests A, B, C therefore run
        // as A, C, B.
        const AnimationRequest next = animationQueue.front();
        animationQueue.front() = animationQueue.back();
        animationQueue.pop_back();
        // processingQueue lets this request past the queue test in playAnimation(). The started
        // flag it sets holds until the next update, so requests made in between wait.
        playAnimation(next.name, next.duration);
        processingQueue = false;
    }
}

void StdWeaponMoveMechanic_Inst::draw()
{
    if (object) object->applyAnimationPose();
}

// Works through the layer mask and never changes savedLayerMask, so showing again restores the
// layers from creation or from a checkpoint.
void StdWeaponMoveMechanic_Inst::setShown(bool shown)
{
    if (!object) return;
    const bool granat = weapon && weapon->type() && weapon->type()->name() == kGranat;
    if (shown) {
        object->setLayerMask(granat && weapon->playerIndex() == 1 ? std::string("1000") : savedLayerMask);
    } else if (granat) {
        // This weapon keeps its first layer visible when put away, for either player.
        object->setLayerMask("1000");
    } else if (!weapon || weapon->shown()) {
        // One '0' per layer hides the model. The animation goes back to its start, so the weapon
        // does not reappear in the middle of a movement.
        object->setLayerMask(std::string(size_t(object->getExtendedType()->getLayerCount()), '0'));
        object->setAnimationTime(0.0f);
        animationRate = 0.0f;
    }
}

void StdWeaponMoveMechanic_Inst::hide(float time) { startTransition(hideProgress, hideRate, hiding, true, time); }

// The idle pose replaces whatever frame the model showed when it was hidden.
void StdWeaponMoveMechanic_Inst::unhide(float time)
{
    startTransition(hideProgress, hideRate, hiding, false, time);
    showIdlePose();
}

void StdWeaponMoveMechanic_Inst::cover(float time) { startTransition(coverProgress, coverRate, covering, true, time); }

void StdWeaponMoveMechanic_Inst::uncover(float time)
{
    startTransition(coverProgress, coverRate, covering, false, time);
}

// Writes eight texts after the header, and load() reads them by position. The timers, the bob and
// the waiting animations are not saved.
void StdWeaponMoveMechanic_Inst::save(StateStore& store)
{
    saveMechanicHeader(store, this, "StdWeaponMoveMechanic_Inst", moveType, "StdWeaponMoveMechanic_Type");
    const auto key = reinterpret_cast<uintptr_t>(this);
    store.putText(key, savedLayerMask);
    for (float value : {coverProgress, hideProgress, coverRate, hideRate}) store.putText(key, floatText(value));
    for (bool flag : {covering, hiding, bouncing}) store.putText(key, flag ? "true" : "false");
    if (object) object->save(store);
}

void StdWeaponMoveMechanic_Inst::load(StateStore& store, uintptr_t key)
{
    if (!store.hasEntry(key)) return;
    const int c = store.getCursor(key);
    savedLayerMask = store.getText(key, c);
    // A rate that is no positive number completes at once, as a transition without time does.
    auto rate = [](float value) { return value > 0.0f && std::isfinite(value) ? value : 1.0f; };
    // A text that is no number reads as 0 through atof, and the clamp keeps the blend weight
    // within its range.
    coverProgress = clampProgress(float(std::atof(store.getText(key, c + 1).c_str())));
    hideProgress = clampProgress(float(std::atof(store.getText(key, c + 2).c_str())));
    coverRate = rate(float(std::atof(store.getText(key, c + 3).c_str())));
    hideRate = rate(float(std::atof(store.getText(key, c + 4).c_str())));
    covering = parseBool(store.getText(key, c + 5));
    hiding = parseBool(store.getText(key, c + 6));
    bouncing = parseBool(store.getText(key, c + 7));
    if (object) object->restore(store, 0);
    // Comes after the object's restore, so the idle pose wins over the animation it brought back.
    showIdlePose();
    // Moves past the eight texts read above, so that a later reader of this entry does not get
    // them again.
    store.setCursor(key, c + 8);
}

// Only showing does something: it sends the player's HUD the cursor named in the gun file. Without
// a menu sink nothing is sent.
void StdWeaponMoveMechanic_Inst::showHud(bool show)
{
    if (!show) return;
    MenuSink* sink = AvatarMechanic::menuSink();
    if (!sink) return;
    sink->sendToComponent("hud", "ChangeCursor", {weapon ? weapon->playerIndex() : 0, moveType->cursor});
}
