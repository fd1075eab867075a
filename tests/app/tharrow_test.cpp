// Runs the program binary on configurations written for each case.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/file_fixtures.h"

namespace {

namespace fs = std::filesystem;

const char* kQuality = "QUALITY_SETTINGS = { resolutionX = 320, resolutionY = 180, settings = 'SETTINGS_HIGH' }";
const char* kExecTime = "EXEC_TIME = { mili_sec = 3 }";
const char* kConfig = R"(DATA_SCRIPTTESTER = { level_path = "data/levels/a01" }
TEXTURES_PATH = { SETTINGS_HIGH = "data/textures/" }
BRINGUP = { steps = 4 })";

// The program sits beside the tests' folder in the build tree.
std::string programPath()
{
    return (fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "app" / "tharrow").string();
}

struct RunResult {
    int code;
    std::string output;  // standard output
    std::string errors;  // standard error
    std::string all() const { return output + errors; }
};

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(folder_.file("data"));
        write("quality_settings.lua", kQuality);
        write("config_exec_time.lua", kExecTime);
        write("config.lua", kConfig);
    }
    void write(const std::string& name, const std::string& text)
    {
        std::ofstream(folder_.file("data/" + name)) << text;
    }
    RunResult runProgram(const std::string& videoDriver = "offscreen")
    {
        const std::string supp = fs::path(OZRA_TESTS_DIR) / "app/program_lsan.supp";
        const std::string out = folder_.file("output.txt"), err = folder_.file("errors.txt");
        std::string command = "cd '" + folder_.path() + "' && env HOME='" + folder_.path() +
                              "' SDL_VIDEODRIVER=" + videoDriver + " SDL_AUDIODRIVER=dummy LSAN_OPTIONS=suppressions='" +
                              supp + "':print_suppressions=0 timeout 60 '" + programPath() + "' > '" + out +
                              "' 2> '" + err + "'";
        int status = std::system(command.c_str());
        std::stringstream text, errors;
        text << std::ifstream(out).rdbuf();
        errors << std::ifstream(err).rdbuf();
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text.str(), errors.str()};
    }

    ozra_test::TempFolder folder_;
};

TEST_F(ProgramTest, RunsTheConfiguredStepsAndExitsCleanly)
{
    ASSERT_TRUE(fs::exists(programPath())) << programPath();
    RunResult r = runProgram();
    EXPECT_EQ(r.code, 0) << r.all();
    EXPECT_NE(r.output.find("bring-up module ran 4 steps"), std::string::npos) << r.all();
}

TEST_F(ProgramTest, ConfigurationWithoutLevelPathStopsWithOneMessage)
{
    write("config.lua", "DATA_SCRIPTTESTER = {}\nTEXTURES_PATH = { SETTINGS_HIGH = 'x' }");
    RunResult r = runProgram();
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.errors.find("data/config.lua: DATA_SCRIPTTESTER.level_path is missing"), std::string::npos)
        << r.all();
    EXPECT_EQ(r.output.find("bring-up"), std::string::npos);
}

TEST_F(ProgramTest, WindowThatCannotBeMadeEndsTheProgramWithOneBeforeGameCode)
{
    RunResult r = runProgram("no_such_driver");
    EXPECT_EQ(r.code, 1) << r.all();
    EXPECT_NE(r.all().find("SDL could not start"), std::string::npos) << r.all();
    EXPECT_EQ(r.output.find("bring-up"), std::string::npos);
}

// A configuration that fails, never finishes or is missing stops the program
// with 1 before any game code, with one message on standard error alone that
// names the file.
TEST_F(ProgramTest, BrokenConfigurationStopsWithMessagesOnStandardError)
{
    struct Case {
        const char* name;
        const char* text;  // null: the data folder is removed
        std::string errors;
    };
    const Case cases[] = {
        {"config.lua", "DATA_SCRIPTTESTER = { level_path = 'a' }\nTEXTURES_PATH = { SETTINGS_HIGH = 'x' }\nx = y.z",
         "Script data/config.lua failed: data/config.lua:3: attempt to index global 'y' (a nil value)\n"},
        {"config.lua", "DATA_SCRIPTTESTER = { level_path = 'a' }\nwhile true do end",
         "Script data/config.lua failed: data/config.lua:2: ran past 10000000 instructions; a configuration file "
         "only sets tables\n"},
        {"", nullptr, "data/quality_settings.lua is missing; the program needs it to start\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "no data folder");
        if (c.text) {
            SetUp();
            write(c.name, c.text);
        } else {
            fs::remove_all(folder_.file("data"));
        }
        RunResult r = runProgram();
        EXPECT_EQ(r.code, 1) << r.all();
        EXPECT_EQ(r.errors, c.errors);
        EXPECT_EQ(r.output, "");
    }
}

TEST_F(ProgramTest, BringUpStepsThatAreNotAPositiveNumberAreReportedAndFallBack)
{
    write("config.lua", std::string(kConfig) + "\nBRINGUP.steps = 'four'");
    RunResult r = runProgram();
    EXPECT_EQ(r.code, 0) << r.all();
    EXPECT_NE(r.output.find("data/config.lua: BRINGUP.steps is not a positive number; using 90\n"), std::string::npos)
        << r.all();
    EXPECT_NE(r.output.find("bring-up module ran 90 steps"), std::string::npos) << r.all();
}

}  // namespace
