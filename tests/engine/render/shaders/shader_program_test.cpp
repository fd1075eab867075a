/*
 * Tests how shader programs are found in a database file by key, bound to a null Direct3D device
 * and cached per variant. The fixture's add() stores a program under the key built from its file,
 * entry names, defines and parameter chain; writeDatabase() saves what was added, and a later
 * request must arrive at the same key to find it. A request for something not added gives a
 * program that is not ready. Caches and built-in records keep their answer, a "not found" too,
 * until the shader generation changes. What was bound is read back from the device's states and
 * from the log of its draws.
 */
#include "engine/render/shaders/shader_program.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/render/shaders/builtin_effects.h"
#include "engine/render/materials/material.h"
#include "engine/render/device/render_device.h"
#include "engine/render/shaders/shader_database.h"
#include "platform/d3d/d3d_null.h"
#include "platform/platform.h"
#include "tests/support/file_fixtures.h"
#include "tools/writers/shader_db_writer.h"

using namespace Ozra_render;
using namespace plat::d3d;

namespace {

// A null device as the process's render device, and the process's shader
// database pointed at a file of the test's own.
class ShaderProgramTest : public ::testing::Test {
protected:
    // A failed create() leaves SetUp at the ASSERT, before the device is registered; TearDown
    // still runs and deletes it. The database's base name lies in the test's temporary folder, and
    // writeDatabase() writes to that same name with .cache added.
    void SetUp() override
    {
        plat::startPlatform(plat::Backends::Headless);
        resetNullControls();
        settings.engineDataFolder = folder.file("Engine");
        settings.firstWindow.width = 16;
        settings.firstWindow.height = 16;
        rd = new RenderDevice;
        ASSERT_TRUE(rd->create(settings, caps));
        setRenderDevice(rd);
        shaderDatabase().setBaseName(folder.file("shaders"));
    }
    // The global pointer is cleared before the device is deleted, so nothing can reach a dead
    // device through it. The leak report is read after the delete and after the database has moved
    // to another base name, since shaders still held by either would show up in it.
    void TearDown() override
    {
        setRenderDevice(nullptr);
        delete rd;
        shaderDatabase().setBaseName("shaders");
        EXPECT_EQ(lastLeakReport(), "");
        resetNullControls();
    }
    // Adds a program whose defines are the given ones, the defaults' global ones and ("_PC", "1").
    void add(const char* file, const char* vs, const char* ps, std::vector<ShaderDefine> defines,
             const ShaderParamEntry* chain, std::vector<Ozra::ShaderDbConstant> constants = {})
    {
        // The list is the function's own copy, so adding to it leaves the caller's defines alone.
        // A define left out here would give a key that no request matches.
        for (const ShaderDefine& d : globalShaderDefines()) defines.push_back(d);
        defines.push_back({"_PC", "1"});
        std::string key;
        buildShaderKey(key, file, vs, ps, defines, chain);
        // The vertex text carries the file name and the pixel text the pixel entry, so programs
        // from different files or entries get different shader texts.
        writer.add(key, std::string("//!d3dsh vs 1\n") + file, std::string("//!d3dsh ps 1\n") + ps, constants);
    }
    // Tests that write after a lookup reset the database or set its base name again, so that the
    // new file is the one consulted.
    void writeDatabase() { ozra_test::writeBytes(folder.file("shaders.cache"), writer.build()); }
    // One triangle of three XYZ positions, 3 x 12 bytes, which is the nine floats of v. The
    // positions can all be zero because only the state logged with the draw is looked at. back()
    // takes the newest record, so earlier draws of the same test do not matter.
    DrawRecord drawOnce()
    {
        const float v[9] = {};
        rd->device()->SetFVF(D3DFVF_XYZ);
        rd->drawUP(D3DPT_TRIANGLELIST, 1, v, 12);
        return nullDrawLog(rd->device()).back();
    }
    DWORD sampler(DWORD s, D3DSAMPLERSTATETYPE type)
    {
        DWORD v = 0;
        rd->device()->GetSamplerState(s, type, &v);
        return v;
    }

    // Declared first and so destroyed last, after TearDown has pointed the database away from the
    // files in it.
    ozra_test::TempFolder folder;
    RenderSettings settings;
    RenderDeviceSettings caps;
    RenderDevice* rd = nullptr;
    Ozra::ShaderDbWriter writer;
};

TEST(ShaderDefines, GlobalDefinesFollowTheCapabilities)
{
    RenderDeviceSettings c;
    auto names = [](const std::vector<ShaderDefine>& d) {
        std::string s;
        for (const ShaderDefine& x : d) s += x.name + "=" + x.value + " ";
        return s;
    };
    // With default capabilities one define remains: the light buffer format is named even when
    // nothing is switched on. Mode 1 changes it to LUV8888 below, and mode 2 gives the raw one
    // again.
    EXPECT_EQ(names(globalShaderDefines(c)), "_LIGHTBUFFER_RAW=1 ");
    c.nativeDepth = c.hardwareSrgb = c.finalLinear = c.textureSkinning = 1;
    c.hdrMode = 1;
    c.hdrScaling = 32;
    c.lightBufferMode = 1;
    // The defines are compared as one joined string, so their order is checked along with their
    // names and values.
    EXPECT_EQ(names(globalShaderDefines(c)),
              "_NATIVEDEPTH=1 _HW_SRGB=1 _FINAL_LINEAR=1 _HDR=1 _HDR_FRAMEBUFFER_FIXED=1 "
              "FRAMEBUFFER_HDR_SCALING=32.000000 _LIGHTBUFFER_LUV8888=1 _TEXTURE_SKINNING=1 ");
    // Mode 4 takes the float framebuffer where mode 1 took the fixed one. The scaling then reads 1
    // without decimals and stands before the framebuffer define instead of after it.
    c = {};
    c.hdrMode = 4;
    c.lightBufferMode = 2;
    EXPECT_EQ(names(globalShaderDefines(c)),
              "_HDR=1 FRAMEBUFFER_HDR_SCALING=1 _HDR_FRAMEBUFFER_FLOAT=1 _LIGHTBUFFER_RAW=1 ");
}

TEST(ShaderDefines, MaskBitsAddTheirNamesBoundedByTheTable)
{
    const char* const names[] = {"_A", "", "_C"};
    std::vector<ShaderDefine> d;
    // All 32 bits are set but the table has three names: bits 3 to 31 are ignored and the empty
    // name of bit 1 adds nothing, which leaves bits 0 and 2 in that order.
    addDefinesFromMask(0xFFFFFFFF, names, d);
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0].name, "_A");
    EXPECT_EQ(d[0].value, "");
    EXPECT_EQ(d[1].name, "_C");
}

TEST_F(ShaderProgramTest, MaskZeroRequestsOnlyTheGlobalDefines)
{
    ShaderParamChain chain{"Tex"};
    // The pair {-1, 0} belongs to the chain's one parameter: no vertex slot, pixel slot 0.
    add("X.fx", "VShader", "PShader", {}, chain.head(), {{-1, 0}});
    writeDatabase();
    ShaderProgram program;
    const char* const bits[] = {"_B0"};
    requestShaderVariant(chain.head(), program, "X.fx", "VShader", "PShader", 0, bits);
    EXPECT_TRUE(program.isReady());
    EXPECT_EQ(program.constants[0].pixelSlot, 0);
    // Mask 1 adds _B0 to the key, and no program was stored with that define. The same program
    // object is used again, so the failed request must also drop what the successful one left in
    // it.
    requestShaderVariant(chain.head(), program, "X.fx", "VShader", "PShader", 1, bits);
    EXPECT_FALSE(program.isReady());
    // Not found: no shaders, but the empty table makes setting harmless.
    EXPECT_EQ(program.constants, emptyConstantTable());
    EXPECT_EQ(program.constants[0].vertexSlot, -1);
}

TEST_F(ShaderProgramTest, BindSetsTheShadersOnce)
{
    BuiltinEffects& fx = rd->builtinEffects;
    add("Utils/Fill.fx", "VShader", "PShader", {}, fx.fill.parameters().head(), {{-1, 0}});
    writeDatabase();
    ShaderProgram* fill = fx.fill.program();
    ASSERT_TRUE(fill->isReady());
    EXPECT_FALSE(fill->isBound());
    fill->bind();
    EXPECT_TRUE(fill->isBound());
    const float red[4] = {1, 0.5f, 0, 1};
    // With slots {-1, 0} the four floats go to pixel register 0 only, so the draw logs one pixel
    // constant range and no vertex constants.
    fill->constants[0].setFloat4(red, 1);
    DrawRecord draw = drawOnce();
    EXPECT_EQ(draw.pixelShader, fill->pixelShader->shader);
    ASSERT_EQ(draw.pixelConstants.size(), 1u);
    EXPECT_EQ(draw.pixelConstants[0].start, 0u);
    EXPECT_EQ(draw.pixelConstants[0].values[1], 0.5f);
    EXPECT_TRUE(draw.vertexConstants.empty());
    // A missing program binds nothing.
    fx.copy.program()->bind();
    // The copy program was never added to the database, so the bind above must leave fill as the
    // bound program instead of clearing the shaders.
    EXPECT_TRUE(fill->isBound());
}

TEST_F(ShaderProgramTest, SetTextureFiltersAndSamplers)
{
    struct Case {
        uint32_t filter;
        DWORD min, mag, mip, anisotropy;
    };
    // Codes 1 and 2 are Direct3D's own point and linear values; 1 turns mip filtering off, while
    // 101 is point filtering with point mips. 104 and 130 make only the minification anisotropic,
    // with a maximum of 2 and 16, and keep magnification linear.
    const Case cases[] = {
        {104, D3DTEXF_ANISOTROPIC, D3DTEXF_LINEAR, D3DTEXF_LINEAR, 2},
        {130, D3DTEXF_ANISOTROPIC, D3DTEXF_LINEAR, D3DTEXF_LINEAR, 16},
        {101, D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_POINT, 16},
        {1, D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE, 16},
        {2, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR, 16},
    };
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(rd->device()->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    // Vertex slot 2 and pixel slot 3: one setTexture() call has to reach two samplers, 3 for the
    // pixel shader and 257 + 2 = 259 for the vertex shader.
    const ShaderConstant constant{2, 3};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        constant.setTexture(tagHandle(texture, true), c.filter, D3DTADDRESS_BORDER, 0xFF00FF00);
        EXPECT_EQ(sampler(3, D3DSAMP_MINFILTER), c.min);
        EXPECT_EQ(sampler(3, D3DSAMP_MAGFILTER), c.mag);
        EXPECT_EQ(sampler(3, D3DSAMP_MIPFILTER), c.mip);
        EXPECT_EQ(sampler(3, D3DSAMP_MAXANISOTROPY), c.anisotropy);
        EXPECT_EQ(sampler(3, D3DSAMP_ADDRESSV), DWORD(D3DTADDRESS_BORDER));
        EXPECT_EQ(sampler(3, D3DSAMP_BORDERCOLOR), 0xFF00FF00u);
        // The vertex sampler is 257 + slot and never anisotropic.
        EXPECT_EQ(sampler(259, D3DSAMP_MINFILTER), c.filter == 101 ? DWORD(D3DTEXF_POINT) : DWORD(c.filter));
        EXPECT_EQ(sampler(259, D3DSAMP_MIPFILTER), c.mip);
    }
    // The render device's own record of the slot holds the bare pointer too, although the handle
    // passed in was tagged.
    EXPECT_EQ(rd->boundTextures[3], reinterpret_cast<uintptr_t>(texture));
    // The device receives the handle without its tag.
    EXPECT_EQ(drawOnce().textures[3], texture);
    // The device holds on to a bound texture, so both samplers are cleared first and the Release
    // below can drop the last reference.
    rd->device()->SetTexture(3, nullptr);
    rd->device()->SetTexture(259, nullptr);
    texture->Release();
}

TEST_F(ShaderProgramTest, VariantCachesBoundTheirIndexAndSkipUnnamedBits)
{
    Shader2D cache;
    // Two entries of one file: without extra defines for variant 0, and with _Tex1 for variant 1.
    add("ozra_2d.fx", "VShader", "PShader", {}, cache.parameters().head());
    add("ozra_2d.fx", "VShader", "PShader", {{"_Tex1", ""}}, cache.parameters().head());
    writeDatabase();
    // The cache has 32 variants, so 31 is the last valid index. 32 and the all-ones value answer
    // null instead of reading past the end.
    EXPECT_EQ(cache.get(32), nullptr);
    EXPECT_EQ(cache.get(~0u), nullptr);
    ASSERT_NE(cache.get(16), nullptr);
    EXPECT_TRUE(cache.get(16)->isReady());  // bit 4 has no name: the defines of variant 0
    EXPECT_TRUE(cache.get(1)->isReady());
    // Bit 1 does have a name: otherwise this request would equal variant 0 and be ready. The
    // answer is a program that is not ready, not a null pointer.
    EXPECT_FALSE(cache.get(2)->isReady());
    // ready() only reports what get() has already requested; it requests nothing by itself.
    EXPECT_EQ(cache.get(1), cache.ready(1));

    Quad3DShaders quads;
    add("ozra_quad3d.fx", "VShaderZPass", "PShaderZPass", {{"__null", ""}}, quads.parameters().head());
    writeDatabase();
    // The database has already answered from the earlier file and must let go of it to see the new
    // entry. This frees the shaders behind cache's programs as well, so from here on cache is only
    // released.
    shaderDatabase().reset();
    EXPECT_TRUE(quads.get(8)->isReady());
    EXPECT_FALSE(quads.get(0)->isReady());
    cache.release();
    quads.release();
}

TEST_F(ShaderProgramTest, LightBlendBindsTexturesAndBlendMode)
{
    Shader2D& cache = rd->builtinEffects.shader2d;
    // The first two parameters of the chain get pixel slots 0 and 1, which are the two samplers
    // checked below.
    add("ozra_2d.fx", "VShader", "PShader", {{"_Tex1", ""}}, cache.parameters().head(), {{-1, 0}, {-1, 1}});
    writeDatabase();
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(rd->device()->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    // The last argument picks the blend: 4 multiplies the source by the destination colour and
    // uses source alpha for the destination's alpha factor. The two textures get different
    // addressing, clamp for the first and border for the second.
    rd->applyLightBlend(cache.get(1), tagHandle(texture, false), tagHandle(texture, false), 4);
    EXPECT_EQ(sampler(0, D3DSAMP_ADDRESSU), DWORD(D3DTADDRESS_CLAMP));
    EXPECT_EQ(sampler(1, D3DSAMP_ADDRESSU), DWORD(D3DTADDRESS_BORDER));
    DWORD v = 0;
    rd->device()->GetRenderState(D3DRS_SRCBLEND, &v);
    EXPECT_EQ(v, DWORD(D3DBLEND_DESTCOLOR));
    rd->device()->GetRenderState(D3DRS_DESTBLENDALPHA, &v);
    EXPECT_EQ(v, DWORD(D3DBLEND_SRCALPHA));
    // One texture sits in both samplers, so both let go of it before its Release.
    rd->device()->SetTexture(0, nullptr);
    rd->device()->SetTexture(1, nullptr);
    texture->Release();
}

TEST(BuiltinEffects, FreshRecordsHoldNothingAndReleaseCleanly)
{
    BuiltinEffects fx;
    // 1024 is 2^10 and 32 is 2^5, so a mask of 10 or 5 bits covers each cache's index range.
    EXPECT_EQ(fx.zpass.variants(), 1024u);
    EXPECT_EQ(fx.shader2d.variants(), 32u);
    for (uint32_t i = 0; i < fx.zpass.variants(); ++i) ASSERT_EQ(fx.zpass.ready(i), nullptr);
    EXPECT_EQ(fx.fill.programPointer(), nullptr);
    // Releasing records that never got a program must work without a device, as this test creates
    // none.
    fx.release();
    EXPECT_EQ(fx.zpass.ready(0), nullptr);
    EXPECT_EQ(fx.fill.programPointer(), nullptr);
}

TEST(BuiltinEffects, ParameterChainsRunInDeclarationOrder)
{
    BuiltinEffects fx;
    const char* const order[] = {"TexZ", "TexN", "ZInfo", "ScreenSize", "ViewMatrix", "AOInfo"};
    // Each entry links to the one declared before it, so head() is the last parameter, with index
    // 5. The walk goes down to index 0 and must then meet null, which also proves that there are
    // six entries.
    const ShaderParamEntry* e = fx.downZN.parameters().head();
    for (int i = 5; i >= 0; --i, e = e->next) {
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->index, i);
        EXPECT_STREQ(e->name, order[i]);
    }
    EXPECT_EQ(e, nullptr);
    EXPECT_STREQ(fx.copyAdd.pixelEntry(), "PShaderAdd");
    EXPECT_EQ(fx.zpass.parameters().count(), 19);
}

}  // namespace

namespace {

TEST(ShaderParamTable, FindGivesTheFirstValueWhoseNameMatchesAsText)
{
    // Two values share a name, so the result shows that the earlier one wins.
    MaterialValueDesc values[3] = {};
    values[0].name = "TexDiffuse";
    values[1].name = "MatParams";
    values[2].name = "MatParams";
    const std::string asked = "MatParams";  // the same text at another address
    struct Case {
        const char* name;
        const MaterialValueDesc* found;
    };
    // Names must match whole and in the same case: neither the lower-case spelling nor the
    // shortened MatParam finds anything, and an empty name matches no value.
    for (Case c : {Case{asked.c_str(), &values[1]}, Case{"TexDiffuse", &values[0]}, Case{"matparams", nullptr},
                   Case{"MatParam", nullptr}, Case{"", nullptr}})
        EXPECT_EQ(ShaderParamTable::find(values, c.name), c.found) << c.name;
    EXPECT_EQ(ShaderParamTable::find({}, "MatParams"), nullptr);
}

}  // namespace

namespace {

// A change of the shader generation sends a built-in program and every
// program of a variant cache back to empty: the next use requests again.
TEST_F(ShaderProgramTest, GenerationChangeRequestsProgramsAnew)
{
    BuiltinEffects& fx = rd->builtinEffects;
    EffectPrograms& effects = fx.effects;
    // Asked before the database holds them: answered "not found" and kept.
    EXPECT_FALSE(fx.fill.program()->isReady());
    EXPECT_FALSE(effects.ao.get(0)->isReady());
    // Variant 3 gets an answer too, so that it has something to lose when a request for another
    // variant resets the cache.
    effects.ao.get(3);
    add("Utils/Fill.fx", "VShader", "PShader", {}, fx.fill.parameters().head(), {{-1, 0}});
    add("Effects/AO.fx", "VShader", "PShader", {{"BASE_NUM_SAMPLES", "2"}}, effects.ao.parameters().head());
    writeDatabase();
    // Nothing had been handed out from the database so far. The two checks below rely on this call
    // leaving the generation as it is: the kept "not found" is answered although the file now
    // holds both programs.
    shaderDatabase().setBaseName(folder.file("shaders"));
    EXPECT_FALSE(fx.fill.program()->isReady());
    EXPECT_FALSE(effects.ao.get(0)->isReady());

    const int32_t before = shaderGeneration();
    setShaderGenerationForTests(before + 1);
    EXPECT_TRUE(fx.fill.program()->isReady());
    EXPECT_EQ(effects.ao.ready(3), effects.ao.get(3));  // still this generation's
    setShaderGenerationForTests(before + 2);
    EXPECT_TRUE(effects.ao.get(0)->isReady());
    EXPECT_EQ(effects.ao.ready(3), nullptr);  // every variant was reset, not only the one asked for
    // The generation belongs to the whole process, so the old number is put back for the tests
    // that follow.
    setShaderGenerationForTests(before);
}

// Pointing the database at a file frees the shaders it handed out: that starts a new
// generation, so no cache answers with, or binds, a program of freed shaders.
TEST_F(ShaderProgramTest, DatabaseResetStartsANewGeneration)
{
    BuiltinEffects& fx = rd->builtinEffects;
    EffectPrograms& effects = fx.effects;
    add("Utils/Fill.fx", "VShader", "PShader", {}, fx.fill.parameters().head(), {{-1, 0}});
    add("Effects/AO.fx", "VShader", "PShader", {{"BASE_NUM_SAMPLES", "2"}}, effects.ao.parameters().head());
    writeDatabase();
    // Both programs are loaded first, so that each has live shaders for the change below to free.
    ASSERT_TRUE(fx.fill.program()->isReady());
    ASSERT_TRUE(effects.ao.get(0)->isReady());
    struct Case {
        const char* name;
        void (*change)(const std::string& base);
    };
    // Both ways of dropping the loaded file are put through the same checks. The second round
    // starts from the programs requested at the end of the first.
    for (Case c : {Case{"setBaseName", [](const std::string& base) { shaderDatabase().setBaseName(base); }},
                   Case{"reset", [](const std::string&) { shaderDatabase().reset(); }}}) {
        SCOPED_TRACE(c.name);
        const int32_t generation = shaderGeneration();
        c.change(folder.file("shaders"));
        EXPECT_NE(shaderGeneration(), generation);
        // ready() and programPointer() request nothing, so null here shows that the old programs
        // are already out of reach before anyone asks again.
        EXPECT_EQ(effects.ao.ready(0), nullptr);
        EXPECT_EQ(fx.fill.programPointer(), nullptr);
        // Requested anew from the reloaded file: the draw binds live shaders.
        ShaderProgram* fill = fx.fill.program();
        ASSERT_TRUE(fill->isReady());
        fill->bind();
        EXPECT_NE(drawOnce().pixelShader, nullptr);
        ShaderProgram* ao = effects.ao.get(0);
        ASSERT_TRUE(ao->isReady());
        ao->bind();
        EXPECT_NE(drawOnce().pixelShader, nullptr);
        EXPECT_EQ(effects.ao.ready(0), ao);
    }
}

// Without the preload-shaders setting a prepared record has no program yet
// and the variant caches request nothing ahead; the first use requests it.
TEST_F(ShaderProgramTest, WithoutPreloadPreparedRecordsWaitForTheirFirstUse)
{
    EffectPrograms& effects = rd->builtinEffects.effects;
    add("Effects/MotionBlur1.fx", "VShader", "PShader", {}, effects.motionBlur.parameters().head());
    writeDatabase();
    ASSERT_FALSE(hardwareShadowsSupported());
    effects.motionBlur.prepare();
    EXPECT_EQ(effects.motionBlur.programPointer(), nullptr);
    effects.lightShafts.requestAll();
    effects.lightShafts.collectAll();
    for (uint32_t i = 0; i < effects.lightShafts.variants(); ++i) EXPECT_EQ(effects.lightShafts.ready(i), nullptr);
    // program() makes the request on its first call and keeps the result, which programPointer()
    // then reports.
    ShaderProgram* program = effects.motionBlur.program();
    EXPECT_TRUE(program->isReady());
    EXPECT_EQ(effects.motionBlur.programPointer(), program);
}

// The define or entries each variant of the effects' caches asks for.
TEST(EffectProgramRequests, VariantsAskForTheirDefinesAndEntries)
{
    // variantRequest() only describes what would be asked for, so neither a device nor a database
    // is set up here.
    EffectPrograms effects;
    auto defines = [](const ShaderRequest& r) {
        std::string out;
        for (const ShaderDefine& d : r.defines) out += d.name + "=" + d.value + ";";
        return out;
    };
    // The sample count is looked up by index, not computed: variant 0 asks for 2 samples, variant
    // 4 for 8 and variant 9 for 48.
    const char* const aoSamples[10] = {"2", "3", "4", "6", "8", "12", "16", "24", "32", "48"};
    for (uint32_t i = 0; i < 10; ++i)
        EXPECT_EQ(defines(effects.ao.variantRequest(i)), std::string("BASE_NUM_SAMPLES=") + aoSamples[i] + ";") << i;
    // Variants 0 to 7 ask for index + 1 samples. From 8 on the count starts over with the
    // first-sample blend added, so 12 gives 12 - 8 + 1 = 5.
    EXPECT_EQ(defines(effects.lightShafts.variantRequest(12)), "NUM_SAMPLES=5;FIRST_SAMPLE_BLEND=1;");
    EXPECT_EQ(defines(effects.lightShafts.variantRequest(7)), "NUM_SAMPLES=8;");
    EXPECT_EQ(defines(effects.lightShafts.variantRequest(0)), "NUM_SAMPLES=1;");
    // This cache tells its variants apart by entry names, so the defines stay empty.
    const ShaderRequest blur = effects.blurTaps.variantRequest(2);
    EXPECT_STREQ(blur.vertexEntry, "VSBlur9xG");
    EXPECT_STREQ(blur.pixelEntry, "PSBlur9xG");
    EXPECT_TRUE(blur.defines.empty());
    // The index is read as a mask: 5 is binary 101, so bits 0 and 2 add their names and bit 1 does
    // not.
    EXPECT_EQ(defines(effects.colorCorrection.variantRequest(5)), "_ColorCube=;_OutputLuma=;");
    // Positions count from 0 in declaration order, so a parameter inserted ahead of one of these
    // shifts its number.
    EXPECT_EQ(effects.ao.parameters().indexOf("AOInfo"), 14);
    EXPECT_EQ(effects.fxaa.parameters().indexOf("fxaaConsole360ConstDir"), 13);
}

}  // namespace
