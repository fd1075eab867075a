// The quick-time events of the level: it listens to the players' directions and buttons while one runs.
#pragma once

#include <string>

#include "game/onr/mechanic_stub.h"
#include "game/scene/level_runtime_links.h"

class OnRSystem;
class CGInput;
class Skills;

class InputListener : public LevelMechanicStub, public ExternalCleaner {
public:
    static constexpr const char* kName = "InputListener";
    InputListener(OnRSystem* system, CGInput* input, Skills* skills)
        : system_(system),
          input_(input),
          skills_(skills)
    {
    }

    std::string name() const override { return kName; }
    void objectRemoved(PhysicalObjInstance*) override {}
    OnRSystem* system() const { return system_; }
    CGInput* input() const { return input_; }
    Skills* skills() const { return skills_; }

private:
    OnRSystem* system_;
    CGInput* input_;
    Skills* skills_;
};
