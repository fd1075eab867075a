// The game's frame on the demo level at 1280 x 720 on the OpenGL back end: one main-loop pass of
// TharrowLevelModule per frame (the input pump, the sub-modules' step, the level module's update
// with its OnRSystem::frame, the sub-modules' pre-draw, the frame begun, the level module's and
// the sub-modules' draw with the menu's, the present); against the same parts called directly in
// the same order. Both run in the game folder on the front end the program's start-up builds for
// the level alone, inside the level module's run (so the HUD, the input and the running module
// are the game's), and both go back to the same checkpoint of the level before each batch of
// frames. Timed as the whole process's processor time per frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>
#include <string>

#include "app/startup/startup.h"
#include "app/wiring.h"
#include "bench/bench_gl.h"
#include "engine/core/input/low_entry.h"
#include "engine/core/loop/module.h"
#include "engine/core/loop/task_runner.h"
#include "engine/core/scripting/state_store.h"
#include "engine/core/startup/upper_layers.h"
#include "engine/render/pipeline/frame_renderer.h"
#include "engineslowlevel/corelib/common/timer.h"
#include "game/mechanics/tharrow_level_module.h"
#include "game/mechanics/tharrow_system.h"
#include "game/menu/screens/lua_component.h"
#include "game/menu/screens/menu_manager.h"
#include "game/menu/screens/sub_module_2d.h"
#include "game/player/leaderboard_util.h"
#include "game/player/new_input_sub_module.h"
#include "game/player/players_data.h"
#include "platform/audio/audio.h"
#include "platform/win/win.h"

namespace {

using ozra_bench::processSeconds;

const char* const kLevelFolder = "data/levels/level01/";
// Frames measured per batch, each batch from the checkpoint.
constexpr int kBatch = 8;
// The passes after the run's start (the level's start) that are not measured.
constexpr int kWarmUpPasses = 3;
// The checkpoint: the level's state this many steps after its start (both enemies of the first
// wave out, the weapon up, the music playing).
constexpr int kCheckpointStep = 45;

void idle()
{
    Ozra::sceneRunner().waitIdle();
    Ozra::deviceRunner().waitIdle();
}

// The program's start-up up to the level alone, without its run: the first module's step only
// takes every screen's images and switches the splash and the background off, as the level-only
// path does before it plays the level.
class FrontEndOnly : public Tharrow::StartupSequence {
public:
    void runFirstModule() override
    {
        SubModule2d* bridge = SubModule2d::instance();
        bridge->loadScreenImages("");
        for (const char* name : {"splash", "background"})
            if (T_Menu::ScreenComponent* screen = bridge->manager().getScreen(name)) {
                screen->setEnabled(false);
                screen->setVisible(false);
            }
        built = true;
    }
    // gameMain's steps to the front end.
    void build()
    {
        setTitle();
        pumpLoadingScreen();
        mountArchives();
        makeLocalisation();
        readSoundConfig();
        registerCounters();
        pumpLoadingScreen();
        Tharrow::ensureOnlineHighscore();
        decideCursor();
        pumpLoadingScreen();
        pumpLoadingScreen();
        runFrontEnd();
    }
    bool built = false;
};

// The program's layers with the main loop's clock set at each present so that the next pass has
// exactly one step due: every pass then runs one step and draws one frame, as the direct calls
// do, however long the frame took.
class OneStepLayers : public Ozra::UpperLayers {
public:
    explicit OneStepLayers(Ozra::UpperLayers& program) : program_(program) {}

    void startRenderSystem(const Ozra::RenderStartSettings& settings) override { program_.startRenderSystem(settings); }
    bool rendererReady() override { return program_.rendererReady(); }
    void stopSoundSystem() override { program_.stopSoundSystem(); }
    void gameMain() override { program_.gameMain(); }
    void stopRendering() override { program_.stopRendering(); }
    void joinGameWorkers() override { program_.joinGameWorkers(); }
    void pumpInput() override { program_.pumpInput(); }
    void beginFrame(int view, int mode) override { program_.beginFrame(view, mode); }
    void endFrame(int flags) override
    {
        program_.endFrame(flags);
        *Ozra::nextStepTime() = Ozra::clockMicroseconds() - 1;
    }
    void releaseImage(Image* image) override { program_.releaseImage(image); }
    void releaseSimpleScene(SimpleSceneHolder* scene) override { program_.releaseSimpleScene(scene); }
    void releaseSound(Ozra::SoundSample* sound) override { program_.releaseSound(sound); }
    void registerGameLuaApi(lua_State* state) override { program_.registerGameLuaApi(state); }
    void windowClosed() override { program_.windowClosed(); }

private:
    Ozra::UpperLayers& program_;
};

// What the rows run on, made once per process (each row runs in a process of its own) and kept
// to its end: the OpenGL window, the program's layers and front end, the demo level loaded in the
// level module and the checkpoint both sides go back to.
struct GameWorld {
    Ozra::UpperLayers* program = nullptr;
    std::unique_ptr<OneStepLayers> layers;
    FrontEndOnly startUp;
    // The program's sub-modules, in the order they are registered.
    OnlineHighscore* highscore = nullptr;
    NewInputSubModule* input = nullptr;
    SubModule2d* bridge = nullptr;
    PlayersData* profile = nullptr;
    StateStore checkpoint;
    std::string failure;

    GameWorld()
    {
        Ozra_render::registerFramePipeline();
        if (!ozra_bench::renderSystemUp()) {
            failure = "no OpenGL window";
            return;
        }
        // The program runs in its game folder.
        std::filesystem::current_path(OZRA_GAME_DIR);
        Tharrow::wireLayers();
        program = &Ozra::upperLayers();
        layers = std::make_unique<OneStepLayers>(*program);
        Ozra::setUpperLayers(layers.get());
        plat::audio::initXAudio2();
        startUp.build();
        if (!startUp.built) {
            failure = "the front end was not built";
            return;
        }
        highscore = &OnlineHighscore::instance();
        input = NewInputSubModule::instance();
        bridge = SubModule2d::instance();
        profile = &PlayersData::instance();
        const std::array<Ozra::SubModule*, 4> expected{highscore, input, bridge, profile};
        const std::vector<Ozra::SubModule*>& registered = Ozra::registeredSubModules();
        if (!std::equal(registered.begin(), registered.end(), expected.begin(), expected.end())) {
            failure = "the program's sub-modules are not the four the direct calls make";
            return;
        }
        // A window on a display without a window manager is never given the focus: the program
        // takes it, else the level would wait for it.
        if (plat::win::Window* window = Ozra::mainWindow(); window && !Ozra::isWindowActive()) {
            plat::win::sendSystemFocus(window, true);
            plat::win::waitForSystemEvents(1000);
        }
        if (!Ozra::isWindowActive()) {
            failure = "the window has no input focus";
            return;
        }
        TharrowLevelModule& level = TharrowLevelModule::instance();
        level.setLevelName(kLevelFolder);
        level.loadNow();
        if (!level.system() || level.loadFailed()) {
            failure = "the demo level did not load";
            return;
        }
    }
    bool ready() const { return failure.empty(); }
};

// The level module's run with the benchmark's sub-module registered last: each step it runs
// after the program's sub-modules and before the level module's update.
class Driver : public Ozra::SubModule {
public:
    enum class Mode {
        Checkpoint,  // plays the level to kCheckpointStep and writes the checkpoint
        Loop,        // times the main loop's passes
        Direct,      // times the parts called directly
    };
    Driver(GameWorld& world, Mode mode, benchmark::State* state) : world_(world), mode_(mode), state_(state) {}

    // The run's result: empty when every step of it stepped the level, else why not.
    std::string run()
    {
        TharrowLevelModule& level = TharrowLevelModule::instance();
        level.clearPauseRequest();
        const int stepsBefore = level.stepsRun(), waitsBefore = level.windowWaits();
        Ozra::registerSubModule(this);
        const std::string result = level.run(true, false);
        Ozra::unregisterSubModule(this);
        if (result != "exit") return "the level's run ended with \"" + result + "\"";
        if (level.windowWaits() != waitsBefore) return "the level waited for the window";
        if (level.stepsRun() - stepsBefore != levelSteps_) return "a step did not step the level";
        return failure_;
    }

    void update() override
    {
        // One step a pass, even when the clock fell behind between two passes (the run's first
        // pass catches up on the level's start): the step is then the pass's last, as its flag
        // says to the objects that show their animation's frame once a pass.
        Ozra::drawAfterThisStep();
        if (!Ozra::isLastStep()) Ozra::setLastStepForTests(true);
        ++passes_;
        TharrowLevelModule& level = TharrowLevelModule::instance();
        TharrowSystem& system = *level.system();
        // This step's update of the level module follows (none in the step that finishes it).
        ++levelSteps_;
        if (passes_ <= kWarmUpPasses) return;
        switch (mode_) {
        case Mode::Checkpoint:
            if (system.frameCount < kCheckpointStep) return;
            system.writeCheckpoint(world_.checkpoint);
            break;
        case Mode::Loop:
            if (!timedPass()) return;
            break;
        case Mode::Direct:
            direct(system);
            break;
        }
        --levelSteps_;
        level.finish("exit");
    }
    void draw() override {}

private:
    // A batch's bounds in the loop: the last batch's time, the checkpoint, the next batch's
    // start. False when the passes go on.
    bool timedPass()
    {
        const int pass = passes_ - kWarmUpPasses - 1;
        if (pass % kBatch != 0) return false;
        if (pass > 0) {
            idle();
            state_->SetIterationTime(processSeconds() - start_);
        }
        if (!state_->KeepRunningBatch(kBatch)) return true;
        TharrowLevelModule::instance().system()->resetLevel(&world_.checkpoint);
        idle();
        start_ = processSeconds();
        return false;
    }

    // The same pass cut at the same point: the level's frame, the sub-modules' pre-draw, the
    // frame begun, the level's and the sub-modules' draw (the menu's among them), the present,
    // the input pump and the sub-modules' step.
    void direct(TharrowSystem& system)
    {
        Ozra::UpperLayers& program = *world_.program;
        OnlineHighscore& highscore = *world_.highscore;
        NewInputSubModule& input = *world_.input;
        SubModule2d& bridge = *world_.bridge;
        PlayersData& profile = *world_.profile;
        while (state_->KeepRunningBatch(kBatch)) {
            system.resetLevel(&world_.checkpoint);
            idle();
            const int framesBefore = system.frameCount;
            const double start = processSeconds();
            for (int i = 0; i < kBatch; ++i) {
                system.frame();
                highscore.invokePreDraw();
                input.invokePreDraw();
                bridge.invokePreDraw();
                profile.invokePreDraw();
                program.beginFrame(0, 1);
                system.draw();
                highscore.invokeDraw();
                input.invokeDraw();
                bridge.invokeDraw();
                profile.invokeDraw();
                program.endFrame(14);
                program.pumpInput();
                highscore.invokeUpdate();
                input.invokeUpdate();
                bridge.invokeUpdate();
                profile.invokeUpdate();
            }
            idle();
            state_->SetIterationTime(processSeconds() - start);
            if (system.frameCount - framesBefore != kBatch && failure_.empty())
                failure_ = "a direct frame did not step the level";
        }
    }

    GameWorld& world_;
    Mode mode_;
    benchmark::State* state_;
    int passes_ = 0;
    int levelSteps_ = 0;
    double start_ = 0;
    std::string failure_;
};

// The world, with the checkpoint written; null when it could not be made (why in failure).
GameWorld* gameWorld(std::string& failure)
{
    static GameWorld* made = [] {
        auto* world = new GameWorld;
        if (world->ready()) {
            Driver checkpoint(*world, Driver::Mode::Checkpoint, nullptr);
            const std::string why = checkpoint.run();
            if (!why.empty()) world->failure = "the checkpoint was not reached: " + why;
        }
        return world;
    }();
    failure = made->failure;
    return made->ready() ? made : nullptr;
}

void runGameFrame(benchmark::State& state, Driver::Mode mode)
{
    std::string failure;
    GameWorld* world = gameWorld(failure);
    if (!world) return state.SkipWithError(failure.c_str());
    Driver driver(*world, mode, &state);
    if (const std::string why = driver.run(); !why.empty()) state.SkipWithError(why.c_str());
}

void BM_GameFrameLoop(benchmark::State& state) { runGameFrame(state, Driver::Mode::Loop); }
BENCHMARK(BM_GameFrameLoop)->UseManualTime();

void BM_GameFrameParts(benchmark::State& state) { runGameFrame(state, Driver::Mode::Direct); }
BENCHMARK(BM_GameFrameParts)->UseManualTime();

}  // namespace
