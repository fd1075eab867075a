// The stage fight: the timeline stops while the player fights from a three-point cover and the
// enemies of the stage's spawn points come back a while after they die, for as long as the stage
// time runs. Then the stage waits for the last enemies, takes the cover down and finishes.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/core/scripting/script_value.h"
#include "game/onr/camera/onr_camera.h"
#include "game/onr/external_mechanic.h"
#include "game/onr/spawn/spawn_point.h"
#include "game/scene/objects/extended_obj_instance.h"

class OnRSystem;
class OnRObjectInstance;
class PhysicalObjInstance;
class ScriptedObjInstance;
class CoverControl;
class PlayerHits;
class StageInputInterface;
class MicroMoveManager;

// What one stage run did, for the exit report: one record per STAGE executed, kept while the
// stage lives.
struct StageRecord {
    std::string name;
    int deaths = 0;          // deaths reported with a spawn point
    int respawns = 0;        // spawns the stage's own respawning made
    int attacksHit = 0;      // attacks that reached a player
    int attacksOnCover = 0;  // attacks the cover took
    int attacksStoppedByInvulnerability = 0;
    int lastEnemyFlags = 0;  // times the last-enemy flag went to a new object
    int endStep = -1;        // the stage's own update count when it finished
};

class Stage : public MiniGame, public DeathInfoInterface {
public:
    static constexpr const char* kName = "Stage";
    static constexpr const char* kConfigFile = "data\\minigames\\stage\\config.lua";

    // One reported death waiting for its respawn.
    struct RespawnRecord {
        SpawnPoint* spawnPoint = nullptr;
        bool active = true;
        float timer = 0;  // seconds the point has been empty since the death
        float delay = 0;  // seconds
    };
    // SPAWN_IF_COVER: when the player has kept the side's direction for the time, the enemy of
    // point B leaves and a flanker comes out of point A.
    struct CoverSpawn {
        std::string pointA;
        std::string pointB;
        int side = 0;  // 0 "l", 1 "c", 2 "r"
        std::string coverNode;
        float time = 0;  // seconds
    };
    // What a STAGE line sets up; the camera is found when the line is parsed.
    struct Setup {
        std::string name;
        float duration = 0;
        std::array<std::string, 3> coverNodes{"NULL", "NULL", "NULL"};
        bool mayEndInCover = true;
        std::string microMove = "NULL";
        std::array<std::string, 3> coverObjects{"NULL", "NULL", "NULL"};
        bool hasCamera = false;
        OnRObjectInstance* cameraObject = nullptr;
        ExtendedObjNode cameraNode;
        float cameraStart = 0;  // frames
        float cameraEnd = 0;
        float endDelay = 0;  // seconds
    };
    // Invulnerability sides, in the order of the timers and counters.
    enum Side { kL = 0, kR = 1, kC = 2, kA = 3 };

    // Registers "EnemyDead", "AttackPlayer", "StageMessage" and "GetStageMultiplier". Any of the
    // parts may be null (tests): what needs it then does nothing.
    Stage(OnRSystem* system, CoverControl* covers, PlayerHits* players, StageInputInterface* input,
          MicroMoveManager* microMoves);
    // The Lua functions stop acting on it; a held look target goes back to the camera.
    ~Stage() override;
    Stage(const Stage&) = delete;
    Stage& operator=(const Stage&) = delete;

    // The stage the Lua functions act on (the last one through a level start), or null.
    static Stage* current();

    // MiniGame.
    std::string name() const override { return kName; }
    bool update() override;
    void draw() override {}
    void reset(StateStore* store, bool activate) override;
    void save(StateStore& store) override;
    void onLevelLoaded() override;
    // SPAWN_IF_DEAD, SPAWN_IF_ALIVE, SPAWN_IF_COVER, SET_STAGE_MULTIPLIER, STAGE, INVULNERABILITY.
    void registerCommands(OnRSystem& runtime) override;

    // DeathInfoInterface.
    bool isWaiting(const std::string& spawnPointName) override;
    void forget(SpawnPoint* spawnPoint) override;

    // The configuration from another file (tests).
    void onLevelLoadedFrom(const std::string& file);
    // STAGE after the runtime has made this the active mini-game: the cover goes up, the name,
    // times and camera are taken and the player is invulnerable for the after-cover time.
    void start(const Setup& setup);
    // Each of the letters "L", "R", "C", "A" in letters raises (on) or lowers its counter.
    void setInvulnerable(bool on, const std::string& letters);
    void coverInvulnerability(const std::string& letters);
    void setName(const std::string& stageName);
    // A flanker's point B, and every reported death.
    void enemyDied(SpawnPoint* spawnPoint, bool force);
    // "EnemyDead" of an enemy of that spawn point: counted for the run, then enemyDied.
    void enemyDeadReported(SpawnPoint* spawnPoint, bool force);
    // "AttackPlayer": true when the player was hit.
    bool attackPlayer(int player, float damage, const std::string& info, PhysicalObjInstance* source);
    // "StageMessage": to every live enemy of the stage that does not wait for a respawn.
    void sendStageMessage(const std::string& type, const Ozra::ScriptParams& params);
    void addCoverSpawn(CoverSpawn spawn) { coverSpawns_.push_back(std::move(spawn)); }
    void setMultiplier(float value) { multiplier_ = value; }

    // State, for the commands, the Lua functions, the tests and the exit report.
    float multiplier() const { return multiplier_; }
    const std::string& stageName() const { return stageName_; }
    const std::vector<SpawnPoint*>& stagePoints() const { return stagePoints_; }
    const std::map<std::string, std::vector<RespawnRecord>>& groups() const { return groups_; }
    const std::vector<std::pair<SpawnPoint*, int>>& constructDeaths() const { return constructDeaths_; }
    const std::vector<CoverSpawn>& coverSpawns() const { return coverSpawns_; }
    const std::array<int, 4>& sideTimers() const { return sideTimers_; }
    const std::array<int, 4>& invulnerability() const { return invulnerability_; }
    const std::array<float, 3>& timeInDirection() const { return timeInDirection_; }
    int afterCoverFrames() const { return afterCoverFrames_; }
    float respawnTimeMin() const { return respawnTimeMin_; }
    float respawnTimeMax() const { return respawnTimeMax_; }
    float duration() const { return duration_; }
    float elapsed() const { return elapsed_; }
    float endDelay() const { return endDelay_; }
    float endCountdown() const { return endCountdown_; }
    bool mayEndInCover() const { return mayEndInCover_; }
    bool inCover() const { return inCover_; }
    bool running() const { return running_; }
    const std::string& microMove() const { return microMove_; }
    SpawnPoint* flanker() const { return flanker_; }
    bool cameraActive() const { return camera_.active; }
    OnRCamera::LookTarget* cameraLookTarget() const { return camera_.lookTarget; }
    float cameraStartFrame() const { return camera_.startFrame; }
    float cameraEndFrame() const { return camera_.endFrame; }
    OnRSystem* system() const { return system_; }
    CoverControl* covers() const { return covers_; }
    PlayerHits* players() const { return players_; }
    StageInputInterface* input() const { return input_; }
    MicroMoveManager* microMoves() const { return microMoves_; }
    const std::vector<StageRecord>& stageRecords() const { return records_; }

private:
    struct StageCamera {
        bool active = false;
        OnRObjectInstance* object = nullptr;
        ExtendedObjNode node;
        float startFrame = 0;
        float endFrame = 0;
        OnRCamera::LookTarget* lookTarget = nullptr;
    };

    // Whether a respawn record of the group named like the stage holds the point.
    bool heldByCurrentGroup(const SpawnPoint* point) const;
    // The stage spawn point of that name, or null.
    SpawnPoint* stagePointNamed(const std::string& pointName) const;
    // The look target goes back to the camera.
    void dropLookTarget();
    // The record of the stage running now, or null before the first.
    StageRecord* record() { return records_.empty() ? nullptr : &records_.back(); }
    // The stage's steps 1 to 19 of one update, without the update count.
    bool step();

    int afterCoverFrames_ = 30;
    std::array<int, 4> sideTimers_{-1, -1, -1, -1};  // L, R, C, A
    bool inCover_ = false;
    bool running_ = false;
    PlayerHits* players_;
    CoverControl* covers_;
    StageInputInterface* input_;
    OnRSystem* system_;
    std::map<std::string, std::vector<RespawnRecord>> groups_;
    std::vector<SpawnPoint*> stagePoints_;
    std::vector<std::pair<SpawnPoint*, int>> constructDeaths_;
    float duration_ = 0;
    float elapsed_ = 0;
    float respawnTimeMin_ = 3.0f;
    float respawnTimeMax_ = 5.0f;
    std::string stageName_ = "UNKNOWN_STAGE";
    std::string microMove_ = "NULL";
    MicroMoveManager* microMoves_;
    std::vector<CoverSpawn> coverSpawns_;
    std::array<float, 3> timeInDirection_{};
    SpawnPoint* flanker_ = nullptr;
    StageCamera camera_;
    float endDelay_ = 0;
    float endCountdown_ = -1.0f;
    bool mayEndInCover_ = true;
    std::array<int, 4> invulnerability_{};  // L, R, C, A
    float multiplier_ = 1.0f;

    std::vector<StageRecord> records_;
    int updates_ = 0;  // of the stage running now
};
