/*
 * Checks how effect text becomes a Particle configuration and how a texture slot picks its cell.
 * The configuration cases start from a ParEffect description, change the fields under test, turn
 * it into text with writePar and parse that, through loadEffect where success is expected and
 * through parses where refusal is the point. The format is read line by line, so a missing or
 * extra value line shifts the meaning of what follows. Loader messages go to standard output,
 * which some tests capture around the load.
 */
#include "engine/particles/particle_config.h"

#include <gtest/gtest.h>

#include <functional>

#include "tests/engine/particles/particle_fixtures.h"

namespace {

using namespace Ozra::Particles;
using namespace particle_test;
using ozra_writers::ParEffect;
using ozra_writers::ParLayer;
using ozra_writers::writePar;

bool parses(const std::string& text)
{
    Particle config;
    return config.loadText(text, "t.par");
}

ParEffect gatedEffect(const std::string& version)
{
    ParEffect e;
    e.version = version;
    e.nearFadeOverride = "1";
    e.nearFadeStart = "3";
    e.nearFadeEnd = "7";
    e.randomSpawnPhase = "0";
    e.lod[0] = "11";
    ParLayer l;
    l.loopA = "0";
    l.speedStretch = "4";
    l.randomAnimationPhase = "0";
    l.noBounce = "1";
    l.squareSize = "1";
    l.billboardFlag = "0";
    e.layers.push_back(l);
    return e;
}

// Neighbouring rows pin down where a gate lies: 1.601 still has no near fade lines while 1.61 has
// them, so the version comparison must separate these two.
TEST(ParticleConfig, VersionGatesSelectTheOptionalLines)
{
    // (version, near fade lines, spawn phase line, lod lines, layer lines from 1.001 .. 1.501)
    struct Case {
        const char* version;
        bool nearFade, spawnPhase, lod, stretch, animPhase, noBounce, square, billboard, slotLoop;
    } cases[] = {
        {"1.0", false, false, false, false, false, false, false, false, false},
        {"1.001", false, false, false, true, false, false, false, false, false},
        {"1.101", false, false, false, true, false, false, false, false, false},
        {"1.21", false, false, false, true, true, false, false, false, true},
        {"1.401", false, false, false, true, true, true, true, false, true},
        {"1.501", false, false, false, true, true, true, true, true, true},
        {"1.6", false, false, false, true, true, true, true, true, true},
        {"1.601", false, false, false, true, true, true, true, true, true},
        {"1.61", true, false, false, true, true, true, true, true, true},
        {"1.801", true, true, false, true, true, true, true, true, true},
        {"1.9", true, true, true, true, true, true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        auto config = loadEffect(gatedEffect(c.version));
        EXPECT_EQ(config->nearFadeOverride, c.nearFade);
        EXPECT_FLOAT_EQ(config->nearFadeEnd, c.nearFade ? 7.0f : 1.0f);
        // The line is written as 0, so the flag is false where the version carries it and keeps
        // its default of true elsewhere. The checks of randomAnimationPhase and the texture loop
        // are inverted for the same reason.
        EXPECT_EQ(config->randomSpawnPhase, !c.spawnPhase);
        EXPECT_FLOAT_EQ(config->lodNear, c.lod ? 11.0f : 100.0f);
        ASSERT_EQ(config->layers.size(), 1u);
        const ParticleLayer& l = *config->layers[0];
        EXPECT_FLOAT_EQ(l.speedStretch, c.stretch ? 4.0f : 1.0f);
        EXPECT_EQ(l.randomAnimationPhase, !c.animPhase);
        EXPECT_EQ(l.noBounce, c.noBounce);
        EXPECT_EQ(l.squareSize, c.square);
        EXPECT_FLOAT_EQ(l.billboardSpeed, c.billboard ? 0.1f : 1.0f);
        EXPECT_EQ(l.textureA.loop, !c.slotLoop);
    }
}

// The good text is parsed first, so the later refusals can be put down to the header: 1.901 lies
// just above 1.9, the highest version the gate test loads, and 0.9 below 1.0, the lowest.
TEST(ParticleConfig, RejectsBadHeaders)
{
    ParEffect e = simpleEffect();
    std::string good = writePar(e);
    EXPECT_TRUE(parses(good));
    for (const char* version : {"1.901", "0.9", "2"}) {
        e.version = version;
        EXPECT_FALSE(parses(writePar(e))) << version;
    }
    std::string misspelt = good;
    misspelt.replace(0, 7, "versoin");
    EXPECT_FALSE(parses(misspelt));
    EXPECT_FALSE(parses("version 1"));  // 10 bytes or less
    EXPECT_FALSE(parses(""));
}

// The first frame is raised to at least 0, and a last frame that does not lie beyond it becomes
// 99999. With -5 and 0 the first becomes 0 and the last, now equal, is replaced; with 20 and 10
// the last is replaced because it is smaller.
TEST(ParticleConfig, FrameRangeKeepsItsInvariant)
{
    ParEffect e = simpleEffect();
    e.firstFrame = "-5";
    e.lastFrame = "0";
    auto config = loadEffect(e);
    EXPECT_EQ(config->firstFrame, 0);
    EXPECT_EQ(config->lastFrame, 99999);
    e.firstFrame = "20";
    e.lastFrame = "10";
    config = loadEffect(e);
    EXPECT_EQ(config->firstFrame, 20);
    EXPECT_EQ(config->lastFrame, 99999);
}

TEST(ParticleConfig, BlankLinesSkipInLfFilesAndAreValuesInCrlfFiles)
{
    ParEffect e = simpleEffect();
    e.layers[0].name = "smoke";
    std::string lf = writePar(e);
    // Extra blank lines anywhere do not shift the grammar.
    std::string padded = "\n\n" + lf;
    // Each pass puts two line feeds before an existing one, steps over them and searches again 200
    // bytes on, so it does not find its own insertions and the loop ends. The bound leaves a
    // newline at the very end of the text alone.
    for (size_t pos = padded.find('\n', 40); pos != std::string::npos && pos < padded.size() - 2;
         pos = padded.find('\n', pos + 200)) {
        padded.insert(pos, "\n\n");
        pos += 2;
    }
    Particle config;
    ASSERT_TRUE(config.loadText(padded, "t.par"));
    EXPECT_EQ(config.layers[0]->name, "smoke");
    EXPECT_FLOAT_EQ(config.layers[0]->rateCurve.base.sample(0), 30.0f);

    // CRLF: the CR is removed; a line of only a CR is an empty value.
    auto crlf = loadEffect(e, "\r\n");
    EXPECT_EQ(crlf->layers[0]->name, "smoke");
    ParEffect blank = e;
    // With CRLF an empty texture path still occupies its line. With bare line feeds that line
    // would be skipped as blank and the next value read in its place.
    blank.layers[0].textureB = "";
    auto withBlank = loadEffect(blank, "\r\n");
    EXPECT_EQ(withBlank->layers[0]->textureB.path, "particles/smoke.png");  // empty path keeps slot B as A
}

TEST(ParticleConfig, TruncatedFilesFailToParse)
{
    testing::internal::CaptureStdout();
    ParEffect e = simpleEffect();
    std::string text = writePar(e);
    size_t layerStart = text.find("layer\n");
    EXPECT_FALSE(parses(text.substr(0, layerStart + 40)));  // cut inside a layer
    e.writeLayersEnd = false;
    EXPECT_FALSE(parses(writePar(e)));                       // no "---layers_end---"
    std::string noParents = writePar(simpleEffect());
    noParents.resize(noParents.rfind("NULL"));
    EXPECT_FALSE(parses(noParents));                          // parent lines missing
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("t.par: the file ends at line"), std::string::npos) << out;
}

TEST(ParticleConfig, EmptyCurvesAndBadGridsAreMendedWithMessages)
{
    ParEffect e = simpleEffect();
    e.count[0] = "abc";
    e.colour = "";
    e.layers[0].columnsA = "0";
    e.layers[0].rowsB = "-2";
    e.layers[0].ticksA = "0";
    testing::internal::CaptureStdout();
    // CRLF lets the empty colour arrive as an empty value; as a bare blank line it would be
    // skipped.
    auto config = loadEffect(e, "\r\n");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FLOAT_EQ(config->countCurve.base.sample(0), 0.0f);
    EXPECT_EQ(config->colourGradient.keys.size(), 1u);
    const ParticleLayer& l = *config->layers[0];
    EXPECT_EQ(l.textureA.columns, 1);
    EXPECT_EQ(l.textureB.rows, 1);
    EXPECT_FLOAT_EQ(l.textureA.ticksPerFrame, 1.0f);
    EXPECT_NE(out.find("a curve without keys, taken as 0"), std::string::npos) << out;
    EXPECT_NE(out.find("a gradient without keys, taken as white"), std::string::npos) << out;
    EXPECT_NE(out.find("texture A columns 0 replaced by 1"), std::string::npos) << out;
    EXPECT_NE(out.find("texture B rows -2 replaced by 1"), std::string::npos) << out;
    EXPECT_NE(out.find("texture A ticksPerFrame 0 replaced by 1"), std::string::npos) << out;
}

// A line holding a number that is not finite is refused with a message naming
// the file and the line; it reads as 0 (a value or a curve) or white (a gradient).
TEST(ParticleConfig, NonFiniteNumbersAreRefusedByTheLine)
{
    struct Case {
        const char* what;
        std::function<void(ParEffect&)> damage;
        std::string message;
        std::function<void(const Particle&)> check;
    };
    // 1e39 is finite as text but exceeds the largest float, about 3.4e38, so looking for words
    // such as nan or inf is not enough to pass these cases.
    const Case cases[] = {
        {"NaN value", [](ParEffect& e) { e.lod[2] = "nan"; }, "line 11: \"nan\"",
         [](const Particle& p) { EXPECT_EQ(p.lodMidCount, 0.0f); }},
        {"value past a float's range", [](ParEffect& e) { e.lod[0] = "1e39"; }, "line 9: \"1e39\"",
         [](const Particle& p) { EXPECT_EQ(p.lodNear, 0.0f); }},
        {"infinite curve key", [](ParEffect& e) { e.count[0] = "0;-inf"; }, "line 16: \"0;-inf\"",
         [](const Particle& p) { EXPECT_FLOAT_EQ(p.countCurve.base.sample(0), 0.0f); }},
        {"NaN curve scale", [](ParEffect& e) { e.size[0] = "NaN_0;1"; }, "line 20: \"NaN_0;1\"",
         [](const Particle& p) { EXPECT_FLOAT_EQ(p.sizeCurve.base.sample(0), 0.0f); }},
        {"infinite gradient colour", [](ParEffect& e) { e.colour = "0;1;INF;1;1"; }, "line 24: \"0;1;INF;1;1\"",
         [](const Particle& p) { EXPECT_EQ(p.colourGradient.keys.size(), 1u); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ParEffect e = simpleEffect();
        c.damage(e);
        Particle config;
        testing::internal::CaptureStdout();
        ASSERT_TRUE(config.loadText(writePar(e), "fx/smoke.par"));
        const std::string out = testing::internal::GetCapturedStdout();
        // Compares the whole output, so the message must appear once and nothing else may be
        // printed. The line numbers follow the writer's layout: a line added earlier in it moves
        // them.
        EXPECT_EQ(out, "fx/smoke.par: " + c.message + " holds a number that is not finite; the line is refused\n");
        c.check(config);
    }
}

TEST(ParticleConfig, NamesAndParentsLinkLayers)
{
    ParEffect e;
    ParLayer a, b, a2, child, self;
    a.name = "a";
    b.name = "b";
    b.blendMode = "BLENDMODE_ADDITIVE";
    b.orientation = "SPEED_VEC_TO_BILLBOARD";
    a2.name = "a";
    a2.blendMode = "blendmode_alpha";
    a2.orientation = "whatever";
    child.name = "child";
    child.parent = "a";
    self.name = "self";
    self.parent = "self";
    b.parent = "nobody";
    // The list copies the layers, so names and parents must be set before this line. Positions 0
    // to 4 are a, b, the second a, child and self.
    e.layers = {a, b, a2, child, self};
    testing::internal::CaptureStdout();
    auto config = loadEffect(e);
    std::string out = testing::internal::GetCapturedStdout();
    auto& ls = config->layers;
    EXPECT_EQ(ls[1]->blendMode, 2);
    EXPECT_EQ(ls[1]->orientation, 5);
    EXPECT_EQ(ls[2]->blendMode, 6);
    EXPECT_EQ(ls[2]->orientation, 2);
    // Both layers named "a" list the child; the later one is its parent.
    EXPECT_EQ(ls[3]->parent, ls[2].get());
    EXPECT_EQ(ls[0]->children, std::vector<ParticleLayer*>{ls[3].get()});
    EXPECT_EQ(ls[2]->children, std::vector<ParticleLayer*>{ls[3].get()});
    EXPECT_EQ(ls[1]->parent, nullptr);
    EXPECT_EQ(ls[4]->parent, nullptr);
    EXPECT_TRUE(ls[4]->children.empty());
    EXPECT_NE(out.find("layer \"self\" names itself as its parent; the link is ignored"), std::string::npos) << out;
}

TEST(ParticleConfig, SlotsLoadThroughTheTextureSource)
{
    FakeTextureSource source;
    ScopedTextureSource scoped(&source);
    ParEffect e = simpleEffect();
    e.layers[0].textureA = "fx/a.png";
    e.layers[0].textureB = "missing/b.png";
    {
        // The configuration has its own block so that it is destroyed while the source is still
        // installed and its counts can be read afterwards.
        auto config = loadEffect(e);
        const ParticleLayer& l = *config->layers[0];
        EXPECT_EQ(l.textureA.texture, source.texture("/fx/a.png"));
        EXPECT_EQ(l.textureB.path, "missing/b.png");
        // The fake source refuses names under /missing/, so slot B takes the fallback picture but
        // keeps its configured path. The live count is then 2: one for fx/a.png, one for the
        // fallback, none for the refused request.
        EXPECT_EQ(l.textureB.texture, source.texture(missingTexturePath()));
        EXPECT_EQ(source.lastFlags, kMissingTextureFlags);
        EXPECT_EQ(missingTexturePath(), "[ABS]Engine/textures/missing.png");
        EXPECT_EQ(source.liveCount(), 2);
    }
    EXPECT_EQ(source.liveCount(), 0);  // destroying the layer gives both back
}

TEST(TextureSlot, CellsRunAlongRowsAndStopOrWrap)
{
    TextureSlot slot;
    slot.columns = 4;
    slot.rows = 2;
    slot.ticksPerFrame = 3;
    // With k = ticks / 3 in whole numbers, the column is k mod 4 and the row k / 4: 12 ticks give
    // k = 4, column 0 of row 1. Adding 0.5 before the cast rounds away float error. The slot is
    // captured by reference, so the later change of loop takes effect.
    auto cell = [&](int ticks) {
        Ozra::float4 r = slot.cellRect(ticks);
        return std::make_pair(static_cast<int>(r.x / 0.25f + 0.5f), static_cast<int>(r.y / 0.5f + 0.5f));
    };
    EXPECT_EQ(cell(2), std::make_pair(0, 0));
    EXPECT_EQ(cell(3), std::make_pair(1, 0));
    EXPECT_EQ(cell(12), std::make_pair(0, 1));
    EXPECT_EQ(cell(24), std::make_pair(0, 0));  // looping wraps
    slot.loop = false;
    EXPECT_EQ(cell(24), std::make_pair(3, 1));  // k / columns = 2 reaches rows: the last cell
    EXPECT_EQ(cell(2000000000), std::make_pair(3, 1));
    Ozra::float4 r = slot.cellRect(3);
    EXPECT_FLOAT_EQ(r.z - r.x, 0.25f);
    EXPECT_FLOAT_EQ(r.w - r.y, 0.5f);
}

}  // namespace
