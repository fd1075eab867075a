/*
 * Builds materials from key/value pairs and typed values over small shader declarations, then
 * checks either the resolved fields or the draw that a null device records. The tests that draw
 * keep one order: build the material, add a program for the permutation it will ask for, write the
 * shader database, prepare a queue on the frame renderer, apply, draw, and read the last record of
 * the log. Declaration cache, shader database and frame renderer are reached through globals, so
 * the fixture points them at its own folder and members before a test and puts them back after it.
 */
#include "engine/render/materials/material.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/files/string_utils.h"
#include "engine/render/pipeline/frame_renderer.h"
#include "engine/render/materials/render_mesh.h"
#include "engine/render/queue/render_queue.h"
#include "engine/render/queue/render_stats.h"
#include "engine/render/shaders/shader_database.h"
#include "engine/render/shaders/shader_decl.h"
#include "tests/support/null_device.h"
#include "tools/writers/shader_db_writer.h"

using namespace Ozra_render;
using namespace plat::d3d;

namespace {

// A declaration: a diffuse texture, a cube template texture, a float4 with a
// default, a template float4, and the properties given.
std::string declaration(const std::string& properties)
{
    // The order of the parameters fixes their indices: TexDiffuse 0, TexEnv 1, MatParams 2, Extra
    // 3. Tests rely on these numbers in declIndex, in the mask bits and in the constant table, so
    // a parameter inserted here shifts them. The given properties land right before the end
    // marker, so each must end with a newline.
    return "/*\nSHADER_DECL\n"
           "texture TexDiffuse\ngamma_coded\n"
           "texture TexEnv template\n"
           "float4 MatParams\ndefault = 1 2 3 4\n"
           "float4 Extra template\n" +
           properties + "SHADER_DECL_END\n*/\n";
}

// Materials over declarations in the test's shader folder, a null device whose
// fallback is built from that folder's "error.fx", and a shader database of the test's own.
class MaterialTest : public test_support::NullDeviceTest {
protected:
    // The shader files are written before the base SetUp runs, because that builds the device's
    // fallback material from "error.fx". The cache's folder is read first so that TearDown can
    // restore the value from before the test.
    void SetUp() override
    {
        ShaderDeclCache& cache = ShaderDeclCache::instance();
        previousFolder = cache.folder();
        // Every test writes the same file names again, so a declaration cached by an earlier test
        // must not answer for them.
        cache.clear();
        std::filesystem::create_directories(folder.file("Engine/shaders/Materials"));
        // An empty declaration is enough for the fallback: it has no parameters to resolve and no
        // properties that change its mode.
        write("error.fx", "/*\nSHADER_DECL\nSHADER_DECL_END\n*/\n");
        write("mat_plain.fx", declaration(""));
        write("mat_deferred.fx", declaration("shader_property Deferred 1\n"));
        write("mat_box.fx", declaration("shader_property Deferred 1\nshader_property AmbientBox 1\n"));
        write("mat_sun.fx", declaration("shader_property UseSunLight 1\n"));
        NullDeviceTest::SetUp();
        // Material::apply takes no renderer argument; the frame's size, pass and queue reach it
        // through this global.
        setFrameRenderer(&frame);
    }
    void TearDown() override
    {
        // The frame is a member of the fixture, so the global pointer must be cleared before the
        // fixture is destroyed.
        setFrameRenderer(nullptr);
        NullDeviceTest::TearDown();
        // useDatabase points the shared database into the test's folder; this sets the name back
        // for whatever runs next.
        shaderDatabase().setBaseName("shaders");
        ShaderDeclCache::instance().clear();
        ShaderDeclCache::instance().setFolder(previousFolder);
    }
    void write(const std::string& name, const std::string& text)
    {
        ozra_test::writeBytes(folder.file("Engine/shaders/Materials/" + name), std::vector<uint8_t>(text.begin(), text.end()));
    }
    // A program for one permutation of a material, with the given registers by chain index.
    void addProgram(Material& m, uint32_t permutation, std::vector<Ozra::ShaderDbConstant> constants)
    {
        // The key is built from the material's own request and chain, so the material must be
        // built before this is called. The register pairs are {vertex register, pixel register},
        // with -1 for a stage that does not take the constant.
        ShaderRequest r = m.shader->permutationRequest(permutation);
        std::vector<ShaderDefine> defines = programDefines(r.defines, RenderDeviceSettings{});
        std::string key;
        buildShaderKey(key, r.file, r.vertexEntry, r.pixelEntry, defines, m.shader->chain());
        // The key is part of both shader texts, so programs with different keys also have
        // different texts.
        writer.add(key, "//!d3dsh vs 1\n" + key, "//!d3dsh ps 1\n" + key, constants);
    }
    void useDatabase()
    {
        // Writes out what addProgram has collected so far, so call it after the last addProgram.
        // The base name is given without the ".cache" that the file on disk carries.
        ozra_test::writeBytes(folder.file("shaders.cache"), writer.build());
        shaderDatabase().setBaseName(folder.file("shaders"));
    }
    static MaterialDesc desc(std::vector<MaterialParam> pairs, std::vector<MaterialValueDesc> values = {})
    {
        // The pairs come first here because nearly all tests need them, while MaterialDesc itself
        // takes the values first.
        return MaterialDesc{std::move(values), std::move(pairs)};
    }
    static MaterialValueDesc vector(const char* name, float x)
    {
        MaterialValueDesc v{};
        v.name = Ozra::internString(name);
        // One number fills all four components, so a check can tell two values apart by a single
        // float.
        v.vector = {x, x, x, x};
        v.type = MaterialValueDesc::kFloat4;
        return v;
    }
    static MaterialValueDesc texture(const char* name, void* t, uint32_t flags)
    {
        MaterialValueDesc v{};
        v.name = Ozra::internString(name);
        // The two zeros are the frame count and the frame rate: a single texture, not a sequence.
        // A null pointer stands for a value without a texture.
        v.texture = {t, 0, 0, flags};
        v.type = MaterialValueDesc::kTexture;
        return v;
    }
    // Returns null for a value that was dropped during build, which tests use as a check. The
    // result points into m.values and holds only until that vector changes.
    const MaterialValue* find(const Material& m, const char* name)
    {
        for (const MaterialValue& v : m.values)
            if (std::string(v.name) == name) return &v;
        return nullptr;
    }

    // The cache's folder before the test, written back as the last step of TearDown.
    std::string previousFolder;
    FrameRenderer frame;
    // Collects programs over the test; nothing reaches the database until useDatabase writes them.
    Ozra::ShaderDbWriter writer;
};

TEST_F(MaterialTest, BuildPicksTheDrawModeFromItsKeys)
{
    struct Case {
        const char* shader;
        std::vector<MaterialParam> pairs;
        int32_t mode;
        float reference;
    };
    // The cases show which key wins. Blend text is matched without regard to case, and factors
    // that are neither additive nor alpha leave the mode Solid. Decal beats both blend and
    // alphatest, though the reference of 0.5 is still kept. With zwrite, its value is the
    // reference: alphatest 0.5 and zwrite 1 give 1.0. Alpha blending plus zwrite gives AlphaZ. A
    // Deferred declaration turns additive blending into AlphaTest, and with AmbientBox as well
    // into Solid.
    const Case cases[] = {
        {"mat_plain.fx", {{"blend", "ADD SRC_ALPHA ONE"}}, Material::Additive, 0},
        {"mat_plain.fx", {{"blend", "add one one_minus_src_alpha"}}, Material::Alpha, 0},
        {"mat_plain.fx", {{"blend", "ADD DST_COLOR ZERO"}}, Material::Solid, 0},
        {"mat_plain.fx", {{"decal", "1"}, {"blend", "ADD ONE ONE"}, {"alphatest", "0.5"}}, Material::Decal, 0.5f},
        {"mat_plain.fx", {{"blend", "ADD ONE ONE_MINUS_SRC_ALPHA"}, {"alphatest", "0.5"}}, Material::Alpha, 0.5f},
        {"mat_plain.fx", {{"alphatest", "0.5"}, {"zwrite", "1"}}, Material::AlphaTest, 1.0f},
        {"mat_plain.fx", {{"blend", "ADD ONE ONE_MINUS_SRC_ALPHA"}, {"zwrite", "0.25"}}, Material::AlphaZ, 0.25f},
        {"mat_deferred.fx", {{"blend", "ADD ONE ONE"}}, Material::AlphaTest, 0},
        {"mat_box.fx", {{"blend", "ADD ONE ONE"}}, Material::Solid, 0},
    };
    for (const Case& c : cases) {
        Material m;
        std::vector<MaterialParam> pairs = c.pairs;
        // The shader pair goes into a copy, so c.pairs[0] still holds the case's own first key for
        // the failure messages.
        pairs.insert(pairs.begin(), {"shader", c.shader});
        ASSERT_TRUE(m.build(desc(pairs))) << c.shader;
        EXPECT_EQ(m.drawMode, c.mode) << c.shader << " " << c.pairs[0].value;
        EXPECT_FLOAT_EQ(m.alphaReference, c.reference) << c.shader << " " << c.pairs[0].value;
        EXPECT_FALSE(m.invalid());
    }
    Material box;
    ASSERT_TRUE(box.build(desc({{"shader", "mat_box.fx"}})));
    // Only these two bits are compared; other flags that build may set do not matter here.
    EXPECT_EQ(box.flags & (MaterialFlags::Deferred | MaterialFlags::AmbientBox),
              MaterialFlags::Deferred | MaterialFlags::AmbientBox);

    // No shader, or one that cannot be loaded: invalid, described as the fallback.
    for (const char* shader : {"", "missing.fx"}) {
        Material bad;
        std::vector<MaterialParam> pairs = {{"twosided", "1"}};
        // The first round adds no shader pair at all; the second names a file that SetUp did not
        // write.
        if (*shader) pairs.push_back({"shader", shader});
        EXPECT_FALSE(bad.build(desc(pairs)));
        EXPECT_TRUE(bad.invalid());
        MaterialDesc d;
        bad.describe(d);
        // The twosided pair given above is gone: an invalid material describes itself with the
        // fallback's shader name and nothing else.
        ASSERT_EQ(d.pairs.size(), 1u);
        EXPECT_EQ(d.pairs[0].value, "error.fx");
    }
}

TEST_F(MaterialTest, ValuesResolveAgainstTheDeclaration)
{
    // Only the address is used, as a texture pointer that is not null; this test never draws with
    // it.
    int fake = 0;
    Material m;
    ASSERT_TRUE(m.build(desc({{"shader", "mat_plain.fx"}, {"#_MY_DEFINE", "7"}, {"twosided", "1"}},
                             {vector("TexDiffuse", 1),  // a float4 named like a texture: dropped
                              texture("TexEnv", &fake, MaterialTexture::kCube), vector("Unknown", 2),
                              texture("TexDiffuse", nullptr, 0)})));  // no texture: skipped
    // Of the four values given only TexEnv survives: one has the wrong type, one is not declared
    // and one has no texture. The second entry is the default of MatParams, which build adds
    // itself.
    ASSERT_EQ(m.values.size(), 2u);
    const MaterialValue* env = find(m, "TexEnv");
    ASSERT_NE(env, nullptr);
    EXPECT_EQ(env->declIndex, 1);
    const MaterialValue* params = find(m, "MatParams");
    ASSERT_NE(params, nullptr);  // the declared default
    EXPECT_FLOAT_EQ(params->vector.z, 3.0f);
    // MatParams is also kept in specials, and the declared default reaches that copy too: 1 2 3 4
    // gives w = 4.
    EXPECT_FLOAT_EQ(m.specials.matParams.w, 4.0f);
    EXPECT_EQ(find(m, "Extra"), nullptr);  // templates get no default
    // Bit i stands for declaration parameter i. TexEnv is 1 and MatParams is 2, so 0b0010 | 0b0100
    // = 0b0110; only TexEnv was given with the cube flag.
    EXPECT_EQ(m.presentMask, 0b0110u);
    EXPECT_EQ(m.cubeMask, 0b0010u);

    // 0x43 is 0x40, the glow pass, plus the low bits 0x03, which bring _TANGENT and _COLOR. The
    // string check fixes the order as well: the material's own define first, without its '#', then
    // the permutation, the template textures, the flags and the draw mode. TexDiffuse and
    // MatParams are no templates and Extra has no value, so they add no define.
    ShaderRequest r = m.shader->permutationRequest(0x43);
    std::string names;
    for (const ShaderDefine& d : r.defines) names += d.name + "=" + d.value + " ";
    EXPECT_EQ(names, "_MY_DEFINE=7 _TANGENT= _COLOR= _GLOWPASS=1.000000 _TexEnv= _TexEnv_CUBE= _TWOSIDED= _DRAW_SOLID=1 ");
    EXPECT_EQ(std::string(r.file), "Materials/mat_plain.fx");
    // With both upper bits set, 0xC0, the request changes its vertex entry point instead of
    // keeping the usual one.
    EXPECT_EQ(std::string(m.shader->permutationRequest(0xC0).vertexEntry), "VShaderZPass");
    EXPECT_FALSE(m.shader->inUse(0x40));  // no glow pass without GlowPass
    // 0x3F has every bit below the pass bits set, so this is the last permutation of the ordinary
    // pass.
    EXPECT_TRUE(m.shader->inUse(0x3F));

    MaterialValueDesc out[2];
    // A null destination only asks for the count, so that a caller can size its array before the
    // second call.
    EXPECT_EQ(m.getValues(nullptr), 2);
    EXPECT_EQ(m.getValues(out), 2);
    EXPECT_EQ(out[0].name, m.values[0].name);
}

TEST_F(MaterialTest, DescribeRebuildsTheSameMaterial)
{
    for (auto pairs : {std::vector<MaterialParam>{{"alphatest", "0.375"}, {"noshadowcast", "x"}},
                       std::vector<MaterialParam>{{"blend", "ADD ONE ONE_MINUS_SRC_ALPHA"}, {"zwrite", "0.5"}},
                       std::vector<MaterialParam>{{"decal", "1"}, {"nolight", "1"}, {"twosided", "1"}}}) {
        // The capital P checks that the name comes back in lower case, the form in which the
        // declaration's file was written.
        pairs.insert(pairs.begin(), {"shader", "mat_Plain.fx"});
        Material a, b;
        ASSERT_TRUE(a.build(desc(pairs)));
        MaterialDesc d;
        a.describe(d);
        EXPECT_EQ(d.pairs[0].value, "mat_plain.fx");
        // The second material is built from the description alone. Comparing the built state and
        // not the pairs leaves describe free to write keys in another order or wording.
        ASSERT_TRUE(b.build(d));
        EXPECT_EQ(b.drawMode, a.drawMode);
        EXPECT_FLOAT_EQ(b.alphaReference, a.alphaReference);
        EXPECT_EQ(b.flags, a.flags);
        EXPECT_EQ(b.values.size(), a.values.size());
    }
}

TEST(MaterialTexture, CurrentFrameNeverGoesNegative)
{
    // The integers only lend distinct addresses; the pointers are compared and never followed.
    int a = 0, b = 0, c = 0;
    IRenderTexture* frames[3] = {reinterpret_cast<IRenderTexture*>(&a), reinterpret_cast<IRenderTexture*>(&b),
                                 reinterpret_cast<IRenderTexture*>(&c)};
    struct Case {
        int32_t fps;
        float seconds;
        int frame;
    };
    // The frame is seconds times rate, cut to an integer and wrapped to three frames. 1.6 s at 2
    // per second is 3.2, so 3, which wraps to 0; 0.6 s gives 1. At 10 per second, -0.15 s is -1.5,
    // cut to -1, which wraps to 2 and not to an index before the array. A negative or zero rate
    // stays on frame 0.
    for (Case k : {Case{2, 1.6f, 0}, Case{2, 0.6f, 1}, Case{-5, 1.0f, 0}, Case{0, 9.0f, 0}, Case{10, -0.15f, 2}}) {
        MaterialTexture t{frames, 3, k.fps, MaterialTexture::kSequence};
        EXPECT_EQ(t.currentFrame(k.seconds), frames[k.frame]) << k.fps << " " << k.seconds;
    }
    // Without kSequence the pointer is the texture itself and not an array of frames, so time has
    // no effect.
    MaterialTexture single{&a, 0, 0, 0};
    EXPECT_EQ(single.currentFrame(5.0f), reinterpret_cast<IRenderTexture*>(&a));
}

TEST_F(MaterialTest, QueryMaterialPassAnswersFromTheDeclaration)
{
    struct Case {
        std::vector<MaterialParam> pairs;
        const char* name;
        uint32_t answer;
    };
    // Both declared textures answer with 0x1000 set, and TexDiffuse, which is declared
    // gamma_coded, has 0x8 on top. A name that is not declared, a shader that does not load and a
    // description without a shader all answer 0.
    const Case cases[] = {
        {{{"shader", "mat_plain.fx"}}, "TexDiffuse", 0x1008},
        {{{"shader", "mat_plain.fx"}}, "TexEnv", 0x1000},
        {{{"shader", "mat_plain.fx"}}, "Nothing", 0},
        {{{"shader", "missing.fx"}}, "TexDiffuse", 0},
        {{{"name", "x"}}, "TexDiffuse", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(queryMaterialPass(desc(c.pairs), Ozra::internString(c.name)), c.answer) << c.name;
}

TEST_F(MaterialTest, ApplySetsConstantsFromTheFrameAndBlendsByMode)
{
    Material m;
    ASSERT_TRUE(m.build(desc({{"shader", "mat_plain.fx"}, {"blend", "ADD ONE ONE"}}, {vector("MatParams", 0.5f)})));
    // ViewMatrix vs c10, NearFarZRange ps c1, ScreenSize ps c4, MatParams (declaration parameter 2) ps c6.
    std::vector<Ozra::ShaderDbConstant> constants(MaterialShader::kFixedCount + 4, {-1, -1});
    // The table holds the fixed constants first and then one entry for each of the four declared
    // parameters, so MatParams sits at kFixedCount + 2. Entries left at {-1, -1} are constants the
    // program does not take.
    constants[MaterialShader::ViewMatrix] = {10, -1};
    constants[MaterialShader::NearFarZRange] = {-1, 1};
    constants[MaterialShader::ScreenSize] = {-1, 4};
    constants[MaterialShader::kFixedCount + 2] = {-1, 6};
    addProgram(m, 0x08, constants);  // the queue's ambient map is on
    useDatabase();

    RenderQueue queue(16);
    queue.ambientMap = 1;
    // The queue's settings must be in place before this call. The frame's size is set on the frame
    // itself, and ScreenSize is expected to hold it followed by the two reciprocals.
    frame.prepareQueue(&queue);
    frame.width = 32;
    frame.height = 16;
    // The counter may not exist before something is counted, so a null one reads as 0. It is
    // shared by all tests, which is why only the difference is checked.
    int32_t changes = renderStats().materialChange ? renderStats().materialChange->value : 0;
    ASSERT_TRUE(m.apply(Ozra::float3x4::identity(), {1, 1, 1, 1}, MaterialPassFeatures{}, {}, {1, 1, 1, 1}, nullptr, 0));
    // The same call again finds the program still bound, so the change counter must not rise a
    // second time.
    ASSERT_TRUE(m.apply(Ozra::float3x4::identity(), {1, 1, 1, 1}, MaterialPassFeatures{}, {}, {1, 1, 1, 1}, nullptr, 0));
    EXPECT_EQ(renderStats().materialChange->value - changes, 1);  // bound once

    // Constants and states are read from a draw's record, so a draw must follow apply. The
    // triangle is all zeros because its shape does not matter; 12 is the stride of three floats.
    clearNullDrawLog(d3d());
    const float v[9] = {};
    d3d()->SetFVF(D3DFVF_XYZ);
    d3d()->BeginScene();
    d3d()->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, 12);
    d3d()->EndScene();
    const DrawRecord d = nullDrawLog(d3d()).back();
    // Returns the four floats of register r from the recorded ranges, or an empty vector if no
    // range covers it, which then fails the comparison. Values lie flat, four to a register: in a
    // range that starts at c4, register c6 begins at float 8.
    auto reg = [](const std::vector<DrawRecord::ConstantRange>& ranges, UINT r) {
        for (const auto& c : ranges)
            if (r >= c.start && r < c.start + c.values.size() / 4)
                return std::vector<float>(c.values.begin() + (r - c.start) * 4, c.values.begin() + (r - c.start) * 4 + 4);
        return std::vector<float>{};
    };
    const Ozra::ViewFrustum& f = queue.view().frustum;
    // Only the first row of the matrix, four floats, is compared, as register c10 holds just that
    // row.
    EXPECT_EQ(reg(d.vertexConstants, 10), std::vector<float>(queue.view().view.m, queue.view().view.m + 4));
    EXPECT_EQ(reg(d.pixelConstants, 1),
              (std::vector<float>{f.nearDistance, f.farDistance, f.nearDistance * f.farDistance,
                                  f.nearDistance - f.farDistance}));
    EXPECT_EQ(reg(d.pixelConstants, 4), (std::vector<float>{32, 16, 1.0f / 32, 1.0f / 16}));
    EXPECT_EQ(reg(d.pixelConstants, 6), (std::vector<float>{0.5f, 0.5f, 0.5f, 0.5f}));
    // Additive: ONE, ONE.
    EXPECT_EQ(d.renderState(D3DRS_ALPHABLENDENABLE), 1u);
    EXPECT_EQ(d.renderState(D3DRS_SRCBLEND), DWORD(D3DBLEND_ONE));
    EXPECT_EQ(d.renderState(D3DRS_DESTBLEND), DWORD(D3DBLEND_ONE));

    // An override of the same type replaces the value; one of another type does not.
    const MaterialValueDesc overrides[] = {texture("MatParams", nullptr, 0)};
    ASSERT_TRUE(m.apply(Ozra::float3x4::identity(), {1, 1, 1, 1}, {}, overrides, {1, 1, 1, 1}, nullptr, 0));
    d3d()->BeginScene();
    d3d()->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, 12);
    d3d()->EndScene();
    EXPECT_EQ(reg(nullDrawLog(d3d()).back().pixelConstants, 6), (std::vector<float>{0.5f, 0.5f, 0.5f, 0.5f}));
    const MaterialValueDesc same[] = {vector("MatParams", 0.25f)};
    ASSERT_TRUE(m.apply(Ozra::float3x4::identity(), {1, 1, 1, 1}, {}, same, {1, 1, 1, 1}, nullptr, 0));
    d3d()->BeginScene();
    d3d()->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, 12);
    d3d()->EndScene();
    EXPECT_EQ(reg(nullDrawLog(d3d()).back().pixelConstants, 6), (std::vector<float>{0.25f, 0.25f, 0.25f, 0.25f}));
    frame.endFrame();
    device->resetState();
}

// The camera and time of each frame reach the program even when it is still
// bound from the frame before (nothing unbinds programs between frames).
TEST_F(MaterialTest, EachFrameSetsItsOwnCameraTimeAndScreenSize)
{
    Material m;
    ASSERT_TRUE(m.build(desc({{"shader", "mat_plain.fx"}})));
    // CameraPos vs c4, ViewMatrix vs c10, Time ps c2, ScreenSize ps c4.
    std::vector<Ozra::ShaderDbConstant> constants(MaterialShader::kFixedCount + 4, {-1, -1});
    constants[MaterialShader::CameraPos] = {4, -1};
    constants[MaterialShader::ViewMatrix] = {10, -1};
    constants[MaterialShader::Time] = {-1, 2};
    constants[MaterialShader::ScreenSize] = {-1, 4};
    // Permutation 0, because this queue has no ambient map and the pass is the ordinary one.
    addProgram(m, 0, constants);
    useDatabase();

    struct Frame {
        Ozra::float3 eye;
        float time;
        uint32_t width;
    };
    // The last two frames share a width but differ in eye and time, so refreshing the constants
    // only when the size changes would not pass.
    const Frame frames[] = {{{0, -40, 30}, 1.5f, 32}, {{7, 8, 9}, 4.0f, 64}, {{-3, 2, 1}, 4.25f, 64}};
    RenderQueue queue(16);
    const float v[9] = {};
    d3d()->SetFVF(D3DFVF_XYZ);
    for (const Frame& f : frames) {
        Ozra::float3x4 view;
        Ozra::float4x4::lookAt(view, f.eye, {0, 0, 0}, {0, 0, 1});
        Ozra::float4x4 projection;
        Ozra::float4x4::perspective(projection, 1.0f, 1.0f, 0.5f, 100.0f);
        // Camera and time go into the queue before prepareQueue; the size is set on the frame
        // after it.
        queue.setCamera(view, projection, nullptr);
        queue.setTime(f.time, 0, 0.03f);
        frame.prepareQueue(&queue);
        frame.width = f.width;
        frame.height = 16;
        ASSERT_TRUE(m.apply(Ozra::float3x4::identity(), {1, 1, 1, 1}, {}, {}, {1, 1, 1, 1}, nullptr, 0));
        // Clearing in each round makes the last record belong to this frame.
        clearNullDrawLog(d3d());
        d3d()->BeginScene();
        d3d()->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, 12);
        d3d()->EndScene();
        frame.endFrame();

        const DrawRecord d = nullDrawLog(d3d()).back();
        auto reg = [](const std::vector<DrawRecord::ConstantRange>& ranges, UINT r) {
            for (const auto& c : ranges)
                if (r >= c.start && r < c.start + c.values.size() / 4)
                    return std::vector<float>(c.values.begin() + (r - c.start) * 4,
                                              c.values.begin() + (r - c.start) * 4 + 4);
            return std::vector<float>{};
        };
        // The position is recovered from the view matrix and so carries rounding. It is compared
        // loosely with the eye given above, while the register must match the recovered one
        // exactly.
        const Ozra::float3 eye = queue.view().frustum.position;
        EXPECT_NEAR(eye.x, f.eye.x, 1e-4f);
        EXPECT_EQ(reg(d.vertexConstants, 4), (std::vector<float>{eye.x, eye.y, eye.z, 1})) << f.time;
        EXPECT_EQ(reg(d.vertexConstants, 10), std::vector<float>(view.m, view.m + 4)) << f.time;
        EXPECT_EQ(reg(d.pixelConstants, 2), (std::vector<float>{f.time, std::sin(f.time), std::cos(f.time), 1}))
            << f.time;
        EXPECT_EQ(reg(d.pixelConstants, 4)[0], float(f.width)) << f.time;
    }
    device->resetState();
}

// A sun's second point is the direction it shines in, given as is (w 0),
// whatever its position.
TEST_F(MaterialTest, SunLightDirIsTheKeyLightsDirection)
{
    Material m;
    ASSERT_TRUE(m.build(desc({{"shader", "mat_sun.fx"}})));
    ASSERT_TRUE(m.flags & MaterialFlags::UseSunLight);
    std::vector<Ozra::ShaderDbConstant> constants(MaterialShader::kFixedCount + 4, {-1, -1});
    constants[MaterialShader::SunLightDir] = {-1, 3};
    addProgram(m, 0, constants);
    useDatabase();

    RenderQueue queue(16);
    LightDesc sun;
    sun.type = LightDesc::kDirectional;
    sun.directional = 1;
    // A position away from the origin shows that it plays no part: second point minus position
    // would give x = 0.6 - 40 = -39.4.
    sun.position = {40, -7, 12};
    // The vector has length 1 (0.36 + 0.64), so normalising it would not change the expected
    // result beyond rounding.
    sun.secondPoint = {0.6f, 0, -0.8f};
    sun.color = {1, 1, 1, 1};
    queue.addLight(sun, nullptr, nullptr);
    // The key light is picked from the queue's lights here, so the sun must be added first.
    frame.prepareQueue(&queue);
    ASSERT_NE(frame.keyLight, nullptr);
    ASSERT_TRUE(m.apply(Ozra::float3x4::identity(), {1, 1, 1, 1}, {}, {}, {1, 1, 1, 1}, nullptr, 0));
    clearNullDrawLog(d3d());
    const float v[9] = {};
    d3d()->SetFVF(D3DFVF_XYZ);
    d3d()->BeginScene();
    d3d()->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, 12);
    d3d()->EndScene();
    frame.endFrame();
    const DrawRecord d = nullDrawLog(d3d()).back();
    std::vector<float> direction;
    for (const auto& c : d.pixelConstants)
        if (3 >= c.start && 3 < c.start + c.values.size() / 4)
            direction.assign(c.values.begin() + (3 - c.start) * 4, c.values.begin() + (3 - c.start) * 4 + 4);
    // Register c3 was looked up by hand above; if no range covered it the vector is empty, and the
    // test must stop before indexing it.
    ASSERT_EQ(direction.size(), 4u);
    EXPECT_NEAR(direction[0], 0.6f, 1e-6f);
    EXPECT_EQ(direction[1], 0.0f);
    EXPECT_NEAR(direction[2], -0.8f, 1e-6f);
    EXPECT_EQ(direction[3], 0.0f);
    device->resetState();
}

TEST_F(MaterialTest, MissingProgramsFallBackAndThenSkipTheDraw)
{
    Material m;
    ASSERT_TRUE(m.build(desc({{"shader", "mat_plain.fx"}})));
    Material* fallback = device->fallbackMaterial();
    ASSERT_FALSE(fallback->invalid());
    // Only the fallback gets a program, and only for permutation 0; the material itself has none
    // at all.
    addProgram(*fallback, 0, {});
    useDatabase();
    RenderQueue queue(16);
    frame.prepareQueue(&queue);
    // Apply still succeeds, since the fallback's program is bound in place of the missing one.
    ASSERT_TRUE(m.apply(Ozra::float3x4::identity(), {1, 1, 1, 1}, {}, {}, {1, 1, 1, 1}, nullptr, 0));
    EXPECT_EQ(device->currentPixelShader(), fallback->shader->programs[0].pixelShader);

    // In the glow pass neither has a program: nothing is drawn, and that is said once.
    frame.pass = 1;
    // Capturing starts before the first failing call, or the message would already have gone out.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(m.apply(Ozra::float3x4::identity(), {1, 1, 1, 1}, {}, {}, {1, 1, 1, 1}, nullptr, 0));
    EXPECT_FALSE(m.apply(Ozra::float3x4::identity(), {1, 1, 1, 1}, {}, {}, {1, 1, 1, 1}, nullptr, 0));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("no usable \"error.fx\""), std::string::npos) << out;
    frame.endFrame();
    device->resetState();
}

}  // namespace
