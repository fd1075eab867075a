// The overheating limit of a weapon without a clip ("STD_HEAT_MECHANIC"): every round adds heat,
// heat bleeds away over time, and at full heat the shooting mechanics are told to stop (code 11)
// and, after the cool-down, to go on (code 10). The heat goes to the HUD's heat bar.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "game/player/menu_sink.h"
#include "game/weapons/std_weapon_mechanic.h"
#include "game/weapons/weapon_registry.h"

class StdWeaponHeatMechanic_Intr : public StdWeaponFunctionInterpreter {
public:
    static constexpr const char* kKey = "STD_HEAT_MECHANIC";
    std::string mechanicKey() const override { return kKey; }
    // Always a type. A missing or unusable "heat_increase_per_shot" is 0 (the weapon never
    // overheats); the other keys are 0 when absent, and 0 when unusable (a time below 0 too). What
    // could not be used is said with the weapon's first instance, naming its file.
    std::unique_ptr<StdWeaponFunctionType> parse(lua_State* state, int weaponClass) override;
};

class StdWeaponHeatMechanic_Type : public StdWeaponFunctionType {
public:
    std::unique_ptr<StdWeaponFunctionInstance> createInstance(StdWeaponInstance* weapon, OnRSystem* system,
                                                              MyGameplayScene* scene) override;
    // "overheats N": the overheats of every player's instance.
    std::string countersText() const override;

    float increasePerShot = 0;
    float decreasePerSecond = 0;
    float overheatTime = 0;
    float cooldownTime = 0;

    int overheats = 0;
    std::vector<std::string> notes;
    bool notesSaid = false;
};

class StdWeaponHeatMechanic_Inst : public StdWeaponFunctionInstance {
public:
    StdWeaponHeatMechanic_Inst(StdWeaponInstance* weapon, WeaponInputInterface* input, OnRSystem* system,
                               StdWeaponHeatMechanic_Type* type);

    void onMessage(int32_t code, WeaponMessageArgs args) override;
    // Heat survives a reset of the weapon.
    void reset() override {}
    void update(const Ozra::float3& aim, const Ozra::float3x4& view, bool ready) override;
    void draw() override;
    void save(StateStore& store) override;
    void load(StateStore& store, uintptr_t key) override;
    void showHud(bool show) override;
    StdWeaponFunctionType* type() const override { return type_; }

    // The draws of every heat instance together: each fifth sends its heat to the HUD.
    inline static int heatDrawCounter = 0;

    StdWeaponInstance* weapon;
    WeaponInputInterface* input;
    float heat = 0;
    float cooldownTimer = -1;
    float overheatTimer = -1;
    bool overheated = false;
    OnRSystem* system;

private:
    void sendHud(const char* function, std::vector<MenuSinkValue> values) const;
    void broadcast(int32_t code);

    StdWeaponHeatMechanic_Type* type_;
};
