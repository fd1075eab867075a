// In-level tutorials: the timeline names one, and the first time it comes up in the program's
// run the players get it at once or see a hint for a while, during which the tutorial action
// opens it. An open tutorial runs the tutorial screen's module modally inside the level step,
// with the HUD and the quick-time-event screen hidden until it ends.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "game/onr/external_mechanic.h"
#include "game/player/menu_sink.h"

class OnRSystem;
class TutorialMechanicInput;

// What the tutorials did in the level, for the exit report.
struct TutorialCounters {
    std::vector<std::string> offered;  // in order
    std::vector<std::string> opened;   // in order
};

class TutorialMechanic : public ExternalMechanic {
public:
    static constexpr const char* kDefaultHintKey = "TUT_HINT";
    static constexpr float kDefaultHintTime = 10.0f;  // seconds

    // input: its tutorial action opens the offered tutorial; null never opens one.
    TutorialMechanic(OnRSystem* system, TutorialMechanicInput* input);

    // Where the messages go: the game's menu unless a sink is given (tests and tools; null goes
    // back to the menu). Not owned.
    void setMenuSink(MenuSink* sink) { sink_ = sink; }

    // ExternalMechanic; the name stays the base's, and nothing is saved.
    // Runs the hint's time and opens the tutorial on the action.
    void update() override;
    void draw() override {}
    void restore(StateStore*) override {}
    void save(StateStore&) override {}
    void onLevelLoaded() override {}
    void clearLevelData() override {}
    // "SHOW_TUTORIAL".
    void registerCommands(OnRSystem& runtime) override;

    // SHOW_TUTORIAL: nothing for a tutorial offered before in this run of the program or while
    // the level allows no tutorials.
    void offer(const std::string& name, bool openAtOnce, const std::string& hintKey, float hintTime);
    // Runs the tutorial screen until it finishes, unless the profile turned tutorials off.
    void open();

    // The tutorials offered since the program started; never emptied.
    static const std::set<std::string>& shownTutorials();
    // Lets tests start from a program that offered none.
    static void forgetShownTutorialsForTests();

    const std::string& tutorialName() const { return tutorialName_; }
    float hintTime() const { return hintTime_; }
    const std::string& hintKey() const { return hintKey_; }
    float hintElapsed() const { return hintElapsed_; }
    bool hintPending() const { return hintPending_; }
    const TutorialCounters& counters() const { return counters_; }

private:
    void send(const std::string& path, const char* function, const std::vector<MenuSinkValue>& values);
    void hideHint();

    TutorialMechanicInput* input_;
    OnRSystem* system_;
    std::string tutorialName_;
    float hintTime_ = kDefaultHintTime;
    std::string hintKey_ = kDefaultHintKey;
    float hintElapsed_ = 0;
    bool hintPending_ = false;
    MenuSink* sink_ = nullptr;
    TutorialCounters counters_;
};
