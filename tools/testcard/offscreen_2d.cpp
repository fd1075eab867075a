/*
 * Sets up a window, a renderer and the simple scene as quad target, then draws frames on demand
 * and copies each back to memory. The constructor swaps process-wide state (current view, quad
 * target, shader database name, declaration folder) and the destructor puts it back, taking things
 * down in reverse. A failed step leaves its reason in error_, and drawFrame does nothing unless
 * the constructor reached its end.
 */
#include "tools/testcard/offscreen_2d.h"

#include <cstring>

#include "engine/core/files/file.h"
#include "engine/core/input/screen_view.h"
#include "engine/render/2d/quad2d_target.h"
#include "engine/render/render.h"
#include "engine/render/device/render_device.h"
#include "engine/render/device/render_resource.h"
#include "engine/render/render_system.h"
#include "engine/render/shaders/shader_database.h"
#include "engine/render/shaders/shader_decl.h"
#include "engine/renderscene/simple_scene.h"
#include "tools/testcard/game_window.h"
#include "tools/writers/image_writer.h"

namespace Ozra {

namespace d3d = plat::d3d;

// Keeps what the constructor replaced, for the destructor to restore. The view lives here because
// renderSystem() points at it between frames.
struct Offscreen2D::State {
    std::string declarationFolder;
    std::unique_ptr<GameWindowThread> game;
    Ozra_render::IRender* render = nullptr;
    ScreenView view;
    ScreenView* previousView = nullptr;
    Ozra_render::IQuad2DTarget* previousTarget = nullptr;
};

Offscreen2D::Offscreen2D(const std::string& gameFolder, int width, int height)
    : state_(std::make_unique<State>()), width_(width), height_(height)
{
    // The Direct3D object is made again on the back end the platform picks now; device
    // creation points the declaration cache at the engine data folder.
    Ozra_render::releaseDirect3DForTests();
    // Read before createRender, which changes the folder.
    state_->declarationFolder = Ozra_render::ShaderDeclCache::instance().folder();
    state_->game = std::make_unique<GameWindowThread>(width, height);
    if (!state_->game->window()) {
        error_ = "the window could not be opened";
        return;
    }
    // Asked only now, since starting the window thread is what starts the real back ends.
    if (d3d::selectedBackend() != d3d::BackendKind::OpenGL) {
        error_ = "the Direct3D stand-in is not on OpenGL";
        return;
    }
    const std::string database = gameFolder + "/shaders.cache";
    // Opened just to see that it exists; the handle goes at the end of the condition. Whether the
    // content is usable shows in drawFrame.
    if (!std::unique_ptr<IFile>(globalFileSystem().open(database, kFileRead))) {
        error_ = database + " is missing";
        return;
    }
    Ozra_render::RenderSettings settings;
    settings.firstWindow.window = state_->game->window();
    settings.firstWindow.width = uint32_t(width);
    settings.firstWindow.height = uint32_t(height);
    settings.engineDataFolder = gameFolder + "/Engine";
    state_->render = Ozra_render::createRender(settings);
    if (!state_->render) {
        error_ = "the renderer could not start on the OpenGL back end";
        return;
    }
    // The base name goes without the ".cache" of the path checked above.
    Ozra_render::shaderDatabase().setBaseName(gameFolder + "/shaders");
    state_->view.setRenderWindow(state_->render->renderWindow(0));
    state_->previousView = renderSystem().currentView;
    renderSystem().currentView = &state_->view;
    state_->previousTarget = Ozra_render::setQuad2DTarget(&SimpleScene::global());
    ok_ = true;
}

Offscreen2D::~Offscreen2D()
{
    if (state_->render) {
        if (ok_) {
            Ozra_render::setQuad2DTarget(state_->previousTarget);
            renderSystem().currentView = state_->previousView;
        }
        // Deferred resources are let go while the renderer still exists.
        Ozra_render::flushDeferredRelease();
        Ozra_render::shaderDatabase().setBaseName("shaders");
        state_->render->shutdown();
        delete state_->render;
        Ozra_render::setRender(nullptr);
    }
    // Comes after the renderer, which draws on this window.
    state_->game.reset();
    Ozra_render::ShaderDeclCache::instance().clear();
    Ozra_render::ShaderDeclCache::instance().setFolder(state_->declarationFolder);
    Ozra_render::releaseDirect3DForTests();
}

// Can be called repeatedly: a failed frame sets error_ but leaves ok_ as it was.
bool Offscreen2D::drawFrame(const float4& background, const std::function<void()>& draw,
                            std::vector<uint32_t>& pixels)
{
    if (!ok_) return false;
    Ozra_render::IRender* render = state_->render;
    std::unique_ptr<Ozra_render::IRenderQueue> queue(render->createRenderQueue());
    const int32_t rect[4] = {0, 0, width_, height_};
    queue->setViewport(rect);
    queue->setClearColor(&background);
    queue->open();
    // The scene needs the open queue before draw runs; renderSimpleScene must then come before the
    // queue closes.
    SimpleScene::beginFrameGlobal(nullptr, queue.get());
    draw();
    renderSimpleScene();
    queue->close();
    render->setOutputWindow(render->renderWindow(0));
    render->renderFrame(queue.get());
    if (Ozra_render::shaderDatabase().usedSlots() == 0) {
        error_ = "the shader database is not one the engine reads";
        return false;
    }

    Ozra_render::RenderDevice* device = Ozra_render::renderDevice();
    d3d::IDirect3DDevice9* d = device->device();
    d3d::IDirect3DSurface9* copy = nullptr;
    // GetRenderTargetData copies only into a system memory surface of the same size and format as
    // the source.
    if (d->CreateOffscreenPlainSurface(uint32_t(width_), uint32_t(height_), d3d::D3DFMT_X8R8G8B8,
                                      d3d::D3DPOOL_SYSTEMMEM, &copy, nullptr) != d3d::D3D_OK) {
        error_ = "no surface to read the frame back into";
        return false;
    }
    bool ok = d->GetRenderTargetData(device->window(0)->backBuffer, copy) == d3d::D3D_OK;
    d3d::D3DLOCKED_RECT locked{};
    // Locks only after a good copy, so the unlock below always pairs with a successful lock.
    ok = ok && copy->LockRect(&locked, nullptr, d3d::D3DLOCK_READONLY) == d3d::D3D_OK;
    if (ok) {
        pixels.assign(size_t(width_) * size_t(height_), 0);
        // Copied row by row because the pitch may exceed the row: 640 pixels take 2560 bytes, but
        // rows could lie further apart.
        for (int y = 0; y < height_; ++y)
            std::memcpy(&pixels[size_t(y) * size_t(width_)], static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch,
                        size_t(width_) * 4);
        // The X byte of X8R8G8B8 carries no alpha, so each pixel is made opaque: 0x00336699
        // becomes 0xFF336699.
        for (uint32_t& p : pixels) p |= 0xFF000000u;
        copy->UnlockRect();
    } else {
        error_ = "the frame could not be read back";
    }
    copy->Release();
    return ok;
}

// Reorders each 0xAARRGGBB value into R, G, B, A bytes by shifts, whatever the machine's byte
// order: 0xFF336699 gives 33 66 99 FF. The pixels should number width times height.
std::vector<uint8_t> Offscreen2D::encodePng(int width, int height, const std::vector<uint32_t>& pixels)
{
    std::vector<uint8_t> rgba(pixels.size() * 4);
    for (size_t i = 0; i < pixels.size(); ++i) {
        rgba[4 * i] = uint8_t(pixels[i] >> 16);
        rgba[4 * i + 1] = uint8_t(pixels[i] >> 8);
        rgba[4 * i + 2] = uint8_t(pixels[i]);
        rgba[4 * i + 3] = uint8_t(pixels[i] >> 24);
    }
    return encodePngRgba(width, height, rgba);
}

}  // namespace Ozra
