#include "engine/core/loop/loading_frames.h"

#include <atomic>
#include <thread>

#include "engine/core/loop/module.h"

namespace Ozra {

namespace {

// Ends at the first step after the work has returned; its frames show nothing of its own.
class LoadingFrames : public Module {
public:
    explicit LoadingFrames(const std::atomic<bool>& done) : Module("loading"), done_(done) {}
    void load() override {}
    void onStart() override {}
    void update() override
    {
        if (done_.load(std::memory_order_acquire)) finish("loaded");
    }
    void draw() override { ++frames; }

    int frames = 0;

private:
    const std::atomic<bool>& done_;
};

}  // namespace

int presentFramesWhile(const std::function<void()>& work)
{
    std::atomic<bool> done{false};
    std::thread loader([&] {
        work();
        done.store(true, std::memory_order_release);
    });
    LoadingFrames loop(done);
    loop.run(false, false);
    loader.join();
    return loop.frames;
}

}  // namespace Ozra
