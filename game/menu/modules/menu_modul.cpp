/*
 * Drives the front end as a set of flags and queued loads that update() works through. StartGame
 * and ReturnToSplash only raise a flag, while LoadLevel queues its load directly. Each load leaves
 * a label in pendingLoads_, and once the background loader is idle update() reports the labels to
 * the screens concerned. A loaded level runs nested inside update(), and its result text decides
 * whether it is loaded again or the menu images come back. Requests are cleared, queued and then
 * flushed by startBatch(), in that order.
 */
#include "game/menu/modules/menu_modul.h"

#include <lua.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <map>
#include <utility>

#include "engine/core/files/archive_manager.h"
#include "engine/core/files/game_folder_paths.h"
#include "engine/core/loop/extreme_bg_loader.h"
#include "engine/core/scripting/lua_utils.h"
#include "engine/core/scripting/print_tags.h"
#include "engine/core/scripting/script_runner.h"
#include "engine/sound/sound_manager.h"
#include "engineslowlevel/corelib/common/timer.h"
#include "game/menu/elements/menu_image_cache.h"
#include "game/menu/modules/front_end_links.h"
#include "game/menu/screens/lua_component.h"
#include "game/menu/screens/sub_module_2d.h"

namespace {

constexpr const char* kEssentialScreensFile = "data/essential_screens.lua";

bool frontEndTag() { return Ozra::isPrintfTagEnabled("front_end"); }

// Without a bridge the message is dropped silently.
void send(const char* screen, const char* function, const MenuArgs& args = {})
{
    if (SubModule2d* bridge = SubModule2d::existing()) bridge->manager().sendToComponent(screen, function, args);
}

// Returns the pointer by reference, so instance() can fill the slot and resetInstanceForTests()
// can empty it.
MenuModul*& instanceSlot()
{
    static MenuModul* module = nullptr;
    return module;
}

// Polls without a timeout, so the caller blocks for as long as the loader is busy.
void waitForLoader()
{
    Ozra::ExtremeBgLoader& loader = Ozra::ExtremeBgLoader::instance();
    while (loader.isBusy()) Ozra::sleepMs(1);
}

struct EssentialRead {
    std::vector<std::string> names;
    bool malformed = false;
};

// The result leaves through the EssentialRead at stack index 1, not as Lua return values, which is
// why every exit returns 0.
int readEssentialTable(lua_State* state)
{
    auto* read = static_cast<EssentialRead*>(lua_touserdata(state, 1));
    lua_getglobal(state, "ESSENTIAL_SCREENS");
    if (!lua_istable(state, -1)) {
        read->malformed = true;
        return 0;
    }
    lua_getfield(state, -1, "do_not_unload");
    if (!lua_istable(state, -1)) {
        read->malformed = true;
        return 0;
    }
    const lua_Unsigned count = lua_rawlen(state, -1);
    for (lua_Unsigned i = 1; i <= count; ++i) {
        lua_rawgeti(state, -1, int(i));
        // The exact type is tested because lua_isstring would also accept numbers. One bad entry
        // discards the names already read: {"main", 5} ends as malformed with an empty list.
        if (lua_type(state, -1) != LUA_TSTRING) {
            read->malformed = true;
            read->names.clear();
            return 0;
        }
        size_t length = 0;
        const char* text = lua_tolstring(state, -1, &length);
        read->names.emplace_back(text, length);
        lua_pop(state, 1);
    }
    return 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// MenuLoadTask

void MenuLoadTask::load()
{
    SubModule2d* bridge = SubModule2d::existing();
    if (!bridge) return;
    // Held over the request, the screens' claims and the final load, so no other holder of this
    // lock can get in between them.
    std::lock_guard hold(menuImagesLock());
    MenuImageCache& cache = MenuImageCache::instance();
    cache.requestLoad();
    for (const std::string& screen : screens_) bridge->loadScreenImages(screen);
    cache.loadPending();
}

void MenuLoadTask::unload()
{
    std::lock_guard hold(menuImagesLock());
    if (SubModule2d* bridge = SubModule2d::existing())
        for (const std::string& screen : screens_) bridge->releaseScreenImages(screen);
}

// ---------------------------------------------------------------------------------------------
// Essential screens and level names

std::vector<std::string> readEssentialScreens(const char* path)
{
    EssentialRead read;
    std::string error;
    const int result = Ozra::readConfigFileProtected(path, &readEssentialTable, &read, &error);
    // A missing file is an accepted case and stays silent, unlike the failures below.
    if (result == Ozra::kLuaFileMissing) return {};
    if (result != Ozra::kLuaFileRan) {
        std::fprintf(stderr, "%s: not read, every menu screen but \"splash\" may be unloaded: %s\n", path,
                     error.c_str());
        std::fflush(stderr);
        return {};
    }
    if (read.malformed) {
        std::fprintf(stderr,
                     "%s: ESSENTIAL_SCREENS.do_not_unload is not a list of screen names; every menu screen but "
                     "\"splash\" may be unloaded\n",
                     path);
        std::fflush(stderr);
        return {};
    }
    // A member of a local is not moved implicitly on return, so std::move spares a copy of the
    // list.
    return std::move(read.names);
}

bool isLevelNameInsideGame(const std::string& name)
{
    return Ozra::isInsideGameFolder(name);
}

// ---------------------------------------------------------------------------------------------
// MenuModul

MenuModul* MenuModul::instance()
{
    MenuModul*& module = instanceSlot();
    if (!module) module = new MenuModul();
    return module;
}

void MenuModul::resetInstanceForTests()
{
    MenuModul*& module = instanceSlot();
    if (!module) return;
    // The loader may still hold one of its tasks.
    waitForLoader();
    // Waiting covered the running batch; this drops requests not yet flushed, which would still
    // point at the tasks deleted next.
    Ozra::ExtremeBgLoader::instance().clearPending();
    delete module;
    module = nullptr;
}

// The first load task covers every listed screen, while unloadableScreens_ leaves out the
// essential ones and serves all later loads. With main, options and credits listed and main
// essential, the first task loads three screens and later ones two. The bridge must exist by now,
// or both lists stay empty.
MenuModul::MenuModul() : Ozra::Module("MenuModul")
{
    const std::vector<std::string> essential = readEssentialScreens(kEssentialScreensFile);
    std::vector<std::string> screens;
    if (SubModule2d* bridge = SubModule2d::existing()) bridge->listScreensExcept({"splash"}, screens);
    for (const std::string& screen : screens)
        if (std::find(essential.begin(), essential.end(), screen) == essential.end())
            unloadableScreens_.push_back(screen);
    // Moves the list away, so this must stay after the loop that reads it.
    loadTask_ = std::make_unique<MenuLoadTask>(std::move(screens));
}

MenuModul::~MenuModul() = default;

void MenuModul::load() { SubModule2d::instance()->loadScreenImages("splash"); }

void MenuModul::unload()
{
    if (SubModule2d* bridge = SubModule2d::existing()) bridge->releaseScreenImages("splash");
    Ozra::Module::unload();
}

void MenuModul::onStart()
{
    checkFrontScreens();
    // The check has already finished the module, so no load is queued for it.
    if (mainMenuFailed_) return;
    pendingLoads_.push_back("MENU");
    Ozra::ExtremeBgLoader& loader = Ozra::ExtremeBgLoader::instance();
    loader.clearPending();
    loader.enqueue(loadTask_.get(), true);
    startBatch();
}

void MenuModul::startBatch() { batchOwed_ = !Ozra::ExtremeBgLoader::instance().flush(); }

// The loader is given raw pointers to these tasks, so the old one is parked in retiredTasks_
// rather than destroyed. update() frees it once no batch is owed and the loader is idle.
void MenuModul::replaceLoadTask(std::vector<std::string> screens)
{
    if (loadTask_) retiredTasks_.push_back(std::move(loadTask_));
    loadTask_ = std::make_unique<MenuLoadTask>(std::move(screens));
}

// Only queues the unload and does not flush. The caller has to follow with loadMenuScreens(),
// whose startBatch() hands over the unload and the image load together.
void MenuModul::unloadLevelInBackground()
{
    Ozra::ExtremeBgLoader& loader = Ozra::ExtremeBgLoader::instance();
    loader.clearPending();
    if (FrontEndLevel* level = frontEndLevel()) loader.enqueue(&level->module(), false);
}

// Runs at the start and at each update, so mainMenuFailed_ and splashSkipped_ act as latches: the
// messages, the finish and the change of screens happen once.
void MenuModul::checkFrontScreens()
{
    SubModule2d* bridge = SubModule2d::existing();
    if (!bridge || mainMenuFailed_) return;
    MenuManager& manager = bridge->manager();
    // A script that failed said so itself, once; one that is not there is said here.
    const auto missing = [&](const char* screen) {
        std::fprintf(stderr, "Script %s%s.lua failed: no such file\n", manager.menuFolder().c_str(), screen);
        std::fflush(stderr);
    };
    const T_Menu::ScreenComponent* mainScreen = manager.getScreen("main");
    const MenuManager::ScreenScript mainScript = manager.screenScript("main");
    if (!mainScreen || mainScript != MenuManager::ScreenScript::Runs) {
        if (!mainScreen) {
            std::fprintf(stderr, "%smain: no such screen: the main menu cannot run\n", manager.menuFolder().c_str());
            std::fflush(stderr);
        } else if (mainScript == MenuManager::ScreenScript::Missing) {
            missing("main");
        }
        mainMenuFailed_ = true;
        finish("");
        return;
    }
    if (splashSkipped_) return;
    const T_Menu::ScreenComponent* splash = manager.getScreen("splash");
    const MenuManager::ScreenScript splashScript = manager.screenScript("splash");
    if (splash && splashScript == MenuManager::ScreenScript::Runs) return;
    if (splash && splashScript == MenuManager::ScreenScript::Missing) missing("splash");
    splashSkipped_ = true;
    // The way in waited for the splash (it showed, or no screen was there to show): the main
    // menu takes its turn. A splash already left behind is only kept from showing again.
    mainOwed_ = !splash || splash->isVisible();
    // The splash's visibility is sampled above, before it is retired, so mainOwed_ reflects what
    // was on show until now.
    manager.retireScreen("splash", "main");
    // If "MENU" was already reported, report() will not make this switch any more, so it is made
    // here.
    if (mainOwed_ && menuReported_) showMainForSplash();
}

void MenuModul::showMainForSplash()
{
    // Cleared before the early return, so the debt counts as settled even when the main menu is
    // already visible.
    mainOwed_ = false;
    SubModule2d* bridge = SubModule2d::existing();
    T_Menu::ScreenComponent* mainScreen = bridge ? bridge->manager().getScreen("main") : nullptr;
    if (!mainScreen || mainScreen->isVisible()) return;
    bridge->requestProfileLogin();
    bridge->manager().queueShow(mainScreen, true);
}

void MenuModul::update()
{
    checkFrontScreens();
    // Also catches the case where the check just above has finished the module.
    if (isFinished()) return;
    Ozra::ExtremeBgLoader& loader = Ozra::ExtremeBgLoader::instance();
    if (startRequested_) {
        // Both flags are cleared before run(), which returns only when the level ends, so a start
        // requested during the run survives for the next update.
        startRequested_ = false;
        startAfterLoad_ = false;
        FrontEndLevel* level = frontEndLevel();
        const std::string result = level ? level->module().run(false, false) : std::string();
        if (level && frontEndTag()) std::printf("front_end: level result %s\n", result.c_str());
        // The reload has queued its own batch and its "LEVEL" label; reporting is left to a later
        // update.
        if (result == "reload") {
            reloadLevel();
            return;
        }
        // For "summary" the level is unloaded, the menu images are loaded and the summary screen
        // is later told that loading finished. Other results queue nothing and fall through.
        if (level && (result == "menu_load" || result == "summary")) {
            unloadLevelInBackground();
            loadMenuScreens(result);
        }
    }
    if (returnToSplashRequested_) {
        returnToSplashRequested_ = false;
        unloadLevelInBackground();
        // The screen is started first; the "menu_load" label queued next makes report() send
        // "LoadingFinished" to this same screen.
        send("menu_load", "Start", MenuArgs().addText("splash"));
        loadMenuScreens("menu_load");
    }
    // A batch the loader refused is handed over again; until it is taken nothing is reported.
    if (batchOwed_) startBatch();
    if (batchOwed_ || loader.isBusy()) return;
    retiredTasks_.clear();
    // The labels are taken out before reporting, so a label queued meanwhile would wait for the
    // next pass. A moved-from vector has no specified content, hence the explicit clear.
    const std::vector<std::string> labels = std::move(pendingLoads_);
    pendingLoads_.clear();
    for (const std::string& label : labels) report(label);
}

void MenuModul::report(const std::string& label)
{
    if (label == "LEVEL") {
        send("loading_screen", "LevelLoaded");
        // The archives can go only now: reports are made with the loader idle, so the level's load
        // is no longer running.
        Ozra::ArchiveManager::instance().unmountAllButFirst();
        // True only after reloadLevel(). A level chosen in the menu waits for the StartGame
        // function instead.
        if (startAfterLoad_) startRequested_ = true;
    } else if (label == "MENU") {
        menuReported_ = true;
        // With the splash given up on and nothing owed, no screen is told.
        if (!splashSkipped_)
            send("splash", "LoadingFinished");
        else if (mainOwed_)
            showMainForSplash();
    } else if (label == "menu_load" || label == "summary") {
        send(label.c_str(), "LoadingFinished");
    } else {
        return;
    }
    if (frontEndTag()) std::printf("front_end: reported %s\n", label.c_str());
}

void MenuModul::draw()
{
    if (SubModule2d* bridge = SubModule2d::existing())
        if (Ozra::SoundManager* sounds = bridge->soundManager()) sounds->update();
}

void MenuModul::logoff()
{
    if (SubModule2d* bridge = SubModule2d::existing()) bridge->manager().backToSplash();
}

void MenuModul::reloadLevel()
{
    FrontEndLevel* level = frontEndLevel();
    if (!level) return;
    level->module().unloadNow();
    pendingLoads_.push_back("LEVEL");
    Ozra::ExtremeBgLoader& loader = Ozra::ExtremeBgLoader::instance();
    loader.clearPending();
    loader.enqueue(&level->module(), true);
    startBatch();
    // Makes report("LEVEL") raise startRequested_, which the next update() turns into a run.
    // Setting it after the flush is early enough, since reports come only from update().
    startAfterLoad_ = true;
}

// Does not clear pending requests, because a level unload queued just before must stay ahead of
// the image load in the same batch.
void MenuModul::loadMenuScreens(const std::string& label)
{
    replaceLoadTask(unloadableScreens_);
    pendingLoads_.push_back(label);
    Ozra::ExtremeBgLoader::instance().enqueue(loadTask_.get(), true);
    startBatch();
}

// Essential screens are not in this list, so this leaves their images alone.
void MenuModul::releaseMenuScreens()
{
    if (SubModule2d* bridge = SubModule2d::existing())
        for (const std::string& screen : unloadableScreens_) bridge->releaseScreenImages(screen);
}

void MenuModul::startLevelLoad()
{
    FrontEndLevel* level = frontEndLevel();
    // Checked before the release, so that without a level the menu keeps its images.
    if (!level) return;
    releaseMenuScreens();
    pendingLoads_.push_back("LEVEL");
    Ozra::ExtremeBgLoader& loader = Ozra::ExtremeBgLoader::instance();
    loader.clearPending();
    loader.enqueue(&level->module(), true);
    startBatch();
}

// ---------------------------------------------------------------------------------------------
// The menu functions. Arguments are read by position and never raise: a missing or wrong value
// reads as 0 (numbers) or false.

namespace {

// The type test is strict: a string such as "2" reads as 0 although Lua could convert it, and so
// does a position past the last argument.
int intAt(lua_State* L, int index)
{
    return lua_type(L, index) == LUA_TNUMBER ? Ozra::truncateToInt(lua_tonumber(L, index)) : 0;
}

// A number counted from 1, counted from 0 (held at the integer range).
int fromOne(int value) { return value == std::numeric_limits<int>::min() ? value : value - 1; }

int returnToSplash(lua_State*)
{
    MenuModul::instance()->requestReturnToSplash();
    return 0;
}

int controllersSet(lua_State*)
{
    if (FrontEndLevel* level = frontEndLevel()) level->clearPauseRequest();
    return 0;
}

// The last three arguments: player, slot, layout (1 when the last is no number).
int changeController(lua_State* L)
{
    // Counting from the end ignores extra leading arguments: of five, the third, fourth and fifth
    // are used.
    const int n = lua_gettop(L);
    FrontEndInput* input = frontEndInput();
    if (n < 3 || !input) return 0;
    const int layout = lua_type(L, n) == LUA_TNUMBER ? intAt(L, n) : 1;
    input->reassignPlayer(intAt(L, n - 2), intAt(L, n - 1), layout);
    return 0;
}

int pairController(lua_State* L)
{
    if (FrontEndInput* input = frontEndInput()) input->pairController(intAt(L, 1), intAt(L, 2));
    return 0;
}

int chooseSlot(lua_State* L)
{
    // Only the position is shifted: 1 becomes 0, and a missing one becomes -1. The slot passes
    // unchanged.
    if (FrontEndInput* input = frontEndInput()) input->setSlotChoice(fromOne(intAt(L, 1)), intAt(L, 2));
    return 0;
}

int calibrationStarted(lua_State* L)
{
    if (FrontEndInput* input = frontEndInput()) input->setCalibrationStarted(fromOne(intAt(L, 1)));
    return 0;
}

int startGame(lua_State* L)
{
    FrontEndLevel* level = frontEndLevel();
    if (!level) return 0;
    // Lua's own truth rule applies: nil, false or no argument give false, while the number 0
    // counts as true.
    level->setStartGameFlag(lua_toboolean(L, 1) != 0);
    // The level starts from update(), not inside this call, so the script returns before the run
    // begins.
    MenuModul::instance()->requestStart();
    return 0;
}

int getControllerName(lua_State* L)
{
    FrontEndInput* input = frontEndInput();
    std::string name;
    // Exactly two arguments ask for the slot in the second; any other count asks for the preferred
    // name. Without an input link the script still gets a string.
    if (input) name = lua_gettop(L) == 2 ? input->controllerName(intAt(L, 2)) : input->preferredControllerName(-1);
    lua_pushlstring(L, name.data(), name.size());
    return 1;
}

// Player (argument 1), slot (second-last), settings (last: setting name -> number).
int changeControllerSettings(lua_State* L)
{
    const int n = lua_gettop(L);
    FrontEndInput* input = frontEndInput();
    if (n < 2 || !input || !lua_istable(L, n)) return 0;
    std::map<std::string, int> settings;
    lua_pushnil(L);
    // n is an absolute index, so the pushed keys and values do not shift which table is walked.
    while (lua_next(L, n) != 0) {
        // The key's type is tested before lua_tolstring, which would convert a number key in place
        // and upset lua_next.
        if (lua_type(L, -2) == LUA_TSTRING && lua_type(L, -1) == LUA_TNUMBER) {
            size_t length = 0;
            const char* key = lua_tolstring(L, -2, &length);
            settings[std::string(key, length)] = Ozra::truncateToInt(lua_tonumber(L, -1));
        }
        // Removes the value but leaves the key, which the next lua_next call needs.
        lua_pop(L, 1);
    }
    input->applyControllerSettings(intAt(L, 1), intAt(L, n - 1), settings);
    return 0;
}

int loadLevel(lua_State* L)
{
    const int n = lua_gettop(L);
    FrontEndLevel* level = frontEndLevel();
    if (n < 1 || lua_type(L, 1) != LUA_TSTRING || !level) return 0;
    size_t length = 0;
    const char* text = lua_tolstring(L, 1, &length);
    // Copied because lua_settop below drops the Lua string that text points into.
    const std::string name(text, length);
    // Tested before anything is handed on, so a refused name leaves the level's weapons, players
    // and name as they were.
    if (!isLevelNameInsideGame(name)) {
        std::fprintf(stderr, "LoadLevel: the level \"%s\" lies outside the game folder; it is not loaded\n",
                     name.c_str());
        std::fflush(stderr);
        return 0;
    }
    // The order is name, slot 1, slot 2, weapons, layout 1, layout 2. With fewer than three
    // arguments the weapons and players stay as they were.
    if (n >= 3) {
        const int slot1 = intAt(L, 2);
        const int slot2 = intAt(L, 3);
        int layout1 = 1;
        int layout2 = 1;
        if (n >= 4 && lua_istable(L, 4)) {
            std::vector<std::string> weapons;
            lua_pushnil(L);
            // Entries that are not strings are skipped. lua_next promises no order, so the order
            // of the weapons should not be relied on.
            while (lua_next(L, 4) != 0) {
                if (lua_type(L, -1) == LUA_TSTRING) {
                    size_t size = 0;
                    const char* weapon = lua_tolstring(L, -1, &size);
                    weapons.emplace_back(weapon, size);
                }
                lua_pop(L, 1);
            }
            level->setWeaponSet(std::move(weapons));
        }
        // The layouts are read only as a pair: with five arguments both stay 1.
        if (n >= 6) {
            if (lua_type(L, 5) == LUA_TNUMBER) layout1 = intAt(L, 5);
            if (lua_type(L, 6) == LUA_TNUMBER) layout2 = intAt(L, 6);
        }
        level->assignPlayers(slot1, slot2, layout1, layout2);
    }
    lua_settop(L, 0);
    // Must come before startLevelLoad(), which hands the level module to the background loader.
    level->setLevelName(name);
    MenuModul::instance()->startLevelLoad();
    return 0;
}

}  // namespace

// The keys are the names that menu scripts call, so changing one breaks the scripts that use it.
MenuGameFunctions mainMenuFunctions()
{
    return {
        {"ReturnToSplash", returnToSplash},
        {"ControllersSet", controllersSet},
        {"ChangeController", changeController},
        {"PairController", pairController},
        {"ChooseSlot", chooseSlot},
        {"CalibrationStarted", calibrationStarted},
        {"StartGame", startGame},
        {"GetControllerName", getControllerName},
        {"ChangeControllerSettings", changeControllerSettings},
        {"LoadLevel", loadLevel},
    };
}
