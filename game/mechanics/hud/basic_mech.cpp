/*
 * Keeps the players' health, score and score multiplier and shows them on the HUD. Lua and menu
 * functions reach the mechanic through one current pointer, text commands look it up by name; both
 * change its per-player records, and the results go to menu components, or nowhere when there is
 * no menu. While enabled, update fades the hit look, raises the death popup, ages the multipliers
 * and checks achievement counters. Loading a level fills the timings and damage factors from the
 * config and the skills, and restore sets or resets the records.
 */
#include "game/mechanics/hud/basic_mech.h"

#include <lua.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "engine/core/scripting/script_runner.h"
#include "engine/core/scripting/state_store.h"
#include "game/mechanics/camera/micro_move_manager.h"
#include "game/mechanics/combat/cover_manager.h"
#include "game/mechanics/combat/rage_mechanic.h"
#include "game/mechanics/game_menu.h"
#include "game/mechanics/hud/basic_mech_visualizer.h"
#include "game/mechanics/tharrow_level_module.h"
#include "game/mechanics/tharrow_system.h"
#include "game/menu/elements/menu_elem_base.h"
#include "game/menu/screens/lua_component.h"
#include "game/onr/level_files.h"
#include "game/onr/onr_system.h"
#include "game/player/achievement_util.h"
#include "game/player/avatar/avatar_mechanic.h"
#include "game/player/menu_lua_args.h"
#include "game/player/new_input_sub_module.h"
#include "game/player/players_data.h"
#include "game/player/skills.h"
#include "game/scene/level_runtime_links.h"
#include "game/scene/properties/scene_props_manager.h"

namespace {

// Set by the constructor and cleared by the destructor unless a newer mechanic has taken over. The
// registered Lua functions can outlive the mechanic, so they test for null before acting.
BasicMech* g_current = nullptr;  // game thread only

void levelModuleDeathPopup(const std::string& reason) { TharrowLevelModule::instance().showDeathPopup(reason); }
// Stays non-null: setDeathPopupHook puts this default back when it is given null, so update calls
// the hook without a test.
BasicMech::DeathPopupHook g_deathPopup = &levelModuleDeathPopup;

AchievementThresholds g_thresholds{};
// The range checks below use the class's constant while the table's type comes from elsewhere, so
// the two counts have to agree.
static_assert(kAchievementCount == BasicMech::kAchievementCount);
bool g_thresholdsRead = false;

constexpr const char* kFolder = "data/mechanics/basic_mech/";
constexpr const char* kDataConfig = "data/config.lua";
constexpr int kHitSlot = 3;
constexpr float kMaxMultiplier = 15.0f;
constexpr int kPerkHitSceneProps = 1, kPerkWrathFromDamage = 9, kPerkMoreDamage = 14, kPerkMoreScoreInWrath = 15,
              kPerkScoreMult = 18;
constexpr int kMultiplierAchievement = 19, kChainAchievement = 21, kKillsAchievement = 22, kHeadshotsAchievement = 23;

// A number field of the table on top; 0 for an absent field, one of another type or no number.
float numberField(lua_State* state, const char* key)
{
    // The type is tested first because lua_tonumber also converts numeric strings: a "5" in the
    // config reads as 0 here, not 5. The pop leaves the table on top again for the next field.
    lua_getfield(state, -1, key);
    const double value = lua_type(state, -1) == LUA_TNUMBER ? lua_tonumber(state, -1) : 0.0;
    lua_pop(state, 1);
    return std::isfinite(value) ? float(value) : 0.0f;
}

// The settings of the mechanic's config.lua; zeros where it says nothing.
struct ConfigRead {
    float maxPower = 0, maxTime = 0, maxDamage = 0, minPower = 0, minTime = 0, minDamage = 0, backTime = 0,
          effectTime = 0;
    float activeTime = 0, decreaseStep = 0, decreasePerStep = 0;
};

int readBasicMechConfig(lua_State* state)
{
    // The target struct arrives as userdata at index 1. Each global is popped whether or not it is
    // a table, which keeps the stack level; a global that is no table leaves its fields at 0.
    auto* read = static_cast<ConfigRead*>(lua_touserdata(state, 1));
    lua_getglobal(state, "HP");
    if (lua_istable(state, -1)) {
        read->maxPower = numberField(state, "MAX_DMG_VIB_POWER");
        read->maxTime = numberField(state, "MAX_DMG_VIB_TIME");
        read->maxDamage = numberField(state, "MAX_VIB_DMG");
        read->minPower = numberField(state, "MIN_DMG_VIB_POWER");
        read->minTime = numberField(state, "MIN_DMG_VIB_TIME");
        read->minDamage = numberField(state, "MIN_VIB_DMG");
        read->backTime = numberField(state, "ON_HIT_BACK_TIME");
        read->effectTime = numberField(state, "onDamageEffecTime");
    }
    lua_pop(state, 1);
    lua_getglobal(state, "SCORE_MULTIPLIER");
    if (lua_istable(state, -1)) {
        read->activeTime = numberField(state, "time_of_active_mul");
        read->decreaseStep = numberField(state, "decrease_time_step");
        read->decreasePerStep = numberField(state, "mul_decrease_in_step");
    }
    lua_pop(state, 1);
    return 0;
}

// A boolean key of data/config.lua's DATA_SCRIPTTESTER: absent (nil) leaves found false.
struct ScriptTesterFlag {
    const char* key;
    bool found = false;
    bool value = false;
};

int readScriptTesterFlag(lua_State* state)
{
    auto* read = static_cast<ScriptTesterFlag*>(lua_touserdata(state, 1));
    lua_getglobal(state, "DATA_SCRIPTTESTER");
    if (lua_istable(state, -1)) {
        lua_getfield(state, -1, read->key);
        // Tells an explicit false from an absent key: false gives found true and value false, nil
        // leaves found false, so a caller can keep its own default.
        read->found = !lua_isnil(state, -1);
        read->value = lua_toboolean(state, -1) != 0;
        lua_pop(state, 1);
    }
    lua_pop(state, 1);
    return 0;
}

// Runs a configuration file's read; a file that fails is said in one line. True when it ran.
bool readConfig(const std::string& path, lua_CFunction read, void* data, const char* what, bool sayMissing)
{
    std::string error;
    // A missing file is silent unless sayMissing is set, while a failing one is reported in either
    // case. Both return false, and the caller then has to discard what the read may have filled
    // in.
    const int result = Ozra::readConfigFileProtected(path.c_str(), read, data, &error);
    if (result == Ozra::kLuaFileFailed || (result == Ozra::kLuaFileMissing && sayMissing)) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(),
                     result == Ozra::kLuaFileMissing ? (std::string("missing; ") + what).c_str()
                                                     : (std::string(what) + ": " + error).c_str());
        std::fflush(stderr);
    }
    return result == Ozra::kLuaFileRan;
}

// The DATA_SCRIPTTESTER flag of data/config.lua; found false when the file or the key says nothing.
ScriptTesterFlag scriptTesterFlag(const char* key)
{
    ScriptTesterFlag read{key};
    // A read that broke off may have set some fields, so the struct is rebuilt with the key alone.
    if (!readConfig(kDataConfig, &readScriptTesterFlag, &read, "DATA_SCRIPTTESTER not read", false))
        read = ScriptTesterFlag{key};
    return read;
}

void send(const char* path, const char* function, const MenuArgs& args)
{
    if (MenuManager* menu = gameMenu()) menu->sendToComponent(path, function, args);
}

// Whether the "hud" screen is shown.
bool hudVisible()
{
    MenuManager* menu = gameMenu();
    const T_Menu::ScreenComponent* hud = menu ? menu->getScreen("hud") : nullptr;
    return hud && hud->isVisible();
}

bool hudWanted() { return TharrowLevelModule::instance().hudWanted(); }

// A number as a 32-bit value: the fraction cut, held at the bounds, NaN 0.
int32_t toInt32(double value)
{
    // NaN is the one value unequal to itself. The clamp has to come before the cast, because
    // converting an out-of-range double to int32 is undefined; 3e9 gives 2147483647 and -2.9 gives
    // -2.
    if (!(value == value)) return 0;
    return int32_t(std::clamp(value, double(INT32_MIN), double(INT32_MAX)));
}

// A non-negative 32-bit count after adding: held at 0 and at the largest value.
int32_t addClamped(double base, double amount) { return int32_t(std::clamp(base + amount, 0.0, double(INT32_MAX))); }

void proposeAchievement(int index) { achievementUtil().proposeAchievement(index); }

// "atoi" of a command argument, held at the int32 bounds.
int commandInt(const std::string& text) { return toInt32(double(std::strtoll(text.c_str(), nullptr, 10))); }

// ---------------------------------------------------------------------- Lua functions

// An optional text argument: absent (beyond the count) gives fallback; another type refuses the call.
bool optionalText(lua_State* L, int index, int count, const char* fallback, std::string& out)
{
    // Absence goes by the argument count, so an explicit nil in this place is not absent and goes
    // on to textArg.
    if (index > count) {
        out = fallback;
        return true;
    }
    return textArg(L, index, out);
}

// A finite number.
bool numberArg(lua_State* L, int index, float& out)
{
    // Numeric strings are refused, as in numberField. The second finite test is for doubles beyond
    // the float range, such as 1e300, which are finite before the narrowing but not after it.
    if (lua_type(L, index) != LUA_TNUMBER) return false;
    const double value = lua_tonumber(L, index);
    if (!std::isfinite(value)) return false;
    out = float(value);
    return std::isfinite(out);
}

// A table with numeric "x", "y" and "z" (read raw, so no metamethod runs); else no position.
std::optional<Ozra::float3> positionArg(lua_State* L, int index)
{
    // The index has to be a positive stack index, because the key pushed in the loop would shift a
    // negative one. One bad coordinate makes the whole position absent, and the pop comes before
    // that return so the stack stays level.
    if (!lua_istable(L, index)) return std::nullopt;
    float xyz[3];
    const char* keys[3] = {"x", "y", "z"};
    for (int i = 0; i < 3; ++i) {
        lua_pushstring(L, keys[i]);
        lua_rawget(L, index);
        const bool ok = numberArg(L, -1, xyz[i]);
        lua_pop(L, 1);
        if (!ok) return std::nullopt;
    }
    return Ozra::float3{xyz[0], xyz[1], xyz[2]};
}

// SubbHp(player, damage [, camera])
int luaSubbHp(lua_State* L)
{
    // Refused arguments end the call without a result instead of raising a Lua error. Nothing has
    // changed by then, since hitPlayer runs only after all checks have passed.
    BasicMech* mech = BasicMech::current();
    const int count = lua_gettop(L);
    int32_t player = 0, damage = 0;
    std::string camera;
    if (!mech || count < 2 || count > 3 || !intArg(L, 1, player) || !intArg(L, 2, damage) ||
        !optionalText(L, 3, count, "death_cam", camera))
        return 0;
    mech->hitPlayer(player, damage, camera);
    return 0;
}

// Burn([on])
int luaBurn(lua_State* L)
{
    if (!BasicMech::current()) return 0;
    // Stays true for any argument count but one: Burn() and Burn(1, 2) both switch it on, while a
    // single argument has to be a boolean.
    bool on = true;
    if (lua_gettop(L) == 1) {
        if (lua_type(L, 1) != LUA_TBOOLEAN) return 0;
        on = lua_toboolean(L, 1) != 0;
    }
    send("misc_screen", "Burn", MenuArgs().addBool(on));
    return 0;
}

// AddHp(player, amount)
int luaAddHp(lua_State* L)
{
    BasicMech* mech = BasicMech::current();
    int32_t player = 0, amount = 0;
    if (mech && lua_gettop(L) == 2 && intArg(L, 1, player) && intArg(L, 2, amount)) mech->heal(player, amount);
    return 0;
}

// GiveBonus(player, points, text [, second text [, number]])
int luaGiveBonus(lua_State* L)
{
    BasicMech* mech = BasicMech::current();
    const int count = lua_gettop(L);
    // A number the script leaves out stays -1, the same value GiveBonusCOI passes.
    int32_t player = 0, points = 0, number = -1;
    std::string text, second;
    if (!mech || count < 3 || count > 5 || !intArg(L, 1, player) || !intArg(L, 2, points) || !textArg(L, 3, text) ||
        !optionalText(L, 4, count, "", second) || (count == 5 && !intArg(L, 5, number)))
        return 0;
    if (player == 0 || player == 1) mech->showBonus(player, points, text, second, number);
    return 0;
}

// CountChainCombo(count, name [, chain])
int luaCountChainCombo(lua_State* L)
{
    const int count = lua_gettop(L);
    int32_t combo = 0, chain = 0;
    std::string name;
    if (!BasicMech::current() || count < 2 || count > 3 || !intArg(L, 1, combo) || !textArg(L, 2, name) ||
        (count == 3 && !intArg(L, 3, chain)))
        return 0;
    MenuArgs args;
    args.addInt(combo).addString(name);
    // The chain is sent only when the script gave it, so the HUD function gets two or three
    // arguments. The achievement is likewise weighed against a given chain, not against the combo
    // count.
    if (count == 3) args.addInt(chain);
    send("hud", "CountCombo", args);
    if (count == 3 && chain >= achievementThreshold(kChainAchievement)) proposeAchievement(kChainAchievement);
    return 0;
}

// AddPoints(player, points, text, position, multiplier increase [, second text])
int luaAddPoints(lua_State* L)
{
    BasicMech* mech = BasicMech::current();
    const int count = lua_gettop(L);
    int32_t player = 0, points = 0;
    float increase = 0;
    std::string text, second;
    if (!mech || count < 5 || count > 6 || !intArg(L, 1, player) || !intArg(L, 2, points) || !textArg(L, 3, text) ||
        !numberArg(L, 5, increase) || !optionalText(L, 6, count, "", second))
        return 0;
    // A bad position does not refuse the call as the other arguments do: the points still count
    // and only the popup is left out.
    if (player == 0 || player == 1) mech->addPoints(player, points, increase, positionArg(L, 4), text, second, true);
    return 0;
}

// Defeat(reason)
int luaDefeat(lua_State* L)
{
    BasicMech* mech = BasicMech::current();
    std::string reason;
    if (mech && lua_gettop(L) == 1 && textArg(L, 1, reason)) mech->defeat("", reason);
    return 0;
}

// Vibrations(power, seconds [, player])
int luaVibrations(lua_State* L)
{
    const int count = lua_gettop(L);
    float power = 0, seconds = 0;
    int32_t player = 0;
    if (!BasicMech::current() || count < 2 || count > 3 || !numberArg(L, 1, power) || !numberArg(L, 2, seconds) ||
        (count == 3 && !intArg(L, 3, player)))
        return 0;
    // With three arguments only the named player's device vibrates, with two every player's.
    if (count == 3)
        NewInputSubModule::instance()->vibrate(player, power, seconds);
    else
        BasicMech::vibrateAll(power, seconds);
    return 0;
}

// ---------------------------------------------------------------------- menu functions
// The menu's scripts call them with the arguments alone (self.AddScore(0, 100)). A missing number
// reads 0; a value that is no finite number makes the call do nothing.

bool menuIntArg(lua_State* L, int index, int32_t& out)
{
    // Set before the test, so a missing or nil argument succeeds with 0 while a value of a wrong
    // type still fails.
    out = 0;
    return lua_isnoneornil(L, index) || intArg(L, index, out);
}

// AddScore(player, points [, apply multiplier])
int menuAddScore(lua_State* L)
{
    BasicMech* mech = BasicMech::current();
    int32_t player = 0, points = 0;
    if (!mech || !menuIntArg(L, 1, player) || !menuIntArg(L, 2, points)) return 0;
    const bool apply = lua_isnoneornil(L, 3) || lua_toboolean(L, 3) != 0;
    // Without a position no popup is made. The increase of 0 keeps the multiplier's value, yet
    // addPoints can still restart its active time.
    mech->addPoints(player, points, 0.0f, std::nullopt, "", "", apply);
    return 0;
}

// ProposeAchievement(index)
int menuProposeAchievement(lua_State* L)
{
    int32_t index = 0;
    if (menuIntArg(L, 1, index) && index >= 0 && index < BasicMech::kAchievementCount) proposeAchievement(index);
    return 0;
}

// GetAchievementThreshold(index) -> threshold, or nothing
int menuGetAchievementThreshold(lua_State* L)
{
    int32_t index = 0;
    // Returning no result lets the script see nil, which it can tell from a threshold of 0.
    if (!menuIntArg(L, 1, index) || index < 0 || index >= BasicMech::kAchievementCount) return 0;
    lua_pushinteger(L, achievementThreshold(index));
    return 1;
}

}  // namespace

// ---------------------------------------------------------------------- records

BasicMechPlayerData::BasicMechPlayerData(BasicMech* owner, int32_t index) : index_(index), owner_(owner)
{
    // A burst of popups waits here, as update takes out at most two per call. The reserve spares
    // regrowth and is no limit.
    popups_.reserve(20);
}

std::unique_ptr<BasicMechPlayerData> PlayerDataFactory::create(BasicMech* owner, int32_t index) const
{
    return std::make_unique<BasicMechPlayerData>(owner, index);
}

// Experience takes the plain points, the score the multiplied ones cut toward zero: with a
// multiplier of 2.5, 5 points add 5 to the experience and 12 to the score. Both sums are made in
// double, where they cannot overflow, and are then held between 0 and the int32 maximum.
void BasicMechPlayerData::addPoints(int points, bool applyMultiplier)
{
    experience_ = addClamped(experience_, points);
    const double added = applyMultiplier ? std::trunc(double(multiplier_) * points) : double(points);
    score_ = addClamped(score_, added);
}

// Returns true only when health falls below 0, so a hit that leaves exactly 0 is not fatal. Health
// is then put back to 0, which means a later damaging hit reports death again; hitPlayer tests
// defeated_ for that reason.
bool BasicMechPlayerData::takeDamage(float damage)
{
    // With both factors at 1 and a maximum of 100, damage -30 takes health 90 to min(120, 100) =
    // 100, while health 150 stays at min(180, 150) = 150.
    float amount = damageFactor_ * damage * receivedDamage_;
    // A NaN would pass through the min below and stay in the health from then on, so it counts as
    // no damage.
    if (std::isnan(amount)) amount = 0;
    // A negative damage heals, but not past the maximum (nor below a higher health SET_HP gave).
    health_ = std::min(health_ - amount, std::max(health_, maxHealth_));
    if (!(health_ < 0.0f)) return false;
    health_ = 0.0f;
    return true;
}

// Two timers drive the multiplier, each idle at -1. While activeTimer_ runs the value holds; when
// it ends, one step comes off and decreaseTimer_ takes over, removing a further step at each
// expiry. With a value of 3 and steps of 0.5 the multiplier goes 2.5, 2, 1.5, 1; the next expiry
// computes 0.5, sets 1 and stops the timer.
void BasicMechPlayerData::update(bool hudWanted, bool hudVisible)
{
    const BasicMech& owner = *owner_;
    // When the HUD is not wanted or the multiplier is paused, both timers stand still and the
    // value does not decay. The popups below are handled all the same.
    if (hudWanted && !owner.multiplierPaused()) {
        const auto sendMultiplier = [this] {
            send("hud", "SetScoreMultiplier", MenuArgs().addInt(index_).addFloat(multiplier_).addBool(false));
        };
        if (activeTimer_ > 0.0f) {
            activeTimer_ -= gameFrameTime;
        } else if (activeTimer_ != -1.0f) {
            activeTimer_ = -1.0f;
            // Set ahead of the second timer block, which therefore takes this frame's time off it
            // within the same update.
            decreaseTimer_ = owner.decreaseStepTime();
            multiplier_ = std::max(1.0f, multiplier_ - owner.decreasePerStep());
            sendMultiplier();
        }
        if (decreaseTimer_ > 0.0f) {
            decreaseTimer_ -= gameFrameTime;
        } else if (decreaseTimer_ != -1.0f) {
            multiplier_ = std::min(multiplier_ - owner.decreasePerStep(), kMaxMultiplier);
            if (multiplier_ < 1.0f) {
                multiplier_ = 1.0f;
                decreaseTimer_ = -1.0f;
            } else {
                decreaseTimer_ = owner.decreaseStepTime();
            }
            sendMultiplier();
        }
    }
    // The oldest two popups go; shown only while the HUD is.
    const size_t handled = std::min<size_t>(popups_.size(), 2);
    if (hudVisible)
        for (size_t i = 0; i < handled; ++i) {
            const ScorePopup& p = popups_[i];
            send("hud", "AnimatePoints",
                 MenuArgs().addFloat(p.amount).addString(p.text).addString(p.secondText).addFloat(p.x).addFloat(p.y).addInt(
                     p.player));
        }
    // Removed even when the HUD is hidden, so old popups do not pile up and appear in a burst once
    // it returns.
    popups_.erase(popups_.begin(), popups_.begin() + std::ptrdiff_t(handled));
}

// ---------------------------------------------------------------------- the mechanic

BasicMech::BasicMech(OnRSystem* system, int playerCount, std::unique_ptr<PlayerDataFactory> factory,
                     MicroMoveManager* microMoves, AvatarMechanic* avatar, CoverManager* covers, Skills* skills)
    : system_(system), microMoves_(microMoves), avatar_(avatar), covers_(covers), skills_(skills),
      factory_(factory ? std::move(factory) : std::make_unique<PlayerDataFactory>())
{
    // The functions are plain globals that find their object through g_current, so registering
    // them again for a later mechanic just replaces them with the same functions.
    if (lua_State* state = Ozra::getLuaState()) {
        lua_register(state, "SubbHp", &luaSubbHp);
        lua_register(state, "Burn", &luaBurn);
        lua_register(state, "AddHp", &luaAddHp);
        lua_register(state, "GiveBonus", &luaGiveBonus);
        lua_register(state, "CountChainCombo", &luaCountChainCombo);
        lua_register(state, "AddPoints", &luaAddPoints);
        lua_register(state, "Defeat", &luaDefeat);
        lua_register(state, "Vibrations", &luaVibrations);
    }
    g_current = this;
    // The records are made while this object is still being constructed. A factory may keep the
    // owner pointer, but a call through it would not yet reach overrides of a BasicMech subclass.
    for (int i = 0; i < playerCount; ++i) players_.push_back(factory_->create(this, i));
}

BasicMech::~BasicMech()
{
    // A newer mechanic may already have taken the pointer over, and clearing it then would cut the
    // Lua functions off from that one.
    if (g_current == this) g_current = nullptr;
}

BasicMech* BasicMech::current() { return g_current; }

// Returns the hook that was in force, so a caller can put it back afterwards.
BasicMech::DeathPopupHook BasicMech::setDeathPopupHook(DeathPopupHook hook)
{
    const DeathPopupHook previous = g_deathPopup;
    g_deathPopup = hook ? hook : &levelModuleDeathPopup;
    return previous;
}

const MenuGameFunctions& BasicMech::menuFunctions()
{
    static const MenuGameFunctions functions = {{"AddScore", &menuAddScore},
                                                {"ProposeAchievement", &menuProposeAchievement},
                                                {"GetAchievementThreshold", &menuGetAchievementThreshold}};
    return functions;
}

// Searched on demand and kept once found; until then each call searches again, so the rage
// mechanic may be added after this one. The kept pointer is not refreshed, so it relies on that
// mechanic staying alive.
RageMechanic* BasicMech::findRage()
{
    if (!rage_ && system_) rage_ = dynamic_cast<RageMechanic*>(system_->findMechanic(RageMechanic::kName));
    return rage_;
}

// A maximum of 0 makes the division infinite or NaN, which reads as 0. The result may exceed 1,
// because raiseHealth can lift health past the maximum: 150 of 100 gives 1.5.
float BasicMech::healthRatio() const
{
    const BasicMechPlayerData* record = healthRecord();
    if (!record) return 0.0f;
    const float ratio = record->health_ / record->maxHealth_;
    return std::isfinite(ratio) ? ratio : 0.0f;
}

void BasicMech::vibrateAll(float power, float seconds)
{
    NewInputSubModule* input = NewInputSubModule::instance();
    for (int i = 0; i < input->playerCount(); ++i) input->vibrate(i, power, seconds);
}

void BasicMech::onLevelLoaded() { onLevelLoadedFrom(kConfig); }

void BasicMech::onLevelLoadedFrom(const std::string& config)
{
    // Taken anew at each level load, and before the hit look below, which is loaded through it.
    // When it is null, the hit look calls are skipped.
    props_ = system_ && system_->scene ? &system_->scene->propsManager() : nullptr;

    ConfigRead read;
    // A failed read puts all settings to 0 instead of keeping those of the level before. A back
    // time of 0 then ends a hit look at the next update, and the equal damage limits make
    // rumbleFor take its threshold branch.
    if (!readConfig(config, &readBasicMechConfig, &read, "score and health settings not read; they stay 0", true))
        read = ConfigRead{};
    maxVibPower_ = read.maxPower;
    maxVibTime_ = read.maxTime;
    maxVibDamage_ = read.maxDamage;
    minVibPower_ = read.minPower;
    minVibTime_ = read.minTime;
    minVibDamage_ = read.minDamage;
    hitBackTime_ = read.backTime;
    damageEffectTime_ = read.effectTime;

    // The hit look named by the perk; a name that could leave the folder gives none, and so does
    // no name (the skills file, or its perk, missing: the skills said so).
    const std::string look = skills_ ? skills_->perkText(kPerkHitSceneProps) : std::string();
    // Here -1 stands for no property set, and it remains unless the last branch loads one. A look
    // named "red" is loaded from data/mechanics/basic_mech/red.scnprop.
    hitSet_ = -1;
    if (look.empty()) {
    } else if (!isSafeLevelFileName(look)) {
        std::fprintf(stderr, "%s%s.scnprop: hit look refused (a name may not hold \"..\" or \":\" or begin with \"/\")\n",
                     kFolder, look.c_str());
        std::fflush(stderr);
    } else if (props_) {
        hitSet_ = props_->getOrLoad(kFolder + look + ".scnprop");
    }

    activeTime_ = read.activeTime;
    decreaseStepTime_ = read.decreaseStep;
    decreasePerStep_ = read.decreasePerStep;

    // The two factors add what they have above 1 instead of multiplying: 1.2 and 1.5 give 1.7, not
    // 1.8. Without skills, or with a result that is not finite, damage is taken unscaled.
    const float received =
        skills_ ? skills_->perkValue(kPerkMoreDamage, 1.0f) + skills_->receivedDamageMultiplier() - 1.0f : 1.0f;
    for (auto& record : players_) record->receivedDamage_ = std::isfinite(received) ? received : 1.0f;

    // Only a key that is present changes the setting; otherwise it keeps the value it had before
    // this load. The records get a copy either way.
    if (const ScriptTesterFlag flag = scriptTesterFlag("player_hit_effect"); flag.found) playerHitEffect_ = flag.value;
    for (auto& record : players_) record->hitEffect_ = playerHitEffect_;
}

void BasicMech::update()
{
    // While disabled nothing below runs: the fade, the death popup, the multiplier timers, the
    // popups and the achievement checks all wait.
    if (!enabled_) return;
    // The red hit look fades out over the back time; a back time of 0 or less ends it at once.
    if (hitWeight_ != -1.0f) {
        if (hitBackTime_ > 0.0f && hitElapsed_ <= hitBackTime_) {
            // Each update removes the same share of what is left: with a back time of 0.5 that is
            // a fifth, so 0.9 becomes 0.72 and then 0.576. Such a fall does not reach 0 by itself,
            // which is why hitElapsed_ ends the look once the back time has passed.
            hitWeight_ -= hitWeight_ / hitBackTime_ * 0.1f;
            if (props_) props_->setSlot(kHitSlot, hitSet_, hitWeight_);
            if (hitWeight_ <= 0.0f) hitWeight_ = -1.0f;
            hitElapsed_ += gameFrameTime;
        } else {
            // Takes the look out of its slot. The weight of -1 then keeps this block from running
            // again until the next hit.
            if (props_) props_->setSlot(kHitSlot, -1, 0.0f);
            hitElapsed_ = 0.0f;
            hitWeight_ = -1.0f;
        }
    }

    // Called on each update while defeated, not just once, so a hook has to bear repeated calls.
    // Waiting for the micro move lets a death camera started by defeat finish first.
    if (defeated_ && !(microMoves_ && microMoves_->isMicroMoveRunning())) g_deathPopup(deathReason_);

    // Both are asked once per update, so all records work from the same answer.
    const bool wanted = hudWanted();
    const bool visible = hudVisible();
    for (auto& record : players_) record->update(wanted, visible);

    // Lifetime counters of the profile and this level's statistics against the thresholds.
    if (!system_) return;
    const auto& rows = PlayersData::instance().globalStats;
    // Widened to 64 bits before adding, so the lifetime counts of both rows and the level's own
    // counts cannot overflow the sum.
    int64_t headshots = int64_t(rows[0].headshots) + rows[1].headshots;
    int64_t kills = int64_t(rows[0].kills) + rows[1].kills;
    for (const auto& stats : system_->statistics) {
        if (auto found = stats.find("Headshots"); found != stats.end()) headshots += found->second;
        if (auto found = stats.find("KilledEnemies"); found != stats.end()) kills += found->second;
    }
    // Nothing here remembers an earlier proposal, so a threshold that has been met is proposed
    // again on each update.
    if (headshots >= achievementThreshold(kHeadshotsAchievement)) proposeAchievement(kHeadshotsAchievement);
    if (kills >= achievementThreshold(kKillsAchievement)) proposeAchievement(kKillsAchievement);
}

void BasicMech::addPoints(int player, int points, float increase, const std::optional<Ozra::float3>& position,
                          const std::string& text, const std::string& secondText, bool applyMultiplier)
{
    findRage();
    if (player < 0 || player >= int(players_.size())) return;
    BasicMechPlayerData& record = *players_[size_t(player)];
    // In rage mode the two perk values add what they have above 1: 1.5 and 1.25 give 1.75, so 100
    // points become 175. This comes before the record's multiplier and therefore raises experience
    // as well as score.
    const float scale = skills_ ? (rage_ && rage_->rageModeActive()
                                       ? skills_->perkValue(kPerkMoreScoreInWrath, 1.0f) +
                                             skills_->perkValue(kPerkScoreMult, 1.0f) - 1.0f
                                       : skills_->perkValue(kPerkScoreMult, 1.0f))
                                : 1.0f;
    points = toInt32(std::trunc(double(scale) * points));
    record.addPoints(points, applyMultiplier);

    if (position && system_ && system_->camera) {
        bool behind = true;
        const Ozra::float2 at = system_->projectToScreen(*position, behind);
        // A point behind the camera gets no popup, nor do 0 points that came with a multiplier
        // change; 0 points without one still show their text. The amount uses the multiplier as it
        // stands before the increase below.
        if (!behind && (points != 0 || increase == 0.0f))
            record.popups_.push_back({text, secondText, record.multiplier_ * float(points), at.x, at.y, record.index_});
    }
    send("hud", "SetScore", MenuArgs().addInt(record.index_).addInt(record.score_));

    // Only the multiplier is left to handle here, so a non-finite increase does not undo the
    // points already counted.
    if (!std::isfinite(increase)) return;
    // Below the cap each call restarts the active time and stops a running decay, even with an
    // increase of 0. At the cap the block is skipped, timers included, so a full multiplier starts
    // to fall when its active time runs out.
    if ((hudWanted() || (system_ && system_->isPaused())) && record.multiplier_ < kMaxMultiplier) {
        // The result stays within 1 and 15: 14.5 plus 1 gives 15, and 1.5 minus 2 gives 1.
        record.multiplier_ = std::clamp(record.multiplier_ + increase, 1.0f, kMaxMultiplier);
        record.activeTimer_ = activeTime_;
        record.decreaseTimer_ = -1.0f;
        if (increase > 0.0f) {
            send("hud", "SetScoreMultiplier",
                 MenuArgs().addInt(record.index_).addFloat(record.multiplier_).addBool(true));
            if (record.multiplier_ >= float(achievementThreshold(kMultiplierAchievement)))
                proposeAchievement(kMultiplierAchievement);
        }
    }
}

// Scales linearly between the configured limits: with damage limits 10 and 50, damage 20 gives a
// scale of 0.25, so powers 0.2 and 1 yield 0.4. The time follows the same scale, and damage
// outside the limits is held at the nearer end.
BasicMech::Rumble BasicMech::rumbleFor(int damage) const
{
    float scale = 0.0f;
    // Equal limits would divide by zero, so they act as a threshold instead: full strength from
    // that damage on, the minimum below it.
    if (maxVibDamage_ == minVibDamage_)
        scale = float(damage) >= maxVibDamage_ ? 1.0f : 0.0f;
    else
        scale = std::clamp((float(damage) - minVibDamage_) / (maxVibDamage_ - minVibDamage_), 0.0f, 1.0f);
    return {minVibPower_ + (maxVibPower_ - minVibPower_) * scale, minVibTime_ + (maxVibTime_ - minVibTime_) * scale};
}

// The player argument only selects whose device vibrates; health, rage and the HUD go by record 0.
// The rumble comes before the free camera test, so it is felt even when that camera keeps the
// damage away.
void BasicMech::hitPlayer(int player, int damage, const std::string& deathCamera)
{
    const Rumble rumble = rumbleFor(damage);
    NewInputSubModule::instance()->vibrate(player, rumble.power, rumble.seconds);
    findRage();
    if (system_ && system_->camera && system_->camera->isFreeCameraActive()) return;
    if (players_.empty()) return;

    BasicMechPlayerData& record = *players_[0];
    const bool dead = record.takeDamage(float(damage));
    if (skills_ && skills_->perkFlag(kPerkWrathFromDamage) && rage_) {
        // Repeats takeDamage's formula, because that method returns only whether the hit was
        // fatal. Rage therefore grows by the whole damage even when less health was left: 50 on a
        // health of 10 still adds 50.
        const float amount = record.damageFactor_ * float(damage) * record.receivedDamage_;
        if (std::isfinite(amount)) rage_->addRage(amount);
    }
    const float ratio = healthRatio();
    send("hud", "SetHp", MenuArgs().addFloat(ratio));
    send("hud", "HpBlink", MenuArgs());
    if (playerHitEffect_) send("misc_screen", "SetBlood", MenuArgs().addFloat(ratio));
    // A fatal hit under godmode or after a defeat is treated as plain damage, so further hits
    // neither restart the death camera nor raise defeats_. The avatar hears of the death before
    // defeat stops the timeline.
    if (dead && !godmodeActive() && !defeated_) {
        if (avatar_) avatar_->onPlayerDeath();
        defeat(deathCamera, "tharrow_dead");
    } else {
        afterDamage(0, float(damage), damageEffectTime_);
    }

    // Each hit starts the fade over at 0.9, so hits in quick succession keep the look strong. With
    // the effect switched off the weight goes to -1, which update takes as no look.
    hitElapsed_ = 0.0f;
    if (playerHitEffect_) {
        hitWeight_ = 0.9f;
        if (props_) props_->setSlot(kHitSlot, hitSet_, hitWeight_);
    } else {
        hitWeight_ = -1.0f;
    }
}

// Works on record 0. A negative amount can bring health down to 0 without causing a defeat.
// afterHeal hears the amount asked for, not the gain: 30 on a health of 90 with a maximum of 100
// gains 10 and passes 30.
void BasicMech::heal(int /*player*/, float amount)
{
    if (players_.empty()) return;
    if (!std::isfinite(amount)) amount = 0;
    BasicMechPlayerData& record = *players_[0];
    record.health_ = std::clamp(record.health_ + amount, 0.0f, std::max(record.maxHealth_, 0.0f));
    send("hud", "SetHp", MenuArgs().addFloat(healthRatio()));
    afterHeal(0, amount);
}

// Raises only, and past the maximum if asked: with a health of 40, a value of 30 changes nothing
// and 150 is taken as it stands. The upper bound in takeDamage leaves room for such a surplus.
void BasicMech::raiseHealth(int value)
{
    if (players_.empty() || !(float(value) > players_[0]->health_)) return;
    players_[0]->health_ = float(value);
    send("hud", "SetHp", MenuArgs().addFloat(healthRatio()));
}

// Marks the defeat and stops the play; the popup comes later from update, once no micro move is
// running. There is no guard against repeats, so each call replaces the reason and counts in
// defeats_.
void BasicMech::defeat(const std::string& deathCamera, const std::string& reason)
{
    defeated_ = true;
    deathReason_ = reason;
    ++defeats_;
    if (microMoves_) {
        if (!deathCamera.empty()) {
            // The order of these three calls matters: actions are enabled just for the start of
            // the death camera and disabled right after it. With an empty camera name the switch
            // is left as it was.
            microMoves_->setActionsEnabled(true);
            microMoves_->startCameraAction(deathCamera, -1.0f, 1);
            microMoves_->setActionsEnabled(false);
        }
        microMoves_->stopCurrentSet();
    }
    if (system_) system_->timeline.setPaused(true);
    if (covers_) covers_->clearCover();
    afterDefeat(5.0f);
}

// Leaves the reason for takeLevelEnd to pick up. An empty reason would not count as an end there.
void BasicMech::endLevel(const std::string& reason)
{
    if (system_) system_->stopLevelSounds();
    endLevelReason_ = reason;
}

// Reports an end once: the first call after endLevel returns true and clears the reason, and later
// calls return false until endLevel runs again.
bool BasicMech::takeLevelEnd()
{
    if (endLevelReason_.empty()) return false;
    endLevelReason_.clear();
    return true;
}

void BasicMech::showBonus(int player, int points, const std::string& text, const std::string& secondText, int number)
{
    send("misc_screen", "GiveBonus",
         MenuArgs().addInt(player).addString(text).addInt(points).addString(secondText).addInt(number));
}

// An unknown player or a non-finite factor leaves the old value in place. In takeDamage the factor
// multiplies with receivedDamage_: 0.5 and 1.5 turn a damage of 20 into 15.
void BasicMech::setDamageTakenMultiplier(int player, float factor)
{
    if (player >= 0 && player < int(players_.size()) && std::isfinite(factor))
        players_[size_t(player)]->damageFactor_ = factor;
}

// Scores are held at 0 or above, so -1 can only mean that there is no such player. Experience
// below follows the same rule.
int32_t BasicMech::playerScore(int i) const
{
    return i >= 0 && i < int(players_.size()) ? players_[size_t(i)]->score() : -1;
}

int32_t BasicMech::playerExperience(int i) const
{
    return i >= 0 && i < int(players_.size()) ? players_[size_t(i)]->experience() : -1;
}

// ---------------------------------------------------------------------- checkpoints

void BasicMech::save(StateStore& store)
{
    // Values are stored by position for each object, so restore has to read them in this order.
    // The mechanic's own list holds the player count at 0, the float pair at 1, effect time, hit
    // weight and hit set at 2 to 4, two flags at 5 and 6, the challenge flags at 7 to 9, the name
    // count at 10, and the names from 11.
    const uintptr_t key = uintptr_t(this);
    store.pushObject(this, kName);
    store.putInt(key, int32_t(players_.size()));
    for (const auto& record : players_) {
        const uintptr_t at = uintptr_t(record.get());
        store.pushObject(record.get(), "BasicMechPlayerData");
        // These six calls fill positions 0 to 5 of the record, which restore addresses by number,
        // so inserting a value in between would shift the others. The bit casts keep the exact
        // float in an integer slot.
        store.putInt(at, std::bit_cast<int32_t>(record->health_));
        store.putInt(at, std::bit_cast<int32_t>(record->maxHealth_));
        store.putInt(at, record->index_);
        store.putInt(at, record->score_);
        store.putInt(at, record->experience_);
        store.putInt(at, std::bit_cast<int32_t>(record->damageFactor_));
    }
    store.putFloat2(key, hitElapsed_, hitBackTime_);
    store.putInt(key, std::bit_cast<int32_t>(damageEffectTime_));
    store.putInt(key, std::bit_cast<int32_t>(hitWeight_));
    store.putInt(key, hitSet_);
    store.putBool(key, enabled_);
    store.putBool(key, multiplierPaused_);
    auto* game = dynamic_cast<TharrowSystem*>(system_);
    // Without the game's own system, default values are written instead of nothing, so the later
    // positions stay the same.
    const ChallengeStats stats = game ? game->challengeStats() : ChallengeStats{};
    store.putBool(key, stats.allPerfectQte);
    store.putBool(key, stats.demolitionBonus);
    store.putBool(key, stats.noWrath);
    store.putInt(key, int32_t(stats.weaponNames.size()));
    for (const std::string& name : stats.weaponNames) store.putText(key, name);
}

namespace {

// A stored float; one that is no number keeps the fallback.
float storedFloat(const StateStore& store, uintptr_t key, int index, float fallback)
{
    const float value = std::bit_cast<float>(store.readInt(key, index));
    return std::isfinite(value) ? value : fallback;
}

}  // namespace

void BasicMech::restore(StateStore* store)
{
    // Cleared on both paths. Key and index stay 0 without a store, so a subclass should read
    // through them only when it was given one.
    defeated_ = false;
    restoreKey_ = 0;
    restoreIndex_ = 0;
    if (!store) {
        // Without a store the records begin anew, with full health and neither score nor
        // experience.
        for (auto& record : players_) {
            record->health_ = record->maxHealth_;
            record->score_ = 0;
            record->experience_ = 0;
            send("hud", "SetScore", MenuArgs().addInt(record->index_).addInt(0));
        }
        enabled_ = true;
    } else {
        // Objects come back in the order save pushed them: the mechanic first, then its records
        // one by one.
        const uintptr_t key = store->nextObject();
        const int32_t limit = int32_t(std::min<size_t>(store->valueCount(key), INT32_MAX));
        int index = 0;
        // Held to the number of values stored for the mechanic, so a broken count cannot make the
        // loop run without end.
        const int32_t count = std::clamp(store->readInt(key, index++), 0, limit);
        for (int32_t i = 0; i < count; ++i) {
            const uintptr_t at = store->nextObject();
            // Skipped only after its object has been taken, so a store with more players than
            // exist now still leaves the next object in line for whatever reads after this.
            if (size_t(i) >= players_.size()) continue;
            BasicMechPlayerData& record = *players_[size_t(i)];
            // The maximum is read before the health because it serves as the fallback for a health
            // that is not finite. With the rule below, a stored health of 20 and a maximum of 100
            // come back as 50.
            record.maxHealth_ = storedFloat(*store, at, 1, record.maxHealth_);
            record.health_ = storedFloat(*store, at, 0, record.maxHealth_);
            record.score_ = std::max(store->readInt(at, 3), 0);
            record.experience_ = std::max(store->readInt(at, 4), 0);
            record.damageFactor_ = storedFloat(*store, at, 5, 1.0f);
            // A return to the checkpoint gives back at least half the health.
            record.health_ = std::max(record.health_, record.maxHealth_ * 0.5f);
        }
        float elapsed = 0, backTime = hitBackTime_;
        store->readFloat2(elapsed, backTime, key, index++);
        hitElapsed_ = std::isfinite(elapsed) ? elapsed : 0.0f;
        hitBackTime_ = std::isfinite(backTime) ? backTime : 0.0f;
        damageEffectTime_ = storedFloat(*store, key, index++, 0.0f);
        hitWeight_ = storedFloat(*store, key, index++, -1.0f);
        hitSet_ = store->readInt(key, index++);
        enabled_ = store->readBool(key, index++) != 0;
        multiplierPaused_ = store->readBool(key, index++) != 0;
        ChallengeStats read;
        read.allPerfectQte = store->readBool(key, index++) != 0;
        read.demolitionBonus = store->readBool(key, index++) != 0;
        read.noWrath = store->readBool(key, index++) != 0;
        const int32_t stored = store->readInt(key, index++);
        // Held to the values left after the current position: with 15 values and an index of 11, a
        // stored count of 20 reads 4 names.
        const int32_t names = std::clamp(stored, 0, std::max(limit - index, 0));
        for (int32_t i = 0; i < names; ++i) read.weaponNames.push_back(store->getText(key, index++));
        // The statistics were read in any case, because the index has to move past them; only the
        // game's own system takes them over.
        if (auto* game = dynamic_cast<TharrowSystem*>(system_)) {
            ChallengeStats& stats = game->challengeStats();
            stats.allPerfectQte = read.allPerfectQte;
            stats.demolitionBonus = read.demolitionBonus;
            stats.noWrath = read.noWrath;
            stats.weaponNames = std::move(read.weaponNames);
        }
        // Points a subclass to the first value after the base's own. With two weapon names that is
        // position 13.
        restoreKey_ = key;
        restoreIndex_ = index;
    }
    // The multiplier is not part of the store, so any restore starts it at 1 with both timers idle
    // and tells the HUD so.
    for (auto& record : players_) {
        record->multiplier_ = 1.0f;
        record->activeTimer_ = -1.0f;
        record->decreaseTimer_ = -1.0f;
        send("hud", "SetScoreMultiplier", MenuArgs().addInt(record->index_).addFloat(1.0f));
    }
    if (!players_.empty()) send("hud", "SetHp", MenuArgs().addFloat(healthRatio()));
    for (auto& record : players_) {
        record->addPoints(0, true);
        send("hud", "SetScore", MenuArgs().addInt(record->index_).addInt(record->score_));
    }
}

// ---------------------------------------------------------------------- commands

void BasicMech::registerCommands(OnRSystem& runtime)
{
    // Commands come in pairs: the object registered here parses the text into an instance holding
    // its values, and that instance acts on the mechanic when it is executed.
    runtime.registerCommand("GIVE_BONUS", new GiveBonusCO(&runtime));
    runtime.registerCommand("END_LEVEL", new EndLevelCO(&runtime));
    runtime.registerCommand("DEFEAT", new DefeatCO(&runtime));
    runtime.registerCommand("VIBRATE", new VibrateCO(&runtime));
    runtime.registerCommand("PAUSE_MULTIPLIER", new PauseMultiplierCO(&runtime));
    runtime.registerCommand("SET_HP", new SetHpCO(&runtime));
}

// The mechanic is looked up at execution, not while parsing, so a command may be parsed before the
// mechanic exists. Without a runtime or a matching mechanic nothing happens.
void BasicMechCOI::execute()
{
    if (auto* mechanic = runtime ? dynamic_cast<BasicMech*>(runtime->findMechanic(BasicMech::kName)) : nullptr)
        run(*mechanic);
}

// Fewer than three arguments give null instead of a command. The fourth is optional, and further
// ones are ignored.
CommandObjInstance* GiveBonusCO::parse(const std::string& text)
{
    const std::vector<std::string> args = splitCommandArgs(text);
    if (args.size() < 3) return nullptr;
    auto* made = new GiveBonusCOI(runtime);
    made->player = commandInt(args[0]);
    made->points = commandInt(args[1]);
    made->text = args[2];
    made->secondText = args.size() > 3 ? args[3] : "";
    return made;
}

void GiveBonusCOI::run(BasicMech& mechanic)
{
    // The command text counts players from 1 and the mechanic from 0, so 1 becomes 0. The smallest
    // int passes unchanged, because subtracting 1 from it would overflow.
    mechanic.showBonus(player == INT32_MIN ? player : player - 1, points, text, secondText, -1);
}

CommandObjInstance* EndLevelCO::parse(const std::string&) { return new EndLevelCOI(runtime); }

// The text has to be non-empty, since takeLevelEnd recognises an end by that alone.
void EndLevelCOI::run(BasicMech& mechanic) { mechanic.endLevel("END"); }

CommandObjInstance* DefeatCO::parse(const std::string& text)
{
    const std::vector<std::string> args = splitCommandArgs(text);
    if (args.size() != 1) return nullptr;
    auto* made = new DefeatCOI(runtime);
    made->reason = args[0];
    return made;
}

// The empty camera name makes defeat skip the death camera, just as the Lua function does.
void DefeatCOI::run(BasicMech& mechanic) { mechanic.defeat("", reason); }

CommandObjInstance* VibrateCO::parse(const std::string& text)
{
    const std::vector<std::string> args = splitCommandArgs(text);
    if (args.size() != 2) return nullptr;
    auto* made = new VibrateCOI(runtime);
    made->power = parseNumber(args[0]);
    made->seconds = parseNumber(args[1]);
    return made;
}

void VibrateCOI::run(BasicMech&)
{
    // Parsing takes whatever parseNumber returns, so a value that is not finite is stopped here
    // and the command does nothing.
    if (std::isfinite(power) && std::isfinite(seconds)) BasicMech::vibrateAll(power, seconds);
}

CommandObjInstance* PauseMultiplierCO::parse(const std::string& text)
{
    const std::vector<std::string> args = splitCommandArgs(text);
    if (args.size() != 1) return nullptr;
    auto* made = new PauseMultiplierCOI(runtime);
    made->paused = parseBool(args[0]);
    return made;
}

void PauseMultiplierCOI::run(BasicMech& mechanic) { mechanic.setMultiplierPaused(paused); }

CommandObjInstance* SetHpCO::parse(const std::string& text)
{
    const std::vector<std::string> args = splitCommandArgs(text);
    if (args.size() != 1) return nullptr;
    auto* made = new SetHpCOI(runtime);
    // Text that does not start with a number reads as 0, and larger numbers are held at the int32
    // bounds.
    made->health = commandInt(args[0]);
    return made;
}

void SetHpCOI::run(BasicMech& mechanic) { mechanic.raiseHealth(health); }

// ---------------------------------------------------------------------- achievements

void loadAchievementThresholdsFrom(const std::string& path)
{
    ::loadAchievementThresholds(g_thresholds, path);
    // Set without asking how the read went, so achievementThreshold does not go back to the file
    // on each call.
    g_thresholdsRead = true;
}

void loadAchievementThresholds() { loadAchievementThresholdsFrom(kAchievementsFile); }

// The first call loads the default file unless thresholds were loaded from another path before. An
// index outside the table gives 0.
int16_t achievementThreshold(int index)
{
    if (!g_thresholdsRead) loadAchievementThresholds();
    return index >= 0 && index < BasicMech::kAchievementCount ? g_thresholds[size_t(index)] : int16_t(0);
}

// ---------------------------------------------------------------------- the game's subclass

void BasicMechVisualizer::restore(StateStore* store)
{
    // The found flag needs no look here: a missing file or key leaves the value false, which means
    // no godmode.
    godmode_ = scriptTesterFlag("godmode").value;
    // Set before the early return below, so a start without a store leaves -1 here.
    saved_[0] = -1;
    BasicMech::restore(store);
    if (!store) return;
    // Continues where the base stopped, which works only after BasicMech::restore has set key and
    // index. The save below has to write these two values right after the base's own.
    saved_[0] = store->readInt(restoreKey_, restoreIndex_);
    saved_[1] = store->readInt(restoreKey_, restoreIndex_ + 1);
}

void BasicMechVisualizer::save(StateStore& store)
{
    BasicMech::save(store);
    // The base stores under its own address, which can differ from this object's address when a
    // class has several bases. The cast yields the same key, so the values join the same list.
    store.putInt(uintptr_t(static_cast<BasicMech*>(this)), saved_[0]);
    store.putInt(uintptr_t(static_cast<BasicMech*>(this)), saved_[1]);
}
