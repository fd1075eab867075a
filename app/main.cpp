// Program entry. Until the game is wired in, it runs the main loop on an
// empty module for about three seconds and reports what the loop did.
#include <cstdio>
#include <string>

#include "engine/core/extreme_bg_loader.h"
#include "engine/core/module.h"

namespace {

// Steps for three seconds (90 fixed steps), counting steps and frames.
class EmptyRunModule : public Ozra::Module {
public:
    EmptyRunModule() : Module("empty") {}
    void load() override {}
    void onStart() override {}
    void update() override
    {
        if (++steps >= 90) finish("done");
    }
    void draw() override { ++frames; }

    int steps = 0;
    int frames = 0;
};

}  // namespace

int main()
{
    Ozra::ExtremeBgLoader::instance().ensureStarted();
    EmptyRunModule module;
    module.loadNow();
    std::printf("tharrow: running the main loop on an empty module for 3 s\n");
    std::string result = module.run(false, false);
    std::printf("tharrow: %d steps, %d frames, result \"%s\"\n", module.steps, module.frames, result.c_str());
    module.unloadNow();
    Ozra::ExtremeBgLoader::instance().stop();
    return 0;
}
