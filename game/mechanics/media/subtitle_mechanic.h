// The subtitles of the level: a subtitle player of its own, advanced once per level step, that
// plays the sets the timeline's SET_SUBTITLES and the movie mini-game start, and keeps the sets
// that run across checkpoints. The menu's "ShowSubtitles" switches its display.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "game/menu/screens/menu_manager.h"
#include "game/onr/external_mechanic.h"

class OnRSystem;
class SubtitlePlayer;

namespace Ozra {
class IMovie;
}

// What the subtitles did in the level, for the exit report.
struct SubtitleCounters {
    std::vector<std::string> started;  // keys of the sets SET_SUBTITLES and the movies started, in order
};

class SubtitleMechanic : public ExternalMechanic {
public:
    // The player comes from the menu bridge when there is one (with the menu's enabled flag),
    // else a player without subtitle table, which plays nothing.
    explicit SubtitleMechanic(OnRSystem* system);
    // With a given player (tests and tools).
    SubtitleMechanic(OnRSystem* system, std::unique_ptr<SubtitlePlayer> player);
    // Clears the shown texts; the current mechanic is none afterwards.
    ~SubtitleMechanic() override;
    SubtitleMechanic(const SubtitleMechanic&) = delete;
    SubtitleMechanic& operator=(const SubtitleMechanic&) = delete;

    // The one "ShowSubtitles" reaches (the last made that still lives), or null.
    static SubtitleMechanic* current();

    // ExternalMechanic; the name stays the base's.
    // Advances the sets by one level step.
    void update() override;
    void draw() override {}
    // Null: no set runs. A store: the saved sets run again at their rows and times.
    void restore(StateStore* store) override;
    void save(StateStore& store) override;
    void onLevelLoaded() override {}
    void clearLevelData() override {}
    // "SET_SUBTITLES".
    void registerCommands(OnRSystem& runtime) override;

    // SET_SUBTITLES: the set of that key on the level's clock; nothing when the table lacks it.
    void startSet(const std::string& key);
    // The set of that key on the movie's clock (the movie mini-game).
    void startFor(const std::string& key, Ozra::IMovie* source);
    // Ends the first running set of that key.
    void stop(const std::string& key);

    // The menu's "ShowSubtitles"(on): on only with exactly one argument that is true. Sets the
    // current mechanic's player and the menu's own display.
    static const MenuGameFunctions& menuFunctions();
    // What "ShowSubtitles" does once its argument is read.
    static void showSubtitles(bool on);

    SubtitlePlayer& player() { return *player_; }
    const SubtitlePlayer& player() const { return *player_; }
    const SubtitleCounters& counters() const { return counters_; }
    OnRSystem* system() const { return system_; }

private:
    // Starts the set and counts it when it started.
    void startCounted(const std::string& key, Ozra::IMovie* source);

    OnRSystem* system_;
    std::unique_ptr<SubtitlePlayer> player_;
    SubtitleCounters counters_;
};
