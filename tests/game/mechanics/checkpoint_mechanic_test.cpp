// The level's CHECKPOINT command: it saves the runtime's checkpoint and sends the notice to the
// "system" screen, whatever its arguments; a later one replaces the earlier store.
#include "game/mechanics/hud/checkpoint_mechanic.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/mechanics/tharrow_system.h"
#include "game/player/info_notifier.h"
#include "tests/game/mechanics/game_system_fixtures.h"
#include "tests/game/player/recording_menu_sink.h"

using game_system_test::kLevelFolder;

namespace {

const std::string kNotice = "system ShowInfo (\"CHECKPOINT\", \"ico2\", true, 2)";

class CheckpointTest : public game_system_test::GameSystemTest {
protected:
    void SetUp() override
    {
        GameSystemTest::SetUp();
        InfoNotifier::instance().setMenuSink(&sink);
    }
    void TearDown() override
    {
        InfoNotifier::instance().setMenuSink(nullptr);
        GameSystemTest::TearDown();
    }

    // The game system on the test level whose LS script is the given one, at its start.
    TharrowSystem& startLevel(const std::string& script)
    {
        writeLevel("");
        write(std::string(kLevelFolder) + "l.ls", script);
        TharrowSystem& g = make(1);
        EXPECT_TRUE(g.loadLevelSettings(kLevelFolder, 0));
        g.resetLevel(nullptr);
        return g;
    }
    // Level frames until the sink holds count calls; false when they do not come in 200 frames.
    bool runUntilCalls(TharrowSystem& g, size_t count)
    {
        for (int i = 0; i < 200 && sink.calls.size() < count; ++i) g.frame();
        return sink.calls.size() == count;
    }

    ozra_test_player::RecordingMenuSink sink;
};

}  // namespace

// Whatever stands between the brackets, the line is kept and runs as the bare command does.
TEST_F(CheckpointTest, ArgumentsAreIgnored)
{
    for (const char* line : {"CHECKPOINT()", "CHECKPOINT(1)", "CHECKPOINT(a, b,, 3)", "CHECKPOINT( \"x\" )"}) {
        SCOPED_TRACE(line);
        sink.calls.clear();
        TharrowSystem& g = startLevel(std::string("00.00.10 ") + line + "\n");
        ASSERT_EQ(g.savedCheckpoint(), nullptr);
        ASSERT_TRUE(runUntilCalls(g, 1));
        EXPECT_NE(g.savedCheckpoint(), nullptr);
        EXPECT_EQ(sink.calls, std::vector<std::string>{kNotice});
    }
}

// Two checkpoints: each sends the notice, and a return goes to the state of the second; the
// timeline then resumes after it, so neither line runs again.
TEST_F(CheckpointTest, SecondCheckpointReplacesTheFirst)
{
    TharrowSystem& g = startLevel("00.00.10 CHECKPOINT()\n00.00.50 CHECKPOINT(again)\n");
    auto kills = [&g]() -> int& { return g.statistics[0]["kills"]; };

    kills() = 1;
    ASSERT_TRUE(runUntilCalls(g, 1));
    kills() = 2;
    ASSERT_TRUE(runUntilCalls(g, 2));
    kills() = 3;
    for (int i = 0; i < 10; ++i) g.frame();
    EXPECT_EQ(sink.calls, (std::vector<std::string>{kNotice, kNotice}));

    g.resetLevel(g.savedCheckpoint());
    EXPECT_EQ(kills(), 2);
    for (int i = 0; i < 30; ++i) g.frame();
    EXPECT_EQ(sink.calls.size(), 2u);

    // The level's start forgets the checkpoint, and both lines run again.
    g.resetLevel(nullptr);
    EXPECT_EQ(g.savedCheckpoint(), nullptr);
    EXPECT_TRUE(runUntilCalls(g, 4));
}

// Without a menu the checkpoint is still saved.
TEST_F(CheckpointTest, SavesWithoutAMenu)
{
    InfoNotifier::instance().setMenuSink(nullptr);
    TharrowSystem& g = startLevel("00.00.10 CHECKPOINT()\n");
    for (int i = 0; i < 10; ++i) g.frame();
    EXPECT_NE(g.savedCheckpoint(), nullptr);
    EXPECT_TRUE(sink.calls.empty());
}
