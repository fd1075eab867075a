/*
 * Plays a level's full-screen movie as a mini-game that the timeline's VIDEO command starts. The
 * command hands a file name to play(), which pauses the gameplay mechanics, opens the movie and
 * starts its sound and subtitles; after that update() decides when the run is over, while draw()
 * advances the movie and shows it. movie_ is the state they share: while it is null, update() ends
 * the mini-game and draw() shows nothing. A run gives the game back through stop(), which play()
 * also calls when no movie opened.
 */
#include "game/mechanics/minigames/movie_player.h"

#include <lua.hpp>

#include <cmath>
#include <cstdio>

#include "engine/core/files/system_info.h"
#include "engine/core/scripting/script_runner.h"
#include "engine/core/startup/startup_config.h"
#include "engine/movie/movie.h"
#include "engine/movie/movie_image.h"
#include "engine/render/render_system.h"
#include "engine/sound/sound_channels.h"
#include "engine/sound/sound_loader.h"
#include "game/mechanics/combat/rage_mechanic.h"
#include "game/mechanics/hud/basic_mech.h"
#include "game/mechanics/hud/hud_display.h"
#include "game/mechanics/media/subtitle_mechanic.h"
#include "game/mechanics/qte/input_listener.h"
#include "game/menu/text/subtitle_player.h"
#include "game/onr/onr_system.h"
#include "game/onr/timeline/command_obj.h"
#include "game/player/avatar/avatar_mechanic.h"
#include "game/player/input_interfaces.h"
#include "game/player/new_input_sub_module.h"

namespace {

// The movie's picture: texture format 1, with its sound.
constexpr int kTextureFormat = 1;
// The background's texture options.
constexpr uint32_t kBackgroundLoadFlags = 12;
// Alpha blending for both quads.
constexpr int32_t kBlendAlpha = 1;
constexpr float kDepth = -1.0f;

// The order the mechanics pause in when a movie starts, and resume in when it stops.
constexpr const char* kPauseOrder[] = {HudDisplay::kName, AvatarMechanic::kName, RageMechanic::kName,
                                       InputListener::kName};
constexpr const char* kResumeOrder[] = {AvatarMechanic::kName, RageMechanic::kName, HudDisplay::kName,
                                        InputListener::kName};

void setRageInput(bool on) { NewInputSubModule::instance()->setRageInputRequested(on); }

// TEMP_MOVIE_VOLUME_MULTIPLIER of the configuration: a finite number, or nothing.
struct MultiplierRead {
    bool have = false;
    double value = 1.0;
};

// Runs inside the protected configuration read, with the MultiplierRead as its only argument.
// lua_type does not convert, so a global holding the text "2" is ignored and the defaults stay.
int readMultiplier(lua_State* state)
{
    auto* read = static_cast<MultiplierRead*>(lua_touserdata(state, 1));
    lua_getglobal(state, "TEMP_MOVIE_VOLUME_MULTIPLIER");
    if (lua_type(state, -1) == LUA_TNUMBER && std::isfinite(lua_tonumber(state, -1))) {
        read->have = true;
        read->value = lua_tonumber(state, -1);
    }
    return 0;
}

// ---------------------------------------------------------------------- VIDEO

class VideoCOI : public CommandObjInstance {
public:
    VideoCOI(OnRSystem* system, std::string movieName, bool endLevel, MoviePlayer* player)
        : system_(system), movieName_(std::move(movieName)), endLevel_(endLevel), player_(player)
    {
    }
    // The timeline goes on in this frame: the mini-game takes over from the next one.
    void execute() override
    {
        // With movies switched off the command does nothing at all: no mini-game starts and
        // nothing is paused.
        if (Ozra::noMovies()) return;
        system_->startMiniGame(player_);
        player_->play(movieName_, endLevel_);
        // No rage during the movie; a movie that did not open has given everything back already.
        if (player_->movie()) setRageInput(false);
    }

private:
    OnRSystem* system_;
    std::string movieName_;
    bool endLevel_;
    MoviePlayer* player_;
};

// VIDEO(movie file under data/movies/ [, end level]).
class VideoCO : public CommandObj {
public:
    explicit VideoCO(OnRSystem* system) : system_(system) {}
    // Returns null for no argument, for more than two, or when no movie player is found. With a
    // single argument endLevel is false, because parseBool is reached only when there is a second
    // one.
    CommandObjInstance* parse(const std::string& text) override
    {
        const std::vector<std::string> args = splitCommandArgs(text);
        if (args.empty() || args.size() > 2) return nullptr;
        // Looked up once and kept as a plain pointer in the instance, so the player has to outlive
        // the parsed command.
        auto* player = dynamic_cast<MoviePlayer*>(system_->findMiniGame(MoviePlayer::kName));
        if (!player) return nullptr;
        return new VideoCOI(system_, args[0], args.size() == 2 && parseBool(args[1]), player);
    }

private:
    OnRSystem* system_;
};

}  // namespace

MoviePlayer::MoviePlayer(OnRSystem* system, WaitForAcceptInput* input, SubtitleMechanic* subtitles)
    : system_(system), input_(input), subtitles_(subtitles)
{
}

MoviePlayer::~MoviePlayer()
{
    // Does not go through stop(): no mechanic is resumed and neither the system nor the subtitle
    // mechanic is called during teardown.
    if (movie_) {
        endRun(kEndStopped);
        movie_->pause();
        dropMovie();
    }
    background_.release();
}

void MoviePlayer::setOpener(Opener opener) { opener_ = std::move(opener); }

void MoviePlayer::registerCommands(OnRSystem& runtime) { runtime.registerCommand("VIDEO", new VideoCO(&runtime)); }

void MoviePlayer::onLevelLoaded()
{
    MultiplierRead read;
    std::string error;
    if (Ozra::readConfigFileProtected(kConfigFile, &readMultiplier, &read, &error) == Ozra::kLuaFileFailed)
        std::fprintf(stderr, "%s: the movie volume multiplier stays 1: %s\n", kConfigFile, error.c_str());
    // Checked again after narrowing: 1e300 is finite as a double but not as a float, and falls
    // back to 1.
    volumeMultiplier_ = read.have && std::isfinite(float(read.value)) ? float(read.value) : 1.0f;

    background_.release();
    background_.load(kBackgroundFile, kBackgroundLoadFlags);
}

void MoviePlayer::setMechanicsPaused(const char* const* names, bool paused)
{
    // The length is not passed, so names must hold at least four entries, as both order tables do.
    // A mechanic the system does not have is skipped.
    if (!system_) return;
    for (int i = 0; i < 4; ++i)
        if (ExternalMechanic* mechanic = system_->findMechanic(names[i])) mechanic->setPaused(paused);
}

void MoviePlayer::play(const std::string& movieName, bool endLevel)
{
    movieName_ = movieName;
    setMechanicsPaused(kPauseOrder, true);
    endLevel_ = endLevel;
    if (system_)
        if (auto* rage = dynamic_cast<RageMechanic*>(system_->findMechanic(RageMechanic::kName))) rage->endRage();

    // Recorded before the file is tried, so a missing or refused movie is listed too, with 0
    // frames. endRun() writes to this last record.
    counters_.movies.push_back(MovieRecord{movieName, 0, {}});
    // Makes frame 0 of the new movie count as new, even if the last movie stopped on frame 0.
    lastFrame_ = -1;
    // Two failures are told apart: found is false when there is no file, while found with a null
    // movie_ means the file did not open.
    const bool found = openFile(movieName);
    if (!movie_) {
        // Nothing plays: the paused mechanics, the rage input and the rest come back now, and the
        // mini-game ends at its next update. A file that did not open said why already.
        if (!found) Ozra::soundPrint("Movie %s%s: not found", kMovieFolder, movieName.c_str());
        // stop() records an ending only for a held movie, so with movie_ null this call is the one
        // that writes it.
        endRun(found ? kEndRefused : kEndMissing);
        stop();
        return;
    }
    ++counters_.started;
    // Set before play(), so the sound starts at the right level.
    applySpeakerLevels();
    movie_->play(true);
    videoFrame_ = movie_->videoFrame().engineImage();
    if (subtitles_) subtitles_->startFor(movieName_, movie_);
    if (system_) system_->setFullscreenVideo(true);
}

bool MoviePlayer::openFile(const std::string& movieName)
{
    // A held movie goes even if the new file turns out to be missing, so movie_ is null after each
    // false result. A true result says only that the file exists; movie_ may still be null.
    if (movie_) dropMovie();
    static const std::string folder = kMovieFolder;
    const std::string path = folder + movieName;
    if (!Ozra::fileExists(path.c_str())) return false;
    movie_ = opener_ ? opener_(path, kTextureFormat, true) : Ozra::openMovie(path, kTextureFormat, true);
    return true;
}

bool MoviePlayer::update()
{
    // This is how a run that never opened ends the mini-game.
    if (!movie_) return false;
    const bool playing = movie_->isPlaying();
    const bool accepted = playing && input_ && input_->anyAcceptPressed();
    if (playing && !accepted) return true;

    // Must come before stop(), which records "stopped" for a held movie; the first ending given is
    // kept.
    endRun(accepted ? kEndAccepted : kEndPlayed);
    stop();
    // The level ends only after stop() has given everything back, and a skipped movie ends it just
    // like one played out.
    if (endLevel_ && system_)
        if (auto* basic = dynamic_cast<BasicMech*>(system_->findMechanic(BasicMech::kName))) basic->endLevel("END");
    return false;
}

void MoviePlayer::stop()
{
    setMechanicsPaused(kResumeOrder, false);
    setRageInput(true);
    // The subtitles stop while the movie they were started with still exists; it is deleted
    // further down.
    if (subtitles_) subtitles_->stop(movieName_);
    if (system_) system_->setFullscreenVideo(false);
    if (movie_) {
        // Takes effect only when the run has no ending yet, that is when stop() was not reached
        // through update().
        endRun(kEndStopped);
        movie_->pause();
        dropMovie();
    }
}

void MoviePlayer::reset(StateStore* /*store*/, bool /*activate*/)
{
    // Without a held movie nothing is touched, so a reset does not resume mechanics that something
    // else paused.
    if (movie_) stop();
}

void MoviePlayer::dropMovie()
{
    // A subtitle set may still run on the movie's clock: it lets go first.
    SubtitlePlayer::movieGone(movie_);
    delete movie_;
    movie_ = nullptr;
    // The image belongs to the deleted movie; a pointer left here would dangle in draw().
    videoFrame_ = nullptr;
}

void MoviePlayer::endRun(const char* ending)
{
    if (!counters_.movies.empty() && counters_.movies.back().ending.empty()) counters_.movies.back().ending = ending;
}

void MoviePlayer::applySpeakerLevels()
{
    if (!movie_) return;
    // Volume 0.5 with multiplier 0.8 gives 0.4 on the first two speakers and 0 on the other six.
    const float level = volumeMultiplier_ * volume_;
    const float levels[8] = {level, level, 0, 0, 0, 0, 0, 0};
    Ozra::ChannelRef channel;
    movie_->audioChannel(channel);
    channel.setSpeakerLevels(levels);
}

void MoviePlayer::setVolume(float volume)
{
    // Kept even without a movie: the next play() applies it.
    volume_ = volume;
    applySpeakerLevels();
}

void MoviePlayer::setPaused(bool paused)
{
    if (!movie_) return;
    if (!paused)
        movie_->play(true);
    else if (movie_->isPlaying())
        movie_->pause();
}

void MoviePlayer::draw()
{
    if (!movie_) return;
    const bool playing = movie_->isPlaying();
    if (playing) {
        movie_->update();
        const int frame = movie_->currentFrame();
        // Several draws can show the same movie frame, so only a change counts: frames 4, 4, 5 add
        // two. A negative index is not counted.
        if (frame >= 0 && frame != lastFrame_) {
            lastFrame_ = frame;
            ++counters_.framesShown;
            if (!counters_.movies.empty()) ++counters_.movies.back().framesShown;
        }
    }

    int32_t width = 0, height = 0;
    Ozra::screenSize(&width, &height);
    // Also keeps the division below from meeting a height of 0.
    if (width <= 0 || height <= 0) return;
    // The screen spans -1 to 1 in height and -a to a in width: 1920x1080 gives a = 1.78, so a full
    // quad is 3.56 by 2.
    const float a = float(width) / float(height);

    if (background_.texture()) {
        const Ozra::float4 white{1.0f, 1.0f, 1.0f, 1.0f};
        background_.draw(-a, -1.0f, kDepth, 2.0f * a, 2.0f, &white, 0.0f, nullptr, kBlendAlpha);
    }
    // The picture fills the width, centred down the screen; a frame without a texture has no
    // aspect and only the background shows.
    if (!videoFrame_ || videoFrame_->width() <= 0 || videoFrame_->height() <= 0) return;
    // On that 1.78 screen a 1280x544 movie has aspect 2.35: its quad starts at -0.76 and is 1.51
    // high, leaving bands of background. A 4:3 movie becomes 2.67 high and runs past the top and
    // bottom.
    const float aspect = float(videoFrame_->width()) / float(videoFrame_->height());
    // A movie that is held but not playing is drawn half transparent, with the background showing
    // through.
    const Ozra::float4 tint{1.0f, 1.0f, 1.0f, playing ? 1.0f : 0.5f};
    videoFrame_->draw(-a, -a / aspect, kDepth, 2.0f * a, 2.0f * a / aspect, &tint, 0.0f, nullptr, kBlendAlpha);
}
