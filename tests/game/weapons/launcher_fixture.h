// The set-up the launcher families' tests share: player 0's weapon "gun" whose model has the node
// "muzzle" at (0.5, 1, 0), over a runtime that keeps the challenge record and makes objects
// through the test, with a projectile system that records its launches and takes the timed
// objects, the input set by hand and the camera actions recorded.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "game/onr/onr_system.h"
#include "game/player/input_interfaces.h"
#include "game/scene/objects/extended_obj.h"
#include "game/scene/physics/physical_obj_instance.h"
#include "game/weapons/camera_action_starter.h"
#include "game/weapons/challenge_stats.h"
#include "game/weapons/projectiles/projectile_system.h"
#include "game/weapons/std_weapon_type.h"
#include "tests/game/scene/objects/script_fixtures.h"
#include "tests/game/weapons/weapon_mechanic_fixture.h"
#include "tests/support/file_fixtures.h"

namespace launcher_test {

using weapon_test::FakeInput;
using weapon_test::RecordingActions;

// Keeps the challenge record; objects are made by the test's maker and type loads recorded.
class LauncherRuntime : public OnRSystem {
public:
    void* gameRecord() override { return &record; }
    PhysicalObjInstance* createInstance(const std::string& typeName, int32_t kind, const std::string& group,
                                        const std::string& script, bool, int32_t) override
    {
        made.push_back(typeName + " " + std::to_string(kind) + " '" + group + "' " + script);
        return maker ? maker(typeName) : nullptr;
    }
    void loadType(const std::string& typeName, const std::string& group, bool preload) override
    {
        loaded.push_back(typeName + " '" + group + "' " + std::to_string(preload));
    }

    ChallengeStats record;
    std::function<PhysicalObjInstance*(const std::string&)> maker;
    std::vector<std::string> made, loaded;
};

// Records launches instead of flying them; owns the timed objects it is given.
class RecordingProjectiles : public ProjectileSystem {
public:
    struct Launch {
        std::string type;
        Ozra::float3x4 transform;
        float power;
        int shooter, accuracyId;
        Ozra::float3 direction;
        const Ozra::ScriptParams* params;
    };
    struct Timed {
        PhysicalObjInstance* object;
        float seconds;
    };
    explicit RecordingProjectiles(OnRSystem* system) : ProjectileSystem("data/mechanics/projectiles/", system, nullptr)
    {
    }
    ~RecordingProjectiles() override { clear(); }
    // Forgets the launches and deletes the timed objects.
    void clear()
    {
        for (const Timed& t : timed) delete t.object;
        timed.clear();
        launches.clear();
    }
    void launch(const std::string& typeName, const Ozra::float3x4& transform, float power, int shooter,
                int accuracyId, const Ozra::float3& direction, const Ozra::ScriptParams* weaponParams) override
    {
        launches.push_back({typeName, transform, power, shooter, accuracyId, direction, weaponParams});
    }
    void addTimedObject(PhysicalObjInstance* object, float seconds) override { timed.push_back({object, seconds}); }

    std::vector<Launch> launches;
    std::vector<Timed> timed;
};

// A weapon type whose model is given (the avatar loads it in the game).
class ModelWeaponType : public StdWeapon_Type {
public:
    ModelWeaponType(OnRSystem* system, WeaponInputInterface* input, ExtendedObj* model)
        : StdWeapon_Type(weapon_test::kFolder, "gun", system, nullptr, nullptr, input), model_(model)
    {
    }
    ExtendedObj* weaponObject() const override { return model_; }

private:
    ExtendedObj* model_;
};

class LauncherTest : public weapon_test::MechanicTest {
protected:
    LauncherTest() : MechanicTest(&input) {}
    void SetUp() override
    {
        MechanicTest::SetUp();
        launcherRuntime = static_cast<LauncherRuntime*>(runtime.get());
        projectiles = std::make_unique<RecordingProjectiles>(runtime.get());
        model = std::make_unique<ExtendedObj>(&textures, nullptr);
        ozra_test::MemoryFile file(script_test::scriptModel({"body"}, {{"muzzle", 0, {0.5f, 1, 0}}}));
        model->ObjectLoader::load(&file, false);
    }
    void TearDown() override
    {
        weapon.reset();
        projectiles.reset();
        MechanicTest::TearDown();
    }
    std::unique_ptr<OnRSystem> makeRuntime() override { return std::make_unique<LauncherRuntime>(); }

    // Writes "gun.gun" with the text, registers the families in order and "LOG", loads the
    // type over the model and makes player 0's instance, reset; what loading and making said.
    std::string loadFamilies(const std::string& gunText,
                             std::vector<std::unique_ptr<StdWeaponFunctionInterpreter>> families)
    {
        write(std::string(weapon_test::kFolder) + "gun.gun", gunText);
        weapon.reset();
        type.reset();
        clearWeaponInterpreters();
        projectiles->clear();
        type = std::make_unique<ModelWeaponType>(runtime.get(), &input, model.get());
        for (auto& family : families) registerWeaponInterpreter(std::move(family));
        registerWeaponInterpreter(std::make_unique<weapon_test::TestInterpreter>("LOG", &log));
        testing::internal::CaptureStderr();
        type->load();
        weapon.reset(static_cast<StdWeaponInstance*>(type->createInstance(0, avatar->slot(0), runtime.get()).release()));
        const std::string said = testing::internal::GetCapturedStderr();
        weapon->reset();
        log.clear();
        sink.calls.clear();
        input.down.clear();
        input.wasDown.clear();
        return said;
    }

    FakeInput input;
    RecordingActions actions;
    LauncherRuntime* launcherRuntime = nullptr;
    std::unique_ptr<RecordingProjectiles> projectiles;
    std::unique_ptr<ExtendedObj> model;
};

}  // namespace launcher_test
