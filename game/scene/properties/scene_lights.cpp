/*
 * Ties the level's point and spot lights, with their flares, and the sun pair to lights of the
 * render scene. Each map light keeps its own copy of the values and forwards them to a render
 * light and a flare, either of which may be absent. The per-frame style update changes only what
 * the render light is sent, leaving the stored switches and shadow settings intact so they can be
 * applied again. Switch states are saved and restored purely by list order, so both lists must
 * match between the two calls.
 */
#include "game/scene/properties/scene_lights.h"

#include <cmath>

#include "engine/core/scripting/state_store.h"
#include "engine/renderscene/scene.h"
#include "game/scene/my_gameplay_scene.h"
#include "game/scene/properties/scene_flare.h"

using Ozra::float3;
using Ozra::float3x4;
using Ozra::RenderScene::Light;

namespace {

// Takes the pointer by reference and nulls it, so a second call does nothing and updateSun sees an
// empty slot it can fill again.
void release(Light*& light)
{
    if (light) Ozra::RenderScene::deleteDeferred(light);
    light = nullptr;
}

// The last entry takes the removed one's place, which changes the order saveSwitches and
// restoreSwitches rely on. The item is destroyed here, so the caller's pointer is dead afterwards;
// an item not in the list is ignored.
template <class T>
void removeUnordered(std::vector<std::unique_ptr<T>>& list, T* item)
{
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].get() != item) continue;
        std::swap(list[i], list.back());
        list.pop_back();
        return;
    }
}

// The flare step shared by both kinds of map light. Only a light that is on and already
// shows the flare of that name keeps it as it is; otherwise the old flare goes and the
// named configuration is tried (the name stays when it does not load, for a later retry).
template <class L>
void attachLightFlare(L& l, std::string name)  // a copy: callers pass the light's own flareName
{
    if (l.enabled && name == l.flareName && l.flare) return;
    l.flareName.clear();
    l.flare.reset();
    if (name.empty()) return;
    l.flareName = name;
    if (!l.scene) return;
    FlareSystem* configuration = l.scene->getFlareSystem(name);
    if (!configuration) return;
    l.flare = std::make_unique<SceneFlare>(configuration, l.scene);
    // The flare gets the plain colour with the intensity as fourth component, while setColor sends
    // the render light a colour already multiplied by it.
    l.flare->colour = {l.red, l.green, l.blue, l.intensity};
    // A new flare starts at the identity matrix, and the light's setTransform reaches only a flare
    // that exists, so the placement is handed over here.
    l.flare->setTransform(l.transform);
}

// Off deletes the flare; on brings a named but missing one back.
template <class L>
void switchLightFlare(L& l, bool on)
{
    // flareName survives the reset; it is what the next switch-on loads the flare from.
    if (!on)
        l.flare.reset();
    else if (!l.flare && !l.flareName.empty())
        attachLightFlare(l, l.flareName);
}

}  // namespace

float shadowFadeAt(float dist, float start, float end)
{
    if (start > dist) return 1.0f;
    if (dist > end) return 0.0f;
    // start <= dist <= end here; equal ends leave no span to fall over.
    if (start == end) return 1.0f;
    // The denominator is negative, hence the fabs: dist 15 between start 10 and end 20 gives 1 -
    // |5 / -10| = 0.5.
    return 1.0f - std::fabs((dist - start) / (start - end));
}

MapPointLight::MapPointLight(Light* renderLight, MyGameplayScene* owner) : scene(owner), light(renderLight) {}

MapPointLight::~MapPointLight()
{
    release(light);
    // Destroying the flare calls removeFlare on the scene, so the scene must still be usable when
    // its lights go.
    flare.reset();
}

void MapPointLight::setTransform(const float3x4& m)
{
    // A point light has no direction, so its position fills both arguments.
    if (light) light->setPoints(m.translation(), m.translation());
    if (flare) flare->setTransform(m);
    transform = m;
}

void MapPointLight::setEnabled(bool on, bool byLayer)
{
    // Only recorded here and written out by saveSwitches; it does not affect whether the light
    // shows.
    enabledByLayer = byLayer;
    if (light) light->setVisible(on ? 1 : 0);
    switchLightFlare(*this, on);
    enabled = on;
}

void MapPointLight::attachFlare(const std::string& flareConfig) { attachLightFlare(*this, flareConfig); }

void MapPointLight::setColor(float r, float g, float b, float i)
{
    red = r;
    green = g;
    blue = b;
    intensity = i;
    if (light) light->setColor({red * intensity, green * intensity, blue * intensity, 1.0f});
}

void MapPointLight::setShadowValues(float newRange, int32_t casts, float filter)
{
    range = newRange;
    castsShadows = casts;
    filterRadius = filter;
    sendShadowParams(castsShadows);
}

// The setting is a parameter, not read from castsShadows, so that updateMapLights can send 0 for a
// faded-out shadow without losing the stored value.
void MapPointLight::sendShadowParams(int32_t setting)
{
    if (light) light->setShadowParams(0.1f, range, 0.0f, 0.0f, filterRadius, setting, shadowFade);
}

MapSpotLight::MapSpotLight(Light* renderLight, MyGameplayScene* owner) : scene(owner), light(renderLight) {}

MapSpotLight::~MapSpotLight()
{
    release(light);
    flare.reset();
}

void MapSpotLight::setTransform(const float3x4& m)
{
    // The second argument is the matrix's first column, the axis the spot points along.
    if (light) light->setPoints(m.translation(), {m(0, 0), m(1, 0), m(2, 0)});
    if (flare) flare->setTransform(m);
    transform = m;
}

void MapSpotLight::setEnabled(bool on, bool byLayer)
{
    enabledByLayer = byLayer;
    switchLightFlare(*this, on);
    if (light) light->setVisible(on ? 1 : 0);
    enabled = on;
}

void MapSpotLight::attachFlare(const std::string& flareConfig) { attachLightFlare(*this, flareConfig); }

void MapSpotLight::setColor(float r, float g, float b, float i)
{
    red = r;
    green = g;
    blue = b;
    intensity = i;
    if (light) light->setColor({red * intensity, green * intensity, blue * intensity, 1.0f});
}

void MapSpotLight::setShadowValues(float newRange, float inner, float outer, float filter)
{
    range = newRange;
    innerAngle = inner;
    outerAngle = outer;
    filterRadius = filter;
    sendShadowParams(shadowMode);
}

void MapSpotLight::setShadowMode(int32_t value)
{
    // A value of 1 is stored as 4, so later sends and reads of shadowMode see 4.
    shadowMode = value == 1 ? 4 : value;
    sendShadowParams(shadowMode);
}

void MapSpotLight::sendShadowParams(int32_t setting)
{
    if (light) light->setShadowParams(0.1f, range, innerAngle, outerAngle, filterRadius, setting, shadowFade);
}

SceneLights::SceneLights(Ozra::RenderScene::Scene* renderScene, MyGameplayScene* scene)
    : renderScene_(renderScene), scene_(scene)
{
}

SceneLights::~SceneLights()
{
    clearMapLights();
    release(sunLight_);
    release(counterLight_);
}

MapPointLight* SceneLights::addPointLight()
{
    // Without a render scene the light is null; the entry still keeps its values, and each setter
    // skips the missing render light.
    Light* light = renderScene_ ? renderScene_->createLight(2, 1, 0) : nullptr;
    pointLights.push_back(std::make_unique<MapPointLight>(light, scene_));
    // The list holds owning pointers, so this address stays valid while the list grows, until the
    // light is removed or the lists are cleared.
    return pointLights.back().get();
}

MapSpotLight* SceneLights::addSpotLight()
{
    Light* light = renderScene_ ? renderScene_->createLight(1, 1, 0) : nullptr;
    spotLights.push_back(std::make_unique<MapSpotLight>(light, scene_));
    return spotLights.back().get();
}

void SceneLights::removePointLight(MapPointLight* light) { removeUnordered(pointLights, light); }

void SceneLights::removeSpotLight(MapSpotLight* light) { removeUnordered(spotLights, light); }

void SceneLights::clearMapLights()
{
    pointLights.clear();
    spotLights.clear();
}

void SceneLights::updateMapLights(const float3& c, const MySceneProperties& props)
{
    // Comparing squares avoids a root for lights without a shadow fade. With omniNear 10 and
    // omniFar 50 the test below passes for s from 100 to 2400.
    const float nearSq = props.omniNear * props.omniNear;
    const float farSq = props.omniFar * props.omniFar;
    for (const auto& point : pointLights) {
        if (point->skip) continue;
        const float3 p = point->transform.translation();
        const float s = Ozra::lengthSquared(c - p);
        // The distance band applies to lights that are on: a switched-off light stays off.
        const bool visible = point->enabled && nearSq + s <= farSq && s >= nearSq;
        // Only the render light is hidden; enabled stays as it was, so the light returns once c is
        // back in the band.
        if (point->light) point->light->setVisible(visible ? 1 : 0);
        if (point->castsShadows == 0) continue;
        // Both limits at zero mean no fade is set, and the shadow parameters last sent stay in
        // force.
        if (point->shadowFadeStart == 0.0f && point->shadowFadeEnd == 0.0f) continue;
        point->shadowFade = shadowFadeAt(std::sqrt(s), point->shadowFadeStart, point->shadowFadeEnd);
        // At fade 0 the setting goes out as 0, and castsShadows is sent again as soon as the fade
        // rises.
        point->sendShadowParams(point->shadowFade != 0.0f ? point->castsShadows : 0);
    }
    // Spot lights have no distance band; only their shadows fade.
    for (const auto& spot : spotLights) {
        if (spot->shadowMode == 0) continue;
        if (spot->shadowFadeStart == 0.0f && spot->shadowFadeEnd == 0.0f) continue;
        const float dist = float3::length(c - spot->transform.translation());
        spot->shadowFade = shadowFadeAt(dist, spot->shadowFadeStart, spot->shadowFadeEnd);
        spot->sendShadowParams(spot->shadowFade != 0.0f ? spot->shadowMode : 0);
    }
}

void SceneLights::updateSun(const SunSettings& sun)
{
    // Both lights are released while the sun is off and created afresh by the next call with it
    // on.
    if (!sun.enabled) {
        release(sunLight_);
        release(counterLight_);
        return;
    }
    const double el = double(sun.elevation) * 3.141592653589793 / 180.0;
    const double az = double(sun.azimuth) * 3.141592653589793 / 180.0;
    // Unit vector towards the sun, z up: azimuth 0 and elevation 30 give about (0.87, 0, 0.5),
    // elevation 90 gives (0, 0, 1).
    const float3 d{float(std::cos(az) * std::cos(el)), float(std::sin(az) * std::cos(el)), float(std::sin(el))};
    if (!sunLight_ && renderScene_) sunLight_ = renderScene_->createLight(0, sun.cascades, 0);
    if (sunLight_) {
        sunLight_->setColor({sun.red * sun.multiplier, sun.green * sun.multiplier, sun.blue * sun.multiplier, sun.alpha});
        sunLight_->setShadowParams(0.1f, sun.shadowDistance, 0.5f, 10.0f, sun.filterRadius, sun.cascades, 1.0f);
        // Negated because the light travels away from the sun.
        sunLight_->setPoints({0, 0, 0}, -d);
    }
    if (!counterLight_ && renderScene_) counterLight_ = renderScene_->createLight(0, 0, 0);
    if (counterLight_) {
        // Mirrors the sun horizontally but keeps its downward slant: for azimuth 0 and elevation
        // 30 the sun shines along (-0.87, 0, -0.5) and this light along (0.87, 0, -0.5).
        counterLight_->setPoints({0, 0, 0}, {d.x, d.y, -d.z});
        counterLight_->setColor({sun.red2 * sun.multiplier2, sun.green2 * sun.multiplier2, sun.blue2 * sun.multiplier2,
                                 sun.alpha2 * sun.multiplier2});
        counterLight_->setShadowParams(0.1f, sun.shadowDistance, 0.5f, 10.0f, 1.0f, 0, 1.0f);
    }
}

// Writes two entries per light, points before spots, with no count or name to identify them.
// restoreSwitches must read in the same order and with the same types.
void SceneLights::saveSwitches(StateStore& store, uintptr_t key) const
{
    for (const auto& point : pointLights) {
        store.putBool(key, point->enabledByLayer ? 1 : 0);
        store.putBool(key, point->enabled ? 1 : 0);
    }
    for (const auto& spot : spotLights) {
        // Stored as an int, unlike the point lights' flag, and read back with readInt.
        store.putInt(key, spot->enabledByLayer ? 1 : 0);
        store.putBool(key, spot->enabled ? 1 : 0);
    }
}

int SceneLights::restoreSwitches(const StateStore& store, uintptr_t key, int position)
{
    for (const auto& point : pointLights) {
        const bool byLayer = store.readBool(key, position) != 0;
        // Going through setEnabled brings the render light and the flare in line with the restored
        // switch.
        point->setEnabled(store.readBool(key, position + 1) != 0, byLayer);
        position += 2;
    }
    for (const auto& spot : spotLights) {
        const bool byLayer = store.readInt(key, position) != 0;
        spot->setEnabled(store.readBool(key, position + 1) != 0, byLayer);
        position += 2;
    }
    // The position after the last entry read, where the caller can carry on: three points and two
    // spots from 0 return 10.
    return position;
}

void SceneLights::switchAllOn()
{
    for (const auto& point : pointLights) {
        point->enabledByLayer = false;
        if (point->light) point->light->setVisible(1);
        // Also retries a flare whose configuration did not load earlier, since its name was kept.
        if (!point->flare && !point->flareName.empty()) point->attachFlare(point->flareName);
        point->enabled = true;
    }
    for (const auto& spot : spotLights) {
        spot->enabledByLayer = false;
        if (!spot->flare && !spot->flareName.empty()) spot->attachFlare(spot->flareName);
        if (spot->light) spot->light->setVisible(1);
        spot->enabled = true;
    }
}
