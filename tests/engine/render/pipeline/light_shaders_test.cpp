// The light programs on the null device: the variant each light record
// picks, the values its binding sets, and the preload of every variant.
#include "engine/render/pipeline/light_shaders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/render/pipeline/frame_renderer.h"
#include "engine/core/files/string_utils.h"
#include "engine/render/render.h"
#include "engine/render/queue/render_queue.h"
#include "engine/render/shaders/shader_decl.h"
#include "engine/render/shaders/shader_database.h"
#include "tests/support/log_capture.h"
#include "tests/support/null_device.h"
#include "tools/writers/shader_db_writer.h"

using namespace Ozra_render;
using namespace plat::d3d;

namespace {

using Registers = std::map<std::string, Ozra::ShaderDbConstant>;
using Floats = std::vector<float>;

// Tests the bindings without a full renderer. A test gives chosen variants their registers with
// `addVariant`, writes them out with `useDatabase`, prepares the frame, binds a light or caster,
// and calls `draw` to have the null device record the constants in force, which `reg` then reads
// back.
class LightShadersTest : public test_support::NullDeviceTest {
protected:
    void SetUp() override
    {
        // Materials over one declaration with a diffuse texture; "error.fx" makes the fallback.
        ShaderDeclCache& cache = ShaderDeclCache::instance();
        // The declaration cache is shared by the whole process, so its folder is remembered here
        // and put back in `TearDown`.
        previousFolder = cache.folder();
        cache.clear();
        std::filesystem::create_directories(folder.file("Engine/shaders/Materials"));
        const std::string decl = "/*\nSHADER_DECL\ntexture TexDiffuse\nfloat4 MatParams\n"
                                 "default = 1 2 3 4\nSHADER_DECL_END\n*/\n";
        for (const char* name : {"error.fx", "mat_plain.fx"})
            ozra_test::writeBytes(folder.file(std::string("Engine/shaders/Materials/") + name),
                                  std::vector<uint8_t>(decl.begin(), decl.end()));
        NullDeviceTest::SetUp();
        setFrameRenderer(&frame);
        frame.width = 64;
        frame.height = 32;
        RenderDeviceSettings s;
        s.shadowMapSize[0] = s.shadowMapSize[1] = 16;
        // Two sets from one settings object: this one has 16-texel maps. The flag is cleared
        // afterwards, so the entries of the second set exist but have no surface, the same state a
        // failed creation leaves.
        shadows = std::make_unique<ShadowMapSet>(s);
        s.hardwareShadowMaps = 0;
        noSurfaces = std::make_unique<ShadowMapSet>(s);
    }
    void TearDown() override
    {
        // The frame is ended and the device state reset before the shaders and shadow maps are
        // released, and these go before the base class's `TearDown`, while the device they were
        // made on is still there.
        frame.endFrame();
        device->resetState();
        frame.lightShaders.reset();
        shadows.reset();
        noSurfaces.reset();
        setFrameRenderer(nullptr);
        NullDeviceTest::TearDown();
        shaderDatabase().setBaseName("shaders");
        ShaderDeclCache::instance().clear();
        ShaderDeclCache::instance().setFolder(previousFolder);
    }
    // `registers` maps a parameter name to its vertex and pixel register, with -1 for a stage that
    // does not use it. Parameters not named get no register, so a test sees just the values it
    // asked for. A name the cache does not know fails the assertion, which leaves this helper
    // before the variant is added.
    void addVariant(ShaderVariantCache& cache, uint32_t index, const Registers& registers)
    {
        const ShaderRequest r = cache.variantRequest(index);
        std::string key;
        buildShaderKey(key, r.file, r.vertexEntry, r.pixelEntry, programDefines(r.defines, RenderDeviceSettings{}),
                       cache.parameters().head());
        std::vector<Ozra::ShaderDbConstant> constants(size_t(cache.parameters().count()), {-1, -1});
        for (const auto& [name, slot] : registers) {
            const int32_t i = cache.parameters().indexOf(name.c_str());
            ASSERT_GE(i, 0) << name;
            constants[size_t(i)] = slot;
        }
        writer.add(key, "//!d3dsh vs 1\n" + key, "//!d3dsh ps 1\n" + key, constants);
    }
    // Call it after the last `addVariant`: the file holds what the writer has at this moment.
    void useDatabase()
    {
        ozra_test::writeBytes(folder.file("shaders.cache"), writer.build());
        shaderDatabase().setBaseName(folder.file("shaders"));
    }
    // Any draw will do, as the log record carries the shader constants set at that time. Three
    // corners at the origin, 12 bytes apart, are enough, and the last record in the log is the one
    // just made.
    DrawRecord draw()
    {
        const float v[9] = {};
        d3d()->SetFVF(D3DFVF_XYZ);
        d3d()->BeginScene();
        d3d()->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, 12);
        d3d()->EndScene();
        return nullDrawLog(d3d()).back();
    }
    // A range holds four floats per register. One that starts at 10 with 16 floats covers
    // registers 10 to 13, and register 13 is its floats 12 to 15. An empty result means that the
    // register was not set.
    static Floats reg(const std::vector<DrawRecord::ConstantRange>& ranges, UINT r)
    {
        for (const auto& c : ranges)
            if (r >= c.start && r < c.start + c.values.size() / 4)
                return Floats(c.values.begin() + (r - c.start) * 4, c.values.begin() + (r - c.start) * 4 + 4);
        return {};
    }
    // A light at (1, 2, 3) that shines along +y. The shadow view looks at (1, 10, 3), the same
    // direction, and takes the outer angle as its field of view and the range as its far distance.
    SpotLightRecord spot(uint32_t flags, float filterRadius, const ShadowMapEntry* entry)
    {
        SpotLightRecord r;
        r.flags = flags;
        r.filterRadius = filterRadius;
        r.shadow = entry;
        r.color = {1, 0.5f, 0.25f, 0.6f};
        r.direction = {0, 1, 0};
        r.position = {1, 2, 3};
        r.range = 8;
        r.innerAngle = 0.4f;
        r.outerAngle = 0.8f;
        r.shadowFade = 0.5f;
        Ozra::float3x4 view;
        Ozra::float4x4::lookAt(view, r.position, {1, 10, 3}, {0, 0, 1});
        Ozra::float4x4 projection;
        Ozra::float4x4::perspective(projection, r.outerAngle, 1, 0.1f, r.range);
        r.view.setCamera(view, projection);
        return r;
    }

    std::string previousFolder;
    FrameRenderer frame;
    RenderQueue queue{16};
    Ozra::ShaderDbWriter writer;
    std::unique_ptr<ShadowMapSet> shadows, noSurfaces;
};

// The variant of each record; a shadowed light whose entry has no surface
// (hardware shadow maps off, or a failed creation) is drawn unshadowed.
TEST_F(LightShadersTest, RecordsPickTheirVariantAndLightsWithoutASurfaceDrawUnshadowed)
{
    SunLightView shadowlessSun;  // the unshadowed view: flags 0, filter radius 0
    EXPECT_EQ(sunLightVariant(shadowlessSun, true, true), 19u);
    SunLightView cascade;
    cascade.flags = 3;
    cascade.filterRadius = 1.5f;
    cascade.shadow = &shadows->first;
    // The numbers are sums of feature bits. This view gives 14; with an entry that has no surface
    // the 1 of the unshadowed program is added and the rest stays, giving 15.
    EXPECT_EQ(sunLightVariant(cascade, true, false), 2u + 4 + 8);
    cascade.shadow = &noSurfaces->first;
    EXPECT_EQ(sunLightVariant(cascade, true, false), 1u + 2 + 4 + 8);

    EXPECT_EQ(spotLightVariant(spot(3, 1.0f, &shadows->second), true), 14u);
    // Without a filter radius the 4 goes, and with the second argument false the 2 goes too, which
    // leaves 8.
    EXPECT_EQ(spotLightVariant(spot(3, 0.0f, &shadows->second), false), 8u);
    EXPECT_EQ(spotLightVariant(spot(3, 1.0f, &noSurfaces->second), true), 15u);
    EXPECT_EQ(spotLightVariant(spot(3, 1.0f, nullptr), true), 15u);
    // The surface is there, but the flags lack their lowest bit, so the light counts as unshadowed
    // all the same.
    EXPECT_EQ(spotLightVariant(spot(2, 1.0f, &shadows->second), true), 15u);

    PointLightRecord point;
    point.flags = 1;
    for (PointLightFace& f : point.faces) f.shadow = &shadows->pointAtlas;
    EXPECT_EQ(pointLightVariant(point, true), 2u);
    for (PointLightFace& f : point.faces) f.shadow = &noSurfaces->pointAtlas;
    EXPECT_EQ(pointLightVariant(point, true), 3u);

    // The two feature words and the caster flag are combined: 0x1, 0x2 and 0x10 for a sun cascade
    // make 0x13.
    EXPECT_EQ(shadowCasterVariant(0x1, 0x2, CasterVariant::kDirLight), 0x13u);
}

// A light variant the database lacks, and a caster variant whose pixel shader the device does not
// compile: each binding gives nothing, said once with the program's file, entries and defines.
TEST_F(LightShadersTest, AMissingOrUncompiledProgramIsSaidOnceWithItsFileEntriesAndDefines)
{
    Material plain;
    ASSERT_TRUE(plain.build(MaterialDesc{{}, {{"shader", "mat_plain.fx"}}}));
    ShaderVariantCache& caster = frame.lightShaders->caster;
    const ShaderRequest r = caster.variantRequest(0x10);
    std::string key;
    buildShaderKey(key, r.file, r.vertexEntry, r.pixelEntry, programDefines(r.defines, RenderDeviceSettings{}),
                   caster.parameters().head());
    // The vertex text has the header the null device expects, while the pixel text has none, so
    // that stage alone is refused. This is how the second message comes to name the pixel shader.
    writer.add(key, "//!d3dsh vs 1\n" + key, "not a pixel shader " + key,
               std::vector<Ozra::ShaderDbConstant>(size_t(caster.parameters().count()), {-1, -1}));
    useDatabase();
    frame.prepareQueue(&queue);
    RenderView view;
    QueueMeshItem item{};
    // Flags 3 with a filter radius give variant 14, the 0xE of the first message, which was never
    // added to the database.
    const SpotLightRecord light = spot(3, 2.0f, &shadows->second);
    const std::string said = test_support::logged([&] {
        // Bound twice so that the comparison below also proves that each message is written a
        // single time, while both calls still return null.
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(bindSpotLight(light), nullptr);
            EXPECT_EQ(bindShadowCaster(0, &plain, view, item, {1, 1, 1, 1}, nullptr, CasterVariant::kDirLight), nullptr);
        }
    });
    // The names are joined from the request itself, in its order, so the expected text follows the
    // cache's list of defines.
    std::string defines;
    for (const ShaderDefine& d : r.defines) defines += (defines.empty() ? "" : " ") + std::string(d.name);
    EXPECT_EQ(said, "Light pass: no program for \"Lighting/SpotLight.fx\" (VShader, PShader) variant 0xE [" +
                        [] {
                            std::string names;
                            for (const ShaderDefine& d : SpotLightShaders().variantRequest(14).defines)
                                names += (names.empty() ? "" : " ") + std::string(d.name);
                            return names;
                        }() +
                        "]; its lights are skipped\n"
                        "Shadow caster pass: the program \"ShadowMap.fx\" (VShader, PShader) variant 0x10 [" +
                        defines + "] does not compile (its pixel shader); its casters are skipped\n");
}

// A shadowed PCF spot: colour, direction, position and 1 / range, the cone
// attenuation, the light matrix, the filter and the fade.
TEST_F(LightShadersTest, SpotBindingSetsConeAttenuationShadowMatrixAndFilter)
{
    // The registers are spaced so that nothing overlaps: the matrix takes 10 to 13 and the
    // kernel's 16 entries take 20 to 35.
    addVariant(frame.lightShaders->spot, 14,
               {{"LightColor", {-1, 1}}, {"LightDir", {-1, 2}}, {"LightPosAndRange", {-1, 3}}, {"LightAtt", {-1, 4}},
                {"LightMatrix", {-1, 10}}, {"ShadowMapSize", {-1, 14}}, {"PCFKernel", {-1, 20}},
                {"ShadowFade", {-1, 5}}, {"ScreenSize", {-1, 6}}, {"NearFarZRange", {-1, 7}}});
    useDatabase();
    frame.prepareQueue(&queue);
    const SpotLightRecord light = spot(3, 2.0f, &shadows->second);
    ASSERT_NE(bindSpotLight(light), nullptr);
    const DrawRecord d = draw();
    // The record holds full cone angles, 0.4 and 0.8, and the binding uses the cosines of their
    // halves.
    const float ci = std::cos(0.2f), co = std::cos(0.4f);
    EXPECT_EQ(reg(d.pixelConstants, 1), (Floats{1, 0.5f, 0.25f, 0.6f}));
    EXPECT_EQ(reg(d.pixelConstants, 2), (Floats{0, 1, 0, 1}));
    EXPECT_EQ(reg(d.pixelConstants, 3), (Floats{1, 2, 3, 0.125f}));
    // The last two values turn a cosine c into a falloff by c * w + z, which equals (c - co) / (ci
    // - co): 0 at the outer cone and 1 at the inner one. Here they are about -15.61 and 16.95, so
    // ci = 0.980 gives 1 and co = 0.921 gives 0.
    EXPECT_EQ(reg(d.pixelConstants, 4), (Floats{ci, co, -co / (ci - co), 1 / (ci - co)}));
    // The first and last rows are compared, which shows that the four rows lie in registers 10 to
    // 13 in their stored order.
    EXPECT_EQ(reg(d.pixelConstants, 10), Floats(light.view.depthViewProjection.m, light.view.depthViewProjection.m + 4));
    EXPECT_EQ(reg(d.pixelConstants, 13), Floats(light.view.depthViewProjection.m + 12, light.view.depthViewProjection.m + 16));
    EXPECT_EQ(reg(d.pixelConstants, 14), (Floats{8, 0.125f, 0, 0}));  // (w / radius, radius / w), w = 16
    const Ozra::float4& k0 = pcfKernel()[0];
    EXPECT_EQ(reg(d.pixelConstants, 20), (Floats{k0.x, k0.y, 0, 0}));
    EXPECT_FALSE(reg(d.pixelConstants, 35).empty());  // all 16 kernel entries
    EXPECT_EQ(reg(d.pixelConstants, 5), (Floats{0.5f, 0.5f, 0.5f, 0.5f}));
    EXPECT_EQ(reg(d.pixelConstants, 6), (Floats{64, 32, 1.0f / 64, 1.0f / 32}));
}

// A cascade's light matrix maps clip space to its shadow map's texels, and
// its filter radius shrinks with the cascade (1, 2, 4, 4).
TEST_F(LightShadersTest, SunCascadeBindingSetsTheTextureSpaceLightMatrixAndScaledFilter)
{
    addVariant(frame.lightShaders->sun, 14, {{"LightMatrix", {-1, 10}}, {"ShadowMapSize", {-1, 14}}});
    useDatabase();
    frame.prepareQueue(&queue);
    SunLightView v;
    v.flags = 3;
    v.shadow = &shadows->first;
    v.filterRadius = 2.0f;
    v.cascadeIndex = 2;
    Ozra::float3x4 view;
    // The light looks straight down, so the up vector is close to y, as z would be parallel to the
    // view.
    Ozra::float4x4::lookAt(view, {0, 0, 500}, {0, 0, 0}, {0, 1, 0.0001f});
    Ozra::float4x4 projection;
    Ozra::float4x4::ortho(projection, -10, 10, -10, 10, 0.1f, 1000);
    v.view.setCamera(view, projection);
    // The second argument is false, as in the variant test above, so 16 is not added and the
    // variant is 14, the one in the database.
    ASSERT_NE(bindSunLight(v, false), nullptr);
    const DrawRecord d = draw();
    // The world point (10, 10, 0) lies on the window's right and top edges: texture (1, 0) plus half a texel.
    const Floats r0 = reg(d.pixelConstants, 10), r1 = reg(d.pixelConstants, 11), r3 = reg(d.pixelConstants, 13);
    ASSERT_FALSE(r0.empty() || r1.empty() || r3.empty());
    // Row times point (10, 10, 0, 1): the third element is left out because z is 0. The window
    // spans -10 to 10, so the point is at clip (1, 1), and texture v runs downwards, which makes
    // it (1, 0).
    const float w = r3[0] * 10 + r3[1] * 10 + r3[3];
    EXPECT_NEAR((r0[0] * 10 + r0[1] * 10 + r0[3]) / w, 1.0f + 0.5f / 16, 1e-5f);
    EXPECT_NEAR((r1[0] * 10 + r1[1] * 10 + r1[3]) / w, 0.0f + 0.5f / 16, 1e-5f);
    EXPECT_EQ(reg(d.pixelConstants, 14), (Floats{32, 0.5f / 16, 0, 0}));  // radius 2 / 4
}

// Casters of one view: the view's matrix and eye go with the first draw, the
// world, its projection and the scale with each; an alpha-tested material
// adds its reference and picks the alpha-test variant; a sun cascade adds "_DIRLIGHT".
TEST_F(LightShadersTest, CasterBindingSetsTheViewOnceAndEachItemsTransform)
{
    Material plain, tested;
    ASSERT_TRUE(plain.build(MaterialDesc{{}, {{"shader", "mat_plain.fx"}}}));
    ASSERT_TRUE(tested.build(MaterialDesc{{}, {{"shader", "mat_plain.fx"}, {"alphatest", "0.25"}}}));
    const Registers registers = {{"ViewMatrix", {10, -1}}, {"CameraPos", {14, -1}}, {"WorldMatrix", {20, -1}},
                                 {"WorldViewProjMatrix", {24, -1}}, {"ModelScale", {28, -1}}, {"Time", {30, -1}},
                                 {"AlphaTestRef", {-1, 1}}};
    // Variant 0x10 serves the plain material in a sun cascade; the tested material gets a variant
    // from its own feature bits without that flag, matching the 0 passed in the third binding.
    addVariant(frame.lightShaders->caster, 0x10, registers);
    const uint32_t testedBits = tested.passFeatures.words[1];
    addVariant(frame.lightShaders->caster, testedBits, registers);
    useDatabase();
    queue.setTime(2.0f, 1, 0.03f);
    frame.prepareQueue(&queue);
    RenderView view;
    Ozra::float3x4 lightView;
    Ozra::float4x4::lookAt(lightView, {0, 0, 50}, {0, 0, 0}, {0, 1, 0.0001f});
    Ozra::float4x4 projection;
    Ozra::float4x4::ortho(projection, -10, 10, -10, 10, 0.1f, 100);
    view.setCamera(lightView, projection);

    QueueMeshItem a{}, b{};
    // The fourth number of each row is the translation: `a` is moved to x = 3, `b` to (-4, 2, 0).
    a.world = {{1, 0, 0, 3, 0, 1, 0, 0, 0, 0, 1, 0}};
    b.world = {{1, 0, 0, -4, 0, 1, 0, 2, 0, 0, 1, 0}};
    ASSERT_NE(bindShadowCaster(0, &plain, view, a, {1, 1, 1, 1}, nullptr, CasterVariant::kDirLight), nullptr);
    const DrawRecord first = draw();
    EXPECT_EQ(reg(first.vertexConstants, 10), Floats(lightView.m, lightView.m + 4));
    EXPECT_EQ(reg(first.vertexConstants, 14), (Floats{0, 0, 50, 1}));
    EXPECT_EQ(reg(first.vertexConstants, 30), (Floats{2.0f, std::sin(2.0f), std::cos(2.0f), 1}));
    // Marked behind the binding's back: the same view does not set it again.
    const float marker[4] = {7, 7, 7, 7};
    // The marker is written straight to the device, so the binding does not know about it. If the
    // second bind set the view again, it would overwrite the sevens; finding them intact proves
    // that the view was skipped.
    d3d()->SetVertexShaderConstantF(10, marker, 1);
    clearNullDrawLog(d3d());
    ASSERT_NE(bindShadowCaster(0, &plain, view, b, {2, 2, 2, 1}, nullptr, CasterVariant::kDirLight), nullptr);
    const DrawRecord second = draw();
    Ozra::float4x4 wvp;
    // The world transform is applied first and the light's view and projection after it, hence its
    // place on the right of the product.
    Ozra::float4x4::multiply(view.depthViewProjection, wvp, Ozra::float4x4::fromAffine(b.world));
    EXPECT_EQ(reg(second.vertexConstants, 20), Floats(b.world.m, b.world.m + 4));
    EXPECT_EQ(reg(second.vertexConstants, 24), Floats(wvp.m, wvp.m + 4));
    EXPECT_EQ(reg(second.vertexConstants, 28), (Floats{2, 2, 2, 1}));
    EXPECT_EQ(reg(second.vertexConstants, 10), (Floats{7, 7, 7, 7})) << "the view is set once";

    ASSERT_NE(testedBits & 4, 0u);  // "_DRAW_ALPHATEST"
    ASSERT_NE(bindShadowCaster(0, &tested, view, a, {1, 1, 1, 1}, nullptr, 0), nullptr);
    const DrawRecord third = draw();
    EXPECT_EQ(reg(third.pixelConstants, 1), (Floats{0.25f, 0, 0, 0}));
    EXPECT_EQ(reg(third.vertexConstants, 10), Floats(lightView.m, lightView.m + 4));  // a new program: the view again
}

// A renderer that only answers its settings: the preload-shaders setting on.
class PreloadingRender : public IRender {
public:
    // The setting is on before the object is installed. The other overrides exist because the
    // interface requires them, and they do nothing or return null.
    PreloadingRender() { settings_.preloadShaders = 1; }
    RenderSettings* settings() override { return &settings_; }
    void shutdown() override {}
    void setOutputWindow(IRenderWindow*) override {}
    void setOutputTexture(IRenderTexture*, int32_t) override {}
    void renderFrame(IRenderQueue*) override {}
    bool present() override { return true; }
    IRenderWindow* renderWindow(int32_t) override { return nullptr; }
    Material* createMaterial(const MaterialDesc&) override { return nullptr; }
    IRenderTexture* loadTexture(Ozra::IFile*, uint32_t, uint32_t) override { return nullptr; }
    IRenderTexture* createDynamicTexture(const DynamicTextureDesc&) override { return nullptr; }
    IRenderMesh* createMesh(const MeshCreateInfo&) override { return nullptr; }
    IRenderQueue* createRenderQueue() override { return nullptr; }
    const uint8_t* defaultFlags() override { return nullptr; }

private:
    RenderSettings settings_;
};

// With preloading, every variant of the four caches is asked for: those the
// database holds are ready before the first frame.
TEST_F(LightShadersTest, PrecompileMakesEveryHeldVariantReady)
{
    PreloadingRender preloading;
    IRender* previous = getRender();
    setRender(&preloading);
    // Puts the previous renderer back even when an assertion leaves the test early. It is declared
    // after `preloading` and so destroyed first, which means the global pointer never refers to a
    // dead object.
    struct Restore {
        IRender* render;
        ~Restore() { setRender(render); }
    } restore{previous};
    LightShaders& shaders = *frame.lightShaders;
    // One variant of each cache is added and the rest are left out, so the preload also has to get
    // past variants that the database does not hold.
    addVariant(shaders.sun, 19, {});
    addVariant(shaders.spot, 14, {});
    addVariant(shaders.point, 3, {});
    addVariant(shaders.caster, 0x53, {});
    useDatabase();
    precompileLightShaders();
    // `ready` is asked right after the preload with no binding in between, so a program found here
    // was made by the preload. Sun variant 3 is not in the database and stays null.
    EXPECT_NE(shaders.sun.ready(19), nullptr);
    EXPECT_NE(shaders.spot.ready(14), nullptr);
    EXPECT_NE(shaders.point.ready(3), nullptr);
    EXPECT_NE(shaders.caster.ready(0x53), nullptr);
    EXPECT_EQ(shaders.sun.ready(3), nullptr);
    // 128 variants are numbered 0 to 127, so 0x53, which is 83, lies within the range.
    EXPECT_EQ(shaders.caster.variants(), 128u);
}

}  // namespace
