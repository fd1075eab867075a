// The game folder's object type "__reactions", loaded as a level loads an object type and made as
// the game makes its reaction object ("basic"): its class runs and says the messages it gets.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/core/files/archive_manager.h"
#include "game/onr/onr_object.h"
#include "game/onr/onr_system.h"
#include "game/scene/objects/object_messages.h"
#include "tests/game/onr/bare_runtime_fixtures.h"
#include "tests/support/game_folder.h"

namespace {

class ReactionType : public onr_test::BareRuntimeTest {};

TEST_F(ReactionType, TheBasicReactionObjectSaysTheMessagesItGets)
{
    ozra_test::mirrorGameFolder(OZRA_GAME_DIR, std::filesystem::current_path().string());
    Ozra::ArchiveManager::instance().rebuildIndex();
    makeBareRuntime(3);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    OnRObject* type = runtime->loadType("__reactions", {}, false, nullptr);
    const std::string loading = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(loading, "");
    EXPECT_EQ(type->getScriptName(), "__reactions");

    const OnRAiParam param{nullptr, runtime.get()};
    OnRObjectInstance reaction(runtime->objectScene(), type, runtime->objectCleaners(), "", "basic", &param);
    ASSERT_NE(reaction.ai, nullptr);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(sendObjectMessage(&reaction, "Hello", {}, -1));
    EXPECT_TRUE(sendObjectMessage(&reaction, "OnHit", {}, -1));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "reaction object: Hello\nreaction object: OnHit\n");
}

}  // namespace
