// The players themselves in a level: per player the weapons in hand (a slot each), the aiming ray
// from the cursor through the camera, grenades and weapon switching on the player's request, the
// pads' aim-assist targets, the blocking of shots by a near surface, the avatar's sounds and the
// services the weapons and the rage call. Found as "AVATAR_MECHANIC".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/maths/maths.h"
#include "engine/sound/sound_manager.h"
#include "game/onr/external_mechanic.h"
#include "game/player/avatar/avatar_player_slot.h"
#include "game/player/avatar/weapon_type.h"
#include "game/player/controller_instance.h"
#include "game/player/menu_sink.h"
#include "game/scene/level_runtime_links.h"
#include "game/scene/physics/physics_scene.h"

class AvatarInputInterface;
class ExtendedObj;
class ExtendedObjInstance;
class OnRCamera;
class OnRSystem;
class Skills;
namespace Ozra {
class SoundSample;
}

class AvatarMechanic : public ExternalMechanic, public ExternalCleaner {
public:
    static constexpr const char* kName = "AVATAR_MECHANIC";
    static constexpr const char* kWeaponsConfig = "data/mechanics/weapons/config.lua";
    static constexpr const char* kAvatarConfig = "data/mechanics/avatar/config.lua";
    // Snap nodes farther from the camera are no aim-assist targets.
    static constexpr float kSnapRange = 50.0f;
    // weaponChoice when no weapon key was pressed.
    static constexpr int kNoChoice = -1;

    struct SnapNode {
        ExtendedObjInstance* object = nullptr;
        int32_t node = -1;
        float radius = 0;
    };

    // weaponNames: one list of weapon names per player. Registers the Lua functions (which act on
    // the mechanic made last), hands the aim snap list to the input and marks the named types used.
    AvatarMechanic(OnRSystem* system, OnRCamera* camera, std::vector<std::unique_ptr<Weapon_Type>> weaponTypes,
                   std::vector<std::vector<std::string>> weaponNames, AvatarInputInterface* input, Skills* skills);
    // Deletes the weapon types last first and releases the sounds.
    ~AvatarMechanic() override;
    AvatarMechanic(const AvatarMechanic&) = delete;
    AvatarMechanic& operator=(const AvatarMechanic&) = delete;

    // Where the avatar and the slots send their "hud" messages (process-wide, not owned; null:
    // nowhere). The program sets the bridge's sink; tests record.
    static void setMenuSink(MenuSink* sink);
    static MenuSink* menuSink();
    // One call to the "hud" screen through that sink (nothing without one).
    static void sendToHud(const char* function, const std::vector<MenuSinkValue>& values);
    // The shooters' blockade mark on the player's cursor: shown while the avatar blocks the
    // shot, taken away at the step after each showing (`shown` is the weapon's flag). True while
    // the shot is blocked.
    static bool showBlockadeMark(AvatarMechanic* avatar, int player, bool& shown);
    // The mechanic the Lua functions act on, or null.
    static AvatarMechanic* current();
    // The process-wide debug flag the debug key flips with the draw-weapons flag.
    static bool debugFlag();

    // ExternalMechanic, in slot order.
    std::string name() const override { return kName; }
    void update() override;
    void draw() override;
    void restore(StateStore* store) override;
    void save(StateStore& store) override;
    void onLevelLoaded() override;
    void clearLevelData() override {}
    void setPaused(bool paused) override;
    // The fifteen LS commands of the avatar, in their order.
    void registerCommands(OnRSystem& runtime) override;
    // ExternalCleaner: the object's snap nodes go and no pad stays locked on it.
    void objectRemoved(PhysicalObjInstance* object) override;

    // Services of the other parts, by player index (0 first).
    int playerCount() const { return int(slots_.size()); }
    // Null for an index outside the players.
    AvatarPlayerSlot* slot(int player);
    void setDamageMultiplier(int player, float value);
    void setInfiniteAmmo(int player, bool on);
    void setInstantReload(int player, bool on);
    void setBowFlag(bool allowed, int player);
    void playEmptyMagazineSound();
    // 0 fail, 1 ok, 2 perfect.
    void playActiveReloadSound(int outcome);
    bool isShotBlocked(int player);
    // The model object for the path: the one a type with that path holds (created false), else a
    // new one loaded on the level's batch or at once (created true).
    ExtendedObj* loadWeaponObject(const std::string& path, bool& created);
    void applyWeaponSet(const std::vector<std::string>& names);
    void switchBackWeapon(int player);
    void onPlayerDeath();
    void releaseWeaponInstances();
    // The input aims at the avatar's snap list again.
    void shareSnapPoints();
    void markWeaponTypeUsed(const std::string& name);
    void setWeaponsDown(bool down, float time);
    void rebuildSnapTargets();
    // This step's requests of a player: a grenade (the grenade key, or alternative fire without a
    // loaded launcher in hand), and the weapon key pressed first (AvatarPlayerSlot::kNextWeapon,
    // an index, or kNoChoice; always kNoChoice while the player may not change weapons).
    bool grenadeRequested(int player);
    int weaponChoice(int player);
    // Sends a "hud" function with the values to the menu sink.
    void sendHud(const std::string& function, const std::vector<MenuSinkValue>& values) const;
    // Answers whether a weapon's launcher holds projectiles (not owned; null: none does).
    void setProjectileQuery(ProjectileQuery* query) { projectiles_ = query; }

    // What the slots and the commands read.
    OnRSystem* system() const { return system_; }
    OnRCamera* camera() const { return camera_; }
    AvatarInputInterface* input() const { return input_; }
    Skills* skills() const { return skills_; }
    const std::vector<std::unique_ptr<Weapon_Type>>& weaponTypes() const { return weaponTypes_; }
    const std::vector<std::vector<std::string>>& weaponNames() const { return weaponNames_; }
    const std::vector<int32_t>& usedWeaponTypes() const { return usedWeaponTypes_; }
    const std::vector<SnapNode>& snapNodes() const { return snapNodes_; }
    std::vector<SnapNode>& snapNodes() { return snapNodes_; }
    const AimSnapTargetList& snapTargets() const { return snapTargets_; }
    float beforeThrowTime() const { return beforeThrowTime_; }
    bool enabled() const { return enabled_; }
    bool weaponsDown() const { return weaponsDown_; }
    bool drawWeapons() const { return drawWeapons_; }
    float blockingRange() const { return blockingRange_; }
    const std::vector<std::string>& blockingMaterials() const { return blockingMaterials_; }
    const Ozra::float3x4& aimTransform() const { return aimTransform_; }

private:
    void restoreFromStore(StateStore& store);
    void releaseSounds();
    Ozra::SoundSample* acquireSound(const std::string& name) const;
    // Once, not looping, in the level's sound group; 0 when nothing plays.
    Ozra::SoundHandle playSound(Ozra::SoundSample* sample) const;
    // Down this step and not in the previous one.
    bool actionPressed(int player, int action) const;

    OnRSystem* system_;
    OnRCamera* camera_;
    Skills* skills_;
    std::vector<int32_t> usedWeaponTypes_;
    std::vector<std::unique_ptr<Weapon_Type>> weaponTypes_;
    std::vector<std::vector<std::string>> weaponNames_;
    // Made in place, one per player, never moved (the weapons keep pointers to their slot).
    std::vector<std::unique_ptr<AvatarPlayerSlot>> slots_;
    AvatarInputInterface* input_;
    bool drawWeapons_ = true;
    AimSnapTargetList snapTargets_;
    std::vector<SnapNode> snapNodes_;
    Ozra::SoundSample* activeReloadSounds_[3] = {nullptr, nullptr, nullptr};  // fail, ok, perfect
    float activeReloadVolume_ = 1.0f;
    Ozra::SoundSample* deathSound_ = nullptr;
    Ozra::SoundSample* emptyMagazineSound_ = nullptr;
    Ozra::SoundHandle emptyMagazineVoice_ = 0;
    float beforeThrowTime_ = 0.5f;
    bool enabled_ = true;
    bool weaponsDown_ = false;
    std::vector<std::string> blockingMaterials_;
    float blockingRange_ = 0.0f;
    Ozra::float3x4 aimTransform_{};
    ProjectileQuery* projectiles_ = nullptr;
    // The blocking ray's hits (one buffer reused shot to shot).
    std::vector<PhysicsScene::CollisionResult> rayHits_;
};
