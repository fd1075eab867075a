// The movie mini-game over a bare runtime with named stand-ins for the four mechanics it pauses,
// fake movies and a recording quad target: VIDEO, the pause order, the endings and their
// counters, a file that is missing or refused, volume, pause, drawing and the subtitles; then the
// game system's own mechanics, and real movies decoding on their threads.
#include "game/mechanics/minigames/movie_player.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/input/screen_view.h"
#include "engine/core/startup/startup_config.h"
#include "engine/movie/movie.h"
#include "engine/movie/movie_image.h"
#include "engine/render/2d/quad2d_target.h"
#include "engine/render/render_system.h"
#include "engine/sound/sound_channels.h"
#include "game/mechanics/combat/rage_mechanic.h"
#include "game/mechanics/hud/basic_mech_visualizer.h"
#include "game/mechanics/media/subtitle_mechanic.h"
#include "game/menu/text/localisation_manager.h"
#include "game/menu/text/subtitle_player.h"
#include "game/onr/mechanic_stub.h"
#include "game/onr/onr_system.h"
#include "game/onr/timeline/command_obj.h"
#include "game/player/input_interfaces.h"
#include "game/player/new_input_sub_module.h"
#include "tests/game/mechanics/game_system_fixtures.h"
#include "tests/game/onr/bare_runtime_fixtures.h"
#include "tests/support/fake_render_window.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/recording_audio.h"
#include "tests/support/recording_movie_image.h"
#include "tests/support/recording_quad_target.h"
#include "tools/writers/movie_writer.h"

namespace {

using Lines = std::vector<std::string>;

// A movie that decodes nothing: the test says whether it plays; each update while it plays
// moves it one frame on. Its picture is an engine image of the given size (none at 0 x 0).
class FakeMovie : public Ozra::IMovie {
public:
    FakeMovie(Lines* log, int width, int height, Ozra::ChannelRef channel = {})
        : log_(log), image_(Ozra::createEngineMovieImage()), channel_(channel)
    {
        if (width > 0 && height > 0) image_->createDynamic(width, height, 1, nullptr, 0);
    }
    ~FakeMovie() override { log_->push_back("movie deleted"); }
    void play(bool threaded) override
    {
        log_->push_back(threaded ? "movie play threaded" : "movie play");
        playing = true;
    }
    void pause() override
    {
        log_->push_back("movie pause");
        playing = false;
    }
    int currentFrame() override { return frame; }
    bool isPlaying() override { return playing; }
    float framesPerSecond() override { return 25; }
    Ozra::MovieImage& videoFrame() override { return *image_; }
    void audioChannel(Ozra::ChannelRef& out) override { out = channel_; }
    bool update() override
    {
        ++updates;
        if (playing) ++frame;
        return playing;
    }

    bool playing = false;
    int frame = 0;
    int updates = 0;

private:
    Lines* log_;
    std::unique_ptr<Ozra::MovieImage> image_;
    Ozra::ChannelRef channel_;
};

// One of the mechanics the movie pauses, found by its name; it notes each pause and resume.
struct NamedMechanic : LevelMechanicStub {
    NamedMechanic(std::string n, Lines* l) : ownName(std::move(n)), log(l) {}
    std::string name() const override { return ownName; }
    void setPaused(bool paused) override { log->push_back(ownName + (paused ? " paused" : " resumed")); }
    std::string ownName;
    Lines* log;
};

struct FakeAccept : WaitForAcceptInput {
    bool accept = false;
    bool anyAcceptPressed() override { return accept; }
};

const Lines kPaused = {"HudDisplay paused", "AVATAR_MECHANIC paused", "RAGE_MECHANIC paused",
                       "InputListener paused"};
const Lines kResumed = {"AVATAR_MECHANIC resumed", "RAGE_MECHANIC resumed", "HudDisplay resumed",
                        "InputListener resumed"};

Lines joined(Lines a, const Lines& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class MoviePlayerTest : public onr_test::BareRuntimeTest {
protected:
    void SetUp() override
    {
        BareRuntimeTest::SetUp();
        Ozra::setNoMovies(false);
        runtime = std::make_unique<OnRSystem>();
        for (const char* name : {"AVATAR_MECHANIC", "RAGE_MECHANIC", "HudDisplay", "InputListener"})
            runtime->mechanics.push_back(std::make_unique<NamedMechanic>(name, &log));
        localisation.subtitles()["intro"].rows.push_back({0, 5, nullptr, "INTRO_1"});
        auto subtitleMechanic =
            std::make_unique<SubtitleMechanic>(runtime.get(), std::make_unique<SubtitlePlayer>(&localisation, nullptr, true));
        subtitles = subtitleMechanic.get();
        runtime->mechanics.push_back(std::move(subtitleMechanic));
        auto made = std::make_unique<MoviePlayer>(runtime.get(), &accept, subtitles);
        player = made.get();
        runtime->miniGames.push_back(std::move(made));
        firstParser = runtime->parsers.size();
        player->registerCommands(*runtime);
        player->setOpener([this](const std::string& path, int format, bool withAudio) -> Ozra::IMovie* {
            opened.push_back(path + " " + std::to_string(format) + (withAudio ? " sound" : ""));
            if (refuse) return nullptr;
            movie = new FakeMovie(&log, frameWidth, frameHeight, channel);
            return movie;
        });
        write("data/movies/intro.ogv", "stand-in");
    }
    void TearDown() override
    {
        runtime.reset();
        Ozra::setNoMovies(false);
        NewInputSubModule::instance()->setRageInputRequested(true);
        BareRuntimeTest::TearDown();
    }

    std::unique_ptr<CommandObjInstance> parse(const std::string& line)
    {
        return std::unique_ptr<CommandObjInstance>(runtime->parsers[firstParser]->parse(line));
    }
    void execute(const std::string& line)
    {
        auto instance = parse(line);
        ASSERT_TRUE(instance) << line;
        instance->execute();
    }
    bool rageInput() const { return NewInputSubModule::instance()->rageInputRequested(); }

    Lines log;
    Lines opened;
    FakeAccept accept;
    LocalisationManager localisation;
    SubtitleMechanic* subtitles = nullptr;
    MoviePlayer* player = nullptr;
    FakeMovie* movie = nullptr;  // the last one opened
    bool refuse = false;
    int frameWidth = 64, frameHeight = 32;
    Ozra::ChannelRef channel;
    size_t firstParser = 0;
};

// ---------------------------------------------------------------------- VIDEO

TEST_F(MoviePlayerTest, VideoTakesOneOrTwoArgumentsAndDoesNotStopTheFrame)
{
    const struct {
        const char* line;
        bool kept;
        bool endLevel;
    } cases[] = {
        {"VIDEO()", false, false},
        {"VIDEO(intro.ogv)", true, false},
        {"VIDEO(intro.ogv, true)", true, true},
        {"VIDEO(intro.ogv, 0)", true, false},
        {"VIDEO(intro.ogv, true, x)", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        auto instance = parse(c.line);
        ASSERT_EQ(instance != nullptr, c.kept);
        if (!instance) continue;
        EXPECT_FALSE(instance->stopsFrame());
        instance->execute();
        EXPECT_EQ(player->endLevel(), c.endLevel);
        EXPECT_EQ(player->movieName(), "intro.ogv");
    }
    EXPECT_EQ(opened, Lines(3, "data/movies/intro.ogv 1 sound"));
}

// VIDEO: the four mechanics pause in their order, the movie plays on its own thread with its
// subtitles, full screen, without rage input. It ends by itself or by an accept at the next
// update; then everything comes back in the resume order and the movie goes.
TEST_F(MoviePlayerTest, AMovieRunsUntilItEndsOrIsAcceptedAndThenGivesEverythingBack)
{
    for (const bool byAccept : {false, true}) {
        SCOPED_TRACE(byAccept ? "accept" : "end");
        log.clear();
        execute("VIDEO(intro.ogv)");
        ASSERT_NE(player->movie(), nullptr);
        EXPECT_EQ(log, joined(kPaused, {"movie play threaded"}));
        EXPECT_EQ(runtime->activeMiniGame(), player);
        EXPECT_TRUE(runtime->fullscreenVideo);
        EXPECT_FALSE(rageInput());
        ASSERT_EQ(subtitles->player().activeList().size(), 1u);
        EXPECT_EQ(subtitles->player().activeList()[0].source, player->movie());

        EXPECT_TRUE(player->update());
        EXPECT_TRUE(player->update());
        if (byAccept)
            accept.accept = true;
        else
            movie->playing = false;
        log.clear();
        EXPECT_FALSE(player->update());
        accept.accept = false;
        EXPECT_EQ(log, joined(kResumed, {"movie pause", "movie deleted"}));
        EXPECT_EQ(player->movie(), nullptr);
        EXPECT_FALSE(runtime->fullscreenVideo);
        EXPECT_TRUE(rageInput());
        EXPECT_TRUE(subtitles->player().activeList().empty());
        EXPECT_FALSE(player->update());
        EXPECT_EQ(player->counters().movies.back().ending, byAccept ? "accept" : "end");
    }
    EXPECT_EQ(player->counters().started, 2);
    ASSERT_EQ(player->counters().movies.size(), 2u);
}

// A file that is not there, or one that does not open as a movie, gives back at once what the
// movie took: the mechanics resume, the rage input comes back and nothing is full screen; one
// line names the file, and the mini-game ends at its next update.
TEST_F(MoviePlayerTest, AMovieThatDoesNotOpenGivesEverythingBackAtOnce)
{
    write("data/movies/damaged.ogv", "OggS but nothing more");
    const struct {
        const char* line;
        bool fakeOpener;
        const char* ending;
        const char* message;
    } cases[] = {
        {"VIDEO(none.ogv, true)", true, "missing file", "Movie data/movies/none.ogv: not found"},
        {"VIDEO(damaged.ogv, true)", false, "refused", "Movie data/movies/damaged.ogv: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        log.clear();
        if (!c.fakeOpener) player->setOpener({});
        testing::internal::CaptureStdout();
        execute(c.line);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        EXPECT_EQ(player->movie(), nullptr);
        EXPECT_EQ(log, joined(kPaused, kResumed));
        EXPECT_TRUE(rageInput());
        EXPECT_FALSE(runtime->fullscreenVideo);
        EXPECT_EQ(runtime->activeMiniGame(), player);
        EXPECT_FALSE(player->update());
        EXPECT_EQ(player->counters().movies.back().ending, c.ending);
    }
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(player->counters().started, 0);
}

// With no_movies set VIDEO does nothing at all: no mini-game, no pause, no record.
TEST_F(MoviePlayerTest, NoMoviesLeavesTheLineWithoutEffect)
{
    Ozra::setNoMovies(true);
    execute("VIDEO(intro.ogv, true)");
    EXPECT_EQ(runtime->activeMiniGame(), nullptr);
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(rageInput());
    EXPECT_TRUE(player->counters().movies.empty());
}

// A restart or checkpoint (the runtime's reset) stops a held movie; a new VIDEO stops the one
// before it the same way, through the start of the mini-game.
TEST_F(MoviePlayerTest, ResetAndANewVideoStopTheHeldMovie)
{
    execute("VIDEO(intro.ogv)");
    log.clear();
    player->reset(nullptr, false);
    EXPECT_EQ(log, joined(kResumed, {"movie pause", "movie deleted"}));
    execute("VIDEO(intro.ogv)");
    log.clear();
    execute("VIDEO(intro.ogv)");
    EXPECT_EQ(log, joined(joined(kResumed, {"movie pause", "movie deleted"}), joined(kPaused, {"movie play threaded"})));
    ASSERT_EQ(player->counters().movies.size(), 3u);
    EXPECT_EQ(player->counters().movies[0].ending, "stopped");
    EXPECT_EQ(player->counters().movies[1].ending, "stopped");
    EXPECT_EQ(player->counters().movies[2].ending, "");
}

// A set of the movie's key that ran before the movie is the one stopped by key; the movie's own
// set, still on the movie's clock, must not outlive the movie.
TEST_F(MoviePlayerTest, NoSubtitleSetKeepsAMovieThatIsGone)
{
    subtitles->startSet("intro.ogv");
    execute("VIDEO(intro.ogv)");
    ASSERT_EQ(subtitles->player().activeList().size(), 2u);
    const Ozra::IMovie* gone = player->movie();
    movie->playing = false;
    EXPECT_FALSE(player->update());
    for (const SubtitlePlayer::Record& record : subtitles->player().activeList()) EXPECT_NE(record.source, gone);
    subtitles->update();
}

// ---------------------------------------------------------------------- pause and volume

TEST_F(MoviePlayerTest, PauseActsOnlyOnAHeldMovie)
{
    player->setPaused(true);
    player->setPaused(false);
    EXPECT_TRUE(log.empty());

    execute("VIDEO(intro.ogv)");
    log.clear();
    player->setPaused(true);
    EXPECT_FALSE(movie->playing);
    player->setPaused(true);  // not playing: nothing
    player->setPaused(false);
    EXPECT_TRUE(movie->playing);
    EXPECT_EQ(log, (Lines{"movie pause", "movie play threaded"}));
}

// The multiplier of the configuration times the volume reaches the two front speakers of the
// movie's sound, at the start and at each change; the other six stay silent.
TEST_F(MoviePlayerTest, VolumeTimesTheMultiplierReachesTheFrontPairOnly)
{
    ozra_test::ScopedRecordingAudio audio;
    write("data/config.lua", "TEMP_MOVIE_VOLUME_MULTIPLIER = 0.5\n");
    Ozra::MovieClip clip;
    clip.frames = 25;
    clip.audioChannels = 2;
    const std::vector<uint8_t> bytes = Ozra::encodeOggTheora(clip);
    writeBytes("data/movies/sound.ogv", ozra_test::Bytes(bytes.begin(), bytes.end()));
    player->setOpener({});
    player->onLevelLoaded();
    EXPECT_FLOAT_EQ(player->volumeMultiplier(), 0.5f);

    auto frontPair = [&] {
        const auto sources = audio.engine().liveVoices(ozra_test::RecordingAudioEngine::Kind::Source);
        EXPECT_EQ(sources.size(), 1u);
        if (sources.size() != 1) return std::pair{-1.0f, -1.0f};
        const std::vector<float> m = audio.engine().voice(sources[0]).matrices.at(1);
        EXPECT_EQ(m.size(), 16u);  // two source channels to eight speakers
        for (size_t i = 0; i < m.size(); ++i) {
            if (i != 0 && i != 3) {
                EXPECT_EQ(m[i], 0.0f) << i;
            }
        }
        return std::pair{m[0], m[3]};
    };
    player->setVolume(0.5f);
    execute("VIDEO(sound.ogv)");
    ASSERT_NE(player->movie(), nullptr);
    EXPECT_EQ(frontPair(), (std::pair{0.25f, 0.25f}));
    player->setVolume(1.0f);
    EXPECT_EQ(frontPair(), (std::pair{0.5f, 0.5f}));
    player->reset(nullptr, false);
}

// ---------------------------------------------------------------------- drawing

class MoviePlayerDrawTest : public MoviePlayerTest {
protected:
    void SetUp() override
    {
        MoviePlayerTest::SetUp();
        previousTarget = Ozra_render::setQuad2DTarget(&target);
        view.setRenderWindow(&window);
        previousView = Ozra::renderSystem().currentView;
        Ozra::renderSystem().currentView = &view;
        writeBytes("data/movier.bg.png", test_support::makePng(4, 4, 4, std::vector<uint8_t>(64, 40)));
        write("data/config.lua", "");
        player->onLevelLoaded();
    }
    void TearDown() override
    {
        Ozra::renderSystem().currentView = previousView;
        Ozra_render::setQuad2DTarget(previousTarget);
        player->reset(nullptr, false);
        MoviePlayerTest::TearDown();
    }
    // The quad covers (x, y) to (x + w, y + h) of the drawing space.
    static void expectCorners(const test_support::RecordedQuad& quad, float x, float y, float w, float h)
    {
        const float xs[4] = {x, x + w, x + w, x};
        const float ys[4] = {y, y, y + h, y + h};
        for (size_t i = 0; i < 4; ++i) {
            float u, v;
            screenToNdc(xs[i], ys[i], &u, &v);
            EXPECT_NEAR(quad.corners[2 * i], u, 1e-5f) << i;
            EXPECT_NEAR(quad.corners[2 * i + 1], v, 1e-5f) << i;
        }
    }

    test_support::RecordingQuadTarget target;
    OzraTest::FakeRenderWindow window{1280, 720};
    Ozra::ScreenView view;
    Ozra::ScreenView* previousView = nullptr;
    Ozra_render::IQuad2DTarget* previousTarget = nullptr;
};

// The background fills the screen; the picture (2:1 here) fills its width, centred down the
// screen, opaque while the movie plays and at half alpha while it does not. Each new frame
// counts once, and a paused movie does not advance.
TEST_F(MoviePlayerDrawTest, BackgroundThenThePictureAcrossTheWidth)
{
    player->draw();
    EXPECT_TRUE(target.quads.empty());
    execute("VIDEO(intro.ogv)");
    const float a = 1280.0f / 720.0f;
    for (const bool playing : {true, true, false}) {
        SCOPED_TRACE(playing);
        target.quads.clear();
        if (!playing) player->setPaused(true);
        const int updates = movie->updates;
        player->draw();
        EXPECT_EQ(movie->updates, updates + (playing ? 1 : 0));
        ASSERT_EQ(target.quads.size(), 2u);
        EXPECT_EQ(target.quads[0].texture, player->background().texture());
        expectCorners(target.quads[0], -a, -1.0f, 2 * a, 2.0f);
        EXPECT_EQ(target.quads[0].colours[0].w, 1.0f);
        EXPECT_EQ(target.quads[1].texture, movie->videoFrame().engineImage()->texture());
        expectCorners(target.quads[1], -a, -a / 2, 2 * a, a);
        EXPECT_EQ(target.quads[1].colours[0].w, playing ? 1.0f : 0.5f);
        EXPECT_EQ(target.quads[1].depth, target.quads[0].depth);
    }
    EXPECT_EQ(player->counters().framesShown, 2);
    EXPECT_EQ(player->counters().movies.back().framesShown, 2);
}

// A picture without a texture has no aspect to divide by: only the background shows.
TEST_F(MoviePlayerDrawTest, APictureWithoutTextureDrawsOnlyTheBackground)
{
    frameWidth = frameHeight = 0;
    execute("VIDEO(intro.ogv)");
    player->draw();
    ASSERT_EQ(target.quads.size(), 1u);
    EXPECT_EQ(target.quads[0].texture, player->background().texture());
}

}  // namespace

// ---------------------------------------------------------------------- in the game system

using game_system_test::GameSystemTest;

// The game system's own HUD, avatar, rage and listener: a rage mode in progress ends when the
// movie starts, and a movie that ends the level ends it with "END" when it is over.
TEST_F(GameSystemTest, AMovieEndsRageAndCanEndTheLevel)
{
    TharrowSystem& g = make(1);
    write("data/movies/intro.ogv", "stand-in");
    Lines log;
    FakeMovie* movie = nullptr;
    g.moviePlayer()->setOpener([&](const std::string&, int, bool) {
        movie = new FakeMovie(&log, 8, 8);
        return movie;
    });
    g.rageMechanic()->setEnabled(true);
    g.rageMechanic()->startRage(1);
    ASSERT_TRUE(g.rageMechanic()->rageModeActive());

    g.startMiniGame(g.moviePlayer());
    g.moviePlayer()->play("intro.ogv", true);
    ASSERT_NE(movie, nullptr);
    EXPECT_FALSE(g.rageMechanic()->rageModeActive());
    EXPECT_TRUE(g.fullscreenVideo);
    EXPECT_TRUE(g.moviePlayer()->update());
    EXPECT_EQ(g.scoreAndHealth()->pendingLevelEnd(), "");
    movie->playing = false;
    EXPECT_FALSE(g.moviePlayer()->update());
    EXPECT_EQ(g.scoreAndHealth()->pendingLevelEnd(), "END");
    EXPECT_FALSE(g.fullscreenVideo);
    EXPECT_EQ(log.back(), "movie deleted");
}

// ---------------------------------------------------------------------- threads

// Real movies decode and stream their sound on their own threads while the game thread draws,
// pauses, resumes, changes the volume and finally stops them.
TEST_F(MoviePlayerTest, TheGameThreadDrivesMoviesThatDecodeOnTheirThreads)
{
    ozra_test::ScopedRecordingAudio audio;
    ozra_test::ScopedRecordingMovieImages images;
    Ozra::MovieClip clip;
    clip.frames = 50;
    clip.audioChannels = 2;
    const std::vector<uint8_t> bytes = Ozra::encodeOggTheora(clip);
    writeBytes("data/movies/threads.ogv", ozra_test::Bytes(bytes.begin(), bytes.end()));
    player->setOpener({});
    for (int round = 0; round < 3; ++round) {
        execute("VIDEO(threads.ogv)");
        ASSERT_NE(player->movie(), nullptr);
        for (int step = 0; step < 40; ++step) {
            player->draw();
            player->update();
            audio.engine().advance(441);
            if (step % 7 == 3) player->setPaused(true);
            if (step % 7 == 5) player->setPaused(false);
            player->setVolume(float(step % 5) / 4.0f);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // Skipped, or stopped by a restart.
        if (round == 1)
            player->reset(nullptr, false);
        else
            accept.accept = true;
        player->setPaused(false);
        player->update();
        accept.accept = false;
        EXPECT_EQ(player->movie(), nullptr);
    }
    EXPECT_EQ(player->counters().started, 3);
    EXPECT_GT(player->counters().framesShown, 0);
}
