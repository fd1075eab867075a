// The players' weapons as the avatar sees them: a weapon type (one ".gun" file) that makes an
// instance for each player who holds it, and the weapon instance the player's slot drives every
// step. The weapon layer builds both from its mechanic modules; the slot and the avatar only ever
// talk to these faces. A weapon message is also declared here: the slot sends "firing disabled"
// to a player's grenade weapon when shooting is switched off.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/maths/maths.h"

class AvatarPlayerSlot;
class ExtendedObj;
class OnRSystem;
class StateStore;

// One argument of a weapon message: 8 bytes, a kind (1 float, 3 bool, as the menu values number
// them) and the value (the float, or the bool in the first byte).
struct WeaponMessageArg {
    int32_t kind = 0;
    union {
        float f;
        bool b;
        uint8_t bytes[4];
    } value{};

    static WeaponMessageArg fromFloat(float v)
    {
        WeaponMessageArg a;
        a.kind = 1;
        a.value.f = v;
        return a;
    }
    static WeaponMessageArg fromBool(bool v)
    {
        WeaponMessageArg a;
        a.kind = 3;
        a.value.bytes[0] = v ? 1 : 0;
        return a;
    }
    bool asBool() const { return value.bytes[0] != 0; }
};
static_assert(sizeof(WeaponMessageArg) == 8);

using WeaponMessageArgs = std::vector<WeaponMessageArg>;

// The message codes the mechanics of one weapon exchange.
enum WeaponMessageCode : int32_t {
    FiringDone = 1,
    FiringStarted = 2,
    FireRequest = 3,
    RoundFired = 4,
    TriggerPulled = 5,
    FiringEnabled = 6,
    FiringDisabled = 7,
    ClipEmpty = 8,
    ClipLoaded = 9,
    CooledDown = 10,
    Overheated = 11,
    SetBouncing = 12,
    SetStepVolume = 13,
    SetStepSounds = 14,
    SetStepInterval = 15,
    FillAmmo = 16,
};

struct WeaponMessage {
    int32_t code = 0;
    WeaponMessageArgs args;
};

class WeaponInstance;

// A weapon type: its name, model and draw time, the checkpoint links of itself and its parts, and
// the factory of its instances.
class Weapon_Type {
public:
    virtual std::string name() const = 0;
    // Reads the weapon's file (and asks the avatar for its model).
    virtual void load() = 0;
    // Seconds drawing the weapon takes.
    virtual float drawTime() const = 0;
    virtual std::string objectPath() const = 0;
    // The model object; null until load.
    virtual ExtendedObj* weaponObject() const = 0;
    // Makes the type and its parts known to the checkpoint store, in an order restoreLinks repeats.
    virtual void saveLinks(StateStore& store) = 0;
    // Binds the keys saved by saveLinks to this type and its parts, in the same order.
    virtual void restoreLinks(StateStore& store) = 0;
    // A new instance for the player; the caller owns it.
    virtual std::unique_ptr<WeaponInstance> createInstance(int playerIndex, AvatarPlayerSlot* slot,
                                                           OnRSystem* system) = 0;
    virtual ~Weapon_Type() = default;
};

// One weapon held by one player. Hide and cover states: 0 down (or covered), 2 up (uncovered),
// 1 while a move is under way.
class WeaponInstance {
public:
    // aim: the world direction through the player's cursor; view: the aim transform; ready: the
    // player may act with the weapon.
    virtual void update(const Ozra::float3& aim, const Ozra::float3x4& view, bool ready) = 0;
    virtual void draw() = 0;
    virtual void setShown(bool shown) = 0;
    virtual void hide(float time) = 0;
    virtual void unhide(float time) = 0;
    virtual void cover(float time) = 0;
    virtual void uncover(float time) = 0;
    // Both states 0 and every part back to its start.
    virtual void reset() = 0;
    virtual int hideState() = 0;
    virtual int coverState() = 0;
    // Whether the weapon has a mechanic of that key ("STD_THROW_MECHANIC", ...).
    virtual bool hasMechanic(const std::string& key) const = 0;
    virtual void showHud(bool show) = 0;
    virtual void setBouncing(bool on) = 0;
    virtual void setStepSounds(bool on) = 0;
    virtual void setStepVolume(float volume) = 0;
    virtual void setStepInterval(float interval) = 0;
    virtual void fillAmmo() = 0;
    virtual void save(StateStore& store) = 0;
    virtual void load(StateStore& store, OnRSystem* system) = 0;
    virtual Weapon_Type* type() const = 0;
    virtual int playerIndex() const = 0;
    virtual ~WeaponInstance() = default;
    virtual void setCursor(float x, float y) = 0;
    // Every part of the weapon hears the message, in order; nested sends run at once.
    virtual void broadcastMessage(const WeaponMessage& message) = 0;
};

// Whether a weapon's projectile launcher still holds projectiles; the weapon layer answers (a
// weapon without a launcher answers false).
class ProjectileQuery {
public:
    virtual bool hasProjectilesLeft(WeaponInstance& weapon) = 0;

protected:
    ~ProjectileQuery() = default;
};

// The rage mechanic as the avatar switches it off when the players die.
class RageSwitch {
public:
    virtual void setEnabled(bool enabled) = 0;

protected:
    ~RageSwitch() = default;
};
