// The frame renderer on the null back end: the target set of each output per
// device profile, the pool of sets, resets and resizes, outputs it cannot draw
// into, and the preparation of the queue.
#include "engine/render/pipeline/frame_renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/render/device/render_device.h"
#include "engine/render/render_effect.h"
#include "engine/render/device/render_dx9.h"
#include "engine/render/materials/render_mesh.h"
#include "engine/render/device/render_window.h"
#include "engine/core/input/low_entry.h"
#include "platform/d3d/d3d_null.h"
#include "platform/platform.h"
#include "tests/support/log_capture.h"
#include "tests/support/null_device.h"

using namespace Ozra_render;
namespace d3d = plat::d3d;

namespace {

// What a frame said, less the notes of programs these tests' folder has no
// database for (the deferred frame's passes ask for theirs and skip without them).
std::string saidBesidesMissingPrograms(const std::string& said)
{
    std::string out;
    for (size_t at = 0; at < said.size();) {
        const size_t end = std::min(said.find('\n', at), said.size());
        const std::string line = said.substr(at, end - at);
        if (line.rfind("Pass binding: no program", 0) != 0 && line.rfind("shader database ", 0) != 0)
            out += line + "\n";
        at = end + 1;
    }
    return out;
}

d3d::D3DSURFACE_DESC descOf(d3d::IDirect3DSurface9* surface)
{
    d3d::D3DSURFACE_DESC desc{};
    if (surface) surface->GetDesc(&desc);
    return desc;
}

// One target of a set as the tests compare it: name, size, format, flags.
struct TargetRow {
    std::string name;
    uint32_t width, height;
    uint32_t format;
    uint32_t flags;
    bool operator==(const TargetRow&) const = default;
};

void PrintTo(const TargetRow& r, std::ostream* os)
{
    *os << r.name << " " << r.width << "x" << r.height << " fmt " << r.format << " flags " << r.flags;
}

std::vector<TargetRow> rowsOf(const TargetSet& set)
{
    std::vector<TargetRow> rows;
    for (const auto& t : set.allTargets) {
        const d3d::D3DSURFACE_DESC d = descOf(t->surface);
        rows.push_back({t->name(), d.Width, d.Height, uint32_t(d.Format), t->flags});
    }
    for (const auto& t : set.allDepthSurfaces) {
        const d3d::D3DSURFACE_DESC d = descOf(t->surface);
        rows.push_back({t->name(), d.Width, d.Height, uint32_t(d.Format), t->flags});
    }
    return rows;
}

// A renderer on the null back end whose adapter offers a chosen profile.
class FrameRendererTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        plat::startPlatform(plat::Backends::Headless);
        d3d::resetNullControls();
    }
    void TearDown() override
    {
        queue.reset();
        if (render) {
            render->shutdown();
            delete render;
            setRender(nullptr);
            render = nullptr;
        }
        d3d::resetNullControls();
    }
    Render_DX9* make(int hdrMode, bool nativeDepth, int32_t w = 64, int32_t h = 36)
    {
        d3d::nullControls().profile = d3d::nullHdrProfile(hdrMode, nativeDepth);
        RenderSettings settings;
        settings.firstWindow.width = w;
        settings.firstWindow.height = h;
        testing::internal::CaptureStdout();
        render = dynamic_cast<Render_DX9*>(createRender(settings));
        testing::internal::GetCapturedStdout();
        if (render) queue.reset(static_cast<RenderQueue*>(render->createRenderQueue()));
        return render;
    }
    FrameRenderer& frame() { return *pipelineFrameRenderer(); }
    RenderWindow* mainWindow() { return renderDevice()->window(0); }
    void drawWindowFrame()
    {
        render->setOutputWindow(mainWindow());
        render->renderFrame(queue.get());
    }
    void drawTextureFrame(IRenderTexture* texture)
    {
        render->setOutputTexture(texture, -1);
        render->renderFrame(queue.get());
    }

    Render_DX9* render = nullptr;
    std::unique_ptr<RenderQueue> queue;
};

// Names, sizes, formats and flags of a window's set under each HDR mode, with
// native depth on and off.
TEST_F(FrameRendererTest, WindowSetFollowsTheHdrModeAndNativeDepth)
{
    constexpr uint32_t X8R8G8B8 = 22, A8R8G8B8 = 21, A2R10G10B10 = 35, F16x4 = 113, R32F = 114, D24S8 = 75, L8 = 50;
    const uint32_t INTZ = uint32_t(d3d::D3DFMT_INTZ);
    struct Case {
        int hdrMode;
        bool nativeDepth;
    };
    for (const Case c : {Case{0, false}, Case{0, true}, Case{1, false}, Case{1, true}, Case{4, false}, Case{4, true}}) {
        SCOPED_TRACE(testing::Message() << "HDR mode " << c.hdrMode << ", native depth " << c.nativeDepth);
        ASSERT_NE(make(c.hdrMode, c.nativeDepth), nullptr);
        EXPECT_EQ(render->deviceSettings.hdrMode, c.hdrMode);
        EXPECT_EQ(render->deviceSettings.nativeDepth, c.nativeDepth ? 1 : 0);
        drawWindowFrame();
        ASSERT_EQ(frame().targetSets().size(), 1u);
        const TargetSet& set = *frame().targetSets()[0];
        const uint32_t hdr = c.hdrMode == 0 ? A8R8G8B8 : c.hdrMode == 1 ? A2R10G10B10 : F16x4;
        const uint32_t depth = c.nativeDepth ? INTZ : D24S8;
        const uint32_t light = c.hdrMode == 4 ? F16x4 : A8R8G8B8;
        std::vector<TargetRow> expected = {{"Back buffer", 64, 36, X8R8G8B8, 2}};
        if (!c.nativeDepth) expected.push_back({"FloatDepth", 64, 36, R32F, 1});
        if (c.hdrMode) expected.push_back({"HDR color", 64, 36, hdr, 1});
        expected.push_back({"Normal", 64, 36, A8R8G8B8, 1});
        expected.push_back({"Light", 64, 36, light, 1});
        expected.push_back({"Ambient", 32, 18, A8R8G8B8, 1 | 48});
        expected.push_back({"Particles", 32, 18, A8R8G8B8, 1});
        expected.push_back({"ScreenCopy", 64, 36, hdr, 1});
        expected.push_back({"Screen LDR multipass", 64, 36, A8R8G8B8, 1});
        expected.push_back({"Alpha accumulation", 64, 36, L8, 1});
        if (c.hdrMode) expected.push_back({"HDRCfg", 1, 1, R32F, 1});
        expected.push_back({"window depth", 64, 36, depth, 2});
        expected.push_back({"Depth secondary", 64, 36, depth, 1});
        expected.push_back({"Downsampled Z", 32, 18, D24S8, 1});
        EXPECT_EQ(rowsOf(set), expected);
        // The light and effect passes sample the primary depth only with native depth.
        EXPECT_EQ(set.depthTexture, c.nativeDepth ? set.depth->textureHandle() : set.floatDepth->textureHandle());
        TearDown();
        SetUp();
    }
}

// Half sizes of a 1-pixel-high output are 1, not 0: every target of the set exists.
TEST_F(FrameRendererTest, DerivedSizesOfAOnePixelOutputAreAtLeastOne)
{
    ASSERT_NE(make(4, false), nullptr);
    RenderTexture strip(kTexture2D, 1, kTextureRenderTarget, 9, 1, "strip");
    const std::string said = test_support::logged([&] { drawTextureFrame(&strip); });
    EXPECT_EQ(saidBesidesMissingPrograms(said), "");
    ASSERT_EQ(frame().targetSets().size(), 1u);
    for (const TargetRow& row : rowsOf(*frame().targetSets()[0])) {
        if (row.name == "Color RTT") continue;  // detached at the frame's end
        EXPECT_GE(row.width, 1u) << row.name;
        EXPECT_EQ(row.height, 1u) << row.name;
    }
}

// Render textures of one size share a set whose "Color RTT" follows the
// texture drawn into and lets go of it at the frame's end; another size gets
// its own set.
TEST_F(FrameRendererTest, RenderTexturesOfOneSizeShareASet)
{
    ASSERT_NE(make(0, false), nullptr);
    RenderTexture first(kTexture2D, 1, kTextureRenderTarget, 16, 8, "first");
    RenderTexture second(kTexture2D, 1, kTextureRenderTarget, 16, 8, "second");
    RenderTexture other(kTexture2D, 1, kTextureRenderTarget, 8, 8, "other");

    render->setOutputTexture(&first, -1);
    frame().beginTextureFrame(&first, -1);
    TargetSet* set = frame().targets;
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->output->sourceTexture, &first);
    EXPECT_EQ(frame().textureOutput, 1);
    frame().endFrame();
    EXPECT_EQ(set->output->texture, nullptr);
    EXPECT_EQ(set->output->surface, nullptr);

    frame().beginTextureFrame(&second, -1);
    EXPECT_EQ(frame().targets, set);
    EXPECT_EQ(set->output->sourceTexture, &second);
    EXPECT_EQ(set->output->texture, second.deviceTexture());
    frame().endFrame();
    EXPECT_EQ(set->output->texture, nullptr);

    drawTextureFrame(&other);
    ASSERT_EQ(frame().targetSets().size(), 2u);
    EXPECT_EQ(frame().targetSets()[1]->width, 8u);
    EXPECT_EQ(set->output->texture, nullptr);
}

// A resized window gets a new set at its new size, over the new back buffer.
TEST_F(FrameRendererTest, ResizedWindowGetsANewSetAtTheNewSize)
{
    ASSERT_NE(make(1, false), nullptr);
    drawWindowFrame();
    ASSERT_EQ(frame().targetSets().size(), 1u);
    mainWindow()->setSize(40, 20);
    ASSERT_TRUE(render->isDeviceLost());
    testing::internal::CaptureStdout();
    ASSERT_TRUE(render->resetDevice());
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(frame().targetSets().empty());
    drawWindowFrame();
    ASSERT_EQ(frame().targetSets().size(), 1u);
    const TargetSet& set = *frame().targetSets()[0];
    EXPECT_EQ(set.width, 40u);
    EXPECT_EQ(set.height, 20u);
    EXPECT_EQ(set.output->surface, mainWindow()->backBuffer);
    EXPECT_EQ(set.depth->surface, mainWindow()->depthSurface);
    EXPECT_EQ(descOf(set.normal->surface).Width, 40u);
    EXPECT_EQ(descOf(set.ambient->surface).Height, 10u);
}

// After a lost device is reset every target of every set is there again at
// its size and format, and the window's targets hold its new surfaces.
TEST_F(FrameRendererTest, AResetRebuildsEveryTargetAtItsSizeAndFormat)
{
    for (const bool native : {false, true}) {
        SCOPED_TRACE(native ? "native depth" : "float depth");
        ASSERT_NE(make(4, native), nullptr);
        {
            RenderTexture probe(kTexture2D, 1, kTextureRenderTarget, 16, 8, "probe");
            drawTextureFrame(&probe);
            drawWindowFrame();
            ASSERT_EQ(frame().targetSets().size(), 2u);
            std::vector<std::vector<TargetRow>> before;
            for (const auto& set : frame().targetSets()) before.push_back(rowsOf(*set));

            d3d::nullControls().deviceLost = true;
            render->present();
            d3d::nullControls().resetAllowed = true;
            EXPECT_TRUE(render->isDeviceLost());
            testing::internal::CaptureStdout();
            EXPECT_TRUE(render->resetDevice());
            testing::internal::GetCapturedStdout();
            for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(rowsOf(*frame().targetSets()[i]), before[i]) << i;
            const TargetSet& window = *frame().targetSets()[1];
            EXPECT_EQ(window.output->surface, mainWindow()->backBuffer);
            EXPECT_EQ(window.depth->surface, mainWindow()->depthSurface);
            // The render texture's set stays detached until a frame draws into a texture again.
            EXPECT_EQ(frame().targetSets()[0]->output->surface, nullptr);
            render->setOutputTexture(&probe, -1);
            frame().beginTextureFrame(&probe, -1);
            EXPECT_EQ(frame().targetSets()[0]->output->texture, probe.deviceTexture());
            EXPECT_NE(probe.deviceTexture(), nullptr);
            frame().endFrame();
        }
        TearDown();
        SetUp();
    }
}

// A target whose texture cannot be made is said once and left without a
// surface; the frame still draws into its output, and a reset makes the
// target after all.
TEST_F(FrameRendererTest, TargetsThatCannotBeMadeAreSaidAndRetriedByAReset)
{
    struct Case {
        d3d::D3DFORMAT refused;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {d3d::D3DFMT_R32F, {"FloatDepth", "HDRCfg"}},
        {d3d::D3DFMT_A16B16G16R16F, {"HDR color", "Light", "ScreenCopy"}},
        {d3d::D3DFMT_L8, {"Alpha accumulation"}},
        {d3d::D3DFMT_D24S8, {"Depth secondary", "Downsampled Z"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names[0]);
        ASSERT_NE(make(4, false), nullptr);
        d3d::nullControls().failFormats = {c.refused};
        // (The window's own depth was made with the device: only the set's depth surfaces fail.)
        const std::string said = test_support::logged([&] { drawWindowFrame(); });
        for (const std::string& name : c.names) EXPECT_NE(said.find("\"" + name + "\""), std::string::npos) << said;
        ASSERT_EQ(frame().targetSets().size(), 1u);
        const TargetSet& set = *frame().targetSets()[0];
        size_t missing = 0;
        for (const TargetRow& row : rowsOf(set)) missing += row.width == 0;
        EXPECT_EQ(missing, c.names.size());
        EXPECT_FALSE(frame().frameSkipped());
        // The output was drawn into all the same (cleared at least).
        EXPECT_FALSE(d3d::nullClearLog(renderDevice()->device()).empty());

        d3d::nullControls().failFormats.clear();
        d3d::nullControls().deviceLost = true;
        render->present();
        d3d::nullControls().resetAllowed = true;
        testing::internal::CaptureStdout();
        EXPECT_TRUE(render->resetDevice());
        testing::internal::GetCapturedStdout();
        for (const TargetRow& row : rowsOf(set)) EXPECT_NE(row.width, 0u) << row.name;
        TearDown();
        SetUp();
    }
}

// An output the frame cannot draw into binds nothing; the frame is skipped
// with one message, and a lasting cause is not said again every frame.
TEST_F(FrameRendererTest, OutputsThatCannotBeDrawnIntoSkipTheFrameWithOneMessage)
{
    ASSERT_NE(make(0, false), nullptr);
    RenderTexture empty(kTexture2D, 1, kTextureRenderTarget, 0, 0, "empty");
    d3d::nullControls().failFormats = {d3d::D3DFMT_DXT1};
    RenderTexture packed(kTexture2D, 16, kTextureRenderTarget, 16, 16, "packed");
    struct Case {
        const char* what;
        std::function<void()> draw;
    };
    const Case cases[] = {
        {"size 0", [&] { drawTextureFrame(&empty); }},
        {"refused format", [&] { drawTextureFrame(&packed); }},
        {"minimised", [&] {
             mainWindow()->setSize(0, 0);
             drawWindowFrame();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t clears = d3d::nullClearLog(renderDevice()->device()).size();
        const std::string first = test_support::logged(c.draw);
        EXPECT_NE(first.find("frame skipped"), std::string::npos) << first;
        EXPECT_EQ(test_support::logged(c.draw), "");
        EXPECT_TRUE(frame().frameSkipped());
        EXPECT_EQ(frame().targets, nullptr);
        EXPECT_EQ(d3d::nullClearLog(renderDevice()->device()).size(), clears);
    }
    EXPECT_TRUE(frame().targetSets().empty());

    // Restored, the window draws again.
    mainWindow()->setSize(64, 36);
    EXPECT_EQ(saidBesidesMissingPrograms(test_support::logged([&] { drawWindowFrame(); })), "");
    EXPECT_FALSE(frame().frameSkipped());
    EXPECT_EQ(frame().targetSets().size(), 1u);

    // Minimising the main window keeps its size: the window thread's state says it. The frames
    // are skipped with one message, and the restored window draws again.
    Ozra::windowProc(Ozra::mainWindow(), plat::win::WM_SIZE, plat::win::SIZE_MINIMIZED, 0);
    const std::string minimised = test_support::logged([&] { drawWindowFrame(); });
    EXPECT_NE(minimised.find("Frame renderer: frame skipped (the output window is minimised)"), std::string::npos)
        << minimised;
    EXPECT_EQ(test_support::logged([&] { drawWindowFrame(); }), "");
    EXPECT_TRUE(frame().frameSkipped());
    Ozra::windowProc(Ozra::mainWindow(), plat::win::WM_SIZE, plat::win::SIZE_RESTORED, plat::win::makeLParam(64, 36));
    EXPECT_EQ(saidBesidesMissingPrograms(test_support::logged([&] { drawWindowFrame(); })), "");
    EXPECT_FALSE(frame().frameSkipped());
}

// ------------------------------------------------------------ prepareQueue

using PrepareQueueTest = test_support::NullDeviceTest;

TEST_F(PrepareQueueTest, EmptyQueueLeavesEmptyBucketsAndSetsTheFrameState)
{
    RenderQueue q(16);
    q.setTime(0.5f, 1, 1.0f / 30);
    FrameRenderer frame;
    d3d()->SetRenderState(d3d::D3DRS_ALPHABLENDENABLE, 1);
    d3d()->SetRenderState(d3d::D3DRS_ALPHATESTENABLE, 1);
    device->mirrored = 1;
    frame.prepareQueue(&q);
    for (int k = 0; k < FrameRenderer::kBuckets; ++k) {
        EXPECT_TRUE(frame.buckets[k].empty()) << k;
        EXPECT_TRUE(frame.spriteBuckets[k].empty()) << k;
    }
    EXPECT_EQ(frame.timeValues.x, 0.5f);
    EXPECT_FLOAT_EQ(frame.timeValues.y, std::sin(0.5f));
    EXPECT_FLOAT_EQ(frame.timeValues.z, std::cos(0.5f));
    EXPECT_EQ(frame.timeValues.w, 1.0f);
    EXPECT_EQ(frame.stencilRef, 2);
    EXPECT_EQ(frame.keyLight, nullptr);
    EXPECT_EQ(device->mirrored, 0);
    d3d::DWORD value = 9;
    d3d()->GetRenderState(d3d::D3DRS_ALPHABLENDENABLE, &value);
    EXPECT_EQ(value, 0u);
    d3d()->GetRenderState(d3d::D3DRS_ALPHATESTENABLE, &value);
    EXPECT_EQ(value, 0u);
}

// Equal distances keep address order among the opaque kinds; the blended ones
// come out farthest first.
TEST_F(PrepareQueueTest, TiesGoByAddressAndBlendedKindsFarthestFirst)
{
    RenderQueue q(16);
    q.setCamera(Ozra::float3x4::identity(), Ozra::float4x4::identity(), nullptr);
    RenderMesh mesh;
    Material solid, alpha;
    alpha.drawMode = Material::Alpha;
    auto at = [](float x, float y) { return Ozra::float3x4{{1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, 0}}; };
    for (const auto& [x, y] : {std::pair{3.0f, 4.0f}, std::pair{5.0f, 0.0f}, std::pair{0.0f, -5.0f}, std::pair{1.0f, 0.0f}})
        q.addMesh(at(x, y), &mesh, 0, &solid, {}, {1, 1, 1, 1}, nullptr, 2);
    for (float x : {2.0f, 9.0f, -4.0f}) q.addMesh(at(x, 0), &mesh, 0, &alpha, {}, {1, 1, 1, 1}, nullptr, 2);
    FrameRenderer frame;
    frame.prepareQueue(&q);
    const auto& opaque = frame.buckets[0];
    ASSERT_EQ(opaque.size(), 4u);
    EXPECT_EQ(opaque[0].item->world.m[3], 1.0f);
    for (size_t i = 2; i < 4; ++i) {
        EXPECT_EQ(opaque[i].key, 25.0f);
        EXPECT_LT(opaque[i - 1].item, opaque[i].item);
    }
    std::vector<float> blended;
    for (const auto& e : frame.buckets[5]) blended.push_back(e.item->world.m[3]);
    EXPECT_EQ(blended, (std::vector<float>{9, -4, 2}));
}

// Blended sprites go to bucket 5 far to near (ties by address), those with
// flag bit 3 to bucket 1, the others to bucket 0.
TEST_F(PrepareQueueTest, SpritesGoToTheirBuckets)
{
    RenderQueue q(64);
    q.setCamera(Ozra::float3x4::identity(), Ozra::float4x4::identity(), nullptr);
    struct Sprite {
        uint32_t blend, flags;
        float x;
    };
    const Sprite sprites[] = {{1, 0, 2}, {0, 8, 3}, {0, 0, 4}, {2, 8, 7}, {1, 0, 2}, {0, 1, 5}, {6, 0, 1}};
    q.open();
    for (const Sprite& s : sprites)
        q.addBillboard(1, s.blend, s.flags, BillboardDesc{{1, 1, 1, 1}, {s.x, 0, 0}, {0, 0, 1, 1}, {1, 0}, 1, 1});
    q.close();
    ASSERT_EQ(q.sprites().size(), std::size(sprites));
    FrameRenderer frame;
    frame.prepareQueue(&q);
    auto indices = [&](int bucket) {
        std::vector<size_t> out;
        for (const FrameRenderer::SpriteEntry& s : frame.spriteBuckets[bucket]) out.push_back(s.index);
        return out;
    };
    EXPECT_EQ(indices(5), (std::vector<size_t>{3, 0, 4, 6}));
    EXPECT_EQ(indices(1), (std::vector<size_t>{1}));
    EXPECT_EQ(indices(0), (std::vector<size_t>{2, 5}));
    for (int k : {2, 3, 4, 6, 7}) EXPECT_TRUE(frame.spriteBuckets[k].empty()) << k;
}

// The key light: the brightest flagged light, the first of equals, never a black one.
TEST_F(PrepareQueueTest, KeyLightIsTheBrightestFlaggedLight)
{
    struct Light {
        uint8_t flagged;
        Ozra::float4 color;
    };
    struct Case {
        const char* what;
        std::vector<Light> lights;
        int expected;  // index of the key light, -1 for none
    };
    const Case cases[] = {
        {"none flagged", {{0, {1, 1, 1, 1}}, {0, {2, 2, 2, 1}}}, -1},
        {"black flagged", {{1, {0, 0, 0, 1}}, {0, {1, 1, 1, 1}}}, -1},
        {"two equal", {{1, {0, 1, 0, 1}}, {1, {1, 0, 0, 1}}}, 0},
        {"brighter later", {{1, {0.5f, 0, 0, 1}}, {0, {9, 9, 9, 1}}, {1, {0, 0, 0.8f, 1}}}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RenderQueue q(16);
        q.setCamera(Ozra::float3x4::identity(), Ozra::float4x4::identity(), nullptr);
        for (const Light& l : c.lights) {
            LightDesc d;
            d.type = LightDesc::kPoint;
            d.range = 5;
            d.color = l.color;
            Ozra::ViewFrustum views[6];
            int32_t count = 0;
            q.addLight(d, views, &count);
            // The key-light flag is kept as the queue stores it.
            const_cast<LightDesc&>(q.lights()[q.lights().size() - 1].desc).directional = l.flagged;
        }
        FrameRenderer frame;
        frame.prepareQueue(&q);
        if (c.expected < 0) EXPECT_EQ(frame.keyLight, nullptr);
        else EXPECT_EQ(frame.keyLight, &q.lights()[size_t(c.expected)].desc);
    }
}

// Lens-flare quads get one visibility texel per distinct position, in order:
// four quads of one flare share texel 0, the next position takes texel 1.
// The walk stops at 256 positions: the quads past it keep their point, are
// not drawn and are said once per frame. Without flare quads no target is made.
TEST_F(FrameRendererTest, FlarePositionsTakeOneTexelEachUpTo256)
{
    ASSERT_NE(make(4, false), nullptr);
    drawWindowFrame();
    EXPECT_EQ(frame().flareVisibility, nullptr);

    const Ozra::float2 corners[4] = {{0.4f, 0.4f}, {0.6f, 0.4f}, {0.6f, 0.6f}, {0.4f, 0.6f}};
    const Ozra::float4 uv[4] = {}, colours[4] = {};
    auto flare = [&](float x) { queue->addDepthTestedQuad2D(corners, 0.1f, uv, colours, 0, 0, {x, 0, -5}, 1); };
    for (int i = 0; i < 4; ++i) flare(0);
    for (int p = 1; p < 300; ++p) flare(float(p));
    const size_t records = queue->quads2D().size();
    ASSERT_EQ(records, 303u);
    for (int pass = 0; pass < 2; ++pass) {
        // The frame rewrites the points: a fresh copy of the records each time.
        const std::string said = test_support::logged([&] { drawWindowFrame(); });
        EXPECT_NE(said.find("44 lens-flare quads past 256 distinct positions are not drawn"), std::string::npos)
            << said;
        EXPECT_EQ(frame().flaresOverLimit, 44u);
        ASSERT_NE(frame().flareVisibility, nullptr);
        const std::vector<Quad2DRecord>& q = queue->quads2D();
        for (int i = 0; i < 4; ++i) EXPECT_EQ(q[size_t(i)].point.x, 0.0f) << i;
        EXPECT_EQ(q[4].point.x, 1.0f / 256);
        EXPECT_EQ(q[258].point.x, 255.0f / 256);
        EXPECT_EQ(q[259].point.x, 256.0f);  // past the walk: its camera-space position
        queue->clear();
        for (int i = 0; i < 4; ++i) flare(0);
        for (int p = 1; p < 300; ++p) flare(float(p));
    }
}

// Every hook of the frame runs each effect, the last added first, in the
// frame's order; a frame without effects draws as well.
TEST_F(FrameRendererTest, EffectHooksRunLastAddedFirstInTheFramesOrder)
{
    struct Recorder : RenderEffect {
        Recorder(char n, std::string& l) : name(n), log(l) {}
        void beforeFrame(RenderQueue&, TargetSet&) override { note('1'); }
        void afterGBuffer(RenderQueue&, TargetSet&) override { note('2'); }
        void afterLighting(RenderQueue&, TargetSet&) override { note('3'); }
        void objectPass(RenderQueue&, TargetSet&) override { note('4'); }
        void postProcess(RenderQueue&, TargetSet&) override { note('5'); }
        void afterPost(RenderQueue&, TargetSet&) override { note('6'); }
        void note(char hook)
        {
            log += hook;
            log += name;
        }
        char name;
        std::string& log;
    };
    ASSERT_NE(make(4, false), nullptr);
    drawWindowFrame();
    EXPECT_FALSE(frame().frameSkipped());
    std::string log;
    Recorder a('A', log), b('B', log);
    queue->addEffect(&a);
    queue->addEffect(&b);
    drawWindowFrame();
    EXPECT_EQ(log, "1B1A2B2A3B3A4B4A5B5A6B6A");
}

// An effect that puts its own HDR configuration into the set (as colour correction does without
// an HDR buffer) has it in the frame's texture record, which the materials and pass bindings read, from the next
// hook on; a configuration changed in a later hook follows there too.
TEST_F(FrameRendererTest, TheTextureRecordHoldsTheHdrConfigurationTheEffectsLeave)
{
    struct Configurer : RenderEffect {
        RenderTarget first{1, 1, d3d::D3DFMT_G32R32F, "HDRCfg", 0}, second{1, 1, d3d::D3DFMT_G32R32F, "HDRCfg", 0};
        std::vector<uintptr_t> seen;
        void beforeFrame(RenderQueue&, TargetSet& t) override { t.currentHdrConfig = &first; }
        void afterGBuffer(RenderQueue&, TargetSet&) override { note(); }
        void afterLighting(RenderQueue&, TargetSet&) override { note(); }
        void postProcess(RenderQueue&, TargetSet& t) override
        {
            note();
            t.currentHdrConfig = &second;
        }
        void afterPost(RenderQueue&, TargetSet&) override { note(); }
        void note() { seen.push_back(pipelineFrameRenderer()->targetTextures.currentHdrConfig); }
    };
    for (int hdrMode : {0, 4}) {
        SCOPED_TRACE(hdrMode);
        ASSERT_NE(make(hdrMode, false), nullptr);
        {
            Configurer effect;
            queue->addEffect(&effect);
            drawWindowFrame();
            // With an HDR buffer the set's own configuration replaces one no effect claimed.
            const RenderTarget* own = frame().targetSets()[0]->hdrConfig;
            const uintptr_t a = hdrMode ? own->textureHandle() : effect.first.textureHandle();
            const uintptr_t b = effect.second.textureHandle();
            ASSERT_NE(a, 0u);
            EXPECT_EQ(effect.seen, (std::vector<uintptr_t>{a, a, a, b}));
            queue->clear();
        }
        TearDown();
        SetUp();
    }
}

// With the keep-screen flag the new frame lies over the last picture: without
// an HDR target the output is not cleared; with one the output is first copied
// into "Screen LDR multipass" (to be drawn into the HDR target).
TEST_F(FrameRendererTest, KeepScreenKeepsThePreviousPicture)
{
    for (int hdrMode : {0, 4}) {
        SCOPED_TRACE(hdrMode);
        ASSERT_NE(make(hdrMode, false), nullptr);
        const Ozra::float4 red{1, 0, 0, 1}, blue{0, 0, 1, 1};
        queue->setClearColor(&red);
        drawWindowFrame();
        const uint8_t keep[2] = {0, 1};
        queue->setFrameFlags(keep);
        queue->setClearColor(&blue);
        d3d::clearNullDrawLog(renderDevice()->device());
        drawWindowFrame();
        const TargetSet& set = *frame().targetSets()[0];
        const std::vector<d3d::CopyRecord> copies = d3d::nullCopyLog(renderDevice()->device());
        if (hdrMode == 0) {
            EXPECT_EQ(d3d::nullSurfacePixel(mainWindow()->backBuffer, 10, 10) & 0xFFFFFF, 0xFF0000u);
            EXPECT_TRUE(copies.empty());
        } else {
            ASSERT_EQ(copies.size(), 1u);
            EXPECT_EQ(copies[0].source, mainWindow()->backBuffer);
            EXPECT_EQ(copies[0].dest, set.screenLdr->surface);
        }
        TearDown();
        SetUp();
    }
}

}  // namespace
