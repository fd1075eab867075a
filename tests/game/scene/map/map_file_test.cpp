#include "game/scene/map/map_file.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/loop/batch_queue.h"
#include "engine/core/scripting/script_runner.h"
#include "engine/renderscene/visibility_builder.h"
#include "engineslowlevel/corelib/common/timer.h"
#include "game/scene/map/construct_file.h"
#include "game/scene/my_gameplay_scene.h"
#include "game/scene/properties/scene_lights.h"
#include "tests/game/scene/physics/physics_fixtures.h"
#include "tests/support/file_fixtures.h"
#include "tests/support/scoped_state.h"
#include "tools/writers/hf3map_writer.h"
#include "tools/writers/scnprop_writer.h"

using ozra_writers::Hf3mapWriter;
using ozra_writers::MapVolumeLines;
using ozra_writers::mapPlace;

namespace {

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

MapFileContents read(const std::string& text, std::string* messages = nullptr)
{
    MapFileContents out;
    testing::internal::CaptureStderr();
    readHf3Map(linesOf(text), "test.hf3map", out);
    const std::string printed = testing::internal::GetCapturedStderr();
    if (messages) *messages = printed;
    return out;
}

// Makes instances of one four-layer type in a physics world, and records what it is asked.
class StubFactory : public ObjectFactory {
public:
    StubFactory()
    {
        type = world.type({{"a", {0, 0, 0}, 0}, {"b", {0, 0, 0}, 1}, {"c", {0, 0, 0}, 2}, {"d", {0, 0, 0}, 3}},
                          [](ozra_writers::PhysicsFileWriter&) {});
    }
    PhysicalObjInstance* createInstance(const std::string& typeName, int32_t, const std::string& aiGroup,
                                        const std::string& aiScript, bool, int32_t) override
    {
        log.push_back("create " + typeName + "|" + aiGroup + "|" + aiScript);
        if (typeName == "missing") return nullptr;
        return new PhysicalObjInstance(type, &world.scene, Ozra::float3x4::identity(), {}, "");
    }
    void loadType(const std::string& typeName, const std::string& groups, bool) override
    {
        log.push_back("load " + typeName + "|" + groups);
    }

    physics_test::World world;
    PhysicalObjLoader* type = nullptr;
    std::vector<std::string> log;
};

// A map over lights without a render scene, a visibility builder of its own and the stub factory.
struct MapFixture {
    MapFixture()
    {
        SceneMap::Links l;
        l.lights = &lights;
        l.factory = &factory;
        l.visibility = &visibility;
        l.addSceneLayer = [this](const std::string& name) { layers.push_back(name); };
        l.resetSceneLayers = [this] { layers.clear(); };
        l.lightShadows = &shadows;
        map = std::make_unique<SceneMap>(std::move(l));
    }
    ~MapFixture() { map.reset(); }
    void build(const std::string& text, Ozra::BatchQueue* queue = nullptr)
    {
        map->clearMap();
        MapFileContents contents;
        testing::internal::CaptureStdout();
        readHf3Map(linesOf(text), "test.hf3map", contents);
        map->buildFrom(contents, nullptr, nullptr, &named, false, queue);
        testing::internal::GetCapturedStdout();
    }

    StubFactory factory;  // outlives the map: the instances' type lives in its world
    SceneLights lights{nullptr};
    Ozra::RenderScene::VisibilityBuilder visibility{nullptr};
    std::vector<std::string> layers;
    bool shadows = true;
    std::vector<std::pair<MapObject*, std::string>> named;
    std::unique_ptr<SceneMap> map;
};

}  // namespace

TEST(MapFile, CurrentFormatHeaderLayersAndLightValues)
{
    // A point light right after the version line.
    Hf3mapWriter w(true);
    ozra_writers::MapLightLines point;
    point.name = "p";
    point.transform = mapPlace(1, 2, 3);
    point.range = 7;
    point.intensity = 2;
    point.red = 3;  // clamped
    point.green = -1;
    point.blue = 0.5f;
    point.options = {"SCENE_LAYER:2", "shadow_dist_min:5", "shadow_dist_max:9", "glow", "0.25"};
    w.light(point);
    MapFileContents c = read(w.text());
    ASSERT_TRUE(c.currentFormat);
    ASSERT_EQ(c.lights.size(), 1u);
    const MapLightEntry& l = c.lights[0];
    EXPECT_EQ(l.line, 1);
    EXPECT_EQ(l.name, "p");
    EXPECT_EQ(l.transform.m[3], 1.0f);
    EXPECT_EQ(l.transform.m[11], 3.0f);
    EXPECT_EQ(l.range, 7.0f);
    EXPECT_EQ(l.red, 1.0f);
    EXPECT_EQ(l.green, 0.0f);
    EXPECT_EQ(l.blue, 0.5f);
    EXPECT_EQ(l.layer, 2);
    EXPECT_EQ(l.shadowFadeStart, 5.0f);
    EXPECT_EQ(l.shadowFadeEnd, 9.0f);
    EXPECT_EQ(l.flareName, "glow");
    EXPECT_EQ(l.flareScale, 0.25f);

    // The layers line: pieces from the third on; entries start at line 3.
    Hf3mapWriter layered(true, {"Street", "Roof"});
    layered.light(point);
    c = read(layered.text());
    EXPECT_EQ(c.layers, (std::vector<std::string>{"Street", "Roof"}));
    ASSERT_EQ(c.lights.size(), 1u);
    EXPECT_EQ(c.lights[0].line, 3);
}

TEST(MapFile, LineThatIsNoNumberReadsAsAPointLightAndKeyedLinesTakeTheTextAfterTheirKey)
{
    std::string text = "ver:Tharrow\nabc\nname\n";
    for (int k = 0; k < 12; ++k) text += "0\n";
    text += "5\n1\n1\n1\n1\n0\nSCENE_LAYER\n\n";  // a layer line without ':' leaves the layer
    MapFileContents c = read(text);
    ASSERT_EQ(c.lights.size(), 1u);
    EXPECT_FALSE(c.lights[0].spot);
    EXPECT_EQ(c.lights[0].name, "name");
    EXPECT_EQ(c.lights[0].layer, 0);

    struct Case {
        std::string group, script, wantGroup, wantScript;
    } cases[] = {
        {"AI_GROUP:EMPTY_GROUP", "AI_SCRIPT:guard", "", "guard"},
        {"AI_GROUP:g1", "", "g1", ""},
        // Keys not at the start: the text after the key, not a fixed column.
        {"  AI_GROUP:walkers", "xx AI_SCRIPT:door_static", "walkers", "door_static"},
        {"AI_GROUP:", "AI_SCRIPT:", "", ""},
    };
    for (const Case& k : cases) {
        Hf3mapWriter w(true);
        w.object({"o", "crate", k.group, k.script, mapPlace(4, 5, 6), "SCENE_LAYER:3", 2});
        c = read(w.text());
        ASSERT_EQ(c.objects.size(), 1u) << k.group;
        EXPECT_EQ(c.objects[0].aiGroup, k.wantGroup) << k.group;
        EXPECT_EQ(c.objects[0].aiScript, k.wantScript) << k.script;
        EXPECT_EQ(c.objects[0].typeName, "crate");
        EXPECT_EQ(c.objects[0].transform.m[7], 5.0f);
        EXPECT_EQ(c.objects[0].layer, 3);
    }
}

TEST(MapFile, NumbersTooLargeForTheirFieldsAreClamped)
{
    EXPECT_EQ(mapLineInt("SCENE_LAYER:99999999999999999999", 0), INT32_MAX);
    EXPECT_EQ(mapLineInt("SCENE_LAYER:-99999999999", 0), INT32_MIN);
    EXPECT_EQ(mapLineInt("SCENE_LAYER", 7), 7);
    EXPECT_EQ(mapLineFloat("shadow_dist_min:1e999", 0.0f), FLT_MAX);
    EXPECT_EQ(mapLineFloat("shadow_dist_min:-1e300", 0.0f), -FLT_MAX);
}

TEST(MapFile, NumbersReadExactlyAsTheCLibraryReadsThem)
{
    // Odd forms, then many plain decimals: every one bit for bit what strtod and strtoll give.
    std::vector<std::string> texts = {"0",    "-0",     "+3.5",  " \t7.25", "1.",      ".5",      "-.5",   "5.5abc",
                                      "1e3",  "1E-2",   "0x1p3", "inf",     "-nan",    "abc",     "-",     "",
                                      "0.1",  "0.3",    "1.15",  "16777217", "3.4028236e38", "9007199254740993",
                                      "123456789012345678", "0.000000000000000001", "2147483648", "-2147483649",
                                      "99999999999", "12 34"};
    uint64_t seed = 42;
    for (int i = 0; i < 20000; ++i) {
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        const uint64_t r = seed >> 11;
        std::string t = (r & 1) ? "-" : "";
        t += std::to_string((r >> 1) % 100000);
        if ((r >> 20) % 3) t += "." + std::to_string((r >> 24) % 1000000000);
        texts.push_back(t);
    }
    for (const std::string& t : texts) {
        const double d = std::strtod(t.c_str(), nullptr);
        const float want = std::isnan(d) ? float(d) : float(std::clamp(d, double(-FLT_MAX), double(FLT_MAX)));
        const float got = mapLineFloat("k:" + t, 0.0f);
        EXPECT_TRUE(std::memcmp(&got, &want, sizeof got) == 0 || (std::isnan(got) && std::isnan(want))) << t;
        const long long l = std::strtoll(t.c_str(), nullptr, 10);
        EXPECT_EQ(mapLineInt("k:" + t, 0), int32_t(std::clamp<long long>(l, INT32_MIN, INT32_MAX))) << t;
    }
}

TEST(MapFile, SpotLightWithoutRangeIsRejectedWithItsLines)
{
    Hf3mapWriter w(true);
    ozra_writers::MapLightLines spot;
    spot.spot = true;
    spot.name = "dark";
    spot.range = 0;
    spot.options = {"SCENE_LAYER:1"};
    w.light(spot);
    w.object({"after", "crate", "", "", mapPlace(0, 0, 0), "", 2});
    const MapFileContents c = read(w.text());
    EXPECT_TRUE(c.lights.empty());
    EXPECT_EQ(c.droppedEntries, 1);
    // Nothing of the rejected entry is read as another entry.
    ASSERT_EQ(c.objects.size(), 1u);
    EXPECT_EQ(c.objects[0].name, "after");
    EXPECT_TRUE(c.volumes.empty());
}

TEST(MapFile, OldFormatReadsFixedOffsetsAndBothObjectTypes)
{
    const MapFileContents c = read(ozra_writers::demoLevelMapOldFormat());
    EXPECT_FALSE(c.currentFormat);
    EXPECT_EQ(c.layers, (std::vector<std::string>{"Street", "Roof"}));
    ASSERT_EQ(c.objects.size(), 5u);
    EXPECT_EQ(c.objects[2].name, "crate_b");  // written as type 3
    EXPECT_EQ(c.objects[2].typeName, "");
    EXPECT_EQ(c.objects[2].listName, "crate");
    EXPECT_EQ(c.objects[2].transform.m[3], 1.5f);
    ASSERT_EQ(c.lights.size(), 2u);
    EXPECT_TRUE(c.lights[0].oldFormat);
    EXPECT_EQ(c.lights[0].range, 8.0f);
    EXPECT_EQ(c.lights[0].intensity, 2.0f);
    EXPECT_EQ(c.lights[0].green, 0.8f);
    EXPECT_EQ(c.lights[0].blue, 0.5f);
    EXPECT_TRUE(c.lights[1].spot);
    EXPECT_EQ(c.lights[1].range, 12.0f);
    EXPECT_EQ(c.lights[1].innerAngle, 0.5f);
    EXPECT_EQ(c.lights[1].outerAngle, 0.8f);
    EXPECT_EQ(c.lights[1].shadowFlag, 1);
    EXPECT_TRUE(c.constructs.empty());
    ASSERT_EQ(c.volumes.size(), 2u);
    EXPECT_EQ(c.volumes[1].kind, 3);
    EXPECT_EQ(c.volumes[1].outline.size(), 4u);
}

// Cut at every line, both formats: no read past the end; what is read is the full file's
// records in order, and an entry the end cuts off is dropped with a message naming its line.
TEST(MapFile, FileCutAtAnyLineDropsTheCutEntryWithAMessage)
{
    for (bool current : {true, false}) {
        const std::string full = current ? ozra_writers::demoLevelMap() : ozra_writers::demoLevelMapOldFormat();
        const MapFileContents whole = read(full);
        const std::vector<std::string> lines = linesOf(full);
        for (size_t cut = 0; cut <= lines.size(); ++cut) {
            std::string text;
            for (size_t i = 0; i < cut; ++i) text += lines[i] + "\n";
            std::string messages;
            const MapFileContents c = read(text, &messages);
            ASSERT_LE(c.objects.size(), whole.objects.size());
            for (size_t k = 0; k < c.objects.size(); ++k) EXPECT_EQ(c.objects[k].name, whole.objects[k].name);
            ASSERT_LE(c.lights.size(), whole.lights.size());
            for (size_t k = 0; k < c.lights.size(); ++k) EXPECT_EQ(c.lights[k].name, whole.lights[k].name);
            ASSERT_LE(c.volumes.size(), whole.volumes.size());
            if (c.droppedEntries > 0) {
                EXPECT_NE(messages.find("test.hf3map:"), std::string::npos) << messages;
                EXPECT_NE(messages.find("cut off"), std::string::npos) << messages;
            }
        }
    }
    std::string messages;
    const MapFileContents c = read("ver:Tharrow\n\n2\nname\n1\n2\n", &messages);
    EXPECT_TRUE(c.objects.empty());
    EXPECT_EQ(messages, "test.hf3map:3: map entry cut off by the end of the file, dropped\n");
}

TEST(MapFile, OutlineIsValidOnlyConvexAndCounterClockwise)
{
    using P = std::vector<Ozra::float2>;
    EXPECT_TRUE(isValidOutline(P{{0, 0}, {1, 0}, {1, 1}, {0, 1}}));
    EXPECT_FALSE(isValidOutline(P{{0, 0}, {0, 1}, {1, 1}, {1, 0}}));
    EXPECT_FALSE(isValidOutline(P{{0, 0}, {1, 0}}));
    EXPECT_FALSE(isValidOutline(P{{0, 0}, {2, 0}, {1, 0.2f}, {2, 2}, {0, 2}}));  // concave
    EXPECT_FALSE(isValidOutline(P{{0, 0}, {1, 0}, {1, NAN}}));
}

TEST(MapFile, DisablingAnObjectKeepsItsMaskAndEnablingRestoresIt)
{
    MapFixture f;
    f.build(ozra_writers::demoLevelMap());
    ASSERT_EQ(f.map->mapObjects.size(), 8u);
    MapObject& crate = *f.map->mapObjects[2];  // on layer 1
    ASSERT_NE(crate.instance, nullptr);
    crate.instance->setLayerMask("1101");
    crate.setEnabled(false, false);
    EXPECT_EQ(crate.instance->getLayerMask(), "0000");
    EXPECT_EQ(crate.savedLayerMask, "1101");
    crate.instance->setLayerMask("1111");  // locked while disabled
    EXPECT_EQ(crate.instance->getLayerMask(), "0000");
    crate.setEnabled(true, false);
    EXPECT_EQ(crate.instance->getLayerMask(), "1101");

    // By layer: only the layer's objects switch.
    f.map->setLayerEnabled(1, false);
    EXPECT_FALSE(crate.enabled);
    EXPECT_TRUE(crate.enabledByLayer);
    EXPECT_TRUE(f.map->mapObjects[3]->enabled);
    f.map->setLayerEnabled(1, true);
    EXPECT_EQ(crate.instance->getLayerMask(), "1101");
}

TEST(MapFile, WithAQueueTypesLoadFirstAndInstancesComeFromTheTaskAfterThem)
{
    MapFixture f;
    Ozra::BatchQueue queue;
    f.build(ozra_writers::demoLevelMap(), &queue);
    EXPECT_EQ(f.layers, (std::vector<std::string>{"Street", "Roof"}));
    ASSERT_EQ(f.named.size(), 8u);
    EXPECT_EQ(f.named[4].second, "crate");
    EXPECT_EQ(f.factory.log.size(), 8u);  // eight map objects; the construct file is not there
    EXPECT_EQ(f.factory.log[4], "load crate|crates");
    EXPECT_EQ(f.map->mapObjects[4]->instance, nullptr);
    EXPECT_EQ(queue.size(), 1u);
    queue.runAll();
    ASSERT_EQ(f.factory.log.size(), 16u);
    EXPECT_EQ(f.factory.log[12], "create crate|crates|crate");
    const MapObject& lamp = *f.map->mapObjects[3];
    ASSERT_NE(lamp.instance, nullptr);
    EXPECT_EQ(lamp.instance->getTransform().m[7], 3.0f);

    // Lights: values, layers and the shadow switch; both in the lists.
    ASSERT_EQ(f.lights.pointLights.size(), 1u);
    ASSERT_EQ(f.lights.spotLights.size(), 1u);
    const MapPointLight& point = *f.lights.pointLights[0];
    EXPECT_EQ(point.layer, 2);
    EXPECT_EQ(point.castsShadows, 1);
    EXPECT_EQ(point.shadowFadeStart, 15.0f);
    EXPECT_EQ(point.flareName, "glow");
    EXPECT_EQ(point.flareScale, 0.5f);
    EXPECT_EQ(point.transform.m[11], 2.5f);
    EXPECT_EQ(f.lights.spotLights[0]->shadowMode, 0);

    // Volumes: the zone and the occluder register; clearing empties everything.
    f.map->rebuildVisibility();
    ASSERT_EQ(f.map->volumes.size(), 2u);
    EXPECT_NE(f.map->volumes[0]->slot, -1);
    EXPECT_NE(f.visibility.zone(f.map->volumes[0]->slot), nullptr);
    EXPECT_NE(f.visibility.occluder(f.map->volumes[1]->slot), nullptr);
    const int32_t zone = f.map->volumes[0]->slot;
    f.map->clearMap();
    EXPECT_EQ(f.visibility.zone(zone), nullptr);
    EXPECT_TRUE(f.lights.pointLights.empty());
    EXPECT_TRUE(f.map->mapObjects.empty());
    EXPECT_TRUE(f.layers.empty());
}

// Clearing a map of many zones removes them all and rebuilds what is left once: about the
// cost of one rebuild, where a rebuild per removed volume costs hundreds of them.
TEST(MapFile, ClearingManyVolumesRebuildsOnce)
{
    MapFixture f;
    Hf3mapWriter w(true);
    constexpr int kZones = 400;
    for (int i = 0; i < kZones; ++i) {
        MapVolumeLines v;
        v.type = 4;
        v.name = "zone" + std::to_string(i);
        v.transform = mapPlace(float(i % 20) * 4.0f, float(i / 20) * 4.0f, 0);
        v.outline = {0, 0, 2, 0, 2, 2, 0, 2};
        w.volume(v);
    }
    f.build(w.text());
    ASSERT_EQ(f.map->volumes.size(), size_t(kZones));
    f.visibility.setAutoPortals(true);
    const int64_t start = Ozra::clockMicroseconds();
    f.map->rebuildVisibility();
    const int64_t rebuilt = Ozra::clockMicroseconds();
    const int32_t first = f.map->volumes[0]->slot, last = f.map->volumes.back()->slot;
    ASSERT_NE(f.visibility.zone(first), nullptr);
    f.map->clearMap();
    const int64_t cleared = Ozra::clockMicroseconds();
    EXPECT_TRUE(f.map->volumes.empty());
    EXPECT_EQ(f.visibility.zone(first), nullptr);
    EXPECT_EQ(f.visibility.zone(last), nullptr);
    EXPECT_TRUE(f.visibility.autoPortals());  // the portals follow changes again
    EXPECT_LT(cleared - rebuilt, 20 * (rebuilt - start) + 20000) << "rebuild " << rebuilt - start << " us";
}

// nan and inf never reach the scene: each keeps the field's default, said with the file and line.
TEST(MapFile, NumbersThatAreNotFiniteKeepTheDefaultsAndAreSaid)
{
    Hf3mapWriter w(true);
    ozra_writers::MapLightLines point;
    point.name = "p";
    point.transform = mapPlace(1, 2, 3);
    point.options = {"shadow_dist_min:inf", "glow", "nan"};
    w.light(point);
    ozra_writers::MapObjectLines crate;
    crate.name = "c";
    crate.typeName = "crate";
    crate.transform = mapPlace(4, 5, 6);
    w.object(crate);
    ozra_writers::MapLightLines spot;
    spot.spot = true;
    spot.name = "s";
    w.light(spot);
    std::vector<std::string> lines = linesOf(w.text());
    // Line 1 is the light: transform from line 3 (x at 6), range 15, red 17, options from 21; the
    // object at line 25, its transform from 27; the spot light's angles 19 and 20 lines after its
    // type line.
    ASSERT_EQ(lines[1], "0");
    lines[3] = "nan";     // m[0]: stays 1
    lines[6] = "-inf";    // m[3] (x): stays 0
    lines[15] = "NAN";    // range: stays 0
    lines[17] = "inf";    // red: stays 0 (no clamp01 of a NaN)
    ASSERT_EQ(lines[25], "2");
    lines[27 + 11] = "infinity";  // the object's z
    const size_t spotAt = size_t(std::find(lines.begin(), lines.end(), "s") - lines.begin()) - 1;
    ASSERT_EQ(lines[spotAt], "1");
    lines[spotAt + 19] = "nan";   // inner angle: stays 0
    lines[spotAt + 20] = "-inf";  // outer angle: stays 0
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    std::string said;
    MapFileContents c = read(text, &said);
    ASSERT_EQ(c.lights.size(), 2u);
    const MapLightEntry& l = c.lights[0];
    EXPECT_EQ(l.transform.m[0], 1.0f);
    EXPECT_EQ(l.transform.m[3], 0.0f);
    EXPECT_EQ(l.transform.m[7], 2.0f);
    EXPECT_EQ(l.range, 0.0f);
    EXPECT_EQ(l.red, 0.0f);
    EXPECT_EQ(l.green, 1.0f);
    EXPECT_EQ(l.shadowFadeStart, 20.0f);
    EXPECT_EQ(l.flareScale, 1.0f);
    ASSERT_EQ(c.objects.size(), 1u);
    EXPECT_EQ(c.objects[0].transform.m[11], 0.0f);
    EXPECT_EQ(c.objects[0].transform.m[7], 5.0f);
    const MapLightEntry& s = c.lights[1];
    EXPECT_TRUE(s.spot);
    EXPECT_EQ(s.range, 10.0f);
    EXPECT_EQ(s.innerAngle, 0.0f);
    EXPECT_EQ(s.outerAngle, 0.0f);
    for (int line : {4, 7, 16, 18, 22, 24, 39, int(spotAt) + 20, int(spotAt) + 21})
        EXPECT_NE(said.find("test.hf3map:" + std::to_string(line) + ": a number that is not finite; the value stays "),
                  std::string::npos)
            << line << "\n" << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 9) << said;
}

TEST(MapFile, ShadowFlagsFollowTheFormatAndTheSceneSwitch)
{
    struct Case {
        bool current;
        bool sceneSwitch;
        int pointCasts;
        int spotMode;
    } cases[] = {
        {true, true, 1, 0},    // point flag 1, spot flag 0
        {true, false, 0, 0},   // the switch off ignores the flag
        {false, false, 1, 0},  // old format: shadow-off flag, switch not consulted
    };
    for (const Case& k : cases) {
        MapFixture f;
        f.shadows = k.sceneSwitch;
        f.build(k.current ? ozra_writers::demoLevelMap() : ozra_writers::demoLevelMapOldFormat());
        ASSERT_EQ(f.lights.pointLights.size(), 1u);
        EXPECT_EQ(f.lights.pointLights[0]->castsShadows, k.pointCasts) << k.current << k.sceneSwitch;
        EXPECT_EQ(f.lights.spotLights[0]->shadowMode, k.spotMode);
        // Old-format lights are placed like current ones.
        EXPECT_EQ(f.lights.spotLights[0]->transform.m[3], 4.0f);
    }
}

TEST(MapFile, MapThatDoesNotOpenLeavesTheMapEmptyAndSaysSo)
{
    MapFixture f;
    f.build(ozra_writers::demoLevelMap());
    testing::internal::CaptureStdout();
    EXPECT_FALSE(f.map->loadHf3Map("no/such/level.hf3map", nullptr, nullptr, nullptr, nullptr, nullptr, false, nullptr));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "no/such/level.hf3map: map not loaded (the file does not open)\n");
    EXPECT_TRUE(f.map->mapObjects.empty());
    EXPECT_TRUE(f.lights.spotLights.empty());
}

TEST(MapFile, MapInUtf16WithAConstructNamedInAnotherCase)
{
    ozra_test::TempFolder folder;
    test_support::ScopedCurrentPath here(folder.path());
    std::filesystem::create_directories("data/levels/l");
    std::filesystem::create_directories("data/assets");
    const std::string stack = ozra_writers::stackConstruct();
    ozra_test::writeBytes("data/assets/stack.cnst", ozra_test::Bytes(stack.begin(), stack.end()));
    Hf3mapWriter w(true);
    w.construct("pile", "STACK", "tall", mapPlace(2, 0, 0));
    ozra_test::writeBytes("data/levels/l/l.hf3map",
                          ozra_writers::encodeText(w.text(), ozra_writers::TextEncoding::Utf16LE));
    MapFixture f;
    std::vector<HF3mapConstruct*> constructs;
    ASSERT_TRUE(f.map->loadHf3Map("data/levels/l/l.hf3map", nullptr, nullptr, nullptr, &constructs, nullptr, false,
                                  nullptr));
    ASSERT_EQ(constructs.size(), 1u);
    HF3mapConstruct& c = *constructs[0];
    EXPECT_EQ(c.name, "pile");
    ASSERT_EQ(c.objects.size(), 5u);
    ASSERT_EQ(c.instances.size(), 5u);
    for (PhysicalObjInstance* i : c.instances) EXPECT_EQ(i->getTransform().m[3], 2.0f);
    // Moving the construct moves every instance.
    Ozra::float3x4 moved = Ozra::float3x4::identity();
    moved.m[7] = 7.0f;
    c.setTransform(moved);
    for (PhysicalObjInstance* i : c.instances) EXPECT_EQ(i->getTransform().m[7], 7.0f);
}

TEST(ConstructFile, SetsEntriesAndFailuresGiveWhatTheyShould)
{
    const std::string stdc =
        "Construct = { Name = 'x', Objects = { stdc = { {'crate', 'g1', ''}, {'barrel', 'g2', 'guard'} },"
        " {'top', 'g', 's'} } }";
    struct Case {
        std::string chunk, set;
        std::vector<std::string> want;  // type|group|script
        bool message;
    } cases[] = {
        {stdc, "stdc", {"crate|g1|", "barrel|g2|guard"}, false},
        {stdc, "other", {}, true},
        {stdc, "", {"top|g|s"}, false},  // the set tables have no three values
        {"Construct = { Objects = { s = { {'a', 'b'}, {'a','b','c','d'}, {'crate', 5, 's'}, 7 } } }", "s",
         {"crate|5|s"}, false},
        {"Construct = { Objects = { s = { {'a', true, 'c'}, {'a', print, 'c'}, {'k', 'l', 'm'} } } }", "s",
         {"k|l|m"}, false},
        {"Construct = 5", "s", {}, true},
        {"Construct = { Objects = 'none' }", "s", {}, true},
        {"Construct = { Objects = { s = 3 } }", "s", {}, true},
        {"Construct = {", "s", {}, true},                   // syntax error
        {"error('broken')", "s", {}, true},                 // runtime error
        {"while true do end", "s", {}, true},               // stopped by the instruction limit
        {"local t = {} for i = 1, 1e9 do t[i] = string.rep('x', 1e6) .. i end", "s", {}, true},  // memory cap
        {"Construct = setmetatable({}, { __index = function() error('no') end })", "s", {}, true},
    };
    for (const Case& k : cases) {
        testing::internal::CaptureStderr();
        const std::vector<ConstructObject> got = loadConstructText(k.chunk, "c.cnst", k.set);
        const std::string printed = testing::internal::GetCapturedStderr();
        std::vector<std::string> flat;
        for (const ConstructObject& o : got) flat.push_back(o.typeName + "|" + o.aiGroup + "|" + o.aiScript);
        EXPECT_EQ(flat, k.want) << k.chunk;
        if (k.message) {
            EXPECT_EQ(printed.rfind("c.cnst", 0), 0u) << printed;
            EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
        } else {
            EXPECT_EQ(printed, "") << k.chunk;
        }
    }
}

TEST(MapFile, FindingByNameAndADyingInstanceLeavingItsRecords)
{
    MapFixture f;
    f.build(ozra_writers::demoLevelMap());
    PhysicalObjInstance* lamp = f.map->findObjectByName("lamp");
    ASSERT_NE(lamp, nullptr);
    EXPECT_EQ(lamp, f.map->mapObjects[3]->instance);
    EXPECT_EQ(f.map->findObjectByName("LAMP"), nullptr);
    EXPECT_EQ(f.map->findObjectByName("nothing"), nullptr);
    f.map->objectRemoved(lamp);
    EXPECT_EQ(f.map->mapObjects[3]->instance, nullptr);
    delete lamp;

    // A construct's instance leaves its list; removeInstances takes the rest out of others.
    HF3mapConstruct c("c", f.map.get());
    for (int i = 0; i < 3; ++i) c.instances.push_back(f.factory.createInstance("crate", 1, "", "", false, 0));
    std::vector<PhysicalObjInstance*> others = {c.instances[0], nullptr, c.instances[2]};
    c.removeInstances(others);
    EXPECT_EQ(others, std::vector<PhysicalObjInstance*>{nullptr});
    EXPECT_TRUE(c.instances.empty());
}

// levelgen's demo level from the game folder: the map, its construct file and the old-format copy.
TEST(MapFile, DemoLevelLoadsFromTheGameFolder)
{
    test_support::ScopedCurrentPath here(OZRA_GAME_DIR);
    MapFixture f;
    std::vector<MapPointLight*> points;
    std::vector<MapSpotLight*> spots;
    std::vector<std::pair<MapObject*, std::string>> named;
    std::vector<HF3mapConstruct*> constructs;
    std::vector<VisibilityVolume*> volumes;
    ASSERT_TRUE(f.map->loadHf3Map("data/levels/level01/level01.hf3map", &points, &spots, &named, &constructs, &volumes,
                                  false, nullptr));
    EXPECT_EQ(points.size(), 1u);
    EXPECT_EQ(spots.size(), 1u);
    EXPECT_EQ(named.size(), 8u);
    EXPECT_EQ(volumes.size(), 2u);
    EXPECT_EQ(f.layers, (std::vector<std::string>{"Street", "Roof"}));
    ASSERT_EQ(constructs.size(), 1u);
    EXPECT_EQ(constructs[0]->name, "stack");
    EXPECT_EQ(constructs[0]->setName, "stdc");
    ASSERT_EQ(constructs[0]->instances.size(), 3u);
    EXPECT_EQ(constructs[0]->instances[2]->getTransform().m[3], 3.0f);
    f.map->rebuildVisibility();
    EXPECT_NE(f.visibility.zone(volumes[0]->slot), nullptr);

    ASSERT_TRUE(f.map->loadHf3Map("data/levels/level01/level01_old.hf3map", nullptr, nullptr, &named, nullptr, nullptr,
                                  false, nullptr));
    EXPECT_EQ(f.map->mapObjects.size(), 5u);
    EXPECT_TRUE(f.map->constructs.empty());
    EXPECT_EQ(f.lights.pointLights.size(), 1u);
}

TEST(MapFile, AiGroupFriendsListOwnTableFirstThenTheOthersInOrder)
{
    StubFactory factory;
    std::vector<std::unique_ptr<PhysicalObjInstance>> made;
    for (int i = 0; i < 3; ++i) made.emplace_back(factory.createInstance("crate", 1, "", "", false, 0));
    const std::vector<PhysicalObjInstance*> list = {made[0].get(), made[1].get(), made[2].get()};
    const auto table = [&](PhysicalObjInstance* i) -> std::string {
        return i == list[0] ? "friendA" : i == list[2] ? "friendC" : "";  // the middle one has no script
    };
    lua_State* state = Ozra::getLuaState();
    const int top = lua_gettop(state);
    ASSERT_EQ(luaL_dostring(state, "friendA = {} friendC = {}"), 0);
    linkAiGroupFriends(list, table);
    ASSERT_EQ(luaL_dostring(state, "return #friendA.friends == 2 and friendA.friends[1] == friendA and "
                                   "friendA.friends[2] == friendC and friendC.friends[1] == friendC and "
                                   "friendC.friends[2] == friendA"),
              0);
    EXPECT_TRUE(lua_toboolean(state, -1));
    lua_settop(state, top);
    ASSERT_EQ(luaL_dostring(state, "friendA = nil friendC = nil"), 0);
    EXPECT_EQ(lua_gettop(state), top);
}

// A strict _G or a table that refuses new fields fails that instance's link with one message;
// the others are linked and the program goes on.
TEST(MapFile, AiGroupFriendsUnderAStrictGlobalTableFailWithAMessage)
{
    StubFactory factory;
    std::vector<std::unique_ptr<PhysicalObjInstance>> made;
    for (int i = 0; i < 3; ++i) made.emplace_back(factory.createInstance("crate", 1, "", "", false, 0));
    const std::vector<PhysicalObjInstance*> list = {made[0].get(), made[1].get(), made[2].get()};
    const auto table = [&](PhysicalObjInstance* i) -> std::string {
        return i == list[0] ? "lockedA" : i == list[1] ? "plainB" : "absentC";
    };
    lua_State* state = Ozra::getLuaState();
    const int top = lua_gettop(state);
    ASSERT_EQ(luaL_dostring(state, "lockedA = setmetatable({}, { __newindex = function() error('locked') end }) "
                                   "plainB = {} "
                                   "setmetatable(_G, { __index = function(_, k) error('strict: ' .. k) end })"),
              0);
    testing::internal::CaptureStderr();
    linkAiGroupFriends(list, table);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(lua_gettop(state), top);
    EXPECT_NE(said.find("lockedA: friends not linked: "), std::string::npos) << said;
    EXPECT_NE(said.find("locked"), std::string::npos) << said;
    EXPECT_NE(said.find("plainB: friends not linked: "), std::string::npos) << said;  // reading absentC raises
    EXPECT_NE(said.find("strict: absentC"), std::string::npos) << said;
    EXPECT_NE(said.find("absentC: friends not linked: "), std::string::npos) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 3) << said;
    ASSERT_EQ(luaL_dostring(state, "setmetatable(_G, nil) lockedA = nil plainB = nil"), 0);
    EXPECT_EQ(lua_gettop(state), top);
}
