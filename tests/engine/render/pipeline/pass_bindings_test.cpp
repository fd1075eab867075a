// The pass bindings on the null device: which variant each draw binds, which
// values go with a new program in a frame and which with every draw, and what
// a variant the database lacks leaves.
#include "engine/render/pipeline/pass_bindings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/core/files/string_utils.h"
#include "engine/render/pipeline/frame_renderer.h"
#include "engine/render/materials/render_mesh.h"
#include "engine/render/queue/render_queue.h"
#include "engine/render/shaders/shader_database.h"
#include "engine/render/shaders/shader_decl.h"
#include "tests/support/null_device.h"
#include "tools/writers/shader_db_writer.h"

using namespace Ozra_render;
using namespace plat::d3d;

namespace {

using Registers = std::map<std::string, Ozra::ShaderDbConstant>;
using Floats = std::vector<float>;

// Each test follows one path: addVariant collects programs in writer, useDatabase puts them on
// disk, frame.prepareQueue hands over the camera and time, a bind function under test sets the
// device state, and draw() returns what a draw then sees. Keep that order, because the database
// file holds only what was added before useDatabase.
class PassBindingsTest : public test_support::NullDeviceTest {
protected:
    void SetUp() override
    {
        // Materials over one declaration: a gamma-coded diffuse texture and "MatParams".
        ShaderDeclCache& cache = ShaderDeclCache::instance();
        // The declaration cache is one instance that outlives the test, so its folder is read
        // before the setup below can change it, for TearDown to put back.
        previousFolder = cache.folder();
        cache.clear();
        std::filesystem::create_directories(folder.file("Engine/shaders/Materials"));
        // The default (1, 2, 3, 4) can't be mistaken for a value from build(), which sets all four
        // components alike. A default that reached the register would fail the comparison.
        const std::string decl = "/*\nSHADER_DECL\ntexture TexDiffuse\ngamma_coded\nfloat4 MatParams\n"
                                 "default = 1 2 3 4\nSHADER_DECL_END\n*/\n";
        for (const char* name : {"error.fx", "mat_plain.fx"})
            ozra_test::writeBytes(folder.file(std::string("Engine/shaders/Materials/") + name),
                                  std::vector<uint8_t>(decl.begin(), decl.end()));
        // The declarations are on disk before the base class sets up. This also means that folder
        // has to be usable before NullDeviceTest::SetUp runs.
        NullDeviceTest::SetUp();
        // The bind functions take no renderer argument, so the fixture's own is registered here.
        // The pointer has to be cleared in TearDown, as frame dies with the fixture.
        setFrameRenderer(&frame);
        frame.width = 64;
        frame.height = 32;
        setView({0, -40, 30}, 0.5f, 100.0f);
    }
    void TearDown() override
    {
        // The frame is ended and the device reset while the renderer is still registered and the
        // device still exists. Tests that end their own frames reach this as a second endFrame,
        // which it has to bear.
        frame.endFrame();
        device->resetState();
        setFrameRenderer(nullptr);
        NullDeviceTest::TearDown();
        // useDatabase may have pointed the shared database at a file in this test's folder.
        // Without the default name the next test would start with that path.
        shaderDatabase().setBaseName("shaders");
        ShaderDeclCache::instance().clear();
        ShaderDeclCache::instance().setFolder(previousFolder);
    }
    // A material of the declaration with "MatParams" = (x, x, x, x), drawn in the mode its keys give.
    static void build(Material& m, float x, std::vector<MaterialParam> keys = {})
    {
        MaterialValueDesc v{};
        v.name = Ozra::internString("MatParams");
        v.vector = {x, x, x, x};
        v.type = MaterialValueDesc::kFloat4;
        // keys is a by-value copy, so adding the shader key leaves the caller's list alone.
        keys.push_back({"shader", "mat_plain.fx"});
        // ASSERT in a void helper returns from the helper only. The failure is recorded, but the
        // calling test goes on with the material as it is.
        ASSERT_TRUE(m.build(MaterialDesc{{v}, keys}));
    }
    // A program for one variant of a cache, its parameters at the registers given by name.
    void addVariant(ShaderVariantCache& cache, uint32_t index, const Registers& registers)
    {
        // The key is made from the cache's own request, with the defines of default device
        // settings. It has to come out exactly as in the lookup at bind time, or the variant
        // counts as lacking.
        const ShaderRequest r = cache.variantRequest(index);
        std::string key;
        buildShaderKey(key, r.file, r.vertexEntry, r.pixelEntry, programDefines(r.defines, RenderDeviceSettings{}),
                       cache.parameters().head());
        // One entry per parameter of the cache, in its index order: first the vertex register,
        // then the pixel register, with -1 for none. {"NearFarZRange", {-1, 1}} thus means pixel
        // register 1 and no vertex register.
        std::vector<Ozra::ShaderDbConstant> constants(size_t(cache.parameters().count()), {-1, -1});
        for (const auto& [name, slot] : registers) {
            const int32_t i = cache.parameters().indexOf(name.c_str());
            // An unknown name gives a negative index, which the cast to size_t below would turn
            // into a huge one. The check stops before that and prints the name.
            ASSERT_GE(i, 0) << name;
            constants[size_t(i)] = slot;
        }
        // The key is part of both shader texts, so records with different keys also differ in
        // their code.
        writer.add(key, "//!d3dsh vs 1\n" + key, "//!d3dsh ps 1\n" + key, constants);
    }
    void useDatabase()
    {
        // The file name carries the extension and the base name below does not. Variants added to
        // writer after this call are not in the file.
        ozra_test::writeBytes(folder.file("shaders.cache"), writer.build());
        shaderDatabase().setBaseName(folder.file("shaders"));
    }
    void setView(Ozra::float3 eye, float n, float f)
    {
        Ozra::float3x4 view;
        // The camera looks at the origin with z up, so the eye must stay off the z axis, where the
        // view direction would be parallel to the up vector.
        Ozra::float4x4::lookAt(view, eye, {0, 0, 0}, {0, 0, 1});
        Ozra::float4x4 projection;
        Ozra::float4x4::perspective(projection, 1.0f, 2.0f, n, f);
        // This changes the queue only. The tests call frame.prepareQueue afterwards, before they
        // bind.
        queue.setCamera(view, projection, nullptr);
    }
    // Draws one triangle and returns what the device saw.
    DrawRecord draw()
    {
        // The position data is all zero because only the state at the draw matters. Nine floats
        // make three vertices of 12 bytes, which is the stride passed below.
        const float v[9] = {};
        d3d()->SetFVF(D3DFVF_XYZ);
        d3d()->BeginScene();
        d3d()->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, 12);
        d3d()->EndScene();
        // The newest record is returned by value, so a test can keep it while later draws add to
        // the log.
        return nullDrawLog(d3d()).back();
    }
    // The four floats of register r, from the first range that holds it. A range with start 10 and
    // 12 values covers registers 10 to 12, and r = 11 gives its values 4 to 7. A register in no
    // range gives an empty list, which is unequal to any four expected values and so fails the
    // test.
    static Floats reg(const std::vector<DrawRecord::ConstantRange>& ranges, UINT r)
    {
        for (const auto& c : ranges)
            if (r >= c.start && r < c.start + c.values.size() / 4)
                return Floats(c.values.begin() + (r - c.start) * 4, c.values.begin() + (r - c.start) * 4 + 4);
        return {};
    }
    // Computed from the queue's frustum and not from the arguments of setView, so the exact
    // comparison meets the same rounding. For near 0.5 and far 100 it is about (0.5, 100, 50,
    // -99.5).
    Floats nearFar() const
    {
        const Ozra::ViewFrustum& f = queue.view().frustum;
        return {f.nearDistance, f.farDistance, f.nearDistance * f.farDistance, f.nearDistance - f.farDistance};
    }

    std::string previousFolder;
    FrameRenderer frame;
    RenderQueue queue{16};
    Ozra::ShaderDbWriter writer;
};

// Rows of four with the offset last in the first row: translation(5) starts with (1, 0, 0, 5), the
// content of the first "WorldMatrix" register.
Ozra::float3x4 translation(float x) { return {{1, 0, 0, x, 0, 1, 0, 0, 0, 0, 1, 0}}; }

// Two G-buffer items of one variant: the camera, time and depth range go with
// the first bind of the frame, the world, scale and material values with each.
TEST_F(PassBindingsTest, SameGBufferVariantSetsFrameValuesOnceAndItemValuesTwice)
{
    // The matrices take three registers each, 10 to 12 and 20 to 22, so "CameraPos" at 14 and
    // "ModelScale" at 24 don't overlap them.
    addVariant(device->builtinEffects.zpass, 0x2,
               {{"ViewMatrix", {10, -1}}, {"CameraPos", {14, -1}}, {"WorldMatrix", {20, -1}},
                {"ModelScale", {24, -1}}, {"NearFarZRange", {-1, 1}}, {"Time", {-1, 2}}, {"MatParams", {-1, 6}}});
    useDatabase();
    queue.setTime(2.0f, 1, 0.03f);
    frame.prepareQueue(&queue);
    Material a, b;
    build(a, 0.5f);
    build(b, 0.25f);
    const Ozra::float4 scaleA{1, 1, 1, 1}, scaleB{2, 2, 2, 1};

    ASSERT_TRUE(bindGBufferMaterial(0x2, &a, translation(3), scaleA, {}, nullptr));
    // Marks in the frame registers show whether the second item sets them again.
    const float mark[4] = {-7, -7, -7, -7};
    // Of the view matrix only the first row, register 10, is marked and compared.
    for (UINT r : {10u, 14u}) d3d()->SetVertexShaderConstantF(r, mark, 1);
    for (UINT r : {1u, 2u}) d3d()->SetPixelShaderConstantF(r, mark, 1);
    ASSERT_TRUE(bindGBufferMaterial(0x2, &b, translation(5), scaleB, {}, nullptr));
    // This is the first draw after both binds, so its record shows the marks left in place
    // together with the values of the second item.
    const DrawRecord d = draw();
    const Floats marked(mark, mark + 4);
    EXPECT_EQ(reg(d.vertexConstants, 10), marked);
    EXPECT_EQ(reg(d.vertexConstants, 14), marked);
    EXPECT_EQ(reg(d.pixelConstants, 1), marked);
    EXPECT_EQ(reg(d.pixelConstants, 2), marked);
    EXPECT_EQ(reg(d.vertexConstants, 20), (Floats{1, 0, 0, 5}));
    EXPECT_EQ(reg(d.vertexConstants, 24), (Floats{2, 2, 2, 1}));
    EXPECT_EQ(reg(d.pixelConstants, 6), (Floats{0.25f, 0.25f, 0.25f, 0.25f}));

    // The first bind of the next frame sets them, with the G-buffer's own depth range.
    setView({4, 4, 4}, 1.0f, 50.0f);
    queue.setTime(3.0f, 2, 0.03f);
    // No endFrame comes before this, so the program is still bound from the draws above. Preparing
    // the queue alone has to make the next bind set the frame values again.
    frame.prepareQueue(&queue);
    ASSERT_TRUE(bindGBufferMaterial(0x2, &a, translation(3), scaleA, {}, nullptr));
    const DrawRecord next = draw();
    const Ozra::ViewFrustum& f = queue.view().frustum;
    // The G-buffer layout is (n, f, 1 / f, 1). Near 1 and far 50 give about (1, 50, 0.02, 1),
    // where the shared layout would give (1, 50, 50, -49).
    EXPECT_EQ(reg(next.pixelConstants, 1), (Floats{f.nearDistance, f.farDistance, 1.0f / f.farDistance, 1}));
    EXPECT_EQ(reg(next.pixelConstants, 2), (Floats{3.0f, std::sin(3.0f), std::cos(3.0f), 1}));
    EXPECT_EQ(reg(next.vertexConstants, 10), Floats(queue.view().view.m, queue.view().view.m + 4));
}

// The object-ID program stays bound from one frame to the next: each frame
// still gives it its own camera and time.
TEST_F(PassBindingsTest, EachObjectIdFrameSetsItsOwnCameraAndTime)
{
    addVariant(device->builtinEffects.objectId, 0,
               {{"ViewMatrix", {10, -1}}, {"Time", {-1, 2}}, {"ObjectID", {-1, 3}}});
    useDatabase();
    Material m;
    build(m, 1);
    struct Frame {
        Ozra::float3 eye;
        float time;
        float id;
    };
    // Eye, time and id all differ between the two frames, so a value left over from the first
    // fails in the second.
    for (const Frame& f : {Frame{{0, -40, 30}, 1.5f, 3}, Frame{{7, 8, 9}, 4.0f, 5}}) {
        setView(f.eye, 0.5f, 100.0f);
        queue.setTime(f.time, 0, 0.03f);
        frame.prepareQueue(&queue);
        // The id vector given here reaches register 3 unchanged. The division by 255 seen in the
        // frame renderer's test is not part of this bind.
        ASSERT_TRUE(bindObjectIdMaterial(0, {f.id, 0, 0, 0}, &m, translation(0), {1, 1, 1, 1}, nullptr));
        const DrawRecord d = draw();
        EXPECT_EQ(reg(d.vertexConstants, 10), Floats(queue.view().view.m, queue.view().view.m + 4)) << f.time;
        EXPECT_EQ(reg(d.pixelConstants, 2), (Floats{f.time, std::sin(f.time), std::cos(f.time), 1}));
        EXPECT_EQ(reg(d.pixelConstants, 3), (Floats{f.id, 0, 0, 0}));
        frame.endFrame();
    }
}

// A skinned item of each mesh pass sets "BonesMatrix" to its pose, three
// registers per bone and none past them; an item without bones sets none.
TEST_F(PassBindingsTest, SkinnedItemsSetTheirBonesThreeRegistersEach)
{
    constexpr uint32_t kAnim = 0x4;
    // Three bones fill registers 40 to 48. The marks below cover 40 to 49, so one stays visible
    // past the longest pose.
    constexpr UINT kBones = 40;
    for (ShaderVariantCache* cache :
         {static_cast<ShaderVariantCache*>(&device->builtinEffects.zpass),
          static_cast<ShaderVariantCache*>(&device->builtinEffects.apass),
          static_cast<ShaderVariantCache*>(&device->builtinEffects.objectId)})
        addVariant(*cache, kAnim, {{"BonesMatrix", {int16_t(kBones), -1}}});
    useDatabase();
    frame.prepareQueue(&queue);
    Material m;
    build(m, 1);
    std::vector<Ozra::float3x4> bones(3);
    // Every float is different: bone b holds 100 * (b + 1) + i, so the second row of bone 1 is 204
    // to 207. Swapped rows or bones can't pass.
    for (size_t b = 0; b < bones.size(); ++b)
        for (int i = 0; i < 12; ++i) bones[b].m[i] = float(100 * (b + 1) + i);
    using Bind = bool (*)(const Material&, const PoseBuffer*);
    // The lambdas capture nothing, which lets them convert to plain function pointers. kAnim can
    // be used inside them because it is a constexpr value.
    const Bind binds[3] = {
        [](const Material& mat, const PoseBuffer* skin) {
            return bindGBufferMaterial(kAnim, &mat, translation(0), {1, 1, 1, 1}, {}, skin);
        },
        [](const Material& mat, const PoseBuffer* skin) {
            return bindAlphaMaterial(kAnim, &mat, translation(0), {1, 1, 1, 1}, {}, skin);
        },
        [](const Material& mat, const PoseBuffer* skin) {
            return bindObjectIdMaterial(kAnim, {1, 0, 0, 0}, &mat, translation(0), {1, 1, 1, 1}, skin);
        },
    };
    const float mark[4] = {-7, -7, -7, -7};
    const Floats marked(mark, mark + 4);
    for (int pass = 0; pass < 3; ++pass)
        for (int32_t count : {0, 1, 3}) {
            SCOPED_TRACE("pass " + std::to_string(pass) + ", bones " + std::to_string(count));
            // Marked anew for each count, or bones written by the bind before could pass for those
            // of this one.
            for (UINT r = kBones; r < kBones + 10; ++r) d3d()->SetVertexShaderConstantF(r, mark, 1);
            // Count 0 is a pose that exists but holds no bones, with a null array. The case of no
            // pose at all follows after the loops.
            const PoseBuffer pose{count ? bones.data() : nullptr, count, 0};
            ASSERT_TRUE(binds[pass](m, &pose));
            const DrawRecord d = draw();
            for (int32_t b = 0; b < count; ++b)
                for (UINT row = 0; row < 3; ++row)
                    EXPECT_EQ(reg(d.vertexConstants, kBones + UINT(b) * 3 + row),
                              Floats(bones[size_t(b)].m + row * 4, bones[size_t(b)].m + row * 4 + 4));
            // The first register past the pose: 40 for no bones, 43 for one, 49 for three. For
            // count 0 this is the only check, as the loop above does not run.
            EXPECT_EQ(reg(d.vertexConstants, kBones + UINT(count) * 3), marked);
        }
    // Without a skin the registers keep what they had.
    for (UINT r = kBones; r < kBones + 10; ++r) d3d()->SetVertexShaderConstantF(r, mark, 1);
    // The variant still has the bone parameter here, so only the null pose can keep the registers
    // from being written.
    ASSERT_TRUE(binds[0](m, nullptr));
    EXPECT_EQ(reg(draw().vertexConstants, kBones), marked);
}

// "NearFarZRange" is (n, f, n x f, n - f) in every program but the G-buffer's.
TEST_F(PassBindingsTest, DepthRangeOutsideTheGBufferKeepsTheSharedLayout)
{
    struct Case {
        const char* name;
        ShaderVariantCache& cache;
        uint32_t variant;
        bool (*bind)();
    };
    // Each variant is the one the bind function should pick from the arguments beside it. The
    // depth-tested 2D quad is expected at 4, the others at 0.
    const Case cases[] = {
        {"quad3d", device->builtinEffects.quad3d, 0, [] { return bindQuad3D(0, 0, 64, 32, 0, 0, false, false); }},
        {"combine", device->builtinEffects.simpleDeferred, 0, [] { return bindDeferredCombine(0); }},
        {"flare visibility", device->builtinEffects.flareVisibility, 0, [] { return bindFlareVisibility(); }},
        {"2D depth-tested", device->builtinEffects.shader2d, 4, [] {
             Quad2DRecord item{};
             return bindQuad2DDepthTested(item, nullptr, 0, {1, 2, 3}, 0);
         }},
    };
    // Only the expected variants are in the database, so a bind that picks one outside this list
    // returns false below.
    for (const Case& c : cases) addVariant(c.cache, c.variant, {{"NearFarZRange", {-1, 1}}});
    useDatabase();
    frame.prepareQueue(&queue);
    for (const Case& c : cases) {
        ASSERT_TRUE(c.bind()) << c.name;
        EXPECT_EQ(reg(draw().pixelConstants, 1), nearFar()) << c.name;
    }
}

// Quad variants and blending: a 2D quad of blend kind 6 reads the screen copy
// without blending; the particle pass writes alpha as (1 - sa) x da.
TEST_F(PassBindingsTest, QuadBlendKindsPickVariantAndBlending)
{
    struct Case {
        const char* name;
        ShaderVariantCache& cache;
        uint32_t variant;
        bool (*bind)();
        DWORD blend;  // alpha blending on
        DWORD source, dest, alphaSource, alphaDest;
    };
    // The two kind 1 cases differ only in the last argument, which selects variant 32 and a zero
    // source factor for alpha. With source alpha 0.25 and target alpha 0.8, additive blending
    // leaves 0.75 x 0.8 = 0.6 for the particle and 0.0625 + 0.6 = 0.6625 for the quad. In the
    // billboard case the flags 2 | 8 | 16 pass into the variant, and the true argument adds 4.
    const Case cases[] = {
        {"2D kind 6", device->builtinEffects.shader2d, 2, [] {
             Quad2DRecord item{};
             return bindQuad2D(item, nullptr, 6);
         }, 0, 0, 0, 0, 0},
        {"particle kind 1", device->builtinEffects.quad3d, 32,
         [] { return bindQuad3D(0, 0, 64, 32, 1, 0, false, true); }, 1, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA,
         D3DBLEND_ZERO, D3DBLEND_INVSRCALPHA},
        {"3D quad kind 1", device->builtinEffects.quad3d, 0,
         [] { return bindQuad3D(0, 0, 64, 32, 1, 0, false, false); }, 1, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA,
         D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA},
        {"lit alpha-tested billboard, depth pass", device->builtinEffects.quad3d, 2 | 4 | 8 | 16,
         [] { return bindQuad3D(0, 0, 64, 32, 0, 2 | 8 | 16, true, false); }, 0, 0, 0, 0, 0},
    };
    // No registers are given, since this test looks at programs and render states and not at
    // constants.
    for (const Case& c : cases) addVariant(c.cache, c.variant, {});
    useDatabase();
    frame.prepareQueue(&queue);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.bind());
        const DrawRecord d = draw();
        // Variants 0, 30 and 32 of quad3d are all in the database, so a wrong pick among them
        // would still bind. Comparing the shader itself catches that.
        EXPECT_EQ(device->currentPixelShader(), c.cache.get(c.variant)->pixelShader);
        EXPECT_EQ(d.renderState(D3DRS_ALPHABLENDENABLE), c.blend);
        // With blending off the factors have no effect, and the zeros in the table are only
        // fillers.
        if (!c.blend) continue;
        EXPECT_EQ(d.renderState(D3DRS_SRCBLEND), c.source);
        EXPECT_EQ(d.renderState(D3DRS_DESTBLEND), c.dest);
        EXPECT_EQ(d.renderState(D3DRS_SRCBLENDALPHA), c.alphaSource);
        EXPECT_EQ(d.renderState(D3DRS_DESTBLENDALPHA), c.alphaDest);
    }
}

// A variant the database lacks binds nothing (the draw is skipped, the program
// bound before stays) and is said once with its key.
TEST_F(PassBindingsTest, MissingVariantSkipsTheDrawAndIsSaidOnce)
{
    // Only variant 0 is written, which makes 0x4 the lacking one.
    addVariant(device->builtinEffects.apass, 0, {});
    useDatabase();
    frame.prepareQueue(&queue);
    Material m;
    build(m, 1);
    ASSERT_TRUE(bindAlphaMaterial(0, &m, translation(0), {1, 1, 1, 1}, {}, nullptr));
    // Kept from the bind that worked, to show below that the failed ones did not replace it.
    const CompiledShader* bound = device->currentPixelShader();
    // The capture starts after the good bind, so the text holds only what the two failing calls
    // print.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(bindAlphaMaterial(0x4, &m, translation(0), {1, 1, 1, 1}, {}, nullptr));
    EXPECT_FALSE(bindAlphaMaterial(0x4, &m, translation(0), {1, 1, 1, 1}, {}, nullptr));
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_EQ(device->currentPixelShader(), bound);
    // The whole output is compared, so a second message from the repeated call would fail here.
    EXPECT_EQ(said, "Pass binding: no program for \"APass.fx\" (VShader, PShader) variant 0x4 [_ANIM]; its draws "
                    "are skipped\n");
}

}  // namespace

namespace {

// The object-ID frame of the frame renderer into the window: cleared to 0;
// bucket 0, then 1-2 alpha-tested at 0.5, 3-4 without the test, 5-6 without
// depth writes, 7 not drawn; each item gives its render id. A second frame
// with another camera sets its own camera in the still-bound program.
TEST_F(PassBindingsTest, ObjectIdFrameDrawsTheBucketsInOrderWithTheirStates)
{
    // All sixteen variants are present, so a draw can't be skipped for lack of a program,
    // whichever variant an item needs.
    for (uint32_t variant = 0; variant < 16; ++variant)
        addVariant(device->builtinEffects.objectId, variant,
                   {{"ViewMatrix", {10, -1}}, {"Time", {-1, 2}}, {"ObjectID", {-1, 3}}});
    useDatabase();
    Ozra::float3 positions[4] = {{-1, 1, 0}, {1, 1, 0}, {-1, -1, 0}, {1, -1, 0}};
    Ozra::float2 uvs[4] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    uint32_t indices[6] = {0, 1, 2, 1, 3, 2};
    // The list and info only point at the local arrays, which have to live until fill returns.
    MeshIndexList list{indices, 6};
    MeshCreateInfo info;
    info.positions = positions;
    info.texCoords[0] = uvs;
    info.vertexCount = 4;
    info.indexLists = &list;
    info.indexListCount = 1;
    RenderMesh mesh;
    ASSERT_TRUE(mesh.fill(info));

    // One material per kind 0..7, queued from kind 7 down; item k has render id 10 + k.
    struct Kind {
        int32_t mode;
        uint32_t flags;
    };
    // The index in this table is the expected kind. A flag can move an item to another one:
    // AlphaTest is kind 1 and becomes 2 with Deferred, and Solid goes from 0 to 7 with AmbientBox.
    const Kind kinds[8] = {{Material::Solid, 0},
                           {Material::AlphaTest, 0},
                           {Material::AlphaTest, MaterialFlags::Deferred},
                           {Material::Decal, 0},
                           {Material::Decal, MaterialFlags::Volumetric},
                           {Material::Alpha, 0},
                           {Material::AlphaZ, 0},
                           {Material::Solid, MaterialFlags::AmbientBox}};
    Material materials[8];
    // Adding in reverse makes the order of insertion the opposite of the expected draw order, so a
    // queue drawn as filled would fail.
    for (int k = 7; k >= 0; --k) {
        build(materials[k], 1);
        // Mode and flags are set after build, so that build can't overwrite them. The flags are
        // or-ed in to keep those that build gave.
        materials[k].drawMode = kinds[k].mode;
        materials[k].flags |= kinds[k].flags;
        ASSERT_EQ(RenderQueue::itemKind(&materials[k]), k);
        // The render id sits above the low byte: for k = 3 the value is 13 * 256 + 2 = 3330, and
        // the frame must output 13. The 2 in the low byte must not show up in the result.
        queue.addMesh(translation(float(k)), &mesh, 0, &materials[k], {}, {1, 1, 1, 1}, nullptr,
                      uint32_t(10 + k) * 256 + 2);
    }
    struct Frame {
        Ozra::float3 eye;
        float time;
    };
    for (const Frame& f : {Frame{{0, -40, 30}, 1.5f}, Frame{{7, 8, 9}, 4.0f}}) {
        SCOPED_TRACE(f.time);
        setView(f.eye, 0.5f, 100.0f);
        queue.setTime(f.time, 0, 0.03f);
        // The logs keep growing from frame to frame, so the sizes before the frame serve as the
        // base for its own records.
        const size_t drawsBefore = nullDrawLog(d3d()).size(), clearsBefore = nullClearLog(d3d()).size();
        frame.beginWindowFrame(device->window(0));
        frame.prepareQueue(&queue);
        frame.renderObjectIds();
        frame.endFrame();

        const std::vector<ClearRecord> clears = nullClearLog(d3d());
        ASSERT_EQ(clears.size(), clearsBefore + 1);
        const ClearRecord& clear = clears.back();
        EXPECT_EQ(clear.flags, DWORD(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL));
        EXPECT_EQ(clear.color, 0u);
        EXPECT_EQ(clear.z, 1.0f);
        EXPECT_EQ(clear.stencil, 0u);
        EXPECT_EQ(clear.targets[0], device->window(0)->backBuffer);

        const std::vector<DrawRecord> log = nullDrawLog(d3d());
        // Eight items are queued and seven drawn, as kind 7 is left out. The assertion also guards
        // the indexing in the loop below.
        ASSERT_EQ(log.size(), drawsBefore + 7);
        for (int k = 0; k < 7; ++k) {
            SCOPED_TRACE(k);
            const DrawRecord& d = log[drawsBefore + size_t(k)];
            // The id is scaled to the range of an 8-bit channel: item 0 with id 10 gives 10 / 255,
            // about 0.039, in the first component and 1 in the last.
            EXPECT_EQ(reg(d.pixelConstants, 3), (Floats{float(10 + k) / 255.0f, 0, 0, 1}));
            EXPECT_EQ(d.renderState(D3DRS_ALPHATESTENABLE), k == 1 || k == 2 ? 1u : 0u);
            // The compare function matters only where the alpha test is on.
            if (k == 1 || k == 2) {
                EXPECT_EQ(d.renderState(D3DRS_ALPHAFUNC), DWORD(D3DCMP_GREATER));
            }
            EXPECT_EQ(d.renderState(D3DRS_ZWRITEENABLE), k < 5 ? 1u : 0u);
            // Kinds 5 and 6 stop writing depth but are still tested against it.
            EXPECT_EQ(d.renderState(D3DRS_ZENABLE), 1u);
            EXPECT_EQ(d.targets[0], device->window(0)->backBuffer);
            EXPECT_EQ(reg(d.vertexConstants, 10), Floats(queue.view().view.m, queue.view().view.m + 4));
            EXPECT_EQ(reg(d.pixelConstants, 2), (Floats{f.time, std::sin(f.time), std::cos(f.time), 1}));
        }
        // The frame ends with the device's state reset: no program stays bound.
        for (uint32_t variant = 0; variant < 16; ++variant) {
            // get can give null for a variant, which counts as not bound.
            const ShaderProgram* p = device->builtinEffects.objectId.get(variant);
            EXPECT_TRUE(!p || !p->isBound()) << variant;
        }
    }
    // The queued items were added with pointers to mesh and materials, which are local to this
    // test, while the queue belongs to the fixture and outlives them.
    queue.clear();
    frame.dropWindowTargets(device->window(0));  // before the device goes
}

}  // namespace
