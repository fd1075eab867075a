/*
 * Puts a model load in a batch queue and checks it before and after the queue runs. The task
 * weighs the model file when it is built; running it fills the type and, when asked to collect,
 * hands the runtime the names of the effects used.
 */
#include "game/scene/objects/ext_obj_load.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/file_fixtures.h"
#include "tools/writers/object_side_files_writer.h"

namespace {

// Keeps a list per call, so one call with one name can be told from no call.
struct Runtime : KillCamTypeReceiver {
    void addKillCamTypes(const std::vector<std::string>& names) override { calls.push_back(names); }
    std::vector<std::vector<std::string>> calls;
};

TEST(ExtObjLoad, WeighsTheModelFileAndHandsTheUsedParticlesToTheRuntimeWhenRun)
{
    ozra_test::TempFolder folder;
    std::filesystem::create_directories(folder.file("particle/sparks"));
    const std::vector<uint8_t> model = ozra_writers::sideFileModel();
    ozra_test::writeBytes(folder.file("model.xdn"), model);
    // Both events use the same effect, yet one "sparks" is expected below: a name is handed over
    // once however many events share it.
    ozra_test::writeBytes(folder.file("model.xdnss"),
                          ozra_writers::sideFileBytes({"#(\"idle\",0.00.00,0.02.00)", "idle#3#a#particle#sparks#body#1#1#1",
                                                       "idle#4#b#particle#sparks#body#1#1#1"}));
    DummyResourceManager textures;
    for (bool collect : {true, false}) {
        SCOPED_TRACE(collect);
        Runtime runtime;
        ExtendedObj type(&textures, nullptr);
        type.levelDirectory = folder.path();
        Ozra::BatchQueue queue;
        auto task = std::make_unique<ExtObjLoad>(&type, folder.file("model.xdn"), false, collect, &runtime, nullptr);
        EXPECT_EQ(task->fileSize, int32_t(model.size()));
        queue.add(std::move(task));
        EXPECT_TRUE(type.nodes.empty());  // nothing loads before the queue runs

        testing::internal::CaptureStdout();
        queue.runAll();
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(type.nodes.size(), 3u);
        EXPECT_EQ(type.findAnimation("idle"), 0);
        if (collect) {
            EXPECT_EQ(runtime.calls, std::vector<std::vector<std::string>>{{"sparks"}});
        } else {
            EXPECT_TRUE(runtime.calls.empty());
        }
    }
}

}  // namespace
