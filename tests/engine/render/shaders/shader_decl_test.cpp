/*
 * Checks the shader declaration reader from the bottom up: the tokenizer that cuts text into lines
 * of words, the parser that turns a SHADER_DECL block into parameters, editor fields and
 * properties, and the cache that loads such files by name. The tokenizer and parser tests work on
 * strings in memory, while the cache test needs real files. The cache is one shared instance, so
 * its test has to put the folder back when it ends.
 */
#include "engine/render/shaders/shader_decl.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "engine/core/files/string_utils.h"
#include "platform/os/os_files.h"
#include "tests/support/file_fixtures.h"

using namespace Ozra_render;

namespace {

// Lines such as gamma_coded, ed_x, default and set_shader_property apply to the parameter declared
// just before them, while shader_property belongs to the shader itself. The code after
// SHADER_DECL_END must not reach the parser, which fails on unknown words.
const char* const kExample =
    "/*\n"
    "SHADER_DECL\n"
    "texture TexDiffuse\n"
    "gamma_coded\n"
    "texture TexNormalHeight template\n"
    "float4 MatParams\n"
    "ed_name = \"Power (specular, gloss)\"\n"
    "ed_x = Power 0 4\n"
    "ed_y = Gloss\n"
    "default = 1 1 1 0.3\n"
    "set_shader_property Deferred 1\n"
    "shader_property NoShadowCast 1\n"
    "SHADER_DECL_END\n"
    "*/\n"
    "void main() {}\n";

TEST(LineTokenizer, SplitsWordsSeparatorsQuotesAndComments)
{
    LineTokenizer t;
    // Separators become tokens of their own, and a quoted text is one token without its quotes.
    // The comment swallows its line end, which makes seven tokens instead of six.
    t.loadText("a=b;\"x y, (z)\" c # note\n  d\n\n e f\n");
    ASSERT_EQ(t.readLine(), 7);  // the comment lets "d" join the line
    const char* const expected[] = {"a", "=", "b", ";", "x y, (z)", "c", "d"};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(t.token(i), expected[i]) << i;
    // An index outside the line, negative ones included, gives an empty string, so callers can
    // look at optional words without checking the count.
    EXPECT_EQ(t.token(7), "");
    EXPECT_EQ(t.token(-1), "");
    t.skipLineEnd();
    ASSERT_EQ(t.readLine(), 2);
    EXPECT_TRUE(t.tokenIs(0, "e"));
    EXPECT_FALSE(t.tokenIs(1, "F"));
    EXPECT_EQ(t.readLine(), 0);
}

TEST(LineTokenizer, LongLinesAndLongWordsAreCut)
{
    std::string line;
    // w0 to w99 fill the limit of 100 tokens. The next readLine goes on in the same text line and
    // returns the leftover w100.
    for (int i = 0; i < 101; ++i) line += "w" + std::to_string(i) + " ";
    line += "\n" + std::string(300, 'q') + "\n";
    LineTokenizer t;
    t.loadText(line.c_str());
    EXPECT_EQ(t.readLine(), 100);
    EXPECT_EQ(t.token(99), "w99");
    ASSERT_EQ(t.readLine(), 1);
    EXPECT_EQ(t.token(0), "w100");
    t.skipLineEnd();
    ASSERT_EQ(t.readLine(), 2);
    // A word is cut at 299 characters and the rest becomes the next token: 300 letters give 299 +
    // 1.
    EXPECT_EQ(t.token(0).size(), 299u);
    EXPECT_EQ(t.token(1), "q");
}

TEST(ShaderDecl, ParsesTheExampleDeclaration)
{
    ShaderDecl d;
    ASSERT_TRUE(d.parseText("mat_Test.fx", kExample));
    ASSERT_EQ(d.parameters.size(), 3u);
    EXPECT_EQ(d.parameters[0].type, 2);
    EXPECT_EQ(d.parameters[0].flags, ShaderDeclParam::kGammaCoded);
    EXPECT_EQ(d.parameters[1].flags, ShaderDeclParam::kTemplate);
    EXPECT_EQ(d.parameters[2].type, 1);
    EXPECT_EQ(d.findParam(Ozra::internString("MatParams")), 2);
    EXPECT_EQ(d.findParam(Ozra::internString("Missing")), -1);
    // Editor fields share the index of their parameter, so field 2 belongs to MatParams.
    const ShaderDeclEditorField& f = d.editorFields[2];
    EXPECT_EQ(f.name, "Power (specular, gloss)");
    EXPECT_EQ(f.axisLabels[0], "Power");
    EXPECT_EQ(f.ranges[0][0], 0.0f);
    EXPECT_EQ(f.ranges[0][1], 4.0f);
    // A label without numbers leaves the range alone.
    EXPECT_EQ(f.axisLabels[1], "Gloss");
    EXPECT_EQ(f.ranges[1][0], -1000.0f);
    EXPECT_EQ(f.ranges[1][1], 1000.0f);
    EXPECT_EQ(f.defaultValue[3], 0.3f);
    EXPECT_EQ(d.editorFields[0].typeLabel, "xyzw");
    // Own properties first; a parameter's only with its bit in the mask.
    EXPECT_NE(d.findProperty("NoShadowCast", 0), nullptr);
    // Deferred was set under parameter 2, so it needs bit 2. Mask 0b011 selects just the two
    // textures and finds nothing.
    EXPECT_EQ(d.findProperty("Deferred", 0b011), nullptr);
    ASSERT_NE(d.findProperty("Deferred", 0b100), nullptr);
    EXPECT_EQ(d.findProperty("Deferred", 0b100)->value, 1.0f);
    // Property names are compared with case.
    EXPECT_EQ(d.findProperty("deferred", 0b100), nullptr);
}

TEST(ShaderDecl, OpeningsAndFailures)
{
    struct Case {
        const char* text;
        bool parses;
    };
    // The opening word needs at least one character before it; a single space will do. Modifiers
    // such as gamma_coded and default fail without a parameter to act on, but shader_property
    // parses in a block that has none.
    const Case cases[] = {
        {"SHADER_DECL\ntexture T\nSHADER_DECL_END\n", false},  // nothing before the word
        {" SHADER_DECL\ntexture T\nSHADER_DECL_END\n", true},
        {"/*SHADER_DECL texture T\nSHADER_DECL_END", true},
        {"", false},
        {" \r\n\t ", false},
        {"/*\nSHADER_DECL\ntexture T\n", false},                     // no end
        {"/*\nSHADER_DECL\ntexture T\nbogus 1\nSHADER_DECL_END\n", false},
        {"/*\nSHADER_DECL\ngamma_coded\nSHADER_DECL_END\n", false},  // no parameter to modify
        {"/*\nSHADER_DECL\ndefault = 1\nSHADER_DECL_END\n", false},
        {"/*\nSHADER_DECL\nshader_property A 1\nSHADER_DECL_END\n", true},
    };
    for (const Case& c : cases) {
        ShaderDecl d;
        EXPECT_EQ(d.parseText("x.fx", c.text), c.parses) << c.text;
    }
}

// The template word counts only in lower case; "Template" is passed over without failing the
// parse. A default on a texture is likewise accepted but leaves zeros, and a short float4 default
// fills the remaining components with zero.
TEST(ShaderDecl, TemplateWordAndDefaults)
{
    ShaderDecl d;
    ASSERT_TRUE(d.parseText("x.fx",
                            "/*SHADER_DECL\n"
                            "texture A Template\n"
                            "default = 0.5\n"
                            "float4 B\n"
                            "default = 0.5\n"
                            "SHADER_DECL_END\n"));
    EXPECT_EQ(d.parameters[0].flags, 0u);
    for (float v : d.editorFields[0].defaultValue) EXPECT_EQ(v, 0.0f);
    const float* b = d.editorFields[1].defaultValue;
    EXPECT_EQ(b[0], 0.5f);
    EXPECT_EQ(b[1], 0.0f);
    EXPECT_EQ(b[3], 0.0f);
}

TEST(ShaderDecl, MaskBitsStopAtSixtyFour)
{
    std::string text = "/*SHADER_DECL\n";
    // Each parameter carries its own property, so property Qn depends on mask bit n. Parameters 64
    // and 65 have no bit in a 64-bit mask and must stay unfound even with all bits set. Shifting
    // by 64 is undefined in C++ and could wrap round to bit 0, which would wrongly find Q64.
    for (int i = 0; i < 66; ++i) text += "float4 P" + std::to_string(i) + "\nset_shader_property Q" + std::to_string(i) + " 1\n";
    text += "SHADER_DECL_END\n";
    ShaderDecl d;
    ASSERT_TRUE(d.parseText("x.fx", text.c_str()));
    EXPECT_NE(d.findProperty("Q63", ~uint64_t(0)), nullptr);
    EXPECT_EQ(d.findProperty("Q64", ~uint64_t(0)), nullptr);
    EXPECT_EQ(d.findProperty("Q65", ~uint64_t(0)), nullptr);
}

TEST(ShaderDeclCache, LoadsOnceByLowerCaseNameAndSkipsDotFiles)
{
    ozra_test::TempFolder folder;
    const std::string materials = folder.file("shaders/Materials");
    plat::os::makeFolders(materials.c_str());
    auto write = [&](const std::string& name, const std::string& text) {
        ozra_test::writeBytes(materials + "/" + name, ozra_test::Bytes(text.begin(), text.end()));
    };
    write("mat_One.fx", kExample);
    write(".hidden.fx", kExample);
    write("broken.fx", "not a declaration");
    ShaderDeclCache& cache = ShaderDeclCache::instance();
    // Saved because the cache outlives this test and later tests in the process would otherwise
    // look in the deleted folder.
    const std::string previous = cache.folder();
    cache.clear();
    // The files lie in shaders/Materials, but the folder set is its parent: the cache adds
    // Materials itself.
    cache.setFolder(folder.file("shaders/"));
    cache.preloadAll();
    // With the files removed, a later get can succeed only from what preloadAll kept.
    std::remove((materials + "/mat_One.fx").c_str());
    std::remove((materials + "/.hidden.fx").c_str());
    ShaderDecl* one = cache.get("MAT_ONE.FX");  // cached: the file is gone
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->name, "mat_one.fx");
    EXPECT_EQ(cache.get(".hidden.fx"), nullptr);  // never loaded, and now gone
    EXPECT_EQ(cache.get("broken.fx"), nullptr);
    EXPECT_EQ(cache.get("absent.fx"), nullptr);
    write("broken.fx", kExample);  // a failed load is not remembered
    EXPECT_NE(cache.get("broken.fx"), nullptr);
    // Drops the declarations loaded from the temporary folder, so they cannot answer for files of
    // the same name in the restored one.
    cache.clear();
    cache.setFolder(previous);
}

}  // namespace
