/*
 * Lets Lua scripts act on the engine object behind the table they pass as self.
 * registerObjectFunction binds the lookup key to a C function as an upvalue; selfWith checks the
 * argument count and turns the pointer stored under that key into a live AI instance and then its
 * owner. After its type checks a function changes the object or its rigid bodies, or pushes one
 * result. A refused call returns zero results, which a script reads as nil.
 */
#include "game/scene/objects/script_object_functions.h"

#include <cstdio>
#include <string>
#include <vector>

#include "engine/core/scripting/lua_utils.h"
#include "engine/core/scripting/print_tags.h"
#include "game/scene/objects/ai_script.h"
#include "game/scene/physics/physical_obj_instance.h"
#include "game/scene/objects/scripted_obj.h"

// The functions are C functions of a C Lua: a raised error would jump over C++ destructors, so
// they read their arguments only with calls that never raise (raw reads, type checks first).

namespace {

// Tests the real type, unlike lua_isstring, which also accepts numbers. With this check first,
// textAt does not convert a number in place, a step that allocates and can raise.
bool isText(lua_State* state, int index) { return lua_type(state, index) == LUA_TSTRING; }
bool isNumber(lua_State* state, int index) { return lua_type(state, index) == LUA_TNUMBER; }
bool isFlag(lua_State* state, int index) { return lua_type(state, index) == LUA_TBOOLEAN; }

// Copies with the length Lua reports, so text with embedded zeros is kept whole.
std::string textAt(lua_State* state, int index)
{
    size_t length = 0;
    const char* text = lua_tolstring(state, index, &length);
    return text ? std::string(text, length) : std::string();
}

// self at index 1 with exactly count (or between least and most) arguments.
ScriptedObjInstance* selfWith(lua_State* state, int least, int most)
{
    // Must run before the function pushes anything, since the stack height stands for the argument
    // count.
    const int n = lua_gettop(state);
    if (n < least || n > most) return nullptr;
    AiScriptInstance* ai = scriptAiAtByUpvalue(state, 1);
    return ai ? ai->owner : nullptr;
}

// A node list: one name, or a table whose text values are names. False for any other value.
bool readNodeList(lua_State* state, int index, std::vector<std::string>& out)
{
    if (isText(state, index)) {
        out.push_back(textAt(state, index));
        return true;
    }
    // lua_checkstack returns false when the stack cannot grow, where luaL_checkstack would raise.
    if (!lua_istable(state, index) || !lua_checkstack(state, 3)) return false;
    // The pushed key and value would shift a negative index, so index must be absolute; the
    // callers here pass 2.
    lua_pushnil(state);
    while (lua_next(state, index)) {
        if (isText(state, -1)) out.push_back(textAt(state, -1));
        // Drops the value but keeps the key, which lua_next needs to find the following entry.
        lua_pop(state, 1);
    }
    return true;
}

// Runs apply once per listed name: a name given twice is handled twice, and a name without a body
// is skipped.
template <class Apply>
void forEachBody(ScriptedObjInstance* object, const std::vector<std::string>& nodes, Apply apply)
{
    for (const std::string& node : nodes)
        if (RigidBodyInstance* body = object->findRigidBodyByNode(node)) apply(body);
}

// Exact comparison turns away fractions and NaN, so the later cast to int loses nothing.
bool validMotionType(double value) { return value == 0 || value == 1 || value == 2; }

int printCallstack(lua_State* state)
{
    if (!Ozra::isPrintfTagEnabled("default")) return 0;
    std::printf("Lua CallStack:\n");
    lua_Debug ar;
    // Level 0 is this C function itself, so the walk starts at its caller and ends when
    // lua_getstack finds no further level.
    for (int level = 1; lua_getstack(state, level, &ar); ++level) {
        lua_getinfo(state, "Sl", &ar);
        // currentline is -1 where Lua has no line information, as for a C function.
        std::printf("Level %d: (%s) %s:%d\n", level, ar.what ? ar.what : "", ar.short_src, ar.currentline);
    }
    return 0;
}

int setAnimation(lua_State* state)
{
    ScriptedObjInstance* object = selfWith(state, 2, 3);
    if (!object || !isText(state, 2)) return 0;
    // Two arguments mean speed 1; a third one that is no number drops the whole call instead of
    // falling back to 1.
    if (lua_gettop(state) == 3 && !isNumber(state, 3)) return 0;
    const float speed = lua_gettop(state) == 3 ? Ozra::narrowToFloat(lua_tonumber(state, 3)) : 1.0f;
    // setAction takes ownership of the new action and deletes it when it is replaced or the object
    // dies.
    object->setAction(new SNormalAnimation(object, textAt(state, 2), speed));
    return 0;
}

int freezAnimation(lua_State* state)
{
    ScriptedObjInstance* object = selfWith(state, 1, 1);
    // This action's update keeps returning true, so the object's update does not ask the AI for a
    // next action until something else replaces it.
    if (object) object->setAction(new SFreezAnimation(object));
    return 0;
}

int showLayer(lua_State* state)
{
    ScriptedObjInstance* object = selfWith(state, 3, 3);
    if (!object || !isFlag(state, 3)) return 0;
    const bool shown = lua_toboolean(state, 3);
    if (isText(state, 2)) {
        object->setLayerVisibleByName(textAt(state, 2), shown);
        return 0;
    }
    std::vector<std::string> names;
    if (!lua_istable(state, 2) || !readNodeList(state, 2, names)) return 0;
    const ExtendedObj* type = object->getExtendedType();
    // Edits a copy and sets it once after the loop, so layers not named keep their state.
    std::string mask = object->getLayerMask();
    for (const std::string& name : names)
        for (size_t i = 0; i < type->layerNames.size(); ++i)
            if (type->layerNames[i] == name) {
                // Position i of the mask goes with layerNames[i]: with names a, b, c and mask
                // "110", hiding b gives "100". An index past the mask changes nothing, and the
                // break stops at the first layer of that name.
                if (i < mask.size()) mask[i] = shown ? '1' : '0';
                break;
            }
    object->setLayerMask(mask);
    return 0;
}

int showNode(lua_State*) { return 0; }

int enableCcd(lua_State* state)
{
    ScriptedObjInstance* object = selfWith(state, 3, 3);
    if (!object || !isText(state, 2) || !isFlag(state, 3)) return 0;
    const bool on = lua_toboolean(state, 3);
    forEachBody(object, {textAt(state, 2)}, [&](RigidBodyInstance* b) { b->setContinuousCollision(on); });
    return 0;
}

int showRigidBody(lua_State* state)
{
    ScriptedObjInstance* object = selfWith(state, 3, 3);
    std::vector<std::string> nodes;
    if (!object || !isFlag(state, 3) || !readNodeList(state, 2, nodes)) return 0;
    const bool shown = lua_toboolean(state, 3);
    forEachBody(object, nodes, [&](RigidBodyInstance* b) { b->setShown(shown); });
    return 0;
}

int overrideNodeMaterial(lua_State* state)
{
    ScriptedObjInstance* object = selfWith(state, 3, 3);
    if (!object || !isText(state, 2) || !isText(state, 3)) return 0;
    const std::string material = textAt(state, 3);
    forEachBody(object, {textAt(state, 2)}, [&](RigidBodyInstance* b) {
        b->materialOverride = true;
        b->overrideMaterialName = material;
    });
    return 0;
}

int setNodeInteractivity(lua_State* state)
{
    ScriptedObjInstance* object = selfWith(state, 3, 3);
    std::vector<std::string> nodes;
    // The order of the tests matters: the type is checked before the value is read, and the list
    // is walked only for a call that will be carried out. A table without texts gives an empty
    // list and changes no body.
    if (!object || !isNumber(state, 3) || !validMotionType(lua_tonumber(state, 3)) || !readNodeList(state, 2, nodes))
        return 0;
    const int type = int(lua_tonumber(state, 3));
    forEachBody(object, nodes, [&](RigidBodyInstance* b) { b->setMotionType(type); });
    return 0;
}

int setObjInteractivity(lua_State* state)
{
    ScriptedObjInstance* object = selfWith(state, 2, 2);
    if (!object || !isNumber(state, 2) || !validMotionType(lua_tonumber(state, 2))) return 0;
    object->setInteractive(int(lua_tonumber(state, 2)));
    return 0;
}

int getLayersNum(lua_State* state)
{
    ScriptedObjInstance* object = selfWith(state, 1, 1);
    if (!object) return 0;
    lua_pushinteger(state, object->getExtendedType()->getLayerCount());
    return 1;
}

int getLayerName(lua_State* state)
{
    ScriptedObjInstance* object = selfWith(state, 2, 2);
    if (!object || !isNumber(state, 2)) return 0;
    const ExtendedObj* type = object->getExtendedType();
    // Kept as a double until the range is checked, because casting NaN or a huge value to int is
    // undefined.
    const double n = lua_tonumber(state, 2);
    // Outside 1 to the layer count there is no name.
    if (!(n >= 1 && n < double(type->getLayerCount()) + 1)) return 0;
    // Scripts count layers from 1, the type from 0, and a fraction is cut off: with 3 layers, 3.7
    // passes as below 4 and gives index 2.
    const std::string name = type->getLayerName(int(n) - 1);
    lua_pushlstring(state, name.data(), name.size());
    return 1;
}

int acceptHit(lua_State* state)
{
    ScriptedObjInstance* object = selfWith(state, 2, 2);
    std::vector<std::string> nodes;
    if (!object || !readNodeList(state, 2, nodes)) return 0;
    forEachBody(object, nodes, [](RigidBodyInstance* b) { b->applyHitImpulse(false); });
    return 0;
}

int breakJoints(lua_State* state)
{
    ScriptedObjInstance* object = selfWith(state, 1, 1);
    if (!object) return 0;
    object->breakBreakableConstraints();
    return 0;
}

int breakJoint(lua_State* state)
{
    ScriptedObjInstance* object = selfWith(state, 2, 2);
    if (!object || !isText(state, 2)) return 0;
    object->breakConstraint(textAt(state, 2));
    return 0;
}

int getMapObject(lua_State* state)
{
    ScriptedObjInstance* object = selfWith(state, 2, 2);
    if (!object || !isText(state, 2)) return 0;
    ScriptedObjInstance* found = object->findMapObject(textAt(state, 2));
    // Without an AI there is no instance name to look up a table by, so the script gets nothing,
    // as for an unknown object.
    if (!found || !found->ai) return 0;
    return pushInstanceTable(state, found->ai->name) ? 1 : 0;
}

}  // namespace

AiScriptInstance* scriptAiAtByUpvalue(lua_State* state, int index)
{
    if (!lua_istable(state, index)) return nullptr;
    // Copies a string Lua already holds, while lua_pushliteral would have to find or create it.
    // Upvalue 1 is the key only while a function from registerObjectFunction is running.
    lua_pushvalue(state, lua_upvalueindex(1));
    // The pushed key moves a relative index down by one: a table at -1 is now at -2. The raw read
    // runs no "__index" and so cannot raise.
    lua_rawget(state, index < 0 ? index - 1 : index);
    // Only light userdata counts; for a full userdata lua_touserdata would return the address of
    // its memory block.
    const void* cObject = lua_type(state, -1) == LUA_TLIGHTUSERDATA ? lua_touserdata(state, -1) : nullptr;
    lua_pop(state, 1);
    return AiScriptInstance::fromLightUserdata(cObject);
}

void registerObjectFunction(lua_State* state, const char* name, lua_CFunction function)
{
    lua_pushliteral(state, "cObject");
    // Pops the key and stores it as upvalue 1, the slot scriptAiAtByUpvalue reads.
    lua_pushcclosure(state, function, 1);
    lua_setglobal(state, name);
}

AiScriptInstance* scriptAiAt(lua_State* state, int index)
{
    if (!lua_istable(state, index)) return nullptr;
    // Pushes the key itself, so this variant does not depend on which C function is running.
    lua_pushliteral(state, "cObject");
    lua_rawget(state, index < 0 ? index - 1 : index);
    const void* cObject = lua_type(state, -1) == LUA_TLIGHTUSERDATA ? lua_touserdata(state, -1) : nullptr;
    lua_pop(state, 1);
    return AiScriptInstance::fromLightUserdata(cObject);
}

ScriptedObjInstance* scriptObjectAt(lua_State* state, int index)
{
    AiScriptInstance* ai = scriptAiAt(state, index);
    return ai ? ai->owner : nullptr;
}

void registerScriptObjectFunctions(lua_State* state)
{
    // No null entry closes the list, since the range loop knows its length; luaL_setfuncs would
    // need one.
    static const luaL_Reg functions[] = {
        {"PrintCallstack", printCallstack},
        {"SetAnimation", setAnimation},
        {"FreezAnimation", freezAnimation},
        {"ShowLayer", showLayer},
        {"ShowNode", showNode},
        {"EnableCCD", enableCcd},
        {"ShowRigidBody", showRigidBody},
        {"ZloOverrideNodeMaterial", overrideNodeMaterial},
        {"SetNodeInteractivity", setNodeInteractivity},
        {"SetObjInteractivity", setObjInteractivity},
        {"GetLayersNum", getLayersNum},
        {"GetLayerName", getLayerName},
        {"AcceptHit", acceptHit},
        {"BreakJoints", breakJoints},
        {"BreakJoint", breakJoint},
        {"GetMapObject", getMapObject},
    };
    for (const luaL_Reg& f : functions) registerObjectFunction(state, f.name, f.func);
}
