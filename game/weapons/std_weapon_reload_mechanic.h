// The clip of a magazine weapon ("STD_RELOAD_MECHANIC"): it counts the rounds the shooting
// mechanics report, blocks and releases firing through weapon messages, and runs the reload with
// its active-reload timing game judged by the HUD.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "game/player/menu_sink.h"
#include "game/weapons/std_weapon_mechanic.h"
#include "game/weapons/weapon_registry.h"

class AvatarMechanic;
class CoverQuery;
class RageAdder;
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

class StdWeaponReloadMechanic_Type : public StdWeaponFunctionType {
public:
    std::unique_ptr<StdWeaponFunctionInstance> createInstance(StdWeaponInstance* weapon, OnRSystem* system,
                                                              MyGameplayScene* scene) override;

    int capacity = 0;
    std::string normalAnimation;
    float normalTime = 1.0f;
    std::string fastAnimation;
    float fastTime = 1.0f;
    std::string jammedAnimation;
    float jammedTime = 1.0f;
    float activeReloadTime = 1.0f;
    float zoneFirst = 0, zoneSecond = 0, zoneThird = 0;  // percent of the window
    AvatarMechanic* avatar = nullptr;
    Skills* skills = nullptr;
    float jamShare = 0.5f, normalShare = 1.0f, perfectShare = 2.0f;

    // What the loader could not use, said once (with the weapon's file) by the first instance.
    std::vector<std::string> notes;
    bool notesSaid = false;
};

class StdWeaponReloadMechanic_Inst : public StdWeaponFunctionInstance {
public:
    StdWeaponReloadMechanic_Inst(StdWeaponInstance* weapon, WeaponInputInterface* input,
                                 StdWeaponReloadMechanic_Type* type, OnRSystem* system);

    void onMessage(int32_t code, WeaponMessageArgs args) override;
    void reset() override;
    void update(const Ozra::float3& aim, const Ozra::float3x4& view, bool ready) override;
    void hide(float time) override;
    void unhide(float time) override;
    void save(StateStore& store) override;
    void load(StateStore& store, uintptr_t key) override;
    void showHud(bool show) override;
    StdWeaponFunctionType* type() const override { return type_; }

    StdWeaponInstance* weapon;
    WeaponInputInterface* input;
    float activeTimer = -1;
    float reloadTimer = -1;
    OnRSystem* system;
    int clip = 0;
    bool reloadAllowed = true;
    bool reloading = false;
    bool blinking = false;
    bool hidden = false;
    float share = 1.0f;
    bool secondPerfect = false;
    bool inCover = false;
    CoverQuery* coverManager = nullptr;
    // The level's rage meter ("RAGE_MECHANIC"), looked up at reset with the covers; null: no rage.
    RageAdder* rage = nullptr;

private:
    int player() const;
    // A "hud" call with the player index before the values.
    void sendHud(const char* function, std::vector<MenuSinkValue> values) const;
    // A "hud" function asked for one result with the player index; no menu: no answer.
    std::vector<MenuSinkValue> askHud(const char* function) const;
    void broadcast(int32_t code);
    void showAmmo();
    bool coverNow() const;
    bool reloadPressed() const;
    void playSound(int outcome) const;
    // Rage for a reload's outcome, given only with the wrath perk.
    void addRage(float amount) const;
    void beginReload(const std::string& animation, float time, float loaded);
    // Acts on the HUD's outcome of the window; anything but jammed or perfect is a normal reload.
    void finishWindow(int outcome);
    void startReload();

    StdWeaponReloadMechanic_Type* type_;
};
