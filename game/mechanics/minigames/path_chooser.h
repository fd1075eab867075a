// The players choose the level's next path, left or right: the choice becomes the preferred path
// of the timeline's next fork.
#pragma once

#include <string>

#include "game/onr/external_mechanic.h"

class OnRSystem;
class PathChooserInput;

class PathChooser : public MiniGame {
public:
    static constexpr const char* kName = "PathChooser";

    PathChooser(OnRSystem* system, PathChooserInput* input) : system_(system), input_(input) {}

    std::string name() const override { return kName; }
    // Until a player chooses; both choices in one step take the left path.
    bool update() override;
    void draw() override {}
    // Hides the "path_chooser" screen and takes its input away.
    void reset(StateStore* store, bool activate) override;
    void save(StateStore&) override {}
    void onLevelLoaded() override {}
    // PATHCHOOSER.
    void registerCommands(OnRSystem& runtime) override;

    void setPaths(const std::string& left, const std::string& right);
    const std::string& leftPath() const { return leftPath_; }
    const std::string& rightPath() const { return rightPath_; }
    OnRSystem* system() const { return system_; }
    PathChooserInput* input() const { return input_; }
    // The choices made since it was made, and the path of the last one (empty before any).
    int choicesMade() const { return choicesMade_; }
    const std::string& chosenPath() const { return chosenPath_; }

private:
    OnRSystem* system_;
    std::string leftPath_;
    std::string rightPath_;
    PathChooserInput* input_;
    int choicesMade_ = 0;
    std::string chosenPath_;
};
