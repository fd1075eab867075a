// A renderer on the null device for texture tests, with a driven sleep, and
// files in memory to load textures from.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/files/mem_file.h"
#include "engine/render/device/render_device.h"
#include "engine/render/device/render_dx9.h"
#include "engine/render/device/render_resource.h"
#include "engine/render/textures/render_texture.h"
#include "platform/d3d/d3d_null.h"
#include "platform/os/os.h"
#include "platform/platform.h"

namespace test_support {

class TextureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        plat::startPlatform(plat::Backends::Headless);
        plat::d3d::resetNullControls();
        // The requested time is noted before onSleep runs, so the hook finds it already in sleeps
        // and can change state while the code under test waits.
        plat::os::setTimeSourceForTests(nullptr, [this](uint32_t ms) {
            sleeps.push_back(ms);
            if (onSleep) onSleep();
        });
        Ozra_render::RenderSettings settings;
        settings.firstWindow.width = 16;
        settings.firstWindow.height = 16;
        testing::internal::CaptureStdout();
        render = Ozra_render::createRender(settings);
        testing::internal::GetCapturedStdout();
        // A failure here skips the test body but TearDown still runs, which is why it checks
        // render for null.
        ASSERT_NE(render, nullptr);
    }
    void TearDown() override
    {
        // Deferred releases and the pixel cache are emptied while the renderer still exists; the
        // leak report is read only after it is deleted.
        Ozra_render::flushDeferredRelease();
        Ozra_render::clearPixelReadCache();
        if (render) {
            render->shutdown();
            delete render;
            Ozra_render::setRender(nullptr);
        }
        EXPECT_EQ(plat::d3d::lastLeakReport(), "");
        plat::d3d::resetNullControls();
        // The sleep callback captures this fixture, so it must be removed before the fixture is
        // destroyed.
        plat::os::setTimeSourceForTests(nullptr, nullptr);
    }
    plat::d3d::IDirect3DDevice9* device() { return Ozra_render::renderDevice()->device(); }
    // Loads a texture from bytes through the renderer (null when it fails).
    Ozra_render::RenderTexture* load(std::vector<uint8_t> bytes, uint32_t flags = 0, int32_t mipLimit = -1,
                                     const std::string& name = "mem.dds")
    {
        // The file and the bytes are both local, so they are gone once this call returns.
        Ozra::MemFile file(bytes.data(), uint32_t(bytes.size()), 0x002, name);
        // A mipLimit of -1 reaches the renderer as 0xFFFFFFFF. The cast also gives null for a
        // texture of another type.
        return dynamic_cast<Ozra_render::RenderTexture*>(render->loadTexture(&file, flags, uint32_t(mipLimit)));
    }

    Ozra_render::IRender* render = nullptr;
    std::vector<uint32_t> sleeps;
    std::function<void()> onSleep;
};

}  // namespace test_support
