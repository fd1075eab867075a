#include "app/level_path.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/bringup/avatar_report.h"
#include "app/bringup/combat_report.h"
#include "app/bringup/media_report.h"
#include "app/bringup/projectile_report.h"
#include "app/bringup/qte_report.h"
#include "app/bringup/stage_report.h"
#include "app/bringup/weapon_family_report.h"
#include "app/bringup/score_report.h"
#include "app/bringup/shot_report.h"
#include "app/bringup/bringup_effects.h"
#include "app/bringup/bringup_menu.h"
#include "app/bringup/bringup_module.h"
#include "app/bringup/keyboard_free_camera_input.h"
#include "app/bringup/level_probes.h"
#include "app/bringup/recorded_playback.h"
#include "engine/core/input/low_entry.h"
#include "engine/core/input/recorded_input.h"
#include "engine/core/loop/module.h"
#include "engine/core/startup/application.h"
#include "engine/render/render_system.h"
#include "game/mechanics/hud/basic_mech_visualizer.h"
#include "game/mechanics/hud/warning_mech_visualizer.h"
#include "game/mechanics/tharrow_level_module.h"
#include "game/mechanics/tharrow_system.h"
#include "game/player/leaderboard_util.h"
#include "game/menu/modules/menu_modul.h"
#include "game/menu/screens/sub_module_2d.h"
#include "game/player/avatar/avatar_mechanic.h"
#include "game/player/new_input_sub_module.h"
#include "game/player/players_data.h"
#include "game/player/save_util.h"
#include "game/scene/my_gameplay_scene.h"
#include "game/scene/physics/physics_settings.h"
#include "game/scene/properties/scene_props_manager.h"
#include "platform/win/win.h"

namespace Tharrow {

namespace {

// The developer end of a run: every running module finishes with "exit", innermost first.
void finishRunningModules()
{
    for (Ozra::Module* module = Ozra::currentModule(); module; module = module->parent()) module->finish("exit");
}

// A window the system has just shown has the input focus, else the level would wait for it at
// its first step and the menu would not read directions; a window on a display without a window
// manager (SDL's offscreen video) is never given it, so the program takes it once here.
void takeInputFocus()
{
    if (plat::win::Window* window = Ozra::mainWindow(); window && !Ozra::isWindowActive()) {
        plat::win::sendSystemFocus(window, true);
        plat::win::waitForSystemEvents(1000);
    }
}

// The program's sub-module on the level path; registered after the input sub-module, the profile
// and the bridge, so that each step it runs after the input is read and before the level module's
// update, and each frame it draws after the level.
class LevelPathProbe : public Ozra::SubModule {
public:
    // levelOnly: the level-only path, whose end (BRINGUP.steps, the recorded input's end) and
    // report it carries; on the menu path it only follows the levels the menu runs.
    LevelPathProbe(const Ozra::StartupConfig& config, KeyboardFreeCameraInput* keys,
                   std::unique_ptr<Ozra::RecordedInput> input, bool levelOnly)
        : stepLimit_(levelOnly && config.bringUpStepsSet ? config.bringUpSteps : 0), checkpoints_(config.bringUpMap),
          shots_(config.bringUpShots), levelPath_(config.levelPath),
          screenshot_(levelOnly ? config.bringUpScreenshot : std::string()), levelOnly_(levelOnly), keys_(keys),
          playback_(std::move(input))
    {
        // Without BRINGUP.steps the recorded input's last line ends the run.
        endAtInputEnd_ = !stepLimit_ && playback_.active();
        effects_ = std::make_unique<BringUpEffects>(Ozra::renderSystem().renderer, config.bringUpEffects);
        // The first line goes before the level's first step; each step sends the next.
        playback_.step();
    }

    // Step: the probes of the frames the level ran since the last step, the end of the run at the
    // step limit, the keyboard read before the level's frame, the next line of the recorded input.
    void update() override
    {
        ++steps_;
        if (profileToSay_) {
            profileToSay_ = false;
            // Loaded only when the save (or its backup) was taken in whole: a damaged one is not.
            std::printf("%s\n", profileReportLine(profileLoaded_ && PlayersData::instance().profileTaken(),
                                                   PlayersData::instance(), levelPath_)
                                     .c_str());
        }
        follow(TharrowSystem::current());
        if (probes_ && Ozra::currentModule() == &TharrowLevelModule::instance()) {
            for (; framesSeen_ < system_->frameCount; ++framesSeen_) probes_->afterFrame();
            // A level that ends at its summary is gone before the report: its lines are the last
            // step's.
            readLevelLines();
            if (stepLimit_ > 0 && probes_->steps() >= stepLimit_ && !ended_) {
                endRun();
                return;
            }
            if (keys_) keys_->poll();
        }
        // The recorded input played to its end (its last line taken by this step's input pump), or
        // a wait of it that gave up.
        if (((endAtInputEnd_ && playback_.allSent()) || playback_.gaveUp()) && !ended_) {
            endRun();
            return;
        }
        // Lines are steps of the main loop, whichever module runs (the window's wait among them).
        playback_.step();
        if (playback_.gaveUp() && !ended_) endRun();
    }

    // Frame, before the modules draw: only while the level runs (on the menu path a level is
    // loaded behind the loading screen before it starts).
    void frameBegun()
    {
        Ozra_render::IRenderQueue* queue = Ozra::renderSystem().currentRenderQueue;
        drawLevel_ = false;
        if (!queue || !probes_ || TharrowSystem::current() != system_ || !levelRuns()) return;
        // Added before the level's own effects: at each hook they run after them, so their
        // settings hold.
        if (effects_) effects_->addTo(queue);
        drawLevel_ = probes_->drawBefore(queue, aspect());
    }

    // Frame, after the modules drew.
    void draw() override
    {
        Ozra_render::IRenderQueue* queue = Ozra::renderSystem().currentRenderQueue;
        if (!queue || !probes_ || TharrowSystem::current() != system_ || !levelRuns()) return;
        ++frames_;
        if (drawLevel_) probes_->drawAfter(queue);
    }

    // The profile's line, at the first step: the profile, registered before, has taken the save
    // in by then.
    void sayProfileAtFirstStep(bool loaded)
    {
        profileLoaded_ = loaded;
        profileToSay_ = true;
    }

    // The exit report, once the level loop has returned.
    void report(const TharrowLevelModule& level) const
    {
        // The bring-up's lines, as on its own runtime.
        std::printf("tharrow: bring-up module ran %d steps and drew %d frames (%s)\n", probeSteps_, frames_,
                    level.lastResult().c_str());
        for (const std::string& line : probeLines_) std::printf("%s\n", line.c_str());
        // The level module's.
        std::printf("tharrow: level module: level %s, %d steps, result %s\n", level.levelName().c_str(),
                    level.stepsRun(), level.lastResult().c_str());
        std::printf("tharrow: players: %s\n", playersLine_.c_str());
        std::printf("tharrow: mechanics: %s\n", mechanics_.c_str());
        std::printf("tharrow: mini-games: %s\n", miniGames_.c_str());
        std::printf("tharrow: window waits: %d, ignored pause presses: %d\n", level.windowWaits(),
                    level.ignoredPausePresses());
        for (const std::string& line : levelLines_) std::printf("%s\n", line.c_str());
        for (const std::string& line : resultsReportLines(level.finishedResults())) std::printf("%s\n", line.c_str());
        // The level module's unload deleted the game system.
        if (!TharrowSystem::current()) std::printf("tharrow: runtime destroyed\n");
    }

    // Releases what it drew with; it stays registered, doing nothing.
    void release()
    {
        probes_.reset();
        system_ = nullptr;
        effects_.reset();
        playback_.release();
        keys_ = nullptr;
    }

    // A wait of the recorded input gave up.
    bool gaveUp() const { return playback_.gaveUp(); }

private:
    // A new game system (or none): the probes go with the old one and come with the new.
    void follow(TharrowSystem* system)
    {
        if (system == system_ && (!system || system->frameCount >= framesSeen_)) return;
        probes_.reset();
        system_ = system;
        framesSeen_ = system ? system->frameCount : 0;
        if (system) probes_ = std::make_unique<LevelProbes>(*system, levelPath_, checkpoints_, shots_);
        // The level-only path starts its level as the demo menu's loading screen does
        // ("StartGame"(true)): the level offers its tutorials.
        if (system && levelOnly_) TharrowLevelModule::instance().setStartGameFlag(true);
    }

    // Score, health, the HUD, the clips, covers, rage, the objectives, the tutorials, the sneak
    // breakers and marks, the leaderboards, the materials, the projectiles, what the
    // weapons' mechanic families counted, the quick-time events, the mini-games' results, the stage
    // fights and the music, movies, subtitles and overlays as the level holds them now.
    void readLevelLines()
    {
        const TharrowSystem* tharrow = TharrowSystem::current();
        if (!tharrow) return;
        const BasicMech* score = tharrow->scoreAndHealth();
        levelLines_ = scoreReportLines(score);
        levelLines_.push_back(healthReportLine(score, TharrowLevelModule::instance().deathPopupResults()));
        levelLines_.push_back(hudReportLine(tharrow->hudDisplay()));
        for (std::string& line : reloadReportLines(tharrow->avatarMechanic())) levelLines_.push_back(std::move(line));
        levelLines_.push_back(coverReportLine(tharrow->coverManager()));
        levelLines_.push_back(rageReportLine(tharrow->rageMechanic()));
        for (std::string& line : objectivesReportLines(tharrow->demolition(), tharrow->challengeStats().demolitionBonus))
            levelLines_.push_back(std::move(line));
        levelLines_.push_back(tutorialsReportLine(tharrow->tutorialMechanic()));
        levelLines_.push_back(sneakReportLine(tharrow->sneakBreaker(), tharrow->warningVisualizer()));
        levelLines_.push_back(leaderboardsReportLine(leaderboardUtil()));
        levelLines_.push_back(materialsReportLine(&tharrow->physicalMaterials));
        levelLines_.push_back(projectileReportLine(tharrow->projectileSystem()));
        levelLines_.push_back(killCamReportLine(tharrow->projectileSystem()));
        if (const AvatarMechanic* avatar = tharrow->avatarMechanic())
            for (std::string& line : weaponFamilyReportLines(avatar->weaponTypes()))
                levelLines_.push_back(std::move(line));
        for (std::string& line : qteReportLines(tharrow)) levelLines_.push_back(std::move(line));
        levelLines_.push_back(miniGameResultsLine(tharrow));
        for (std::string& line : stageReportLines(tharrow)) levelLines_.push_back(std::move(line));
        for (std::string& line : mediaReportLines(tharrow)) levelLines_.push_back(std::move(line));
    }

    // Reads what the report says about the level while it is there, writes the screenshot and
    // ends every running module's run.
    void endRun()
    {
        ended_ = true;
        // No frame is drawn after this step: the last one is finished before the level goes.
        Ozra::sceneRunner().waitIdle();
        Ozra::deviceRunner().waitIdle();
        if (probes_ && system_) readEndLines();
        playback_.finish();
        if (!screenshot_.empty()) writeScreenshot(screenshot_);
        finishRunningModules();
    }

    void readEndLines()
    {
        probeSteps_ = probes_->steps();
        if (system_->scene)
            probeLines_.push_back("tharrow: scene property slots:\n" + system_->scene->describeSlots());
        // As printed, without the slots' last line end.
        if (!probeLines_.empty() && probeLines_.back().back() == '\n') probeLines_.back().pop_back();
        const LsTimeline& timeline = system_->timeline;
        char line[256];
        std::snprintf(line, sizeof line, "tharrow: timeline: %lld entries run, clock %.2f s, path %s",
                      static_cast<long long>(timeline.entriesRun()), timeline.clock(), timeline.preferredPath().c_str());
        probeLines_.push_back(line);
        for (std::string& probeLine : probes_->exitLines()) probeLines_.push_back(std::move(probeLine));
        // The players' avatar: its weapon types, each player's weapons and what it saved at the checkpoint.
        if (AvatarMechanic* avatar = system_->avatarMechanic())
            for (std::string& avatarLine : avatarReportLines(*avatar, system_->savedCheckpoint()))
                probeLines_.push_back(std::move(avatarLine));
        // The shots the players fired, what they met, and the camera's moves.
        for (std::string& shotLine : shotReportLines(*system_)) probeLines_.push_back(std::move(shotLine));
        probeLines_.push_back(cameraMovesReportLine(system_->microMoveManager()));
        mechanics_ = joinedOrNone(system_->mechanicNames());
        miniGames_ = joinedOrNone(system_->miniGameNames());
        const NewInputSubModule* input = NewInputSubModule::instance();
        playersLine_.clear();
        const std::vector<int32_t>& players = input->players();
        for (size_t i = 0; i < players.size(); ++i) {
            const ControllerInstance* c = input->slotController(players[i]);
            std::snprintf(line, sizeof line, "%sslot %d %s cursor %.3f %.3f", i ? ", " : "", int(players[i]),
                          input->controllerName(players[i]).c_str(), c ? c->cursor.x : 0.0f, c ? c->cursor.y : 0.0f);
            playersLine_ += line;
        }
        if (players.empty()) playersLine_ = "none";
        readLevelLines();
    }

    // The level module is running, itself or under a module it runs (a popup).
    static bool levelRuns()
    {
        for (const Ozra::Module* module = Ozra::currentModule(); module; module = module->parent())
            if (module == &TharrowLevelModule::instance()) return true;
        return false;
    }

    static float aspect()
    {
        int32_t width = 0, height = 0;
        Ozra::screenSize(&width, &height);
        return height > 0 ? float(width) / float(height) : 0.0f;
    }

    int stepLimit_;               // level steps until the end; 0: none
    bool endAtInputEnd_ = false;  // the recorded input's last line ends the run
    bool checkpoints_, shots_;
    std::string levelPath_, screenshot_;
    bool levelOnly_;
    KeyboardFreeCameraInput* keys_;
    RecordedPlayback playback_;
    std::unique_ptr<BringUpEffects> effects_;
    TharrowSystem* system_ = nullptr;
    std::unique_ptr<LevelProbes> probes_;
    int framesSeen_ = 0;  // of system_'s frames, those the probes followed
    int steps_ = 0;       // main-loop steps since the level loop started
    int frames_ = 0;      // frames drawn with the level
    bool drawLevel_ = false;
    bool ended_ = false;
    bool profileLoaded_ = false, profileToSay_ = false;
    // The report's lines, read at the end of the run.
    int probeSteps_ = 0;
    std::vector<std::string> probeLines_;
    std::vector<std::string> levelLines_;
    std::string mechanics_ = "none", miniGames_ = "none", playersLine_ = "none";
};

// Registered once; sub-modules are never removed.
LevelPathProbe* g_probe = nullptr;

}  // namespace

void levelPathFrameBegun()
{
    if (g_probe) g_probe->frameBegun();
}

namespace {

// BRINGUP.module: the bring-up module on the demo scene in place of the level, with its report.
void runBringUpModule(const Ozra::StartupConfig& config, std::unique_ptr<Ozra::RecordedInput> input)
{
    BringUpModule module(config.bringUpSteps, config.bringUpObjectIds, config.bringUpMap);
    module.giveRecordedInput(std::move(input));
    module.loadNow();
    std::string result = module.run(false, false);
    std::printf("tharrow: bring-up module ran %d steps and drew %d frames (%s)\n", module.steps(), module.frames(),
                result.c_str());
    if (DemoScene* scene = module.scene(); scene && scene->loaded()) {
        std::printf("tharrow: demo scene: %d of %d bodies asleep\n", scene->bodiesAsleep(), scene->dynamicBodies());
        std::printf("tharrow: scene property slots:\n%s", scene->gameplayScene().describeSlots().c_str());
        std::printf("tharrow: demo lamp: %lld events fired, %lld sounds started, %d live particles\n",
                    static_cast<long long>(scene->eventsFired()), static_cast<long long>(scene->soundsStarted()),
                    scene->liveParticles());
    }
    if (BringUpCrate* crate = module.crate(); crate && crate->placed())
        std::printf("tharrow: scripted crate: skin %s of %zu, %d pushes, %d messages delivered, %d Init calls, %d thuds, "
                    "jumped %.2f m\n", BringUpCrate::kSkin, crate->skins(), crate->pushes(), crate->messagesDelivered(),
                    crate->initCalls(), crate->thuds(), crate->highestJump());
    if (MapLevelDemo* map = module.levelMap()) map->report();
    if (!config.bringUpScreenshot.empty()) writeScreenshot(config.bringUpScreenshot);
    reportMenuBringUp();
    module.unloadNow();
}

// The menu path's developer end: counts the main loop's steps, plays BRINGUP.input a line a step
// and, after BRINGUP.steps steps (without them: the recorded input's lines), finishes every
// running module with "exit"; so does a wait of the input that gave up. Registered after the
// input sub-module, the bridge and the profile, so each step it runs after the menu read that
// step's input.
class MenuPathEnd : public Ozra::SubModule {
public:
    MenuPathEnd(const Ozra::StartupConfig& config, std::unique_ptr<Ozra::RecordedInput> input)
        : stepLimit_(config.bringUpStepsSet ? config.bringUpSteps : 0), playback_(std::move(input))
    {
        endAtInputEnd_ = !stepLimit_ && playback_.active();
        // The first line goes before the menu's first step; each step sends the next.
        playback_.step();
    }

    void update() override
    {
        if (ended_) return;
        ++steps_;
        stepMenuBringUp(steps_);
        if ((stepLimit_ > 0 && steps_ >= stepLimit_) || (endAtInputEnd_ && playback_.allSent()) || playback_.gaveUp()) {
            end();
            return;
        }
        playback_.step();
        if (playback_.gaveUp()) end();
    }
    void draw() override {}

    bool gaveUp() const { return playback_.gaveUp(); }
    // The run ended otherwise (the menu's "Quit"): a shot still due is written.
    void finish() { playback_.finish(); }

private:
    void end()
    {
        ended_ = true;
        playback_.finish();
        finishRunningModules();
    }

    int stepLimit_;  // 0: no developer end by steps
    bool endAtInputEnd_ = false;
    RecordedPlayback playback_;
    int steps_ = 0;
    bool ended_ = false;
};

// What a level needs of the program on either path, for as long as it lives: the physics
// customisation, the debug free camera on the keyboard (F8 toggles it; it passes its switch of the
// game's input on to the input sub-module) and the probes' sub-module, registered once and
// following each level's game system.
class LevelSetUp {
public:
    LevelSetUp(const Ozra::StartupConfig& config, std::unique_ptr<Ozra::RecordedInput> input, bool levelOnly)
        : keys_([](bool enabled) { NewInputSubModule::instance()->setGameInput(enabled); })
    {
        readPhysicsCustomisation();
        TharrowSystem::setFreeCameraInput(&keys_);
        // Sub-modules are never removed: the probe is made for the process's one run and released
        // after it.
        static LevelPathProbe* made = nullptr;
        if (!made) {
            made = new LevelPathProbe(config, &keys_, std::move(input), levelOnly);
            Ozra::registerSubModule(made);
        }
        probe_ = made;
        g_probe = probe_;
    }
    ~LevelSetUp()
    {
        g_probe = nullptr;
        probe_->release();
        TharrowSystem::setFreeCameraInput(nullptr);
        ScenePropsManager::releaseEffectTable();
    }
    LevelSetUp(const LevelSetUp&) = delete;
    LevelSetUp& operator=(const LevelSetUp&) = delete;

    LevelPathProbe& probe() { return *probe_; }

private:
    KeyboardFreeCameraInput keys_;
    LevelPathProbe* probe_ = nullptr;
};

int g_menuPathStatus = 0;

// BRINGUP.input read for the run it drives. False when it names a file that cannot be played
// (the reader said so, naming it): the run that input was to drive is not started.
bool readRecordedInput(const Ozra::StartupConfig& config, std::unique_ptr<Ozra::RecordedInput>& input)
{
    input = loadRecordedInput(config.bringUpInput);
    if (input || config.bringUpInput.empty()) return true;
    std::fflush(stderr);
    return false;
}

}  // namespace

int runLevelOnly()
{
    const Ozra::StartupConfig& config = Ozra::startupConfig();
    std::unique_ptr<Ozra::RecordedInput> input;
    if (!readRecordedInput(config, input)) return 1;
    // The bring-up module brings its own physics settings, keyboard and recorded input.
    if (config.bringUpModule) {
        runBringUpModule(config, std::move(input));
        resetMenuBringUp();
        return 0;
    }
    takeInputFocus();
    LevelSetUp setUp(config, std::move(input), true);
    // The player's saved profile replaces the defaults the front end started with, as signing in
    // does on the menu's way: a finished level then adds to it rather than to the defaults.
    PlayersData::instance().loadNow();
    const bool profileLoaded = PCSaveUtil::instance().lastReadFailure() == ISaveUtil::ReadFailure::None;
    setUp.probe().sayProfileAtFirstStep(profileLoaded);

    TharrowLevelModule& level = TharrowLevelModule::instance();
    std::string levelPath;
    level.setLevelName(Ozra::readLevelPath(levelPath));
    level.runLevelLoop();

    setUp.probe().report(level);
    printPadRumble();
    reportMenuBringUp();
    resetMenuBringUp();
    return level.loadFailed() || setUp.probe().gaveUp() ? 1 : 0;
}

void runMainMenuPath()
{
    const Ozra::StartupConfig& config = Ozra::startupConfig();
    std::unique_ptr<Ozra::RecordedInput> input;
    if (!readRecordedInput(config, input)) {
        g_menuPathStatus = 1;
        return;
    }
    takeInputFocus();
    // The levels the menu runs get what the level-only path gives its level.
    LevelSetUp setUp(config, nullptr, false);
    auto end = std::make_unique<MenuPathEnd>(config, std::move(input));
    Ozra::registerSubModule(end.get());
    MenuModul::instance()->run(true, false);
    end->finish();
    Ozra::unregisterSubModule(end.get());
    g_menuPathStatus = end->gaveUp() || MenuModul::instance()->mainMenuFailed() ? 1 : 0;
    end.reset();
    printPadRumble();
    reportMenuBringUp();
    resetMenuBringUp();
    if (!config.bringUpScreenshot.empty()) writeScreenshot(config.bringUpScreenshot);
    // The process ends without flushing its streams.
    std::fflush(stdout);
    std::fflush(stderr);
}

int menuPathStatus() { return g_menuPathStatus; }

}  // namespace Tharrow
