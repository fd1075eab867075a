// The level's music tracks.
#pragma once

#include <string>

#include "game/onr/mechanic_stub.h"

class OnRSystem;

class MusicPlayer : public LevelMechanicStub {
public:
    static constexpr const char* kName = "MUSIC_PLAYER";
    explicit MusicPlayer(OnRSystem* system) : system_(system) {}

    std::string name() const override { return kName; }
    OnRSystem* system() const { return system_; }
    void pause() { paused_ = true; }
    void resume() { paused_ = false; }
    bool paused() const { return paused_; }

private:
    OnRSystem* system_;
    bool paused_ = false;
};
