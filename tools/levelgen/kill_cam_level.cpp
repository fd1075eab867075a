#include "tools/levelgen/kill_cam_level.h"

#include <cstdio>
#include <regex>
#include <system_error>
#include <vector>

#include "tools/levelgen/output_files.h"
#include "tools/writers/camera_rig_writer.h"
#include "tools/writers/demo_world_writer.h"
#include "tools/writers/enemy_content_writer.h"
#include "tools/writers/hf3map_writer.h"
#include "tools/writers/level_config_writer.h"
#include "tools/writers/ls_script_writer.h"
#include "tools/writers/material_library_writer.h"
#include "tools/writers/physics_samples.h"
#include "tools/writers/scnprop_writer.h"

std::string killCamLevelScript()
{
    using L = KillCamLevelLayout;
    using E = ozra_writers::EnemyLayout;
    using S = ozra_writers::DemoEnemySpawns;
    char spawn[200];
    std::snprintf(spawn, sizeof spawn, "00.01.00 SPAWN(%s,-1,0,false,AI(%s,%s,{x=%g;y=%g;z=%g}))\n", S::kE1, E::kType,
                  L::kArcherAi, double(S::kE1X), double(S::kE1Y), double(E::kChestHeight));
    return std::string("// The kill cam's level: the bow in hand, one archer in its sight.\n"
                       "00.00.00 PRINT(start)\n"
                       "00.00.00 CHANGE_CAM(Camera01)\n"
                       "00.00.50 CHANGE_WEAPON(bow,0.5)\n") +
           spawn + "00.06.00 PRINT(" + L::kResumed + ")\n00.20.00 PRINT(done)\n";
}

std::string archerAiScript()
{
    // The enemy's script under a class of its own, registered for the kill cam once it is made.
    std::string text = std::regex_replace(ozra_writers::enemyAiScript(), std::regex(R"(\bEnemy\b)"), "Archer");
    return "-- The archer: the demo's enemy, and a kill-cam candidate while it stands (\"zywy\").\n" + text +
           "\nlocal standInit = Archer.Init\n"
           "function Archer:Init()\n"
           "  standInit(self)\n"
           "  self.zywy = true\n"
           "  RegistrateForKillCam(self)\n"
           "end\n";
}

bool writeKillCamLevel(const std::filesystem::path& data)
{
    using L = KillCamLevelLayout;
    const std::filesystem::path level = data / "levels" / L::kFolder;
    const std::filesystem::path demo = data / "levels" / "level01";
    const auto bytesOf = [](const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); };
    const ozra_writers::LevelFiles files{{"rig.3dn", "world.3dn", "paths.3dn"}, "day.scnprop", L::kMap, L::kScript};
    ozra_writers::LevelGameSettings settings = ozra_writers::demoLevelGameSettings();
    settings.weapons = {"pistol"};
    const std::string config = ozra_writers::levelConfig(files) + ozra_writers::levelGameSettings(settings);
    if (!writeBytes(level / "config", bytesOf(config))) return false;
    if (!writeBytes(level / "world.3dn", ozra_writers::killCamWorld3DN().bytes()) ||
        !writeBytes(level / "world.bullet", ozra_writers::physicsSample("demo-scene")) ||
        !writeBytes(level / "world.3dnmat",
                    ozra_writers::writeMaterialLibrary(ozra_writers::demoWorldMaterials("levels/level01/sign.png"))))
        return false;
    if (!writeBytes(level / "rig.3dn", ozra_test::cameraRig3DN().bytes()) ||
        !writeBytes(level / "rig.3dnss", bytesOf(ozra_test::cameraRigAnimations())))
        return false;
    for (const auto& file : ozra_writers::levelScnpropFiles())
        if (file.name == "day.scnprop" && !writeBytes(level / file.name, file.bytes)) return false;
    if (!writeBytes(level / L::kMap, bytesOf(ozra_writers::demoLevelMap())) ||
        !writeBytes(level / L::kScript, bytesOf(killCamLevelScript())))
        return false;
    // The spawn points are the demo level's.
    for (const char* name : {"paths.3dn", "paths.ai"}) {
        std::error_code error;
        std::filesystem::copy_file(demo / name, level / name, std::filesystem::copy_options::overwrite_existing, error);
        if (error) {
            std::fprintf(stderr, "levelgen: %s not copied: %s\n", (level / name).c_str(), error.message().c_str());
            return false;
        }
    }
    const std::string enemyFolder = std::string(ozra_writers::EnemyLayout::kFolder).substr(std::string("data/").size());
    return writeBytes(data / enemyFolder / (std::string(L::kArcherAi) + ".ai"), bytesOf(archerAiScript()));
}
