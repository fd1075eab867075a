/*
 * Owns the Direct3D 9 device with its windows, and passes the engine's render state on to it.
 * create probes formats, makes the device, swap chains and depth surfaces, then loads the shaders,
 * device textures and fallback material. The shader, buffer, declaration and cull setters remember
 * what was last bound and skip a repeated call, so code that changes the device behind them must
 * mark the remembered values unknown, as invalidateState does. Vertex declarations and dummy
 * colour surfaces are made on first request and kept for reuse.
 */
#include "engine/render/device/render_device.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "engine/core/files/data_files.h"
#include "engine/core/files/read_file.h"
#include "engine/render/queue/render_stats.h"
#include "engine/render/textures/render_texture.h"
#include "engine/render/shaders/shader_database.h"
#include "engine/render/shaders/shader_decl.h"
#include "engineslowlevel/corelib/common/log.h"
#include "platform/d3d/d3dx.h"
#include "platform/os/os.h"
#include "platform/win/win.h"

using namespace plat::d3d;

namespace Ozra_render {

namespace {

// A plain pointer: setRenderDevice neither deletes the old device nor takes ownership of the new
// one, and renderDevice gives null until one is set.
RenderDevice* g_renderDevice = nullptr;
// The Direct3D object, made once per process.
IDirect3D9* g_d3d = nullptr;

// Pairs the engine's format codes with Direct3D formats; the table is searched in both directions,
// so a code or a format should appear in it once.
struct FormatCode {
    uint32_t code;
    D3DFORMAT format;
};
constexpr FormatCode kFormatCodes[] = {
    {1, D3DFMT_A8R8G8B8},      {2, D3DFMT_R8G8B8},        {5, D3DFMT_R5G6B5},   {8, D3DFMT_A8L8},
    {15, D3DFMT_X8R8G8B8},     {16, D3DFMT_DXT1},         {17, D3DFMT_DXT3},    {18, D3DFMT_DXT5},
    {19, D3DFMT_A16B16G16R16}, {20, D3DFMT_A16B16G16R16F}, {21, D3DFMT_A32B32G32R32F}, {22, D3DFMT_D24S8},
    {23, D3DFMT_R16F},         {24, D3DFMT_G16R16F},
};

// Direct3D usage and index of each attribute slot.
struct SlotUsage {
    uint8_t usage;
    uint8_t index;
};
// The array position is the slot number a stream format names, so entries cannot be reordered;
// slots 8 to 11, for example, become texture coordinates 0 to 3.
constexpr SlotUsage kSlotUsage[VertexDeclaration::kSlots] = {
    {D3DDECLUSAGE_POSITION, 0}, {D3DDECLUSAGE_BLENDWEIGHT, 0}, {D3DDECLUSAGE_NORMAL, 0},
    {D3DDECLUSAGE_COLOR, 0},    {D3DDECLUSAGE_TANGENT, 0},     {D3DDECLUSAGE_POSITION, 0},
    {D3DDECLUSAGE_POSITION, 0}, {D3DDECLUSAGE_BLENDINDICES, 0}, {D3DDECLUSAGE_TEXCOORD, 0},
    {D3DDECLUSAGE_TEXCOORD, 1}, {D3DDECLUSAGE_TEXCOORD, 2},    {D3DDECLUSAGE_TEXCOORD, 3},
    {D3DDECLUSAGE_POSITION, 0}, {D3DDECLUSAGE_POSITION, 0},    {D3DDECLUSAGE_POSITION, 0},
    {D3DDECLUSAGE_POSITION, 0},
};

constexpr D3DBLENDOP kBlendOps[] = {D3DBLENDOP_ADD, D3DBLENDOP_SUBTRACT, D3DBLENDOP_REVSUBTRACT, D3DBLENDOP_MIN,
                                     D3DBLENDOP_MAX};
constexpr D3DBLEND kBlendFactors[] = {D3DBLEND_ZERO,      D3DBLEND_ONE,         D3DBLEND_SRCCOLOR, D3DBLEND_INVSRCCOLOR,
                                      D3DBLEND_SRCALPHA,  D3DBLEND_INVSRCALPHA, D3DBLEND_DESTCOLOR,
                                      D3DBLEND_INVDESTCOLOR, D3DBLEND_DESTALPHA, D3DBLEND_INVDESTALPHA};

// The code is an index into kBlendOps, and one outside 0..4 falls back to addition instead of
// reading past the table.
DWORD blendOp(int32_t code) { return code >= 0 && code < 5 ? kBlendOps[code] : D3DBLENDOP_ADD; }
DWORD blendFactor(int32_t code) { return code >= 0 && code < 10 ? kBlendFactors[code] : D3DBLEND_ONE; }

// The order gives each file its index in deviceTextures, and create relies on kDevFont being the
// index of the font.
const char* const kDeviceTextureFiles[RenderDevice::kDeviceTextureCount] = {
    "shadowmap_rot.dds", "ao_randomvectors.dds", "normalfit.dds", "devfont.png", "cube_indirect.dds"};

// Asks about adapter 0 with an X8R8G8B8 display mode. It uses g_d3d without a check, so create
// calls it only after the Direct3D object exists.
bool supported(DWORD usage, D3DRESOURCETYPE type, D3DFORMAT format)
{
    return g_d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, usage, type, format) == D3D_OK;
}

// Prints a device message; the texts carry their own line ends.
void print(const char* format, ...) __attribute__((format(printf, 1, 2)));
void print(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::fflush(stdout);
}

}  // namespace

RenderDevice* renderDevice() { return g_renderDevice; }
void setRenderDevice(RenderDevice* device) { g_renderDevice = device; }

// Gives up this file's own reference only; the next create finds g_d3d null and makes a new
// object.
void releaseDirect3DForTests()
{
    if (g_d3d) g_d3d->Release();
    g_d3d = nullptr;
}

float randomRange(float a, float b)
{
    // The draw is scaled to 0..1 and then stretched over the range: with a = 2 and b = 6, a draw
    // at half of kCrtRandMax gives 4. If b is below a, the range simply runs downwards.
    return a + float(plat::os::crtRand()) / float(plat::os::kCrtRandMax) * (b - a);
}

D3DFORMAT d3dFormatOf(uint32_t code)
{
    for (const FormatCode& f : kFormatCodes)
        if (f.code == code) return f.format;
    // As a windowed back buffer format, D3DFMT_UNKNOWN tells Direct3D to use the current display
    // format, so an unlisted code for the second window can still work.
    return D3DFMT_UNKNOWN;
}

uint32_t formatCodeOf(D3DFORMAT format)
{
    for (const FormatCode& f : kFormatCodes)
        if (f.format == format) return f.code;
    // 0 stands for a format without an engine code; no table entry uses it.
    return 0;
}

uint32_t vertexElementSize(uint32_t type)
{
    switch (type) {
    case D3DDECLTYPE_FLOAT1:
    case D3DDECLTYPE_UBYTE4:
    case D3DDECLTYPE_UBYTE4N:
    case D3DDECLTYPE_DEC3N:
    case D3DDECLTYPE_FLOAT16_2:
    case kPackedElementType: return 4;
    case D3DDECLTYPE_FLOAT2:
    case D3DDECLTYPE_FLOAT16_4: return 8;
    case D3DDECLTYPE_FLOAT3: return 12;
    case D3DDECLTYPE_FLOAT4: return 16;
    default: return 0;
    }
}

// The sum is the distance between two vertices when the elements are packed without gaps: FLOAT3,
// UBYTE4N and FLOAT2 give 12 + 4 + 8 = 24. A null format gives 0, for which VertexBuffer::create
// makes no buffer.
uint32_t vertexStreamSize(const VertexStreamFormat* format)
{
    uint32_t size = 0;
    for (; format && format->slot != kStreamFormatEnd; ++format) size += vertexElementSize(format->type);
    return size;
}

uint64_t textureLevelBytes(D3DFORMAT format, uint32_t width, uint32_t height)
{
    uint64_t pixels = uint64_t(width) * height;
    // Sides are rounded up to whole blocks, since compressed levels store no partial ones. A 5x5
    // level takes 2x2 blocks, counted as 64 pixels: 32 bytes in DXT1 and 64 in DXT5. Even a 1x1
    // level costs a full block.
    uint64_t blocks = uint64_t((width + 3) / 4) * ((height + 3) / 4) * 16;  // pixels of whole 4x4 blocks
    switch (format) {
    case D3DFMT_A8R8G8B8: case D3DFMT_X8R8G8B8: case D3DFMT_A2B10G10R10: case D3DFMT_A8B8G8R8:
    case D3DFMT_X8B8G8R8: case D3DFMT_G16R16: case D3DFMT_A2R10G10B10: case D3DFMT_D24S8:
    case D3DFMT_G16R16F: case D3DFMT_R32F: case D3DFMT_INTZ:
        return pixels * 4;
    case D3DFMT_R5G6B5: case D3DFMT_X1R5G5B5: case D3DFMT_A1R5G5B5: case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4: case D3DFMT_R16F:
        return pixels * 2;
    case D3DFMT_A8: case D3DFMT_L8: return pixels;
    case D3DFMT_A16B16G16R16: case D3DFMT_A16B16G16R16F: case D3DFMT_G32R32F: return pixels * 8;
    case D3DFMT_A32B32G32R32F: return pixels * 16;
    case D3DFMT_DXT1: return blocks / 2;
    case D3DFMT_DXT3: case D3DFMT_DXT5: return blocks;
    default: return 0;
    }
}

// Adds up the mip levels, so a 4x4 A8R8G8B8 texture with a full chain gives 64 + 16 + 4 = 84
// bytes. A level that cannot be described, or whose format has no known size, adds nothing.
uint64_t RenderDevice::textureMemoryBytes(IDirect3DTexture9* texture)
{
    if (!texture) return 0;
    uint64_t bytes = 0;
    for (UINT level = 0; level < texture->GetLevelCount(); ++level) {
        D3DSURFACE_DESC desc;
        if (SUCCEEDED(texture->GetLevelDesc(level, &desc)))
            bytes += textureLevelBytes(desc.Format, desc.Width, desc.Height);
    }
    return bytes;
}

// ------------------------------------------------------------- lifetime

RenderDevice::RenderDevice()
{
    // The main window's record exists from the start, because create and resetState use
    // windows_[0] without a check.
    windows_.push_back(new RenderWindow);
    // kInvalid means that the bound object is not known. Null cannot serve for that, as it is a
    // real binding meaning nothing is bound, and setting it must still reach the device the first
    // time.
    std::fill(std::begin(streams_), std::end(streams_), kInvalid);
    std::fill(std::begin(targets_), std::end(targets_), kInvalid);
    std::fill(std::begin(boundTextures), std::end(boundTextures), kInvalid);
    renderStats();
}

RenderDevice::~RenderDevice()
{
    // Programs point at the database's shaders, which live on this device.
    builtinEffects.release();
    shaderDatabase().reset();
    // This has to run while the windows still exist, since it binds the main back buffer as target
    // 0. It also unbinds textures, buffers and shaders, so the releases below are not held up by
    // the device's own references.
    if (device_) resetState();
    for (VertexDeclaration* d : declarations_) {
        releaseObject(d->declaration);
        delete d;
    }
    declarations_.clear();
    for (RenderWindow* w : windows_) delete w;
    windows_.clear();
    releaseDummyColorSurfaces();
    for (uintptr_t& t : deviceTextures) {
        // handleObject turns the stored handle back into a pointer; the font's handle carries a
        // tag and cannot be cast directly.
        if (auto* texture = handleObject<IDirect3DBaseTexture9>(t)) texture->Release();
        t = 0;
    }
    releaseTextureDownloadSurface();
    delete fallbackMaterial_;
    fallbackMaterial_ = nullptr;
    if (device_) {
        // Drop the device's own bindings so only real leaks are reported.
        device_->SetVertexDeclaration(nullptr);
        releaseObject(device_);
    }
}

void RenderDevice::describeWindow(RenderWindow* window, const RenderWindowDesc& desc, D3DFORMAT format,
                                  const RenderSettings& settings)
{
    window->desc = desc;
    window->setSize(desc.width, desc.height);
    D3DPRESENT_PARAMETERS& p = window->presentParams;
    p = {};
    // A negative size is raised to 0 before the unsigned cast; -5 would otherwise become
    // 4294967291. For a windowed chain, Direct3D reads 0 as the size of the window's client area.
    p.BackBufferWidth = UINT(std::max(desc.width, 0));
    p.BackBufferHeight = UINT(std::max(desc.height, 0));
    p.BackBufferFormat = format;
    p.BackBufferCount = 1;
    p.MultiSampleType = D3DMULTISAMPLE_NONE;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.hDeviceWindow = plat::win::nativeWindow(desc.window);
    // Only the low byte of the flag counts, so a value such as 0x100 means full screen.
    p.Windowed = desc.windowed & 0xFF;
    // Direct3D makes no depth buffer of its own here; createDepthAndRotation makes one as a
    // texture, from which the depth surface is taken.
    p.EnableAutoDepthStencil = 0;
    p.PresentationInterval = settings.vsync ? D3DPRESENT_INTERVAL_ONE : D3DPRESENT_INTERVAL_IMMEDIATE;
}

// The window's depth texture and surface, its format code and, with a
// non-zero render mode, its rotated presentation chain.
void RenderDevice::createDepthAndRotation(RenderWindow* w, int32_t renderMode)
{
    // The caller must already have the back buffer, as its description is read below. Failures in
    // here are not reported; the pointer concerned is just not filled in.
    const D3DPRESENT_PARAMETERS& p = w->presentParams;
    if (SUCCEEDED(device_->CreateTexture(p.BackBufferWidth, p.BackBufferHeight, 1, D3DUSAGE_DEPTHSTENCIL,
                                         depthFormat_, D3DPOOL_DEFAULT, &w->depthTexture, nullptr)))
        w->depthTexture->GetSurfaceLevel(0, &w->depthSurface);
    D3DSURFACE_DESC back{};
    w->backBuffer->GetDesc(&back);
    w->desc.format = formatCodeOf(back.Format);
    if (renderMode == 0) return;
    w->rotatedPresentParams = p;
    // The chain is square with the longer side, so the picture fits upright or turned by a
    // quarter: a 1280x720 window gets 1280x1280.
    UINT side = std::max(p.BackBufferWidth, p.BackBufferHeight);
    w->rotatedPresentParams.BackBufferWidth = w->rotatedPresentParams.BackBufferHeight = side;
    if (SUCCEEDED(device_->CreateAdditionalSwapChain(&w->rotatedPresentParams, &w->rotatedSwapChain)))
        w->rotatedSwapChain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &w->rotatedBackBuffer);
    // The texture keeps the window's unturned size and the format the back buffer really got,
    // which can differ from the one requested.
    device_->CreateTexture(p.BackBufferWidth, p.BackBufferHeight, 1, D3DUSAGE_RENDERTARGET, back.Format,
                           D3DPOOL_DEFAULT, &w->rotationTexture, nullptr);
}

// Returns false when a required step fails and leaves what was already made in the members, where
// the destructor releases it.
bool RenderDevice::create(const RenderSettings& settings, RenderDeviceSettings& capabilities)
{
    RenderWindow* main = windows_[0];
    describeWindow(main, settings.firstWindow, D3DFMT_X8R8G8B8, settings);

    // The Direct3D object outlives a single RenderDevice: a later device finds it here and uses it
    // again.
    if (!g_d3d) g_d3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (!g_d3d) return false;

    // Colour surfaces that only accompany a depth surface.
    if (supported(D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE, D3DFMT_NULL))
        dummyColorFormat_ = D3DFMT_NULL;
    else if (supported(D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE, D3DFMT_L8))
        dummyColorFormat_ = D3DFMT_L8;
    else
        dummyColorFormat_ = D3DFMT_A8R8G8B8;

    // INTZ comes first because shaders can read such a depth buffer as an ordinary texture. D24S8
    // is the fallback, and nativeDepth tells the caller which of the two it got; with neither,
    // creation stops.
    if (supported(D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_INTZ)) {
        depthFormat_ = D3DFMT_INTZ;
        capabilities.nativeDepth = 1;
    } else if (supported(D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D24S8)) {
        depthFormat_ = D3DFMT_D24S8;
        capabilities.nativeDepth = 0;
    } else {
        return false;
    }
    capabilities.depthFormat = depthFormat_;

    // A8R8G8B8 must work both as a render target surface and as a render target texture. The
    // formats printed below are only reported and decide nothing here.
    if (!supported(D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE, D3DFMT_A8R8G8B8) ||
        !supported(D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8))
        return false;

    print("L8 rendertarget supported: %d\n", supported(D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE, D3DFMT_L8));
    print("NULL rendertarget supported: %d\n",
                      supported(D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE, D3DFMT_NULL));
    print("INTZ rendertarget supported: %d\n",
                      supported(D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE, D3DFMT_INTZ));
    print("A2R10G10B10 rendertarget supported: %d\n",
                      supported(D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE, D3DFMT_A2R10G10B10));
    print("A16R16G16B16 rendertarget supported: %d\n",
                      supported(D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE, D3DFMT_A16B16G16R16));
    print("A16R16G16B16F rendertarget supported: %d\n",
                      supported(D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE, D3DFMT_A16B16G16R16F));

    D3DCAPS9 caps{};
    g_d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps);
    // With this flag Direct3D guards its own calls with a lock, so more than one thread may call
    // the device.
    DWORD behaviour = D3DCREATE_MULTITHREADED;
    if (caps.MaxVertexShader30InstructionSlots > 0)
        behaviour |= D3DCREATE_HARDWARE_VERTEXPROCESSING;
    else
        print("D3DCREATE_HARDWARE_VERTEXPROCESSING not supported\n");

    // Direct3D writes the values it chose back into presentParams, such as the real size where 0
    // was passed. The depth texture and a later reset take their size from there.
    if (FAILED(g_d3d->CreateDevice(0, D3DDEVTYPE_HAL, main->presentParams.hDeviceWindow, behaviour,
                                   &main->presentParams, &device_)))
        return false;

    // These tests create trial declarations, so they can run only once the device exists.
    print("DEC3N VertexDecl supported: %d\n", isVertexTypeSupported(D3DDECLTYPE_DEC3N));
    print("FLOAT16_2 VertexDecl supported: %d\n", isVertexTypeSupported(D3DDECLTYPE_FLOAT16_2));
    print("FLOAT16_4 VertexDecl supported: %d\n", isVertexTypeSupported(D3DDECLTYPE_FLOAT16_4));

    if (FAILED(device_->GetSwapChain(0, &main->swapChain))) return false;
    if (FAILED(main->swapChain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &main->backBuffer))) return false;
    createDepthAndRotation(main, settings.renderMode);

    // The second window; its failures do not stop the creation.
    const RenderWindowDesc& second = settings.secondWindow;
    if (second.width > 0 && second.height > 0) {
        auto* w = new RenderWindow;
        // The window joins the list before its chain is made, so the destructor deletes it even if
        // the next calls fail. The list may therefore hold a window without a swap chain.
        windows_.push_back(w);
        describeWindow(w, second, d3dFormatOf(second.format), settings);
        if (SUCCEEDED(device_->CreateAdditionalSwapChain(&w->presentParams, &w->swapChain)) &&
            SUCCEEDED(w->swapChain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &w->backBuffer)))
            createDepthAndRotation(w, settings.renderMode);
    }

    // The earlier caps came from the adapter; these come from the device actually made and set the
    // anisotropy limit.
    device_->GetDeviceCaps(&caps);
    maxAnisotropy = caps.MaxAnisotropy;

    device_->SetDepthStencilSurface(main->depthSurface);
    // Depth 1.0 is the far end of the range, so anything nearer passes a less-than test in the
    // first frame.
    device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0f, 0);

    ShaderDeclCache::instance().setFolder(settings.engineDataFolder + "/shaders/");
    ShaderDeclCache::instance().preloadAll();
    const std::string textures = settings.engineDataFolder + "/Textures/";
    for (int i = 0; i < kDeviceTextureCount; ++i) {
        IDirect3DBaseTexture9* t = loadDeviceTexture(textures + kDeviceTextureFiles[i]);
        // The tag goes only on the font, and only if it loaded, so a failed load never leaves a
        // tagged null in the slot.
        deviceTextures[i] = tagHandle(t, t && i == kDevFont);
    }

    fallbackMaterial_ = new Material;
    fallbackMaterial_->build(MaterialDesc{{}, {{"shader", "error.fx"}}});
    // No D3DCULL value is -1, so the next setCullMode is sent whatever building the material did
    // to the state.
    cullMode_ = -1;
    return true;
}

// Returns a texture whose single reference belongs to the caller; create keeps it in
// deviceTextures until the destructor. A null result does not stop the device creation.
IDirect3DBaseTexture9* RenderDevice::loadDeviceTexture(const std::string& path)
{
    // A device texture that cannot be made is said once, with the reason; the slot stays empty.
    auto refuse = [&path](const char* why) -> IDirect3DBaseTexture9* {
        Ozra::debugPrintf("Device texture %s: %s", path.c_str(), why);
        return nullptr;
    };
    Ozra::DataFile file = Ozra::dataFiles().open(path);
    if (!file) return refuse("not found");
    const uint64_t size = file.file->size();
    std::vector<uint8_t> data;
    if (size == 0) return refuse("the file is empty");
    // The limit of 0x7FFFFFFF keeps the size within the 32-bit length that D3DX takes, so the
    // casts below lose nothing.
    if (size > 0x7FFFFFFF || !Ozra::readWholeFile(*file.file, data)) return refuse("the file cannot be read whole");
    // The header is read first because volume, cube and flat textures each need their own loader
    // and interface.
    D3DXIMAGE_INFO info;
    if (FAILED(D3DXGetImageInfoFromFileInMemory(data.data(), UINT(size), &info)))
        return refuse("not an image the device reads");
    IDirect3DBaseTexture9* made = nullptr;
    if (info.ResourceType == D3DRTYPE_VOLUMETEXTURE) {
        IDirect3DVolumeTexture9* t = nullptr;
        D3DXCreateVolumeTextureFromFileInMemory(device_, data.data(), UINT(size), &t);
        made = t;
    } else if (info.ResourceType == D3DRTYPE_CUBETEXTURE) {
        IDirect3DCubeTexture9* t = nullptr;
        D3DXCreateCubeTextureFromFileInMemory(device_, data.data(), UINT(size), &t);
        made = t;
    } else {
        IDirect3DTexture9* t = nullptr;
        // The result code is not needed, as a failed load leaves t null and the check below
        // catches all three kinds. These short D3DX loaders use the managed pool, so the textures
        // survive a device reset.
        D3DXCreateTextureFromFileInMemory(device_, data.data(), UINT(size), &t);
        made = t;
    }
    if (!made) return refuse("the image is damaged or the device could not make a texture of it");
    return made;
}

// ---------------------------------------------------------------- setters

void RenderDevice::clear(uint8_t color, uint8_t depth, uint8_t stencil, uint32_t colorValue, float depthValue,
                         uint32_t stencilValue)
{
    // Each non-zero switch adds its flag: color 1, depth 1 and stencil 0 clear the target and the
    // depth and leave the stencil as it was. The values for parts left out are ignored.
    DWORD flags = (color ? D3DCLEAR_TARGET : 0) | (depth ? D3DCLEAR_ZBUFFER : 0) | (stencil ? D3DCLEAR_STENCIL : 0);
    device_->Clear(0, nullptr, flags, colorValue, depthValue, stencilValue);
}

void RenderDevice::setDepthTest(uint8_t enable, uint32_t, uint32_t function)
{
    device_->SetRenderState(D3DRS_ZENABLE, enable);
    // The function is passed on as a Direct3D comparison value, without a table like the one for
    // blend codes.
    device_->SetRenderState(D3DRS_ZFUNC, function);
}

void RenderDevice::setDepthWrite(uint8_t enable, uint32_t) { device_->SetRenderState(D3DRS_ZWRITEENABLE, enable); }

// The mask uses Direct3D's bits, 1 red, 2 green, 4 blue and 8 alpha, so 7 writes colour and keeps
// the stored alpha.
void RenderDevice::setColorWriteMask(uint32_t mask) { device_->SetRenderState(D3DRS_COLORWRITEENABLE, mask); }

void RenderDevice::setStencil(uint8_t enable, uint32_t function, uint32_t reference, uint32_t readMask,
                              uint32_t failOp, uint32_t depthFailOp, uint32_t passOp, uint32_t writeMask)
{
    device_->SetRenderState(D3DRS_STENCILENABLE, enable);
    // The function, reference and read mask matter only while the test is on, so they keep their
    // last values when it is off. The operations and the write mask are sent either way.
    if (enable) {
        device_->SetRenderState(D3DRS_STENCILFUNC, function);
        device_->SetRenderState(D3DRS_STENCILREF, reference);
        device_->SetRenderState(D3DRS_STENCILMASK, readMask);
    }
    device_->SetRenderState(D3DRS_STENCILFAIL, failOp);
    device_->SetRenderState(D3DRS_STENCILZFAIL, depthFailOp);
    device_->SetRenderState(D3DRS_STENCILPASS, passOp);
    device_->SetRenderState(D3DRS_STENCILWRITEMASK, writeMask);
}

void RenderDevice::setDepthBias(uint32_t bias, uint32_t slopeScaledBias)
{
    // Direct3D expects the bits of a float in these two states, not a whole number: a bias of 1.0
    // is passed as 0x3F800000.
    device_->SetRenderState(D3DRS_DEPTHBIAS, bias);
    device_->SetRenderState(D3DRS_SLOPESCALEDEPTHBIAS, slopeScaledBias);
}

void RenderDevice::setAlphaTest(const AlphaTestState& state)
{
    device_->SetRenderState(D3DRS_ALPHATESTENABLE, state.enable);
    if (!state.enable) return;
    // A reference outside 0..1 is held to the byte range.
    float scaled = std::min(state.reference, 1.0f) * 255.0f;
    // The fraction is cut off, not rounded: 0.5 gives 127.5 and then 127. A reference of 1.5 gives
    // 255, and -0.2 gives 0.
    DWORD reference = scaled > 0.0f ? DWORD(scaled) : 0;
    device_->SetRenderState(D3DRS_ALPHAREF, reference);
    device_->SetRenderState(D3DRS_ALPHAFUNC, state.function);
}

void RenderDevice::setBlend(const BlendState& state)
{
    device_->SetRenderState(D3DRS_ALPHABLENDENABLE, state.enable);
    // The factors may stay stale while blending is off, because turning it on again sends all of
    // them.
    if (!state.enable) return;
    // Without this state Direct3D uses the colour factors for alpha too and ignores the two alpha
    // factors set below.
    device_->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, 1);
    device_->SetRenderState(D3DRS_BLENDOP, blendOp(state.operation));
    device_->SetRenderState(D3DRS_BLENDOPALPHA, blendOp(state.operation));
    device_->SetRenderState(D3DRS_SRCBLEND, blendFactor(state.source));
    device_->SetRenderState(D3DRS_DESTBLEND, blendFactor(state.destination));
    device_->SetRenderState(D3DRS_SRCBLENDALPHA, blendFactor(state.alphaSource));
    device_->SetRenderState(D3DRS_DESTBLENDALPHA, blendFactor(state.alphaDestination));
}

// Modes 0 and 1 swap their winding when mirrored is set, since mirroring turns clockwise triangles
// counter-clockwise; 256 and 257 name a fixed winding. Any other mode leaves the state alone.
void RenderDevice::setCullMode(int32_t mode)
{
    D3DCULL cull;
    switch (mode) {
    case 0: cull = mirrored ? D3DCULL_CCW : D3DCULL_CW; break;
    case 1: cull = mirrored ? D3DCULL_CW : D3DCULL_CCW; break;
    case 2: cull = D3DCULL_NONE; break;
    case 256: cull = D3DCULL_CW; break;
    case 257: cull = D3DCULL_CCW; break;
    default: return;
    }
    // The final Direct3D value is compared, not the mode, so calling again with the same mode
    // after mirrored has changed still reaches the device.
    if (cullMode_ == int32_t(cull)) return;
    cullMode_ = int32_t(cull);
    device_->SetRenderState(D3DRS_CULLMODE, cull);
}

void RenderDevice::drawUP(uint32_t primitiveType, uint32_t primitiveCount, const void* vertices, uint32_t stride)
{
    // Direct3D draws only between BeginScene and EndScene, and scenes cannot be nested, so a scene
    // is opened here only when the caller has none.
    bool ownScene = !insideScene;
    if (ownScene) device_->BeginScene();
    device_->DrawPrimitiveUP(D3DPRIMITIVETYPE(primitiveType), primitiveCount, vertices, stride);
    if (ownScene) device_->EndScene();
    statAdd(renderStats().dip, 1);
    statAdd(renderStats().triTotal, int32_t(primitiveCount));
    // DrawPrimitiveUP leaves stream 0 unbound, so the remembered buffer is no longer true.
    // Forgetting it and the declaration makes the next setters send theirs again.
    declaration_ = kInvalid;
    streams_[0] = kInvalid;
}

const BlendState& lightBlendState(int32_t blendMode)
{
    // ADD is operation 0; factors: 0 ZERO, 1 ONE, 2 SRC_COLOR, 4 SRC_ALPHA, 5 ONE_MINUS_SRC_ALPHA,
    // 6 DST_COLOR, 8 DST_ALPHA.
    static const BlendState kModes[7] = {
        {0, 0, 1, 0, 1, 0}, {1, 0, 4, 5, 4, 5}, {1, 0, 4, 1, 4, 1}, {1, 0, 6, 0, 8, 0},
        {1, 0, 6, 2, 8, 4}, {1, 0, 1, 5, 1, 5}, {0, 0, 1, 0, 1, 0},
    };
    // A mode outside 0..6 is treated as mode 0, which has blending off.
    return kModes[blendMode >= 0 && blendMode < 7 ? blendMode : 0];
}

void RenderDevice::applyLightBlend(const ShaderProgram* program, uintptr_t texture0, uintptr_t texture1,
                                   int32_t blendMode)
{
    if (!program) return;
    program->bind();
    // Parameter positions are looked up by name in shader2d's chain, so the program passed in must
    // use that same parameter order.
    const ShaderParamChain& names = builtinEffects.shader2d.parameters();
    if (program->constants) {
        // A zero handle leaves the program's current texture in place. Tex0 repeats its edge
        // texels outside 0..1, while Tex1 gives the border colour there.
        if (texture0) program->constants[names.indexOf("Tex0")].setTexture(texture0, 2, D3DTADDRESS_CLAMP, 0);
        if (texture1) program->constants[names.indexOf("Tex1")].setTexture(texture1, 2, D3DTADDRESS_BORDER, 0);
    }
    setBlend(lightBlendState(blendMode));
}

void RenderDevice::copySurfaceToTexture(const void*, uintptr_t sourceSurface, uintptr_t destTexture)
{
    auto* source = handleObject<IDirect3DSurface9>(sourceSurface);
    auto* texture = handleObject<IDirect3DTexture9>(destTexture);
    if (!source || !texture) return;
    IDirect3DSurface9* level0 = nullptr;
    // GetSurfaceLevel adds a reference, which the Release below gives back; without it the texture
    // could never be freed.
    if (FAILED(texture->GetSurfaceLevel(0, &level0))) return;
    // Null rectangles mean the whole surface on both sides, so differing sizes are scaled with
    // point sampling.
    device_->StretchRect(source, nullptr, level0, nullptr, D3DTEXF_POINT);
    level0->Release();
}

void RenderDevice::setViewport(const ViewportRect& rect, float minDepth, float maxDepth)
{
    // An empty or inverted rectangle would become a huge unsigned size: keep the last viewport.
    if (rect.x1 <= rect.x0 || rect.y1 <= rect.y0 || rect.x0 < 0 || rect.y0 < 0) {
        // The message is printed once per device, so a caller that passes an empty rectangle every
        // frame does not flood the log.
        if (!emptyViewportLogged_) {
            emptyViewportLogged_ = true;
            Ozra::debugPrintf("setViewport: empty rectangle (%d, %d, %d, %d) ignored", rect.x0, rect.y0, rect.x1,
                              rect.y1);
        }
        return;
    }
    // The corners become an origin and a size: (10, 20, 110, 70) gives x 10, y 20, width 100 and
    // height 50.
    D3DVIEWPORT9 v{DWORD(rect.x0), DWORD(rect.y0), DWORD(rect.x1 - rect.x0), DWORD(rect.y1 - rect.y0), minDepth,
                   maxDepth};
    device_->SetViewport(&v);
}

void RenderDevice::setVertexShader(const CompiledShader* shader)
{
    // The address of the engine's record is compared, not the Direct3D shader inside it. A repeat
    // returns before the counter, so vsSet counts changes rather than calls.
    if (reinterpret_cast<uintptr_t>(shader) == vertexShader_) return;
    vertexShader_ = reinterpret_cast<uintptr_t>(shader);
    statAdd(renderStats().vsSet, 1);
    device_->SetVertexShader(shader ? static_cast<IDirect3DVertexShader9*>(shader->shader) : nullptr);
}

void RenderDevice::setPixelShader(const CompiledShader* shader)
{
    if (reinterpret_cast<uintptr_t>(shader) == pixelShader_) return;
    pixelShader_ = reinterpret_cast<uintptr_t>(shader);
    statAdd(renderStats().psSet, 1);
    device_->SetPixelShader(shader ? static_cast<IDirect3DPixelShader9*>(shader->shader) : nullptr);
}

void RenderDevice::setVertexDeclaration(const VertexDeclaration* declaration)
{
    if (reinterpret_cast<uintptr_t>(declaration) == declaration_) return;
    // Null is remembered like any other value, so unbinding twice in a row sends one call.
    declaration_ = reinterpret_cast<uintptr_t>(declaration);
    statAdd(renderStats().vdeclSet, 1);
    device_->SetVertexDeclaration(declaration ? declaration->declaration : nullptr);
}

void RenderDevice::setStreamSource(uint32_t stream, const VertexBuffer* buffer, uint32_t offset, uint32_t stride)
{
    // Streams from 8 up are ignored, which keeps the index inside streams_.
    if (stream >= 8 || reinterpret_cast<uintptr_t>(buffer) == streams_[stream]) return;
    streams_[stream] = reinterpret_cast<uintptr_t>(buffer);
    statAdd(renderStats().vbSet, 1);
    device_->SetStreamSource(stream, buffer ? buffer->buffer : nullptr, offset, stride);
}

void RenderDevice::setIndexBuffer(const IndexBuffer* buffer)
{
    if (reinterpret_cast<uintptr_t>(buffer) == indexBuffer_) return;
    indexBuffer_ = reinterpret_cast<uintptr_t>(buffer);
    statAdd(renderStats().ibSet, 1);
    device_->SetIndices(buffer ? buffer->buffer : nullptr);
}

// Binds all four colour targets and the depth surface together; a zero handle in slots 1 to 3 or
// for depth unbinds that slot. Direct3D resets the viewport to the full size whenever target 0 is
// set, so setViewport has to come after this call.
void RenderDevice::setRenderTargets(uintptr_t depth, uintptr_t target0, uintptr_t target1, uintptr_t target2,
                                    uintptr_t target3)
{
    // The low bit of target 0's handle asks for sRGB conversion on write. Surface addresses are
    // even, which leaves that bit free, and it must be masked off every handle before it is used
    // as a pointer.
    bool srgbWrite = handleTag(target0);
    uintptr_t t[4] = {target0 & ~uintptr_t(1), target1 & ~uintptr_t(1), target2 & ~uintptr_t(1),
                      target3 & ~uintptr_t(1)};
    depth &= ~uintptr_t(1);
    // A surface that moves to a lower slot is first unbound from the higher one.
    for (int high = 1; high < 4; ++high) {
        for (int low = 0; low < high; ++low) {
            // If a surface sat in slot 1 and is now wanted in slot 0, slot 1 is emptied first;
            // otherwise it would be in both slots until the loop further down reached slot 1.
            if (t[low] && t[low] == targets_[high]) {
                device_->SetRenderTarget(DWORD(high), nullptr);
                targets_[high] = 0;
                break;
            }
        }
    }
    std::copy(t, t + 4, targets_);
    depthSurface_ = depth;

    auto* depthSurface = reinterpret_cast<IDirect3DSurface9*>(depth);
    auto* first = reinterpret_cast<IDirect3DSurface9*>(t[0]);
    if (!first && depthSurface) {
        D3DSURFACE_DESC desc{};
        depthSurface->GetDesc(&desc);
        // Direct3D 9 does not allow target 0 to be unbound, so a depth-only pass gets a dummy
        // colour surface of the depth surface's size.
        first = dummyColorSurface(desc.Width, desc.Height);
    }
    device_->SetRenderState(D3DRS_SRGBWRITEENABLE, srgbWrite);
    // With neither a colour target 0 nor a depth surface there is nothing to size
    // a dummy by: target 0 stays as it was and no colour target is bound.
    if (first) device_->SetRenderTarget(0, first);
    for (DWORD i = 1; i < 4; ++i) device_->SetRenderTarget(i, reinterpret_cast<IDirect3DSurface9*>(t[i]));
    device_->SetDepthStencilSurface(depthSurface);
}

// Makes the device let go of the resources bound to it. reset calls this first, because Direct3D
// refuses a reset while default-pool resources are still referenced.
void RenderDevice::resetState()
{
    for (UINT i = 0; i < 4; ++i) device_->SetStreamSource(i, nullptr, 0, 0);
    device_->SetIndices(nullptr);
    device_->SetVertexShader(nullptr);
    device_->SetPixelShader(nullptr);
    device_->SetFVF(D3DFVF_XYZ);
    // Target 0 cannot be set to null, so the main back buffer takes the place of whatever was
    // bound there.
    if (windows_[0]->backBuffer) device_->SetRenderTarget(0, windows_[0]->backBuffer);
    device_->SetRenderTarget(1, nullptr);
    device_->SetDepthStencilSurface(nullptr);
    for (DWORD i = 0; i < 8; ++i) device_->SetTexture(i, nullptr);
    invalidateState();
}

// Needed after anything that changes bindings without the setters. Once the remembered values are
// unknown, the next call of each setter reaches the device, even one that sets null.
void RenderDevice::invalidateState()
{
    cullMode_ = -1;
    vertexShader_ = pixelShader_ = declaration_ = indexBuffer_ = depthSurface_ = kInvalid;
    std::fill(std::begin(streams_), std::end(streams_), kInvalid);
    std::fill(std::begin(targets_), std::end(targets_), kInvalid);
    std::fill(std::begin(boundTextures), std::end(boundTextures), kInvalid);
    for (UINT i = 0; i < 8; ++i) device_->SetStreamSource(i, nullptr, 0, 0);
    device_->SetIndices(nullptr);
}

// Finds or makes the declaration for up to four streams; the list ends at the first null stream.
// The result stays owned by the device and must not be deleted by the caller. The lock keeps two
// threads from adding the same layout twice.
VertexDeclaration* RenderDevice::findVertexDeclaration(const VertexStreamFormat* s0, const VertexStreamFormat* s1,
                                                       const VertexStreamFormat* s2, const VertexStreamFormat* s3)
{
    Ozra::ScopedLock lock(lock_);
    VertexDeclaration::Element elements[VertexDeclaration::kSlots];
    std::memset(elements, 0, sizeof elements);
    // Absent slots get a fixed type and zeros elsewhere, so two equal layouts match in the byte
    // comparison below.
    for (auto& e : elements) e.type = VertexDeclaration::kAbsent;
    const VertexStreamFormat* streams[4] = {s0, s1, s2, s3};
    for (uint16_t stream = 0; stream < 4 && streams[stream]; ++stream) {
        uint32_t offset = 0;
        for (const VertexStreamFormat* p = streams[stream]; p->slot != kStreamFormatEnd; ++p) {
            // Only 16 slots exist; a pair past them is refused.
            if (p->slot >= VertexDeclaration::kSlots) return nullptr;
            elements[p->slot] = {p->type, stream, uint16_t(offset)};
            // Offsets are the running sum of the sizes before an element: FLOAT3, UBYTE4N and
            // FLOAT2 in one stream land at 0, 12 and 16.
            offset += vertexElementSize(p->type);
        }
    }
    for (VertexDeclaration* d : declarations_)
        if (std::memcmp(d->elements, elements, sizeof elements) == 0) return d;

    auto* d = new VertexDeclaration;
    std::memcpy(d->elements, elements, sizeof elements);
    for (uint32_t slot = 0; slot < VertexDeclaration::kSlots; ++slot) {
        const auto& e = elements[slot];
        if (e.type == VertexDeclaration::kAbsent) continue;
        d->d3dElements.push_back({e.stream, e.offset, uint8_t(e.type), D3DDECLMETHOD_DEFAULT, kSlotUsage[slot].usage,
                                  kSlotUsage[slot].index});
    }
    // The elements were gathered in slot order, and this groups them by stream. With slots 0 and 3
    // in stream 0 and slot 2 in stream 1, the order becomes 0, 3, 2; a stable sort keeps slot
    // order within a stream.
    std::stable_sort(d->d3dElements.begin(), d->d3dElements.end(),
                     [](const D3DVERTEXELEMENT9& a, const D3DVERTEXELEMENT9& b) { return a.Stream < b.Stream; });
    d->d3dElements.push_back(D3DDECL_END);
    if (FAILED(device_->CreateVertexDeclaration(d->d3dElements.data(), &d->declaration))) {
        // A failed declaration is not stored, so the same layout is tried again at the next
        // request.
        delete d;
        return nullptr;
    }
    declarations_.push_back(d);
    return d;
}

// Tests a type by creating a one-element declaration with it and releasing that at once.
bool RenderDevice::isVertexTypeSupported(uint32_t type)
{
    const D3DVERTEXELEMENT9 elements[] = {
        {0, 0, uint8_t(type), D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END};
    IDirect3DVertexDeclaration9* declaration = nullptr;
    if (FAILED(device_->CreateVertexDeclaration(elements, &declaration))) return false;
    declaration->Release();
    return true;
}

// Keeps one surface per size, owned by dummySurfaces_; callers get no reference of their own. A
// failed creation is not stored and is tried again next time.
IDirect3DSurface9* RenderDevice::dummyColorSurface(uint32_t width, uint32_t height)
{
    auto key = std::make_pair(width, height);
    auto it = dummySurfaces_.find(key);
    if (it != dummySurfaces_.end()) return it->second;
    IDirect3DTexture9* texture = nullptr;
    if (FAILED(device_->CreateTexture(width, height, 1, D3DUSAGE_RENDERTARGET, dummyColorFormat_, D3DPOOL_DEFAULT,
                                      &texture, nullptr)))
        return nullptr;
    IDirect3DSurface9* surface = nullptr;
    texture->GetSurfaceLevel(0, &surface);
    texture->Release();  // the surface keeps its texture alive
    dummySurfaces_[key] = surface;
    return surface;
}

void RenderDevice::releaseDummyColorSurfaces()
{
    // The surfaces lie in the default pool and must go before a device reset. Pointers handed out
    // earlier are invalid afterwards; the map fills again on demand.
    for (auto& entry : dummySurfaces_) entry.second->Release();
    dummySurfaces_.clear();
}

}  // namespace Ozra_render
