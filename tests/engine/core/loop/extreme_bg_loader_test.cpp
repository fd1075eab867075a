#include "engine/core/loop/extreme_bg_loader.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/os.h"

namespace {

using Ozra::ExtremeBgLoader;
using Ozra::Loadable;

// What the loadables did, in order, from whichever thread.
struct Journal {
    std::mutex mutex;
    std::vector<std::string> lines;
    void add(const std::string& s)
    {
        std::lock_guard<std::mutex> lk(mutex);
        lines.push_back(s);
    }
    std::vector<std::string> get()
    {
        std::lock_guard<std::mutex> lk(mutex);
        return lines;
    }
};

class TestLoadable : public Loadable {
public:
    TestLoadable(const char* name, Journal& journal) : name_(name), journal_(journal) {}
    void load() override
    {
        // The whole operation runs under the loader lock.
        EXPECT_FALSE(otherThreadCanTakeLoaderLock());
        journal_.add(std::string("load ") + name_);
        if (gate) gate->wait(plat::os::kInfinite);
        if (nested) nested->loadNow();  // the lock is recursive: no deadlock
    }
    void unload() override { journal_.add(std::string("unload ") + name_); }

    static bool otherThreadCanTakeLoaderLock()
    {
        bool took = false;
        plat::os::Event done;
        std::thread t([&] {
            took = Ozra::loaderLock().tryEnter();
            if (took) Ozra::loaderLock().leave();
            done.set();
        });
        done.wait(plat::os::kInfinite);
        t.join();
        return took;
    }

    plat::os::Event* gate = nullptr;  // holds the load until set
    Loadable* nested = nullptr;

private:
    const char* name_;
    Journal& journal_;
};

// Waits (without a fixed sleep) until the loader has finished its batch.
void waitIdle(ExtremeBgLoader& loader)
{
    while (loader.isBusy()) std::this_thread::yield();
}

TEST(Loadable, LoadNowAndUnloadNowKeepTheFlag)
{
    Journal j;
    TestLoadable a("a", j);
    a.unloadNow();  // never loaded: no call
    EXPECT_FALSE(a.isLoaded());
    a.loadNow();
    EXPECT_TRUE(a.isLoaded());
    a.loadNow();  // a second load runs again; the object decides what that means
    a.unloadNow();
    EXPECT_FALSE(a.isLoaded());
    EXPECT_EQ(j.get(), (std::vector<std::string>{"load a", "load a", "unload a"}));
}

TEST(ExtremeBgLoader, BatchRunsInOrderOnTheLoaderThread)
{
    Journal j;
    TestLoadable a("a", j), b("b", j), never("never", j), inner("inner", j);
    b.nested = &inner;
    ExtremeBgLoader loader;
    ASSERT_TRUE(loader.ensureStarted());
    loader.enqueue(&never, false);  // unload of an object never loaded: nothing happens
    loader.enqueue(&a, true);
    loader.enqueue(&b, true);
    loader.enqueue(&a, false);
    ASSERT_TRUE(loader.flush());
    waitIdle(loader);
    EXPECT_EQ(j.get(), (std::vector<std::string>{"load a", "load b", "load inner", "unload a"}));
    EXPECT_FALSE(a.isLoaded());
    EXPECT_TRUE(b.isLoaded());
    EXPECT_FALSE(never.isLoaded());
    EXPECT_EQ(loader.pending().size(), 4u);  // flush does not empty the pending list
    loader.stop();
    EXPECT_TRUE(loader.hasEnded() || !loader.isStarted());
}

// A started loader whose batch is inside a load that waits for its gate.
struct BusyLoader {
    Journal j;
    TestLoadable slow{"slow", j};
    plat::os::Event gate{true, false};
    ExtremeBgLoader loader;
    BusyLoader()
    {
        slow.gate = &gate;
        EXPECT_TRUE(loader.ensureStarted());
        loader.enqueue(&slow, true);
        EXPECT_TRUE(loader.flush());
        while (j.get().empty()) std::this_thread::yield();  // the load has begun
    }
};

TEST(ExtremeBgLoader, FlushWhileBusyIsRefusedAndKeepsThePendingList)
{
    BusyLoader b;
    TestLoadable next("next", b.j);
    EXPECT_TRUE(b.loader.isBusy());
    b.loader.clearPending();
    b.loader.enqueue(&next, true);
    EXPECT_FALSE(b.loader.flush());
    ASSERT_EQ(b.loader.pending().size(), 1u);
    EXPECT_EQ(b.loader.pending().front().loadable, &next);

    // A load on another thread waits for the one in progress: one loader lock.
    EXPECT_FALSE(TestLoadable::otherThreadCanTakeLoaderLock());
    b.gate.set();
    waitIdle(b.loader);
    EXPECT_TRUE(b.loader.flush());
    waitIdle(b.loader);
    EXPECT_EQ(b.j.get(), (std::vector<std::string>{"load slow", "load next"}));
}

TEST(ExtremeBgLoader, EmptyFlushWakesTheThreadAndClearsBusy)
{
    ExtremeBgLoader loader;
    ASSERT_TRUE(loader.ensureStarted());
    ASSERT_TRUE(loader.flush());
    waitIdle(loader);
    EXPECT_FALSE(loader.isBusy());
}

TEST(ExtremeBgLoader, StopFinishesTheBatchInHandThenRefusesFlushes)
{
    BusyLoader b;
    std::thread releaser([&] { b.gate.set(); });
    b.loader.stop();
    releaser.join();
    EXPECT_TRUE(b.slow.isLoaded());
    EXPECT_FALSE(b.loader.isRunning());
    EXPECT_FALSE(b.loader.flush());
    b.loader.stop();  // a second stop does nothing
}

TEST(ExtremeBgLoader, ProcessLoaderIsMadeAndStartedOnFirstUse)
{
    ExtremeBgLoader& loader = ExtremeBgLoader::instance();
    EXPECT_EQ(&loader, &ExtremeBgLoader::instance());
    EXPECT_TRUE(loader.isRunning());
    EXPECT_STREQ(loader.name(), "Extreme BgLoader");
    ASSERT_TRUE(loader.flush());
    waitIdle(loader);
}

TEST(ExtremeBgLoader, NeverStartedLoaderIsDestroyedCleanly)
{
    ExtremeBgLoader loader;
    loader.enqueue(nullptr, true);
    loader.clearPending();
    EXPECT_TRUE(loader.pending().empty());
}

}  // namespace
