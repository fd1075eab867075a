// The object functions of the level runtime: paths and spawn points, messages, sounds, camera,
// statistics, kill cam, timeline and screen. As the object's own functions they never raise a
// Lua error: a wrong count or type of argument, or an object that died, does nothing.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/core/scripting/lua_utils.h"
#include "engine/core/scripting/print_tags.h"
#include "engine/core/scripting/script_runner.h"
#include "engineslowlevel/corelib/common/timer.h"
#include "game/onr/onr_object.h"
#include "game/onr/onr_system.h"
#include "game/scene/objects/ai_script.h"
#include "game/scene/physics/physical_obj_instance.h"
#include "game/scene/objects/script_object_functions.h"

namespace {

// Set by registerObjectLuaFunctions. Functions that take no object as self depend on it and do
// nothing while it is null; those with a self mostly go through runtimeOf instead.
OnRSystem* g_runtime = nullptr;  // game thread only

// These compare the exact Lua type, without Lua's own conversions: the text "5" is no number here
// and the number 5 is no text.
bool isText(lua_State* L, int i) { return lua_type(L, i) == LUA_TSTRING; }
bool isNumber(lua_State* L, int i) { return lua_type(L, i) == LUA_TNUMBER; }
bool isFlag(lua_State* L, int i) { return lua_type(L, i) == LUA_TBOOLEAN; }
bool isTable(lua_State* L, int i) { return lua_type(L, i) == LUA_TTABLE; }
// Optional arguments: absent, or of their type.
bool absentOr(lua_State* L, int i, bool (*is)(lua_State*, int)) { return lua_gettop(L) < i || is(L, i); }

// The explicit length keeps text with zero bytes whole. lua_tolstring would turn a number on the
// stack into text in place, so callers check isText first.
std::string textAt(lua_State* L, int i)
{
    size_t length = 0;
    const char* text = lua_tolstring(L, i, &length);
    return text ? std::string(text, length) : std::string();
}
float floatAt(lua_State* L, int i) { return Ozra::narrowToFloat(lua_tonumber(L, i)); }
int intAt(lua_State* L, int i) { return Ozra::truncateToInt(lua_tonumber(L, i)); }

// Leaves three values on the stack, which is why its callers return 3.
void pushFloat3(lua_State* L, const Ozra::float3& v)
{
    Ozra::luaPushFloat(L, v.x);
    Ozra::luaPushFloat(L, v.y);
    Ozra::luaPushFloat(L, v.z);
}

// The runtime's AI instance of self (argument 1) with a count of arguments in range; its object lives.
OnRAiScripInstance* selfAi(lua_State* L, int least, int most)
{
    // Too many arguments are refused just like too few. The cast gives null both when argument 1
    // has no instance and when its instance is of another kind. Because the owner is tested here,
    // callers use ai->owner without a check of their own.
    const int n = lua_gettop(L);
    if (n < least || n > most) return nullptr;
    auto* ai = dynamic_cast<OnRAiScripInstance*>(scriptAiAtByUpvalue(L, 1));
    return ai && ai->owner ? ai : nullptr;
}

// The instance's own runtime comes first, then that of its spawn point. With neither the answer is
// null, so callers test it before use.
OnRSystem* runtimeOf(OnRAiScripInstance* ai)
{
    if (ai->runtime) return ai->runtime;
    return ai->spawnPoint ? ai->spawnPoint->runtime : nullptr;
}

// The position of a node of the object, or of the object when name is null; false: no such node.
bool positionOf(ScriptedObjInstance* object, const std::string* node, Ozra::float3& out)
{
    if (!node) {
        out = object->getTransform().translation();
        return true;
    }
    const int index = object->findNodeIndex(*node);
    if (index < 0) return false;
    out = object->getNode(index).getMatrix().translation();
    return true;
}

// A message argument: a type text, or a table with a text "type" (then registered, ref set).
bool readMessage(lua_State* L, int i, std::string& type, int& ref)
{
    // Set before any return, so a plain text message goes out with -1, meaning no table.
    ref = -1;
    if (isText(L, i)) {
        type = textAt(L, i);
        return true;
    }
    if (!isTable(L, i)) return false;
    // i must be a positive index, because the pushes here would shift a negative one. The raw read
    // runs no metamethod, which could raise an error.
    lua_pushliteral(L, "type");
    lua_rawget(L, i);
    const bool typed = isText(L, -1);
    if (typed) type = textAt(L, -1);
    lua_pop(L, 1);
    if (!typed) return false;
    // luaL_ref pops what it stores, so a copy is pushed and the caller's argument stays in place.
    // The reference keeps the table alive after the call returns, until the queued message is
    // dealt with.
    lua_pushvalue(L, i);
    ref = luaL_ref(L, LUA_REGISTRYINDEX);
    return true;
}

// table must be an absolute index, since the key is pushed before the read. A missing field and
// one of another type both give the fallback, even a text that looks like a number.
float numberField(lua_State* L, int table, const char* key, float fallback)
{
    lua_pushstring(L, key);
    lua_rawget(L, table);
    const float v = isNumber(L, -1) ? floatAt(L, -1) : fallback;
    lua_pop(L, 1);
    return v;
}

// Anything but a real true reads as false, including a missing field and the number 1, which Lua
// itself would count as true.
bool flagField(lua_State* L, int table, const char* key)
{
    lua_pushstring(L, key);
    lua_rawget(L, table);
    const bool v = isFlag(L, -1) && lua_toboolean(L, -1);
    lua_pop(L, 1);
    return v;
}

// Acts on the object's spawn point, not on the object; without a spawn point nothing happens.
int resetFrame(lua_State* L)
{
    if (OnRAiScripInstance* ai = selfAi(L, 1, 1))
        if (ai->spawnPoint) ai->spawnPoint->resetProgress();
    return 0;
}

// An object without a spawn point answers -2, while a refused call returns no value, which the
// script sees as nil.
int howManyMetersLeft(lua_State* L)
{
    OnRAiScripInstance* ai = selfAi(L, 1, 1);
    if (!ai) return 0;
    Ozra::luaPushFloat(L, ai->spawnPoint ? ai->spawnPoint->metersLeft(ai->owner) : -2.0f);
    return 1;
}

// The message must be plain text here; the table form that SendMsgAfterTime takes is refused. The
// spawn point keeps the request together with the object it is for.
int sendMsgIfXmetersLeft(lua_State* L)
{
    OnRAiScripInstance* ai = selfAi(L, 3, 3);
    if (ai && ai->spawnPoint && isNumber(L, 2) && isText(L, 3))
        ai->spawnPoint->setMessageAtMetersLeft(ai->owner, floatAt(L, 2), textAt(L, 3));
    return 0;
}

// Works like SendMsgIfXmetersLeft, with the threshold measured in progress instead of metres.
int sendMsgIfXProgressLeft(lua_State* L)
{
    OnRAiScripInstance* ai = selfAi(L, 3, 3);
    if (ai && ai->spawnPoint && isNumber(L, 2) && isText(L, 3))
        ai->spawnPoint->setMessageAtProgressLeft(ai->owner, floatAt(L, 2), textAt(L, 3));
    return 0;
}

// For SetAdditionalMtx and MulAdditionalMtx: the on-rails object and its named node's matrix.
OnRObjectInstance* onRailsNode(lua_State* L, Ozra::float3x4& node)
{
    // node is written only when an object is returned. An object that is not an OnRObjectInstance
    // has no additional matrix to change, so it is refused like an unknown node name.
    OnRAiScripInstance* ai = selfAi(L, 2, 2);
    if (!ai || !isText(L, 2)) return nullptr;
    auto* object = dynamic_cast<OnRObjectInstance*>(ai->owner);
    if (!object) return nullptr;
    const int index = object->findNodeIndex(textAt(L, 2));
    if (index < 0) return nullptr;
    node = object->getNode(index).getMatrix();
    return object;
}

// Replaces the object's additional matrix with the node's matrix, whatever it held before, and
// returns the node's three position values.
int setAdditionalMtx(lua_State* L)
{
    Ozra::float3x4 m;
    OnRObjectInstance* object = onRailsNode(L, m);
    if (!object) return 0;
    object->setAdditionalMatrix(m);
    if (Ozra::isPrintfTagEnabled("default"))
        for (int row = 0; row < 3; ++row)
            std::printf("%f\t%f\t%f\t%f\n", m(row, 0), m(row, 1), m(row, 2), m(row, 3));
    // m was copied before the object changed, so the script gets the node's position from before
    // the call.
    pushFloat3(L, m.translation());
    return 3;
}

// Combines the node's matrix with the additional matrix already there, so repeated calls add up,
// where SetAdditionalMtx starts afresh.
int mulAdditionalMtx(lua_State* L)
{
    Ozra::float3x4 m;
    OnRObjectInstance* object = onRailsNode(L, m);
    if (!object) return 0;
    object->mulAdditionalMatrix(m);
    pushFloat3(L, m.translation());
    return 3;
}

int resetAdditionalMtx(lua_State* L)
{
    OnRAiScripInstance* ai = selfAi(L, 1, 1);
    if (!ai) return 0;
    if (auto* object = dynamic_cast<OnRObjectInstance*>(ai->owner)) object->setAdditionalMatrix(Ozra::float3x4::identity());
    return 0;
}

// The centre is the position of the named node, so an unknown node name means no damage at all.
// The object itself is passed along with the numbers.
int splashDamage(lua_State* L)
{
    OnRAiScripInstance* ai = selfAi(L, 5, 7);
    if (!ai || !isText(L, 2) || !isNumber(L, 3) || !isNumber(L, 4) || !isNumber(L, 5) || !absentOr(L, 6, isNumber) ||
        !absentOr(L, 7, isNumber))
        return 0;
    OnRSystem* runtime = runtimeOf(ai);
    const std::string node = textAt(L, 2);
    Ozra::float3 centre;
    if (!runtime || !positionOf(ai->owner, &node, centre)) return 0;
    // An argument left out goes on as -1. The type check above has already refused a present
    // argument that is no number.
    const int shooter = lua_gettop(L) >= 6 ? intAt(L, 6) : -1;
    const int accuracy = lua_gettop(L) >= 7 ? intAt(L, 7) : -1;
    runtime->splashDamage(centre, floatAt(L, 3), floatAt(L, 4), floatAt(L, 5), ai->owner, shooter, accuracy);
    return 0;
}

// The object goes to the runtime's deletion queue and is not deleted here, as the script making
// this call belongs to it.
int deleteObject(lua_State* L)
{
    OnRAiScripInstance* ai = selfAi(L, 1, 1);
    if (ai && runtimeOf(ai)) runtimeOf(ai)->queueObjectDeletion(ai->owner);
    return 0;
}

int sendMsgAfterTime(lua_State* L)
{
    OnRAiScripInstance* ai = selfAi(L, 3, 3);
    if (!ai || !runtimeOf(ai)) return 0;
    std::string type;
    int ref = -1;
    // Read after the other checks on purpose: a table message takes a registry reference here, and
    // a refusal after that point would leave it held.
    if (!readMessage(L, 3, type, ref)) return 0;
    // A delay of the wrong type does not refuse the call but counts as 0, and so does an infinite
    // or NaN one.
    const float delay = isNumber(L, 2) ? floatAt(L, 2) : 0.0f;
    runtimeOf(ai)->queueMessage(std::isfinite(delay) ? delay : 0.0f, ai->owner, type, ref);
    return 0;
}

int resetObject(lua_State* L)
{
    OnRAiScripInstance* ai = selfAi(L, 1, 1);
    if (!ai) return 0;
    // The lock is cleared first, so that reset runs with the layer mask unlocked.
    ai->owner->layerMaskLocked = false;
    ai->owner->reset();
    return 0;
}

// Switches both the object and its spawn point; either step is left out when the object is of
// another kind or has no spawn point.
int useSpawnPointSpeed(lua_State* L)
{
    OnRAiScripInstance* ai = selfAi(L, 1, 1);
    if (!ai) return 0;
    if (auto* object = dynamic_cast<OnRObjectInstance*>(ai->owner)) object->useSpawnPointSpeed();
    if (ai->spawnPoint) ai->spawnPoint->useSpawnPointSpeed();
    return 0;
}

int getAnimLength(lua_State* L)
{
    OnRAiScripInstance* ai = selfAi(L, 2, 2);
    if (!ai || !isText(L, 2)) return 0;
    const ExtendedObj* type = ai->owner->getExtendedType();
    const int index = type->findAnimation(textAt(L, 2));
    // Written as a negated comparison so that a NaN frame rate is refused along with zero and
    // negative ones, before the division below.
    if (index < 0 || !(type->getFrameRate() > 0)) return 0;
    const AnimationRange range = type->getAnimationRange(index);
    // The length is in seconds: a range from 10 to 70 at 30 frames per second gives 60 / 30 = 2.
    Ozra::luaPushFloat(L, (range.end - range.start) / type->getFrameRate());
    return 1;
}

int getFromCamDist(lua_State* L)
{
    OnRAiScripInstance* ai = selfAi(L, 1, 2);
    if (!ai || !runtimeOf(ai) || !absentOr(L, 2, isText)) return 0;
    const std::string node = lua_gettop(L) == 2 ? textAt(L, 2) : std::string();
    Ozra::float3 at;
    // Without a second argument the object's own position is measured. A name that matches no node
    // gives no value and does not fall back to the object.
    if (!positionOf(ai->owner, lua_gettop(L) == 2 ? &node : nullptr, at)) return 0;
    Ozra::luaPushFloat(L, runtimeOf(ai)->distanceFromCamera(at));
    return 1;
}

int getFromCamDistForPhysicObj(lua_State* L)
{
    OnRAiScripInstance* ai = selfAi(L, 1, 1);
    // Measures from node 0 and not from the object's transform as GetFromCamDist does, so an
    // object without nodes has to be refused before getNode(0).
    if (!ai || !runtimeOf(ai) || ai->owner->getNodeCount() <= 0) return 0;
    Ozra::luaPushFloat(L, runtimeOf(ai)->distanceFromCamera(ai->owner->getNode(0).getMatrix().translation()));
    return 1;
}

int getCoverInfoSpawnPoint(lua_State* L)
{
    OnRAiScripInstance* ai = selfAi(L, 1, 1);
    if (!ai || !ai->spawnPoint) return 0;
    // Pushed with its length, so the text reaches the script whole even if it holds zero bytes.
    lua_pushlstring(L, ai->spawnPoint->info.data(), ai->spawnPoint->info.size());
    return 1;
}

int getSpawnPointPathProgress(lua_State* L)
{
    OnRAiScripInstance* ai = selfAi(L, 1, 1);
    if (!ai || !ai->spawnPoint) return 0;
    Ozra::luaPushFloat(L, ai->spawnPoint->pathProgress());
    return 1;
}

// The number is handed to the spawn point as it is; no range is checked here.
int setSpawnPointPathProgress(lua_State* L)
{
    OnRAiScripInstance* ai = selfAi(L, 2, 2);
    if (ai && ai->spawnPoint && isNumber(L, 2)) ai->spawnPoint->setPathProgress(floatAt(L, 2));
    return 0;
}

int objectOnScreen(lua_State* L)
{
    OnRAiScripInstance* ai = selfAi(L, 1, 3);
    if (!ai || !runtimeOf(ai) || !absentOr(L, 2, isNumber) || !absentOr(L, 3, isText)) return 0;
    // The margin scales the tested area about the middle of the screen: 1 is the whole screen, 0.5
    // the inner half in both directions.
    const float margin = lua_gettop(L) >= 2 ? floatAt(L, 2) : 1.0f;
    const std::string node = lua_gettop(L) >= 3 ? textAt(L, 3) : std::string();
    Ozra::float3 at;
    if (!positionOf(ai->owner, lua_gettop(L) >= 3 ? &node : nullptr, at)) return 0;
    bool behind = false;
    const Ozra::float2 screen = runtimeOf(ai)->projectToScreen(at, behind);
    // Screen x runs to the aspect ratio and y to 1: with aspect 1.5 and margin 1, a point at x 1.4
    // is on and one at x 1.6 is off. Points behind the camera are ruled out first, since they too
    // can project inside these limits.
    const bool on = !behind && std::fabs(screen.x) < margin * runtimeOf(ai)->aspect && std::fabs(screen.y) < margin;
    lua_pushboolean(L, on);
    return 1;
}

int reciveCollisionMessages(lua_State* L)
{
    OnRAiScripInstance* ai = selfAi(L, 2, 3);
    if (!ai || !runtimeOf(ai) || !isFlag(L, 2) || !absentOr(L, 3, isNumber)) return 0;
    const bool on = lua_toboolean(L, 2);
    // Switching on needs the third argument; switching off works without it and passes 0.
    if (on && lua_gettop(L) < 3) return 0;
    runtimeOf(ai)->setReceivesCollisionMessages(ai->owner, on, on ? floatAt(L, 3) : 0.0f);
    return 0;
}

// Takes no object: the sound's name is argument 1. A volume left out is passed as -1.
int playSound(lua_State* L)
{
    const int n = lua_gettop(L);
    if (!g_runtime || n < 1 || n > 2 || !isText(L, 1) || !absentOr(L, 2, isNumber)) return 0;
    g_runtime->playPreloadedSound(textAt(L, 1), n == 2 ? floatAt(L, 2) : -1.0f);
    return 0;
}

// The sound handle a script holds carries the sound's channel id.
int channelOf(void* handle) { return int(uint32_t(uintptr_t(handle))); }

int playSoundEx(lua_State* L)
{
    // The answer when nothing was started, so the script gets a light userdata in every case.
    // channelOf turns it back into channel -1.
    void* handle = reinterpret_cast<void*>(intptr_t(-1));
    SoundParams params;
    if (lua_gettop(L) == 2 && isText(L, 1) && g_runtime && readSoundParams(L, 2, params)) {
        const std::string name = textAt(L, 1);
        // Looked up before the start, so an unknown name skips the random draw and returns the -1
        // handle.
        if (g_runtime->findPreloadedSound(name)) {
            // r lies between 0 and 1, both included, and picks a volume in the given range: from
            // 0.4 to 0.8, an r of 0.5 gives 0.6. Equal bounds give a fixed volume.
            const float r = float(std::rand()) / float(RAND_MAX);
            const float volume = params.volumeMin + r * std::fabs(params.volumeMax - params.volumeMin);
            const bool fade = params.fadeInTime != 0;
            void* started = g_runtime->startScriptSound(name, params, fade ? 0.0f : volume);
            if (started) {
                handle = started;
                // From silence up to the volume over the fade-in time.
                if (fade) g_runtime->fadeSound(channelOf(handle), params.fadeInTime, volume);
            }
        }
    }
    lua_pushlightuserdata(L, handle);
    return 1;
}

// Fades down to volume 0 over the given time. The handle must be a light userdata such as
// PlaySoundEx returns; a plain number is refused.
int fadeSound(lua_State* L)
{
    if (g_runtime && lua_gettop(L) == 2 && lua_type(L, 1) == LUA_TLIGHTUSERDATA && isNumber(L, 2))
        g_runtime->fadeSound(channelOf(lua_touserdata(L, 1)), floatAt(L, 2), 0.0f);
    return 0;
}

int sendMsgToSpawnPoint(lua_State* L)
{
    const int n = lua_gettop(L);
    if (!g_runtime || n < 2 || n > 3 || !isText(L, 1) || !absentOr(L, 3, isNumber)) return 0;
    SpawnPoint* spawnPoint = g_runtime->findSpawnPoint(textAt(L, 1));
    // front() on an empty list is undefined, so an empty spawn point is refused. This also comes
    // before readMessage, which may take a registry reference.
    if (!spawnPoint || spawnPoint->isEmpty()) return 0;
    std::string type;
    int ref = -1;
    if (!readMessage(L, 2, type, ref)) return 0;
    const float delay = n == 3 ? floatAt(L, 3) : 0.0f;
    // Only the first object on the spawn point gets the message, even when there are more.
    g_runtime->queueMessage(std::isfinite(delay) ? delay : 0.0f, spawnPoint->elements.front().object, type, ref);
    return 0;
}

int compareTwoScriptedObjects(lua_State* L)
{
    if (lua_gettop(L) != 2 || !isNumber(L, 1)) return 0;
    ScriptedObjInstance* object = scriptObjectAt(L, 2);
    if (!object) return 0;
    // Identities are addresses: a Lua number holds one exactly, so compare all 64 bits.
    const double id = lua_tonumber(L, 1);
    // Converting a double outside the range of uint64_t is undefined, so the value must be at
    // least 0 and below 2 to the power 64. NaN fails both comparisons and gives false.
    const bool representable = id >= 0 && id < 18446744073709551616.0;
    lua_pushboolean(L, representable && uint64_t(id) == uint64_t(uintptr_t(object)));
    return 1;
}

// Tells whether a spawn point of that name exists; one that holds no object still answers true.
int checkIfObjectExist(lua_State* L)
{
    if (!g_runtime || lua_gettop(L) != 1 || !isText(L, 1)) return 0;
    lua_pushboolean(L, g_runtime->findSpawnPoint(textAt(L, 1)) != nullptr);
    return 1;
}

// Measures from the calling object itself to the first object on the named spawn point, in a
// straight line: differences of 3, 4 and 0 give 5. An unknown or empty spawn point gives no value.
int getTwoSpawnPointsDist(lua_State* L)
{
    OnRAiScripInstance* ai = selfAi(L, 2, 2);
    if (!ai || !g_runtime || !isText(L, 2)) return 0;
    SpawnPoint* other = g_runtime->findSpawnPoint(textAt(L, 2));
    if (!other || other->isEmpty()) return 0;
    const Ozra::float3 a = ai->owner->getTransform().translation();
    const Ozra::float3 b = other->elements.front().object->getTransform().translation();
    const Ozra::float3 d = {a.x - b.x, a.y - b.y, a.z - b.z};
    Ozra::luaPushFloat(L, std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z));
    return 1;
}

int goToFrame(lua_State* L)
{
    if (!g_runtime || lua_gettop(L) != 3 || !isNumber(L, 1) || !isNumber(L, 2) || !isNumber(L, 3)) return 0;
    // Minutes, seconds and hundredths become one count of hundredths: 1, 30, 50 gives 6000 + 3000
    // + 50 = 9050. The sum is made in double because large arguments would overflow an int.
    const double hundredths = double(intAt(L, 1)) * 6000 + double(intAt(L, 2)) * 100 + double(intAt(L, 3));
    g_runtime->timeline.goToTime(Ozra::truncateToInt(hundredths), false);
    return 0;
}

int countStat(lua_State* L)
{
    const int n = lua_gettop(L);
    if (!g_runtime || n < 2 || n > 4 || !isText(L, 1) || !isNumber(L, 2) || !absentOr(L, 3, isNumber) ||
        !absentOr(L, 4, isNumber))
        return 0;
    // The two optional numbers go on as -1 when the script leaves them out.
    g_runtime->countStat(textAt(L, 1), intAt(L, 2), n >= 3 ? intAt(L, 3) : -1, n >= 4 ? intAt(L, 4) : -1);
    return 0;
}

int getDifficultyLevel(lua_State* L)
{
    // Takes no arguments, not even the object, so a call with a self returns nothing.
    if (!g_runtime || lua_gettop(L) != 0) return 0;
    lua_pushinteger(L, g_runtime->difficulty);
    return 1;
}

int printSpawnPointName(lua_State* L)
{
    OnRAiScripInstance* ai = selfAi(L, 1, 1);
    // Prints only while the "default" print tag is on. It returns no value to the script in any
    // case.
    if (!ai || !Ozra::isPrintfTagEnabled("default")) return 0;
    if (ai->spawnPoint)
        std::printf("PrintSpawnPointName: obiekt ze skryptem %s jest na spawn poincie %s.\n", ai->name.c_str(),
                    ai->spawnPoint->name.c_str());
    else
        std::printf("PrintSpawnPointName: obiekt ze skryptem %s nie jest na spawn poincie!\n", ai->name.c_str());
    return 0;
}

int getSpawnPointAI(lua_State* L)
{
    if (!g_runtime || lua_gettop(L) != 1 || !isText(L, 1)) return 0;
    SpawnPoint* spawnPoint = g_runtime->findSpawnPoint(textAt(L, 1));
    AiScriptInstance* ai = spawnPoint ? spawnPoint->firstObjectAi() : nullptr;
    // The count of results follows pushInstanceTable: 1 when it pushed the script's table, else 0.
    // An unknown spawn point, one without a scripted object and a script without a table thus look
    // alike to the caller.
    return ai && pushInstanceTable(L, ai->name) ? 1 : 0;
}

int emmitShotEffect(lua_State* L)
{
    OnRAiScripInstance* ai = selfAi(L, 2, 4);
    if (!ai || !runtimeOf(ai) || !isText(L, 2) || !absentOr(L, 3, isNumber) || !absentOr(L, 4, isFlag)) return 0;
    const int index = ai->owner->findNodeIndex(textAt(L, 2));
    if (index < 0) return 0;
    const Ozra::float3x4 m = ai->owner->getNode(index).getMatrix();
    // The third column of the matrix, the node's z axis, is the direction of the shot.
    const Ozra::float3 axis = {m(0, 2), m(1, 2), m(2, 2)};
    const float length = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
    // A node without a z axis gives no direction: no shot rather than a shot along NaN.
    if (!(length > 0) || !std::isfinite(length)) return 0;
    // Brings the ray to length 100 whatever the node's scale: an axis of (0, 0, 2) has length 2,
    // so the scale is 50 and the ray (0, 0, 100).
    const float scale = 100.0f / length;
    // A shot without a damage argument still goes out, with damage 0.
    const float damage = lua_gettop(L) >= 3 ? floatAt(L, 3) : 0.0f;
    const bool flag = lua_gettop(L) >= 4 && lua_toboolean(L, 4);
    runtimeOf(ai)->shootRay(m.translation(), {axis.x * scale, axis.y * scale, axis.z * scale}, damage, flag);
    return 0;
}

int registrateForKillCam(lua_State* L)
{
    OnRAiScripInstance* ai = selfAi(L, 1, 1);
    if (ai && runtimeOf(ai)) runtimeOf(ai)->registerForKillCam(ai->owner);
    return 0;
}

int omitFullTighteningForKillCam(lua_State* L)
{
    OnRAiScripInstance* ai = selfAi(L, 1, 1);
    if (ai && runtimeOf(ai)) runtimeOf(ai)->omitFullTighteningForKillCam(ai->owner);
    return 0;
}

int getMapScript(lua_State* L)
{
    if (!g_runtime || lua_gettop(L) != 1 || !isText(L, 1)) return 0;
    std::string name;
    // name is filled in by the search, so the search must run first. When either step fails an
    // explicit nil is pushed, as the function returns one value from here on.
    if (!g_runtime->findObjectByModel(textAt(L, 1), name) || !pushInstanceTable(L, name)) lua_pushnil(L);
    return 1;
}

int setMapCamera(lua_State* L)
{
    if (!g_runtime || lua_gettop(L) != 1 || !isText(L, 1)) return 0;
    ScriptedObjInstance* object = g_runtime->findObjectWithNode(textAt(L, 1));
    // The view switches through the mechanic "InputListener"; without it nothing happens.
    auto* host = object ? dynamic_cast<ScriptCameraHost*>(g_runtime->findMechanic("InputListener")) : nullptr;
    // The one text serves twice: it finds an object that has such a node, then names the camera
    // node on it. The blend time of 0 switches at once.
    if (host) host->setScriptCamera(object, textAt(L, 1), 0.0f);
    return 0;
}

int getOnScreenCoords(lua_State* L)
{
    if (!g_runtime || lua_gettop(L) != 1 || !isTable(L, 1)) return 0;
    float c[3];
    for (int i = 0; i < 3; ++i) {
        lua_rawgeti(L, 1, i + 1);
        const bool number = isNumber(L, -1);
        c[i] = number ? floatAt(L, -1) : 0.0f;
        lua_pop(L, 1);
        // Left after the pop, so the stack is balanced on both paths. One missing or non-number
        // coordinate refuses the call.
        if (!number) return 0;
    }
    bool behind = false;
    const Ozra::float2 screen = g_runtime->projectToScreen({c[0], c[1], c[2]}, behind);
    // Returns two values: a table with x at 1 and y at 2, then whether the point lies behind the
    // camera. The coordinates are not tested against the screen's edges, so the script has to
    // judge both itself.
    lua_createtable(L, 2, 0);
    Ozra::luaPushFloat(L, screen.x);
    lua_rawseti(L, -2, 1);
    Ozra::luaPushFloat(L, screen.y);
    lua_rawseti(L, -2, 2);
    lua_pushboolean(L, behind);
    return 2;
}

int changeSceneProps(lua_State* L)
{
    if (g_runtime && lua_gettop(L) == 2 && isText(L, 1) && isNumber(L, 2))
        g_runtime->changeSceneProps(textAt(L, 1), floatAt(L, 2));
    return 0;
}

int getPreciseTime(lua_State* L)
{
    // Milliseconds with the microseconds kept as a fraction: 1234567 gives 1234.567. It needs
    // neither a runtime nor arguments.
    lua_pushnumber(L, double(Ozra::clockMicroseconds()) / 1000.0);
    return 1;
}

}  // namespace

// Reads a script's sound table into out. When it answers false, out is untouched. On success the
// plain fields are all set, with defaults for missing ones, but nodeObject and nodeName keep the
// caller's values unless a 3D sound names a node.
bool readSoundParams(lua_State* L, int index, SoundParams& out)
{
    if (!isTable(L, index)) return false;
    // Made absolute because the pushes below would shift a negative index to another value.
    index = lua_absindex(L, index);
    lua_pushliteral(L, "volume");
    lua_rawget(L, index);
    if (!isTable(L, -1)) {
        lua_pop(L, 1);
        return false;
    }
    // The "volume" table is on top of the stack, so the top is its absolute index, as numberField
    // needs. It stays there until the pop after its four fields.
    const int volume = lua_gettop(L);
    out.fadeInTime = numberField(L, volume, "fade_in_time", 0);
    out.volumeMin = numberField(L, volume, "min", 0);
    out.volumeMax = numberField(L, volume, "max", 0);
    out.period = numberField(L, volume, "period", 0);
    lua_pop(L, 1);
    out.is3d = flagField(L, index, "is_3d");
    out.rangeNear = numberField(L, index, "range_near", 0);
    // A range_far left out reads as 100, unlike the other numbers, which default to 0.
    out.rangeFar = numberField(L, index, "range_far", 100);
    out.priority = Ozra::truncateToInt(numberField(L, index, "priority", 0));
    out.loop = flagField(L, index, "loop");
    out.loopTime = numberField(L, index, "loop_time", 0);
    lua_pushliteral(L, "func");
    lua_rawget(L, index);
    const std::string func = isText(L, -1) ? textAt(L, -1) : std::string();
    lua_pop(L, 1);
    // The text is compared exactly, including case. Any other text, or none, selects curve 2.
    out.curve = func == "LINERA" ? 0 : func == "QUADRATIC" ? 4 : func == "DOUBLE LOGARITHM" ? 3 : func == "LOG^2" ? 5 : 2;
    lua_pushliteral(L, "node");
    lua_rawget(L, index);
    // is_3d must have been read by now: the node of a sound that is not 3D is ignored.
    if (isTable(L, -1) && out.is3d) {
        const int node = lua_gettop(L);
        // Element 1 is the object and element 2 the node's name. Both stay on the stack until the
        // pop of two; the pop after this block then removes the node value itself, table or not.
        lua_rawgeti(L, node, 1);
        out.nodeObject = scriptObjectAt(L, -1);
        lua_rawgeti(L, node, 2);
        out.nodeName = isText(L, -1) ? textAt(L, -1) : std::string("NULL");
        lua_pop(L, 2);
    }
    lua_pop(L, 1);
    return true;
}

void registerObjectLuaFunctions(OnRSystem* runtime)
{
    // Set even when null, which detaches the functions: their names stay in the Lua state, but
    // those that rely on g_runtime then do nothing. A later call with a runtime registers the same
    // names again.
    g_runtime = runtime;
    if (!runtime) return;
    static const luaL_Reg functions[] = {
        {"ResetFrame", resetFrame},
        {"HowManyMetersLeft", howManyMetersLeft},
        {"SendMsgIfXmetersLeft", sendMsgIfXmetersLeft},
        {"SendMsgIfXProgressLeft", sendMsgIfXProgressLeft},
        {"SetAdditionalMtx", setAdditionalMtx},
        {"MulAdditionalMtx", mulAdditionalMtx},
        {"ResetAdditionalMtx", resetAdditionalMtx},
        {"SplashDamage", splashDamage},
        {"DeleteObject", deleteObject},
        {"SendMsgAfterTime", sendMsgAfterTime},
        {"ResetObject", resetObject},
        {"UseSpawnPointSpeed", useSpawnPointSpeed},
        {"GetAnimLength", getAnimLength},
        {"GetFromCamDist", getFromCamDist},
        {"GetFromCamDistForPhysicObj", getFromCamDistForPhysicObj},
        {"GetCoverInfoSpawnPoint", getCoverInfoSpawnPoint},
        {"GetSpawnPointPathProgress", getSpawnPointPathProgress},
        {"SetSpawnPointPathProgress", setSpawnPointPathProgress},
        {"ObjectOnScreen", objectOnScreen},
        {"ReciveCollisionMessages", reciveCollisionMessages},
        {"PlaySound", playSound},
        {"PlaySoundEx", playSoundEx},
        {"FadeSound", fadeSound},
        {"SendMsgToSpawnPoint", sendMsgToSpawnPoint},
        {"CompareTwoScriptedObjects", compareTwoScriptedObjects},
        {"CheckIfObjectExist", checkIfObjectExist},
        {"GetTwoSpawnPointsDist", getTwoSpawnPointsDist},
        {"GoToFrame", goToFrame},
        {"CountStat", countStat},
        {"GetDifficultyLevel", getDifficultyLevel},
        {"PrintSpawnPointName", printSpawnPointName},
        {"GetSpawnPointAI", getSpawnPointAI},
        {"EmmitShotEffect", emmitShotEffect},
        {"RegistrateForKillCam", registrateForKillCam},
        {"OmitFullTighteningForKillCam", omitFullTighteningForKillCam},
        {"GetMapScript", getMapScript},
        {"SetMapCamera", setMapCamera},
        {"GetOnScreenCoords", getOnScreenCoords},
        {"ChangeSceneProps", changeSceneProps},
        {"GetPreciseTime", getPreciseTime},
    };
    lua_State* L = Ozra::getLuaState();
    for (const luaL_Reg& f : functions) registerObjectFunction(L, f.name, f.func);
}

// Null before the first registration and after a registration with null, so callers have to test
// it.
OnRSystem* objectFunctionsRuntime() { return g_runtime; }
