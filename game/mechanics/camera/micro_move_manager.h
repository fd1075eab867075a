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

#include "game/onr/external_mechanic.h"
#include "game/scene/objects/extended_obj_instance.h"
#include "game/weapons/camera_action_starter.h"

class OnRSystem;
namespace Ozra_render {
class ITextureMap;
}

class MicroMoveManager : public ExternalMechanic, public CameraActionStarter {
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

    void startSet(const std::string& name);
    void stopSet(const std::string& name);
    void stopCurrentSet();
    // CameraActionStarter.
    void startCameraAction(const std::string& name, float time, int flag) override;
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
    OnRSystem* system_;
    Ozra_render::ITextureMap* textures_;
    std::vector<MicroMoveSet> sets_;
    std::map<std::string, std::vector<int32_t>> actions_;
    std::string currentSet_;
    bool actionsEnabled_ = true;
    float enableTimer_ = -1.0f;
    int actionsStarted_ = 0;
};
