// Damaged files and settings run through the program or the tool that reads
// them: each gives one message naming the file and the reason, and the exit
// status the program or tool promises.
#include <gtest/gtest.h>
#include <lua.hpp>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "tests/support/file_fixtures.h"
#include "tests/support/game_folder.h"
#include "tools/writers/dae_samples.h"
#include "tools/writers/level_config_writer.h"
#include "tools/writers/ls_script_writer.h"
#include "tools/writers/xdn_writer.h"

namespace {

using ozra_test::readText;

namespace fs = std::filesystem;
using ozra_test::Bytes;

const fs::path kBuild = OZRA_BUILD_DIR;
const fs::path kGame = OZRA_GAME_DIR;

const char* kQuality = "QUALITY_SETTINGS = { resolutionX = 320, resolutionY = 180, settings = 'SETTINGS_HIGH' }";
const char* kConfig = R"(DATA_SCRIPTTESTER = { level_path = "data/levels/a01" }
TEXTURES_PATH = { SETTINGS_HIGH = "data/", SETTINGS_LOW = "data/" }
BRINGUP = { steps = 2, module = true })";

void writeText(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string bytecode(const char* source)
{
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    lua_getglobal(L, "string");
    lua_getfield(L, -1, "dump");
    luaL_loadstring(L, source);
    lua_call(L, 1, 1);
    std::string chunk(lua_tostring(L, -1), lua_rawlen(L, -1));
    lua_close(L);
    return chunk;
}

// The bundled smoke effect with one line replaced (lines count from 1).
std::string parWithLine(int number, const std::string& line)
{
    std::istringstream in(readText(fs::path(OZRA_SOURCE_DIR_PATH) / "data/particles/smoke/new_config.par"));
    std::string out, l;
    for (int n = 1; std::getline(in, l); ++n) out += (n == number ? line : l) + "\n";
    return out;
}

Bytes sampleXdn()
{
    ozra_test::WriterXDN w;
    ozra_test::driveSampleModel(w);
    return w.bytes();
}

using Result = ozra_test::FolderRun;

struct Case {
    const char* name;
    // Writes the damaged input into the folder; returns the command, run there.
    std::function<std::string(const fs::path& folder)> make;
    int status;
    // The message, on standard error unless onOutput; {folder} stands for the folder, {cwd} for
    // its canonical path (the program's working folder).
    std::string message;
    bool onOutput = false;
    // The message is all the program says on standard error.
    bool alone = false;
    // How often the message is said (0: a message the run must not say).
    size_t times = 1;
};

std::string expand(std::string text, const fs::path& folder)
{
    for (size_t at; (at = text.find("{folder}")) != std::string::npos;) text.replace(at, 8, folder.string());
    for (size_t at; (at = text.find("{cwd}")) != std::string::npos;) text.replace(at, 5, fs::canonical(folder).string());
    return text;
}

size_t count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// A program folder: the three configuration files, the given one replaced, and
// links to the rest of the game folder.
std::string program(const fs::path& folder, const std::string& file = "", const std::string& text = "")
{
    writeText(folder / "data/quality_settings.lua", kQuality);
    writeText(folder / "data/config_exec_time.lua", "EXEC_TIME = { mili_sec = 3 }");
    writeText(folder / "data/config.lua", kConfig);
    if (!file.empty()) writeText(folder / file, text);
    ozra_test::mirrorGameFolder(kGame.string(), folder.string());
    return "'" + (kGame / "tharrow").string() + "'";
}

std::string tool(const char* path) { return "'" + (kBuild / "tools" / path).string() + "'"; }

// Takes the read permission from a file of the folder; returns what the command runs under:
// as root, which reads any file, an unprivileged user (the folder opened to it).
std::string unreadable(const fs::path& folder, const std::string& file)
{
    fs::permissions(folder / file, fs::perms::none);
    if (geteuid() != 0) return "";
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    return "setpriv --reuid=65534 --regid=65534 --clear-groups ";
}

// A program folder on the bundled level (its look, lamp and flares), run through the bring-up
// module for two steps; tags: printf_tags, bringUp: more BRINGUP entries.
std::string bundledLevel(const fs::path& folder, const std::string& tags, const std::string& bringUp = "")
{
    return program(folder, "data/config.lua",
                   "DATA_SCRIPTTESTER = { level_path = 'data/levels/level01', printf_tags = {" + tags +
                       "} }\nTEXTURES_PATH = { SETTINGS_HIGH = 'data/' }\nBRINGUP = { steps = 2, module = true" +
                       bringUp + " }");
}

// The bundled data/sounds/lamp_buzz.wav cut after count bytes, and a configuration of the
// level with the lamp, whose type loads it; tags: printf_tags.
std::string lampBuzzCutAt(const fs::path& folder, size_t count, const std::string& tags)
{
    const std::string wav = readText(kGame / "data/sounds/lamp_buzz.wav");
    writeText(folder / "data/sounds/lamp_buzz.wav", wav.substr(0, count));
    return bundledLevel(folder, tags);
}

// The bundled level with "load_errors" on, as the bundled configuration has it, and file (named
// from the game folder) replaced by text.
std::string bundledLevelWith(const fs::path& folder, const std::string& file, const std::string& text)
{
    writeText(folder / file, text);
    return bundledLevel(folder, "'load_errors'");
}

// Takes file out of a program folder, leaving the game folder as it is.
void removeFromProgram(const fs::path& folder, const fs::path& file)
{
    ozra_test::ownTheWayTo(folder.string(), file.string());
    fs::remove(folder / file);
}

// The bundled demo crate's class (data/ai/crate.ai, the bring-up's scripted crate) with methods,
// given in one line, added after its last line.
std::string crateClassWith(const std::string& methods)
{
    return readText(kGame / "data/ai/crate.ai") + methods + "\n";
}

// The message of a call past the object scripts' instruction budget in method of the crate's
// first instance, running on the line crateClassWith added.
std::string crateRanPast(const char* method)
{
    const std::string line = std::to_string(count(readText(kGame / "data/ai/crate.ai"), "\n") + 1);
    return std::string("Script data/ai/crate.ai failed: data/ai/crate.ai:") + line +
           ": ran past 10000000 instructions in Crate0:" + method + "\n";
}

// The bundled file with the first of part replaced by by.
std::string bundledWith(const std::string& file, const std::string& part, const std::string& by)
{
    std::string text = readText(kGame / file);
    text.replace(text.find(part), part.size(), by);
    return text;
}

// The configuration with its level_path replaced by value.
std::string configWithLevelPath(const std::string& value)
{
    std::string config = kConfig;
    config.replace(config.find("\"data/levels/a01\""), 17, value);
    return config;
}

const std::string kUserCopy = "user-data/Morvane/Tharrow The Video Game/quality_settings.lua";

TEST(DamagedInput, EachGivesOneMessageNamingTheFileAndTheReason)
{
    // The level's look cut inside a line, and the texts and flare whose damage is counted in lines.
    const std::string look = readText(kGame / "data/levels/level01/day.scnprop");
    const std::string lookCut = look.substr(0, look.find("color_cube") + 10);
    const std::string texts = bundledWith("data/localisation/translation.csv", "\"Quit\",", "\"Quit,");
    const std::string flare = bundledWith("data/flares/glow/new_config.flare", "additive\n", "");
    const Case cases[] = {
        // The program's configuration.
        {"broken user copy of the quality settings, said once as the shipped file is run",
         [](const fs::path& f) { return program(f, kUserCopy, "QUALITY_SETTINGS = {"); }, 0,
         "Script {folder}/" + kUserCopy + " failed: "},
        {"configuration with a syntax error",
         [](const fs::path& f) { return program(f, "data/config.lua", std::string(kConfig) + "\nx = = 1"); }, 1,
         "Script data/config.lua failed: data/config.lua:4: unexpected symbol near '='\n", false, true},
        {"configuration holding precompiled Lua",
         [](const fs::path& f) { return program(f, "data/config.lua", bytecode(kConfig)); }, 1,
         "Script data/config.lua failed: precompiled Lua is read only from archives whose digest was checked\n", false,
         true},
        {"configuration that cannot be read",
         [](const fs::path& f) {
             const std::string command = program(f);
             return unreadable(f, "data/config.lua") + command;
         },
         1, "config.lua in {cwd}/data cannot be read: Permission denied; the program needs it to start\n", false, true},
        {"shader database that cannot be read",
         [](const fs::path& f) {
             const std::string command = program(f, "shaders.cache", readText(kGame / "shaders.cache"));
             return unreadable(f, "shaders.cache") + command;
         },
         1, "shaders.cache in {cwd} cannot be read: Permission denied; the program needs it to start\n", false, true},
        {"execution-time settings that cannot be read",
         [](const fs::path& f) {
             const std::string command = program(f);
             return unreadable(f, "data/config_exec_time.lua") + command;
         },
         0, "Script data/config_exec_time.lua failed: cannot be read: Permission denied\n"},
        {"configuration file that is a folder",
         [](const fs::path& f) {
             const std::string command = program(f);
             fs::remove(f / "data/config.lua");
             fs::create_directory(f / "data/config.lua");
             return command;
         },
         1, "config.lua in {cwd}/data is a folder, not a file; the program needs it to start\n", false, true},
        {"level path that is a number",
         [](const fs::path& f) { return program(f, "data/config.lua", configWithLevelPath("42")); }, 1,
         "data/config.lua: DATA_SCRIPTTESTER.level_path is a number, not a text; the program needs it to start\n",
         false, true},
        {"level path that is a table",
         [](const fs::path& f) { return program(f, "data/config.lua", configWithLevelPath("{}")); }, 1,
         "data/config.lua: DATA_SCRIPTTESTER.level_path is a table, not a text; the program needs it to start\n",
         false, true},
        {"quality name that is a boolean",
         [](const fs::path& f) {
             return program(f, "data/quality_settings.lua",
                            "QUALITY_SETTINGS = { resolutionX = 320, resolutionY = 180, settings = true }");
         },
         1,
         "data/quality_settings.lua: QUALITY_SETTINGS.settings is a boolean, not a text; the program needs it to "
         "start\n",
         false, true},
        {"demo scene model cut short",
         [](const fs::path& f) {
             const std::string model = readText(kGame / "data/models/demo_scene.3dn");
             return program(f, "data/models/demo_scene.3dn", model.substr(0, 100));
         },
         0, "ObjectLoader: data/models/demo_scene.3dn failed to load (3DN: truncated at byte "},
        {"sound whose data is cut short, under load_errors",
         [](const fs::path& f) { return lampBuzzCutAt(f, 300, "'load_errors'"); }, 0,
         "WAV data/sounds/lamp_buzz.wav: the \"data\" chunk is cut short (256 of "},
        {"sound whose data is cut short, without load_errors",
         [](const fs::path& f) { return lampBuzzCutAt(f, 300, ""); }, 0, "WAV data/sounds/lamp_buzz.wav: ", false,
         false, 0},
        {"sound cut inside its format chunk",
         [](const fs::path& f) { return lampBuzzCutAt(f, 20, ""); }, 0,
         "WAV data/sounds/lamp_buzz.wav: the \"fmt \" chunk is cut short\n"},
        // Files the game carries on past, said under the bundled configuration's print tag load_errors.
        {"crate type without its physics file",
         [](const fs::path& f) {
             const std::string command = bundledLevel(f, "'load_errors'", ", map = true");
             removeFromProgram(f, "data/assets/crate/crate.bullet");
             return command;
         },
         0, "Data/assets/crate/crate.bullet: no physics file; the type Data/assets/crate/crate.3dn has no physics\n"},
        {"level look cut inside a line",
         [&](const fs::path& f) { return bundledLevelWith(f, "data/levels/level01/day.scnprop", lookCut); }, 0,
         // Of the lines up to the cut, the note on the first is not counted; the cut one is.
         "data/levels/level01/day.scnprop: 1 of " + std::to_string(count(lookCut, "\n")) +
             " lines ignored (of no kind, or cut short)\n"},
        {"menu texts missing",
         [](const fs::path& f) {
             const std::string command = bundledLevel(f, "'load_errors'");
             removeFromProgram(f, "data/localisation/translation.csv");
             return command;
         },
         0, "data/localisation/translation.csv: cannot be read; the menu's texts are empty\n"},
        {"menu texts with a quote not closed",
         [&](const fs::path& f) { return bundledLevelWith(f, "data/localisation/translation.csv", texts); }, 0,
         "data/localisation/translation.csv: 1 of " + std::to_string(count(texts, "\n")) +
             " lines end inside a quoted cell (a quote is not closed); those cells are left out\n"},
        {"menu font page cut short",
         [](const fs::path& f) {
             const std::string page = readText(kGame / "data/localisation/english/font/font.png");
             return bundledLevelWith(f, "data/localisation/english/font/font.png", page.substr(0, 100));
         },
         0,
         "data/localisation/English/font/font.png: the font page did not load (missing, damaged or cut short); its "
         "texts are not drawn\n"},
        // The first element's last value line missing: the second's "name:" is read as that value, and the
        // second element is lost (the first line, the format's, is not counted).
        {"lamp flare without a value line",
         [&](const fs::path& f) { return bundledLevelWith(f, "data/flares/glow/new_config.flare", flare); }, 0,
         "data/flares/glow/new_config.flare: flare configuration: 1 of " + std::to_string(count(flare, "\n") - 1) +
             " lines ignored, 1 key lines read as values\n"},
        // Object scripts that never finish: the call fails past its budget and the run goes on.
        {"crate script looping in Init",
         [](const fs::path& f) {
             return bundledLevelWith(f, "data/ai/crate.ai", crateClassWith("function Crate:Init() while true do end end"));
         },
         0, crateRanPast("Init")},
        {"crate script looping in its message handler",
         [](const fs::path& f) {
             return bundledLevelWith(f, "data/ai/crate.ai",
                                     crateClassWith("function Crate:Init() SendMsgAfterTime(self, 0, 'Spin') end "
                                                    "function Crate:OnMessage() while true do end end"));
         },
         0, crateRanPast("OnMessage")},
        {"unknown quality name",
         [](const fs::path& f) {
             return program(f, "data/quality_settings.lua", "QUALITY_SETTINGS = { resolutionX = 320, resolutionY = 180, "
                                                            "settings = 'SETTINGS_ULTRA' }");
         },
         0,
         "data/quality_settings.lua: QUALITY_SETTINGS.settings \"SETTINGS_ULTRA\" is not SETTINGS_HIGH, "
         "SETTINGS_MEDIUM or SETTINGS_LOW; using SETTINGS_LOW\n"},
        {"resolution past the device's largest texture",
         [](const fs::path& f) {
             return program(f, "data/quality_settings.lua",
                            "QUALITY_SETTINGS = { resolutionX = 16384, resolutionY = 180, settings = 'SETTINGS_HIGH' }");
         },
         0,
         "data/quality_settings.lua: QUALITY_SETTINGS.resolutionX 16384 is larger than the device can make (8192); "
         "using 1280\n"},
        {"device texture that is not an image",
         [](const fs::path& f) { return program(f, "Engine/Textures/devfont.png", "not a picture"); }, 0,
         "Device texture Engine/Textures/devfont.png: not an image the device reads\n"},
        // The level's LS timeline script: each kind of bad line is reported at load, once with how
        // many more lines had it; the rest is kept.
        {"damaged level timeline script",
         [](const fs::path& f) {
             const std::string command = program(f, "data/levels/a01/level01.ls", ozra_writers::damagedLevelScript());
             writeText(f / "data/levels/a01/config", ozra_writers::levelConfig({{}, "day.scnprop", "none.hf3map", "level01.ls"}));
             writeText(f / "data/config.lua", std::string(kConfig) + "\nBRINGUP.module = false");
             return command;
         },
         0,
         "Blad w skrypcie data/levels/a01/level01.ls:\n"
         "Orzeszku! Zle zes skladnie LS skryptu zrobil w linii 4 (and 2 more lines like it)\n"
         "Nieznana komenda MISSING w skrypcie LS w linii 5\n"
         "Czas w skrypcie LS nie idzie rosnac Panicku: (linia 7: 00.00.10PRINT(too_early))\n"},
        // The level's config without the quality's table: the level does not load and the program
        // ends.
        {"level config without the quality's table",
         [](const fs::path& f) {
             const std::string command =
                 program(f, "data/levels/a01/config", ozra_writers::levelConfigWithoutTable("SETTINGS_HIGH"));
             writeText(f / "data/config.lua", std::string(kConfig) + "\nBRINGUP.module = false");
             return command;
         },
         1, "level data/levels/a01/: \"config\": no table SETTINGS_HIGH; the level is not loaded\n"},
        // Model files through modeldump.
        {"truncated COLLADA document",
         [](const fs::path& f) {
             const std::string dae = ozra_test::sampleDocumentDAE();
             writeText(f / "cut.dae", dae.substr(0, dae.size() / 2));
             return tool("modeldump") + " --callbacks cut.dae";
         },
         2, "COLLADA cut.dae: XML parse error: "},
        {"CooC file with a damaged zlib stream",
         [](const fs::path& f) {
             Bytes cooc = ozra_test::writeCooC(sampleXdn(), false);
             for (size_t i = 40; i < cooc.size(); i += 97) cooc[i] ^= 0x5A;
             ozra_test::writeBytes((f / "damaged.xdn").string(), cooc);
             return tool("modeldump") + " --callbacks damaged.xdn";
         },
         1, "modeldump: CooC damaged.xdn: the compressed data is damaged ("},
        {"CooC file whose size field is 0xFFFFFFF0",
         [](const fs::path& f) {
             const Bytes xdn = sampleXdn();
             Bytes cooc = ozra_test::writeCooC(xdn, false);
             for (size_t i = 0; i < 4; ++i) cooc[4 + i] = i == 0 ? 0xF0 : 0xFF;
             ozra_test::writeBytes((f / "lying.xdn").string(), cooc);
             return tool("modeldump") + " --callbacks lying.xdn";
         },
         1, "modeldump: CooC lying.xdn: the size field says 4294967280 bytes but the stream inflates to "},
        // Particle effects through particle_tool.
        {".par number that is NaN",
         [](const fs::path& f) {
             writeText(f / "nan.par", parWithLine(11, "nan"));
             return tool("particle_tool/particle_tool") + " dump nan.par";
         },
         0, "nan.par: line 11: \"nan\" holds a number that is not finite; the line is refused\n"},
        {".par curve with an infinite value",
         [](const fs::path& f) {
             writeText(f / "inf.par", parWithLine(16, "0;inf"));
             return tool("particle_tool/particle_tool") + " dump inf.par";
         },
         0, "inf.par: line 16: \"0;inf\" holds a number that is not finite; the line is refused\n"},
        // The test card's game folder.
        {"test card folder without shaders.cache",
         [](const fs::path& f) {
             fs::create_directories(f / "build");
             return tool("testcard/testcard") + " build card.png";
         },
         1, "testcard: build/shaders.cache is missing\n"},
        {"test card font with a damaged page",
         [](const fs::path& f) {
             const fs::path font = "data/localisation/english/font";
             fs::create_directories(f / "build" / font);
             fs::copy_file(kGame / "shaders.cache", f / "build/shaders.cache");
             fs::copy(kGame / "Engine", f / "build/Engine", fs::copy_options::recursive);
             fs::copy_file(kGame / font / "font.data", f / "build" / font / "font.data");
             std::string page = readText(kGame / font / "font.png");
             writeText(f / "build" / font / "font.png", page.substr(0, 60));
             return tool("testcard/testcard") + " build card.png";
         },
         1, "testcard: build/data/localisation/english/font/font.png: the font page did not load\n"},
        // The shader database and font tools.
        {"damaged shader database",
         [](const fs::path& f) {
             std::string db = readText(kGame / "shaders.cache");
             writeText(f / "shaders.cache", db.substr(0, 100));
             return tool("shaderdb") + " dump shaders.cache";
         },
         1, "shaderdb: shaders.cache is not a valid shader database\n", false, true},
        {"TrueType font that is not one",
         [](const fs::path& f) {
             writeText(f / "bad.ttf", "not a font at all");
             return tool("fontgen") + " bad.ttf out v3";
         },
         1, "fontgen: bad.ttf: "},
        {"level script whose spawn place is no number, given to levelgen",
         [](const fs::path& f) {
             writeText(f / "bad.ls", "00.01.00 SPAWN(e1,7,0,false,AI(enemy,stand,{x=far;y=-1}))\n");
             return tool("levelgen") + " data bad.ls";
         },
         1, "levelgen: bad.ls: line 1: SPAWN(e1) has x \"far\", which is no number\n", false, true},
        {"level script that places no stage, given to levelgen",
         [](const fs::path& f) {
             writeText(f / "stageless.ls", "00.01.00 SPAWN(e1,7,0,false,AI(enemy,stand,{x=1;y=-1}))\n");
             return tool("levelgen") + " data stageless.ls";
         },
         1, "levelgen: stageless.ls: no SPAWN line places the spawn point STAGE(YARD)\n", false, true},
        {"level script that is not there, given to levelgen",
         [](const fs::path&) { return tool("levelgen") + " data missing.ls"; }, 1,
         "levelgen: cannot read the level script missing.ls\n", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ozra_test::TempFolder temp;
        const fs::path folder = temp.path();
        const Result r = ozra_test::runInFolder(folder, c.make(folder));
        const std::string message = expand(c.message, folder);
        const std::string& stream = c.onOutput ? r.output : r.errors;
        EXPECT_EQ(r.status, c.status) << r.output << r.errors;
        EXPECT_EQ(count(stream, message), c.times) << message << "\n--- said:\n" << r.output << r.errors;
        if (c.alone) {
            EXPECT_EQ(r.errors.substr(0, message.size()), message) << r.errors;
            EXPECT_EQ(count(r.errors, "\n"), 1u) << r.errors;
        }
    }
}

// The shader database tool reads the material libraries with the device's textures from the
// game folder's Engine/, beside its data/ (also given with a closing slash): nothing is missing.
TEST(ShaderDatabaseTool, FindsTheEngineFolderBesideTheData)
{
    const fs::path shaders = fs::path(OZRA_SOURCE_DIR_PATH) / "data/shaders";
    for (const char* data : {"data", "data/"}) {
        SCOPED_TRACE(data);
        ozra_test::TempFolder temp;
        const Result r = ozra_test::runInFolder(temp.path(), tool("shaderdb") + " build out.cache '" + shaders.string() +
                                                                 "' '" + (shaders / "programs.txt").string() + "' '" +
                                                                 kGame.string() + "/" + data + "'");
        EXPECT_EQ(r.status, 0) << r.output << r.errors;
        EXPECT_EQ(r.errors.find("not found"), std::string::npos) << r.errors;
        EXPECT_TRUE(fs::is_regular_file(temp.file("out.cache")));
    }
}

}  // namespace
