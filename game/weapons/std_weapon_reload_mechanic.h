// The clip of a magazine weapon ("STD_RELOAD_MECHANIC"): it counts the rounds the shooting
// mechanics report, blocks and releases firing through weapon messages, and runs the reload with
// its active-reload timing game judged by the HUD.
#pragma once

#include <memory>
#include <string>

#include "game/weapons/active_reload.h"
#include "game/weapons/weapon_registry.h"

class AvatarMechanic;
class Skills;
class WeaponInputInterface;

class StdWeaponReloadMechanic_Intr : public StdWeaponFunctionInterpreter {
public:
    static constexpr const char* kKey = "STD_RELOAD_MECHANIC";
    // Neither is owned; either may be null (no reload sounds, no skill or perk bonus).
    StdWeaponReloadMechanic_Intr(AvatarMechanic* avatar, Skills* skills) : avatar_(avatar), skills_(skills) {}
    std::string mechanicKey() const override { return kKey; }
    // Null, said in one line, for a missing or unusable "capacity" (below 1 after the bonus). Every
    // other key has a default; a missing or unusable time or zone table takes it (the notes go out
    // with the weapon's first instance, naming its file).
    std::unique_ptr<StdWeaponFunctionType> parse(lua_State* state, int weaponClass) override;

    AvatarMechanic* avatar() const { return avatar_; }
    Skills* skills() const { return skills_; }

private:
    AvatarMechanic* avatar_;
    Skills* skills_;
};

class StdWeaponReloadMechanic_Type : public ActiveReloadType {
public:
    std::unique_ptr<StdWeaponFunctionInstance> createInstance(StdWeaponInstance* weapon, OnRSystem* system,
                                                              MyGameplayScene* scene) override;
};

class StdWeaponReloadMechanic_Inst : public ActiveReloadInstance {
public:
    StdWeaponReloadMechanic_Inst(StdWeaponInstance* weapon, WeaponInputInterface* input,
                                 StdWeaponReloadMechanic_Type* type, OnRSystem* system);

    void onMessage(int32_t code, WeaponMessageArgs args) override;
    void reset() override;
    void update(const Ozra::float3& aim, const Ozra::float3x4& view, bool ready) override;
    void unhide(float time) override;
    void save(StateStore& store) override;
    void load(StateStore& store, uintptr_t key) override;
    void showHud(bool show) override;
    StdWeaponFunctionType* type() const override { return type_; }

    float reloadTimer = -1;  // the reload itself; -1 when none runs
    bool reloading = false;

private:
    void beginReload(const std::string& animation, float time, float loaded);
    void startReload();

    StdWeaponReloadMechanic_Type* type_;
};
