/*
 * Opens a game window, starts the OpenGL renderer on it and turns a caller's 2D drawing into
 * pixels in memory. The constructor points process-wide state (the current view, the quad target,
 * the shader base name) at this frame, and the destructor undoes that, so other drawing code sees
 * the frame's settings while it lives. Each drawFrame fills a new queue, renders it and copies the
 * back buffer out. encodeFramePng needs only those pixels, so it also works once the frame is
 * gone.
 */
#include "tools/menurun/menu_gl_frame.h"

#include <cstring>

#include "engine/core/files/file.h"
#include "engine/render/2d/quad2d_target.h"
#include "engine/render/pipeline/frame_renderer.h"
#include "engine/render/render.h"
#include "engine/render/device/render_device.h"
#include "engine/render/queue/render_queue.h"
#include "engine/render/device/render_resource.h"
#include "engine/render/render_system.h"
#include "engine/render/shaders/shader_database.h"
#include "engine/render/shaders/shader_decl.h"
#include "engine/renderscene/simple_scene.h"
#include "tools/testcard/game_window.h"
#include "tools/writers/image_writer.h"

namespace menurun {

namespace d3d = plat::d3d;

// Every failed check sets error_ and returns with render_ still null; ok(), drawFrame and the
// destructor all go by that pointer to tell a frame that never started.
MenuGlFrame::MenuGlFrame(const std::string& gameFolder, int width, int height, plat::win::WindowProc proc,
                         Ozra::GameWindowThread::MessageHook onMessage)
    : declarationFolder_(Ozra_render::ShaderDeclCache::instance().folder()), width_(width), height_(height)
{
    // The Direct3D object is made again on the back end the platform picks now.
    Ozra_render::releaseDirect3DForTests();
    window_ = std::make_unique<Ozra::GameWindowThread>(width, height, proc, std::move(onMessage));
    if (!window_->window()) {
        error_ = "the window could not be opened";
        return;
    }
    if (d3d::selectedBackend() != d3d::BackendKind::OpenGL) {
        error_ = "the Direct3D stand-in is not on OpenGL";
        return;
    }
    const std::string database = gameFolder + "/shaders.cache";
    // Opened only to learn whether it exists; the temporary pointer lets go of the file within the
    // condition.
    if (!std::unique_ptr<Ozra::IFile>(Ozra::globalFileSystem().open(database, Ozra::kFileRead))) {
        error_ = database + " is missing";
        return;
    }
    Ozra_render::RenderSettings settings;
    settings.firstWindow.window = window_->window();
    settings.firstWindow.width = uint32_t(width);
    settings.firstWindow.height = uint32_t(height);
    settings.engineDataFolder = gameFolder + "/Engine";
    // The frame renderer the queue draws through lives above the render library.
    Ozra_render::registerFramePipeline();
    render_ = Ozra_render::createRender(settings);
    if (!render_) {
        error_ = "the renderer could not start on the OpenGL back end";
        return;
    }
    Ozra_render::shaderDatabase().setBaseName(gameFolder + "/shaders");
    view_.setRenderWindow(render_->renderWindow(0));
    // Kept for the destructor to put back. The global pointer refers to the member view_, so it
    // must not stay set after this object dies.
    previousView_ = Ozra::renderSystem().currentView;
    Ozra::renderSystem().currentView = &view_;
    previousTarget_ = Ozra_render::setQuad2DTarget(&Ozra::SimpleScene::global());
}

MenuGlFrame::~MenuGlFrame()
{
    // The view, quad target and base name were changed only after the renderer came up, so they
    // are set back only in that case. This has to happen before the renderer is shut down and
    // deleted.
    if (render_) {
        Ozra_render::setQuad2DTarget(previousTarget_);
        Ozra::renderSystem().currentView = previousView_;
        Ozra_render::flushDeferredRelease();
        Ozra_render::shaderDatabase().setBaseName("shaders");
        render_->shutdown();
        delete render_;
        Ozra_render::setRender(nullptr);
    }
    // The window outlives the renderer that was made on it.
    window_.reset();
    Ozra_render::ShaderDeclCache::instance().clear();
    Ozra_render::ShaderDeclCache::instance().setFolder(declarationFolder_);
    Ozra_render::releaseDirect3DForTests();
}

Ozra_render::IRenderWindow* MenuGlFrame::renderWindow() const
{
    return render_ ? render_->renderWindow(0) : nullptr;
}

bool MenuGlFrame::drawFrame(const std::function<void()>& draw, std::vector<uint32_t>& pixels,
                            const Ozra::float4& clear)
{
    if (!render_) return false;
    std::unique_ptr<Ozra_render::IRenderQueue> queue(render_->createRenderQueue());
    const int32_t rect[4] = {0, 0, width_, height_};
    queue->setViewport(rect);
    queue->setClearColor(&clear);
    // The frame number picks the frames of movie textures uploaded up to it.
    queue->setTime(0.0f, Ozra::renderSystem().frameCounter, 1.0f / 30.0f);
    queue->open();
    Ozra::SimpleScene::beginFrameGlobal(nullptr, queue.get());
    draw();
    // The quads went to the simple scene, the target set in the constructor. They are passed on
    // here, so this stays after draw() and before the queue is closed.
    Ozra::renderSimpleScene();
    queue->close();
    render_->setOutputWindow(render_->renderWindow(0));
    render_->renderFrame(queue.get());

    d3d::IDirect3DDevice9* device = Ozra_render::renderDevice()->device();
    d3d::IDirect3DSurface9* copy = nullptr;
    if (device->CreateOffscreenPlainSurface(uint32_t(width_), uint32_t(height_), d3d::D3DFMT_X8R8G8B8,
                                            d3d::D3DPOOL_SYSTEMMEM, &copy, nullptr) != d3d::D3D_OK) {
        error_ = "no surface to read the frame back into";
        return false;
    }
    d3d::D3DLOCKED_RECT locked{};
    // The lock is tried only after the copy succeeded, so UnlockRect below is paired with a
    // successful LockRect.
    bool ok = device->GetRenderTargetData(Ozra_render::renderDevice()->window(0)->backBuffer, copy) == d3d::D3D_OK &&
              copy->LockRect(&locked, nullptr, d3d::D3DLOCK_READONLY) == d3d::D3D_OK;
    if (ok) {
        pixels.assign(std::size_t(width_) * std::size_t(height_), 0);
        // Copied row by row because Pitch, the distance in bytes between rows, can be more than
        // width_ * 4: a row of 100 pixels holds 400 bytes, but the next may start at 512.
        for (int y = 0; y < height_; ++y)
            std::memcpy(&pixels[std::size_t(y) * std::size_t(width_)],
                        static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, std::size_t(width_) * 4);
        // The X8 byte carries no alpha. Setting it makes the pixel opaque: 0x00102030 becomes
        // 0xFF102030.
        for (uint32_t& p : pixels) p |= 0xFF000000u;
        copy->UnlockRect();
    } else {
        error_ = "the frame could not be read back";
    }
    copy->Release();
    return ok;
}

// Shifts pick the channels out, so the result does not depend on the machine's byte order:
// 0xFF102030 gives the bytes 10 20 30 FF in hexadecimal.
std::vector<uint8_t> encodeFramePng(const std::vector<uint32_t>& pixels, int width, int height)
{
    std::vector<uint8_t> rgba(pixels.size() * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        rgba[4 * i] = uint8_t(pixels[i] >> 16);
        rgba[4 * i + 1] = uint8_t(pixels[i] >> 8);
        rgba[4 * i + 2] = uint8_t(pixels[i]);
        rgba[4 * i + 3] = uint8_t(pixels[i] >> 24);
    }
    return Ozra::encodePngRgba(width, height, rgba);
}

}  // namespace menurun
