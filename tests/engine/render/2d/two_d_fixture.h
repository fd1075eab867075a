// 2D drawing tests: the null-device renderer, a recording stand-in for the
// simple scene's quad hand-over, a 1280 x 720 current view and a temporary folder.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/core/input/screen_view.h"
#include "engine/render/render_system.h"
#include "tests/support/fake_render_window.h"
#include "tests/support/file_fixtures.h"
#include "tests/support/recording_quad_target.h"
#include "tests/support/texture_fixtures.h"

namespace test_support {

class TwoDTest : public TextureTest {
protected:
    void SetUp() override
    {
        TextureTest::SetUp();
        previousTarget_ = Ozra_render::setQuad2DTarget(&target);
        view_.setRenderWindow(&window_);
        previousView_ = Ozra::renderSystem().currentView;
        Ozra::renderSystem().currentView = &view_;
    }
    void TearDown() override
    {
        Ozra::renderSystem().currentView = previousView_;
        Ozra_render::setQuad2DTarget(previousTarget_);
        TextureTest::TearDown();
    }
    // Writes bytes into the temporary folder; the path to open them by.
    std::string put(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        ozra_test::writeBytes(folder.file(name), bytes);
        return folder.file(name);
    }
    std::string put(const std::string& name, const std::string& text)
    {
        return put(name, std::vector<uint8_t>(text.begin(), text.end()));
    }

    RecordingQuadTarget target;
    ozra_test::TempFolder folder;

private:
    OzraTest::FakeRenderWindow window_{1280, 720};
    Ozra::ScreenView view_;
    Ozra::ScreenView* previousView_ = nullptr;
    Ozra_render::IQuad2DTarget* previousTarget_ = nullptr;
};

}  // namespace test_support
