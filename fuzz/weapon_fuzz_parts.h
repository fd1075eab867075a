// What the fuzz targets of the weapon families share: the players' actions as the input's bytes
// hold them, and a weapon type over a model of the target's own.
#pragma once

#include <cstdint>

#include "game/player/input_interfaces.h"
#include "game/scene/objects/extended_obj.h"
#include "game/weapons/std_weapon_type.h"

namespace fuzz_support {

// Each player's actions held as the last update's byte says (bit n: action n).
class FuzzActions : public WeaponInputInterface {
public:
    bool weaponActionDown(int player, int action) override { return held(now[player & 1], action); }
    bool weaponActionWasDown(int player, int action) override { return held(before[player & 1], action); }
    void cursorPosition(int, float& x, float& y) override { x = y = 0; }
    void setSnapTargets(const AimSnapTargetList*) override {}
    void forgetSnapTarget(uintptr_t) override {}
    bool debugTogglePressed() override { return false; }
    bool fireHeld(int player) override { return held(now[player & 1], 0); }
    void vibrate(int, float, float) override {}
    static bool held(uint8_t bits, int action) { return action >= 0 && action < 8 && ((bits >> action) & 1); }
    void next(int player, uint8_t bits)
    {
        before[player & 1] = now[player & 1];
        now[player & 1] = bits;
    }
    uint8_t now[2] = {}, before[2] = {};
};

// The weapon type over the fuzz model (the avatar gives it in the game).
class ModelWeaponType : public StdWeapon_Type {
public:
    ModelWeaponType(OnRSystem* system, WeaponInputInterface* input, ExtendedObj* model)
        : StdWeapon_Type("data/mechanics/weapons/", "fuzz", system, nullptr, nullptr, input), model_(model)
    {
    }
    ExtendedObj* weaponObject() const override { return model_; }

private:
    ExtendedObj* model_;
};

}  // namespace fuzz_support
