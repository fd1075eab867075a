// The null device the render benchmarks measure, and the headless platform it is made on.
// The frame benchmark keeps an OpenGL renderer on the real platform for the process; the
// benchmarks here make their devices on the null back end whatever ran before them, and leave
// the platform and the current device as they found them.
#pragma once

#include <cstdio>

#include "engine/core/input/render_hooks.h"
#include "engine/render/render.h"
#include "engine/render/device/render_device.h"
#include "engine/render/device/render_resource.h"
#include "platform/platform.h"

namespace ozra_bench {

// Runs make with the headless platform selected and the process's Direct3D object dropped, so
// the device it makes is a null one, then selects the back ends chosen before.
template <class Make>
auto onHeadlessPlatform(Make make)
{
    const plat::Backends before = plat::platformBackends();
    plat::startPlatform(plat::Backends::Headless);
    Ozra_render::releaseDirect3DForTests();
    auto made = make();
    Ozra_render::releaseDirect3DForTests();
    plat::startPlatform(before);
    return made;
}

// The process's null device (16 x 16), made once; null, after one message, when it cannot be made.
inline Ozra_render::RenderDevice* nullDevice()
{
    static Ozra_render::RenderDevice* device = onHeadlessPlatform([] {
        auto* d = new Ozra_render::RenderDevice;
        Ozra_render::RenderSettings settings;
        settings.firstWindow.width = 16;
        settings.firstWindow.height = 16;
        Ozra_render::RenderDeviceSettings caps;
        if (d->create(settings, caps)) return d;
        std::fprintf(stderr, "ozra_bench: the null device could not be made; its benchmarks skip\n");
        return static_cast<Ozra_render::RenderDevice*>(nullptr);
    });
    return device;
}

// For one benchmark's run: the null device is the current render device, with no renderer
// (whose capabilities would choose the programs); the device and renderer current before (the
// frame benchmark's, or none) come back after.
class NullDeviceScope {
public:
    NullDeviceScope()
        : previousRender_(Ozra_render::getRender()), previous_(Ozra_render::renderDevice()), device_(nullDevice())
    {
        if (!device_) return;
        Ozra_render::setRender(nullptr);
        Ozra_render::setRenderDevice(device_);
    }
    ~NullDeviceScope()
    {
        Ozra_render::setRender(previousRender_);
        Ozra_render::setRenderDevice(previous_);
    }
    NullDeviceScope(const NullDeviceScope&) = delete;
    NullDeviceScope& operator=(const NullDeviceScope&) = delete;

    Ozra_render::RenderDevice* device() const { return device_; }
    explicit operator bool() const { return device_ != nullptr; }

private:
    Ozra_render::IRender* previousRender_;
    Ozra_render::RenderDevice* previous_;
    Ozra_render::RenderDevice* device_;
};

// For one benchmark's run: a whole renderer on the null device (null when it cannot be made);
// the renderer and device current before come back after.
class NullRendererScope {
public:
    // engineDataFolder: where the materials' effect files are read, when they are.
    explicit NullRendererScope(const char* engineDataFolder = nullptr)
        : previousRender_(Ozra_render::getRender()), previousDevice_(Ozra_render::renderDevice())
    {
        Ozra_render::RenderSettings settings;
        settings.firstWindow.width = settings.firstWindow.height = 16;
        if (engineDataFolder) settings.engineDataFolder = engineDataFolder;
        render_ = onHeadlessPlatform([&] { return Ozra_render::createRender(settings); });
    }
    ~NullRendererScope()
    {
        if (render_) {
            Ozra_render::flushDeferredRelease();
            render_->shutdown();
            delete render_;
        }
        Ozra_render::setRender(previousRender_);
        Ozra_render::setRenderDevice(previousDevice_);
    }
    NullRendererScope(const NullRendererScope&) = delete;
    NullRendererScope& operator=(const NullRendererScope&) = delete;

    Ozra_render::IRender* render() const { return render_; }

private:
    Ozra_render::IRender* previousRender_;
    Ozra_render::RenderDevice* previousDevice_;
    Ozra_render::IRender* render_ = nullptr;
};

// A 1280 x 720 window for the current view, so 2D drawing has a screen.
class BenchWindow : public Ozra_render::IRenderWindow {
public:
    BenchWindow()
    {
        desc.width = 1280;
        desc.height = 720;
        desc.pixelAspect = 1.0f;
    }
    const Ozra_render::RenderWindowDesc* description() override { return &desc; }
    void setSize(int32_t, int32_t) override {}
    void requestedSize(int32_t* w, int32_t* h) const override
    {
        *w = desc.width;
        *h = desc.height;
    }
    Ozra_render::RenderWindowDesc desc;
};

}  // namespace ozra_bench
