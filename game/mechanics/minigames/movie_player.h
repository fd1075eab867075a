// The full-screen movie a level plays from "data/movies/": the timeline stands still, the HUD,
// avatar, rage and input listener are paused, only the movie and its background are drawn and
// the movie's subtitles run; any player skips it with the accept action.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/render/2d/image.h"
#include "game/onr/external_mechanic.h"

namespace Ozra {
class IMovie;
}
class OnRSystem;
class WaitForAcceptInput;
class SubtitleMechanic;

// One VIDEO run, for the exit report.
struct MovieRecord {
    std::string name;
    int framesShown = 0;  // movie frames that reached the screen
    std::string ending;   // empty while it plays; else one of the MoviePlayer::kEnd... texts
};

// What the movie player did since it was made, kept until it goes.
struct MovieCounters {
    int started = 0;      // movies that opened and played
    int framesShown = 0;  // over all of them
    std::vector<MovieRecord> movies;  // one per VIDEO run, in order
};

class MoviePlayer : public MiniGame {
public:
    static constexpr const char* kName = "MoviePlayer";
    static constexpr const char* kMovieFolder = "data/movies/";
    static constexpr const char* kBackgroundFile = "data/movier.bg.png";
    static constexpr const char* kConfigFile = "data/config.lua";
    // How a run ended.
    static constexpr const char* kEndPlayed = "end";             // the movie played to its end
    static constexpr const char* kEndAccepted = "accept";        // a player skipped it
    static constexpr const char* kEndMissing = "missing file";   // no such file under the movie folder
    static constexpr const char* kEndRefused = "refused";        // the file did not open as a movie
    static constexpr const char* kEndStopped = "stopped";        // a restart, checkpoint or teardown stopped it

    // Opens a movie file: path, texture format, with sound. Null when it does not open.
    using Opener = std::function<Ozra::IMovie*(const std::string& path, int textureFormat, bool withAudio)>;

    MoviePlayer(OnRSystem* system, WaitForAcceptInput* input, SubtitleMechanic* subtitles);
    // A held movie stops; the background goes.
    ~MoviePlayer() override;
    MoviePlayer(const MoviePlayer&) = delete;
    MoviePlayer& operator=(const MoviePlayer&) = delete;

    // MiniGame.
    std::string name() const override { return kName; }
    // True while the movie plays and nobody accepted; then everything is restored (and the level
    // ends when asked) and the result is false.
    bool update() override;
    // The background and the movie's picture across the screen's width, while a movie is held.
    void draw() override;
    // A held movie is stopped.
    void reset(StateStore* store, bool activate) override;
    void save(StateStore&) override {}
    // Reads the volume multiplier and loads the background.
    void onLevelLoaded() override;
    // VIDEO.
    void registerCommands(OnRSystem& runtime) override;

    // Pauses the four mechanics, opens the movie and plays it with its subtitles, full screen. A
    // movie that does not open is stopped again at once: the mini-game ends at its next update.
    void play(const std::string& movieName, bool endLevel);
    // Resumes the four mechanics and the rage input, stops the subtitles and the full-screen video,
    // and deletes a held movie.
    void stop();
    // Deletes a held movie and opens the one of that name; false when the file is not there.
    bool openFile(const std::string& movieName);
    // The sound-effects volume; reaches a held movie's front speakers at once.
    void setVolume(float volume);
    // The level pauses (true) and resumes (false) a held movie.
    void setPaused(bool paused);

    // openMovie unless replaced (tests, fuzzing, benchmarks); an empty opener restores it.
    void setOpener(Opener opener);

    float volume() const { return volume_; }
    float volumeMultiplier() const { return volumeMultiplier_; }
    bool endLevel() const { return endLevel_; }
    const std::string& movieName() const { return movieName_; }
    Ozra::IMovie* movie() const { return movie_; }
    const Image& background() const { return background_; }
    OnRSystem* system() const { return system_; }
    WaitForAcceptInput* input() const { return input_; }
    SubtitleMechanic* subtitles() const { return subtitles_; }
    const MovieCounters& counters() const { return counters_; }

private:
    // The movie's sound on the two front speakers at volume x multiplier.
    void applySpeakerLevels();
    // The subtitles let go of the movie, then it is deleted.
    void dropMovie();
    // The run's record gets its ending (the first one given).
    void endRun(const char* ending);
    // The four mechanics, in the order given, paused or resumed.
    void setMechanicsPaused(const char* const* names, bool paused);

    Ozra::IMovie* movie_ = nullptr;
    Image* videoFrame_ = nullptr;  // the movie's, not owned
    Image background_;
    OnRSystem* system_;
    WaitForAcceptInput* input_;
    SubtitleMechanic* subtitles_;
    float volume_ = 1.0f;
    bool endLevel_ = false;
    float volumeMultiplier_ = 1.0f;
    std::string movieName_;

    Opener opener_;
    MovieCounters counters_;
    int lastFrame_ = -1;  // the movie frame last counted as shown
};
