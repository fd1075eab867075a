// The avatar's LS commands: each acts on every player, in player order. A parser (…CO) per command
// makes an instance (…COI) from its line; a line with the wrong argument count makes none. Where
// one class serves two commands, its flag is true for the first of the pair.
#pragma once

#include <cstdint>
#include <string>

#include "game/onr/timeline/command_obj.h"

class AvatarMechanic;
class OnRSystem;

// Enters the fifteen commands into the runtime, in their order.
void registerAvatarCommands(OnRSystem& runtime, AvatarMechanic* avatar);

// The parsers' shared part: the mechanic and the flag fixed at registration.
class AvatarCommandParser : public CommandObj {
public:
    explicit AvatarCommandParser(AvatarMechanic* avatar, bool flag = false) : avatar(avatar), flag(flag) {}
    AvatarMechanic* avatar;
    bool flag;
};

// The instances' shared part: the mechanic and the flag of the parser that made them.
class AvatarCommandInstance : public CommandObjInstance {
public:
    AvatarCommandInstance(AvatarMechanic* avatar, bool flag) : avatar(avatar), flag(flag) {}
    AvatarMechanic* avatar;
    bool flag;
};

// CHANGE_WEAPON(name, time): "std" (any case) back to the main weapons, another name a temporary
// weapon. White space inside the name goes; comma-separated arguments may hold blanks ("m 4, 1").
class ChangeWeaponCO : public AvatarCommandParser {
public:
    using AvatarCommandParser::AvatarCommandParser;
    CommandObjInstance* parse(const std::string& text) override;
};

class ChangeWeaponCOI : public AvatarCommandInstance {
public:
    ChangeWeaponCOI(AvatarMechanic* avatar, std::string name, float time)
        : AvatarCommandInstance(avatar, false), name(std::move(name)), time(time)
    {
    }
    void execute() override;
    std::string name;  // without white space, lower case
    float time;
};

// HIDE_AVATAR (true) and UNHIDE_AVATAR (false); arguments are ignored.
class AvatrVisibilityCO : public AvatarCommandParser {
public:
    using AvatarCommandParser::AvatarCommandParser;
    CommandObjInstance* parse(const std::string& text) override;
};

class AvatrVisibilityCOI : public AvatarCommandInstance {
public:
    using AvatarCommandInstance::AvatarCommandInstance;
    void execute() override;
};

// SHOOTING_ON (true) and SHOOTING_OFF (false); arguments are ignored.
class ShootingEnableCO : public AvatarCommandParser {
public:
    using AvatarCommandParser::AvatarCommandParser;
    CommandObjInstance* parse(const std::string& text) override;
};

class ShootingEnableCOI : public AvatarCommandInstance {
public:
    using AvatarCommandInstance::AvatarCommandInstance;
    void execute() override;
};

// WEAPON_DOWN(time) (true) and WEAPON_UP(time) (false).
class WeaponHideCO : public AvatarCommandParser {
public:
    using AvatarCommandParser::AvatarCommandParser;
    CommandObjInstance* parse(const std::string& text) override;
};

class WeaponHideCOI : public AvatarCommandInstance {
public:
    WeaponHideCOI(AvatarMechanic* avatar, bool flag, float time) : AvatarCommandInstance(avatar, flag), time(time) {}
    void execute() override;
    float time;
};

// WEAPON_COVER(time) (true) and WEAPON_UNCOVER(time) (false).
class WeaponCoverCO : public AvatarCommandParser {
public:
    using AvatarCommandParser::AvatarCommandParser;
    CommandObjInstance* parse(const std::string& text) override;
};

class WeaponCoverCOI : public AvatarCommandInstance {
public:
    WeaponCoverCOI(AvatarMechanic* avatar, bool flag, float time) : AvatarCommandInstance(avatar, flag), time(time) {}
    void execute() override;
    float time;
};

// ENABLE_BOUNCING(bool).
class EnableBouncingCO : public AvatarCommandParser {
public:
    using AvatarCommandParser::AvatarCommandParser;
    CommandObjInstance* parse(const std::string& text) override;
};

class EnableBouncingCOI : public AvatarCommandInstance {
public:
    EnableBouncingCOI(AvatarMechanic* avatar, bool value) : AvatarCommandInstance(avatar, false), value(value) {}
    void execute() override;
    bool value;
};

// SET_GRENADES_NUM(count).
class SetGrenadesNumCO : public AvatarCommandParser {
public:
    using AvatarCommandParser::AvatarCommandParser;
    CommandObjInstance* parse(const std::string& text) override;
};

class SetGrenadesNumCOI : public AvatarCommandInstance {
public:
    SetGrenadesNumCOI(AvatarMechanic* avatar, int32_t count) : AvatarCommandInstance(avatar, false), count(count) {}
    void execute() override;
    int32_t count;
};

// THARROW_STEPS(bool): the weapon in hand's footstep sounds.
class TharrowStepsCO : public AvatarCommandParser {
public:
    using AvatarCommandParser::AvatarCommandParser;
    CommandObjInstance* parse(const std::string& text) override;
};

class TharrowStepsCOI : public AvatarCommandInstance {
public:
    TharrowStepsCOI(AvatarMechanic* avatar, bool value) : AvatarCommandInstance(avatar, false), value(value) {}
    void execute() override;
    bool value;
};

// THARROW_STEPS_SPEED(number): the weapon in hand's footstep interval.
class TharrowStepsSpeedCO : public AvatarCommandParser {
public:
    using AvatarCommandParser::AvatarCommandParser;
    CommandObjInstance* parse(const std::string& text) override;
};

class TharrowStepsSpeedCOI : public AvatarCommandInstance {
public:
    TharrowStepsSpeedCOI(AvatarMechanic* avatar, float value) : AvatarCommandInstance(avatar, false), value(value) {}
    void execute() override;
    float value;
};

// THARROW_STEPS_VOLUME(number): the weapon in hand's footstep volume.
class TharrowStepsVolumeCO : public AvatarCommandParser {
public:
    using AvatarCommandParser::AvatarCommandParser;
    CommandObjInstance* parse(const std::string& text) override;
};

class TharrowStepsVolumeCOI : public AvatarCommandInstance {
public:
    TharrowStepsVolumeCOI(AvatarMechanic* avatar, float value) : AvatarCommandInstance(avatar, false), value(value) {}
    void execute() override;
    float value;
};

// SET_FULL_AMMO: the weapon in hand's magazine filled; arguments are ignored.
class WeaponSetFullAmmoCO : public AvatarCommandParser {
public:
    using AvatarCommandParser::AvatarCommandParser;
    CommandObjInstance* parse(const std::string& text) override;
};

class WeaponSetFullAmmoCOI : public AvatarCommandInstance {
public:
    using AvatarCommandInstance::AvatarCommandInstance;
    void execute() override;
};
