/*
 * Runs the on-screen direction prompts and tells the menu screens when to show, pass, fail or hide
 * them. A prompt waits in one list until it is answered or times out, then moves to a second list
 * where its result stays visible for a fixed time before it is hidden and deleted. The mechanic
 * owns the prompts in both lists through raw pointers, so whatever takes one out must delete it or
 * hand it on. The Asura and tapping starts only send the screen its opening data, and also refresh
 * the player count that later decides whose face buttons are reserved.
 */
#include "game/mechanics/qte/qte_mechanic.h"

#include <algorithm>
#include <cstdio>

#include "engine/core/scripting/print_tags.h"
#include "game/mechanics/game_menu.h"
#include "game/menu/screens/menu_manager.h"
#include "game/menu/values/menu_value.h"
#include "game/player/input_interfaces.h"
#include "game/player/new_input_sub_module.h"
#include "game/scene/level_runtime_links.h"

namespace {

const std::string kQteScreen = "qte_screen";
// The platform name the screen picks its key pictures by.
const std::string kPlatformName = "PC";
// The prompts, pressed keys and bars of the screen exist for two players.
constexpr int kMaxPlayers = 2;

int inputPlayerCount() { return NewInputSubModule::instance()->playerCount(); }

// Without a game menu the message is dropped, so prompts still run and time out with nothing
// drawn.
void sendToMenu(const std::string& path, const std::string& function, const MenuArgs& args)
{
    if (MenuManager* menu = gameMenu()) menu->sendToComponent(path, function, args);
}

}  // namespace

// Player numbers start at 1 while the input's indexes start at 0, hence the subtraction here and
// in the updates. The controller name is read before "ShowQTE" because send passes it along.
QtePrompt::QtePrompt(int playerNumber, int key, float limit, const std::string& screen, CGInput* input,
                     bool interactive)
    : key_(key),
      input_(input),
      limit_(limit),
      interactive_(interactive),
      playerNumber_(playerNumber),
      screen_(screen)
{
    if (input_) input_->controllerName(playerNumber_ - 1, controllerName_);
    send("ShowQTE");
}

QtePrompt::~QtePrompt() = default;

void QtePrompt::send(const std::string& function)
{
    sendToMenu(screen_, function,
               MenuArgs()
                   .addText(directionName(key_))
                   .addString(kPlatformName)
                   .addString(controllerName_)
                   .addInt(playerNumber_)
                   .addInt(inputPlayerCount()));
}

bool QtePrompt::update(float dt)
{
    if (input_) input_->controllerName(playerNumber_ - 1, controllerName_);
    nameVersion_ = 0;
    PlayerStep step{&controllerName_, 0};
    return update(dt, step);
}

// Returns false once the prompt is over. The limit is tested before the input and time is added
// last, so a press arriving in the step that finds the time used up still fails. With a limit of
// 1.0 and steps of 0.25, four steps can take an answer and the fifth fails.
bool QtePrompt::react(float dt, PlayerStep& step)
{
    const int player = playerNumber_ - 1;
    if (limit_ <= elapsed_) {
        send("FailQTE");
        return false;
    }
    // A negative value means not asked yet; the result is stored in the step so that the player's
    // other prompts reuse it.
    if (input_ && step.pressed < 0) step.pressed = input_->anyDirectionPressed(player) ? 1 : 0;
    if (input_ && step.pressed) {
        // Any direction ends the prompt: the expected key succeeds, even with another pressed
        // beside it, and a wrong one fails at once.
        succeeded_ = input_->directionPressed(key_, player);
        const char* answer = succeeded_ ? "SuccessQTE" : "FailQTE";
        send(answer);
        // The partner only repeats the message for its own player; its own state does not change
        // here.
        if (partner_) partner_->send(answer);
        return false;
    }
    elapsed_ += dt;
    return true;
}

const char* QtePrompt::directionName(int key)
{
    switch (key) {
    case 1: return "up";
    case 2: return "down";
    case 3: return "right";
    case 4: return "left";
    default: return "NULL";
    }
}

QTEMechanic::QTEMechanic(CGInput* input) : input_(input) {}

// A prompt is in exactly one of the two lists, so each is deleted once. No "HideQTE" is sent.
QTEMechanic::~QTEMechanic()
{
    for (QtePrompt* prompt : prompts_) delete prompt;
    for (const Answered& answered : answered_) delete answered.prompt;
}

void QTEMechanic::update()
{
    const float dt = gameFrameTime;
    std::vector<QtePrompt*>& finished = finished_;
    finished.clear();
    // Each player's controller name, and whether a direction was pressed, are read once for all
    // the prompts of the step.
    QtePrompt::PlayerStep steps[kMaxPlayers];
    // A prompt's own step sends only to the screen, so the list stays as it is while it is walked.
    for (QtePrompt* prompt : prompts_) {
        const int player = prompt->playerNumber() - 1;
        bool more = false;
        if (input_ && player >= 0 && player < kMaxPlayers) {
            QtePrompt::PlayerStep& step = steps[player];
            if (!step.name) {
                const PlayerName& known = readName(player);
                step.name = &known.name;
                step.nameVersion = known.version;
            }
            more = prompt->update(dt, step);
        } else {
            // Without input, or for a player outside the cached slots, the prompt reads for
            // itself.
            more = prompt->update(dt);
        }
        // Ended prompts are only collected here, because erasing them now would invalidate the
        // loop over the list.
        if (!more) finished.push_back(prompt);
    }
    // Answers shown out go first, so that one given in this step stays its whole time.
    for (auto it = answered_.begin(); it != answered_.end();) {
        it->left -= dt;
        if (it->left > 0.0f) {
            ++it;
            continue;
        }
        it->prompt->send("HideQTE");
        ++hidden_;
        delete it->prompt;
        it = answered_.erase(it);
    }
    for (QtePrompt* prompt : finished) {
        ++(prompt->succeeded() ? succeeded_ : failed_);
        prompts_.erase(std::find(prompts_.begin(), prompts_.end(), prompt));
        keepAnswer(prompt);
    }
}

// The version rises only when the name differs from the last one read, so a prompt can compare
// numbers instead of strings. Version 0 marks a slot never read, which makes even an empty first
// name count as new.
const QTEMechanic::PlayerName& QTEMechanic::readName(int player)
{
    PlayerName& known = names_[player];
    nameRead_.clear();
    input_->controllerName(player, nameRead_);
    if (known.version == 0 || nameRead_ != known.name) {
        // Swapping leaves the old string's storage in the scratch buffer for the next read.
        known.name.swap(nameRead_);
        known.version = ++lastNameVersion_;
    }
    return known;
}

// Takes ownership of a prompt already removed from the waiting list. The link is cut on both sides
// because this prompt will be deleted later, and a partner still pointing at it would then send
// through a dead pointer.
void QTEMechanic::keepAnswer(QtePrompt* prompt)
{
    if (QtePrompt* partner = prompt->partner()) partner->setPartner(nullptr);
    prompt->setPartner(nullptr);
    answered_.push_back({prompt, kAnswerShown});
}

void QTEMechanic::hideAll()
{
    for (QtePrompt* prompt : prompts_) {
        prompt->send("HideQTE");
        ++hidden_;
        delete prompt;
    }
    prompts_.clear();
    for (const Answered& answered : answered_) {
        answered.prompt->send("HideQTE");
        ++hidden_;
        delete answered.prompt;
    }
    answered_.clear();
}

void QTEMechanic::showPrompt(int key, const std::string& screen, float limit, bool interactive)
{
    // The screen shows one arrow a direction: a new prompt takes the place of an answer still shown
    // there, which must not hide it when its time is out.
    for (auto it = answered_.begin(); it != answered_.end();) {
        if (it->prompt->key() != key || it->prompt->playerNumber() != 1) {
            ++it;
            continue;
        }
        // Counted as hidden although no "HideQTE" is sent, since the new prompt reuses the same
        // arrow.
        ++hidden_;
        delete it->prompt;
        it = answered_.erase(it);
    }
    prompts_.push_back(new QtePrompt(1, key, limit, screen, input_, interactive));
    ++shown_;
    reserveFaceButtons(true);
}

// New prompts are appended, so the first match is the oldest. Ownership passes to the caller; null
// means no waiting prompt has that key, and answers still on show are not searched.
QtePrompt* QTEMechanic::takeOldest(int key)
{
    const auto it = std::find_if(prompts_.begin(), prompts_.end(), [key](QtePrompt* p) { return p->key() == key; });
    if (it == prompts_.end()) return nullptr;
    QtePrompt* prompt = *it;
    prompts_.erase(it);
    return prompt;
}

void QTEMechanic::hidePrompt(int key)
{
    QtePrompt* prompt = takeOldest(key);
    if (!prompt) return;
    prompt->send("HideQTE");
    ++hidden_;
    if (QtePrompt* partner = prompt->partner()) partner->setPartner(nullptr);
    delete prompt;
    reserveFaceButtons(false);
}

// Fails the prompt from outside, whatever time it has left. Unlike hidePrompt it keeps the prompt
// so the failure stays visible, and update hides it later.
void QTEMechanic::finishPrompt(int key)
{
    QtePrompt* prompt = takeOldest(key);
    if (!prompt) return;
    prompt->send("FailQTE");
    ++failed_;
    keepAnswer(prompt);
    reserveFaceButtons(false);
}

void QTEMechanic::reserveFaceButtons(bool reserved)
{
    if (!input_) return;
    // Uses the count stored by the last controllerTable call, not a fresh one, capped at the
    // players the screen supports.
    const int players = std::min(playerCount_, kMaxPlayers);
    for (int i = 0; i < players; ++i) input_->setFaceButtonsReserved(i, reserved);
}

// Builds a table keyed "1", "2" with the controller names, and also stores the player count and
// reserves those players' face buttons. lastName is left holding the last player's name: with two
// players, that of player 2.
MenuValue QTEMechanic::controllerTable(std::string& lastName)
{
    playerCount_ = inputPlayerCount();
    std::vector<MenuNamedValue> fields;
    const int players = std::min(playerCount_, kMaxPlayers);
    for (int p = 0; p < players; ++p) {
        if (input_) input_->controllerName(p, lastName);
        fields.emplace_back(std::to_string(p + 1), MenuValue::constructString(lastName.c_str()));
        if (input_) input_->setFaceButtonsReserved(p, true);
    }
    return MenuValue::fromTable(std::move(fields));
}

void QTEMechanic::startAsura(int key, float duration, bool showInfo)
{
    if (Ozra::isPrintfTagEnabled("asura_tag")) std::printf("odpalam asure na %i graczy.\n", inputPlayerCount());
    std::string name;
    MenuArgs args;
    // Must come before the arguments are filled, since this call sets the name added below.
    // startTapping depends on the same order.
    MenuValue table = controllerTable(name);
    args.addInt(key).addString(name).addFloat(duration);
    args.push_back(std::move(table));
    args.addBool(showInfo);
    sendToScreen("StartAsura", args);
}

void QTEMechanic::startTapping(int key, float duration)
{
    std::string name;
    MenuArgs args;
    MenuValue table = controllerTable(name);
    args.addInt(key).addString(name).addFloat(duration);
    args.push_back(std::move(table));
    sendToScreen("TappingStart", args);
}

void QTEMechanic::resetControls(bool asuraWasRunning, bool tappingWasRunning)
{
    sendToScreen("ResetControls", MenuArgs().addBool(asuraWasRunning).addBool(tappingWasRunning));
}

void QTEMechanic::sendToScreen(const std::string& function, const MenuArgs& args)
{
    sendToMenu(kQteScreen, function, args);
}
