/*
 * Checks the order in which listed resources release and recreate their device objects, and when a
 * dropped resource is really deleted. Recorder appends its name to g_events on each callback and
 * on destruction, and the tests compare that log with the expected order. The log and the release
 * queue outlive a single test, so the fixture clears the one and flushes the other.
 */
#include "engine/render/device/render_resource.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Ozra_render;

namespace {

std::vector<std::string> g_events;

class Recorder : public UnmanagedResource {
public:
    // Flags of 0 keep a recorder off the list that releaseAll and recreateAll walk.
    Recorder(std::string name, uint32_t flags = kListed) : UnmanagedResource(flags), name_(std::move(name)) {}
    ~Recorder() override { g_events.push_back("delete " + name_); }
    void releaseDeviceObjects() override { g_events.push_back("release " + name_); }
    void recreateDeviceObjects() override { g_events.push_back("recreate " + name_); }

private:
    std::string name_;
};

class RenderResourceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_events.clear();
        flushDeferredRelease();
    }
    void TearDown() override { flushDeferredRelease(); }
};

TEST_F(RenderResourceTest, ReleasesNewestFirstAndRecreatesOldestFirst)
{
    size_t before = UnmanagedResource::listedCount();
    Recorder a("a"), b("b"), c("c");
    Recorder unlisted("u", 0);
    {
        Recorder gone("gone");
    }
    EXPECT_EQ(UnmanagedResource::listedCount(), before + 3);
    // Drops "delete gone", logged when the inner scope ended.
    g_events.clear();
    // Declared after the recorders, the guard is destroyed before them, so their destructors run
    // with the lock free.
    Ozra::ScopedLock lock(UnmanagedResource::listLock());
    UnmanagedResource::releaseAll();
    UnmanagedResource::recreateAll();
    EXPECT_EQ(g_events, (std::vector<std::string>{"release c", "release b", "release a", "recreate a", "recreate b",
                                                  "recreate c"}));
}

TEST_F(RenderResourceTest, ConstructorCanReturnWithTheListLockHeld)
{
    auto* r = new Recorder("held", UnmanagedResource::kListed | UnmanagedResource::kLockHeld);
    // Another thread cannot take the lock until the derived constructor lets go.
    std::atomic<bool> took{false};
    std::thread other([&] {
        Ozra::ScopedLock lock(UnmanagedResource::listLock());
        took = true;
    });
    // Gives the other thread time to reach the lock; had the constructor let go of it, took would
    // likely be true by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(took);
    UnmanagedResource::unlockList();
    other.join();
    EXPECT_TRUE(took);
    delete r;
}

TEST_F(RenderResourceTest, DroppedResourceLivesUntilItsFrameIsPresented)
{
    // Before any frame is handed on, and so always without the runners: at once.
    EXPECT_TRUE(releaseRenderResource(new Recorder("early", 0)));
    EXPECT_EQ(g_events, (std::vector<std::string>{"delete early"}));
    g_events.clear();

    beginDeferredReleaseFrame();  // frame N handed to the render thread
    // False means queued: the delete waits for the end of the newest open frame, here N.
    EXPECT_FALSE(releaseRenderResource(new Recorder("n1", 0)));
    EXPECT_FALSE(releaseRenderResource(new Recorder("n2", 0)));
    beginDeferredReleaseFrame();  // frame N + 1
    EXPECT_FALSE(releaseRenderResource(new Recorder("n+1", 0)));
    EXPECT_TRUE(g_events.empty());

    // Retires the oldest open frame, so n+1 stays queued.
    endDeferredReleaseFrame();  // frame N presented
    EXPECT_EQ(g_events, (std::vector<std::string>{"delete n1", "delete n2"}));
    endDeferredReleaseFrame();  // frame N + 1 presented
    EXPECT_EQ(g_events.back(), "delete n+1");
    // Every open frame retired: dropping deletes at once again.
    EXPECT_TRUE(releaseRenderResource(new Recorder("late", 0)));
}

}  // namespace
