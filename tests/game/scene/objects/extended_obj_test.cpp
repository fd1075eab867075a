/*
 * Checks how an extended object type reads the two text files that go with its model: the
 * level-of-detail file, which groups model layers into logical ones, and the events file, which
 * gives animations and their timed events. Most tests load a sample model from memory once and
 * then feed lines to one reader at a time, comparing the filled fields and the printed messages.
 * The last test goes through the full load from a folder, adding sounds and flares, and checks
 * that the type gives its sound references back.
 */
#include "game/scene/objects/extended_obj.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "engine/sound/sound_cache.h"
#include "engine/sound/sound_manager.h"
#include "tests/support/file_fixtures.h"
#include "tests/support/recording_audio.h"
#include "tools/writers/object_side_files_writer.h"
#include "tools/writers/sound_writer.h"

namespace {

using ozra_test::MemoryFile;
using ozra_writers::sideFileBytes;

// Appends to its own copy, so the caller's lists stay as they were. Callers pass the animation
// lines first, because an event attaches to animations already read above it.
std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The sample model loaded from memory, its side files read from memory.
struct ExtendedObjReaders : testing::Test {
    // Declared before the type, which is built with its address; members are built in this order
    // and destroyed in reverse.
    DummyResourceManager textures;
    ExtendedObj type{&textures, nullptr};
    std::vector<std::string> used;

    ExtendedObjReaders()
    {
        // Calls the base class loader directly, so the model is in place but no side file has been
        // read. Each test then chooses which reader runs, and with which lines.
        MemoryFile model(ozra_writers::sideFileModel());
        type.ObjectLoader::load(&model, false);
    }
    void lod(const std::vector<std::string>& lines, bool wide = false)
    {
        MemoryFile f(sideFileBytes(lines, wide));
        type.readLodFile(&f);
    }
    // Reads the events; returns what was printed.
    std::string events(const std::vector<std::string>& lines, bool* ok = nullptr, bool wide = false)
    {
        MemoryFile f(sideFileBytes(lines, wide));
        testing::internal::CaptureStdout();
        // The two names stand for the effects present in the level's particle folder; an event
        // naming another effect is read disabled. The list of used names is a member and outlives
        // the call, so a test that reads twice clears it in between.
        const bool read = type.readEventsFile(&f, "lvl/model.xdnss", {"sparks", "smoke"}, &used);
        if (ok) *ok = read;
        return testing::internal::GetCapturedStdout();
    }
    // The reference points into the type's animations, which the next events file replaces, so it
    // must not be kept across another read.
    const AnimationEvent& event(const std::string& animation, const std::string& name)
    {
        const int a = type.findAnimation(animation);
        EXPECT_GE(a, 0) << animation;
        for (const AnimationEvent& e : type.animations[size_t(a)].events)
            if (e.name == name) return e;
        ADD_FAILURE() << "no event " << name;
        // Static, so the reference returned after a failed search still refers to a living object.
        static AnimationEvent none;
        return none;
    }
    // Describes the fallback for a model with no usable animations: a single non-static one over
    // frames 0 to 100 that points back at its type.
    void expectOnlyAll()
    {
        ASSERT_EQ(type.animations.size(), 1u);
        EXPECT_EQ(type.animations[0].name, "ALL");
        EXPECT_FALSE(type.animations[0].isStatic);
        EXPECT_EQ(type.animations[0].start, 0.0f);
        EXPECT_EQ(type.animations[0].end, 100.0f);
        EXPECT_EQ(type.animations[0].owner, &type);
    }
};

TEST_F(ExtendedObjReaders, LodFileGroupsLayersBySuffixAndGivesTheirRanges)
{
    // Names and groups have one entry per logical layer, while ranges have one per model layer.
    // That is why the sample expects two names but three ranges.
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        bool file;
        std::vector<std::string> names;
        std::vector<std::vector<int32_t>> groups;
        std::vector<LodRange> ranges;
    };
    const std::vector<LodRange> none(3, LodRange{});
    // With _lod1=40 and _lod2=80, wall_lod1 is shown from 0 to 40 and wall_lod2 from 40, where the
    // previous level ends, to 80. The door has no suffix, so it spans everything up to the largest
    // distance. In the row cut short by an empty line just _lod1=40 is read: wall_lod2 matches no
    // suffix, keeps its full name and gets 0 to 40, as the door does.
    const std::vector<LodRange> example = {{0, 40}, {40, 80}, {0, 80}};
    const Case cases[] = {
        {"example", ozra_writers::sampleLodLines(), true, {"wall", "door"}, {{0, 1}, {2}}, example},
        // A line without '=' has no distance: it is skipped, the others still count.
        {"no '='", {"_lod0", "_lod1=40", "=", "_lod2=80"}, true, {"wall", "door"}, {{0, 1}, {2}}, example},
        {"no file", {}, false, {"wall_lod1", "wall_lod2", "door"}, {{0}, {1}, {2}}, none},
        {"no lines", {}, true, {"wall_lod1", "wall_lod2", "door"}, {{0}, {1}, {2}}, none},
        {"ends at an empty line", {"_lod1=40", "", "_lod2=80"}, true, {"wall", "wall_lod2", "door"}, {{0}, {1}, {2}},
         {{0, 40}, {0, 40}, {0, 40}}},
    };
    for (const Case& c : cases) {
        // One type is read again for every row and encoding, so each read must replace the former
        // result completely. The "no file" row, for instance, expects three separate layers right
        // after rows that had merged two of them.
        for (bool wide : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (wide ? " UTF-16" : " UTF-8"));
            if (c.file) {
                lod(c.lines, wide);
            } else {
                type.readLodFile(nullptr);
            }
            EXPECT_EQ(type.layerNames, c.names);
            EXPECT_EQ(type.layerGroups, c.groups);
            ASSERT_EQ(type.lodRanges.size(), c.ranges.size());
            for (size_t i = 0; i < c.ranges.size(); ++i) {
                EXPECT_EQ(type.lodRanges[i].near, c.ranges[i].near) << i;
                EXPECT_EQ(type.lodRanges[i].far, c.ranges[i].far) << i;
            }
        }
    }
}

TEST_F(ExtendedObjReaders, AnimationLinesGiveFramesAtTheModelRate)
{
    bool ok = false;
    // The last part of a time is hundredths of a second, not frames: 0.03.15 is 3.15 s, and at 30
    // frames a second that is frame 94.5. Likewise 0.00.10 is 0.1 s, or frame 3. STATIC after the
    // bracket marks the animation as static.
    events({"#(\"idle\",0.00.00,0.02.00)", "#(\"open\",0.02.00,0.03.15)STATIC", "#(\"odd\",1.2,0.00.10)", "#neither"},
           &ok);
    // Odd lines do not fail the file; the malformed time and the line of neither form still count
    // as a successful read.
    EXPECT_TRUE(ok);
    ASSERT_EQ(type.getAnimationCount(), 4);
    EXPECT_EQ(type.animations[0].name, "idle");
    EXPECT_FALSE(type.animations[0].isStatic);
    EXPECT_EQ(type.getAnimationRange(0).start, 0.0f);
    EXPECT_EQ(type.getAnimationRange(0).end, 60.0f);
    EXPECT_EQ(type.animations[1].name, "open");
    EXPECT_TRUE(type.animations[1].isStatic);
    EXPECT_FLOAT_EQ(type.animations[1].start, 60.0f);
    EXPECT_FLOAT_EQ(type.animations[1].end, 94.5f);
    // A time without three parts is -1 s.
    EXPECT_FLOAT_EQ(type.animations[2].start, -30.0f);
    EXPECT_FLOAT_EQ(type.animations[2].end, 3.0f);
    // A line of neither form still adds an animation, with no name.
    EXPECT_EQ(type.animations[3].name, "");
    EXPECT_EQ(type.findAnimation("open"), 1);
    EXPECT_EQ(type.findAnimation("Open"), -1);
}

TEST_F(ExtendedObjReaders, EventLinesOfEveryForm)
{
    // Layer events store indexes of logical layers, which exist once the level-of-detail file has
    // grouped the model layers, so that file is read first.
    lod(ozra_writers::sampleLodLines());
    for (bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "UTF-16" : "UTF-8");
        used.clear();
        bool ok = false;
        const std::string printed =
            events(joined(ozra_writers::sampleAnimationLines(), ozra_writers::sampleEventLines()), &ok, wide);
        EXPECT_TRUE(ok);
        EXPECT_EQ(printed, "");
        ASSERT_EQ(type.getAnimationCount(), 2);
        EXPECT_EQ(type.animations[0].events.size(), 10u);
        EXPECT_TRUE(type.animations[1].events.empty());  // "nowhere" belongs to no animation

        const AnimationEvent& show = event("idle", "show");
        EXPECT_EQ(show.kind, AnimationEvent::kLayer);
        EXPECT_EQ(show.layers, std::vector<int32_t>{0});

        const AnimationEvent& steps = event("idle", "steps");
        EXPECT_EQ(steps.kind, AnimationEvent::kSound);
        EXPECT_EQ(steps.time, 1500u);
        ASSERT_EQ(steps.sounds.size(), 2u);
        EXPECT_EQ(steps.sounds[1].name, "step2");
        EXPECT_FLOAT_EQ(steps.volumeMin, 0.4f);
        EXPECT_FLOAT_EQ(steps.volumeMax, 0.8f);
        EXPECT_EQ(steps.node, -1);
        EXPECT_EQ(steps.volume, 1.0f);
        EXPECT_TRUE(steps.is2D);
        EXPECT_EQ(steps.priorityPercent, 100);
        EXPECT_EQ(steps.rangeNear, 2.0f);
        EXPECT_EQ(steps.rangeFar, 30.0f);
        EXPECT_EQ(steps.loopTime, 0.0f);
        EXPECT_EQ(steps.curve, 0);

        const AnimationEvent& hum = event("idle", "hum");
        EXPECT_EQ(hum.node, 1);
        EXPECT_EQ(hum.period, 2.0f);
        // The volume of 0.5 is expected at both ends of the range as well, so a swing between them
        // over the period of 2 leaves the level constant.
        EXPECT_EQ(hum.volume, 0.5f);
        EXPECT_EQ(hum.volumeMin, 0.5f);
        EXPECT_EQ(hum.volumeMax, 0.5f);
        EXPECT_FALSE(hum.is2D);
        EXPECT_EQ(hum.localTransform.translation().y, 2.0f);
        EXPECT_EQ(hum.localTransform.translation().z, 3.0f);
        EXPECT_EQ(hum.priorityPercent, 10);
        EXPECT_EQ(hum.rangeNear, 5.0f);
        EXPECT_EQ(hum.rangeFar, 40.0f);
        EXPECT_EQ(hum.curve, 2);
        EXPECT_EQ(hum.loopTime, 1.5f);

        const AnimationEvent& puff = event("idle", "puff");
        EXPECT_EQ(puff.kind, AnimationEvent::kParticle);
        EXPECT_TRUE(puff.enabled);
        EXPECT_EQ(puff.particleName, "sparks");
        // The number of shape values depends on the mode: mode 0 has three, here zeros and for
        // "cloud" 1, 2, 3, while mode 1 has one, the 0.5 of "ring".
        EXPECT_EQ(puff.shapeMode, 0);
        EXPECT_EQ(puff.shapeParams, (std::vector<float>{0, 0, 0}));
        EXPECT_EQ(puff.power, 1.0f);
        EXPECT_EQ(puff.size, 2.0f);
        EXPECT_EQ(puff.intensity, 3.0f);
        EXPECT_EQ(puff.duration, 200);

        const AnimationEvent& ring = event("idle", "ring");
        EXPECT_EQ(ring.node, 0);
        EXPECT_EQ(ring.shapeMode, 1);
        EXPECT_EQ(ring.shapeParams, std::vector<float>{0.5f});
        EXPECT_EQ(ring.duration, 500);
        ASSERT_EQ(ring.keys.size(), 2u);
        EXPECT_EQ(ring.keys[1].intensity, 2.0f);
        EXPECT_EQ(ring.keys[1].timeMs, 1000.0f);

        const AnimationEvent& cloud = event("idle", "cloud");
        EXPECT_EQ(cloud.shapeMode, 0);
        EXPECT_EQ(cloud.shapeParams, (std::vector<float>{1, 2, 3}));

        // Not in the particle folder: disabled; three key values make no key.
        const AnimationEvent& plain = event("idle", "plain");
        EXPECT_FALSE(plain.enabled);
        EXPECT_TRUE(plain.keys.empty());
        EXPECT_EQ(used, std::vector<std::string>{"sparks"});

        EXPECT_FLOAT_EQ(event("idle", "fast").speed, 0.3f);
        const AnimationEvent& fade = event("idle", "fade");
        EXPECT_EQ(fade.kind, AnimationEvent::kSoundChange);
        EXPECT_EQ(fade.targetName, "steps");
        // A change with no fade time sets the volume at once when played, and the stop flag then
        // does not end the sound; the instance tests rely on this.
        EXPECT_EQ(fade.fadeTime, 0.0f);
        EXPECT_TRUE(fade.stopAfterFade);

        // Comes from a line starting with "//idle". Such a line is not dropped: it is parsed in
        // full and joins "idle" as a disabled event, sounds included.
        const AnimationEvent& off = event("idle", "off");
        EXPECT_FALSE(off.enabled);
        ASSERT_EQ(off.sounds.size(), 1u);
    }
}

// A file that fails, and a file that gives no animation, both leave the single "ALL".
TEST_F(ExtendedObjReaders, AnEventBelongsToTheAnimationsOfItsNameAboveIt)
{
    const std::string idle = "#(\"idle\",0.00.00,0.02.00)";
    // Event a stands above any "idle" and is lost. Event b finds the first "idle" and joins it
    // alone. Event c finds two animations of that name and is added to both, which gives "bc" and
    // "c".
    events({"idle#0#a#speed#1", idle, "idle#0#b#speed#2", idle, "idle#0#c#speed#3"});
    ASSERT_EQ(type.getAnimationCount(), 2);
    // Joins the event names into one string, so a single comparison covers both which events are
    // there and their order.
    auto names = [](const ExtendedObjAnimation& a) {
        std::string out;
        for (const AnimationEvent& e : a.events) out += e.name;
        return out;
    };
    EXPECT_EQ(names(type.animations[0]), "bc");
    EXPECT_EQ(names(type.animations[1]), "c");
}

TEST_F(ExtendedObjReaders, NumbersReadAsAtofReadsThem)
{
    // The C library's atof is the reference, so its habits are the rule: reading stops at the
    // first character that does not fit ("12abc" is 12, "1e" is 1, "1.5.6" is 1.5), text without a
    // number is 0, and hexadecimal counts ("0x10" is 16). The result is then narrowed to float,
    // where 3.4028236e38 is too large and becomes infinity.
    const char* numbers[] = {"1",     "-2.5",      "1e5",    "1e",          ".5",       "-.5",      "+3",
                             " 4",    "0x10",      "-0x1p3", "inf",         "-Infinity", "nan",     "1e400",
                             "-1e400", "1e-400",   "abc",    "12abc",       "0.1",      "-0",       "00012",
                             "1.5.6", "3.4028236e38", "1.00000005960464477539", "-", "-.", "i"};
    std::vector<std::string> lines = {"#(\"idle\",0.00.00,0.02.00)"};
    for (const char* n : numbers) lines.push_back(std::string("idle#0#x#speed#") + n);
    events(lines);
    const std::vector<AnimationEvent>& read = type.animations.at(0).events;
    // Stops the test on a wrong count, since the loop pairs event i with number i.
    ASSERT_EQ(read.size(), std::size(numbers));
    for (size_t i = 0; i < read.size(); ++i) {
        const float want = float(std::atof(numbers[i]));
        // A NaN is unequal even to itself, so it needs its own check.
        if (std::isnan(want))
            EXPECT_TRUE(std::isnan(read[i].speed)) << numbers[i];
        else
            EXPECT_EQ(read[i].speed, want) << numbers[i];
    }

    // Times: strtol's value, kept in 32 bits (out-of-range values clamp first).
    const char* times[] = {"0", "1500", "-5", "+7", " 8", "12abc", "99999999999999999999", "-99999999999999999999",
                           "4294967295", "4294967296", "abc", "-", "0x10", "007"};
    lines = {"#(\"idle\",0.00.00,0.02.00)"};
    for (const char* t : times) lines.push_back(std::string("idle#") + t + "#x#speed#1");
    events(lines);
    // Fetched anew, because the second read replaced the animations that the earlier reference
    // pointed into.
    const std::vector<AnimationEvent>& timed = type.animations.at(0).events;
    ASSERT_EQ(timed.size(), std::size(times));
    for (size_t i = 0; i < timed.size(); ++i) {
        const long long value = std::strtol(times[i], nullptr, 10);
        // Where long has 64 bits, "4294967296" is clamped to 4294967295. A negative value wraps
        // when stored unsigned: "-5" becomes 4294967291, and the hugely negative one is clamped to
        // -2147483648 first and stored as 2147483648. Base 10 makes "0x10" read as 0, unlike the
        // float case above.
        EXPECT_EQ(timed[i].time, uint32_t(std::clamp<long long>(value, INT32_MIN, UINT32_MAX))) << times[i];
    }
}

TEST_F(ExtendedObjReaders, FilesWithoutAnimationsGiveAll)
{
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        bool ok;
        const char* printed;
    };
    // A line with fewer than four pieces rejects the whole file, the good animation and event
    // above it included. The other rows are successful reads that yield no animation: an empty
    // line ends the reading, so the "idle" below it is not seen, and an event alone has nothing to
    // belong to.
    const Case cases[] = {
        {"three pieces", {"#(\"idle\",0.00.00,0.02.00)", "idle#1#speed#speed#2", "idle#100#x"}, false,
         "lvl/model.xdnss line 3: fewer than four pieces; the events file is not used\n"},
        {"empty file", {}, true, ""},
        {"first line empty", {"", "#(\"idle\",0.00.00,0.02.00)"}, true, ""},
        {"events only", {"idle#1#s#speed#2"}, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts as the opposite of the expected answer, so the check can pass only if the result
        // was really stored.
        bool ok = !c.ok;
        EXPECT_EQ(events(c.lines, &ok), c.printed);
        EXPECT_EQ(ok, c.ok);
        expectOnlyAll();
    }
    testing::internal::CaptureStdout();
    // No events file at all is reported as false but without a message, and the type still gets
    // its fallback animation.
    EXPECT_FALSE(type.readEventsFile(nullptr, "lvl/model.xdnss", {}, nullptr));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    expectOnlyAll();
}

// Lines that end before the pieces their kind needs are kept disabled, with a message.
TEST_F(ExtendedObjReaders, EventLinesThatEndEarlyAreReadDisabled)
{
    // Each line has at least the four pieces that keep the file valid but stops short of what its
    // kind needs. "speed" has no value; "particle" has two numbers after the node instead of
    // three; "particle_v2" in mode 0 has two shape values instead of three. Priority and the two
    // range values may be left out together, but a line that starts them must give all three, so
    // "#x#100" and "#x#100#2" end early.
    const char* lines[] = {
        "idle#1#e#sound#999#a#b#UnknownNode#1#x",
        "idle#1#e#sound#2#a",
        "idle#1#e#sound",
        "idle#1#e#sound#a#UnknownNode#1",
        "idle#1#e#sound#a#VMIN:1#VMAX:2#PERIOD:3",
        "idle#1#e#sound#a#UnknownNode#1#3d#1#2#3",
        "idle#1#e#sound#a#UnknownNode#1#x#100",
        "idle#1#e#sound#a#UnknownNode#1#x#100#2",
        "idle#1#e#particle#sparks#UnknownNode#1#1",
        "idle#1#e#particle_v2#sparks#UnknownNode#1#1#1",
        "idle#1#e#particle_v2#sparks#UnknownNode#1#1#1#1",
        "idle#1#e#particle_v2#sparks#UnknownNode#1#1#1#0#1#2",
        "idle#1#e#speed",
        "idle#1#e#sound_change#steps#1#0",
    };
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        EXPECT_EQ(events({"#(\"idle\",0.00.00,0.02.00)", line}),
                  "lvl/model.xdnss line 2: the event line ends early; the event is disabled\n");
        ASSERT_EQ(type.animations[0].events.size(), 1u);
        EXPECT_FALSE(type.animations[0].events[0].enabled);
    }
    // Complete lines of the same kinds, huge numbers and zero bytes included, stay enabled.
    const std::string zero("idle#1#e#speed#2\0#9", 19);
    // An unknown node and numbers too large for their type do not disable an event. The zero-byte
    // line was built with an explicit length of 19, because a plain C string would end at the zero
    // and lose "#9".
    for (const std::string& line : {std::string("idle#1#e#layer"), std::string("idle#1#e#sound#0#UnknownNode#1#x"),
                                   std::string("idle#99999999999999999999#e#sound#a#UnknownNode#1e999#x#99999999999#1#2"),
                                   std::string("idle#1#e#particle#sparks#UnknownNode#1#1#1"), zero}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(events({"#(\"idle\",0.00.00,0.02.00)", line}), "");
        ASSERT_EQ(type.animations[0].events.size(), 1u);
        EXPECT_TRUE(type.animations[0].events[0].enabled);
    }
}

// The flare cache of a scene, recording the names asked for.
struct Flares : FlareSource {
    FlareSystem* getFlareSystem(const std::string& name) override
    {
        asked.push_back(name);
        // The address is a mere marker that compares as not null. No flare system lives there, so
        // it must not be dereferenced.
        return name == "glow" ? reinterpret_cast<FlareSystem*>(&asked) : nullptr;
    }
    std::vector<std::string> asked;
};

// Lays out a small level on disk and loads the model by path. The level-of-detail file has a fixed
// name beside the model, the events file has the model's name with "ss" added, and effects are
// looked up under the level directory instead. The inner block ends the type's life while the
// cache still exists, so the last check can see that all references were returned.
TEST(ExtendedObjLoad, ReadsTheSideFilesBesideTheModelAndHoldsItsSounds)
{
    ozra_test::ScopedRecordingAudio audio;
    Ozra::SoundManager manager{0, 0};
    ozra_test::TempFolder folder;
    std::filesystem::create_directories(folder.file("sounds"));
    std::filesystem::create_directories(folder.file("level/particle/sparks"));
    std::filesystem::create_directories(folder.file("level/objects"));
    ozra_test::writeBytes(folder.file("level/objects/model.xdn"), ozra_writers::sideFileModel());
    ozra_test::writeBytes(folder.file("level/objects/info.lod"), sideFileBytes(ozra_writers::sampleLodLines()));
    ozra_test::writeBytes(
        folder.file("level/objects/model.xdnss"),
        sideFileBytes(joined(ozra_writers::sampleAnimationLines(), ozra_writers::sampleEventLines())));
    // "hum" is left without a file on purpose, to show that its entry stays null while the rest
    // loads.
    for (const char* s : {"step1", "step2"})
        ozra_test::writeBytes(folder.file(std::string("sounds/") + s),
                              Ozra::wavPcm16(1, 8000, std::vector<int16_t>(100, 500)));

    Ozra::SoundCache cache(&manager, folder.file("sounds/"));
    DummyResourceManager textures;
    Flares flares;
    std::vector<std::string> used;
    {
        ExtendedObj type(&textures, &cache);
        // Set before loading, because the effect names in the events are checked against this
        // level's particle folder during the load.
        type.levelDirectory = folder.file("level");
        testing::internal::CaptureStdout();
        type.load(folder.file("level/objects/model.xdn"), false, &used, &flares);
        testing::internal::GetCapturedStdout();

        EXPECT_EQ(type.eventsPath, folder.file("level/objects/model.xdnss"));
        EXPECT_EQ(type.getLayerCount(), 2);
        EXPECT_EQ(type.getLayerName(0), "wall");
        EXPECT_EQ(used, std::vector<std::string>{"sparks"});
        EXPECT_TRUE(type.animations[0].events[3].enabled);  // "puff": its effect is in the folder

        // Every entry of every sound event holds a reference, disabled events included;
        // a sound that is not there leaves its entry null.
        const std::vector<AnimationEvent>& idle = type.animations[0].events;
        EXPECT_NE(idle[1].sounds[0].sample, nullptr);
        EXPECT_EQ(idle[9].sounds[0].sample, idle[1].sounds[0].sample);  // "//idle" takes step1 too
        EXPECT_EQ(idle[2].sounds[0].sample, nullptr);                   // "hum" has no file
        // "steps" and the disabled "off" both name step1. They share one sample but hold a
        // reference each, hence 2.
        EXPECT_EQ(cache.findBySample(idle[1].sounds[0].sample)->refCount, 2);

        // "bulb FLARE(glow,1)" uses "glow"; only light nodes carry flares.
        EXPECT_EQ(flares.asked, std::vector<std::string>{"glow"});
        ASSERT_EQ(type.flares.size(), 1u);
        EXPECT_EQ(type.flares.begin()->first->name, "bulb FLARE(glow,1)");
        EXPECT_NE(type.flares.begin()->second, nullptr);
    }
    // The type gave every reference back.
    EXPECT_TRUE(cache.entries().empty());
}

}  // namespace
