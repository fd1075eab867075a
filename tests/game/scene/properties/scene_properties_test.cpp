/*
 * Checks the reader of scene property text, which turns sun, range, lod_multiplier and FX lines
 * into a parameter record and into the properties object itself. The reader takes its file from an
 * opener that is called again for each pass, so most tests serve the text from memory and can make
 * a chosen pass fail. Effects are either recorded in the parameters or, with direct creation, made
 * by the renderer at once. Further tests cover messages, encodings, textures and loading a whole
 * folder.
 */
#include "game/scene/properties/scene_properties.h"

#include <gtest/gtest.h>

#include <limits>

#include "engine/render/textures/render_texture.h"
#include "tests/game/scene/load_errors_tag.h"
#include "tests/game/scene/properties/scene_props_fixtures.h"
#include "tools/writers/scnprop_writer.h"

namespace {

using scene_props_test::RecordingEffect;
using scene_props_test::ScenePropsTest;

// Opens a fresh in-memory copy of bytes on every pass; counts the passes.
struct MemoryOpener {
    // The fields are filled by position, as in {bytes, 0, 2}, so their order matters to the tests.
    ozra_test::Bytes bytes;
    int opens = 0;
    int failFrom = 0;  // the pass from which opening fails (0: never)
    // The returned function keeps a pointer to this object and counts in it, so the object must
    // stay in place until the load is done.
    ScenePropsOpener get()
    {
        return [this]() -> std::unique_ptr<Ozra::IFile> {
            ++opens;
            // A null file is how an opener says that the file does not open.
            if (failFrom && opens >= failFrom) return nullptr;
            return std::make_unique<ozra_test::MemoryFile>(bytes);
        };
    }
};

ozra_test::Bytes text(const std::string& s) { return ozra_test::Bytes(s.begin(), s.end()); }

// Loads text without direct creation. When the caller gives no properties object a local one takes
// the values and is dropped, leaving the parameters as the result.
bool loadText(const std::string& file, ScenePropsParams& params, MySceneProperties* properties = nullptr)
{
    MemoryOpener opener{text(file)};
    MySceneProperties own;
    return (properties ? *properties : own).loadFrom(opener.get(), &params, false);
}

TEST(SceneProperties, SunLinesReadTheirValuesAndNormaliseShortOnes)
{
    struct Case {
        const char* line;
        float red, green, blue, alpha, multiplier, shadowDistance;
        int cascades;
        bool enabled;
    };
    // Normalising divides the colour and alpha by the largest of red, green and blue and keeps
    // that number as the multiplier. So 2 1 1 1 becomes 1 0.5 0.5 with alpha 0.5 and multiplier 2,
    // and colour times multiplier is what was written. Lines of up to five values are not
    // normalised: 0.5 alone stays 0.5.
    const Case cases[] = {
        // Seven values: largest 0.5 is outside (0.8, 1], so the colour is divided by it.
        {"sun 0.5 0.5 0.5 1 1 30 90", 1.0f, 1.0f, 1.0f, 2.0f, 0.5f, 200.0f, 4, true},
        // Eleven values: no normalisation, the multiplier as written.
        {"sun 1.0 0.9 0.9 1 1 45 0 100 2 1 1", 1.0f, 0.9f, 0.9f, 1.0f, 1.0f, 100.0f, 2, true},
        {"sun 2 1 1 1 1 45 0", 1.0f, 0.5f, 0.5f, 0.5f, 2.0f, 200.0f, 4, true},
        // A colour in (0.8, 1] stays; multiplier 1.
        {"sun 0.9 0.1 0.1 1 0 10 0", 0.9f, 0.1f, 0.1f, 1.0f, 1.0f, 200.0f, 4, false},
        // Short lines keep the defaults of what they lack.
        {"sun 0.5", 0.5f, 1.0f, 1.0f, 1.0f, 1.0f, 200.0f, 4, false},
        {"sun ", 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 200.0f, 4, false},
        {"sun 0 0 0 1 1", 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 200.0f, 4, true},
        // "%d" stops at the point; the rest is read from there.
        {"sun 1 1 1 1 1.5 45 0 100 2 1 3", 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 100, true},
    };
    // In the last case the fifth value, 1.5, is read as the integer 1, and ".5" is left to become
    // the elevation. What follows moves on by one: 45 is the azimuth, 0 the shadow distance and
    // 100 the cascade count.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // New objects for each line, since short lines are judged by the defaults they leave in
        // place.
        ScenePropsParams params;
        MySceneProperties properties;
        ASSERT_TRUE(loadText(std::string(c.line) + "\n", params, &properties));
        // The reader fills two copies of the sun, and they must agree.
        for (const SunSettings* sun : {&params.sun, &properties.sun}) {
            EXPECT_FLOAT_EQ(sun->red, c.red);
            EXPECT_FLOAT_EQ(sun->green, c.green);
            EXPECT_FLOAT_EQ(sun->blue, c.blue);
            EXPECT_FLOAT_EQ(sun->alpha, c.alpha);
            EXPECT_FLOAT_EQ(sun->multiplier, c.multiplier);
            EXPECT_FLOAT_EQ(sun->shadowDistance, c.shadowDistance);
            EXPECT_EQ(sun->cascades, c.cascades);
            EXPECT_EQ(sun->enabled, c.enabled);
        }
    }

    // All sixteen values land in their fields.
    ScenePropsParams params;
    ASSERT_TRUE(loadText("sun 0.1 0.2 0.3 0.4 7 50 60 70 3 2.5 1.5 1.25 0.5 0.6 0.7 0.8\n", params));
    const SunSettings& s = params.sun;
    // The fifth value is a switch: 7 turns the sun on because it is not zero.
    EXPECT_TRUE(s.enabled);
    EXPECT_FLOAT_EQ(s.red, 0.1f);
    EXPECT_FLOAT_EQ(s.blue, 0.3f);
    EXPECT_FLOAT_EQ(s.alpha, 0.4f);
    EXPECT_FLOAT_EQ(s.elevation, 50.0f);
    EXPECT_FLOAT_EQ(s.azimuth, 60.0f);
    EXPECT_FLOAT_EQ(s.shadowDistance, 70.0f);
    EXPECT_EQ(s.cascades, 3);
    EXPECT_FLOAT_EQ(s.filterRadius, 2.5f);
    EXPECT_FLOAT_EQ(s.multiplier, 1.5f);
    EXPECT_FLOAT_EQ(s.multiplier2, 1.25f);
    EXPECT_FLOAT_EQ(s.red2, 0.5f);
    EXPECT_FLOAT_EQ(s.green2, 0.6f);
    EXPECT_FLOAT_EQ(s.blue2, 0.7f);
    EXPECT_FLOAT_EQ(s.alpha2, 0.8f);
}

TEST(SceneProperties, RangeAndLodLinesSetBothRecords)
{
    struct Case {
        const char* file;
        float near, far, lod;
    };
    // 1e-50 is too small for a float and becomes 0, which is finite and so is taken, while 1e50
    // becomes infinity and is refused. 16777217 is 2^24 + 1, the first whole number a float cannot
    // hold, so 16777216 comes back. In "range x 5" the x ends the reading, so the 5 is not taken
    // as the far value.
    const Case cases[] = {
        {"range 0.5 800\nlod_multiplier 2.5\n", 0.5f, 800.0f, 2.5f},
        {"lod_multiplier 0.25\n", 0.1f, 3000.0f, 0.25f},  // no range line: far 3000
        {"range 2\n", 2.0f, 3000.0f, 1.0f},                // short: far kept
        {"range +1.5 0x10\nlod_multiplier -2.5e-1\n", 1.5f, 16.0f, -0.25f},  // every form "%f" reads
        {"range 1e-50 1e50\n", 0.0f, 3000.0f, 1.0f},  // beyond the float range: not finite, far kept
        {"range 123456789 1234567891\nlod_multiplier 16777217\n", 123456789.0f, 1234567891.0f, 16777216.0f},
        {"range 7e1 8.\nlod_multiplier 0x\n", 70.0f, 8.0f, 0.0f},  // "0x" reads as 0 (the x stays)
        {"range x 5\nlod_multiplier\n", 0.1f, 3000.0f, 1.0f},
        {"Range 1 2\nrange\t1 2\n  range 1 2\n", 0.1f, 3000.0f, 1.0f},  // no kind: case, blank and position count
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ScenePropsParams params;
        MySceneProperties properties;
        ASSERT_TRUE(loadText(c.file, params, &properties));
        EXPECT_FLOAT_EQ(params.near, c.near);
        EXPECT_FLOAT_EQ(params.far, c.far);
        EXPECT_FLOAT_EQ(params.lodMultiplier, c.lod);
        // The properties object keeps its own copy of the three values next to the parameter
        // record.
        EXPECT_FLOAT_EQ(properties.near, c.near);
        EXPECT_FLOAT_EQ(properties.far, c.far);
        EXPECT_FLOAT_EQ(properties.lodMultiplier, c.lod);
    }
}

// nan and inf never reach the scene: each leaves its value as it was, said with the file and line.
TEST(SceneProperties, NumbersThatAreNotFiniteKeepTheirValuesAndAreSaidByLine)
{
    const std::string file = "range nan 500\n"
                             "lod_multiplier inf\n"
                             "\n"
                             "sun 0.5 0.5 0.5 1 1 nan -INF 100 2 1 1\n"
                             "FX Fog color NaN 0.5 0.5 1 far 1 2 3 4\n";
    MemoryOpener opener{text(file)};
    ScenePropsParams params;
    MySceneProperties properties;
    testing::internal::CaptureStderr();
    // The last argument is the name that messages start with; the opener itself knows no file
    // name.
    ASSERT_TRUE(properties.loadFrom(opener.get(), &params, false, "lvl/day.scnprop"));
    const std::string said = testing::internal::GetCapturedStderr();
    const SunSettings defaults;
    EXPECT_FLOAT_EQ(params.near, 0.1f);
    EXPECT_FLOAT_EQ(params.far, 500.0f);
    EXPECT_FLOAT_EQ(params.lodMultiplier, 1.0f);
    // A refused number still uses up its place: nan and -INF stand for elevation and azimuth, so
    // the 100 after them lands in the shadow distance.
    EXPECT_FLOAT_EQ(params.sun.elevation, defaults.elevation);
    EXPECT_FLOAT_EQ(params.sun.azimuth, defaults.azimuth);
    EXPECT_FLOAT_EQ(params.sun.shadowDistance, 100.0f);  // the values after them are read
    EXPECT_EQ(params.sun.cascades, 2);
    ASSERT_EQ(params.effects.size(), 1u);
    ASSERT_EQ(params.effects[0].parameters.size(), 2u);
    // The refused first component stays 0 and the parameter itself is kept, with the other
    // components as written.
    EXPECT_EQ(params.effects[0].parameters[0].values.x, 0.0f);
    EXPECT_EQ(params.effects[0].parameters[0].values.y, 0.5f);
    EXPECT_EQ(params.effects[0].parameters[1].values.w, 4.0f);
    EXPECT_EQ(said, "lvl/day.scnprop:1: a number that is not finite is left out; the value stays as it was\n"
                    "lvl/day.scnprop:2: a number that is not finite is left out; the value stays as it was\n"
                    "lvl/day.scnprop:4: 2 numbers that are not finite are left out; the values stay as they were\n"
                    "lvl/day.scnprop:5: a number that is not finite is left out; the value stays as it was\n");
}

// Lines of no kind and lines cut short are passed over as before; how many is said under "load_errors".
TEST(SceneProperties, IgnoredLinesAreCountedUnderTheLoadErrorsTag)
{
    // The blank line and the // line are not counted, which leaves six. Three of those are
    // ignored: the garbage, the FX line with two of its four numbers, and the last range line,
    // which lacks its second value. The overlay line is a known kind.
    const std::string file = "// a note\n"
                             "range 1 2\n"
                             "garbage here\n"
                             "\n"
                             "FX Fog color 0.6 0.7\n"
                             "lod_multiplier 2\n"
                             "overlay \"/x.png\"\n"
                             "range 3\n";
    // Both rounds must give the same values; the tag changes only what is said.
    for (bool tagged : {false, true}) {
        SCOPED_TRACE(tagged);
        // Held by pointer so that the tag exists in the second round alone and is gone when that
        // round ends.
        std::unique_ptr<scene_test::LoadErrorsTag> tag;
        if (tagged) tag = std::make_unique<scene_test::LoadErrorsTag>();
        MemoryOpener opener{text(file)};
        ScenePropsParams params;
        testing::internal::CaptureStderr();
        ASSERT_TRUE(MySceneProperties().loadFrom(opener.get(), &params, false, "lvl/day.scnprop"));
        const std::string said = testing::internal::GetCapturedStderr();
        // A range line cut short still gives what it has: near becomes 3, and far keeps the 2 of
        // the earlier line.
        EXPECT_FLOAT_EQ(params.near, 3.0f);
        EXPECT_FLOAT_EQ(params.far, 2.0f);
        EXPECT_FLOAT_EQ(params.lodMultiplier, 2.0f);
        ASSERT_EQ(params.effects.size(), 1u);
        // Two numbers do not make a vector, so the effect is kept without the parameter.
        EXPECT_TRUE(params.effects[0].parameters.empty());
        EXPECT_EQ(said, tagged ? "lvl/day.scnprop: 3 of 6 lines ignored (of no kind, or cut short)\n" : "");
    }
}

TEST_F(ScenePropsTest, EffectLinesReadVectorsAndTexturesLeftToRight)
{
    // Written before the load, because textures are read while the lines are parsed. missing.dds
    // is left out so that its load fails.
    writeTexture("textures/t.dds");
    ScenePropsParams params;
    ASSERT_TRUE(loadText("FX Glow intensity 1 2 3 4 tint tx \"/textures/t.dds\"\n"
                         "FX Fog gone tx \"/textures/missing.dds\" density 0.5 0 0 1e1\n"
                         "FX Blur size 1 2 3 4 short 1 2 3 after 1 1 1 1\n"
                         "FX Glow ignored 9 9 9 9\n"
                         "FX Nonsense a 1 2 3 4\n"
                         "FX Ambient color 1 1 1 1 tx\n"
                         "FX \n"
                         "overlay \"/x.png\"\n",
                         params));
    ASSERT_EQ(params.effects.size(), 5u);  // the second Glow line is dropped; "FX " alone names nothing

    const EffectSettings& glow = params.effects[0];
    EXPECT_EQ(glow.name, "Glow");
    ASSERT_EQ(glow.parameters.size(), 2u);
    EXPECT_EQ(glow.parameters[0].name, "intensity");
    EXPECT_EQ(glow.parameters[0].type, EffectParameter::kVector);
    EXPECT_FLOAT_EQ(glow.parameters[0].values.w, 4.0f);
    EXPECT_EQ(glow.parameters[0].texture, nullptr);
    EXPECT_EQ(glow.parameters[1].name, "tint");
    EXPECT_EQ(glow.parameters[1].type, EffectParameter::kTexture);
    // A texture parameter has no vector, and its x is set to -1.
    EXPECT_FLOAT_EQ(glow.parameters[1].values.x, -1.0f);
    // Just the texture that loaded is kept. The list holds the image, and the parameter points to
    // the same texture, so the list has to live as long as the parameter is used.
    ASSERT_EQ(params.textures.size(), 1u);
    EXPECT_NE(glow.parameters[1].texture, nullptr);
    EXPECT_EQ(glow.parameters[1].texture, params.textures[0]->texture());

    // A texture that does not load drops only itself.
    ASSERT_EQ(params.effects[1].parameters.size(), 1u);
    EXPECT_EQ(params.effects[1].parameters[0].name, "density");
    // "gone" was dropped with its texture, so "density" moves up to the first place. Its last
    // number, 1e1, is 10.
    EXPECT_FLOAT_EQ(params.effects[1].parameters[0].values.w, 10.0f);

    // Three numbers end the line: "short" and what follows are not read.
    ASSERT_EQ(params.effects[2].parameters.size(), 1u);
    EXPECT_FLOAT_EQ(params.effects[2].parameters[0].values.z, 3.0f);

    // Names the engine does not know are kept here; the blend skips them.
    EXPECT_EQ(params.effects[3].name, "Nonsense");
    // The lone "tx" at the end has nothing after it and adds no second parameter.
    ASSERT_EQ(params.effects[4].parameters.size(), 1u);
    EXPECT_EQ(params.effects[4].parameters[0].name, "color");
}

TEST(SceneProperties, EveryTextEncodingGivesTheSameValues)
{
    // The first line ends in \r\n and the others in \n, so both line ends go through each
    // encoding.
    const std::u32string file = U"sun 2 1 1 1 1 45 0\r\nrange 0.5 900\nFX Glow intensity 1 2 3 4\n";
    const ozra_test::Bytes encodings[] = {
        ozra_test::encodeUtf8(file, false),        ozra_test::encodeUtf8(file, true),
        ozra_test::encodeUtf16(file, false, true), ozra_test::encodeUtf16(file, true, true),
        ozra_test::encodeUtf32(file, false, true), ozra_test::encodeUtf32(file, true, true),
    };
    for (size_t i = 0; i < std::size(encodings); ++i) {
        SCOPED_TRACE(i);
        MemoryOpener opener{encodings[i]};
        ScenePropsParams params;
        MySceneProperties properties;
        ASSERT_TRUE(properties.loadFrom(opener.get(), &params, false));
        // A multiplier of 2 comes from normalising the colour, so the seven-value rule applies in
        // each encoding too.
        EXPECT_FLOAT_EQ(params.sun.multiplier, 2.0f);
        EXPECT_FLOAT_EQ(params.far, 900.0f);
        ASSERT_EQ(params.effects.size(), 1u);
        ASSERT_EQ(params.effects[0].parameters.size(), 1u);
        EXPECT_FLOAT_EQ(params.effects[0].parameters[0].values.w, 4.0f);
    }
}

TEST(SceneProperties, TheLevelFilesReadAlikeInEveryEncoding)
{
    const auto files = ozra_writers::levelScnpropFiles();
    // The first file is the reference for the comparisons below, so the test stops if the list
    // starts with another one.
    ASSERT_EQ(files[0].name, "day.scnprop");
    ScenePropsParams day;
    // The temporary opener lives until the end of the full expression, which covers the whole
    // load.
    ASSERT_TRUE(MySceneProperties().loadFrom(MemoryOpener{files[0].bytes}.get(), &day, false));
    std::vector<std::string> names;
    for (const auto& e : day.effects) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"ColorCorrection", "Fog", "Ambient", "Glow", "DepthOfField", "MotionBlur2"}));
    EXPECT_EQ(day.effects[0].parameters.size(), 7u);
    EXPECT_TRUE(day.sun.enabled);
    EXPECT_FLOAT_EQ(day.sun.alpha2, 0.4f);
    EXPECT_FLOAT_EQ(day.far, 2500.0f);
    for (const auto& file : files) {
        // rfind from position 0 can match only at the start, so this keeps the names that begin
        // with "day_".
        if (file.name.rfind("day_", 0) != 0) continue;
        SCOPED_TRACE(file.name);
        MemoryOpener opener{file.bytes};
        ScenePropsParams params;
        ASSERT_TRUE(MySceneProperties().loadFrom(opener.get(), &params, false));
        // The loops below index both lists with the same numbers, so the sizes must be equal
        // before they run.
        ASSERT_EQ(params.effects.size(), day.effects.size());
        for (size_t i = 0; i < params.effects.size(); ++i) {
            ASSERT_EQ(params.effects[i].parameters.size(), day.effects[i].parameters.size());
            for (size_t j = 0; j < params.effects[i].parameters.size(); ++j) {
                EXPECT_EQ(params.effects[i].parameters[j].name, day.effects[i].parameters[j].name);
                // Exact comparison is right here: the same digits are parsed the same way whatever
                // the encoding.
                EXPECT_EQ(params.effects[i].parameters[j].values.x, day.effects[i].parameters[j].values.x);
            }
        }
        EXPECT_EQ(params.sun.elevation, day.sun.elevation);
        EXPECT_EQ(params.sun.red2, day.sun.red2);
    }
}

TEST_F(ScenePropsTest, OverlongTokensAndLinesOfNoKindAreReadSafely)
{
    // Tokens far past any fixed buffer: effect name, parameter name, texture path and overlay path.
    const std::string big(20000, 'A');
    ScenePropsParams params;
    ASSERT_TRUE(loadText("FX " + big + " a 1 1 1 1\n" +                              //
                             "FX Glow " + big + " 1 2 3 4 next tx \"/" + big + "\" tail 5 5 5 5\n" +  //
                             "overlay \"" + big + "\"\n" +                                   //
                             big + "\n" +                                                    //
                             "FX Fog p 1 2 3 4 q tx \"" + big + "\n" +  // no closing quote ends the line
                             "range 1 " + big + "\n",
                         params));
    // The long name, Glow and Fog. The overlay line and the line of no kind add no effect.
    ASSERT_EQ(params.effects.size(), 3u);
    EXPECT_EQ(params.effects[0].name, big);
    const EffectSettings& glow = params.effects[1];
    ASSERT_EQ(glow.parameters.size(), 2u);  // the path does not load: dropped, reading goes on
    EXPECT_EQ(glow.parameters[0].name, big);
    EXPECT_EQ(glow.parameters[1].name, "tail");
    // "p" was complete before the unclosed quote and is kept; "q" is lost with the rest of the
    // line.
    ASSERT_EQ(params.effects[2].parameters.size(), 1u);
    // The first number of the range line is taken, and the long word after it leaves far at its
    // default.
    EXPECT_FLOAT_EQ(params.near, 1.0f);
    EXPECT_FLOAT_EQ(params.far, 3000.0f);
}

TEST_F(ScenePropsTest, AFileThatDoesNotOpenLoadsNothing)
{
    write("levels/a.scnprop", "sun 2 1 1 1 1 45 0\nFX Glow i 1 1 1 1\n");
    ScenePropsParams params;
    MySceneProperties properties;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(properties.load("levels/missing.scnprop", &params, false));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "levels/missing.scnprop: scene properties not loaded (the file does not open)\n");
    // A failed open leaves the caller's record as it was, with the sun off and no effects.
    EXPECT_FALSE(params.sun.enabled);
    EXPECT_TRUE(params.effects.empty());

    testing::internal::CaptureStdout();
    EXPECT_TRUE(properties.load("levels/a.scnprop", &params, false));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(params.effects.size(), 1u);

    // Gone before the second pass: the effect lines are dropped.
    MemoryOpener once{text("FX Glow i 1 1 1 1\n"), 0, 2};
    ScenePropsParams second;
    // The first pass opens and the second gets null. That counts as a failed load, even though
    // part of the file was read.
    EXPECT_FALSE(MySceneProperties().loadFrom(once.get(), &second, false));
    // Two passes and no retry: the second open fails and the loader gives up.
    EXPECT_EQ(once.opens, 2);
    EXPECT_TRUE(second.effects.empty());
}

TEST_F(ScenePropsTest, DirectCreationSetsTheRenderersEffects)
{
    writeTexture("textures/t.dds");
    MySceneProperties properties;
    MemoryOpener opener{text("FX Unknown a 1 2 3 4\nFX Glow intensity 1 2 3 4 tint tx \"/textures/t.dds\"\n"
                             "FX Fog density 1 0 0 0\n")};
    // Without a parameter record the effects go straight to the renderer, so the results are found
    // in the properties object.
    ASSERT_TRUE(properties.loadFrom(opener.get(), nullptr, true));
    ASSERT_EQ(properties.effects.size(), 2u);
    // The cast holds because this fixture's renderer makes RecordingEffect objects, which note
    // each value set on them.
    auto* glow = static_cast<RecordingEffect*>(properties.effects[0]);
    EXPECT_EQ(glow->name, "Glow");
    ASSERT_EQ(glow->calls.size(), 2u);
    EXPECT_FLOAT_EQ(glow->vector("intensity")->y, 2.0f);
    // Calls are recorded in the order of the line: the vector "intensity" first, then the texture
    // "tint".
    EXPECT_TRUE(glow->calls[1].texture);
    EXPECT_NE(glow->calls[1].textureValue, nullptr);
    // Indices count the effects that were made, not the lines: the unknown effect comes first in
    // the file but leaves no gap, so Glow has index 0.
    EXPECT_EQ(properties.effectIndex.at("Glow"), 0);
    EXPECT_EQ(properties.effectIndex.at("Fog"), 1);
    EXPECT_EQ(properties.effectIndex.count("Unknown"), 0u);
    for (auto* effect : properties.effects) delete effect;  // the caller owns what the renderer made
}

TEST_F(ScenePropsTest, AFolderLoadsItsPropertyFilesAndOverlay)
{
    write("lv/Level.Night.scnprop", "lod_multiplier 3\n");
    write("lv/day.scnprop", "range 1 2\n");
    // The extension must end the name: this one contains ".scnprop" but goes on with ".bak", and
    // must not be loaded.
    write("lv/notes.scnprop.bak", "");
    write("lv/readme", "");
    // 4 by 4 pixels of four bytes each.
    const std::vector<uint8_t> pixels(4 * 4 * 4, 0x80);
    writeBytes("lv/postprocess.png", test_support::makePng(4, 4, 4, pixels));

    ScenePropsManager manager;
    Image overlay;
    loadScenePropsFolder("lv/", manager, overlay);
    std::vector<std::string> paths;
    for (const auto& set : manager.sets()) paths.push_back(set.path);
    // The order in which a folder lists its files is not fixed, so the paths are sorted before the
    // comparison. In byte order the capital "L" comes before "d".
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<std::string>{"lv/Level.Night.scnprop", "lv/day.scnprop"}));
    EXPECT_NE(overlay.texture(), nullptr);
    EXPECT_EQ(overlay.width(), 4);
    // The same image is used for the second folder. Releasing it first makes the null check below
    // speak for that load alone.
    overlay.release();

    // A picture that does not decode leaves no overlay.
    write("bad/postprocess.png", "not a picture");
    ScenePropsManager second;
    loadScenePropsFolder("bad/", second, overlay);
    EXPECT_EQ(overlay.texture(), nullptr);
    // A folder that has a picture but no property files gives an empty list.
    EXPECT_TRUE(second.sets().empty());
}

}  // namespace
