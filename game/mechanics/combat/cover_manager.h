// The players' covers: holding left, down or right swings the rail camera toward the current
// cover's point in that direction (a look target whose weight rises to 1 while the others fall);
// letting go brings it back. Covers come from the level script's COVER (and the stage) and go
// with CLEAR_COVER.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "engine/sound/sound_cache.h"
#include "game/onr/camera/onr_camera.h"
#include "game/onr/external_mechanic.h"
#include "game/scene/objects/extended_obj_instance.h"
#include "game/weapons/combat_links.h"

class OnRSystem;
class CoverInput;
class Skills;
class MicroMoveManager;
class PhysicalObjInstance;
class OnRObjectInstance;

// One point a cover is made from; both object and node none for an absent point.
struct CoverPointSpec {
    OnRObjectInstance* object = nullptr;
    ExtendedObjNode node;
    PhysicalObjInstance* pointObject = nullptr;
};

class Cover;

class CoverManager : public ExternalMechanic, public CoverQuery {
public:
    static constexpr const char* kName = "CoverManager";
    // Registers "SetForCoverProtection" and becomes the manager it acts on.
    CoverManager(OnRSystem* system, CoverInput* input, Skills* skills);
    // Releases the sounds; the covers' look targets go with the camera.
    ~CoverManager() override;
    CoverManager(const CoverManager&) = delete;
    CoverManager& operator=(const CoverManager&) = delete;

    // ExternalMechanic.
    std::string name() const override { return kName; }
    void update() override;
    void draw() override {}
    void restore(StateStore* store) override;
    void save(StateStore& store) override;
    void onLevelLoaded() override;
    void clearLevelData() override {}
    void setPaused(bool paused) override { active_ = !paused; }
    void registerCommands(OnRSystem& runtime) override;

    // What other mechanics ask; all on the current cover (the top of the stack).
    bool currentCover(int& direction) override;
    bool isPointUnprotected(int index) const;
    int takenDirection() const;
    bool forcedTarget(int& index) const;
    void forceTarget(OnRObjectInstance* object, const ExtendedObjNode& node, int index);
    void releaseForcedTarget();
    bool coverDamage(int index, float damage, PhysicalObjInstance* source);
    void pushCover(const std::array<CoverPointSpec, 3>& points);
    // CLEAR_COVER; also the players' defeat.
    void clearCover();

    // The manager the Lua function acts on, or null.
    static CoverManager* current();

    // For tests and the program's report.
    size_t coverCount() const;
    // The current cover's state text ("000" to "111", left, down, right), "" without a cover.
    std::string currentState() const;
    // The current cover's look-target weight of a direction (0 left, 1 down, 2 right; 3 the forced
    // one), -1 without a cover or such a target.
    float currentWeight(int direction) const;
    bool hasLeavingCover() const;
    float coverSpeed() const { return coverSpeed_; }
    size_t soundCount() const { return sounds_.size(); }
    const std::vector<PhysicalObjInstance*>& unprotectedObjects() const { return unprotected_; }
    // Directions taken (a blend completed) since the manager was made.
    int coversTaken() const { return coversTaken_; }
    bool active() const { return active_; }

private:
    std::vector<PhysicalObjInstance*> unprotected_;
    std::vector<std::unique_ptr<Cover>> stack_;
    CoverInput* input_;
    float coverSpeed_ = 0.01f;
    OnRSystem* system_;
    std::unique_ptr<Cover> leaving_;
    std::array<std::string, 4> microMoveNames_;  // left, right, down, loop
    bool active_ = true;
    std::vector<Ozra::SoundSample*> sounds_;
    Skills* skills_;
    int coversTaken_ = 0;
};
