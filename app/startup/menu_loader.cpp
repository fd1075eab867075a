#include "app/startup/menu_loader.h"

#include <cstdio>

#include "app/startup/loading_screen.h"
#include "game/menu/screens/sub_module_2d.h"

namespace Tharrow {

MenuLoader::MenuLoader() : Ozra::Thread(nullptr) { startedOk_ = start(false); }

MenuLoader::~MenuLoader() = default;

int MenuLoader::run()
{
    SubModule2d::instance()->loadNow();
    {
        std::lock_guard<std::mutex> lock(builtMutex_);
        built_ = true;
    }
    builtSignal_.notify_all();
    return 0;
}

bool MenuLoader::waitBuilt(std::chrono::milliseconds most)
{
    std::unique_lock<std::mutex> lock(builtMutex_);
    return builtSignal_.wait_for(lock, most, [this] { return built_; });
}

bool buildMenuWhilePumping()
{
    // Made before the thread starts: the loader only loads it.
    SubModule2d::instance();
    auto* loader = new MenuLoader();
    const bool threaded = loader->startedOk();
    // The 10 ms pause between pumps ends early once the menu is built: the loading screen then
    // keeps no one waiting.
    bool built = false;
    while (!built && !loader->hasEnded()) {
        pumpLoadingScreen();
        built = threaded && loader->waitBuilt(std::chrono::milliseconds(10));
    }
    loader->join();
    delete loader;
    if (!threaded) {
        std::fprintf(stderr, "Menu loader: no thread could start: the menu is built on the main thread\n");
        SubModule2d::instance()->loadNow();
    }
    return threaded;
}

}  // namespace Tharrow
