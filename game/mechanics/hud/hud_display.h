// The HUD's elements over the level's objects (hit markers, target frames, counters).
#pragma once

#include <memory>
#include <string>

#include "game/onr/mechanic_stub.h"
#include "game/scene/level_runtime_links.h"

// Makes the HUD's elements (stateless).
class HudElementFactory {
public:
    virtual ~HudElementFactory() = default;
};

class HudDisplay : public LevelMechanicStub, public ExternalCleaner {
public:
    static constexpr const char* kName = "HudDisplay";

    HudDisplay(OnRSystem* system, std::unique_ptr<HudElementFactory> factory)
        : system_(system), factory_(std::move(factory))
    {
    }

    std::string name() const override { return kName; }
    void objectRemoved(PhysicalObjInstance*) override {}
    OnRSystem* system() const { return system_; }

private:
    OnRSystem* system_;
    std::unique_ptr<HudElementFactory> factory_;
};
