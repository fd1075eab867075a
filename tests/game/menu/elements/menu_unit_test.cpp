#include "game/menu/elements/menu_unit.h"

#include <gtest/gtest.h>

#include "engine/core/startup/startup_config.h"
#include "engine/movie/movie.h"
#include "engine/sound/sound_channels.h"
#include "tests/game/menu/elements/menu_tree_fixture.h"
#include "tests/support/file_fixtures.h"
#include "tests/support/recording_audio.h"
#include "tests/support/recording_movie_image.h"
#include "tests/support/sound_fixtures.h"
#include "tools/writers/sound_writer.h"

using menu_test::TestComponent;
using T_Menu::Unit;

namespace {

// A movie that plays until a test ends it.
class FakeMovie : public Ozra::IMovie {
public:
    explicit FakeMovie(int* deletions) : deletions_(deletions) {}
    ~FakeMovie() override { ++*deletions_; }
    void play(bool) override
    {
        playing = true;
        ++plays;
    }
    void pause() override { playing = false; }
    int currentFrame() override { return 0; }
    bool isPlaying() override { return playing; }
    float framesPerSecond() override { return 25; }
    Ozra::MovieImage& videoFrame() override { return image_; }
    void audioChannel(Ozra::ChannelRef& out) override { out = Ozra::ChannelRef(); }
    bool update() override
    {
        ++updates;
        return playing;
    }
    bool playing = false;
    int plays = 0, updates = 0;

private:
    int* deletions_;
    ozra_test::RecordingMovieImage image_;
};

class MenuUnit : public menu_test::TreeTest {
protected:
    void SetUp() override
    {
        TreeTest::SetUp();
        Ozra::setNoMovies(false);
        manager.moviePool().setOpenerForTests([this](const std::string& path, int, int) -> Ozra::IMovie* {
            movies.push_back(new FakeMovie(&deletions));
            return movies.back();
        });
        ozra_test::writeBytes(folder.file("clip.ogv"), std::vector<uint8_t>{1, 2, 3});
    }
    void TearDown() override
    {
        Ozra::setNoMovies(false);
        TreeTest::TearDown();
    }
    std::vector<FakeMovie*> movies;
    int deletions = 0;
};

}  // namespace

// A unit plays its movie through the pool, tells its component once when it ends, and gives
// the slot back with its images. A missing file or the no-movies option plays nothing.
TEST_F(MenuUnit, MoviesPlayThroughThePoolAndReportTheirEndOnce)
{
    auto s = screen();
    Unit* u = unit(*s, "u", {0, 0, 1, 1}, {});
    u->playMovie(folder.file("none.ogv"), false);
    EXPECT_EQ(u->movieSlot(), -1);
    Ozra::setNoMovies(true);
    u->playMovie(folder.file("clip.ogv"), false);
    EXPECT_EQ(u->movieSlot(), -1);
    Ozra::setNoMovies(false);

    u->playMovie(folder.file("clip.ogv"), true);
    ASSERT_EQ(movies.size(), 1u);
    EXPECT_EQ(u->movie(), movies[0]);
    EXPECT_EQ(movies[0]->plays, 1);
    EXPECT_EQ(manager.moviePool().flag(u->movieSlot()), 1);
    u->pauseMovie(true);
    EXPECT_FALSE(movies[0]->playing);
    u->pauseMovie(false);
    EXPECT_TRUE(movies[0]->playing);
    drawn(*s);
    EXPECT_EQ(movies[0]->updates, 1);

    // Playing again closes the old slot first.
    u->playMovie(folder.file("clip.ogv"), false);
    EXPECT_EQ(deletions, 1);
    ASSERT_EQ(movies.size(), 2u);
    std::vector<T_Menu::InputAction> none;
    s->update(none, 1 / 30.0f, Ozra::float3x4::identity(), false);
    EXPECT_TRUE(s->moviesEnded.empty());
    movies[1]->playing = false;
    for (int i = 0; i < 2; ++i) u->updateAnimation(1 / 30.0f);
    EXPECT_EQ(s->moviesEnded, std::vector<Unit*>{u});
    EXPECT_TRUE(u->movieEnded());
    s->dropImages();
    EXPECT_EQ(u->movieSlot(), -1);
    EXPECT_EQ(deletions, 2);
}

// An image sequence runs the position over the images (each step shows the time before it)
// and ends back at 0 when the time is up; duration 0 ends
// at once without dividing by it.
TEST_F(MenuUnit, ImageSequenceRunsOverTheImages)
{
    auto s = screen();
    Unit* u = unit(*s, "u", {0, 0, 1, 1}, {"0.png", "1.png", "2.png"});
    u->playImageSequence(1.0f);
    const float want[] = {0.0f, 0.5f, 1.0f, 0.0f, 0.0f};
    for (float w : want) {
        u->updateAnimation(0.25f);
        EXPECT_FLOAT_EQ(u->imagePosition(), w);
    }
    u->playImageSequence(0.0f);
    u->updateAnimation(0.25f);
    EXPECT_EQ(u->imagePosition(), 0.0f);
}

// Menu sounds are shared by file name: the last release frees one; a file that does not
// open records nothing. Components load their listed sounds with their images.
TEST_F(MenuUnit, ComponentsShareMenuSoundsThroughTheManager)
{
    ozra_test::ScopedRecordingAudio audio;
    ozra_test::SoundBytes wav(Ozra::wavPcm16(1, 8000, std::vector<int16_t>(64, 5)));
    std::vector<std::pair<std::string, int>> opens;
    manager.setSoundOpenerForTests([&](const std::string& path, int flags) -> Ozra::IFile* {
        opens.push_back({path, flags});
        return path.ends_with("missing.wav") ? nullptr : wav.open();
    });
    auto s = screen();
    TestComponent* a = child(*s, "a", 0, 0, 1, 1);
    TestComponent* b = child(*s, "b", 0, 0, 1, 1);
    EXPECT_EQ(a->addSound("click.wav", false), 0);
    EXPECT_EQ(a->addSound("missing.wav", false), 1);
    b->addSound("click.wav", false);
    b->addSound("music.wav", true);
    s->takeImages();
    ASSERT_EQ(manager.menuSounds().size(), 2u);
    EXPECT_EQ(manager.menuSounds()[0].count, 2);
    EXPECT_EQ(a->loadedSounds()[0], b->loadedSounds()[0]);
    EXPECT_EQ(a->loadedSounds()[1], nullptr);
    EXPECT_TRUE(b->loadedSounds()[1]->isStreamed());
    const std::vector<std::pair<std::string, int>> wantOpens = {
        {"data/sounds/menu_sounds/click.wav", 1026},
        {"data/sounds/menu_sounds/missing.wav", 1026},
        {"data/sounds/menu_sounds/music.wav", 515}};
    EXPECT_EQ(opens, wantOpens);
    a->dropImages();
    ASSERT_EQ(manager.menuSounds().size(), 2u);
    EXPECT_EQ(manager.menuSounds()[0].count, 1);
    b->dropImages();
    EXPECT_TRUE(manager.menuSounds().empty());
    EXPECT_TRUE(b->loadedSounds().empty());
}
