#include "app/bringup/bringup_module.h"

#include <stb/stb_image_write.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "app/bringup/bringup_menu.h"
#include "engine/core/input/low_entry.h"
#include "engine/core/input/screen_view.h"
#include "engine/core/startup/application.h"
#include "engine/render/device/render_device.h"
#include "engine/render/render_system.h"
#include "engine/render/device/render_window.h"
#include "game/scene/physics/physics_settings.h"
#include "game/scene/properties/scene_props_manager.h"
#include "platform/input/input.h"

namespace Tharrow {

BringUpModule::BringUpModule(int steps, bool objectIds, bool levelMap)
    : Module("bringup"), stepLimit_(steps), objectIds_(objectIds), levelMap_(levelMap)
{
}

BringUpModule::~BringUpModule() = default;

void BringUpModule::load()
{
    readPhysicsCustomisation();
    // Made first, so that whatever load makes can be handed it.
    freeCameraInput_ = std::make_unique<KeyboardFreeCameraInput>();
    const Ozra::StartupConfig& config = Ozra::startupConfig();
    Ozra_render::ITextureMap* textures = nullptr;
    scene_ = std::make_unique<DemoScene>("data", &Ozra::queueFrameTask, 0, config.levelPath, config.settings, !levelMap_);
    if (scene_->loaded()) crate_ = std::make_unique<BringUpCrate>(scene_->gameplayScene(), scene_->textures(), "data");
    if (levelMap_ && crate_) {
        map_ = std::make_unique<MapLevelDemo>(scene_->gameplayScene(), crate_->runtime(), scene_->levelPath());
        map_->load();
    }
    // Every frame shows the items' render ids instead of the picture.
    if (objectIds_) scene_->giveRenderIds();
    sunFlare_ = std::make_unique<SunFlare>(*scene_);
    if (scene_->loaded()) textures = scene_->textures();
    if (textures) extras_ = std::make_unique<BringUpExtras>("data", textures, &Ozra::queueFrameTask);
    Ozra::setObjectIdFrames(objectIds_);
    effects_ = std::make_unique<BringUpEffects>(Ozra::renderSystem().renderer, config.bringUpEffects);
    // BRINGUP.input: each step's line reaches the window as the system's events.
    if (!inputGiven_) input_ = loadRecordedInput(config.bringUpInput);
    inputGiven_ = false;
}

void BringUpModule::onStart() { sendRecordedStep(input_, steps_); }

void sendRecordedStep(std::unique_ptr<Ozra::RecordedInput>& input, int index)
{
    plat::win::Window* window = Ozra::mainWindow();
    if (!input || !window) return;
    // Layout pixels are the picture's: inside the bars of a window of another shape.
    const Ozra::ScreenView& view = Ozra::screenView(0);
    if (view.renderWindow()) {
        int32_t x = 0, y = 0, width = 0, height = 0;
        float pixelAspect = 1.0f;
        view.computeLetterbox(&x, &y, &width, &height, &pixelAspect);
        input->setPicture(x, y, width, height);
    } else {
        int width = 0, height = 0;
        plat::win::getClientSize(window, &width, &height);
        input->setClientSize(width, height);
    }
    // A window thread that does not take the input ends the playing, said once.
    if (!input->sendStepAndWait(window, index)) input.reset();
}

std::unique_ptr<Ozra::RecordedInput> loadRecordedInput(const std::string& path)
{
    // A file that cannot be read is said (and the program's paths start no run on it).
    if (path.empty()) return nullptr;
    auto input = std::make_unique<Ozra::RecordedInput>();
    if (!input->load(path)) input.reset();
    return input;
}

void printPadRumble()
{
    // What each pad the recorded input plugged in was asked to rumble: the calls that changed its
    // motors' speeds, the last speeds other than both 0 and how long they held.
    for (int pad = 0; pad < plat::input::kVirtualPads; ++pad) {
        const plat::input::VirtualPadRumble r = plat::input::virtualPadRumble(pad);
        if (!r.plugged) continue;
        std::printf("tharrow: pad %d rumble: %d calls, last low %u high %u for %lld ms\n", pad + 1, r.calls,
                    unsigned(r.low), unsigned(r.high), static_cast<long long>(r.heldMicroseconds / 1000));
    }
}

void BringUpModule::unload()
{
    // The last frames may still be culling and drawing the scene's objects.
    if (scene_ && Ozra::renderSystem().renderer) {
        Ozra::sceneRunner().waitIdle();
        Ozra::deviceRunner().waitIdle();
    }
    sunFlare_.reset();
    extras_.reset();
    map_.reset();  // the map's instances go while their runtime lives
    crate_.reset();
    scene_.reset();
    printPadRumble();
    input_.reset();
    freeCameraInput_.reset();
    effects_.reset();
    ScenePropsManager::releaseEffectTable();
    Ozra::setObjectIdFrames(false);
    Module::unload();
}

void BringUpModule::update()
{
    if (freeCameraInput_) freeCameraInput_->poll();
    if (scene_) scene_->step();
    if (scene_) scene_->setCameraTurn(Ozra::startupConfig().bringUpCameraTurn * (3.14159265f / 180.0f) * float(steps_ + 1) / 30.0f);
    if (sunFlare_) sunFlare_->update();
    if (crate_) crate_->step();
    ++steps_;
    stepMenuBringUp(steps_);
    if (map_) map_->afterStep(steps_);
    if (steps_ >= stepLimit_) finish("done");
    else sendRecordedStep(input_, steps_);
}

void BringUpModule::draw()
{
    ++frames_;
    Ozra::RenderSystem& rs = Ozra::renderSystem();
    if (!rs.currentRenderQueue || !scene_) return;
    int32_t width = 0, height = 0;
    Ozra::screenSize(&width, &height);
    const float aspect = height > 0 ? float(width) / float(height) : 0.0f;
    // Added before the scene's own: at each hook they run after them, so their settings hold.
    if (effects_) effects_->addTo(rs.currentRenderQueue);
    if (scene_) scene_->draw(rs.currentRenderQueue, aspect);
    if (extras_) extras_->draw(rs.currentRenderQueue, aspect);
}

namespace {

struct ReadBack {
    std::vector<uint32_t> pixels;  // 0xAARRGGBB, top row first
    int width = 0, height = 0;
};

// Device runner: copies the main window's back buffer into system memory.
void readBackBuffer(void* argument)
{
    namespace d3d = plat::d3d;
    auto* out = static_cast<ReadBack*>(argument);
    Ozra_render::RenderDevice* device = Ozra_render::renderDevice();
    Ozra_render::RenderWindow* window = device ? device->window(0) : nullptr;
    if (!window || !window->backBuffer) return;
    d3d::D3DSURFACE_DESC desc{};
    if (window->backBuffer->GetDesc(&desc) != d3d::D3D_OK || desc.Width == 0 || desc.Height == 0) return;
    d3d::IDirect3DDevice9* d = device->device();
    d3d::IDirect3DSurface9* copy = nullptr;
    if (d->CreateOffscreenPlainSurface(desc.Width, desc.Height, d3d::D3DFMT_X8R8G8B8, d3d::D3DPOOL_SYSTEMMEM, &copy,
                                      nullptr) != d3d::D3D_OK)
        return;
    d3d::D3DLOCKED_RECT locked{};
    if (d->GetRenderTargetData(window->backBuffer, copy) == d3d::D3D_OK &&
        copy->LockRect(&locked, nullptr, d3d::D3DLOCK_READONLY) == d3d::D3D_OK) {
        out->width = int(desc.Width);
        out->height = int(desc.Height);
        out->pixels.resize(size_t(desc.Width) * desc.Height);
        for (uint32_t y = 0; y < desc.Height; ++y)
            std::memcpy(&out->pixels[size_t(y) * desc.Width], static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch,
                        size_t(desc.Width) * 4);
        copy->UnlockRect();
    }
    copy->Release();
}

}  // namespace

bool writeScreenshot(const std::string& path)
{
    Ozra::RenderSystem& rs = Ozra::renderSystem();
    ReadBack frame;
    if (rs.renderer) {
        // The last frame is drawn and presented once both runners are idle.
        Ozra::sceneRunner().waitIdle();
        Ozra::deviceRunner().waitIdle();
        readBackBuffer(&frame);
    }
    if (frame.pixels.empty()) {
        std::fprintf(stderr, "%s: no screenshot written (the frame could not be read back)\n", path.c_str());
        return false;
    }
    std::vector<uint8_t> rgba(frame.pixels.size() * 4);
    for (size_t i = 0; i < frame.pixels.size(); ++i) {
        const uint32_t p = frame.pixels[i];
        rgba[4 * i] = uint8_t(p >> 16), rgba[4 * i + 1] = uint8_t(p >> 8), rgba[4 * i + 2] = uint8_t(p);
        rgba[4 * i + 3] = 0xFF;
    }
    if (!stbi_write_png(path.c_str(), frame.width, frame.height, 4, rgba.data(), frame.width * 4)) {
        std::fprintf(stderr, "%s: no screenshot written (the file could not be written)\n", path.c_str());
        return false;
    }
    return true;
}

}  // namespace Tharrow
