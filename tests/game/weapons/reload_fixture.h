// The set-up the tests of the two reload families share: player 0's weapon with the family's
// table and the recording family after it, an input that presses the reload action and pulls the
// trigger step by step, fake covers and rage meter, and skills from a written skills file. The
// recording family writes the weapon messages into the HUD log, so the order of messages and HUD
// calls shows in one list.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/onr/mechanic_stub.h"
#include "game/player/input_interfaces.h"
#include "game/player/skills.h"
#include "game/weapons/active_reload.h"
#include "game/weapons/combat_links.h"
#include "tests/game/weapons/weapon_mechanic_fixture.h"
#include "tests/game/weapons/weapon_test_families.h"

namespace weapon_test {

// Player 0's reload action and trigger (the fire action, 0) as the test sets them, one step at a time.
class ReloadInput : public WeaponInputInterface {
public:
    bool weaponActionDown(int player, int a) override
    {
        return player == 0 && ((a == action && down) || (a == 0 && trigger));
    }
    bool weaponActionWasDown(int player, int a) override
    {
        return player == 0 && ((a == action && wasDown) || (a == 0 && triggerWas));
    }
    void cursorPosition(int, float& x, float& y) override { x = y = 0; }
    void setSnapTargets(const AimSnapTargetList*) override {}
    void forgetSnapTarget(uintptr_t) override {}
    bool debugTogglePressed() override { return false; }
    bool fireHeld(int) override { return false; }
    void vibrate(int, float, float) override {}
    void next(bool press, bool pull = false)
    {
        wasDown = down;
        down = press;
        triggerWas = trigger;
        trigger = pull;
    }

    int action = -1;
    bool down = false, wasDown = false;
    bool trigger = false, triggerWas = false;
};

class FakeCovers : public LevelMechanicStub, public CoverQuery {
public:
    std::string name() const override { return "CoverManager"; }
    bool currentCover(int& direction) override
    {
        direction = inCover ? 1 : -1;
        return inCover;
    }
    bool inCover = false;
};

class FakeRage : public LevelMechanicStub, public RageAdder {
public:
    std::string name() const override { return "RAGE_MECHANIC"; }
    void addRage(float amount) override { added.push_back(amount); }
    std::vector<float> added;
};

class ReloadTest : public MechanicTest {
protected:
    ReloadTest() : MechanicTest(&input) {}

    // Takes the fake covers and rage meter out of the level again.
    void removeFakes()
    {
        std::erase_if(runtime->mechanics, [](const std::unique_ptr<ExternalMechanic>& m) {
            return dynamic_cast<FakeCovers*>(m.get()) || dynamic_cast<FakeRage*>(m.get());
        });
    }
    // The level's covers and rage meter, found by the next load's reset.
    FakeCovers& addCovers()
    {
        runtime->mechanics.push_back(std::make_unique<FakeCovers>());
        return static_cast<FakeCovers&>(*runtime->mechanics.back());
    }
    FakeRage& addRage()
    {
        runtime->mechanics.push_back(std::make_unique<FakeRage>());
        return static_cast<FakeRage&>(*runtime->mechanics.back());
    }
    // Skills from a skills file with the given tables (player levels all 0).
    Skills* skillsWith(const std::string& skillTable, const std::string& perkTable)
    {
        write("data/skills.lua", "SKILLS = {" + skillTable + "}\nPERKS = {" + perkTable + "}\n");
        skills = std::make_unique<Skills>(&profile);
        testing::internal::CaptureStderr();
        skills->load();
        testing::internal::GetCapturedStderr();
        return skills.get();
    }

    // Loads the weapon "gun" with the families' tables (Lua source of GUN_DATA's fields, the
    // recording family's added), makes player 0's instance, resets and shows it; what the loading
    // and the first instance said.
    // family: the reload's interpreter; before: one registered ahead of it (or null).
    std::string loadReload(const std::string& tables, std::unique_ptr<StdWeaponFunctionInterpreter> family,
                           std::unique_ptr<StdWeaponFunctionInterpreter> before = nullptr)
    {
        clearWeaponInterpreters();
        std::vector<std::unique_ptr<StdWeaponFunctionInterpreter>> families;
        if (before) families.push_back(std::move(before));
        families.push_back(std::move(family));
        const std::string said = loadWeapon(
            "GUN_DATA = { object_path = 'p', type = 'LIGHT', " + tables + ", LOG = {} }", std::move(families));
        if (const ActiveReloadType* reload = mechanicType<ActiveReloadType>()) {
            input.action = reload->inputMode;
            weapon->unhide(0);
            recordMessages();
        }
        sink.calls.clear();
        input.down = input.wasDown = input.trigger = input.triggerWas = false;
        return said;
    }
    void recordMessages()
    {
        for (const auto& mechanic : weapon->mechanics())
            if (auto* recorder = dynamic_cast<TestMechanic*>(mechanic.get()))
                recorder->onMessageDo = [this](int32_t code) { sink.calls.push_back("message " + std::to_string(code)); };
    }
    void step(bool press = false, bool ready = true, bool pull = false)
    {
        input.next(press, pull);
        weapon->update({1, 0, 0}, Ozra::float3x4::identity(), ready);
    }
    void steps(int count)
    {
        for (int i = 0; i < count; ++i) step();
    }
    void fire(int rounds)
    {
        for (int i = 0; i < rounds; ++i) weapon->broadcastMessage(WeaponMessage{RoundFired, {}});
    }
    // The codes of the weapon messages, in order.
    std::vector<std::string> messages() const
    {
        std::vector<std::string> out;
        for (const std::string& c : sink.calls)
            if (c.rfind("message ", 0) == 0) out.push_back(c.substr(8));
        return out;
    }
    // The calls in order without the argument lists of messages: "message 7", "ReloadResult ...".
    std::vector<std::string> calls(const std::vector<std::string>& functions) const
    {
        std::vector<std::string> out;
        for (const std::string& c : sink.calls)
            for (const std::string& f : functions)
                if (c.rfind(f, 0) == 0 || c.rfind("hud " + f + " ", 0) == 0 || c.rfind("call hud " + f + " ", 0) == 0)
                    out.push_back(c);
        return out;
    }

    ReloadInput input;
    FixedSkills profile;
    std::unique_ptr<Skills> skills;
};

}  // namespace weapon_test
