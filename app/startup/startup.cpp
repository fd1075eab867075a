#include "app/startup/startup.h"

#include <cstdio>
#include <string>

#include "app/bringup/bringup_menu.h"
#include "app/front_end_wiring.h"
#include "app/game_folder.h"
#include "app/level_path.h"
#include "app/program_end.h"
#include "app/startup/loading_screen.h"
#include "app/startup/menu_loader.h"
#include "engine/core/files/archive_manager.h"
#include "engine/core/files/system_info.h"
#include "engine/core/input/low_entry.h"
#include "engine/core/loop/extreme_bg_loader.h"
#include "engine/core/loop/module.h"
#include "engine/core/loop/stat_counter_table.h"
#include "engine/core/startup/application.h"
#include "engine/core/startup/startup_config.h"
#include "engine/particles/config_manager.h"
#include "engine/render/textures/my_texture_loader.h"
#include "engine/sound/sound_cache.h"
#include "engine/sound/sound_manager.h"
#include "engine/sound/xaudio_backend.h"
#include "game/mechanics/bridge_menu_sink.h"
#include "game/mechanics/difficulty_menu_functions.h"
#include "game/mechanics/hud/basic_mech.h"
#include "game/mechanics/media/subtitle_mechanic.h"
#include "game/mechanics/tharrow_system.h"
#include "game/menu/elements/menu_image_cache.h"
#include "game/menu/modules/menu_modul.h"
#include "game/menu/modules/popup_menu_functions.h"
#include "game/menu/screens/lua_component.h"
#include "game/menu/screens/sub_module_2d.h"
#include "game/menu/text/localisation_manager.h"
#include "game/onr/decals_manager.h"
#include "game/onr/onr_system.h"
#include "game/player/avatar/avatar_mechanic.h"
#include "game/player/info_notifier.h"
#include "game/player/input_menu_functions.h"
#include "game/player/keyboard_and_mouse_controller.h"
#include "game/player/leaderboard_util.h"
#include "game/player/new_input_sub_module.h"
#include "game/player/players_data.h"
#include "game/player/players_data_menu_functions.h"
#include "platform/os/folder.h"
#include "platform/os/os.h"

namespace Tharrow {

namespace {

constexpr const char* kSavesFolder = "Saves";
constexpr const char* kMenuMusic = "menu_music.ogg";
constexpr const char* kCreditsMusic = "credits_music.ogg";

// Registered once per process; game code keeps the handles.
Ozra::StatCounter* g_counters[2] = {nullptr, nullptr};

// A screen switched off: its active switch first, then its visibility.
void switchScreenOff(MenuManager& manager, const char* name)
{
    if (T_Menu::ScreenComponent* screen = manager.getScreen(name)) {
        screen->setEnabled(false);
        screen->setVisible(false);
    }
}

// A file the cache cannot open or read is named by the cache's own line: the menu then plays
// without it.
Ozra::SoundSample* acquireMusic(const char* file)
{
    if (Ozra::SoundCache* cache = Ozra::soundCache()) return cache->acquire(file, true);
    std::fprintf(stderr, "tharrow: no sound system: the menu music %s is not played\n", file);
    return nullptr;
}

}  // namespace

Ozra::StatCounter* const* gameStatCounters() { return g_counters; }

StartupSequence::StartupSequence() = default;
StartupSequence::~StartupSequence() = default;

void StartupSequence::gameMain()
{
    programStarted();
    setTitle();
    pumpLoadingScreen();
    mountArchives();
    makeLocalisation();
    readSoundConfig();
    registerCounters();
    pumpLoadingScreen();
    ensureOnlineHighscore();
    decideCursor();
    pumpLoadingScreen();
    pumpLoadingScreen();
    runFrontEnd();
    releaseFrontEnd();
    destroySoundSystem();
}

void StartupSequence::runFrontEnd()
{
    pumpLoadingScreen();
    SubModule2d::instance()->setLocalisation(localisation_.get());
    makeManagers();
    pumpLoadingScreen();
    makeSavesFolder();
    pumpLoadingScreen();
    resetProfile();
    pumpLoadingScreen();
    loadInput();
    buildMenu();
    pumpLoadingScreen();
    registerSubModules();
    loadMenuImages();
    pumpLoadingScreen();
    showSystemScreen();
    std::printf("tharrow: front end ready: %zu screens, %d menu images, %d loading frames\n",
                SubModule2d::instance()->manager().screens().size(), MenuImageCache::instance().size(),
                LoadingScreen::instance().framesPresented());
    std::fflush(stdout);
    runFirstModule();
}

void StartupSequence::setTitle() { Ozra::setWindowTitle(u"Tharrow The Video Game"); }

void StartupSequence::mountArchives()
{
    // The background loader serves the archives' reads from here on.
    Ozra::ExtremeBgLoader::instance().ensureStarted();
    Ozra::ArchiveManager::instance().rebuildIndex();
    reportShadersAndFallbackMaterial();
}

void StartupSequence::makeLocalisation()
{
    localisation_ = std::make_unique<LocalisationManager>();
    localisation_->init("data/localisation");
}

void StartupSequence::readSoundConfig()
{
    Ozra::StartupConfig config = Ozra::startupConfig();
    config.dopplerAmount = Ozra::readDopplerAmount();
    Ozra::initSoundBackend();
    Ozra::setupSoundSystem(config);
}

void StartupSequence::registerCounters()
{
    Ozra::StatCounterTable& table = Ozra::StatCounterTable::instance();
    if (!g_counters[0]) g_counters[0] = table.add("game.spawned objs", 0);
    if (!g_counters[1]) g_counters[1] = table.add("game.physics calc", 1);
    setSpawnedObjectsCounter(g_counters[0]);
}

void StartupSequence::decideCursor()
{
    // Full screen always hides the system cursor; a window keeps it when show_cursor says so, and
    // the keyboard and mouse's cursor is then the pointer itself.
    const bool shown = !Ozra::readFullscreen() && Ozra::readShowCursor();
    Ozra::setCursorShown(shown);
    if (shown) {
        if (auto* km = dynamic_cast<KeyboardAndMouseInstance*>(NewInputSubModule::instance()->slotController(0)))
            km->enableAbsoluteCursor();
    } else {
        Ozra::requestCursorVisible(false);
    }
}

void StartupSequence::makeManagers()
{
    // The quality level start-up read is published already (Ozra::qualityLevel()): textures come
    // from its folder, and those it lacks from the high level's.
    textures_ = std::make_unique<Ozra_render::MyTextureLoader>();
    textures_->setBasePath(Ozra::readTexturesPath(Ozra::qualityLevel()));
    textures_->setFallbackPath(Ozra::readTexturesPath(0));
    particles_ = std::make_unique<Ozra::Particles::MyParticleManager>();
    Ozra_render::setActiveTextureLoader(textures_.get());
    Ozra::Particles::setActiveParticleManager(particles_.get());
}

void StartupSequence::makeSavesFolder()
{
    // "Saves" in the working folder holds the profile only when the user has no data folder of
    // their own. Whatever stands there is left as it is; what keeps the profile from being
    // written there is said once, by its save, which names the step and the reason.
    if (Ozra::userDataFolder() != kSavesFolder) return;
    if (Ozra::probeSavesFolder() == 1) Ozra::createSavesFolder();
}

void StartupSequence::resetProfile() { PlayersData::instance().resetToDefaults(); }

void StartupSequence::loadInput()
{
    NewInputSubModule* input = NewInputSubModule::instance();
    input->loadNow();
    // Its update shows the no-controller screens, and the pads already plugged in take their
    // slots before the first step.
    input->invokeUpdate();
}

void StartupSequence::buildMenu()
{
    SubModule2d* bridge = SubModule2d::instance();
    NewInputSubModule* input = NewInputSubModule::instance();
    bridge->setLocalisation(localisation_.get());
    bridge->setSoundManager(Ozra::soundManager());
    MenuGameFunctions owners = playersDataMenuFunctions();
    for (const MenuGameFunctions& more :
         {inputMenuFunctions(), difficultyMenuFunctions(), BasicMech::menuFunctions(), SubtitleMechanic::menuFunctions(),
          mainMenuFunctions(), popupMenuFunctions(), leaderboardMenuFunctions()})
        owners.insert(owners.end(), more.begin(), more.end());
    bridge->setGameFunctions(owners);
    installFrontEndLinks();
    bridge->setProfileLogin([] { PlayersData::instance().loadNow(); });
    bridge->setGameSfxVolume([](float volume) {
        if (TharrowSystem* system = TharrowSystem::current()) system->setSoundEffectsVolume(volume);
    });
    bridge->setInputQueries(reportedMenuQueries(*input));
    menuSink_ = std::make_unique<BridgeMenuSink>(bridge->manager());
    input->setMenuSink(menuSink_.get());
    // The checkpoint and saving notices go to the "system" screen.
    InfoNotifier::instance().setMenuSink(menuSink_.get());
    PlayersData::instance().setMenuSink(menuSink_.get());
    AvatarMechanic::setMenuSink(menuSink_.get());
    // The hall of fame hears the leaderboards' results.
    if (OnlineHighscore::exists()) OnlineHighscore::instance().setMenuSink(menuSink_.get());
    buildMenuWhilePumping();
}

void StartupSequence::registerSubModules()
{
    Ozra::registerSubModule(NewInputSubModule::instance());
    Ozra::registerSubModule(SubModule2d::instance());
    Ozra::registerSubModule(&PlayersData::instance());
}

void StartupSequence::loadMenuImages()
{
    MenuImageCache::instance().requestLoad();
    MenuModul::instance()->loadNow();
    MenuImageCache::instance().loadPending();
}

void StartupSequence::showSystemScreen()
{
    if (T_Menu::ScreenComponent* system = SubModule2d::instance()->manager().getScreen("system")) {
        system->setVisible(true);
        system->setEnabled(true);
    }
}

void StartupSequence::runFirstModule()
{
    if (!Ozra::readShowMenu()) {
        runLevelAlone();
        return;
    }
    // Nothing to show: the menu path cannot start.
    if (SubModule2d::instance()->manager().screens().empty()) {
        std::fprintf(stderr, "tharrow: the menu folder data/t_menu has no screens: the main menu cannot run\n");
        std::fflush(stderr);
        sayProgramEnd();
        endProcess(1);
        return;
    }
    acquireMenuMusic();
    pumpLoadingScreen();
    runMainMenu();
    sayProgramEnd();
    endProcess(menuPathStatus());
}

int StartupSequence::playLevel() { return runLevelOnly(); }

void StartupSequence::runMainMenu() { runMainMenuPath(); }

void StartupSequence::endProcess(int code) { plat::os::exitProcess(code); }

void StartupSequence::acquireMenuMusic()
{
    menuMusic_ = acquireMusic(kMenuMusic);
    creditsMusic_ = acquireMusic(kCreditsMusic);
    SubModule2d::instance()->setMusicSamples(menuMusic_, creditsMusic_);
}

void StartupSequence::runLevelAlone()
{
    SubModule2d* bridge = SubModule2d::instance();
    bridge->loadScreenImages("");
    for (const char* name : {"splash", "background"}) switchScreenOff(bridge->manager(), name);
    exitStatus_ = playLevel();
    releaseDecalCubeMesh();
    dropManagers();
}

void StartupSequence::dropManagers()
{
    Ozra::Particles::setActiveParticleManager(nullptr);
    Ozra_render::setActiveTextureLoader(nullptr);
    particles_.reset();
    textures_.reset();
}

void StartupSequence::pumpLoadingScreen() { Tharrow::pumpLoadingScreen(); }

void StartupSequence::releaseFrontEnd()
{
    LoadingScreen::instance().release();
    NewInputSubModule* input = NewInputSubModule::instance();
    // The sub-modules outlive the menu: they stop talking to it first.
    input->setMenuSink(nullptr);
    InfoNotifier::instance().setMenuSink(nullptr);
    PlayersData::instance().setMenuSink(nullptr);
    AvatarMechanic::setMenuSink(nullptr);
    if (OnlineHighscore::exists()) OnlineHighscore::instance().setMenuSink(nullptr);
    // The main-menu module's load took images of the bridge's screens: it goes before them, and a
    // later start-up loads it again.
    MenuModul::instance()->unloadNow();
    if (SubModule2d* bridge = SubModule2d::existing()) {
        bridge->stopMusic();
        bridge->setMusicSamples(nullptr, nullptr);
        Ozra::unregisterSubModule(bridge);
        SubModule2d::instance(true);
    }
    menuSink_.reset();
    if (Ozra::SoundCache* cache = Ozra::soundCache()) {
        if (menuMusic_) cache->release(menuMusic_);
        if (creditsMusic_) cache->release(creditsMusic_);
    }
    menuMusic_ = creditsMusic_ = nullptr;
    input->unloadNow();
    Ozra::unregisterSubModule(input);
    PlayersData::instance().unloadNow();
    Ozra::unregisterSubModule(&PlayersData::instance());
    localisation_.reset();
    // A level-only run released them already; a run stopped before its end did not.
    dropManagers();
}

void StartupSequence::destroySoundSystem() { Ozra::shutdownSoundSystem(); }

namespace {
StartupSequence* g_sequence = nullptr;
}

StartupSequence& startupSequence()
{
    static StartupSequence sequence;
    return g_sequence ? *g_sequence : sequence;
}

void setStartupSequence(StartupSequence* sequence) { g_sequence = sequence; }

void ensureOnlineHighscore()
{
    if (!OnlineHighscore::exists()) OnlineHighscore::instance();
}

}  // namespace Tharrow
