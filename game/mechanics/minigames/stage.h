// The stage fight: the players hold a place while waves of enemies come.
#pragma once

#include <string>

#include "game/onr/mechanic_stub.h"

class OnRSystem;
class CoverManager;
class BasicMechVisualizer;
class StageInputInterface;
class MicroMoveManager;

class Stage : public MiniGameStub {
public:
    static constexpr const char* kName = "Stage";

    Stage(OnRSystem* system, CoverManager* covers, BasicMechVisualizer* scoreAndHealth, StageInputInterface* input,
          MicroMoveManager* microMoves)
        : system_(system),
          covers_(covers),
          scoreAndHealth_(scoreAndHealth),
          input_(input),
          microMoves_(microMoves)
    {
    }

    std::string name() const override { return kName; }
    OnRSystem* system() const { return system_; }
    CoverManager* covers() const { return covers_; }
    BasicMechVisualizer* scoreAndHealth() const { return scoreAndHealth_; }
    StageInputInterface* input() const { return input_; }
    MicroMoveManager* microMoves() const { return microMoves_; }

private:
    OnRSystem* system_;
    CoverManager* covers_;
    BasicMechVisualizer* scoreAndHealth_;
    StageInputInterface* input_;
    MicroMoveManager* microMoves_;
};
