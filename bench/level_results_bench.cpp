// A finished level's results for two players: TharrowLevelModule::onLevelFinished (the report,
// the summary and challenge tables, "SetLevelStats" with its three answers, "HandleStats", the
// profile's level result and its atomic save) against building the same tables with plain
// MenuArgs, the same two component calls and the same save text written with plain stdio and
// the same fsyncs. Both run in a temporary folder with a menu of the two screens and a
// 100-level profile; the save goes under a temporary user-data folder.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "game/mechanics/game_menu.h"
#include "game/mechanics/hud/basic_mech_visualizer.h"
#include "game/mechanics/tharrow_level_module.h"
#include "game/mechanics/tharrow_system.h"
#include "game/menu/screens/menu_manager.h"
#include "game/menu/screens/sub_module_2d.h"
#include "game/player/players_data.h"
#include "game/player/profile_text.h"
#include "game/player/save_util.h"
#include "tools/writers/layer_tree_writer.h"

namespace {

namespace fs = std::filesystem;

// Times the end of a two-player level, once through the level module and once by hand.
// ResultsFolder writes the menu scripts and a 100-level list, moves the process into its folder,
// loads the menu and the profile, fills the game system's counters and takes a report from them.
// Both rows ask ready() before timing and check a known final score afterwards, so a broken setup
// shows as a skipped row, not as a fast one. The scripts' answers, the counters and the expected
// scores belong together: change one and the others must follow.
constexpr int kLevels = 100;
const char* const kLevelName = "data/levels/level42";

// The three returned values enter the score: the second times the third is added to it, and the
// first multiplies the sum. With 2 * -500 = -1000 and 1.5, a score of 10000 becomes 13500 before
// the kills-per-minute factor.
const char* const kSummary = R"(
summary = {}
function summary:SetLevelStats(t) self.stats = t return 1.5, 2, -500 end
function summary:OnCreate() _cpp_Connect(self, TMENU, "SetLevelStats", summary.SetLevelStats) end
)";
const char* const kGorrick = R"(
gorrick = { challenges = { {'a', 'b'}, {'c'} } }
function gorrick:HandleStats(t) self.stats = t end
function gorrick:OnCreate() _cpp_Connect(self, TMENU, "HandleStats", gorrick.HandleStats) end
)";

void writeScreen(const fs::path& root, const std::string& name, const char* script)
{
    fs::create_directories(root / "data/t_menu" / name);
    std::ofstream(root / "data/t_menu" / (name + ".lua")) << script;
    const std::vector<uint8_t> bytes = Ozra::LayerTreeWriter(1280, 720).bytes();
    std::ofstream(root / "data/t_menu" / name / "layers_AMMO.txt", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The folder, the menu, the profile and the level module with its game system for two players
// (the level itself is not needed: the results read the system's counters), made once for the
// process (each row runs in a process of its own).
struct ResultsFolder {
    fs::path root = fs::temp_directory_path() / ("ozra_bench_results_" + std::to_string(::getpid()));
    TharrowLevelModule module;
    LevelReport report;

    ResultsFolder()
    {
        fs::remove_all(root);
        fs::create_directories(root / "user-data");
        // Before the save utility is first asked for: the save goes below the folder.
        setenv("XDG_DATA_HOME", (root / "user-data").c_str(), 1);
        writeScreen(root, "summary", kSummary);
        writeScreen(root, "gorrick", kGorrick);
        std::ofstream(root / "data/t_menu/menu.menu") << "MENU_INIT_DATA = { activeScreen = \"summary\" }\n";
        std::ofstream levels(root / "data/t_menu/select_level.lua");
        levels << "select_level = { levels = {\n";
        for (int i = 0; i < kLevels; ++i) levels << "  { name = \"data/levels/level" << i << "\" },\n";
        levels << "} }\n";
        // The unnamed streams above close with their statements, but this one would live to the
        // end of the constructor with text still in its buffer. Closing it puts the whole list on
        // disk before load().
        levels.close();
        // The menu and level paths are relative, so the process must stand in the folder before
        // either is loaded.
        fs::current_path(root);
        SubModule2d::instance()->load();
        // Reset after the menu is loaded: ready() expects 100 levels in the profile, a number that
        // comes from select_level.lua.
        PlayersData::instance().resetToDefaults();
        module.setLevelName(kLevelName);
        module.assignPlayers(0, 1, 1, 1);
        module.loadNow();
        if (TharrowSystem* system = module.system()) fill(*system);
    }
    ~ResultsFolder()
    {
        module.unloadNow();
        SubModule2d::instance(true);
        // With an error code remove_all does not throw filesystem_error, which would end the
        // process if it left a destructor.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    // Two players' counters over a two-minute level.
    void fill(TharrowSystem& system)
    {
        // Two fresh maps, so that indexes 0 and 1 exist below and hold no counter from the load.
        system.statistics.assign(2, {});
        for (int i = 0; i < 2; ++i) {
            std::map<std::string, int>& map = system.statistics[i];
            map["KilledEnemies"] = 30 + 10 * i, map["Headshots"] = 5 + i, map["Accuracy"] = 25 + i, map["KillChain"] = 6;
            system.shotsFired[i] = 40;
            if (BasicMechVisualizer* score = system.scoreAndHealth())
                if (i < int(score->players().size())) score->players()[i]->addPoints(10000 + 1000 * i, false);
        }
        system.statistics[0]["justice_shot"] = 2;
        system.statistics[0]["civil_killed"] = 1;
        // Two minutes at 30 frames a second; the expected scores need the report's time to come
        // out as 120.
        system.frameCount = 3600;
        system.challengeStats().addWeaponName("pistol");
        system.fillLevelReport(report);
    }
    bool ready(benchmark::State& state) const
    {
        // The chain stops at the first missing part: the screens are asked for only when there is
        // a menu, and players[0] is read only when there are two players. The 10000 shows that the
        // points reached the report.
        const bool ok = gameMenu() && gameMenu()->getScreen("summary") && gameMenu()->getScreen("gorrick") &&
                        module.system() && report.players.size() == 2 && report.players[0].score == 10000 &&
                        PlayersData::instance().levels.size() == size_t(kLevels);
        if (!ok) state.SkipWithError("the bench folder, menu, profile or game system is not as made");
        return ok;
    }
};

ResultsFolder& folder()
{
    static ResultsFolder* made = new ResultsFolder;
    return *made;
}

void BM_LevelResults(benchmark::State& state)
{
    ResultsFolder& f = folder();
    if (!f.ready(state)) return;
    for (auto _ : state) {
        f.module.onLevelFinished();
        PCSaveUtil::instance().status(0);
    }
    // Player one's 30 kills in 120 seconds are 15 a minute, a factor of 1.5: (10000 - 1000) * 1.5
    // = 13500, and times 1.5 that is 20250.
    if (f.module.finishedResults().size() != 2 || f.module.finishedResults()[0].score != 20250 ||
        !fs::exists(PCSaveUtil::instance().path()))
        state.SkipWithError("the results were not rewritten or not saved");
}
BENCHMARK(BM_LevelResults)->Unit(benchmark::kMicrosecond);

// The plain side: the same tables from the same report, the same calls, the score arithmetic and
// the profile's text (made once) written with fopen, fwrite, fflush, fsync, fclose, rename and a
// sync of the folder.
void BM_LevelResultsPlain(benchmark::State& state)
{
    ResultsFolder& f = folder();
    if (!f.ready(state)) return;
    std::string text;
    // Turned into text once, ahead of the loop, so this side times the writing of the save but not
    // its formatting.
    writeProfileText(PlayersData::instance(), text);
    const std::string dir = (f.root / "plain").string();
    fs::create_directories(dir);
    const std::string tmp = dir + "/0.tmp", path = dir + "/0";
    MenuManager& menu = *gameMenu();
    const std::vector<LevelStats>& players = f.report.players;
    int32_t lastScore = 0;
    for (auto _ : state) {
        std::vector<MenuNamedValue> summary;
        summary.emplace_back("playersNum", MenuValue::fromInt(2));
        float kpm[2];
        int32_t accuracy[2];
        for (int i = 0; i < 2; ++i) {
            const LevelStats& s = players[i];
            const std::string j = std::to_string(i + 1);
            kpm[i] = float(s.kills) * 60.0f / float(s.time);
            // Whole-number division drops the fraction (25 of 40 gives 62). accuracyShots must not
            // be zero; fill() counts 40 shots for both players.
            accuracy[i] = std::min(s.accuracyHits * 100 / s.accuracyShots, 100);
            summary.emplace_back("total_score" + j, MenuValue::fromInt(s.score));
            summary.emplace_back("killed_enemies" + j, MenuValue::fromInt(s.kills));
            summary.emplace_back("kills_chain" + j, MenuValue::fromInt(s.longestKillChain));
            summary.emplace_back("kills_per_minute" + j, MenuValue::fromFloat(kpm[i]));
            summary.emplace_back("headshots" + j, MenuValue::fromInt(s.headshots));
            summary.emplace_back("accuracy" + j, MenuValue::fromInt(accuracy[i]));
            summary.emplace_back("total_time" + j, MenuValue::fromInt(s.time));
        }
        summary.emplace_back("level", MenuValue::constructString(kLevelName));
        summary.emplace_back("tresshold1", MenuValue::fromInt(f.report.oneStars));
        summary.emplace_back("tresshold2", MenuValue::fromInt(f.report.twoStars));
        summary.emplace_back("tresshold3", MenuValue::fromInt(f.report.threeStars));
        summary.emplace_back("exp", MenuValue::fromInt(f.report.experience));
        MenuArgs args, answers;
        args.push_back(MenuValue::fromTable(std::move(summary)));
        menu.callComponentFunction("summary", "SetLevelStats", args, 3, answers);
        // Missing answers fall back to 1, 0 and 0, which leave the score as it was.
        const double r0 = answers.size() > 0 ? answers[0].scalar.f : 1.0;
        const int32_t r1 = answers.size() > 1 ? answers[1].readInt() : 0, r2 = answers.size() > 2 ? answers[2].readInt() : 0;
        // For player two 2 * -500 + 11000 = 10000, times 1.5 is 15000; 40 kills in 120 seconds are
        // 20 a minute, a factor of 2, which gives 30000. The factor never falls below 1, so a slow
        // player loses nothing, and the product is cut to an integer before the factor is applied.
        // Player two comes last, so that score stays in lastScore.
        for (int i = 0; i < 2; ++i)
            lastScore = int32_t(double(int32_t((double(r1) * r2 + players[i].score) * r0)) *
                                std::max(double(kpm[i]) / 10.0, 1.0));

        const ChallengeStats& c = f.module.system()->challengeStats();
        std::vector<MenuValue> weapons;
        for (const std::string& name : c.weaponNames) weapons.push_back(MenuValue::constructString(name.c_str()));
        std::vector<MenuNamedValue> facts;
        // The facts speak for both players together: headshots and kills are added, accuracy is
        // the better of the two, kills per minute the lower.
        facts.emplace_back("headshots_num", MenuValue::fromInt(players[0].headshots + players[1].headshots));
        facts.emplace_back("accuracy", MenuValue::fromInt(std::max(accuracy[0], accuracy[1])));
        facts.emplace_back("kpm", MenuValue::fromFloat(std::min(kpm[0], kpm[1])));
        facts.emplace_back("kills_num", MenuValue::fromInt(players[0].kills + players[1].kills));
        facts.emplace_back("health", MenuValue::fromInt(c.health));
        facts.emplace_back("all_perfect_qte", MenuValue::fromBool(c.allPerfectQte));
        facts.emplace_back("no_wrath", MenuValue::fromBool(c.noWrath));
        facts.emplace_back("demolition_bonus", MenuValue::fromBool(c.demolitionBonus));
        facts.emplace_back("weapon_only", MenuValue::fromArray(std::move(weapons)));
        facts.emplace_back("justice_shots_num", MenuValue::fromInt(c.justiceShots));
        facts.emplace_back("red_barrels_num", MenuValue::fromInt(c.redBarrels));
        facts.emplace_back("no_civilian_killed", MenuValue::fromBool(c.noCivilianKilled));
        facts.emplace_back("no_policeman_killed", MenuValue::fromBool(c.noPolicemanKilled));
        MenuArgs factArgs;
        factArgs.push_back(MenuValue::fromTable(std::move(facts)));
        menu.sendToComponent("gorrick", "HandleStats", factArgs);

        FILE* file = std::fopen(tmp.c_str(), "wb");
        if (!file) {
            state.SkipWithError("no file");
            break;
        }
        std::fwrite(text.data(), 1, text.size(), file);
        // fflush moves the text from stdio's buffer to the kernel; fsync can put on disk only what
        // the kernel already has, so the order counts.
        std::fflush(file);
        fsync(fileno(file));
        std::fclose(file);
        // The new save is on disk before it takes the old one's name, so a crash leaves one or the
        // other complete.
        std::rename(tmp.c_str(), path.c_str());
        // The rename changes an entry of the folder, so the folder needs a sync of its own for the
        // new name to last.
        const int d = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
        fsync(d);
        close(d);
    }
    benchmark::DoNotOptimize(lastScore);
    if (lastScore != 30000) state.SkipWithError("the score was not rewritten");
}
BENCHMARK(BM_LevelResultsPlain)->Unit(benchmark::kMicrosecond);

}  // namespace
