/*
 * Runs subtitle sets against a clock and shows the row due in a unit or, without one, through the
 * menu manager. start copies a set's rows into a record, update moves the clock and row on, and
 * the record goes once its last row is over. Records do not own their unit or movie, so live
 * players are also kept in one list, through which unitGone and movieGone end the records that
 * point at something going away.
 */
#include "game/menu/text/subtitle_player.h"

#include <algorithm>
#include <mutex>

#include "engine/movie/movie.h"
#include "game/menu/screens/menu_manager.h"
#include "game/menu/elements/menu_unit.h"

namespace {

std::recursive_mutex g_playersMutex;
std::vector<SubtitlePlayer*>& players()
{
    static std::vector<SubtitlePlayer*> list;
    return list;
}

}  // namespace

SubtitlePlayer::SubtitlePlayer(LocalisationManager* localisation, MenuManager* manager, bool enabled)
    : localisation_(localisation), manager_(manager), enabled_(enabled)
{
    std::lock_guard lock(g_playersMutex);
    players().push_back(this);
}

SubtitlePlayer::~SubtitlePlayer()
{
    std::lock_guard lock(g_playersMutex);
    players().erase(std::find(players().begin(), players().end(), this));
}

void SubtitlePlayer::showText(T_Menu::Unit* target, const std::u16string& text, const std::string& keyText)
{
    if (!enabled_) return;
    if (target) {
        target->setText(text);
    } else if (manager_) {
        MenuArgs args;
        args.addString(keyText);
        manager_->sendToComponent("subtitles", "SetSubtitle", args);
    }
}

void SubtitlePlayer::start(const std::string& key, T_Menu::Unit* target, Ozra::IMovie* source)
{
    std::string name = key.substr(key.find_last_of('/') + 1);
    if (const std::size_t dot = name.find_last_of('.'); dot != std::string::npos) name.erase(dot);
    // hasSubtitle has to be asked first, since getSubtitle would make an empty set for an unknown
    // name.
    if (!localisation_ || !localisation_->hasSubtitle(name)) return;
    Record record;
    record.key = key;
    record.target = target;
    record.source = source;
    for (const SubtitleRow& r : localisation_->getSubtitle(name).rows)
        record.rows.push_back({r.start, r.end, r.text ? *r.text : std::u16string(), r.keyText});
    records_.push_back(std::move(record));
}

void SubtitlePlayer::stop(const std::string& key)
{
    for (std::size_t i = 0; i < records_.size(); ++i) {
        if (records_[i].key == key) {
            finish(i);
            return;
        }
    }
}

void SubtitlePlayer::pause(const std::string& key, T_Menu::Unit* target, bool paused)
{
    for (Record& r : records_) {
        if (r.key == key && r.target == target) {
            r.paused = paused;
            return;
        }
    }
}

// True means the record stays on this row. For a row from 2 to 5, time 1 shows an empty text, 2 to
// 5 inclusive shows the row, and 5.1 returns false and leaves the shown text alone.
bool SubtitlePlayer::showRow(Record& record)
{
    if (record.row < 0 || std::size_t(record.row) >= record.rows.size()) return false;
    const Row& row = record.rows[std::size_t(record.row)];
    const float t = record.time;
    if (float(row.start) <= t && t <= float(row.end)) {
        showText(record.target, row.text, row.keyText);
        return true;
    }
    if (t < float(row.start)) {
        showText(record.target, {}, {});
        return true;
    }
    return false;
}

void SubtitlePlayer::update(float step)
{
    for (std::size_t i = 0; i < records_.size();) {
        Record& r = records_[i];
        if (r.paused) {
            ++i;
            continue;
        }
        if (r.source) {
            const float fps = r.source->framesPerSecond();
            const int frame = r.source->currentFrame();
            // Frame 50 at 25 frames per second is 2 seconds; a rate of 0 or a frame of -1 counts
            // as time 0.
            r.time = fps == 0.0f || frame == -1 ? 0.0f : float(frame) / fps;
        } else {
            r.time += step;
        }
        if (showRow(r)) {
            ++i;
            continue;
        }
        // Moves on one row at most per update; if the time is past that row as well, the next
        // update takes the next step.
        if (std::size_t(r.row) + 1 < r.rows.size()) {
            ++r.row;
            showRow(r);
            ++i;
            continue;
        }
        // i stays as it is, because finish moves the last record into this slot and that one is
        // still to be updated.
        finish(i);
    }
}

void SubtitlePlayer::finish(std::size_t index, bool show)
{
    if (show) showText(records_[index].target, {}, {});
    records_[index] = std::move(records_.back());
    records_.pop_back();
}

void SubtitlePlayer::setEnabled(bool enabled)
{
    // Cleared while still enabled, since showText does nothing once enabled_ is false. The records
    // themselves keep running.
    if (!enabled) clearTexts();
    enabled_ = enabled;
}

void SubtitlePlayer::clearTexts()
{
    for (const Record& r : records_) showText(r.target, {}, {});
}

// Walks down because finish fills slot i from the end of the list, with a record already checked.
// unit must not be null: a null target marks records shown through the menu manager.
void SubtitlePlayer::unitGone(const T_Menu::Unit* unit)
{
    std::lock_guard lock(g_playersMutex);
    for (SubtitlePlayer* p : players())
        for (std::size_t i = p->records_.size(); i-- > 0;)
            if (p->records_[i].target == unit) p->finish(i, false);
}

void SubtitlePlayer::movieGone(const Ozra::IMovie* movie)
{
    // A null source marks a record on its own clock, so a null movie would match all of those.
    if (!movie) return;
    std::lock_guard lock(g_playersMutex);
    for (SubtitlePlayer* p : players())
        for (std::size_t i = p->records_.size(); i-- > 0;)
            if (p->records_[i].source == movie) p->finish(i);
}
