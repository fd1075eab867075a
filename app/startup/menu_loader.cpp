#include "app/startup/menu_loader.h"

#include <cstdio>

#include "app/startup/loading_screen.h"
#include "game/menu/screens/sub_module_2d.h"
#include "platform/os/os.h"

namespace Tharrow {

MenuLoader::MenuLoader() : Ozra::Thread(nullptr) { startedOk_ = start(false); }

MenuLoader::~MenuLoader() = default;

int MenuLoader::run()
{
    SubModule2d::instance()->loadNow();
    return 0;
}

bool buildMenuWhilePumping()
{
    // Made before the thread starts: the loader only loads it.
    SubModule2d::instance();
    auto* loader = new MenuLoader();
    const bool threaded = loader->startedOk();
    while (!loader->hasEnded()) {
        pumpLoadingScreen();
        plat::os::sleepMs(10);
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
