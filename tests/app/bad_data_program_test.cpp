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

struct Case {
    const char* name;
    const char* level;
    // Writes the damaged files into the game folder copy; outside is the folder around it.
    std::function<void(const fs::path& game, const fs::path& outside)> damage;
    std::string said;  // once on standard error (the outside folder's path in place of "<outside>")
    std::string notSaid = "PANIC";
    std::string scriptTester = "";  // more fields of DATA_SCRIPTTESTER
};

TEST(BadDataProgram, DamagedFilesAreSaidNamingFileAndKeyAndTheLevelGoesOn)
{
    const Case cases[] = {
        {"kill cam: a slow motion that is not a number", "data/levels/level05",
         [](const fs::path& game, const fs::path&) {
             writeOwn(game, "data/mechanics/projectiles/kill_cam_config.lua",
                       replaced("data/mechanics/projectiles/kill_cam_config.lua", "first_slow_motion = [^,]*",
                                "first_slow_motion = 0/0"));
         },
         "kill_cam_config.lua: \"first_slow_motion\" is "},
        {"kill cam: a stop distance of minus infinity", "data/levels/level05",
         [](const fs::path& game, const fs::path&) {
             writeOwn(game, "data/mechanics/projectiles/kill_cam_config.lua",
                       replaced("data/mechanics/projectiles/kill_cam_config.lua", "camera_stop_distance = [^,]*",
                                "camera_stop_distance = -1/0"));
         },
         "kill_cam_config.lua: \"camera_stop_distance\" is -inf, not a number from 0 to 1000; no kill cam\n"},
        {"kill cam: the hero model outside the game folder", "data/levels/level05",
         [](const fs::path& game, const fs::path&) {
             writeOwn(game, "data/mechanics/projectiles/kill_cam_config.lua",
                       replaced("data/mechanics/projectiles/kill_cam_config.lua", "tharrow_path = \"[^\"]*\"",
                                "tharrow_path = \"../secret.3dn\""));
         },
         "kill_cam_config.lua: tharrow_path \"../secret.3dn\" leaves the game folder; refused\n"},
        {"weapon: the model outside the game folder", "data/levels/level01",
         [](const fs::path& game, const fs::path&) {
             writeOwn(game, "data/mechanics/weapons/pistol.gun",
                       replaced("data/mechanics/weapons/pistol.gun", "object_path = \"[^\"]*\"",
                                "object_path = \"../secret.3dn\""));
         },
         "pistol.gun: object_path \"../secret.3dn\" leaves the game folder; refused\n"},
        {"physical materials: a sound at an absolute path", "data/levels/level01",
         [](const fs::path& game, const fs::path& outside) {
             writeOwn(game, "data/physical_materials.conf",
                       replaced("data/physical_materials.conf", "SOUND = \"[^\"]*\"",
                                "SOUND = \"" + (outside / "secret.wav").string() + "\""));
         },
         ".SOUND \"<outside>/secret.wav\" leaves the game folder; refused\n"},
        {"the user's quality settings without their table", "data/levels/level01",
         [](const fs::path& game, const fs::path&) {
             writeText(game / "user-data/Morvane/Tharrow The Video Game/quality_settings.lua", "settings = 5\n");
         },
         "/user-data/Morvane/Tharrow The Video Game/quality_settings.lua failed: QUALITY_SETTINGS is missing, not a "
         "table; data/quality_settings.lua is run instead\n"},
        {"LS: a time field of twenty digits", "data/levels/level01",
         [](const fs::path& game, const fs::path&) {
             writeOwn(game, "data/levels/level01/level01.ls",
                       "00.01.99999999999999999999 PRINT(z)\n" + readText(kGame / "data/levels/level01/level01.ls"));
         },
         "Orzeszku! Zle zes skladnie LS skryptu zrobil w linii 1\n", "Czas w skrypcie LS nie idzie rosnac"},
        {"weapon: a name no .gun file gives", "data/levels/level01", [](const fs::path&, const fs::path&) {},
         "data/mechanics/weapons/rifle.gun: no such weapon file; the players have no weapon rifle\n", "PANIC",
         "printf_tags = { 'load_errors' }, weapons = { 'pistol', 'rifle' }, "},
        // No hit look is asked for by the missing file's empty perk.
        {"skills: no data/skills.lua", "data/levels/level01",
         [](const fs::path& game, const fs::path&) { fs::remove(game / "data/skills.lua"); },
         "data/skills.lua: not found; every skill and perk reads its neutral value\n", "basic_mech/.scnprop",
         "printf_tags = { 'load_errors' }, "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ozra_test::TempFolder outside;
        const fs::path game = outside.file("game");
        for (const char* secret : {"secret.3dn", "secret.bullet", "secret.wav"}) writeText(outside.file(secret), "x");
        c.damage(game, outside.path());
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
        std::string said = c.said;
        if (const size_t at = said.find("<outside>"); at != std::string::npos) said.replace(at, 9, outside.path());
        EXPECT_EQ(r.status, 0) << r.output << r.errors;
        EXPECT_EQ(count(r.errors, said), 1u) << said << "\n--- said:\n" << r.errors;
        EXPECT_EQ(r.output.find(said), std::string::npos) << r.output;
        EXPECT_EQ((r.output + r.errors).find(c.notSaid), std::string::npos) << r.output << r.errors;
        // The level ran its steps to its end.
        EXPECT_NE(r.output.find(std::string("tharrow: level module: level ") + c.level + ", "), std::string::npos)
            << r.output << r.errors;
        EXPECT_EQ(watch.opened(), "");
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
