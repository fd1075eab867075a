// The helpers that read the demo level's files for the tests: the script's timed lines and their
// times, and a recorded input with a word added on a line counted from one of its lines, found or
// left out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/level_files.h"

namespace {

TEST(LevelFiles, TimedLinesLeaveOutLabelsBracesAndCommentsAndKeepTheirPlace)
{
    const std::string script = "// a comment\n00.01.50 PRINT(a)\r\n00.02.00 FORK{\nleft:\n00.02.00 GO_TO_FRAME(00.01.50)\n}\n"
                               "0.03.00 PRINT(bad)\n01.02.05 END_LEVEL()";
    const std::vector<ozra_test::TimelineLine> lines = ozra_test::timelineLines(script);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].time, "00.01.50");
    EXPECT_EQ(lines[0].command, "PRINT(a)");
    EXPECT_EQ(lines[1].command, "FORK");
    EXPECT_EQ(script.compare(lines[2].offset, 8, "00.02.00"), 0);
    EXPECT_EQ(lines[3].command, "END_LEVEL()");
    EXPECT_EQ(ozra_test::findTimelineLine(lines, "GO_TO_FRAME("), 2u);
    EXPECT_EQ(ozra_test::findTimelineLine(lines, "PRINT(", 1), lines.size());
    EXPECT_EQ(ozra_test::timelineTime(lines, "END_LEVEL()"), "01.02.05");
    EXPECT_EQ(ozra_test::timelineTime(lines, "COVER("), "");
    EXPECT_FLOAT_EQ(ozra_test::timelineSeconds("00.07.50"), 7.5f);
    EXPECT_FLOAT_EQ(ozra_test::timelineSeconds("01.02.05"), 62.05f);
    EXPECT_LT(ozra_test::timelineSeconds("7.50"), 0.0f);
}

TEST(LevelFiles, AWordGoesOnTheLineCountedFromTheLastAnchorAndBeforeAWaitOrComment)
{
    const std::string input = "wait shown a\n-\nd\nwait shown a\n-\nenter  # Play\nx wait shown b\n";
    const struct {
        const char* anchor;
        int offset;
        const char* expected;
    } cases[] = {
        // In place of a "-", counted from the last line the anchor starts.
        {"wait shown a", 1, "wait shown a\n-\nd\nwait shown a\nshot p\nenter  # Play\nx wait shown b\n"},
        // Before a comment, and before a wait, which takes the rest of its line.
        {"wait shown a", 2, "wait shown a\n-\nd\nwait shown a\n-\nenter  shot p # Play\nx wait shown b\n"},
        {"wait shown a", 3, "wait shown a\n-\nd\nwait shown a\n-\nenter  # Play\nx shot p wait shown b\n"},
        {"wait shown a", 0, "wait shown a\n-\nd\nshot p wait shown a\n-\nenter  # Play\nx wait shown b\n"},
        // After the words of a line with neither; from the first line without an anchor.
        {"", 2, "wait shown a\n-\nd shot p\nwait shown a\n-\nenter  # Play\nx wait shown b\n"},
        // Unchanged: no such anchor, or a line past the end.
        {"wait shown c", 0, input.c_str()},
        {"wait shown a", 4, input.c_str()},
        {"wait shown a", -1, input.c_str()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ozra_test::withInputWord(input, c.anchor, c.offset, "shot p"), c.expected) << c.anchor << " " << c.offset;
    EXPECT_EQ(ozra_test::inputThrough(input, "wait shown a"), "wait shown a\n-\nd\nwait shown a\n");
    EXPECT_EQ(ozra_test::inputThrough(input, "wait shown c"), "");
}

// A word found and left out where a line plays it, not where a wait's path or a comment holds it.
TEST(LevelFiles, AWordIsFoundAndLeftOutWhereALinePlaysIt)
{
    const std::string input = "-\nr a\nx wait shown e\ne  # e\ne\n";
    EXPECT_EQ(ozra_test::inputLineCount(input), 5);
    EXPECT_EQ(ozra_test::inputLineCount("-\n-"), 2);
    const struct {
        const char* word;
        int step;
        const char* without;
    } cases[] = {
        {"e", 3, "-\nr a\nx wait shown e\n# e\n-\n"},
        {"a", 1, "-\nr\nx wait shown e\ne  # e\ne\n"},
        {"x", 2, "-\nr a\nwait shown e\ne  # e\ne\n"},
        {"shown", -1, input.c_str()},
        {"q", -1, input.c_str()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ozra_test::inputStepOf(input, c.word), c.step) << c.word;
        EXPECT_EQ(ozra_test::withoutInputWord(input, c.word), c.without) << c.word;
    }
}

}  // namespace
