// A weapon's mechanic modules: each family (move, shooting, reload, ...) comes as an interpreter
// that reads its table of the ".gun" file (weapon_registry.h), a type that holds one weapon's
// configuration of the family, and an instance per player holding the weapon. The weapon
// instance forwards every call to its mechanics in order; the mechanics talk to each other only
// through weapon messages.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/maths/maths.h"
#include "game/player/avatar/weapon_type.h"

class MyGameplayScene;
class OnRSystem;
class StateStore;
class StdWeaponFunctionInstance;
class StdWeaponInstance;
class WeaponInputInterface;

// One weapon's configuration of one family.
class StdWeaponFunctionType {
public:
    virtual std::unique_ptr<StdWeaponFunctionInstance> createInstance(StdWeaponInstance* weapon, OnRSystem* system,
                                                                      MyGameplayScene* scene) = 0;
    virtual ~StdWeaponFunctionType() = default;
    // What this weapon's mechanics of the family counted over all players, for the exit report
    // ("shells ejected 4"); empty for a family that counts nothing.
    virtual std::string countersText() const { return {}; }

    std::string key;     // the family's key, set by the loader
    int inputMode = 9;   // the action it listens to, set by the loader
};

// One player's mechanic of one family. Every call has a default; families override theirs.
class StdWeaponFunctionInstance {
public:
    virtual void setTransform(const Ozra::float3x4&) {}
    virtual void playAnimation(const std::string&, float) {}
    virtual void scaleAnimationSpeed(float) {}
    virtual void showAnimationFrame(const std::string&, float) {}
    // The receiver owns args (a copy of the message's); it goes whatever the code.
    virtual void onMessage(int32_t, WeaponMessageArgs) {}
    virtual void reset() = 0;
    virtual void update(const Ozra::float3& aim, const Ozra::float3x4& view, bool ready) = 0;
    virtual void draw() {}
    virtual void setShown(bool) {}
    virtual void hide(float) {}
    virtual void unhide(float) {}
    virtual void cover(float) {}
    virtual void uncover(float) {}
    virtual bool isCoverMoving() { return true; }
    virtual bool isHideMoving() { return true; }
    // Links itself (and its type when not linked yet), pushes itself under its class name, puts
    // the type's reference first (8 bytes) and its values after.
    virtual void save(StateStore& store) = 0;
    // Reads its values from key's entry from the entry's cursor (the loader set it past the
    // type's reference).
    virtual void load(StateStore& store, uintptr_t key) = 0;
    virtual void showHud(bool) {}
    virtual void setCursor(float, float) {}
    virtual StdWeaponFunctionType* type() const = 0;
    virtual ~StdWeaponFunctionInstance() = default;
};

// What a projectile launcher's instance answers (the projectile shooting family implements it).
class ProjectileHolder {
public:
    virtual bool hasProjectiles() const = 0;

protected:
    ~ProjectileHolder() = default;
};

// The weapon layer's answer to the avatar: the weapon's "STD_PROJECTILE_SHOOTING_MECHANIC", when
// it has one that holds projectiles. Process-wide, stateless.
ProjectileQuery* stdWeaponProjectileQuery();

// What a family's type hands its first instance: the weapon's input source (null without a weapon),
// after saying the type's loading notes once, each on a line naming the weapon's file.
WeaponInputInterface* firstInstanceInput(StdWeaponInstance* weapon, const std::vector<std::string>& notes,
                                         bool& notesSaid);

// The start of every mechanic's save: links the instance and pushes it under instanceClass; links
// and pushes the type under typeClass when it is not linked yet; puts the type's reference as the
// entry's first item (8 bytes: references are object identities).
void saveMechanicHeader(StateStore& store, const StdWeaponFunctionInstance* instance, const char* instanceClass,
                        const StdWeaponFunctionType* type, const char* typeClass);

// A mechanic's saved text as a boolean: "true", "false", else whether the number it starts with is
// not 0.
bool storedBool(const std::string& text);
// A mechanic's saved text as an integer (the number it starts with, held to an int; 0 for none).
int storedInt(const std::string& text);
