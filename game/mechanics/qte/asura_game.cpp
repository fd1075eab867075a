// The listener's timing and button-mashing games: the Asura game (one answer per player in a
// window of bands, points peaking in the third band) and the tapping game (a bar per player).
#include <algorithm>
#include <cmath>
#include <string>

#include "game/mechanics/hud/basic_mech.h"
#include "game/mechanics/qte/input_listener.h"
#include "game/menu/values/menu_value.h"
#include "game/onr/onr_system.h"
#include "game/player/input_interfaces.h"
#include "game/player/skills.h"
#include "game/scene/objects/object_messages.h"
#include "game/scene/objects/scripted_obj.h"
#include "game/weapons/challenge_stats.h"

namespace {

constexpr int kPerkNoQteFails = 12;
constexpr int kPerkQteScore = 17;
// A bar this full counts as a success when the time runs out; a bar at 1.0 ends the game at once.
constexpr float kTappingSuccess = 0.98f;
// The screen functions called every step, named once.
const std::string kAsuraPoints = "AsuraPoints";
const std::string kTappingUpdate = "TappingUpdate";

int g_lastAnnouncedBand = -1;  // shared by every Asura game; game thread only

// Null without a system or when the mechanic found is of another type; the callers then skip the
// scoring.
BasicMech* scoreMechanic(OnRSystem* system)
{
    return system ? dynamic_cast<BasicMech*>(system->findMechanic("BasicMech")) : nullptr;
}

// A float truncated toward zero, held inside the int range (NaN gives 0).
int truncated(double value)
{
    if (!(value == value)) return 0;
    return int(std::clamp(value, -2147483648.0, 2147483647.0));
}

}  // namespace

int AsuraGame::bandOf(float e) const
{
    for (size_t i = 0; i < thresholds.size(); ++i)
        if (thresholds[i] >= e) return int(i);
    return int(thresholds.size());
}

int InputListener::lastAnnouncedBand() { return g_lastAnnouncedBand; }

void InputListener::setAllPerfectQteLost()
{
    if (auto* stats = system_ ? static_cast<ChallengeStats*>(system_->gameRecord()) : nullptr)
        stats->allPerfectQte = false;
}

// Replaces a running game. The old one moves to replacedAsura_ instead of being destroyed, because
// updateAsura may still hold a reference to it when an object's answer leads here.
void InputListener::startAsura(int key, float duration, const std::vector<float>& thresholds,
                               const std::vector<std::string>& paths, bool showInfo, int points,
                               const std::string& bonusName, const std::string& bonusIcon)
{
    replacedAsura_ = std::move(asuraGame_);
    auto game = std::make_unique<AsuraGame>();
    game->duration = duration;
    game->paths = paths;
    // Behind four given paths the fail path gets index 4, the band that bandOf returns past a
    // fourth threshold.
    game->paths.push_back(kFailPath);
    game->thresholds = thresholds;
    game->key = key;
    game->points = points;
    game->bonusIcon = bonusIcon;
    game->bonusName = bonusName;
    asuraGame_ = std::move(game);
    // Without an object to answer, the timeline is put on the fail path beforehand; a press in
    // time overrides it.
    if (!asuraObject_ && system_) system_->timeline.setPreferredPath(kFailPath);
    qte_->startAsura(key, duration, showInfo);
}

// Points climb in a straight line to the middle of the third band and fall at the same rate after
// it. The peak lies 5% above n and is cut back to n, which leaves a short stretch of full points.
// With n 1000 and thresholds 1.0 and 2.0 the middle is 1.5: before the perk factor, 0.75 gives
// 525, 1.5 gives 1000 and 2.25 gives 525.
int InputListener::asuraPoints(float e) const
{
    if (!asuraGame_) return 0;
    const AsuraGame& game = *asuraGame_;
    const int n = game.points;
    const float t1 = game.thresholds.size() > 1 ? game.thresholds[1] : 0.0f;
    const float t2 = game.thresholds.size() > 2 ? game.thresholds[2] : 0.0f;
    const float peak = float(n) * 0.05f + float(n);
    const float mid = t1 + (t2 - t1) * 0.5f;
    int points = n;
    // Thresholds that put the middle at 0 or before it give the full points.
    if (mid > 0.0f) {
        const int raw = mid >= e ? truncated(e * peak / mid) : truncated(peak - peak * (e - mid) / mid);
        points = std::min(raw, n);
    }
    // Without skills the factor is 0, and so is the result.
    const float factor = skills_ ? skills_->perkValue(kPerkQteScore) : 0.0f;
    return truncated(double(float(points) * factor));
}

void InputListener::deliverAsuraPath(const std::string& path)
{
    if (asuraObject_)
        asuraObject_->sendMessage(asuraObject_, path, {}, -1);
    else if (system_)
        system_->timeline.setPreferredPath(path);
}

// Returns true once the game is over; update then drops it, unless a new game has taken its place.
bool InputListener::updateAsura()
{
    if (!asuraGame_) return false;
    AsuraGame& game = *asuraGame_;
    if (game.duration < game.elapsed) {
        asuraTimeout();
        return true;
    }
    const int players = playerCount();
    // The clock stands still through the players' turns: one band and one score for all.
    const int band = std::min(game.bandOf(game.elapsed), game.failIndex());
    const int pts = asuraPoints(game.elapsed);
    for (int p = 0; p < players; ++p) {
        // "AsuraPath" goes out only when the band differs from the last one announced, while the
        // points are sent at each turn.
        if (band != g_lastAnnouncedBand) {
            MenuArgs args;
            args.addString(game.paths[size_t(band)]).addInt(band);
            qte_->sendToScreen("AsuraPath", args);
            g_lastAnnouncedBand = band;
        }
        {
            MenuArgs args;
            args.addInt(1).addInt(pts);
            qte_->sendToScreen(kAsuraPoints, args);
        }
        const bool keyDown = input_ && input_->directionPressed(game.key, p);
        if (keyDown && !game.pressed[p]) {
            // The first press settles a path whatever its band. The other player's later press
            // replaces it, except in the fail band, so an earlier answer is not lost to a late
            // partner.
            if (!(game.choiceMade && band == game.failIndex())) {
                deliverAsuraPath(game.paths[size_t(band)]);
                game.choiceMade = true;
            }
            game.chosenBand[p] = band;
            game.pressed[p] = true;
            g_lastAnnouncedBand = -1;
            cancelTimelineSlowMotion();
            MenuArgs args;
            args.addInt(p + 1).addInt(band).addInt(pts);
            qte_->sendToScreen("AsuraPressed", args);
            queueRelease(p);
            BasicMech* score = scoreMechanic(system_);
            QteEventRecord ended;
            ended.kind = QteEventRecord::Kind::kAsura;
            ended.path = game.paths[size_t(band)];
            ended.player = p + 1;
            ended.band = band;
            // The bonus needs the third band and no wrong direction before the press.
            if (band == 2 && !game.bonusName.empty() && !game.wrongKey[p] && score) {
                score->showBonus(p, game.points, game.bonusName, game.bonusIcon, -1);
                ended.bonus = true;
            }
            if (!game.wrongKey[p] && score) {
                score->addPoints(p, pts, multiplierIncrease_, std::nullopt, "", "", false);
                ended.points = pts;
            }
            eventsEnded_.push_back(std::move(ended));
            // The object's answer to its path may have started the next game: this one ends here.
            if (asuraGame_.get() != &game || players != 2 || (game.pressed[0] && game.pressed[1])) return true;
        } else if (input_ && !keyDown && !game.pressed[p] && input_->anyDirectionPressed(p)) {
            // A different direction marks the player. The right key can still pick a path
            // afterwards, but brings neither points nor bonus.
            MenuArgs args;
            args.addInt(p + 1);
            qte_->sendToScreen("WrongKeyPressed", args);
            game.wrongKey[p] = true;
        }
    }
    game.elapsed += frameTime();
    return false;
}

// Ends a game whose time ran out. Band 2 chosen by either player stands as the outcome; otherwise
// the higher band wins, and -1 means that nobody pressed. Bands 1 and -1 give 1.
void InputListener::asuraTimeout()
{
    AsuraGame& game = *asuraGame_;
    g_lastAnnouncedBand = -1;
    int outcome = 2;
    if (game.chosenBand[0] != 2 && game.chosenBand[1] != 2) {
        outcome = std::max(game.chosenBand[0], game.chosenBand[1]);
        setAllPerfectQteLost();
        if (outcome == -1) {
            // With the perk or auto success, a game nobody answered takes the first path instead
            // of the fail path.
            const bool spared = (skills_ && skills_->perkFlag(kPerkNoQteFails)) || autoSuccess_;
            outcome = spared ? 0 : game.failIndex();
        }
    }
    qte_->sendToScreen("AsuraFail", MenuArgs{});
    // Noted before the path goes out: an object's answer to it may start another game.
    const std::string path = game.paths[size_t(outcome)];
    QteEventRecord ended;
    ended.kind = QteEventRecord::Kind::kAsura;
    ended.path = path;
    ended.band = outcome;
    eventsEnded_.push_back(std::move(ended));
    deliverAsuraPath(path);
    queueRelease(0);
    if (playerCount() == 2) queueRelease(1);
    cancelTimelineSlowMotion();
}

void InputListener::startTapping(ScriptedObjInstance* object, int key, float duration, float increment, float decay,
                                 float interval, int points, const std::string& bonusName,
                                 const std::string& bonusIcon)
{
    tappingObject_ = object;
    // Kept alive for the reference updateTapping may hold, as in startAsura.
    replacedTapping_ = std::move(tappingGame_);
    auto game = std::make_unique<TappingGame>();
    game->duration = duration;
    game->key = key;
    game->increment = increment;
    game->decay = decay;
    game->interval = interval;
    // The timers start full, so the first decay comes after a whole interval without a press.
    game->timers[0] = game->timers[1] = interval;
    const float factor = skills_ ? skills_->perkValue(kPerkQteScore) : 0.0f;
    game->points = truncated(double(float(points) * factor));
    game->bonusName = bonusName;
    game->bonusIcon = bonusIcon;
    tappingGame_ = std::move(game);
    qte_->startTapping(key, duration);
}

// Only a fresh press raises a bar; a key held down counts as no press and lets the decay go on.
// With an increment of 0.25, four presses without a decay between them fill the bar to 1.0.
bool InputListener::updateTapping()
{
    if (!tappingGame_) return false;
    TappingGame& game = *tappingGame_;
    if (game.elapsed > game.duration) {
        finishTapping();
        return true;
    }
    bool full = false;
    const float t = frameTime();
    for (int p = 0; p < playerCount(); ++p) {
        const bool down = input_ && input_->directionPressed(game.key, p);
        if (down && !game.previousPress[p]) {
            game.progress[p] += game.increment;
            if (game.progress[p] >= 1.0f) full = true;
            game.timers[p] = game.interval;
        } else {
            game.timers[p] -= t;
            if (game.timers[p] <= 0.0f) {
                game.progress[p] -= game.decay;
                game.timers[p] = game.interval;
            }
            if (game.progress[p] < 0.0f) game.progress[p] = 0.0f;
        }
        game.previousPress[p] = down;
        MenuArgs args;
        args.addInt(p + 1).addFloat(game.progress[p]);
        qte_->sendToScreen(kTappingUpdate, args);
    }
    // A duration of 0 stops the clock, so such a game ends only on a full bar.
    if (game.duration != 0.0f) game.elapsed += t;
    // The end waits for the loop, so that the second player's bar is also updated and sent in this
    // step.
    if (!full) return false;
    finishTapping();
    return true;
}

void InputListener::finishTapping()
{
    TappingGame& game = *tappingGame_;
    const int players = playerCount();
    for (int p = 0; p < players; ++p) {
        const bool success = game.progress[p] >= kTappingSuccess;
        MenuArgs args;
        args.addInt(p + 1).addBool(success);
        qte_->sendToScreen("TappingFinish", args);
        if (success)
            if (BasicMech* score = scoreMechanic(system_))
                score->showBonus(p, game.points, game.bonusName, game.bonusIcon, -1);
    }
    // One player past the mark is enough for the game as a whole.
    bool result = game.progress[0] > kTappingSuccess || game.progress[1] > kTappingSuccess;
    if (!result) {
        setAllPerfectQteLost();
        // The perk or auto success changes the result the object hears, but the perfect record is
        // already lost.
        result = (skills_ && skills_->perkFlag(kPerkNoQteFails)) || autoSuccess_;
    }
    QteEventRecord ended;
    ended.kind = QteEventRecord::Kind::kTapping;
    ended.points = game.points;
    ended.success = result;
    eventsEnded_.push_back(std::move(ended));
    // The event is stored before this message, because the object may start another game in its
    // answer.
    if (tappingObject_) {
        const ScriptParams params = {makeScriptMessageParam("success", Ozra::ScriptValue::makeBoolean(result)).copy()};
        tappingObject_->sendMessage(tappingObject_, "FinishMiniGame", params, -1);
        ++finishMiniGameMessages_;
        lastFinishSuccess_ = result;
    }
    queueRelease(0);
    if (players == 2) queueRelease(1);
}
