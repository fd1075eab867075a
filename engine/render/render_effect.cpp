/*
 * Holds an effect's named parameters, converts the values written to them by name, and runs a
 * queue's effects at a given point of the frame. The add functions fill the descriptor array from
 * the front, each descriptor pointing at a value holder supplied by the caller; setters and
 * getParam then cast that pointer back according to the descriptor's type. Slots fill in order, so
 * a search by name can stop at the first empty one. Creation by name goes through a single
 * registered function pointer.
 */
#include "engine/render/render_effect.h"

#include <cmath>
#include <cstring>

#include "engine/render/render.h"
#include "engine/render/device/render_device.h"
#include "engine/render/queue/render_queue.h"
#include "engine/render/textures/render_texture.h"
#include "engineslowlevel/corelib/common/log.h"

namespace Ozra_render {

namespace {

// Atomic, so a creator may be registered on one thread while another creates an effect.
std::atomic<RenderEffectCreator> gEffectCreator{nullptr};

// x truncated toward zero, saturated to the 32-bit range (x finite).
int32_t truncateSaturated(float x)
{
    // Converting an out-of-range float to an integer is undefined, so both ends are cut off before
    // the cast. The upper test uses 2147483648 because INT32_MAX has no exact float. In range, 2.9
    // gives 2 and -2.9 gives -2.
    if (x >= 2147483648.0f) return INT32_MAX;
    if (x <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(x);
}

// The handle ShaderConstant::setTexture takes: the device texture, the sRGB-read flag (bit 3 of the
// creation flags) in bit 0.
uintptr_t textureParamHandle(IRenderTexture* texture)
{
    // The cast yields null both for a null texture and for one of another class, so either ends as
    // handle 0.
    auto* own = dynamic_cast<RenderTexture*>(texture);
    if (!own || !own->deviceTexture()) return 0;
    return tagHandle(own->deviceTexture(), (own->creationFlags() & 8) != 0);
}

}  // namespace

// Returns the slot so that the typed functions can add their range. The name and value pointers
// are stored as they are, so both must outlive the descriptor, and type must match the holder
// behind value because later casts rely on it.
EffectParam* RenderEffect::addParam(int32_t type, const char* paramName, void* value)
{
    for (EffectParam& p : params) {
        if (p.type != EffectParam::kEmpty) continue;
        p.type = type;
        p.paramName = paramName;
        p.value = value;
        return &p;
    }
    return nullptr;
}

void RenderEffect::addVectorParam(const char* paramName, EffectVector* value)
{
    if (EffectParam* p = addParam(EffectParam::kVector, paramName, value)) {
        p->min = 0;
        p->max = 1;
        // getParam reports a vector's range and step from its own constants, so a change here has
        // to be made there too.
        p->step = 0.01f;
    }
}

void RenderEffect::addFloatParam(const char* paramName, EffectFloat* value, float min, float max, float step)
{
    if (EffectParam* p = addParam(EffectParam::kFloat, paramName, value)) {
        p->min = min;
        p->max = max;
        p->step = step;
    }
}

void RenderEffect::addIntParam(const char* paramName, EffectInt* value, int32_t min, int32_t max)
{
    if (EffectParam* p = addParam(EffectParam::kInt, paramName, value)) {
        p->min = float(min);
        p->max = float(max);
        p->step = 1.0f;
    }
}

void RenderEffect::addBoolParam(const char* paramName, EffectBool* value)
{
    // No range is stored for a boolean; getParam supplies the maximum and step of 1 itself.
    addParam(EffectParam::kBool, paramName, value);
}

void RenderEffect::addTextureParam(const char* paramName, EffectTexture* value)
{
    addParam(EffectParam::kTexture, paramName, value);
}

const EffectParam* RenderEffect::findParam(const char* paramName) const
{
    if (!paramName) return nullptr;
    for (const EffectParam& p : params) {
        if (p.type == EffectParam::kEmpty) break;
        // With duplicate names the one added first is found.
        if (p.paramName && std::strcmp(p.paramName, paramName) == 0) return &p;
    }
    return nullptr;
}

EffectParam* RenderEffect::findParam(const char* paramName)
{
    // Casting const away is valid here because this overload runs on a non-const effect, whose
    // descriptors are not const either.
    return const_cast<EffectParam*>(static_cast<const RenderEffect*>(this)->findParam(paramName));
}

void RenderEffect::setTextureParam(const char* paramName, IRenderTexture* texture)
{
    EffectParam* p = findParam(paramName);
    if (!p || p->type != EffectParam::kTexture) return;
    // The holder keeps a bare number and cannot keep the texture alive, so the texture must
    // outlast its use by the effect.
    static_cast<EffectTexture*>(p->value)->store(textureParamHandle(texture), std::memory_order_relaxed);
}

void RenderEffect::reportNonFinite(int index, float x)
{
    uint32_t bit = 1u << index;
    // fetch_or returns the mask as it was before, so of several threads reporting the same
    // parameter just the one that first set the bit prints.
    if (reportedNonFinite_.fetch_or(bit, std::memory_order_relaxed) & bit) return;
    Ozra::debugPrintf("effect %s: parameter \"%s\" keeps its value: %f is not a finite number",
                      name ? name : "(unnamed)", params[index].paramName, double(x));
}

void RenderEffect::setVectorParam(const char* paramName, const Ozra::float4& value)
{
    EffectParam* p = findParam(paramName);
    if (!p) return;
    // The slot number doubles as the bit number in the reported mask; 0 to 15 fits its 32 bits.
    int index = int(p - params);
    switch (p->type) {
    case EffectParam::kVector: {
        // The three components are tested before the store, so one bad component leaves the whole
        // old vector in place. The fourth is ignored.
        for (float c : {value.x, value.y, value.z})
            if (!std::isfinite(c)) return reportNonFinite(index, c);
        static_cast<EffectVector*>(p->value)->store(value.xyz());
        break;
    }
    case EffectParam::kFloat:
        if (!std::isfinite(value.x)) return reportNonFinite(index, value.x);
        static_cast<EffectFloat*>(p->value)->store(value.x, std::memory_order_relaxed);
        break;
    case EffectParam::kInt:
        if (!std::isfinite(value.x)) return reportNonFinite(index, value.x);
        static_cast<EffectInt*>(p->value)->store(truncateSaturated(value.x), std::memory_order_relaxed);
        break;
    case EffectParam::kBool:
        // NaN compares unequal to 0: true.
        static_cast<EffectBool*>(p->value)->store(value.x != 0.0f ? 1 : 0, std::memory_order_relaxed);
        break;
    default:
        break;
    }
}

bool RenderEffect::getParam(int32_t index, EffectParamInfo& info) const
{
    if (index < 0 || index >= kMaxParams) return false;
    const EffectParam& p = params[index];
    if (p.type == EffectParam::kEmpty) return false;
    info.paramName = p.paramName ? p.paramName : "";
    info.type = p.type;
    // Clears what an earlier call may have left in info; the cases below then set just the
    // components their type uses.
    info.value = info.min = info.max = info.step = {0, 0, 0, 0};
    switch (p.type) {
    case EffectParam::kVector: {
        Ozra::float3 v = static_cast<const EffectVector*>(p.value)->load();
        info.value = {v.x, v.y, v.z, 0};
        info.max = {1, 1, 1, 0};
        info.step = {0.01f, 0.01f, 0.01f, 0};
        break;
    }
    case EffectParam::kFloat:
        info.value.x = loadParam(*static_cast<const EffectFloat*>(p.value));
        info.min.x = p.min;
        info.max.x = p.max;
        info.step.x = p.step;
        break;
    case EffectParam::kInt:
        info.value.x = float(loadParam(*static_cast<const EffectInt*>(p.value)));
        info.min.x = p.min;
        info.max.x = p.max;
        info.step.x = 1.0f;
        break;
    case EffectParam::kBool:
        info.value.x = loadParam(*static_cast<const EffectBool*>(p.value)) ? 1.0f : 0.0f;
        info.max.x = 1.0f;
        info.step.x = 1.0f;
        break;
    // A texture parameter ends here: name and type are reported, the numbers stay zero, and the
    // result is still true.
    default:
        break;
    }
    return true;
}

void runEffects(RenderQueue& queue, TargetSet& targets, EffectHook hook)
{
    const auto& list = queue.effects();
    // The test comes before the decrement, so an empty list stops at once instead of wrapping the
    // unsigned index. Three effects run as 2, 1, 0.
    for (size_t i = list.size(); i-- > 0;) {
        RenderEffect* e = list[i];
        if (!e) continue;
        switch (hook) {
        case EffectHook::BeforeFrame: e->beforeFrame(queue, targets); break;
        case EffectHook::AfterGBuffer: e->afterGBuffer(queue, targets); break;
        case EffectHook::AfterLighting: e->afterLighting(queue, targets); break;
        case EffectHook::ObjectPass: e->objectPass(queue, targets); break;
        case EffectHook::PostProcess: e->postProcess(queue, targets); break;
        case EffectHook::AfterPost: e->afterPost(queue, targets); break;
        }
    }
}

void setRenderEffectCreator(RenderEffectCreator creator) { gEffectCreator.store(creator); }

RenderEffect* createRegisteredEffect(const char* name)
{
    // Loaded once, so the null test and the call use the same pointer even if another creator is
    // registered in between.
    RenderEffectCreator creator = gEffectCreator.load();
    return creator && name ? creator(name) : nullptr;
}

RenderEffect* IRender::createEffect(const char* name) { return createRegisteredEffect(name); }

}  // namespace Ozra_render
