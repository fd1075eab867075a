#include "engine/renderscene/mesh.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

#include "engine/renderscene/scene.h"
#include "tests/engine/renderscene/recording_queue.h"
#include "tests/engine/renderscene/scene_runner_fixture.h"

using namespace Ozra;
using namespace Ozra::RenderScene;
using renderscene_test::BoxGeometry;
using renderscene_test::postToTestRunner;
using renderscene_test::RecordingQueue;
using renderscene_test::ScopedTestRunner;

TEST(Mesh, BoundsComeFromThePositionsThroughTheTransform)
{
    BoxGeometry box(2);
    box.info.transform = float3x4::identity();
    box.info.transform.m[0] = box.info.transform.m[5] = box.info.transform.m[10] = 2.0f;
    box.info.transform.m[3] = 10.0f;
    float boneIndices[8] = {};
    box.info.boneIndices = boneIndices;
    Mesh mesh(nullptr, box.info);
    EXPECT_EQ(mesh.subMeshCount, 2);
    EXPECT_EQ(mesh.skinned, 1);
    EXPECT_FLOAT_EQ(mesh.localBounds.min.x, 9.0f);
    EXPECT_FLOAT_EQ(mesh.localBounds.max.y, 1.0f);
    EXPECT_NEAR(mesh.localSphere.x, 10.0f, 1e-5f);
    EXPECT_NEAR(mesh.localSphere.w, 2.0f * std::sqrt(0.75f), 1e-3f);
}

TEST(Mesh, DestroyDeferredDeletesAtOnceWithoutDeletionsInFlightAndElseBehindThem)
{
    ScopedTestRunner runner;
    Scene scene(nullptr, &postToTestRunner);
    BoxGeometry box(1);
    auto* lone = new Mesh(nullptr, box.info);
    lone->renderMesh = new renderscene_test::FakeMesh;
    lone->destroyDeferred();  // nothing in flight: deleted here (ASan would see a leak otherwise)

    auto* mesh = new Mesh(nullptr, box.info);
    MeshInstance* instance = scene.createMeshInstance(mesh, false);
    runner.hold();
    instance->destroy();
    EXPECT_EQ(mesh->attachCount(), 1);
    mesh->destroyDeferred();  // queued behind the instance's deletion
    scene.flush();
    EXPECT_EQ(runner.posts.load(), 1);
    runner.release();
    runner.waitIdle();
}

// Level unload: the game thread deletes 10,000 instances and their meshes while the render
// thread, slowed down, runs the deletions that need the scene sync lock. No deadlock.
TEST(MeshThreads, TenThousandInstanceAndMeshDeletionsFinishWithASlowRenderThread)
{
    constexpr int kCount = 10000;
    auto unload = std::async(std::launch::async, [] {
        ScopedTestRunner runner;
        Scene scene(nullptr, &postToTestRunner);
        BoxGeometry box(1);
        std::vector<Mesh*> meshes;
        std::vector<MeshInstance*> instances;
        for (int i = 0; i < kCount; ++i) {
            meshes.push_back(new Mesh(nullptr, box.info));
            instances.push_back(scene.createMeshInstance(meshes.back(), false));
        }
        scene.flush();
        runner.waitIdle();
        // One record ahead, so that each full buffer is flushed by a mesh's delete record.
        instances[0]->setVisible(1);
        // Slow the render thread: now and then it waits until the game thread has taken every
        // buffer slot (and so waits itself), then goes on with deletions that need the lock.
        struct Slow {
            Scene* scene;
            std::atomic<bool> producerDone{false};
        } slow{&scene};
        auto waitForFullSlots = [](void* arg) {
            auto* s = static_cast<Slow*>(arg);
            while (s->scene->freeBufferSlots() > 0 && !s->producerDone) std::this_thread::yield();
        };
        for (int i = 0; i < kCount; ++i) {
            if (i % 128 == 0) runner.queue(waitForFullSlots, &slow, "slow");
            instances[size_t(i)]->destroy();
            meshes[size_t(i)]->destroyDeferred();
        }
        slow.producerDone = true;
        scene.flush();
        runner.waitIdle();
        return runner.posts.load();
    });
    if (unload.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        std::fprintf(stderr, "mesh deletion did not finish within 30 s: deadlock\n");
        std::_Exit(1);
    }
    EXPECT_GT(unload.get(), 1);
}

TEST(Skeleton, OneBufferPerRenderRequestAndTheReadIndexTravelsWithTheRecords)
{
    Scene scene(nullptr, &postToTestRunner);  // posting off: records run at flush and render
    BoxGeometry box(1);
    auto* mesh = new Mesh(nullptr, box.info);
    MeshInstance* instance = scene.createMeshInstance(mesh, false);
    Skeleton* skeleton = Skeleton::create(&scene, 2);
    instance->skeleton = skeleton;
    EXPECT_EQ(instance->currentPose(), nullptr);

    float3x4 pose[2] = {float3x4::identity(), float3x4::identity()};
    auto upload = [&](float x) {
        pose[1].m[3] = x;
        skeleton->uploadPose(pose);
    };
    upload(1.0f);
    upload(2.0f);  // same request: rewrites buffer 0
    upload(3.0f);
    EXPECT_EQ(skeleton->writeIndex(), 1);
    scene.flush();
    ASSERT_NE(instance->currentPose(), nullptr);
    EXPECT_EQ(instance->currentPose(), &skeleton->poses[0]);
    EXPECT_EQ(instance->currentPose()->bones[1].m[3], 3.0f);

    Camera camera(&scene);
    RecordingQueue queue;
    for (int frame = 0; frame < 6; ++frame) {
        camera.render(&queue, 0.1f, 10.0f, 1.0f);
        upload(float(10 + frame));
        upload(float(20 + frame));
    }
    EXPECT_EQ(skeleton->writeIndex(), (1 + 6) % Skeleton::kPoseBuffers);
    scene.flush();
    EXPECT_EQ(skeleton->readIndex, 6 % Skeleton::kPoseBuffers);
    EXPECT_EQ(skeleton->poses[skeleton->readIndex].bones[1].m[3], 25.0f);
    skeleton->release();
    instance->destroy();
    mesh->destroyDeferred();
}
