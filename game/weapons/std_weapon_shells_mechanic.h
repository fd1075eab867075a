// Spent shells ("STD_SHELLS_MECHANIC"): for every round fired a copy of the weapon's own model
// that shows only its shell layers plays one of the model's shell-flight animations, chosen at
// random, following the weapon's pose, and goes when its flight time is over.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "game/weapons/std_weapon_mechanic.h"
#include "game/weapons/weapon_registry.h"

class ExtendedObj;
class ExtendedObjInstance;
class ExtendedObjScene;
class StdWeaponShellMechanic_Inst;

class StdWeaponShellMechanic_Intr : public StdWeaponFunctionInterpreter {
public:
    static constexpr const char* kKey = "STD_SHELLS_MECHANIC";
    std::string mechanicKey() const override { return kKey; }
    // Null, said in one line, without a "layers", "shells_anim" or "shells_speed" table. A layer
    // that is no text is passed over; a name that is no text is empty and a time that is no
    // number 0 (that position ejects no shell); an unusable "delay" is 0, said with the weapon's
    // first instance.
    std::unique_ptr<StdWeaponFunctionType> parse(lua_State* state, int weaponClass) override;
};

class StdWeaponShellMechanic_Type : public StdWeaponFunctionType {
public:
    std::unique_ptr<StdWeaponFunctionInstance> createInstance(StdWeaponInstance* weapon, OnRSystem* system,
                                                              MyGameplayScene* scene) override;
    // The same in any scene an extended object lives in, with the shells made of model (null: no
    // shells); the layer mask shows the shell layers for player 0 and nothing for the others.
    std::unique_ptr<StdWeaponShellMechanic_Inst> createShellInstance(StdWeaponInstance* weapon, OnRSystem* system,
                                                                     ExtendedObjScene* scene, ExtendedObj* model,
                                                                     int playerIndex);
    // "shells ejected N": the shells every player's instance made fly.
    std::string countersText() const override;

    std::vector<std::string> layers;
    std::vector<std::string> animations;
    std::vector<float> flightTimes;
    float delay = 0;
    // The system of the last instance made; shells take their object setup from it.
    OnRSystem* system = nullptr;

    int shellsEjected = 0;
    std::vector<std::string> notes;
    bool notesSaid = false;
};

// One flying shell.
struct ShellRecord {
    float rate;      // animation frames per step
    float timeLeft;  // seconds
    std::unique_ptr<ExtendedObjInstance> object;
    float delay;     // seconds left before it moves
};

class StdWeaponShellMechanic_Inst : public StdWeaponFunctionInstance {
public:
    StdWeaponShellMechanic_Inst(ExtendedObjScene* scene, StdWeaponInstance* weapon, StdWeaponShellMechanic_Type* type,
                                ExtendedObj* model, std::string layerMask, WeaponInputInterface* input);
    ~StdWeaponShellMechanic_Inst() override;
    StdWeaponShellMechanic_Inst(const StdWeaponShellMechanic_Inst&) = delete;
    StdWeaponShellMechanic_Inst& operator=(const StdWeaponShellMechanic_Inst&) = delete;

    void setTransform(const Ozra::float3x4& pose) override;
    // Code 4 while the weapon is shown: a new shell.
    void onMessage(int32_t code, WeaponMessageArgs args) override;
    void reset() override;
    void update(const Ozra::float3& aim, const Ozra::float3x4& view, bool ready) override;
    void hide(float time) override { reset(); }
    void save(StateStore& store) override;
    void load(StateStore& store, uintptr_t key) override;
    StdWeaponFunctionType* type() const override { return type_; }

    // A shell for a round: none without animations, for a name the model lacks, or for a flight
    // time that is not above 0 (it would be over at once).
    void ejectShell();

    StdWeaponInstance* weapon;
    WeaponInputInterface* input;
    ExtendedObjScene* scene;
    std::vector<ShellRecord> shells;
    std::string layerMask;

private:
    StdWeaponShellMechanic_Type* type_;
    ExtendedObj* model_;
};
