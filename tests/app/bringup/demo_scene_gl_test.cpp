// The bring-up's demo scene on the OpenGL back end (llvmpipe under SDL's offscreen driver):
// six crates dropped from 2 to 6 m fall, land on the ground, the model's crate and each other,
// and come to rest; the picture shows them where they rest and the sky backdrop where they started.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "app/bringup/demo_scene.h"
#include "engine/core/input/screen_view.h"
#include "engine/render/device/render_dx9.h"
#include "engine/render/render_system.h"
#include "engine/render/queue/light_lists.h"
#include "engine/render/queue/render_queue.h"
#include "engine/render/shaders/shader_database.h"
#include "game/scene/properties/scene_props_manager.h"
#include "tests/app/bringup/demo_scene_picture.h"
#include "tests/support/gl_renderer.h"
#include "tests/support/image_compare.h"

namespace {

using namespace demo_picture;

constexpr int kWidth = 256, kHeight = 144;

// The sky backdrop under the ambient alone, seen from the model's camera past p: the texture's
// rows lie from its top edge (the image's first row) to its bottom edge, their centres sampled
// linearly.
uint32_t skyBehind(const Ozra::float3& p)
{
    using L = ozra_test::DemoSceneLayout;
    const float k = (L::kSkyY - L::kEye.y) / (p.y - L::kEye.y);
    const float z = L::kEye.z + (p.z - L::kEye.z) * k;
    const float v = (L::kSkyTop - z) / (L::kSkyTop - L::kSkyBottom);  // 0 at the top edge
    const float row = std::clamp(v * 32.0f - 0.5f, 0.0f, 31.0f);
    const int below = int(row);
    const float f = row - float(below);
    const uint32_t a = ozra_test::demoSkyColour(float(below) / 31.0f),
                   b = ozra_test::demoSkyColour(float(std::min(below + 1, 31)) / 31.0f);
    uint32_t texel = 0xFF000000;
    for (int shift : {0, 8, 16})
        texel |= uint32_t(float((a >> shift) & 0xFF) * (1 - f) + float((b >> shift) & 0xFF) * f + 0.5f) << shift;
    return underAmbient(texel);
}

TEST(DemoSceneGl, CratesFallCollideAndRestWhereThePictureShowsThem)
{
    const std::string game = OZRA_GAME_DIR;
    test_support::GlRenderer gl(kWidth, kHeight);
    Ozra_render::IRender* render = gl.render();
    ASSERT_NE(render, nullptr);
    Ozra_render::shaderDatabase().setBaseName(game + "/shaders");

    Picture picture{{}, kWidth, kHeight};
    std::vector<Ozra::float3> before, rest;
    Ozra::float3x4 view;
    float fov = 0;
    int dynamic = 0;
    // The scene's effects are the process's: deleted once the scene is gone, as the program does.
    struct ReleaseEffects {
        ~ReleaseEffects() { ScenePropsManager::releaseEffectTable(); }
    } releaseEffects;
    {
        Tharrow::DemoScene scene(game + "/data", &noPosting, 2);
        ASSERT_TRUE(scene.loaded());
        for (int i = 0; i < 89; ++i) scene.step();
        before = scene.droppedCrateCentres();
        scene.step();
        rest = scene.droppedCrateCentres();
        dynamic = scene.dynamicBodies();
        view = scene.view();
        fov = scene.fieldOfView();

        std::unique_ptr<Ozra_render::IRenderQueue> queue(render->createRenderQueue());
        scene.draw(queue.get(), float(kWidth) / float(kHeight));
        // The test is about where the crates rest, not how they are lit: the frame draws none of the
        // scene's lights, so the crates show their texture colours under the ambient alone.
        if (auto* lists = static_cast<Ozra_render::RenderQueue*>(queue.get())->lightLists()) lists->clear();
        const int32_t rect[4] = {0, 0, kWidth, kHeight};
        queue->setViewport(rect);
        render->setOutputWindow(render->renderWindow(0));
        render->renderFrame(queue.get());
        picture.pixels = gl.readBackBuffer();
    }
    ASSERT_EQ(picture.pixels.size(), size_t(kWidth * kHeight));
    EXPECT_EQ(dynamic, 7);

    const std::vector<Ozra::float3> drops = Tharrow::DemoScene::dropPositions();
    ASSERT_EQ(rest.size(), drops.size());
    int onAnother = 0;
    for (size_t i = 0; i < rest.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "crate " << i << " dropped from " << drops[i].z << " m, resting at (" << rest[i].x
                                        << ", " << rest[i].y << ", " << rest[i].z << ")");
        // At rest: it fell, and it no longer moves.
        EXPECT_LT(rest[i].z, drops[i].z - 0.9f);
        EXPECT_NEAR(rest[i].x, before[i].x, 0.01f);
        EXPECT_NEAR(rest[i].y, before[i].y, 0.01f);
        EXPECT_NEAR(rest[i].z, before[i].z, 0.01f);
        // Standing on the ground (centre half a metre up) or on another crate (a metre more).
        const bool onGround = rest[i].z > 0.45f && rest[i].z < 0.55f;
        const bool stacked = rest[i].z > 1.4f && rest[i].z < 1.6f;
        EXPECT_TRUE(onGround || stacked);
        onAnother += stacked;

        // Where it rests, the picture shows crate colours: most pixels about its middle are
        // orange or blue (the rest lie on the edges of its faces and cells).
        int crateColoured = 0;
        for (int dy = -3; dy <= 3; ++dy)
            for (int dx = -3; dx <= 3; ++dx) {
                const uint32_t p = picture.at(view, fov, rest[i], dx, dy);
                crateColoured += near(p, kOrange) || near(p, kBlue);
            }
        EXPECT_GE(crateColoured, 25) << std::hex << picture.at(view, fov, rest[i]);
        // Where it started, the sky backdrop: its texture's colour where the way from the camera
        // through the point meets it, under the ambient alone.
        EXPECT_TRUE(near(picture.at(view, fov, drops[i]), skyBehind(drops[i]), 3))
            << std::hex << picture.at(view, fov, drops[i]) << " " << skyBehind(drops[i]);
    }
    // The two stacks and the crate dropped onto the model's crate.
    EXPECT_EQ(onAnother, 3);
}

// The arm over its clip "bend": at the first frame it is straight, the grey strip standing up
// from the ground at (4, 2) to 2 m with its face to the camera and the sky above it; at frame
// 15 its lower half is turned 1.2 rad about the joint 1 m up, towards -x.
TEST(DemoSceneGl, ArmStandsUprightAndBendsAtItsJoint)
{
    const std::string game = OZRA_GAME_DIR;
    constexpr int width = 512, height = 288;
    test_support::GlRenderer gl(width, height);
    Ozra_render::IRender* render = gl.render();
    ASSERT_NE(render, nullptr);
    Ozra_render::shaderDatabase().setBaseName(game + "/shaders");

    Picture straight{{}, width, height}, bent{{}, width, height};
    struct ReleaseEffects {
        ~ReleaseEffects() { ScenePropsManager::releaseEffectTable(); }
    } releaseEffects;
    {
        Tharrow::DemoScene scene(game + "/data", &noPosting, 2);
        ASSERT_TRUE(scene.loaded());
        auto drawInto = [&](Picture& picture) {
            std::unique_ptr<Ozra_render::IRenderQueue> queue(render->createRenderQueue());
            scene.draw(queue.get(), float(width) / float(height));
            const int32_t rect[4] = {0, 0, width, height};
            queue->setViewport(rect);
            render->setOutputWindow(render->renderWindow(0));
            render->renderFrame(queue.get());
            picture.pixels = gl.readBackBuffer();
        };
        // The clip's 30 frames loop over 29 steps: after 29 it is at its first frame again.
        for (int i = 0; i < 29; ++i) scene.step();
        drawInto(straight);
        for (int i = 0; i < 15; ++i) scene.step();
        drawInto(bent);
    }
    ASSERT_EQ(straight.pixels.size(), size_t(width * height));
    ASSERT_EQ(bent.pixels.size(), size_t(width * height));

    const Ozra::float3x4 view = cameraView();
    const float fov = ozra_test::DemoSceneLayout::kFov;
    const Ozra::float3 arm = ozra_test::DemoSceneLayout::kArm;
    // Grey: its channels close together, unlike the sky and the ground behind it.
    auto isArm = [](uint32_t p) {
        const int r = int((p >> 16) & 0xFF), g = int((p >> 8) & 0xFF), b = int(p & 0xFF);
        return !near(p, kSky, 8) && !near(p, kGroundLight, 8) && !near(p, kGroundDark, 8) &&
               std::max({r, g, b}) - std::min({r, g, b}) < 48;
    };
    const float bend = 1.2f;
    const struct {
        const Picture* picture;
        Ozra::float3 at;
        bool arm;
    } cases[] = {
        {&straight, {arm.x, arm.y, 0.3f}, true},
        {&straight, {arm.x, arm.y, 1.0f}, true},
        {&straight, {arm.x, arm.y, 1.7f}, true},
        {&straight, {arm.x, arm.y, 2.3f}, false},
        {&bent, {arm.x, arm.y, 0.5f}, true},
        {&bent, {arm.x - 0.5f * std::sin(bend), arm.y, 1.0f + 0.5f * std::cos(bend)}, true},
        {&bent, {arm.x, arm.y, 1.8f}, false},
    };
    for (const auto& c : cases) {
        const uint32_t p = c.picture->at(view, fov, c.at);
        SCOPED_TRACE(testing::Message() << (c.picture == &straight ? "straight" : "bent") << " at (" << c.at.x << ", "
                                        << c.at.y << ", " << c.at.z << "): " << std::hex << p);
        EXPECT_EQ(isArm(p), c.arm);
    }
}

// A window of another shape than 16:9 shows the scene's 16:9 picture between black bars. The
// demo scene with its lights is drawn through the main view (16:9 at both ends) into a 4:3 and a
// 12:5 window whose pictures are as large as a 16:9 window's, each first over the whole window
// (a scene left in what become the bars) and then in the view's letterbox. Inside the picture the
// pixels away from edges match the 16:9 window's; the bars are black.
TEST(DemoSceneGl, WindowsOfOtherShapesShowThe16To9PictureBetweenBlackBars)
{
    constexpr int kPictureWidth = 192, kPictureHeight = 108;
    const std::string game = OZRA_GAME_DIR;
    const InGameFolder inGameFolder{game};
    struct ReleaseEffects {
        ~ReleaseEffects() { ScenePropsManager::releaseEffectTable(); }
    } releaseEffects;
    Ozra::ScreenView& view = Ozra::screenView(0);
    struct KeepAspectRange {
        Ozra::ScreenView& view;
        float minimum = view.minimumAspect(), maximum = view.maximumAspect();
        ~KeepAspectRange() { view.setAspectRange(minimum + 0.00001f, maximum - 0.00001f); }
    } keepAspectRange{view};
    view.setAspectRange(16.0f / 9.0f, 16.0f / 9.0f);

    struct Window {
        int width, height;
        std::vector<uint32_t> pixels;
        int32_t picture[4] = {};  // x0, y0, x1, y1
    };
    // The window's picture after the two frames, and where the view placed the picture.
    auto drawIn = [&](Window& w) {
        test_support::GlRenderer gl(w.width, w.height);
        Ozra_render::IRender* render = gl.render();
        ASSERT_NE(render, nullptr);
        Ozra_render::shaderDatabase().setBaseName(game + "/shaders");
        // The scene's effects go with this renderer: deleted after the scene, before the renderer.
        const ReleaseEffects releaseOwnEffects;
        Tharrow::DemoScene scene("data", &noPosting, 2);
        ASSERT_TRUE(scene.loaded());
        view.setRenderWindow(render->renderWindow(0));
        int32_t x = 0, y = 0, width = 0, height = 0;
        float pixelAspect = 1;
        view.computeLetterbox(&x, &y, &width, &height, &pixelAspect);
        w.picture[0] = x, w.picture[1] = y, w.picture[2] = x + width, w.picture[3] = y + height;
        const int32_t whole[4] = {0, 0, w.width, w.height};
        Ozra::RenderSystem& rs = Ozra::renderSystem();
        for (const int32_t* rect : {whole, static_cast<const int32_t*>(w.picture)}) {
            std::unique_ptr<Ozra_render::IRenderQueue> queue(render->createRenderQueue());
            // The scene's flares are laid out on the view's picture, as in the program's frames.
            rs.currentView = &view;
            rs.currentRenderQueue = queue.get();
            scene.draw(queue.get(), float(rect[2] - rect[0]) / float(rect[3] - rect[1]));
            rs.currentRenderQueue = nullptr;
            rs.currentView = nullptr;
            queue->setViewport(rect);
            render->setOutputWindow(render->renderWindow(0));
            render->renderFrame(queue.get());
        }
        view.setRenderWindow(nullptr);
        w.pixels = gl.readBackBuffer();
        ASSERT_EQ(w.pixels.size(), size_t(w.width * w.height));
    };

    Window reference{kPictureWidth, kPictureHeight, {}, {}};
    drawIn(reference);
    if (HasFatalFailure()) return;
    // The reference shows the lit scene: hardly a pixel of it is near black.
    const auto dark = std::count_if(reference.pixels.begin(), reference.pixels.end(),
                                    [](uint32_t p) { return brightness(p) < 30; });
    EXPECT_LT(dark, kPictureWidth * kPictureHeight / 20);

    // Whether the reference is flat around (x, y): its neighbours within two pixels, all inside it,
    // differ from it by at most 4/255 in every channel.
    auto flat = [&](int x, int y) {
        if (x < 2 || y < 2 || x >= kPictureWidth - 2 || y >= kPictureHeight - 2) return false;
        const uint32_t c = reference.pixels[size_t(y) * kPictureWidth + size_t(x)];
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx)
                if (!near(reference.pixels[size_t(y + dy) * kPictureWidth + size_t(x + dx)], c, 4)) return false;
        return true;
    };
    Window shapes[] = {{kPictureWidth, kPictureWidth * 3 / 4, {}, {}}, {kPictureHeight * 12 / 5, kPictureHeight, {}, {}}};
    for (Window& w : shapes) {
        SCOPED_TRACE(testing::Message() << w.width << " x " << w.height);
        drawIn(w);
        if (HasFatalFailure()) return;
        // The view letterboxes (4:3) or pillarboxes (12:5) a picture of the 16:9 window's size.
        ASSERT_EQ(w.picture[2] - w.picture[0], kPictureWidth);
        ASSERT_EQ(w.picture[3] - w.picture[1], kPictureHeight);
        ASSERT_TRUE(w.picture[0] > 0 || w.picture[1] > 0);
        // Expected: the reference in the picture, black around it.
        std::vector<uint32_t> expected(w.pixels.size(), 0xFF000000);
        for (int y = 0; y < kPictureHeight; ++y)
            for (int x = 0; x < kPictureWidth; ++x)
                expected[size_t(y + w.picture[1]) * size_t(w.width) + size_t(x + w.picture[0])] =
                    reference.pixels[size_t(y) * kPictureWidth + size_t(x)];
        int flatCompared = 0;
        // The soft shadows' rotations follow the pixel's place on the target: a few pixels on the
        // shadows' edges differ by a few steps.
        test_support::ImageCompare how{w.width, w.height, 8, 0, [&](int x, int y) {
                                           const int px = x - w.picture[0], py = y - w.picture[1];
                                           const bool inside = px >= 0 && py >= 0 && px < kPictureWidth &&
                                                               py < kPictureHeight;
                                           return !inside || flat(px, py);
                                       }};
        for (int y = 0; y < w.height; ++y)
            for (int x = 0; x < w.width; ++x) {
                const int px = x - w.picture[0], py = y - w.picture[1];
                flatCompared += px >= 0 && py >= 0 && px < kPictureWidth && py < kPictureHeight && flat(px, py);
            }
        // Most of the picture lies away from edges.
        EXPECT_GT(flatCompared, kPictureWidth * kPictureHeight / 3);
        // The colours are compared; the back buffer's alpha is not part of the picture.
        std::vector<uint32_t> seen = w.pixels;
        for (uint32_t& p : seen) p |= 0xFF000000;
        for (uint32_t& p : expected) p |= 0xFF000000;
        // The bars are black; inside the picture at most one compared pixel in a hundred is off
        // (texels sampled a shade differently along a few rows). Else the pictures are written.
        int barsLit = 0, pictureOff = 0;
        for (int y = 0; y < w.height; ++y)
            for (int x = 0; x < w.width; ++x) {
                const size_t i = size_t(y) * size_t(w.width) + size_t(x);
                const int px = x - w.picture[0], py = y - w.picture[1];
                if (px < 0 || py < 0 || px >= kPictureWidth || py >= kPictureHeight) {
                    barsLit += !near(seen[i], 0xFF000000, 3);
                } else if (flat(px, py)) {
                    pictureOff += !near(seen[i], expected[i], 8);
                }
            }
        EXPECT_EQ(barsLit, 0);
        EXPECT_LE(pictureOff * 100, flatCompared);
        if (barsLit || pictureOff * 100 > flatCompared) {
            EXPECT_TRUE(test_support::imagesMatch(seen, expected, how,
                                                  "demo_scene_" + std::to_string(w.width) + "x" + std::to_string(w.height)));
        }
    }
}

}  // namespace
