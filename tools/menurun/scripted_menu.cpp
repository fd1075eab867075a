/*
 * Runs the whole menu with its scripts on recorded input and prints what happens, then optionally
 * saves the last picture. Setup connects the menu to localisation, player input and the
 * leaderboards, and only then loads it. Each step sends one step of input, updates the players,
 * the menu and the highscores in that order, and prints the focus. The connections to local
 * objects are cut before the frame and the other locals go out of scope.
 */
#include "tools/menurun/scripted_menu.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "app/menu_input_queries.h"
#include "engine/core/input/input.h"
#include "engine/core/input/low_entry.h"
#include "engine/core/input/recorded_input.h"
#include "engine/core/scripting/print_tags.h"
#include "game/menu/text/localisation_manager.h"
#include "game/menu/screens/lua_component.h"
#include "game/menu/elements/menu_image_cache.h"
#include "game/menu/screens/sub_module_2d.h"
#include "game/mechanics/bridge_menu_sink.h"
#include "game/player/leaderboard_util.h"
#include "game/player/keyboard_and_mouse_controller.h"
#include "game/player/new_input_sub_module.h"
#include "tools/menurun/menu_gl_frame.h"
#include "tools/menurun/plain_screen.h"

namespace menurun {

namespace {

// The callback for the script trace. The two formats differ so that an empty detail leaves no
// trailing space.
void printTrace(const std::string& table, const char* what, const std::string& detail)
{
    if (detail.empty())
        std::printf("  %s %s\n", table.c_str(), what);
    else
        std::printf("  %s %s %s\n", table.c_str(), what, detail.c_str());
}

// Looks below c only, so the screen passed in is not itself reported. It descends into every child
// component, focused or not, and can therefore print several lines.
void printFocus(const T_Menu::Component& c)
{
    for (const T_Menu::ElemBase* child : c.children()) {
        if (child->kind() == 0) continue;
        const auto* component = static_cast<const T_Menu::Component*>(child);
        if (component->isFocused()) std::printf("  focus %s\n", component->path().c_str());
        printFocus(*component);
    }
}

}  // namespace

int runScriptedMenu(const std::string& menuFolder, int steps, const std::string& inputFile, const std::string& png,
                    int width, int height, const std::string& firstScreen)
{
    Ozra::RecordedInput input;
    if (!input.load(inputFile)) return 1;
    // The last argument 0 keeps a driver already chosen in the environment. It must be set before
    // the frame opens its window.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    // Declared outside the block, since the PNG is written after the frame is gone.
    std::vector<uint32_t> pixels;
    int code = 0;
    Ozra::resetInputForTests();
    {
        // The renderer the menu's images are made with, on a window whose messages go to the
        // input layer as the program's do.
        MenuGlFrame frame(".", width, height, &Ozra::windowProc,
                          [](const plat::win::Message& m) { Ozra::onWindowMessage(m); });
        if (!frame.ok()) {
            std::fprintf(stderr, "menurun: %s\n", frame.error().c_str());
            return 1;
        }
        // Pointer pixels are read over the frame's picture.
        Ozra::screenView(0).setRenderWindow(frame.renderWindow());
        // The focus event made below has to name the window it is meant for.
        const uint32_t windowId = SDL_GetWindowID(static_cast<SDL_Window*>(frame.nativeWindow()));
        input.setClientSize(width, height);
        Ozra::enablePrintfTag("default");
        LocalisationManager localisation;
        localisation.init("data/localisation");
        NewInputSubModule players;
        // The window's keyboard and mouse: the cursor is the mouse pointer.
        if (auto* km = dynamic_cast<KeyboardAndMouseInstance*>(players.slotController(0))) km->enableAbsoluteCursor();
        SubModule2d* bridge = SubModule2d::instance();
        bridge->setLocalisation(&localisation);
        bridge->setInputQueries(Tharrow::menuInputQueries(players));
        // The hall of fame's functions, on the stand-in service, as the program has them.
        bridge->setGameFunctions(leaderboardMenuFunctions());
        // The folder is passed on ending in a slash: "data/menu" becomes "data/menu/", while an
        // empty name stays empty.
        bridge->setMenuFolder(menuFolder.empty() || menuFolder.back() == '/' ? menuFolder : menuFolder + "/");
        bridge->loadNow();
        // As the main-menu module's first update does: the splash takes an accept from now on.
        bridge->manager().sendToComponent("splash", "LoadingFinished", MenuArgs());
        // The highscore sub-module tells the hall of fame what the leaderboards delivered.
        BridgeMenuSink sink(bridge->manager());
        OnlineHighscore& highscore = OnlineHighscore::instance();
        highscore.setMenuSink(&sink);
        // A screen that does not exist is only reported; the run goes on without it.
        if (!firstScreen.empty()) {
            if (T_Menu::ScreenComponent* screen = bridge->manager().getScreen(firstScreen))
                screen->setVisible(true);
            else
                std::fprintf(stderr, "menurun: no screen %s\n", firstScreen.c_str());
        }
        // Set after loading and after the first screen is shown, so the trace starts with the
        // steps and not with the setup.
        setMenuScriptTrace(printTrace);

        // The window gains the focus; the mouse rests in a corner.
        SDL_Event focus{};
        focus.type = SDL_WINDOWEVENT;
        focus.window.windowID = windowId;
        focus.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
        SDL_PushEvent(&focus);
        input.placePointer(frame.window(), 10, 10);

        for (int i = 0; i < steps && code == 0; ++i) {
            if (!input.sendStepAndWait(frame.window(), i)) {
                // Leaves the loop instead of returning, so that the cleanup below still runs.
                code = 1;
                break;
            }
            // Steps count from 0 in the input and from 1 in the printout.
            std::printf("step %d\n", i + 1);
            // Flushed here and after the updates so that the step's lines keep their place among
            // messages on standard error, which is not buffered the same way.
            std::fflush(stdout);
            // Input is pumped first and the players are updated before the menu, which asks them
            // through the input queries; a different order could let the menu see the previous
            // step's input.
            Ozra::pumpInput();
            players.invokeUpdate();
            bridge->update();
            highscore.update();
            std::fflush(stdout);
            for (const auto& [name, screen] : bridge->manager().screens()) printFocus(*screen);
        }
        setMenuScriptTrace(nullptr);
        // The sink is a local of this block, so the long-lived highscore object must let go of it
        // before the block ends.
        highscore.setMenuSink(nullptr);
        leaderboardUtil().joinWorker();
        if (code == 0) {
            std::printf("tree\n");
            for (const auto& [name, screen] : bridge->manager().screens())
                if (screen->isVisible()) printElements(*screen, stdout);
        }
        // Drawn once, after the last step, and only when a picture was asked for and the steps
        // went through.
        if (code == 0 && !png.empty() && !frame.drawFrame([&] { bridge->draw(); }, pixels)) {
            std::fprintf(stderr, "menurun: %s\n", frame.error().c_str());
            code = 1;
        }
        // The menu and the image cache are reset while the renderer still exists, because images
        // must be released before the frame's destructor takes it down.
        SubModule2d::instance(true);
        MenuImageCache::resetForTests();
        // The view would otherwise keep pointing at a render window that goes with the frame.
        Ozra::screenView(0).setRenderWindow(nullptr);
    }
    if (code != 0 || png.empty()) return code;
    const std::vector<uint8_t> bytes = encodeFramePng(pixels, width, height);
    std::ofstream out(png, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "menurun: cannot write %s\n", png.c_str());
        return 1;
    }
    return 0;
}

}  // namespace menurun
