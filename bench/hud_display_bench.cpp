// The HUD at work: HudDisplay update and draw with 100 HP bars, 100 attached controls and 100
// damage-direction indicators on 100 objects, against a plain loop projecting the same points,
// placing the same menu handles and sending the same indicator positions.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/physics_only_scene.h"
#include "game/mechanics/hud/hud_display.h"
#include "game/menu/screens/sub_module_2d.h"
#include "game/onr/onr_system.h"
#include "tools/writers/layer_tree_writer.h"
#include "tools/writers/micromove_content_writer.h"

namespace {

namespace fs = std::filesystem;

// complete() holds the bars, the controls and the indicators each to this count, so every object
// must end up with one of each.
constexpr int kObjects = 100;
// Steps in one benchmark iteration, so a reported time covers 100 steps, not one.
constexpr int kSteps = 100;
// Indicators live 50 updates: both sides refresh theirs this often.
constexpr int kRefreshSteps = 40;
// Screen name, then group name: the part after the slash must match the group HudLevel writes into
// that screen's layer tree.
constexpr const char* kIndicatorPath = "hud/T_DMG_DIR_INDICATOR ind";
constexpr const char* kBar = "misc_screen/T_BAR enemy_hp";

// Bars and the indicator take their calls and do nothing with them.
constexpr const char* kControl = R"(
quiet = {}
function quiet:Recognize(node)
  return node.IsGroup and (node.Name == "T_DMG_DIR_INDICATOR ind" or string.find(node.Name, "^T_BAR ") ~= nil)
end
function quiet:OnCreate(node)
  for _, f in ipairs({ "AddIndicator", "UpdatePosition", "RemoveIndicator", "HideAfterAnim", "SetValue" }) do
    _cpp_Connect(self, TMENU, f, function(self, ...) end)
  end
end
)";

// Creates the missing parent directories first, since an ofstream does not. Binary mode keeps the
// bytes of the model and layer files as they are.
void writeFile(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(text.data(), std::streamsize(text.size()));
}

// A menu with a "hud" holding the indicator and a "misc_screen" holding the bar, 100 objects of
// the camera-move model in front of the camera, and the display with a bar, a control on the
// model's node and an indicator for each.
struct HudLevel {
    bench_support::PhysicsOnlyScene scene;
    DummyResourceManager textures;
    std::unique_ptr<OnRSystem> runtime = std::make_unique<OnRSystem>();
    std::unique_ptr<ExtendedObj> type;
    std::vector<std::unique_ptr<ExtendedObjInstance>> objects;
    std::unique_ptr<HudDisplay> hud;
    // The process id keeps two runs at the same time from sharing, and deleting, one directory.
    fs::path root = fs::temp_directory_path() / ("ozra_bench_hud_" + std::to_string(::getpid()));
    // Taken before the constructor body changes the directory, so the destructor can go back to
    // it.
    fs::path previous = fs::current_path();

    // The order matters: the files are written first, then the working directory moves to root,
    // then the menu and the model load, and the display comes before the objects that are
    // registered with it.
    HudLevel()
    {
        using L = ozra_writers::MicroMoveLayout;
        for (const auto& [path, bytes] : ozra_writers::microMoveContentFiles())
            writeFile(root / path, std::string(bytes.begin(), bytes.end()));
        writeFile(root / "data/t_menu/!!!controls/quiet.lua", kControl);
        writeFile(root / "data/t_menu/menu.menu", "MENU_INIT_DATA = { activeScreen = \"hud\" }\n");
        Ozra::LayerTreeWriter hudTree(1280, 720), misc(1280, 720);
        hudTree.group("T_DMG_DIR_INDICATOR ind").layer("i", "i.png", 0, 0, 10, 10).close();
        misc.group("T_BAR enemy_hp").layer("b", "b.png", 0, 0, 100, 10).close();
        // Each name gives both a layer file and a script: "hud" becomes
        // data/t_menu/hud/layers_AMMO.txt and data/t_menu/hud.lua, which holds "hud = {}".
        for (const auto& [name, tree] : {std::pair{"hud", &hudTree}, std::pair{"misc_screen", &misc}}) {
            const std::vector<uint8_t> bytes = tree->bytes();
            writeFile(root / "data/t_menu" / name / "layers_AMMO.txt", std::string(bytes.begin(), bytes.end()));
            writeFile(root / "data/t_menu" / (std::string(name) + ".lua"), std::string(name) + " = {}\n");
        }
        fs::current_path(root);
        SubModule2d::instance()->load();
        runtime->spawnScene = &scene;
        type = std::make_unique<ExtendedObj>(&textures, nullptr);
        type->load(L::kModel, true, nullptr, nullptr);
        hud = std::make_unique<HudDisplay>(runtime.get(), std::make_unique<HudElementFactory>());
        for (int i = 0; i < kObjects; ++i) {
            Ozra::float3x4 at = Ozra::float3x4::identity();
            // A 10 by 10 grid at depth -20, with the translation in elements 3, 7 and 11. Object
            // 37 has column 7 and row 3, so it stands at x = 2, y = -2.
            at.m[3] = float(i % 10) - 5.0f, at.m[7] = float(i / 10) - 5.0f, at.m[11] = -20.0f;
            objects.push_back(std::make_unique<ExtendedObjInstance>(&scene, type.get(), at,
                                                                    std::vector<ExternalCleaner*>{}, ""));
            ExtendedObjInstance* object = objects.back().get();
            hud->showHpBar(object, L::kBreathNode, 100.0);
            hud->showControl(object, L::kRecoilNode, kBar);
            hud->addToDirIndicator(object);
        }
        hud->draw();
    }
    // Takes things down in reverse: the display holds the runtime's pointer and the objects hold
    // the type's, so users go before what they use. The working directory leaves root before root
    // is deleted.
    ~HudLevel()
    {
        hud.reset();
        objects.clear();
        type.reset();
        runtime.reset();
        SubModule2d::instance(true);
        fs::current_path(previous);
        // With an error code remove_all reports a failure here instead of throwing out of the
        // destructor.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    bool complete() const
    {
        return hud->hpBarCount() == kObjects && hud->controls().size() == kObjects &&
               hud->indicators().size() == kObjects;
    }
};

void BM_HudDisplayUpdateDraw(benchmark::State& state)
{
    HudLevel level;
    // After this call the benchmark loop runs no iterations, so no return is needed.
    if (!level.complete()) state.SkipWithError("the HUD's bars, controls or indicators are missing");
    int step = 0;
    for (auto _ : state) {
        for (int i = 0; i < kSteps; ++i, ++step) {
            // The counter runs on across iterations: the first refreshes at steps 0, 40 and 80,
            // the second at 120 and 160. The gap stays at 40 steps, below the 50 an indicator
            // lives.
            if (step % kRefreshSteps == 0)
                for (const auto& object : level.objects) level.hud->addToDirIndicator(object.get());
            level.hud->update();
            level.hud->draw();
        }
        benchmark::DoNotOptimize(level.hud->indicators().data());
    }
}
BENCHMARK(BM_HudDisplayUpdateDraw)->Unit(benchmark::kMillisecond);

void BM_HudDisplayUpdateDrawPlain(benchmark::State& state)
{
    HudLevel level;
    if (!level.complete()) state.SkipWithError("the HUD's bars, controls or indicators are missing");
    // Nodes and handles are collected before timing, so the timed loop does not walk the display's
    // containers. The handles are plain pointers, good only while the level lives.
    struct Placed {
        ExtendedObjNode node;
        MenuElementHandle* handle;
    };
    struct Indicator {
        ExtendedObjInstance* object;
        int32_t id;
        int32_t life;
    };
    std::vector<Placed> placed;
    for (const auto& [object, bars] : level.hud->hpBars())
        for (const HudHpBar& bar : bars) placed.push_back({bar.node, bar.bar});
    for (const auto& [object, control] : level.hud->controls()) placed.push_back({control.node, control.clone});
    std::vector<Indicator> indicators;
    // The id comes from the display, so the messages name the same indicators it made. A life of
    // 500 at 10 a step gives the 50 updates.
    for (const auto& object : level.objects)
        indicators.push_back({object.get(), level.hud->objectId(object.get()), 500});
    MenuManager& menu = SubModule2d::instance()->manager();
    OnRSystem& runtime = *level.runtime;
    int step = 0;
    for (auto _ : state) {
        for (int i = 0; i < kSteps; ++i, ++step) {
            if (step % kRefreshSteps == 0)
                for (Indicator& indicator : indicators) indicator.life = 500;
            for (const Placed& p : placed) {
                // Filled in by the projection but not read: a point is placed whichever side of
                // the camera it is on.
                bool behind = false;
                const Ozra::float2 at = runtime.projectToScreen(p.node.getMatrix().translation(), behind);
                p.handle->setAxisScale(at.x, at.y);
            }
            // Life falls no lower than 500 - 40 * 10 = 100 before the next refresh, so this loop
            // needs no removal branch.
            for (Indicator& indicator : indicators) indicator.life -= 10;
            for (const Indicator& indicator : indicators) {
                bool behind = false;
                const Ozra::float2 at = runtime.projectToScreen(indicator.object->getTransform().translation(), behind);
                menu.sendToComponent(kIndicatorPath, "UpdatePosition",
                                     MenuArgs().addInt(indicator.id).addFloat(at.x).addFloat(at.y));
            }
        }
        benchmark::DoNotOptimize(indicators.data());
    }
}
BENCHMARK(BM_HudDisplayUpdateDrawPlain)->Unit(benchmark::kMillisecond);

}  // namespace
