// What the level benchmarks run on: the game folder, the headless platform with its window active,
// a renderer on the null device and the process's sound system (the demo's physical materials come
// from the game folder's materials file).
// Made once per process (each row runs in a process of its own) and kept to its end.
#pragma once

#include <lua.hpp>

#include <filesystem>
#include <memory>

#include "bench/bench_device.h"
#include "engine/core/input/low_entry.h"
#include "engine/core/startup/startup_config.h"
#include "engine/core/startup/upper_layers.h"
#include "engine/sound/sound_manager.h"
#include "game/scene/objects/script_object_functions.h"
#include "platform/platform.h"
#include "platform/win/win.h"

namespace ozra_bench {

struct DemoGameFolder {
    struct Layers : Ozra::UpperLayers {
        void registerGameLuaApi(lua_State* state) override { registerScriptObjectFunctions(state); }
    };

    Layers layers;
    std::unique_ptr<NullRendererScope> renderer;
    plat::win::Window* window = nullptr;

    DemoGameFolder()
    {
        namespace pw = plat::win;
        std::filesystem::current_path(OZRA_GAME_DIR);
        plat::startPlatform(plat::Backends::Headless);
        pw::null::reset();
        Ozra::resetWindowLayerForTests();
        if (pw::registerClass("render", &Ozra::windowProc))
            window = pw::createWindow("render", "", 0, 0, 0, 1280, 720);
        if (window) Ozra::windowProc(window, pw::WM_ACTIVATE, pw::WA_ACTIVE, 0);
        renderer = std::make_unique<NullRendererScope>("Engine/");
        Ozra::setUpperLayers(&layers);
        Ozra::setupSoundSystem(Ozra::StartupConfig{});
    }
    bool ready() const { return window && renderer->render() && Ozra::isWindowActive(); }
};

}  // namespace ozra_bench
