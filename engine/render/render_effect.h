// The base of the post and lighting effects. An effect made by name through
// IRender::createEffect exposes up to sixteen named parameters, takes its
// settings through setVectorParam / setTextureParam, and takes part in the
// frame at six fixed points (the hooks), walked by runEffects.
//
// The setters run on the game thread while the hooks read the values on the
// render thread, so every value lives in a relaxed atomic: the hooks read the
// values as they stand when they run.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "engine/core/maths/maths.h"
#include "engine/render/device/render_resource.h"

namespace Ozra_render {

class IRenderTexture;
class RenderQueue;
struct TargetSet;

// The value holders a parameter points at.
using EffectFloat = std::atomic<float>;
using EffectInt = std::atomic<int32_t>;
using EffectBool = std::atomic<uint8_t>;
using EffectTexture = std::atomic<uintptr_t>;  // device texture, sRGB-read flag in bit 0
struct EffectVector {
    std::atomic<float> x, y, z;

    EffectVector(float vx, float vy, float vz) : x(vx), y(vy), z(vz) {}
    Ozra::float3 load() const
    {
        return {x.load(std::memory_order_relaxed), y.load(std::memory_order_relaxed), z.load(std::memory_order_relaxed)};
    }
    void store(const Ozra::float3& v)
    {
        x.store(v.x, std::memory_order_relaxed);
        y.store(v.y, std::memory_order_relaxed);
        z.store(v.z, std::memory_order_relaxed);
    }
};

inline float loadParam(const EffectFloat& v) { return v.load(std::memory_order_relaxed); }
inline int32_t loadParam(const EffectInt& v) { return v.load(std::memory_order_relaxed); }
inline bool loadParam(const EffectBool& v) { return v.load(std::memory_order_relaxed) != 0; }
inline uintptr_t loadParam(const EffectTexture& v) { return v.load(std::memory_order_relaxed); }
inline Ozra::float3 loadParam(const EffectVector& v) { return v.load(); }

// One parameter descriptor. min, max and step are what an editor offers; no
// setter clamps to them.
struct EffectParam {
    static constexpr int32_t kEmpty = 0;
    static constexpr int32_t kVector = 1;
    static constexpr int32_t kFloat = 2;
    static constexpr int32_t kInt = 3;
    static constexpr int32_t kBool = 4;
    static constexpr int32_t kTexture = 5;

    int32_t type = kEmpty;
    float min = 0, max = 0, step = 0;
    const char* paramName = nullptr;
    void* value = nullptr;  // the EffectVector / EffectFloat / EffectInt / EffectBool / EffectTexture
};

// What getParam fills.
struct EffectParamInfo {
    std::string paramName;
    int32_t type = EffectParam::kEmpty;
    Ozra::float4 value{}, min{}, max{}, step{};
};

class IEffect : public IRenderResource_Base {};

class RenderEffect : public IEffect {
public:
    static constexpr int kMaxParams = 16;

    RenderEffect() = default;
    RenderEffect(const RenderEffect&) = delete;
    RenderEffect& operator=(const RenderEffect&) = delete;

    // Stores the texture in a texture parameter of that name (0 for null); anything else: nothing.
    virtual void setTextureParam(const char* name, IRenderTexture* texture);
    // Converts the leading components into the parameter of that name: a vector
    // takes x, y, z; a float x; an integer x truncated toward zero (saturated
    // beyond the 32-bit range); a boolean x != 0 (NaN is true). A NaN or
    // infinite value for a vector, float or integer is not stored (the
    // previous value stays) and is reported once per parameter. Texture
    // parameters and unknown names: nothing.
    virtual void setVectorParam(const char* name, const Ozra::float4& value);
    // False for an index past 15 or an empty slot; else fills info (see EffectParamInfo).
    virtual bool getParam(int32_t index, EffectParamInfo& info) const;

    // The frame's points, on the render thread; nothing in the base.
    virtual void beforeFrame(RenderQueue&, TargetSet&) {}
    virtual void afterGBuffer(RenderQueue&, TargetSet&) {}
    virtual void afterLighting(RenderQueue&, TargetSet&) {}
    virtual void objectPass(RenderQueue&, TargetSet&) {}
    virtual void postProcess(RenderQueue&, TargetSet&) {}
    virtual void afterPost(RenderQueue&, TargetSet&) {}

    // The factory's name for the effect; null for one made with its constructor.
    const char* name = nullptr;
    EffectParam params[kMaxParams];

protected:
    // Each takes the first empty descriptor; with all sixteen in use: nothing.
    void addVectorParam(const char* paramName, EffectVector* value);
    void addFloatParam(const char* paramName, EffectFloat* value, float min, float max, float step);
    void addIntParam(const char* paramName, EffectInt* value, int32_t min, int32_t max);
    void addBoolParam(const char* paramName, EffectBool* value);
    void addTextureParam(const char* paramName, EffectTexture* value);
    // The descriptor named exactly paramName, searched up to the first empty one; else null.
    EffectParam* findParam(const char* paramName);
    const EffectParam* findParam(const char* paramName) const;

private:
    EffectParam* addParam(int32_t type, const char* paramName, void* value);
    // One message per parameter for a value that is not finite.
    void reportNonFinite(int index, float x);

    std::atomic<uint32_t> reportedNonFinite_{0};
};

// The points of the frame at which effects run.
enum class EffectHook { BeforeFrame, AfterGBuffer, AfterLighting, ObjectPass, PostProcess, AfterPost };

// Calls the hook of every effect of the queue, from the last added to the first.
void runEffects(RenderQueue& queue, TargetSet& targets, EffectHook hook);

// The effect factory IRender::createEffect forwards to (the frame pipeline
// registers its own); null until one is registered.
using RenderEffectCreator = RenderEffect* (*)(const char* name);
void setRenderEffectCreator(RenderEffectCreator creator);
RenderEffect* createRegisteredEffect(const char* name);

}  // namespace Ozra_render
