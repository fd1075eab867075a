#include "tools/menurun/scripted_menu.h"

#include <SDL.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <vector>

#include "app/menu_input_queries.h"
#include "engine/core/input/input.h"
#include "engine/core/input/low_entry.h"
#include "engine/core/scripting/print_tags.h"
#include "game/menu/text/localisation_manager.h"
#include "game/menu/screens/lua_component.h"
#include "game/menu/elements/menu_image_cache.h"
#include "game/menu/screens/sub_module_2d.h"
#include "game/player/new_input_sub_module.h"
#include "tools/menurun/menu_gl_frame.h"
#include "tools/menurun/plain_screen.h"

namespace menurun {

namespace {

struct StepInput {
    std::set<std::string> keys;
    bool move = false;
    float x = 0, y = 0;  // layout pixels
    bool press = false, release = false;
};

bool readInput(const std::string& path, std::vector<StepInput>& out)
{
    std::ifstream in(path);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        if (const std::size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        StepInput step;
        std::string w;
        while (words >> w) {
            if (w == "move") {
                step.move = static_cast<bool>(words >> step.x >> step.y);
            } else if (w == "press") {
                step.press = true;
            } else if (w == "release") {
                step.release = true;
            } else {
                step.keys.insert(w);
            }
        }
        out.push_back(step);
    }
    return true;
}

void printTrace(const std::string& table, const char* what, const std::string& detail)
{
    if (detail.empty())
        std::printf("  %s %s\n", table.c_str(), what);
    else
        std::printf("  %s %s %s\n", table.c_str(), what, detail.c_str());
}

void printFocus(const T_Menu::Component& c)
{
    for (const T_Menu::ElemBase* child : c.children()) {
        if (child->kind() == 0) continue;
        const auto* component = static_cast<const T_Menu::Component*>(child);
        if (component->isFocused()) std::printf("  focus %s\n", component->path().c_str());
        printFocus(*component);
    }
}

// Window messages reach the input layer as in the program: the window thread hands each
// message it took to the input layer; a marker posted after a step's input tells this thread
// that the window thread has taken all of it.
class WindowInput {
public:
    static constexpr uint32_t kMarker = plat::win::WM_USER + 0x4D;

    void onMessage(const plat::win::Message& m)
    {
        if (m.message == kMarker) {
            std::lock_guard lock(mutex_);
            ++marks_;
            taken_.notify_all();
            return;
        }
        Ozra::onWindowMessage(m);
    }
    // Waits until the window thread has taken every message and event queued so far.
    bool sync(plat::win::Window* window)
    {
        std::unique_lock lock(mutex_);
        const int wanted = marks_ + 1;
        if (!plat::win::postMessage(window, kMarker, 0, 0)) return false;
        return taken_.wait_for(lock, std::chrono::seconds(10), [&] { return marks_ >= wanted; });
    }

private:
    std::mutex mutex_;
    std::condition_variable taken_;
    int marks_ = 0;
};

// The system's events for the window: keys by scan code, the mouse in window pixels.
void pushKey(uint32_t windowId, SDL_Scancode code, bool down)
{
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = windowId;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = code;
    e.key.keysym.sym = SDL_GetKeyFromScancode(code);
    SDL_PushEvent(&e);
}

void pushMouse(uint32_t windowId, uint32_t type, int x, int y)
{
    SDL_Event e{};
    e.type = type;
    if (type == SDL_MOUSEMOTION) {
        e.motion.windowID = windowId;
        e.motion.x = x;
        e.motion.y = y;
    } else {
        e.button.windowID = windowId;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = 1;
        e.button.x = x;
        e.button.y = y;
    }
    SDL_PushEvent(&e);
}

SDL_Scancode scanCodeOf(const std::string& word)
{
    static const std::map<std::string, SDL_Scancode> kKeys = {
        {"down", SDL_SCANCODE_DOWN},   {"up", SDL_SCANCODE_UP},       {"right", SDL_SCANCODE_RIGHT},
        {"left", SDL_SCANCODE_LEFT},   {"enter", SDL_SCANCODE_RETURN}, {"back", SDL_SCANCODE_BACKSPACE},
    };
    const auto it = kKeys.find(word);
    return it == kKeys.end() ? SDL_SCANCODE_UNKNOWN : it->second;
}

}  // namespace

int runScriptedMenu(const std::string& menuFolder, int steps, const std::string& inputFile, const std::string& png,
                    int width, int height)
{
    std::vector<StepInput> input;
    if (!readInput(inputFile, input)) {
        std::fprintf(stderr, "menurun: cannot read %s\n", inputFile.c_str());
        return 1;
    }
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    std::vector<uint32_t> pixels;
    int code = 0;
    WindowInput windowInput;
    Ozra::resetInputForTests();
    {
        // The renderer the menu's images are made with, on a window whose messages go to the
        // input layer as the program's do.
        MenuGlFrame frame(".", width, height, &Ozra::windowProc,
                          [&windowInput](const plat::win::Message& m) { windowInput.onMessage(m); });
        if (!frame.ok()) {
            std::fprintf(stderr, "menurun: %s\n", frame.error().c_str());
            return 1;
        }
        // Pointer pixels are read over the frame's picture.
        Ozra::screenView(0).setRenderWindow(frame.renderWindow());
        const uint32_t windowId = SDL_GetWindowID(static_cast<SDL_Window*>(frame.nativeWindow()));
        Ozra::enablePrintfTag("default");
        LocalisationManager localisation;
        localisation.init("data/localisation");
        NewInputSubModule players;
        SubModule2d* bridge = SubModule2d::instance();
        bridge->setLocalisation(&localisation);
        bridge->setInputQueries(Tharrow::menuInputQueries(players));
        bridge->setMenuFolder(menuFolder.empty() || menuFolder.back() == '/' ? menuFolder : menuFolder + "/");
        bridge->loadNow();
        setMenuScriptTrace(printTrace);

        // The window gains the focus; the mouse rests in a corner.
        const auto toWindow = [&](float layoutX, float layoutY, int& x, int& y) {
            x = int(layoutX * float(width) / 1280.0f);
            y = int(layoutY * float(height) / 720.0f);
        };
        SDL_Event focus{};
        focus.type = SDL_WINDOWEVENT;
        focus.window.windowID = windowId;
        focus.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
        SDL_PushEvent(&focus);
        int mouseX = 0, mouseY = 0;
        toWindow(10, 10, mouseX, mouseY);
        pushMouse(windowId, SDL_MOUSEMOTION, mouseX, mouseY);

        std::set<std::string> held;
        for (int i = 0; i < steps && code == 0; ++i) {
            const StepInput now = std::size_t(i) < input.size() ? input[std::size_t(i)] : StepInput{};
            // A key listed on this step goes down, one of the step before that is not listed
            // goes up (listed on consecutive steps, it is held).
            for (const std::string& key : held)
                if (!now.keys.count(key)) pushKey(windowId, scanCodeOf(key), false);
            held.clear();
            for (const std::string& key : now.keys)
                if (scanCodeOf(key) != SDL_SCANCODE_UNKNOWN) {
                    pushKey(windowId, scanCodeOf(key), true);
                    held.insert(key);
                }
            if (now.move) {
                toWindow(now.x, now.y, mouseX, mouseY);
                pushMouse(windowId, SDL_MOUSEMOTION, mouseX, mouseY);
            }
            if (now.press) pushMouse(windowId, SDL_MOUSEBUTTONDOWN, mouseX, mouseY);
            if (now.release) pushMouse(windowId, SDL_MOUSEBUTTONUP, mouseX, mouseY);
            if (!windowInput.sync(frame.window())) {
                std::fprintf(stderr, "menurun: the window thread did not take the input\n");
                code = 1;
                break;
            }
            std::printf("step %d\n", i + 1);
            std::fflush(stdout);
            Ozra::pumpInput();
            players.invokeUpdate();
            bridge->update();
            std::fflush(stdout);
            for (const auto& [name, screen] : bridge->manager().screens()) printFocus(*screen);
        }
        setMenuScriptTrace(nullptr);
        if (code == 0) {
            std::printf("tree\n");
            for (const auto& [name, screen] : bridge->manager().screens())
                if (screen->isVisible()) printElements(*screen, stdout);
        }
        if (code == 0 && !png.empty() && !frame.drawFrame([&] { bridge->draw(); }, pixels)) {
            std::fprintf(stderr, "menurun: %s\n", frame.error().c_str());
            code = 1;
        }
        SubModule2d::instance(true);
        MenuImageCache::resetForTests();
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
