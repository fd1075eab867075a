// The device's built-in effects: the engine's own shaders for fills, copies,
// depth work, debug geometry, the material passes, 2D and 3D quads and flare
// visibility. Each record names its effect and parameters; its program comes
// from the shader database on first use.
#pragma once

#include <initializer_list>

#include "engine/render/shader_program.h"

namespace Ozra_render {

// One program of an effect file and its parameter chain.
class BuiltinEffect {
public:
    BuiltinEffect(const char* file, const char* vertexEntry, const char* pixelEntry,
                  std::initializer_list<const char*> parameters);
    BuiltinEffect(const BuiltinEffect&) = delete;
    BuiltinEffect& operator=(const BuiltinEffect&) = delete;

    // The program, requested and fetched on first use.
    ShaderProgram* get();
    // Resets the program and clears the pointer, under the shader lock.
    void release();
    // Requests the program ahead of use; collect fetches the answer and, when
    // the program is ready, publishes it under the shader lock.
    void request();
    void collect();

    ShaderProgram* programPointer() const { return programPointer_; }
    const ShaderParamChain& parameters() const { return parameters_; }
    const char* file() const { return file_; }
    const char* vertexEntry() const { return vertexEntry_; }
    const char* pixelEntry() const { return pixelEntry_; }

private:
    ShaderParamChain parameters_;
    ShaderProgram* programPointer_ = nullptr;
    ShaderProgram program_;
    int32_t generation_;
    const char* file_;
    const char* vertexEntry_;
    const char* pixelEntry_;
};

// The device's table, in construction order; released in reverse.
struct BuiltinEffects {
    BuiltinEffects();
    ~BuiltinEffects() { release(); }
    BuiltinEffects(const BuiltinEffects&) = delete;
    BuiltinEffects& operator=(const BuiltinEffects&) = delete;
    void release();
    // Requests, then collects, the one-program effects and every variant of
    // the depth/normal, alpha, object-id, deferred-combine and 3D-quad caches.
    void preload();

    BuiltinEffect fill;
    BuiltinEffect depthReload;
    BuiltinEffect downZN;
    BuiltinEffect geometry;
    BuiltinEffect lines;
    BuiltinEffect fatLines;
    ZPassShaders zpass;
    APassShaders apass;
    BuiltinEffect copy;
    BuiltinEffect copyAdd;
    SimpleDeferredShaders simpleDeferred;
    Quad3DShaders quad3d;
    ObjectIDShaders objectId;
    Shader2D shader2d;
    FlareVisibilityShaders flareVisibility;
    BuiltinEffect decodeRgbm;
};

}  // namespace Ozra_render
