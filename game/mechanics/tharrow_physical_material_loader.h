// The level's physical materials for the game system. Until the game reads its own materials
// file it hands on to the loader the program sets (the demo's materials); without one the map
// stays as it is.
#pragma once

#include "game/scene/level_runtime_links.h"

class OnRSystem;

class TharrowPhysicalMaterialLoader : public PhysicalMaterialLoader {
public:
    explicit TharrowPhysicalMaterialLoader(OnRSystem* system) : system_(system) {}

    void fill(PhysicalMaterialMap& materials) override;
    OnRSystem* system() const { return system_; }

    // The loader every game system's materials come from (null: none). Not owned.
    static void setStandIn(PhysicalMaterialLoader* loader);
    static PhysicalMaterialLoader* standIn();

private:
    OnRSystem* system_;
};
