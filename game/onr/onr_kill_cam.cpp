// The kill-cam check: whether a bow shot may be shown with the kill camera.
#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/core/scripting/print_tags.h"
#include "engine/core/scripting/script_budget.h"
#include "engine/core/scripting/script_runner.h"
#include "game/onr/onr_system.h"
#include "game/scene/objects/ai_script.h"
#include "game/scene/objects/object_messages.h"
#include "game/scene/objects/scripted_obj.h"
#include "game/scene/physics/physical_obj_instance.h"

using Ozra::float3;
using Result = PhysicsScene::CollisionResult;

namespace {

// How far both rays reach along the aim direction.
constexpr float kRayLength = 150.0f;
// The largest step count whose triangle number n * (n + 1) / 2 fits a 64-bit integer.
constexpr int64_t kMaxSteps = 3037000499;
// Reading a field may run an "__index" metamethod: it gets a small budget of its own.
constexpr int kFieldReadInstructionLimit = 100000;

// Every refusal goes through here: one line, and only when the "kill_cam" tag is on.
bool refuse(const char* line)
{
    if (Ozra::isPrintfTagEnabled("kill_cam")) std::fputs(line, stdout);
    return false;
}

bool finite(const float3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The scripted object owning a result's body when its kind is 2 or above, else null.
ScriptedObjInstance* scriptedOwner(const Result& r)
{
    PhysicalObjInstance* owner = r.body ? r.body->owner : nullptr;
    if (!owner || owner->getType() < 2) return nullptr;
    return dynamic_cast<ScriptedObjInstance*>(owner);
}

bool listed(const std::vector<ScriptedObjInstance*>& list, const ScriptedObjInstance* object)
{
    return std::find(list.begin(), list.end(), object) != list.end();
}

int readField(lua_State* state)
{
    lua_getfield(state, 1, lua_tostring(state, 2));
    return 1;
}

// Whether the global table named name holds "zywy" = false. Raw reads answer for plain tables
// and class chains; otherwise the read runs protected (a metamethod may have to run), and one
// that fails counts as no "zywy".
bool markedDead(const std::string& name)
{
    lua_State* state = Ozra::getLuaState();
    if (!state) return false;
    const int top = lua_gettop(state);
    bool dead = false;
    if (lua_checkstack(state, 8) && pushInstanceTable(state, name)) {
        const int table = lua_gettop(state);
        if (!pushRawLookup(state, table, "zywy")) {
            lua_pushcfunction(state, readField);
            lua_pushvalue(state, table);
            lua_pushliteral(state, "zywy");
            if (Ozra::pcallWithBudget(state, 2, 1, 0, kFieldReadInstructionLimit) != LUA_OK) lua_pushnil(state);
        }
        dead = lua_isboolean(state, -1) && !lua_toboolean(state, -1);
    }
    lua_settop(state, top);
    return dead;
}

}  // namespace

const Result* OnRSystem::firstContactResult(const std::vector<Result>& results) const
{
    for (const Result& r : results)
        if (answersContact(r)) return &r;
    return nullptr;
}

bool OnRSystem::checkKillCam(const Ozra::float3x4& aim, const std::vector<std::string>& objectTypes, float stepLength,
                             float dropFactor, bool fullyDrawn)
{
    // The step length divides the distance into steps: 0 or less, or not finite, gives no count.
    if (!(stepLength > 0.0f) || !std::isfinite(stepLength)) return refuse("Krok strzaly musi byc wiekszy od zera!\n");

    const float3 origin = aim.translation();
    const float3 along = {aim.m[1], aim.m[5], aim.m[9]};
    // A ray that cannot be cast (not finite, or of no length) finds nothing.
    auto cast = [&](const float3& from, const float3& to) {
        killCamRays_.clear();
        if (scene && finite(from) && finite(to) && Ozra::lengthSquared(to - from) > 0.0f)
            scene->ray(from, to, killCamRays_, this, 0.0f, 0);
    };

    cast(origin, origin + kRayLength * along);
    if (killCamRays_.empty()) return refuse("Ray nic nie zwrocil!\n");
    const Result* aimed = firstContactResult(killCamRays_);
    if (!aimed) return refuse("Ray zwrocil same materialy z non contact response!\n");
    const float3 hitPoint = aimed->point;
    ScriptedObjInstance* target = scriptedOwner(*aimed);
    if (!target) return refuse("Nie celujemy w scripted objecta!\n");
    if (!target->ai) return refuse("Obiekt w ktory celujemy nie ma AI!\n");
    if (listed(noKillCamList, target)) return refuse("Kolo w ktorego celujemy ma flage zeby nie bylo kill_cama!\n");

    const bool candidate = listed(killCam, target);
    if (lastEnemyMode) {
        if (target != lastEnemy)
            return refuse("Kolo w ktorego celujemy nie jest na stagu (prawdopodobnie NULL)!\n");
    } else if (!candidate) {
        return refuse("Kolo w ktorego celujemy nie jest ostatni na stagu ani nie ma flagi kill_cam!\n");
    }

    const std::string& scriptName = target->ai->name;
    if (markedDead(scriptName)) return refuse("Kolo w ktorego celujemy juz nie zyje!\n");
    if (!fullyDrawn && !listed(killCamOmitted, target))
        return refuse(
            "Nie naciagnelismy luku do pelna, a kolo w ktorego celujemy nie ma flagi omit_full_tightening!\n");

    const bool typeListed = std::any_of(objectTypes.begin(), objectTypes.end(), [&](const std::string& prefix) {
        return scriptName.compare(0, prefix.size(), prefix) == 0;
    });
    if (!typeListed && !candidate) {
        if (Ozra::isPrintfTagEnabled("kill_cam"))
            std::printf("Typ obiektu %s nie jest na liscie w kill cam config, a kolo nie ma flagi kill_cam!\n",
                        scriptName.c_str());
        return false;
    }

    // The arrow falls by drop factor x step length for each step it has flown, summed over the
    // whole steps to the target; the count is clamped so the sum stays a 64-bit integer.
    const float distance = float3::length(hitPoint - origin);
    const double steps = std::min(double(distance) / double(stepLength), double(kMaxSteps));
    const int64_t n = std::isfinite(steps) && steps > 0.0 ? int64_t(steps) : 0;
    const double drop = double(n * (n + 1) / 2) * double(dropFactor) * double(stepLength);
    const float3 lowered = {origin.x, origin.y, float(double(origin.z) - drop)};
    cast(lowered + (0.5f * distance) * along, lowered + kRayLength * along);
    if (killCamRays_.empty()) return refuse("Ray puszczony nizej nic nie zwrocil!\n");
    const Result* dropped = firstContactResult(killCamRays_);
    if (!dropped) return refuse("Ray puszczony nizej zwrocil same materialy z non contact response!\n");
    ScriptedObjInstance* struck = scriptedOwner(*dropped);
    if (!struck) return refuse("Ray puszczony nizej zwrocil cos co nie jest scripted objectem!\n");
    if (struck != target) return refuse("Obiekty zwrocone przez raya i raya puszczonego nizej sa rozne!\n");

    sendObjectMessage(target, "OnKillCam", {}, -1);
    return true;
}
