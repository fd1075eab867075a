// The demo level's music and media route as the game folder holds them: the theme and the faded
// ambience start before the checkpoint; only the Asura game's first band leads to the media route,
// whose movie, radio call and overlay lines end the script in order; the two recorded inputs of the
// route are the writer's, the skip's Enter inside the movie.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/file_fixtures.h"
#include "tools/writers/ls_script_writer.h"
#include "tools/writers/media_demo_input.h"

namespace {

namespace fs = std::filesystem;
namespace media = ozra_writers::media_route;
using M = ozra_writers::DemoMediaTimes;

const fs::path kLevel = fs::path(OZRA_GAME_DIR) / "data/levels/level01";

TEST(MediaContent, TheMusicStartsBeforeTheCheckpointAndOnlyTheFirstAsuraBandLeadsToTheMediaRoute)
{
    const std::string script = ozra_test::readText((kLevel / "level01.ls").string());
    // The music's lines before the CHECKPOINT, the theme first.
    const size_t checkpoint = script.find(" CHECKPOINT()\n");
    const size_t theme = script.find(std::string(M::kTheme) + " " + M::kThemeLine + "\n");
    ASSERT_NE(checkpoint, std::string::npos);
    EXPECT_LT(theme, checkpoint);
    size_t from = theme;
    for (const char* line : M::kAmbienceLines) {
        const size_t at = script.find(std::string(M::kAmbience) + " " + line + "\n");
        EXPECT_GT(at, from) << line;
        EXPECT_LT(at, checkpoint) << line;
        from = at;
    }

    // One jump to the route, in the Asura fork's "a1" branch, before the next branch.
    const std::string jump = std::string("GO_TO_FRAME(") + M::kMovie + ")";
    const size_t branch = script.find(std::string(M::kAsuraPath) + ":\n");
    const size_t jumpAt = script.find(jump);
    ASSERT_NE(branch, std::string::npos);
    EXPECT_GT(jumpAt, branch);
    EXPECT_LT(jumpAt, script.find("a2:\n", branch));
    EXPECT_EQ(script.find(jump, jumpAt + 1), std::string::npos) << "no other way leads there";

    // The route's lines come in order; only the demolition and tank-and-bow stretches' follow them.
    std::vector<std::string> lines = {std::string(M::kMovie) + " " + M::kMovieLine + "\n"};
    for (const char* line : M::kAfterMovieLines) lines.push_back(std::string(M::kAfterMovie) + " " + line + "\n");
    lines.push_back(std::string(M::kFadeOut) + " " + M::kFadeOutLine + "\n");
    lines.push_back(std::string(M::kMediaEnd) + " END_LEVEL()\n");
    using X = ozra_writers::DemoExtrasTimes;
    lines.push_back(std::string(X::kDemolition) + " " + X::kDemolitionLine + "\n");
    lines.push_back(std::string(X::kAfterDemolition) + " PRINT(" + X::kDemolitionOver + ")\n");
    lines.push_back(std::string(X::kDemolitionEnd) + " END_LEVEL()\n");
    using T = ozra_writers::DemoTankTimes;
    lines.push_back(std::string(T::kTank) + " " + T::kTankLine + "\n");
    lines.push_back(std::string(T::kBow) + " " + T::kBowLine + "\n");
    lines.push_back(std::string(T::kTankEnd) + " END_LEVEL()\n");
    std::string route;
    for (const std::string& line : lines) route += line;
    ASSERT_GE(script.size(), route.size());
    EXPECT_EQ(script.substr(script.size() - route.size()), route) << script;
}

TEST(MediaContent, TheRouteInputsAreTheWritersAndTheSkipPressesEnterInTheMovie)
{
    EXPECT_EQ(ozra_test::readText((kLevel / "movie_end.input").string()), media::recordedInput(false));
    const std::string skip = ozra_test::readText((kLevel / "movie_skip.input").string());
    EXPECT_EQ(skip, media::recordedInput(true));
    EXPECT_EQ(ozra_test::readText((kLevel / "movie_end.input").string()).find("enter"), std::string::npos);
    // The first Enter's line, counted from the Asura bar's wait (line 0), lies within the movie's
    // first second.
    const size_t bar = skip.find(std::string("wait shown ") + media::kAsuraBar);
    ASSERT_NE(bar, std::string::npos);
    int line = 0;
    for (size_t at = skip.find('\n', bar) + 1; at < skip.find("enter", bar); at = skip.find('\n', at) + 1) ++line;
    EXPECT_GT(line + 1, media::kMovieStart);
    EXPECT_LT(line + 1, media::kMovieStart + 30);
}

}  // namespace
