// Object scripts turn a level object in place until one of its axes points at another object
// ("StartRotationToObject"); the mechanic turns each a little every level update and tells the
// object's script "OnRotationFinished" once it faces its target.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/maths/maths.h"
#include "game/onr/external_mechanic.h"
#include "game/scene/level_runtime_links.h"
#include "game/scene/objects/ai_script.h"

class OnRObjectInstance;
class OnRSystem;
class PhysicalObjInstance;

// One running turn: the object, what it turns to face and how.
struct ObjectRotation {
    OnRObjectInstance* object = nullptr;  // not owned
    PhysicalObjInstance* target = nullptr;  // not owned
    // The quaternion angle to the aim shrinks by speed x the game step per update.
    float speed = 0;
    // The local axis that must point at the target: 0 +x, 1 -x, 2 +y, 3 -y, 4 +z, 5 -z.
    int32_t axis = 0;
    // Added to the target's position to give the point to face.
    Ozra::float3 offset = {0, 0, 0};
};

// The running turns of the level; a removed object or target drops its turn, and every restore
// (checkpoint, level start) stops them all.
class ObjectRotationMechanic : public ExternalMechanic, public ExternalCleaner, public LuaVMContainer {
public:
    static constexpr const char* kName = "OBJECT_ROTATION_MECHANIC";

    // Remembers the runtime for the Lua function and registers "StartRotationToObject" in the
    // shared Lua state.
    explicit ObjectRotationMechanic(OnRSystem* runtime);
    ~ObjectRotationMechanic() override;
    ObjectRotationMechanic(const ObjectRotationMechanic&) = delete;
    ObjectRotationMechanic& operator=(const ObjectRotationMechanic&) = delete;

    // Replaces the object's turn when it has one, else adds one.
    void startRotation(OnRObjectInstance* object, PhysicalObjInstance* target, float speed, int32_t axis,
                       const Ozra::float3& offset);

    std::string name() const override { return kName; }
    // Turns every object one step towards its target.
    void update() override;
    void draw() override {}
    void restore(StateStore*) override { rotations.clear(); }
    void save(StateStore&) override {}
    void onLevelLoaded() override {}
    void clearLevelData() override {}
    void registerCommands(OnRSystem&) override {}
    void objectRemoved(PhysicalObjInstance* object) override;

    // The axis number of "XP", "XN", "YP", "YN", "ZP" or "ZN" (exact case); 0 for any other text.
    static int32_t axisFromName(const std::string& name);

    std::vector<ObjectRotation> rotations;  // at most one per object; removal swaps with the last
    OnRSystem* runtime;
};

// Registers "StartRotationToObject" in the shared Lua state and makes runtime the one it reaches
// (null: none, the function then does nothing).
void registerObjectRotationFunction(OnRSystem* runtime);
