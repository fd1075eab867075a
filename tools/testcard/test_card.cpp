#include "tools/testcard/test_card.h"

#include <cmath>
#include <cstring>
#include <memory>

#include "engine/core/files/file.h"
#include "engine/core/files/mem_file.h"
#include "engine/core/input/screen_view.h"
#include "engine/render/2d/font.h"
#include "engine/render/2d/image.h"
#include "engine/render/pipeline/frame_renderer.h"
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

namespace {

namespace pw = plat::win;
namespace d3d = plat::d3d;
using Ozra_render::IRender;
using Ozra_render::IRenderQueue;

// Drawing-space units per pixel: the screen height is 2 units.
constexpr float kUnit = 2.0f / float(kTestCardHeight);
// A pixel position of the card in the drawing space (centred, y down).
float toX(float px) { return (px - float(kTestCardWidth) * 0.5f) * kUnit; }
float toY(float py) { return (py - float(kTestCardHeight) * 0.5f) * kUnit; }

// A 64 x 64 DXT1 texture: each block a diagonal ramp from a colour whose red
// grows across and whose green grows down, to a dark blue.
std::vector<uint8_t> cardDds()
{
    std::vector<Dxt1Block> blocks;
    for (int by = 0; by < 16; ++by)
        for (int bx = 0; bx < 16; ++bx) {
            Dxt1Block b;
            b.color0 = rgb565(uint8_t(64 + bx * 12), uint8_t(64 + by * 12), 200);
            b.color1 = rgb565(20, 30, uint8_t(60 + (bx + by) * 4));
            if (b.color0 <= b.color1) std::swap(b.color0, b.color1);
            static const uint8_t kRamp[4] = {0, 2, 3, 1};
            for (int i = 0; i < 16; ++i) b.indices[i] = kRamp[(i % 4 + i / 4) / 2];
            blocks.push_back(b);
        }
    return writeDdsDxt1(64, 64, blocks);
}

// A 64 x 64 orange disc whose alpha falls from opaque in the middle to clear at the rim.
std::vector<uint8_t> cardDisc()
{
    std::vector<uint8_t> rgba(64 * 64 * 4);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const float d = std::hypot(float(x) - 31.5f, float(y) - 31.5f) / 30.0f;
            uint8_t* p = &rgba[size_t(y * 64 + x) * 4];
            p[0] = 255, p[1] = 140, p[2] = 20;
            p[3] = uint8_t(d >= 1.0f ? 0.0f : d <= 0.5f ? 255.0f : (1.0f - d) * 2.0f * 255.0f);
        }
    return encodePngRgba(64, 64, rgba);
}

// A 64 x 64 opaque square in four quarters (red, green / blue, yellow) inside a
// white frame, so that a turn shows which way it went.
std::vector<uint8_t> cardQuarters()
{
    std::vector<uint8_t> rgba(64 * 64 * 4);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            uint8_t* p = &rgba[size_t(y * 64 + x) * 4];
            const bool frame = x < 4 || y < 4 || x >= 60 || y >= 60;
            const int quarter = (y >= 32) * 2 + (x >= 32);
            static const uint8_t kColours[4][3] = {{220, 40, 40}, {40, 200, 60}, {50, 80, 230}, {240, 220, 40}};
            for (int c = 0; c < 3; ++c) p[c] = frame ? 255 : kColours[quarter][c];
            p[3] = 255;
        }
    return encodePngRgba(64, 64, rgba);
}

// A 4 x 4 white texture, tinted by the vertex colour to fill a rectangle.
std::vector<uint8_t> cardWhite() { return encodePngRgba(4, 4, std::vector<uint8_t>(4 * 4 * 4, 255)); }

bool loadImage(Image& image, std::vector<uint8_t> bytes, const char* name, std::string& error)
{
    MemFile file(bytes.data(), uint32_t(bytes.size()), kFileRead, name);
    if (image.loadFromFile(&file, 0)) return true;
    error = std::string("the renderer did not load the card's ") + name;
    return false;
}

// The images and the font of the card, released before the renderer goes.
struct CardContent {
    Image white, dds, disc, quarters;
    Font font;
    ~CardContent()
    {
        for (Image* image : {&white, &dds, &disc, &quarters}) image->release();
        font.clear();
        Ozra_render::flushDeferredRelease();
    }
};

// Draws the card's 2D content; everything reaches the queue through the simple scene.
void drawCard(const CardContent& c)
{
    const float4 panel{0.20f, 0.45f, 0.38f, 1.0f};
    c.white.draw(toX(24), toY(292), 0.5f, 592 * kUnit, 48 * kUnit, &panel, 0.0f, nullptr, 0);
    const float4 opaque{1, 1, 1, 1};
    c.dds.draw(toX(32), toY(40), 0.5f, 128 * kUnit, 128 * kUnit, &opaque, 0.0f, nullptr, 0);
    c.disc.draw(toX(112), toY(120), 0.5f, 96 * kUnit, 96 * kUnit, &opaque, 0.0f, nullptr, 1);
    c.quarters.draw(toX(432), toY(164), 0.5f, 96 * kUnit, 96 * kUnit, &opaque, 30.0f, nullptr, 0);
    // Twice the font's own size, so that the strokes have flat middles to compare.
    const float4 text{1.0f, 0.96f, 0.85f, 1.0f};
    float size[2];
    c.font.drawText(size, "Ozra test card\nDXT1 + PNG", toX(232), toY(12), 0.5f, 64 * kUnit, 1.0f, &text, 1);
}

// Reads the back buffer of the main window.
bool readBack(Ozra_render::RenderDevice* device, std::vector<uint32_t>& pixels, std::string& error)
{
    d3d::IDirect3DDevice9* d = device->device();
    d3d::IDirect3DSurface9* copy = nullptr;
    if (d->CreateOffscreenPlainSurface(kTestCardWidth, kTestCardHeight, d3d::D3DFMT_X8R8G8B8, d3d::D3DPOOL_SYSTEMMEM,
                                      &copy, nullptr) != d3d::D3D_OK) {
        error = "no surface to read the frame back into";
        return false;
    }
    bool ok = d->GetRenderTargetData(device->window(0)->backBuffer, copy) == d3d::D3D_OK;
    d3d::D3DLOCKED_RECT locked{};
    ok = ok && copy->LockRect(&locked, nullptr, d3d::D3DLOCK_READONLY) == d3d::D3D_OK;
    if (ok) {
        pixels.assign(size_t(kTestCardWidth) * kTestCardHeight, 0);
        for (int y = 0; y < kTestCardHeight; ++y)
            std::memcpy(&pixels[size_t(y) * kTestCardWidth], static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch,
                        size_t(kTestCardWidth) * 4);
        for (uint32_t& p : pixels) p |= 0xFF000000u;
        copy->UnlockRect();
    } else {
        error = "the frame could not be read back";
    }
    copy->Release();
    return ok;
}

// Makes the renderer on the given window, draws the card and reads it back.
bool drawOnWindow(pw::Window* window, const std::string& game, std::vector<uint32_t>& pixels, std::string& error)
{
    Ozra_render::RenderSettings settings;
    settings.firstWindow.window = window;
    settings.firstWindow.width = kTestCardWidth;
    settings.firstWindow.height = kTestCardHeight;
    settings.engineDataFolder = game + "/Engine";
    const std::string database = game + "/shaders.cache";
    if (!std::unique_ptr<IFile>(globalFileSystem().open(database, kFileRead))) {
        error = database + " is missing";
        return false;
    }
    Ozra_render::registerFramePipeline();
    IRender* render = Ozra_render::createRender(settings);
    if (!render) {
        error = "the renderer could not start on the OpenGL back end";
        return false;
    }
    Ozra_render::shaderDatabase().setBaseName(game + "/shaders");
    ScreenView view;
    view.setRenderWindow(render->renderWindow(0));
    ScreenView* previousView = renderSystem().currentView;
    renderSystem().currentView = &view;
    Ozra_render::IQuad2DTarget* previousTarget = Ozra_render::setQuad2DTarget(&SimpleScene::global());

    bool ok = true;
    {
        CardContent content;
        const std::string font = game + "/data/localisation/english/font/";
        ok = loadImage(content.white, cardWhite(), "white.png", error) &&
             loadImage(content.dds, cardDds(), "blocks.dds", error) &&
             loadImage(content.disc, cardDisc(), "disc.png", error) &&
             loadImage(content.quarters, cardQuarters(), "quarters.png", error);
        if (ok && !content.font.load(font + "font.png", font + "font.data")) {
            error = "the bundled font did not load from " + font;
            ok = false;
        }
        // A page that is missing or damaged leaves the font without its pictures.
        for (int32_t i = 0; ok && i < content.font.pages().count(); ++i) {
            if (content.font.pages()[i].texture()) continue;
            error = font + "font.png: the font page did not load";
            ok = false;
        }
        if (ok) {
            std::unique_ptr<IRenderQueue> queue(render->createRenderQueue());
            const int32_t rect[4] = {0, 0, kTestCardWidth, kTestCardHeight};
            queue->setViewport(rect);
            const float4 background{0.10f, 0.12f, 0.16f, 1.0f};
            queue->setClearColor(&background);
            queue->open();
            SimpleScene::beginFrameGlobal(nullptr, queue.get());
            drawCard(content);
            renderSimpleScene();
            queue->close();
            render->setOutputWindow(render->renderWindow(0));
            render->renderFrame(queue.get());
            ok = readBack(Ozra_render::renderDevice(), pixels, error);
        }
        // Without programs everything is drawn as one colour.
        if (ok && Ozra_render::shaderDatabase().usedSlots() == 0) {
            error = game + "/shaders.cache is not a shader database the engine reads";
            ok = false;
        }
    }

    Ozra_render::setQuad2DTarget(previousTarget);
    renderSystem().currentView = previousView;
    Ozra_render::shaderDatabase().setBaseName("shaders");
    render->shutdown();
    delete render;
    Ozra_render::setRender(nullptr);
    return ok;
}

}  // namespace

bool renderTestCard(const std::string& gameFolder, std::vector<uint32_t>& pixels, std::string& error)
{
    // The Direct3D object is made again on the back end the platform picks now;
    // device creation points the declaration cache at the engine data folder.
    Ozra_render::releaseDirect3DForTests();
    const std::string declFolder = Ozra_render::ShaderDeclCache::instance().folder();
    bool ok = false;
    {
        GameWindowThread game(kTestCardWidth, kTestCardHeight);
        if (!game.window()) error = "the card's window could not be opened";
        else if (d3d::selectedBackend() != d3d::BackendKind::OpenGL) error = "the Direct3D stand-in is not on OpenGL";
        else ok = drawOnWindow(game.window(), gameFolder, pixels, error);
    }
    Ozra_render::ShaderDeclCache::instance().clear();
    Ozra_render::ShaderDeclCache::instance().setFolder(declFolder);
    Ozra_render::releaseDirect3DForTests();
    return ok;
}

std::vector<uint8_t> encodeTestCardPng(const std::vector<uint32_t>& pixels)
{
    std::vector<uint8_t> rgba(pixels.size() * 4);
    for (size_t i = 0; i < pixels.size(); ++i) {
        rgba[4 * i] = uint8_t(pixels[i] >> 16);
        rgba[4 * i + 1] = uint8_t(pixels[i] >> 8);
        rgba[4 * i + 2] = uint8_t(pixels[i]);
        rgba[4 * i + 3] = uint8_t(pixels[i] >> 24);
    }
    return encodePngRgba(kTestCardWidth, kTestCardHeight, rgba);
}

}  // namespace Ozra
