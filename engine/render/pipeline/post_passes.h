// What the final-image effects (colour correction, depth of field) share:
// the values of the frame they read, the binding of one of the device's
// effect programs with its parameters set by name, and a scene around a
// pass when the frame has none open.
#pragma once

#include <cstdint>

#include "engine/core/maths/maths.h"
#include "engine/render/shaders/builtin_effects.h"
#include "engine/render/pipeline/pass_bindings.h"
#include "engine/render/device/render_device.h"
#include "platform/d3d/d3d_device.h"

namespace Ozra_render {

class RenderQueue;
struct TargetSet;

// The frame values the passes read; postFrameOf takes them from the frame
// being drawn, tests fill them directly.
struct PostFrame {
    uint32_t width = 0, height = 0;  // the frame renderer's size
    ViewportRect viewport{};         // the frame's viewport in pixels
    float timeStep = 0;              // the queue's frame time step, seconds
    int32_t hdrMode = 0;             // the renderer's HDR mode (0: no HDR buffer)
    plat::d3d::D3DFORMAT ldrFormat = plat::d3d::D3DFMT_A8R8G8B8;
    plat::d3d::D3DFORMAT hdrFormat = plat::d3d::D3DFMT_A8R8G8B8;
    float nearZ = 0, farZ = 0;       // the camera's clip distances
    uintptr_t randomTexture = 0;     // the device's random-vector texture
    int32_t debugIndex = 0;          // the debug index of the frame's labels (0 in a running frame)
};

// The values of the frame the renderer is drawing (its size and viewport,
// else the set's), the queue's time step and camera, the device's formats.
PostFrame postFrameOf(const RenderQueue& queue, const TargetSet& targets);

// Sampler codes (kSamplerPoint, kAddressClamp, ...) are pass_bindings.h's.

// A program of the device's table bound for a pass; parameters by name,
// nothing for a name its chain lacks.
class PassProgram {
public:
    // Binds the effect's program; ok() is false (one message per record) when the database has none.
    explicit PassProgram(BuiltinEffect& effect);
    // Binds a variant of a cache, the same way.
    PassProgram(ShaderVariantCache& cache, uint32_t variant);

    bool ok() const { return program_ != nullptr; }
    void vector(const char* name, const Ozra::float4& value) const;
    void scalar(const char* name, float value) const { vector(name, {value, 0, 0, 0}); }
    // A texture handle 0 unbinds the parameter's sampler.
    void texture(const char* name, uintptr_t handle, uint32_t filter, uint32_t address) const;

private:
    void bind();

    ShaderProgram* program_ = nullptr;
    const ShaderParamChain& chain_;
};

// Begins a scene for the passes when the frame has none open, and ends it.
class PassScene {
public:
    PassScene();
    ~PassScene();
    PassScene(const PassScene&) = delete;
    PassScene& operator=(const PassScene&) = delete;

private:
    bool began_ = false;
};

// Blending off, depth test off (less-or-equal), depth writes off, cull none.
void setPassState();

}  // namespace Ozra_render
