/*
 * Lets menu scripts read and steer controllers through the input sub-module. Most entries check
 * their Lua arguments, find a controller by slot or menu position, and then either change it or
 * push one answer. The controller is looked up anew on each call and not kept between calls. The
 * table at the end binds the functions to the names scripts use.
 */
#include "game/player/input_menu_functions.h"

#include <cmath>
#include <cstdint>

#include "engine/core/input/input.h"
#include "game/player/menu_lua_args.h"
#include "game/player/new_input_sub_module.h"

namespace {

NewInputSubModule& input() { return *NewInputSubModule::instance(); }

// The controller of the slot named by argument 1; null for a wrong call or a free slot.
ControllerInstance* slotArg(lua_State* L, bool& valid)
{
    int32_t slot = 0;
    valid = intArg(L, 1, slot);
    return valid ? input().slotController(slot) : nullptr;
}

bool floatArg(lua_State* L, int index, float& out)
{
    // Tested by type, so a numeric string such as "5", which lua_tonumber would convert, is
    // refused.
    if (lua_type(L, index) != LUA_TNUMBER) return false;
    const double value = lua_tonumber(L, index);
    // A double beyond float's range must not reach the cast below; 3.4e38 lies just under the
    // largest float, about 3.4028e38.
    if (!std::isfinite(value) || std::fabs(value) > 3.4e38) return false;
    out = float(value);
    return true;
}

int startCalibration(lua_State* L)
{
    bool valid = false;
    if (ControllerInstance* c = slotArg(L, valid)) c->startCalibration();
    return 0;
}

// Slot alone: a reset; slot and four numbers: the data.
int setCalibrationData(lua_State* L)
{
    bool valid = false;
    ControllerInstance* c = slotArg(L, valid);
    if (!c) return 0;
    if (lua_gettop(L) < 2) {
        c->setCalibrationData(0, 0, 0, 0, true);
        return 0;
    }
    float v[4];
    // All four numbers are read before the controller is touched, so one bad argument leaves its
    // calibration as it was.
    for (int i = 0; i < 4; ++i)
        if (!floatArg(L, 2 + i, v[i])) return 0;
    c->setCalibrationData(v[0], v[1], v[2], v[3], false);
    return 0;
}

// A slot that is no number, or a free one, stands at (0, 0).
int getCoords(lua_State* L)
{
    bool valid = false;
    const ControllerInstance* c = slotArg(L, valid);
    lua_createtable(L, 0, 2);
    lua_pushnumber(L, c ? c->cursor.x : 0.0);
    lua_setfield(L, -2, "x");
    lua_pushnumber(L, c ? c->cursor.y : 0.0);
    lua_setfield(L, -2, "y");
    return 1;
}

int setCursorControl(lua_State* L)
{
    bool valid = false;
    ControllerInstance* c = slotArg(L, valid);
    // Only a real boolean counts: by Lua truth the number 0 would be true and a missing argument
    // false.
    if (c && lua_type(L, 2) == LUA_TBOOLEAN) c->cursorEnabled = lua_toboolean(L, 2) != 0;
    return 0;
}

int isCamConnected(lua_State* L)
{
    lua_pushboolean(L, input().cameraConnected());
    return 1;
}

// The slot chosen for menu position 1 or 2 holds a controller whose device sees the sphere.
int isSphereVisible(lua_State* L)
{
    int32_t position = 0;
    const ControllerInstance* c =
        intArg(L, 1, position) && (position == 1 || position == 2) ? input().slotController(input().slotChoice(position - 1)) : nullptr;
    // A negative device slot ends the test before the axis is read.
    lua_pushboolean(L, c && c->deviceSlot >= 0 && Ozra::deviceAxisTriple(c->deviceSlot, 74) > 0);
    return 1;
}

int notifyInputSubmodule(lua_State*)
{
    input().enableNoControllerNotice();
    return 0;
}

int isMainPlayer(lua_State* L)
{
    bool valid = false;
    const ControllerInstance* c = slotArg(L, valid);
    // Compares the device's slot, not the slot number passed in: a controller in slot 1 with
    // device slot 0 answers true.
    lua_pushboolean(L, c && c->deviceSlot == 0);
    return 1;
}

}  // namespace

const PlayerMenuFunctions& inputMenuFunctions()
{
    static const PlayerMenuFunctions functions = {
        {"StartCalibration", startCalibration},
        {"SetCalibrationData", setCalibrationData},
        {"GetCoords", getCoords},
        {"SetCursorControl", setCursorControl},
        {"IsCamConnected", isCamConnected},
        {"IsSphereVisible", isSphereVisible},
        {"NotifyInputSubmodule", notifyInputSubmodule},
        {"IsMainPlayer", isMainPlayer},
    };
    return functions;
}
