/*
 * Runs one level's scene: its map, particles, emitters, flares, sounds and property sets. Game
 * steps go through update, which also sums up the time that preDraw spends on the property blend
 * and draw spends on the flares and the listener. The map is held by a SceneMap that reaches back
 * into the scene through the callbacks and pointers handed over in the constructor, so it is taken
 * down before the members it uses. Lists of emitters, flares and sounds are unordered, as a
 * removal fills the gap with the last entry. Without a sound manager the sound calls still work
 * and give handle 0.
 */
#include "game/scene/my_gameplay_scene.h"

#include <lua.hpp>

#include <cmath>
#include <cstdio>

#include "engine/core/files/string_utils.h"
#include "engine/core/loop/module.h"
#include "engine/core/scripting/script_runner.h"
#include "engine/particles/config_manager.h"
#include "engine/particles/particle_config.h"
#include "engine/render/pipeline/flare_system.h"
#include "engine/render/render_system.h"
#include "game/scene/objects/ai_script.h"
#include "game/scene/map/map_file.h"
#include "game/scene/properties/scene_flare.h"
#include "game/scene/objects/scripted_obj.h"

using Ozra::float3;
using Ozra::float3x4;
using Ozra::SoundHandle;

namespace {

// The time one game step adds to the scene's step counts (timed sounds, the flares' time).
constexpr float kSceneStep = Ozra::kStepLength;
// One particle step.
constexpr float kParticleStep = 0.033333335f;

}  // namespace

// ------------------------------------------------------------------ particle buffer

ParticleBufferImpl::ParticleBufferImpl(Ozra::RenderScene::Scene* scene, Ozra::Particles::ParticleSystem* particles)
    : ParticleBuffer(scene), particles_(particles)
{
    // One fixed sphere around the origin stands for all particles, so it needs no update while
    // they move.
    setBoundingSphere({0.0f, 0.0f, 0.0f, 15000.0f});
}

// Adds nothing once detachParticles has cut the link to the particle system.
void ParticleBufferImpl::fillVertices(const Ozra::ViewFrustum& view, Ozra_render::IRenderQueue* queue)
{
    if (particles_) particles_->buildRenderData(view.position, queue);
}

void ParticleBufferImpl::detachParticles(Ozra::RenderScene::Scene* scene)
{
    // The pointer changes under the scene's particle lock, so not while another holder of that
    // lock is working with the particles.
    Ozra::ScopedLock hold(scene->particleLock());
    particles_ = nullptr;
}

namespace {

// Under protection: LIGHT_SHADOWS[settings] as a boolean.
struct ShadowsRead {
    // Points into the caller's string, which has to live until the read is over.
    const char* settings;
    bool on;
};

// A LIGHT_SHADOWS that is no table leaves the caller's default in place, and a missing key reads
// as nil, hence off. Lua counts just nil and false as false, so an entry of 0 switches the shadows
// on.
int readLightShadows(lua_State* state)
{
    auto* read = static_cast<ShadowsRead*>(lua_touserdata(state, 1));
    lua_getglobal(state, "LIGHT_SHADOWS");
    if (lua_istable(state, -1)) {
        lua_getfield(state, -1, read->settings);
        read->on = lua_toboolean(state, -1) != 0;
    }
    return 0;
}

}  // namespace

// A file that fails to load is reported on standard error and counts as shadows off, so a level
// still starts without its configuration.
bool lightShadowsSetting(const std::string& settings)
{
    ShadowsRead read{settings.c_str(), false};
    std::string error;
    if (Ozra::readConfigFileProtected("data/config.lua", &readLightShadows, &read, &error) == Ozra::kLuaFileFailed) {
        std::fprintf(stderr, "data/config.lua: LIGHT_SHADOWS not read, light shadows stay off: %s\n", error.c_str());
        std::fflush(stderr);
        return false;
    }
    return read.on;
}

// ------------------------------------------------------------------ life

MyGameplayScene::MyGameplayScene(ObjectFactory* objectFactory, MySceneProperties* props,
                                 const LevelResources& resources, Ozra::SoundManager* sounds, int group,
                                 int workerCount, Ozra::RenderScene::FramePoster poster)
    : PhysicsScene(nullptr, poster, workerCount),
      loader(resources.textures),
      resources_(resources),
      particleConfigs_(resources.particleConfigs),
      factory(objectFactory),
      soundManager(sounds),
      soundGroup(group),
      currentProps(props ? props : new MySceneProperties),
      visibility(this),
      lights_(this, this)
{
    // The level's own configurations come first, then the active manager's; failing both, the
    // scene makes an empty manager and owns it, so the pointer is set from here on.
    if (!particleConfigs_) particleConfigs_ = Ozra::Particles::activeParticleManager();
    if (!particleConfigs_) {
        ownParticleConfigs_ = std::make_unique<Ozra::Particles::MyParticleManager>();
        particleConfigs_ = ownParticleConfigs_.get();
    }
    // Has to be the first layer added: it gets index 0, the one that resize(1) keeps, and the
    // map's layers follow from 1.
    addSceneLayer("Scene");
    Ozra::Particles::setParticleTextureSource(resources.textures);
    setFlareTextureSource(resources.textures);
    // Not held by a smart pointer, since a render may still use it when the scene ends; the
    // destructor hands it to deleteDeferred.
    particleBuffer = new ParticleBufferImpl(this, &particles);
    particleTime = 0.0f;
    propsManager_ = std::make_unique<ScenePropsManager>(
        [this](const std::string& path, ScenePropsParams& params) { loadPropsSet(path, params); });
    visibility.setAutoPortals(true);
    SceneMap::Links links;
    links.lights = &lights_;
    links.factory = factory;
    links.visibility = &visibility;
    links.renderScene = this;
    links.addSceneLayer = [this](const std::string& name) { addSceneLayer(name); };
    links.resetSceneLayers = [this] { layers.resize(1); };
    // The address is passed and not the value, because createLevelScene sets the switch after the
    // constructor has run.
    links.lightShadows = &lightShadows;
    // Scripted objects are the instances that are also ScriptedObjInstance, which are extended
    // objects: a plain physical instance (type 0) is none, without the cost of the cast.
    const auto scripted = [](PhysicalObjInstance* instance) -> ScriptedObjInstance* {
        return instance && instance->getType() != 0 ? dynamic_cast<ScriptedObjInstance*>(instance) : nullptr;
    };
    // The helper is captured by value, as the callbacks outlive this constructor.
    links.hasScript = [scripted](PhysicalObjInstance* instance) {
        const ScriptedObjInstance* s = scripted(instance);
        return s && s->ai;
    };
    links.scriptTable = [scripted](PhysicalObjInstance* instance) {
        const ScriptedObjInstance* s = scripted(instance);
        return s && s->ai ? s->ai->name : std::string();
    };
    links.updateScripted = [scripted](PhysicalObjInstance* instance) {
        if (ScriptedObjInstance* s = scripted(instance)) s->update();
    };
    map_ = std::make_unique<SceneMap>(std::move(links));
}

MyGameplayScene::~MyGameplayScene()
{
    if (soundManager) soundManager->stopGroup(soundGroup);
    // reset empties the pointer before it deletes the map, so a call of objectRemoved during the
    // deletion finds map_ null and leaves the dying map alone.
    map_.reset();
    // The map lights' flares go before the configurations they were made from.
    lights_.clearMapLights();
    flareSystems.clear();
    deleteGameEmitters(emitters);
    // A render in flight may still reach the buffer: it finds no particle system from here on.
    particleBuffer->detachParticles(this);
    // The buffer outlives the scene until it can be deleted, which is why the particle system had
    // to be detached first.
    Ozra::RenderScene::deleteDeferred(particleBuffer);
    particleBuffer = nullptr;
    layers.resize(1);
    propsManager_.reset();
    currentProps.reset();
    decalIndex.clear();
    overlayImage.release();
}

// ------------------------------------------------------------------ step and frame

void MyGameplayScene::update(const float3& camera)
{
    // Counts a fixed step and not gameFrameTime, so the flares' time ignores a slowed or paused
    // game.
    timeSinceDraw += kSceneStep;

    if (soundManager) nodeSounds_.update(*soundManager);

    // Emitters: a dead one is deleted and the last moves into its place, examined next.
    updateGameEmitters(emitters);

    // Particles move in equal steps whatever the frame time, and the rest is carried over: 0.08 s
    // runs two steps and leaves about 0.013 s. While particles are off no time gathers, so
    // switching them on causes no burst.
    if (particlesEnabled) {
        particleTime += gameFrameTime;
        while (particleTime >= kParticleStep) {
            particleTime -= kParticleStep;
            particles.step(camera);
        }
    }

    // Scripted map objects and then constructs act before the physics step below, which thus
    // already sees what they did.
    map_->updateScriptedObjects();
    // The sum is cut to whole milliseconds at each update: two updates of 16.67 ms give 32.
    msSinceDraw = int32_t(gameFrameTime * 1000.0f + float(msSinceDraw));
    map_->updateConstructObjects();

    if (physicsEnabled) step();

    // Timed sounds count whole steps, so a paused or slowed first step changes nothing.
    for (size_t i = 0; i < timedSounds.size();) {
        TimedSound& t = timedSounds[i];
        t.remaining -= kSceneStep;
        if (t.remaining > 0.0f) {
            ++i;
            continue;
        }
        if (Ozra::SoundVoice* voice = soundManager ? soundManager->voice(t.handle) : nullptr) voice->stop();
        // i stays where it is, so the sound moved here is counted down in this same pass. It came
        // from behind, so it has not lost a step yet.
        timedSounds[i] = timedSounds.back();
        timedSounds.pop_back();
    }

    setLodMultiplier(currentProps->lodMultiplier);

    // Ended sounds leave the list; the one moved into a freed place waits for the next update.
    if (soundManager) {
        for (size_t i = 0; i < playingSounds.size(); ++i) {
            if (soundManager->voice(playingSounds[i])) continue;
            playingSounds[i] = playingSounds.back();
            playingSounds.pop_back();
        }
    }

    // Several updates may pass before a draw; preDraw hands the sum to the blend in one go and
    // sets it back to 0.
    timeSinceProps += gameFrameTime;
    lights_.updateMapLights(camera, *currentProps);
    // Set after the particle steps above, so a changed force acts from the next update on.
    particles.globalForce = particleForce;
}

// Goes through the map's instances just when the value changes. The first call gets through
// whatever its value, as nothing is remembered yet.
void MyGameplayScene::setLodMultiplier(float value)
{
    if (lastLodMultiplier && *lastLodMultiplier == value) return;
    lastLodMultiplier = value;
    map_->applyLod(value);
}

// Must run before draw, which applies the properties blended here.
void MyGameplayScene::preDraw()
{
    updateSceneProps(timeSinceProps);
    timeSinceProps = 0.0f;
    map_->applyAnimationPoses();
}

void MyGameplayScene::draw(const float3x4& view, const Ozra::float4x4& projection, float aspect)
{
    if (drawPhysicsDebug) debugDraw();
    float3x4 m = view;
    // Inverting the view matrix gives the camera's place in the world, whose translation serves
    // the listener and the flares.
    float3x4::inverse(m);

    // The listener moves only when game time passed since the last drawn frame.
    if (msSinceDraw > 0) {
        // Distance moved divided by seconds: 0.5 units within 20 ms give a speed of 25 units per
        // second.
        const float3 velocity = (m.translation() - listenerTransform.translation()) * (1.0f / (float(msSinceDraw) * 0.001f));
        float3x4& l = listenerTransform;
        // Turns the axes for the sound system: the listener's second axis is the camera's third
        // one negated, and its third is the camera's second. This is a rotation without mirroring,
        // so left and right stay as they are.
        for (int r = 0; r < 3; ++r) {
            l(r, 0) = m(r, 0);
            l(r, 1) = -m(r, 2);
            l(r, 2) = m(r, 1);
            l(r, 3) = m(r, 3);
        }
        listenerVelocity = velocity;
        msSinceDraw = 0;
    }

    const float3 cameraPosition = m.translation();
    for (SceneFlare* flare : flares) flare->render(view, projection, cameraPosition, aspect, timeSinceDraw);
    // Set back after the flares have used it, so a second draw without an update in between
    // advances them by nothing.
    timeSinceDraw = 0.0f;

    if (soundManager) {
        soundManager->setListener(listenerTransform, listenerVelocity);
        soundManager->update();
    }

    lights_.updateSun(currentProps->sun);
    currentProps->applyEffects();
    if (showPhysicsGraph) physicsGraph().draw();

    if (showOverlay && overlayImage.texture()) {
        int32_t width = 0, height = 0;
        Ozra::screenSize(&width, &height);
        // The corners run from -a to a across and from -1 to 1 upwards, which fills the screen:
        // 1920 x 1080 gives a = 1.778. A height of 0 falls back to a square.
        const float a = height > 0 ? float(width) / float(height) : 1.0f;
        const ImagePoint corners[4] = {{-a, -1, 0, 0}, {a, -1, 1, 0}, {a, 1, 1, 1}, {-a, 1, 0, 1}};
        const Ozra::float4 white[4] = {{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}};
        overlayImage.drawQuad(corners, -1.0f, white, 1);
    }
}

Ozra_render::IRenderQueue* MyGameplayScene::currentRenderQueue() const
{
    return Ozra::renderSystem().currentRenderQueue;
}

// ------------------------------------------------------------------ layers and objects

void MyGameplayScene::addSceneLayer(const std::string& name)
{
    // A layer's index is its place in the list, so layers may be cut off at the end but not taken
    // out of the middle.
    layers.push_back({name, int32_t(layers.size())});
}

// Upper and lower case count as equal; of several layers with the same name the first is found,
// and -1 means none.
int32_t MyGameplayScene::findSceneLayer(const std::string& name) const
{
    const std::string wanted = Ozra::toUpper(name);
    for (const SceneLayer& layer : layers)
        if (Ozra::toUpper(layer.name) == wanted) return layer.index;
    return -1;
}

// Map objects are switched by the map, while the lights belong to the scene and are gone through
// here.
void MyGameplayScene::setSceneLayerEnabled(int layer, bool on)
{
    map_->setLayerEnabled(layer, on);
    for (const auto& point : lights_.pointLights)
        if (point->layer == layer) point->setEnabled(on, true);
    for (const auto& spot : lights_.spotLights)
        if (spot->layer == layer) spot->setEnabled(on, true);
}

void MyGameplayScene::objectRemoved(PhysicalObjInstance* object)
{
    // The map pointer is null while the scene is being taken down.
    if (map_) map_->objectRemoved(object);
    nodeSounds_.objectRemoved(object);
}

bool MyGameplayScene::loadHf3Map(const std::string& path, std::vector<MapPointLight*>* pointLights,
                                 std::vector<MapSpotLight*>* spotLights,
                                 std::vector<std::pair<MapObject*, std::string>>* namedObjects,
                                 std::vector<HF3mapConstruct*>* constructs, std::vector<VisibilityVolume*>* volumes,
                                 bool preload, Ozra::BatchQueue* queue)
{
    return map_->loadHf3Map(path, pointLights, spotLights, namedObjects, constructs, volumes, preload, queue);
}

PhysicalObjInstance* MyGameplayScene::findObjectByName(const std::string& name) const
{
    return map_->findObjectByName(name);
}

void MyGameplayScene::createMapObjects(bool preload) { map_->createMapObjects(preload); }

void MyGameplayScene::clearMap() { map_->clearMap(); }

// The two vectors have no effect: the map rebuilds from its own volumes.
void MyGameplayScene::rebuildVisibility(const float3&, const float3&) { map_->rebuildVisibility(); }

// ------------------------------------------------------------------ sounds

SoundHandle MyGameplayScene::playSound(Ozra::SoundSample* sample, uint32_t flags)
{
    // Counts requests, so it goes up even when no sound manager is there to play the sample.
    ++soundsStarted_;
    const SoundHandle h = soundManager ? soundManager->play(sample, flags, soundGroup, 1.0f) : 0;
    playingSounds.push_back(h);
    return h;
}

// Curve codes 0 to 4 stand for 0, 2, 3, 4 and 5, so code 3 gives curve 4, and a code outside that
// range gives 2. The priority is passed on as a reciprocal, 50 percent becoming 2.0, so
// priorityPercent must not be 0.
SoundHandle MyGameplayScene::playSound3D(Ozra::SoundSample* sample, float rangeNear, float rangeFar,
                                         float priorityPercent, uint32_t flags, int curveCode)
{
    ++soundsStarted_;
    static constexpr int kCurves[] = {0, 2, 3, 4, 5};
    const int curve = curveCode >= 0 && curveCode < 5 ? kCurves[curveCode] : 2;
    const SoundHandle h =
        soundManager ? soundManager->play3D(sample, rangeNear, rangeFar, flags, soundGroup, 100.0f / priorityPercent, curve)
                     : 0;
    playingSounds.push_back(h);
    return h;
}

// The time runs down by one fixed step per update, so 0 or less stops the sound in the next
// update.
void MyGameplayScene::addTimedSound(SoundHandle handle, float seconds) { timedSounds.push_back({handle, seconds}); }

void MyGameplayScene::setSoundsPaused(bool paused)
{
    if (soundManager) soundManager->setGroupPaused(soundGroup, paused);
}

// Entries in playingSounds stay until an update finds that their voices are gone.
void MyGameplayScene::stopSounds()
{
    if (soundManager) soundManager->stopGroup(soundGroup);
}

void MyGameplayScene::setSoundSpeed(float speed)
{
    if (soundManager) soundManager->setGroupPitch(soundGroup, speed);
}

// ------------------------------------------------------------------ emitters and flares

void MyGameplayScene::addEmitter(YourParticleEmitter* emitter) { emitters.push_back(emitter); }

void MyGameplayScene::removeEmitter(YourParticleEmitter* emitter) { removeGameEmitter(emitters, emitter); }

// update deletes emitters that have ended, so a pointer kept from earlier should be asked about
// here before it is used.
bool MyGameplayScene::isEmitterAlive(YourParticleEmitter* emitter) { return isGameEmitterAlive(emitters, emitter); }

int MyGameplayScene::liveParticles() const
{
    int n = 0;
    for (const auto& entry : particles.configTable)
        for (const auto& layer : entry.first->layers) n += int(layer->particles.size());
    return n;
}

// Takes the null that getFlareSystem returns for a configuration it could not load, and passes it
// on as no flare.
ObjectFlare* MyGameplayScene::createFlare(FlareSystem* configuration)
{
    return configuration ? new SceneFlare(configuration, this) : nullptr;
}

void MyGameplayScene::addFlare(SceneFlare* flare) { flares.push_back(flare); }

// Just drops the pointer, as the list does not own its flares. A flare that is not in the list
// changes nothing.
void MyGameplayScene::removeFlare(SceneFlare* flare)
{
    for (size_t i = 0; i < flares.size(); ++i) {
        if (flares[i] != flare) continue;
        flares[i] = flares.back();
        flares.pop_back();
        return;
    }
}

std::unique_ptr<FlareSystem> MyGameplayScene::newFlareSystem() { return std::make_unique<FlareSystem>(); }

// Loads a configuration at its first use and shares it afterwards. The pointer stays valid while
// other names are added, because the map holds the object through a unique_ptr, until the
// destructor clears the map. A failed load is not remembered, so the next call tries the file
// again.
FlareSystem* MyGameplayScene::getFlareSystem(const std::string& name)
{
    auto found = flareSystems.find(name);
    if (found != flareSystems.end()) return found->second.get();
    std::unique_ptr<FlareSystem> system = newFlareSystem();
    if (!system->load(resources_.flareRoot + "/flares/" + name + "/new_config.flare")) return nullptr;
    FlareSystem* kept = system.get();
    flareSystems.emplace(name, std::move(system));
    return kept;
}

// ------------------------------------------------------------------ scene properties

void MyGameplayScene::loadScenePropsFolder(const std::string& levelDirectory)
{
    ::loadScenePropsFolder(levelDirectory, *propsManager_, overlayImage);
}

// The leading :: picks the free function; without it the method would call itself without end.
void MyGameplayScene::loadPropsSet(const std::string& path, ScenePropsParams& params) { ::loadPropsSet(path, params); }

bool MyGameplayScene::setSceneProps(const std::string& path) { return fade_.setSceneProps(*propsManager_, path); }

// The blend's progress is kept in fade_, which is also what a checkpoint saves; updateSceneProps
// moves it on.
void MyGameplayScene::blendToSceneProps(const std::string& name, float seconds)
{
    fade_.blendToSceneProps(*propsManager_, name, seconds);
}

void MyGameplayScene::updateSceneProps(float dt) { fade_.updateSceneProps(*propsManager_, *currentProps, dt); }

// A slot holds a bare pointer to its parameters, so its set is found by comparing addresses. Empty
// slots give no line; a filled one reads like "slot 0: set 2 weight 0.500" followed by the set's
// path.
std::string MyGameplayScene::describeSlots() const
{
    std::string out;
    const auto& sets = propsManager_->sets();
    for (int s = 0; s < ScenePropsManager::kSlotCount; ++s) {
        const ScenePropsManager::Slot& slot = propsManager_->slot(s);
        if (!slot.params) continue;
        for (size_t i = 0; i < sets.size(); ++i) {
            if (sets[i].params.get() != slot.params) continue;
            char line[64];
            std::snprintf(line, sizeof line, "slot %d: set %zu weight %.3f ", s, i, double(slot.weight));
            out += line + sets[i].path + "\n";
        }
    }
    return out;
}

void MyGameplayScene::loadDecals()
{
    loader.loadFile((resources_.levelDirectory + "/decals.3dn").c_str(), true);
    // A decal's index is its place among the model's mesh objects.
    int32_t index = 0;
    for (const Ozra::RenderScene::ObjectLoader::Node* node : loader.nodes) {
        // Other nodes do not use up a number: an object, a non-object and another object give
        // indices 0 and 1. If a name occurs twice, the later index stays.
        if (node->kind() != Ozra::RenderScene::ObjectLoader::Node::kObject) continue;
        decalIndex[node->name] = index++;
    }
}

std::unique_ptr<MyGameplayScene> createLevelScene(const LevelResources& resources, const std::string& firstProps,
                                                  const std::string& qualitySettings, Ozra::SoundManager* sounds,
                                                  int soundGroup)
{
    // The scene gets no object factory here.
    auto scene = std::make_unique<MyGameplayScene>(nullptr, new MySceneProperties, resources, sounds, soundGroup);
    scene->setLightShadows(lightShadowsSetting(qualitySettings));
    scene->loadDecals();
    std::string directory = resources.levelDirectory;
    // The first set's path is put together from this directory: "levels/a" and "day" give
    // "levels/a/day.scnprop". An empty directory stays empty, so the path does not turn into one
    // from the root.
    if (!directory.empty() && directory.back() != '/') directory += '/';
    // The folder goes to the properties manager before setSceneProps picks the first set by its
    // path.
    scene->loadScenePropsFolder(directory);
    scene->setSceneProps(directory + firstProps + ".scnprop");
    return scene;
}
