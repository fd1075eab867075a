#include "engine/core/loop/extreme_bg_loader.h"

namespace Ozra {

ExtremeBgLoader::ExtremeBgLoader() : Thread("Extreme BgLoader") { wake_.init(&queueLock_); }

ExtremeBgLoader::~ExtremeBgLoader() { stop(); }

namespace {

// The slot of the process-wide loader that instance() hands out.
ExtremeBgLoader*& processLoader()
{
    static ExtremeBgLoader* loader = new ExtremeBgLoader;
    return loader;
}

}  // namespace

ExtremeBgLoader& ExtremeBgLoader::instance()
{
    ExtremeBgLoader* loader = processLoader();
    loader->ensureStarted();
    return *loader;
}

void ExtremeBgLoader::resetInstanceForTests()
{
    ExtremeBgLoader*& loader = processLoader();
    delete loader;  // stops and joins its thread
    loader = new ExtremeBgLoader;
}

bool ExtremeBgLoader::ensureStarted()
{
    ScopedLock lock(queueLock_);
    if (startedOnce_) return isRunning();
    startedOnce_ = true;
    return start(false);
}

void ExtremeBgLoader::stop()
{
    {
        ScopedLock lock(queueLock_);
        if (stopping_) return;
        stopping_ = true;
    }
    wake_.signal();
    join();
}

void ExtremeBgLoader::enqueue(Loadable* loadable, bool load) { pending_.push_back({loadable, load}); }

void ExtremeBgLoader::clearPending() { pending_.clear(); }

bool ExtremeBgLoader::flush()
{
    {
        ScopedLock lock(queueLock_);
        if (busy_ || stopping_) return false;
        workQueue_.insert(workQueue_.end(), pending_.begin(), pending_.end());
        // Set before the wake-up, so that an empty batch also wakes the thread.
        busy_ = true;
    }
    wake_.signal();
    return true;
}

bool ExtremeBgLoader::isBusy()
{
    ScopedLock lock(queueLock_);
    return busy_;
}

int ExtremeBgLoader::run()
{
    setPriority(-1);
    queueLock_.enter();
    for (;;) {
        while (workQueue_.empty() && !busy_ && !stopping_) wake_.wait(0);
        if (workQueue_.empty() && !busy_) break;  // stopping, nothing in hand
        busy_ = true;
        // The queue lock is never held while the loader lock is taken.
        while (!workQueue_.empty()) {
            Request r = workQueue_.front();
            queueLock_.leave();
            if (r.load) {
                r.loadable->loadNow();
            } else {
                r.loadable->unloadNow();
            }
            queueLock_.enter();
            workQueue_.pop_front();
        }
        busy_ = false;
    }
    queueLock_.leave();
    return 0;
}

}  // namespace Ozra
