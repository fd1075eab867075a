// The projectile system's kill cam: its configuration and hero model at level load, and the
// sequence the bow starts (side camera, hero animation, the arrow followed in slow motion, the
// target watched from a fixed point), with every way out of it ending in the same steps.
#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "engine/core/files/archive_manager.h"
#include "engine/core/files/data_files.h"
#include "engine/core/files/game_folder_paths.h"
#include "engine/core/files/string_utils.h"
#include "engine/core/scripting/limited_state.h"
#include "engine/core/scripting/print_tags.h"
#include "engine/core/scripting/lua_utils.h"
#include "engine/core/scripting/script_runner.h"
#include "game/onr/onr_object.h"
#include "game/onr/onr_system.h"
#include "game/scene/objects/ai_script.h"
#include "game/scene/objects/extended_obj_instance.h"
#include "game/scene/objects/scripted_obj.h"
#include "game/weapons/projectiles/projectile_system.h"
#include "game/weapons/projectiles/projectile_type.h"

using Ozra::float3;
using Ozra::float3x4;

namespace {

constexpr const char* kKillCamFile = "Data/mechanics/projectiles/kill_cam_config.lua";
constexpr size_t kKillCamMemoryLimit = 16u << 20;
// The ranges of the configuration's numbers: seconds of a blend, the hero's animation or the
// watch, and metres short of the target where the camera stops.
constexpr double kLongestLength = 60, kFarthestStop = 1000;
// Main-loop steps one phase of the sequence may take (two minutes): past it the kill cam is cut
// short, whatever the level did to the arrow or the clock.
constexpr int kPhaseStepLimit = 3600;

// What the configuration gives, read inside the protected call.
struct KillCamRead {
    bool hasTable = false;
    std::string missing;  // the first required key absent
    std::string refused;  // the first number key whose value is no number in its range
    KillCamConfig config;
    std::string heroPath;
    // With a type name and a level name set: the hero's layer names for them.
    std::string typeName, levelName;
    std::vector<std::string> layers;
};

// A number key, 0 when absent. A value that is not a number, not finite or outside [low, high]
// is refused (the first one noted): a length, factor or distance out of its range could keep a
// phase of the sequence from ever ending.
float numberAt(lua_State* L, int table, const char* key, double low, double high, std::string& refused)
{
    lua_getfield(L, table, key);
    const int type = lua_type(L, -1);
    const double value = type == LUA_TNUMBER ? lua_tonumber(L, -1) : 0.0;
    lua_pop(L, 1);
    if (type == LUA_TNIL) return 0.0f;
    if (type != LUA_TNUMBER || !std::isfinite(value) || value < low || value > high) {
        if (refused.empty()) {
            char said[160];
            // Not a number is said without the sign its bits may carry.
            if (type == LUA_TNUMBER && std::isnan(value))
                std::snprintf(said, sizeof said, "\"%s\" is nan, not a number from %g to %g", key, low, high);
            else if (type == LUA_TNUMBER)
                std::snprintf(said, sizeof said, "\"%s\" is %g, not a number from %g to %g", key, value, low, high);
            else
                std::snprintf(said, sizeof said, "\"%s\" is a %s, not a number from %g to %g", key,
                              lua_typename(L, type), low, high);
            refused = said;
        }
        return 0.0f;
    }
    return Ozra::narrowToFloat(value);
}

std::optional<std::string> textAt(lua_State* L, int table, const char* key)
{
    lua_getfield(L, table, key);
    std::optional<std::string> value;
    if (lua_type(L, -1) == LUA_TSTRING) {
        size_t length = 0;
        const char* text = lua_tolstring(L, -1, &length);
        value = std::string(text, length);
    }
    lua_pop(L, 1);
    return value;
}

// The string values of the table on top, in traversal order.
void appendStrings(lua_State* L, std::vector<std::string>& out)
{
    const int t = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, t)) {
        if (lua_type(L, -1) == LUA_TSTRING) {
            size_t length = 0;
            const char* text = lua_tolstring(L, -1, &length);
            out.emplace_back(text, length);
        }
        lua_pop(L, 1);
    }
}

// A list key: false when absent or not a table.
bool listAt(lua_State* L, int table, const char* key, std::vector<std::string>& out)
{
    lua_getfield(L, table, key);
    const bool ok = lua_istable(L, -1);
    if (ok) appendStrings(L, out);
    lua_pop(L, 1);
    return ok;
}

int readKillCam(lua_State* L)
{
    auto* read = static_cast<KillCamRead*>(lua_touserdata(L, 1));
    lua_getglobal(L, "PROJECTILE_KILL_CAM");
    if (!lua_istable(L, -1)) return 0;
    const int t = lua_gettop(L);
    read->hasTable = true;
    KillCamConfig& c = read->config;
    const auto need = [read](bool present, const char* key) {
        if (!present && read->missing.empty()) read->missing = std::string("\"") + key + "\"";
    };
    need(listAt(L, t, "weapon_types", c.weaponTypes), "weapon_types");
    need(listAt(L, t, "projectile_types", c.projectileTypes), "projectile_types");
    need(listAt(L, t, "object_types", c.objectTypes), "object_types");
    const auto text = [&](const char* key, std::string& out) {
        std::optional<std::string> value = textAt(L, t, key);
        need(value.has_value(), key);
        out = value.value_or(std::string());
    };
    text("tharrow_spawn_box", c.spawnBoxName);
    text("tharrow_path", read->heroPath);
    text("side_cam_name", c.sideCamName);
    const auto length = [&](const char* key) { return numberAt(L, t, key, 0, kLongestLength, read->refused); };
    c.firstBlendLength = length("first_interpolation_length");
    text("tharrow_animation", c.heroAnimation);
    c.heroAnimationLength = length("tharrow_animation_length");
    text("arrow_box_name", c.arrowBoxName);
    c.secondBlendLength = length("second_interpolation_length");
    c.firstSlowMotion = numberAt(L, t, "first_slow_motion", 0, 1, read->refused);
    c.secondSlowMotion = numberAt(L, t, "second_slow_motion", 0, 1, read->refused);
    c.cameraStopDistance = numberAt(L, t, "camera_stop_distance", 0, kFarthestStop, read->refused);
    c.followTargetLength = length("following_target_length");

    // "layers": key lists of level names to lists of layer names; "projectile_layers": type to layer.
    lua_getfield(L, t, "layers");
    need(lua_istable(L, -1), "layers");
    if (lua_istable(L, -1) && !read->levelName.empty()) {
        const int layers = lua_gettop(L);
        lua_pushnil(L);
        while (lua_next(L, layers)) {
            // key at -2, value at -1
            if (lua_istable(L, -2) && lua_istable(L, -1)) {
                std::vector<std::string> names, values;
                lua_pushvalue(L, -2);
                appendStrings(L, names);
                lua_pop(L, 1);
                appendStrings(L, values);
                for (const std::string& name : names)
                    if (Ozra::toUpper(name) == read->levelName)
                        read->layers.insert(read->layers.end(), values.begin(), values.end());
            }
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 1);
    lua_getfield(L, t, "projectile_layers");
    need(lua_istable(L, -1), "projectile_layers");
    if (lua_istable(L, -1) && !read->typeName.empty()) {
        lua_pushlstring(L, read->typeName.data(), read->typeName.size());
        lua_rawget(L, -2);
        if (lua_type(L, -1) == LUA_TSTRING) read->layers.emplace_back(lua_tostring(L, -1));
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return 0;
}

// Runs the configuration file and reads it; false when it is missing, or (said once, naming the
// file) when it does not run or lacks a required key.
bool readKillCamFile(KillCamRead& read)
{
    Ozra::LimitedLuaState state(Ozra::LimitedLuaState::Libraries::Config, Ozra::kConfigFileInstructionLimit,
                                kKillCamMemoryLimit, "; the kill cam's file only sets PROJECTILE_KILL_CAM");
    if (!state) return false;
    int result = state.runFile(kKillCamFile);
    if (result == Ozra::kLuaFileRan) {
        lua_settop(state.get(), 0);
        if (state.callProtected(&readKillCam, &read) != LUA_OK) result = Ozra::kLuaFileFailed;
    }
    // A game without the file has no kill cam; said when load errors are asked for.
    if (result == Ozra::kLuaFileMissing) {
        if (read.levelName.empty() && Ozra::isPrintfTagEnabled("load_errors"))
            std::fprintf(stderr, "%s: no kill cam configuration; no kill cam\n", kKillCamFile);
        return false;
    }
    if (result != Ozra::kLuaFileRan) {
        std::fprintf(stderr, "Script %s failed: %s\n", kKillCamFile, state.errorText().c_str());
        return false;
    }
    if (!read.hasTable) read.missing = "the table PROJECTILE_KILL_CAM";
    if (!read.missing.empty()) {
        std::fprintf(stderr, "Kill cam: %s lacks %s; no kill cam\n", kKillCamFile, read.missing.c_str());
        return false;
    }
    if (!read.refused.empty()) {
        std::fprintf(stderr, "Kill cam: %s: %s; no kill cam\n", kKillCamFile, read.refused.c_str());
        return false;
    }
    return true;
}

// The hero model is loaded in a folder path of at least three characters whose third character
// from the end is '1' or whose second from the end is none of '1' to '4' ("level05/" yes,
// "level03/" no, "level13/" yes).
bool heroAllowedIn(const std::string& folder)
{
    const size_t n = folder.size();
    if (n < 3) return false;
    const char second = folder[n - 2];
    return folder[n - 3] == '1' || (second != '1' && second != '2' && second != '3' && second != '4');
}

// The folder's last component (its final '/' dropped), upper-cased.
std::string levelNameOf(const std::string& folder)
{
    std::string path = folder;
    while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.pop_back();
    const size_t cut = path.find_last_of("/\\");
    return Ozra::toUpper(cut == std::string::npos ? path : path.substr(cut + 1));
}

}  // namespace

void ProjectileSystem::loadKillCam()
{
    clearKillCam();
    killCam_ = KillCamConfig();
    KillCamRead read;
    if (!readKillCamFile(read)) return;
    killCam_ = std::move(read.config);
    if (!system_ || !heroAllowedIn(system_->levelFolder)) return;
    if (!Ozra::acceptInsideGameFolder(read.heroPath, kKillCamFile, "tharrow_path")) return;
    if (!Ozra::dataFiles().exists(read.heroPath)) {
        std::fprintf(stderr, "Kill cam: the hero model %s (from %s) not found; no kill cam\n", read.heroPath.c_str(),
                    kKillCamFile);
        return;
    }
    auto hero = std::make_unique<ExtendedObj>(system_->textures, system_->sounds);
    std::vector<std::string> types;
    hero->load(read.heroPath, true, &types, system_->scene);
    system_->addKillCamTypes(types);
    killCam_.heroModel = std::move(hero);
}

std::vector<std::string> ProjectileSystem::heroLayers(const std::string& typeName) const
{
    KillCamRead read;
    read.typeName = typeName;
    read.levelName = levelNameOf(system_ ? system_->levelFolder : std::string());
    if (!readKillCamFile(read)) return {};
    return read.layers;
}

bool ProjectileSystem::killCamIdle() const
{
    const KillCamState& s = killState_;
    return !s.sideTarget && !s.arrowTarget && s.heroTimer == -1 && s.followTimer == -1 && !s.killProjectile &&
           !s.heroInstance && s.killPlayer == -1;
}

std::string ProjectileSystem::killCamNodeName(const std::string& configured) const
{
    return configured + (system_ ? system_->timeline.currentBranch() : std::string());
}

bool ProjectileSystem::startKillCam(const std::string& typeName, const float3x4& transform, float power, int player,
                                    int accuracyId, const Ozra::ScriptParams* weaponParams)
{
    if (!killCamIdle()) {
        std::fprintf(stderr, "Kill cam: one runs already; the start for %s is ignored\n", typeName.c_str());
        return false;
    }
    KillCamState& s = killState_;
    OnRCamera* view = camera_ ? camera_ : (system_ ? system_->camera.get() : nullptr);
    // What the sequence needs from the level; without it the caller's pause is undone at once.
    const auto refuse = [&](const std::string& why) {
        std::fprintf(stderr, "Kill cam: not started for %s: %s\n", typeName.c_str(), why.c_str());
        endKillCam(false);
        return false;
    };
    if (!system_ || !view || !system_->objectScene()) return refuse("no level");
    if (!killCam_.heroModel) return refuse("no hero model in this level");
    OnRObjectInstance* owner = nullptr;
    ExtendedObjNode spawn, side;
    const std::string spawnName = killCamNodeName(killCam_.spawnBoxName);
    const std::string sideName = killCamNodeName(killCam_.sideCamName);
    if (!system_->findNodesByName(spawnName, owner, spawn)) return refuse("no node " + spawnName);
    if (!system_->findNodesByName(sideName, owner, side)) return refuse("no node " + sideName);

    // The hero, its layers for this level and arrow, and its animation.
    const std::vector<std::string> layers = heroLayers(typeName);
    const ExtendedObj& hero = *killCam_.heroModel;
    std::string mask;
    for (int i = 0; i < hero.getLayerCount(); ++i)
        mask += std::find(layers.begin(), layers.end(), hero.getLayerName(i)) != layers.end() ? '1' : '0';
    std::vector<ExternalCleaner*> setup;
    system_->copyInstanceSetup(setup);
    s.heroInstance = new ExtendedObjInstance(system_->objectScene(), killCam_.heroModel.get(), spawn.getMatrix(),
                                             setup, mask);
    // The mask picks the model's layers as it is made and the logical layers it shows.
    s.heroInstance->setLayerMask(mask);
    s.heroAnimationStep = 0;
    const int animation = hero.findAnimation(killCam_.heroAnimation);
    if (animation >= 0) {
        s.heroInstance->setAnimation(animation);
        const AnimationRange range = hero.getAnimationRange(animation);
        if (killCam_.heroAnimationLength > 0)
            s.heroAnimationStep = (range.end - range.start) / killCam_.heroAnimationLength * gameFrameTime;
    } else {
        std::fprintf(stderr, "Kill cam: the hero model has no animation %s\n", killCam_.heroAnimation.c_str());
    }
    s.sideTarget = view->addLookTarget(side, 0.0f, -1.0f);

    s.killProjectileType = typeName;
    s.killLaunch = transform;
    s.killPower = power;
    s.killPlayer = player;
    s.killAccuracyId = accuracyId;
    s.killWeaponParams = weaponParams;
    const auto blendStep = [](float length) { return length < gameFrameTime ? 1.0f : gameFrameTime / length; };
    s.firstBlendStep = blendStep(killCam_.firstBlendLength);
    s.secondBlendStep = blendStep(killCam_.secondBlendLength);
    s.hudWasVisible = hud_ ? hud_->hudWanted() : true;
    if (hud_) hud_->setHudVisible(false);
    killArrowLost_ = false;
    ++killCamsStarted_;
    return true;
}

Projectile* ProjectileSystem::makeKillCamProjectile()
{
    const KillCamState& s = killState_;
    ProjectileType* type = findType(s.killProjectileType);
    Projectile* p = type && type->usable() ? type->createProjectile(s.killPower) : nullptr;
    if (!p) {
        std::fprintf(stderr, "Kill cam: no projectile of type \"%s\" made; the kill cam ends\n", s.killProjectileType.c_str());
        return nullptr;
    }
    prepareProjectile(p, s.killLaunch, s.killPlayer, s.killAccuracyId, s.killWeaponParams);
    return p;
}

void ProjectileSystem::updateKillCam()
{
    KillCamState& s = killState_;
    if (killCamIdle()) return;
    OnRCamera* view = camera_ ? camera_ : (system_ ? system_->camera.get() : nullptr);
    // A look target the camera freed with its object (the side camera's, the arrow's) ends it.
    const auto live = [view](OnRCamera::LookTarget* t) {
        if (!t) return true;
        return view && std::find(view->lookTargets().begin(), view->lookTargets().end(), t) != view->lookTargets().end();
    };
    // An arrow that stopped short (it stays listed until its lifetime ends) has nothing ahead.
    const bool stoppedShort = s.arrowTarget && !s.sideTarget && s.killProjectile && !s.killProjectile->flying;
    if (killArrowLost_ || stoppedShort || !live(s.sideTarget) || !live(s.arrowTarget)) {
        if (!live(s.sideTarget)) s.sideTarget = nullptr;
        if (!live(s.arrowTarget)) s.arrowTarget = nullptr;
        ++killCamsCut_;
        endKillCam(true);
        return;
    }

    // Every phase is bounded: one that outlasts its limit (an arrow that neither hits nor ends in
    // the slow motion the level left) is cut short, said once.
    const int phase = (s.sideTarget ? 1 : 0) | (s.arrowTarget ? 2 : 0) | (s.heroTimer != -1 ? 4 : 0) |
                      (s.followTimer != -1 ? 8 : 0);
    killPhaseSteps_ = phase == killPhase_ ? killPhaseSteps_ + 1 : 0;
    killPhase_ = phase;
    if (killPhaseSteps_ >= kPhaseStepLimit) {
        std::fprintf(stderr, "Kill cam: a phase ran past %d steps; the kill cam ends\n", kPhaseStepLimit);
        ++killCamsCut_;
        endKillCam(true);
        return;
    }

    // 1. The turn to the side camera.
    if (s.sideTarget && !s.arrowTarget && s.heroTimer == -1) {
        s.sideTarget->weight += s.firstBlendStep;
        if (s.sideTarget->weight >= 1.0f) {
            s.sideTarget->weight = 1.0f;
            s.heroTimer = killCam_.heroAnimationLength;
            // A length of 0 or less still goes on to the arrow in the next check.
            if (!(s.heroTimer > 0)) s.heroTimer = 0;
        }
    }
    // 2. The hero's animation; at its end the arrow is made (not flying yet).
    if (s.heroTimer != -1) {
        if (s.heroTimer > 0) {
            if (s.heroInstance) s.heroInstance->updateAnimation(s.heroAnimationStep);
            s.heroTimer -= gameFrameTime;
        }
        if (!(s.heroTimer > 0)) {
            s.heroTimer = -1;
            s.killProjectile = makeKillCamProjectile();
            if (!s.killProjectile) {
                ++killCamsCut_;
                endKillCam(true);
                return;
            }
            ScriptedObjInstance* arrow = s.killProjectile->object;
            const int node = arrow ? arrow->findNodeIndex(killCam_.arrowBoxName) : -1;
            if (node < 0) {
                // Nothing to follow: the arrow flies as an ordinary shot and the kill cam ends.
                std::fprintf(stderr, "Kill cam: the arrow %s has no node %s; the kill cam ends\n", s.killProjectileType.c_str(),
                            killCam_.arrowBoxName.c_str());
                flying_.push_back(s.killProjectile);
                ++launched_;
                s.killProjectile = nullptr;
                ++killCamsCut_;
                endKillCam(true);
                return;
            }
            s.arrowTarget = view->addLookTarget(arrow->getNode(node), 0.0f, -1.0f);
        }
    }
    // 3. The blend from the side camera to the arrow; at its end the arrow flies in slow motion.
    if (s.arrowTarget && s.sideTarget) {
        s.sideTarget->weight -= s.secondBlendStep;
        s.arrowTarget->weight += s.secondBlendStep;
        if (s.arrowTarget->weight >= 1.0f) {
            s.arrowTarget->weight = 1.0f;
            view->removeLookTarget(s.sideTarget);
            s.sideTarget = nullptr;
            flying_.push_back(s.killProjectile);
            ++launched_;
            s.slowMotionId = system_->requestSlowMotion(killCam_.firstSlowMotion, false, -1, 0.01f);
        }
    }
    // 4. Following the arrow until a scripted target is within the stop distance ahead of it.
    if (!s.sideTarget && s.arrowTarget && s.killProjectile) {
        Projectile* p = s.killProjectile;
        std::vector<PhysicsScene::CollisionResult>& hits = killCamHits_;
        hits.clear();
        system_->castRay(p->position, p->position + p->forward * killCam_.cameraStopDistance, hits);
        const RigidBodyInstance* body = hits.empty() ? nullptr : hits.front().body;
        PhysicalObjInstance* owner = body ? body->owner : nullptr;
        auto* target = owner && owner->getType() >= 2 ? dynamic_cast<ScriptedObjInstance*>(owner) : nullptr;
        const bool ignored = target && target->ai && target->ai->name.size() > 2 && target->ai->name[1] == '_';
        if (target && target != p->object && target->ai && !ignored) {
            deleteHero();
            view->removeLookTarget(s.arrowTarget);
            s.arrowTarget = nullptr;
            s.eye = hits.front().point - p->forward * killCam_.cameraStopDistance;
            s.followTimer = killCam_.followTargetLength;
            if (!(s.followTimer > 0)) s.followTimer = 0;
            s.followedObject = p->object;
            if (s.slowMotionId != -1) system_->cancelSlowMotion(s.slowMotionId);
            s.slowMotionId = system_->requestSlowMotion(killCam_.secondSlowMotion, false, -1, 0.0f);
        }
    }
    // 5. Watching the target from the fixed eye, then the end.
    if (s.followTimer != -1) {
        if (s.followTimer > 0) {
            // The followed object may have gone (its arrow deleted): the view then stays.
            if (s.followedObject)
                view->setOverrideTransform(watchTransform(s.eye, s.followedObject->getTransform().translation()));
            view->setOverride(true);
            s.followTimer -= gameFrameTime;
        }
        if (!(s.followTimer > 0)) {
            ++killCamsWatched_;
            endKillCam(true);
        }
    }
}

float3x4 ProjectileSystem::watchTransform(const float3& eye, const float3& target)
{
    const float3 d = Ozra::normalizeSafe(target - eye);
    float3 r = Ozra::normalizeSafe({d.y, -d.x, 0.0f});
    // Straight up or down: the side axis is world x.
    if (Ozra::lengthSquared(r) == 0.0f) r = {1.0f, 0.0f, 0.0f};
    const float3 u = Ozra::normalizeSafe(Ozra::cross(r, d));
    float3x4 m = float3x4::identity();
    m(0, 0) = r.x, m(1, 0) = r.y, m(2, 0) = r.z;
    m(0, 1) = u.x, m(1, 1) = u.y, m(2, 1) = u.z;
    m(0, 2) = -d.x, m(1, 2) = -d.y, m(2, 2) = -d.z;
    m(0, 3) = eye.x, m(1, 3) = eye.y, m(2, 3) = eye.z;
    return m;
}

void ProjectileSystem::deleteHero()
{
    if (ExtendedObjInstance* hero = killState_.heroInstance) {
        killState_.heroInstance = nullptr;
        delete hero;
    }
}

void ProjectileSystem::clearKillCam()
{
    KillCamState& s = killState_;
    if (s.sideTarget || s.arrowTarget) {
        if (OnRCamera* view = camera_ ? camera_ : (system_ ? system_->camera.get() : nullptr)) {
            view->removeLookTarget(s.sideTarget);
            view->removeLookTarget(s.arrowTarget);
        }
    }
    deleteHero();
    // An arrow made for the kill cam that never flew is the kill cam's own.
    if (Projectile* p = s.killProjectile; p && std::find(flying_.begin(), flying_.end(), p) == flying_.end()) {
        s.killProjectile = nullptr;
        delete p;
    }
    killState_ = KillCamState();
    killArrowLost_ = false;
    killPhase_ = -1;
    killPhaseSteps_ = 0;
}

void ProjectileSystem::endKillCam(bool forgetLastEnemy)
{
    const int slowMotion = killState_.slowMotionId;
    const bool hudWasVisible = killState_.hudWasVisible;
    const bool hidHud = killState_.killPlayer != -1 || killState_.heroInstance || killState_.sideTarget;
    clearKillCam();
    OnRCamera* view = camera_ ? camera_ : (system_ ? system_->camera.get() : nullptr);
    if (view) view->setOverride(false);
    if (!system_) return;
    if (slowMotion != -1) system_->cancelSlowMotion(slowMotion);
    auto* listener = dynamic_cast<ScriptCameraHost*>(system_->findMechanic("InputListener"));
    if (!listener || !listener->hasScriptCamera()) {
        if (system_->isPaused()) system_->resume();
    }
    if (hud_ && hidHud) hud_->setHudVisible(hudWasVisible);
    if (forgetLastEnemy) {
        system_->lastEnemyMode = false;
        system_->lastEnemy = nullptr;
    }
}
