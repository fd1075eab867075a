/*
 * Brings the renderer up on an offscreen window, copies surfaces back into plain pixel vectors and
 * builds the small mesh and material that tests draw with. GlRenderer declares its process state
 * before its window, so C++ resets the shared Direct3D object and declaration cache before the
 * window exists and restores them after it is gone. The renderer itself is made last and taken
 * down first, in the destructor's body.
 */
#include "tests/support/gl_renderer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "engine/core/files/string_utils.h"
#include "engine/render/materials/mesh_create_info.h"
#include "engine/render/device/render_device.h"
#include "engine/render/device/render_resource.h"
#include "engine/render/shaders/shader_database.h"
#include "engine/render/shaders/shader_decl.h"

namespace test_support {

namespace d3d = plat::d3d;
using namespace Ozra_render;

// The initializer saves the cache's folder before the body clears the cache; the destructor hands
// the same folder back.
GlProcessState::GlProcessState() : declarationFolder(ShaderDeclCache::instance().folder())
{
    releaseDirect3DForTests();
    ShaderDeclCache::instance().clear();
}

GlProcessState::~GlProcessState()
{
    // The base name goes back to a fixed value, not to a saved one as the folder does.
    shaderDatabase().setBaseName("shaders");
    ShaderDeclCache::instance().clear();
    ShaderDeclCache::instance().setFolder(declarationFolder);
    releaseDirect3DForTests();
}

GlRenderer::GlRenderer(int width, int height) : game_(width, height), width_(width), height_(height)
{
    // Returning here leaves render_ null, which the destructor takes as nothing to shut down.
    if (!game_.window() || d3d::selectedBackend() != d3d::BackendKind::OpenGL) return;
    RenderSettings settings;
    settings.firstWindow.window = game_.window();
    settings.firstWindow.width = uint32_t(width);
    settings.firstWindow.height = uint32_t(height);
    settings.engineDataFolder = std::string(std::getenv("OZRA_SOURCE_DIR")) + "/data";
    // Keeps what createRender prints out of the test's output. GoogleTest allows one stdout
    // capture at a time, so a test must not have its own open while it makes a GlRenderer.
    testing::internal::CaptureStdout();
    render_ = createRender(settings);
    testing::internal::GetCapturedStdout();
}

GlRenderer::~GlRenderer()
{
    if (!render_) return;
    // Deferred releases are flushed while the renderer still exists, and the global pointer is
    // cleared so that nothing later reaches the deleted object.
    flushDeferredRelease();
    render_->shutdown();
    delete render_;
    setRender(nullptr);
}

std::vector<uint32_t> GlRenderer::readBack(d3d::IDirect3DSurface9* surface) const
{
    d3d::IDirect3DDevice9* device = renderDevice() ? renderDevice()->device() : nullptr;
    d3d::IDirect3DSurface9* copy = nullptr;
    // GetRenderTargetData wants a system-memory destination of the source's size and format, so
    // the surface read must be as large as the window.
    if (!device || device->CreateOffscreenPlainSurface(uint32_t(width_), uint32_t(height_), d3d::D3DFMT_X8R8G8B8,
                                                      d3d::D3DPOOL_SYSTEMMEM, &copy, nullptr) != d3d::D3D_OK)
        return {};
    std::vector<uint32_t> pixels;
    d3d::D3DLOCKED_RECT locked{};
    if (device->GetRenderTargetData(surface, copy) == d3d::D3D_OK &&
        copy->LockRect(&locked, nullptr, d3d::D3DLOCK_READONLY) == d3d::D3D_OK) {
        pixels.resize(size_t(width_) * size_t(height_));
        // Pitch may exceed width * 4, so rows are copied one by one into the tightly packed
        // vector.
        for (int y = 0; y < height_; ++y)
            std::memcpy(&pixels[size_t(y) * size_t(width_)], static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch,
                        size_t(width_) * 4);
        copy->UnlockRect();
    }
    copy->Release();
    return pixels;
}

std::vector<uint32_t> GlRenderer::readBackBuffer() const
{
    RenderDevice* rd = renderDevice();
    RenderWindow* main = rd ? rd->window(0) : nullptr;
    return main ? readBack(main->backBuffer) : std::vector<uint32_t>{};
}

Ozra_render::IRenderMesh* createQuadMesh(Ozra_render::IRender* render, float half, float z)
{
    Ozra::float3 positions[4] = {{-half, half, z}, {half, half, z}, {-half, -half, z}, {half, -half, z}};
    Ozra::float2 uvs[4] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    uint32_t indices[6] = {0, 1, 2, 1, 3, 2};
    MeshIndexList list{indices, 6};
    Ozra_render::MeshCreateInfo info;
    info.positions = positions;
    info.texCoords[0] = uvs;
    info.vertexCount = 4;
    info.indexLists = &list;
    info.indexListCount = 1;
    return render->createMesh(info);
}

void makeWhiteMaterial(Ozra_render::IRender* render, const char* shaderFile,
                       std::unique_ptr<Ozra_render::RenderTexture>& diffuse,
                       std::unique_ptr<Ozra_render::Material>& material)
{
    using namespace Ozra_render;
    // The old material goes first: it was made with a bare pointer to the old diffuse texture,
    // which the next reset destroys. The ASSERT macros below return from this function only, so a
    // caller has to check the outcome itself.
    material.reset();
    const uint32_t white = 0xFFFFFFFF;
    diffuse.reset(createDynamicRenderTexture(kTexture2D, 1, kTextureWritable, 1, 1, "d"));
    ASSERT_NE(diffuse, nullptr);
    ASSERT_TRUE(diffuse->upload(&white, 0));
    MaterialValueDesc texture{};
    texture.name = Ozra::internString("TexDiffuse");
    texture.texture = {static_cast<IRenderTexture*>(diffuse.get()), 0, 0, MaterialTexture::kClamp};
    texture.type = MaterialValueDesc::kTexture;
    material.reset(render->createMaterial({{texture}, {{"shader", shaderFile}}}));
    ASSERT_NE(material, nullptr);
    ASSERT_FALSE(material->invalid());
    material->flags |= MaterialFlags::TwoSided;
}

}  // namespace test_support
