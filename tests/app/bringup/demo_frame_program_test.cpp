// The program's frame of the demo on the day look (320 x 180, a few steps, the model's camera)
// when a program of the colour correction is missing from shaders.cache or does not compile,
// and with a Fog at its own defaults: each still shows the scene, with the crate's orange and
// blue cells in their colours, against no white or black frame. The runs go side by side, once
// for the suite.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "engine/render/shaders/shader_database.h"
#include "platform/os/byte_reader.h"
#include "tests/app/bringup/demo_scene_picture.h"
#include "tests/support/file_fixtures.h"
#include "tests/support/game_folder.h"
#include "tools/writers/scnprop_writer.h"
#include "tools/writers/shader_db_writer.h"

namespace {

using namespace demo_picture;
using L = ozra_test::DemoSceneLayout;

// How the game folder's database is changed for a run: the programs whose key starts with the
// prefix left out, or kept with a pixel shader that does not compile.
struct Damage {
    std::string prefix;
    bool uncompiled = false;
};

// The game folder's shaders.cache with the damage done; empty when it does not read.
std::vector<uint8_t> damagedDatabase(const Damage& damage)
{
    std::ifstream in(std::string(OZRA_GAME_DIR) + "/shaders.cache", std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Ozra_render::ShaderDatabase::Contents contents;
    if (!Ozra_render::ShaderDatabase::parseImage(bytes, contents)) return {};
    Ozra::ShaderDbWriter writer;
    for (const Ozra_render::ShaderDbSlot& slot : contents.slots) {
        if (slot.hash == 0 || slot.key < 0) continue;
        const std::string& key = contents.keys[size_t(slot.key)];
        const std::vector<uint8_t>& vs = contents.vertexShaders[size_t(slot.vertexShader)];
        const std::vector<uint8_t>& ps = contents.pixelShaders[size_t(slot.pixelShader)];
        std::string pixel(ps.begin(), ps.end());
        if (key.rfind(damage.prefix, 0) == 0) {
            if (!damage.uncompiled) continue;
            pixel = "//!d3dsh ps 1\nthis is not a pixel shader\n";
        }
        const std::vector<uint8_t>& table = contents.constantTables[size_t(slot.constants)];
        std::vector<Ozra::ShaderDbConstant> constants(table.size() / 4);
        for (size_t i = 0; i < constants.size(); ++i)
            constants[i] = {int16_t(plat::os::loadU16LE(&table[4 * i])), int16_t(plat::os::loadU16LE(&table[4 * i + 2]))};
        writer.add(key, std::string(vs.begin(), vs.end()), pixel, constants);
    }
    return writer.build();
}

// The program on the bundled level with the day look as both its looks, the bring-up's effects
// given (a Lua list's items) and the database damaged as given (nothing when the prefix is empty).
ProgramRun runDamaged(const Damage& damage, const std::string& effects)
{
    ozra_test::TempFolder folder;
    const std::string level = folder.file("data/levels/level01");
    std::filesystem::create_directories(level);
    for (const char* name : {"day.scnprop", "dusk.scnprop"}) std::ofstream(level + "/" + name) << ozra_writers::scnpropDay();
    ozra_test::mirrorGameFolder(OZRA_GAME_DIR, folder.path());
    if (!damage.prefix.empty()) {
        std::filesystem::remove(folder.file("shaders.cache"));
        ozra_test::writeBytes(folder.file("shaders.cache"), damagedDatabase(damage));
    }
    const std::string png = folder.file("screenshot.png");
    ProgramRun run;
    run.status = runProgram(folder.path(), "module = true, steps = 12, effects = { " + effects + " }, screenshot = '" + png + "'",
                            run.output);
    run.picture = loadPicture(png);
    return run;
}

struct Case {
    const char* name;
    Damage damage;
    std::string effects;
    std::string said;  // said once in the run (nothing when empty)
    // The correction grades the picture; without its own program the frame renderer's HDR-to-LDR
    // pass maps the HDR image, held to 0..1 (lit parts clip, the scene still shows).
    bool graded = true;
};

const Case kCases[] = {
    {"untouched", {}, "", "", true},
    {"no colour correction",
     {"Effects/ColorCorrection.fx\1"},
     "",
     "no program for \"Effects/ColorCorrection.fx\"",
     false},
    {"no FXAA", {"Effects/FXAA.fx\1"}, "", "no program for \"Effects/FXAA.fx\"", true},
    {"no log luminance",
     {"Effects/HDROps.fx\1VShader\2PShaderLogLuminance"},
     "",
     "no program for \"Effects/HDROps.fx\" (VShader, PShaderLogLuminance)",
     true},
    {"no downsample luminance",
     {"Effects/HDROps.fx\1VShader\2PShaderDownsampleLuminance"},
     "",
     "no program for \"Effects/HDROps.fx\" (VShader, PShaderDownsampleLuminance)",
     true},
    {"no exp luminance",
     {"Effects/HDROps.fx\1VShader\2PShaderExpLuminance"},
     "",
     "no program for \"Effects/HDROps.fx\" (VShader, PShaderExpLuminance)",
     true},
    {"colour correction does not compile",
     {"Effects/ColorCorrection.fx\1", true},
     "",
     "the program \"Effects/ColorCorrection.fx\"",
     false},
    // Colour 0, 1 to 100 m at amount 1, and height fog: the far sky goes black, the scene stays.
    {"Fog at its defaults", {}, "{ name = 'Fog', params = { {'distance.enabled', 1}, {'volume.enabled', 1} } }", "",
     true},
};

class DemoFrameProgram : public testing::TestWithParam<size_t> {
protected:
    static void SetUpTestSuite()
    {
        std::vector<std::future<ProgramRun>> runs;
        for (const Case& c : kCases) runs.push_back(std::async(std::launch::async, runDamaged, c.damage, c.effects));
        for (auto& run : runs) runs_.push_back(run.get());
    }

    static inline std::vector<ProgramRun> runs_;
};

int channel(uint32_t argb, int i) { return int((argb >> (8 * (2 - i))) & 0xFF); }  // 0 red, 1 green, 2 blue

TEST_P(DemoFrameProgram, ShowsTheSceneInItsColours)
{
    const Case& c = kCases[GetParam()];
    const ProgramRun& run = runs_[GetParam()];
    ASSERT_EQ(run.status, 0) << run.output;
    ASSERT_EQ(run.picture.width, 320) << run.output;
    if (!c.said.empty()) {
        const size_t at = run.output.find(c.said);
        EXPECT_NE(at, std::string::npos) << run.output;
        EXPECT_EQ(run.output.find(c.said, at + 1), std::string::npos) << run.output;
    }
    // No white frame: few pixels near white in all channels.
    size_t white = 0;
    for (uint32_t p : run.picture.pixels) white += std::min({channel(p, 0), channel(p, 1), channel(p, 2)}) >= 235;
    EXPECT_LT(white, run.picture.pixels.size() / (c.graded ? 20 : 2)) << "white pixels";

    const Ozra::float3x4 view = cameraView();
    const uint32_t orange = run.picture.at(view, L::kFov, {0.25f, -0.5f, 0.25f});
    const uint32_t blue = run.picture.at(view, L::kFov, {-0.25f, -0.5f, 0.25f});
    SCOPED_TRACE(testing::Message() << std::hex << "orange cell " << orange << ", blue cell " << blue);
    if (!c.graded) {
        // Clipped, the cells still tell orange from blue.
        EXPECT_GE(channel(orange, 0), channel(orange, 2) + 64);
        EXPECT_GE(channel(blue, 2), channel(blue, 0) + 64);
        return;
    }
    // The crate's orange cell stays orange (red well above green, not yellow) and its blue cell
    // blue (blue above green, not cyan), and neither is black.
    EXPECT_GT(channel(orange, 0), channel(orange, 1) + 20);
    EXPECT_GT(channel(orange, 1), channel(orange, 2));
    EXPECT_GE(channel(blue, 2), channel(blue, 1) + 8);
    EXPECT_GE(channel(blue, 2), channel(blue, 0) + 8);
    EXPECT_GT(brightness(orange), 60);
    EXPECT_GT(brightness(blue), 40);
}

INSTANTIATE_TEST_SUITE_P(EachRun, DemoFrameProgram, testing::Range<size_t>(0, std::size(kCases)),
                         [](const testing::TestParamInfo<size_t>& info) {
                             std::string name = kCases[info.param].name;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

}  // namespace
