// The game system: what it assembles and in which order, the weapons it gives the players, the
// level's own settings (particles, weapon set, star thresholds, compressors), the physical
// materials, the sound-effects volume, restarts and the current-system pointer.
#include "game/mechanics/tharrow_system.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/scripting/print_tags.h"
#include "engine/core/startup/startup_config.h"
#include "engine/particles/particle_system.h"
#include "engine/sound/sound_effects.h"
#include "engine/sound/sound_manager.h"
#include "engine/sound/xaudio_backend.h"
#include "game/mechanics/camera/micro_move_manager.h"
#include "game/player/avatar/avatar_mechanic.h"
#include "game/mechanics/combat/rage_mechanic.h"
#include "game/mechanics/combat/sneak_breaker.h"
#include "game/mechanics/hud/checkpoint_mechanic.h"
#include "game/mechanics/hud/hud_display.h"
#include "game/mechanics/hud/warning_mech_visualizer.h"
#include "game/mechanics/media/music_player.h"
#include "game/mechanics/media/overlay_image_manager.h"
#include "game/mechanics/media/subtitle_mechanic.h"
#include "game/mechanics/media/tutorial_mechanic.h"
#include "game/mechanics/minigames/movie_player.h"
#include "game/mechanics/qte/input_listener.h"
#include "game/onr/mechanics/object_rotation_mechanic.h"
#include "game/player/players_data.h"
#include "game/weapons/projectiles/projectile_system.h"
#include "game/weapons/weapon_registry.h"
#include "tests/game/mechanics/game_system_fixtures.h"
#include "tools/writers/model3dn_samples.h"
#include "tools/writers/sound_writer.h"

using game_system_test::GameSystemTest;
using game_system_test::kLevelFolder;
using Ozra::CompressorParameters;

namespace {

// A compressor and a limiter, every key given but the limiter's peak mode.
const char* kAudioSettings =
    "AUDIO_SETTINGS = {\n"
    "  compressor = { tresshold = -20, inv_ratio = 0.25, makeup_gain = 3, attack_time = 5, release_time = 200,"
    " peak_mode = true },\n"
    "  limiter = { tresshold = -1, inv_ratio = 0, makeup_gain = 0, attack_time = 0.5, release_time = 50 } }\n";

// The families' keys of the registered interpreters, in order.
std::vector<std::string> interpreterKeys()
{
    std::vector<std::string> keys;
    for (const auto& interpreter : weaponInterpreters()) keys.push_back(interpreter->mechanicKey());
    return keys;
}

}  // namespace

// The mechanics follow the runtime's decal manager in the fixed list order, the mini-games keep
// theirs, the death listeners theirs (the scene appended), and the interpreters come after the
// weapon types; the destroyed system is no longer current and takes its interpreters along.
TEST_F(GameSystemTest, AssemblesItsPartsInTheirFixedOrders)
{
    write("data/mechanics/weapons/pistol.gun", "GUN_DATA = {}\n");
    TharrowSystem& g = make(1);
    const std::vector<std::string> mechanics = {
        "DecalsManager", "MicroMoveManager", "InputListener", "UNKNOWN NAME", "AVATAR_MECHANIC", "UNKNOWN NAME",
        "CoverManager",  "BasicMech",        "MUSIC_PLAYER",  "WarningsMech", "Demolition",      "RAGE_MECHANIC",
        "HudDisplay",    "SneakBreaker",     "UNKNOWN NAME",  "UNKNOWN NAME", "UNKNOWN NAME",    "OBJECT_ROTATION_MECHANIC"};
    EXPECT_EQ(g.mechanicNames(), mechanics);
    EXPECT_EQ(g.miniGameNames(),
              (std::vector<std::string>{"GestureBlocker", "Stage", "PathChooser", "WaitForAccept", "MoviePlayer"}));
    EXPECT_EQ(g.mechanics[1].get(), g.microMoveManager());
    EXPECT_EQ(g.mechanics[3].get(), g.projectileSystem());
    EXPECT_EQ(g.mechanics[5].get(), g.overlayImages());
    EXPECT_EQ(g.mechanics[14].get(), g.tutorialMechanic());
    EXPECT_EQ(g.mechanics[15].get(), g.checkpointMechanic());
    EXPECT_EQ(g.mechanics[16].get(), g.subtitleMechanic());

    const std::vector<ExternalCleaner*> cleaners = {
        g.projectileSystem(), g.warningVisualizer(), g.inputListener(), g.avatarMechanic(), g.sneakBreaker(),
        g.camera.get(),       &g,                    g.hudDisplay(),    g.rageMechanic(),   g.objectRotation(),
        g.scene};
    EXPECT_EQ(g.cleaners, cleaners);

    // The families built so far, in their order: move, shooting, minigun shooting, projectile shooting,
    // reload, shotgun reload, shells, bow, heat, throwing, tank.
    EXPECT_EQ(interpreterKeys(),
              (std::vector<std::string>{"MOVE_MECHANIC", "STD_SHOOTING_MECHANIC", "STD_MINIGUN_SHOOTING_MECHANIC",
                                        "STD_PROJECTILE_SHOOTING_MECHANIC", "STD_RELOAD_MECHANIC",
                                        "STD_SHOTGUN_RELOAD_MECHANIC", "STD_SHELLS_MECHANIC", "STD_BOW_MECHANIC",
                                        "STD_HEAT_MECHANIC", "STD_THROW_MECHANIC", "TANK_MOVE_AND_SHOOT_MECHANIC"}));
    EXPECT_EQ(g.projectileSystem()->folder(), "data/mechanics/projectiles/");
    EXPECT_EQ(g.playerCount(), 1);

    EXPECT_EQ(TharrowSystem::current(), &g);
    EXPECT_EQ(g.gameRecord(), &g.challengeStats());
    destroy();
    EXPECT_EQ(TharrowSystem::current(), nullptr);
    EXPECT_TRUE(weaponInterpreters().empty());
}

// One weapon type per ".gun" file of the weapons folder, named by what the "*" matched.
TEST_F(GameSystemTest, WeaponTypesComeFromTheGunFiles)
{
    for (const char* name : {"m16.gun", "bow.gun", "notes.txt", "config.lua", "gun"})
        write(std::string("data/mechanics/weapons/") + name, "-- x\n");
    write("data/mechanics/weapons/nested.gun/x", "");
    TharrowSystem& g = make(1);
    std::vector<std::string> names;
    for (const auto& type : g.avatarMechanic()->weaponTypes()) names.push_back(type->name());
    EXPECT_EQ(names, (std::vector<std::string>{"bow", "m16"}));
}

// Each player's weapons: the given set, else DATA_SCRIPTTESTER's "weapons", else {"ak47"}.
TEST_F(GameSystemTest, PlayersGetTheGivenSetOrTheScriptTestersWeapons)
{
    using Names = std::vector<std::string>;
    struct Case {
        const char* label;
        int players;
        Names given;
        const char* config;  // null: no data/config.lua
        Names expected;
        const char* error;  // part of the line said, or null for none
    } cases[] = {
        {"given", 2, {"m16", "shotgun"}, "DATA_SCRIPTTESTER = { weapons = { \"bow\" } }\n", {"m16", "shotgun"}, nullptr},
        {"tester", 2, {}, "DATA_SCRIPTTESTER = { weapons = { \"bow\" } }\n", {"bow"}, nullptr},
        {"no list", 1, {}, "DATA_SCRIPTTESTER = { }\n", {"ak47"}, nullptr},
        {"list not a table", 1, {}, "DATA_SCRIPTTESTER = { weapons = \"bow\" }\n", {"ak47"}, nullptr},
        {"tester not a table", 1, {}, "DATA_SCRIPTTESTER = 4\n", {"ak47"}, nullptr},
        {"no file", 1, {}, nullptr, {"ak47"}, nullptr},
        {"file fails", 1, {}, "DATA_SCRIPTTESTER = {", {"ak47"}, "data/config.lua: DATA_SCRIPTTESTER.weapons not read"},
        {"raising read", 1, {}, "DATA_SCRIPTTESTER = setmetatable({}, { __index = function() error(\"no\") end })\n",
         {"ak47"}, "DATA_SCRIPTTESTER.weapons not read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        remove("data/config.lua");
        if (c.config) write("data/config.lua", c.config);
        testing::internal::CaptureStderr();
        TharrowSystem& g = make(c.players, c.given);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(g.avatarMechanic()->weaponNames(), std::vector<Names>(size_t(c.players), c.expected));
        EXPECT_EQ(g.weaponSetGiven(), !c.given.empty());
        if (c.error)
            EXPECT_NE(err.find(c.error), std::string::npos) << err;
        else
            EXPECT_EQ(err, "");
        destroy();
    }
}

// The level's "std_weapon_set" replaces every player's list unless the constructor was given one.
TEST_F(GameSystemTest, LevelWeaponSetAppliesOnlyWithoutAGivenSet)
{
    writeLevel("LEVEL_SETTINGS = { std_weapon_set = { \"pistol\", \"knife\" } }\n");
    TharrowSystem& given = make(2, {"m16", "shotgun"});
    EXPECT_TRUE(given.loadLevelSettings(kLevelFolder, 0));
    EXPECT_EQ(given.avatarMechanic()->weaponNames(),
              (std::vector<std::vector<std::string>>(2, {"m16", "shotgun"})));
    destroy();
    TharrowSystem& own = make(2);
    EXPECT_TRUE(own.loadLevelSettings(kLevelFolder, 0));
    EXPECT_EQ(own.avatarMechanic()->weaponNames(), (std::vector<std::vector<std::string>>(2, {"pistol", "knife"})));
}

// A weapon name that no ".gun" file gives is said once under "load_errors", from the players'
// first list and from a level's set; the players go without that weapon.
TEST_F(GameSystemTest, WeaponNamesWithoutAGunFileAreSaidOnce)
{
    const auto line = [](const std::string& name) {
        return "data/mechanics/weapons/" + name + ".gun: no such weapon file; the players have no weapon " + name + "\n";
    };
    const auto count = [](const std::string& text, const std::string& part) {
        size_t n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    };
    write("data/mechanics/weapons/m16.gun", "-- x\n");
    writeLevel("LEVEL_SETTINGS = { std_weapon_set = { \"m16\", \"knife\" } }\n");
    for (const bool tag : {true, false}) {
        SCOPED_TRACE(tag ? "load_errors on" : "load_errors off");
        if (tag) Ozra::enablePrintfTag("load_errors");
        testing::internal::CaptureStderr();
        make(2, {"m16", "rifle", "rifle"});
        std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(count(said, line("rifle")), tag ? 1u : 0u) << said;
        EXPECT_EQ(count(said, line("m16")), 0u) << said;
        destroy();
        testing::internal::CaptureStderr();
        TharrowSystem& own = make(1);  // without a given set the level's set applies
        own.loadLevelSettings(kLevelFolder, 0);
        said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(count(said, line("knife")), tag ? 1u : 0u) << said;
        EXPECT_EQ(count(said, line("m16")), 0u) << said;
        destroy();
        Ozra::clearPrintfTagsForTests();
    }
}

// The profile's "SFX" (0..100) scales the full effects volume, for the level and the movie.
TEST_F(GameSystemTest, EffectsVolumeFollowsTheProfile)
{
    const std::pair<int, float> cases[] = {{100, 0.35f}, {0, 0.0f}, {50, 0.175f}};
    for (auto [sfx, volume] : cases) {
        PlayersData::instance().settings["SFX"] = sfx;
        TharrowSystem& g = make(1);
        EXPECT_FLOAT_EQ(g.effectsVolume, volume) << sfx;
        EXPECT_FLOAT_EQ(g.moviePlayer()->volume(), volume) << sfx;
        destroy();
    }
}

// SCORE_TRESSHOLDS: numbers cut to counts, anything else 0; without the table the thresholds
// stay at 0 from construction.
TEST_F(GameSystemTest, ScoreThresholdsReadNumbersOnly)
{
    struct Case {
        const char* config;
        ScoreThresholds expected;
    } cases[] = {
        {"SCORE_TRESSHOLDS = { one_stars = \"x\", two_stars = 500 }\n", {0, 500, 0}},
        {"SCORE_TRESSHOLDS = { one_stars = 10.9, two_stars = 20, three_stars = 30 }\n", {10, 20, 30}},
        {"SCORE_TRESSHOLDS = { one_stars = 1e300, two_stars = -1e300, three_stars = 0/0 }\n", {INT_MAX, INT_MIN, 0}},
        {"", {0, 0, 0}},
        {"SCORE_TRESSHOLDS = 500\n", {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config);
        writeLevel(c.config);
        TharrowSystem& g = make(1);
        EXPECT_EQ(g.scoreThresholds().oneStars, 0);
        EXPECT_TRUE(g.loadLevelSettings(kLevelFolder, 0));
        EXPECT_EQ(g.scoreThresholds().oneStars, c.expected.oneStars);
        EXPECT_EQ(g.scoreThresholds().twoStars, c.expected.twoStars);
        EXPECT_EQ(g.scoreThresholds().threeStars, c.expected.threeStars);
        destroy();
    }
}

// DATA_PARTICLE's table for the quality sets the particle system's near fade and count
// multiplier; whatever is missing or fails gives the defaults 0.4, 1.0, 1.0.
TEST_F(GameSystemTest, ParticleSettingsFollowTheQualityWithDefaults)
{
    const std::string tables =
        "DATA_PARTICLE = { SETTINGS_HIGH = { nearPlaneStart = 0.1, nearPlaneEnd = 2, globalCountMultiplier = 3 },"
        " SETTINGS_MEDIUM = { nearPlaneStart = 0.2, nearPlaneEnd = 4, globalCountMultiplier = 0.5 },"
        " SETTINGS_LOW = { nearPlaneStart = 0.3, nearPlaneEnd = \"far\" } }\n";
    struct Case {
        const char* label;
        std::string config;  // empty: no file
        int quality;
        float start, end, multiplier;
    } cases[] = {
        {"high", tables, 0, 0.1f, 2.0f, 3.0f},
        {"medium", tables, 1, 0.2f, 4.0f, 0.5f},
        {"low for 5, texts skipped", tables, 5, 0.3f, 1.0f, 1.0f},
        {"no sub-table", "DATA_PARTICLE = { SETTINGS_HIGH = 7 }\n", 0, 0.4f, 1.0f, 1.0f},
        {"no table", "LIGHT_SHADOWS = {}\n", 1, 0.4f, 1.0f, 1.0f},
        {"no file", "", 1, 0.4f, 1.0f, 1.0f},
        {"file fails", "DATA_PARTICLE = {", 2, 0.4f, 1.0f, 1.0f},
    };
    TharrowSystem& g = make(1);
    Ozra::Particles::ParticleSystem& particles = *g.scene->getParticleSystem();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case starts from values none of them gives.
        particles.setNearFade(9, 9);
        particles.globalCountMultiplier = 9;
        remove("data/config.lua");
        if (!c.config.empty()) write("data/config.lua", c.config);
        testing::internal::CaptureStderr();
        g.loadParticleSettings(c.quality);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_FLOAT_EQ(particles.nearFadeStart, c.start);
        EXPECT_FLOAT_EQ(particles.nearFadeEnd, c.end);
        EXPECT_FLOAT_EQ(particles.globalCountMultiplier, c.multiplier);
        EXPECT_EQ(err.find("data/config.lua: DATA_PARTICLE not read") != std::string::npos,
                  std::string(c.label) == "file fails")
            << err;
    }
}

// AUDIO_SETTINGS: the compressor's values reach the inner bus's compressor, the limiter's the
// outer one, in the compressor's order (threshold, ratio, makeup gain, attack, release, peak).
TEST_F(GameSystemTest, AudioSettingsReachTheInnerAndOuterCompressors)
{
    writeLevel(kAudioSettings);
    TharrowSystem& g = make(1);
    ASSERT_TRUE(g.loadLevelSettings(kLevelFolder, 0));
    const CompressorParameters inner = sentParameters(Ozra::soundManager()->innerBus());
    EXPECT_EQ(inner.thresholdDb, -20.0f);
    EXPECT_EQ(inner.slope, 0.25f);
    const CompressorParameters reference{-20, 0.25f, 0, 5, 200, 3, 1u};
    EXPECT_EQ(std::memcmp(&inner, &reference, sizeof inner), 0);
    const CompressorParameters outer = sentParameters(Ozra::soundManager()->outerBus());
    const CompressorParameters limiter{-1, 0, 0, 0.5f, 50, 0, 0u};
    EXPECT_EQ(std::memcmp(&outer, &limiter, sizeof outer), 0);
}

// Level config tables of other types are passed over without a line; a table whose read raises
// is said in one line and the rest of the level still loads.
TEST_F(GameSystemTest, LevelConfigTablesOfOtherTypesAreSkipped)
{
    struct Case {
        const char* config;
        bool said;
    } cases[] = {
        {"LEVEL_SETTINGS = \"x\"\nSCORE_TRESSHOLDS = { }\nAUDIO_SETTINGS = 3\n", false},
        {"LEVEL_SETTINGS = { std_weapon_set = 5 }\nAUDIO_SETTINGS = { compressor = \"loud\", limiter = 2 }\n", false},
        {"AUDIO_SETTINGS = { compressor = { tresshold = \"x\", peak_mode = \"yes\" } }\n", false},
        {"AUDIO_SETTINGS = setmetatable({}, { __index = function() error(\"bad table\") end })\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config);
        writeLevel(c.config);
        TharrowSystem& g = make(1);
        testing::internal::CaptureStderr();
        EXPECT_TRUE(g.loadLevelSettings(kLevelFolder, 0));
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(g.avatarMechanic()->weaponNames(), (std::vector<std::vector<std::string>>(1, {"ak47"})));
        EXPECT_EQ(err.find(std::string(kLevelFolder) + "config: the level settings not read") != std::string::npos,
                  c.said)
            << err;
        destroy();
    }
}

// The runtime's materials are the materials file's, read when the system is made; their decal
// names become places in the level's decal set once the level has loaded it, those the set
// lacks left out. Without the file the system knows no material.
TEST_F(GameSystemTest, MaterialsComeFromTheFileWithTheLevelsDecals)
{
    writeLevel("");
    writeBytes(std::string(kLevelFolder) + "decals.3dn", ozra_test::decals3DN({"hole", "blood", "scorch"}).bytes());
    write("data/physical_materials.conf",
          "MATERIALS = { crate = { PENETRATION_RESISTANCE = 0.5, DECAL = { 'scorch', 'gone', 'hole' },"
          " SPLAT = { MATERIAL = { 'blood', 'gone' } } }, leaves = { DISABLE_CONTACT_RESPONSE = 1 } }\n");
    TharrowSystem& g = make(1);
    ASSERT_EQ(publishedPhysicalMaterials(), &g.physicalMaterials);
    ASSERT_EQ(g.physicalMaterials.size(), 2u);
    EXPECT_EQ(g.findPhysicalMaterial("crate")->penetrationResistance, 127);
    EXPECT_FALSE(g.findPhysicalMaterial("leaves")->contactResponse);
    EXPECT_EQ(g.physicalMaterials["crate"].decals, (std::vector<std::string>{"scorch", "gone", "hole"}));

    testing::internal::CaptureStdout();
    ASSERT_TRUE(g.loadLevelSettings(kLevelFolder, 0));
    testing::internal::GetCapturedStdout();
    const PhysicalMaterial& crate = g.physicalMaterials["crate"];
    EXPECT_EQ(crate.decals, (std::vector<std::string>{"scorch", "hole"}));
    EXPECT_EQ(crate.decalIndices, (std::vector<int32_t>{2, 0}));
    EXPECT_EQ(crate.splats, (std::vector<std::string>{"blood"}));
    EXPECT_EQ(crate.splatIndices, (std::vector<int32_t>{1}));

    remove("data/physical_materials.conf");
    testing::internal::CaptureStderr();
    EXPECT_TRUE(make(1).physicalMaterials.empty());
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said.find("physical_materials"), std::string::npos) << said;
}

// A level that does not load, or one without the reaction type, makes loadLevelSettings false;
// the missing type is said in one line and a restart then makes no reaction object.
TEST_F(GameSystemTest, LoadFailsWithoutTheLevelOrTheReactionType)
{
    TharrowSystem& noLevel = make(1);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_FALSE(noLevel.loadLevelSettings("data/levels/none/", 0));
    testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("reaction"), std::string::npos) << err;
    destroy();

    writeLevel("");
    remove("data/assets/__reactions/__reactions.3dn");
    TharrowSystem& g = make(1);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(g.loadLevelSettings(kLevelFolder, 0));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("Data/assets/__reactions: there is no reaction type"), std::string::npos) << said;
    EXPECT_TRUE(g.levelLoaded());
    g.resetLevel(nullptr);
    EXPECT_EQ(g.getReactionObject(), nullptr);
}

// A restart from the level's start resets the challenge record (health kept), sizes the
// statistics to the players and gives the camera a new reaction object; a return to a
// checkpoint leaves the record's counts alone, while the flags and weapon names the score
// mechanic saves come back as the checkpoint had them.
TEST_F(GameSystemTest, FullRestartResetsTheChallengeRecordCheckpointReturnDoesNot)
{
    writeLevel("");
    TharrowSystem& g = make(2);
    ASSERT_TRUE(g.loadLevelSettings(kLevelFolder, 0));
    g.resetLevel(nullptr);
    ASSERT_NE(g.getReactionObject(), nullptr);
    g.saveCheckpoint();
    ASSERT_NE(g.savedCheckpoint(), nullptr);

    auto spoil = [](ChallengeStats& s) {
        s = ChallengeStats{false, 4, 5, false, 42, false, false, true, {"m16"}};
    };
    spoil(g.challengeStats());
    g.statistics[0]["civil_killed"] = 1;
    g.resetLevel(g.savedCheckpoint());
    EXPECT_TRUE(g.challengeStats().allPerfectQte);
    EXPECT_FALSE(g.challengeStats().demolitionBonus);
    EXPECT_EQ(g.challengeStats().justiceShots, 4);
    EXPECT_EQ(g.challengeStats().redBarrels, 5);
    EXPECT_TRUE(g.challengeStats().weaponNames.empty());

    g.resetLevel(nullptr);
    const ChallengeStats& s = g.challengeStats();
    EXPECT_TRUE(s.allPerfectQte);
    EXPECT_EQ(s.justiceShots, 0);
    EXPECT_EQ(s.redBarrels, 0);
    EXPECT_TRUE(s.noCivilianKilled);
    EXPECT_EQ(s.health, 42);
    EXPECT_TRUE(s.noWrath);
    EXPECT_TRUE(s.noPolicemanKilled);
    EXPECT_FALSE(s.demolitionBonus);
    EXPECT_TRUE(s.weaponNames.empty());
    EXPECT_EQ(g.statistics, (std::vector<std::map<std::string, int>>(2)));
    EXPECT_NE(g.getReactionObject(), nullptr);
}

// The music pauses and resumes with the level's sounds only when asked to.
TEST_F(GameSystemTest, MusicFollowsTheLevelSoundsWhenAsked)
{
    TharrowSystem& g = make(1);
    writeBytes("data/sounds/theme.wav", Ozra::wavPcm16(1, 8000, std::vector<int16_t>(800, 500)));
    MusicPlayer& music = *g.musicPlayer();
    music.registerMusic("theme.wav");
    music.onLevelLoaded();
    music.play("theme.wav", 0, true);
    Ozra::SoundVoice* voice = g.soundManager()->voice(music.channels()[0].voice);
    ASSERT_NE(voice, nullptr);
    const auto paused = [voice] { return (voice->flags & Ozra::kVoicePaused) != 0; };
    g.setLevelSoundsPaused(true, false);
    EXPECT_FALSE(paused());
    g.setLevelSoundsPaused(true, true);
    EXPECT_TRUE(paused());
    g.setLevelSoundsPaused(false, false);
    EXPECT_TRUE(paused());
    g.setLevelSoundsPaused(false, true);
    EXPECT_FALSE(paused());
}

// INPUT_MODE's MECHANICS table becomes the process-wide input modes; without it they empty.
TEST_F(GameSystemTest, WeaponInputModesReplaceTheProcessWideMap)
{
    write("data/mechanics/weapons/config.lua",
          "INPUT_MODE = { MECHANICS = { STD_RELOAD_MECHANIC = \"reload\", STD_SHOOTING_MECHANIC = \"fire\","
          " STD_THROW_MECHANIC = \"throw\", [1] = \"grenade\", MOVE_MECHANIC = 4 } }\n");
    make(1);
    EXPECT_EQ(mechanicInputModes(),
              (std::map<std::string, int>{{"STD_RELOAD_MECHANIC", 2}, {"STD_SHOOTING_MECHANIC", 0},
                                          {"STD_THROW_MECHANIC", 9}}));
    destroy();
    write("data/mechanics/weapons/config.lua", "INPUT_MODE = { }\n");
    make(1);
    EXPECT_TRUE(mechanicInputModes().empty());
}

// The action codes of the input-mode names.
TEST(WeaponInputModes, NamesMapToActionCodes)
{
    const std::pair<const char*, int> cases[] = {{"fire", 0},        {"alternative_fire", 1}, {"reload", 2},
                                                 {"grenade", 3},     {"change_mode", 4},      {"change_weapon", 5},
                                                 {"FIRE", 9},        {"", 9}};
    for (auto [name, code] : cases) EXPECT_EQ(inputModeFromName(name), code) << name;
}

// A weapon name is noted once, in first-fire order.
TEST(ChallengeStatsRecord, WeaponNamesAreNotedOnce)
{
    ChallengeStats s;
    for (const char* name : {"m16", "bow", "m16", "bow", "ak47"}) s.addWeaponName(name);
    EXPECT_EQ(s.weaponNames, (std::vector<std::string>{"m16", "bow", "ak47"}));
}

// With a menu, the compressor and limiter values go to "audio_compressor" and every restart
// tells "hud" whether it returns to a checkpoint.
TEST_F(GameSystemTest, AudioSettingsAndRestartsReachTheMenu)
{
    writeLoggingScreen("audio_compressor", {"SetCompressor", "SetLimiter"});
    writeLoggingScreen("hud", {"InstantReset"});
    startMenu();
    writeLevel(kAudioSettings);
    TharrowSystem& g = make(1);
    ASSERT_TRUE(g.loadLevelSettings(kLevelFolder, 0));
    EXPECT_EQ(menuLog(), (std::vector<std::string>{"SetCompressor -20 0.25 3 5 200 true",
                                                   "SetLimiter -1 0 0 0.5 50 false"}));
    g.resetLevel(nullptr);
    g.saveCheckpoint();
    g.resetLevel(g.savedCheckpoint());
    EXPECT_EQ(menuLog(), (std::vector<std::string>{"InstantReset false", "InstantReset true"}));
}
