// The players' covers: ducking behind the level's cover points.
#pragma once

#include <string>

#include "game/onr/mechanic_stub.h"

class OnRSystem;
class CoverInput;
class Skills;

class CoverManager : public LevelMechanicStub {
public:
    static constexpr const char* kName = "CoverManager";
    CoverManager(OnRSystem* system, CoverInput* input, Skills* skills)
        : system_(system),
          input_(input),
          skills_(skills)
    {
    }

    std::string name() const override { return kName; }
    // Leaves the current cover (CLEAR_COVER, the players' defeat); there are no covers yet.
    void clearCover() {}
    OnRSystem* system() const { return system_; }
    CoverInput* input() const { return input_; }
    Skills* skills() const { return skills_; }

private:
    OnRSystem* system_;
    CoverInput* input_;
    Skills* skills_;
};
