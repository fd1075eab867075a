// The set-up the instant-hit families' tests share (shooting, minigun): player 0's weapon "gun"
// with the family's table over a runtime that records every hit instead of casting it, the
// actions set by hand step by step, the camera actions recorded, and a view whose camera stands
// at (1, 2, 3) turned a quarter about z.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "game/onr/onr_system.h"
#include "game/player/input_interfaces.h"
#include "game/weapons/camera_action_starter.h"
#include "game/weapons/challenge_stats.h"
#include "game/weapons/std_weapon_type.h"
#include "tests/game/weapons/weapon_mechanic_fixture.h"

namespace shot_test {

using weapon_test::FakeInput;
using weapon_test::RecordingActions;

// A level runtime that keeps every shot instead of casting it.
class RecordingRuntime : public OnRSystem {
public:
    struct Shot {
        Ozra::float3 origin, ray;
        float damage;
        int penetration, shooter, accuracyId;
        size_t params;
        float decalSize;
        Ozra::float3 splash;
        bool effects;
    };
    void hit(const Ozra::float3& origin, const Ozra::float3& ray, float, float damage, int penetration,
             const Ozra::float3&, const Ozra::float3& splash, float decalSize, int shooter, int accuracyId,
             const Ozra::ScriptParams& weaponParams, bool effects) override
    {
        shots.push_back({origin, ray, damage, penetration, shooter, accuracyId, weaponParams.size(), decalSize, splash,
                         effects});
    }
    void* gameRecord() override { return &record; }

    std::vector<Shot> shots;
    ChallengeStats record;
};

class ShotTest : public weapon_test::MechanicTest {
protected:
    ShotTest() : MechanicTest(&input) {}
    void SetUp() override
    {
        MechanicTest::SetUp();
        recording = static_cast<RecordingRuntime*>(runtime.get());
        // The view: the camera at (1, 2, 3) turned a quarter about z, so an aim along x goes along y.
        view = Ozra::float3x4::identity();
        view(0, 0) = 0, view(0, 1) = -1, view(1, 0) = 1, view(1, 1) = 0;
        view(0, 3) = 1, view(1, 3) = 2, view(2, 3) = 3;
    }
    std::unique_ptr<OnRSystem> makeRuntime() override { return std::make_unique<RecordingRuntime>(); }

    // Loads the weapon "gun" of the class with the family's table (Lua source of its fields) under
    // key and clears what was recorded; what the loading and the first instance said.
    std::string loadTable(const char* key, const std::string& fields,
                          std::unique_ptr<StdWeaponFunctionInterpreter> family, const char* weaponClass = "LIGHT")
    {
        const std::string said = loadWeapon(std::string("GUN_DATA = { object_path = 'p', type = '") + weaponClass +
                                                "', " + key + " = {" + fields + "}, LOG = {} }",
                                            std::move(family));
        log.clear();
        sink.calls.clear();
        recording->shots.clear();
        input.down.clear();
        input.wasDown.clear();
        return said;
    }
    // One level step with the fire action down or up.
    void step(bool fire, bool ready = true, bool changeMode = false)
    {
        input.next(fire, changeMode);
        weapon->update(aim, view, ready);
    }
    // The shots cast after each of the steps (fire held per entry).
    std::vector<size_t> run(const std::vector<bool>& held)
    {
        std::vector<size_t> out;
        for (bool fire : held) {
            step(fire);
            out.push_back(recording->shots.size());
        }
        return out;
    }

    RecordingRuntime* recording = nullptr;
    FakeInput input;
    RecordingActions actions;
    Ozra::float3 aim{1, 0, 0};
    Ozra::float3x4 view{};
};

inline void expectNear(const Ozra::float3& a, const Ozra::float3& b, float tolerance = 1e-4f)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

}  // namespace shot_test
