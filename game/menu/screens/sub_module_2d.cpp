/*
 * Carries players' input, script calls and sound between the game and the menu. The constructor
 * fills a table of named script functions and builds the manager from it; owners then hand in
 * their functions, sound manager and input queries, and load() builds the screens. On a step,
 * update() polls the queries into actions_ and passes them to the manager while holding the menu
 * image lock. Scripts reach back through the static functions of BridgeCalls, which look up the
 * one bridge and change its music, volumes, popup result or login request.
 */
#include "game/menu/screens/sub_module_2d.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/core/loop/slow_motion.h"
#include "engine/core/scripting/print_tags.h"
#include "engine/sound/sound_manager.h"
#include "game/menu/elements/menu_image_cache.h"
#include "game/menu/modules/menu_modul.h"
#include "game/menu/screens/menu_lua_vm.h"
#include "game/menu/text/subtitle_player.h"

namespace {

SubModule2d* g_instance = nullptr;

// The order of the values depends on the kind: directions and buttons put the player first, a
// press holds player, x, y, and a pointer move holds x, y, player.
T_Menu::InputAction makeAction(int kind, float a, float b = 0, float c = 0, float d = 0)
{
    T_Menu::InputAction x;
    x.kind = kind;
    x.value[0] = a, x.value[1] = b, x.value[2] = c, x.value[3] = d;
    return x;
}

int statePrintfTags(lua_State* state)
{
    Ozra::pushPrintfTagsTable(state);
    return 0;
}

// The base level of the music and effects volumes; scripts scale it.
constexpr float kVolumeBase = 0.35f;
constexpr int kMusicGroups[] = {2, 1};
constexpr int kMusicGroup = 1;
constexpr int kEffectsGroup = 0;

// A game function whose owner has not handed one in: answers nothing.
int standIn(lua_State*) { return 0; }

// The volume factor of "SetMusicVolume" and "SetSfxVolume": a number that is the only argument,
// else 1; a number that is not finite counts as 1 and a negative one as 0.
float volumeFactor(lua_State* state)
{
    // The type is tested without conversion, so a numeric string such as "0.5" also gives 1. There
    // is no upper limit: 0.5 makes a volume of 0.35 * 0.5 = 0.175, and 2 makes 0.7.
    if (lua_gettop(state) != 1 || lua_type(state, 1) != LUA_TNUMBER) return 1.0f;
    const float v = float(lua_tonumber(state, 1));
    if (!std::isfinite(v)) return 1.0f;
    return std::max(v, 0.0f);
}

}  // namespace

// The bridge's own game functions (menu calling convention: arguments on the menu stack, the
// number of results returned).
struct BridgeCalls {
    // Uses existing() so that a script call cannot create the bridge; the result may be null,
    // which is why callers test it.
    static SubModule2d* bridge() { return SubModule2d::existing(); }

    // "tmp_PlayMenuMusic" and the rest: plays (restarting) or stops one of the two musics.
    template <SubModule2d::Music SubModule2d::*music, bool play>
    static int musicCall(lua_State*)
    {
        if (SubModule2d* b = bridge()) play ? b->playMusic(b->*music) : b->stopMusic(b->*music);
        return 0;
    }
    static int setMusicVolume(lua_State* state)
    {
        if (SubModule2d* b = bridge()) b->setMusicVolume(kVolumeBase * volumeFactor(state));
        return 0;
    }
    static int setSfxVolume(lua_State* state)
    {
        if (SubModule2d* b = bridge()) b->setSfxVolume(kVolumeBase * volumeFactor(state));
        return 0;
    }
    static int exitGame(lua_State*)
    {
        if (SubModule2d* b = bridge()) b->stopMusic(b->menuMusic_);
        MenuModul::instance()->finish("");
        return 0;
    }
    // A number that fits an integer is truncated into the result; anything else leaves it.
    static int popupFinished(lua_State* state)
    {
        SubModule2d* b = bridge();
        if (!b) return 0;
        b->popupPending_ = 0;
        if (lua_type(state, 1) == LUA_TNUMBER) {
            const double r = std::trunc(double(lua_tonumber(state, 1)));
            // The range is tested as a double first, since converting an out-of-range value to int
            // is undefined. NaN fails both comparisons and is dropped too; 2.9 is stored as 2 and
            // -2.9 as -2.
            if (r >= double(std::numeric_limits<int>::min()) && r <= double(std::numeric_limits<int>::max()))
                b->popupResult_ = int(r);
        }
        return 0;
    }
    static int profileLogin(lua_State*)
    {
        SubModule2d* b = bridge();
        if (!b) return 0;
        // The profile loads under the loader lock, which the menu's lock must not wait for: the
        // login runs once the menu update that asked for it has let its lock go.
        b->loginRequested_ = true;
        return 0;
    }
    // Answers true whether or not a login has run; an argument on top of the stack is popped
    // first.
    static int isProfileLoggedIn(lua_State* state)
    {
        if (lua_gettop(state) > 0) lua_pop(state, 1);
        lua_pushboolean(state, 1);
        return 1;
    }
    static int getProfileName(lua_State* state)
    {
        if (lua_gettop(state) > 0) lua_pop(state, 1);
        lua_pushnil(state);
        return 1;
    }
    static int mainPlayerSlot(lua_State* state)
    {
        lua_pushnumber(state, 0);
        return 1;
    }
    static int showGamerCard(lua_State*) { return 0; }

    // The bridge's own functions among the game functions.
    static lua_CFunction own(const char* name)
    {
        // Names must be spelled as in gameFunctionNames(): the constructor asks for those names
        // alone, so an entry under another name would not be registered.
        static const std::pair<const char*, lua_CFunction> kOwn[] = {
            {"tmp_StopMenuMusic", musicCall<&SubModule2d::menuMusic_, false>},
            {"tmp_PlayMenuMusic", musicCall<&SubModule2d::menuMusic_, true>},
            {"tmp_StopCreditsMusic", musicCall<&SubModule2d::creditsMusic_, false>},
            {"tmp_PlayCreditsMusic", musicCall<&SubModule2d::creditsMusic_, true>},
            {"IsProfileLoggedIn", isProfileLoggedIn},
            {"ProfileLogin", profileLogin},
            {"GetMainPlayerSlot", mainPlayerSlot},
            {"GetProfileName", getProfileName},
            {"GetMainPlayerInGameSlot", mainPlayerSlot},
            {"ExitGame", exitGame},
            {"SetMusicVolume", setMusicVolume},
            {"SetSfxVolume", setSfxVolume},
            {"ShowGamerCard", showGamerCard},
            {"PopupFinished", popupFinished}};
        for (const auto& [ownName, function] : kOwn)
            if (std::strcmp(ownName, name) == 0) return function;
        return nullptr;
    }
};

const std::array<const char*, kGameFunctionCount>& gameFunctionNames()
{
    // The list and kGameFunctionCount must change together: with too few names the array's tail
    // would be null pointers, which own() would pass to strcmp, and with too many the code does
    // not compile.
    static const std::array<const char*, kGameFunctionCount> kNames{
        "tmp_StopMenuMusic", "tmp_PlayMenuMusic", "tmp_StopCreditsMusic", "tmp_PlayCreditsMusic", "AddScore",
        "ProposeAchievement", "GetAchievementThreshold", "LoadLevel", "ControllersSet", "ChooseOption",
        "ChooseOptionAfterDeath", "FinishCalibration", "FinishTutorial", "GetControllerName", "StartGame",
        "ReturnToSplash", "setFreeSkillPoints", "getFreeSkillPoints", "SetCampaignProgress", "GetCampaignProgress",
        "GetRank", "SetRank", "SetSkillLevel", "GetSkillLevel", "GetLevelInfo", "SetLevelStars", "GetLevelsStars",
        "SaveProfile", "GetActivePerks", "SetActivePerks", "SetGorrickChallenges", "GetGorrickChallenges",
        "GetDlcList", "GetControllerSettings", "GetSettings", "ChangeSetting", "SetControllerLayout",
        "GetControllerLayout", "StartHighscoreQuery", "GetQueryResults", "GetHighscoreEntry", "GetPlayerPosition",
        "SavePlayerScore", "IsProfileLoggedIn", "ProfileLogin", "GetMainPlayerSlot", "GetProfileName",
        "GetMainPlayerInGameSlot", "ExitGame", "SetDifficultyLevel", "GetDifficultyLevel",
        "ChangeControllerSettings", "ChangeController", "PairController", "ChooseSlot", "CalibrationStarted",
        "SetMusicVolume", "SetSfxVolume", "ShowSubtitles", "StartCalibration", "SetCalibrationData", "GetCoords",
        "SetCursorControl", "IsCamConnected", "IsSphereVisible", "NotifyInputSubmodule", "IsMainPlayer",
        "OnlineServiceAvailable", "IsPlayerLogged", "ShowGamerCard", "LogInToHighscores", "EnoughTimeInterval",
        "PopupFinished"};
    return kNames;
}

SubModule2d* SubModule2d::instance(bool destroy)
{
    if (destroy) {
        // Destroying when there is no bridge has no effect. A later instance() makes a new one
        // with default state, to which samples, callbacks and the sound manager must be handed
        // again.
        delete g_instance;
        g_instance = nullptr;
        return nullptr;
    }
    if (!g_instance) g_instance = new SubModule2d();
    return g_instance;
}

SubModule2d* SubModule2d::existing() { return g_instance; }

SubModule2d::SubModule2d()
{
    for (const char* name : gameFunctionNames()) {
        const lua_CFunction own = BridgeCalls::own(name);
        functions_.emplace_back(name, own ? own : standIn);
    }
    manager_ = std::make_unique<MenuManager>(nullptr, nullptr, kEffectsGroup, functions_);
    MenuLuaVM::registerEventNames();
}

SubModule2d::~SubModule2d() = default;

void SubModule2d::load() { manager_->init(menuFolder_, statePrintfTags); }

void SubModule2d::setLocalisation(LocalisationManager* localisation) { manager_->setLocalisation(localisation); }

void SubModule2d::setSubtitlesEnabled(bool enabled) { manager_->subtitlePlayer().setEnabled(enabled); }

// Rebuilds the list from empty in a fixed order: direction, button, start, pointer press, release,
// cursors, and last a switch to pointer control. The first direction that answers wins, then the
// first button, so a step holds at most one of each. A player query that was not handed in answers
// -1, the same as no player.
void SubModule2d::collectActions()
{
    using Q = MenuInputQueries;
    actions_.clear();
    const auto ask = [&](Q::Action a) { return input_.player ? input_.player(a) : -1; };
    // The window test covers the directions; buttons and pointer are read without it. With no
    // query set the window counts as active.
    if (!input_.windowActive || input_.windowActive()) {
        const std::pair<Q::Action, int> directions[] = {{Q::kDown, T_Menu::InputAction::kDown},
                                                        {Q::kUp, T_Menu::InputAction::kUp},
                                                        {Q::kRight, T_Menu::InputAction::kRight},
                                                        {Q::kLeft, T_Menu::InputAction::kLeft}};
        for (const auto& [query, kind] : directions) {
            const int p = ask(query);
            if (p < 0) continue;
            // A direction takes control from the pointer, and the switch is queued ahead of the
            // direction so that it comes first in the list.
            if (pointerControl_) {
                pointerControl_ = false;
                actions_.push_back(makeAction(T_Menu::InputAction::kPointerControl, 0));
            }
            actions_.push_back(makeAction(kind, float(p)));
            // The same direction follows with -1 in place of the player: player 2 pressing right
            // gives kRight 2, then kRight -1.
            actions_.push_back(makeAction(kind, -1.0f));
            break;
        }
    }
    const std::pair<Q::Action, int> buttons[] = {{Q::kAccept, T_Menu::InputAction::kAccept},
                                                 {Q::kBack, T_Menu::InputAction::kBack},
                                                 {Q::kAction2, T_Menu::InputAction::kExtra1},
                                                 {Q::kAction3, T_Menu::InputAction::kExtra2}};
    for (const auto& [query, kind] : buttons) {
        const int p = ask(query);
        if (p < 0) continue;
        actions_.push_back(makeAction(kind, float(p)));
        break;
    }
    if (const int p = ask(Q::kAction1); p >= 0) actions_.push_back(makeAction(T_Menu::InputAction::kStart, float(p)));

    int player = 0;
    float x = 0, y = 0;
    const bool pressed = input_.pointerClick && input_.pointerClick(player, x, y);
    if (pressed) {
        actions_.push_back(makeAction(T_Menu::InputAction::kPointerPress, -1.0f, x, y));
        actions_.push_back(makeAction(T_Menu::InputAction::kPointerPress, float(player), x, y));
    }
    if (input_.anyPointerReleased && input_.anyPointerReleased()) {
        float px = 0, py = 0;
        if (input_.pointerPosition) input_.pointerPosition(px, py);
        actions_.push_back(makeAction(T_Menu::InputAction::kPointerRelease, px, py));
    }
    bool first = true;
    float firstX = 0, firstY = 0;
    if (input_.forEachPlayerCursor) {
        input_.forEachPlayerCursor([&](float cx, float cy, int p) {
            if (first) firstX = cx, firstY = cy;
            first = false;
            actions_.push_back(makeAction(T_Menu::InputAction::kPointer, cx, cy, float(p)));
        });
    }
    // A cursor at rest must not take control back from the directions, so a move or a press is
    // needed. With lastPointer_ at 100, 50, a cursor at 100, 51 switches control on. Without a
    // cursor nothing changes here, even on a press.
    if (!first && (firstX != lastPointer_[0] || firstY != lastPointer_[1] || pressed)) {
        lastPointer_[0] = firstX;
        lastPointer_[1] = firstY;
        if (!pointerControl_) {
            pointerControl_ = true;
            actions_.push_back(makeAction(T_Menu::InputAction::kPointerControl, 1.0f));
        }
    }
}

void SubModule2d::update()
{
    {
        std::lock_guard hold(menuImagesLock());
        collectActions();
        // The manager gets the step scaled by slow motion and the unscaled one: at a factor of 0.5
        // the first is half the second.
        const float step = Ozra::kStepLength;
        manager_->update(actions_, step * Ozra::slowMotionFactor(), step);
    }
    if (loginRequested_) {
        // Cleared before the callback, so a request made during the login is kept for the next
        // update. "LoggedOn" is sent even when no login callback is set.
        loginRequested_ = false;
        if (profileLogin_) profileLogin_();
        manager_->sendToComponent("splash", "LoggedOn", {});
    }
}

void SubModule2d::draw()
{
    std::lock_guard hold(menuImagesLock());
    manager_->draw();
}

void SubModule2d::setGameFunctions(const MenuGameFunctions& functions)
{
    for (const auto& given : functions) {
        const auto it = std::find_if(functions_.begin(), functions_.end(),
                                     [&given](const auto& entry) { return entry.first == given.first; });
        if (it != functions_.end())
            it->second = given.second;
        else
            functions_.push_back(given);
    }
    manager_->setGameFunctions(functions_);
}

void SubModule2d::setSoundManager(Ozra::SoundManager* manager)
{
    if (manager == soundManager_) return;
    // Must come before the pointer changes: the handles belong to the old manager, and stopMusic()
    // looks the voices up there. Handing in the same manager again returns above and leaves the
    // music playing.
    stopMusic();
    soundManager_ = manager;
    manager_->setSoundManager(manager);
}

void SubModule2d::setMusicSamples(Ozra::SoundSample* menuMusic, Ozra::SoundSample* creditsMusic)
{
    menuMusic_.sample = menuMusic;
    creditsMusic_.sample = creditsMusic;
}

void SubModule2d::stopMusic(Music& music)
{
    if (!soundManager_) return;
    if (Ozra::SoundVoice* voice = soundManager_->voice(music.handle)) voice->stop();
    music.handle = 0;
}

void SubModule2d::playMusic(Music& music)
{
    // Stopping first keeps one voice per music and leaves the handle at 0 if there is no manager
    // or sample to play. The other music is not touched.
    stopMusic(music);
    if (soundManager_ && music.sample) music.handle = soundManager_->play(music.sample, 1, kMusicGroup, 1.0f);
}

void SubModule2d::stopMusic()
{
    stopMusic(menuMusic_);
    stopMusic(creditsMusic_);
}

void SubModule2d::setMusicVolume(float volume)
{
    // Stored before the test, so musicVolume() reports the value even with no sound manager. The
    // group's reverb send is read and passed back so that a volume change keeps it.
    musicVolume_ = volume;
    if (!soundManager_) return;
    for (int group : kMusicGroups) soundManager_->setGroupVolume(group, volume, soundManager_->group(group).reverbSend);
}

void SubModule2d::setSfxVolume(float volume)
{
    // The same level goes to the game's callback, the effects group and the menu's movies; the
    // first and last do not need a sound manager.
    if (gameSfxVolume_) gameSfxVolume_(volume);
    if (soundManager_)
        soundManager_->setGroupVolume(kEffectsGroup, volume, soundManager_->group(kEffectsGroup).reverbSend);
    manager_->moviePool().setMasterVolume(volume);
}

void SubModule2d::notifyControllerChange(const std::string& layout, bool flag)
{
    manager_->broadcastControllerChange(layout, flag);
}

void SubModule2d::loadScreenImages(const std::string& path) { manager_->loadScreenImages(path); }

void SubModule2d::releaseScreenImages(const std::string& path) { manager_->releaseScreenImages(path); }

MenuElementHandle* SubModule2d::cloneComponent(const std::string& sourcePath, const std::string& targetPath)
{
    // The manager takes the target first. Both are strings, so the compiler would not notice a
    // mix-up.
    return manager_->cloneComponent(targetPath, sourcePath);
}

MenuElementHandle* SubModule2d::findElement(const std::string& path) { return manager_->findElementHandle(path); }

// Adds to out without clearing it, so names already there stay.
void SubModule2d::listScreensExcept(const std::vector<std::string>& except, std::vector<std::string>& out) const
{
    std::vector<std::string> names;
    manager_->screenNames(names);
    for (std::string& name : names)
        if (std::find(except.begin(), except.end(), name) == except.end()) out.push_back(std::move(name));
}

std::unique_ptr<SubtitlePlayer> SubModule2d::createSubtitlePlayer()
{
    // Starts with the enabled state the manager's own player has at this moment;
    // setSubtitlesEnabled() calls that player, not this one.
    return std::make_unique<SubtitlePlayer>(manager_->localisation(), manager_.get(),
                                            manager_->subtitlePlayer().isEnabled());
}
