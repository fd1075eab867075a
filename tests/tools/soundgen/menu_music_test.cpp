// The music soundgen writes: the menu's and the credits' loops of four one-second chords and the
// level's 8 s theme, Vorbis loops that decode whole, stereo, and start and end in silence, so that
// a looped voice does not click at the seam.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/sound/sound_loader.h"
#include "tests/support/file_fixtures.h"
#include "tests/support/sound_fixtures.h"

namespace {

TEST(MenuMusic, EveryLoopDecodesWholeAndMeetsAtTheSeamInSilence)
{
    const struct {
        const char* name;
        int seconds;
    } loops[] = {{"menu_music.ogg", 4}, {"credits_music.ogg", 4}, {"theme.ogg", 8}};
    for (const auto& [name, seconds] : loops) {
        ozra_test::SoundBytes bytes(ozra_test::readBytes(std::string(OZRA_GAME_DIR) + "/data/sounds/" + name), name);
        ASSERT_FALSE(bytes.bytes().empty()) << name;
        // Small enough to stream from the start.
        EXPECT_LT(bytes.bytes().size(), 64u * 1024u) << name;
        std::unique_ptr<Ozra::SoundLoader> loader(Ozra::createSoundLoader("OggS"));
        ASSERT_TRUE(loader->attach(bytes.open(), true)) << name;
        int format = 0, channels = 0, rate = 0, frames = 0;
        int64_t size = 0;
        loader->getFormat(format, channels, rate, frames, size);
        EXPECT_EQ(format, Ozra::kSampleF32) << name;
        EXPECT_EQ(channels, 2) << name;
        EXPECT_EQ(rate, 22050) << name;
        ASSERT_EQ(frames, seconds * 22050) << name;
        std::vector<float> pcm(std::size_t(frames) * 2);
        ASSERT_EQ(loader->read(pcm.data(), frames), frames) << name;
        float loudest = 0, seam = 0;
        for (float s : pcm) loudest = std::max(loudest, std::fabs(s));
        for (std::size_t i = 0; i < 8; ++i) seam = std::max({seam, std::fabs(pcm[i]), std::fabs(pcm[pcm.size() - 1 - i])});
        EXPECT_GT(loudest, 0.2f) << name;
        EXPECT_LT(seam, 0.02f) << name;
    }
}

}  // namespace
