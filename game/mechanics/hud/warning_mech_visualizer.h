// Warnings, marks and overhead labels over the level's objects.
#pragma once

#include <string>

#include "game/onr/mechanic_stub.h"
#include "game/scene/level_runtime_links.h"

class OnRSystem;

class WarningMechVisualizer : public LevelMechanicStub, public ExternalCleaner {
public:
    static constexpr const char* kName = "WarningsMech";
    explicit WarningMechVisualizer(OnRSystem* system) : system_(system) {}

    std::string name() const override { return kName; }
    void objectRemoved(PhysicalObjInstance*) override {}
    OnRSystem* system() const { return system_; }

private:
    OnRSystem* system_;
};
