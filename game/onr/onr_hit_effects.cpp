// Hit effects: particles, sounds and marks where shots, splashes, contacts and steps meet a
// surface, driven by the surface's physical material.
#include "game/onr/onr_hit_effects.h"

#include <cmath>
#include <numbers>

#include "engine/renderscene/mesh.h"
#include "engine/renderscene/object_loader.h"
#include "engine/sound/sound_manager.h"
#include "game/onr/camera/onr_camera.h"
#include "game/onr/decals_manager.h"
#include "game/onr/onr_system.h"
#include "game/scene/objects/game_emitters.h"
#include "game/scene/physics/physical_obj_instance.h"
#include "platform/os/os.h"

using Ozra::float3;
using Ozra::float3x4;
using Result = PhysicsScene::CollisionResult;

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
// Decals are placed only this near the camera; splats anywhere.
constexpr float kDecalCameraRange = 50.0f;
constexpr float kStepProbeDepth = 5.0f;

bool isFinite(const float3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// One of n alternatives, drawn from the 15-bit generator.
size_t pick(size_t n) { return size_t(plat::os::crtRand()) % n; }

// A world placement at point whose third axis (the one emitters spray along) is main; the
// other two come from the world's up axis, or its x axis when main is nearly vertical.
float3x4 placementAlong(const float3& point, const float3& main)
{
    const float3 z = Ozra::normalizeSafe(main);
    float3 x = Ozra::cross({0, 0, 1}, z);
    if (Ozra::lengthSquared(x) < 1e-6f) x = Ozra::cross({1, 0, 0}, z);
    x = Ozra::normalizeSafe(x);
    const float3 y = Ozra::cross(z, x);
    float3x4 m;
    const float3 columns[4] = {x, y, z, point};
    for (int c = 0; c < 4; ++c) {
        m(0, c) = columns[c].x;
        m(1, c) = columns[c].y;
        m(2, c) = columns[c].z;
    }
    return m;
}

// The inverse of a node's world matrix; false when it has none (a node scaled to nothing).
bool invertNodeMatrix(float3x4& m)
{
    float3x4::inverse(m);
    for (float v : m.m)
        if (!std::isfinite(v)) return false;
    return true;
}

}  // namespace

std::vector<float3> splatRayDirections(int count, float angleDegrees, const float3& direction,
                                       const std::function<int()>& random)
{
    std::vector<float3> rays;
    if (count <= 0) return rays;
    // The frame about the direction; a vertical direction has no horizontal normal of its own.
    float3 u = {direction.y, -direction.x, 0};
    u = float3::length(u) < 1e-6f ? float3{1, 0, 0} : Ozra::normalizeSafe(u);
    const float3 v = Ozra::normalizeSafe(Ozra::cross(u, direction));
    const float a0 = (1.0f - angleDegrees / 180.0f) * (kPi / 2);
    rays.push_back({0, 0, -1});
    for (int k = 1; k < count; ++k) {
        const float e = (float(random()) / float(plat::os::kCrtRandMax)) * (kPi / 2 - a0) + a0;
        const float f = kPi - 2 * kPi * (float(random()) / float(plat::os::kCrtRandMax));
        const float3 w = std::cos(e) * std::cos(f) * u + std::sin(e) * direction + std::cos(e) * std::sin(f) * v;
        rays.push_back(Ozra::normalizeSafe(w));
    }
    return rays;
}

void OnRSystem::emitHitEffects(const PhysicalMaterial& material, const Result& result, const float3& particleScale,
                               const float3& direction, float decalScale)
{
    // The emitter follows the body's primary node: a body whose node has no inverse (scaled to
    // nothing) gets no particles.
    RigidBodyInstance* body = result.body;
    if (!material.particles.empty() && scene && body) {
        const MaterialParticle& particle = material.particles[pick(material.particles.size())];
        float3x4 toNode = body->getNodeMatrix();
        if (invertNodeMatrix(toNode)) {
            float3x4 local;
            float3x4::multiply(local, toNode, placementAlong(result.point, result.direction));
            auto* emitter = new RBParticleEmitter(scene, particle.name, body, local, particle.power * particleScale.x,
                                                  particle.intensity * particleScale.y,
                                                  particle.size * particleScale.z);
            body->emitters.push_back(emitter);
        }
    }
    playRandomSound(material, result);
    if (decalScale != 0.0f) sprayDecals(material, result, direction, decalScale);
}

void OnRSystem::playMaterialSound(const MaterialSoundSet& set, const float3& at, float rangeNear, float rangeFar,
                                  float volume)
{
    if (set.handles.empty() || !scene) return;
    Ozra::SoundSample* sample = set.handles[pick(set.handles.size())];
    const Ozra::SoundHandle handle = scene->playSound3D(sample, rangeNear, rangeFar, set.priority, 0, 1);
    Ozra::SoundManager* manager = scene->getSoundManager();
    // A sound that did not start leaves nothing to place.
    if (Ozra::SoundVoice* voice = manager ? manager->voice(handle) : nullptr) {
        voice->position = at;
        voice->volume = volume;
    }
}

void OnRSystem::playRandomSound(const PhysicalMaterial& material, const Result& result)
{
    const MaterialSoundSet& set = material.sounds;
    playMaterialSound(set, result.point, set.rangeNear, set.rangeFar, set.volume);
}

void OnRSystem::sprayDecals(const PhysicalMaterial& material, const Result& result, const float3& direction,
                            float scale)
{
    if (!material.splats.empty() && scene) {
        const std::string& texture = material.splats[pick(material.splats.size())];
        const PhysicalObjInstance* shotObject = result.body ? result.body->owner : nullptr;
        std::vector<Result> hits;
        for (const float3& ray : splatRayDirections(material.splatCount, material.splatAngle, direction,
                                                    &plat::os::crtRand)) {
            scene->rayAllHits(result.point, result.point + material.splatDistance * ray, hits);
            for (const Result& hit : hits) {
                // Not on the shot object itself, nor on surfaces that answer no contacts or whose
                // material the level does not know.
                if (!hit.body || (shotObject && hit.body->owner == shotObject)) continue;
                const PhysicalMaterial* surface = hit.material.empty() ? nullptr : findPhysicalMaterial(hit.material);
                if (!hit.material.empty() && (!surface || !surface->contactResponse)) continue;
                ++marksAsked;
                placeBodyDecal(hit, texture, material.splatSize * scale, 0.2f);
            }
        }
    }
    if (!material.decals.empty()) {
        const float3 eye = camera ? camera->worldTransform().translation() : cameraPosition;
        if (float3::length(result.point - eye) < kDecalCameraRange) {
            const std::string& texture = material.decals[pick(material.decals.size())];
            ++marksAsked;
            placeBodyDecal(result, texture, material.decalSize * scale, 0.2f);
        }
    }
}

void OnRSystem::placeBodyDecal(const PhysicsScene::CollisionResult& result, const std::string& texture, float size,
                               float depth)
{
    RigidBodyInstance* body = result.body;
    if (!decals_ || !body || body->nodes.empty() || !(result.fraction > 0.001f)) return;
    // The hit in the frame of the body's primary node; a node scaled to nothing takes no mark.
    const Ozra::float3x4 node = body->getNodeMatrix();
    Ozra::float3x4 toNode = node;
    Ozra::float3x4::inverse(toNode);
    for (float v : toNode.m)
        if (!std::isfinite(v)) return;
    Ozra::float3 point, normal = result.normal;
    Ozra::float3x4::transformPoint(toNode, point, result.point);
    Ozra::float3x4::transformPointsBatch(toNode, &normal, 1);
    const Ozra::float3x4 box = makeDecalProjector(point, normal, size, depth);
    Ozra::RenderScene::MeshInstance* mark = decals_->addDecal(body, box, result.point, size);
    if (!mark) return;
    if (Ozra::RenderScene::Material* material = decals_->findDecalMaterial(texture)) mark->setSubMeshId(0, material);
    Ozra::float3x4 world;
    Ozra::float3x4::multiply(world, node, box);
    mark->setTransform(world, world.translation());
    // The mark draws as part of the body's first render node: it takes that node's render id.
    if (auto* object = dynamic_cast<Ozra::RenderScene::ObjectLoader::ObjectI*>(body->nodes.front().node))
        if (object->meshInstance) object->meshInstance->shareRenderId(mark);
}

void OnRSystem::emitCollisionEffects(const PhysicalMaterial& material, const float3& point)
{
    if (!material.collisionParticles.empty() && scene) {
        const MaterialParticle& particle = material.collisionParticles[pick(material.collisionParticles.size())];
        float3x4 at = float3x4::identity();
        at(0, 3) = point.x, at(1, 3) = point.y, at(2, 3) = point.z;
        // The scene takes the emitter and deletes it once it has played.
        new YourParticleEmitter(scene, particle.name, at, particle.power, particle.intensity, particle.size);
    }
    const MaterialSoundSet& set = material.collisionSounds;
    playMaterialSound(set, point, set.rangeNear, set.rangeFar, set.volume);
}

void OnRSystem::playStepSound(const float3& point, float volume)
{
    // A step from nowhere, or at no sensible loudness, makes no sound.
    if (!scene || !isFinite(point) || !std::isfinite(volume)) return;
    std::vector<Result> results;
    scene->ray(point, point - float3{0, 0, kStepProbeDepth}, results, this, 0.0f, 0);
    // The first surface the level knows with step sounds plays; an unknown one ends the search.
    for (const Result& r : results) {
        const PhysicalMaterial* material = r.material.empty() ? nullptr : findPhysicalMaterial(r.material);
        if (!material) return;
        const MaterialSoundSet& set = material->stepSounds;
        if (set.handles.empty()) continue;
        playMaterialSound(set, r.point, 1.0f, 100.0f, set.volume * volume);
        return;
    }
}
