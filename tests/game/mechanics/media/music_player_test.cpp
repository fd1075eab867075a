// The music player over the sound manager without back end: its two commands, playing and
// silencing channels, fades in level time, pausing, and checkpoints.
#include "game/mechanics/media/music_player.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "engine/core/scripting/state_store.h"
#include "tests/game/mechanics/media/media_fixtures.h"

namespace {

constexpr Ozra::SoundHandle kNoVoice = MusicChannel::kNoVoice;

class MusicPlayerTest : public media_test::MediaRuntimeTest {
protected:
    MusicPlayerTest()
    {
        for (const char* name : {"theme.wav", "ambience.wav", "other.wav"}) writeSound(name);
        player = std::make_unique<MusicPlayer>(runtime.get());
        registerCommands(*player, {"MUSIC", "FADE_VOLUME"});
    }
    ~MusicPlayerTest() override { player.reset(); }

    // The script's lines are read, then the level loads its music.
    void load(const std::vector<std::string>& lines)
    {
        for (const std::string& line : lines) scripted.push_back(parse(line));
        player->onLevelLoaded();
    }
    const MusicChannel& channel(int i) const { return player->channels()[size_t(i)]; }
    Ozra::SoundVoice* voice(int i) { return sounds.voice(channel(i).voice); }
    void updates(int n)
    {
        for (int i = 0; i < n; ++i) player->update();
    }
    // The updates until the channel's fade ends; -1 when it has not ended after limit.
    int updatesUntilFadeEnds(int i, int limit)
    {
        for (int n = 1; n <= limit; ++n) {
            player->update();
            if (channel(i).fadeElapsed == -1.0f) return n;
        }
        return -1;
    }

    std::unique_ptr<MusicPlayer> player;
    std::vector<std::unique_ptr<CommandObjInstance>> scripted;
};

}  // namespace

// Lines with a channel outside 0..7, without a name or with the wrong count are dropped, and a
// dropped MUSIC line registers nothing; "NULL" is never registered. A volume or time that reads
// as no number would reach the voice's gain: such FADE_VOLUME lines are dropped as well.
TEST_F(MusicPlayerTest, LinesTheCommandsRefuseAreDroppedAndRegisterNothing)
{
    const struct {
        const char* line;
        bool kept;
    } cases[] = {
        {"MUSIC(theme.wav)", true},
        {"MUSIC(a.ogg, 7)", true},
        {"MUSIC(b.ogg, 8)", false},
        {"MUSIC(c.ogg, -1)", false},
        {"MUSIC()", false},
        {"MUSIC(NULL, 3)", true},
        {"MUSIC(d.ogg, 1, false, more)", true},
        {"FADE_VOLUME(0.5)", true},
        {"FADE_VOLUME(0.5, 7, 2)", true},
        {"FADE_VOLUME()", false},
        {"FADE_VOLUME(1, 2, 3, 4)", false},
        {"FADE_VOLUME(0.5, 8)", false},
        {"FADE_VOLUME(0.5, -1)", false},
        {"FADE_VOLUME(nan)", false},
        {"FADE_VOLUME(inf, 1)", false},
        {"FADE_VOLUME(0.5, 0, nan)", false},
    };
    for (const auto& c : cases) EXPECT_EQ(parse(c.line) != nullptr, c.kept) << c.line;
    std::set<std::string> names;
    for (const auto& [name, sample] : player->registry()) names.insert(name);
    EXPECT_EQ(names, (std::set<std::string>{"theme.wav", "a.ogg", "d.ogg"}));
}

// MUSIC starts the registered sound looping in the music or effects group at priority 1024 and
// volume 1; another MUSIC on the channel stops the first. "NULL" and a name no line registered
// stop the channel's music and start nothing, and the channel is left without voice or name, so
// a checkpoint saves it as silent.
TEST_F(MusicPlayerTest, MusicStartsStopsAndSilencesChannels)
{
    load({"MUSIC(theme.wav)", "MUSIC(ambience.wav, 1, false)", "MUSIC(other.wav, 3)"});
    execute("MUSIC(theme.wav)");
    execute("MUSIC(ambience.wav, 1, false)");
    ASSERT_NE(voice(0), nullptr);
    ASSERT_NE(voice(1), nullptr);
    EXPECT_EQ(voice(0)->group, 2);
    EXPECT_EQ(voice(1)->group, 4);
    for (int i : {0, 1}) {
        EXPECT_NE(voice(i)->flags & Ozra::kVoiceLoop, 0u);
        EXPECT_EQ(voice(i)->priority, 1024.0f);
        EXPECT_EQ(voice(i)->volume, 1.0f);
    }
    EXPECT_EQ(cache.findBySample(voice(0)->sample)->name.find("theme.wav") != std::string::npos, true);

    const Ozra::SoundHandle first = channel(0).voice;
    execute("MUSIC(other.wav)");
    EXPECT_EQ(sounds.voice(first), nullptr);
    EXPECT_NE(voice(0), nullptr);
    EXPECT_EQ(channel(0).musicName, "other.wav");

    // Silenced and unregistered: the old voice stops and the channel keeps nothing of it.
    const Ozra::SoundHandle ambience = channel(1).voice;
    execute("MUSIC(NULL, 1)");
    EXPECT_EQ(sounds.voice(ambience), nullptr);
    EXPECT_EQ(channel(1).voice, kNoVoice);
    EXPECT_EQ(channel(1).musicName, "");
    const Ozra::SoundHandle other = channel(0).voice;
    player->play("never.wav", 0, true);
    EXPECT_EQ(sounds.voice(other), nullptr);
    EXPECT_EQ(channel(0).voice, kNoVoice);
    EXPECT_EQ(channel(0).musicName, "");

    StateStore store;
    player->save(store);
    store.rewind();
    execute("MUSIC(theme.wav, 5)");
    player->restore(&store);
    for (int i = 0; i < MusicPlayer::kChannelCount; ++i) EXPECT_EQ(voice(i), nullptr) << i;

    const MusicCounters& counts = player->counters();
    EXPECT_EQ(counts.started[0], 2);
    EXPECT_EQ(counts.started[1], 1);
    EXPECT_EQ(counts.stopped[0], 2);
    EXPECT_EQ(counts.stopped[1], 1);
    EXPECT_EQ(counts.stopped[5], 1);
    EXPECT_EQ(counts.startedNames,
              (std::vector<std::pair<int, std::string>>{
                  {0, "theme.wav"}, {1, "ambience.wav"}, {0, "other.wav"}, {5, "theme.wav"}}));
}

// FADE_VOLUME(v) sets the volume at once; with seconds it fades over that much level time, the
// first update applying the start volume, and a slower level stretches it. A fade shorter than one
// step ends in the first update. On a silent channel it does nothing.
TEST_F(MusicPlayerTest, FadesRunInLevelTime)
{
    load({"MUSIC(theme.wav)", "MUSIC(ambience.wav, 1)"});
    execute("MUSIC(theme.wav)");
    execute("MUSIC(ambience.wav, 1)");

    execute("FADE_VOLUME(0.5)");
    EXPECT_EQ(channel(0).volume, 0.5f);
    EXPECT_EQ(voice(0)->volume, 0.5f);
    EXPECT_EQ(channel(0).fadeElapsed, -1.0f);

    const struct {
        float step;
        int updates;
    } speeds[] = {{1.0f / 30.0f, 60}, {0.5f / 30.0f, 120}};
    for (const auto& s : speeds) {
        SCOPED_TRACE(s.updates);
        gameFrameTime = s.step;
        player->fadeVolume(1, 1.0f, 0.0f);
        execute("FADE_VOLUME(0, 1, 2)");
        player->update();
        EXPECT_EQ(voice(1)->volume, 1.0f);
        updates(s.updates / 2);
        EXPECT_NEAR(voice(1)->volume, 0.5f, 1e-4f);
        const int more = updatesUntilFadeEnds(1, s.updates);
        EXPECT_NEAR(float(more + 1 + s.updates / 2), float(s.updates), 1.0f);
        EXPECT_EQ(voice(1)->volume, 0.0f);
        EXPECT_EQ(channel(1).volume, 0.0f);
    }
    gameFrameTime = 1.0f / 30.0f;

    execute("FADE_VOLUME(0.2, 0, 0.01)");
    EXPECT_EQ(voice(0)->volume, 0.5f);
    player->update();
    EXPECT_EQ(voice(0)->volume, 0.2f);
    EXPECT_EQ(channel(0).fadeElapsed, -1.0f);

    for (const char* line : {"FADE_VOLUME(0.1, 2)", "FADE_VOLUME(0.1, 2, 1)"}) {
        execute(line);
        EXPECT_EQ(channel(2).volume, 1.0f) << line;
        EXPECT_EQ(channel(2).fadeElapsed, -1.0f) << line;
    }
    const MusicCounters& counts = player->counters();
    EXPECT_EQ(counts.faded[0], 1);
    EXPECT_EQ(counts.faded[1], 2);
    EXPECT_EQ(counts.fadesFinished[1], 2);
    EXPECT_EQ(counts.total(counts.faded), 3);
}

// The level sounds' pause holds every music voice; a held voice neither fades on nor takes a new
// fade, and the runtime's own pause of its mechanics leaves the music playing.
TEST_F(MusicPlayerTest, PausedVoicesHoldTheirFades)
{
    load({"MUSIC(theme.wav)", "MUSIC(ambience.wav, 1)"});
    execute("MUSIC(theme.wav)");
    execute("MUSIC(ambience.wav, 1)");
    execute("FADE_VOLUME(0, 0, 1)");
    updates(10);
    const float elapsed = channel(0).fadeElapsed;
    const float volume = voice(0)->volume;

    player->setPaused(true);
    EXPECT_EQ(voice(0)->flags & Ozra::kVoicePaused, 0u);
    player->setMusicPaused(true);
    for (int i : {0, 1}) EXPECT_NE(voice(i)->flags & Ozra::kVoicePaused, 0u) << i;
    updates(10);
    EXPECT_EQ(channel(0).fadeElapsed, elapsed);
    EXPECT_EQ(voice(0)->volume, volume);
    execute("FADE_VOLUME(0.3, 1)");
    EXPECT_EQ(voice(1)->volume, 1.0f);

    player->setMusicPaused(false);
    for (int i : {0, 1}) EXPECT_EQ(voice(i)->flags & Ozra::kVoicePaused, 0u) << i;
    updates(1);
    EXPECT_GT(channel(0).fadeElapsed, elapsed);
}

// A checkpoint while two channels play brings both back, the set volume applied at once and the
// fade going on from where it was; channels silent at the save are silent after it. A store the
// player did not write into changes nothing; the level's start stops everything, and a save then
// writes no channel.
TEST_F(MusicPlayerTest, CheckpointsBringBackThePlayingChannels)
{
    load({"MUSIC(theme.wav)", "MUSIC(ambience.wav, 1, false)", "MUSIC(other.wav, 2)"});
    execute("MUSIC(theme.wav)");
    execute("MUSIC(ambience.wav, 1, false)");
    execute("FADE_VOLUME(0.8)");
    execute("FADE_VOLUME(0.3, 1, 4)");
    updates(30);
    StateStore store;
    player->save(store);
    const MusicChannel fading = channel(1);

    execute("MUSIC(NULL)");
    execute("MUSIC(other.wav, 2)");
    execute("FADE_VOLUME(1, 1)");
    updates(5);
    store.rewind();
    player->restore(&store);

    ASSERT_NE(voice(0), nullptr);
    EXPECT_EQ(channel(0).musicName, "theme.wav");
    EXPECT_EQ(channel(0).volume, 0.8f);
    EXPECT_EQ(voice(0)->volume, 0.8f);
    EXPECT_EQ(voice(0)->group, 2);
    ASSERT_NE(voice(1), nullptr);
    EXPECT_EQ(voice(1)->group, 4);
    EXPECT_FALSE(channel(1).musicGroup);
    EXPECT_EQ(channel(1).fadeStart, fading.fadeStart);
    EXPECT_EQ(channel(1).fadeTarget, 0.3f);
    EXPECT_EQ(channel(1).fadeDuration, 4.0f);
    EXPECT_EQ(channel(1).fadeElapsed, fading.fadeElapsed);
    player->update();
    EXPECT_NEAR(voice(1)->volume, 1.0f + (0.3f - 1.0f) * fading.fadeElapsed / 4.0f, 1e-5f);
    EXPECT_EQ(voice(2), nullptr);
    EXPECT_EQ(channel(2).voice, kNoVoice);

    StateStore foreign;
    foreign.pushObject("Other", uintptr_t(1));
    foreign.rewind();
    const Ozra::SoundHandle playing = channel(0).voice;
    player->restore(&foreign);
    EXPECT_EQ(channel(0).voice, playing);
    EXPECT_NE(voice(0), nullptr);

    player->restore(nullptr);
    for (int i = 0; i < MusicPlayer::kChannelCount; ++i) {
        EXPECT_EQ(voice(i), nullptr) << i;
        EXPECT_EQ(channel(i).volume, 1.0f) << i;
        EXPECT_EQ(channel(i).fadeElapsed, -1.0f) << i;
    }
    StateStore empty;
    player->save(empty);
    empty.rewind();
    execute("MUSIC(theme.wav, 4)");
    player->restore(&empty);
    for (int i = 0; i < MusicPlayer::kChannelCount; ++i) EXPECT_EQ(voice(i), nullptr) << i;
}

// The level's music is loaded streamed once the level has loaded and released with the player,
// whose voices stop.
TEST_F(MusicPlayerTest, MusicIsLoadedWithTheLevelAndReleasedWithThePlayer)
{
    parse("MUSIC(theme.wav)");
    parse("MUSIC(missing.wav, 2)");
    EXPECT_EQ(player->registry().at("theme.wav"), nullptr);
    player->onLevelLoaded();
    Ozra::SoundSample* theme = player->registry().at("theme.wav");
    ASSERT_NE(theme, nullptr);
    EXPECT_NE(cache.findBySample(theme)->flags & Ozra::kCacheStreamed, 0u);
    EXPECT_EQ(player->registry().at("missing.wav"), nullptr);

    execute("MUSIC(theme.wav)");
    execute("MUSIC(missing.wav, 2)");
    EXPECT_NE(voice(0), nullptr);
    EXPECT_EQ(voice(2), nullptr);
    const Ozra::SoundHandle handle = channel(0).voice;
    player.reset();
    EXPECT_EQ(sounds.voice(handle), nullptr);
    for (const Ozra::SoundCacheEntry& e : cache.entries()) EXPECT_EQ(e.refCount, 0) << e.name;
}
