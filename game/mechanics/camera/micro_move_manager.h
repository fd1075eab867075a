// Small animated camera motions fed to the level camera: micro-move sets (breathing, sway, shake
// that run together until stopped) and named camera actions (recoil, hits) of which one is picked
// at random when asked for. Both come from "data/mechanics/micromove/micromove.lua": each move is
// an animation range of a node of a model file. Found as "MicroMoveManager".
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/loop/batch_queue.h"
#include "game/onr/external_mechanic.h"
#include "game/onr/timeline/command_obj.h"
#include "game/scene/objects/extended_obj_instance.h"
#include "game/weapons/camera_action_starter.h"

class OnRCamera;
class OnRSystem;
namespace Ozra_render {
class ITextureMap;
}

class MicroMoveManager final : public ExternalMechanic, public CameraActionStarter {
public:
    static constexpr const char* kName = "MicroMoveManager";
    static constexpr const char* kFile = "data/mechanics/micromove/micromove.lua";

    // One move of a set: an animation range of a node (-1, -1 and no node when missing) and the
    // camera's id of it while on the camera (-1 when not).
    struct Item {
        float start = -1.0f;
        float end = -1.0f;
        ExtendedObjNode node;
        int32_t id = -1;
    };
    struct MicroMoveSet {
        std::string name;
        std::vector<Item> items;
    };

    // Registers the Lua functions, which act on the manager made last. owner is not used.
    MicroMoveManager(OnRSystem* system, Ozra_render::ITextureMap* textures, void* owner);
    ~MicroMoveManager() override;
    MicroMoveManager(const MicroMoveManager&) = delete;
    MicroMoveManager& operator=(const MicroMoveManager&) = delete;

    // The manager the Lua functions act on, or null.
    static MicroMoveManager* current();

    // ExternalMechanic.
    std::string name() const override { return kName; }
    void update() override;
    void draw() override {}
    void restore(StateStore* store) override;
    void save(StateStore& store) override;
    void onLevelLoaded() override;
    void clearLevelData() override {}
    void registerCommands(OnRSystem& runtime) override;

    // Reads the micro-move file and loads (or queues) every set and action it lists.
    void onLevelLoadedFrom(const std::string& file);
    // On the level load's queue when the runtime has one, else at once.
    void queueLoad(const std::string& name, const std::string& path, const std::vector<std::string>& nodes,
                   const std::vector<std::string>& animations, bool action);
    // One set (or the moves of one action name): per pair the node and the animation's range of
    // the model at path. Only moves with a node and a range go to the camera as actions.
    void loadSet(const std::string& name, const std::string& path, const std::vector<std::string>& nodes,
                 const std::vector<std::string>& animations, bool action);

    void startSet(const std::string& name);
    void stopSet(const std::string& name);
    void stopCurrentSet();
    // CameraActionStarter.
    void startCameraAction(const std::string& name, float time, int flag) override;
    // The same, telling whether one of the name's actions started.
    bool startAction(const std::string& name, float time);
    void setActionsEnabled(bool enabled);
    bool isMicroMoveRunning() const;

    OnRSystem* system() const { return system_; }
    Ozra_render::ITextureMap* textures() const { return textures_; }
    const std::vector<MicroMoveSet>& sets() const { return sets_; }
    const std::map<std::string, std::vector<int32_t>>& actions() const { return actions_; }
    const std::string& currentSet() const { return currentSet_; }
    bool actionsEnabled() const { return actionsEnabled_; }
    float enableTimer() const { return enableTimer_; }
    // Camera actions started on the camera since the manager was made (the program's summary).
    int actionsStarted() const { return actionsStarted_; }

private:
    struct Model {
        std::unique_ptr<ExtendedObj> type;
        std::unique_ptr<ExtendedObjInstance> instance;
    };
    OnRCamera* camera() const;
    // The model at path, loaded on first use; null when it cannot be (no file, no scene).
    Model* findModel(const std::string& path);
    ExtendedObjNode findNode(const std::string& path, const std::string& node);
    AnimationRange findAnimationRange(const std::string& path, const std::string& animation);

    OnRSystem* system_;
    Ozra_render::ITextureMap* textures_;
    std::vector<MicroMoveSet> sets_;
    std::map<std::string, std::vector<int32_t>> actions_;
    std::string currentSet_;
    bool actionsEnabled_ = true;
    float enableTimer_ = -1.0f;
    int actionsStarted_ = 0;
    std::map<std::string, Model> models_;  // by path; each file loads once
    // The last action name found and its ids (map nodes stay in place while the map grows).
    std::string lastAction_;
    const std::vector<int32_t>* lastActionIds_ = nullptr;
};

// A queued load of one entry of the micro-move file; the model file's size is its weight.
class LoadMicroMove : public Ozra::BatchTask {
public:
    LoadMicroMove(MicroMoveManager* manager, std::string name, std::string path, std::vector<std::string> nodes,
                  std::vector<std::string> animations, bool action);
    void run() override;

    int32_t fileSize = 0;
    MicroMoveManager* manager;
    std::string name;
    std::string path;
    std::vector<std::string> nodes;
    std::vector<std::string> animations;
    bool action;
};

// MICROMOVE(set) starts the set, STOP_MICROMOVE(set) stops it; a line with another argument
// count is dropped. The instance finds the manager by name when it runs.
class MicroMoveCO : public CommandObj {
public:
    MicroMoveCO(OnRSystem* runtime, bool stop) : runtime(runtime), stop(stop) {}
    CommandObjInstance* parse(const std::string& text) override;
    OnRSystem* runtime;
    bool stop;
};

class MicroMoveCOI : public CommandObjInstance {
public:
    MicroMoveCOI(OnRSystem* runtime, std::string set, bool stop) : runtime(runtime), set(std::move(set)), stop(stop) {}
    void execute() override;
    OnRSystem* runtime;
    std::string set;
    bool stop;
};
