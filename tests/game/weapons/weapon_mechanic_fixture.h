// The set-up the tests of one mechanic family share: player 0's weapon "gun" over a bare runtime,
// with the avatar, the HUD calls recorded and the recording family "LOG" after the family tested.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "game/onr/onr_system.h"
#include "game/player/avatar/avatar_mechanic.h"
#include "game/player/input_interfaces.h"
#include "game/player/skills.h"
#include "game/scene/level_runtime_links.h"
#include "game/weapons/camera_action_starter.h"
#include "game/weapons/std_weapon_type.h"
#include "tests/game/onr/body_objects_fixtures.h"
#include "tests/game/player/recording_menu_sink.h"
#include "tests/game/weapons/weapon_test_families.h"

namespace weapon_test {

constexpr const char* kFolder = "data/mechanics/weapons/";
constexpr float kStep = 1.0f / 30.0f;

// Every skill and perk at level 0.
class FixedSkills : public SkillsInterface {
public:
    int32_t skillLevel(int) const override { return 0; }
    int32_t perkLevel(int) const override { return 0; }
};

// Player 0's actions as a test sets them, one step at a time; vibrations are recorded.
class FakeInput : public WeaponInputInterface {
public:
    bool weaponActionDown(int player, int action) override { return player == 0 && down[action]; }
    bool weaponActionWasDown(int player, int action) override { return player == 0 && wasDown[action]; }
    void cursorPosition(int, float& x, float& y) override { x = y = 0; }
    void setSnapTargets(const AimSnapTargetList*) override {}
    void forgetSnapTarget(uintptr_t) override {}
    bool debugTogglePressed() override { return false; }
    bool fireHeld(int player) override { return player == 0 && down[0]; }
    void vibrate(int player, float power, float seconds) override
    {
        vibrations.push_back(std::to_string(player) + " " + std::to_string(power) + " " + std::to_string(seconds));
    }
    // The next step: what was down is remembered, the fire action (0) and change mode (4) set.
    void next(bool fire, bool changeMode = false)
    {
        wasDown = down;
        down[0] = fire;
        down[4] = changeMode;
    }
    // The next step: what was down is remembered, one action set.
    void press(int action, bool held)
    {
        wasDown = down;
        down[action] = held;
    }

    std::map<int, bool> down, wasDown;
    std::vector<std::string> vibrations;
};

class RecordingActions : public CameraActionStarter {
public:
    void startCameraAction(const std::string& name, float time, int flag) override
    {
        calls.push_back(name + " " + std::to_string(time) + " " + std::to_string(flag));
    }
    std::vector<std::string> calls;
};

class MechanicTest : public onr_test::BodyObjectsTest {
protected:
    // input: the weapons' input source (the derived fixture's; it may be made after this).
    explicit MechanicTest(WeaponInputInterface* input) : weaponInput_(input) {}

    void SetUp() override
    {
        BodyObjectsTest::SetUp();
        makeBareRuntime(1, nullptr, makeRuntime());
        savedStep_ = gameFrameTime;
        gameFrameTime = kStep;
        AvatarMechanic::setMenuSink(&sink);
        avatar = std::make_unique<AvatarMechanic>(runtime.get(), runtime->camera.get(),
                                                  std::vector<std::unique_ptr<Weapon_Type>>{},
                                                  std::vector<std::vector<std::string>>{{}}, weaponInput_, nullptr);
    }
    void TearDown() override
    {
        weapon.reset();
        type.reset();
        avatar.reset();
        clearWeaponInterpreters();
        AvatarMechanic::setMenuSink(nullptr);
        gameFrameTime = savedStep_;
        BodyObjectsTest::TearDown();
    }
    // The runtime the weapons run over; null: a plain one.
    virtual std::unique_ptr<OnRSystem> makeRuntime() { return nullptr; }

    // Writes "gun.gun" with the text, registers the family's interpreter and "LOG", loads the
    // type and makes player 0's instance, reset; what the loading and the first instance said.
    std::string loadWeapon(const std::string& gunText, std::unique_ptr<StdWeaponFunctionInterpreter> family)
    {
        std::vector<std::unique_ptr<StdWeaponFunctionInterpreter>> families;
        families.push_back(std::move(family));
        return loadWeapon(gunText, std::move(families));
    }
    // The same with several families, registered in the order given.
    std::string loadWeapon(const std::string& gunText,
                           std::vector<std::unique_ptr<StdWeaponFunctionInterpreter>> families)
    {
        write(std::string(kFolder) + "gun.gun", gunText);
        weapon.reset();
        type = std::make_unique<StdWeapon_Type>(kFolder, "gun", runtime.get(), nullptr, nullptr, weaponInput_);
        for (auto& family : families) registerWeaponInterpreter(std::move(family));
        registerWeaponInterpreter(std::make_unique<TestInterpreter>("LOG", &log));
        testing::internal::CaptureStderr();
        type->load();
        weapon.reset(static_cast<StdWeaponInstance*>(type->createInstance(0, avatar->slot(0), runtime.get()).release()));
        const std::string said = testing::internal::GetCapturedStderr();
        weapon->reset();
        return said;
    }
    // The loaded type of the family, or null.
    template <class Type>
    Type* mechanicType() const
    {
        for (const auto& t : type->mechanicTypes())
            if (auto* found = dynamic_cast<Type*>(t.get())) return found;
        return nullptr;
    }
    // A saved and restored copy of the weapon, made from the same type.
    std::unique_ptr<StdWeaponInstance> restoredCopy()
    {
        StateStore store;
        type->saveLinks(store);
        weapon->save(store);
        store.rewind();
        auto other = std::unique_ptr<StdWeaponInstance>(
            static_cast<StdWeaponInstance*>(type->createInstance(0, avatar->slot(0), runtime.get()).release()));
        type->restoreLinks(store);
        other->load(store, runtime.get());
        return other;
    }
    // The weapon messages and animations the recording family heard, in order.
    std::vector<std::string> heard() const
    {
        std::vector<std::string> out;
        for (const std::string& line : log)
            if (line.rfind("LOG:message", 0) == 0 || line.rfind("LOG:playAnimation", 0) == 0) out.push_back(line.substr(4));
        return out;
    }
    void message(int32_t code) { weapon->broadcastMessage(WeaponMessage{code, {}}); }
    // The HUD function's calls, arguments only.
    std::vector<std::string> hud(const std::string& function) const
    {
        std::vector<std::string> out;
        for (const std::string& c : sink.calls)
            if (c.rfind("hud " + function + " ", 0) == 0) out.push_back(c.substr(5 + function.size()));
        return out;
    }

    ozra_test_player::RecordingMenuSink sink;
    CallLog log;
    std::unique_ptr<AvatarMechanic> avatar;
    std::unique_ptr<StdWeapon_Type> type;
    std::unique_ptr<StdWeaponInstance> weapon;

private:
    WeaponInputInterface* weaponInput_;
    float savedStep_ = 0;
};

}  // namespace weapon_test
