#include "platform/audio/audio.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using namespace plat::audio;

TEST(Audio, StartsEngineWithEightChannelMasteringVoiceOnDummyDriver)
{
    ASSERT_TRUE(initXAudio2());
    EXPECT_TRUE(hasDevice());
    EXPECT_EQ(masteringChannels(), 8u);
    EXPECT_TRUE(initXAudio2());  // a second start keeps the one engine
    shutdownXAudio2();
    EXPECT_FALSE(hasDevice());
    EXPECT_EQ(masteringChannels(), 0u);
}

TEST(Audio, FailedStartPrintsTheCallAndLeavesNoDevice)
{
    failNextInitForTests(0x88960001u);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(initXAudio2());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "ERROR: FAudioCreate (88960001)\n");
    EXPECT_FALSE(hasDevice());
    EXPECT_EQ(masteringChannels(), 0u);
    shutdownXAudio2();
}

TEST(Audio, VoiceDestructionsRunInOrderOnTheVoiceThread)
{
    ASSERT_TRUE(initXAudio2());
    std::vector<int> order;
    std::atomic<bool> offCaller{true};
    auto caller = std::this_thread::get_id();
    for (int i = 0; i < 5; ++i) {
        destroyOnVoiceThread([&, i] {
            if (std::this_thread::get_id() == caller) offCaller = false;
            order.push_back(i);
        });
    }
    flushVoiceThread();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(offCaller);
    shutdownXAudio2();
}

}  // namespace
