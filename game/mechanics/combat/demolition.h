// A timed damage objective: the timeline starts a countdown with a damage target, object scripts
// add the damage the players do, and the HUD shows the time left and the fraction reached. The
// target reached in time gives the level's demolition bonus; a time-out fails the objective or,
// when the level asks for it, keeps counting without a limit until the target is reached.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/onr/external_mechanic.h"
#include "game/player/menu_sink.h"

class OnRSystem;

// The running objective's numbers.
struct DemolitionCounter {
    float damage = 0;
    float target = 0;
    float timeLeft = 0;  // seconds
    int32_t shownSeconds = 0;  // the whole seconds last sent to the HUD
    int32_t objectiveId = 0;
    bool resumeTimelineAtEnd = false;
    bool continueAfterTimeOut = false;  // kept for the checkpoint; the mechanic's own flag decides
    int32_t pauseCount = 0;  // above 0 neither time nor damage is counted
    int32_t playerCount = 0;  // kept for the checkpoint only
};

// How each objective ended, for the exit report.
struct DemolitionResult {
    int32_t objectiveId = 0;
    bool success = false;
    bool operator==(const DemolitionResult&) const = default;
};

class Demolition : public ExternalMechanic {
public:
    static constexpr const char* kName = "Demolition";
    enum State : int32_t { kIdle = 0, kRunning = 1, kOvertime = 2 };

    // Registers "IncreaseDamageCounter" and "PauseDemolition" and becomes the objective they act on.
    Demolition(OnRSystem* system, int playerCount);
    // The functions act on nothing afterwards.
    ~Demolition() override;
    Demolition(const Demolition&) = delete;
    Demolition& operator=(const Demolition&) = delete;

    // The objective the Lua functions act on, or null.
    static Demolition* current();

    // Where the HUD messages go: the game's menu unless a sink is given (tests and tools; null
    // goes back to the menu). Not owned.
    void setMenuSink(MenuSink* sink) { sink_ = sink; }

    // ExternalMechanic.
    std::string name() const override { return kName; }
    // Counts the time down and ends the objective.
    void update() override;
    void draw() override {}
    // Null: idle. A store: the saved objective with its whole seconds.
    void restore(StateStore* store) override;
    void save(StateStore& store) override;
    void onLevelLoaded() override {}
    void clearLevelData() override {}
    // "DEMOLITION" and "DEMOLITION_PAUSE".
    void registerCommands(OnRSystem& runtime) override;

    // DEMOLITION: a running objective only takes the continue flag.
    void start(float target, int32_t seconds, int32_t objectiveId, bool pauseTimeline, bool continueAfterTimeOut);
    // DEMOLITION_PAUSE and "PauseDemolition": pauses nest; each resume takes one away.
    void pause(bool pause, bool show);
    // DEMOLITION_PAUSE's extra: pauses the timeline until the objective ends, while one runs.
    void pauseTimelineUntilEnd();
    // "IncreaseDamageCounter": nothing while paused or for an amount that is not finite; the HUD
    // hears the share only once an objective gave a target.
    void addDamage(float amount);

    State state() const { return state_; }
    const DemolitionCounter& counter() const { return counter_; }
    bool continueAfterTimeOut() const { return continueAfterTimeOut_; }
    const std::vector<DemolitionResult>& results() const { return results_; }

private:
    void send(const char* function, const std::vector<MenuSinkValue>& values);
    void finish(bool success, bool final);
    void grantBonus();

    DemolitionCounter counter_;
    State state_ = kIdle;
    OnRSystem* system_;
    bool continueAfterTimeOut_ = false;
    MenuSink* sink_ = nullptr;
    std::vector<DemolitionResult> results_;
};
