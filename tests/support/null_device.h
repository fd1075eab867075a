// A render device on the null back end for the life of a test, made current
// for the render code; its teardown checks that nothing was left alive.
#pragma once

#include <gtest/gtest.h>

#include "engine/render/device/render_device.h"
#include "platform/d3d/d3d_null.h"
#include "platform/platform.h"
#include "tests/support/file_fixtures.h"

namespace test_support {

class NullDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        plat::startPlatform(plat::Backends::Headless);
        plat::d3d::resetNullControls();
        settings.engineDataFolder = folder.file("Engine");
        settings.firstWindow.width = 32;
        settings.firstWindow.height = 32;
        device = new Ozra_render::RenderDevice;
        testing::internal::CaptureStdout();
        bool created = device->create(settings, caps);
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(created);
        Ozra_render::setRenderDevice(device);
    }
    void TearDown() override
    {
        Ozra_render::setRenderDevice(nullptr);
        delete device;
        device = nullptr;
        EXPECT_EQ(plat::d3d::lastLeakReport(), "");
        plat::d3d::resetNullControls();
    }
    plat::d3d::IDirect3DDevice9* d3d() const { return device->device(); }

    ozra_test::TempFolder folder;
    Ozra_render::RenderSettings settings;
    Ozra_render::RenderDeviceSettings caps;
    Ozra_render::RenderDevice* device = nullptr;
};

}  // namespace test_support
