// Scene property files (".scnprop"): the post effects of a level with their
// parameters, the sun, the camera's near and far distances and the level-of-
// detail multiplier. A file is read into a ScenePropsParams set; the blend of
// the sets lands in the scene's live MySceneProperties.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/files/file.h"
#include "engine/core/maths/maths.h"
#include "engine/render/2d/image.h"

namespace Ozra_render {
class RenderEffect;
class IRenderQueue;
class IRenderTexture;
}  // namespace Ozra_render

class ScenePropsManager;

// The sun pair: the main light (colour, intensity alpha, colour multiplier) and the counter light.
struct SunSettings {
    bool enabled = false;
    float red = 1.0f, green = 1.0f, blue = 1.0f, alpha = 1.0f, multiplier = 1.0f;
    float red2 = 0.0f, green2 = 0.0f, blue2 = 0.0f, alpha2 = 0.0f;
    float multiplier2 = 1.0f;
    float elevation = 45.0f;  // degrees
    float azimuth = 0.0f;     // degrees
    float shadowDistance = 500.0f;
    int32_t cascades = 4;
    float filterRadius = 1.0f;
};

// One parameter of one post effect as a file gives it.
struct EffectParameter {
    static constexpr int32_t kTexture = 1;
    static constexpr int32_t kVector = 2;

    EffectParameter() = default;
    EffectParameter(const EffectParameter& other);
    EffectParameter& operator=(const EffectParameter& other);
    EffectParameter(EffectParameter&&) = default;
    EffectParameter& operator=(EffectParameter&&) = default;

    std::string name;
    int32_t type = kVector;
    float strength = 1.0f;  // carried along, not used
    Ozra::float4 values = {0.0f, 0.0f, 0.0f, 0.0f};
    Ozra_render::IRenderTexture* texture = nullptr;  // of a texture parameter (the set's image holds it)
    std::unique_ptr<EffectParameter> next;           // always null here
    float extra0 = 0.0f;                             // carried along, not used
    float extra1 = -1.0f;                            // carried along, not used
};

struct EffectSettings {
    std::string name;
    std::vector<EffectParameter> parameters;  // file order
};

// One loaded property file. Owns the images of its texture parameters.
class ScenePropsParams {
public:
    ScenePropsParams() = default;
    ~ScenePropsParams();
    ScenePropsParams(const ScenePropsParams&) = delete;
    ScenePropsParams& operator=(const ScenePropsParams&) = delete;

    // Appends the effect unless one of that name is already there.
    void addEffect(const std::string& name, std::vector<EffectParameter> parameters);
    EffectSettings* findEffect(const std::string& name);

    std::vector<EffectSettings> effects;  // file order, one per effect name
    SunSettings sun;
    std::vector<std::unique_ptr<Image>> textures;  // released with the set
    float near = 0.1f;
    float far = 3000.0f;  // the live default when the file has no "range" line
    float lodMultiplier = 1.0f;
};

// Opens the file a load reads; called once per pass. Null when it does not open.
using ScenePropsOpener = std::function<std::unique_ptr<Ozra::IFile>()>;

// The scene's live properties.
class MySceneProperties {
public:
    MySceneProperties() = default;
    // Frees its lists; the effects belong to the blend's table.
    virtual ~MySceneProperties();
    MySceneProperties(const MySceneProperties&) = delete;
    MySceneProperties& operator=(const MySceneProperties&) = delete;

    // Adds every effect, in order, to the render queue being filled this frame.
    virtual void applyEffects();
    // Reads path (its archive, else the disk) into these properties and, when given, params.
    // With createEffects the effects are made by the renderer and set here directly.
    // False, with one printed line, when the file does not open.
    virtual bool load(const std::string& path, ScenePropsParams* params, bool createEffects);
    // The same over files that open gives for each of the two passes; name is the file in messages.
    // A number that is not finite leaves its value as it was, with one line per file line on
    // standard error; lines of no kind or cut short are counted under the print tag "load_errors".
    bool loadFrom(const ScenePropsOpener& open, ScenePropsParams* params, bool createEffects,
                  const std::string& name = "scene properties");

    std::vector<Ozra_render::RenderEffect*> effects;
    std::map<std::string, int32_t> effectIndex;  // direct-creation mode only
    SunSettings sun;
    float near = 0.1f;
    float far = 3000.0f;
    float omniNear = 0.0f;
    float omniFar = 10000.0f;
    float lodMultiplier = 1.0f;

private:
    // True when the whole line was read; notFinite counts the numbers that were not finite.
    bool readFxLine(const std::string& line, ScenePropsParams* params, bool createEffects, int& notFinite);

    std::vector<std::unique_ptr<Image>> ownTextures_;  // images of direct-creation loads without a params set
};

// Loads path into params through a temporary MySceneProperties.
void loadPropsSet(const std::string& path, ScenePropsParams& params);

// Loads every ".scnprop" file of the level directory (ending with a separator) into the
// manager once, in listing order; dir + "postprocess.png", when it opens, into overlay.
void loadScenePropsFolder(const std::string& levelDirectory, ScenePropsManager& manager, Image& overlay);
