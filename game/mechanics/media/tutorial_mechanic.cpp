/*
 * A timeline command offers a tutorial by name, and the offer either opens it directly or puts up
 * a hint that update counts down. While the hint is pending, the player's action leads to open,
 * which hides other screens, runs the tutorial module to its end and restores them. The names
 * offered so far sit in a set shared by all mechanics of the process, so a new level or a
 * checkpoint restore does not bring a tutorial back. Messages to the screens pass through send.
 */
#include "game/mechanics/media/tutorial_mechanic.h"

#include <cstdlib>

#include "engine/core/scripting/lua_utils.h"
#include "game/mechanics/bridge_menu_sink.h"
#include "game/mechanics/game_menu.h"
#include "game/menu/modules/tutorial_module.h"
#include "game/menu/screens/menu_manager.h"
#include "game/onr/onr_system.h"
#include "game/onr/timeline/command_obj.h"
#include "game/player/controller_instance.h"
#include "game/player/input_interfaces.h"
#include "game/player/new_input_sub_module.h"
#include "game/player/players_data.h"
#include "game/scene/level_runtime_links.h"

namespace {

// Lives outside the mechanic, whose save and restore do nothing, so it outlasts both the object
// and a reload.
std::set<std::string> g_shownTutorials;  // game thread only

class ShowTutorialCOI : public CommandObjInstance {
public:
    ShowTutorialCOI(TutorialMechanic* mechanic, std::string name, bool openAtOnce, std::string hintKey, float hintTime)
        : mechanic_(mechanic), name_(std::move(name)), openAtOnce_(openAtOnce), hintKey_(std::move(hintKey)),
          hintTime_(hintTime)
    {
    }
    void execute() override { mechanic_->offer(name_, openAtOnce_, hintKey_, hintTime_); }

private:
    TutorialMechanic* mechanic_;
    std::string name_;
    bool openAtOnce_;
    std::string hintKey_;
    float hintTime_;
};

// SHOW_TUTORIAL(name [, open at once (false) [, hint key (TUT_HINT) [, hint seconds (10)]]]).
class ShowTutorialCO : public CommandObj {
public:
    explicit ShowTutorialCO(TutorialMechanic* mechanic) : mechanic_(mechanic) {}
    CommandObjInstance* parse(const std::string& text) override
    {
        const std::vector<std::string> args = splitCommandArgs(text);
        if (args.empty() || args.size() > 4) return nullptr;
        // Arguments are positional: to give a hint time, the open flag and the hint key must be
        // given too. A name alone gives a hint with the two default values.
        return new ShowTutorialCOI(mechanic_, args[0], args.size() > 1 && parseBool(args[1]),
                                   args.size() > 2 ? args[2] : TutorialMechanic::kDefaultHintKey,
                                   args.size() > 3 ? Ozra::narrowToFloat(std::atof(args[3].c_str()))
                                                   : TutorialMechanic::kDefaultHintTime);
    }

private:
    TutorialMechanic* mechanic_;
};

// The layout of the first player's controller; 1, a controller's first layout, without one.
int firstPlayerLayout()
{
    NewInputSubModule* input = NewInputSubModule::instance();
    // The empty check has to precede players()[0], which would otherwise read past the end.
    if (input->players().empty()) return 1;
    const ControllerInstance* controller = input->slotController(input->players()[0]);
    return controller ? controller->layout : 1;
}

}  // namespace

TutorialMechanic::TutorialMechanic(OnRSystem* system, TutorialMechanicInput* input) : input_(input), system_(system) {}

const std::set<std::string>& TutorialMechanic::shownTutorials() { return g_shownTutorials; }

void TutorialMechanic::forgetShownTutorialsForTests() { g_shownTutorials.clear(); }

void TutorialMechanic::registerCommands(OnRSystem& runtime)
{
    runtime.registerCommand("SHOW_TUTORIAL", new ShowTutorialCO(this));
}

void TutorialMechanic::send(const std::string& path, const char* function, const std::vector<MenuSinkValue>& values)
{
    if (sink_) {
        sink_->sendToComponent(path, function, values);
    } else if (MenuManager* menu = gameMenu()) {
        BridgeMenuSink bridge(*menu);
        bridge.sendToComponent(path, function, values);
    }
}

void TutorialMechanic::offer(const std::string& name, bool openAtOnce, const std::string& hintKey, float hintTime)
{
    // The level's flag is tested before the name is recorded, so an offer refused by the flag can
    // still succeed later.
    if (g_shownTutorials.count(name) || !system_ || !system_->tutorialFlag()) return;
    // Recorded at the offer, not at the opening: a tutorial whose hint runs out unanswered is not
    // offered again.
    g_shownTutorials.insert(name);
    counters_.offered.push_back(name);
    tutorialName_ = name;
    hintTime_ = hintTime;
    hintKey_ = hintKey;
    if (openAtOnce) {
        open();
        return;
    }
    hintPending_ = true;
    hintElapsed_ = 0;
    // With the default key the second value is "<key=TUT_HINT>". hideHint builds the same text
    // from hintKey_, so the key must be stored before this line.
    send("subtitles", "ShowHint", {std::string("tutorial_hint"), "<key=" + hintKey_ + ">", true});
}

void TutorialMechanic::hideHint()
{
    hintPending_ = false;
    send("subtitles", "ShowHint", {std::string("tutorial_hint"), "<key=" + hintKey_ + ">", false});
}

void TutorialMechanic::update()
{
    if (!hintPending_) return;
    hintElapsed_ += gameFrameTime;
    // The time is tested first, so a press in the very step that reaches the limit no longer opens
    // the tutorial. With a hint time of 0, the first update hides the hint.
    if (hintElapsed_ >= hintTime_) {
        hideHint();
    } else if (input_ && input_->anyTutorialClosePressed()) {
        // open returns when the tutorial has finished, so the hint is taken down after the page,
        // not before it. If the profile blocks the page, open returns at once and the hint still
        // goes.
        open();
        hideHint();
    }
}

void TutorialMechanic::open()
{
    const auto& settings = PlayersData::instance().settings;
    const auto setting = settings.find("TUTORIALS");
    // A profile without the entry allows tutorials, as does the value 1; any other value, such as
    // 0, leaves before anything is counted or hidden.
    if (setting != settings.end() && setting->second != 1) return;
    counters_.opened.push_back(tutorialName_);
    send("hud", "ShowHud", {false});
    send("qte_screen", "ShowQTEScreen", {false});
    // The page's name and controller layout must reach the screen before run, which does not
    // return until the page is over.
    send("t_tutorials", "SetTutorial", {tutorialName_, firstPlayerLayout()});
    // The level does not step while the page runs: it is drawn behind it only.
    TutorialModule::instance()->run(true, false);
    // These two undo the hiding above. A return added between the hiding and this point would
    // leave both screens hidden.
    send("hud", "RestoreHudAfterHide", {});
    send("qte_screen", "RestoreQTEScreenAfterHide", {});
}
