// Score and health: each player's record, the star thresholds' score and the level's end when
// the players' health runs out.
#pragma once

#include <memory>
#include <string>

#include "game/onr/mechanic_stub.h"

class AvatarMechanic;
class CoverManager;
class MicroMoveManager;
class Skills;

// Makes the players' records (stateless).
class PlayerDataFactory {
public:
    virtual ~PlayerDataFactory() = default;
};

class BasicMechVisualizer : public LevelMechanicStub {
public:
    static constexpr const char* kName = "BasicMech";

    BasicMechVisualizer(OnRSystem* system, int playerCount, std::unique_ptr<PlayerDataFactory> factory,
                        MicroMoveManager* microMoves, AvatarMechanic* avatar, CoverManager* covers, Skills* skills)
        : system_(system),
          playerCount_(playerCount),
          factory_(std::move(factory)),
          microMoves_(microMoves),
          avatar_(avatar),
          covers_(covers),
          skills_(skills)
    {
    }

    std::string name() const override { return kName; }
    // Whether the level has ended (reason: why); never yet.
    bool takeLevelEnd(std::string&) { return false; }

    OnRSystem* system() const { return system_; }
    int playerCount() const { return playerCount_; }
    MicroMoveManager* microMoves() const { return microMoves_; }
    AvatarMechanic* avatar() const { return avatar_; }
    CoverManager* covers() const { return covers_; }
    Skills* skills() const { return skills_; }

private:
    OnRSystem* system_;
    int playerCount_;
    std::unique_ptr<PlayerDataFactory> factory_;
    MicroMoveManager* microMoves_;
    AvatarMechanic* avatar_;
    CoverManager* covers_;
    Skills* skills_;
};
