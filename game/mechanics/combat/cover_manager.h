// The players' covers: holding left, down or right swings the rail camera toward the current
// cover's point in that direction (a look target whose weight rises to 1 while the others fall);
// letting go brings it back. Covers come from the level script's COVER (and the stage) and go
// with CLEAR_COVER.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/sound/sound_cache.h"
#include "game/mechanics/combat/cover_control.h"
#include "game/onr/camera/onr_camera.h"
#include "game/onr/external_mechanic.h"
#include "game/onr/timeline/command_obj.h"
#include "game/scene/objects/extended_obj_instance.h"
#include "game/weapons/combat_links.h"

class OnRSystem;
class CoverInput;
class Skills;
class MicroMoveManager;
class PhysicalObjInstance;
class OnRObjectInstance;

class Cover;

class CoverManager : public ExternalMechanic, public CoverControl {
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
    bool isPointUnprotected(int index) const override;
    int takenDirection() const override;
    bool forcedTarget(int& index) const override;
    void forceTarget(OnRObjectInstance* object, const ExtendedObjNode& node, int index) override;
    void releaseForcedTarget() override;
    bool coverDamage(int index, float damage, PhysicalObjInstance* source) override;
    void pushCover(const std::array<CoverPointSpec, 3>& points) override;
    // The point a node name stands for: "NULL", and a name no level object has, give an absent one.
    CoverPointSpec pointNamed(const std::string& nodeName) const;
    // CLEAR_COVER; also the players' defeat.
    void clearCover() override;

    // "SetForCoverProtection": protected takes every occurrence of the object out of the
    // unprotected objects; not protected appends it.
    void setProtected(PhysicalObjInstance* object, bool isProtected);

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
    // The cover sounds acquired (of the nine names).
    size_t soundCount() const;
    const std::array<std::string, 4>& microMoveNames() const { return microMoveNames_; }
    const std::vector<PhysicalObjInstance*>& unprotectedObjects() const { return unprotected_; }
    // Directions taken (a blend completed) since the manager was made.
    int coversTaken() const { return coversTaken_; }
    bool active() const { return active_; }

    // One of the direction's three sounds (0 left, 1 down, 2 right), picked at random; a missing
    // one plays nothing.
    void playCoverSound(int direction);
    // Counts a direction taken.
    void noteTaken() { ++coversTaken_; }

private:
    void releaseSounds();
    void readConfig();
    std::unique_ptr<Cover> makeCover(const std::array<CoverPointSpec, 3>& points, float speed,
                                     const std::string& loop);

    std::vector<PhysicalObjInstance*> unprotected_;
    std::vector<std::unique_ptr<Cover>> stack_;
    CoverInput* input_;
    float coverSpeed_ = 0.01f;
    OnRSystem* system_;
    std::unique_ptr<Cover> leaving_;
    std::array<std::string, 4> microMoveNames_;  // left, right, down, loop
    bool active_ = true;
    // By name: left_1..3, down_1..3, right_1..3 (direction d's k-th at 3 d + k).
    std::array<Ozra::SoundSample*, 9> sounds_{};
    Ozra::SoundCache* soundCache_ = nullptr;  // where sounds_ came from
    Skills* skills_;
    int coversTaken_ = 0;
};

// COVER(left node, down node, right node): names or "NULL"; missing ones are "NULL", more ignored.
class SetCoverCO : public CommandObj {
public:
    explicit SetCoverCO(CoverManager* covers) : covers(covers) {}
    CommandObjInstance* parse(const std::string& text) override;
    CoverManager* covers;
};

class SetCoverCOI : public CommandObjInstance {
public:
    SetCoverCOI(CoverManager* covers, std::array<std::string, 3> names) : covers(covers), names(std::move(names)) {}
    void execute() override;
    CoverManager* covers;
    std::array<std::string, 3> names;
};

// CLEAR_COVER; arguments are ignored.
class ClearCoverCO : public CommandObj {
public:
    explicit ClearCoverCO(CoverManager* covers) : covers(covers) {}
    CommandObjInstance* parse(const std::string& text) override;
    CoverManager* covers;
};

class ClearCoverCOI : public CommandObjInstance {
public:
    explicit ClearCoverCOI(CoverManager* covers) : covers(covers) {}
    void execute() override;
    CoverManager* covers;
};
