// The on-screen side of quick-time events: key prompts on the "qte_screen" menu screen, the
// Asura and tapping displays, and the reservation of the players' face buttons while they run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CGInput;
class MenuArgs;
class MenuValue;

// One key prompt of one player. It announces itself ("ShowQTE") when made; an interactive one
// reacts to the player's first direction press with success or failure, or fails when its time
// is up; a non-interactive one only shows until its owner hides it.
class QtePrompt {
public:
    // Player numbers count from 1; keys are 1 up, 2 down, 3 right, 4 left.
    QtePrompt(int playerNumber, int key, float limit, const std::string& screen, CGInput* input, bool interactive);
    // Sends nothing.
    ~QtePrompt();
    QtePrompt(const QtePrompt&) = delete;
    QtePrompt& operator=(const QtePrompt&) = delete;

    // Calls the screen's function with the prompt's direction name, "PC", controller name,
    // player number and the current player count.
    void send(const std::string& function);
    // What one step of many prompts reads once for a player: the controller name with its
    // version, and whether a direction was pressed (asked when a prompt first needs it).
    struct PlayerStep {
        const std::string* name = nullptr;
        uint32_t nameVersion = 0;
        int8_t pressed = -1;  // -1: not asked yet
    };
    // One step of dt seconds; false once the prompt has finished. The prompt first takes its
    // player's controller name from the input, or the one the step gives, which it copies only
    // when its version differs from that of the name it holds.
    bool update(float dt);
    bool update(float dt, PlayerStep& step)
    {
        if (input_ && step.nameVersion != nameVersion_) {
            controllerName_ = *step.name;
            nameVersion_ = step.nameVersion;
        }
        // The usual step, made here: a prompt that only shows, or one in time whose player
        // pressed no direction.
        if (!interactive_ || (!(limit_ <= elapsed_) && input_ && step.pressed == 0)) {
            elapsed_ += dt;
            return true;
        }
        return react(dt, step);
    }

    // "up", "down", "right", "left", else "NULL".
    static const char* directionName(int key);

    int key() const { return key_; }
    int playerNumber() const { return playerNumber_; }
    bool interactive() const { return interactive_; }
    // The player answered with the prompt's direction (its step sent "SuccessQTE").
    bool succeeded() const { return succeeded_; }
    // The other player's prompt of the same event: a result shown on one shows on both.
    QtePrompt* partner() const { return partner_; }
    void setPartner(QtePrompt* partner) { partner_ = partner; }

private:
    // An interactive prompt's step past its name: it fails when its time is up, else answers the
    // player's first direction press.
    bool react(float dt, PlayerStep& step);

    int key_;
    CGInput* input_;
    float elapsed_ = 0.0f;
    float limit_;
    bool interactive_;
    bool succeeded_ = false;
    int playerNumber_;
    std::string screen_;
    std::string controllerName_;
    uint32_t nameVersion_ = 0;  // of the name given last; 0 for one read by the prompt itself
    QtePrompt* partner_ = nullptr;
};

// The input listener's prompts and displays.
class QTEMechanic {
public:
    explicit QTEMechanic(CGInput* input);
    // Discards the prompts without a word to the screen.
    virtual ~QTEMechanic();
    QTEMechanic(const QTEMechanic&) = delete;
    QTEMechanic& operator=(const QTEMechanic&) = delete;

    // Every prompt steps with the level frame time; finished ones keep their answer on the screen
    // for kAnswerShown seconds of it, then are hidden and deleted.
    virtual void update();

    void showPrompt(int key, const std::string& screen, float limit, bool interactive);
    // The oldest prompt of the key (none: nothing at all).
    void hidePrompt(int key);
    void finishPrompt(int key);
    // Hides every prompt, answered or not, and deletes it (the level restores).
    void hideAll();
    // Lets every player's face buttons go (a prompt answered by its key keeps them reserved).
    void releaseFaceButtons() { reserveFaceButtons(false); }
    void startAsura(int key, float duration, bool showInfo);
    void startTapping(int key, float duration);
    void resetControls(bool asuraWasRunning, bool tappingWasRunning);
    // To "qte_screen".
    void sendToScreen(const std::string& function, const MenuArgs& args);

    // Prompts not yet answered.
    size_t promptCount() const { return prompts_.size(); }
    int playerCount() const { return playerCount_; }
    // Totals since the mechanic was made: prompts shown; of the finished ones, those answered with
    // their direction and those that failed (a wrong direction, the time up or finishPrompt); those
    // gone from the screen (hidden, their answer shown out, or replaced by a new prompt of their
    // direction).
    int promptsShown() const { return shown_; }
    int promptsSucceeded() const { return succeeded_; }
    int promptsFailed() const { return failed_; }
    int promptsHidden() const { return hidden_; }

    // Level seconds an answered prompt's success or failure stays on the screen.
    static constexpr float kAnswerShown = 0.5f;

private:
    struct Answered {
        QtePrompt* prompt;  // owned
        float left;         // level seconds until it is hidden
    };
    // The prompt leaves the list of live prompts; its answer stays shown for kAnswerShown.
    void keepAnswer(QtePrompt* prompt);
    // Removes the oldest prompt of the key from the list and hands it over; null when none.
    QtePrompt* takeOldest(int key);
    // Every player below the player count (at most two).
    void reserveFaceButtons(bool reserved);
    // The player count from the input sub-module, and the table of the players' controller names
    // (at most two) by player number; their face buttons are reserved. lastName: the last
    // player's name (unchanged with no players).
    MenuValue controllerTable(std::string& lastName);

    // A player's controller name as last read, and its version: a new number each time a read
    // name differs, so that the prompts compare numbers rather than names.
    struct PlayerName {
        std::string name;
        uint32_t version = 0;
    };
    const PlayerName& readName(int player);

    CGInput* input_;
    PlayerName names_[2];
    std::string nameRead_;
    uint32_t lastNameVersion_ = 0;
    std::vector<QtePrompt*> finished_;  // of the step, kept for its storage
    std::vector<QtePrompt*> prompts_;  // owned, oldest first
    std::vector<Answered> answered_;   // oldest first
    int playerCount_ = 2;
    int shown_ = 0, succeeded_ = 0, failed_ = 0, hidden_ = 0;
};
