// The level waits until a player accepts.
#pragma once

#include <string>

#include "game/onr/mechanic_stub.h"

class OnRSystem;
class HudDisplay;
class WaitForAcceptInput;

class WaitForAccept : public MiniGameStub {
public:
    static constexpr const char* kName = "WaitForAccept";

    WaitForAccept(OnRSystem* system, HudDisplay* hud, WaitForAcceptInput* input)
        : system_(system),
          hud_(hud),
          input_(input)
    {
    }

    std::string name() const override { return kName; }
    OnRSystem* system() const { return system_; }
    HudDisplay* hud() const { return hud_; }
    WaitForAcceptInput* input() const { return input_; }

private:
    OnRSystem* system_;
    HudDisplay* hud_;
    WaitForAcceptInput* input_;
};
