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
    std::string output;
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
        const std::string supp = fs::path(__FILE__).parent_path().parent_path() / "lsan.supp";
        const std::string out = folder_.file("output.txt");
        std::string command = "cd '" + folder_.path() + "' && env HOME='" + folder_.path() +
                              "' SDL_VIDEODRIVER=" + videoDriver + " SDL_AUDIODRIVER=dummy LSAN_OPTIONS=suppressions='" +
                              supp + "':print_suppressions=0 timeout 60 '" + programPath() + "' > '" + out +
                              "' 2>&1";
        int status = std::system(command.c_str());
        std::stringstream text;
        text << std::ifstream(out).rdbuf();
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text.str()};
    }

    ozra_test::TempFolder folder_;
};

TEST_F(ProgramTest, RunsTheConfiguredStepsAndExitsCleanly)
{
    ASSERT_TRUE(fs::exists(programPath())) << programPath();
    RunResult r = runProgram();
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_NE(r.output.find("bring-up module ran 4 steps"), std::string::npos) << r.output;
}

TEST_F(ProgramTest, ConfigurationWithoutLevelPathStopsWithOneMessage)
{
    write("config.lua", "DATA_SCRIPTTESTER = {}\nTEXTURES_PATH = { SETTINGS_HIGH = 'x' }");
    RunResult r = runProgram();
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.output.find("data/config.lua: DATA_SCRIPTTESTER.level_path is missing"), std::string::npos)
        << r.output;
    EXPECT_EQ(r.output.find("bring-up"), std::string::npos);
}

TEST_F(ProgramTest, WindowThatCannotBeMadeEndsTheProgramWithOneBeforeGameCode)
{
    RunResult r = runProgram("no_such_driver");
    EXPECT_EQ(r.code, 1) << r.output;
    EXPECT_NE(r.output.find("SDL could not start"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("bring-up"), std::string::npos);
}

}  // namespace
