// The subtitles of the level's spoken lines.
#pragma once

#include "game/onr/mechanic_stub.h"

class OnRSystem;

class SubtitleMechanic : public LevelMechanicStub {
public:
    explicit SubtitleMechanic(OnRSystem* system) : system_(system) {}
    OnRSystem* system() const { return system_; }

private:
    OnRSystem* system_;
};
