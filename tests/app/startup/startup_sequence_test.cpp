// The game's start-up in this process: the program's layers on the headless window and the null
// device, in a copy of the game folder, with a sequence that records its steps around the real
// work.
#include "app/startup/startup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/startup/loading_screen.h"
#include "app/wiring.h"
#include "engine/core/files/archive_manager.h"
#include "engine/core/input/input.h"
#include "engine/core/input/low_entry.h"
#include "engine/core/input/screen_view.h"
#include "engine/core/loop/extreme_bg_loader.h"
#include "engine/core/loop/module.h"
#include "engine/core/loop/stat_counter_table.h"
#include "engine/core/startup/application.h"
#include "engine/core/startup/upper_layers.h"
#include "engine/particles/config_manager.h"
#include "engine/render/render_system.h"
#include "engine/render/textures/my_texture_loader.h"
#include "engine/sound/sound_cache.h"
#include "engine/sound/sound_manager.h"
#include "game/menu/elements/menu_image_cache.h"
#include "game/menu/screens/lua_component.h"
#include "game/menu/screens/sub_module_2d.h"
#include "game/onr/onr_system.h"
#include "game/player/keyboard_and_mouse_controller.h"
#include "game/player/leaderboard_util.h"
#include "game/player/new_input_sub_module.h"
#include "game/player/players_data.h"
#include "platform/d3d/d3d_null.h"
#include "platform/platform.h"
#include "platform/win/win.h"
#include "tests/support/file_fixtures.h"
#include "tests/support/game_folder.h"
#include "tests/support/scoped_state.h"

namespace {

namespace fs = std::filesystem;
using Tharrow::LoadingScreen;

// What the recording sequence saw of one loading-screen pump.
struct Pump {
    int frames = 0;
    std::vector<float> dotXs;  // the dots drawn, in order
};

// Records each step (a pump as "pump") and what it left, and calls the base to do the work.
// The first module is not run: the menu path's module and the level are recorded only.
class RecordingSequence : public Tharrow::StartupSequence {
public:
    std::vector<std::string> steps;
    std::vector<Pump> pumps;
    std::vector<float> dotXs;  // since the last pump began
    // Read at the step.
    bool cursorFlag = false, absoluteCursor = false;
    bool systemVisible = false, systemActive = false;
    std::vector<Ozra::SubModule*> registered;
    Ozra::SubModule* bridge = nullptr;
    struct ScreenState {
        std::string name;
        bool visible, active;
    };
    std::vector<ScreenState> screensAtLevel;
    int imageReferencesAtSystem = 0, imageReferencesAtLevel = 0, untakenImagesAtLevel = 0;
    bool cursorHidden = false;  // what the window wants of the system cursor after the step
    bool managersPublishedAtLevel = false;
    std::pair<std::string, std::string> textureFolders;  // the texture loader's folder and fallback
    bool runFirst = false;  // the base's first module instead of recording only
    std::vector<int> endCodes;
    float doppler = -1.0f;
    // The menu music in the sound cache when the main menu ran: name, references, streamed.
    struct Music {
        std::string name;
        int references;
        bool streamed;
    };
    std::vector<Music> musicAtMenu;

    void setTitle() override { step("title", [&] { StartupSequence::setTitle(); }); }
    void mountArchives() override { step("archives", [&] { StartupSequence::mountArchives(); }); }
    void makeLocalisation() override { step("localisation", [&] { StartupSequence::makeLocalisation(); }); }
    void readSoundConfig() override
    {
        step("sound", [&] { StartupSequence::readSoundConfig(); });
        if (Ozra::soundManager()) doppler = Ozra::soundManager()->dopplerFactor;
    }
    void registerCounters() override { step("counters", [&] { StartupSequence::registerCounters(); }); }
    void decideCursor() override
    {
        step("cursor", [&] { StartupSequence::decideCursor(); });
        cursorFlag = Ozra::cursorShown();
        auto* km = dynamic_cast<KeyboardAndMouseInstance*>(NewInputSubModule::instance()->slotController(0));
        absoluteCursor = km && km->absoluteCursor;
        // The window thread takes the request before a call queued after it.
        std::atomic<bool> reached{false};
        plat::win::null::injectCall([](void* flag) { static_cast<std::atomic<bool>*>(flag)->store(true); }, &reached);
        for (int i = 0; i < 5000 && !reached; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        cursorHidden = Ozra::cursorState().wantedVisible == 0;
    }
    void makeManagers() override
    {
        step("managers", [&] { StartupSequence::makeManagers(); });
        if (Ozra_render::MyTextureLoader* textures = Ozra_render::activeTextureLoader())
            textureFolders = {textures->basePath(), textures->fallbackPath()};
    }
    void makeSavesFolder() override { step("Saves", [&] { StartupSequence::makeSavesFolder(); }); }
    void resetProfile() override { step("profile", [&] { StartupSequence::resetProfile(); }); }
    void loadInput() override { step("input", [&] { StartupSequence::loadInput(); }); }
    void buildMenu() override { step("menu", [&] { StartupSequence::buildMenu(); }); }
    void registerSubModules() override
    {
        step("registrations", [&] { StartupSequence::registerSubModules(); });
        registered = Ozra::registeredSubModules();
        bridge = SubModule2d::existing();
    }
    void loadMenuImages() override { step("images", [&] { StartupSequence::loadMenuImages(); }); }
    void showSystemScreen() override
    {
        step("system", [&] { StartupSequence::showSystemScreen(); });
        if (T_Menu::ScreenComponent* system = SubModule2d::instance()->manager().getScreen("system")) {
            systemVisible = system->isVisible();
            systemActive = system->isEnabled();
        }
        imageReferencesAtSystem = imageReferences();
    }
    void runFirstModule() override
    {
        steps.push_back("first module");
        if (runFirst) StartupSequence::runFirstModule();
    }
    int playLevel() override
    {
        steps.push_back("level");
        for (const auto& [name, screen] : SubModule2d::instance()->manager().screens())
            screensAtLevel.push_back({name, screen->isVisible(), screen->isEnabled()});
        imageReferencesAtLevel = imageReferences();
        for (int i = 0; i < MenuImageCache::instance().size(); ++i)
            untakenImagesAtLevel += MenuImageCache::instance().entry(i).count == 0;
        managersPublishedAtLevel = Ozra_render::activeTextureLoader() && Ozra::Particles::activeParticleManager();
        return 1;
    }
    void runMainMenu() override
    {
        steps.push_back("main menu");
        for (const Ozra::SoundCacheEntry& e : Ozra::soundCache()->entries())
            musicAtMenu.push_back({e.name, e.refCount, (e.flags & Ozra::kCacheStreamed) != 0});
    }
    void endProcess(int code) override { endCodes.push_back(code); }
    void pumpLoadingScreen() override
    {
        dotXs.clear();
        const int before = LoadingScreen::instance().framesPresented();
        StartupSequence::pumpLoadingScreen();
        steps.push_back("pump");
        pumps.push_back({LoadingScreen::instance().framesPresented() - before, dotXs});
    }
    void releaseFrontEnd() override { step("release", [&] { StartupSequence::releaseFrontEnd(); }); }

    static int imageReferences()
    {
        int references = 0;
        for (int i = 0; i < MenuImageCache::instance().size(); ++i) references += MenuImageCache::instance().entry(i).count;
        return references;
    }

    // The steps less the pumps.
    std::vector<std::string> namedSteps() const
    {
        std::vector<std::string> out;
        for (const std::string& s : steps)
            if (s != "pump") out.push_back(s);
        return out;
    }

private:
    template <class Work> void step(const char* name, Work work)
    {
        steps.push_back(name);
        work();
    }
};

const char* kExecTime = "EXEC_TIME = { mili_sec = 3 }";

// The configuration the cases change: the window mode, show_cursor, show_menu.
std::string qualityFile(bool fullscreen)
{
    return std::string("QUALITY_SETTINGS = { resolutionX = 320, resolutionY = 180, settings = 'SETTINGS_HIGH', "
                       "fullscreen = ") + (fullscreen ? "true" : "false") + " }";
}

std::string configFile(const std::string& scriptTester)
{
    return "DATA_SCRIPTTESTER = { level_path = 'data/levels/a01'" + scriptTester +
           " }\nTEXTURES_PATH = { SETTINGS_HIGH = 'data/' }\nSOUND_ENGINE = { doppler_amount = 0.25 }\n";
}

// The program's layers run the recording sequence in a copy of the game folder; each run is the
// whole runApplication on the headless window and the null device.
class StartupSequenceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ozra_test::mirrorGameFolder(OZRA_GAME_DIR, folder_.path());
        // The game's own data files; the tests write the configuration.
        for (const fs::directory_entry& e : fs::directory_iterator(fs::path(OZRA_GAME_DIR) / "data")) {
            const std::string name = e.path().filename();
            if (name.ends_with(".lua") && name != "config.lua" && name != "quality_settings.lua" &&
                name != "config_exec_time.lua")
                fs::create_symlink(e.path(), folder_.file("data/" + name));
        }
        write("config_exec_time.lua", kExecTime);
        write("quality_settings.lua", qualityFile(false));
        write("config.lua", configFile(""));
        // The profile and the player's own settings stay in the copy.
        cwd_ = std::make_unique<test_support::ScopedCurrentPath>(folder_.path());
        home_ = std::make_unique<test_support::ScopedEnv>("HOME", folder_.file("home").c_str());
        dataHome_ = std::make_unique<test_support::ScopedEnv>("XDG_DATA_HOME", folder_.file("home/user-data").c_str());
        plat::startPlatform(plat::Backends::Headless);
        // The keyboard and mouse of slot 0 lives on from an earlier run: back to relative.
        if (auto* km = dynamic_cast<KeyboardAndMouseInstance*>(NewInputSubModule::instance()->slotController(0)))
            km->absoluteCursor = false;
        Tharrow::wireLayers();
        freshSequence();
        LoadingScreen::instance().setClock([] { return int64_t(2500); });  // three dots
        LoadingScreen::instance().setDotDrawer([this](int, float x, float, float) { sequence_->dotXs.push_back(x); });
    }

    void TearDown() override
    {
        LoadingScreen::instance().setClock(nullptr);
        LoadingScreen::instance().setDotDrawer(nullptr);
        Tharrow::setStartupSequence(nullptr);
        Ozra::setUpperLayers(nullptr);
        dataHome_.reset();
        home_.reset();
        cwd_.reset();
        plat::d3d::resetNullControls();
        Ozra::resetRenderSystemForTests();
        Ozra::ExtremeBgLoader::resetInstanceForTests();
        Ozra::ArchiveManager::instance().unmountAllForTests();
        MenuImageCache::resetForTests();
    }

    void write(const std::string& name, const std::string& text)
    {
        std::ofstream(folder_.file("data/" + name)) << text;
    }

    // The copy's folder of its own in place of the link to the game folder's, with links to the
    // entries the filter keeps.
    template <class Keep> void ownFolder(const std::string& name, Keep keep)
    {
        const fs::path copy = folder_.file(name);
        const fs::path game = fs::read_symlink(copy);
        fs::remove(copy);
        fs::create_directory(copy);
        for (const fs::directory_entry& e : fs::directory_iterator(game))
            if (keep(e.path().filename().string())) fs::create_symlink(e.path(), copy / e.path().filename());
    }

    // The lines of the last run's output (both streams) that hold the text.
    size_t linesNaming(const std::string& text) const
    {
        size_t count = 0;
        for (const std::string* stream : {&output_, &errors_}) {
            for (size_t at = 0, end; at < stream->size(); at = end + 1) {
                end = stream->find('\n', at);
                if (end == std::string::npos) end = stream->size();
                if (stream->substr(at, end - at).find(text) != std::string::npos) ++count;
            }
        }
        return count;
    }

    // A new recording sequence for the next run.
    void freshSequence()
    {
        sequence_ = std::make_unique<RecordingSequence>();
        Tharrow::setStartupSequence(sequence_.get());
    }

    // One whole run of the program's life; the window layer and the renderer start afresh.
    int run()
    {
        plat::win::null::reset();
        plat::d3d::resetNullControls();
        Ozra::resetRenderSystemForTests();
        Ozra::resetWindowLayerForTests();
        Ozra::screenView(0).setRenderWindow(nullptr);
        Ozra::cursorState().wantedVisible = 1;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int code = Ozra::runApplication(argv_);
        errors_ = testing::internal::GetCapturedStderr();
        output_ = testing::internal::GetCapturedStdout();
        return code;
    }

    test_support::ProgramLogGuard logGuard_;
    ozra_test::TempFolder folder_;
    std::unique_ptr<test_support::ScopedCurrentPath> cwd_;
    std::unique_ptr<test_support::ScopedEnv> home_, dataHome_;
    std::string errors_, output_;
    std::unique_ptr<RecordingSequence> sequence_;
    const char* argv_[2] = {"tharrow", nullptr};
};

// The steps in their order, each pump 20 frames with three dots at the loading screen's places,
// the sub-modules registered hall of fame, input, bridge, profile, "system" shown, the counters handed over.
TEST_F(StartupSequenceTest, StepsRunInOrderWithLoadingFramesBetween)
{
    ASSERT_EQ(run(), 0) << output_ << errors_;

    EXPECT_EQ(sequence_->namedSteps(),
              (std::vector<std::string>{"title", "archives", "localisation", "sound", "counters", "cursor", "managers",
                                        "Saves", "profile", "input", "menu", "registrations", "images", "system",
                                        "first module", "release"}));
    // Where the pumps fall: one after the title, one after the counters, two after the cursor,
    // then one before each front-end step but the menu's and the images'.
    EXPECT_EQ(sequence_->steps,
              (std::vector<std::string>{"title", "pump", "archives", "localisation", "sound", "counters", "pump",
                                        "cursor", "pump", "pump", "pump", "managers", "pump", "Saves", "pump",
                                        "profile", "pump", "input", "menu", "pump", "registrations", "images", "pump",
                                        "system", "first module", "release"}));
    ASSERT_EQ(sequence_->pumps.size(), 10u);
    for (const Pump& pump : sequence_->pumps) {
        EXPECT_EQ(pump.frames, LoadingScreen::kFramesPerPump);
        ASSERT_EQ(pump.dotXs.size(), 3u * LoadingScreen::kFramesPerPump);
        EXPECT_FLOAT_EQ(pump.dotXs[0], -0.05f);
        EXPECT_FLOAT_EQ(pump.dotXs[1], -0.01f);
        EXPECT_FLOAT_EQ(pump.dotXs[2], 0.03f);
    }

    // The hall of fame's sub-module, made before the front end, stays registered for the process.
    ASSERT_EQ(sequence_->registered.size(), 4u);
    EXPECT_EQ(sequence_->registered[0], &OnlineHighscore::instance());
    EXPECT_EQ(sequence_->registered[1], NewInputSubModule::instance());
    EXPECT_EQ(sequence_->registered[2], sequence_->bridge);
    EXPECT_EQ(sequence_->registered[3], &PlayersData::instance());
    EXPECT_TRUE(sequence_->systemVisible);
    EXPECT_TRUE(sequence_->systemActive);

    Ozra::StatCounter* const* counters = Tharrow::gameStatCounters();
    ASSERT_NE(counters[0], nullptr);
    ASSERT_NE(counters[1], nullptr);
    EXPECT_STREQ(counters[0]->name, "game.spawned objs");
    EXPECT_EQ(counters[0]->kind, 0);
    EXPECT_STREQ(counters[1]->name, "game.physics calc");
    EXPECT_EQ(counters[1]->kind, 1);
    EXPECT_EQ(spawnedObjectsCounter(), counters[0]);
    EXPECT_EQ(plat::win::null::state().title, "Tharrow The Video Game");
    EXPECT_FLOAT_EQ(sequence_->doppler, 0.25f);  // SOUND_ENGINE read again at the sound step
    // The release took the loading screen's dot and frames, and the managers went unpublished.
    EXPECT_FALSE(LoadingScreen::instance().dotTried());
    EXPECT_EQ(Ozra_render::activeTextureLoader(), nullptr);
    EXPECT_EQ(Ozra::Particles::activeParticleManager(), nullptr);
}

// The level-only path: every screen's images taken, "splash" and "background" off while the rest
// keep their state, the managers published for the level, its status the program's.
TEST_F(StartupSequenceTest, LevelOnlyPathSwitchesTheFrontEndOffAndPlaysTheLevel)
{
    sequence_->runFirst = true;
    ASSERT_EQ(run(), 0) << output_ << errors_;

    const std::vector<std::string> steps = sequence_->namedSteps();
    EXPECT_EQ(std::vector<std::string>(steps.end() - 3, steps.end()),
              (std::vector<std::string>{"first module", "level", "release"}));
    EXPECT_EQ(sequence_->exitStatus(), 1);
    EXPECT_TRUE(sequence_->managersPublishedAtLevel);
    EXPECT_TRUE(sequence_->endCodes.empty());
    ASSERT_FALSE(sequence_->screensAtLevel.empty());
    for (const auto& screen : sequence_->screensAtLevel) {
        if (screen.name == "splash" || screen.name == "background") {
            EXPECT_FALSE(screen.visible) << screen.name;
            EXPECT_FALSE(screen.active) << screen.name;
        }
        if (screen.name == "system") {
            EXPECT_TRUE(screen.visible);
            EXPECT_TRUE(screen.active);
        }
    }
    EXPECT_GT(sequence_->imageReferencesAtLevel, sequence_->imageReferencesAtSystem);
    EXPECT_EQ(sequence_->untakenImagesAtLevel, 0);
}

// The menu path: the two music samples from the sound cache, streamed (a missing one is null with
// one line naming it), then the main menu's run and the process's end with 0.
TEST_F(StartupSequenceTest, MenuPathTakesTheMusicThenRunsTheMainMenuAndEnds)
{
    write("config.lua", configFile(", show_menu = true"));
    // The menu music is a tone of the game's; the credits music is missing.
    ownFolder("data/sounds",
              [](const std::string& name) { return name != "menu_music.ogg" && name != "credits_music.ogg"; });
    fs::create_symlink(fs::path(OZRA_GAME_DIR) / "data/sounds/tone.ogg", folder_.file("data/sounds/menu_music.ogg"));
    sequence_->runFirst = true;
    ASSERT_EQ(run(), 0) << output_ << errors_;

    const std::vector<std::string> steps = sequence_->namedSteps();
    EXPECT_EQ(std::vector<std::string>(steps.end() - 3, steps.end()),
              (std::vector<std::string>{"first module", "main menu", "release"}));
    EXPECT_EQ(sequence_->endCodes, std::vector<int>{0});
    ASSERT_EQ(sequence_->musicAtMenu.size(), 1u);
    EXPECT_EQ(sequence_->musicAtMenu[0].name, "data/sounds/menu_music.ogg");
    EXPECT_EQ(sequence_->musicAtMenu[0].references, 1);
    EXPECT_TRUE(sequence_->musicAtMenu[0].streamed);
    EXPECT_EQ(linesNaming("credits_music.ogg"), 1u) << output_ << errors_;
    EXPECT_EQ(linesNaming("menu_music.ogg"), 0u) << output_ << errors_;
}

// A menu folder without screens: the menu path says so naming the folder and ends with 1 before
// the main menu; the level-only path still plays.
TEST_F(StartupSequenceTest, MenuFolderWithoutScreensEndsTheMenuPathButNotTheLevel)
{
    ownFolder("data/t_menu", [](const std::string&) { return false; });
    sequence_->runFirst = true;
    for (const bool showMenu : {true, false}) {
        SCOPED_TRACE(showMenu ? "menu path" : "level-only path");
        freshSequence();
        sequence_->runFirst = true;
        write("config.lua", configFile(showMenu ? ", show_menu = true" : ""));
        ASSERT_EQ(run(), 0) << output_ << errors_;
        const std::vector<std::string> steps = sequence_->namedSteps();
        if (showMenu) {
            EXPECT_EQ(sequence_->endCodes, std::vector<int>{1});
            EXPECT_EQ(std::count(steps.begin(), steps.end(), "main menu"), 0);
            EXPECT_EQ(linesNaming("data/t_menu has no screens"), 1u) << output_ << errors_;
        } else {
            EXPECT_TRUE(sequence_->endCodes.empty());
            EXPECT_EQ(std::count(steps.begin(), steps.end(), "level"), 1);
            EXPECT_EQ(linesNaming("data/t_menu has no screens"), 0u) << output_ << errors_;
        }
    }
}

// The cursor: full screen hides it whatever show_cursor says; a window shows it only with
// show_cursor, and the keyboard and mouse's cursor is then absolute.
// The texture loader reads the quality level's folder, and the high level's where that one lacks
// a texture.
TEST_F(StartupSequenceTest, TexturesComeFromTheQualityLevelsFolder)
{
    const std::string folders = "TEXTURES_PATH = { SETTINGS_HIGH = 'data/hi/', SETTINGS_MEDIUM = 'data/mid/', "
                                "SETTINGS_LOW = 'data/lo/' }\n";
    const struct {
        const char* settings;
        const char* folder;
    } cases[] = {{"SETTINGS_HIGH", "data/hi/"}, {"SETTINGS_MEDIUM", "data/mid/"}, {"SETTINGS_LOW", "data/lo/"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings);
        freshSequence();
        write("quality_settings.lua", std::string("QUALITY_SETTINGS = { resolutionX = 320, resolutionY = 180, "
                                                  "fullscreen = false, settings = '") + c.settings + "' }");
        write("config.lua", configFile("") + folders);
        ASSERT_EQ(run(), 0) << output_ << errors_;
        EXPECT_EQ(sequence_->textureFolders, (std::pair<std::string, std::string>{c.folder, "data/hi/"}));
    }
}

TEST_F(StartupSequenceTest, CursorFollowsTheWindowModeAndShowCursor)
{
    struct Case {
        bool fullscreen;
        const char* showCursor;
        bool shown;
    };
    for (const Case& c : {Case{true, ", show_cursor = true", false}, Case{false, ", show_cursor = false", false},
                          Case{false, ", show_cursor = true", true}, Case{false, "", true}}) {
        SCOPED_TRACE(std::string(c.fullscreen ? "full screen" : "window") + c.showCursor);
        freshSequence();
        if (auto* km = dynamic_cast<KeyboardAndMouseInstance*>(NewInputSubModule::instance()->slotController(0)))
            km->absoluteCursor = false;
        write("quality_settings.lua", qualityFile(c.fullscreen));
        write("config.lua", configFile(c.showCursor));
        ASSERT_EQ(run(), 0) << output_ << errors_;
        EXPECT_EQ(sequence_->cursorFlag, c.shown);
        EXPECT_EQ(sequence_->absoluteCursor, c.shown);
        EXPECT_EQ(sequence_->cursorHidden, !c.shown);
    }
}

// "Saves" in the working folder: left alone while the user has a data folder; without one (no
// home at all) made when missing, and a plain file or a link to nowhere in its place is left
// without a word (the profile's save says why it cannot write, once). Start-up goes on.
TEST_F(StartupSequenceTest, SavesFolderIsMadeOnlyWithoutAUserDataFolder)
{
    ASSERT_EQ(run(), 0) << output_ << errors_;
    EXPECT_FALSE(fs::exists(folder_.file("Saves")));
    EXPECT_EQ(linesNaming("Saves"), 0u) << output_ << errors_;
    // Nor is it tried, or said, where it could not be made (a game folder the user cannot write
    // to): here "Saves" leads under a plain file, which no one, root included, can make.
    std::ofstream(folder_.file("plain")) << "a plain file";
    fs::create_symlink(folder_.file("plain/Saves"), folder_.file("Saves"));
    freshSequence();
    ASSERT_EQ(run(), 0) << output_ << errors_;
    EXPECT_EQ(linesNaming("Saves"), 0u) << output_ << errors_;
    fs::remove(folder_.file("Saves"));

    test_support::ScopedEnv noHome("HOME", nullptr), noDataHome("XDG_DATA_HOME", nullptr);
    freshSequence();
    ASSERT_EQ(run(), 0) << output_ << errors_;
    EXPECT_TRUE(fs::is_directory(folder_.file("Saves")));
    EXPECT_EQ(linesNaming("\"Saves\""), 0u) << output_ << errors_;

    fs::remove(folder_.file("Saves"));
    std::ofstream(folder_.file("Saves")) << "mine";
    freshSequence();
    ASSERT_EQ(run(), 0) << output_ << errors_;
    EXPECT_TRUE(fs::is_regular_file(folder_.file("Saves")));
    EXPECT_EQ(linesNaming("\"Saves\""), 0u) << output_ << errors_;
    EXPECT_EQ(sequence_->namedSteps().back(), "release");

    // A link to nowhere reads as missing, and the folder cannot be made in its place.
    fs::remove(folder_.file("Saves"));
    fs::create_symlink(folder_.file("nowhere"), folder_.file("Saves"));
    freshSequence();
    ASSERT_EQ(run(), 0) << output_ << errors_;
    EXPECT_TRUE(fs::is_symlink(folder_.file("Saves")));
    EXPECT_EQ(linesNaming("\"Saves\""), 0u) << output_ << errors_;
    EXPECT_EQ(sequence_->namedSteps().back(), "release");
}

// After the release the bridge is gone and none of the three is registered (the hall of fame's
// sub-module stays, once); a second start-up in the same process registers each once again.
TEST_F(StartupSequenceTest, ReleaseLetsASecondStartUpRegisterEachSubModuleOnce)
{
    for (int runNumber = 0; runNumber < 2; ++runNumber) {
        SCOPED_TRACE(runNumber);
        freshSequence();
        ASSERT_EQ(run(), 0) << output_ << errors_;
        ASSERT_EQ(sequence_->registered.size(), 4u);
        EXPECT_NE(sequence_->bridge, nullptr);
        EXPECT_EQ(SubModule2d::existing(), nullptr);
        const std::vector<Ozra::SubModule*>& left = Ozra::registeredSubModules();
        for (Ozra::SubModule* s : sequence_->registered)
            EXPECT_EQ(std::count(left.begin(), left.end(), s), s == &OnlineHighscore::instance() ? 1 : 0);
        EXPECT_FALSE(NewInputSubModule::instance()->isLoaded());
        EXPECT_FALSE(PlayersData::instance().isLoaded());
    }
}

}  // namespace
