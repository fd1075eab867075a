// 2D drawing tests: the null-device renderer, a recording stand-in for the
// simple scene's quad hand-over, a 1280 x 720 current view and a temporary folder.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/input/screen_view.h"
#include "engine/render/quad2d_target.h"
#include "engine/render/render_system.h"
#include "tests/support/fake_render_window.h"
#include "tests/support/file_fixtures.h"
#include "tests/support/texture_fixtures.h"

namespace test_support {

// Corner i has its x and y at 2 * i and 2 * i + 1 and its four texture values from 4 * i on, so z
// of corner 2 is texCoords[10]. The texture pointers are not owned.
struct RecordedQuad {
    std::array<float, 8> corners;
    float depth;
    std::array<float, 16> texCoords;
    std::array<Ozra::float4, 4> colours;
    Ozra_render::IRenderTexture* texture;
    Ozra_render::IRenderTexture* second;
    uint32_t flags;
};

class RecordingQuadTarget : public Ozra_render::IQuad2DTarget {
public:
    // The three arrays must hold four elements each. They are copied, so a quad can be examined
    // after the caller's arrays are gone.
    void addQuad2D(const Ozra::float2* corners, float depth, const Ozra::float4* texCoords, const Ozra::float4* colours,
                   uintptr_t texture, uintptr_t second, uint32_t flags) override
    {
        RecordedQuad q{};
        for (size_t i = 0; i < 4; ++i) {
            q.corners[2 * i] = corners[i].x;
            q.corners[2 * i + 1] = corners[i].y;
            const Ozra::float4& t = texCoords[i];
            for (size_t k = 0; const float v : {t.x, t.y, t.z, t.w}) q.texCoords[4 * i + k++] = v;
            q.colours[i] = colours[i];
        }
        q.depth = depth;
        q.texture = reinterpret_cast<Ozra_render::IRenderTexture*>(texture);
        q.second = reinterpret_cast<Ozra_render::IRenderTexture*>(second);
        q.flags = flags;
        quads.push_back(q);
    }
    std::vector<RecordedQuad> quads;
};

class TwoDTest : public TextureTest {
protected:
    // The base fixture comes first, then the two globals are pointed at members of this fixture
    // and their former values kept. A derived SetUp has to call this one before it draws.
    void SetUp() override
    {
        TextureTest::SetUp();
        previousTarget_ = Ozra_render::setQuad2DTarget(&target);
        view_.setRenderWindow(&window_);
        previousView_ = Ozra::renderSystem().currentView;
        Ozra::renderSystem().currentView = &view_;
    }
    // Undone in reverse: the globals must stop pointing at target and view_ before these members
    // are destroyed with the fixture.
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
    // Writes the characters alone, with no terminating null added.
    std::string put(const std::string& name, const std::string& text)
    {
        return put(name, std::vector<uint8_t>(text.begin(), text.end()));
    }

    RecordingQuadTarget target;
    ozra_test::TempFolder folder;

private:
    // Declared before view_, so the window is destroyed after the view that was given its address.
    OzraTest::FakeRenderWindow window_{1280, 720};
    Ozra::ScreenView view_;
    Ozra::ScreenView* previousView_ = nullptr;
    Ozra_render::IQuad2DTarget* previousTarget_ = nullptr;
};

}  // namespace test_support
