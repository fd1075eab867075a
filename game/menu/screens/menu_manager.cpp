/*
 * Builds the menu's screens from a folder of layer trees and Lua scripts, steps and draws them,
 * and lets game code reach their components by path. Starting up runs the scripts in one Lua
 * state, registers a component type for each script name, then makes the screens in two passes.
 * The per-step update first applies queued shows and deletions, then steps the screens and turns
 * changes of the hovered script into mouse-in and mouse-out calls. Screens are owned through the
 * draw list, while the name map holds the same pointers; the layer trees they are built over are
 * kept beside them and must outlive them. Menu sounds are shared by file name and counted.
 */
#include "game/menu/screens/menu_manager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/core/files/file.h"
#include "engine/core/scripting/script_budget.h"
#include "engine/core/scripting/script_runner.h"
#include "engine/sound/sound_channels.h"
#include "engine/sound/sound_manager.h"
#include "game/menu/screens/component_functions.h"
#include "game/menu/screens/lua_component.h"
#include "game/menu/elements/menu_animation.h"
#include "game/menu/elements/menu_image_cache.h"
#include "game/menu/screens/menu_lua_vm.h"
#include "game/menu/elements/menu_unit.h"
#include "game/menu/layers/psd_layer_tree.h"
#include "game/menu/text/subtitle_player.h"

namespace {

// Open modes of menu sounds: read whole, or streamed (seekable, through the block cache).
constexpr int kWholeSoundFlags = 1026;
constexpr int kStreamedSoundFlags = 515;

// The manager the menu state's failures are told to (the last one initialised).
MenuManager* g_listening = nullptr;

}  // namespace

MenuManager::MenuManager(LocalisationManager* localisation, Ozra::SoundManager* soundManager, int32_t soundGroup,
                         MenuGameFunctions gameFunctions)
    : localisation_(localisation), soundManager_(soundManager), soundGroup_(soundGroup)
{
    // Goes through the setter so that "GetScreen" is appended to the caller's list.
    setGameFunctions(std::move(gameFunctions));
    subtitles_ = std::make_unique<SubtitlePlayer>(localisation, this, true);
    MenuLuaVM::registerEventNames();
}

// Replaces the whole list, functions added earlier with addGameFunctions included. createScreen
// reads the list when it builds a screen, so tables already filled keep what they got.
void MenuManager::setGameFunctions(MenuGameFunctions functions)
{
    gameFunctions_ = std::move(functions);
    gameFunctions_.emplace_back("GetScreen", getScreenFunction);
}

MenuManager::~MenuManager()
{
    // Only the manager that is listening takes the listener down: if another was initialised
    // later, the registration is that one's and has to outlast this destructor.
    if (g_listening == this) {
        g_listening = nullptr;
        setMenuScriptFailureListener(nullptr);
    }
    for (T_Menu::ScreenComponent* screen : drawList_) screen->dropImages();
    // Both queues hold raw pointers into the component trees, so they are emptied before the
    // screens are deleted.
    pendingShows_.clear();
    pendingDeletions_.clear();
    for (T_Menu::ScreenComponent* screen : drawList_) delete screen;
    screens_.clear();
    // screens_ held the pointers just deleted. The new generation also keeps findComponent from
    // answering with its cached pointer.
    T_Menu::bumpMenuTreeGeneration();
    drawList_.clear();
    // Each screen was built over the root node of one of these trees, so the trees may go only
    // after the screens.
    trees_.clear();
    types_.clear();
    vm_.reset();
    subtitles_.reset();
    // Sounds still listed are freed whatever their count, so a sample pointer from loadSound must
    // not be used once the manager is gone. Voices are stopped before the sample under them is
    // freed.
    for (MenuSound& s : sounds_) {
        if (soundManager_) soundManager_->stopSample(s.sound);
        s.sound->release();
        delete s.sound;
    }
}

// Sharing goes by file name alone: a file already loaded whole is returned as it is to a caller
// that asks for streaming. Two loads of one name leave one entry with count 2, and need two calls
// of releaseSound.
Ozra::SoundSample* MenuManager::loadSound(const std::string& fileName, bool streamed)
{
    for (auto it = sounds_.rbegin(); it != sounds_.rend(); ++it)
        if (it->fileName == fileName) {
            ++it->count;
            return it->sound;
        }
    const std::string path = soundsFolder_ + fileName;
    const int flags = streamed ? kStreamedSoundFlags : kWholeSoundFlags;
    std::unique_ptr<Ozra::IFile> file(soundOpener_ ? soundOpener_(path, flags)
                                                   : Ozra::globalFileSystem().open(path, flags));
    // Both failure returns come before the push, so a file that fails is tried afresh on the next
    // call.
    if (!file) return nullptr;
    Ozra::SoundSample* sound = streamed ? Ozra::SoundSample::openStreamed(file.get(), nullptr)
                                        : Ozra::SoundSample::loadDecoded(file.get(), nullptr);
    if (!sound) return nullptr;
    sounds_.push_back({sound, fileName, 1});
    return sound;
}

void MenuManager::releaseSound(Ozra::SoundSample* sound)
{
    const auto it = std::find_if(sounds_.begin(), sounds_.end(), [&](const MenuSound& s) { return s.sound == sound; });
    // The count drops inside the condition, and only for a sound that was found: 2 becomes 1 and
    // returns, 1 becomes 0 and goes on to the freeing below. A null or unknown pointer changes
    // nothing.
    if (it == sounds_.end() || --it->count > 0) return;
    if (soundManager_) soundManager_->stopSample(sound);
    sound->release();
    delete sound;
    sounds_.erase(it);
}

void MenuManager::setLocalisation(LocalisationManager* localisation)
{
    localisation_ = localisation;
    // The subtitle player was given its own localisation pointer when it was made, so it has to be
    // told as well.
    subtitles_->setLocalisation(localisation);
}

// ---------------------------------------------------------------------------------------
// Start-up

namespace {

// Instructions menu.menu and essential_screens.lua may run: they only set a table.
constexpr int kMenuFileInstructionLimit = 10'000'000;

// Reads a global of a script run in a fresh configuration state with an instruction limit
// (it reads no further files): the state is handed to read, also after a failure when
// evenFailed says so (what the script set before it failed). A script that fails prints
// "Script <file> failed: <message>".
template <typename Read>
void readScript(const std::string& path, bool evenFailed, Read read)
{
    lua_State* L = Ozra::newConfigLuaState();
    if (!L) return;
    Ozra::setInstructionLimit(L, kMenuFileInstructionLimit, "; a menu file only sets a table");
    std::string ran;
    const int result = Ozra::runLuaFile(L, path, &ran);
    // The limit covers the script alone; it is lifted before read looks at the result.
    Ozra::clearInstructionLimit(L);
    if (result == Ozra::kLuaFileFailed) {
        // A Lua error value can be of any type, so the text is taken only from a real string. It
        // belongs to the Lua state and is printed before the stack is cleared.
        const char* message = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : nullptr;
        std::fprintf(stderr, "Script %s failed: %s\n", (ran.empty() ? path : ran).c_str(),
                     message ? message : "(error value is not a text)");
        std::fflush(stderr);
    }
    if (result == Ozra::kLuaFileRan || (result == Ozra::kLuaFileFailed && evenFailed)) {
        // Drops the error value or the script's results, so read starts on an empty stack.
        lua_settop(L, 0);
        read(L);
    }
    // Strings that read got from lua_tostring die with the state; read has to copy what it wants
    // to keep, as both callers do by filling std::string objects.
    lua_close(L);
}

// The last part of a path, with trailing separators of either kind ignored: "data/t_menu/shop/"
// gives "shop". A path of separators alone gives an empty name.
std::string folderName(const std::string& path)
{
    std::string p = path;
    while (!p.empty() && (p.back() == '/' || p.back() == '\\')) p.pop_back();
    const std::size_t slash = p.find_last_of("/\\");
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

}  // namespace

// Static because the listener is a plain function; the manager is found through g_listening. What
// it records is what screenScript later reports as Failed.
void MenuManager::noteFailedScript(const std::string& file)
{
    MenuManager* manager = g_listening;
    if (!manager || !file.starts_with(manager->menuFolder_) || !file.ends_with(".lua")) return;
    // Cuts off the folder in front and the four characters of ".lua" behind. With the folder
    // "data/t_menu/" (12 characters) and the file "data/t_menu/shop.lua" (20), it takes 20 - 12 -
    // 4 = 4 characters from position 12: "shop".
    const std::string name = file.substr(manager->menuFolder_.size(), file.size() - manager->menuFolder_.size() - 4);
    // Only the folder's own scripts are screens' scripts.
    if (name.empty() || name.find_first_of("/\\") != std::string::npos) return;
    manager->failedScripts_.insert(name);
}

void MenuManager::init(const std::string& menuFolder, lua_CFunction stateHook)
{
    MenuImageCache::instance().requestLoad();
    // Failures of the screens' scripts are kept from the first script run on.
    menuFolder_ = menuFolder;
    g_listening = this;
    setMenuScriptFailureListener(&MenuManager::noteFailedScript);
    // The scripts run only if no menu Lua state exists yet. A manager that finds one already there
    // uses it through MenuLuaVM::instance(), and this block then registers no types for it.
    if (!vm_ && !MenuLuaVM::instance()) {
        vm_ = std::make_unique<MenuLuaVM>(menuFolder + "!!!controls");
        vm_->runScriptsInFolder(menuFolder, "lua");
        if (stateHook) vm_->callWithState(stateHook);
        loadMenuAnimations(menuFolder + "!!!animations");
        // A name that already has a type is skipped, so a type registered before init takes
        // precedence over the script of that name.
        for (const std::string& name : vm_->scriptNames())
            if (!types_.count(name)) registerComponentType(name, new T_Menu::LuaComponentType(this, name));
    }

    // The active screen is read whether or not menu.menu ran to its end; the list of kept
    // screens only from an essential_screens.lua that ran without error.
    std::string active;
    readScript(menuFolder + "menu.menu", true, [&](lua_State* L) {
        menuRawGetGlobal(L, "MENU_INIT_DATA");
        if (lua_istable(L, -1)) {
            menuRawGetField(L, -1, "activeScreen");
            if (lua_type(L, -1) == LUA_TSTRING) active = lua_tostring(L, -1);
        }
    });
    std::vector<std::string> kept;
    readScript("data/essential_screens.lua", false, [&](lua_State* L) {
        menuRawGetGlobal(L, "ESSENTIAL_SCREENS");
        if (!lua_istable(L, -1)) return;
        menuRawGetField(L, -1, "do_not_unload");
        // Returning with values still on the stack is fine here, since readScript closes the state
        // right after.
        if (!lua_istable(L, -1)) return;
        const int n = int(lua_rawlen(L, -1));
        // Lua lists count from 1. An entry that is not a string is passed over, and the pop puts
        // the list back on top for the next lua_rawgeti.
        for (int i = 1; i <= n; ++i) {
            lua_rawgeti(L, -1, i);
            if (lua_type(L, -1) == LUA_TSTRING) kept.emplace_back(lua_tostring(L, -1));
            lua_pop(L, 1);
        }
    });

    std::vector<std::string> folders;
    // rfind with position 0 is a prefix test: folders named "!!!...", such as "!!!controls" and
    // "!!!animations", are not screens.
    for (const std::string& path : listFolder(menuFolder, "*", false, true))
        if (folderName(path).rfind("!!!", 0) != 0) folders.push_back(path);
    // The screens to keep are made first and their images loaded before the others are begun. This
    // also puts them first in the draw list, an order that draw preserves between screens of equal
    // depth.
    makeScreens(folders, true, kept, active);
    MenuImageCache::instance().loadPending();
    MenuImageCache::instance().requestLoad();
    makeScreens(folders, false, kept, active);
    MenuImageCache::instance().loadPending();
}

void MenuManager::makeScreens(const std::vector<std::string>& folders, bool kept,
                              const std::vector<std::string>& keptNames, const std::string& active)
{
    for (const std::string& path : folders) {
        const std::string name = folderName(path);
        const bool isKept = std::find(keptNames.begin(), keptNames.end(), name) != keptNames.end();
        // Passes over the folders that belong to the other pass, and screens that exist already,
        // so a second init adds only what is new. With an empty list of kept names the first pass
        // makes nothing and the second makes them all.
        if (isKept != kept || screens_.count(name)) continue;
        T_Menu::ScreenComponent* screen = createScreen(name);
        if (!screen) continue;
        screens_[name] = screen;
        // findComponent remembers misses too; without a new generation it could go on answering
        // null for a path into this screen.
        T_Menu::bumpMenuTreeGeneration();
        drawList_.push_back(screen);
        screen->reset();
        // Set after the reset, so that the reset cannot undo it. If menu.menu named no active
        // screen, the screens start hidden and disabled.
        screen->setVisible(name == active);
        screen->setEnabled(name == active);
        screen->takeImages();
    }
}

// Returns a screen the caller has to own, or null when the folder gives no layer tree; in that
// case no Lua table is made and no tree is kept.
T_Menu::ScreenComponent* MenuManager::createScreen(const std::string& name)
{
    auto tree = std::make_unique<PsdLayerTree>();
    tree->readPsdLayerTree(menuFolder_ + name);
    if (!tree->root) {
        std::printf("%s%s: no layer tree, screen skipped\n", menuFolder_.c_str(), name.c_str());
        return nullptr;
    }
    // The screen's own Lua table: "shop" gets "shop__0". The script name and the table name are
    // both passed to instantiate.
    const std::string table = name + "__0";
    if (MenuLuaVM* vm = MenuLuaVM::instance()) {
        vm->instantiate(name, table);
        // The game functions are set only if the table exists, and before the ScreenComponent is
        // constructed on it. The index -1 is the table just pushed, which is popped again
        // afterwards.
        if (vm->pushGlobalTable(table)) {
            for (const auto& [fname, function] : gameFunctions_) vm->setFunctionField(fname, function, -1);
            vm->pop(1);
        }
    }
    tree->root->name = name;
    auto* screen = new T_Menu::ScreenComponent(table, this, tree->root);
    // The screen keeps a pointer to the root node. Moving the unique_ptr does not move the tree
    // itself, so that pointer stays valid.
    trees_.push_back(std::move(tree));
    return screen;
}

// ---------------------------------------------------------------------------------------
// Types and components

bool MenuManager::registerComponentType(const std::string& name, T_Menu::ComponentType* type)
{
    if (types_.count(name)) {
        delete type;
        return false;
    }
    types_[name].reset(type);
    return true;
}

T_Menu::Component* MenuManager::createComponentByTypeName(const std::string& typeName, const T_Menu::PSD_Node* node,
                                                          T_Menu::Component* parent)
{
    // The requested name is put in lower case but the map's keys are not, so a type registered
    // with a capital letter cannot be found this way.
    const auto it = types_.find(menuToLower(typeName));
    return it == types_.end() || !node ? nullptr : it->second->createForNode(node, parent);
}

T_Menu::Component* MenuManager::createComponentForNode(const T_Menu::PSD_Node* node, T_Menu::Component* parent)
{
    if (!node) return nullptr;
    // Types are asked in the order of their names and the first that makes a component wins. Where
    // two types would accept the same node, the name decides.
    for (const auto& [name, type] : types_)
        if (T_Menu::Component* c = type->createForNode(node, parent)) return c;
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// Per step

void MenuManager::queueShow(T_Menu::Component* component, bool show)
{
    // Nothing changes until the next update, so a script may ask for this while the screens are
    // being stepped. Requests are applied in the order they came: show, then hide, ends hidden.
    if (component) pendingShows_.emplace_back(component, show);
}

void MenuManager::queueChildDeletion(const std::string& name, T_Menu::Component* component)
{
    // A null component is accepted here and passed over in update.
    pendingDeletions_.emplace_back(name, component);
}

// update only compares these pointers with the hover lists, since the scripts behind them are
// gone.
void MenuManager::noteScriptDeleted(LuaComponentScript* script) { deletedScripts_.insert(script); }

void MenuManager::forgetPending(T_Menu::Component* component)
{
    // Walks up the parents from a queued component, itself included. It therefore has to run
    // before the component is deleted, while its descendants still link up to it.
    const auto inside = [component](T_Menu::Component* c) {
        for (T_Menu::Component* p = c; p; p = p->parentComponent())
            if (p == component) return true;
        return false;
    };
    std::erase_if(pendingShows_, [&](const auto& e) { return inside(e.first); });
    std::erase_if(pendingDeletions_, [&](const auto& e) { return e.second && inside(e.second); });
}

void MenuManager::focusFromPointer(LuaComponentScript* script)
{
    T_Menu::LuaComponent* c = script->component();
    // Focus index 0 or -1 takes the focus and is passed on as it stands; a component with any
    // other index, such as 1, is left alone.
    if (c->focusIndex() == 0)
        T_Menu::Component::setFocusFrom(c, true, 0, T_Menu::Component::kPointerSource);
    else if (c->focusIndex() == -1)
        T_Menu::Component::setFocusFrom(c, true, -1, T_Menu::Component::kPointerSource);
}

void MenuManager::update(const std::vector<T_Menu::InputAction>& actions, float scaledStep, float fixedStep)
{
    subtitles_->update(scaledStep);

    std::vector<std::pair<T_Menu::Component*, bool>> shows;
    // Swapped out first: a show queued while these are applied lands in the emptied list and waits
    // for the next step, and the loop's vector is never changed under it.
    shows.swap(pendingShows_);
    for (const auto& [component, show] : shows) {
        // The component may have been deleted since it was queued, so its pointer is checked
        // before it is used.
        if (!T_Menu::isLiveElement(static_cast<T_Menu::ElemBase*>(component))) continue;
        component->setVisible(show);
        component->setEnabled(show);
    }
    // Only a component its parent still lists is deleted, and only once; what was queued
    // for it and its descendants goes with it.
    while (!pendingDeletions_.empty()) {
        // The entry is taken out before the work begins, because forgetPending erases from this
        // same vector. Starting again from the front each time avoids keeping an iterator across
        // that.
        T_Menu::Component* component = pendingDeletions_.front().second;
        pendingDeletions_.erase(pendingDeletions_.begin());
        if (!component || !T_Menu::isLiveElement(static_cast<T_Menu::ElemBase*>(component))) continue;
        T_Menu::Component* parent = component->parentComponent();
        if (!parent || parent->removeComponent(component) != component) continue;
        forgetPending(component);
        forgetComponentLinks(component);
        component->dropImages();
        delete component;
    }

    // hoveredScript is one value for the whole menu and is read after each screen's step. Claiming
    // a script keeps it from being listed again for a later screen.
    std::set<LuaComponentScript*> claimed;
    for (const auto& [name, screen] : screens_) {
        // A frozen screen is not stepped at all. A disabled one is stepped only if it asks for
        // animations alone, and it never collects hover.
        if (screen->isFrozen() || (!screen->isEnabled() && !screen->doOnlyAnimations())) continue;
        // A fresh copy per screen, so changes one screen makes to the actions are not seen by the
        // next.
        std::vector<T_Menu::InputAction> copy = actions;
        const bool scaled = name == "misc_screen" || name == "qte_screen";
        screen->update(copy, scaled ? scaledStep : fixedStep, Ozra::float3x4::identity(), screen->doOnlyAnimations());
        LuaComponentScript* hovered = hoveredScript();
        if (screen->isEnabled() && hovered && !claimed.count(hovered) &&
            screen->containsElement(static_cast<T_Menu::ElemBase*>(hovered->component()))) {
            hover_[name].current.push_back(hovered);
            claimed.insert(hovered);
        }
    }

    bool pointerControl = false;
    for (const T_Menu::InputAction& a : actions)
        if (a.kind == T_Menu::InputAction::kPointerControl && a.value[0] == 1.0f) pointerControl = true;

    // Changes are gathered for all screens before a handler runs. If a screen had A last step and
    // has B now, B is entered and A is left, and B's mouse-in comes before A's mouse-out. A screen
    // that was not stepped has an empty current list, so what was hovered on it counts as left.
    std::vector<LuaComponentScript*> entered, left;
    for (auto& [name, lists] : hover_) {
        for (LuaComponentScript* s : lists.current)
            if (std::find(lists.previous.begin(), lists.previous.end(), s) == lists.previous.end()) entered.push_back(s);
        for (LuaComponentScript* s : lists.previous)
            if (std::find(lists.current.begin(), lists.current.end(), s) == lists.current.end()) left.push_back(s);
    }
    for (LuaComponentScript* s : entered) {
        // A handler called earlier in this loop may have deleted this script.
        if (deletedScripts_.count(s)) continue;
        s->fireMouseIn();
        if (!s->component()->focusLockedForMouse) focusFromPointer(s);
    }
    for (LuaComponentScript* s : left) {
        if (deletedScripts_.erase(s)) continue;
        s->fireMouseOut();
    }
    // A script deleted since it was listed must not be reached again.
    for (auto& [name, lists] : hover_)
        std::erase_if(lists.current, [&](LuaComponentScript* s) { return deletedScripts_.count(s) != 0; });
    // Emptied every step: a new script could later get the address of a deleted one and would be
    // mistaken for it.
    deletedScripts_.clear();
    // While the pointer is in control, focus follows it on every step, not only on entering, and
    // focusLockedForMouse is not consulted.
    if (pointerControl)
        for (auto& [name, lists] : hover_)
            for (LuaComponentScript* s : lists.current) focusFromPointer(s);
    for (auto& [name, lists] : hover_) {
        // This step's list becomes the one the next step compares with.
        lists.previous.swap(lists.current);
        lists.current.clear();
    }
    // Values left on the shared Lua stack by the calls above would otherwise pile up from step to
    // step.
    if (MenuLuaVM* vm = MenuLuaVM::instance(); vm && vm->top() != 0) vm->clearStack();
}

void MenuManager::draw()
{
    // The smallest depth is drawn first. The sort is stable so that screens of equal depth keep
    // their order from frame to frame and do not swap places.
    std::stable_sort(drawList_.begin(), drawList_.end(),
                     [](const T_Menu::ScreenComponent* a, const T_Menu::ScreenComponent* b) { return a->depth() < b->depth(); });
    for (T_Menu::ScreenComponent* screen : drawList_)
        if (screen->isVisible()) T_Menu::drawElement(*screen, Ozra::float3x4::identity(), 1.0f);
}

// ---------------------------------------------------------------------------------------
// Facade

T_Menu::ScreenComponent* MenuManager::getScreen(std::string_view name) const
{
    const auto it = screens_.find(name);
    return it == screens_.end() ? nullptr : it->second;
}

// Remembers a single answer, which suits repeated calls with one path. The cache is written even
// though the method is const, so threads must not call it at the same time.
T_Menu::Component* MenuManager::findComponent(const std::string& path) const
{
    // Read before the search: if the tree changed meanwhile, the answer would carry the older
    // number and be looked up again.
    const uint64_t generation = T_Menu::menuTreeGeneration();
    if (generation == foundGeneration_ && path == foundPath_) return found_;
    T_Menu::Component* found = findComponentUncached(path);
    foundPath_ = path;
    found_ = found;
    foundGeneration_ = generation;
    return found;
}

// The first part names a screen and the later ones are children: "/shop/list/item" finds the
// screen "shop", then "list" in it, then "item" in that. One leading separator is skipped, a
// trailing one makes no difference, and an empty path gives null.
T_Menu::Component* MenuManager::findComponentUncached(const std::string& path) const
{
    std::size_t pos = !path.empty() && (path[0] == '/' || path[0] == '\\') ? 1 : 0;
    T_Menu::Component* found = nullptr;
    while (pos < path.size()) {
        std::size_t end = pos;
        while (end < path.size() && path[end] != '/' && path[end] != '\\') ++end;
        const std::string_view part(path.data() + pos, end - pos);
        found = found ? found->findChild(part) : getScreen(part);
        if (!found) return nullptr;
        pos = end + 1;
    }
    return found;
}

bool MenuManager::sendToComponent(const std::string& path, const std::string& function, const MenuArgs& args)
{
    // Held through the whole script call, not just the lookup; loadScreenImages takes the same
    // lock on the background loader. The result is false whether or not the component was found.
    std::lock_guard hold(menuImagesLock());
    if (T_Menu::Component* c = findComponent(path)) c->callFunction(function, args);
    return false;
}

bool MenuManager::callComponentFunction(const std::string& path, const std::string& function, const MenuArgs& args,
                                        int count, MenuArgs& results)
{
    std::lock_guard hold(menuImagesLock());
    if (T_Menu::Component* c = findComponent(path)) c->callFunctionWithResults(function, args, count, results);
    return false;
}

MenuElementHandle* MenuManager::findElementHandle(const std::string& path) const
{
    // Only the first '/' splits: "shop/list/item" looks for "list/item" in "shop". Without one,
    // the same word serves twice, so "shop" looks for a child "shop" in the screen "shop".
    const std::size_t slash = path.find('/');
    const std::string screenName = slash == std::string::npos ? path : path.substr(0, slash);
    const std::string element = slash == std::string::npos ? path : path.substr(slash + 1);
    T_Menu::ScreenComponent* screen = getScreen(screenName);
    T_Menu::Component* c = screen ? screen->findChild(element) : nullptr;
    // The handle is allocated here and the caller ends it with release. As it is not owned, that
    // leaves the element in place.
    return c ? new MenuElementHandle(false, c, const_cast<MenuManager*>(this)) : nullptr;
}

MenuElementHandle* MenuManager::cloneComponent(const std::string& targetPath, const std::string& sourcePath)
{
    const std::size_t s = sourcePath.find('/'), t = targetPath.find('/');
    if (s == std::string::npos || t == std::string::npos) return nullptr;
    T_Menu::ScreenComponent* source = getScreen(sourcePath.substr(0, s));
    T_Menu::ScreenComponent* target = getScreen(targetPath.substr(0, t));
    T_Menu::Component* templ = source ? source->findChild(sourcePath.substr(s + 1)) : nullptr;
    if (!target || !templ) return nullptr;
    // The clone is built anew from the source's layer node, so changes made to the source
    // component at run time are not copied by this call.
    T_Menu::Component* clone = createComponentForNode(templ->node(), target);
    if (!clone) return nullptr;
    clone->takeImages();
    clone->reset();
    // Until addComponent accepts it nothing else owns the clone, so a refusal has to give back its
    // images and delete it here.
    if (!target->addComponent(targetPath.substr(t + 1), clone)) {
        clone->dropImages();
        delete clone;
        return nullptr;
    }
    return new MenuElementHandle(true, clone, this);
}

// Both run on the background loader too: no lookup cache is written there.
void MenuManager::loadScreenImages(const std::string& path)
{
    std::lock_guard hold(menuImagesLock());
    // An empty path means every screen; a path that leads nowhere does nothing.
    if (path.empty()) {
        for (const auto& [name, screen] : screens_) screen->takeImages();
    } else if (T_Menu::Component* c = findComponentUncached(path)) {
        c->takeImages();
    }
}

void MenuManager::releaseScreenImages(const std::string& path)
{
    std::lock_guard hold(menuImagesLock());
    if (path.empty()) {
        for (const auto& [name, screen] : screens_) screen->dropImages();
    } else if (T_Menu::Component* c = findComponentUncached(path)) {
        c->dropImages();
    }
}

// The controller now in use ("KM" the keyboard and mouse, else a pad) decides whose keys the
// prompts name.
void MenuManager::broadcastControllerChange(const std::string& layout, bool flag)
{
    // The flag decides only whether the prompts change; the screens are told in either case.
    if (flag && localisation_) localisation_->setKeyboardPrompts(layout == "KM");
    for (const auto& [name, screen] : screens_) screen->controllerChanged(layout, flag);
}

void MenuManager::hideScreens(const std::vector<std::string>& names)
{
    for (const std::string& name : names) {
        if (T_Menu::ScreenComponent* screen = getScreen(name)) {
            // Takes effect at once, unlike queueShow.
            screen->setVisible(false);
            screen->setEnabled(false);
        }
    }
}

bool MenuManager::backToSplash()
{
    static const char* const kKept[] = {"background", "splash", "system"};
    // Enabled first so that the loop below, which passes over disabled screens, asks it too. It is
    // not among the kept screens, so the last loop disables it again.
    if (T_Menu::ScreenComponent* confirm = getScreen("confirm_popup")) confirm->setEnabled(true);
    for (const auto& [name, screen] : screens_) {
        if (!screen->isEnabled()) continue;
        MenuArgs results;
        screen->callFunctionWithResults("BackToSplash", {}, 1, results);
        // A screen refuses with exactly one result that reads as both 0 and false; an empty result
        // list is consent. Asking and hiding are separate loops, so a refusal comes before any
        // screen has been hidden, though screens asked earlier have already run their function.
        if (results.size() == 1 && results[0].readInt() == 0 && !results[0].readBool()) return false;
    }
    for (const auto& [name, screen] : screens_) {
        const bool kept = std::find(std::begin(kKept), std::end(kKept), name) != std::end(kKept);
        screen->setVisible(kept);
        screen->setEnabled(kept);
        if (kept) screen->reset();
    }
    return true;
}

void MenuManager::screenNames(std::vector<std::string>& out) const
{
    // Appended in name order; what out held before stays.
    for (const auto& [name, screen] : screens_) out.push_back(name);
}

MenuManager::ScreenScript MenuManager::screenScript(std::string_view name) const
{
    // Asked first, because a script that failed in a later call can still be among the names the
    // Lua state knows.
    if (failedScripts_.find(name) != failedScripts_.end()) return ScreenScript::Failed;
    const MenuLuaVM* vm = MenuLuaVM::instance();
    return vm && vm->scriptNames().count(std::string(name)) ? ScreenScript::Runs : ScreenScript::Missing;
}

void MenuManager::retireScreen(const std::string& name, const std::string& standIn)
{
    std::lock_guard hold(menuImagesLock());
    // The screen stays in screens_ and in the draw list, so getScreen still finds it.
    if (T_Menu::ScreenComponent* screen = getScreen(name)) screen->retire(standIn);
}

// ---------------------------------------------------------------------------------------
// Sounds

int32_t MenuManager::playSound(Ozra::SoundSample* sound, float volume, int32_t group)
{
    // -1 means nothing was played. As a group, -1 stands for the manager's own group.
    if (!soundManager_ || !sound) return -1;
    const Ozra::SoundHandle h = soundManager_->play(sound, 0, group == -1 ? soundGroup_ : group, 1.0f);
    if (volume != 1.0f)
        if (Ozra::SoundVoice* v = soundManager_->voice(h)) v->volume = volume;
    return int32_t(h);
}

bool MenuManager::isChannelPlaying(int32_t handle)
{
    // Takes the number playSound returned; once the manager has no voice for it, the sound counts
    // as over.
    return soundManager_ && soundManager_->voice(Ozra::SoundHandle(handle)) != nullptr;
}

// ---------------------------------------------------------------------------------------
// Handles

bool MenuElementHandle::callFunction(const std::string& name, const MenuArgs& args)
{
    // Kind 0 is not a Component, so the test has to come before the cast.
    return element_->kind() != 0 && static_cast<T_Menu::Component*>(element_)->callFunction(name, args);
}

void MenuElementHandle::setVisible(bool visible) { element_->setVisible(visible); }

Image* MenuElementHandle::firstImageTexture()
{
    if (element_->kind() == 0) return nullptr;
    const auto* c = static_cast<T_Menu::Component*>(element_);
    if (c->units().empty() || c->units()[0]->imageIndices().empty()) return nullptr;
    return MenuImageCache::instance().image(c->units()[0]->imageIndices()[0]);
}

void MenuElementHandle::setAxisScale(float x, float y)
{
    Ozra::float3x4 parentWorld = Ozra::float3x4::identity();
    if (element_->parent()) parentWorld = static_cast<T_Menu::ElemBase*>(element_->parent())->worldTransform();
    // The length of one column of the parent's matrix, which is the parent's scale along that axis
    // whatever its rotation.
    const auto length = [&](int column) {
        return std::sqrt(parentWorld(0, column) * parentWorld(0, column) + parentWorld(1, column) * parentWorld(1, column) +
                         parentWorld(2, column) * parentWorld(2, column));
    };
    Ozra::float3x4 local = element_->localTransform();
    const float lx = length(0), ly = length(1);
    // Divides out the parent's scale: under a parent scaled by 2, x = 100 is stored as 50 and
    // comes out as 100 again. An axis of length zero gives 0 instead of a division by zero. Only
    // the x and y offsets change.
    local(0, 3) = lx != 0.0f ? x / lx : 0.0f;
    local(1, 3) = ly != 0.0f ? y / ly : 0.0f;
    element_->setLocalTransform(local);
}

void MenuElementHandle::release()
{
    // The clone may already have gone with its screen, so it is checked to be alive before kind()
    // reads it.
    if (owned_ && T_Menu::isLiveElement(element_) && element_->kind() != 0) {
        auto* c = static_cast<T_Menu::Component*>(element_);
        if (T_Menu::Component* parent = c->parentComponent()) parent->removeComponent(c);
        // Comes before the delete, because it follows parent links through the clone's
        // descendants.
        if (manager_) manager_->forgetPending(c);
        forgetComponentLinks(c);
        c->dropImages();
        delete c;
    }
    // The handle must have come from new and cannot be used after this call, owned or not.
    delete this;
}
