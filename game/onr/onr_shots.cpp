// Shots and splash damage: the ray or box query through the physics scene, the impulses, the
// effects on the surfaces met and the "OnHit", "OnNonContactHit" and "OnSplash" messages.
#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "game/onr/onr_system.h"
#include "game/scene/objects/object_messages.h"
#include "game/scene/objects/scripted_obj.h"
#include "game/scene/physics/physical_obj_instance.h"
#include "platform/os/os.h"

using Ozra::float3;
using Ozra::ScriptParam;
using Ozra::ScriptParams;
using Ozra::ScriptValue;
using Result = PhysicsScene::CollisionResult;

namespace {

bool finite(const float3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The unit direction of a ray that can be cast: finite from and to, and a length. False otherwise.
bool shotDirection(const float3& origin, const float3& ray, float3& direction)
{
    if (!finite(origin) || !finite(ray) || !finite(origin + ray)) return false;
    const double x = ray.x, y = ray.y, z = ray.z;
    const double length = std::sqrt(x * x + y * y + z * z);
    if (!(length > 0.0)) return false;
    direction = {float(x / length), float(y / length), float(z / length)};
    return true;
}

// The scripted object a result's body belongs to when its kind takes messages (2 or above), else null.
ScriptedObjInstance* messagedOwner(const Result& r)
{
    PhysicalObjInstance* owner = r.body ? r.body->owner : nullptr;
    if (!owner || owner->getType() < 2) return nullptr;
    return dynamic_cast<ScriptedObjInstance*>(owner);
}

// The name a body goes by in messages: its first driven node's, empty when it drives none.
std::string bodyName(const RigidBodyInstance* body)
{
    if (body->nodes.empty() || !body->nodes.front().node) return std::string();
    return body->nodes.front().node->node->name;
}

ScriptValue pointTable(const float3& p)
{
    return ScriptValue::makeTable(
        {ScriptParam::fromFloat("x", p.x), ScriptParam::fromFloat("y", p.y), ScriptParam::fromFloat("z", p.z)});
}

void applyImpulse(const Result& r)
{
    if (r.body->getMotionType() == RigidBodyInstance::kDynamic) r.body->applyHitImpulse(false);
}

// The objects a shot reached and their results, nearest first, in the order the objects were met.
struct HitGroup {
    ScriptedObjInstance* object;
    std::vector<const Result*> results;
};

}  // namespace

bool OnRSystem::answersContact(const Result& r) const
{
    const PhysicalMaterial* material = r.material.empty() ? nullptr : findPhysicalMaterial(r.material);
    return !material || material->contactResponse;
}

void OnRSystem::hit(const float3& origin, const float3& ray, float force, float damage, int penetration,
                    const float3& particleScale, const float3& splash, float decalSize, int shooter, int accuracyId,
                    const Ozra::ScriptParams& weaponParams, bool emitShotEffects)
{
    ++hitCalls;
    if (shotLog.size() < kShotLogSize) {
        const float3 eye = camera ? camera->worldTransform().translation() : cameraPosition;
        shotLog.push_back({eye, origin, ray, damage, shooter, accuracyId});
    }
    // A shot that is not finite or has no length has no direction: no shot rather than NaN pushes.
    float3 direction;
    if (!scene || !std::isfinite(force) || !shotDirection(origin, ray, direction)) return;
    std::vector<Result> results;
    scene->ray(origin, origin + ray, results, this, force, penetration);

    std::vector<HitGroup> groups;
    // Objects reached only through surfaces that answer no contact, with the nodes reached.
    std::vector<std::pair<ScriptedObjInstance*, std::set<std::string>>> nonContact;
    for (const Result& r : results) {
        applyImpulse(r);
        ScriptedObjInstance* object = messagedOwner(r);
        if (!r.material.empty())
            if (const PhysicalMaterial* material = findPhysicalMaterial(r.material)) {
                if (emitShotEffects) emitHitEffects(*material, r, particleScale, direction, decalSize);
                if (object && !answersContact(r)) {
                    auto it = std::find_if(nonContact.begin(), nonContact.end(),
                                           [&](const auto& entry) { return entry.first == object; });
                    if (it == nonContact.end()) it = nonContact.insert(nonContact.end(), {object, {}});
                    for (const NodeLink& link : r.body->nodes)
                        if (link.node) it->second.insert(link.node->node->name);
                    continue;
                }
            }
        if (!object) continue;
        auto group = std::find_if(groups.begin(), groups.end(), [&](const HitGroup& g) { return g.object == object; });
        if (group == groups.end()) group = groups.insert(groups.end(), {object, {}});
        group->results.push_back(&r);
    }

    // The splash goes off where the shot stopped; its messages wait in the queue.
    if (!results.empty() && splash.x != 0.0f)
        splashDamage(results.back().point, splash.x, splash.y, splash.z, nullptr, shooter, accuracyId);

    for (const HitGroup& group : groups) {
        if (!group.object->ai) continue;
        const Result& first = *group.results.front();
        ScriptParams extra;
        extra.reserve(group.results.size());
        for (const Result* r : group.results) extra.push_back({bodyName(r->body), pointTable(r->point)});
        ScriptParams params = {ScriptParam::fromText("target", bodyName(first.body)),
                               ScriptParam::fromFloat("damage", damage), ScriptParam::fromInt("shooter", shooter),
                               ScriptParam::fromInt("accuracyID", accuracyId),
                               {"extraHitNodes", ScriptValue::makeTable(std::move(extra))},
                               {"hit_point", pointTable(first.point)}};
        if (!weaponParams.empty()) params.push_back({"weapon_params", ScriptValue::makeTable(weaponParams)});
        if (group.object->sendMessage(group.object, "OnHit", params, -1)) {
            ++onHitSent;
            if (const auto* type = dynamic_cast<const ScriptedObj*>(group.object->getExtendedType()))
                ++onHitByTarget[type->getScriptName()];
        }
    }
    for (const auto& [object, nodes] : nonContact) {
        if (!object->ai) continue;
        ScriptParams names;
        names.reserve(nodes.size());
        int index = 0;
        for (const std::string& name : nodes) names.push_back(ScriptParam::fromText("node" + std::to_string(index++), name));
        ScriptParams params = {{"nodes", ScriptValue::makeTable(std::move(names))}};
        if (!weaponParams.empty()) params.push_back({"weapon_params", ScriptValue::makeTable(weaponParams)});
        if (sendObjectMessage(object, "OnNonContactHit", params, -1)) ++onNonContactHitSent;
    }
}

void OnRSystem::shootRay(const float3& from, const float3& ray, float force, bool enemyEffects)
{
    float3 direction;
    if (!scene || !std::isfinite(force) || !shotDirection(from, ray, direction)) return;
    std::vector<Result> results;
    scene->ray(from, from + ray, results, this, force, 0);

    // Only the first result of each object counts.
    std::vector<std::pair<ScriptedObjInstance*, const Result*>> listed;
    for (const Result& r : results) {
        applyImpulse(r);
        ScriptedObjInstance* object = messagedOwner(r);
        if (!r.material.empty())
            if (const PhysicalMaterial* material = findPhysicalMaterial(r.material)) {
                if (material->enemy && !enemyEffects) continue;
                emitHitEffects(*material, r, {1, 1, 1}, direction, 0.0f);
                if (object && !answersContact(r)) continue;
            }
        if (!object) continue;
        if (std::find_if(listed.begin(), listed.end(), [&](const auto& e) { return e.first == object; }) == listed.end())
            listed.emplace_back(object, &r);
    }
    if (shotDebug) shotDebugLines.emplace_back(from, from + ray);

    for (const auto& [object, r] : listed) {
        if (!object->ai) continue;
        const ScriptParams params = {
            ScriptParam::fromText("target", bodyName(r->body)), ScriptParam::fromFloat("damage", 15.0f),
            ScriptParam::fromInt("shooter", 21), ScriptParam::fromInt("accuracyID", 7),
            {"hit_point", ScriptValue::makeTable({ScriptParam::fromInt("x", 0), ScriptParam::fromInt("y", 0),
                                                  ScriptParam::fromInt("z", 0)})}};
        if (object->sendMessage(object, "OnHit", params, -1)) ++onHitSent;
    }
}

void OnRSystem::splashDamage(const float3& centre, float radius, float impulse, float damage, ScriptedObjInstance*,
                             int shooter, int accuracyId)
{
    // A splash that is not finite would push and hurt by NaN; a radius of 0 or less reaches nothing.
    if (!scene || !finite(centre) || !std::isfinite(radius) || !std::isfinite(impulse) || !std::isfinite(damage)) return;
    // Kept between calls: a big splash lists hundreds of bodies, and no script runs in between.
    static thread_local std::vector<Result> results;
    results.clear();
    scene->ghostAABB(centre, radius, results, impulse, true);

    struct Group {
        PhysicalObjInstance* object;
        std::vector<const Result*> results;
    };
    std::vector<Group> groups;
    for (const Result& r : results) {
        applyImpulse(r);
        auto group = std::find_if(groups.begin(), groups.end(), [&](const Group& g) { return g.object == r.body->owner; });
        if (group == groups.end()) group = groups.insert(groups.end(), {r.body->owner, {}});
        group->results.push_back(&r);
    }

    for (const Group& group : groups) {
        if (!group.object || group.object->getType() < 2) continue;
        auto* object = dynamic_cast<ScriptedObjInstance*>(group.object);
        if (!object || !object->ai) continue;
        const size_t count = group.results.size();
        // Three results picked at random (repeats allowed) get splats, when there are three or more.
        size_t picks[3] = {count, count, count};
        if (count >= 3)
            for (size_t& pick : picks) pick = size_t(plat::os::crtRand()) % count;

        ScriptParams nodes;
        for (size_t i = 0; i < count; ++i) {
            const Result& r = *group.results[i];
            const float nodeDamage = damage * (1.0f - r.fraction);
            // A node two bodies drive takes the later body's damage.
            for (const NodeLink& link : r.body->nodes) {
                if (!link.node) continue;
                const std::string& name = link.node->node->name;
                auto it = std::find_if(nodes.begin(), nodes.end(), [&](const ScriptParam& p) { return p.name == name; });
                if (it != nodes.end())
                    it->value = ScriptValue(double(nodeDamage));
                else
                    nodes.push_back(ScriptParam::fromFloat(name, nodeDamage));
            }
            if (i != picks[0] && i != picks[1] && i != picks[2]) continue;
            const PhysicalMaterial* material = r.material.empty() ? nullptr : findPhysicalMaterial(r.material);
            if (!material) continue;
            // The splats leave along the unit vector from the centre to the hit turned by a drawn
            // angle about the second axis; a hit at the centre takes the first axis.
            float3 out = r.point - centre;
            const float length = std::sqrt(Ozra::lengthSquared(out));
            out = length < 1e-6f || !std::isfinite(length) ? float3{1, 0, 0} : out * (1.0f / length);
            const float angle = float(plat::os::crtRand() % 15);
            const float c = std::cos(angle), s = std::sin(angle);
            sprayDecals(*material, r, {c * out.x + s * out.z, out.y, c * out.z - s * out.x}, 1.0f);
        }

        ScriptParams params = {{"nodes", ScriptValue::makeTable(std::move(nodes))},
                               ScriptParam::fromInt("shooter", shooter), ScriptParam::fromInt("accuracyID", accuracyId),
                               {"center", pointTable(centre)},
                               {"hit_point", pointTable(object->getTransform().translation())}};
        queueScriptMessage(nullptr, object, "OnSplash", params);
        ++onSplashQueued;
    }
}
