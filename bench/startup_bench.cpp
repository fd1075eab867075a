// The front end's start-up: the demo menu built on the loader thread while the main thread
// presents loading frames, against the bridge's load alone (wall time); a step of the built menu
// through the bridge (update with no input, then draw) against the manager's update with an empty
// action list and draw; a loading frame of three dots against the empty frame. All run in the game
// folder on the headless platform with a renderer on the null device, drawing inline.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "app/startup/loading_screen.h"
#include "app/startup/menu_loader.h"
#include "bench/bench_device.h"
#include "engine/core/loop/module.h"
#include "engine/core/startup/upper_layers.h"
#include "engine/render/2d/quad2d_target.h"
#include "engine/render/render_system.h"
#include "engine/renderscene/simple_scene.h"
#include "game/menu/elements/menu_image_cache.h"
#include "game/menu/screens/lua_component.h"
#include "game/menu/screens/menu_manager.h"
#include "game/menu/screens/sub_module_2d.h"

namespace {

// The frames of the loading screen go to the render system as the program's layers send them:
// 2D quads through the global simple scene, opened and closed with the frame.
struct FrameLayers : Ozra::UpperLayers {
    void beginFrame(int view, int mode) override
    {
        Ozra::beginFrame(&Ozra::screenView(view), mode);
        Ozra::simpleSceneFrameBegin(Ozra::renderSystem().currentRenderQueue, mode);
    }
    void endFrame(int flags) override
    {
        Ozra::simpleSceneFrameEnd();
        Ozra::endFrame(uint32_t(flags));
    }
};

// Made once for the process (each row runs in a process of its own) and kept to its end.
struct FrontEnd {
    FrameLayers layers;
    std::unique_ptr<ozra_bench::NullRendererScope> renderer;

    FrontEnd()
    {
        std::filesystem::current_path(OZRA_GAME_DIR);
        renderer = std::make_unique<ozra_bench::NullRendererScope>("Engine/");
        if (renderer->render()) Ozra::attachRenderer(renderer->render());
        Ozra::setUpperLayers(&layers);
        Ozra_render::setQuad2DTarget(&Ozra::SimpleScene::global());
        // Three dots in every loading frame.
        Tharrow::LoadingScreen::instance().setClock([] { return int64_t(2000); });
    }
    bool ready() const { return renderer->render() != nullptr; }
};

FrontEnd* frontEnd()
{
    static FrontEnd* made = new FrontEnd;
    return made->ready() ? made : nullptr;
}

// A fresh build each time: the menu and its cached images go first (not timed).
void dropMenu(benchmark::State& state)
{
    state.PauseTiming();
    SubModule2d::instance(true);
    MenuImageCache::resetForTests();
    state.ResumeTiming();
}

bool demoMenuBuilt()
{
    SubModule2d* bridge = SubModule2d::existing();
    return bridge && bridge->manager().getScreen("main") && bridge->manager().getScreen("splash");
}

void BM_MenuBuiltWhilePumping(benchmark::State& state)
{
    if (!frontEnd()) return state.SkipWithError("no renderer on the null device");
    int64_t frames = 0;
    for (auto _ : state) {
        dropMenu(state);
        const int before = Tharrow::LoadingScreen::instance().framesPresented();
        Tharrow::buildMenuWhilePumping();
        frames += Tharrow::LoadingScreen::instance().framesPresented() - before;
        if (!demoMenuBuilt()) return state.SkipWithError("the demo menu was not built");
    }
    state.counters["loading frames"] = benchmark::Counter(double(frames), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_MenuBuiltWhilePumping)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MenuLoadAlone(benchmark::State& state)
{
    if (!frontEnd()) return state.SkipWithError("no renderer on the null device");
    for (auto _ : state) {
        dropMenu(state);
        SubModule2d::instance()->load();
        if (!demoMenuBuilt()) return state.SkipWithError("the demo menu was not built");
    }
}
BENCHMARK(BM_MenuLoadAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

// The demo menu as the player sees it past the splash: the main screen over the background.
SubModule2d* shownMenu()
{
    if (!frontEnd()) return nullptr;
    SubModule2d* bridge = SubModule2d::existing();
    if (!bridge) {
        bridge = SubModule2d::instance();
        bridge->load();
        MenuManager& menu = bridge->manager();
        T_Menu::ScreenComponent* main = menu.getScreen("main");
        T_Menu::ScreenComponent* splash = menu.getScreen("splash");
        if (!main || !splash) return nullptr;
        splash->setVisible(false);
        splash->setEnabled(false);
        main->setVisible(true);
        main->setEnabled(true);
    }
    return bridge;
}

void BM_MenuStepThroughBridge(benchmark::State& state)
{
    SubModule2d* bridge = shownMenu();
    if (!bridge) return state.SkipWithError("no renderer on the null device, or no demo menu");
    for (auto _ : state) {
        Ozra::beginFrame(&Ozra::screenView(0), 1);
        bridge->update();
        bridge->draw();
        Ozra::endFrame(0);
    }
    if (!bridge->actions().empty()) state.SkipWithError("the bridge made input actions");
}
BENCHMARK(BM_MenuStepThroughBridge)->Unit(benchmark::kMicrosecond);

void BM_MenuStepDirect(benchmark::State& state)
{
    SubModule2d* bridge = shownMenu();
    if (!bridge) return state.SkipWithError("no renderer on the null device, or no demo menu");
    MenuManager& menu = bridge->manager();
    const std::vector<T_Menu::InputAction> none;
    const float step = Ozra::kStepLength;
    for (auto _ : state) {
        Ozra::beginFrame(&Ozra::screenView(0), 1);
        menu.update(none, step, step);
        menu.draw();
        Ozra::endFrame(0);
    }
}
BENCHMARK(BM_MenuStepDirect)->Unit(benchmark::kMicrosecond);

// Per frame: the loading screen's pump presents 20.
void BM_LoadingFrame(benchmark::State& state)
{
    if (!frontEnd()) return state.SkipWithError("no renderer on the null device");
    Tharrow::LoadingScreen& screen = Tharrow::LoadingScreen::instance();
    screen.pump();  // the dot loads at the first pump
    if (!screen.hasDot()) return state.SkipWithError("the dot did not load");
    const int dots = screen.dotsDrawn();
    int64_t frames = 0;
    for (auto _ : state) {
        screen.pump();
        frames += Tharrow::LoadingScreen::kFramesPerPump;
    }
    if (screen.dotsDrawn() - dots != 3 * frames) state.SkipWithError("a frame did not draw three dots");
    state.SetItemsProcessed(frames);
}
BENCHMARK(BM_LoadingFrame)->Unit(benchmark::kMicrosecond);

void BM_EmptyFrameNull(benchmark::State& state)
{
    if (!frontEnd()) return state.SkipWithError("no renderer on the null device");
    Ozra::UpperLayers& layers = Ozra::upperLayers();
    int64_t frames = 0;
    for (auto _ : state) {
        for (int i = 0; i < Tharrow::LoadingScreen::kFramesPerPump; ++i) {
            layers.pumpInput();
            layers.beginFrame(0, 1);
            layers.endFrame(4);
        }
        frames += Tharrow::LoadingScreen::kFramesPerPump;
    }
    state.SetItemsProcessed(frames);
}
BENCHMARK(BM_EmptyFrameNull)->Unit(benchmark::kMicrosecond);

}  // namespace
