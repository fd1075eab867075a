// The program on damaged copies of the game folder: each damage is said on standard error in one
// line naming its file and key, and the run goes on to its end (or ends cleanly). Paths that leave
// the game folder are refused before anything opens them: the files they name, beside the game
// folder, are watched and must stay unopened.
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/file_fixtures.h"
#include "tests/support/game_folder.h"

namespace {

namespace fs = std::filesystem;

const fs::path kGame = OZRA_GAME_DIR;

void writeText(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Writes a file of its own into a mirrored game folder, leaving the game folder as it is.
void writeOwn(const fs::path& game, const fs::path& relative, const std::string& text)
{
    ozra_test::ownTheWayTo(game.string(), relative.string());
    writeText(game / relative, text);
}

// Removes a file from a mirrored game folder, leaving the game folder as it is.
void removeOwn(const fs::path& game, const fs::path& relative)
{
    ozra_test::ownTheWayTo(game.string(), relative.string());
    fs::remove(game / relative);
}

std::string readText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The game folder's own file with the first match of pattern replaced.
std::string replaced(const std::string& file, const std::string& pattern, const std::string& with)
{
    const std::string text = readText(kGame / file);
    EXPECT_TRUE(std::regex_search(text, std::regex(pattern))) << file << " has no " << pattern;
    return std::regex_replace(text, std::regex(pattern), with, std::regex_constants::format_first_only);
}

size_t count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The names of files opened or read in a folder while it was watched.
class OpenWatch {
public:
    explicit OpenWatch(const std::string& folder)
    {
        fd_ = inotify_init1(IN_NONBLOCK);
        if (fd_ >= 0) inotify_add_watch(fd_, folder.c_str(), IN_OPEN | IN_ACCESS);
    }
    ~OpenWatch()
    {
        if (fd_ >= 0) close(fd_);
    }
    bool watching() const { return fd_ >= 0; }
    std::string opened()
    {
        std::string names;
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t n = read(fd_, buffer, sizeof buffer);
            if (n <= 0) break;
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0 && !(event->mask & IN_ISDIR)) names += std::string(event->name) + " ";
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        return names;
    }

private:
    int fd_ = -1;
};

// The game folder's own file with each of the (pattern, replacement) pairs applied in turn.
std::string replacedAll(const std::string& file, const std::vector<std::pair<std::string, std::string>>& changes)
{
    std::string text = readText(kGame / file);
    for (const auto& [pattern, with] : changes) {
        EXPECT_TRUE(std::regex_search(text, std::regex(pattern))) << file << " has no " << pattern;
        text = std::regex_replace(text, std::regex(pattern), with, std::regex_constants::format_first_only);
    }
    return text;
}

// A binary file of the game folder with texts replaced by others of the same length.
std::string patchedBytes(const std::string& file, const std::vector<std::pair<std::string, std::string>>& changes)
{
    std::string bytes = readText(kGame / file);
    for (const auto& [from, to] : changes) {
        EXPECT_EQ(from.size(), to.size()) << from;
        const size_t at = bytes.find(from);
        EXPECT_NE(at, std::string::npos) << file << " has no " << from;
        if (at != std::string::npos && from.size() == to.size()) bytes.replace(at, from.size(), to);
    }
    return bytes;
}

const char* const kUserData = "user-data/Morvane/Tharrow The Video Game";

// The user's own copy of the quality settings, beside the profile.
void writeUserQuality(const fs::path& game, const std::string& text)
{
    writeText(game / kUserData / "quality_settings.lua", text);
}

// The player's save as the user's data folder holds it.
void writeSave(const fs::path& game, const std::string& text) { writeText(game / kUserData / "0", text); }

struct Case {
    const char* name;
    const char* level;
    // Writes the damaged files into the game folder copy; outside is the folder around it.
    std::function<void(const fs::path& game, const fs::path& outside)> damage;
    // Each once on standard error and never on standard output ("<outside>" stands for the outside
    // folder's path, "<game>" for the game folder copy's, "<nan>" for a NaN of either sign).
    std::vector<std::string> said;
    std::string notSaid = "PANIC";
    std::string scriptTester = "";  // more fields of DATA_SCRIPTTESTER
};

// Damages that are read at load time and touch nothing of one another share a run: each line is
// checked in that one run.
TEST(BadDataProgram, DamagedFilesAreSaidNamingFileAndKeyAndTheLevelGoesOn)
{
    const std::string killCam = "data/mechanics/projectiles/kill_cam_config.lua";
    // The kill cam names its file as the game does, under "Data/".
    const std::string killCamSaid = "Data/mechanics/projectiles/kill_cam_config.lua";
    const std::string saves = std::string("<game>/") + kUserData + "/0";
    const std::string userQuality = std::string("Script <game>/") + kUserData + "/quality_settings.lua failed: ";
    const std::string shippedQuality = "; data/quality_settings.lua is run instead\n";
    // Lua names a chunk of a long path by its end.
    const std::string qualityChunk = std::string("...data/Morvane/Tharrow The Video Game/quality_settings.lua");
    const Case cases[] = {
        {"kill cam: a slow motion that is not a number; the user's quality settings cut short; a save whose level "
         "list is a number",
         "data/levels/level05",
         [=](const fs::path& game, const fs::path&) {
             writeOwn(game, killCam, replaced(killCam, "first_slow_motion = [^,]*", "first_slow_motion = 0/0"));
             writeUserQuality(game, "QUALITY_SETTINGS = {");
             writeSave(game, "RANK = 5\nLEVEL_DATA = 5\n");
         },
         {"Kill cam: " + killCamSaid + ": \"first_slow_motion\" is nan, not a number from 0 to 1; no kill cam\n",
          userQuality + qualityChunk + ":1: unexpected symbol near <eof>" + shippedQuality,
          "profile: " + saves + ": damaged: save: LEVEL_DATA is a number, not a table; kept as " + saves + ".damaged-"}},
        {"kill cam: a stop distance of minus infinity; the user's quality settings raising; a save whose rank is a text",
         "data/levels/level05",
         [=](const fs::path& game, const fs::path&) {
             writeOwn(game, killCam, replaced(killCam, "camera_stop_distance = [^,]*", "camera_stop_distance = -1/0"));
             writeUserQuality(game, "QUALITY_SETTINGS = {}\nerror('late')\n");
             writeSave(game, "RANK = 'top'\nEXP = 7\n");
         },
         {"Kill cam: " + killCamSaid + ": \"camera_stop_distance\" is -inf, not a number from 0 to 1000; no kill cam\n",
          userQuality + qualityChunk + ":2: late" + shippedQuality,
          "profile: " + saves + ": damaged: save: RANK is a string, not a number; kept as " + saves + ".damaged-"}},
        {"kill cam: the hero model outside the game folder; the user's quality settings of a wrong type; a save whose "
         "skills are of every wrong kind",
         "data/levels/level05",
         [=](const fs::path& game, const fs::path&) {
             writeOwn(game, killCam, replaced(killCam, "tharrow_path = \"[^\"]*\"", "tharrow_path = \"../secret.3dn\""));
             writeUserQuality(game, "QUALITY_SETTINGS = { resolutionX = 'big', settings = 'SETTINGS_HIGH' }\n");
             writeSave(game, "SKILLS = {0/0, 1e308, 'x', {}, -1/0}\n");
         },
         {killCamSaid + ": tharrow_path \"../secret.3dn\" leaves the game folder; refused\n",
          userQuality + "QUALITY_SETTINGS.resolutionX is a string, not a size" + shippedQuality,
          "profile: " + saves + ": damaged: save: SKILLS[1] is <nan>, not a number from 0 to 100; kept as " + saves +
              ".damaged-"}},
        {"weapon: the model outside the game folder; the user's quality settings out of range", "data/levels/level01",
         [](const fs::path& game, const fs::path&) {
             writeOwn(game, "data/mechanics/weapons/pistol.gun",
                       replaced("data/mechanics/weapons/pistol.gun", "object_path = \"[^\"]*\"",
                                "object_path = \"../secret.3dn\""));
             writeUserQuality(game, "QUALITY_SETTINGS = { resolutionX = 0, settings = 'SETTINGS_HIGH' }\n");
         },
         {"data/mechanics/weapons/pistol.gun: object_path \"../secret.3dn\" leaves the game folder; refused\n",
          userQuality + "QUALITY_SETTINGS.resolutionX is 0, not a size from 1 to 16384" + shippedQuality}},
        {"physical materials: a sound at an absolute path", "data/levels/level01",
         [](const fs::path& game, const fs::path& outside) {
             writeOwn(game, "data/physical_materials.conf",
                       replaced("data/physical_materials.conf", "SOUND = \"[^\"]*\"",
                                "SOUND = \"" + (outside / "secret.wav").string() + "\""));
         },
         {".SOUND \"<outside>/secret.wav\" leaves the game folder; refused\n"}},
        {"the user's quality settings without their table; kill cam: a slow motion past its range", "data/levels/level01",
         [=](const fs::path& game, const fs::path&) {
             writeUserQuality(game, "settings = 5\n");
             writeOwn(game, killCam, replaced(killCam, "first_slow_motion = [^,]*", "first_slow_motion = 2"));
         },
         {userQuality + "QUALITY_SETTINGS is missing, not a table" + shippedQuality,
          "Kill cam: " + killCamSaid + ": \"first_slow_motion\" is 2, not a number from 0 to 1; no kill cam\n"}},
        {"LS: a time field of twenty digits, a jump to its own time and forks nested past the limit", "data/levels/level01",
         [](const fs::path& game, const fs::path&) {
             std::string script = readText(kGame / "data/levels/level01/level01.ls");
             if (!script.empty() && script.back() != '\n') script += '\n';
             script = "00.01.99999999999999999999 PRINT(z)\n" + script + "50.00.00 GO_TO_FRAME(50.00.00,true)\n";
             for (int i = 0; i < 100; ++i) script += "50.00.00 FORK{\nx:\n";
             writeOwn(game, "data/levels/level01/level01.ls", script);
         },
         // The jump is the line after the game's own; the 65th fork, two lines further on each, is the first refused.
         {"Blad w skrypcie data/levels/level01/level01.ls:\nOrzeszku! Zle zes skladnie LS skryptu zrobil w linii 1\n",
          "LS script data/levels/level01/level01.ls: line <jump>: GO_TO_FRAME to its own time 50.00.00 holds the "
          "timeline there\n",
          "\nBlad w skladni forka; Linia <fork65> (and 35 more lines like it)\n"},
         "Czas w skrypcie LS nie idzie rosnac"},
        {"load errors: a weapon, a projectile, the camera moves and the physical materials missing; weapon numbers "
         "and a mode refused; a model of a short name; a skill out of range; faulty spawn point names",
         "data/levels/level01",
         [](const fs::path& game, const fs::path&) {
             for (const char* gone : {"data/mechanics/projectiles/arrow.prj", "data/mechanics/micromove/micromove.lua",
                                      "data/physical_materials.conf"})
                 removeOwn(game, gone);
             writeOwn(game, "data/mechanics/weapons/pistol.gun",
                       replacedAll("data/mechanics/weapons/pistol.gun",
                                   {{"\"SINGLE\"", "\"BURST\""}, {"damage = [^,]*", "damage = 0/0"},
                                    {"range = [^,]*", "range = 1/0"}, {"vib_power = [^,]*", "vib_power = 1e308"}}));
             writeOwn(game, "data/mechanics/weapons/shotgun.gun",
                       replaced("data/mechanics/weapons/shotgun.gun", "object_path = \"[^\"]*\"", "object_path = \"sg\""));
             writeOwn(game, "data/skills.lua", replaced("data/skills.lua", "WrathLevel = \\{ 1, 2,", "WrathLevel = { 1, 1e9,"));
             // Same-length names in the spawn points' model: brackets that do not pair, a type
             // leaving the assets folder, an empty AI name and a name given twice (in another case:
             // the model itself renames a node whose name is taken exactly).
             writeOwn(game, "data/levels/level01/paths.3dn",
                       patchedBytes("data/levels/level01/paths.3dn",
                                    {{"enemy(walker)_ai(patrol)_name_sp1", "enemy((walke)_ai(patrol)_name_sp1"},
                                     {"enemy(walker,walker/red)", "enemy(walker/red,../red)"},
                                     {"enemy(enemy)_ai(stand)_name_e3", "enemy(enemy)_ai()_name_e3blank"},
                                     {"enemy(enemy)_ai(stand)_name_e2", "enemy(enemy)_ai(stand)_name_E1"}}));
         },
         {"data/mechanics/weapons/rifle.gun: no such weapon file; the players have no weapon rifle\n",
          "data/mechanics/weapons/bow.gun: STD_BOW_MECHANIC.projectile_name \"arrow\" has no file "
          "data/mechanics/projectiles/arrow.prj; nothing is launched\n",
          "data/mechanics/micromove/micromove.lua: no camera moves file; no micro-move set or camera action\n",
          "data/physical_materials.conf: no physical materials file; no physical material is read\n",
          "data/mechanics/weapons/pistol.gun: STD_SHOOTING_MECHANIC.shooting_mode \"BURST\" is no mode (AUTO, "
          "SEMIAUTO, SINGLE); it fires nothing\n",
          "data/mechanics/weapons/pistol.gun: STD_SHOOTING_MECHANIC.damage is <nan>, not a number from -1e9 to 1e9; the "
          "default stays\n",
          "data/mechanics/weapons/pistol.gun: STD_SHOOTING_MECHANIC.range is inf, not a number from -1e9 to 1e9; the "
          "default stays\n",
          "data/mechanics/weapons/pistol.gun: STD_SHOOTING_MECHANIC.vib_power is 1e+308, not a number from -1e9 to "
          "1e9; the default stays\n",
          "sg.bullet: no physics file; the type sg has no physics\n",
          "data/skills.lua: SKILLS.WrathLevel entry 2 is 1e+09, not from 0 to 99; it reads 99\n",
          "paths.3dn: spawn point node \"enemy((walke)_ai(patrol)_name_sp1\" has unbalanced "
          "brackets\n",
          "paths.3dn: spawn point node \"enemy(walker/red,../red)_ai(patrol)_name_sp2\" names the "
          "type \"../red\", which leaves the assets folder; refused\n",
          "paths.3dn: spawn point node \"enemy(enemy)_ai()_name_e3blank\" has an empty AI name\n",
          "paths.3dn: spawn point node \"enemy(enemy)_ai(stand)_name_E1\" repeats the spawn point "
          "name \"e1\"; the first of that name is the one used\n"},
         "PANIC",
         "printf_tags = { 'load_errors' }, weapons = { 'pistol', 'rifle' }, "},
        // No hit look is asked for by the missing file's empty perk.
        {"skills and the kill cam's configuration missing, under load errors", "data/levels/level01",
         [=](const fs::path& game, const fs::path&) {
             removeOwn(game, "data/skills.lua");
             removeOwn(game, killCam);
         },
         {"data/skills.lua: not found; every skill and perk reads its neutral value\n",
          killCamSaid + ": no kill cam configuration; no kill cam\n"},
         "basic_mech/.scnprop",
         "printf_tags = { 'load_errors' }, "},
    };
    const std::string script = readText(kGame / "data/levels/level01/level01.ls");
    const size_t scriptLines = count(script, "\n") + (script.empty() || script.back() == '\n' ? 0 : 1);
    const auto run = [&](const Case& c) {
        SCOPED_TRACE(c.name);
        ozra_test::TempFolder outside;
        const fs::path game = outside.file("game");
        for (const char* secret : {"secret.3dn", "secret.bullet", "secret.wav"}) writeText(outside.file(secret), "x");
        writeOwn(game, "data/quality_settings.lua",
                  "QUALITY_SETTINGS = { resolutionX = 320, resolutionY = 180, settings = 'SETTINGS_HIGH' }");
        writeOwn(game, "data/config_exec_time.lua", "EXEC_TIME = { mili_sec = 3 }");
        writeOwn(game, "data/config.lua", "DATA_SCRIPTTESTER = { " + c.scriptTester + "level_path = '" + c.level +
                                                "' }\nTEXTURES_PATH = { SETTINGS_HIGH = 'data/textures/' }\n"
                                                "BRINGUP = { steps = 30 }\n");
        ozra_test::mirrorGameFolder(kGame.string(), game.string());
        c.damage(game, outside.path());
        OpenWatch watch(outside.path());
        ASSERT_TRUE(watch.watching());
        // The program's home is the game folder copy: its user data is "user-data" there.
        const ozra_test::FolderRun r = ozra_test::runInFolder(game.string(), "'" + (kGame / "tharrow").string() + "'");
        EXPECT_EQ(r.status, 0) << r.output << r.errors;
        for (std::string said : c.said) {
            const std::pair<std::string, std::string> places[] = {
                {"<outside>", outside.path()},
                {"<game>", game.string()},
                {"<jump>", std::to_string(scriptLines + 2)},
                {"<fork65>", std::to_string(scriptLines + 3 + 2 * 64)}};
            for (const auto& [place, text] : places)
                for (size_t at = said.find(place); at != std::string::npos; at = said.find(place, at + text.size()))
                    said.replace(at, place.size(), text);
            // A NaN is printed with its sign, which the platform's arithmetic gives: either counts.
            std::vector<std::string> forms = {said};
            if (const size_t at = said.find("<nan>"); at != std::string::npos)
                forms = {std::string(said).replace(at, 5, "nan"), std::string(said).replace(at, 5, "-nan")};
            size_t times = 0;
            for (const std::string& form : forms) {
                times += count(r.errors, form);
                EXPECT_EQ(r.output.find(form), std::string::npos) << r.output;
            }
            EXPECT_EQ(times, 1u) << said << "\n--- said:\n" << r.errors;
        }
        EXPECT_EQ((r.output + r.errors).find(c.notSaid), std::string::npos) << r.output << r.errors;
        // The level ran its steps to its end, and a save kept aside was followed by a save of its own.
        EXPECT_NE(r.output.find(std::string("tharrow: level module: level ") + c.level + ", "), std::string::npos)
            << r.output << r.errors;
        EXPECT_NE(r.output.find(" levels finished, profile " + game.string() + "/" + kUserData + "/0: saved\n"),
                  std::string::npos)
            << r.output;
        EXPECT_EQ(watch.opened(), "");
    };
    // The cases run two at a time, each in a folder of its own.
    for (size_t i = 0; i < std::size(cases); i += 2) {
        std::future<void> second;
        if (i + 1 < std::size(cases)) second = std::async(std::launch::async, run, std::cref(cases[i + 1]));
        run(cases[i]);
        if (second.valid()) second.get();
    }
}

// SIGTERM and SIGINT end the program as a window's close does, on the headless back ends too: the
// run's end line, then status 0.
TEST(BadDataProgram, TerminationSignalsEndTheRunWithItsLastLineAndStatusZero)
{
    // Each signal to a run of its own, the two side by side.
    const auto runSignalled = [](std::string signal) {
        ozra_test::TempFolder folder;
        writeText(folder.file("data/quality_settings.lua"),
                  "QUALITY_SETTINGS = { resolutionX = 320, resolutionY = 180, settings = 'SETTINGS_HIGH' }");
        writeText(folder.file("data/config_exec_time.lua"), "EXEC_TIME = { mili_sec = 3 }");
        writeText(folder.file("data/config.lua"), "DATA_SCRIPTTESTER = { level_path = 'data/levels/level01' }\n"
                                                  "TEXTURES_PATH = { SETTINGS_HIGH = 'data/textures/' }\n"
                                                  "BRINGUP = { }\n");
        ozra_test::mirrorGameFolder(OZRA_GAME_DIR, folder.path());
        // Without steps the level plays on; the signal comes once it is well under way.
        const std::string program = "\"" + (kGame / "tharrow").string() + "\"";
        return ozra_test::runInFolder(folder.path(), std::string("sh -c 'OZRA_PLATFORM=headless ") + program +
                                                         " & pid=$!; sleep 20; kill -" + signal + " $pid; wait $pid'");
    };
    auto interrupted = std::async(std::launch::async, runSignalled, "INT");
    const ozra_test::FolderRun terminated = runSignalled("TERM"), interruptedRun = interrupted.get();
    const std::pair<const char*, const ozra_test::FolderRun*> runs[] = {{"TERM", &terminated}, {"INT", &interruptedRun}};
    for (const auto& [signal, r] : runs) {
        SCOPED_TRACE(signal);
        EXPECT_EQ(r->status, 0) << r->output << r->errors;
        EXPECT_TRUE(std::regex_search(r->output, std::regex(R"(\ntharrow: \d+ steps, \d+ frames, )"))) << r->output;
    }
}

}  // namespace
