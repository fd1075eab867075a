/*
 * Holds the level at a left-or-right choice of path. The PATHCHOOSER command's instance gives the
 * two paths to the PathChooser, starts it as a mini-game and swaps the HUD for the "path_chooser"
 * screen; update() then waits for the input, swaps the screens back and hands the chosen path to
 * the timeline. The menu is looked up anew for each screen change, and without one those changes
 * are skipped while the choice itself still works.
 */
#include "game/mechanics/minigames/path_chooser.h"

#include <array>

#include "game/mechanics/game_menu.h"
#include "game/menu/screens/lua_component.h"
#include "game/menu/screens/menu_manager.h"
#include "game/menu/values/menu_value.h"
#include "game/onr/onr_system.h"
#include "game/onr/timeline/command_obj.h"
#include "game/player/input_interfaces.h"

namespace {

constexpr const char* kScreen = "path_chooser";

T_Menu::ScreenComponent* screen(const char* name)
{
    MenuManager* menu = gameMenu();
    return menu ? menu->getScreen(name) : nullptr;
}

void setEnabled(const char* name, bool enabled)
{
    if (T_Menu::ScreenComponent* s = screen(name)) s->setEnabled(enabled);
}

void setVisible(const char* name, bool visible)
{
    if (T_Menu::ScreenComponent* s = screen(name)) s->setVisible(visible);
}

// The two paths, then the labels' texts: t2 and t3 name the keys, t4 and t5 the paths as shown.
class PathChooserCOI : public CommandObjInstance {
public:
    PathChooserCOI(OnRSystem* system, PathChooser* chooser, std::array<std::string, 6> texts)
        : system_(system),
          chooser_(chooser),
          texts_(std::move(texts))
    {
    }
    void execute() override
    {
        // A reference, so the fallbacks below are written into texts_ itself.
        std::array<std::string, 6>& t = texts_;
        chooser_->setPaths(t[0], t[1]);
        // Labels left empty fall back: with only the paths A and B given, the screen receives A,
        // B, "1" and "2", names first and keys after them.
        if (t[4].empty()) t[4] = t[0];
        if (t[5].empty()) t[5] = t[1];
        if (t[2].empty()) t[2] = "1";
        if (t[3].empty()) t[3] = "2";
        system_->startMiniGame(chooser_);
        if (MenuManager* menu = gameMenu())
            menu->sendToComponent(kScreen, "SetNames",
                                  MenuArgs().addString(t[4]).addString(t[5]).addString(t[2]).addString(t[3]));
        setVisible(kScreen, true);
        setEnabled("hud", false);
        setEnabled(kScreen, true);
    }
    bool stopsFrame() override { return true; }

private:
    OnRSystem* system_;
    PathChooser* chooser_;
    std::array<std::string, 6> texts_;
};

class PathChooserCO : public CommandObj {
public:
    PathChooserCO(OnRSystem* system, PathChooser* chooser) : system_(system), chooser_(chooser) {}
    CommandObjInstance* parse(const std::string& text) override
    {
        const std::vector<std::string> args = splitCommandArgs(text);
        // Texts come in pairs, left and right, so only 2, 4 or 6 are accepted. Those not given
        // stay empty until execute() fills them.
        if (args.size() != 2 && args.size() != 4 && args.size() != 6) return nullptr;
        std::array<std::string, 6> texts;
        for (size_t i = 0; i < args.size(); ++i) texts[i] = args[i];
        return new PathChooserCOI(system_, chooser_, std::move(texts));
    }

private:
    OnRSystem* system_;
    PathChooser* chooser_;
};

}  // namespace

void PathChooser::setPaths(const std::string& left, const std::string& right)
{
    leftPath_ = left;
    rightPath_ = right;
}

bool PathChooser::update()
{
    // Returning true keeps the mini-game waiting; without an input object no choice can arrive.
    if (!input_ || (!input_->chooseLeftPressed() && !input_->chooseRightPressed())) return true;
    setVisible(kScreen, false);
    setEnabled(kScreen, false);
    setEnabled("hud", true);
    const bool left = input_->chooseLeftPressed();
    chosenPath_ = left ? leftPath_ : rightPath_;
    ++choicesMade_;
    // chosenPath_ and the count are kept even when there is no system to receive the choice.
    if (system_) system_->timeline.setPreferredPath(chosenPath_);
    return false;
}

void PathChooser::reset(StateStore* /*store*/, bool /*activate*/)
{
    setVisible(kScreen, false);
    setEnabled(kScreen, false);
}

void PathChooser::registerCommands(OnRSystem& runtime)
{
    runtime.registerCommand("PATHCHOOSER", new PathChooserCO(&runtime, this));
}
