// The physics tuning values of PHYSICS_CUSTOMISATION in "data/config.lua", process-wide.
#pragma once

struct PhysicsSettings {
    float linearDamping = 0.1f;
    float angularDamping = 0.2f;
    float linearSleepingTreshold = 0.8f;
    float angularSleepingTreshold = 1.0f;
    int ragdollsAdditionalDamping = 1;
    float additionalLinearDampingTreshold = 0.6f;   // squared threshold
    float additionalAngularDampingTreshold = 0.6f;  // squared threshold
    float additionalDampingFactor = 0.005f;
};

PhysicsSettings& physicsSettings();

// Runs "data/config.lua" in a fresh state and takes each number of PHYSICS_CUSTOMISATION
// (ragdollsAdditionalDamping only as a boolean); absent or mistyped fields, and numbers that
// are not finite (said on standard error), keep their values. A file or a table read that
// fails (raises, or runs past the instruction limit) is said and changes nothing.
void readPhysicsCustomisation();
