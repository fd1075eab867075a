// The players block an enemy's blow with a direction gesture: the level waits, with a prompt per
// player on "qte_screen", until one of them presses the awaited direction.
#pragma once

#include <array>
#include <string>

#include "game/onr/external_mechanic.h"

class OnRSystem;
class CGInput;
class QtePrompt;

class GestureBlocker : public MiniGame {
public:
    static constexpr const char* kName = "GestureBlocker";

    GestureBlocker(OnRSystem* system, CGInput* input) : input_(input), system_(system) {}
    // Deletes the prompts without a word to the screen.
    ~GestureBlocker() override;
    GestureBlocker(const GestureBlocker&) = delete;
    GestureBlocker& operator=(const GestureBlocker&) = delete;

    std::string name() const override { return kName; }
    // Until the gesture is made; a blocker restored from a checkpoint finishes at once.
    bool update() override;
    void draw() override {}
    void reset(StateStore* store, bool activate) override;
    void save(StateStore& store) override;
    void onLevelLoaded() override {}
    // GESTURE_BLOCK.
    void registerCommands(OnRSystem& runtime) override;

    // Awaits the direction (1 up, 2 down, 3 right, 4 left) with a prompt for each player (two at most).
    void start(int kind);
    // "HideQTE" through every prompt, which then goes.
    void hidePrompts();

    int kind() const { return kind_; }
    bool restored() const { return restored_; }
    // The player's prompt, or null.
    QtePrompt* prompt(int player) const
    {
        return player >= 0 && player < kPlayers ? prompts_[size_t(player)] : nullptr;
    }
    OnRSystem* system() const { return system_; }
    CGInput* input() const { return input_; }
    // Totals since it was made: gestures made (the blocker finished by a press) and other
    // directions pressed while it waited.
    int gesturesMade() const { return gesturesMade_; }
    int wrongPresses() const { return wrongPresses_; }

private:
    static constexpr int kPlayers = 2;
    // The players the loops visit: the input's player count, at most kPlayers.
    static int playersInGame();

    int kind_ = 0;
    CGInput* input_;
    OnRSystem* system_;
    std::array<QtePrompt*, kPlayers> prompts_{};
    bool restored_ = false;
    int gesturesMade_ = 0, wrongPresses_ = 0;
};
