// A full-screen video the level plays, skipped by an accept.
#pragma once

#include <string>

#include "game/onr/mechanic_stub.h"

class OnRSystem;
class WaitForAcceptInput;
class SubtitleMechanic;

class MoviePlayer : public MiniGameStub {
public:
    static constexpr const char* kName = "MoviePlayer";

    MoviePlayer(OnRSystem* system, WaitForAcceptInput* input, SubtitleMechanic* subtitles)
        : system_(system),
          input_(input),
          subtitles_(subtitles)
    {
    }

    std::string name() const override { return kName; }
    // Pausing and resuming the video while the level's sounds pause (no video plays yet).
    void pause() {}
    void resume() {}
    // The video's sound volume.
    void setVolume(float volume) { volume_ = volume; }
    float volume() const { return volume_; }
    OnRSystem* system() const { return system_; }
    WaitForAcceptInput* input() const { return input_; }
    SubtitleMechanic* subtitles() const { return subtitles_; }

private:
    OnRSystem* system_;
    WaitForAcceptInput* input_;
    SubtitleMechanic* subtitles_;
    float volume_ = 1.0f;
};
