// The eleven mechanic families' interpreters, in registration order. Each is handed the
// objects its family reads while it parses a weapon file; until a family's parsing is built its
// interpreter only carries its name and key.
#pragma once

#include "game/weapons/weapon_registry.h"

// Gives each mechanic family a class that hands its base two strings: the class's own name and the
// key of the family's GUN_DATA table. The classes differ only in those strings and in their
// constructors' argument lists. The objects come as unnamed pointers, so forward declarations are
// enough here and no constructor keeps or reads them. Defining a class registers nothing: an
// instance must go through registerWeaponInterpreter, and the order of those calls sets the order
// of a weapon's mechanics.
class AvatarMechanic;
class MicroMoveManager;
class OnRSystem;
class ProjectileSystem;
class Skills;

class StdWeaponMoveMechanic_Intr : public StdWeaponFunctionInterpreter {
public:
    // The key has no STD_ prefix, so a weapon file's table must be named MOVE_MECHANIC.
    StdWeaponMoveMechanic_Intr() : StdWeaponFunctionInterpreter("StdWeaponMoveMechanic_Intr", "MOVE_MECHANIC") {}
};

class StdWeaponShootMechanic_Intr : public StdWeaponFunctionInterpreter {
public:
    StdWeaponShootMechanic_Intr(MicroMoveManager*, AvatarMechanic*, Skills*)
        : StdWeaponFunctionInterpreter("StdWeaponShootMechanic_Intr", "STD_SHOOTING_MECHANIC")
    {
    }
};

class StdWeaponMinigunShootMechanic_Intr : public StdWeaponFunctionInterpreter {
public:
    StdWeaponMinigunShootMechanic_Intr(MicroMoveManager*, Skills*)
        : StdWeaponFunctionInterpreter("StdWeaponMinigunShootMechanic_Intr", "STD_MINIGUN_SHOOTING_MECHANIC")
    {
    }
};

class StdWeaponProjectileShootMechanic_Intr : public StdWeaponFunctionInterpreter {
public:
    StdWeaponProjectileShootMechanic_Intr(ProjectileSystem*, MicroMoveManager*, AvatarMechanic*)
        : StdWeaponFunctionInterpreter("StdWeaponProjectileShootMechanic_Intr", "STD_PROJECTILE_SHOOTING_MECHANIC")
    {
    }
};

class StdWeaponReloadMechanic_Intr : public StdWeaponFunctionInterpreter {
public:
    StdWeaponReloadMechanic_Intr(AvatarMechanic*, Skills*)
        : StdWeaponFunctionInterpreter("StdWeaponReloadMechanic_Intr", "STD_RELOAD_MECHANIC")
    {
    }
};

class StdWeaponShotgunReloadMechanic_Intr : public StdWeaponFunctionInterpreter {
public:
    // This key is separate from STD_RELOAD_MECHANIC, so the two reload families have separate
    // tables and input mode entries.
    StdWeaponShotgunReloadMechanic_Intr(AvatarMechanic*, Skills*)
        : StdWeaponFunctionInterpreter("StdWeaponShotgunReloadMechanic_Intr", "STD_SHOTGUN_RELOAD_MECHANIC")
    {
    }
};

class StdWeaponShellMechanic_Intr : public StdWeaponFunctionInterpreter {
public:
    // The key says SHELLS although the class name says Shell; weapon files depend on the key's
    // spelling.
    StdWeaponShellMechanic_Intr()
        : StdWeaponFunctionInterpreter("StdWeaponShellMechanic_Intr", "STD_SHELLS_MECHANIC")
    {
    }
};

class StdWeaponBowMechanic_Intr : public StdWeaponFunctionInterpreter {
public:
    // Skills comes before AvatarMechanic here. Typed pointers in the wrong order do not compile,
    // but bare nullptr arguments fit any position.
    StdWeaponBowMechanic_Intr(ProjectileSystem*, Skills*, AvatarMechanic*)
        : StdWeaponFunctionInterpreter("StdWeaponBowMechanic_Intr", "STD_BOW_MECHANIC")
    {
    }
};

class StdWeaponHeatMechanic_Intr : public StdWeaponFunctionInterpreter {
public:
    StdWeaponHeatMechanic_Intr() : StdWeaponFunctionInterpreter("StdWeaponHeatMechanic_Intr", "STD_HEAT_MECHANIC") {}
};

class StdWeaponThrowMechanic_Intr : public StdWeaponFunctionInterpreter {
public:
    StdWeaponThrowMechanic_Intr(OnRSystem*, AvatarMechanic*, ProjectileSystem*)
        : StdWeaponFunctionInterpreter("StdWeaponThrowMechanic_Intr", "STD_THROW_MECHANIC")
    {
    }
};

class StdTankMoveAndShootMechanic_Intr : public StdWeaponFunctionInterpreter {
public:
    // Like MOVE_MECHANIC, this key goes without the STD_ prefix.
    StdTankMoveAndShootMechanic_Intr(ProjectileSystem*, MicroMoveManager*)
        : StdWeaponFunctionInterpreter("StdTankMoveAndShootMechanic_Intr", "TANK_MOVE_AND_SHOOT_MECHANIC")
    {
    }
};
