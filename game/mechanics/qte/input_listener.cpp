/*
 * Turns the players' directions into answers for scripts and the timeline. Lua functions and LS
 * commands start games or register listeners, and InputListener::update drives them: camera blend
 * first, then queued button releases, prompts, the timing games, registered keys and the gesture
 * game. The Lua functions find their way through g_qteSystem, which the constructor sets.
 * onLevelLoaded has to run before scripts register keys, as it creates the entries they are added
 * to. An Asura outcome goes to the object that started the game, or else to the timeline as its
 * preferred path. A checkpoint carries only the scripted camera.
 */
#include "game/mechanics/qte/input_listener.h"

#include <lua.hpp>

#include <algorithm>
#include <cctype>
#include <bit>
#include <cmath>
#include <cstdlib>

#include "engine/core/scripting/lua_utils.h"
#include "engine/core/scripting/script_runner.h"
#include "engine/core/scripting/state_store.h"
#include "engine/renderscene/object_loader.h"
#include "game/mechanics/game_menu.h"
#include "game/menu/screens/lua_component.h"
#include "game/menu/screens/menu_manager.h"
#include "game/onr/onr_object.h"
#include "game/onr/onr_system.h"
#include "game/player/input_interfaces.h"
#include "game/player/new_input_sub_module.h"
#include "game/scene/objects/object_messages.h"
#include "game/scene/objects/script_object_functions.h"
#include "game/scene/objects/scripted_obj.h"

namespace {

constexpr const char* kDataConfig = "data/config.lua";
constexpr const char* kScoreConfig = "data/mechanics/basic_mech/config.lua";
constexpr float kRegistrationLimit = 100000.0f;
constexpr float kGesturePromptLimit = 10000.0f;

OnRSystem* g_qteSystem = nullptr;          // game thread only
// Compared in the destructor, so that an old listener going away does not clear the system a newer
// one has set.
const InputListener* g_qteOwner = nullptr;  // the listener that made g_qteSystem current

// ---------------------------------------------------------------------- configuration

struct ConfigFlag {
    bool present = false;
    bool value = false;
    bool isBool = false;
};

// Runs as a Lua C function during the protected config read, with the caller's ConfigFlag as
// argument 1. Without the table the flag keeps its defaults.
int readAutoSuccess(lua_State* state)
{
    auto* read = static_cast<ConfigFlag*>(lua_touserdata(state, 1));
    lua_getglobal(state, "DATA_SCRIPTTESTER");
    if (!lua_istable(state, -1)) return 0;
    lua_getfield(state, -1, "qte_auto_success");
    read->present = !lua_isnil(state, -1);
    read->isBool = lua_type(state, -1) == LUA_TBOOLEAN;
    // Lua takes everything but nil and false as true, so even the number 0 reads as true here.
    read->value = lua_toboolean(state, -1) != 0;
    return 0;
}

struct ConfigNumber {
    bool present = false;
    double value = 0;
};

int readMultiplierIncrease(lua_State* state)
{
    auto* read = static_cast<ConfigNumber*>(lua_touserdata(state, 1));
    lua_getglobal(state, "SCORE_MULTIPLIER");
    if (!lua_istable(state, -1)) return 0;
    lua_getfield(state, -1, "qte_mul_inc");
    // The type is checked first because lua_tonumber would also convert a numeric string.
    if (lua_type(state, -1) == LUA_TNUMBER) {
        read->present = true;
        read->value = lua_tonumber(state, -1);
    }
    return 0;
}

ConfigFlag readAutoSuccessFlag()
{
    // A file that fails reads as no flag; the game system says so when it reads the same file.
    ConfigFlag flag;
    std::string error;
    if (Ozra::readConfigFileProtected(kDataConfig, &readAutoSuccess, &flag, &error) == Ozra::kLuaFileFailed)
        return ConfigFlag{};
    return flag;
}

// ---------------------------------------------------------------------- Lua helpers

bool isNumberArg(lua_State* L, int index) { return lua_type(L, index) == LUA_TNUMBER; }

// A finite number as a float; false for another type, NaN or one past the float range.
bool floatArg(lua_State* L, int index, float& out)
{
    if (!isNumberArg(L, index)) return false;
    const float value = Ozra::narrowToFloat(lua_tonumber(L, index));
    if (!std::isfinite(value)) return false;
    out = value;
    return true;
}

// A number truncated toward zero to an int; false when it is no finite number in int range.
bool intArg(lua_State* L, int index, int& out)
{
    if (!isNumberArg(L, index)) return false;
    const double value = lua_tonumber(L, index);
    // The limits lie one step outside the int range because the fraction is cut off afterwards:
    // 2147483647.9 passes and becomes 2147483647, while 2147483648 is refused.
    if (!std::isfinite(value) || value <= -2147483649.0 || value >= 2147483648.0) return false;
    out = int(value);
    return true;
}

// Gives a string or a number as text and an empty string for another type. The length comes from
// Lua, so zero bytes inside the text survive.
std::string textArg(lua_State* L, int index)
{
    if (lua_type(L, index) != LUA_TSTRING && !isNumberArg(L, index)) return {};
    size_t length = 0;
    const char* text = lua_tolstring(L, index, &length);
    return text ? std::string(text, length) : std::string();
}

// The listener of a system, or null.
InputListener* listenerOf(OnRSystem* system)
{
    return system ? dynamic_cast<InputListener*>(system->findMechanic(InputListener::kName)) : nullptr;
}

// The live object of the table at index and its system's listener; false when either is missing.
bool objectAndListener(lua_State* L, int index, ScriptedObjInstance*& object, InputListener*& listener)
{
    if (!lua_istable(L, index)) return false;
    object = scriptObjectAt(L, index);
    if (!object) return false;
    auto* ai = dynamic_cast<OnRAiScripInstance*>(object->ai);
    if (!ai) return false;
    // The object's own runtime comes first and its spawn point's is the fallback; with neither,
    // the system is null and the caller drops the call.
    OnRSystem* system = ai->runtime ? ai->runtime : (ai->spawnPoint ? ai->spawnPoint->runtime : nullptr);
    listener = listenerOf(system);
    return listener != nullptr;
}

// RegisterInput(object, key [, interactive])
int luaRegisterInput(lua_State* L)
{
    const int n = lua_gettop(L);
    // As in the other functions here, a call with unfitting arguments or without a current system
    // returns without effect and without raising a Lua error.
    if (!g_qteSystem || n < 2 || n > 3) return 0;
    ScriptedObjInstance* object = nullptr;
    InputListener* listener = nullptr;
    int key = 0;
    if (!objectAndListener(L, 1, object, listener) || !intArg(L, 2, key)) return 0;
    const bool interactive = n < 3 || lua_toboolean(L, 3) != 0;
    listener->registerInput(object, key, interactive);
    return 0;
}

// UnRegisterInput(object, key, ignored)
int luaUnRegisterInput(lua_State* L)
{
    if (!g_qteSystem || lua_gettop(L) != 3) return 0;
    ScriptedObjInstance* object = nullptr;
    InputListener* listener = nullptr;
    int key = 0;
    if (!objectAndListener(L, 1, object, listener) || !intArg(L, 2, key)) return 0;
    listener->unregisterInput(object, key);
    return 0;
}

// PauseTimeline(flag)
int luaPauseTimeline(lua_State* L)
{
    if (g_qteSystem && lua_gettop(L) == 1) g_qteSystem->timeline.setPaused(lua_toboolean(L, 1) != 0);
    return 0;
}

// SetCamera(object, node name [, blend time])
int luaSetCamera(lua_State* L)
{
    const int n = lua_gettop(L);
    // The type is checked here because textArg alone would also take a number as the node name.
    if (!g_qteSystem || n < 2 || n > 3 || lua_type(L, 2) != LUA_TSTRING) return 0;
    ScriptedObjInstance* object = nullptr;
    InputListener* listener = nullptr;
    if (!objectAndListener(L, 1, object, listener)) return 0;
    float blend = 0.0f;
    if (n == 3 && !floatArg(L, 3, blend)) return 0;
    listener->setScriptCamera(object, textArg(L, 2), blend);
    return 0;
}

// ResetCamera(object [, blend time])
int luaResetCamera(lua_State* L)
{
    const int n = lua_gettop(L);
    if (!g_qteSystem || n < 1 || n > 2) return 0;
    ScriptedObjInstance* object = nullptr;
    InputListener* listener = nullptr;
    if (!objectAndListener(L, 1, object, listener)) return 0;
    float blend = 0.0f;
    if (n == 2 && !floatArg(L, 2, blend)) return 0;
    listener->resetScriptCamera(blend);
    return 0;
}

// Takes the call and does nothing, so that scripts using SetGUI run on without a Lua error.
int luaSetGui(lua_State*) { return 0; }

// SetSlowMotion(factor [, blend time])
int luaSetSlowMotion(lua_State* L)
{
    const int n = lua_gettop(L);
    if (!g_qteSystem || n < 1 || n > 2) return 0;
    float factor = 0.0f, blend = 0.0f;
    if (!floatArg(L, 1, factor)) return 0;
    if (n == 2 && !floatArg(L, 2, blend)) return 0;
    g_qteSystem->requestSlowMotion(factor, true, -1, blend);
    return 0;
}

// PauseLSTime(flag)
int luaPauseLsTime(lua_State* L)
{
    if (g_qteSystem && lua_gettop(L) == 1) g_qteSystem->timeline.setClockStopped(lua_toboolean(L, 1) != 0);
    return 0;
}

// StartAsuraQTE(object, duration, key, f1, p1, f2, p2, f3, p3, p4, points, bonus name, bonus icon
// [, show info])
int luaStartAsuraQte(lua_State* L)
{
    const int n = lua_gettop(L);
    InputListener* listener = listenerOf(g_qteSystem);
    // The table is required, but it need not lead to a live object: with null the outcome goes to
    // the timeline.
    if (!listener || (n != 13 && n != 14) || !lua_istable(L, 1)) return 0;
    ScriptedObjInstance* object = scriptObjectAt(L, 1);
    float duration = 0.0f, fractions[3] = {0, 0, 0};
    int key = 0, points = 0;
    if (!floatArg(L, 2, duration) || !intArg(L, 3, key) || !intArg(L, 11, points)) return 0;
    // The fractions stand at arguments 4, 6 and 8 with their paths right behind them. The path at
    // 10 has no fraction and serves times after the third threshold.
    for (int i = 0; i < 3; ++i)
        if (!floatArg(L, 4 + 2 * i, fractions[i])) return 0;
    std::vector<float> thresholds;
    // A duration of 2 with fractions 0.25, 0.5 and 0.75 gives thresholds of 0.5, 1.0 and 1.5.
    for (float f : fractions) thresholds.push_back(duration * f);
    const std::vector<std::string> paths = {textArg(L, 5), textArg(L, 7), textArg(L, 9), textArg(L, 10)};
    const bool showInfo = n == 14 && lua_toboolean(L, 14) != 0;
    // The object must be in place before the start, since startAsura puts the timeline on the fail
    // path only when there is none.
    listener->setAsuraObject(object);
    listener->startAsura(key, duration, thresholds, paths, showInfo, points, textArg(L, 12), textArg(L, 13));
    return 0;
}

// StartTappingQTE(object, duration, key, increment, decay, interval, points, bonus name, bonus icon)
int luaStartTappingQte(lua_State* L)
{
    InputListener* listener = listenerOf(g_qteSystem);
    if (!listener || lua_gettop(L) != 9 || !lua_istable(L, 1)) return 0;
    ScriptedObjInstance* object = scriptObjectAt(L, 1);
    float duration = 0.0f, increment = 0.0f, decay = 0.0f, interval = 0.0f;
    int key = 0, points = 0;
    // A duration that is no number means no time limit.
    if (isNumberArg(L, 2) && !floatArg(L, 2, duration)) return 0;
    if (!intArg(L, 3, key) || !floatArg(L, 4, increment) || !floatArg(L, 5, decay) || !floatArg(L, 6, interval) ||
        !intArg(L, 7, points))
        return 0;
    listener->startTapping(object, key, duration, increment, decay, interval, points, textArg(L, 8), textArg(L, 9));
    return 0;
}

// ---------------------------------------------------------------------- LS commands

// A number read as atof does; false when it comes out NaN.
bool readNumber(const std::string& text, float& out)
{
    // atof reads a leading number and ignores the rest: "1.5x" gives 1.5, and text without a
    // number gives 0, which is accepted.
    out = float(std::atof(text.c_str()));
    return !std::isnan(out);
}

// Holds a parsed line until it is executed. The listener is looked up only then, and the items are
// passed on as a copy, so the instance keeps its own list.
class GestureGameCOI : public CommandObjInstance {
public:
    GestureGameCOI(OnRSystem* system, std::vector<GestureGameItem> items, float limit)
        : system_(system), items_(std::move(items)), limit_(limit)
    {
    }
    void execute() override
    {
        if (InputListener* listener = listenerOf(system_)) listener->startGestureGame(items_, limit_);
    }

private:
    OnRSystem* system_;
    std::vector<GestureGameItem> items_;
    float limit_;
};

class ActiveGameCOI : public CommandObjInstance {
public:
    ActiveGameCOI(OnRSystem* system, std::vector<std::string> paths) : system_(system), paths_(std::move(paths)) {}
    void execute() override
    {
        if (InputListener* listener = listenerOf(system_)) listener->setActivePaths(paths_);
    }

private:
    OnRSystem* system_;
    std::vector<std::string> paths_;
};

// Filled in by AsuraGameCO::parse; the points and bonus defaults stand for lines with fewer than
// 13 arguments.
class AsuraGameCOI : public CommandObjInstance {
public:
    OnRSystem* system = nullptr;
    int key = 0;
    float duration = 0;
    std::vector<float> thresholds;
    std::vector<std::string> paths;
    bool showInfo = true;
    int points = 10000;
    std::string bonusName = "BONUS_QTE";
    std::string bonusIcon = "ico_qt";

    void execute() override
    {
        if (InputListener* listener = listenerOf(system))
            listener->startAsura(key, duration, thresholds, paths, showInfo, points, bonusName, bonusIcon);
    }
};

// Both texts must end together, so a mere prefix does not match. The casts are needed because
// tolower is undefined for negative char values.
bool equalsIgnoringCase(const std::string& a, const char* b)
{
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return i == a.size() && !b[i];
}

}  // namespace

// ---------------------------------------------------------------------- keys

int qteKeyFromName(const std::string& name)
{
    if (name == "KEY_UP") return 1;
    if (name == "KEY_DOWN") return 2;
    if (name == "KEY_RIGHT") return 3;
    if (name == "KEY_LEFT") return 4;
    if (name == "ACTIVE") return 5;
    return 0;
}

int parseQteKey(const std::string& token)
{
    // A name gives 0 from atol and goes on to the name lookup, as does a number outside 1 to 6:
    // "3" gives 3, "KEY_LEFT" gives 4 and "7" gives 0.
    const long number = std::atol(token.c_str());
    if (number >= 1 && number <= 6) return int(number);
    return qteKeyFromName(token);
}

// ---------------------------------------------------------------------- the gesture game

GestureGame::GestureGame(std::vector<GestureGameItem> items_, LsTimeline* timeline_, InputListener* listener_,
                         float elapsed_, float limit_)
    : items(std::move(items_)), timeline(timeline_), listener(listener_), elapsed(elapsed_), limit(limit_)
{
}

// Listens to player 0 only. A listed direction sends its path to the timeline at once. Another
// direction ends the game too, but leaves applyDefault as it is, so that the listener can apply
// the default path.
void GestureGame::update()
{
    CGInput* input = listener->input();
    if (!input || !input->anyDirectionPressed(0)) return;
    // Item 0 is the default path and has no key to press, so the search starts at 1. If several
    // listed keys are down, the first in the list wins.
    for (size_t i = 1; i < items.size(); ++i) {
        if (!input->directionPressed(items[i].key, 0)) continue;
        if (timeline) timeline->setPreferredPath(items[i].path);
        taken = items[i].path;
        // Moving the clock to the limit makes the listener end the game in this same step.
        elapsed = limit;
        applyDefault = false;
        listener->cancelTimelineSlowMotion();
        return;
    }
    elapsed = limit;
}

// ---------------------------------------------------------------------- the listener

InputListener::InputListener(OnRSystem* system, CGInput* input, Skills* skills)
    : system_(system), skills_(skills), qte_(std::make_unique<QTEMechanic>(input)), input_(input)
{
    // The newest listener's system becomes the one the Lua functions work on.
    g_qteSystem = system;
    g_qteOwner = this;
    // The destructor leaves these globals in place; once g_qteSystem is null they return without
    // doing anything.
    if (lua_State* state = Ozra::getLuaState()) {
        lua_register(state, "RegisterInput", &luaRegisterInput);
        lua_register(state, "UnRegisterInput", &luaUnRegisterInput);
        lua_register(state, "PauseTimeline", &luaPauseTimeline);
        lua_register(state, "SetCamera", &luaSetCamera);
        lua_register(state, "ResetCamera", &luaResetCamera);
        lua_register(state, "SetGUI", &luaSetGui);
        lua_register(state, "SetSlowMotion", &luaSetSlowMotion);
        lua_register(state, "PauseLSTime", &luaPauseLsTime);
        lua_register(state, "StartAsuraQTE", &luaStartAsuraQte);
        lua_register(state, "StartTappingQTE", &luaStartTappingQte);
    }
}

InputListener::~InputListener()
{
    if (g_qteOwner == this) {
        g_qteOwner = nullptr;
        g_qteSystem = nullptr;
    }
    asuraGame_.reset();
    tappingGame_.reset();
    gestureGame_.reset();
    qte_.reset();
}

OnRSystem* InputListener::currentQteSystem() { return g_qteSystem; }

float InputListener::frameTime() const { return gameFrameTime; }

int InputListener::playerCount() const
{
    NewInputSubModule* input = NewInputSubModule::instance();
    // The games index players 0 and 1, hence the cap. Without an input module the count is 0, and
    // an Asura game then runs until its time is up.
    return std::clamp(input ? input->playerCount() : 0, 0, 2);
}

void InputListener::cancelTimelineSlowMotion()
{
    // -1 means that no slow motion is held, so a second call does nothing.
    if (!system_ || system_->timelineSlowMotionId == -1) return;
    system_->cancelSlowMotion(system_->timelineSlowMotionId);
    system_->timelineSlowMotionId = -1;
}

void InputListener::update()
{
    // The scripted camera blends even while paused. A look target the camera has dropped (its
    // object died, or the camera was reset) is forgotten first.
    if (scriptCamera_) {
        // The pointer is only compared with the camera's list, not followed, since its target may
        // already be gone.
        OnRCamera* camera = system_ ? system_->camera.get() : nullptr;
        const auto& targets = camera ? camera->lookTargets() : std::vector<OnRCamera::LookTarget*>{};
        if (std::find(targets.begin(), targets.end(), scriptCamera_) == targets.end()) scriptCamera_ = nullptr;
    }
    if (scriptCamera_) {
        if (blendDirection_ == 1 && scriptCamera_->weight < 1.0f) {
            scriptCamera_->weight = std::min(scriptCamera_->weight + blendSpeed_, 1.0f);
        } else if (blendDirection_ == -1 && scriptCamera_->weight > 0.0f) {
            scriptCamera_->weight -= blendSpeed_;
            if (scriptCamera_->weight <= 0.0f) {
                // system_ and its camera exist here, because without them the search above would
                // have cleared scriptCamera_.
                system_->camera->removeLookTarget(scriptCamera_);
                scriptCamera_ = nullptr;
            }
        }
    }
    // While paused, the clocks of the games stand still and queued releases wait.
    if (!notPaused_) return;

    // Releases queued by a game's end are applied at the next running step. Without an input they
    // are dropped by the clear.
    if (input_)
        for (const auto& [player, flag] : pendingReleases_) input_->setFaceButtonsReserved(player, flag);
    pendingReleases_.clear();

    qte_->update();
    const float t = frameTime();

    // A game that ended is dropped unless its object's answer already started the next one.
    if (const AsuraGame* running = asuraGame_.get(); updateAsura() && asuraGame_.get() == running) {
        asuraGame_.reset();
        // Cleared with the game, so that a later game from an ASURA_GAME line sends its path to
        // the timeline and not to this object.
        asuraObject_ = nullptr;
    }
    if (const TappingGame* running = tappingGame_.get(); updateTapping() && tappingGame_.get() == running) {
        tappingGame_.reset();
        tappingObject_ = nullptr;
    }
    // Replaced games can go only now, when updateAsura and updateTapping have returned and their
    // references are out of use.
    replacedAsura_.reset();
    replacedTapping_.reset();

    // Player 0 alone answers here, with one key per step: the first one down, in the order
    // onLevelLoaded set up.
    if (input_)
        for (const InputRegistration& registration : registrations_)
            if (input_->directionPressed(registration.key, 0)) {
                fire(registration);
                break;
            }

    if (gestureGame_) {
        // A press has already answered the game's prompts, which go without letting the face
        // buttons go: the game's end then releases them.
        const bool answered = input_ && input_->anyDirectionPressed(0);
        gestureGame_->update();
        gestureGame_->elapsed += t;
        if (gestureGame_->elapsed >= gestureGame_->limit) {
            QteEventRecord ended;
            ended.path = gestureGame_->applyDefault ? gestureGame_->items[0].path : gestureGame_->taken;
            eventsEnded_.push_back(std::move(ended));
            // The default path is sent here because GestureGame::update sends only a matched one.
            // Item 0 has no prompt, so the loop over the prompts starts at 1.
            if (gestureGame_->applyDefault) {
                if (system_) system_->timeline.setPreferredPath(gestureGame_->items[0].path);
                cancelTimelineSlowMotion();
                for (size_t i = 1; i < gestureGame_->items.size(); ++i) qte_->finishPrompt(gestureGame_->items[i].key);
            }
            if (answered && gestureGame_->items.size() > 1)
                for (int p = 0; p < std::min(qte_->playerCount(), 2); ++p) queueRelease(p);
            gestureGame_.reset();
        }
    }
}

void InputListener::fire(const InputRegistration& registration)
{
    if (!registration.messageTarget) return;
    const ScriptParams params = {
        makeScriptMessageParam("Key", Ozra::ScriptValue::makeInteger(registration.key)).copy()};
    // A script may register or leave in its "OnInput": the list is walked as it stood.
    const std::vector<ScriptedObjInstance*> listeners = registration.listeners;
    for (ScriptedObjInstance* listener : listeners) {
        sendObjectMessage(listener, "OnInput", params, -1);
        ++onInputMessages_;
    }
}

void InputListener::setPaused(bool paused)
{
    notPaused_ = !paused;
    if (MenuManager* menu = gameMenu())
        if (T_Menu::ScreenComponent* screen = menu->getScreen(kScreen)) screen->setEnabled(notPaused_);
}

void InputListener::registerCommands(OnRSystem& runtime)
{
    // The gesture parser reads the auto-success setting when it is made here, so a later change to
    // the config file does not reach it.
    runtime.registerCommand("GESTURE_GAME", new GestureGameCO(&runtime));
    runtime.registerCommand("ACTIVE_GAME", new ActiveGameCO(&runtime));
    runtime.registerCommand("ASURA_GAME", new AsuraGameCO(&runtime));
}

void InputListener::objectRemoved(PhysicalObjInstance* object)
{
    // An object can listen to several keys, so each registration is searched.
    for (InputRegistration& registration : registrations_) {
        auto& list = registration.listeners;
        list.erase(std::remove(list.begin(), list.end(), object), list.end());
    }
    // The games keep no pointer to a dead object: the Asura outcome then goes to the timeline,
    // the tapping result nowhere.
    if (asuraObject_ && static_cast<PhysicalObjInstance*>(asuraObject_) == object) asuraObject_ = nullptr;
    if (tappingObject_ && static_cast<PhysicalObjInstance*>(tappingObject_) == object) tappingObject_ = nullptr;
    // The camera drops the dead object's look targets itself.
    if (scriptCamera_ && static_cast<PhysicalObjInstance*>(scriptCamera_->node.instance) == object)
        scriptCamera_ = nullptr;
}

// Cuts only the Asura game's link to the object. Unlike objectRemoved, it leaves key registrations
// and a tapping game alone.
void InputListener::forgetObject(ScriptedObjInstance* object)
{
    if (object && object == asuraObject_) asuraObject_ = nullptr;
}

// Points the view at a camera node of the object and lets update blend it in. The nodes are tried
// in order, and the first camera with the given name wins.
void InputListener::setScriptCamera(ScriptedObjInstance* object, const std::string& nodeName, float blendTime)
{
    if (!object || !system_ || !system_->camera) return;
    ExtendedObjNode found;
    bool have = false;
    for (int i = 0; i < object->getNodeCount() && !have; ++i) {
        ExtendedObjNode node = object->getNode(i);
        if (node.node && node.node->node->kind() == Ozra::RenderScene::ObjectLoader::Node::kCamera &&
            node.getName() == nodeName) {
            found = node;
            have = true;
        }
    }
    // An object without such a camera node leaves the view as it is.
    if (!have) return;
    OnRCamera& camera = *system_->camera;
    // The old target goes at once, without blending out, since scriptCamera_ follows a single
    // target.
    if (scriptCamera_) camera.removeLookTarget(scriptCamera_);
    camera.suspendLookTargets();
    scriptCamera_ = camera.addLookTarget(found, 0.0f, -1.0f);
    blendDirection_ = 1;
    // The weight added per step is fixed from the frame time of this moment: a blend time of 2
    // with a frame time of 0.02 gives 0.01, about 100 steps. A blend time of 0 or less reaches
    // full weight at the next update.
    blendSpeed_ = blendTime > 0.0f ? 1.0f / blendTime * frameTime() : 1.0f;
}

// Only turns the blend around. The target stays with the camera until update has brought its
// weight down to 0 and removes it.
void InputListener::resetScriptCamera(float blendTime)
{
    if (!scriptCamera_) return;
    blendDirection_ = -1;
    blendSpeed_ = blendTime > 0.0f ? 1.0f / blendTime * frameTime() : 1.0f;
    if (system_) system_->resume();
}

void InputListener::startGestureGame(std::vector<GestureGameItem> items, float limit)
{
    // A start during a running game is ignored. An empty list is refused because update reads item
    // 0 as the default.
    if (gestureGame_ || items.empty()) return;
    LsTimeline* timeline = system_ ? &system_->timeline : nullptr;
    // The clock starts at one frame time, not at 0: with a limit of 1.0 and a frame time of 0.25,
    // the third update ends the game.
    gestureGame_ = std::make_unique<GestureGame>(std::move(items), timeline, this, frameTime(), limit);
    for (size_t i = 1; i < gestureGame_->items.size(); ++i)
        qte_->showPrompt(gestureGame_->items[i].key, kScreen, kGesturePromptLimit, true);
}

// Accepts only the keys onLevelLoaded set up, 1 to 4; another key is ignored and gets no prompt.
// An object that registers twice for a key is listed once, so it gets one "OnInput" when the key
// fires, but the prompt is requested again.
void InputListener::registerInput(ScriptedObjInstance* object, int key, bool interactive)
{
    auto it = std::find_if(registrations_.begin(), registrations_.end(),
                           [key](const InputRegistration& r) { return r.key == key; });
    if (it == registrations_.end()) return;
    if (std::find(it->listeners.begin(), it->listeners.end(), object) == it->listeners.end())
        it->listeners.push_back(object);
    qte_->showPrompt(key, kScreen, kRegistrationLimit, interactive);
}

void InputListener::unregisterInput(ScriptedObjInstance* object, int key)
{
    qte_->hidePrompt(key);
    // A registration prompt answered by its key went without letting the face buttons go: with no
    // prompt and no game left to want them, the leaving listener lets them go.
    if (qte_->promptCount() == 0 && !gestureGame_ && !asuraGame_ && !tappingGame_) qte_->releaseFaceButtons();
    for (InputRegistration& registration : registrations_) {
        if (registration.key != key) continue;
        auto& list = registration.listeners;
        auto found = std::find(list.begin(), list.end(), object);
        // The last listener fills the gap, so the order can change: removing A from A, B, C leaves
        // C, B, and "OnInput" then goes out in that order.
        if (found != list.end()) {
            *found = list.back();
            list.pop_back();
        }
        return;
    }
}

void InputListener::onLevelLoaded()
{
    // The order decides which key fires when several are down: up, down, left, then right, by the
    // numbers in qteKeyFromName.
    for (int key : {1, 2, 4, 3}) registrations_.push_back(InputRegistration{key, {}, system_});

    autoSuccess_ = false;
    const ConfigFlag flag = readAutoSuccessFlag();
    // Only a real boolean is taken; a number leaves auto success off here.
    if (flag.isBool) autoSuccess_ = flag.value;

    // The score mechanic reports a score configuration that fails; without the key (or the file)
    // the increase stays 0.
    ConfigNumber increase;
    std::string error;
    if (Ozra::readConfigFileProtected(kScoreConfig, &readMultiplierIncrease, &increase, &error) == Ozra::kLuaFileRan &&
        increase.present && std::isfinite(increase.value))
        multiplierIncrease_ = float(increase.value);
}

// Drops games, prompts and the camera pointer, then brings the camera target back from the store
// if one was saved. Without a store the key listeners go too and the timeline is unpaused; with
// one, the listeners stay.
void InputListener::restore(StateStore* store)
{
    scriptCamera_ = nullptr;
    // The prompts go with the moment they belonged to.
    qte_->hideAll();
    // It is told which games were running, so it has to come before they are reset below.
    qte_->resetControls(asuraGame_ != nullptr, tappingGame_ != nullptr);
    asuraObject_ = nullptr;
    tappingObject_ = nullptr;
    asuraGame_.reset();
    tappingGame_.reset();
    if (!store) {
        for (InputRegistration& registration : registrations_) registration.listeners.clear();
        if (system_) system_->timeline.setPaused(false);
        return;
    }
    const uintptr_t key = store->nextObject();
    if (key == 0) return;
    store->setLink(key, uintptr_t(this));
    // Value 0 tells whether a camera was saved; if not, there is no node to read.
    if (!store->hasEntry(key) || store->readBool(key, 0) == 0) return;
    ExtendedObjNode node;
    node.restore(*store);
    // save stored the bit patterns of two floats here. If one of them comes back as NaN or
    // infinite, no target is added.
    const float parameter = store->readFloat(key, 1);
    const float weight = store->readFloat(key, 2);
    if (system_ && system_->camera && std::isfinite(parameter) && std::isfinite(weight))
        scriptCamera_ = system_->camera->addLookTarget(node, weight, parameter);
}

void InputListener::save(StateStore& store)
{
    const uintptr_t key = uintptr_t(this);
    store.setLink(key, key);
    store.pushObject(this, "InputListener");
    store.putBool(key, scriptCamera_ != nullptr);
    if (!scriptCamera_) return;
    // The node is written after the flag, in the order in which restore reads them.
    scriptCamera_->node.save(store);
    // bit_cast keeps the float exactly: 1.0 is stored as the integer 1065353216.
    store.putInt(key, std::bit_cast<int32_t>(scriptCamera_->frame));
    store.putInt(key, std::bit_cast<int32_t>(scriptCamera_->weight));
}

// ---------------------------------------------------------------------- command parsers

GestureGameCO::GestureGameCO(OnRSystem* system) : system_(system)
{
    const ConfigFlag flag = readAutoSuccessFlag();
    // Here a value that is not a boolean counts as well, so a setting of 1 turns auto success on
    // for this parser.
    autoSuccess_ = flag.present && flag.value;
}

// Expects a limit and a default path, then pairs of key and path. The arguments 2, miss, KEY_UP,
// jump give item 0 with the path miss and one item for key 1 with the path jump.
CommandObjInstance* GestureGameCO::parse(const std::string& text)
{
    const std::vector<std::string> args = splitCommandArgs(text);
    // No arguments, an odd count or a limit that is no number: the line is refused.
    if (args.empty() || args.size() % 2 != 0) return nullptr;
    float limit = 0.0f;
    if (!readNumber(args[0], limit)) return nullptr;
    std::vector<GestureGameItem> items = {{-1, args[1]}};
    for (size_t i = 2; i + 1 < args.size(); i += 2) items.push_back({parseQteKey(args[i]), args[i + 1]});
    // The default becomes the path of the first key, so letting the time run out leads there too.
    if (autoSuccess_ && args.size() >= 4) items[0].path = args[3];
    return new GestureGameCOI(system_, std::move(items), limit);
}

CommandObjInstance* ActiveGameCO::parse(const std::string& text)
{
    const std::vector<std::string> args = splitCommandArgs(text);
    if (args.size() != 8) return nullptr;
    // Only the second argument of each of the four pairs is used.
    return new ActiveGameCOI(system_, {args[1], args[3], args[5], args[7]});
}

// Takes a duration, a key and four pairs of fraction and path, then optionally points, bonus name,
// bonus icon and a no_info word. Times after the fourth threshold fall to the fail path that
// startAsura appends, while the Lua form gives times after its third to its fourth path.
CommandObjInstance* AsuraGameCO::parse(const std::string& text)
{
    const std::vector<std::string> args = splitCommandArgs(text);
    if (args.size() < 10) return nullptr;
    auto* made = new AsuraGameCOI;
    made->system = system_;
    bool numbers = readNumber(args[0], made->duration);
    made->key = parseQteKey(args[1]);
    for (size_t i = 2; i < 10; i += 2) {
        float fraction = 0.0f;
        // readNumber stands first so that the fraction is read even after an earlier failure; one
        // bad number still refuses the line below.
        numbers = readNumber(args[i], fraction) && numbers;
        made->thresholds.push_back(made->duration * fraction);
        made->paths.push_back(args[i + 1]);
    }
    if (!numbers) {
        delete made;
        return nullptr;
    }
    // With 11 or 12 arguments the extra ones are ignored and the defaults stay.
    if (args.size() >= 13) {
        made->points = int(std::atol(args[10].c_str()));
        made->bonusName = args[11];
        made->bonusIcon = args[12];
    }
    // The word counts only as the fourteenth and last argument; a line with more does not have it
    // looked at.
    if (args.size() == 14 && equalsIgnoringCase(args[13], "no_info")) made->showInfo = false;
    return made;
}
