#include "game/mechanics/tharrow_physical_material_loader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/file_fixtures.h"
#include "tests/support/scoped_state.h"
#include "tools/writers/source_data.h"

namespace {

using Names = std::vector<std::string>;
using Indices = std::vector<int32_t>;

// The demo level's decal set.
const std::map<std::string, int32_t> kDecals = {{"bullet_hole", 0}, {"blood", 1}, {"scorch", 2}};

// A game folder with data/physical_materials.conf (or none), the working folder while it lives.
class MaterialsFileTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(folder.file("data"));
        here = std::make_unique<test_support::ScopedCurrentPath>(folder.path());
    }
    void TearDown() override { here.reset(); }

    // Writes the file (null: removes it), reads it into materials over what they held and
    // resolves the decals through the demo's set; what the read said on standard error.
    std::string read(const char* text)
    {
        std::filesystem::remove(folder.file(kPhysicalMaterialsFile));
        if (text) {
            const std::string t = text;
            ozra_test::writeBytes(folder.file(kPhysicalMaterialsFile), ozra_test::Bytes(t.begin(), t.end()));
        }
        testing::internal::CaptureStderr();
        readPhysicalMaterialsFile(kPhysicalMaterialsFile, materials);
        const std::string said = testing::internal::GetCapturedStderr();
        resolveMaterialDecals(materials, kDecals);
        return said;
    }
    const PhysicalMaterial& at(const std::string& name)
    {
        static const PhysicalMaterial none;
        const auto it = materials.find(name);
        if (it != materials.end()) return it->second;
        ADD_FAILURE() << "no material " << name;
        return none;
    }

    ozra_test::TempFolder folder;
    std::unique_ptr<test_support::ScopedCurrentPath> here;
    PhysicalMaterialMap materials;
};

void expectSound(const MaterialSoundSet& s, const Names& files, float volume, float priority, float rangeNear,
                 float rangeFar, const std::string& what)
{
    EXPECT_EQ(s.files, files) << what;
    EXPECT_FLOAT_EQ(s.volume, volume) << what;
    EXPECT_FLOAT_EQ(s.priority, priority) << what;
    EXPECT_FLOAT_EQ(s.rangeNear, rangeNear) << what;
    EXPECT_FLOAT_EQ(s.rangeFar, rangeFar) << what;
    EXPECT_TRUE(s.handles.empty()) << what;
}

void expectSplat(const PhysicalMaterial& m, int count, const Indices& indices, float size, float distance,
                 float range, float angle, const std::string& what)
{
    EXPECT_EQ(m.splatCount, count) << what;
    EXPECT_EQ(m.splatIndices, indices) << what;
    EXPECT_FLOAT_EQ(m.splatSize, size) << what;
    EXPECT_FLOAT_EQ(m.splatDistance, distance) << what;
    EXPECT_FLOAT_EQ(m.splatRayTestRange, range) << what;
    EXPECT_FLOAT_EQ(m.splatAngle, angle) << what;
}

// An empty table, and a value that is no table, give a record of every default.
TEST_F(MaterialsFileTest, EmptyMaterialGetsEveryDefault)
{
    EXPECT_EQ(read("MATERIALS = { plain = {}, odd = 5 }"), "");
    ASSERT_EQ(materials.size(), 2u);
    for (const char* name : {"plain", "odd"}) {
        const PhysicalMaterial& m = at(name);
        for (const MaterialSoundSet* s : {&m.sounds, &m.collisionSounds, &m.stepSounds})
            expectSound(*s, {}, 1.0f, 1.0f, 1.0f, 100.0f, name);
        EXPECT_FLOAT_EQ(m.collisionMinImpulse, 1.0f);
        EXPECT_TRUE(m.decals.empty() && m.decalIndices.empty() && m.splats.empty());
        EXPECT_FLOAT_EQ(m.decalSize, 0.2f);
        EXPECT_FLOAT_EQ(m.decalRayTestRange, 0.8f);
        EXPECT_TRUE(m.particles.empty() && m.collisionParticles.empty());
        expectSplat(m, 0, {}, 0.2f, 1.0f, 0.0f, 180.0f, name);
        EXPECT_EQ(m.penetrationResistance, -1);
        EXPECT_TRUE(m.contactResponse);
        EXPECT_FALSE(m.enemy);
    }
}

// The cases a material table's keys are known for, each a material of one file.
TEST_F(MaterialsFileTest, KeysReadAsTheFormatSays)
{
    EXPECT_EQ(read(R"(MATERIALS = {
        splat_empty = { SPLAT = {} },
        sound_text = { SOUND = "hit.wav" },
        decal_list_size = { DECAL = { "scorch", "blood", SIZE = 0.5, RAY_TEST_RANGE = 3 } },
        decal_one = { DECAL = { MATERIAL = "blood", SIZE = 0.5, RAY_TEST_RANGE = "2" },
                      SPLAT = { SPLAT_COUNT = 4, MATERIAL = "scorch", SIZE = 0.1, DISTANCE = 2 },
                      PARTICLE = { { NAME = "sparks" } }, IS_ENEMY = true, COLLISION_MIN_IMPULSE = "3.5" },
        decal_names = { DECAL = { MATERIAL = { "scorch", "nothing", "", "bullet_hole" }, SIZE = "big" } },
        decal_text = { DECAL = "scorch" },
        contact_0 = { DISABLE_CONTACT_RESPONSE = 0 },
        contact_1 = { DISABLE_CONTACT_RESPONSE = 1 },
        contact_text = { DISABLE_CONTACT_RESPONSE = "2" },
        contact_true = { DISABLE_CONTACT_RESPONSE = true },
        enemy_1 = { IS_ENEMY = 1 },
        half = { PENETRATION_RESISTANCE = 0.5 },
        half_text = { PENETRATION_RESISTANCE = "0.5" },
        negative = { PENETRATION_RESISTANCE = -0.5 },
        word = { PENETRATION_RESISTANCE = "hard", COLLISION_MIN_IMPULSE = {} },
    })"),
              "");
    EXPECT_EQ(materials.size(), 15u);
    expectSplat(at("splat_empty"), 0, {}, 0.0f, 0.0f, 0.0f, 180.0f, "splat_empty");
    expectSound(at("sound_text").sounds, {"hit.wav"}, 1.0f, 1.0f, 1.0f, 100.0f, "sound_text");

    // A DECAL that is itself the list reads no SIZE or RAY_TEST_RANGE.
    EXPECT_EQ(at("decal_list_size").decalIndices, (Indices{2, 1}));
    EXPECT_FLOAT_EQ(at("decal_list_size").decalSize, 0.2f);
    EXPECT_FLOAT_EQ(at("decal_list_size").decalRayTestRange, 0.8f);

    // One MATERIAL name with its SIZE, and the keys after DECAL read as usual.
    const PhysicalMaterial& one = at("decal_one");
    EXPECT_EQ(one.decals, (Names{"blood"}));
    EXPECT_EQ(one.decalIndices, (Indices{1}));
    EXPECT_FLOAT_EQ(one.decalSize, 0.5f);
    EXPECT_FLOAT_EQ(one.decalRayTestRange, 2.0f);
    expectSplat(one, 4, {2}, 0.1f, 2.0f, 0.0f, 180.0f, "decal_one");
    ASSERT_EQ(one.particles.size(), 1u);
    EXPECT_EQ(one.particles[0].name, "sparks");
    EXPECT_TRUE(one.enemy);
    EXPECT_FLOAT_EQ(one.collisionMinImpulse, 3.5f);

    // Unknown and empty names drop out of both lists; the known ones keep their order.
    EXPECT_EQ(at("decal_names").decals, (Names{"scorch", "bullet_hole"}));
    EXPECT_EQ(at("decal_names").decalIndices, (Indices{2, 0}));
    EXPECT_FLOAT_EQ(at("decal_names").decalSize, 0.2f);
    EXPECT_EQ(at("decal_text").decalIndices, (Indices{2}));

    EXPECT_TRUE(at("contact_0").contactResponse);
    EXPECT_FALSE(at("contact_1").contactResponse);
    EXPECT_FALSE(at("contact_text").contactResponse);
    EXPECT_TRUE(at("contact_true").contactResponse);
    EXPECT_FALSE(at("enemy_1").enemy);
    EXPECT_EQ(at("half").penetrationResistance, 127);
    EXPECT_EQ(at("half_text").penetrationResistance, 127);
    EXPECT_EQ(at("negative").penetrationResistance, -127);
    EXPECT_EQ(at("word").penetrationResistance, -1);
    EXPECT_FLOAT_EQ(at("word").collisionMinImpulse, 1.0f);
}

// Sound tables: FILE as one text or a list (non-empty texts only, in order), the numbers given read as
// numbers (0 when they are none), the step sound without ranges; a table without a usable FILE,
// and a sound of another type, leave the sound as it was.
TEST_F(MaterialsFileTest, SoundTablesReadTheirFilesAndNumbers)
{
    EXPECT_EQ(read(R"(MATERIALS = { m = {
        SOUND = { FILE = { "a.wav", 7, "", "b.wav", { "c.wav" }, "d.wav" }, VOLUME = "0.5", PRIORITY = "loud",
                  RANGE_NEAR = 3, RANGE_FAR = 0/0 },
        COLLISION_SOUND = { FILE = "knock.wav", VOLUME = 2, PRIORITY = 0.25 },
        STEP_SOUND = { FILE = "step.wav", VOLUME = 0.5, RANGE_NEAR = 9, RANGE_FAR = 9 },
    }, no_file = {
        SOUND = { VOLUME = 0.5, RANGE_FAR = 7 },
        COLLISION_SOUND = { FILE = 12, VOLUME = 0.5 },
        STEP_SOUND = 3,
    } })"),
              "");
    const PhysicalMaterial& m = at("m");
    expectSound(m.sounds, {"a.wav", "b.wav", "d.wav"}, 0.5f, 0.0f, 3.0f, 0.0f, "SOUND");
    expectSound(m.collisionSounds, {"knock.wav"}, 2.0f, 0.25f, 1.0f, 100.0f, "COLLISION_SOUND");
    expectSound(m.stepSounds, {"step.wav"}, 0.5f, 1.0f, 1.0f, 100.0f, "STEP_SOUND");
    const PhysicalMaterial& bare = at("no_file");
    for (const MaterialSoundSet* s : {&bare.sounds, &bare.collisionSounds, &bare.stepSounds})
        expectSound(*s, {}, 1.0f, 1.0f, 1.0f, 100.0f, "no usable FILE");
}

// Decals and splats of other types or with names that are no texts add nothing; splat numbers
// are read whether given or not, whatever form MATERIAL has.
TEST_F(MaterialsFileTest, OddDecalsAndSplatsAddNothing)
{
    EXPECT_EQ(read(R"(MATERIALS = {
        decal_number = { DECAL = 4 },
        decal_flag = { DECAL = true, SPLAT = 3 },
        decal_odd_material = { DECAL = { 5, "blood", MATERIAL = 5, SIZE = 0.7 } },
        numbers = { DECAL = { MATERIAL = { 1, 2 } } },
        splat_odd = { SPLAT = { MATERIAL = true, SPLAT_COUNT = "2.9", RAY_TEST_RANGE = "x", ANGLE = "45" } },
        splat_list = { SPLAT = { MATERIAL = { "blood", 1, "nothing", "scorch" }, SIZE = 0.3, DISTANCE = 1,
                                  RAY_TEST_RANGE = 0.5, ANGLE = 0/0 } },
    })"),
              "");
    EXPECT_TRUE(at("decal_number").decals.empty());
    EXPECT_FLOAT_EQ(at("decal_flag").decalSize, 0.2f);
    expectSplat(at("decal_flag"), 0, {}, 0.2f, 1.0f, 0.0f, 180.0f, "SPLAT of another type");
    // A MATERIAL that is no table or text: the DECAL table is the list, its SIZE unread.
    EXPECT_EQ(at("decal_odd_material").decalIndices, (Indices{1}));
    EXPECT_FLOAT_EQ(at("decal_odd_material").decalSize, 0.2f);
    EXPECT_TRUE(at("numbers").decalIndices.empty());
    expectSplat(at("splat_odd"), 2, {}, 0.0f, 0.0f, 0.0f, 45.0f, "splat_odd");
    expectSplat(at("splat_list"), 0, {1, 2}, 0.3f, 1.0f, 0.5f, 180.0f, "splat_list");
    EXPECT_EQ(at("splat_list").splats, (Names{"blood", "scorch"}));
}

// Particle lists: entries in order, each a table with a NAME text; POWER, INTENSITY and SIZE
// where they are numbers, else 1.0; other entries, and lists of other types, are left out.
TEST_F(MaterialsFileTest, ParticleEntriesNeedATableWithAName)
{
    EXPECT_EQ(read(R"(MATERIALS = { m = {
        PARTICLE = { { NAME = "sparks", POWER = 2, INTENSITY = "0.5", SIZE = "x" }, "smoke", { POWER = 3 },
                     { NAME = 5 }, { NAME = "dust" } },
        COLLISION_PARTICLE = "sparks",
    } })"),
              "");
    const PhysicalMaterial& m = at("m");
    ASSERT_EQ(m.particles.size(), 2u);
    EXPECT_EQ(m.particles[0].name, "sparks");
    EXPECT_FLOAT_EQ(m.particles[0].power, 2.0f);
    EXPECT_FLOAT_EQ(m.particles[0].intensity, 0.5f);
    EXPECT_FLOAT_EQ(m.particles[0].size, 1.0f);
    EXPECT_EQ(m.particles[1].name, "dust");
    EXPECT_FLOAT_EQ(m.particles[1].power, 1.0f);
    EXPECT_TRUE(m.collisionParticles.empty());
}

// A resistance or a splat count that is NaN or no 32-bit integer keeps its default and is
// said, naming the file, the material and the key; a splat count above 64 reads 64.
TEST_F(MaterialsFileTest, NumbersPastTheIntegerRangeKeepTheirDefaults)
{
    struct Case {
        const char* table;
        int resistance;
        int splatCount;
        const char* said;  // what the line says after the material's name; empty: nothing
    };
    const Case cases[] = {
        {"{ PENETRATION_RESISTANCE = 0/0 }", -1, 0, "PENETRATION_RESISTANCE times 255 is "},
        {"{ PENETRATION_RESISTANCE = 1e10 }", -1, 0, "PENETRATION_RESISTANCE times 255 is 2.55e+12"},
        {"{ PENETRATION_RESISTANCE = -1e10 }", -1, 0, "PENETRATION_RESISTANCE times 255 is -2.55e+12"},
        {"{ PENETRATION_RESISTANCE = 1/0 }", -1, 0, "PENETRATION_RESISTANCE times 255 is inf"},
        {"{ PENETRATION_RESISTANCE = 8421504 }", 2147483520, 0, ""},
        {"{ SPLAT = { SPLAT_COUNT = 0/0 } }", -1, 0, "SPLAT_COUNT "},
        {"{ SPLAT = { SPLAT_COUNT = 3e9 } }", -1, 0, "SPLAT_COUNT 3e+09 is no 32-bit integer; it reads 0"},
        {"{ SPLAT = { SPLAT_COUNT = -3e9 } }", -1, 0, "SPLAT_COUNT -3e+09 is no 32-bit integer; it reads 0"},
        {"{ SPLAT = { SPLAT_COUNT = 1000 } }", -1, 64, "SPLAT_COUNT 1000 is above 64; it reads 64"},
        {"{ SPLAT = { SPLAT_COUNT = 64.5 } }", -1, 64, "SPLAT_COUNT 64.5 is above 64; it reads 64"},
        {"{ SPLAT = { SPLAT_COUNT = 64 } }", -1, 64, ""},
        {"{ SPLAT = { SPLAT_COUNT = -2 } }", -1, -2, ""},
    };
    for (const Case& c : cases) {
        const std::string text = std::string("MATERIALS = { m = ") + c.table + " }";
        const std::string said = read(text.c_str());
        EXPECT_EQ(at("m").penetrationResistance, c.resistance) << c.table;
        EXPECT_EQ(at("m").splatCount, c.splatCount) << c.table;
        if (*c.said) {
            EXPECT_EQ(said.rfind("data/physical_materials.conf: material \"m\": " + std::string(c.said), 0), 0u)
                << c.table << "\n" << said;
            EXPECT_EQ(said.find('\n'), said.size() - 1) << c.table << "\n" << said;
        } else {
            EXPECT_EQ(said, "") << c.table;
        }
    }
}

// MATERIALS that is no table gives an empty map with one line; keys that are no texts are
// skipped; a missing file gives an empty map silently; a file that fails (a script error, a
// syntax error, an endless loop) gives an empty map and a line naming the file. Whatever the
// map held before goes.
TEST_F(MaterialsFileTest, BrokenFilesGiveAnEmptyMap)
{
    struct Case {
        const char* text;  // null: no file
        const char* said;  // the start of what is said; empty: nothing
        size_t count;
    };
    const Case cases[] = {
        {nullptr, "", 0},
        {"", "data/physical_materials.conf: MATERIALS is no table but nil; no physical material is read\n", 0},
        {"MATERIALS = 'crate'",
         "data/physical_materials.conf: MATERIALS is no table but string; no physical material is read\n", 0},
        {"MATERIALS = { [1] = {}, [true] = {}, [2.5] = {}, ok = {}, [{}] = {} }", "", 1},
        {"MATERIALS = { ok = {} } error('broken')",
         "Script data/physical_materials.conf failed: data/physical_materials.conf:1: broken", 0},
        {"MATERIALS = { ok = {}", "Script data/physical_materials.conf failed: data/physical_materials.conf:1:", 0},
        {"MATERIALS = { ok = {} } while true do end",
         "Script data/physical_materials.conf failed: data/physical_materials.conf:1: ran past", 0},
        {"MATERIALS = { ok = {} } local s = string.rep('x', 1e9)",
         "Script data/physical_materials.conf failed: not enough memory", 0},
        // A finalizer could run past any limit: the file fails instead.
        {"MATERIALS = { ok = {} } setmetatable({}, { __gc = function() while true do end end })",
         "Script data/physical_materials.conf failed: data/physical_materials.conf:1: a configuration file may not "
         "set a __gc metamethod",
         0},
        // A table whose keys are only asked for raw: its metamethods never run.
        {"MATERIALS = setmetatable({ ok = setmetatable({}, { __index = function() while true do end end }) },"
         " { __index = function() error('asked') end, __pairs = function() error('walked') end })",
         "", 1},
    };
    for (const Case& c : cases) {
        materials["stale"].enemy = true;
        const std::string said = read(c.text);
        const std::string what = c.text ? c.text : "(no file)";
        EXPECT_EQ(said.substr(0, std::string(c.said).size()), c.said) << what << "\n" << said;
        if (*c.said) {
            EXPECT_EQ(said.find('\n'), said.size() - 1) << what << "\n" << said;
        }
        EXPECT_EQ(materials.size(), c.count) << what;
        EXPECT_FALSE(materials.contains("stale")) << what;
        if (c.count) {
            EXPECT_TRUE(materials.contains("ok")) << what;
        }
    }
}

// The demo's own file reads whole and silently: its marks are all in the demo level's decal set.
TEST_F(MaterialsFileTest, DemoFileReadsWhole)
{
    EXPECT_EQ(read(ozra_writers::sourceDataText("physical_materials.conf").c_str()), "");
    EXPECT_EQ(materials.size(), 7u);
    const PhysicalMaterial& crate = at("crate");
    EXPECT_EQ(crate.penetrationResistance, 77);
    expectSound(crate.collisionSounds, {"preload/Thud.wav"}, 1.0f, 1.0f, 2.0f, 40.0f, "crate");
    EXPECT_EQ(crate.decalIndices, (Indices{0}));
    expectSplat(crate, 3, {1, 2}, 0.3f, 1.0f, 0.0f, 180.0f, "crate");
    EXPECT_EQ(at("ground").penetrationResistance, 230);
    EXPECT_EQ(at("metal").penetrationResistance, 255);
    EXPECT_FLOAT_EQ(at("metal").decalSize, 0.3f);
    EXPECT_FALSE(at("leaves").contactResponse);
    EXPECT_FALSE(at("walker_zone").contactResponse);
    EXPECT_TRUE(at("walker").enemy);
}

}  // namespace
