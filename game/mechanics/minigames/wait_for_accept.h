// The level waits, with some HUD elements shown, until a player accepts.
#pragma once

#include <string>
#include <vector>

#include "game/onr/external_mechanic.h"

class OnRSystem;
class HudDisplay;
class WaitForAcceptInput;

class WaitForAccept : public MiniGame {
public:
    static constexpr const char* kName = "WaitForAccept";

    WaitForAccept(OnRSystem* system, HudDisplay* hud, WaitForAcceptInput* input)
        : system_(system),
          hud_(hud),
          input_(input)
    {
    }

    std::string name() const override { return kName; }
    // Shows the elements at the first step; hides them and finishes when a player accepts.
    bool update() override;
    void draw() override {}
    // Only a checkpoint changes anything: its names and shown flag come back.
    void reset(StateStore* store, bool activate) override;
    void save(StateStore& store) override;
    void onLevelLoaded() override {}
    // WAIT_FOR_ACCEPT.
    void registerCommands(OnRSystem& runtime) override;

    void setNames(const std::vector<std::string>& names) { names_ = names; }
    // "SetVisibility" of the element to "hud".
    void showElement(const std::string& name, bool visible);

    const std::vector<std::string>& names() const { return names_; }
    bool shown() const { return shown_; }
    OnRSystem* system() const { return system_; }
    HudDisplay* hud() const { return hud_; }
    WaitForAcceptInput* input() const { return input_; }
    // Totals since it was made: the times it showed its elements and the accepts that ended it.
    int timesShown() const { return timesShown_; }
    int accepts() const { return accepts_; }

private:
    std::vector<std::string> names_;
    OnRSystem* system_;
    HudDisplay* hud_;
    WaitForAcceptInput* input_;
    bool shown_ = false;
    int timesShown_ = 0, accepts_ = 0;
};
