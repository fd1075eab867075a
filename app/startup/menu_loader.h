// The thread that builds the menu (the bridge's load) while the main thread keeps the loading
// screen alive.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "engineslowlevel/corelib/common/thread.h"

namespace Tharrow {

class MenuLoader : public Ozra::Thread {
public:
    // Starts at once (joinable). A thread that cannot start reads as ended.
    MenuLoader();
    ~MenuLoader() override;
    // Whether the thread started; when not, the caller builds the menu itself.
    bool startedOk() const { return startedOk_; }
    // Waits up to the given time for the menu to be built; true once it is.
    bool waitBuilt(std::chrono::milliseconds most);

protected:
    int run() override;

private:
    bool startedOk_ = false;
    std::mutex builtMutex_;
    std::condition_variable builtSignal_;
    bool built_ = false;  // guarded by builtMutex_
};

// Builds the menu on a MenuLoader, pumping the loading screen (then waiting up to 10 ms, less when
// the menu is built meanwhile) until it has ended; a loader that cannot start builds it here, with one message. Returns whether the loader
// thread built it.
bool buildMenuWhilePumping();

}  // namespace Tharrow
