// The demo level's music and media route on the level-only path: the theme on channel 0 from the
// start and the ambience on channel 1 faded to 0.3; the quick-time route's early Asura press leads
// to the intro movie, which fills the frame with its pattern while its subtitles run, and which one
// recorded input (movie_end.input) lets play to its end and the other skips with Enter; then the
// radio call's subtitles and the blood overlay fading in and out. A run left to the level's fight
// dies and goes back to the checkpoint, which brings both channels back at their volumes; the
// skipping run captures its mix with SDL's disk driver, which is not silent while the music plays.
// The exit report's media lines say it all.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/app/bringup/demo_scene_picture.h"
#include "tests/support/file_fixtures.h"
#include "tests/support/game_folder.h"
#include "tests/support/level_files.h"

namespace {

using demo_picture::Picture;
using ozra_test::missingInOrder;

struct MediaRun {
    int status = -1;
    std::string output;
    std::vector<Picture> pictures;  // in the order of their lines
    std::vector<uint8_t> mix;  // SDL's disk capture, 32-bit floats
};

// The program on the bundled level in a fresh copy of the game folder with the BRINGUP entries
// given and the input's text (none when empty; "@png<n>" in it names picture n's file), the
// screens' and the default print tags; the pictures and the mix read back when there are.
MediaRun play(const std::string& bringUp, const std::string& input, const std::string& audio = "dummy")
{
    ozra_test::TempFolder folder;
    ozra_test::mirrorGameFolder(OZRA_GAME_DIR, folder.path());
    const auto png = [&folder](int n) { return folder.file("movie" + std::to_string(n) + ".png"); };
    std::string settings = bringUp;
    int pictures = 0;
    if (!input.empty()) {
        std::string text = input;
        for (size_t at; (at = text.find("@png")) != std::string::npos; ++pictures) {
            size_t end = at + 4;
            while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
            text.replace(at, end - at, png(std::stoi(text.substr(at + 4, end - at - 4))));
        }
        std::ofstream(folder.file("media.input")) << text;
        settings += std::string(settings.empty() ? "" : ", ") + "input = '" + folder.file("media.input") + "'";
    }
    MediaRun run;
    run.status = demo_picture::runProgram(folder.path(), settings, run.output, "data/levels/level01",
                                          "'menu_calls', 'default'", false, audio);
    for (int n = 0; n < pictures; ++n)
        if (std::filesystem::exists(png(n))) run.pictures.push_back(demo_picture::loadPicture(png(n)));
    if (audio == "disk") run.mix = ozra_test::readBytes(folder.file("mix.raw"));
    return run;
}

// The route's bundled input, movie_end.input or movie_skip.input, as levelgen's tests read it.
std::string routeInput(bool skip) { return ozra_test::demoLevelFile(skip ? "movie_skip.input" : "movie_end.input"); }

// The input with a picture taken at each line from first to last (counted from the Asura bar's
// wait, the input's last).
std::string withShots(bool skip, int first, int last)
{
    std::string text = routeInput(skip);
    for (int line = first; line <= last; ++line)
        text = ozra_test::withInputWord(text, "wait shown ", line, "shot @png" + std::to_string(line - first));
    return text;
}

std::string lineStartingWith(const std::string& output, const std::string& prefix)
{
    const size_t at = output.find("\n" + prefix);
    if (at == std::string::npos) return "";
    return output.substr(at + 1, output.find('\n', at + 1) - at - 1);
}

// The movie's pattern: luma over chroma (90, 170), red well above green and green above blue,
// whatever the luma.
bool patternColour(uint32_t c)
{
    const int r = int((c >> 16) & 0xFF), g = int((c >> 8) & 0xFF), b = int(c & 0xFF);
    return r >= g + 35 && g >= b + 12;
}

TEST(MediaProgram, TheMusicTheMovieItsSubtitlesAndTheOverlayPlayAndTheCheckpointBringsTheMusicBack)
{
    // The movie played to its end, a picture taken at every step from a little before it starts
    // to its middle: the movie keeps its own clock, so on a loaded machine it may pass in a few
    // steps. This run goes alone, before the other two, so their load does not thin its steps out.
    const int fork = ozra_test::asuraForkLines();
    ASSERT_GT(fork, 0);
    const MediaRun end = play("", withShots(false, fork - 2, fork + 34));
    // The skip, its mix captured; the fight to the players' death (near step 370) and back to the
    // checkpoint (the program answers the death popup with Enter on "Checkpoint"), the run ending
    // a good second after the return.
    auto skip = std::async(std::launch::async, [] { return play("", routeInput(true), "disk"); });
    auto death = std::async(std::launch::async, [] { return play("steps = 420", ""); });
    const MediaRun skipped = skip.get(), died = death.get();

    for (const MediaRun* run : {&end, &skipped}) {
        ASSERT_EQ(run->status, 0) << run->output;
        const std::string& out = run->output;
        EXPECT_EQ(out.find("Blad w skrypcie"), std::string::npos) << out;
        // In turn: the early Asura press, the movie's subtitles, the radio call, the overlay shown,
        // faded in to 0.6 and out to 0, and the route's end.
        EXPECT_EQ(missingInOrder(out, {"\na1\n", "menu call: subtitles SetSubtitle \"intro#0\"\n",
                                       "menu call: subtitles SetSubtitle \"radio#0\"\n",
                                       "menu call: subtitles SetSubtitle \"radio#1\"\n"}),
                  "")
            << out;
        EXPECT_EQ(missingInOrder(out, {"\na1\n", "menu call: misc_screen ShowOverlay \"blood\" true\n",
                                       "menu call: misc_screen FadeOverlay \"blood\" 0.6 1\n",
                                       "misc_screen: overlay blood at 0.6\n",
                                       "menu call: misc_screen FadeOverlay \"blood\" 0 2\n",
                                       "misc_screen: overlay blood at 0\n", "menu call: hud OnLevelFinished\n"}),
                  "")
            << out;
        // The theme from the start, the ambience faded to 0.3; both still playing at the end.
        for (const char* line :
             {"tharrow: music: started 2, stopped 0, faded 1",
              "tharrow: music channel 0: started 1 (theme.ogg), stopped 0, faded 0, fades finished 0, now theme.ogg at 1",
              "tharrow: music channel 1: started 1 (ambience.ogg), stopped 0, faded 1, fades finished 1, now "
              "ambience.ogg at 0.3",
              "tharrow: movies: started 1, frames shown ", "tharrow: subtitle sets started: intro.ogv, radio",
              "tharrow: overlays shown: blood, fades 2"})
            EXPECT_NE(out.find(std::string("\n") + line), std::string::npos) << line << "\n" << out;
    }
    // How each movie ended; the one played to its end showed frames.
    const std::string played = lineStartingWith(end.output, "tharrow: movie intro.ogv: ");
    std::smatch frames;
    ASSERT_TRUE(std::regex_match(played, frames, std::regex(R"(tharrow: movie intro.ogv: frames shown (\d+), ended end)")))
        << played;
    EXPECT_GT(std::stoi(frames[1].str()), 0);
    EXPECT_TRUE(std::regex_match(lineStartingWith(skipped.output, "tharrow: movie intro.ogv: "),
                                 std::regex(R"(tharrow: movie intro.ogv: frames shown \d+, ended accept)")))
        << skipped.output;

    // A frame during the movie shows only the movie: its pattern across the middle of the screen
    // (the subtitles' line below it left out).
    ASSERT_FALSE(end.pictures.empty()) << end.output;
    int best = 0;
    uint32_t middle = 0;
    for (const Picture& p : end.pictures) {
        int onPattern = 0;
        for (int fy = 1; fy <= 3; ++fy)
            for (int fx = 1; fx <= 5; ++fx) {
                const int x = p.width * fx / 6, y = p.height * fy / 5;
                if (patternColour(p.pixels[size_t(y) * size_t(p.width) + size_t(x)])) ++onPattern;
            }
        if (onPattern >= best) {
            best = onPattern;
            middle = p.pixels[size_t(p.height / 2) * size_t(p.width) + size_t(p.width / 2)];
        }
    }
    EXPECT_EQ(best, 15) << std::hex << middle;

    // The captured mix: the music sounds through the level, so most of its later half is not
    // silent (the start is the program's loading).
    const std::vector<uint8_t>& mix = skipped.mix;
    ASSERT_GT(mix.size(), 100000u);
    const size_t samples = mix.size() / 4, block = 2205;
    int blocks = 0, sounding = 0;
    float peak = 0.0f;
    for (size_t first = samples / 2; first + block <= samples; first += block, ++blocks) {
        double energy = 0;
        for (size_t i = first; i < first + block; ++i) {
            float f;
            std::memcpy(&f, mix.data() + i * 4, 4);
            if (!std::isfinite(f)) continue;
            energy += double(f) * double(f);
            peak = std::max(peak, std::fabs(f));
        }
        if (std::sqrt(energy / double(block)) > 1e-3) ++sounding;
    }
    EXPECT_GT(peak, 0.05f);
    EXPECT_GT(sounding * 2, blocks) << sounding << " of " << blocks;

    // The fight: the death, the checkpoint's return, both channels again at their volumes.
    ASSERT_EQ(died.status, 0) << died.output;
    EXPECT_NE(died.output.find(", defeats 1, popup results CHECKPOINT\n"), std::string::npos) << died.output;
    for (const char* line :
         {"tharrow: music channel 0: started 2 (theme.ogg, theme.ogg), stopped 1, faded 0, fades finished 0, now "
          "theme.ogg at 1",
          "tharrow: music channel 1: started 2 (ambience.ogg, ambience.ogg), stopped 1, faded 1, fades finished 1, now "
          "ambience.ogg at 0.3",
          "tharrow: movies: started 0, frames shown 0", "tharrow: subtitle sets started: none",
          "tharrow: overlays shown: none, fades 0"})
        EXPECT_NE(died.output.find(std::string("\n") + line + "\n"), std::string::npos) << line << "\n" << died.output;
}

}  // namespace
