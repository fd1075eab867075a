/*
 * Turns the counters and records of the input listener and three mini-games into exit-report
 * lines. Both builders look their objects up by name in the OnRSystem and check the type with a
 * dynamic_cast, so a null system, a null lookup result and an object of another type all read as
 * "none". Nothing is kept between calls.
 */
#include "app/bringup/qte_report.h"

#include "game/mechanics/minigames/gesture_blocker.h"
#include "game/mechanics/minigames/path_chooser.h"
#include "game/mechanics/minigames/wait_for_accept.h"
#include "game/mechanics/qte/input_listener.h"
#include "game/onr/onr_system.h"

namespace Tharrow {

namespace {

// Gives one ended event as text. Player 2 in band 1 on path "a" with 50 points and the bonus gives
// "asura player 2 band 1 a 50 points bonus".
std::string eventText(const QteEventRecord& event)
{
    using Kind = QteEventRecord::Kind;
    switch (event.kind) {
    case Kind::kGesture: return "gesture " + event.path;
    case Kind::kAsura:
        // Player 0 marks a timeout rather than a press, so the player number, points and bonus are
        // left out.
        if (event.player == 0) return "asura timeout band " + std::to_string(event.band) + " " + event.path;
        return "asura player " + std::to_string(event.player) + " band " + std::to_string(event.band) + " " +
               event.path + " " + std::to_string(event.points) + " points" + (event.bonus ? " bonus" : "");
    case Kind::kTapping:
        return std::string("tapping ") + (event.success ? "success " : "failed ") + std::to_string(event.points) +
               " points";
    }
    // Reached by a kind without a case above; such an event adds only empty text to the list.
    return {};
}

// Takes the lookup name from the type's own kName, so the name searched for and the type cast to
// stay in step. dynamic_cast passes a null on, so callers need to test only the result.
template <class Game>
Game* miniGame(const OnRSystem* system)
{
    return system ? dynamic_cast<Game*>(system->findMiniGame(Game::kName)) : nullptr;
}

}  // namespace

std::vector<std::string> qteReportLines(const OnRSystem* system)
{
    auto* listener = system ? dynamic_cast<InputListener*>(system->findMechanic(InputListener::kName)) : nullptr;
    // Three lines come back here as well, so the report has the same number of lines with or
    // without a listener.
    if (!listener)
        return {"tharrow: qte prompts: none", "tharrow: qte events: none", "tharrow: qte messages: none"};
    const QTEMechanic& qte = listener->qte();
    std::vector<std::string> lines;
    lines.push_back("tharrow: qte prompts: shown " + std::to_string(qte.promptsShown()) + ", succeeded " +
                    std::to_string(qte.promptsSucceeded()) + ", failed " + std::to_string(qte.promptsFailed()) +
                    ", hidden " + std::to_string(qte.promptsHidden()));
    std::string events;
    for (const QteEventRecord& event : listener->eventsEnded()) events += (events.empty() ? "" : ", ") + eventText(event);
    lines.push_back("tharrow: qte events: " + (events.empty() ? std::string("none") : events));
    lines.push_back("tharrow: qte messages: OnInput " + std::to_string(listener->onInputMessages()) +
                    ", FinishMiniGame " + std::to_string(listener->finishMiniGameMessages()) + " (last success " +
                    (listener->lastFinishMiniGameSuccess() ? "true" : "false") + ")");
    return lines;
}

std::string miniGameResultsLine(const OnRSystem* system)
{
    std::string line = "tharrow: mini-game results: blocker ";
    if (const auto* blocker = miniGame<GestureBlocker>(system))
        line += std::to_string(blocker->gesturesMade()) + " made, " + std::to_string(blocker->wrongPresses()) +
                " wrong presses";
    else
        line += "none";
    line += "; path chooser ";
    // A chooser with no choices and an empty path writes "0 chosen, last none", which differs from
    // the plain "none" written without a chooser.
    if (const auto* chooser = miniGame<PathChooser>(system))
        line += std::to_string(chooser->choicesMade()) + " chosen, last " +
                (chooser->chosenPath().empty() ? std::string("none") : chooser->chosenPath());
    else
        line += "none";
    line += "; wait for accept ";
    if (const auto* wait = miniGame<WaitForAccept>(system)) {
        // With no names the brackets stay, as in "0 shown, 0 accepted ()".
        std::string names;
        for (const std::string& name : wait->names()) names += (names.empty() ? "" : ", ") + name;
        line += std::to_string(wait->timesShown()) + " shown, " + std::to_string(wait->accepts()) + " accepted (" +
                names + ")";
    } else {
        line += "none";
    }
    return line;
}

}  // namespace Tharrow
