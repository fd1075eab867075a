// The renderer on the OpenGL back end for drawing tests: an offscreen game
// window, the renderer made on it with the engine data of the source tree,
// and the read-back of a surface. The process keeps one Direct3D object and
// one declaration cache; this makes its own and leaves both as it found them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/render/materials/material.h"
#include "engine/render/render.h"
#include "engine/render/textures/render_texture.h"
#include "platform/d3d/d3d_device.h"
#include "tests/support/game_window.h"

namespace test_support {

// Owns the process state the renderer changes; made before the window.
struct GlProcessState {
    GlProcessState();
    ~GlProcessState();
    GlProcessState(const GlProcessState&) = delete;
    GlProcessState& operator=(const GlProcessState&) = delete;
    std::string declarationFolder;
};

class GlRenderer {
public:
    GlRenderer(int width, int height);
    // Flushes the deferred releases, shuts the renderer down and deletes it.
    ~GlRenderer();
    GlRenderer(const GlRenderer&) = delete;
    GlRenderer& operator=(const GlRenderer&) = delete;

    // Null when the window or the renderer could not be made on OpenGL.
    Ozra_render::IRender* render() const { return render_; }
    // The surface's pixels as 0xAARRGGBB, row by row; empty when it cannot be read.
    std::vector<uint32_t> readBack(plat::d3d::IDirect3DSurface9* surface) const;
    // The main window's back buffer read back.
    std::vector<uint32_t> readBackBuffer() const;

private:
    GlProcessState state_;
    ozra_test::GameWindowThread game_;
    int width_, height_;
    Ozra_render::IRender* render_ = nullptr;
};

// A square in the plane z, from (-half, -half) to (half, half), textured 0..1
// from its top-left corner, in two clockwise triangles; null when it cannot be made.
Ozra_render::IRenderMesh* createQuadMesh(Ozra_render::IRender* render, float half, float z);

// A two-sided material of the shader file (such as "mat_Common.fx") whose "TexDiffuse" is a
// 1 x 1 white texture, made into `diffuse`; fails the test (and leaves `material` null)
// when either cannot be made.
void makeWhiteMaterial(Ozra_render::IRender* render, const char* shaderFile,
                       std::unique_ptr<Ozra_render::RenderTexture>& diffuse,
                       std::unique_ptr<Ozra_render::Material>& material);

}  // namespace test_support
