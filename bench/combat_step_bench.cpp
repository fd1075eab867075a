// One step of the combat loop's three mechanics with two players - the covers with a cover being
// taken and let go, the rage meter burning in rage mode and each player's reload mechanic running
// its timing game (a reload pressed every 45 steps, its window timing out into a normal reload) -
// against a plain loop doing the same arithmetic and the same calls to the "hud" screen.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/physics_only_scene.h"
#include "game/mechanics/bridge_menu_sink.h"
#include "game/mechanics/combat/cover_manager.h"
#include "game/mechanics/combat/rage_mechanic.h"
#include "game/mechanics/game_menu.h"
#include "game/menu/screens/menu_manager.h"
#include "game/menu/screens/sub_module_2d.h"
#include "game/onr/onr_system.h"
#include "game/player/avatar/avatar_mechanic.h"
#include "game/player/input_interfaces.h"
#include "game/player/menu_sink.h"
#include "game/player/skills.h"
#include "game/scene/level_runtime_links.h"
#include "game/weapons/std_weapon_reload_mechanic.h"
#include "tools/writers/layer_tree_writer.h"
#include "tools/writers/micromove_content_writer.h"

namespace {

namespace fs = std::filesystem;

// Times 100 steps per round of covers, rage meter and two reload mechanics, then the same schedule
// worked out with plain numbers. Each benchmark builds its own CombatLevel, which writes a small
// game folder, makes it the working directory, loads the menu from it and sets up the mechanics.
// Keys is the one input source: press() sets it from the step number and both loops read it, so
// they see the same presses. The plain loop leaves the level's mechanics alone but uses its menu
// and bridge for the calls. Since the working directory and the menu sink are global, the
// destructor puts them back.
constexpr int kSteps = 100;
constexpr int kHoldSteps = 60;      // left is held this long (taking it takes about 50), then let go as long
constexpr int kReloadEvery = 45;    // steps between a player's reload presses
constexpr float kWindow = 1.0f;     // seconds of the timing game
// With 1/30 s per step the window lasts about 30 steps and the normal reload about 15, so a whole
// reload fills roughly the 45 steps between two presses.
constexpr float kNormalTime = 0.5f;
constexpr int kClip = 30;
constexpr float kRagePerBar = 30.0f;
constexpr float kBurnPerSecond = -0.01f;
constexpr float kSlowMotion = 0.5f;
constexpr float kRefill = 0.1f;  // rage added each round (more than a round burns), so rage mode lasts

// The handlers have empty bodies, so what a call costs is the way to the script and not work done
// in it.
constexpr const char* kHud = R"(
hud = {}
function hud:OnCreate()
  for _, f in ipairs({ "ShowCover", "SetRage", "SetNumberOfBars", "ActivateCombo", "DeactivateCombo", "SetAmmo",
                       "BlinkReload", "StartActiveReload", "StartReloadProgressBar", "ReloadResult" }) do
    _cpp_Connect(self, TMENU, f, function(self, ...) end)
  end
end
)";

// The bar size, the burn rate and the slow motion repeat kRagePerBar, kBurnPerSecond and
// kSlowMotion, which the plain loop uses; change them together or the two loops burn differently.
constexpr const char* kRageConfig = R"(
RAGE_MECHANIC = { rage_per_bar = 30, rage_diff_per_second_std = 0, rage_diff_per_second_rage = -0.01,
                  burning_multipliers = { 1 }, slowmotion_speed_level_1 = 0.5, heal_level_1 = 0,
                  damge_multiplayer_level_1 = 1, damge_taken_multiplayer_level_1 = 1,
                  in_ragemode_rage_multiplayer = 1 }
)";

void writeFile(const fs::path& path, const std::string& text)
{
    // The content files lie several folders deep under a root that does not exist yet.
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(text.data(), std::streamsize(text.size()));
}

struct Keys : CoverInput, RageInputInterface, WeaponInputInterface {
    bool left = false;
    // A press is a key that is down now and was not down in the step before; press() keeps both
    // states for each player.
    bool reload[2] = {false, false}, reloadBefore[2] = {false, false};
    bool coverLeftHeld() override { return left; }
    bool coverRightHeld() override { return false; }
    bool coverDownHeld() override { return false; }
    // Rage mode is not started by a key here; the level's constructor calls startRage itself.
    bool ragePressedBy(int&) override { return false; }
    // The action number is ignored, so whichever weapon action is asked about, the answer is the
    // reload key. The mask keeps the index inside the two-player array.
    bool weaponActionDown(int player, int) override { return reload[player & 1]; }
    bool weaponActionWasDown(int player, int) override { return reloadBefore[player & 1]; }
    void cursorPosition(int, float& x, float& y) override { x = y = 0; }
    void setSnapTargets(const AimSnapTargetList*) override {}
    void forgetSnapTarget(uintptr_t) override {}
    bool debugTogglePressed() override { return false; }
    bool fireHeld(int) override { return false; }
};

struct NoSkills : SkillsInterface {
    int32_t skillLevel(int) const override { return 0; }
    int32_t perkLevel(int) const override { return 0; }
};

// A menu with the "hud", a bare runtime with the micro-move model's object (its nodes are the
// cover's points), the covers with a cover on three of them, the rage in rage mode and a reload
// mechanic for each player.
struct CombatLevel {
    bench_support::PhysicsOnlyScene scene;
    DummyResourceManager textures;
    // The process id keeps the folders of benchmarks running at the same time apart.
    fs::path root = fs::temp_directory_path() / ("ozra_bench_combat_" + std::to_string(::getpid()));
    // Read by the member initializer, before the constructor's body changes the working directory.
    fs::path previous = fs::current_path();
    Keys keys;
    std::unique_ptr<BridgeMenuSink> bridge;
    NoSkills levels;
    std::unique_ptr<Skills> skills;
    std::unique_ptr<OnRSystem> runtime = std::make_unique<OnRSystem>();
    std::unique_ptr<ExtendedObj> type;
    std::unique_ptr<ExtendedObjInstance> object;
    std::unique_ptr<CoverManager> covers;
    std::unique_ptr<RageMechanic> rage;
    // Both reload mechanics are given a pointer to this one type, so it has to outlive them.
    StdWeaponReloadMechanic_Type reloadType;
    std::vector<std::unique_ptr<StdWeaponReloadMechanic_Inst>> reloads;

    CombatLevel()
    {
        using L = ozra_writers::MicroMoveLayout;
        for (const auto& [path, bytes] : ozra_writers::microMoveContentFiles())
            writeFile(root / path, std::string(bytes.begin(), bytes.end()));
        writeFile(root / "data/t_menu/menu.menu", "MENU_INIT_DATA = { activeScreen = \"hud\" }\n");
        writeFile(root / "data/t_menu/hud.lua", kHud);
        const std::vector<uint8_t> tree = Ozra::LayerTreeWriter(1280, 720).bytes();
        writeFile(root / "data/t_menu/hud/layers_AMMO.txt", std::string(tree.begin(), tree.end()));
        writeFile(root / "data/skills.lua", "SKILLS = { WrathLevel = { 1 } }\n");
        writeFile(root / RageMechanic::kConfig, kRageConfig);
        // The menu's load() gets no path and the files were written under data/ in root, so root
        // must be the working directory, with every file in place, before the next line.
        fs::current_path(root);
        SubModule2d::instance()->load();
        // The weapons' HUD calls go to the menu as the program's do; the timing game's questions find
        // no answer there (a normal reload).
        bridge = std::make_unique<BridgeMenuSink>(SubModule2d::instance()->manager());
        AvatarMechanic::setMenuSink(bridge.get());
        gameFrameTime = 1.0f / 30.0f;
        runtime->spawnScene = &scene;
        type = std::make_unique<ExtendedObj>(&textures, nullptr);
        type->load(L::kModel, true, nullptr, nullptr);
        Ozra::float3x4 at = Ozra::float3x4::identity();
        // Element 11 of the row-ordered 3x4 matrix is the z of the translation, so the object
        // stands at z = -20.
        at.m[11] = -20.0f;
        object = std::make_unique<ExtendedObjInstance>(&scene, type.get(), at, std::vector<ExternalCleaner*>{}, "");

        covers = std::make_unique<CoverManager>(runtime.get(), &keys, nullptr);
        std::array<CoverPointSpec, 3> points{};
        // The first and third points share a node; the cover still has three points, which ready()
        // expects to see as "111".
        points[0].node = object->findNode(L::kBreathNode);
        points[1].node = object->findNode(L::kRecoilNode);
        points[2].node = object->findNode(L::kBreathNode);
        covers->pushCover(points);
        // One update runs before ready() reads the state of the pushed cover.
        covers->update();

        skills = std::make_unique<Skills>(&levels);
        skills->load();
        rage = std::make_unique<RageMechanic>(2, &keys, nullptr, runtime.get(), nullptr, skills.get());
        rage->onLevelLoaded();
        rage->restore(nullptr);
        // This fills one whole bar before rage mode starts, the same amount the plain loop starts
        // from.
        rage->addRage(kRagePerBar);
        rage->startRage(1);

        reloadType.capacity = kClip;
        reloadType.activeReloadTime = kWindow;
        reloadType.normalTime = kNormalTime;
        for (int p = 0; p < 2; ++p) {
            reloads.push_back(std::make_unique<StdWeaponReloadMechanic_Inst>(nullptr, &keys, &reloadType,
                                                                             runtime.get()));
            reloads.back()->reset();
            reloads.back()->unhide(0);
        }
    }
    ~CombatLevel()
    {
        // The mechanics hold pointers to the runtime, and the object to its type and the scene, so
        // users go before what they use.
        reloads.clear();
        rage.reset();
        covers.reset();
        object.reset();
        type.reset();
        runtime.reset();
        // The bridge is a member and is destroyed after this body, so the global pointer to it is
        // cleared first.
        AvatarMechanic::setMenuSink(nullptr);
        SubModule2d::instance(true);
        // The process leaves the folder before the folder is deleted.
        fs::current_path(previous);
        // With an error code remove_all reports a failed deletion there instead of throwing out of
        // a destructor.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    bool ready(benchmark::State& state) const
    {
        // The menu is tested first because getScreen is called through it.
        const bool ok = gameMenu() && gameMenu()->getScreen("hud") && covers->coverCount() == 1 &&
                        covers->currentState() == "111" && rage->rageModeActive();
        if (!ok) state.SkipWithError("the bench level has no menu, no cover on three points or no rage mode");
        return ok;
    }
    // The keys of a step: left held for half the period, each player's reload pressed once a while.
    void press(int step)
    {
        // Left is down in steps 0 to 59 and up in 60 to 119. Player 0 presses reload at steps 0,
        // 45 and 90, player 1 at 38 and 83, so their reloads overlap without starting together.
        keys.left = step % (2 * kHoldSteps) < kHoldSteps;
        for (int p = 0; p < 2; ++p) {
            // The old state is saved before it is overwritten; in the other order no press would
            // be seen. This also means one call per step.
            keys.reloadBefore[p] = keys.reload[p];
            keys.reload[p] = (step + p * 7) % kReloadEvery == 0;
        }
    }
};

void BM_CombatStep(benchmark::State& state)
{
    CombatLevel level;
    if (!level.ready(state)) return;
    // The count runs on over the rounds: a round has 100 steps and the cover cycle 120, so rounds
    // start at different points of the cycle.
    int step = 0;
    for (auto _ : state) {
        level.rage->addRage(kRefill);
        for (int i = 0; i < kSteps; ++i, ++step) {
            level.press(step);
            level.covers->update();
            level.rage->update();
            for (auto& reload : level.reloads) reload->update({0, 1, 0}, Ozra::float3x4::identity(), true);
        }
    }
    // Without a cover taken or with rage mode over, the loop would have timed less work than it
    // claims, so the result is thrown out.
    if (level.covers->coversTaken() == 0 || !level.rage->rageModeActive())
        state.SkipWithError("no cover was taken or rage mode ended");
    state.SetItemsProcessed(state.iterations() * kSteps);
}
BENCHMARK(BM_CombatStep);

// The same work as plain structs: the three look-target weights blended, the prompts and the
// taken cover said; the meter burnt and said; each clip's timing game timed out into a normal
// reload and its calls.
struct PlainReload {
    // Exactly -1 means a timer is not running. A running one passes zero by at most one frame,
    // about 0.033, so it cannot reach -1 by counting down.
    float activeTimer = -1, reloadTimer = -1;
    int clip = kClip;
    bool reloading = false;
};

void BM_CombatStepPlain(benchmark::State& state)
{
    CombatLevel level;
    if (!level.ready(state)) return;
    static const char* const kNames[3] = {"left", "down", "right"};
    std::array<float, 3> weights{};
    std::array<bool, 3> inCover{};
    int direction = -1, lastPressed = -1, taken = 0;
    bool heldBefore = false;
    float rage = kRagePerBar, maximum = kRagePerBar;
    PlainReload reloads[2];
    int step = 0;
    for (auto _ : state) {
        rage = std::clamp(rage + kRefill, 0.0f, maximum);
        if (MenuManager* menu = gameMenu()) menu->sendToComponent("hud", "SetRage", MenuArgs().addFloat(rage / maximum));
        for (int i = 0; i < kSteps; ++i, ++step) {
            level.press(step);
            MenuManager* menu = gameMenu();
            // This is 0.02 per step, so a weight needs about 50 steps from 0 to 1, which fits into
            // the 60 steps left is held.
            const float delta = 0.01f * 60.0f * (1.0f / 30.0f);
            // The cover.
            const bool held = level.keys.coverLeftHeld();
            if (held && !heldBefore) lastPressed = 0;
            heldBefore = held;
            for (int d : {0, 2, 1}) {
                const bool taking = d == 0 && held && lastPressed == 0;
                if (!taking) {
                    // A direction not being taken sends its prompt in every step: three calls
                    // while left is up, two while it is held.
                    if (!inCover[size_t(d)] && menu)
                        menu->sendToComponent("hud", "ShowCover",
                                              MenuArgs().addBool(true).addString(kNames[d]).addBool(true));
                } else if (!inCover[0]) {
                    direction = 0;
                    weights[0] += delta;
                    for (int o : {1, 2}) weights[size_t(o)] = std::max(weights[size_t(o)] - delta, 0.0f);
                    // The weights snap to exact values here, and inCover[0] keeps this branch from
                    // running again until left is let go, so a cover is counted and announced once
                    // per hold.
                    if (weights[0] >= 1.0f) {
                        weights = {1.0f, 0.0f, 0.0f};
                        inCover = {true, false, false};
                        ++taken;
                        if (menu) menu->sendToComponent("hud", "ShowCover", MenuArgs().addBool(false).addString("left"));
                    }
                }
            }
            // lastPressed stays 0 after the first press, so this runs in each step with left up.
            // The cover is lost at once while its weight takes about 50 steps to fade, and the
            // left prompt returns one step later because the loop above has already run.
            if (lastPressed == 0 && !held) {
                for (float& w : weights) w = std::max(w - delta, 0.0f);
                inCover = {false, false, false};
                if (weights[0] <= 0.0f) direction = -1;
            }
            // The meter.
            const float change = kBurnPerSecond * gameFrameTime / kSlowMotion;
            rage = std::clamp(rage + change, 0.0f, maximum);
            if (menu) menu->sendToComponent("hud", "SetRage", MenuArgs().addFloat(rage / maximum));
            // The clips.
            for (int p = 0; p < 2; ++p) {
                PlainReload& r = reloads[p];
                if (r.activeTimer > 0) r.activeTimer -= gameFrameTime;
                if (r.activeTimer <= 0 && r.activeTimer != -1) {
                    level.bridge->callComponentFunction("hud", "HideActiveReload", {0}, 1);
                    level.bridge->sendToComponent("hud", "DeactivateCombo", {0, std::string("clip")});
                    // Set before the test of reloadTimer below, so the normal reload already
                    // counts down in the step that ends the window.
                    r.reloadTimer = kNormalTime;
                    level.bridge->sendToComponent("hud", "StartReloadProgressBar", {0, r.reloadTimer});
                    r.activeTimer = -1;
                    level.bridge->sendToComponent("hud", "ReloadResult", {0, std::string("NORMAL_RELOAD")});
                }
                if (r.reloadTimer > 0) {
                    r.reloadTimer -= gameFrameTime;
                } else if (r.reloadTimer != -1) {
                    // The refill comes in the step after the timer ran out, and before the press
                    // test, so a press in that same step can start the next reload.
                    r.clip = kClip;
                    level.bridge->sendToComponent("hud", "SetAmmo", {0, r.clip, kClip});
                    r.reloading = false;
                    r.reloadTimer = -1;
                }
                const bool pressed = level.keys.reload[p] && !level.keys.reloadBefore[p];
                // A press during a running reload is dropped, not remembered.
                if (pressed && !r.reloading) {
                    r.reloading = true;
                    r.activeTimer = kWindow;
                    level.bridge->sendToComponent("hud", "StartActiveReload", {0, 0.0f, 0.0f, 0.0f, kWindow});
                }
            }
        }
        benchmark::DoNotOptimize(weights.data());
        benchmark::DoNotOptimize(rage);
    }
    benchmark::DoNotOptimize(direction);
    if (taken == 0) state.SkipWithError("no cover was taken");
    state.SetItemsProcessed(state.iterations() * kSteps);
}
BENCHMARK(BM_CombatStepPlain);

}  // namespace
