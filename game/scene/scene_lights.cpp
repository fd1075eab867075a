/*
 * Keeps a level's point and spot lights plus its sun pair in step with their render-scene lights.
 * The wrappers store the values they are given and pass them on when they hold a render light, so
 * they also work without a render scene. Per-frame work is split in two: updateMapLights turns the
 * distance to a given point into visibility and shadow strength, and updateSun creates, refreshes
 * or drops the two directional lights from the blended sun settings. The wrappers own their render
 * lights and release them on destruction.
 */
#include "game/scene/scene_lights.h"

#include <cmath>

#include "engine/renderscene/scene.h"

using Ozra::float3;
using Ozra::float3x4;
using Ozra::RenderScene::Light;

namespace {

// Taking the pointer by reference lets it be nulled here, so a second release does nothing and
// updateSun can see that a light has to be created again.
void release(Light*& light)
{
    if (light) Ozra::RenderScene::deleteDeferred(light);
    light = nullptr;
}

// The last element takes the removed one's place, so list order is not kept. Popping destroys the
// wrapper and with it releases its render light; an item not in the list changes nothing.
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

}  // namespace

// Full strength before start, none past end, linear between: with start 10 and end 20, a distance
// of 15 gives 1 - |5 / -10| = 0.5.
float shadowFadeAt(float dist, float start, float end)
{
    if (start > dist) return 1.0f;
    if (dist > end) return 0.0f;
    // start <= dist <= end here; equal ends leave no span to fall over.
    if (start == end) return 1.0f;
    return 1.0f - std::fabs((dist - start) / (start - end));
}

MapPointLight::MapPointLight(Light* renderLight) : light(renderLight) {}

MapPointLight::~MapPointLight() { release(light); }

void MapPointLight::setTransform(const float3x4& m)
{
    transform = m;
    if (light) light->setPoints(m.translation(), m.translation());
}

void MapPointLight::setEnabled(bool on, bool byLayer)
{
    enabledByLayer = byLayer;
    if (light) light->setVisible(on ? 1 : 0);
    enabled = on;
}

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

// The setting is a parameter so that a faded-out light can be sent 0 while castsShadows keeps the
// configured value for when the fade rises again.
void MapPointLight::sendShadowParams(int32_t setting)
{
    if (light) light->setShadowParams(0.1f, range, 0.0f, 0.0f, filterRadius, setting, shadowFade);
}

MapSpotLight::MapSpotLight(Light* renderLight) : light(renderLight) {}

MapSpotLight::~MapSpotLight() { release(light); }

void MapSpotLight::setTransform(const float3x4& m)
{
    transform = m;
    // The second point is the first column of the matrix, the light's local x axis, rather than a
    // position.
    if (light) light->setPoints(m.translation(), {m(0, 0), m(1, 0), m(2, 0)});
}

void MapSpotLight::setEnabled(bool on, bool byLayer)
{
    enabledByLayer = byLayer;
    if (light) light->setVisible(on ? 1 : 0);
    enabled = on;
}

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

// Mode 1 is stored and sent as 4; other values pass unchanged. The stored mode is what
// updateMapLights later resends.
void MapSpotLight::setShadowMode(int32_t value)
{
    shadowMode = value == 1 ? 4 : value;
    sendShadowParams(shadowMode);
}

void MapSpotLight::sendShadowParams(int32_t setting)
{
    if (light) light->setShadowParams(0.1f, range, innerAngle, outerAngle, filterRadius, setting, shadowFade);
}

SceneLights::SceneLights(Ozra::RenderScene::Scene* renderScene) : renderScene_(renderScene) {}

SceneLights::~SceneLights()
{
    clearMapLights();
    release(sunLight_);
    release(counterLight_);
}

// The list owns the wrapper. The returned pointer survives additions and the removal of other
// lights, because the list moves unique_ptrs and not the wrappers, but it dies with
// removePointLight or clearMapLights.
MapPointLight* SceneLights::addPointLight()
{
    Light* light = renderScene_ ? renderScene_->createLight(2, 1, 0) : nullptr;
    pointLights.push_back(std::make_unique<MapPointLight>(light));
    return pointLights.back().get();
}

MapSpotLight* SceneLights::addSpotLight()
{
    Light* light = renderScene_ ? renderScene_->createLight(1, 1, 0) : nullptr;
    spotLights.push_back(std::make_unique<MapSpotLight>(light));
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
    const float nearSq = props.omniNear * props.omniNear;
    const float farSq = props.omniFar * props.omniFar;
    for (const auto& point : pointLights) {
        // A skipped light keeps the visibility and shadow values last sent to it.
        if (point->skip) continue;
        const float3 p = point->transform.translation();
        const float s = Ozra::lengthSquared(c - p);
        // Squared distances avoid a root for lights that need no fade. With omniNear 3 and omniFar
        // 5 the test is 9 + s <= 25 and s >= 9, so the light shows at distances from 3 to 4.
        const bool visible = nearSq + s <= farSq && s >= nearSq;
        if (point->light) point->light->setVisible(visible ? 1 : 0);
        if (point->castsShadows == 0) continue;
        // Both limits at 0 mean no fade is configured, so the shadow parameters are left as last
        // sent.
        if (point->shadowFadeStart == 0.0f && point->shadowFadeEnd == 0.0f) continue;
        point->shadowFade = shadowFadeAt(std::sqrt(s), point->shadowFadeStart, point->shadowFadeEnd);
        point->sendShadowParams(point->shadowFade != 0.0f ? point->castsShadows : 0);
    }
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
    if (!sun.enabled) {
        release(sunLight_);
        release(counterLight_);
        return;
    }
    const double el = double(sun.elevation) * 3.141592653589793 / 180.0;
    const double az = double(sun.azimuth) * 3.141592653589793 / 180.0;
    // Unit vector with z up: elevation 30 and azimuth 0 give about (0.87, 0, 0.5). The sun light
    // gets its negation.
    const float3 d{float(std::cos(az) * std::cos(el)), float(std::sin(az) * std::cos(el)), float(std::sin(el))};
    if (!sunLight_ && renderScene_) sunLight_ = renderScene_->createLight(0, sun.cascades, 0);
    if (sunLight_) {
        sunLight_->setColor({sun.red * sun.multiplier, sun.green * sun.multiplier, sun.blue * sun.multiplier, sun.alpha});
        sunLight_->setShadowParams(0.1f, sun.shadowDistance, 0.5f, 10.0f, sun.filterRadius, sun.cascades, 1.0f);
        sunLight_->setPoints({0, 0, 0}, -d);
    }
    if (!counterLight_ && renderScene_) counterLight_ = renderScene_->createLight(0, 0, 0);
    if (counterLight_) {
        // Only z is negated, so this light runs against the sun light horizontally but shares its
        // downward or upward sense.
        counterLight_->setPoints({0, 0, 0}, {d.x, d.y, -d.z});
        counterLight_->setColor({sun.red2 * sun.multiplier2, sun.green2 * sun.multiplier2, sun.blue2 * sun.multiplier2,
                                 sun.alpha2 * sun.multiplier2});
        counterLight_->setShadowParams(0.1f, sun.shadowDistance, 0.5f, 10.0f, 1.0f, 0, 1.0f);
    }
}
