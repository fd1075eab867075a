// The tutorial hints the level shows and the players close.
#pragma once

#include "game/onr/mechanic_stub.h"

class OnRSystem;
class TutorialMechanicInput;

class TutorialMechanic : public LevelMechanicStub {
public:
    TutorialMechanic(OnRSystem* system, TutorialMechanicInput* input) : system_(system), input_(input) {}
    OnRSystem* system() const { return system_; }
    TutorialMechanicInput* input() const { return input_; }

private:
    OnRSystem* system_;
    TutorialMechanicInput* input_;
};
