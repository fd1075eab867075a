// The bow of a weapon's mechanics ("STD_BOW_MECHANIC"): holding fire loads an arrow and draws the
// string, holding on steadies the aim, letting go shoots. Each arrow type has its projectile, its
// animations and its supply; change_mode cycles through the types that still have arrows. The
// longer the drawn string is held, the smaller the random spread of the shot. The HUD's arrow
// counter, arrow-type display, cursor spread and blocked-aim marker follow the bow.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/core/maths/maths.h"
#include "engine/core/scripting/script_value.h"
#include "engine/renderscene/object_loader.h"
#include "game/weapons/std_weapon_mechanic.h"
#include "game/weapons/weapon_registry.h"

class AvatarMechanic;
class ExtendedObj;
class ProjectileSystem;
class Skills;
class StdWeaponBowMechanic_Type;
class WeaponInputInterface;

class StdWeaponBowMechanic_Intr : public StdWeaponFunctionInterpreter {
public:
    static constexpr const char* kKey = "STD_BOW_MECHANIC";
    // None is owned; any may be null (no launches, unlimited supplies and unscaled animations,
    // no blocked aim and no bow flag).
    StdWeaponBowMechanic_Intr(ProjectileSystem* projectiles, Skills* skills, AvatarMechanic* avatar)
        : projectiles_(projectiles), skills_(skills), avatar_(avatar)
    {
    }
    std::string mechanicKey() const override { return kKey; }
    // Always a type. An arrow type without "arrow_limit", or with a "type" other than "exp" and
    // "del", is unlimited; a spread the file lacks (the table or either value) is 0, said with
    // the weapon's first instance.
    std::unique_ptr<StdWeaponFunctionType> parse(lua_State* state, int weaponClass) override;

private:
    ProjectileSystem* projectiles_;
    Skills* skills_;
    AvatarMechanic* avatar_;
};

struct BowArrowType {
    std::string projectileName;
    std::string shootingAnimation;
    float shootingDuration = 0;
    std::string loadLowAnimation;
    float loadLowDuration = 0;
    std::string loadRaisedAnimation;
    float loadRaisedDuration = 0;
    std::string tightenAnimation;
    float tightenDuration = 0;
    int arrowLimit = -1;  // the starting supply; -1 unlimited
};

class StdWeaponBowMechanic_Type : public StdWeaponFunctionType {
public:
    std::unique_ptr<StdWeaponFunctionInstance> createInstance(StdWeaponInstance* weapon, OnRSystem* system,
                                                              MyGameplayScene* scene) override;
    // "arrows <projectile> N, ..." launched over every player's instance, per arrow type.
    std::string countersText() const override;

    ProjectileSystem* projectileSystem = nullptr;
    AvatarMechanic* avatar = nullptr;
    std::vector<BowArrowType> arrowTypes;
    std::string afterShotAnimation;
    float afterShotDuration = 0;
    std::string launchNodeName;
    float spreadDuration = 0;
    float spreadMaxAngle = 0;
    float launchStrength = 1;  // arrows always leave at their type's full speed
    Ozra::ScriptParams additionalParameters;
    float blockNextArrowTime = 0;

    // Arrows launched per arrow type (the exit report).
    std::vector<int> launched;
    // What the loader could not use, said once (with the weapon's file) by the first instance;
    // a model without the launch node is said once too.
    std::vector<std::string> notes;
    bool notesSaid = false;
    bool missingNodeSaid = false;
};

class StdWeaponBowMechanic_Inst : public StdWeaponFunctionInstance {
public:
    StdWeaponBowMechanic_Inst(ExtendedObj* model, OnRSystem* system, StdWeaponInstance* weapon,
                              StdWeaponBowMechanic_Type* type, WeaponInputInterface* input);

    void onMessage(int32_t code, WeaponMessageArgs args) override;
    void reset() override;
    void update(const Ozra::float3& aim, const Ozra::float3x4& view, bool ready) override;
    void unhide(float time) override;
    bool isCoverMoving() override { return true; }
    bool isHideMoving() override { return true; }
    void save(StateStore& store) override;
    void load(StateStore& store, uintptr_t key) override;
    void showHud(bool show) override;
    StdWeaponFunctionType* type() const override { return type_; }

    // Whether an arrow type other than the current one has arrows left.
    bool hasOtherArrowType() const;
    // The launch pose: the weapon's transform times the launch node's pose at the frame given.
    Ozra::float3x4 launchPose(float frame) const;
    // The unit flight direction of a pose: its forward (second) axis turned off it by up to
    // s * spreadMaxAngle / 2 degrees about the axis, at the turn r (0 to 32767) of the 15-bit
    // generator.
    Ozra::float3 spreadDirection(const Ozra::float3x4& pose, float s, int r) const;

    StdWeaponInstance* weapon;
    WeaponInputInterface* input;
    float loadTimer = -1;
    float releaseTimer = -1;
    float afterShotTimer = -1;
    float tightenTimer = -1;
    float holdTime = -1;
    int arrowType = 0;
    bool drawing = false;
    bool released = false;
    bool killCamShot = false;
    bool shotBlocked = false;
    bool refire = false;
    std::vector<int> arrowCounts;
    bool weaponNameRecorded = false;
    bool blockadeShown = false;
    float blockTimer = -1;
    ExtendedObj* model;
    OnRSystem* system;
    float loadTime = 0;

private:
    int player() const;
    bool hasArrows(int index) const { return arrowCounts[size_t(index)] != 0; }
    const BowArrowType& current() const { return type_->arrowTypes[size_t(arrowType)]; }
    void play(const std::string& name, float duration);
    void setBowFlag(bool idle);
    void changeType();
    void startDraw();
    void release();
    // Whether the release may start the kill cam (the launch pose given).
    bool killCamAllowed(const Ozra::float3x4& pose);
    void endRelease();
    void launchArrow();
    // The end frame of the named animation on the move mechanic's model (the type's model
    // without one); 0 when neither has it.
    float animationEndFrame(const std::string& name) const;
    // The move mechanic's model's animation time in frames; 0 without one.
    float modelTime() const;

    StdWeaponBowMechanic_Type* type_;
    const Ozra::RenderScene::ObjectLoader::Node* launchNode_ = nullptr;
};
