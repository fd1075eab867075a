// The game's level runtime: for one run of one level it makes the skills, the weapons, the
// avatar, the game's mechanics and mini-games and hands them to the on-rails runtime, loads the
// level's own settings, restarts the level and gathers its results. The level module makes one
// per level load; while it lives it is the current game system.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "game/mechanics/level_report.h"
#include "game/onr/onr_system.h"
#include "game/weapons/challenge_stats.h"

class AvatarMechanic;
class BasicMechVisualizer;
class CheckpointMechanic;
class CoverManager;
class Demolition;
class FreeCameraInput;
class GestureBlocker;
class HudDisplay;
class InputListener;
class MicroMoveManager;
class MoviePlayer;
class MusicPlayer;
class ObjectRotationMechanic;
class OverlayImageManager;
class PathChooser;
class ProjectileSystem;
class RageMechanic;
class Skills;
class SneakBreaker;
class Stage;
class SubtitleMechanic;
class TutorialMechanic;
class WaitForAccept;
class WarningMechVisualizer;

// The scores for one, two and three stars.
struct ScoreThresholds {
    int32_t oneStars = 0;
    int32_t twoStars = 0;
    int32_t threeStars = 0;
};

class TharrowSystem : public OnRSystem {
public:
    // The particle quality when data/config.lua says nothing usable.
    static constexpr float kDefaultNearPlaneStart = 0.4f;
    static constexpr float kDefaultNearPlaneEnd = 1.0f;
    static constexpr float kDefaultGlobalCountMultiplier = 1.0f;
    // The sound-effects volume at the profile's full "SFX" (100).
    static constexpr float kFullEffectsVolume = 0.35f;
    // The level's sounds play in this group.
    static constexpr int kLevelSoundGroup = 3;

    // dataFolder: "Data/"; playerCount 1 or 2; weaponSet: every player's weapons, or empty for
    // those of data/config.lua (and then the level's "std_weapon_set").
    TharrowSystem(const std::string& dataFolder, Ozra::Particles::ConfigManager* particles,
                  Ozra_render::ITextureMap* textures, int playerCount, std::vector<std::string> weaponSet);
    ~TharrowSystem() override;

    // The game system alive, or null.
    static TharrowSystem* current();
    // Where the camera's debug free camera reads its input from (null: the input sub-module).
    // Not owned; read when a game system is made.
    static void setFreeCameraInput(FreeCameraInput* input);

    // The particle quality, the level's config tables, the skills, the level itself and the
    // reaction type, for quality 0 high, 1 medium, other low. False when the level did not load
    // or there is no reaction type.
    bool loadLevelSettings(const std::string& levelFolder, int quality);
    // Sets the particle system's near fade and count multiplier from data/config.lua's
    // DATA_PARTICLE table for the quality (defaults where it says nothing).
    void loadParticleSettings(int quality);
    // The level config's tables: the weapon set (unless one was given), the star thresholds and
    // the compressor and limiter of the sound manager and the menu. A config that fails is said.
    void applyLevelConfig(const std::string& levelFolder);
    // The weapon input modes of data/mechanics/weapons/config.lua become the process-wide ones.
    void loadWeaponInputModes();
    // The material map of data/physical_materials.conf (the level runtime asks for it when it
    // makes the scene); the decal names resolve once the level's decal set is loaded.
    void loadPhysicalMaterials(PhysicalMaterialMap& materials);
    // store: back to that checkpoint; null: the level's start.
    void resetLevel(StateStore* store);
    // The level's results at its end: the players' part, then the challenge record's health,
    // justice shots, red barrels and the civilian and policeman flags from player 1's statistics.
    void fillLevelReport(LevelReport& report);
    // The players' part: score, experience, play time, kills, headshots, accuracy and kill chain;
    // the thresholds.
    void collectPlayerStats(LevelReport& report);
    ChallengeStats& challengeStats() { return challengeStats_; }
    const ChallengeStats& challengeStats() const { return challengeStats_; }
    void* gameRecord() override { return &challengeStats_; }

    // The runtime's pause of the level sounds (with the mechanics), and the music with them.
    void setLevelSoundsPaused(bool paused, bool withMusic) override;
    // The level's effects and the movie's sound.
    void setSoundEffectsVolume(float volume) override;

    int playerCount() const { return playerCount_; }
    MusicPlayer* musicPlayer() const { return musicPlayer_; }
    MoviePlayer* moviePlayer() const { return moviePlayer_; }
    BasicMechVisualizer* scoreAndHealth() const { return scoreAndHealth_; }
    AvatarMechanic* avatarMechanic() const { return avatar_; }
    Skills* skills() const { return skills_.get(); }
    PathChooser* pathChooser() const { return pathChooser_; }
    const ScoreThresholds& scoreThresholds() const { return scoreThresholds_; }
    bool weaponSetGiven() const { return weaponSetGiven_; }

    // The names of the runtime's mechanics and mini-games in list order.
    std::vector<std::string> mechanicNames() const;
    std::vector<std::string> miniGameNames() const;

    MicroMoveManager* microMoveManager() const { return microMoves_; }
    WarningMechVisualizer* warningVisualizer() const { return warnings_; }
    InputListener* inputListener() const { return inputListener_; }
    RageMechanic* rageMechanic() const { return rage_; }
    ProjectileSystem* projectileSystem() const { return projectiles_; }
    OverlayImageManager* overlayImages() const { return overlays_; }
    CoverManager* coverManager() const { return covers_; }
    Demolition* demolition() const { return demolition_; }
    HudDisplay* hudDisplay() const { return hud_; }
    SneakBreaker* sneakBreaker() const { return sneakBreaker_; }
    TutorialMechanic* tutorialMechanic() const { return tutorial_; }
    CheckpointMechanic* checkpointMechanic() const { return checkpointNotice_; }
    SubtitleMechanic* subtitleMechanic() const { return subtitles_; }
    ObjectRotationMechanic* objectRotation() const { return objectRotation_; }
    Stage* stage() const { return stage_; }
    WaitForAccept* waitForAccept() const { return waitForAccept_; }
    GestureBlocker* gestureBlocker() const { return gestureBlocker_; }

private:
    std::vector<std::vector<std::string>> playerWeaponLists(const std::vector<std::string>& weaponSet);

    int playerCount_;
    std::unique_ptr<Skills> skills_;
    MicroMoveManager* microMoves_ = nullptr;
    WarningMechVisualizer* warnings_ = nullptr;
    InputListener* inputListener_ = nullptr;
    RageMechanic* rage_ = nullptr;
    ProjectileSystem* projectiles_ = nullptr;
    OverlayImageManager* overlays_ = nullptr;
    CoverManager* covers_ = nullptr;
    Demolition* demolition_ = nullptr;
    HudDisplay* hud_ = nullptr;
    SneakBreaker* sneakBreaker_ = nullptr;
    TutorialMechanic* tutorial_ = nullptr;
    CheckpointMechanic* checkpointNotice_ = nullptr;
    SubtitleMechanic* subtitles_ = nullptr;
    ObjectRotationMechanic* objectRotation_ = nullptr;
    Stage* stage_ = nullptr;
    PathChooser* pathChooser_ = nullptr;
    WaitForAccept* waitForAccept_ = nullptr;
    GestureBlocker* gestureBlocker_ = nullptr;
    MoviePlayer* moviePlayer_ = nullptr;
    MusicPlayer* musicPlayer_ = nullptr;
    bool weaponSetGiven_ = false;
    ScoreThresholds scoreThresholds_;
    ChallengeStats challengeStats_;
    BasicMechVisualizer* scoreAndHealth_ = nullptr;
    AvatarMechanic* avatar_ = nullptr;
};
