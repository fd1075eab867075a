// The bow's release: the update in which the shooting animation ends and an arrow leaves (the
// launch pose from the move mechanic's model and the launch node, the spread's direction and
// ProjectileSystem::launch), 50 arrows a round; against the same pose, direction and launch
// written plainly. The arrows are cleared (the restore of a level start) between rounds, outside the timing.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/shot_level.h"
#include "engine/core/files/mem_file.h"
#include "game/scene/objects/extended_obj.h"
#include "game/scene/objects/extended_obj_instance.h"
#include "game/weapons/projectiles/projectile_system.h"
#include "game/weapons/projectiles/projectile_type.h"
#include "game/weapons/std_weapon_bow_mechanic.h"
#include "game/weapons/std_weapon_move_mechanic.h"
#include "game/weapons/std_weapon_type.h"
#include "platform/os/os.h"
#include "tools/writers/xdn_writer.h"

namespace {

namespace fs = std::filesystem;
using Ozra::float3;
using Ozra::float3x4;

constexpr int kArrows = 50;
// Both benchmarks use these values. A longer hold narrows the spread, and the kLoad term drops out
// when gameFrameTime is 1/30.
constexpr float kHold = 0.3f, kLoad = 0.2f;

// A runtime whose factory makes plain objects of one type for the arrows.
class Runtime : public OnRSystem {
public:
    // Ignores its arguments and builds from scene and type, so both must be set before the first
    // launch. The object is a fresh heap allocation returned as a raw pointer.
    PhysicalObjInstance* createInstance(const std::string&, int32_t, const std::string&, const std::string&, bool,
                                        int32_t) override
    {
        return new OnRObjectInstance(scene, type, {}, "", "", nullptr);
    }
    OnRObject* type = nullptr;
};

// Supplies a model built in memory as the weapon's object. The pointer is borrowed, so the model
// has to outlive this type; BowLevel keeps that by declaring the model first.
class ModelWeaponType : public StdWeapon_Type {
public:
    ModelWeaponType(OnRSystem* system, ExtendedObj* model)
        : StdWeapon_Type("data/mechanics/weapons/", "bow", system, nullptr, nullptr, nullptr), model_(model)
    {
    }
    ExtendedObj* weaponObject() const override { return model_; }

private:
    ExtendedObj* model_;
};

// The bow's model: the layer "bow" and the launch node before the grip.
std::unique_ptr<ExtendedObj> bowModel(DummyResourceManager& textures)
{
    ozra_test::WriterXDN w;
    w.onLayer(std::vector<LoaderProperty>{LoaderProperty("name", "bow")});
    LoaderLight light;
    light.properties =
        std::vector<LoaderProperty>{LoaderProperty("name", "arrow_launch"), LoaderProperty::makeInt("layer", 0)};
    light.position = {0.12f, 0.45f, -0.11f};
    w.onLight(light);
    auto model = std::make_unique<ExtendedObj>(&textures, nullptr);
    std::vector<uint8_t> bytes = w.bytes();
    Ozra::MemFile file(bytes.data(), uint32_t(bytes.size()), Ozra::kFileRead, "bow.xdn");
    // The qualified call runs ObjectLoader's own load even if ExtendedObj overrides it. The layer
    // names and groups are then filled in by hand: one group holding layer index 0.
    model->ObjectLoader::load(&file, false);
    model->layerNames = {"bow"};
    model->layerGroups = {{0}};
    return model;
}

// Player 0's bow in a level with the arrow type "dart": its move mechanic and its bow, one
// unlimited arrow type, a spread of 1 s and 6 degrees.
struct BowLevel {
    fs::path root = fs::temp_directory_path() / ("ozra_bench_bow_" + std::to_string(::getpid()));
    fs::path previous = fs::current_path();
    // Members are destroyed in reverse order, so the scene and textures here outlive the arrow
    // type, model, projectiles and weapon set up with them.
    bench_support::ShotLevel shots{1, 1, [](int, int) { return float3{0, 0, -500}; }};
    std::unique_ptr<OnRObject> arrowType = bench_support::makeTargetType(shots.textures, {{0, 0, -50}});
    Runtime runtime;
    std::unique_ptr<ProjectileSystem> projectiles;
    std::unique_ptr<ExtendedObj> model = bowModel(shots.textures);
    ModelWeaponType weaponType{&runtime, model.get()};
    StdWeaponMoveMechanic_Type moveType;
    StdWeaponBowMechanic_Type bowType;
    StdWeaponInstance weapon{&weaponType, nullptr, 0};
    StdWeaponMoveMechanic_Inst* move = nullptr;
    StdWeaponBowMechanic_Inst* bow = nullptr;

    BowLevel()
    {
        fs::create_directories(root / "data/mechanics/projectiles");
        // The temporary stream closes at the end of this statement, so the file is complete before
        // ProjectileSystem is built.
        std::ofstream(root / "data/mechanics/projectiles/dart.prj")
            << "PROJECTILE_DATA = {object = 'dart', script_name = '', min_speed = 0.001, max_speed = 0.001,"
               " gravity = 0, lifetime = 1e30}";
        // The projectile path is relative, so the system is built and its types are loaded between
        // the two directory changes.
        fs::current_path(root);
        runtime.scene = shots.scene.get();
        runtime.type = arrowType.get();
        projectiles = std::make_unique<ProjectileSystem>("data/mechanics/projectiles/", &runtime, nullptr);
        for (const auto& [name, type] : projectiles->types()) type->load(nullptr);
        fs::current_path(previous);

        moveType.key = StdWeaponMoveMechanic_Intr::kKey;
        bowType.key = StdWeaponBowMechanic_Intr::kKey;
        bowType.projectileSystem = projectiles.get();
        BowArrowType arrow;
        arrow.projectileName = "dart";
        arrow.shootingDuration = 0.2f;
        bowType.arrowTypes = {arrow};
        bowType.launched = {0};
        bowType.launchNodeName = "arrow_launch";
        bowType.spreadDuration = 1.0f;
        bowType.spreadMaxAngle = 6.0f;
        std::vector<std::unique_ptr<StdWeaponFunctionInstance>> mechanics;
        mechanics.push_back(moveType.createMoveInstance(&weapon, &runtime, shots.scene.get()));
        // The weapon takes ownership through setMechanics below. Moving the vector moves only the
        // unique_ptrs, so the raw pointers kept in move and bow stay valid.
        move = static_cast<StdWeaponMoveMechanic_Inst*>(mechanics.back().get());
        mechanics.push_back(bowType.createInstance(&weapon, &runtime, shots.scene.get()));
        bow = static_cast<StdWeaponBowMechanic_Inst*>(mechanics.back().get());
        weapon.setMechanics(std::move(mechanics));
        weapon.reset();
        float3x4 at = float3x4::identity();
        at(2, 3) = 100;
        weapon.setTransform(at);
    }
    ~BowLevel()
    {
        // Clears the arrows while the scene and arrow type they were made from still exist.
        projectiles->restore(nullptr);
        std::error_code error;
        // The error_code overload reports a filesystem failure without throwing; an exception
        // leaving a destructor would end the program.
        fs::remove_all(root, error);
    }
};

void BM_BowRelease(benchmark::State& state)
{
    BowLevel level;
    StdWeaponBowMechanic_Inst& bow = *level.bow;
    const float3x4 view = float3x4::identity();
    for (auto _ : state) {
        // The five fields are written again before each update, so each of the 50 starts from the
        // same draw whatever the last one left behind.
        for (int i = 0; i < kArrows; ++i) {
            // The last step of the shooting animation of a draw held kHold s.
            bow.drawing = true;
            bow.holdTime = kHold;
            bow.loadTime = kLoad;
            bow.releaseTimer = 0.0f;
            bow.afterShotTimer = -1;
            bow.update({0, 1, 0}, view, false);
        }
        // Paused once per 50 arrows, so they do not pile up from round to round and clearing them
        // is not measured.
        state.PauseTiming();
        level.projectiles->restore(nullptr);
        state.ResumeTiming();
    }
    // Without this check, a setup that never launches would report the speed of updates that
    // release nothing.
    if (level.bowType.launched[0] == 0) state.SkipWithError("no arrow left the bow");
    state.SetItemsProcessed(state.iterations() * kArrows);
}
BENCHMARK(BM_BowRelease);

void BM_BowReleasePlain(benchmark::State& state)
{
    BowLevel level;
    const auto* node = level.model->findNode("arrow_launch");
    ExtendedObjInstance* object = level.move->model();
    ProjectileSystem& projectiles = *level.projectiles;
    OnRSystem& runtime = level.runtime;
    const float3x4& transform = level.weapon.transform();
    const float pi = 3.14159265358979f;
    for (auto _ : state) {
        for (int i = 0; i < kArrows; ++i) {
            float3x4 local = float3x4::identity(), pose;
            node->worldTransformAt(local, object->getAnimationTime());
            float3x4::multiply(pose, transform, local);
            // With gameFrameTime at 1/30 the kLoad term is zero and s is 1 - 0.3 = 0.7. The
            // divisor is the spread duration of 1 s; a hold beyond it clamps s to 0, straight
            // along y.
            const float s = std::max(0.0f, 1.0f - (kHold + ((1.0f / 30.0f) / gameFrameTime - 1.0f) * kLoad) / 1.0f);
            // Elevation above the xz plane: s = 0.7 gives (1 - 0.0233) * 90 = 87.9 degrees, 2.1
            // off the y axis. At s = 1 it is 3 off, so the 6 degrees are the cone's full width.
            const float theta = (1.0f - s * 6.0f / 180.0f) * pi / 2.0f;
            // A draw of 0 gives -pi and one of 32767 gives pi, so the heading covers one turn
            // about the y axis.
            const float phi = 2.0f * pi * float(plat::os::crtRand()) / 32767.0f - pi;
            const float3 d{std::cos(phi) * std::cos(theta), std::sin(theta), std::sin(phi) * std::cos(theta)};
            // Only the 3x3 part of the pose is applied, so the direction turns with the bow and
            // ignores its position. Dividing by the length below removes any scale in the pose.
            float3 direction{pose(0, 0) * d.x + pose(0, 1) * d.y + pose(0, 2) * d.z,
                             pose(1, 0) * d.x + pose(1, 1) * d.y + pose(1, 2) * d.z,
                             pose(2, 0) * d.x + pose(2, 1) * d.y + pose(2, 2) * d.z};
            const float length = std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
            direction = {direction.x / length, direction.y / length, direction.z / length};
            projectiles.launch("dart", pose, 1.0f, 0, runtime.newShotId(0), direction, &level.bowType.additionalParameters);
        }
        state.PauseTiming();
        projectiles.restore(nullptr);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kArrows);
}
BENCHMARK(BM_BowReleasePlain);

}  // namespace
