#include "tools/menurun/scripted_menu.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

#include "engine/core/scripting/print_tags.h"
#include "game/menu/localisation_manager.h"
#include "game/menu/lua_component.h"
#include "game/menu/menu_image_cache.h"
#include "game/menu/sub_module_2d.h"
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
    {
        // The renderer the menu's images are made with.
        MenuGlFrame frame(".", width, height);
        if (!frame.ok()) {
            std::fprintf(stderr, "menurun: %s\n", frame.error().c_str());
            return 1;
        }
        Ozra::enablePrintfTag("default");
        LocalisationManager localisation;
        localisation.init("data/localisation");
        SubModule2d* bridge = SubModule2d::instance();
        bridge->setLocalisation(&localisation);

        // The step's input, as the least input sub-module would report it for slot 0.
        StepInput now;
        float pointer[2] = {0, 0};  // menu units
        const auto toMenu = [](float px, float py, float& x, float& y) {
            x = (px / 1280.0f * 2.0f - 1.0f) * (16.0f / 9.0f);
            y = py / 720.0f * 2.0f - 1.0f;
        };
        MenuInputQueries q;
        q.player = [&](MenuInputQueries::Action a) {
            static const char* const kWords[] = {"down", "up", "right", "left", "enter", "back", "enter", "", ""};
            return now.keys.count(kWords[a]) ? 0 : -1;
        };
        q.pointerClick = [&](int& player, float& x, float& y) {
            player = 0, x = pointer[0], y = pointer[1];
            return now.press;
        };
        q.anyPointerReleased = [&] { return now.release; };
        q.pointerPosition = [&](float& x, float& y) { x = pointer[0], y = pointer[1]; };
        q.forEachPlayerCursor = [&](const std::function<void(float, float, int)>& visit) {
            visit(pointer[0], pointer[1], 0);
        };
        bridge->setInputQueries(q);
        bridge->setMenuFolder(menuFolder.empty() || menuFolder.back() == '/' ? menuFolder : menuFolder + "/");
        bridge->loadNow();
        setMenuScriptTrace(printTrace);
        toMenu(10, 10, pointer[0], pointer[1]);  // the mouse parked in a corner
        for (int i = 0; i < steps; ++i) {
            now = std::size_t(i) < input.size() ? input[std::size_t(i)] : StepInput{};
            if (now.move) toMenu(now.x, now.y, pointer[0], pointer[1]);
            std::printf("step %d\n", i + 1);
            std::fflush(stdout);
            bridge->update();
            std::fflush(stdout);
            for (const auto& [name, screen] : bridge->manager().screens()) printFocus(*screen);
        }
        setMenuScriptTrace(nullptr);
        std::printf("tree\n");
        for (const auto& [name, screen] : bridge->manager().screens())
            if (screen->isVisible()) printElements(*screen, stdout);
        if (!png.empty() && !frame.drawFrame([&] { bridge->draw(); }, pixels)) {
            std::fprintf(stderr, "menurun: %s\n", frame.error().c_str());
            code = 1;
        }
        SubModule2d::instance(true);
        MenuImageCache::resetForTests();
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
