/*
 * Drives the in-level HUD by sending messages to menu components and by moving cloned menu
 * elements to the screen positions of scene-object nodes. Requests arrive through global Lua
 * functions and timeline commands and end in HudDisplay methods or, for the HUD as a whole, in the
 * level module. update() then ages and places what they made, and draw() sends indicator positions
 * and paints the rain. The maps hold raw handles to the clones, so a handle must be released
 * before its entry goes. save() and restore() share one positional layout and have to change
 * together.
 */
#include "game/mechanics/hud/hud_display.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "engine/core/input/screen_view.h"
#include "engine/core/loop/random_table.h"
#include "engine/core/scripting/script_runner.h"
#include "engine/core/scripting/state_store.h"
#include "engine/render/2d/image.h"
#include "game/mechanics/game_menu.h"
#include "game/mechanics/tharrow_level_module.h"
#include "game/menu/screens/lua_component.h"
#include "game/menu/text/localisation_manager.h"
#include "game/onr/onr_object.h"
#include "game/onr/onr_system.h"
#include "game/onr/spawn/spawn_point.h"
#include "game/scene/objects/script_object_functions.h"

namespace {

// The display that script calls act on, or null when there is none.
HudDisplay* g_current = nullptr;
// Process-wide: the rain's switch, drop count and size spread, the drop pictures' textures and the
// clone counters (never reset, so clone names stay unique for the menu's life).
int g_rainCount = 0;
bool g_rainActive = true;
float g_rainSpread = 0.2f;
// Filled by the first restore that finds the pictures and emptied with the display; while it is
// empty, setRainDropCount() does nothing.
std::vector<Image*> g_rainTextures;
// Advances even when the cloning then fails, so a number may be skipped but is not used twice.
int g_controlClones = 0;
int g_hpBarClones = 0;

// Life falls by 10 in each active update, so an indicator that is not renewed lasts 500 / 10 = 50
// updates.
constexpr int32_t kIndicatorLife = 500;
constexpr int32_t kIndicatorStep = 10;
constexpr const char* kIndicatorPath = "hud/T_DMG_DIR_INDICATOR ind";
// A script's number sets the rain's work per frame: more drops than this are not made.
constexpr int kMaxRainDrops = 256;
constexpr int kDefaultRainDrops = 18;
constexpr int kRainPictures = 9;
// An eye's speed is the metres left divided by this: 2 metres give 0.4, while 5 metres or more
// send nothing.
constexpr float kSpotEyeMetres = 5.0f;
// Smaller changes are held back: after 0.40 was sent, 0.43 is not, but 0.46 is.
constexpr float kSpotEyeStep = 0.05f;
constexpr int32_t kAlphaBlend = 1;

void send(const std::string& path, const std::string& function, const MenuArgs& args)
{
    // Without a menu the message is dropped, so callers need no check of their own.
    if (MenuManager* menu = gameMenu()) menu->sendToComponent(path, function, args);
}

void release(MenuElementHandle*& handle)
{
    // The caller's pointer is nulled as well, so releasing the same handle variable twice does
    // nothing.
    if (handle) handle->release();
    handle = nullptr;
}

// ------------------------------------------------------------------ configuration

struct ConfigRead {
    float spread = 0;
    float speed = 0;
};

// The number at key of the global table; a missing table or key reads 0.
float numberIn(lua_State* state, const char* table, const char* key)
{
    float value = 0;
    lua_getglobal(state, table);
    // A value of another type, even a numeric string, reads 0 too. Each push has its pop, so the
    // stack ends as it began.
    if (lua_istable(state, -1)) {
        lua_getfield(state, -1, key);
        if (lua_type(state, -1) == LUA_TNUMBER) value = float(lua_tonumber(state, -1));
        lua_pop(state, 1);
    }
    lua_pop(state, 1);
    return value;
}

int readHudConfig(lua_State* state)
{
    // The protected read passes the ConfigRead as the first argument; results leave through that
    // pointer, not through the Lua stack.
    auto* read = static_cast<ConfigRead*>(lua_touserdata(state, 1));
    read->spread = numberIn(state, "RAIN", "rand_size");
    read->speed = numberIn(state, "HP_BARS", "animation_speed");
    return 0;
}

// ------------------------------------------------------------------ Lua functions

bool isText(lua_State* L, int i) { return lua_type(L, i) == LUA_TSTRING; }
// lua_isnumber would also accept a string such as "12"; comparing lua_type asks for the exact
// type.
bool isNumber(lua_State* L, int i) { return lua_type(L, i) == LUA_TNUMBER; }
bool isFlag(lua_State* L, int i) { return lua_type(L, i) == LUA_TBOOLEAN; }
bool isTable(lua_State* L, int i) { return lua_type(L, i) == LUA_TTABLE; }
std::string textAt(lua_State* L, int i)
{
    // The length comes from Lua so that text with zero bytes inside survives. lua_tolstring would
    // turn a number on the stack into a string in place, so callers test isText() first.
    size_t length = 0;
    const char* text = lua_tolstring(L, i, &length);
    return text ? std::string(text, length) : std::string();
}

// The values from index on, as menu values.
MenuArgs valuesFrom(lua_State* L, int first)
{
    // A first index past the top gives an empty list, as when SendMsgToComponent gets only a path
    // and a function.
    MenuArgs args;
    for (int i = first; i <= lua_gettop(L); ++i) args.push_back(MenuValue::fromLuaStack(L, i));
    return args;
}

// The display when the call has count arguments in range; null otherwise.
HudDisplay* hudFor(lua_State* L, int least, int most)
{
    // A wrong argument count looks to the caller like a missing display, so one null test covers
    // both and the call is ignored without a Lua error.
    const int n = lua_gettop(L);
    return n >= least && n <= most ? HudDisplay::current() : nullptr;
}

int luaSetControlVisibility(lua_State* L)
{
    HudDisplay* hud = hudFor(L, 2, 2);
    if (hud && isText(L, 1) && isFlag(L, 2)) hud->setControlVisibility(textAt(L, 1), lua_toboolean(L, 2) != 0);
    return 0;
}

int luaSetControlValue(lua_State* L)
{
    HudDisplay* hud = hudFor(L, 2, INT_MAX);
    if (hud && isText(L, 1)) hud->setControlValue(textAt(L, 1), valuesFrom(L, 2));
    return 0;
}

int luaSendMsgToComponent(lua_State* L)
{
    HudDisplay* hud = hudFor(L, 2, INT_MAX);
    if (hud && isText(L, 1) && isText(L, 2)) hud->sendMsgToComponent(textAt(L, 1), textAt(L, 2), valuesFrom(L, 3));
    return 0;
}

// An HP value: a number that is not NaN or infinite.
bool isValue(lua_State* L, int i) { return isNumber(L, i) && std::isfinite(lua_tonumber(L, i)); }

int luaShowHpBar(lua_State* L)
{
    // Two forms are taken: (object, node, value) adds a bar, and (object, false) hides. (object,
    // true) does nothing.
    HudDisplay* hud = hudFor(L, 2, 3);
    if (!hud || !isTable(L, 1)) return 0;
    ScriptedObjInstance* object = scriptObjectAt(L, 1);
    if (lua_gettop(L) == 3 && isText(L, 2) && isValue(L, 3)) {
        if (object) hud->showHpBar(object, textAt(L, 2), lua_tonumber(L, 3));
    } else if (lua_gettop(L) == 2 && isFlag(L, 2)) {
        if (object && !lua_toboolean(L, 2)) hud->hideHpBar(object);
    }
    return 0;
}

int luaUpdateHpBar(lua_State* L)
{
    HudDisplay* hud = hudFor(L, 3, 3);
    // A NaN would differ from the shown value at every step, so update() would send it again each
    // time; isValue() keeps it out.
    if (!hud || !isTable(L, 1) || !isText(L, 2) || !isValue(L, 3)) return 0;
    if (ScriptedObjInstance* object = scriptObjectAt(L, 1)) hud->updateHpBar(object, textAt(L, 2), lua_tonumber(L, 3));
    return 0;
}

int luaHideHpBar(lua_State* L)
{
    // One argument hides every bar of the object, two hide those on the named node; an empty name
    // counts as none given.
    HudDisplay* hud = hudFor(L, 1, 2);
    if (!hud || !isTable(L, 1) || (lua_gettop(L) == 2 && !isText(L, 2))) return 0;
    if (ScriptedObjInstance* object = scriptObjectAt(L, 1))
        hud->hideHpBar(object, lua_gettop(L) == 2 ? textAt(L, 2) : std::string());
    return 0;
}

// (object, node name, component path) for ShowControl and AddSpotEye.
ScriptedObjInstance* attachArgs(lua_State* L, HudDisplay*& hud)
{
    // The out parameter is set before the checks, but callers may use it only when an object comes
    // back, since that implies it is not null.
    hud = hudFor(L, 3, 3);
    if (!hud || !isTable(L, 1) || !isText(L, 2) || !isText(L, 3)) return nullptr;
    return scriptObjectAt(L, 1);
}

int luaShowControl(lua_State* L)
{
    HudDisplay* hud = nullptr;
    if (ScriptedObjInstance* object = attachArgs(L, hud)) hud->showControl(object, textAt(L, 2), textAt(L, 3));
    return 0;
}

int luaAddSpotEye(lua_State* L)
{
    HudDisplay* hud = nullptr;
    if (ScriptedObjInstance* object = attachArgs(L, hud)) hud->addSpotEye(object, textAt(L, 2), textAt(L, 3));
    return 0;
}

// The object of a call with exactly one object table, or null.
ScriptedObjInstance* onlyObject(lua_State* L, HudDisplay*& hud)
{
    // As in attachArgs(), a returned object implies that hud is set.
    hud = hudFor(L, 1, 1);
    return hud && isTable(L, 1) ? scriptObjectAt(L, 1) : nullptr;
}

int luaHideControl(lua_State* L)
{
    HudDisplay* hud = nullptr;
    if (ScriptedObjInstance* object = onlyObject(L, hud)) hud->hideControl(object);
    return 0;
}

int luaRemoveSpotEye(lua_State* L)
{
    HudDisplay* hud = nullptr;
    if (ScriptedObjInstance* object = onlyObject(L, hud)) hud->removeSpotEye(object);
    return 0;
}

// Answers its last argument, as scripts chain it.
int luaAddToDirIndicator(lua_State* L)
{
    HudDisplay* hud = hudFor(L, 1, INT_MAX);
    if (!hud || !isTable(L, 1)) return 0;
    if (ScriptedObjInstance* object = scriptObjectAt(L, 1)) hud->addToDirIndicator(object);
    // With the object alone, the last argument is the object's own table. A call that does not
    // begin with a table returns nothing.
    lua_pushvalue(L, lua_gettop(L));
    return 1;
}

int luaShowHud(lua_State* L)
{
    // The display serves only as a guard here: visibility belongs to the level module, which the
    // SHOW_HUD command and restore() also go through.
    if (hudFor(L, 1, 1) && isFlag(L, 1)) TharrowLevelModule::instance().setHudVisible(lua_toboolean(L, 1) != 0, false);
    return 0;
}

int luaShowHint(lua_State* L)
{
    HudDisplay* hud = hudFor(L, 3, 3);
    if (hud && isText(L, 1) && isNumber(L, 2) && isText(L, 3))
        hud->showHint(textAt(L, 1), float(lua_tonumber(L, 2)), textAt(L, 3));
    return 0;
}

}  // namespace

// ------------------------------------------------------------------ the display

HudDisplay::HudDisplay(OnRSystem* system, std::unique_ptr<HudElementFactory> factory)
    : system_(system), factory_(std::move(factory))
{
    // The newest display takes over from an earlier one, because the Lua functions look this
    // pointer up at each call.
    g_current = this;
    if (lua_State* state = Ozra::getLuaState()) {
        static const luaL_Reg functions[] = {
            {"SetControlVisibility", luaSetControlVisibility},
            {"SetControlValue", luaSetControlValue},
            {"SendMsgToComponent", luaSendMsgToComponent},
            {"ShowHpBar", luaShowHpBar},
            {"UpdateHpBar", luaUpdateHpBar},
            {"HideHpBar", luaHideHpBar},
            {"ShowControl", luaShowControl},
            {"HideControl", luaHideControl},
            {"AddToDirIndicator", luaAddToDirIndicator},
            {"AddSpotEye", luaAddSpotEye},
            {"RemoveSpotEye", luaRemoveSpotEye},
            {"ShowHud", luaShowHud},
            {"ShowHint", luaShowHint},
        };
        // These globals outlive the display; while no display is current, hudFor() answers null
        // and the calls do nothing.
        for (const luaL_Reg& f : functions) lua_register(state, f.name, f.func);
    }
    ConfigRead read;
    std::string error;
    // A failed read prints a message and takes the defaults; a result that is neither failed nor
    // ran takes the defaults silently.
    const int result = Ozra::readConfigFileProtected(kConfig, &readHudConfig, &read, &error);
    if (result == Ozra::kLuaFileFailed) {
        std::fprintf(stderr, "%s: HUD settings not read: %s\n", kConfig, error.c_str());
        std::fflush(stderr);
    }
    // A file that ran but lacks a key gives 0 for it, not the default.
    if (result == Ozra::kLuaFileRan) {
        g_rainSpread = read.spread;
        hpBarSpeed_ = read.speed;
    } else {
        g_rainSpread = 0.2f;
        hpBarSpeed_ = 0.4f;
    }
}

HudDisplay::~HudDisplay()
{
    // A newer display may have taken over already, and it must stay current.
    if (g_current == this) g_current = nullptr;
    // The indicators share one component and are removed by message, whereas the clones below are
    // separate handles to release.
    for (const HudDirIndicator& indicator : indicators_)
        send(kIndicatorPath, "RemoveIndicator", MenuArgs().addInt(indicator.id));
    indicators_.clear();
    for (auto& [object, control] : controls_) release(control.clone);
    for (auto& [object, eye] : spotEyes_) release(eye.control.clone);
    for (auto& [object, bars] : hpBars_)
        for (HudHpBar& bar : bars) release(bar.bar);
    for (MenuElementHandle*& picture : rainPictures_) release(picture);
    // The textures were taken from the pictures just released. An empty list also makes the next
    // restore look them up again.
    g_rainTextures.clear();
    hints_.clear();
}

HudDisplay* HudDisplay::current() { return g_current; }

bool HudDisplay::project(const Ozra::float3& point, Ozra::float2& out, bool& behind) const
{
    // On false, out and behind are left untouched, so a caller must test the result or preset the
    // point.
    if (!system_ || !system_->camera) return false;
    out = system_->projectToScreen(point, behind);
    return true;
}

Ozra::float2 HudDisplay::indicatorPoint(const HudDirIndicator& indicator) const
{
    // The snap_helper node is used when the object has one, else the object's own position. The
    // raw object pointer is followed here, so objectRemoved() has to drop the indicator before the
    // object goes.
    const Ozra::float3 at =
        indicator.snap.node ? indicator.snap.getMatrix().translation() : indicator.object->getTransform().translation();
    Ozra::float2 point{0, 0};
    bool behind = false;
    project(at, point, behind);
    return point;
}

void HudDisplay::placeAttached(const HudAttachedControl& control) const
{
    if (!control.node.instance || !control.node.node || !control.clone) return;
    Ozra::float2 point;
    bool behind = false;
    // The screen point is handed over through setAxisScale, as for the HP bars. Without a camera
    // the clone stays where it was.
    if (project(control.node.getMatrix().translation(), point, behind)) control.clone->setAxisScale(point.x, point.y);
}

void HudDisplay::update()
{
    // While paused nothing ages: hints, indicators and drops keep the time they have left.
    if (!active_) return;
    // Hints: a hint below 0 goes, the last one taking its place and being visited next.
    for (size_t i = 0; i < hints_.size();) {
        // Tested before the time is taken off, so a hint of 0 seconds still lives through one
        // update and goes in a later one.
        if (hints_[i].remaining >= 0.0f) {
            hints_[i].remaining -= gameFrameTime;
            ++i;
            continue;
        }
        // The same message as in showHint(), with an empty text and false, takes the hint back.
        send("subtitles", "ShowHint", MenuArgs().addString(hints_[i].id).addText("").addBool(false));
        // Skips a move onto itself when the expired hint is already the last. The order of the
        // hints is not kept.
        if (i + 1 < hints_.size()) hints_[i] = std::move(hints_.back());
        hints_.pop_back();
    }
    // HP bars follow their nodes; a bar shows a change only where the camera sees it.
    for (auto& [object, bars] : hpBars_)
        for (HudHpBar& bar : bars) {
            if (!bar.node.instance || !bar.node.node || !bar.bar) continue;
            Ozra::float2 point;
            bool behind = false;
            if (!project(bar.node.getMatrix().translation(), point, behind)) continue;
            bar.bar->setAxisScale(point.x, point.y);
            if (bar.value != bar.shown && !behind) {
                // showHpBar() leaves the bar hidden, so a change has to turn it on before its
                // value is sent.
                bar.bar->setVisible(true);
                // The maximum is the value first given to showHpBar(): begun at 200 and now at 50,
                // the bar gets 0.25. A maximum of 0 gives 0 instead of a division by zero.
                const double fraction = bar.maximum != 0.0 ? bar.value / bar.maximum : 0.0;
                bar.bar->callFunction("SetValue", MenuArgs().addFloat(float(fraction)).addFloat(hpBarSpeed_));
            }
            // Caught up even when the node is behind the camera, so a drop from 80 to 60 there is
            // not shown later. With no camera the loop has already moved on, and the change stays
            // pending.
            bar.shown = bar.value;
        }
    for (const auto& [object, control] : controls_) placeAttached(control);
    for (const auto& [object, eye] : spotEyes_) placeAttached(eye.control);
    // Indicators age; the expired go in order.
    for (size_t i = 0; i < indicators_.size();) {
        indicators_[i].life -= kIndicatorStep;
        // Erasing shifts the later ones down, so index i then holds the next indicator and must
        // not advance.
        if (indicators_[i].life <= 0)
            removeIndicatorAt(i);
        else
            ++i;
    }
    // Rain: a drop whose life ended starts again while it rains, else it goes.
    for (size_t i = 0; i < drops_.size();) {
        RainDrop& drop = drops_[i];
        drop.life -= gameFrameTime;
        drop.alpha -= drop.alphaStep;
        if (drop.life <= 0.0f) {
            if (g_rainActive) {
                respawn(drop);
            } else {
                // The order of drops does not matter, so the last one fills the gap and is
                // examined at the same index.
                drop = drops_.back();
                drops_.pop_back();
                g_rainCount = std::max(g_rainCount - 1, 0);
                continue;
            }
        }
        ++i;
    }
}

void HudDisplay::draw()
{
    if (!active_) return;
    for (auto& [object, eye] : spotEyes_) {
        // Only a scripted object whose ai has a spawn point yields a distance; the eyes of others
        // keep their last speed.
        auto* scripted = dynamic_cast<ScriptedObjInstance*>(object);
        auto* ai = scripted ? dynamic_cast<OnRAiScripInstance*>(scripted->ai) : nullptr;
        if (!ai || !ai->spawnPoint || !eye.control.clone) continue;
        const float f = ai->spawnPoint->metersLeft(scripted) / kSpotEyeMetres;
        if (f < 1.0f && std::fabs(f - eye.lastSpeed) > kSpotEyeStep) {
            eye.lastSpeed = f;
            eye.control.clone->callFunction("SetSpeed", MenuArgs().addFloat(f));
        }
    }
    for (const HudDirIndicator& indicator : indicators_) {
        // An indicator added since the last draw got its position with AddIndicator, so a second
        // message is spared.
        if (indicator.life <= 0 ||
            std::find(addedThisStep_.begin(), addedThisStep_.end(), indicator.object) != addedThisStep_.end())
            continue;
        const Ozra::float2 point = indicatorPoint(indicator);
        send(kIndicatorPath, "UpdatePosition",
             MenuArgs().addInt(indicator.id).addFloat(point.x).addFloat(point.y));
    }
    // Must be emptied here, or the indicators just added would be skipped at every later draw and
    // stand still.
    addedThisStep_.clear();
    for (const RainDrop& drop : drops_) {
        if (!drop.texture) continue;
        const Ozra::float4 colour{1, 1, 1, drop.alpha};
        drop.texture->draw(drop.x, drop.y, -1.0f, drop.width, drop.height, &colour, 0.0f, nullptr, kAlphaBlend);
    }
}

// ------------------------------------------------------------------ hints and controls by path

void HudDisplay::showHint(const std::string& key, float time, const std::string& id)
{
    // A time that is no number would never run out.
    if (std::isnan(time)) return;
    // A hint whose id is already listed is left alone: neither its text nor its time is renewed.
    for (const HudHint& hint : hints_)
        if (hint.id == id) return;
    // Listed even when there is no menu, so it still ages and is saved.
    hints_.push_back({key, id, time});
    MenuManager* menu = gameMenu();
    const LocalisationManager* texts = menu ? menu->localisation() : nullptr;
    // For the key JUMP, an existing text JUMP_PC wins and gives <key=JUMP_PC>, else <key=JUMP>.
    // The list keeps the plain key.
    const bool pc = texts && texts->hasText(key + "_PC");
    send("subtitles", "ShowHint", MenuArgs().addString(id).addString("<key=" + key + (pc ? "_PC>" : ">")).addBool(true));
}

void HudDisplay::setControlVisibility(const std::string& path, bool visible)
{
    setSuperControlVisibility(path, visible);
    // Remembered so that save() can write it and restore() apply it again.
    // setSuperControlVisibility() alone only sends, so what its command changes is not in a
    // checkpoint.
    visibilities_[path] = visible;
}

void HudDisplay::setSuperControlVisibility(const std::string& path, bool visible)
{
    send("hud", "SetVisibility", MenuArgs().addString(path).addBool(visible));
}

void HudDisplay::setElementVisibility(bool visible, const std::string& name)
{
    // This message takes the flag before the name, the reverse of SetVisibility above.
    send("hud", "SetElementVisibility", MenuArgs().addBool(visible).addString(name));
}

void HudDisplay::setControlValue(const std::string& path, const MenuArgs& values)
{
    // The prefix is added even to a path with a slash: "a/b" becomes "hud/a/b".
    // sendMsgToComponent() differs there.
    send(path.empty() ? std::string("hud") : "hud/" + path, "SetValue", values);
}

void HudDisplay::sendMsgToComponent(const std::string& path, const std::string& function, const MenuArgs& values)
{
    // A path with a slash is taken as complete, so "subtitles/x" stays as it is, while "timer"
    // becomes "hud/timer".
    const std::string target =
        path.empty() ? std::string("hud") : path.find('/') != std::string::npos ? path : "hud/" + path;
    send(target, function, values);
}

// ------------------------------------------------------------------ HP bars

void HudDisplay::showHpBar(ExtendedObjInstance* object, const std::string& node, double value)
{
    MenuManager* menu = gameMenu();
    const int index = object ? object->findNodeIndex(node) : -1;
    // Checked before cloning, so no clone is made without a node to follow.
    if (!menu || index < 0) return;
    MenuElementHandle* bar =
        menu->cloneComponent("hud/T_BAR hpbar" + std::to_string(g_hpBarClones), "misc_screen/T_BAR enemy_hp");
    if (!bar) return;
    // Counted only after success, so a failed clone's name is tried again.
    ++g_hpBarClones;
    // All three values start alike, so no change is pending and the bar stays hidden until
    // updateHpBar() brings a different value.
    hpBars_[object].push_back({object->getNode(index), bar, value, value, value});
    bar->callFunction("HideAfterAnim", MenuArgs().addBool(true));
    bar->setVisible(false);
}

void HudDisplay::updateHpBar(ExtendedObjInstance* object, const std::string& node, double value)
{
    const auto found = hpBars_.find(object);
    if (found == hpBars_.end()) return;
    for (HudHpBar& bar : found->second)
        if (bar.node.getName() == node) {
            // Only recorded here; update() does the placing and sending, so several changes
            // between two updates show as one.
            bar.value = value;
            return;
        }
}

void HudDisplay::hideHpBar(ExtendedObjInstance* object, const std::string& node)
{
    const auto found = hpBars_.find(object);
    if (found == hpBars_.end()) return;
    std::vector<HudHpBar>& bars = found->second;
    // erase_if applies the predicate once to each bar, which makes it the place to release the
    // handle; erasing alone would not free the clone.
    std::erase_if(bars, [&](HudHpBar& bar) {
        if (!node.empty() && bar.node.getName() != node) return false;
        release(bar.bar);
        return true;
    });
    // No empty list is kept, so an object found in the map has at least one bar.
    if (bars.empty()) hpBars_.erase(found);
}

size_t HudDisplay::hpBarCount() const
{
    size_t n = 0;
    for (const auto& [object, bars] : hpBars_) n += bars.size();
    return n;
}

// ------------------------------------------------------------------ attached controls and spot eyes

bool HudDisplay::attach(ExtendedObjInstance* object, const std::string& node, const std::string& path,
                        HudAttachedControl& out)
{
    const int index = object ? object->findNodeIndex(node) : -1;
    // Filled in on failure too, but without a clone, so a caller that gives up has nothing to
    // release.
    out = HudAttachedControl{node, path, index < 0 ? ExtendedObjNode{} : object->getNode(index), nullptr};
    if (index < 0) return false;
    const std::string target = "hud/" + std::to_string(g_controlClones++);
    if (MenuManager* menu = gameMenu()) out.clone = menu->cloneComponent(target, path);
    return out.clone != nullptr;
}

void HudDisplay::showControl(ExtendedObjInstance* object, const std::string& node, const std::string& path)
{
    HudAttachedControl made;
    // The new clone is made first: if that fails, the control already attached to the object
    // stays.
    if (!attach(object, node, path, made)) return;
    // The clone of a control this one replaces is no one's any more.
    auto [at, fresh] = controls_.try_emplace(object);
    if (!fresh) release(at->second.clone);
    at->second = made;
}

void HudDisplay::hideControl(PhysicalObjInstance* object)
{
    // An object without a control is passed over, so objectRemoved() can call this for any object.
    const auto found = controls_.find(object);
    if (found == controls_.end()) return;
    release(found->second.clone);
    controls_.erase(found);
}

void HudDisplay::addSpotEye(ExtendedObjInstance* object, const std::string& node, const std::string& path)
{
    HudAttachedControl made;
    if (!attach(object, node, path, made)) return;
    auto [at, fresh] = spotEyes_.try_emplace(object);
    // An object has at most one eye; a second call frees the older clone and starts anew.
    if (!fresh) release(at->second.control.clone);
    // Starting from 1, the first speed is sent once the ratio is below 0.95, that is with less
    // than 4.75 metres left.
    at->second = HudSpotEye{1.0f, made};
}

void HudDisplay::removeSpotEye(PhysicalObjInstance* object)
{
    const auto found = spotEyes_.find(object);
    if (found == spotEyes_.end()) return;
    release(found->second.control.clone);
    spotEyes_.erase(found);
}

// ------------------------------------------------------------------ damage-direction indicators

void HudDisplay::addToDirIndicator(PhysicalObjInstance* object)
{
    if (!object) return;
    // A repeated call for the same object sets its life back to 500 instead of adding a second
    // indicator.
    for (HudDirIndicator& indicator : indicators_)
        if (indicator.object == object) {
            indicator.life = kIndicatorLife;
            return;
        }
    HudDirIndicator made{object, kIndicatorLife, {}, objectId(object)};
    if (auto* extended = dynamic_cast<ExtendedObjInstance*>(object)) {
        const int index = extended->findNodeIndex("snap_helper");
        if (index >= 0) made.snap = extended->getNode(index);
    }
    indicators_.push_back(made);
    const Ozra::float2 point = indicatorPoint(made);
    send(kIndicatorPath, "AddIndicator", MenuArgs().addInt(made.id).addFloat(point.x).addFloat(point.y));
    addedThisStep_.push_back(object);
}

void HudDisplay::removeIndicatorAt(size_t index)
{
    // The message needs the id, so it goes out before the erase.
    send(kIndicatorPath, "RemoveIndicator", MenuArgs().addInt(indicators_[index].id));
    indicators_.erase(indicators_.begin() + std::ptrdiff_t(index));
}

int32_t HudDisplay::objectId(const PhysicalObjInstance* object)
{
    // nextId_ is stored only for an unknown object. An object therefore keeps its id after its
    // indicator has expired, until objectRemoved() forgets it.
    auto [at, made] = ids_.try_emplace(object, nextId_);
    if (made) ++nextId_;
    return at->second;
}

// ------------------------------------------------------------------ rain

void HudDisplay::findRainPictures()
{
    MenuManager* menu = gameMenu();
    // Without a menu the texture list stays empty, and a later restore tries again.
    if (!menu) return;
    for (int i = 1; i <= kRainPictures; ++i) {
        MenuElementHandle* picture = menu->findElementHandle("misc_screen/T_PICTURE wd" + std::to_string(i));
        // Pictures the screen lacks are skipped, so the list may hold fewer than nine textures.
        if (!picture) continue;
        // Hidden because only the textures are wanted, for draw() to paint at the drops' own
        // places.
        picture->setVisible(false);
        rainPictures_.push_back(picture);
        g_rainTextures.push_back(picture->firstImageTexture());
    }
}

void HudDisplay::setRainDropCount(int count)
{
    // The random pick below needs at least one texture: with none, its upper index would be -1.
    if (count < 0 || g_rainTextures.empty()) return;
    count = std::min(count, kMaxRainDrops);
    // Switched on again after a stop, or update() would remove drops at the end of their life
    // instead of renewing them.
    g_rainActive = true;
    Ozra::RandomTable& random = Ozra::RandomTable::instance();
    const int last = int(g_rainTextures.size()) - 1;
    // Drops already there are kept: going from 18 to 30 adds 12, and going back cuts the last 12.
    while (int(drops_.size()) < count) {
        RainDrop drop;
        // Chosen once per drop; respawn() changes its size and place but not its picture.
        drop.texture = g_rainTextures[size_t(random.randomInt(0, last))];
        drops_.push_back(drop);
    }
    if (int(drops_.size()) > count) drops_.resize(size_t(count));
    g_rainCount = count;
}

// The drops are not cleared here: each lives to its end in update(), which counts g_rainCount down
// with them.
void HudDisplay::stopRain() { g_rainActive = false; }

void HudDisplay::respawn(RainDrop& drop) const
{
    Ozra::RandomTable& random = Ozra::RandomTable::instance();
    drop.life = random.randomFloat(0.5f, 1.5f);
    drop.alpha = 1.0f;
    // Spreads the fade over the whole life: 0.5 seconds at 1/60 second a frame gives 1/30 per
    // update, so alpha reaches 0 after 30. The step assumes that the frame time stays as it is
    // now.
    drop.alphaStep = 1.0f / drop.life * gameFrameTime;
    int32_t width = 1, height = 1;
    Ozra::screenView(0).pictureSize(&width, &height);
    // Keeps a picture size of 0 out of the divisions below.
    width = std::max(width, 1);
    height = std::max(height, 1);
    const float aspect = float(width) / float(height);
    // The picture is 2 units high and 2 x aspect wide. At 1920 x 1080, a texture of 54 x 54 pixels
    // gets 54 / 1080 * 2 = 0.1 both ways, so it keeps its proportions.
    drop.width = drop.texture ? float(drop.texture->width()) / float(width) * aspect * 2.0f : 0.0f;
    drop.height = drop.texture ? float(drop.texture->height()) / float(height) * 2.0f : 0.0f;
    // One factor serves both sides, so the shape is kept; a spread of 0.2 gives 0.8 to 1.2 times
    // the size.
    const float s = random.randomFloat(-g_rainSpread, g_rainSpread);
    drop.width *= 1.0f + s;
    drop.height *= 1.0f + s;
    drop.x = random.randomFloat(-aspect, aspect);
    drop.y = random.randomFloat(-1.0f, 1.0f);
}

int HudDisplay::rainDropCount() { return g_rainCount; }
bool HudDisplay::rainActive() { return g_rainActive; }
float HudDisplay::rainSizeSpread() { return g_rainSpread; }

// ------------------------------------------------------------------ pause

void HudDisplay::setPaused(bool paused)
{
    active_ = !paused;
    MenuManager* menu = gameMenu();
    T_Menu::ScreenComponent* hud = menu ? menu->getScreen("hud") : nullptr;
    if (paused) {
        // Read before the messages below hide the HUD, since the resume needs to know whether it
        // was visible.
        rememberedHudVisible_ = hud && hud->isVisible();
        send("hud", "ShowHud", MenuArgs().addBool(false).addBool(false).addBool(true));
        if (hud) hud->setEnabled(false);
        send("subtitles", "HideAllHints", MenuArgs().addBool(true));
    } else {
        if (hud) hud->setEnabled(rememberedHudVisible_);
        send("hud", "ShowHud", MenuArgs().addBool(rememberedHudVisible_));
        send("subtitles", "HideAllHints", MenuArgs().addBool(false));
    }
    // active_ was set at the top, so the overlay gets false on a pause and true on a resume.
    send("misc_screen", "LowHpOverlay", MenuArgs().addBool(active_));
}

// ------------------------------------------------------------------ checkpoints

void HudDisplay::save(StateStore& store)
{
    // The display's address is the key of its entry. From here on the order of the values is the
    // format: restore() reads by position, so a value added or moved here must follow there.
    const uintptr_t key = uintptr_t(this);
    store.pushObject(this, kName);
    store.putBool(key, TharrowLevelModule::instance().hudWanted() ? 1 : 0);
    store.putInt(key, int32_t(hints_.size()));
    for (const HudHint& hint : hints_) {
        store.putText(key, hint.key);
        store.putText(key, hint.id);
        // Stored as the float's bit pattern, so the time comes back exactly.
        store.putInt(key, std::bit_cast<int32_t>(hint.remaining));
    }
    store.putInt(key, int32_t(controls_.size()));
    for (const auto& [object, control] : controls_) {
        // The saved address only stands for the object; restore() finds the live one through the
        // store's links.
        store.putInt64(key, int64_t(uintptr_t(control.node.instance)));
        store.putText(key, control.nodeName);
        store.putText(key, control.componentPath);
    }
    store.putInt(key, int32_t(spotEyes_.size()));
    for (const auto& [object, eye] : spotEyes_) {
        store.putInt64(key, int64_t(uintptr_t(eye.control.node.instance)));
        store.putInt(key, std::bit_cast<int32_t>(eye.lastSpeed));
        store.putText(key, eye.control.nodeName);
        store.putText(key, eye.control.componentPath);
    }
    // The last list saved. HP bars, indicators and rain drops are not part of a checkpoint.
    store.putInt(key, int32_t(visibilities_.size()));
    for (const auto& [path, visible] : visibilities_) {
        store.putText(key, path);
        store.putBool(key, visible ? 1 : 0);
    }
    send("hud", "OnCheckpoint", {});
}

void HudDisplay::restore(StateStore* store)
{
    // Placed before the early returns, so the rain has its pictures with or without a checkpoint.
    if (g_rainTextures.empty()) findRainPictures();
    drops_.clear();
    g_rainCount = 0;
    for (const HudHint& hint : hints_)
        send("subtitles", "ShowHint", MenuArgs().addString(hint.id).addText("").addBool(false));
    hints_.clear();
    while (!indicators_.empty()) removeIndicatorAt(indicators_.size() - 1);
    addedThisStep_.clear();
    // Released before the maps are cleared, as clearing them would only drop the raw pointers.
    for (auto& [object, control] : controls_) release(control.clone);
    for (auto& [object, eye] : spotEyes_) release(eye.control.clone);
    controls_.clear();
    spotEyes_.clear();
    visibilities_.clear();

    if (!store) {
        send("death_popup", "ResetCheckpointAttempts", {});
        // While paused, showing the HUD now would undo the pause, so only the state that the
        // resume applies is set.
        if (active_)
            send("hud", "ShowHud", MenuArgs().addBool(true));
        else
            rememberedHudVisible_ = true;
        return;
    }
    const uintptr_t key = store->nextObject();
    // Ties the saved display to this one; a link that already exists is kept.
    if (!store->isLinked(key)) store->setLink(key, uintptr_t(this));
    if (!store->hasEntry(key)) return;
    // Counts are bounded by the values the entry holds, so a damaged store reads no further.
    const int32_t limit = int32_t(std::min<size_t>(store->valueCount(key), INT32_MAX));
    int index = 0;
    // perItem is how many values one item takes: with 20 values in the entry and 3 per hint, a
    // stored count of 1000 becomes 6 and a negative one 0.
    auto countAt = [&](int perItem) { return std::clamp(store->readInt(key, index++), 0, limit / perItem); };
    // A saved object that no live one plays the part of now is dropped with its entry.
    auto objectAt = [&](int at) -> ExtendedObjInstance* {
        const auto saved = uintptr_t(store->readInt64(key, at));
        if (!saved || !store->hasLink(saved) || !store->isLinked(saved)) return nullptr;
        // The link is a bare integer, so the cast relies on it holding the address of an
        // ExtendedObjInstance.
        return reinterpret_cast<ExtendedObjInstance*>(store->getLink(saved));
    };
    TharrowLevelModule::instance().setHudVisible(store->readBool(key, index++) != 0, false);
    // The index is tested as well as the count, because earlier values have already used up part
    // of the entry.
    for (int32_t n = countAt(3); n > 0 && index < limit; --n, index += 3) {
        const float remaining = store->readFloat(key, index + 2);
        // Skipping still moves past the hint's three values, as the loop header advances the
        // index.
        if (std::isnan(remaining)) continue;
        hints_.push_back({store->getText(key, index), store->getText(key, index + 1), remaining});
    }
    // Each control is cloned anew. If its object or node is gone, its values are passed over and
    // the next one still lines up.
    for (int32_t n = countAt(3); n > 0 && index < limit; --n, index += 3)
        if (ExtendedObjInstance* object = objectAt(index))
            showControl(object, store->getText(key, index + 1), store->getText(key, index + 2));
    for (int32_t n = countAt(4); n > 0 && index < limit; --n, index += 4) {
        ExtendedObjInstance* object = objectAt(index);
        if (!object) continue;
        // An eye's values lie as object, speed, node name, path, hence the offsets 2 and 3 here
        // and 1 below.
        addSpotEye(object, store->getText(key, index + 2), store->getText(key, index + 3));
        const auto found = spotEyes_.find(object);
        // Set afterwards because addSpotEye() starts at 1, and only if it made the eye.
        if (found != spotEyes_.end()) found->second.lastSpeed = store->readFloat(key, index + 1);
    }
    // Going through setControlVisibility() also refills the remembered list, so the next save()
    // writes it again.
    for (int32_t n = countAt(2); n > 0 && index < limit; --n, index += 2)
        setControlVisibility(store->getText(key, index), store->readBool(key, index + 1) != 0);
}

// ------------------------------------------------------------------ object removal

void HudDisplay::objectRemoved(PhysicalObjInstance* object)
{
    // The containers refer to objects by raw pointer, so every trace must go before the object
    // does; update() and draw() would otherwise follow a dangling one.
    if (const auto bars = hpBars_.find(object); bars != hpBars_.end()) {
        for (HudHpBar& bar : bars->second) release(bar.bar);
        hpBars_.erase(bars);
    }
    hideControl(object);
    removeSpotEye(object);
    for (size_t i = 0; i < indicators_.size();)
        if (indicators_[i].object == object)
            removeIndicatorAt(i);
        else
            ++i;
    std::erase(addedThisStep_, object);
    // A later object at the same address is another object: it gets a new id.
    ids_.erase(object);
}

// ------------------------------------------------------------------ commands

void HudDisplay::registerCommands(OnRSystem& runtime)
{
    // Each command keeps the pointer of this display, not of the current one, so it may run only
    // while this display lives.
    runtime.registerCommand("SET_SUPER_CONTROL_VISIBILITY", new SetSCVisibilityCO(this));
    runtime.registerCommand("SHOW_HINT", new ShowHintCO(this));
    runtime.registerCommand("SHOW_HUD", new ShowHudCO(this));
    runtime.registerCommand("START_RAIN", new StartRainCO(this));
    runtime.registerCommand("STOP_RAIN", new StopRainCO(this));
    runtime.registerCommand("SHOW_HUD_ELEMENT", new ShowHudElementCO(this));
}

CommandObjInstance* SetSCVisibilityCO::parse(const std::string& text)
{
    const std::vector<std::string> args = splitCommandArgs(text);
    return args.size() == 2 ? new SetSCVisibilityCOI(hud, args[0], parseBool(args[1])) : nullptr;
}

void SetSCVisibilityCOI::execute() { hud->setSuperControlVisibility(path, visible); }

CommandObjInstance* ShowHintCO::parse(const std::string& text)
{
    const std::vector<std::string> args = splitCommandArgs(text);
    // atof reads text that is no number as 0, which makes a hint that soon goes.
    return args.size() == 3 ? new ShowHintCOI(hud, args[0], float(std::atof(args[1].c_str())), args[2]) : nullptr;
}

void ShowHintCOI::execute() { hud->showHint(key, time, id); }

CommandObjInstance* ShowHudCO::parse(const std::string& text)
{
    const std::vector<std::string> args = splitCommandArgs(text);
    if (args.empty() || args.size() > 2) return nullptr;
    // The second argument may be left out and then means not forced.
    return new ShowHudCOI(hud, parseBool(args[0]), args.size() == 2 && parseBool(args[1]));
}

void ShowHudCOI::execute() { TharrowLevelModule::instance().setHudVisible(visible, force); }

CommandObjInstance* StartRainCO::parse(const std::string& text)
{
    const std::vector<std::string> args = splitCommandArgs(text);
    // Any number of arguments other than one falls back to 18 drops instead of refusing the line.
    if (args.size() != 1) return new StartRainCOI(hud, kDefaultRainDrops);
    // A count past the int range reads as the nearest end of it.
    const long long count = std::strtoll(args[0].c_str(), nullptr, 10);
    // A negative count passes through and is ignored by setRainDropCount(); text that is no number
    // reads as 0 and leaves no drops.
    return new StartRainCOI(hud, int(std::clamp<long long>(count, INT_MIN, INT_MAX)));
}

void StartRainCOI::execute() { hud->setRainDropCount(count); }

CommandObjInstance* StopRainCO::parse(const std::string& /*text*/) { return new StopRainCOI(hud); }

void StopRainCOI::execute() { hud->stopRain(); }

CommandObjInstance* ShowHudElementCO::parse(const std::string& text)
{
    const std::vector<std::string> args = splitCommandArgs(text);
    return args.size() == 2 ? new ShowHudElementCOI(hud, parseBool(args[0]), args[1]) : nullptr;
}

void ShowHudElementCOI::execute() { hud->setElementVisibility(visible, name); }
