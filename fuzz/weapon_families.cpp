// A weapon file decoded from the input, holding any of the shooting, minigun shooting, reload,
// shotgun reload, shells and heat tables with any of their keys set to anything (numbers with NaN,
// infinities and huge values, texts, booleans, empty and mismatched lists, sub-tables), loaded by
// a weapon type whose model has shell layers and flight animations, then two players' instances
// driven by steps read from the input: updates with the actions held, draws, messages, hides,
// covers, resets, shows, poses, changes of the step length and checkpoint round trips, with a HUD
// that answers "FinishActiveReload" with anything or nothing. Nothing may crash, hang or leak; no
// number sent to the HUD or cast as a shot may be NaN or infinite; a reload never stands without
// a timer running, and one whose times allow ends once the actions are let go.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "engine/core/files/mem_file.h"
#include "engine/core/scripting/state_store.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_numbers.h"
#include "fuzz/physics_only_scene.h"
#include "fuzz/checking_runtime.h"
#include "fuzz/seed_corpus.h"
#include "fuzz/weapon_fuzz_parts.h"
#include "game/onr/onr_system.h"
#include "game/player/avatar/avatar_mechanic.h"
#include "game/player/input_interfaces.h"
#include "game/player/menu_sink.h"
#include "game/scene/level_runtime_links.h"
#include "game/scene/my_gameplay_scene.h"
#include "game/scene/objects/extended_obj.h"
#include "game/weapons/std_weapon_heat_mechanic.h"
#include "game/weapons/std_weapon_minigun_shoot_mechanic.h"
#include "game/weapons/std_weapon_reload_mechanic.h"
#include "game/weapons/std_weapon_shells_mechanic.h"
#include "game/weapons/std_weapon_shotgun_reload_mechanic.h"
#include "game/weapons/std_weapon_shoot_mechanic.h"
#include "game/weapons/std_weapon_type.h"
#include "game/weapons/weapon_registry.h"
#include "tools/writers/xdn_writer.h"

namespace {

struct Family {
    const char* key;
    std::vector<const char*> fields;
};

const Family kFamilies[] = {
    {"STD_SHOOTING_MECHANIC",
     {"shooting_mode", "shooting_speed", "shot_delay", "semiauto_shots", "damage", "range", "shotgun_options",
      "spread_options", "affect_cursor", "count_accuracy"}},
    {"STD_MINIGUN_SHOOTING_MECHANIC",
     {"acceleration_anim", "deceleration_anim", "acceleration_anim_length", "shooting_anim", "shooting_anim_length",
      "shots_per_second", "shots_in_shot", "cursor_acceleration", "shooting_radius", "shot_delay", "penetration",
      "range", "damage", "splash_damage", "additional_parameters"}},
    {"STD_RELOAD_MECHANIC",
     {"capacity", "normal_reload_anim", "normal_reload_speed", "fast_reload_speed", "jammed_reload_speed",
      "active_reload_lasting", "active_reload_zones", "capacity_multiplier"}},
    {"STD_SHOTGUN_RELOAD_MECHANIC",
     {"capacity", "normal_reload_speed", "fast_reload_speed", "jammed_reload_speed", "active_reload_lasting",
      "active_reload_zones", "capacity_multiplier", "before_reload_anim", "before_reload_speed",
      "after_reload_anim", "after_reload_speed"}},
    {"STD_SHELLS_MECHANIC", {"layers", "shells_anim", "shells_speed", "delay"}},
    {"STD_HEAT_MECHANIC", {"heat_increase_per_shot", "heat_decrease_per_second", "overheat_time", "cooldown_time"}},
};

// Texts the values are made of: the model's layer and animation names among others.
const char* const kWords[] = {"shell", "body", "shell_a", "shell_b", "fire", "AUTO", "SEMIAUTO", "SINGLE", "",
                              "no_such", "1e999", "0.5"};
const char* const kSubKeys[] = {"first", "second", "third", "jam", "normal", "perfect",
                                "radius", "impulse", "damage", "rays", "angle", "spread_speed"};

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

// Any value: a number, a text, a boolean, a list (of one kind or mixed), a table of sub-keys.
std::string value(FuzzInput& in)
{
    const uint8_t kind = in.byte();
    std::string out;
    switch (kind % 7) {
    case 0:
    case 1: return number(in);
    case 2: return word(in);
    case 3: return kind & 8 ? "true" : "false";
    case 4:
    case 5: {
        const int count = in.byte() % 6;
        out = "{";
        for (int i = 0; i < count; ++i) out += (kind % 7 == 4 ? (kind & 8 ? word(in) : number(in)) : scalar(in)) + ",";
        return out + "}";
    }
    default: {
        const int count = in.byte() % 4;
        out = "{";
        for (int i = 0; i < count; ++i) {
            out += std::string(kSubKeys[in.byte() % std::size(kSubKeys)]) + " = ";
            out += scalar(in) + ",";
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
        const int count = in.byte() % 8;
        for (int i = 0; i < count; ++i) {
            // The field's byte comes before its value's.
            text += std::string(family.fields[in.byte() % family.fields.size()]) + " = ";
            text += value(in) + ", ";
        }
        text += "}, ";
    }
    return text + "}";
}

// A HUD that checks every number it is sent and answers "FinishActiveReload" as it is set.
class CheckingHud : public MenuSink {
public:
    void sendToComponent(const std::string&, const std::string&, const std::vector<MenuSinkValue>& values) override
    {
        check(values);
    }
    std::vector<MenuSinkValue> callComponentFunction(const std::string&, const std::string& function,
                                                     const std::vector<MenuSinkValue>& values, int) override
    {
        check(values);
        return function == "FinishActiveReload" ? answer : std::vector<MenuSinkValue>{};
    }
    bool hasScreen(const std::string&) override { return true; }
    void notifyControllerChange(const std::string&, bool) override {}

    static void check(const std::vector<MenuSinkValue>& values)
    {
        for (const MenuSinkValue& v : values)
            if (const float* f = std::get_if<float>(&v); f && !std::isfinite(*f)) std::abort();
    }
    // Nothing, or one value of any kind.
    void setAnswer(FuzzInput& in)
    {
        answer.clear();
        const uint8_t kind = in.byte();
        switch (kind % 5) {
        case 0: break;
        case 1: answer.push_back(int(kind >> 3) - 8); break;
        case 2: answer.push_back(float(fuzz_numbers::special(in.byte()))); break;
        case 3: answer.push_back(true); break;
        default: answer.push_back(std::string("2")); break;
        }
    }
    std::vector<MenuSinkValue> answer;
};

using fuzz_support::CheckingRuntime;
using fuzz_support::FuzzActions;
using fuzz_support::ModelWeaponType;

// The model: layers "body" and "shell", flight animations "shell_a" (frames 0 to 30) and
// "shell_b" (backwards, 40 to 10), and "fire".
ExtendedObj& fuzzModel()
{
    static DummyResourceManager textures;
    static ExtendedObj model(&textures, nullptr);
    static bool made = false;
    if (made) return model;
    made = true;
    ozra_test::WriterXDN writer;
    writer.onLayer(std::vector<LoaderProperty>{LoaderProperty("name", "body")});
    writer.onLayer(std::vector<LoaderProperty>{LoaderProperty("name", "shell")});
    LoaderLight light;
    light.properties = std::vector<LoaderProperty>{LoaderProperty("name", "case"), LoaderProperty::makeInt("layer", 1)};
    writer.onLight(light);
    std::vector<uint8_t> bytes = writer.bytes();
    Ozra::MemFile file(bytes.data(), uint32_t(bytes.size()), Ozra::kFileRead, "gun.xdn");
    model.ObjectLoader::load(&file, false);
    model.layerNames = {"body", "shell"};
    model.layerGroups = {{0}, {1}};
    model.animations.resize(3);
    model.animations[0].name = "shell_a";
    model.animations[0].end = 30;
    model.animations[1].name = "shell_b";
    model.animations[1].start = 40;
    model.animations[1].end = 10;
    model.animations[2].name = "fire";
    model.animations[2].end = 10;
    return model;
}

// The families in the game's order.
void registerFamilies()
{
    registerWeaponInterpreter(std::make_unique<StdWeaponShootMechanic_Intr>(nullptr, nullptr, nullptr));
    registerWeaponInterpreter(std::make_unique<StdWeaponMinigunShootMechanic_Intr>(nullptr, nullptr));
    registerWeaponInterpreter(std::make_unique<StdWeaponReloadMechanic_Intr>(nullptr, nullptr));
    registerWeaponInterpreter(std::make_unique<StdWeaponShotgunReloadMechanic_Intr>(nullptr, nullptr));
    registerWeaponInterpreter(std::make_unique<StdWeaponShellMechanic_Intr>());
    registerWeaponInterpreter(std::make_unique<StdWeaponHeatMechanic_Intr>());
}

// A reload that runs has a timer running; its longest course in seconds, from the start.
float checkReloads(const StdWeaponInstance& weapon)
{
    float longest = 0;
    for (const auto& m : weapon.mechanics()) {
        if (const auto* r = dynamic_cast<const StdWeaponReloadMechanic_Inst*>(m.get())) {
            if (r->reloading && r->activeTimer == -1 && r->reloadTimer == -1) std::abort();
            const auto* t = static_cast<const StdWeaponReloadMechanic_Type*>(r->type());
            longest = std::max(longest, t->activeReloadTime + std::max({t->normalTime, t->fastTime, t->jammedTime}));
        }
        if (const auto* r = dynamic_cast<const StdWeaponShotgunReloadMechanic_Inst*>(m.get())) {
            if (r->loading && r->activeTimer == -1 && r->beforeTimer == -1 && r->shellTimer == -1 &&
                r->afterTimer == -1)
                std::abort();
            // At least one shell goes in with each insertion.
            const auto* t = static_cast<const StdWeaponShotgunReloadMechanic_Type*>(r->type());
            longest = std::max(longest, t->beforeTime + t->activeReloadTime + t->afterTime +
                                            float(t->capacity) * std::max({t->normalTime, t->fastTime, t->jammedTime}));
        }
        if (const auto* h = dynamic_cast<const StdWeaponHeatMechanic_Inst*>(m.get()))
            if (!std::isfinite(h->heat)) std::abort();
    }
    return longest;
}

bool reloading(const StdWeaponInstance& weapon)
{
    for (const auto& m : weapon.mechanics())
        if (const auto* r = dynamic_cast<const StdWeaponReloadMechanic_Inst*>(m.get()); r && r->reloading) return true;
        else if (const auto* s = dynamic_cast<const StdWeaponShotgunReloadMechanic_Inst*>(m.get()); s && s->loading)
            return true;
    return false;
}

// Seeds written in the decoder's terms: the setting byte, the family bits, then per table the
// field count and each field's index and value; then the steps.
std::vector<std::vector<uint8_t>> seeds()
{
    using Bytes = std::vector<uint8_t>;
    // A value: special number k; word k; a list of words or of special numbers; sub-keys with
    // special numbers.
    const auto num = [](uint8_t k) { return Bytes{0, uint8_t(k * 2 + 1)}; };
    const auto text = [](uint8_t k) { return Bytes{2, k}; };
    const auto words = [](Bytes k) {
        Bytes out{11, uint8_t(k.size())};
        out.insert(out.end(), k.begin(), k.end());
        return out;
    };
    const auto nums = [](Bytes k) {
        Bytes out{4, uint8_t(k.size())};
        for (uint8_t n : k) out.push_back(uint8_t(n * 2 + 1));
        return out;
    };
    const auto sub = [](uint8_t key, uint8_t k) { return Bytes{6, 1, key, 2, uint8_t(k * 2 + 1)}; };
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
    const Bytes fire{0x00, 0x01}, idle{0x00, 0x00};
    // Special numbers: 0 NaN, 1 infinity, 4 1e300, 5 one, 7 three, 8 zero, 9 minus one, 11 0.5, 13 1e38.
    // Words: 0 "shell", 2 "shell_a", 3 "shell_b", 5 "AUTO", 11 "0.5".
    const Bytes autoShooting = cat({{2, 0}, words({5}), {1}, num(8)});
    return {
        // Automatic fire at 0.5 heat a round: overheats, draws, a checkpoint, the HUD shown.
        cat({{0x03, 0x21}, autoShooting, {1, 0}, num(11), repeat(fire, 12), repeat({0x02}, 5), {0x07},
             repeat(fire, 3), {0x28}}),
        // A three-round clip with no window, shells of two names and one time; a reload, a hide,
        // the second player's shells, another answer from the HUD.
        cat({{0x03, 0x15}, autoShooting, {2, 0}, num(7), {5}, num(8), {3, 0}, words({0}), {1}, words({2, 3}), {2},
             nums({11}), repeat(fire, 6), {0x00, 0x04}, repeat(idle, 40), {0x24, 0x04}, repeat(fire, 3),
             repeat({0x10, 0x01}, 3), {0x0b, 0x02, 12}, repeat(fire, 4)}),
        // Every table with odd values; messages with arguments, a checkpoint, slow motion, shows
        // and a pose.
        cat({{0x02, 0x3f}, {2, 0}, num(0), {6}, sub(9, 4), {2, 6}, num(4), {2}, num(9), {2, 0}, text(11), {7},
             sub(3, 0), {2, 0}, num(5), {8}, num(1), {2, 1}, words({}), {2}, nums({0, 9}), {2, 0}, num(13), {3},
             num(9), repeat({0x00, 0x05}, 4), {0x03, 4, 0x23, 11, 0, 0x07, 0x14, 0x06, 0x6c}, repeat(fire, 3),
             {0x29, 0x09, 0x0d, 0x80}}),
    };
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    ozra_fuzz::seedEmptyCorpus(*argc, *argv, seeds(), ".bin");
    ozra_fuzz::makeFoldersAbsolute(*argc, *argv);
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("fuzz_weapon_families_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "data/mechanics/weapons");
    std::filesystem::current_path(folder);
    std::ofstream("data/config.lua") << "";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CheckingRuntime runtime;
    static FuzzActions actions;
    static CheckingHud hud;
    // The scene lives as long as the process (the runtime keeps pointing at it).
    if (!runtime.scene) {
        runtime.scene = new MyGameplayScene(nullptr, new MySceneProperties, LevelResources{}, nullptr, 1, 1,
                                            &fuzz_support::noPosting);
        AvatarMechanic::setMenuSink(&hud);
    }
    runtime.pendingShots.clear();
    gameFrameTime = 1.0f / 30.0f;
    actions = FuzzActions{};
    StdWeaponHeatMechanic_Inst::heatDrawCounter = 0;

    FuzzInput in{data, size};
    // Setting: bit 0 the game's input modes (fire 0, reload 2), else every family's on 0; bit 1 a
    // HUD that answers the reload's question with 3 (else with nothing) until a step changes it.
    const uint8_t setting = in.byte();
    std::map<std::string, int> modes;
    if (setting & 1)
        modes = {{"STD_SHOOTING_MECHANIC", 0}, {"STD_MINIGUN_SHOOTING_MECHANIC", 0}, {"STD_RELOAD_MECHANIC", 2},
                 {"STD_SHOTGUN_RELOAD_MECHANIC", 2}};
    setMechanicInputModes(modes);
    hud.answer.clear();
    if (setting & 2) hud.answer.push_back(3);

    const std::string text = gunText(in);
    std::ofstream("data/mechanics/weapons/fuzz.gun", std::ios::binary) << text;
    ModelWeaponType type(&runtime, &actions, &fuzzModel());
    registerFamilies();
    type.load();

    std::unique_ptr<StdWeaponInstance> weapons[2];
    for (int p = 0; p < 2; ++p) {
        weapons[p].reset(static_cast<StdWeaponInstance*>(type.createInstance(p, nullptr, &runtime).release()));
        weapons[p]->reset();
        weapons[p]->unhide(0);
        weapons[p]->uncover(0);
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
            w.setTransform(view);
            break;
        case 2: w.draw(); break;
        case 3: {
            const int32_t code = in.byte() % 18;
            WeaponMessageArgs args;
            if (op & 0x20) args.push_back(WeaponMessageArg::fromFloat(float(fuzz_numbers::special(in.byte()))));
            w.broadcastMessage(WeaponMessage{code, std::move(args)});
            break;
        }
        case 4: (op & 0x20) ? w.hide(0.1f) : w.unhide(op & 0x40 ? 0.0f : 0.1f); break;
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
                std::unique_ptr<StdWeaponInstance> again(
                    static_cast<StdWeaponInstance*>(type.createInstance(held->playerIndex(), nullptr, &runtime).release()));
                again->load(store, &runtime);
                if (again->mechanics().size() != held->mechanics().size()) std::abort();
                held = std::move(again);
            }
            break;
        }
        case 8: w.showHud(op & 0x20); break;
        case 9: w.setShown(op & 0x20); break;
        case 10: w.fillAmmo(); break;
        case 11: hud.setAnswer(in); break;
        case 12: {
            // Slow motion down to a hundredth, or back to the plain step.
            static const float kFactors[] = {1.0f, 0.5f, 0.25f, 0.01f};
            gameFrameTime = kFactors[(op >> 5) & 3] / 30.0f;
            break;
        }
        default: {
            Ozra::float3x4 pose = Ozra::float3x4::identity();
            pose(0, 3) = float(int8_t(in.byte())) * 0.1f;
            w.setTransform(pose);
            break;
        }
        }
        for (auto& held : weapons) checkReloads(*held);
    }

    // Let go: every reload whose times allow ends.
    gameFrameTime = 1.0f / 30.0f;
    for (auto& held : weapons) {
        actions.next(held->playerIndex(), 0);
        actions.next(held->playerIndex(), 0);
        const float longest = checkReloads(*held);
        if (!(longest < 60.0f)) continue;
        const int updates = int(longest * 30.0f) + 4;
        for (int i = 0; i < updates; ++i) held->update({0, 1, 0}, view, true);
        if (reloading(*held)) std::abort();
    }
    return 0;
}
