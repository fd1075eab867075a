// The lights a gameplay scene keeps on top of its render scene's lights: the sun
// pair, rebuilt every drawn frame from the scene properties' sun, and the point and
// spot lights a map places, with their distance rules run every update (a visibility
// band for point lights, a shadow fade for both).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/maths/maths.h"
#include "game/scene/properties/scene_properties.h"

namespace Ozra::RenderScene {
class Light;
class Scene;
}  // namespace Ozra::RenderScene

class MyGameplayScene;
class SceneFlare;
class StateStore;

// The shadow fade of a light at distance dist from the camera: 1 closer than start, 0
// farther than end, falling linearly between; equal ends make a step (1 up to start, 0 beyond).
float shadowFadeAt(float dist, float start, float end);

// A point light of the map (render light type 2). Every send skips a light that was not created.
struct MapPointLight {
    explicit MapPointLight(Ozra::RenderScene::Light* renderLight, MyGameplayScene* owner = nullptr);
    // Releases the render light through the render scene's deferred release; deletes the flare.
    ~MapPointLight();
    MapPointLight(const MapPointLight&) = delete;
    MapPointLight& operator=(const MapPointLight&) = delete;

    // Position and direction are both the translation; the flare follows.
    void setTransform(const Ozra::float3x4& m);
    // Switching on brings back a flare that is named but missing (also one that did not load before).
    void setEnabled(bool on, bool byLayer);
    // Gives the light the flare of that configuration (none for an empty name). A name whose
    // configuration does not load is kept, so that switching the light on tries again.
    void attachFlare(const std::string& flareConfig);
    void setColor(float r, float g, float b, float i);
    void setShadowValues(float newRange, int32_t casts, float filter);
    // The shadow values with the given shadow setting.
    void sendShadowParams(int32_t setting);

    Ozra::float3x4 transform = Ozra::float3x4::identity();
    MyGameplayScene* scene;
    Ozra::RenderScene::Light* light;
    std::string flareName;
    std::unique_ptr<SceneFlare> flare;
    float flareScale = 1.0f;
    float red = 0.0f, green = 0.0f, blue = 0.0f;
    float range = -12345678.0f;  // until the map sets it
    float intensity = 1.0f;
    int32_t castsShadows = 0;
    float filterRadius = 1.0f;
    float shadowFade = 1.0f;
    bool enabled = true;
    bool enabledByLayer = false;
    bool skip = false;  // left out of the distance rules
    int32_t layer = 0;
    float shadowFadeStart = 20.0f;
    float shadowFadeEnd = 30.0f;
    std::string name;
};

// A spot light of the map (render light type 1).
struct MapSpotLight {
    explicit MapSpotLight(Ozra::RenderScene::Light* renderLight, MyGameplayScene* owner = nullptr);
    ~MapSpotLight();
    MapSpotLight(const MapSpotLight&) = delete;
    MapSpotLight& operator=(const MapSpotLight&) = delete;

    // Position is the translation, direction the first column; the flare follows.
    void setTransform(const Ozra::float3x4& m);
    void setEnabled(bool on, bool byLayer);
    void attachFlare(const std::string& flareConfig);
    void setColor(float r, float g, float b, float i);
    void setShadowValues(float newRange, float inner, float outer, float filter);
    // 1 (the map's shadow flag) means mode 4; any other value is the mode itself.
    void setShadowMode(int32_t value);
    void sendShadowParams(int32_t setting);

    Ozra::float3x4 transform = Ozra::float3x4::identity();
    std::string flareName;
    std::unique_ptr<SceneFlare> flare;
    float flareScale = 1.0f;
    MyGameplayScene* scene;
    Ozra::RenderScene::Light* light;
    float red = 0.0f, green = 0.0f, blue = 0.0f;
    float innerAngle = 0.0f;  // full cone angles, radians
    float outerAngle = 1.0f;
    float range = 1.0f;
    float intensity = 1.0f;
    int32_t shadowMode = 0;  // 0 no shadows, 4 shadows
    float filterRadius = 1.0f;
    float shadowFade = 1.0f;
    bool enabled = true;
    bool enabledByLayer = false;
    int32_t layer = 0;
    float shadowFadeStart = 20.0f;
    float shadowFadeEnd = 30.0f;
    std::string name;
};

// The lights of one scene over its render scene. The gameplay scene calls updateMapLights
// in its update and updateSun in its draw; without one the lights carry no flares.
class SceneLights {
public:
    explicit SceneLights(Ozra::RenderScene::Scene* renderScene, MyGameplayScene* scene = nullptr);
    ~SceneLights();
    SceneLights(const SceneLights&) = delete;
    SceneLights& operator=(const SceneLights&) = delete;

    MapPointLight* addPointLight();
    MapSpotLight* addSpotLight();
    // Takes the light out of the list (the last one moves into its place) and destroys it.
    void removePointLight(MapPointLight* light);
    void removeSpotLight(MapSpotLight* light);
    void clearMapLights();

    // The visibility band and the shadow fades for a camera at c.
    void updateMapLights(const Ozra::float3& c, const MySceneProperties& props);
    // Rebuilds the sun pair; a disabled sun releases both lights.
    void updateSun(const SunSettings& sun);

    // The lights' share of a checkpoint under key: per point light its enabledByLayer and
    // enabled as two bytes, then per spot light the same as a 32-bit value and a byte.
    void saveSwitches(StateStore& store, uintptr_t key) const;
    // Reapplies them with setEnabled, reading from position on; answers the position after them.
    int restoreSwitches(const StateStore& store, uintptr_t key, int position);
    // A level start: every map light on, not by layer, its flare back when named.
    void switchAllOn();

    Ozra::RenderScene::Light* sunLight() const { return sunLight_; }
    Ozra::RenderScene::Light* counterLight() const { return counterLight_; }

    std::vector<std::unique_ptr<MapPointLight>> pointLights;
    std::vector<std::unique_ptr<MapSpotLight>> spotLights;

private:
    Ozra::RenderScene::Scene* renderScene_;
    MyGameplayScene* scene_;
    Ozra::RenderScene::Light* sunLight_ = nullptr;
    Ozra::RenderScene::Light* counterLight_ = nullptr;
};
