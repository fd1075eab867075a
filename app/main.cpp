// Program entry: wires the renderer, the frame scheduling and, until the
// game's start-up sequence exists, the bring-up module into the start-up.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/bringup_module.h"
#include "engine/core/startup/application.h"
#include "engine/core/loop/extreme_bg_loader.h"
#include "engine/core/input/input.h"
#include "engine/core/input/low_entry.h"
#include "engine/core/loop/main_loop_hooks.h"
#include "engine/core/input/render_hooks.h"
#include "engine/core/input/screen_view.h"
#include "engine/render/render_system.h"
#include "platform/platform.h"

namespace {

// The main loop's input pump and frame begin and end.
class FrameHooks : public Ozra::MainLoopHooks {
public:
    void pumpInput() override { Ozra::pumpInput(); }
    void beginFrame(int view, int mode) override { Ozra::beginFrame(&Ozra::screenView(view), mode); }
    void endFrame(int flags) override { Ozra::endFrame(uint32_t(flags)); }
};

uint32_t renderFlags() { return Ozra::renderSystem().flags; }
void setRenderFlags(unsigned flags) { Ozra::renderSystem().setFlags(flags); }
bool rendererReady() { return Ozra::renderSystem().renderer != nullptr; }

// The level-only path on the bring-up module.
void bringUp()
{
    Ozra::ExtremeBgLoader::instance().ensureStarted();
    Ozra::setWindowTitle(u"Tharrow The Video Game");
    static FrameHooks hooks;
    Ozra::setMainLoopHooks(&hooks);
    Tharrow::BringUpModule module(Tharrow::readBringUpSteps());
    module.loadNow();
    std::string result = module.run(false, false);
    std::printf("tharrow: bring-up module ran %d steps and drew %d frames (%s)\n", module.steps(), module.frames(),
                result.c_str());
    module.unloadNow();
    Ozra::setMainLoopHooks(nullptr);
}

}  // namespace

int main(int, char** argv)
{
    // Real back ends (SDL window, OpenGL device) unless OZRA_PLATFORM says "headless".
    plat::Backends backends = plat::Backends::Real;
    if (const char* env = std::getenv("OZRA_PLATFORM")) {
        std::string message;
        if (!plat::parseBackends(env, &backends, &message)) {
            std::fprintf(stderr, "tharrow: OZRA_PLATFORM: %s\n", message.c_str());
            return 1;
        }
    }
    if (!plat::startPlatform(backends)) return 1;
    Ozra::setRenderSystemHooks({&Ozra::startRenderSystem, &renderFlags});
    Ozra::ApplicationParts parts;
    parts.setRenderFlags = &setRenderFlags;
    parts.rendererReady = &rendererReady;
    parts.gameMain = &bringUp;
    parts.stopRendering = &Ozra::stopRenderSystem;
    int code = Ozra::runApplication(argv, parts);
    plat::stopPlatform();
    return code;
}
