// The thread that builds the menu (the bridge's load) while the main thread keeps the loading
// screen alive.
#pragma once

#include "engineslowlevel/corelib/common/thread.h"

namespace Tharrow {

class MenuLoader : public Ozra::Thread {
public:
    // Starts at once (joinable). A thread that cannot start reads as ended.
    MenuLoader();
    ~MenuLoader() override;
    // Whether the thread started; when not, the caller builds the menu itself.
    bool startedOk() const { return startedOk_; }

protected:
    int run() override;

private:
    bool startedOk_ = false;
};

// Builds the menu on a MenuLoader, pumping the loading screen (then sleeping 10 ms) until it has
// ended; a loader that cannot start builds it here, with one message. Returns whether the loader
// thread built it.
bool buildMenuWhilePumping();

}  // namespace Tharrow
