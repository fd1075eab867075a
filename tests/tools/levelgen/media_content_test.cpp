// The demo level's music and media route as the game folder holds them: the theme and the faded
// ambience start before the checkpoint; only the Asura game's first band leads to the media route,
// whose movie, radio call and overlay lines end the script in order; the route's two recorded inputs
// differ only in the skip's Enter, inside the movie.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/file_fixtures.h"
#include "tests/support/level_files.h"

namespace {

namespace fs = std::filesystem;
using ozra_test::TimelineLine;

const fs::path kLevel = fs::path(OZRA_GAME_DIR) / "data/levels/level01";

using ozra_test::forkJumpOf;

TEST(MediaContent, TheMusicStartsBeforeTheCheckpointAndOnlyTheFirstAsuraBandLeadsToTheMediaRoute)
{
    const std::string script = ozra_test::readText((kLevel / "level01.ls").string());
    const std::vector<TimelineLine> lines = ozra_test::timelineLines(script);
    const auto find = [&lines](std::string_view command, size_t from = 0) {
        return ozra_test::findTimelineLine(lines, command, from);
    };
    // The music's lines before the CHECKPOINT, the theme first; the ambience faded as it starts.
    const size_t checkpoint = find("CHECKPOINT()"), theme = find("MUSIC(theme.ogg"),
                 ambience = find("MUSIC(ambience.ogg"), fade = find("FADE_VOLUME(", ambience);
    ASSERT_LT(checkpoint, lines.size());
    EXPECT_LT(theme, ambience);
    EXPECT_LT(ambience, fade);
    EXPECT_LT(fade, checkpoint);
    EXPECT_EQ(lines[fade].time, lines[ambience].time);

    // One jump to the route, in the Asura fork's "a1" branch, before the next branch.
    const std::string movie = forkJumpOf(script, "a1");
    ASSERT_FALSE(movie.empty()) << script;
    const std::string jump = "GO_TO_FRAME(" + movie + ")";
    const size_t jumpAt = script.find(jump);
    EXPECT_LT(jumpAt, script.find("a2:\n", script.find("a1:\n")));
    EXPECT_EQ(script.find(jump, jumpAt + 1), std::string::npos) << "no other way leads there";

    // The route's lines come in order from the movie's time; only the demolition and tank-and-bow
    // stretches' follow them.
    size_t at = 0;
    while (at < lines.size() && lines[at].time != movie) ++at;
    const std::vector<std::string> inTurn = {
        "VIDEO(", "SET_SUBTITLES(", "OVERLAY_IMAGE(", "OVERLAY_ALPHA(", "OVERLAY_ALPHA(0,", "END_LEVEL()",
        "DEMOLITION(", "PRINT(demolition_over)", "END_LEVEL()", "CHANGE_WEAPON(tank,", "CHANGE_WEAPON(bow,",
        "END_LEVEL()"};
    ASSERT_EQ(lines.size() - at, inTurn.size()) << script;
    for (size_t k = 0; k < inTurn.size(); ++k) {
        EXPECT_TRUE(lines[at + k].command.starts_with(inTurn[k])) << lines[at + k].command;
        if (k > 0) {
            EXPECT_GE(lines[at + k].time, lines[at + k - 1].time) << lines[at + k].command;
        }
    }
}

TEST(MediaContent, TheSkipInputIsTheEndInputWithEnterPressedInTheMovie)
{
    const std::string end = ozra_test::readText((kLevel / "movie_end.input").string());
    const std::string skip = ozra_test::readText((kLevel / "movie_skip.input").string());
    EXPECT_EQ(end.find("enter"), std::string::npos);
    // The two alike line for line, but for the skip's Enter where the other has none.
    std::istringstream endLines(end), skipLines(skip);
    std::vector<int> enters;
    int line = 0;
    for (std::string a, b; std::getline(endLines, a) && std::getline(skipLines, b); ++line) {
        if (b == "enter" && a == "-") {
            enters.push_back(line);
        } else {
            EXPECT_EQ(a, b) << line;
        }
    }
    EXPECT_EQ(std::count(end.begin(), end.end(), '\n'), std::count(skip.begin(), skip.end(), '\n'));
    ASSERT_FALSE(enters.empty());

    // The first Enter's line, counted from the Asura bar's wait, lies within the movie's first
    // second: the movie starts once the Asura game's fork has run, as the script times it.
    const int movieStart = ozra_test::asuraForkLines();
    ASSERT_GT(movieStart, 0);
    // The Asura bar's wait is the input's last.
    const size_t bar = skip.rfind("wait shown ");
    ASSERT_NE(bar, std::string::npos);
    const int barLine = int(std::count(skip.begin(), skip.begin() + long(bar), '\n'));
    const int first = enters.front() - barLine;
    EXPECT_GT(first, movieStart);
    EXPECT_LT(first, movieStart + 30);
}

}  // namespace
