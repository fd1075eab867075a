// The quick-time events of the level: the gesture game (a direction picks the timeline's next
// branch), the Asura and tapping games (timing and button mashing for points), scripts' input
// registrations ("OnInput"), and the scripted camera. It owns the QTE mechanic that draws the
// prompts on "qte_screen".
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "game/mechanics/qte/qte_mechanic.h"
#include "game/onr/camera/onr_camera.h"
#include "game/onr/external_mechanic.h"
#include "game/onr/timeline/command_obj.h"
#include "game/scene/level_runtime_links.h"

class OnRSystem;
class CGInput;
class Skills;
class ScriptedObjInstance;
class LsTimeline;
class InputListener;

// Key codes: 1 up, 2 down, 3 right, 4 left; 5 is "ACTIVE"; 0 an unknown name.
int qteKeyFromName(const std::string& name);
// A whole number in 1..6 is that number, else the key of the name.
int parseQteKey(const std::string& token);

struct GestureGameItem {
    int key;
    std::string path;
};

// A direction choice: the key pressed picks the timeline's path, item 0 (key -1) is the default
// taken when the time runs out or a direction not offered is pressed.
class GestureGame {
public:
    GestureGame(std::vector<GestureGameItem> items, LsTimeline* timeline, InputListener* listener, float elapsed,
                float limit);
    // Reads player 0's directions; a press ends the game in this step.
    void update();

    std::vector<GestureGameItem> items;
    LsTimeline* timeline;
    InputListener* listener;
    float elapsed;
    float limit;
    bool applyDefault = true;
    std::string taken;  // the path a pressed direction picked; empty until then
};

// Timing: one answer per player within a window cut into bands.
struct AsuraGame {
    std::vector<float> thresholds;
    std::vector<std::string> paths;  // one per band, then "ASURA_FAIL_PATH"
    float duration = 0;
    float elapsed = 0;
    int key = 0;
    bool pressed[2] = {false, false};
    bool wrongKey[2] = {false, false};
    int chosenBand[2] = {-1, -1};
    int points = 0;
    std::string bonusName, bonusIcon;
    bool choiceMade = false;

    int failIndex() const { return int(paths.size()) - 1; }
    // The first threshold at or past e, or the threshold count.
    int bandOf(float e) const;
};

// Button mashing: a bar per player that each new press fills and idle intervals drain.
struct TappingGame {
    float duration = 0;  // 0: no time limit
    float elapsed = 0;
    int key = 0;
    float increment = 0;
    float progress[2] = {0, 0};
    float timers[2] = {0, 0};
    float interval = 0;
    float decay = 0;
    bool previousPress[2] = {false, false};
    int points = 0;
    std::string bonusName, bonusIcon;
};

// How a quick-time event ended, as the listener saw it (for reports).
struct QteEventRecord {
    enum class Kind { kGesture, kAsura, kTapping };
    Kind kind = Kind::kGesture;
    std::string path;    // the gesture's path taken; the Asura band's path
    int player = 0;      // the Asura player who pressed (from 1); 0: the game's timeout
    int band = -1;       // the Asura band delivered
    int points = 0;      // the Asura press's points added; the tapping bonus's points
    bool bonus = false;  // the Asura bonus shown
    bool success = false;  // the tapping game's result
};

// The objects told when a direction key is pressed.
struct InputRegistration {
    int key;
    std::vector<ScriptedObjInstance*> listeners;
    OnRSystem* messageTarget;  // null: firing does nothing
};

class InputListener : public ExternalMechanic, public ExternalCleaner, public ScriptCameraHost {
public:
    static constexpr const char* kName = "InputListener";
    static constexpr const char* kScreen = "qte_screen";
    static constexpr const char* kFailPath = "ASURA_FAIL_PATH";

    // Makes its system the current QTE system and registers the Lua functions.
    InputListener(OnRSystem* system, CGInput* input, Skills* skills);
    // The current QTE system ends with its listener.
    ~InputListener() override;
    InputListener(const InputListener&) = delete;
    InputListener& operator=(const InputListener&) = delete;

    // The system the Lua functions without an object act on; null when its listener is gone.
    static OnRSystem* currentQteSystem();

    // ExternalMechanic.
    std::string name() const override { return kName; }
    void update() override;
    void draw() override {}
    void restore(StateStore* store) override;
    void save(StateStore& store) override;
    void onLevelLoaded() override;
    void clearLevelData() override { gestureGame_.reset(); }
    void setPaused(bool paused) override;
    void registerCommands(OnRSystem& runtime) override;
    // ExternalCleaner: the object leaves every registration; an Asura object is forgotten (its
    // outcome goes to the timeline) and a tapping object too (its result is dropped).
    void objectRemoved(PhysicalObjInstance* object) override;

    void forgetObject(ScriptedObjInstance* object);
    bool hasScriptCamera() const override { return scriptCamera_ != nullptr; }
    void setScriptCamera(ScriptedObjInstance* object, const std::string& nodeName, float blendTime) override;
    // Blends the script camera out and resumes the system; nothing without one.
    void resetScriptCamera(float blendTime);

    void startGestureGame(std::vector<GestureGameItem> items, float limit);
    void registerInput(ScriptedObjInstance* object, int key, bool interactive);
    void unregisterInput(ScriptedObjInstance* object, int key);
    void startAsura(int key, float duration, const std::vector<float>& thresholds,
                    const std::vector<std::string>& paths, bool showInfo, int points, const std::string& bonusName,
                    const std::string& bonusIcon);
    void startTapping(ScriptedObjInstance* object, int key, float duration, float increment, float decay,
                      float interval, int points, const std::string& bonusName, const std::string& bonusIcon);
    void setAsuraObject(ScriptedObjInstance* object) { asuraObject_ = object; }
    // True once the game has ended (also with no game).
    bool updateAsura();
    bool updateTapping();
    // The timeline's SLOW_MOTION request ends.
    void cancelTimelineSlowMotion();
    // The level's points for an answer at elapsed time e.
    int asuraPoints(float e) const;

    // Parts others read.
    OnRSystem* system() const { return system_; }
    CGInput* input() const { return input_; }
    Skills* skills() const { return skills_; }
    QTEMechanic& qte() { return *qte_; }
    GestureGame* gestureGame() const { return gestureGame_.get(); }
    AsuraGame* asuraGame() const { return asuraGame_.get(); }
    TappingGame* tappingGame() const { return tappingGame_.get(); }
    ScriptedObjInstance* asuraObject() const { return asuraObject_; }
    ScriptedObjInstance* tappingObject() const { return tappingObject_; }
    OnRCamera::LookTarget* scriptCamera() const { return scriptCamera_; }
    int cameraBlendDirection() const { return blendDirection_; }
    float cameraBlendSpeed() const { return blendSpeed_; }
    const std::vector<InputRegistration>& registrations() const { return registrations_; }
    const std::vector<std::string>& activePaths() const { return activePaths_; }
    void setActivePaths(std::vector<std::string> paths) { activePaths_ = std::move(paths); }
    const std::vector<std::pair<int, bool>>& pendingReleases() const { return pendingReleases_; }
    bool autoSuccess() const { return autoSuccess_; }
    float pointsMultiplierIncrease() const { return multiplierIncrease_; }
    bool paused() const { return !notPaused_; }

    // The process-wide last announced band of the Asura games.
    static int lastAnnouncedBand();

    // What the listener did since it was made: the events ended, in order; the "OnInput" messages
    // sent to registered objects; the "FinishMiniGame" messages sent and the last one's result.
    const std::vector<QteEventRecord>& eventsEnded() const { return eventsEnded_; }
    int onInputMessages() const { return onInputMessages_; }
    int finishMiniGameMessages() const { return finishMiniGameMessages_; }
    bool lastFinishMiniGameSuccess() const { return lastFinishSuccess_; }

private:
    int playerCount() const;
    void deliverAsuraPath(const std::string& path);
    void asuraTimeout();
    void finishTapping();
    void fire(const InputRegistration& registration);
    void queueRelease(int player) { pendingReleases_.emplace_back(player, false); }
    void setAllPerfectQteLost();
    float frameTime() const;

    OnRSystem* system_;
    ScriptedObjInstance* asuraObject_ = nullptr;
    ScriptedObjInstance* tappingObject_ = nullptr;
    std::unique_ptr<AsuraGame> asuraGame_;
    std::unique_ptr<TappingGame> tappingGame_;
    // A game replaced while it runs (an object's script answering its message starts the next
    // one) stays alive here until the update that ran it is over.
    std::unique_ptr<AsuraGame> replacedAsura_;
    std::unique_ptr<TappingGame> replacedTapping_;
    Skills* skills_;
    std::unique_ptr<QTEMechanic> qte_;
    std::unique_ptr<GestureGame> gestureGame_;
    OnRCamera::LookTarget* scriptCamera_ = nullptr;
    int blendDirection_ = 1;
    float blendSpeed_ = 1.0f;
    std::vector<InputRegistration> registrations_;
    std::vector<std::string> activePaths_;
    CGInput* input_;
    std::vector<std::pair<int, bool>> pendingReleases_;
    bool autoSuccess_ = false;
    float multiplierIncrease_ = 0.0f;
    bool notPaused_ = true;
    std::vector<QteEventRecord> eventsEnded_;
    int onInputMessages_ = 0;
    int finishMiniGameMessages_ = 0;
    bool lastFinishSuccess_ = false;
};

// GESTURE_GAME(limit, default path, key token, path, ...): the auto-success flag is read when the
// parser is made.
class GestureGameCO : public CommandObj {
public:
    explicit GestureGameCO(OnRSystem* system);
    CommandObjInstance* parse(const std::string& text) override;
    bool autoSuccess() const { return autoSuccess_; }

private:
    OnRSystem* system_;
    bool autoSuccess_ = false;
};

// ACTIVE_GAME(key token, path, number, path, number, path, number, path).
class ActiveGameCO : public CommandObj {
public:
    explicit ActiveGameCO(OnRSystem* system) : system_(system) {}
    CommandObjInstance* parse(const std::string& text) override;

private:
    OnRSystem* system_;
};

// ASURA_GAME(duration, key token, fraction, path, fraction, path, fraction, path, fraction, path
// [, points, bonus name, bonus icon [, "no_info"]]).
class AsuraGameCO : public CommandObj {
public:
    explicit AsuraGameCO(OnRSystem* system) : system_(system) {}
    CommandObjInstance* parse(const std::string& text) override;

private:
    OnRSystem* system_;
};
