// Lens-flare configurations read from text and the quads their flares add to the queue.
#include "engine/render/pipeline/flare_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/scripting/print_tags.h"
#include "engine/render/queue/render_queue.h"
#include "engine/render/textures/texture_map.h"
#include "tests/support/file_fixtures.h"
#include "tests/support/null_device.h"
#include "tools/writers/source_data.h"

using Ozra::float2;
using Ozra::float4;
using Ozra_render::IRenderTexture;

namespace {

// Hands out numbered handles and records what is asked for and given back.
struct FakeTextures : Ozra_render::ITextureMap {
    IRenderTexture* getTexture(const char* name, uint32_t flags) override
    {
        loaded.push_back(std::string(name) + " " + std::to_string(flags));
        return reinterpret_cast<IRenderTexture*>(uintptr_t(0x1000 + 0x10 * loaded.size()));
    }
    void releaseTexture(IRenderTexture* texture) override { released.push_back(uintptr_t(texture)); }
    std::vector<std::string> loaded;
    std::vector<uintptr_t> released;
};

IRenderTexture* handle(int n) { return reinterpret_cast<IRenderTexture*>(uintptr_t(0x1000 + 0x10 * n)); }

// Loads text, returning the result and what was printed.
bool loadText(FlareSystem& set, const std::string& text, std::string* printed = nullptr)
{
    testing::internal::CaptureStderr();
    const bool ok = set.loadFromMemory(text, "test.flare");
    const std::string out = testing::internal::GetCapturedStderr();
    if (printed) *printed = out;
    return ok;
}

std::vector<std::string> names(const FlareSystem& set)
{
    std::vector<std::string> out;
    for (const FlareElement* e : set.elements) out.push_back(e->name);
    return out;
}

// The evaluated quad of element i.
FlareQuad quadOf(const FlareSystem& set, size_t i, float x = 0, float y = 0, float distance = 0, float aspect = 1,
                 float4 rgba = {1, 1, 1, 1}, float4 colour = {1, 1, 1, 1}, float time = 0)
{
    FlareQuad q;
    EXPECT_TRUE(set.evaluateElement(*set.elements[i], x, y, distance, time, rgba, colour, aspect, 1.0f, q));
    return q;
}

void expectCorners(const FlareQuad& q, const std::vector<float2>& want, const char* what)
{
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(q.corners[i].x, want[size_t(i)].x, 1e-5f) << what << " corner " << i;
        EXPECT_NEAR(q.corners[i].y, want[size_t(i)].y, 1e-5f) << what << " corner " << i;
    }
}

class FlareSystemTest : public ::testing::Test {
protected:
    void SetUp() override { setFlareTextureSource(&textures); }
    void TearDown() override { setFlareTextureSource(nullptr); }
    FakeTextures textures;
};

TEST_F(FlareSystemTest, GlobalKeysTakeTheirValueOneCharacterAfterTheKey)
{
    struct Case {
        const char* line;
        float FlareSystem::*number;
        float want;
    };
    const Case numbers[] = {
        {"fade_in: 1.5", &FlareSystem::fadeIn, 1.5f},
        {"fade_in:1.5", &FlareSystem::fadeIn, 0.5f},  // the character after the colon is always skipped
        {"fade_in:", &FlareSystem::fadeIn, 0.2f},     // no value: the default stays
        {"fade_in:x", &FlareSystem::fadeIn, 0.0f},    // key and separator only: an empty value, 0
        {"fade_out: 3", &FlareSystem::fadeOut, 3.0f},
        {"global_size_mul: 2", &FlareSystem::globalSizeMul, 2.0f},
        {"global_distance_mul: 0.5", &FlareSystem::globalDistanceMul, 0.5f},
        {"GColMulR: 0.25", &FlareSystem::colorMulR, 0.25f},
        {"GColMulG: 0.5", &FlareSystem::colorMulG, 0.5f},  // global, not the element key "G:"
        {"GColMulB: 0.75", &FlareSystem::colorMulB, 0.75f},
        {"GColMulM: 0", &FlareSystem::colorMulMaster, 0.0f},
        {"GColMulM: junk", &FlareSystem::colorMulMaster, 0.0f},
    };
    for (const Case& c : numbers) {
        FlareSystem set;
        ASSERT_TRUE(loadText(set, std::string("flare_config_v1\n") + c.line + "\nname:\na\n")) << c.line;
        EXPECT_FLOAT_EQ(set.*c.number, c.want) << c.line;
    }

    struct TextCase {
        const char* line;
        std::string FlareSystem::*text;
        const char* want;
    };
    const TextCase texts[] = {
        {"varG: x+1", &FlareSystem::varG, "x+1"},
        {"varG:", &FlareSystem::varG, "1"},
        {"varK: 50", &FlareSystem::varK, "50"},
        {"global_alpha_mul: 0.5", &FlareSystem::globalAlpha, " 0.5"},  // from the 18th character
        {"global_alpha_mul", &FlareSystem::globalAlpha, "1"},          // shorter than 17: the default
        {"global_alpha_mul:", &FlareSystem::globalAlpha, ""},
    };
    for (const TextCase& c : texts) {
        FlareSystem set;
        ASSERT_TRUE(loadText(set, std::string("flare_config_v1\n") + c.line + "\nname:\na\n")) << c.line;
        EXPECT_EQ(set.*c.text, c.want) << c.line;
    }
}

TEST_F(FlareSystemTest, ElementKeysTakeTheNextLineAndUnknownOrEarlyKeysAreSkipped)
{
    FlareSystem set;
    const std::string text =
        "flare_config_v2 anything\r\n"
        "x:\r\n"            // before the first element: skipped alone,
        "fade_in: 3\r\n"    // so its value line is read as a key line
        "name:\r\n"
        "first\r\n"
        "blend_mode:\r\n"
        "alpha\r\n"
        "blend_mode:\r\n"
        "Additive\r\n"      // not a mode: alpha stays
        "use_as_mask:\r\n"
        "true\r\n"
        "colR:\r\n"
        "0.5\r\n"
        "Rot:\r\n"
        "time*G\r\n"
        "nonsense line\r\n"
        "name:\r\n"
        "second\r\n"
        "multiply:\r\n"
        "_NO_MULLTIPLY\r\n"
        "use_as_mask:\r\n"
        "True\r\n"
        "blend_mode:\r\n"
        "multiply2x\r\n"
        "name:\r\n"
        "flare_0\r\n"
        "name:\r\n"
        "x:\r\n"            // a name that reads like a key is still a name
        "A:";               // a key on the last line ends the reading
    ASSERT_TRUE(loadText(set, text));
    EXPECT_FLOAT_EQ(set.fadeIn, 3.0f);
    ASSERT_EQ(names(set), (std::vector<std::string>{"first", "second", "flare_0", "x:"}));
    const FlareElement& first = *set.elements[0];
    EXPECT_EQ(first.blendMode, 1);
    EXPECT_EQ(first.isMask, 1);
    EXPECT_FLOAT_EQ(first.colorR, 0.5f);
    EXPECT_EQ(first.formulas[kFlareRot], "time*G");
    EXPECT_EQ(first.formulas[kFlareX], "x");
    const FlareElement& second = *set.elements[1];
    EXPECT_TRUE(second.multiply.empty());
    EXPECT_EQ(second.partner, nullptr);
    EXPECT_EQ(second.isMask, 0);
    EXPECT_EQ(second.blendMode, 4);
    EXPECT_EQ(set.elements[3]->formulas[kFlareA], "1-(d/K)");

    // Fresh elements take the smallest free "flare_<n>".
    EXPECT_EQ(set.addElement()->name, "flare_1");
    EXPECT_EQ(set.addElement()->name, "flare_2");
}

TEST_F(FlareSystemTest, FormulasTakeTheVariableTextsUpToAHundredReplacements)
{
    FlareSystem set;
    FlareElement& e = *set.addElement();
    set.varG = "x+1";
    e.formulas[kFlareX] = "G*2";
    EXPECT_EQ(set.expandedFormula(e, kFlareX), "x+1*2");  // plain text, no parentheses
    e.formulas[kFlareY] = "G+H+I+J+K";
    set.varK = "K";
    EXPECT_EQ(set.expandedFormula(e, kFlareY), "x+1+1+1+1+K");  // K into itself: 100 times, then stops
    set.varG = "G";
    EXPECT_EQ(set.expandedFormula(e, kFlareY), "G+H+I+J+K");  // the cap is shared: H..K never reached
    set.varG = "1";
    set.varK = "100";
    set.globalAlpha = "0.5";
    EXPECT_EQ(set.expandedFormula(e, kFlareA), "0.5*(1-(d/100))");
    set.globalAlpha = "G";  // the global text itself is not substituted
    EXPECT_EQ(set.expandedFormula(e, kFlareA), "G*(1-(d/100))");

    // Growth stops at the length limit.
    set.varG = std::string(1000, '1');
    e.formulas[kFlareX] = std::string(100, 'G');
    const std::string long_ = set.expandedFormula(e, kFlareX);
    EXPECT_LE(long_.size(), FlareSystem::kMaxFormulaLength);
    EXPECT_GT(long_.size(), FlareSystem::kMaxFormulaLength - 1000);

    // Compiled: "G*2" with varG "x+1" evaluates as x + 2.
    set.varG = "x+1";
    e.formulas[kFlareX] = "G*2";
    set.compileExpressions();
    const float vars[kFlareVariableCount] = {3, 0, 0, 0, 0, 0, 0, 0, 0, 3.14159274f};
    EXPECT_FLOAT_EQ(e.compiled[kFlareX].evaluate(vars), 5.0f);
}

TEST_F(FlareSystemTest, PairingTakesTheLastOfANameAndReplacesEarlierPairs)
{
    FlareSystem set;
    const std::string text = "flare_config_v1\n"
                             "name:\nmask\n"
                             "name:\nA\nmultiply:\nmask\n"
                             "name:\nmask\n"                    // the last "mask" is the one paired
                             "name:\nB\nmultiply:\nnosuch\n"    // unknown: unpaired, text kept
                             "name:\nC\nmultiply:\nA\n";        // A leaves its mask for C
    ASSERT_TRUE(loadText(set, text));
    FlareElement* firstMask = set.elements[0];
    FlareElement* a = set.elements[1];
    FlareElement* lastMask = set.elements[2];
    FlareElement* b = set.elements[3];
    FlareElement* c = set.elements[4];
    EXPECT_EQ(firstMask->partner, nullptr);
    EXPECT_EQ(b->partner, nullptr);
    EXPECT_EQ(b->multiply, "nosuch");
    EXPECT_EQ(c->partner, a);
    EXPECT_EQ(a->partner, c);
    EXPECT_EQ(a->isMask, 1);
    EXPECT_EQ(c->isMask, 0);
    EXPECT_EQ(lastMask->partner, nullptr);  // its link to A was cleared
    EXPECT_EQ(lastMask->isMask, 0);
    EXPECT_TRUE(a->multiply.empty());
    EXPECT_TRUE(c->multiply.empty());
}

TEST_F(FlareSystemTest, ImagesLoadThroughTheTextureSourceAndAreReleasedWhenReplacedOrDropped)
{
    {
        FlareSystem set;
        ASSERT_TRUE(loadText(set, "flare_config_v1\nname:\na\nimage_path:\nflares/one.png\n"
                                  "image_path:\nflares/two.png\nname:\nb\nimage_path:\nthree.png\n"));
        EXPECT_EQ(textures.loaded, (std::vector<std::string>{"/flares/one.png 8", "/flares/two.png 8", "/three.png 8"}));
        // A second image for an element gives the first one back.
        EXPECT_EQ(textures.released, std::vector<uintptr_t>{uintptr_t(handle(1))});
        EXPECT_EQ(set.elements[0]->texture, handle(2));
        EXPECT_EQ(set.elements[0]->imagePath, "flares/two.png");
        // Loading again drops the old elements with their images.
        ASSERT_TRUE(loadText(set, "flare_config_v1\nname:\nc\n"));
        EXPECT_EQ(textures.released.size(), 3u);
        // A refused file leaves the set as it was.
        EXPECT_FALSE(loadText(set, "flare_config\nname:\nd\n"));
        EXPECT_EQ(names(set), std::vector<std::string>{"c"});
        ASSERT_TRUE(loadText(set, "flare_config_v1\nname:\nc\nimage_path:\nfour.png\n"));
    }
    EXPECT_EQ(textures.released.size(), 4u);  // the set's destruction releases the last one
    // Without a texture source there is no texture.
    setFlareTextureSource(nullptr);
    FlareSystem set;
    ASSERT_TRUE(loadText(set, "flare_config_v1\nname:\na\nimage_path:\nx.png\n"));
    EXPECT_EQ(set.elements[0]->texture, nullptr);
    EXPECT_EQ(set.elements[0]->imagePath, "x.png");
}

TEST_F(FlareSystemTest, BadFilesLoadAsTheFormatSaysAndRefusalsNameTheFile)
{
    ozra_test::TempFolder folder;
    struct Case {
        const char* what;
        std::string bytes;
        bool loads;
        size_t elements;
    };
    std::string bigLine = "flare_config_v1\nname:\na\nx:\n" + std::string(1 << 20, '1') + "\n";
    std::string high = "flare_config_v1\nname:\n\xC3\xA9\xFF\x80\nR:\n\xFE\xFF+x\nmultiply:\n\x80\n";
    const Case cases[] = {
        {"empty", "", false, 0},
        {"13 bytes", "flare_config_", false, 0},
        {"wrong first line", "flare_config v1\nname:\na\n", false, 0},
        {"no name", "flare_config_v1\nfade_in: 1\nx:\n3\n", false, 0},
        {"name at the end", "flare_config_v1\nname:", false, 0},
        {"key at the end", "flare_config_v1\nname:\na\nx:", true, 1},
        {"varG without value", "flare_config_v1\nvarG:\nname:\na\nx:\nG\n", true, 1},
        {"multiply nosuch", "flare_config_v1\nname:\na\nmultiply:\nnosuch\n", true, 1},
        {"formula x+*", "flare_config_v1\nname:\na\nx:\nx+*\nA:\n((((\n", true, 1},
        {"crlf", "flare_config_v1\r\nname:\r\na\r\n", true, 1},
        {"1 MB line", bigLine, true, 1},
        {"bytes above 127", high, true, 1},
    };
    for (const Case& c : cases) {
        const std::string path = folder.file("f.flare");
        ozra_test::writeBytes(path, ozra_test::Bytes(c.bytes.begin(), c.bytes.end()));
        FlareSystem set;
        testing::internal::CaptureStderr();
        const bool ok = set.load(path);
        const std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_EQ(ok, c.loads) << c.what;
        EXPECT_EQ(set.elements.size(), c.elements) << c.what;
        if (!c.loads) {
            EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << c.what << ": " << printed;
            EXPECT_NE(printed.find(path), std::string::npos) << c.what << ": " << printed;
        }
        // Whatever loaded evaluates without trouble.
        FlareQuad q;
        for (const FlareElement* e : set.elements) set.evaluateElement(*e, 0.5f, 0.5f, 10, 1, {1, 1, 1, 1}, {1, 1, 1, 1}, 1.5f, 1, q);
    }
    FlareSystem set;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(set.load(folder.file("missing.flare")));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("missing.flare"), std::string::npos);

    // Elements past the limit are read and dropped, with one line.
    std::string many = "flare_config_v1\n";
    for (size_t i = 0; i < FlareSystem::kMaxElements + 5; ++i) many += "name:\ne" + std::to_string(i) + "\nx:\n1\n";
    std::string printed;
    ASSERT_TRUE(loadText(set, many, &printed));
    EXPECT_EQ(set.elements.size(), FlareSystem::kMaxElements);
    EXPECT_EQ(set.elements.back()->formulas[kFlareX], "1");
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
}

// A configuration that loses lines (a value line missing, so a key line is read as the value and
// an element's name goes with it) says so under "load_errors", naming the file; a clean one and
// the same file without the tag say nothing.
TEST_F(FlareSystemTest, GarbledLinesAreSaidUnderLoadErrors)
{
    const struct {
        const char* what;
        const char* text;
        size_t elements;
        const char* said;  // null: nothing said
    } cases[] = {
        {"clean", "flare_config_v1\nfade_in: 2\nname:\na\nx:\n1\nname:\nb\n", 2, nullptr},
        {"value line missing", "flare_config_v1\nname:\na\nx:\nname:\nb\ny:\n2\n", 1,
         "test.flare: flare configuration: 1 of 7 lines ignored, 1 key lines read as values"},
        {"stray lines", "flare_config_v1\nrubbish\nx:\nname:\na\n\nfade_in\n", 1,
         "test.flare: flare configuration: 3 of 6 lines ignored, 0 key lines read as values"},
    };
    for (const auto& c : cases) {
        for (const bool tag : {true, false}) {
            if (tag) Ozra::enablePrintfTag("load_errors");
            FlareSystem set;
            std::string printed;
            EXPECT_TRUE(loadText(set, c.text, &printed)) << c.what;
            Ozra::clearPrintfTagsForTests();
            EXPECT_EQ(set.elements.size(), c.elements) << c.what;
            EXPECT_EQ(printed, tag && c.said ? std::string(c.said) + "\n" : std::string()) << c.what;
        }
    }
}

TEST_F(FlareSystemTest, ElementQuadsFollowTheirFormulas)
{
    FlareSystem set;
    ASSERT_TRUE(loadText(set, "flare_config_v1\nglobal_size_mul: 1.5\nglobal_distance_mul: 2\n"
                              "name:\nplain\n"
                              "name:\nturned\nRot:\n90\nScX:\n0.4\nScY:\n0.2\n"
                              "name:\ncoloured\nR:\nl/10\nG:\ntime+r\nB:\nb*g\nA:\na\ncolG:\n0.5\nx:\n0\ny:\n0\n"));
    // Default: 0.2 x 0.2 times the size multiplier, narrowed by the aspect, alpha 1 - d/100
    // (d the distance times the distance multiplier).
    const FlareQuad plain = quadOf(set, 0, 0, 0, 10, 2);
    const float hw = 0.15f / 2, hh = 0.15f;
    expectCorners(plain, {{0.5f - hw, 0.5f - hh}, {0.5f + hw, 0.5f - hh}, {0.5f + hw, 0.5f + hh}, {0.5f - hw, 0.5f + hh}},
                  "plain");
    EXPECT_NEAR(plain.colours[0].w, 0.8f, 1e-6f);
    EXPECT_FLOAT_EQ(plain.colours[2].x, 1.0f);
    EXPECT_EQ(plain.blendMode, 2);
    EXPECT_EQ(plain.mask, nullptr);
    EXPECT_FLOAT_EQ(plain.texCoords[1].x, 1.0f);
    EXPECT_FLOAT_EQ(plain.texCoords[3].w, 1.0f);
    // The screen position: x over [-aspect, aspect] to 0..1.
    const FlareQuad moved = quadOf(set, 0, 1, -0.5f, 0, 2);
    EXPECT_NEAR((moved.corners[0].x + moved.corners[2].x) / 2, 0.75f, 1e-6f);
    EXPECT_NEAR((moved.corners[0].y + moved.corners[2].y) / 2, 0.25f, 1e-6f);

    // Rot 90: a quarter turn; (-hw, -hh) goes to (hh, -hw).
    const FlareQuad turned = quadOf(set, 1, 0, 0, 0, 1);
    expectCorners(turned, {{0.5f + 0.15f, 0.5f - 0.3f}, {0.5f + 0.15f, 0.5f + 0.3f}, {0.5f - 0.15f, 0.5f + 0.3f},
                           {0.5f - 0.15f, 0.5f - 0.3f}},
                  "turned");

    // l is 0 at the centre, 5 at (3, 4); time and the owner's colour reach the formulas.
    const FlareQuad centre = quadOf(set, 2, 0, 0, 0, 1, {0.25f, 0.5f, 0.5f, 0.75f}, {1, 1, 1, 1}, 0.5f);
    EXPECT_FLOAT_EQ(centre.colours[0].x, 0.0f);
    EXPECT_FLOAT_EQ(centre.colours[0].y, (0.5f + 0.25f) * 0.5f);
    EXPECT_FLOAT_EQ(centre.colours[0].z, 0.25f);
    EXPECT_FLOAT_EQ(centre.colours[0].w, 0.75f);
    EXPECT_FLOAT_EQ(quadOf(set, 2, 3, 4).colours[0].x, 0.5f);

    // Colour multipliers: the master scales red, green and blue, never alpha.
    set.colorMulR = 0.5f;
    const FlareQuad halfRed = quadOf(set, 0, 0, 0, 0, 1, {1, 1, 1, 1}, {1, 1, 0.5f, 0.25f});
    EXPECT_FLOAT_EQ(halfRed.colours[0].x, 0.5f);
    EXPECT_FLOAT_EQ(halfRed.colours[0].z, 0.5f);
    EXPECT_FLOAT_EQ(halfRed.colours[0].w, 0.25f);
    set.colorMulMaster = 0;
    const FlareQuad black = quadOf(set, 0, 0, 0, 0, 1);
    EXPECT_FLOAT_EQ(black.colours[1].x + black.colours[1].y + black.colours[1].z, 0.0f);
    EXPECT_FLOAT_EQ(black.colours[1].w, 1.0f);
}

TEST_F(FlareSystemTest, APairDrawsOneQuadMaskedByItsPartnerAndADegeneratePartnerMasksWhole)
{
    FlareSystem set;
    ASSERT_TRUE(loadText(set, "flare_config_v1\n"
                              "name:\nA\nimage_path:\na.png\nmultiply:\nB\nR:\n0.5\n"
                              "name:\nB\nimage_path:\nb.png\nScX:\n0.4\nScY:\n0.4\nR:\n0.5\n"));
    FlareQuad q;
    EXPECT_FALSE(set.evaluateElement(*set.elements[1], 0, 0, 0, 0, {1, 1, 1, 1}, {1, 1, 1, 1}, 1, 1, q));
    q = quadOf(set, 0);
    EXPECT_EQ(q.texture, handle(1));
    EXPECT_EQ(q.mask, handle(2));
    EXPECT_FLOAT_EQ(q.colours[0].x, 0.25f);  // both colours multiply
    // A sits in the middle half of B.
    const float want[4][2] = {{0.25f, 0.25f}, {0.75f, 0.25f}, {0.75f, 0.75f}, {0.25f, 0.75f}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(q.texCoords[i].z, want[i][0], 1e-5f) << i;
        EXPECT_NEAR(q.texCoords[i].w, want[i][1], 1e-5f) << i;
    }
    // Turned by 90 degrees the partner's axes swap; the solve still finds A's corners.
    set.elements[1]->formulas[kFlareRot] = "90";
    set.compileExpressions();
    q = quadOf(set, 0);
    EXPECT_NEAR(q.texCoords[0].z, 0.25f, 1e-5f);
    EXPECT_NEAR(q.texCoords[0].w, 0.75f, 1e-5f);

    // A partner of no size (or any degenerate frame): its whole image, no division by zero.
    for (const char* scx : {"0", "0*x", "1/0"}) {
        set.elements[1]->formulas[kFlareRot] = "360";
        set.elements[1]->formulas[kFlareScX] = scx;
        set.compileExpressions();
        q = quadOf(set, 0);
        for (int i = 0; i < 4; ++i) {
            EXPECT_FLOAT_EQ(q.texCoords[i].z, q.texCoords[i].x) << scx << " corner " << i;
            EXPECT_FLOAT_EQ(q.texCoords[i].w, q.texCoords[i].y) << scx << " corner " << i;
        }
    }
}

using FlareDrawTest = test_support::NullDeviceTest;

TEST_F(FlareDrawTest, DrawElementsQueuesOneDepthTestedQuadPerDrawnElementAndNoScreenDrawsNothing)
{
    FakeTextures textures;
    setFlareTextureSource(&textures);
    {
        FlareSystem set;
        ASSERT_TRUE(set.loadFromMemory(ozra_writers::sourceDataText("flares/sun/new_config.flare"), "sun"));
        ASSERT_EQ(set.elements.size(), 3u);
        Ozra_render::RenderQueue queue(16);
        const Ozra::float3 point{1, 2, -10};
        set.drawElements(point, 0.2f, -0.1f, 0.5f, {1, 1, 1, 1}, &queue, {1, 1, 1, 1}, 16.0f / 9.0f);
        // The disc and the streak masked by the ring; none for the ring itself.
        ASSERT_EQ(queue.quads2D().size(), 2u);
        const Ozra_render::Quad2DRecord& streak = queue.quads2D()[1];
        EXPECT_EQ(streak.first, uintptr_t(set.elements[2]->texture));
        EXPECT_EQ(streak.second, uintptr_t(set.elements[1]->texture));
        EXPECT_EQ(streak.flags, 2u | Ozra_render::Quad2DRecord::kDepthTested);
        EXPECT_FLOAT_EQ(streak.point.z, -10.0f);
        EXPECT_FLOAT_EQ(streak.vertices[0].z, 0.1f);
        EXPECT_EQ(queue.quads2D()[0].second, 0u);

        // Between frames there is no screen: time moves on, nothing is added.
        std::unique_ptr<Flare> flare(set.createFlare());
        flare->render(point, 0, 0, 0.25f, {1, 1, 1, 1}, &queue, {1, 1, 1, 1});
        flare->render(point, 0, 0, 0.25f, {1, 1, 1, 1}, nullptr, {1, 1, 1, 1});
        EXPECT_FLOAT_EQ(flare->time, 0.5f);
        EXPECT_EQ(queue.quads2D().size(), 2u);
    }
    setFlareTextureSource(nullptr);
}

// Configurations load on several threads at once; the names are registered once.
TEST(FlareConcurrency, ConfigurationsLoadOnSeveralThreadsAtOnce)
{
    const std::string text = ozra_writers::sourceDataText("flares/sun/new_config.flare");
    std::vector<float> widths(4, 0.0f);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < widths.size(); ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 5; ++round) {
                FlareSystem set;
                if (!set.loadFromMemory(text, "sun")) return;
                FlareQuad q;
                set.evaluateElement(*set.elements[0], 0, 0, 0, 0, {1, 1, 1, 1}, {1, 1, 1, 1}, 1, 1, q);
                widths[t] = q.corners[1].x - q.corners[0].x;
            }
        });
    for (std::thread& t : threads) t.join();
    // The disc: 0.4 * G with G = 1 - l * 0.5 at l = 0, times the size multiplier 1.2.
    for (float w : widths) EXPECT_NEAR(w, 0.48f, 1e-5f);
}

}  // namespace
