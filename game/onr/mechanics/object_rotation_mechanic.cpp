#include "game/onr/mechanics/object_rotation_mechanic.h"

#include <lua.hpp>

#include <algorithm>
#include <cmath>

#include "engine/core/maths/physics_convert.h"
#include "engine/core/scripting/lua_utils.h"
#include "engine/core/scripting/script_runner.h"
#include "game/onr/onr_object.h"
#include "game/onr/onr_system.h"
#include "game/scene/objects/script_object_functions.h"

namespace {

OnRSystem* g_runtime = nullptr;  // game thread only

// The turn is done once the quaternion angle to the aim is this small.
constexpr float kFinishedAngle = 0.01f;

// Whether a listed object is the dying one, by address: its scripted part is already gone when
// its physical part tells the cleaners.
bool same(const void* listed, const void* dying) { return listed == dying; }

std::string textAt(lua_State* L, int i)
{
    size_t length = 0;
    const char* text = lua_tolstring(L, i, &length);
    return text ? std::string(text, length) : std::string();
}

bool isTextOrNumber(lua_State* L, int i)
{
    const int type = lua_type(L, i);
    return type == LUA_TSTRING || type == LUA_TNUMBER;
}

// StartRotationToObject(object, target, speed, axis[, offset]): the target is a spawn point's name
// (its first spawned object) or an object table. A call whose object, target or axis does not
// exist does nothing; a speed that is no finite number reads 0.
int startRotationToObject(lua_State* L)
{
    if (!g_runtime || lua_gettop(L) < 4) return 0;
    AiScriptInstance* self = scriptAiAtByUpvalue(L, 1);
    auto* object = self ? dynamic_cast<OnRObjectInstance*>(self->owner) : nullptr;
    if (!object) return 0;

    PhysicalObjInstance* target = nullptr;
    if (isTextOrNumber(L, 2)) {
        SpawnPoint* point = g_runtime->findSpawnPoint(textAt(L, 2));
        AiScriptInstance* ai = point ? point->firstObjectAi() : nullptr;
        target = ai ? ai->owner : nullptr;
    } else if (AiScriptInstance* ai = scriptAiAtByUpvalue(L, 2)) {
        target = ai->owner;
    }
    if (!target || !isTextOrNumber(L, 4)) return 0;

    const double number = lua_tonumber(L, 3);
    float speed = std::isfinite(number) ? Ozra::narrowToFloat(number) : 0.0f;
    if (!std::isfinite(speed)) speed = 0.0f;
    const int32_t axis = ObjectRotationMechanic::axisFromName(textAt(L, 4));

    // The first three values of the offset table in traversal order.
    float values[3] = {0, 0, 0};
    if (lua_gettop(L) >= 5 && lua_istable(L, 5) && lua_checkstack(L, 3)) {
        int read = 0;
        lua_pushnil(L);
        while (read < 3 && lua_next(L, 5)) {
            values[read++] = Ozra::narrowToFloat(lua_tonumber(L, -1));
            lua_pop(L, 1);
        }
        if (read == 3) lua_pop(L, 1);  // the key of the third value
    }

    auto* mechanic = dynamic_cast<ObjectRotationMechanic*>(g_runtime->findMechanic(ObjectRotationMechanic::kName));
    if (mechanic) mechanic->startRotation(object, target, speed, axis, {values[0], values[1], values[2]});
    return 0;
}

// The aimed rotation for a direction d, as the columns (the object's axes in world space); false
// when d is along z (or not finite): the aim is then undefined.
bool aimFor(const Ozra::float3& d, int32_t axis, Ozra::float3x4& out)
{
    Ozra::float3 s = {d.y, -d.x, 0};
    const float sideLength = Ozra::float3::length(s);
    if (!(sideLength > 1e-6f)) return false;
    s = s * (1.0f / sideLength);
    const Ozra::float3 u = Ozra::normalizeSafe(Ozra::cross(s, d));
    Ozra::float3 c[3];
    switch (axis) {
    case 1: c[0] = -d, c[1] = s, c[2] = u; break;
    case 2: c[0] = s, c[1] = d, c[2] = u; break;
    case 3: c[0] = -s, c[1] = -d, c[2] = u; break;
    case 4: c[0] = s, c[1] = -u, c[2] = d; break;
    case 5: c[0] = s, c[1] = u, c[2] = -d; break;
    default: c[0] = d, c[1] = -s, c[2] = u; break;
    }
    for (int col = 0; col < 3; ++col) {
        out(0, col) = c[col].x;
        out(1, col) = c[col].y;
        out(2, col) = c[col].z;
    }
    out(0, 3) = out(1, 3) = out(2, 3) = 0;
    return true;
}

}  // namespace

ObjectRotationMechanic::ObjectRotationMechanic(OnRSystem* runtime) : LuaVMContainer(""), runtime(runtime)
{
    registerObjectRotationFunction(runtime);
}

ObjectRotationMechanic::~ObjectRotationMechanic()
{
    if (g_runtime == runtime) g_runtime = nullptr;
}

void ObjectRotationMechanic::startRotation(OnRObjectInstance* object, PhysicalObjInstance* target, float speed,
                                           int32_t axis, const Ozra::float3& offset)
{
    const ObjectRotation turn{object, target, speed, axis, offset};
    for (ObjectRotation& r : rotations)
        if (r.object == object) {
            r = turn;
            return;
        }
    rotations.push_back(turn);
}

int32_t ObjectRotationMechanic::axisFromName(const std::string& name)
{
    static const char* const kAxes[] = {"XP", "XN", "YP", "YN", "ZP", "ZN"};
    for (int32_t i = 0; i < 6; ++i)
        if (name == kAxes[i]) return i;
    return 0;
}

void ObjectRotationMechanic::update()
{
    size_t i = 0;
    while (i < rotations.size()) {
        const ObjectRotation r = rotations[i];
        const Ozra::float3x4 world = r.object->getTransform();
        const Ozra::float3 position = world.translation();
        const Ozra::float3 d =
            Ozra::normalizeSafe(r.target->getTransform().translation() - position + r.offset);
        Ozra::float3x4 aim;
        // Straight above or below the aim has no side: the object keeps its rotation this update.
        if (!aimFor(d, r.axis, aim)) {
            ++i;
            continue;
        }
        Ozra::quat qa, qc;
        Ozra::float3x4ToQuaternion(aim, qa);
        Ozra::float3x4ToQuaternion(world, qc);
        // q and -q are one rotation: measure the angle on the aim's sign nearer the current one,
        // or a turn that has arrived can read as half a circle away.
        if (qa.x * qc.x + qa.y * qc.y + qa.z * qc.z + qa.w * qc.w < 0) qa = {-qa.x, -qa.y, -qa.z, -qa.w};
        const float angle = Ozra::quatAngle(qa, qc);
        if (angle <= kFinishedAngle) {
            // The record goes before the script hears of it, so the script may start another turn.
            rotations[i] = rotations.back();
            rotations.pop_back();
            if (r.object->ai) r.object->sendMessage(r.object, "OnRotationFinished", {}, -1);
            continue;
        }
        const float t = std::min(1.0f, r.speed * gameFrameTime / angle);
        Ozra::quat qn;
        Ozra::quatSlerp(qc, qn, qa, t);
        Ozra::float3x4 turned;
        Ozra::float3x4::fromQuaternion(turned, qn);
        turned(0, 3) = position.x, turned(1, 3) = position.y, turned(2, 3) = position.z;
        // inverse(W) x N on the additional matrix: the world transform becomes N.
        Ozra::float3x4 inverse = world;
        Ozra::float3x4::inverse(inverse);
        Ozra::float3x4 step;
        Ozra::float3x4::multiply(step, inverse, turned);
        r.object->mulAdditionalMatrix(step);
        ++i;
    }
}

void ObjectRotationMechanic::objectRemoved(PhysicalObjInstance* dying)
{
    size_t i = 0;
    while (i < rotations.size()) {
        if (same(rotations[i].object, dying) || same(rotations[i].target, dying)) {
            rotations[i] = rotations.back();
            rotations.pop_back();
            continue;
        }
        ++i;
    }
}

void registerObjectRotationFunction(OnRSystem* runtime)
{
    g_runtime = runtime;
    if (runtime) registerObjectFunction(Ozra::getLuaState(), "StartRotationToObject", startRotationToObject);
}
