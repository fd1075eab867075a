// The players choose the level's next path, left or right.
#pragma once

#include <string>

#include "game/onr/mechanic_stub.h"

class OnRSystem;
class PathChooserInput;

class PathChooser : public MiniGameStub {
public:
    static constexpr const char* kName = "PathChooser";

    PathChooser(OnRSystem* system, PathChooserInput* input) : system_(system), input_(input) {}

    std::string name() const override { return kName; }
    OnRSystem* system() const { return system_; }
    PathChooserInput* input() const { return input_; }

private:
    OnRSystem* system_;
    PathChooserInput* input_;
};
