// A weapon file decoded from the input, holding the bow's and the tank's tables with any of their
// keys set to anything (numbers with NaN, infinities and huge values, texts, booleans, lists,
// arrow-type tables and animation pairs of odd shapes), loaded by a weapon type whose model has
// the turret's and second gun's layers, the launch nodes and the animations; then two players'
// instances driven by steps read from the input: updates with the actions held, cursors anywhere,
// draws, messages, hides, resets, HUD shows, slow motion and checkpoint round trips. Nothing may
// crash, hang or leak; no number sent to the HUD or handed to a launch may be NaN or infinite; the
// game is never paused unless a kill cam runs.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/core/files/mem_file.h"
#include "engine/core/scripting/state_store.h"
#include "fuzz/checking_runtime.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_numbers.h"
#include "fuzz/physics_only_scene.h"
#include "fuzz/seed_corpus.h"
#include "fuzz/weapon_fuzz_parts.h"
#include "game/onr/onr_system.h"
#include "game/player/avatar/avatar_mechanic.h"
#include "game/player/input_interfaces.h"
#include "game/player/menu_sink.h"
#include "game/scene/level_runtime_links.h"
#include "game/scene/my_gameplay_scene.h"
#include "game/scene/objects/extended_obj.h"
#include "game/weapons/projectiles/projectile_system.h"
#include "game/weapons/std_tank_move_and_shoot_mechanic.h"
#include "game/weapons/std_weapon_bow_mechanic.h"
#include "game/weapons/std_weapon_type.h"
#include "game/weapons/weapon_registry.h"
#include "tools/writers/xdn_writer.h"

namespace {

struct Family {
    const char* key;
    std::vector<const char*> fields;
};

const Family kFamilies[] = {
    {"STD_BOW_MECHANIC",
     {"animations", "after_shot_anim", "launch_node_name", "spread", "block_next_arrow_time", "additional_parameters"}},
    {"TANK_MOVE_AND_SHOOT_MECHANIC",
     {"layers", "cursor", "shooting_anim", "shooting_length", "cooldown", "launch_node_name", "launch_initial_power",
      "projectile_name", "shooting_mode", "speed", "micro_move_action", "another_shooting_enabled", "second_cursor",
      "additional_parameters", "idle_anim"}},
};
const char* const kArrowFields[] = {"projectile_name", "shooting_anim", "load_anim_low", "load_anim_raised",
                                    "tighten_anim", "arrow_limit", "type"};

// Texts the values are made of: the model's layer, node and animation names among others.
const char* const kWords[] = {"turret", "0", "bow", "barrel_end", "arrow_launch", "idle", "fire", "MG_SHOT", "shoot",
                              "AUTO", "SINGLE", "exp", "del", "arrow", "", "1e999", "0.5", "no_such"};
const char* const kSubKeys[] = {"duration", "max_angle", "a", "b"};

std::string numberText(double v)
{
    if (std::isnan(v)) return "(0/0)";
    if (std::isinf(v)) return v > 0 ? "(1/0)" : "(-1/0)";
    char text[40];
    std::snprintf(text, sizeof text, "(%.17g)", v);
    return text;
}

std::string number(FuzzInput& in)
{
    const uint8_t pick = in.byte();
    if (pick & 1) return numberText(fuzz_numbers::special(pick >> 1));
    return numberText(fuzz_numbers::anyBits([&] { return in.byte(); }));
}

std::string word(FuzzInput& in) { return std::string("'") + kWords[in.byte() % std::size(kWords)] + "'"; }

std::string scalar(FuzzInput& in)
{
    switch (in.byte() % 4) {
    case 0: return word(in);
    case 1: return in.byte() & 1 ? "true" : "false";
    default: return number(in);
    }
}

// Any value: a number, a text, a boolean, a list of scalars (an animation pair among them), a table
// of sub-keys, or a list of arrow-type tables.
std::string value(FuzzInput& in, int depth = 0)
{
    const uint8_t kind = in.byte();
    std::string out = "{";
    switch (kind % 7) {
    case 0:
    case 1: return number(in);
    case 2: return word(in);
    case 3: return kind & 8 ? "true" : "false";
    case 4: {
        const int count = in.byte() % 4;
        for (int i = 0; i < count; ++i) out += scalar(in) + ",";
        return out + "}";
    }
    case 5: {
        const int count = in.byte() % 4;
        for (int i = 0; i < count; ++i) out += std::string(kSubKeys[in.byte() % std::size(kSubKeys)]) + " = " + scalar(in) + ",";
        return out + "}";
    }
    default: {
        const int types = in.byte() % 4;
        for (int t = 0; t < types; ++t) {
            out += "{";
            const int count = in.byte() % 8;
            for (int i = 0; i < count; ++i)
                out += std::string(kArrowFields[in.byte() % std::size(kArrowFields)]) + " = " +
                       (depth < 1 ? value(in, depth + 1) : scalar(in)) + ",";
            out += "},";
        }
        return out + "}";
    }
    }
}

// GUN_DATA with the tables that the first byte's bits pick, each with the fields the input picks.
std::string gunText(FuzzInput& in)
{
    const uint8_t present = in.byte();
    std::string text = "GUN_DATA = { object_path = 'gun', ";
    for (size_t f = 0; f < std::size(kFamilies); ++f) {
        if (!((present >> f) & 1)) continue;
        const Family& family = kFamilies[f];
        text += std::string(family.key) + " = { ";
        const int count = in.byte() % 12;
        for (int i = 0; i < count; ++i) {
            text += std::string(family.fields[in.byte() % family.fields.size()]) + " = ";
            text += value(in) + ", ";
        }
        text += "}, ";
    }
    return text + "}";
}

void checkFinite(std::initializer_list<float> values)
{
    for (float v : values)
        if (!std::isfinite(v)) std::abort();
}

// A HUD that checks every number it is sent.
class CheckingHud : public MenuSink {
public:
    void sendToComponent(const std::string&, const std::string&, const std::vector<MenuSinkValue>& values) override
    {
        check(values);
    }
    std::vector<MenuSinkValue> callComponentFunction(const std::string&, const std::string&,
                                                     const std::vector<MenuSinkValue>& values, int) override
    {
        check(values);
        return {};
    }
    bool hasScreen(const std::string&) override { return true; }
    void notifyControllerChange(const std::string&, bool) override {}
    static void check(const std::vector<MenuSinkValue>& values)
    {
        for (const MenuSinkValue& v : values)
            if (const float* f = std::get_if<float>(&v)) checkFinite({*f});
    }
};

// Checks every launch instead of flying it.
class CheckingProjectiles : public ProjectileSystem {
public:
    explicit CheckingProjectiles(OnRSystem* system) : ProjectileSystem("data/mechanics/projectiles/", system, nullptr) {}
    void launch(const std::string&, const Ozra::float3x4& transform, float power, int, int,
                const Ozra::float3& direction, const Ozra::ScriptParams*) override
    {
        for (float v : transform.m) checkFinite({v});
        checkFinite({power, direction.x, direction.y, direction.z});
    }
    void addTimedObject(PhysicalObjInstance*, float) override { std::abort(); }  // the runtime makes none
};

using fuzz_support::FuzzActions;
using fuzz_support::ModelWeaponType;

// The model: layers "turret", "0" and "bow", the nodes "barrel_end" and "arrow_launch", and the
// animations "idle", "fire", "MG_SHOT" and "shoot" (the last backwards).
ExtendedObj& fuzzModel()
{
    static DummyResourceManager textures;
    static ExtendedObj model(&textures, nullptr);
    static bool made = false;
    if (made) return model;
    made = true;
    ozra_test::WriterXDN writer;
    for (const char* layer : {"turret", "0", "bow"})
        writer.onLayer(std::vector<LoaderProperty>{LoaderProperty("name", layer)});
    int index = 0;
    for (const char* node : {"barrel_end", "arrow_launch"}) {
        LoaderLight light;
        light.properties = std::vector<LoaderProperty>{LoaderProperty("name", node), LoaderProperty::makeInt("layer", index)};
        light.position = {0, 0.5f * float(++index), 0};
        writer.onLight(light);
    }
    std::vector<uint8_t> bytes = writer.bytes();
    Ozra::MemFile file(bytes.data(), uint32_t(bytes.size()), Ozra::kFileRead, "gun.xdn");
    model.ObjectLoader::load(&file, false);
    model.layerNames = {"turret", "0", "bow"};
    model.layerGroups = {{0}, {1}, {2}};
    const struct {
        const char* name;
        float start, end;
    } clips[] = {{"idle", 0, 9}, {"fire", 10, 20}, {"MG_SHOT", 20, 26}, {"shoot", 40, 30}};
    for (const auto& clip : clips) {
        model.animations.emplace_back();
        model.animations.back().name = clip.name;
        model.animations.back().start = clip.start;
        model.animations.back().end = clip.end;
    }
    return model;
}

// A kill cam runs when it holds a shot, follows an arrow or shows the hero.
bool killCamRunning(const ProjectileSystem& projectiles)
{
    const KillCamState& state = projectiles.killCamState();
    return state.killPlayer != -1 || state.followTimer != -1 || state.heroTimer != -1;
}

// Seeds in the decoder's terms: the family bits, per table the field count and each field's index
// and value; then the steps.
std::vector<std::vector<uint8_t>> seeds()
{
    using Bytes = std::vector<uint8_t>;
    const auto cat = [](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    const auto repeat = [&](Bytes step, int n) {
        Bytes out;
        for (int i = 0; i < n; ++i) out.insert(out.end(), step.begin(), step.end());
        return out;
    };
    // Special numbers: 0 NaN, 1 infinity, 5 one, 7 three, 8 zero, 9 minus one, 11 0.5.
    // Words: 0 "turret", 1 "0", 3 "barrel_end", 4 "arrow_launch", 5 "idle", 6 "fire", 8 "shoot",
    // 9 "AUTO", 11 "exp", 13 "arrow".
    const auto num = [](uint8_t k) { return Bytes{0, uint8_t(k * 2 + 1)}; };
    const auto text = [](uint8_t k) { return Bytes{2, k}; };
    const Bytes yes{24};
    // An animation pair: a word and a special number.
    const auto pair = [](uint8_t word, uint8_t k) { return Bytes{4, 2, 0, word, 2, uint8_t(k * 2 + 1)}; };
    const Bytes plain = cat({{3, 0}, text(13), {1}, pair(8, 11), {4}, pair(8, 11)});
    const Bytes explosive = cat({{3, 0}, text(13), {5}, yes, {6}, text(11)});
    const Bytes spread{5, 2, 0, 2, 11, 1, 2, 15};
    const Bytes bow = cat({{5, 0, 6, 2}, plain, explosive, {1}, pair(8, 11), {2}, text(4), {3}, spread, {4}, num(11)});
    const Bytes tank = cat({{8, 0, 4, 2, 0, 0, 0, 1}, {2}, text(6), {3}, num(11), {4}, num(8), {5}, text(3), {8},
                            text(9), {9}, num(11), {14}, text(5)});
    const Bytes fire{0x00, 0x01}, idle{0x00, 0x00}, change{0x00, 0x10};
    return {
        // The bow with a plain and an explosive type, a spread and a launch node: draws, releases,
        // a type change, slow motion, a checkpoint and the HUD shown.
        cat({{0x01}, bow, repeat(fire, 20), repeat(idle, 5), change, repeat(fire, 20), {0x4c}, repeat(fire, 10),
             repeat(idle, 10), {0x07, 0x28}, repeat(fire, 30)}),
        // The tank: AUTO with a 0.5 s shot and no cooldown, a launch node, a speed of 0.5; cursors
        // (one not a number), fire, draws, a checkpoint, the second player and the HUD.
        cat({{0x02}, tank, {0x0d, 0x60, 0x20}, repeat(fire, 20), {0x02, 0x0d, 0x80, 0x81}, repeat(fire, 5), {0x07},
             {0x10, 0x01, 0x28}}),
        // Both tables with odd values: an infinite spread, a NaN speed, layers as a text.
        cat({{0x03, 2, 3}, num(1), {4}, num(9), {3, 0}, text(0), {9}, num(0), {3}, num(9), repeat(fire, 8), {0x6c},
             repeat(fire, 8), repeat(idle, 4), {0x06}, repeat(fire, 4)}),
    };
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    ozra_fuzz::seedEmptyCorpus(*argc, *argv, seeds(), ".bin");
    ozra_fuzz::makeFoldersAbsolute(*argc, *argv);
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("fuzz_bow_tank_tables_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "data/mechanics/weapons");
    std::filesystem::create_directories(folder / "data/mechanics/projectiles");
    std::filesystem::current_path(folder);
    std::ofstream("data/config.lua") << "";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static fuzz_support::CheckingRuntime runtime;
    static FuzzActions actions;
    static CheckingHud hud;
    static CheckingProjectiles* projectiles = nullptr;
    if (!runtime.scene) {
        runtime.scene = new MyGameplayScene(nullptr, new MySceneProperties, LevelResources{}, nullptr, 1, 1,
                                            &fuzz_support::noPosting);
        AvatarMechanic::setMenuSink(&hud);
        projectiles = new CheckingProjectiles(&runtime);
    }
    gameFrameTime = 1.0f / 30.0f;
    actions = FuzzActions{};

    FuzzInput in{data, size};
    const std::string text = gunText(in);
    std::ofstream("data/mechanics/weapons/fuzz.gun", std::ios::binary) << text;
    ModelWeaponType type(&runtime, &actions, &fuzzModel());
    registerWeaponInterpreter(std::make_unique<StdWeaponBowMechanic_Intr>(projectiles, nullptr, nullptr));
    registerWeaponInterpreter(std::make_unique<StdTankMoveAndShootMechanic_Intr>(projectiles, nullptr));
    type.load();

    std::unique_ptr<StdWeaponInstance> weapons[2];
    for (int p = 0; p < 2; ++p) {
        weapons[p].reset(static_cast<StdWeaponInstance*>(type.createInstance(p, nullptr, &runtime).release()));
        weapons[p]->reset();
        weapons[p]->unhide(0);
    }
    Ozra::float3x4 view = Ozra::float3x4::identity();
    view(1, 3) = 2;

    for (int steps = 0; in.more() && steps < 400; ++steps) {
        const uint8_t op = in.byte();
        const int p = (op >> 4) & 1;
        StdWeaponInstance& w = *weapons[p];
        switch (op & 15) {
        case 0:
        case 1:
            actions.next(p, in.byte());
            w.update({0, 1, 0}, view, !(op & 0x20));
            break;
        case 2: w.draw(); break;
        case 3: {
            WeaponMessageArgs args;
            if (op & 0x20) args.push_back(WeaponMessageArg::fromFloat(float(fuzz_numbers::special(in.byte()))));
            w.broadcastMessage(WeaponMessage{int32_t(in.byte() % 12), std::move(args)});
            break;
        }
        case 4: (op & 0x20) ? w.hide(0.1f) : w.unhide(0.1f); break;
        case 5: (op & 0x20) ? w.cover(0.1f) : w.uncover(0.1f); break;
        case 6: w.reset(); break;
        case 7: {
            // A checkpoint of both weapons, restored into new instances that take their places.
            StateStore store;
            type.saveLinks(store);
            weapons[0]->save(store);
            weapons[1]->save(store);
            store.rewind();
            type.restoreLinks(store);
            for (auto& held : weapons) {
                std::unique_ptr<StdWeaponInstance> again(static_cast<StdWeaponInstance*>(
                    type.createInstance(held->playerIndex(), nullptr, &runtime).release()));
                again->load(store, &runtime);
                if (again->mechanics().size() != held->mechanics().size()) std::abort();
                held = std::move(again);
            }
            break;
        }
        case 8: w.showHud(op & 0x20); break;
        case 9: w.setShown(op & 0x20); break;
        case 12: {
            // Slow motion down to a hundredth, or back to the plain step.
            static const float kFactors[] = {1.0f, 0.5f, 0.25f, 0.01f};
            gameFrameTime = kFactors[(op >> 5) & 3] / 30.0f;
            break;
        }
        case 13: {
            // A cursor anywhere: on the screen, far off it, or not a number.
            const uint8_t x = in.byte(), y = in.byte();
            const auto coordinate = [](uint8_t b) {
                return b & 0x80 ? float(fuzz_numbers::special(b & 0x7f)) : float(int(b) - 64) / 32.0f;
            };
            w.setCursor(coordinate(x), coordinate(y));
            break;
        }
        default: {
            Ozra::float3x4 pose = Ozra::float3x4::identity();
            pose(0, 3) = float(int8_t(in.byte())) * 0.1f;
            w.setTransform(pose);
            break;
        }
        }
        if (runtime.isPaused() && !killCamRunning(*projectiles)) std::abort();
    }
    return 0;
}
