/*
 * The level is held here until a player presses one awaited direction. The command checks the
 * direction and finds the registered blocker while parsing; on execution it makes the blocker the
 * running mini-game and calls start, which creates the prompts. update then returns true for as
 * long as the wait lasts and false once it is over. The blocker owns its prompts through plain
 * pointers, so each place that deletes one also clears or refills its slot. A checkpoint keeps
 * just the awaited direction.
 */
#include "game/mechanics/minigames/gesture_blocker.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "engine/core/scripting/state_store.h"
#include "game/mechanics/qte/qte_mechanic.h"
#include "game/onr/onr_system.h"
#include "game/onr/timeline/command_obj.h"
#include "game/player/input_interfaces.h"
#include "game/player/new_input_sub_module.h"
#include "game/scene/level_runtime_links.h"

namespace {

// Long enough that the prompt never runs out while the level waits.
constexpr float kPromptLimit = 100000.0f;

class GestureBlockerCOI : public CommandObjInstance {
public:
    GestureBlockerCOI(GestureBlocker* blocker, OnRSystem* system, int kind)
        : blocker_(blocker),
          system_(system),
          kind_(kind)
    {
    }
    void execute() override
    {
        system_->startMiniGame(blocker_);
        // start comes last because a reset without a store sets the kind to 0 and removes the
        // prompts, and so would undo it.
        blocker_->start(kind_);
    }
    bool stopsFrame() override { return true; }

private:
    GestureBlocker* blocker_;
    OnRSystem* system_;
    int kind_;
};

class GestureBlockerCO : public CommandObj {
public:
    explicit GestureBlockerCO(OnRSystem* system) : system_(system) {}
    // One direction 1..4: any other could never be answered and would hold the level for good.
    CommandObjInstance* parse(const std::string& text) override
    {
        const std::vector<std::string> args = splitCommandArgs(text);
        if (args.size() != 1) return nullptr;
        // Text that is no number gives 0, which the range test below refuses.
        const long kind = std::atol(args[0].c_str());
        if (kind < 1 || kind > 4) return nullptr;
        // The cast gives null both when no mini-game has this name and when it is of another type,
        // so the blocker must be registered before the command is parsed.
        auto* blocker = dynamic_cast<GestureBlocker*>(system_->findMiniGame(GestureBlocker::kName));
        if (!blocker) return nullptr;
        return new GestureBlockerCOI(blocker, system_, int(kind));
    }

private:
    OnRSystem* system_;
};

}  // namespace

GestureBlocker::~GestureBlocker()
{
    for (QtePrompt*& prompt : prompts_) {
        delete prompt;
        prompt = nullptr;
    }
}

// The cap keeps the loops inside prompts_: four players give 2, and the third and fourth are
// neither prompted nor polled.
int GestureBlocker::playersInGame() { return std::min(NewInputSubModule::instance()->playerCount(), kPlayers); }

void GestureBlocker::start(int kind)
{
    kind_ = kind;
    const int players = playersInGame();
    for (int i = 0; i < players; ++i) {
        // start may run again while prompts stand, so the old one is freed before its slot is
        // overwritten.
        delete prompts_[size_t(i)];
        // Prompts number the players from 1, while the slots and the input calls count from 0.
        prompts_[size_t(i)] = new QtePrompt(i + 1, kind_, kPromptLimit, "qte_screen", input_, true);
    }
    if (players == 2) {
        prompts_[0]->setPartner(prompts_[1]);
        prompts_[1]->setPartner(prompts_[0]);
    }
}

bool GestureBlocker::update()
{
    // restored_ stays set after a later start, so it does not end the wait by itself; the prompts
    // made by that start keep the blocker waiting.
    if (!prompts_[0] && !prompts_[1] && restored_) return false;
    const int players = playersInGame();
    int made = -1;
    for (int i = 0; i < players; ++i) {
        if (QtePrompt* prompt = prompts_[size_t(i)]) prompt->update(gameFrameTime);
        if (input_ && input_->directionPressed(kind_, i)) {
            // The first match ends the loop, so when both players press in the same step, the
            // gesture goes to player 0.
            made = i;
            break;
        }
        // The awaited direction was ruled out just above, so a press seen here is another one. It
        // adds at most one per player and step.
        if (input_ && input_->anyDirectionPressed(i)) ++wrongPresses_;
    }
    if (made < 0) return true;
    ++gesturesMade_;

    // Sent before the deletion below, and just to the prompt of the player who made the gesture.
    if (QtePrompt* prompt = prompts_[size_t(made)]) prompt->send("SuccessQTE");
    for (QtePrompt*& prompt : prompts_) {
        delete prompt;
        prompt = nullptr;
    }
    if (system_ && system_->timelineSlowMotionId != -1) {
        system_->cancelSlowMotion(system_->timelineSlowMotionId);
        // -1 stands for no slow motion; setting it keeps the same id from being cancelled twice.
        system_->timelineSlowMotionId = -1;
    }
    kind_ = 0;
    return false;
}

void GestureBlocker::hidePrompts()
{
    for (QtePrompt*& prompt : prompts_) {
        if (!prompt) continue;
        prompt->send("HideQTE");
        delete prompt;
        prompt = nullptr;
    }
}

void GestureBlocker::reset(StateStore* store, bool /*activate*/)
{
    if (!store) {
        kind_ = 0;
        restored_ = false;
    } else {
        const uintptr_t key = store->nextObject();
        store->setLink(key, uintptr_t(this));
        // Without an entry, the kind and the restored flag stay as they were.
        if (store->hasEntry(key)) {
            kind_ = int(std::atol(store->getText(key, 0).c_str()));
            restored_ = true;
        }
    }
    // No prompts are made here. A blocker without prompts that restores kind 2 therefore has none
    // to update, and its next update returns false.
    if (kind_ == 0 || kind_ == 6) hidePrompts();
}

void GestureBlocker::save(StateStore& store)
{
    const uintptr_t key = uintptr_t(this);
    store.pushObject(this, kName);
    // The longest 32-bit value, -2147483648, takes 11 characters and the terminator, so 16 is
    // enough. reset reads the text back with atol.
    char text[16];
    std::snprintf(text, sizeof text, "%d", kind_);
    store.putText(key, text);
}

void GestureBlocker::registerCommands(OnRSystem& runtime)
{
    runtime.registerCommand("GESTURE_BLOCK", new GestureBlockerCO(&runtime));
}
