#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/files/text_reader.h"
#include "engine/core/scripting/print_tags.h"
#include "engine/core/scripting/state_store.h"
#include "game/onr/onr_object.h"
#include "game/onr/timeline/builtin_commands.h"
#include "game/onr/timeline/ls_timeline.h"
#include "game/scene/level_runtime_links.h"
#include "tests/game/scene/objects/script_fixtures.h"
#include "tests/support/file_fixtures.h"
#include "tools/writers/ls_script_writer.h"

using namespace script_test;

namespace {

// REC(x) records x when run; HALT(x) records and then stops the frame.
struct Recorded {
    std::vector<std::string> ran;
    std::string joined() const
    {
        std::string out;
        for (const std::string& r : ran) out += (out.empty() ? "" : ",") + r;
        return out;
    }
};

class RecordCOI : public CommandObjInstance {
public:
    RecordCOI(Recorded& to, std::string text, bool stops) : to_(to), text_(std::move(text)), stops_(stops) {}
    void execute() override { to_.ran.push_back(text_); }
    bool stopsFrame() override { return stops_; }

private:
    Recorded& to_;
    std::string text_;
    bool stops_;
};

class RecordCO : public CommandObj {
public:
    RecordCO(Recorded& to, bool stops) : to_(to), stops_(stops) {}
    CommandObjInstance* parse(const std::string& text) override
    {
        const std::vector<std::string> args = CommandObj::splitCommandArgs(text);
        return args.size() == 1 ? new RecordCOI(to_, args[0], stops_) : nullptr;
    }

private:
    Recorded& to_;
    bool stops_;
};

const char* kAiClass = R"(
Mover = {} Mover.__index = Mover
UPDATES = 0
function Mover:Create(name) return setmetatable({}, Mover) end
function Mover:EndAnimation() UPDATES = UPDATES + 1 return 1, 'ALL' end
)";

// Steps of a quarter second, exact in binary, so due times fall on known updates.
struct Timeline : SharedState {
    Recorded rec;
    RecordCO record{rec, false};
    RecordCO halt{rec, true};
    GoToFrameCO goTo{&timeline};
    SetPathCO setPath{&timeline};
    LsTimeline timeline;
    float savedStep = gameFrameTime;

    Timeline()
    {
        gameFrameTime = 0.25f;
        timeline.addCommand("rec", &record);
        timeline.addCommand("HALT", &halt);
        timeline.addCommand("GO_TO_FRAME", &goTo);
        timeline.addCommand("SET_PATH", &setPath);
        type->frameRate = 30;
        type->animations[0].start = 0;
        type->animations[0].end = 100000;
    }
    ~Timeline() override
    {
        gameFrameTime = savedStep;
        Ozra::clearPrintfTagsForTests();
    }

    // Loads the script text; returns what the load printed.
    std::string load(const std::string& script)
    {
        std::vector<std::string> lines;
        size_t start = 0;
        for (;;) {
            const size_t end = script.find('\n', start);
            lines.push_back(script.substr(start, end == std::string::npos ? std::string::npos : end - start));
            if (end == std::string::npos) break;
            start = end + 1;
        }
        testing::internal::CaptureStderr();
        timeline.loadLines("level.ls", lines);
        return testing::internal::GetCapturedStderr();
    }
    // Updates n times; returns what was recorded in them.
    std::string step(int n = 1)
    {
        rec.ran.clear();
        for (int i = 0; i < n; ++i) timeline.update();
        return rec.joined();
    }
    std::vector<std::string> perUpdate(int n)
    {
        std::vector<std::string> out;
        for (int i = 0; i < n; ++i) out.push_back(step());
        return out;
    }
};

using Lines = std::vector<std::string>;

TEST_F(Timeline, ParserReportsEveryBadLineAndKeepsTheRest)
{
    const std::string printed = load(
        "00.00.50 REC( a ) // blanks anywhere, comment cut\n"
        "00.00.50REC(b)\n"
        "00.00.20REC(early)\n"      // line 3: earlier than 0.5 s
        "00.00.40REC(still)\n"      // line 4: compared with 0.5, not with 0.2
        "00.01.00rec(lower)\n"      // line 5: names are upper case
        "xx.yy.zzREC(garbage)\n"    // line 6: no time
        "0.01.00REC(shifted)\n"     // line 7: a one-digit field is no time
        "00.01.00NONSENSE\n"        // line 8
        "00.01.999REC(long)\n"      // line 9: nor is a three-digit one (its digits would join the name)
        "-1.01.00REC(sign)\n"       // line 10: nor a sign
        "\n"
        "00.01.00REC(c)");
    // Each kind of fault once, with how many more lines had it.
    EXPECT_EQ(printed,
              "Blad w skrypcie level.ls:\n"
              "Czas w skrypcie LS nie idzie rosnac Panicku: (linia 3: 00.00.20REC(early)) (and 1 more line like it)\n"
              "Nieznana komenda rec w skrypcie LS w linii 5\n"
              "Orzeszku! Zle zes skladnie LS skryptu zrobil w linii 6 (and 4 more lines like it)\n");
    EXPECT_EQ(step(2), "a,b");
    EXPECT_EQ(step(2), "c");
}

TEST_F(Timeline, ForkPlaysThePreferredBranchThenWhatFollowsInTheSameUpdate)
{
    EXPECT_EQ(load("00.00.25SET_PATH(left)\n"
                   "00.00.50fork{\n"  // lower case opens a fork too
                   "left:\n"
                   "00.00.50REC(l1)\n"
                   "00.01.00REC(l2)\n"
                   "right:\n"
                   "00.00.50REC(r1)\n"
                   "}\n"
                   "00.01.00REC(after)\n"),
              "");
    EXPECT_EQ(perUpdate(4), (Lines{"", "l1", "", "l2,after"}));
    EXPECT_TRUE(timeline.cursors().empty());  // the script has run out
}

TEST_F(Timeline, RootLineEarlierThanTheLongestBranchIsReported)
{
    const std::string printed = load("00.05.00FORK{\na:\n00.12.00REC(a)\nb:\n00.06.00REC(b)\n}\n00.10.00REC(x)\n"
                                     "00.12.00REC(y)");
    EXPECT_EQ(printed, "Blad w skrypcie level.ls:\n"
                       "Czas w skrypcie LS nie idzie rosnac Panicku: (linia 7: 00.10.00REC(x))\n");
}

TEST_F(Timeline, ForkWithoutThePreferredBranchIsSkipped)
{
    Ozra::enablePrintfTag("default");
    load("00.00.25FORK{\nleft:\n00.00.25REC(l)\n}\n00.00.25REC(after)");
    testing::internal::CaptureStderr();
    EXPECT_EQ(step(), "after");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "LS fork at 00.00.25 has no branch \"\"; skipped\n");
}

TEST_F(Timeline, StoppingCommandDelaysTheNextDueEntryOneUpdate)
{
    load("00.00.25HALT(h)\n00.00.25REC(a)\n00.00.25REC(b)");
    EXPECT_EQ(perUpdate(2), (Lines{"h", "a,b"}));
}

TEST_F(Timeline, SeekFlagPutsTheClockPastOrBeforeTheTarget)
{
    load("00.01.00REC(a)\n00.02.00REC(b)");
    timeline.goToTime(100, true);
    EXPECT_FLOAT_EQ(timeline.clock(), 1.001f);
    EXPECT_EQ(timeline.clockDelta(), 0.0f);
    EXPECT_EQ(step(), "a");
    timeline.goToTime(200, false);
    EXPECT_FLOAT_EQ(timeline.clock(), 1.75f);
    EXPECT_EQ(step(), "b");
}

// A fork at 1 s whose branches hold 1.5 s and 3 s; the root goes on at 4 s.
const char* kForkScript = "00.00.50REC(a)\n"
                          "00.01.00FORK{\n"
                          "left:\n"
                          "00.01.50REC(l1)\n"
                          "00.03.00REC(l2)\n"
                          "right:\n"
                          "00.02.00REC(r1)\n"
                          "}\n"
                          "00.04.00REC(z)";

TEST_F(Timeline, SeeksMoveAlongTheCurrentPath)
{
    struct Case {
        const char* name;
        int stepsFirst;        // updates before the seek (preferred path "left")
        int64_t target;        // hundredths
        const char* pathAfter; // preferred path set after the seek
        const char* branch;    // the branch played right after the seek
        const char* next;      // recorded by the updates up to 4 s after the seek
    };
    const Case cases[] = {
        // Backward inside the branch: the branch stays.
        {"back within branch", 9, 200, "right", "left", "l2,z"},
        // Backward before the fork: the branch is left, the fork is entered again on the new path.
        {"back before fork", 9, 75, "right", "", "r1,z"},
        // Forward past the fork from before it: the fork is skipped.
        {"forward past fork", 1, 350, "left", "", "z"},
        // Forward out of a branch: on after the fork.
        {"forward out of branch", 7, 390, "right", "", "z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        load(kForkScript);
        timeline.setPreferredPath("left");
        step(c.stepsFirst);
        timeline.goToTime(c.target, true);
        EXPECT_EQ(timeline.currentBranch(), c.branch);
        timeline.setPreferredPath(c.pathAfter);
        EXPECT_EQ(step(16), c.next);
    }
}

TEST_F(Timeline, SeeksAtTheEdgesOfTheStack)
{
    // Forward on an empty stack stays at the end.
    load("00.00.25REC(a)");
    step(2);
    timeline.goToTime(1000, true);
    EXPECT_TRUE(timeline.cursors().empty());
    EXPECT_EQ(step(), "");
    // Out of a branch whose fork ends its block: the end of the script.
    load("00.00.25FORK{\nx:\n00.00.25REC(x1)\n00.02.00REC(x2)\n}");
    timeline.setPreferredPath("x");
    EXPECT_EQ(step(), "x1");
    timeline.goToTime(300, true);
    EXPECT_EQ(step(4), "");
    // Back out of a branch whose fork begins its block: before the fork, entered again.
    load("00.00.50FORK{\nx:\n00.00.75REC(x1)\n}\n00.01.00REC(z)");
    EXPECT_EQ(step(3), "x1");
    timeline.goToTime(25, true);
    EXPECT_EQ(timeline.cursors().size(), 1u);
    EXPECT_EQ(timeline.cursors().back().index, 0);
    EXPECT_EQ(step(4), "x1,z");
}

TEST_F(Timeline, GoToFrameOntoItselfRunsOncePerUpdate)
{
    EXPECT_EQ(load("00.00.25REC(a)\n00.00.50GO_TO_FRAME(00.00.50,true)\n00.00.50REC(never)"),
              "LS script level.ls: line 2: GO_TO_FRAME to its own time 00.00.50 holds the timeline there\n");
    EXPECT_EQ(perUpdate(4), (Lines{"a", "", "", ""}));
    EXPECT_FLOAT_EQ(timeline.clock(), 0.501f);
    EXPECT_GE(timeline.entriesRun(), 4);
}

TEST_F(Timeline, ColonOrClosingBracketAtTheTopEndsTheScript)
{
    struct Case {
        const char* script;
        const char* printed;
        const char* ran;
    };
    const Case cases[] = {
        {"00.00.25REC(a)\n00.00.25REC(b:c)\n00.00.25REC(d)", "LS script level.ls: line 2 ends the script\n", "a"},
        {"\n}\n00.00.25REC(a)", "LS script level.ls: line 2 ends the script\n", ""},
        {"label:\n00.00.25REC(a)", "LS script level.ls: line 1 ends the script\n", ""},
        {"\n\n", "", ""},
        {"00.00.25FORK{\nx:\n\n\n", "Blad w skrypcie level.ls:\nBrak nawiasu zamykajacego w forku\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(load(c.script), c.printed);
        ASSERT_NE(timeline.root(), nullptr);
        EXPECT_EQ(step(2), c.ran);
    }
}

TEST_F(Timeline, ForksDeeperThanTheLimitAreRefused)
{
    std::string script;
    for (int i = 0; i < 10000; ++i) script += "00.00.25FORK{\nx:\n";
    script += "00.00.25REC(deep)\n";
    const std::string printed = load(script);
    // Line 129 is the 65th fork; the refusals after it are one line with their count.
    EXPECT_NE(printed.find("\nBlad w skladni forka; Linia 129 (and 9935 more lines like it)\n"), std::string::npos)
        << printed;
    EXPECT_LE(std::count(printed.begin(), printed.end(), '\n'), 3) << printed;
    // The innermost branch still plays along the path.
    timeline.setPreferredPath("x");
    EXPECT_EQ(step(), "deep");
    EXPECT_LE(timeline.cursors().size(), size_t(LsTimeline::kMaxForkDepth + 1));
}

TEST_F(Timeline, MissingScriptIsReportedAndEmpty)
{
    testing::internal::CaptureStderr();
    timeline.load("nothing/here.ls");
    EXPECT_EQ(testing::internal::GetCapturedStderr().substr(0, 33), "nothing/here.ls: LS script not fo");
    ASSERT_NE(timeline.root(), nullptr);
    EXPECT_TRUE(timeline.root()->entries.empty());
    EXPECT_EQ(step(), "");
}

TEST_F(Timeline, PausedDoesNothingClockStoppedStillUpdatesObjectsWithAi)
{
    addClass("Mover", kAiClass);
    OnRObjectInstance plain(&scene, type.get(), {}, "", "", nullptr);
    OnRObjectInstance mover(&scene, type.get(), {}, "", "patrol", nullptr);
    ASSERT_NE(mover.ai, nullptr);
    load("00.00.25REC(a)");
    timeline.reset({&plain, &mover}, nullptr);
    timeline.setPaused(true);
    EXPECT_EQ(step(3), "");
    EXPECT_EQ(timeline.clock(), 0.0f);
    EXPECT_EQ(globalText("UPDATES"), "0");
    EXPECT_EQ(mover.getPlayTime(), 0.0f);
    timeline.setPaused(true);
    timeline.setPaused(false);  // pauses do not nest
    timeline.setClockStopped(true);
    EXPECT_EQ(step(2), "");
    EXPECT_EQ(timeline.clock(), 0.0f);
    EXPECT_EQ(plain.getPlayTime(), 0.0f);
    // The AI picked its animation and played it on.
    EXPECT_EQ(globalText("UPDATES"), "1");
    EXPECT_GT(mover.getPlayTime(), 0.0f);
    timeline.setClockStopped(false);
    EXPECT_EQ(step(2), "a");
    EXPECT_FLOAT_EQ(plain.getPlayTime(), 15.0f);  // 0.5 s at 30 frames a second
}

TEST_F(Timeline, CheckpointBringsBackClockCursorsAndObjects)
{
    OnRObjectInstance plain(&scene, type.get(), {}, "", "", nullptr);
    load(kForkScript);
    timeline.reset({&plain}, nullptr);
    timeline.setPreferredPath("left");
    step(7);  // in the branch, past l1
    StateStore store;
    timeline.save({&plain}, store);
    const float clock = timeline.clock();
    const float played = plain.getPlayTime();
    const std::deque<LsCursor> cursors = timeline.cursors();

    EXPECT_EQ(step(20), "l2,z");
    timeline.setPaused(true);
    store.rewind();
    timeline.reset({&plain}, &store);
    EXPECT_FALSE(timeline.paused());
    EXPECT_EQ(timeline.clock(), clock);
    EXPECT_EQ(plain.getPlayTime(), played);
    ASSERT_EQ(timeline.cursors().size(), cursors.size());
    for (size_t i = 0; i < cursors.size(); ++i) {
        EXPECT_EQ(timeline.cursors()[i].block, cursors[i].block);
        EXPECT_EQ(timeline.cursors()[i].index, cursors[i].index);
    }
    EXPECT_EQ(step(20), "l2,z");
}

TEST_F(Timeline, RestartShowsEveryLayerAndReplacesPrint)
{
    OnRObjectInstance plain(&scene, type.get(), {}, "", "", nullptr);
    plain.setLayerMask("010");
    plain.setAnimationTime(40);
    load("00.00.25PRINT(hello,world)\n00.00.25PRINT()");
    timeline.reset({&plain}, nullptr);
    EXPECT_EQ(plain.getLayerMask(), "111");
    EXPECT_EQ(plain.getPlayTime(), 0.0f);
    testing::internal::CaptureStdout();
    step();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "hello\n");
}

}  // namespace

namespace {

// The writer's scripts, read as files in their encodings and played with the runtime's commands.
TEST_F(Timeline, WrittenScriptsPlayInEveryEncodingAndDamageLeavesTheRest)
{
    for (const auto& file : ozra_writers::lsScriptFiles()) {
        if (file.name.rfind("demo", 0) != 0 && file.name != "damaged.ls") continue;
        SCOPED_TRACE(file.name);
        Ozra::TextReader reader;
        ASSERT_TRUE(reader.open(new ozra_test::MemoryFile(file.bytes), true, Ozra::TextReader::kAnyEncoding));
        std::vector<std::string> lines;
        Ozra::readAllLines(reader, lines);
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        timeline.loadLines(file.name, lines);
        timeline.setPreferredPath("");
        gameFrameTime = 1.0f / 30.0f;
        for (int i = 0; i < 150; ++i) timeline.update();
        gameFrameTime = 0.25f;
        const std::string printed = testing::internal::GetCapturedStdout();
        const std::string errors = testing::internal::GetCapturedStderr();
        // The script plays whole; a damaged one reports its bad lines (on standard error) and plays the rest.
        EXPECT_EQ(printed, "start\nwent_left\nwent_right\ndone\n");
        EXPECT_EQ(errors.empty(), file.name != "damaged.ls") << errors;
    }
}

}  // namespace
