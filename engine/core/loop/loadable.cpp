/*
 * Runs loads and unloads under one process-wide lock, so another thread calling isLoaded waits
 * until the work and its flag agree.
 */
#include "engine/core/loop/loadable.h"

namespace Ozra {

CriticalSection& loaderLock()
{
    static CriticalSection lock;
    return lock;
}

void Loadable::loadNow()
{
    ScopedLock lock(loaderLock());
    load();
    loaded_ = 1;
}

void Loadable::unloadNow()
{
    ScopedLock lock(loaderLock());
    if (!loaded_) return;
    unload();
    loaded_ = 0;
}

bool Loadable::isLoaded()
{
    ScopedLock lock(loaderLock());
    return loaded_ != 0;
}

}  // namespace Ozra
