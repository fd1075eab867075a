#include "engine/renderscene/simple_scene.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "engine/render/render_system.h"
#include "tests/engine/renderscene/recording_queue.h"

using Ozra::SimpleScene;

namespace {

// Records the quads and lines handed to it by their flags.
class QuadQueue : public renderscene_test::RecordingQueue {
public:
    void addQuad2D(const Ozra::float2* corners, float z, const Ozra::float4*, const Ozra::float4*, uintptr_t texture,
                   uintptr_t, uint32_t flags) override
    {
        quads.push_back(flags);
        textures.push_back(texture);
        firstX.push_back(corners[0].x);
    }
    int32_t addLine(const Ozra::float3&, const Ozra::float3&, const Ozra::float4&, const Ozra::float4&,
                    uint32_t flags) override
    {
        lines.push_back(flags);
        return 0;
    }
    std::vector<uint32_t> quads, lines;
    std::vector<uintptr_t> textures;
    std::vector<float> firstX;
};

void quad(uint32_t flags)
{
    const Ozra::float2 corners[4] = {{float(flags), 0}, {1, 0}, {1, 1}, {0, 1}};
    const Ozra::float4 uv[4] = {}, colors[4] = {};
    SimpleScene::global().addQuad2D(corners, 0.5f, uv, colors, 0x1000 + flags, 0, flags);
}

// Quads whose flags are first, first + 1, ... (their texture words 0x1000 + flags).
std::vector<Ozra_render::Quad2D> batch(uint32_t first, size_t count)
{
    std::vector<Ozra_render::Quad2D> quads(count);
    for (size_t i = 0; i < count; ++i) {
        const uint32_t flags = first + uint32_t(i);
        quads[i] = {{{float(flags), 0}, {1, 0}, {1, 1}, {0, 1}}, 0.5f, {}, {}, 0x1000 + flags, 0, flags};
    }
    return quads;
}

void addBatch(uint32_t first, size_t count)
{
    const std::vector<Ozra_render::Quad2D> quads = batch(first, count);
    SimpleScene::global().addQuads2D(quads.data(), quads.size());
}

// Leaves the global scene between frames with nothing waiting.
struct SceneReset {
    ~SceneReset()
    {
        SimpleScene::beginFrameGlobal(nullptr, nullptr);
        Ozra::renderSimpleScene();
    }
};

}  // namespace

TEST(SimpleScene, QuadsGoToTheFrameBegunAndLateQuadsWaitForTheNextFrame)
{
    SceneReset reset;
    QuadQueue first, second;
    Ozra::BlockAllocator allocator;
    allocator.alloc(64, 16);

    quad(1);  // before any frame: waits
    SimpleScene::global().drawLine({0, 0, 0}, {1, 1, 1}, {}, {}, 2);  // no frame: dropped
    EXPECT_EQ(SimpleScene::global().pendingQuads(), 1u);
    SimpleScene::beginFrameGlobal(&allocator, &first);
    EXPECT_EQ(allocator.first, nullptr);  // emptied for the frame
    EXPECT_EQ(SimpleScene::global().frameAllocator(), &allocator);
    quad(2);
    SimpleScene::global().drawLine({0, 0, 0}, {1, 1, 1}, {}, {}, 4);
    Ozra::renderSimpleScene();
    EXPECT_EQ(SimpleScene::global().frameAllocator(), nullptr);
    quad(3);  // after the frame end (another thread drawing 2D): the next frame's
    EXPECT_EQ(first.quads, (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(first.textures, (std::vector<uintptr_t>{0x1001, 0x1002}));
    EXPECT_EQ(first.firstX, (std::vector<float>{1, 2}));
    EXPECT_EQ(first.lines, std::vector<uint32_t>{4});

    SimpleScene::beginFrameGlobal(&allocator, &second);
    quad(4);
    EXPECT_EQ(second.quads, (std::vector<uint32_t>{3, 4}));
    EXPECT_EQ(second.textures, (std::vector<uintptr_t>{0x1003, 0x1004}));
    EXPECT_EQ(SimpleScene::global().pendingQuads(), 0u);
}

// Several quads handed over at once go where as many single quads would, in their order: into the
// frame begun, or between frames into the next frame's queue after the quads that waited before.
TEST(SimpleScene, QuadsHandedOverTogetherKeepTheirOrderAndTheirFrame)
{
    SceneReset reset;
    QuadQueue first, second;
    Ozra::BlockAllocator allocator;
    addBatch(1, 2);  // before any frame: wait
    quad(3);
    addBatch(4, 0);  // nothing
    SimpleScene::beginFrameGlobal(&allocator, &first);
    addBatch(5, 3);
    quad(8);
    Ozra::renderSimpleScene();
    quad(9);
    addBatch(10, 2);
    EXPECT_EQ(SimpleScene::global().pendingQuads(), 3u);
    SimpleScene::beginFrameGlobal(&allocator, &second);
    EXPECT_EQ(first.quads, (std::vector<uint32_t>{1, 2, 3, 5, 6, 7, 8}));
    EXPECT_EQ(first.textures, (std::vector<uintptr_t>{0x1001, 0x1002, 0x1003, 0x1005, 0x1006, 0x1007, 0x1008}));
    EXPECT_EQ(first.firstX, (std::vector<float>{1, 2, 3, 5, 6, 7, 8}));
    EXPECT_EQ(second.quads, (std::vector<uint32_t>{9, 10, 11}));
    EXPECT_EQ(second.firstX, (std::vector<float>{9, 10, 11}));
}

TEST(SimpleScene, FrameHooksAlternateAllocatorsAndSetThe3DFlag)
{
    SceneReset reset;
    QuadQueue queue;
    Ozra::simpleSceneFrameBegin(&queue, 1);
    Ozra::BlockAllocator* a = SimpleScene::global().frameAllocator();
    EXPECT_EQ(SimpleScene::global().is3D(), 0);
    EXPECT_EQ(SimpleScene::global().renderQueue(), &queue);
    Ozra::simpleSceneFrameEnd();
    EXPECT_EQ(SimpleScene::global().renderQueue(), nullptr);
    Ozra::simpleSceneFrameBegin(&queue, 0);
    EXPECT_NE(SimpleScene::global().frameAllocator(), a);
    EXPECT_EQ(SimpleScene::global().is3D(), 1);
    Ozra::simpleSceneFrameEnd();
    SimpleScene::global().set3D(0);
}

// The render system sits below the scene: its debug lines reach the frame's queue through the
// simple scene registered as their target, depth-tested ones as mode 2, the others as mode 4.
TEST(SimpleScene, DebugLinesOfTheRenderSystemReachTheFrameQueueThroughTheRegisteredScene)
{
    SceneReset reset;
    struct Registration {
        Ozra_render::IDebugLineTarget* previous = Ozra_render::setDebugLineTarget(&SimpleScene::global());
        ~Registration() { Ozra_render::setDebugLineTarget(previous); }
    } registration;
    QuadQueue queue;
    Ozra::BlockAllocator allocator;
    SimpleScene::beginFrameGlobal(&allocator, &queue);
    Ozra::RenderSystem& rs = Ozra::renderSystem();
    rs.drawDebugLine({0, 0, 0}, {1, 0, 0}, {1, 0, 0, 1}, {0, 1, 0, 1}, true);
    rs.drawDebugLine({0, 0, 0}, {0, 1, 0}, {1, 0, 0, 1}, {0, 1, 0, 1}, false);
    Ozra_render::setDebugLineTarget(nullptr);
    rs.drawDebugLine({0, 0, 0}, {0, 0, 1}, {}, {}, true);  // nothing registered: dropped
    EXPECT_EQ(queue.lines, (std::vector<uint32_t>{2, 4}));
}

// Debug lines may come from other threads (scripts) while the game thread begins and ends frames.
TEST(SimpleSceneThreads, LinesFromAnotherThreadMeetFrameBeginsAndEnds)
{
    SceneReset reset;
    QuadQueue first, second;
    Ozra::BlockAllocator allocator;
    constexpr int kLines = 2000;
    std::atomic<bool> done{false};
    std::thread lines([&] {
        for (int i = 0; i < kLines; ++i) SimpleScene::global().drawLine({0, 0, 0}, {1, 1, 1}, {}, {}, 2);
        done = true;
    });
    for (int frame = 0; !done.load(); ++frame) {
        SimpleScene::beginFrameGlobal(&allocator, frame % 2 ? &first : &second);
        Ozra::renderSimpleScene();
    }
    lines.join();
    EXPECT_LE(first.lines.size() + second.lines.size(), size_t(kLines));
}

// Quads handed over together from another thread (a loader drawing 2D) meet the game thread's
// own quads and its frame begins and ends: every quad reaches exactly one queue, and the quads of
// one hand-over stay together and in order.
TEST(SimpleSceneThreads, QuadsHandedOverTogetherFromAnotherThreadStayTogether)
{
    SceneReset reset;
    QuadQueue queues[2];
    Ozra::BlockAllocator allocator;
    constexpr uint32_t kBatches = 300, kSize = 3, kOwn = 1u << 20;
    std::atomic<bool> done{false};
    std::thread loader([&] {
        for (uint32_t b = 0; b < kBatches; ++b) addBatch(b * kSize, kSize);
        done = true;
    });
    uint32_t own = 0;
    for (int frame = 0; !done.load(); ++frame) {
        SimpleScene::beginFrameGlobal(&allocator, &queues[frame % 2]);
        quad(kOwn + own++);
        Ozra::renderSimpleScene();
    }
    loader.join();
    QuadQueue last;
    SimpleScene::beginFrameGlobal(&allocator, &last);  // what waited
    size_t loaderQuads = 0, ownQuads = 0;
    for (const QuadQueue* q : {&queues[0], &queues[1], &last}) {
        for (size_t i = 0; i < q->quads.size(); ++i) {
            const uint32_t flags = q->quads[i];
            if (flags >= kOwn) {
                ++ownQuads;
                continue;
            }
            ++loaderQuads;
            if (flags % kSize == 0) continue;
            // Not a hand-over's first quad: its predecessor in the hand-over comes right before it.
            ASSERT_GT(i, 0u) << flags;
            EXPECT_EQ(q->quads[i - 1], flags - 1);
        }
    }
    EXPECT_EQ(loaderQuads, size_t(kBatches * kSize));
    EXPECT_EQ(ownQuads, size_t(own));
}

TEST(SimpleSceneHolder, ClearDestroysTheRecordsAndEmptiesTheVector)
{
    SimpleSceneHolder holder;
    holder.entries = {nullptr, nullptr};
    holder.clear();  // records already null
    EXPECT_TRUE(holder.entries.empty());
    holder.frames[0] = new SimpleSceneFrame;
    holder.frames[0]->allocator.alloc(32, 16);
    holder.frames[0]->meshes.push_back(new SimpleSceneFrame::SimpleMesh);
    holder.clear();
    EXPECT_EQ(holder.frames[0], nullptr);
}
