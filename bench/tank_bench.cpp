// The tank's update: the turret cursor chasing a cursor that jumps every 30 steps, the view rays
// and aim frames of the turret and the second gun, the pose products and both placements, 300
// steps; against the same arithmetic and calls written out in one loop.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "bench/shot_level.h"
#include "engine/core/files/mem_file.h"
#include "game/onr/onr_system.h"
#include "game/scene/my_gameplay_scene.h"
#include "game/scene/objects/extended_obj.h"
#include "game/scene/objects/extended_obj_instance.h"
#include "game/weapons/std_tank_move_and_shoot_mechanic.h"
#include "game/weapons/std_weapon_type.h"
#include "tools/writers/xdn_writer.h"

namespace {

using Ozra::float3;
using Ozra::float3x4;

// One benchmark iteration runs all 300 steps, so a reported time is for ten cursor places, not for
// a single step.
constexpr int kSteps = 300;

// Both arguments are ignored: the level gets the same point whatever pair it asks for.
float3 nowhere(int, int) { return {0, 50, 0}; }

// The cursor the player holds at a step: a new place every 30 steps.
void cursorAt(int step, float& x, float& y)
{
    // Integer division holds the place for 30 steps: steps 0 to 29 give (0, 0.4), steps 30 to 59
    // give about (0.595, -0.267).
    const int jump = step / 30;
    x = 0.6f * std::sin(float(jump) * 1.7f);
    y = 0.4f * std::cos(float(jump) * 2.3f);
}

// A view that turns a little every step.
float3x4 viewAt(int step)
{
    float3x4 m = float3x4::identity();
    const float a = 0.01f * float(step);
    // Elements 0 to 3 are the first row and 4 to 7 the second, so this turns about z and moves
    // along x; by step 299 the turn is 2.99 radians and the move 29.9.
    m.m[0] = m.m[5] = std::cos(a);
    m.m[1] = -std::sin(a);
    m.m[4] = std::sin(a);
    m.m[3] = 0.1f * float(step);
    return m;
}

// The y of 1 keeps the vector away from zero length and from the vertical, while x sways by up to
// 0.2 before normalising.
float3 aimAt(int step) { return Ozra::normalizeSafe({0.2f * std::sin(0.05f * float(step)), 1, 0.1f}); }

// A model of the layers "turret", "0" and "hull" and a few nodes.
std::unique_ptr<ExtendedObj> tankModel(DummyResourceManager& textures)
{
    ozra_test::WriterXDN w;
    for (const char* layer : {"turret", "0", "hull"}) w.onLayer(std::vector<LoaderProperty>{LoaderProperty("name", layer)});
    // Layers are referred to by their index in the list above, so i % 3 puts two nodes on each;
    // "barrel_end" lands on layer 0, "turret".
    for (int i = 0; i < 6; ++i) {
        const std::string name = i == 0 ? "barrel_end" : "part" + std::to_string(i);
        LoaderLight light;
        light.properties = std::vector<LoaderProperty>{LoaderProperty("name", name.c_str()),
                                                       LoaderProperty::makeInt("layer", i % 3)};
        light.position = {0, 0.3f * float(i), 0};
        w.onLight(light);
    }
    auto model = std::make_unique<ExtendedObj>(&textures, nullptr);
    std::vector<uint8_t> bytes = w.bytes();
    // The file reads from the local vector's memory, so bytes has to live until the load is done.
    Ozra::MemFile file(bytes.data(), uint32_t(bytes.size()), Ozra::kFileRead, "tank.xdn");
    model->ObjectLoader::load(&file, false);
    model->layerNames = {"turret", "0", "hull"};
    model->layerGroups = {{0}, {1}, {2}};
    return model;
}

// Hands the weapon code a model built in memory. The pointer is borrowed, so the model must
// outlive this type.
class ModelWeaponType : public StdWeapon_Type {
public:
    ModelWeaponType(OnRSystem* system, ExtendedObj* model)
        : StdWeapon_Type("data/mechanics/weapons/", "tank", system, nullptr, nullptr, nullptr), model_(model)
    {
    }
    ExtendedObj* weaponObject() const override { return model_; }

private:
    ExtendedObj* model_;
};

// Player 0's tank over the level: "speed" 0.5, never ready (no shots).
struct Tank {
    // The order of the members matters: weaponType takes the model's pointer and weapon takes
    // weaponType's address, and destruction runs the other way, so the weapon goes before what it
    // points to.
    std::unique_ptr<ExtendedObj> model;
    ModelWeaponType weaponType;
    StdTankMoveAndShootMechanic_Type type;
    StdWeaponInstance weapon{&weaponType, nullptr, 0};
    StdTankMoveAndShootMechanic_Inst* tank = nullptr;

    Tank(bench_support::ShotLevel& level)
        : model(tankModel(level.textures)), weaponType(level.runtime.get(), model.get())
    {
        type.layers = {"turret"};
        // This is 0.133 per step, so a distance of 2 takes 15 steps.
        type.cursorStep = 2.0f / (0.5f * 30.0f);
        type.shootingMode = "AUTO";
        // Has to match the name tankModel gives its first node.
        type.launchNodeName = "barrel_end";
        std::vector<std::unique_ptr<StdWeaponFunctionInstance>> mechanics;
        mechanics.push_back(type.createTankInstance(&weapon, level.runtime.get(), level.scene.get()));
        // Taken before the vector is moved into the weapon; the move passes on ownership but
        // leaves the object where it is, so the pointer stays good.
        tank = static_cast<StdTankMoveAndShootMechanic_Inst*>(mechanics.back().get());
        weapon.setMechanics(std::move(mechanics));
        weapon.reset();
    }
};

void BM_TankUpdate(benchmark::State& state)
{
    bench_support::ShotLevel level(0, 0, nowhere);
    Tank t(level);
    for (auto _ : state) {
        for (int step = 0; step < kSteps; ++step) {
            float x, y;
            cursorAt(step, x, y);
            t.tank->setCursor(x, y);
            t.weapon.update(aimAt(step), viewAt(step), false);
        }
        benchmark::DoNotOptimize(t.weapon.transform());
    }
}
BENCHMARK(BM_TankUpdate);

// Builds the same tank, so that both placements go to the same kind of objects and the camera
// matrix and step length are the mechanic's own.
void BM_TankUpdatePlain(benchmark::State& state)
{
    bench_support::ShotLevel level(0, 0, nowhere);
    Tank t(level);
    ExtendedObjInstance* turret = t.tank->object;
    ExtendedObjInstance* second = t.tank->secondObject;
    const OnRSystem& runtime = *level.runtime;
    const float3x4 camera = t.type.cameraNodeInverse;
    const float stepLength = t.type.cursorStep;
    // Builds a pose with columns right, forward and up and no translation; f must have unit
    // length, as it is used unscaled. A vertical f has no horizontal right vector, so x is taken:
    // (0, 0, 1) gives up (0, -1, 0).
    const auto frame = [](const float3& f) {
        float3 r{f.y, -f.x, 0};
        const float l = std::sqrt(r.x * r.x + r.y * r.y);
        r = l > 1e-6f ? float3{r.x / l, r.y / l, 0} : float3{1, 0, 0};
        const float3 u = Ozra::normalizeSafe(Ozra::cross(r, f));
        return float3x4{{r.x, f.x, u.x, 0, r.y, f.y, u.y, 0, r.z, f.z, u.z, 0}};
    };
    float3x4 weaponPose = float3x4::identity();
    for (auto _ : state) {
        float cx = 0, cy = 0;
        for (int step = 0; step < kSteps; ++step) {
            float x, y;
            cursorAt(step, x, y);
            float dx = x - cx, dy = y - cy;
            const float l = std::sqrt(dx * dx + dy * dy);
            // Dividing only when the distance exceeds the step avoids a division by zero and lets
            // the cursor land exactly. The first jump, 0.893 long, takes six full steps and a
            // seventh of 0.093; the cursor then rests.
            if (l > stepLength) dx = dx / l * stepLength, dy = dy / l * stepLength;
            cx += dx, cy += dy;
            float3 ray;
            runtime.screenToWorldDirection(cx, cy, ray);
            float3x4 viewCamera, pose;
            // Computed once per step and shared by both guns; the turret follows the chased
            // cursor's ray, the second gun the aim directly.
            float3x4::multiply(viewCamera, viewAt(step), camera);
            float3x4::multiply(weaponPose, viewCamera, frame(ray));
            turret->setTransform(weaponPose, 2);
            float3x4::multiply(pose, viewCamera, frame(aimAt(step)));
            second->setTransform(pose, 2);
        }
        benchmark::DoNotOptimize(weaponPose);
    }
}
BENCHMARK(BM_TankUpdatePlain);

}  // namespace
