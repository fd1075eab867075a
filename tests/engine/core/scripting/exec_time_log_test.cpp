/*
 * Tests the log of Lua call times against a clock that moves only when a test changes it. Calls go
 * in through logLuaExecTime, which adds their length to the caller's total, may print them
 * depending on the enabled tags, and leaves a line for the log file. That line waits until more
 * than two seconds have passed, and a newer call replaces it. The log state, tags and time source
 * are global, so the fixture sets them up before each test and resets them afterwards.
 */
#include "engine/core/scripting/exec_time_log.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/core/scripting/print_tags.h"
#include "engineslowlevel/corelib/common/timer.h"
#include "platform/os/os.h"
#include "tests/support/archive_fixtures.h"

using namespace Ozra;
namespace fs = std::filesystem;

namespace {

// A driven clock (starting at 0 µs), a working folder and fresh log state.
struct ExecTime : testing::Test {
    int64_t now = 0;
    int64_t step = 777;
    ozra_test::WorkingFolder folder;

    ExecTime()
    {
        // The callback reads now through this, so a test moves time forward just by adding to the
        // member.
        plat::os::setTimeSourceForTests([this] { return now; }, [](uint32_t) {});
        clockMicroseconds();  // the clock's zero is now = 0, so raw and clock times agree
        resetExecTimeLogForTests();
        setExecTimeStepSource(&step);
        clearPrintfTagsForTests();
    }
    ~ExecTime() override
    {
        // The step source and the clock callback both refer to this fixture's members, so they are
        // withdrawn before those members are destroyed.
        setExecTimeStepSource(nullptr);
        resetExecTimeLogForTests();
        clearPrintfTagsForTests();
        plat::os::setTimeSourceForTests(nullptr, nullptr);
    }
    // A call of the given length that ends now.
    void call(const char* receiver, int64_t lengthUs, float* total = nullptr)
    {
        float ignored = 0;
        // The start time is passed and the end is the current clock: at now = 0 a 5000 µs call
        // starts at -5000 and lasts 5 ms.
        logLuaExecTime("sender", receiver, "OnHit", now - lengthUs, total ? total : &ignored);
    }
    std::vector<fs::path> logFiles() const
    {
        std::vector<fs::path> files;
        // Iterating a missing directory would throw, so a missing folder counts as having no logs.
        if (fs::is_directory("lua_exec_time"))
            for (const auto& e : fs::directory_iterator("lua_exec_time")) files.push_back(e.path());
        return files;
    }
    static std::string contents(const fs::path& p)
    {
        const ozra_test::Bytes bytes = ozra_test::readBytes(p.string());
        return std::string(bytes.begin(), bytes.end());
    }
};

}  // namespace

TEST_F(ExecTime, LevelNameIsTheLastPathComponentWithSafeCharacters)
{
    // Trailing separators of either kind are skipped before the last component is taken. Spaces
    // and semicolons are dropped, while dots, underscores and hyphens stay.
    const std::pair<const char*, const char*> cases[] = {
        {"data/levels/jungle/", "jungle"},       {"data/levels/jungle", "jungle"},
        {"data\\levels\\Lvl 2\\\\", "Lvl2"},     {"jungle", "jungle"},
        {"", ""},                                {"/", ""},
        {"data/../../etc/x;rm -rf/", "xrm-rf"},   {"levels/a.b_c-d", "a.b_c-d"},
    };
    for (const auto& [path, name] : cases) {
        setExecTimeSettings(true, 3, path);
        // Until a write is due, the path is just the bare level name.
        EXPECT_EQ(execTimeLogPath(), name) << path;
    }
}

TEST_F(ExecTime, WritesAtMostOneLineEveryTwoSeconds)
{
    // The log does not create this folder itself, so the test has to.
    fs::create_directory("lua_exec_time");
    setExecTimeSettings(true, 3, "data/levels/jungle/");
    call("first", 5000);  // the first call only starts the two-second clock
    EXPECT_TRUE(logFiles().empty());

    // One microsecond past two seconds since the first call, the earliest moment at which a line
    // is due.
    now += 2000001;
    call("second", 5000);
    const auto files = logFiles();
    ASSERT_EQ(files.size(), 1u);
    // The file is named after the time of its first write, and later lines are appended to that
    // same file.
    EXPECT_EQ(execTimeLogPath(), "lua_exec_time/jungle_" + std::to_string(now) + ".txt");
    EXPECT_EQ(files[0].filename().string(), "jungle_" + std::to_string(now) + ".txt");
    const std::string secondLine =
        "Sender: sender -> type OnHit , receiver: second , TimeStep: 777 , ExecTime: 5.000000 ms \n";
    EXPECT_EQ(contents(files[0]), secondLine);

    now += 100000;  // not due: waits, and is then replaced by the next line
    call("third", 1000);
    EXPECT_EQ(contents(files[0]), secondLine);
    now += 1900000;
    // The clock is at 4000001 and the last write was at 2000001, so the returned value is the time
    // elapsed since then.
    EXPECT_EQ(flushExecTimeLog(), 2000000);  // exactly two seconds is not yet due
    now += 1;
    call("fourth", 2000);
    EXPECT_EQ(contents(files[0]),
              secondLine + "Sender: sender -> type OnHit , receiver: fourth , TimeStep: 777 , ExecTime: 2.000000 ms \n");
}

TEST_F(ExecTime, SaveMessagesOffWritesNothingButCountsTime)
{
    fs::create_directory("lua_exec_time");
    setExecTimeSettings(false, 3, "data/levels/jungle/");
    float total = 1.0f;
    // Steps of three seconds make a write due each time round, so an empty folder can only come
    // from the setting.
    for (int i = 0; i < 3; ++i) {
        now += 3000000;
        call("obj", 4000, &total);
        flushExecTimeLog();
    }
    // The total is in milliseconds and is added to what the caller had: 1 + 3 * 4 = 13.
    EXPECT_FLOAT_EQ(total, 13.0f);
    EXPECT_TRUE(logFiles().empty());
    EXPECT_EQ(execTimeLogPath(), "jungle");
}

TEST_F(ExecTime, UnopenableLogKeepsTheLineForTheNextDueWrite)
{
    setExecTimeSettings(true, 3, "data/levels/jungle/");
    call("a", 1000);
    now += 2500000;
    call("b", 1000);  // no lua_exec_time folder: skipped silently
    // The failed attempt has already fixed the file name; the retry below writes to this same
    // path.
    const std::string path = execTimeLogPath();
    EXPECT_FALSE(fs::exists(path));
    fs::create_directory("lua_exec_time");
    now += 2500000;
    // No new call is made, so the line that appears is the one kept for b.
    flushExecTimeLog();
    EXPECT_EQ(contents(path), "Sender: sender -> type OnHit , receiver: b , TimeStep: 777 , ExecTime: 1.000000 ms \n");
}

TEST_F(ExecTime, PrintTagsChooseWhichCallsArePrinted)
{
    // Saving is off, which shows that printing does not depend on the log file.
    setExecTimeSettings(false, 3, "x");
    const std::string slow = "Object: obj, function_name: OnMessage -> OnHit, time: 5.000000\n";
    struct Case {
        std::vector<const char*> tags;
        int64_t lengthUs;
        std::string printed;
    };
    const Case cases[] = {
        {{"lua_exec_time_ms"}, 5000, slow},
        {{"lua_exec_time_ms"}, 2000, ""},
        {{"lua_exec_time"}, 5000, slow},
        {{"lua_exec_time", "lua_exec_time_ms"}, 5000, slow + slow},
        {{}, 5000, ""},
    };
    // With the setting at 3, the lua_exec_time_ms tag prints the 5 ms call but not the 2 ms one.
    // The two tags act independently, so enabling both prints the line twice.
    for (const Case& c : cases) {
        clearPrintfTagsForTests();
        for (const char* t : c.tags) enablePrintfTag(t);
        testing::internal::CaptureStdout();
        call("obj", c.lengthUs);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, c.printed) << c.tags.size() << " tags, " << c.lengthUs << " us";
    }
}

TEST(FormatInt64, PrintsSigned64BitValues)
{
    EXPECT_EQ(formatInt64(0), "0");
    EXPECT_EQ(formatInt64(-5), "-5");
    // The largest value needs all 64 bits, so a conversion through a narrower type would fail
    // here.
    EXPECT_EQ(formatInt64(INT64_MAX), "9223372036854775807");
}
