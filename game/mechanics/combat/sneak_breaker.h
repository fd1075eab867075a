// Enemies that break out of hiding when the players come near.
#pragma once

#include <string>

#include "game/onr/mechanic_stub.h"
#include "game/scene/level_runtime_links.h"

class OnRSystem;

class SneakBreaker : public LevelMechanicStub, public ExternalCleaner {
public:
    static constexpr const char* kName = "SneakBreaker";
    explicit SneakBreaker(OnRSystem* system) : system_(system) {}

    std::string name() const override { return kName; }
    void objectRemoved(PhysicalObjInstance*) override {}
    OnRSystem* system() const { return system_; }

private:
    OnRSystem* system_;
};
