/*
 * Writes the level's generated files in three steps: the world with its physics and materials, the
 * camera rig, then a copy of the demo level's paths model. The first failure ends the run and
 * leaves the files already written in place.
 */
#include "tools/levelgen/kill_cam_level.h"

#include <cstdio>
#include <system_error>
#include <vector>

#include "tools/levelgen/output_files.h"
#include "tools/writers/camera_rig_writer.h"
#include "tools/writers/demo_world_writer.h"
#include "tools/writers/material_library_writer.h"
#include "tools/writers/physics_samples.h"

bool writeKillCamLevel(const std::filesystem::path& data)
{
    using L = KillCamLevelLayout;
    const std::filesystem::path level = data / "levels" / L::kFolder;
    const std::filesystem::path demo = data / "levels" / "level01";
    const auto bytesOf = [](const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); };
    // The library names the sign's picture in level01's folder, so no copy of it is written here.
    if (!writeBytes(level / "world.3dn", ozra_writers::killCamWorld3DN().bytes()) ||
        !writeBytes(level / "world.bullet", ozra_writers::physicsSample("demo-scene")) ||
        !writeBytes(level / "world.3dnmat",
                    ozra_writers::writeMaterialLibrary(ozra_writers::demoWorldMaterials("levels/level01/sign.png"))))
        return false;
    if (!writeBytes(level / "rig.3dn", ozra_test::cameraRig3DN().bytes()) ||
        !writeBytes(level / "rig.3dnss", bytesOf(ozra_test::cameraRigAnimations())))
        return false;
    // The spawn points' model is the demo level's.
    std::error_code error;
    // This comes after the writes above because they make the level's folder, which copy_file does
    // not. Without overwrite_existing a second run would fail on the file left by the first.
    std::filesystem::copy_file(demo / "paths.3dn", level / "paths.3dn", std::filesystem::copy_options::overwrite_existing,
                               error);
    if (error) {
        std::fprintf(stderr, "levelgen: %s not copied: %s\n", (level / "paths.3dn").c_str(), error.message().c_str());
        return false;
    }
    return true;
}
