// The loaded scene property sets of a level, up to four weighted slots, and the
// per-frame blend of the slotted sets into the scene's effects, sun, camera
// distances and level-of-detail multiplier; with the scene's side of a timed
// cross-fade from one set to another.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "game/scene/properties/scene_properties.h"

namespace Ozra_render {
class RenderEffect;
}
class StateStore;

class ScenePropsManager {
public:
    static constexpr int kSlotCount = 4;
    // Fills a new set from the file at path (the scene's loadPropsSet).
    using SetLoader = std::function<void(const std::string& path, ScenePropsParams& params)>;

    struct Set {
        std::string path;
        std::unique_ptr<ScenePropsParams> params;
    };
    struct Slot {
        float weight = 0.0f;
        ScenePropsParams* params = nullptr;  // null: empty
    };
    // One effect object per name, made once for the process by the first manager.
    struct TableEntry {
        std::string name;
        Ozra_render::RenderEffect* effect = nullptr;
    };

    explicit ScenePropsManager(SetLoader loader = loadPropsSet);
    ~ScenePropsManager();
    ScenePropsManager(const ScenePropsManager&) = delete;
    ScenePropsManager& operator=(const ScenePropsManager&) = delete;

    // The index of the set loaded from exactly this path; loads it first when there is none
    // (a file that does not load still gives a set, with defaults).
    int32_t getOrLoad(const std::string& path);
    // set -1 empties the slot; slot or set indices out of range change nothing.
    void setSlot(int slot, int set, float weight);
    // Blends the slotted sets into the outputs; nothing while slot 0 is empty.
    void update(float dt, std::vector<Ozra_render::RenderEffect*>& effects, SunSettings& sun, float& near, float& far,
                float& lod);

    // Checkpoints: the slots as {weight, identity of the set} pairs, each loaded set pushed as an
    // object of its own. A restore makes the colour-correction effect anew, then takes the slots
    // back (sets matched by their load order); a null store empties every slot.
    void save(StateStore& store);
    void restore(StateStore* store);

    const std::vector<Set>& sets() const { return sets_; }
    const Slot& slot(int index) const { return slots_[size_t(index)]; }

    static const std::vector<TableEntry>& effectTable();
    // The colour-cube texture chosen by the latest blend.
    static Ozra_render::IRenderTexture* blendColourCube();
    // Deletes the process's effect objects once nothing draws with them any more (the program
    // at shutdown, after the render runners are idle); the next manager makes them anew.
    static void releaseEffectTable();
    // Drops the process's effect objects (tests start from an empty table).
    static void resetEffectTableForTests() { releaseEffectTable(); }

private:
    // The slotted sets' effects merged into out, weighted.
    void blendEffects(ScenePropsParams& out);
    SunSettings blendSun() const;
    static void remakeColourCorrection();

    std::vector<Set> sets_;
    Slot slots_[kSlotCount];
    SetLoader loader_;
    Ozra_render::IRenderTexture* lastColourCube_ = nullptr;
};

// The scene's side of the blend: which sets sit in slots 0 and 1 with what weight, over a fade.
struct ScenePropsFade {
    int32_t currentSet = 0;
    int32_t targetSet = -1;  // -1: no fade
    float blendProgress = 0.0f;
    float blendElapsed = 0.0f;   // seconds
    float blendDuration = 0.0f;  // seconds
    float blendRate = 0.0f;      // 1 / duration
    bool blending = true;        // set while a fade runs; cleared only by setSceneProps

    // The set at path becomes the current one, alone in slot 0. Always true.
    bool setSceneProps(ScenePropsManager& manager, const std::string& path);
    // Starts a fade to name + ".scnprop" over seconds (restarting one that runs).
    void blendToSceneProps(ScenePropsManager& manager, const std::string& name, float seconds);
    // Advances the fade by the game time since the previous drawn frame and blends into props.
    void updateSceneProps(ScenePropsManager& manager, MySceneProperties& props, float dt);
};
