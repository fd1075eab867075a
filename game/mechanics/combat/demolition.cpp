/*
 * Runs a timed damage objective from two inputs: level script commands, parsed into instances that
 * call the mechanic when executed, and Lua functions, which reach it through a global pointer to
 * the current one. Both only change the counter, the pause count and flags; the per-frame update
 * compares them and decides when the objective ends. The state goes from idle to running, then
 * back to idle or through overtime first. HUD messages go out through one send function. Whoever
 * pauses the timeline for the objective also sets a flag in the counter, and the update resumes
 * the timeline once the state falls back to idle.
 */
#include "game/mechanics/combat/demolition.h"

#include <lua.hpp>

#include <bit>
#include <cmath>
#include <cstdlib>

#include "engine/core/scripting/lua_utils.h"
#include "engine/core/scripting/script_runner.h"
#include "engine/core/scripting/state_store.h"
#include "game/mechanics/bridge_menu_sink.h"
#include "game/mechanics/game_menu.h"
#include "game/menu/screens/menu_manager.h"
#include "game/onr/onr_system.h"
#include "game/onr/timeline/command_obj.h"
#include "game/scene/level_runtime_links.h"
#include "game/weapons/challenge_stats.h"

namespace {

constexpr const char* kSaveLabel = "Demolition";
constexpr const char* kHud = "hud";
// The values a saved objective holds: state, marker and the counter's nine fields.
constexpr size_t kSavedValues = 11;

// Set by the newest mechanic. The Lua functions are plain C functions with no object of their own,
// so they look it up at each call and do nothing when it is null.
Demolition* g_current = nullptr;  // game thread only

int32_t wholeSeconds(float seconds) { return Ozra::truncateToInt(double(seconds)); }

// ---------------------------------------------------------------------- LS commands

class DemolitionCOI : public CommandObjInstance {
public:
    DemolitionCOI(Demolition* mechanic, float target, int32_t seconds, int32_t id, bool pauseTimeline, bool carryOn)
        : mechanic_(mechanic), target_(target), seconds_(seconds), id_(id), pauseTimeline_(pauseTimeline),
          carryOn_(carryOn)
    {
    }
    // The mechanic is held as a raw pointer, so it must outlive the parsed commands.
    void execute() override { mechanic_->start(target_, seconds_, id_, pauseTimeline_, carryOn_); }

private:
    Demolition* mechanic_;
    float target_;
    int32_t seconds_;
    int32_t id_;
    bool pauseTimeline_;
    bool carryOn_;
};

// DEMOLITION(target, seconds, objective id [, pause timeline [, continue after time-out]]). A
// target that is not a positive finite number, or a NaN anywhere, could never end sensibly (the
// HUD's fraction divides by the target): the line is dropped.
class DemolitionCO : public CommandObj {
public:
    explicit DemolitionCO(Demolition* mechanic) : mechanic_(mechanic) {}
    CommandObjInstance* parse(const std::string& text) override
    {
        const std::vector<std::string> args = splitCommandArgs(text);
        // The count is checked before any indexing, since the first three arguments are read
        // unconditionally.
        if (args.size() < 3 || args.size() > 5) return nullptr;
        // atof gives 0 for text that is not a number, so such a target is dropped below, while
        // such an id becomes objective 0.
        const double target = std::atof(args[0].c_str());
        const double seconds = std::atof(args[1].c_str());
        const double id = std::atof(args[2].c_str());
        if (std::isnan(seconds) || std::isnan(id)) return nullptr;
        const float narrowed = Ozra::narrowToFloat(target);
        // Tested after narrowing to float, because a tiny positive double can become 0 and a huge
        // one infinite. A line with 500, 60, 3 passes: target 500, 60 seconds, objective 3, both
        // flags false.
        if (!std::isfinite(narrowed) || narrowed <= 0.0f) return nullptr;
        return new DemolitionCOI(mechanic_, narrowed, Ozra::truncateToInt(seconds), Ozra::truncateToInt(id),
                                 args.size() > 3 && parseBool(args[3]), args.size() > 4 && parseBool(args[4]));
    }

private:
    Demolition* mechanic_;
};

class DemolitionPauseCOI : public CommandObjInstance {
public:
    DemolitionPauseCOI(Demolition* mechanic, bool pause, bool show, bool pauseTimeline)
        : mechanic_(mechanic), pause_(pause), show_(show), pauseTimeline_(pauseTimeline)
    {
    }
    void execute() override
    {
        mechanic_->pause(pause_, show_);
        // Does not depend on the pause flag: a resuming command can hold the timeline too. With no
        // objective under way the call has no effect.
        if (pauseTimeline_) mechanic_->pauseTimelineUntilEnd();
    }

private:
    Demolition* mechanic_;
    bool pause_;
    bool show_;
    bool pauseTimeline_;
};

// DEMOLITION_PAUSE(pause [, show (true) [, pause timeline (false)]]).
class DemolitionPauseCO : public CommandObj {
public:
    explicit DemolitionPauseCO(Demolition* mechanic) : mechanic_(mechanic) {}
    CommandObjInstance* parse(const std::string& text) override
    {
        const std::vector<std::string> args = splitCommandArgs(text);
        if (args.empty() || args.size() > 3) return nullptr;
        // A missing second argument counts as show, unlike in the Lua function, where it counts as
        // false.
        return new DemolitionPauseCOI(mechanic_, parseBool(args[0]), args.size() < 2 || parseBool(args[1]),
                                      args.size() > 2 && parseBool(args[2]));
    }

private:
    Demolition* mechanic_;
};

// ---------------------------------------------------------------------- Lua functions

// "IncreaseDamageCounter"(amount): exactly one number.
int luaIncreaseDamageCounter(lua_State* L)
{
    Demolition* mechanic = Demolition::current();
    // The exact type test also refuses numeric strings, which Lua would otherwise convert.
    if (mechanic && lua_gettop(L) == 1 && lua_type(L, 1) == LUA_TNUMBER)
        mechanic->addDamage(Ozra::narrowToFloat(lua_tonumber(L, 1)));
    return 0;
}

// "PauseDemolition"(pause [, show]): the first a boolean; show only when a second is given and true.
int luaPauseDemolition(lua_State* L)
{
    Demolition* mechanic = Demolition::current();
    const int count = lua_gettop(L);
    if (!mechanic || count < 1 || count > 2 || lua_type(L, 1) != LUA_TBOOLEAN) return 0;
    mechanic->pause(lua_toboolean(L, 1) != 0, count == 2 && lua_toboolean(L, 2) != 0);
    return 0;
}

}  // namespace

Demolition::Demolition(OnRSystem* system, int playerCount) : system_(system)
{
    counter_.playerCount = playerCount;
    if (lua_State* state = Ozra::getLuaState()) {
        lua_register(state, "IncreaseDamageCounter", &luaIncreaseDamageCounter);
        lua_register(state, "PauseDemolition", &luaPauseDemolition);
    }
    g_current = this;
}

Demolition::~Demolition()
{
    // A newer mechanic may have taken the pointer over already; clearing it then would cut the Lua
    // functions off from the live one.
    if (g_current == this) g_current = nullptr;
}

Demolition* Demolition::current() { return g_current; }

void Demolition::registerCommands(OnRSystem& runtime)
{
    runtime.registerCommand("DEMOLITION", new DemolitionCO(this));
    runtime.registerCommand("DEMOLITION_PAUSE", new DemolitionPauseCO(this));
}

// A given sink takes precedence over the game's menu; with neither, the message is dropped and the
// objective carries on without a HUD.
void Demolition::send(const char* function, const std::vector<MenuSinkValue>& values)
{
    if (sink_) {
        sink_->sendToComponent(kHud, function, values);
    } else if (MenuManager* menu = gameMenu()) {
        BridgeMenuSink bridge(*menu);
        bridge.sendToComponent(kHud, function, values);
    }
}

void Demolition::start(float target, int32_t seconds, int32_t objectiveId, bool pauseTimeline,
                       bool continueAfterTimeOut)
{
    // Taken before the running test, so a repeated command can still change what the time-out
    // does, while damage, target and time stay as they are. An objective in overtime is not
    // protected by that test and gets replaced.
    continueAfterTimeOut_ = continueAfterTimeOut;
    if (state_ == kRunning) return;
    counter_.damage = 0;
    counter_.target = target;
    counter_.timeLeft = float(seconds);
    counter_.shownSeconds = seconds;
    counter_.objectiveId = objectiveId;
    counter_.resumeTimelineAtEnd = pauseTimeline;
    counter_.continueAfterTimeOut = continueAfterTimeOut;
    counter_.pauseCount = 0;
    send("ActivateDemolition", {seconds});
    state_ = kRunning;
    if (pauseTimeline && system_) system_->timeline.setPaused(true);
}

void Demolition::pause(bool pause, bool show)
{
    if (pause) {
        ++counter_.pauseCount;
        if (show) send("ShowDemolition", {true});
        return;
    }
    // Held at 0, since a negative count would swallow a later pause: from -1 it would only reach 0
    // and counting would go on.
    if (counter_.pauseCount > 0) --counter_.pauseCount;
    send("ShowDemolition", {false});
}

void Demolition::pauseTimelineUntilEnd()
{
    if (state_ == kIdle) return;
    if (system_) system_->timeline.setPaused(true);
    // The update resumes the timeline only when this flag is set, so it must accompany the pause.
    counter_.resumeTimelineAtEnd = true;
}

// The state is not tested: damage arriving while idle is summed too, until the next start sets it
// to 0. NaN is refused because a NaN sum would never compare as reaching the target. With target
// 200, a first 50 sends 0.25; the share is not capped at 1.
void Demolition::addDamage(float amount)
{
    if (counter_.pauseCount > 0 || !std::isfinite(amount)) return;
    counter_.damage += amount;
    // Before the first objective there is no target to share the damage by.
    if (counter_.target > 0) send("SetDemolitionValue", {counter_.damage / counter_.target});
}

void Demolition::finish(bool success, bool final)
{
    send("FinishDemolition", {success, final, counter_.objectiveId});
    // Only final endings are recorded. The time-out that leads into overtime tells the HUD but
    // leaves the result open.
    if (final) results_.push_back({counter_.objectiveId, success});
}

void Demolition::grantBonus()
{
    // The record comes as an untyped pointer, so the cast relies on it being a ChallengeStats.
    // Without a system or record no bonus is noted.
    if (void* record = system_ ? system_->gameRecord() : nullptr)
        static_cast<ChallengeStats*>(record)->demolitionBonus = true;
}

void Demolition::update()
{
    // Remembered so that the timeline is resumed once, on the step that ends the objective; idle
    // steps leave a timeline paused by others alone.
    const State before = state_;
    if (state_ == kRunning) {
        if (counter_.pauseCount == 0) {
            counter_.timeLeft -= gameFrameTime;
            const int32_t whole = wholeSeconds(counter_.timeLeft);
            // The HUD hears of the time only when the whole second changes, not every frame. From
            // 60, the first counted frame leaves a little under 60 and sends 59.
            if (whole != counter_.shownSeconds) {
                counter_.shownSeconds = whole;
                send("SetDemolitionTime", {whole});
            }
        }
        // Both tests in one step, the time-out first: a target reached as time runs out is still
        // a success after the failure message.
        if (counter_.timeLeft <= 0) {
            if (continueAfterTimeOut_) {
                finish(false, false);
                state_ = kOvertime;
            } else {
                finish(false, true);
                state_ = kIdle;
            }
        }
        // Also tested while paused, so a target reached just before a pause still ends the
        // objective.
        if (counter_.damage >= counter_.target) {
            grantBonus();
            finish(true, true);
            state_ = kIdle;
        }
    } else if (state_ == kOvertime) {
        if (counter_.damage >= counter_.target) {
            // Reaching the target in overtime ends the objective but counts as failed and gives no
            // bonus.
            finish(false, true);
            state_ = kIdle;
        }
    }
    // Entering overtime does not pass this test, so the timeline stays held until the target is
    // reached.
    if (before != kIdle && state_ == kIdle && counter_.resumeTimelineAtEnd && system_)
        system_->timeline.setPaused(false);
}

void Demolition::save(StateStore& store)
{
    const uintptr_t key = uintptr_t(this);
    store.link(key);
    store.pushObject(this, kSaveLabel);
    // Restoring reads these values by position, 0 for the state up to 10 for the player count, so
    // the order here, the indexes there and kSavedValues must change together.
    store.putInt(key, state_);
    store.putInt(key, 1);  // the counter is always there
    // Stored as the float's bit pattern, which keeps the fraction exactly. The time left is cut to
    // whole seconds instead: 12.7 comes back as 12.
    store.putInt(key, std::bit_cast<int32_t>(counter_.damage));
    store.putInt(key, std::bit_cast<int32_t>(counter_.target));
    store.putInt(key, wholeSeconds(counter_.timeLeft));
    store.putInt(key, counter_.shownSeconds);
    store.putInt(key, counter_.objectiveId);
    store.putBool(key, counter_.resumeTimelineAtEnd);
    store.putBool(key, counter_.continueAfterTimeOut);
    store.putInt(key, counter_.pauseCount);
    store.putInt(key, counter_.playerCount);
}

void Demolition::restore(StateStore* store)
{
    if (!store) {
        state_ = kIdle;
        return;
    }
    const uintptr_t key = store->nextObject();
    store->setLink(key, uintptr_t(this));
    // A missing or short entry leaves the present state and counter untouched, as does a marker of
    // -1.
    if (!store->hasEntry(key) || store->valueCount(key) < kSavedValues) return;
    if (store->readInt(key, 1) == -1) return;
    const int32_t saved = store->readInt(key, 0);
    counter_.damage = store->readFloat(key, 2);
    counter_.target = store->readFloat(key, 3);
    counter_.timeLeft = float(store->readInt(key, 4));
    counter_.shownSeconds = store->readInt(key, 5);
    counter_.objectiveId = store->readInt(key, 6);
    counter_.resumeTimelineAtEnd = store->readBool(key, 7) != 0;
    counter_.continueAfterTimeOut = store->readBool(key, 8) != 0;
    counter_.pauseCount = store->readInt(key, 9);
    counter_.playerCount = store->readInt(key, 10);
    if (saved == kRunning) {
        state_ = kRunning;
        // The HUD is started again from the last second it showed, just as a fresh start does with
        // its full time.
        send("ActivateDemolition", {counter_.shownSeconds});
    } else if (saved == kOvertime) {
        state_ = kOvertime;
        if (counter_.timeLeft <= 0) {
            send("FinishDemolition", {false, true, counter_.objectiveId});
        } else if (counter_.damage >= counter_.target) {
            send("FinishDemolition", {true, true, counter_.objectiveId});
            grantBonus();
        }
    } else {
        state_ = kIdle;
    }
}
