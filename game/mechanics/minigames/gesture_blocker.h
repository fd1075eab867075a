// The players block an enemy's blow with a direction gesture.
#pragma once

#include <string>

#include "game/onr/mechanic_stub.h"

class OnRSystem;
class CGInput;

class GestureBlocker : public MiniGameStub {
public:
    static constexpr const char* kName = "GestureBlocker";

    GestureBlocker(OnRSystem* system, CGInput* input) : system_(system), input_(input) {}

    std::string name() const override { return kName; }
    OnRSystem* system() const { return system_; }
    CGInput* input() const { return input_; }

private:
    OnRSystem* system_;
    CGInput* input_;
};
