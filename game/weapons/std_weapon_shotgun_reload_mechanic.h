// The shell-by-shell reload ("STD_SHOTGUN_RELOAD_MECHANIC"): after the active-reload timing game a
// "before" animation opens the weapon, shells go in one insertion at a time until the clip is full
// or the trigger is pulled, and an "after" animation closes it; a reload broken off by the trigger
// fires once the weapon is closed.
#pragma once

#include <memory>
#include <string>

#include "game/weapons/active_reload.h"
#include "game/weapons/weapon_registry.h"

class AvatarMechanic;
class Skills;
class WeaponInputInterface;

class StdWeaponShotgunReloadMechanic_Intr : public StdWeaponFunctionInterpreter {
public:
    static constexpr const char* kKey = "STD_SHOTGUN_RELOAD_MECHANIC";
    // Neither is owned; either may be null (no reload sounds, no skill or perk bonus).
    StdWeaponShotgunReloadMechanic_Intr(AvatarMechanic* avatar, Skills* skills) : avatar_(avatar), skills_(skills) {}
    std::string mechanicKey() const override { return kKey; }
    // Null, said in one line, for a missing or unusable "capacity"; the other keys as the magazine
    // reload's, and the opening and closing times 0 when not given.
    std::unique_ptr<StdWeaponFunctionType> parse(lua_State* state, int weaponClass) override;

private:
    AvatarMechanic* avatar_;
    Skills* skills_;
};

// The reload times are those of one insertion, and the shares the shells it puts in.
class StdWeaponShotgunReloadMechanic_Type : public ActiveReloadType {
public:
    StdWeaponShotgunReloadMechanic_Type();
    std::unique_ptr<StdWeaponFunctionInstance> createInstance(StdWeaponInstance* weapon, OnRSystem* system,
                                                              MyGameplayScene* scene) override;
    // "shells inserted N, reload break-offs N" over all its instances.
    std::string countersText() const override;

    std::string beforeAnimation;
    float beforeTime = 0;
    std::string afterAnimation;
    float afterTime = 0;

    int shellsInserted = 0;
    int breakOffs = 0;
};

class StdWeaponShotgunReloadMechanic_Inst : public ActiveReloadInstance {
public:
    StdWeaponShotgunReloadMechanic_Inst(StdWeaponInstance* weapon, WeaponInputInterface* input,
                                        StdWeaponShotgunReloadMechanic_Type* type, OnRSystem* system);

    void onMessage(int32_t code, WeaponMessageArgs args) override;
    void reset() override;
    void update(const Ozra::float3& aim, const Ozra::float3x4& view, bool ready) override;
    void unhide(float time) override;
    void save(StateStore& store) override;
    void load(StateStore& store, uintptr_t key) override;
    void showHud(bool show) override;
    StdWeaponFunctionType* type() const override { return type_; }

    float shellTimer = -1;  // the current insertion; -1 when none runs
    std::string shellAnimation;
    float shellTime = 0;
    bool loading = false;  // the before, insertions and after run
    float beforeTimer = -1;
    bool breakOff = false;  // the trigger was pulled during an insertion
    float afterTimer = -1;

private:
    // The insertion an outcome chose.
    void chooseInsertion(const Outcome& chosen);
    // The sequence begins: the weapon opens.
    void openWeapon();
    void startInsertion();
    // One insertion's shells go in, up to the clip's limit.
    void insertShells();
    void sequenceStep();
    void startReload();

    StdWeaponShotgunReloadMechanic_Type* type_;
};
