// What the tests of the demo scene look for in its pictures: the colours of its textures and
// sky, and where its camera shows a world point; the scene drawn on OpenGL for the drawing
// tests, and the program run for the screenshot tests.
#pragma once

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include "app/bringup/demo_scene.h"
#include "engine/core/input/screen_view.h"
#include "engine/core/maths/maths.h"
#include "engine/render/render.h"
#include "engine/render/render_effect.h"
#include "engine/render/queue/render_queue.h"
#include "engine/render/render_system.h"
#include "engine/render/shaders/shader_database.h"
#include "game/scene/properties/scene_props_manager.h"
#include "tests/support/file_fixtures.h"
#include "tests/support/game_folder.h"
#include "tests/support/gl_renderer.h"
#include "tests/support/menu_layers.h"
#include "tools/writers/menu_pictures_writer.h"
#include "tools/writers/model3dn_samples.h"

namespace demo_picture {

// A texel's colour (0xAARRGGBB) under the scene's ambient (0.4, 0.4, 0.45) alone.
constexpr uint32_t underAmbient(uint32_t texel)
{
    constexpr float kAmbient[3] = {0.45f, 0.40f, 0.40f};  // blue, green, red
    uint32_t out = 0xFF000000;
    for (int i = 0; i < 3; ++i) out |= uint32_t(float((texel >> (8 * i)) & 0xFF) * kAmbient[i] + 0.5f) << (8 * i);
    return out;
}

// The crate's two colours and the ground's two under the ambient alone (the game folder's
// textures; the scene's lights add to them), and the sky (the bring-up's clear colour).
constexpr uint32_t kOrange = underAmbient(0xFFFF8000), kBlue = underAmbient(0xFF0040FF);
constexpr uint32_t kGroundLight = underAmbient(0xFFD8D8C8), kGroundDark = underAmbient(0xFF404850);
constexpr uint32_t kSky = 0xFF6699CC;

// The model's camera, world to camera, as the scene file places it.
inline Ozra::float3x4 cameraView()
{
    using L = ozra_test::DemoSceneLayout;
    Ozra::float3x4 view = ozra_test::lookAt3x4(L::kEye, L::kTarget);
    Ozra::float3x4::inverse(view);
    return view;
}

struct Picture {
    std::vector<uint32_t> pixels;  // 0xAARRGGBB, top row first
    int width = 0, height = 0;

    // The pixel whose square holds the point the camera (world to camera, horizontal field of
    // view in degrees) shows at p; 0 outside the picture.
    uint32_t at(const Ozra::float3x4& view, float fovDegrees, const Ozra::float3& p, int dx = 0, int dy = 0) const
    {
        Ozra::float3 c;
        Ozra::float3x4::transformPoint(view, c, p);
        const float halfWidth = std::tan(fovDegrees * 0.5f * 3.14159265f / 180.0f);
        const float halfHeight = halfWidth * float(height) / float(width);
        const float x = (c.x / -c.z / halfWidth + 1.0f) * 0.5f * float(width);
        const float y = (1.0f - c.y / -c.z / halfHeight) * 0.5f * float(height);
        const int px = int(std::floor(x)) + dx, py = int(std::floor(y)) + dy;
        if (c.z >= 0 || px < 0 || py < 0 || px >= width || py >= height) return 0;
        return pixels[size_t(py) * size_t(width) + size_t(px)];
    }
};

// Whether the pixel lies in what the level's "hud" screen draws over the picture (the score and
// multiplier at the top left, the health bar at the bottom left), a pixel of margin around.
inline bool inLevelHud(const Picture& p, int x, int y)
{
    static const ozra_test::MenuRect score = ozra_test::menuLayerRect("hud", "score"),
                                     multiplier = ozra_test::menuLayerRect("hud", "multiplier"),
                                     hp = ozra_test::menuLayerRect("hud", "hp");
    const float scale = float(p.width) / 1280.0f;
    const auto inside = [&](const ozra_test::MenuRect& r) {
        return float(x) >= float(r.x) * scale - 1 && float(x) <= float(r.x + r.width) * scale + 1 &&
               float(y) >= float(r.y) * scale - 1 && float(y) <= float(r.y + r.height) * scale + 1;
    };
    return inside(score) || inside(multiplier) || inside(hp);
}

// Each channel within tolerance (in 1/255 steps).
inline bool near(uint32_t a, uint32_t b, int tolerance = 2)
{
    for (int shift : {0, 8, 16})
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance) return false;
    return true;
}

// A texel lit by the scene's lights on top of an ambient-only colour: every channel at least
// the ambient-only value (lights only add), and where two of the texel's channels differ by a
// quarter of the range the pixel keeps them in the same order (the lights are near white), so an
// orange texel stays orange however bright its light.
inline bool litAbove(uint32_t pixel, uint32_t ambientOnly, uint32_t texel)
{
    auto at = [](uint32_t c, int i) { return int((c >> (8 * i)) & 0xFF); };
    for (int i = 0; i < 3; ++i)
        if (at(pixel, i) + 2 < at(ambientOnly, i)) return false;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if (at(texel, i) >= at(texel, j) + 64 && at(pixel, i) <= at(pixel, j)) return false;
    return true;
}

// Where the camera stands turned by turn radians about the vertical axis through the origin.
inline Ozra::float3 eyeAt(float turn)
{
    using L = ozra_test::DemoSceneLayout;
    return {L::kEye.x * std::cos(turn) - L::kEye.y * std::sin(turn), L::kEye.x * std::sin(turn) + L::kEye.y * std::cos(turn),
            L::kEye.z};
}

// The camera turned by turn radians, world to camera, as the scene turns it.
inline Ozra::float3x4 turnedCameraView(float turn)
{
    Ozra::float3x4 back = Ozra::float3x4::identity(), turned;
    back.m[0] = back.m[5] = std::cos(turn);
    back.m[1] = std::sin(turn);
    back.m[4] = -std::sin(turn);
    Ozra::float3x4::multiply(turned, cameraView(), back);
    return turned;
}

// The turn (between 0 and 0.6 rad) that puts the pillar's axis on the way to the sun seen from
// above, found by halving between turns with the pillar on either side; NaN when there is none.
inline float turnHidingTheSun(const Ozra::float3& toSun)
{
    using L = ozra_test::DemoSceneLayout;
    auto side = [&](float turn) {
        const Ozra::float3 eye = eyeAt(turn);
        return (L::kPillar.x - eye.x) * toSun.y - (L::kPillar.y - eye.y) * toSun.x;
    };
    float lo = 0.0f, hi = 0.6f;
    if (side(lo) * side(hi) >= 0.0f) return std::nanf("");
    for (int i = 0; i < 40; ++i) (side(lo) * side(0.5f * (lo + hi)) <= 0 ? hi : lo) = 0.5f * (lo + hi);
    return 0.5f * (lo + hi);
}

// Where the way to the sun from the camera turned by turn radians passes the pillar's axis (seen
// from above), and a point level with it and across that way on the side by (-1 or 1), gap
// metres from the pillar's face.
inline Ozra::float3 sunLineAtThePillar(const Ozra::float3& toSun, float turn)
{
    using L = ozra_test::DemoSceneLayout;
    const Ozra::float3 eye = eyeAt(turn), flat = Ozra::normalizeSafe(Ozra::float3{toSun.x, toSun.y, 0});
    const float reach = Ozra::dot(Ozra::float3{L::kPillar.x - eye.x, L::kPillar.y - eye.y, 0}, flat) /
                        std::sqrt(toSun.x * toSun.x + toSun.y * toSun.y);
    return eye + toSun * reach;
}
inline Ozra::float3 besideThePillar(const Ozra::float3& toSun, float turn, float by, float gap)
{
    using L = ozra_test::DemoSceneLayout;
    const Ozra::float3 flat = Ozra::normalizeSafe(Ozra::float3{toSun.x, toSun.y, 0});
    return sunLineAtThePillar(toSun, turn) + Ozra::float3{-flat.y, flat.x, 0} * (by * (L::kPillarHalf + gap));
}

// The direction towards the sun from a look's "sun" line: elevation and azimuth in degrees are
// its seventh and eighth numbers.
inline Ozra::float3 sunDirection(const std::string& look)
{
    std::istringstream line(look.substr(look.find("\nsun ") + 5));
    float v[8] = {};
    for (float& x : v) line >> x;
    const float el = v[5] * 3.14159265f / 180.0f, az = v[6] * 3.14159265f / 180.0f;
    return {std::cos(az) * std::cos(el), std::sin(az) * std::cos(el), std::sin(el)};
}

// The scene's loads run where it is made: nothing is posted to other threads.
inline bool noPosting(void (*)(void*), void*, const char*) { return false; }

// The working folder is the folder given while this lives: the scene finds its flares, looks and
// textures under "data" of it, as the program runs.
struct InGameFolder {
    std::filesystem::path before = std::filesystem::current_path();
    explicit InGameFolder(const std::string& folder) { std::filesystem::current_path(folder); }
    ~InGameFolder() { std::filesystem::current_path(before); }
};

// The demo scene drawn on the OpenGL back end (llvmpipe under SDL's offscreen driver) at
// kWidth x kHeight, without the dropped crates and the lamp, in the game folder: the scene
// finds its flares and looks under "data" of the working folder, as the program runs.
class DemoSceneDrawing : public testing::Test {
protected:
    static constexpr int kWidth = 512, kHeight = 288;

    // The scene on a level folder whose one look holds only the "sun" line of the look given
    // (none: no sun): the post effects stay out, or the exposure would follow each picture.
    void load(const std::string& look)
    {
        ASSERT_NE(gl.render(), nullptr);
        Ozra_render::shaderDatabase().setBaseName(game + "/shaders");
        const size_t sun = look.find("\nsun ");
        if (sun != std::string::npos) {
            const std::string line = look.substr(sun + 1, look.find('\n', sun + 1) - sun);
            for (const char* name : {"day.scnprop", "dusk.scnprop"})
                std::ofstream(level.file(name)) << line << "range 0.1 1800\n";
        }
        scene = std::make_unique<Tharrow::DemoScene>("data", &noPosting, 2, level.path(), "", false);
        ASSERT_TRUE(scene->loaded());
    }
    void TearDown() override
    {
        scene.reset();
        ScenePropsManager::releaseEffectTable();
    }

    // One frame of the scene as it is now, with the effect when given.
    Picture draw(Ozra_render::RenderEffect* effect = nullptr)
    {
        Picture picture{{}, kWidth, kHeight};
        std::unique_ptr<Ozra_render::IRenderQueue> queue(gl.render()->createRenderQueue());
        if (effect) queue->addEffect(effect);
        // The scene's flares go to the queue being filled and are laid out on the current view's
        // picture, as in the program's frames.
        Ozra::RenderSystem& rs = Ozra::renderSystem();
        Ozra::screenView(0).setRenderWindow(gl.render()->renderWindow(0));
        rs.currentView = &Ozra::screenView(0);
        rs.currentRenderQueue = queue.get();
        scene->draw(queue.get(), float(kWidth) / float(kHeight));
        rs.currentRenderQueue = nullptr;
        rs.currentView = nullptr;
        Ozra::screenView(0).setRenderWindow(nullptr);
        const int32_t rect[4] = {0, 0, kWidth, kHeight};
        queue->setViewport(rect);
        gl.render()->setOutputWindow(gl.render()->renderWindow(0));
        gl.render()->renderFrame(queue.get());
        picture.pixels = gl.readBackBuffer();
        return picture;
    }

    // Where the scene's camera, as it is now, shows the world point.
    uint32_t at(const Picture& p, const Ozra::float3& world, int dx = 0, int dy = 0) const
    {
        return p.at(scene->view(), scene->fieldOfView(), world, dx, dy);
    }

    const std::string game = OZRA_GAME_DIR;
    InGameFolder inGameFolder{game};
    ozra_test::TempFolder level;
    test_support::GlRenderer gl{kWidth, kHeight};
    std::unique_ptr<Tharrow::DemoScene> scene;
};

// A PNG file's pixels; empty when it does not load.
inline Picture loadPicture(const std::string& png)
{
    Picture picture;
    int channels = 0;
    stbi_uc* rgba = stbi_load(png.c_str(), &picture.width, &picture.height, &channels, 4);
    if (!rgba) return {};
    for (int i = 0; i < picture.width * picture.height; ++i)
        picture.pixels.push_back(0xFF000000u | uint32_t(rgba[4 * i]) << 16 | uint32_t(rgba[4 * i + 1]) << 8 | rgba[4 * i + 2]);
    stbi_image_free(rgba);
    return picture;
}

// The pixel under a point of the 1280 x 720 layout in a 320 x 180 picture.
inline uint32_t at(const Picture& p, int x, int y) { return p.pixels[size_t(y / 4) * size_t(p.width) + size_t(x / 4)]; }

// How many pixels of the layout's rectangle (scaled to a 320 x 180 picture) pass the test.
template <typename Test>
int countIn(const Picture& p, int x, int y, int width, int height, Test test)
{
    int count = 0;
    for (int py = y / 4; py < (y + height) / 4; ++py)
        for (int px = x / 4; px < (x + width) / 4; ++px) count += test(p.pixels[size_t(py) * size_t(p.width) + size_t(px)]);
    return count;
}

// A level script without its lines holding text.
inline std::string withoutLines(const std::string& script, const std::string& text)
{
    std::string out;
    size_t at = 0;
    while (at < script.size()) {
        const size_t end = std::min(script.find('\n', at), script.size() - 1);
        const std::string line = script.substr(at, end + 1 - at);
        if (line.find(text) == std::string::npos) out += line;
        at = end + 1;
    }
    return out;
}

// The program run in a game folder (a copy of the built one) on a level (the bundled one unless
// given) at 320 x 180, with the BRINGUP table's entries given (its screenshot among them) and the
// print tags given (quoted, comma-separated), on the main menu with showMenu; its exit status and
// what it printed. A level run for some steps without an input of its own gets one that answers the
// death popup's "Checkpoint".
// audioDriver "disk" captures the program's mix into "<folder>/mix.raw" (32-bit floats, SDL's disk
// driver). ownConfig keeps the folder's data/config.lua (the level, the print tags and the BRINGUP
// entries are then its own). With errors given, standard error goes there and output holds
// standard output alone.
inline int runProgram(const std::string& folder, const std::string& bringUp, std::string& output,
                      const std::string& level = "data/levels/level01", const std::string& printTags = "",
                      bool showMenu = false, const std::string& audioDriver = "dummy", bool ownConfig = false,
                      std::string* errors = nullptr)
{
    auto write = [&](const std::string& name, const std::string& text) { std::ofstream(folder + "/data/" + name) << text; };
    // A level run for some steps without a recorded input of its own answers the death popup, as a
    // player would: once it shows, Enter on its "Checkpoint" (focused) goes back to the checkpoint.
    std::string settings = bringUp;
    if (!showMenu && bringUp.find("steps =") != std::string::npos && bringUp.find("input =") == std::string::npos &&
        bringUp.find("module = true") == std::string::npos) {
        std::ofstream(folder + "/death_popup.input") << "wait shown death_popup/T_BUTTON checkpoint\nenter\n";
        settings += ", input = '" + folder + "/death_popup.input'";
    }
    write("quality_settings.lua", "QUALITY_SETTINGS = { resolutionX = 320, resolutionY = 180, settings = 'SETTINGS_HIGH' }");
    write("config_exec_time.lua", "EXEC_TIME = { mili_sec = 3 }");
    const std::string tags = printTags.empty() ? "" : ", printf_tags = { " + printTags + " }";
    const std::string menu = showMenu ? ", show_menu = true" : "";
    if (!ownConfig)
        write("config.lua", "DATA_SCRIPTTESTER = { level_path = '" + level + "'" + tags + menu + " }\n"
                            "TEXTURES_PATH = { SETTINGS_HIGH = 'data/' }\n"
                            "BRINGUP = { " + settings + " }");
    const std::string supp = std::string(OZRA_TESTS_DIR) + "/app/program_lsan.supp";
    const std::string command = "cd '" + folder + "' && " + ozra_test::programEnvironment(folder) +
                                " SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=" + audioDriver +
                                (audioDriver == "disk" ? " SDL_DISKAUDIOFILE='" + folder + "/mix.raw'" : std::string()) +
                                " LSAN_OPTIONS=suppressions='" + supp +
                                "':print_suppressions=0 timeout " + std::string(ozra_test::kProgramTimeLimit) + " '" + std::string(OZRA_GAME_DIR) + "/tharrow' > '" +
                                folder + "/output.txt' " + (errors ? "2> '" + folder + "/errors.txt'" : std::string("2>&1"));
    const int status = std::system(command.c_str());
    std::stringstream text;
    text << std::ifstream(folder + "/output.txt").rdbuf();
    output = text.str();
    if (errors) {
        std::stringstream said;
        said << std::ifstream(folder + "/errors.txt").rdbuf();
        *errors = said.str();
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A run of the program and its screenshot.
struct ProgramRun {
    int status = -1;
    std::string output;
    Picture picture;
};

// The bring-up module in a fresh copy of the game folder on the bundled level with both its looks
// (day and dusk) holding the text given, with the BRINGUP table's entries given (its screenshot
// added).
inline ProgramRun runOnLook(const std::string& look, const std::string& bringUp)
{
    ozra_test::TempFolder folder;
    const std::string level = folder.file("data/levels/level01");
    std::filesystem::create_directories(level);
    for (const char* name : {"day.scnprop", "dusk.scnprop"}) std::ofstream(level + "/" + name) << look;
    ozra_test::mirrorGameFolder(OZRA_GAME_DIR, folder.path());
    const std::string png = folder.file("screenshot.png");
    ProgramRun run;
    run.status = runProgram(folder.path(), "module = true, " + bringUp + ", screenshot = '" + png + "'", run.output);
    run.picture = loadPicture(png);
    return run;
}

// The program in a fresh copy of the game folder on the bundled level with its LS script replaced
// by the text given, with the BRINGUP table's entries and the print tags given; no screenshot.
inline ProgramRun runOnScript(const std::string& script, const std::string& bringUp, const std::string& printTags = "")
{
    ozra_test::TempFolder folder;
    const std::string level = folder.file("data/levels/level01");
    std::filesystem::create_directories(level);
    std::ofstream(level + "/level01.ls") << script;
    ozra_test::mirrorGameFolder(OZRA_GAME_DIR, folder.path());
    ProgramRun run;
    run.status = runProgram(folder.path(), bringUp, run.output, "data/levels/level01", printTags);
    return run;
}

// The sum of the three channels.
inline int brightness(uint32_t c) { return int(c & 0xFF) + int((c >> 8) & 0xFF) + int((c >> 16) & 0xFF); }

// The main menu at 320 x 180 (layout pixels / 4), left of the buttons' labels: its two-tone
// background in the corners and its two plates, "Play" (rows 75 to 95, across the background's
// split at row 90) above "Quit" (rows 105 to 125), the focused one at full alpha and the other at
// 0.6 over the background.
inline void expectMainMenu(const Picture& picture, bool quitFocused)
{
    ASSERT_EQ(picture.width, 320);
    ASSERT_EQ(picture.height, 180);
    const struct {
        int x, y;
        uint32_t colour;
        const char* what;
    } samples[] = {
        {2, 2, 0xFF1C2A3A, "background, top"},
        {317, 2, 0xFF1C2A3A, "background, top"},
        {2, 177, 0xFF0E151D, "background, bottom"},
        {317, 177, 0xFF0E151D, "background, bottom"},
        {128, 80, quitFocused ? 0xFF316647u : 0xFF3F8F4Fu, "play, upper half"},
        {128, 91, quitFocused ? 0xFF224B31u : 0xFF2F6F3Fu, "play, lower half"},
        {128, 109, quitFocused ? 0xFF8F3F3Fu : 0xFF5B2E31u, "quit, upper half"},
        {128, 121, quitFocused ? 0xFF6F2F2Fu : 0xFF48252Au, "quit, lower half"},
    };
    for (const auto& s : samples) {
        const uint32_t pixel = picture.pixels[size_t(s.y) * 320 + size_t(s.x)];
        EXPECT_TRUE(near(pixel, s.colour)) << s.what << " " << std::hex << pixel;
    }
}

// A recorded input file's text: count lines of "-" but for the lines given (from 0), in the
// order given (a later one replaces an earlier).
inline std::string recordedLines(int count, const std::vector<std::pair<int, std::string>>& lines)
{
    std::vector<std::string> text(size_t(count), "-");
    for (const auto& [at, words] : lines) text[size_t(at)] = words;
    std::string out;
    for (const std::string& line : text) out += line + "\n";
    return out;
}

// The line of a look that starts with key, with its line end; empty when there is none.
inline std::string lookLine(const std::string& look, const std::string& key)
{
    for (size_t at = 0; at < look.size();) {
        const size_t end = std::min(look.find('\n', at), look.size() - 1);
        if (look.compare(at, key.size(), key) == 0) return look.substr(at, end + 1 - at);
        at = end + 1;
    }
    return {};
}

// The colour cube a look's colour correction names (under the data folder); empty when none.
inline std::string colourCubePath(const std::string& look)
{
    const std::string line = lookLine(look, "FX ColorCorrection"), key = "color_cube tx \"";
    const size_t at = line.find(key);
    if (at == std::string::npos) return {};
    const size_t from = at + key.size();
    return line.substr(from, line.find('"', from) - from);
}

// A colour cube as its A8R8G8B8 volume file holds it: size³ texels, red along x, green along y,
// blue along the slices.
struct ColourCube {
    int size = 0;
    std::vector<uint32_t> texels;  // 0xAARRGGBB

    // A colour looked up as the colour correction samples the cube: the channels in 0..1 span
    // the first to the last texel centre, interpolated between the eight texels around.
    uint32_t map(uint32_t argb) const
    {
        float at[3];
        int low[3];
        for (int i = 0; i < 3; ++i) {
            at[i] = float((argb >> (16 - 8 * i)) & 0xFF) / 255.0f * float(size - 1);
            low[i] = std::min(int(at[i]), size - 2);
            at[i] -= float(low[i]);
        }
        float out[3] = {};
        for (int corner = 0; corner < 8; ++corner) {
            float weight = 1;
            int index = 0, stride = 1;
            for (int i = 0; i < 3; ++i, stride *= size) {
                const int up = (corner >> i) & 1;
                weight *= up ? at[i] : 1 - at[i];
                index += (low[i] + up) * stride;
            }
            for (int i = 0; i < 3; ++i) out[i] += weight * float((texels[size_t(index)] >> (16 - 8 * i)) & 0xFF);
        }
        uint32_t c = 0xFF000000;
        for (int i = 0; i < 3; ++i) c |= uint32_t(std::lround(out[i])) << (16 - 8 * i);
        return c;
    }
};

// A 16³ cube file's texels after its 128-byte header; size 0 when the file is not one.
inline ColourCube loadColourCube(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    constexpr int kSize = 16;
    if (bytes.size() != 128 + 4 * size_t(kSize * kSize * kSize) || bytes[0] != 'D') return {};
    ColourCube cube{kSize, std::vector<uint32_t>(size_t(kSize * kSize * kSize))};
    for (size_t i = 0; i < cube.texels.size(); ++i)
        for (int b = 0; b < 4; ++b) cube.texels[i] |= uint32_t(uint8_t(bytes[128 + 4 * i + size_t(b)])) << (8 * b);
    return cube;
}

// A picture graded against the same picture ungraded: the pixels off the cube's mapping of the
// ungraded one by more than the tolerance (the first of them described), the largest difference,
// and the mean change of each channel, seen and as the cube computes it. With a reach, only
// pixels away from edges are compared: those whose neighbours within reach pixels differ from
// them by at most 4/255 in every channel of the ungraded picture.
struct Grading {
    int compared = 0, wrong = 0, worst = 0;
    std::string firstWrong;
    double seen[3] = {}, expected[3] = {};  // red, green, blue, in 1/255 steps
};
inline Grading compareGrading(const Picture& plain, const Picture& graded, const ColourCube& cube, int tolerance,
                              int reach = 0)
{
    Grading g;
    if (plain.pixels.size() != graded.pixels.size()) return g;
    for (int y = reach; y < plain.height - reach; ++y)
        for (int x = reach; x < plain.width - reach; ++x) {
            const size_t i = size_t(y) * size_t(plain.width) + size_t(x);
            const uint32_t before = plain.pixels[i], after = graded.pixels[i], expected = cube.map(before);
            bool flat = true;
            for (int dy = -reach; dy <= reach && flat; ++dy)
                for (int dx = -reach; dx <= reach && flat; ++dx)
                    flat = near(plain.pixels[size_t(y + dy) * size_t(plain.width) + size_t(x + dx)], before, 4);
            if (!flat) continue;
            ++g.compared;
            for (int c = 0; c < 3; ++c) {
                const int shift = 16 - 8 * c, b = int((before >> shift) & 0xFF), e = int((expected >> shift) & 0xFF);
                g.seen[c] += int((after >> shift) & 0xFF) - b;
                g.expected[c] += e - b;
                g.worst = std::max(g.worst, std::abs(int((after >> shift) & 0xFF) - e));
            }
            if (near(after, expected, tolerance) || g.wrong++ > 0) continue;
            std::ostringstream what;
            what << "pixel " << x << "," << y << ": " << std::hex << after << " from " << before << ", the cube's "
                 << expected;
            g.firstWrong = what.str();
        }
    for (int c = 0; c < 3; ++c) g.seen[c] /= std::max(g.compared, 1), g.expected[c] /= std::max(g.compared, 1);
    return g;
}

// The sharpest step between neighbouring pixels (in sums of the three channels' differences)
// on the line through the pixel showing p along (dx, dy), within reach pixels of it.
inline int sharpestStep(const Picture& picture, const Ozra::float3x4& view, float fov, const Ozra::float3& p, int dx,
                        int dy, int reach = 4)
{
    int sharpest = 0;
    for (int k = -reach; k < reach; ++k) {
        const uint32_t a = picture.at(view, fov, p, k * dx, k * dy);
        const uint32_t b = picture.at(view, fov, p, (k + 1) * dx, (k + 1) * dy);
        int step = 0;
        for (int shift : {0, 8, 16}) step += std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF));
        sharpest = std::max(sharpest, step);
    }
    return sharpest;
}

// The depth of field focused on the crate, at edges of the demo scene two distances from its
// camera, against the picture without it. Far: the ground's far edge against the sky backdrop
// (22 m from the camera), across it at seven points a metre apart, clear of the pillar, the arm
// and the lamp: the sharpest steps between neighbouring pixels, summed, fall to under half. Near:
// the crate's front face (12 m), along the row a quarter of its height up, across its left and
// right edges and the border between its cells: they keep more than three quarters.
inline void expectFarEdgeSoftAndCrateSharp(const Picture& without, const Picture& with, const Ozra::float3x4& view,
                                           float fov)
{
    using L = ozra_test::DemoSceneLayout;
    struct EdgeSteps {
        int without = 0, with = 0;
    } far, crate;
    for (float x = -4.0f; x <= 2.0f; x += 1.0f) {
        const Ozra::float3 p{x, L::kGroundHalf, 0};
        far.without += sharpestStep(without, view, fov, p, 0, 1);
        far.with += sharpestStep(with, view, fov, p, 0, 1);
    }
    for (float x : {-0.5f, 0.0f, 0.5f}) {
        const Ozra::float3 p{L::kCrate.x + x, L::kCrate.y - 0.5f, 0.25f};
        crate.without += sharpestStep(without, view, fov, p, 1, 0);
        crate.with += sharpestStep(with, view, fov, p, 1, 0);
    }
    SCOPED_TRACE(testing::Message() << "sharpest steps summed: far edge " << far.with << " of " << far.without
                                    << ", crate " << crate.with << " of " << crate.without);
    EXPECT_GT(far.without, 0);
    EXPECT_LT(far.with * 2, far.without);
    EXPECT_GT(crate.with * 4, crate.without * 3);
}

}  // namespace demo_picture
