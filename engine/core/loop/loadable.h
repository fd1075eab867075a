// Objects that bring their heavy resources in and out as a whole. Every load
// and unload in the process is serialised by the one loader lock.
#pragma once

#include <cstdint>

#include "engineslowlevel/corelib/common/lock.h"

namespace Ozra {

// The global loader lock (recursive: a load may load further objects).
CriticalSection& loaderLock();

class Loadable {
public:
    virtual void load() = 0;
    virtual void unload() = 0;
    virtual ~Loadable() = default;

    // Under the loader lock: load, then mark loaded (whatever the load did).
    void loadNow();
    // Under the loader lock: unload when loaded, then mark not loaded.
    void unloadNow();
    bool isLoaded();

protected:
    uint8_t loaded_ = 0;  // guarded by loaderLock()
};

}  // namespace Ozra
