// The move family of a weapon's mechanics ("MOVE_MECHANIC"): the weapon's visible model, placed
// every step in front of the view along the aim, bobbing as the view travels, with footsteps,
// blended toward its cover and hide poses, and playing the animations the other mechanics ask for.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/core/maths/maths.h"
#include "game/weapons/std_weapon_mechanic.h"
#include "game/weapons/weapon_registry.h"

class ExtendedObj;
class ExtendedObjInstance;
class ExtendedObjScene;
class StdWeaponMoveMechanic_Inst;

// The inverse of the model's first camera node turned to the weapon's axes; identity without a
// usable one.
Ozra::float3x4 weaponCameraNodeInverse(const ExtendedObj& model);
// Selects the named animation on the object and gives its length in frames; false (nothing
// selected) without an object or when the model lacks the animation.
bool selectWeaponAnimation(ExtendedObjInstance* object, const std::string& name, float& frames);

class StdWeaponMoveMechanic_Intr : public StdWeaponFunctionInterpreter {
public:
    static constexpr const char* kKey = "MOVE_MECHANIC";
    std::string mechanicKey() const override { return kKey; }
    // The table on top of the stack into a type; none without a "layers" table. Values of the
    // wrong type read as absent (a layer that is no text is skipped).
    std::unique_ptr<StdWeaponFunctionType> parse(lua_State* state, int weaponClass) override;
};

// One weapon's move configuration.
class StdWeaponMoveMechanic_Type : public StdWeaponFunctionType {
public:
    std::unique_ptr<StdWeaponFunctionInstance> createInstance(StdWeaponInstance* weapon, OnRSystem* system,
                                                              MyGameplayScene* scene) override;
    // The same in any scene an extended object lives in; with no scene, or a weapon type without
    // a model, the mechanic has no object and every operation leaves it out.
    std::unique_ptr<StdWeaponMoveMechanic_Inst> createMoveInstance(StdWeaponInstance* weapon, OnRSystem* system,
                                                                   ExtendedObjScene* scene);

    std::vector<std::string> layers;
    std::string coverBox;
    std::string hideBox;
    std::string cursor;
    std::string idleAnimation;
    // The model's poses at frame 0 (set at each creation from the weapon type's model).
    Ozra::float3x4 coverPose = Ozra::float3x4::identity();
    Ozra::float3x4 hidePose = Ozra::float3x4::identity();
    // The inverse of the model's first camera node turned to the weapon's axes; identity without one.
    Ozra::float3x4 cameraNodeInverse = Ozra::float3x4::identity();
    // Whether the model has the named nodes: a blend toward a missing one keeps the aiming pose.
    bool hasCoverPose = false;
    bool hasHidePose = false;

private:
    // Reads the poses off the model; a box naming no node is said once per type.
    void readPoses(const ExtendedObj& model, const std::string& weaponFile);

    bool missingSaid_ = false;
};

// The move mechanic of one weapon instance. Other mechanics find it by kKey and read its model.
class StdWeaponMoveMechanic_Inst : public StdWeaponFunctionInstance {
public:
    struct AnimationRequest {
        std::string name;
        float duration;
    };

    StdWeaponMoveMechanic_Inst(StdWeaponInstance* weapon, StdWeaponMoveMechanic_Type* type, OnRSystem* system,
                               ExtendedObjInstance* object);
    ~StdWeaponMoveMechanic_Inst() override;
    StdWeaponMoveMechanic_Inst(const StdWeaponMoveMechanic_Inst&) = delete;
    StdWeaponMoveMechanic_Inst& operator=(const StdWeaponMoveMechanic_Inst&) = delete;

    // The visible weapon model (owned by this mechanic); null when it could not be made.
    ExtendedObjInstance* model() const { return object; }

    void setTransform(const Ozra::float3x4& m) override;
    void playAnimation(const std::string& name, float duration) override;
    void scaleAnimationSpeed(float factor) override;
    void showAnimationFrame(const std::string& name, float fraction) override;
    void onMessage(int32_t code, WeaponMessageArgs args) override;
    void reset() override;
    void update(const Ozra::float3& aim, const Ozra::float3x4& view, bool ready) override;
    void draw() override;
    void setShown(bool shown) override;
    void hide(float time) override;
    void unhide(float time) override;
    void cover(float time) override;
    void uncover(float time) override;
    bool isCoverMoving() override { return coverProgress > 0.0f && coverProgress < 1.0f; }
    bool isHideMoving() override { return hideProgress > 0.0f && hideProgress < 1.0f; }
    void save(StateStore& store) override;
    void load(StateStore& store, uintptr_t key) override;
    void showHud(bool show) override;
    StdWeaponFunctionType* type() const override { return moveType; }

    // The placement of one step (steps 2 to 8 of update) for a given aim and view, without the
    // bob's bookkeeping: the model's pose with both blends applied.
    void placeModel(const Ozra::float3& aim, const Ozra::float3x4& view);

    StdWeaponInstance* weapon;
    float animationRate = 0.0f;
    ExtendedObjInstance* object;
    StdWeaponMoveMechanic_Type* moveType;
    std::string savedLayerMask;
    float coverProgress = 0.0f;
    float hideProgress = 0.0f;
    float coverRate = 1.0f;
    float hideRate = 1.0f;
    bool covering = false;
    bool hiding = false;
    Ozra::float3 previousPosition = {0, 0, 0};
    Ozra::float3 position = {0, 0, 0};
    float bobValue = 0.0f;
    float bobPhase = 0.0f;
    float wavesPerMeter = 0.0f;
    float waveHeight = 0.0f;
    float stepInterval = 0.0f;
    float stepTimer = 0.0f;
    bool bouncing = true;
    bool stepSounds = true;
    float stepVolume = 1.0f;
    std::vector<AnimationRequest> animationQueue;
    bool processingQueue = false;
    bool animationStartedThisStep = false;
    OnRSystem* system;
    Ozra::float3x4 viewPose = Ozra::float3x4::identity();
    Ozra::float3x4 pose = Ozra::float3x4::identity();
    Ozra::float3x4 coverWorld = Ozra::float3x4::identity();
    Ozra::float3x4 hideWorld = Ozra::float3x4::identity();
    // The aim frame's right axis of the last aim that had one (a straight vertical aim has none).
    Ozra::float3 aimRight = {1, 0, 0};
    // The last usable aim direction: an aim that is no finite, non-zero vector keeps it.
    Ozra::float3 aimForward = {0, 1, 0};
    // Footsteps that fell due with step sounds on (each one asked of the runtime when there is one).
    int footsteps = 0;

private:
    void showIdlePose();
    // Selects the named animation; false (nothing selected) when the model lacks it.
    bool selectAnimation(const std::string& name, float& frames);
};

// The wave settings every new move mechanic reads: WAVE_DATA of the weapons' configuration file,
// each key that is missing or no finite number 0.
struct WaveSettings {
    float wavesPerMeter = 0.0f;
    float waveHeight = 0.0f;
    float stepInterval = 0.0f;
};
WaveSettings readWaveSettings();
