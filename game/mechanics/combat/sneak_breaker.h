// Alarm points on nodes of level objects: while the rail camera is closer to such a node than its
// radius, the object's script hears "SneakFail" once per step, until the script takes the breaker
// away.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/onr/external_mechanic.h"
#include "game/scene/level_runtime_links.h"
#include "game/scene/objects/ai_script.h"
#include "game/scene/objects/extended_obj_instance.h"

class OnRSystem;

struct SneakBreakerEntry {
    ExtendedObjInstance* object = nullptr;  // told when it has a script
    ExtendedObjNode node;
    float radiusSquared = 0;
    uint32_t examined = 0;  // the step that last looked at it
};

class SneakBreaker : public ExternalMechanic, public ExternalCleaner, public LuaVMContainer {
public:
    static constexpr const char* kName = "SneakBreaker";
    // Registers "AddSneakBreaker" and "RemoveSneakBreaker" and becomes the mechanic they act on.
    explicit SneakBreaker(OnRSystem* system);
    ~SneakBreaker() override;
    SneakBreaker(const SneakBreaker&) = delete;
    SneakBreaker& operator=(const SneakBreaker&) = delete;

    // ExternalMechanic.
    std::string name() const override { return kName; }
    // Every entry present at the step's start is looked at once; one whose squared radius is above
    // its node's squared distance to the camera tells its object "SneakFail" with "breakerNode".
    void update() override;
    void draw() override {}
    // Any restore, the level's start too, removes every entry.
    void restore(StateStore*) override { entries_.clear(); }
    void save(StateStore&) override {}
    void onLevelLoaded() override {}
    void clearLevelData() override {}
    void registerCommands(OnRSystem&) override {}
    // ExternalCleaner: the object's entries go.
    void objectRemoved(PhysicalObjInstance* object) override;

    // A node the object lacks adds nothing.
    void add(ExtendedObjInstance* object, const std::string& node, float radius);
    // The first entry of that object and node goes, the last one taking its place.
    void remove(ExtendedObjInstance* object, const std::string& node);

    const std::vector<SneakBreakerEntry>& entries() const { return entries_; }
    // "SneakFail" messages sent since the mechanic was made (for the program's report).
    int fails() const { return fails_; }

    // The mechanic the Lua functions act on, or null.
    static SneakBreaker* current();

private:
    // Drops entry i; the last takes its place.
    void erase(size_t i);

    OnRSystem* system_;
    std::vector<SneakBreakerEntry> entries_;
    uint32_t step_ = 0;
    uint32_t changes_ = 0;  // removals since the mechanic was made
    int fails_ = 0;
};
