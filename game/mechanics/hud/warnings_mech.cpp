/*
 * Lets level scripts put warnings, marks and overhead labels on screen at an object's nodes. The
 * Lua functions check their arguments, find the object and forward to the mechanic in g_current; a
 * wrong argument count or type drops the call without a Lua error. A warning keeps a node index
 * and is projected again at every draw, while a mark is projected once and afterwards only its
 * timers change in update. Warnings hold plain object pointers, so objectRemoved has to be called
 * before an object's memory goes.
 */
#include "game/mechanics/hud/warnings_mech.h"

#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/core/scripting/lua_utils.h"
#include "engine/core/scripting/script_runner.h"
#include "engine/core/scripting/state_store.h"
#include "game/mechanics/hud/warning_mech_visualizer.h"
#include "game/onr/onr_system.h"
#include "game/scene/objects/extended_obj_instance.h"
#include "game/scene/objects/script_object_functions.h"
#include "game/scene/objects/scripted_obj.h"

namespace {

WarningsMech* g_current = nullptr;  // game thread only
int g_labelCounter = -1;            // the visualizer's label ids, process-wide

// The explicit length keeps zero bytes inside a Lua string. lua_tolstring turns a number into a
// string in place, so callers test isText first.
std::string textAt(lua_State* L, int i)
{
    size_t length = 0;
    const char* text = lua_tolstring(L, i, &length);
    return text ? std::string(text, length) : std::string();
}

bool isText(lua_State* L, int i) { return lua_type(L, i) == LUA_TSTRING; }

// A number argument as a finite float; false for another type or a number past the float range.
bool finiteAt(lua_State* L, int i, float& out)
{
    if (lua_type(L, i) != LUA_TNUMBER) return false;
    out = Ozra::narrowToFloat(lua_tonumber(L, i));
    return std::isfinite(out);
}

// A whole number argument in the 32-bit range.
bool idAt(lua_State* L, int i, int32_t& out)
{
    if (lua_type(L, i) != LUA_TNUMBER) return false;
    const double value = lua_tonumber(L, i);
    // The range is tested before the cast, which is undefined for a double outside int32_t. The
    // negated form also turns NaN away, and 2.5 fails because its floor is 2.
    if (!(value >= -2147483648.0 && value <= 2147483647.0) || value != std::floor(value)) return false;
    out = int32_t(value);
    return true;
}

// SetWarning(object, id, node name, text)
int luaSetWarning(lua_State* L)
{
    WarningsMech* mech = WarningsMech::current();
    int32_t id = 0;
    if (!mech || lua_gettop(L) != 4 || !idAt(L, 2, id) || !isText(L, 3) || !isText(L, 4)) return 0;
    if (ScriptedObjInstance* object = scriptObjectAt(L, 1)) mech->setWarning(object, id, textAt(L, 3), textAt(L, 4));
    return 0;
}

// RemovetWarning(object, id)
int luaRemoveWarning(lua_State* L)
{
    WarningsMech* mech = WarningsMech::current();
    int32_t id = 0;
    if (!mech || lua_gettop(L) != 2 || !idAt(L, 2, id)) return 0;
    if (ScriptedObjInstance* object = scriptObjectAt(L, 1)) mech->removeWarning(object, id);
    return 0;
}

// LeaveMark(object, node name, text, fade-in, hold, fade-out): times in seconds, finite.
int luaLeaveMark(lua_State* L)
{
    WarningsMech* mech = WarningsMech::current();
    float fadeIn = 0, hold = 0, fadeOut = 0;
    if (!mech || lua_gettop(L) != 6 || !isText(L, 2) || !isText(L, 3) || !finiteAt(L, 4, fadeIn) ||
        !finiteAt(L, 5, hold) || !finiteAt(L, 6, fadeOut))
        return 0;
    if (ScriptedObjInstance* object = scriptObjectAt(L, 1))
        mech->leaveMark(object, textAt(L, 2), textAt(L, 3), fadeIn, hold, fadeOut);
    return 0;
}

// AddOverheadLabel(object, node name, text[, time]): without a time the level's default.
int luaAddOverheadLabel(lua_State* L)
{
    WarningsMech* mech = WarningsMech::current();
    // An explicit nil as fourth argument is counted, so it fails finiteAt and drops the call
    // instead of choosing the default time.
    const int count = lua_gettop(L);
    if (!mech || (count != 3 && count != 4) || !isText(L, 2) || !isText(L, 3)) return 0;
    float time = mech->defaultLabelTime();
    if (count == 4 && !finiteAt(L, 4, time)) return 0;
    if (ScriptedObjInstance* object = scriptObjectAt(L, 1))
        mech->addOverheadLabel(object, textAt(L, 2), textAt(L, 3), time);
    return 0;
}

// Index 1 holds the address of onLevelLoaded's time. It is written only when POINTS is a table
// whose display_time is a number, so the caller's 0 stands otherwise.
int readDisplayTime(lua_State* state)
{
    auto* out = static_cast<float*>(lua_touserdata(state, 1));
    lua_getglobal(state, "POINTS");
    if (lua_istable(state, -1)) {
        lua_getfield(state, -1, "display_time");
        if (lua_type(state, -1) == LUA_TNUMBER) {
            const float value = Ozra::narrowToFloat(lua_tonumber(state, -1));
            *out = std::isfinite(value) ? value : 0.0f;
        }
        lua_pop(state, 1);
    }
    lua_pop(state, 1);
    return 0;
}

}  // namespace

// The Lua functions look up g_current at each call, so the mechanic made last receives them.
// Without a Lua state nothing is registered, but this still becomes the current one.
WarningsMech::WarningsMech(OnRSystem* system) : system_(system)
{
    if (lua_State* state = Ozra::getLuaState()) {
        lua_register(state, "SetWarning", &luaSetWarning);
        lua_register(state, "RemovetWarning", &luaRemoveWarning);
        lua_register(state, "LeaveMark", &luaLeaveMark);
        lua_register(state, "AddOverheadLabel", &luaAddOverheadLabel);
    }
    g_current = this;
}

WarningsMech::~WarningsMech()
{
    // A newer mechanic may already have taken over; clearing without the test would cut it off
    // from the scripts.
    if (g_current == this) g_current = nullptr;
}

WarningsMech* WarningsMech::current() { return g_current; }

void WarningsMech::onLevelLoaded()
{
    float time = 0.0f;
    std::string error;
    const int result = Ozra::readConfigFileProtected(kConfig, &readDisplayTime, &time, &error);
    if (result == Ozra::kLuaFileFailed) {
        std::fprintf(stderr, "%s: the label time reads 0: %s\n", kConfig, error.c_str());
        std::fflush(stderr);
        time = 0.0f;
    }
    defaultLabelTime_ = result == Ozra::kLuaFileRan ? time : 0.0f;
}

bool WarningsMech::project(ExtendedObjInstance* object, int32_t node, float& x, float& y, bool& behind) const
{
    // An index of -1, from a name that was not found, fails here, and the outputs are then left as
    // they were.
    if (!object || node < 0 || node >= object->getNodeCount() || !system_ || !system_->camera) return false;
    const Ozra::float2 at = system_->projectToScreen(object->getNode(node).getMatrix().translation(), behind);
    x = at.x;
    y = at.y;
    return true;
}

void WarningsMech::setWarning(ExtendedObjInstance* object, int32_t id, const std::string& node,
                              const std::string& text)
{
    if (!object) return;
    const WarningKey key{id, object};
    Warning warning{object->findNodeIndex(node), text};
    // The search finds either the equal key or the place where the new one belongs, so inserting
    // there keeps the list sorted. Keys compare by id, then object: id 3 on two objects makes two
    // entries, while setting it twice on one object replaces the first.
    const auto at = std::lower_bound(warnings_.begin(), warnings_.end(), key,
                                     [](const auto& entry, const WarningKey& k) { return entry.first < k; });
    if (at != warnings_.end() && at->first == key)
        at->second = std::move(warning);
    else
        warnings_.insert(at, {key, std::move(warning)});
}

void WarningsMech::removeWarning(ExtendedObjInstance* object, int32_t id)
{
    const WarningKey key{id, object};
    const auto at = std::lower_bound(warnings_.begin(), warnings_.end(), key,
                                     [](const auto& entry, const WarningKey& k) { return entry.first < k; });
    if (at != warnings_.end() && at->first == key) warnings_.erase(at);
}

// The position is fixed now: the mark stays there when the object moves or is removed. Each time
// is stored twice, as the total that markAlpha divides by and as the rest that update runs down.
void WarningsMech::leaveMark(ExtendedObjInstance* object, const std::string& node, const std::string& text,
                             float fadeIn, float hold, float fadeOut)
{
    float x = 0, y = 0;
    bool behind = false;
    if (!object || !project(object, object->findNodeIndex(node), x, y, behind)) return;
    marks_.push_back(WarningMark{text, x, y, fadeIn, hold, fadeOut, fadeIn, hold, fadeOut});
    ++marksLeft_;
}

void WarningsMech::addOverheadLabel(ExtendedObjInstance* object, const std::string& node, const std::string& text,
                                    float time)
{
    float x = 0, y = 0;
    bool behind = false;
    if (object && project(object, object->findNodeIndex(node), x, y, behind)) addLabel(text, time, x, y);
}

// With fadeIn 2 and 0.5 left the result is (2 - 0.5) / 2 = 0.75; with fadeOut 4 and 1 left it is
// 0.25. A mark's rest starts at its total and only falls, so a positive rest means a positive
// divisor.
float WarningsMech::markAlpha(const WarningMark& mark)
{
    if (mark.fadeInLeft > 0) return (mark.fadeIn - mark.fadeInLeft) / mark.fadeIn;
    if (mark.holdLeft > 0) return 1.0f;
    if (mark.fadeOutLeft > 0) return mark.fadeOutLeft / mark.fadeOut;
    return 0.0f;
}

void WarningsMech::update()
{
    for (size_t i = 0; i < marks_.size();) {
        WarningMark& mark = marks_[i];
        // One phase is charged per step and an overrun is not carried on: a 0.1 fade-in under a
        // 0.25 step ends at -0.15, and the hold starts whole at the next step. A zero or negative
        // time skips its phase.
        if (mark.fadeInLeft > 0) {
            mark.fadeInLeft -= gameFrameTime;
        } else if (mark.holdLeft > 0) {
            mark.holdLeft -= gameFrameTime;
        } else if (mark.fadeOutLeft > 0) {
            mark.fadeOutLeft -= gameFrameTime;
        } else {
            // The last mark takes its place and is visited next.
            if (i + 1 != marks_.size()) mark = std::move(marks_.back());
            marks_.pop_back();
            continue;
        }
        ++i;
    }
}

void WarningsMech::draw()
{
    for (const auto& [key, warning] : warnings_) {
        float x = 0, y = 0;
        bool behind = false;
        if (warning.node != -1 && project(key.second, warning.node, x, y, behind) && !behind)
            drawText(warning.text, x, y, 1.0f);
    }
    for (const WarningMark& mark : marks_) drawText(mark.text, mark.x, mark.y, markAlpha(mark));
    endDraw();
}

void WarningsMech::objectRemoved(PhysicalObjInstance* object)
{
    std::erase_if(warnings_,
                  [object](const auto& entry) { return static_cast<PhysicalObjInstance*>(entry.first.second) == object; });
}

void WarningsMech::save(StateStore& store)
{
    // The mechanic's address serves as the store key. One warning, id 3 on node 5 with the text
    // Hot, writes 1, 3, 5, Hot, all as text; the object is not written.
    const uintptr_t key = uintptr_t(this);
    store.link(key);
    store.pushObject(this, "WarningsMech");
    store.putText(key, std::to_string(warnings_.size()));
    for (const auto& [id, warning] : warnings_) {
        store.putText(key, std::to_string(id.first));
        store.putText(key, std::to_string(warning.node));
        store.putText(key, warning.text);
    }
}

void WarningsMech::restore(StateStore* store)
{
    // The saved warnings name no object: they are not made again. Marks stay.
    if (!store) {
        warnings_.clear();
        return;
    }
    const uintptr_t key = store->nextObject();
    if (key != 0 && !store->isLinked(key)) store->setLink(key, uintptr_t(this));
    // A checkpoint with an entry for this mechanic drops the current warnings; one without it
    // leaves them.
    if (key != 0 && store->hasEntry(key)) warnings_.clear();
}

int WarningMechVisualizer::addLabel(const std::string&, float, float, float)
{
    // Counting starts at -1, so the first id is 0; after 1000 the increment gives 1001, which
    // becomes 0.
    if (++g_labelCounter > 1000) g_labelCounter = 0;
    return g_labelCounter;
}

void WarningMechVisualizer::resetLabelCounterForTests() { g_labelCounter = -1; }
