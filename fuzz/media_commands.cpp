// The level's music, movie, subtitles and overlays under decoded input: MUSIC, FADE_VOLUME, VIDEO,
// SET_SUBTITLES, OVERLAY_IMAGE and OVERLAY_ALPHA lines (odd argument counts, NaN and huge numbers,
// channels out of range, "NULL", names never registered, sounds missing or broken, movies missing,
// refused, damaged, ending and endless) run from the level script or at once; level frames with
// accept presses and slow motion; the movie drawn, paused and resumed and its volume set; the
// music paused and resumed; "ShowSubtitles"; checkpoints saved and restored and restarts. The four
// mechanics run on a bare level runtime over the sound system without a device, with stand-ins
// for the HUD, avatar, rage and input listener that the movie pauses, a movie opener that gives
// fake movies for some files and the real decoder for the others, and a menu sink that checks the
// overlays' messages. Nothing may crash, every overlay message names an image and carries the
// values its function takes, and after each step no mechanic is left paused by a movie that is
// gone (none stays paused, the full-screen video is off and every movie run has its ending).
#include <lua.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <unistd.h>

#include "engine/core/scripting/script_runner.h"
#include "engine/core/scripting/state_store.h"
#include "engine/core/startup/startup_config.h"
#include "engine/movie/movie.h"
#include "engine/movie/movie_image.h"
#include "engine/render/2d/image.h"
#include "engine/sound/sound_manager.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_numbers.h"
#include "fuzz/seed_corpus.h"
#include "game/mechanics/media/music_player.h"
#include "game/mechanics/media/overlay_image_manager.h"
#include "game/mechanics/media/subtitle_mechanic.h"
#include "game/mechanics/minigames/movie_player.h"
#include "game/menu/text/localisation_manager.h"
#include "game/menu/text/subtitle_player.h"
#include "game/onr/onr_system.h"
#include "game/onr/timeline/command_obj.h"
#include "game/player/input_interfaces.h"
#include "game/player/menu_sink.h"
#include "tools/writers/movie_writer.h"
#include "tools/writers/sound_writer.h"

namespace {

namespace fs = std::filesystem;

const char* const kCommands[] = {"MUSIC", "FADE_VOLUME", "VIDEO", "SET_SUBTITLES", "OVERLAY_IMAGE", "OVERLAY_ALPHA"};
constexpr int kCommandCount = int(std::size(kCommands));

const char* const kWords[] = {"theme.ogg",   "ambience.ogg", "broken.ogg",  "missing.ogg", "NULL",        "null",
                              "0",           "1",            "2",           "3",           "7",           "8",
                              "-1",          "nan",          "inf",         "-inf",        "1e30",        "0.5",
                              "0.3",         "0.6",         "4",            "0.001",       "true",        "false",       "intro.ogv",
                              "ending.ogv",  "endless.ogv",  "refused.ogv", "damaged.ogv", "missing.ogv", "flat.ogv",
                              "blank.ogv",   "input.ogv",    "../config.lua", "",          "intro",       "radio",
                              "blood",       "vignette",     "a b",         "(",           ")",           "1e-40"};
constexpr int kWordCount = int(std::size(kWords));

// The mechanics the movie pauses while it plays, by the names it looks them up under; each keeps
// whether it is paused.
const char* const kPausedNames[] = {"HudDisplay", "AVATAR_MECHANIC", "RAGE_MECHANIC", "InputListener"};

struct PauseRecorder : ExternalMechanic {
    explicit PauseRecorder(std::string name) : name_(std::move(name)) {}
    std::string name() const override { return name_; }
    void update() override {}
    void draw() override {}
    void restore(StateStore*) override {}
    void save(StateStore&) override {}
    void onLevelLoaded() override {}
    void clearLevelData() override {}
    void setPaused(bool on) override { paused = on; }
    void registerCommands(OnRSystem&) override {}

    std::string name_;
    bool paused = false;
};

// The menu as the overlays reach it: each message must go to "misc_screen" and name an image;
// "ShowOverlay" carries a bool, "FadeOverlay" an alpha and a time (a float, or the integer 0 of a
// restore).
struct OverlaySink : MenuSink {
    void sendToComponent(const std::string& path, const std::string& function,
                         const std::vector<MenuSinkValue>& values) override
    {
        const bool show = function == "ShowOverlay", fade = function == "FadeOverlay";
        bool ok = path == "misc_screen" && (show || fade) && !values.empty() &&
                  std::holds_alternative<std::string>(values[0]) && !std::get<std::string>(values[0]).empty();
        if (ok && show) ok = values.size() == 2 && std::holds_alternative<bool>(values[1]);
        if (ok && fade)
            ok = values.size() == 3 && std::holds_alternative<float>(values[1]) &&
                 (std::holds_alternative<float>(values[2]) ||
                  (std::holds_alternative<int>(values[2]) && std::get<int>(values[2]) == 0));
        if (!ok) {
            std::fprintf(stderr, "a bad overlay message: %s to %s\n", function.c_str(), path.c_str());
            std::abort();
        }
    }
    std::vector<MenuSinkValue> callComponentFunction(const std::string&, const std::string&,
                                                     const std::vector<MenuSinkValue>&, int) override
    {
        return {};
    }
    bool hasScreen(const std::string& name) override { return name == "misc_screen"; }
    void notifyControllerChange(const std::string&, bool) override {}
};

struct FakeAccept : WaitForAcceptInput {
    bool anyAcceptPressed() override { return pressed; }
    bool pressed = false;
};

// A movie image that takes every upload and draws through an image without texture (width and
// height 0), or, for "blank", gives no engine image at all.
class FakeFrame : public Ozra::MovieImage {
public:
    explicit FakeFrame(bool withImage) : withImage_(withImage) {}
    bool createDynamic(int, int, int, const void*, uint32_t) override { return true; }
    bool uploadYUV420(const uint8_t*, const uint8_t*, const uint8_t*, uint32_t, uint32_t) override { return true; }
    uint32_t uploadYUV420Deferred(const uint8_t*, const uint8_t*, const uint8_t*, uint32_t, uint32_t) override
    {
        return 1;
    }
    bool uploadYUV422(const uint8_t*, const uint8_t*, const uint8_t*, uint32_t, uint32_t, uint32_t) override
    {
        return true;
    }
    uint32_t uploadYUV422Deferred(const uint8_t*, const uint8_t*, const uint8_t*, uint32_t, uint32_t,
                                  uint32_t) override
    {
        return 1;
    }
    void showDeferredFrame(uint32_t) override {}
    void release() override {}
    ::Image* engineImage() override { return withImage_ ? &image_ : nullptr; }

private:
    bool withImage_;
    ::Image image_;
};

// A movie of a known number of frames (0: endless) that advances one frame per update while it
// plays; it stops at its last frame, and play starts it again from there.
class FakeMovie : public Ozra::IMovie {
public:
    FakeMovie(int frames, bool withImage) : frames_(frames), frame_(withImage) { ++alive; }
    ~FakeMovie() override { --alive; }
    void play(bool) override { playing_ = frames_ == 0 || shown_ + 1 < frames_; }
    void pause() override { playing_ = false; }
    int currentFrame() override { return shown_; }
    bool isPlaying() override { return playing_; }
    float framesPerSecond() override { return 25.0f; }
    Ozra::MovieImage& videoFrame() override { return frame_; }
    void audioChannel(Ozra::ChannelRef& out) override { out = Ozra::ChannelRef(); }
    bool update() override
    {
        if (!playing_) return false;
        ++shown_;
        if (frames_ != 0 && shown_ + 1 >= frames_) playing_ = false;
        return playing_;
    }

    static inline int alive = 0;

private:
    int frames_;
    FakeFrame frame_;
    int shown_ = 0;
    bool playing_ = false;
};

// The files under data/movies/ that hold this mark open as fake movies: the letter after it says
// which ('E' ending, 'L' endless, 'F' a frame without texture, 'B' no frame image, 'R' refused).
constexpr const char* kFakeMark = "FAKE MOVIE ";

Ozra::IMovie* openForFuzz(const std::string& path, int textureFormat, bool withAudio)
{
    std::ifstream in(path, std::ios::binary);
    std::string head(std::strlen(kFakeMark) + 1, '\0');
    in.read(head.data(), std::streamsize(head.size()));
    if (in && head.compare(0, std::strlen(kFakeMark), kFakeMark) == 0) {
        switch (head.back()) {
        case 'E': return new FakeMovie(6, true);
        case 'L': return new FakeMovie(0, true);
        case 'F': return new FakeMovie(3, true);
        case 'B': return new FakeMovie(3, false);
        default: return nullptr;
        }
    }
    // The real decoder: the generated movie, its damaged copy and the input's own bytes.
    return Ozra::openMovie(path, textureFormat, withAudio);
}

std::vector<uint8_t> smallMovie()
{
    Ozra::MovieClip clip;
    clip.width = 32;
    clip.height = 18;
    clip.frames = 4;
    clip.quality = 16;
    clip.audioChannels = 1;
    clip.audioRate = 8000;
    return Ozra::encodeOggTheora(clip);
}

// Configuration files the input picks from for data/config.lua.
const char* const kConfigs[] = {
    "TEMP_MOVIE_VOLUME_MULTIPLIER = 1",
    "TEMP_MOVIE_VOLUME_MULTIPLIER = 0.5",
    "TEMP_MOVIE_VOLUME_MULTIPLIER = 0/0",
    "TEMP_MOVIE_VOLUME_MULTIPLIER = -1e300",
    "TEMP_MOVIE_VOLUME_MULTIPLIER = 'loud'",
    "TEMP_MOVIE_VOLUME_MULTIPLIER = ",
    "",
};
constexpr int kConfigCount = int(std::size(kConfigs));

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

struct World {
    fs::path root = fs::temp_directory_path() / ("fuzz_media_commands_" + std::to_string(::getpid()));
    std::vector<uint8_t> movie;  // the generated movie the input may damage
    LocalisationManager localisation;

    World()
    {
        fs::create_directories(root / "data/sounds");
        fs::create_directories(root / "data/movies");
        fs::current_path(root);

        const std::vector<float> tone = Ozra::sineWave(1, 8000, 800, 440.0f);
        writeBytes("data/sounds/theme.ogg", Ozra::encodeOggVorbis(1, 8000, tone));
        writeBytes("data/sounds/ambience.ogg", Ozra::encodeOggVorbis(1, 8000, tone, 0.1f, 2));
        std::ofstream("data/sounds/broken.ogg") << "OggS but nothing after it";

        movie = smallMovie();
        writeBytes("data/movies/intro.ogv", movie);
        std::vector<uint8_t> damaged = movie;
        for (size_t at = 28; at < std::min<size_t>(damaged.size(), 90); ++at) damaged[at] ^= 0x5a;
        writeBytes("data/movies/damaged.ogv", damaged);
        std::ofstream("data/movies/ending.ogv") << kFakeMark << 'E';
        std::ofstream("data/movies/endless.ogv") << kFakeMark << 'L';
        std::ofstream("data/movies/flat.ogv") << kFakeMark << 'F';
        std::ofstream("data/movies/blank.ogv") << kFakeMark << 'B';
        std::ofstream("data/movies/refused.ogv") << kFakeMark << 'R';

        // The sound system without a device: voices are kept and counted, nothing plays.
        Ozra::setupSoundSystem(Ozra::StartupConfig{});

        // Subtitle sets for the level's keys and the movies (a set runs for the movie of its name).
        auto set = [&](const char* name, std::vector<std::pair<int, int>> rows) {
            SubtitleSet& s = localisation.getSubtitle(name);
            for (const auto& [start, end] : rows) s.rows.push_back({start, end, nullptr, name});
        };
        set("intro", {{0, 1}, {1, 2}});
        set("radio", {{0, 2}, {3, 5}});
        set("ending", {{0, 1}});
        set("endless", {{0, 100}});
        set("empty", {});
    }
};

World& world()
{
    static World* w = new World();
    return *w;
}

using Input = FuzzInput;

std::string arguments(Input& in)
{
    std::string text;
    const uint8_t count = in.byte();
    for (int k = 0; k < (count & 7) % 5; ++k) {
        if (k) text += (count & 0x80) ? " " : ",";
        const uint8_t pick = in.byte();
        text += (pick & 0x80) ? in.raw(8) : kWords[pick % kWordCount];
    }
    return text;
}

// One level: the bare runtime with the four mechanics in the game's order, the stand-ins the
// movie pauses and the parsers of the six commands.
struct Level {
    FakeAccept accept;
    OverlaySink menu;
    std::unique_ptr<OnRSystem> runtime = std::make_unique<OnRSystem>();
    std::vector<PauseRecorder*> paused;  // the runtime's
    OverlayImageManager* overlays = nullptr;
    MusicPlayer* music = nullptr;
    SubtitleMechanic* subtitles = nullptr;
    MoviePlayer* movie = nullptr;
    std::array<CommandObj*, kCommandCount> parsers{};  // in kCommands order
    std::unique_ptr<StateStore> checkpoint;

    explicit Level(World& w)
    {
        runtime->setSoundManager(Ozra::soundManager());
        runtime->sounds = Ozra::soundCache();
        for (const char* name : kPausedNames) {
            auto* made = new PauseRecorder(name);
            runtime->mechanics.emplace_back(made);
            paused.push_back(made);
        }
        overlays = new OverlayImageManager();
        overlays->setMenuSink(&menu);
        runtime->mechanics.emplace_back(overlays);
        music = new MusicPlayer(runtime.get());
        runtime->mechanics.emplace_back(music);
        subtitles = new SubtitleMechanic(runtime.get(), std::make_unique<SubtitlePlayer>(&w.localisation, nullptr, true));
        runtime->mechanics.emplace_back(subtitles);
        auto made = std::make_unique<MoviePlayer>(runtime.get(), &accept, subtitles);
        movie = made.get();
        movie->setOpener(openForFuzz);
        runtime->miniGames.push_back(std::move(made));

        // Each mechanic's commands, taken one by one so each parser is known by its name.
        auto take = [&](auto& registrant, int first, int count) {
            const size_t before = runtime->parsers.size();
            registrant.registerCommands(*runtime);
            if (runtime->parsers.size() != before + size_t(count)) std::abort();
            for (int k = 0; k < count; ++k) parsers[size_t(first + k)] = runtime->parsers[before + size_t(k)].get();
        };
        take(*music, 0, 2);
        take(*movie, 2, 1);
        take(*subtitles, 3, 1);
        take(*overlays, 4, 2);
    }

    // The level loaded: the mechanics read their files, then the level starts.
    void start()
    {
        for (const auto& m : runtime->mechanics) m->onLevelLoaded();
        for (const auto& g : runtime->miniGames) g->onLevelLoaded();
        runtime->restoreCheckpoint(nullptr);
    }

    // One step of the level: its frame, then the movie's drawing (which advances its picture).
    void step()
    {
        runtime->frame();
        movie->draw();
    }

    // Without a movie held, no mechanic stays paused, the frame is not left to the movie alone and
    // every movie run has its ending.
    void checkNotLeftPaused(const char* when) const
    {
        if (movie->movie()) return;
        for (const PauseRecorder* p : paused)
            if (p->paused) {
                std::fprintf(stderr, "%s is left paused %s without a movie\n", p->name_.c_str(), when);
                std::abort();
            }
        if (runtime->fullscreenVideo) {
            std::fprintf(stderr, "the full-screen video stays on %s without a movie\n", when);
            std::abort();
        }
        for (const MovieRecord& run : movie->counters().movies)
            if (run.ending.empty()) {
                std::fprintf(stderr, "the run of %s has no ending %s\n", run.name.c_str(), when);
                std::abort();
            }
    }
};

// An input written from its parts, for the seeds. Byte 0: the configuration (bits 0-2) and
// no_movies (bit 3); byte 1: the script's line count, then per line the command, the frame step
// and the arguments (a count byte: bits 0-2 the count mod 5, bit 7 blanks between; per argument
// a word, or raw text when its top bit is set); then the damage to the input's own movie (a count,
// then offset high, offset low and value per byte); then the operations.
struct Seed {
    std::vector<uint8_t> bytes;

    struct Line {
        int command;
        int step;
        std::vector<const char*> words;
    };

    Seed(int config, bool noMovies, const std::vector<Line>& lines)
    {
        bytes.push_back(uint8_t(config | (noMovies ? 8 : 0)));
        bytes.push_back(uint8_t(lines.size()));
        for (const Line& l : lines) {
            bytes.push_back(uint8_t(l.command));
            bytes.push_back(uint8_t(l.step));
            arguments(l.words);
        }
        bytes.push_back(0);  // the input's movie as generated
    }
    void arguments(const std::vector<const char*>& words)
    {
        bytes.push_back(uint8_t(words.size()));
        for (const char* w : words) bytes.push_back(word(w));
    }
    static uint8_t word(const char* text)
    {
        for (int k = 0; k < kWordCount; ++k)
            if (std::string(kWords[k]) == text) return uint8_t(k);
        std::fprintf(stderr, "no word \"%s\" for the seeds\n", text);
        std::abort();
    }
    // Operation 0: frames, each with the movie drawn; accept held through them.
    Seed& frames(int count, bool accept = false)
    {
        bytes.insert(bytes.end(), {0, uint8_t((count - 1) | (accept ? 0x20 : 0))});
        return *this;
    }
    // Operation 3: a line run at once.
    Seed& now(int command, const std::vector<const char*>& words)
    {
        bytes.insert(bytes.end(), {3, uint8_t(command)});
        arguments(words);
        return *this;
    }
    // Operation 5: 0 pause the movie, 1 play it, 2 its volume (special number b >> 3), 3 pause the
    // music, 4 resume it.
    Seed& control(uint8_t b)
    {
        bytes.insert(bytes.end(), {5, b});
        return *this;
    }
    // Operation 6: 0 save a checkpoint, 1 restore it, 2 restart.
    Seed& checkpoint(uint8_t b)
    {
        bytes.insert(bytes.end(), {6, b});
        return *this;
    }
    // Operation 7: 0 "ShowSubtitles" (on: bit 7), 1 slow motion (special number b >> 2), 2 slow
    // motion cancelled, 3 the movie's update called out of turn.
    Seed& other(uint8_t b)
    {
        bytes.insert(bytes.end(), {7, b});
        return *this;
    }
};

enum : int { kMusic, kFade, kVideo, kSubtitles, kImage, kAlpha };

std::vector<std::vector<uint8_t>> seeds()
{
    std::vector<std::vector<uint8_t>> out;
    // The demo's timeline: the theme, the ambience on channel 1 fading to 0.3, a movie that ends
    // and ends the level, the radio's subtitles and the overlay fading in; a checkpoint while the
    // music plays, restored after the movie.
    out.push_back(Seed(0, false,
                       {{kMusic, 0, {"theme.ogg"}},
                        {kMusic, 10, {"ambience.ogg", "1", "false"}},
                        {kFade, 0, {"0.3", "1", "4"}},
                        {kVideo, 20, {"ending.ogv", "true"}},
                        {kSubtitles, 5, {"radio"}},
                        {kImage, 5, {"blood"}},
                        {kAlpha, 5, {"0.6", "1"}}})
                      .frames(12)
                      .checkpoint(0)
                      .frames(32)
                      .frames(32)
                      .checkpoint(1)
                      .frames(8)
                      .bytes);
    // An endless movie at once: paused, played again, its volume set, then skipped.
    out.push_back(Seed(1, false, {})
                      .now(kVideo, {"endless.ogv"})
                      .frames(4)
                      .control(0)
                      .frames(2)
                      .control(1)
                      .control(2 + (11 << 3))
                      .frames(2, true)
                      .frames(2)
                      .bytes);
    // Movies that do not play: missing, refused, damaged, without texture, without image, the
    // input's own; and the half-alpha picture of a paused one.
    out.push_back(Seed(0, false, {})
                      .now(kVideo, {"missing.ogv"})
                      .frames(2)
                      .now(kVideo, {"refused.ogv"})
                      .frames(2)
                      .now(kVideo, {"damaged.ogv"})
                      .frames(2)
                      .now(kVideo, {"flat.ogv"})
                      .control(0)
                      .frames(2)
                      .now(kVideo, {"blank.ogv"})
                      .frames(4)
                      .now(kVideo, {"input.ogv", "true"})
                      .frames(4)
                      .bytes);
    // Music lines the parser drops or must survive: no argument, channels 8 and -1, a NaN fade,
    // four arguments; a broken and a missing sound; "NULL" on a playing channel before a
    // checkpoint, then the checkpoint restored and the level restarted.
    out.push_back(Seed(2, false,
                       {{kMusic, 0, {}},
                        {kMusic, 0, {"theme.ogg", "8"}},
                        {kMusic, 0, {"ambience.ogg", "-1"}},
                        {kMusic, 1, {"theme.ogg", "3"}},
                        {kMusic, 1, {"broken.ogg", "2"}},
                        {kFade, 1, {"nan", "3", "1"}},
                        {kFade, 1, {"0.5", "3", "1", "1"}},
                        {kFade, 1, {"0", "3", "0.001"}}})
                      .frames(4)
                      .now(kMusic, {"NULL", "3"})
                      .now(kMusic, {"missing.ogg", "2"})
                      .checkpoint(0)
                      .now(kMusic, {"theme.ogg", "3"})
                      .control(3)
                      .now(kFade, {"0", "3", "4"})
                      .frames(3)
                      .control(4)
                      .checkpoint(1)
                      .checkpoint(2)
                      .frames(3)
                      .bytes);
    // Subtitles and overlays: OVERLAY_ALPHA before any image, a then b, an alpha over 0, the
    // radio's set paused across a checkpoint, a key the table lacks, "ShowSubtitles" off and on.
    out.push_back(Seed(0, false,
                       {{kAlpha, 0, {"0.5"}},
                        {kImage, 1, {"a b"}},
                        {kImage, 1, {"blood"}},
                        {kAlpha, 1, {"0.5"}},
                        {kSubtitles, 0, {"radio"}},
                        {kSubtitles, 0, {"intro"}},
                        {kSubtitles, 0, {"vignette"}}})
                      .frames(6)
                      .other(0)
                      .checkpoint(0)
                      .other(0x80)
                      .frames(20)
                      .checkpoint(1)
                      .now(kImage, {"blood"})
                      .now(kAlpha, {"0", "2"})
                      .frames(3)
                      .bytes);
    // A set of the movie's own key started before the movie: when the movie goes, the set that
    // runs on its clock must let go of it.
    out.push_back(Seed(0, false, {})
                      .now(kSubtitles, {"endless.ogv"})
                      .now(kVideo, {"endless.ogv"})
                      .frames(3)
                      .frames(1, true)
                      .frames(3)
                      .bytes);
    // With no_movies the VIDEO line is as if absent; the timeline goes on to the music.
    out.push_back(
        Seed(3, true, {{kVideo, 1, {"ending.ogv", "true"}}, {kMusic, 1, {"theme.ogg"}}}).frames(6).bytes);
    // The generated movie through the decoder, in slow motion, with a restart while it plays.
    out.push_back(Seed(0, false, {{kSubtitles, 0, {"intro"}}})
                      .other(1 + (11 << 2))
                      .now(kVideo, {"intro.ogv"})
                      .frames(4)
                      .checkpoint(2)
                      .other(2)
                      .now(kVideo, {"intro.ogv"})
                      .frames(6)
                      .other(3)
                      .bytes);
    return out;
}

}  // namespace

// Leaks inside libvorbis itself are not the player's (fuzz/lsan.supp).
extern "C" const char* __lsan_default_options() { return "suppressions=" OZRA_FUZZ_DIR "/lsan.supp:print_suppressions=0"; }

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    ozra_fuzz::seedEmptyCorpus(*argc, *argv, seeds(), ".bin");
    ozra_fuzz::makeFoldersAbsolute(*argc, *argv);
    world();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    World& w = world();
    Input in{data, size};

    const uint8_t setup = in.byte();
    std::ofstream("data/config.lua") << kConfigs[(setup & 7) % kConfigCount] << "\n";
    Ozra::setNoMovies(setup & 8);

    auto level = std::make_unique<Level>(w);

    // Script lines: MUSIC registers its names as the script is read.
    std::vector<std::string> lines;
    int frame = 0;
    for (int n = in.byte() % 16; n > 0; --n) {
        const char* command = kCommands[in.byte() % kCommandCount];
        frame = std::min(frame + in.byte() % 30, 59 * 30);
        char time[16];
        std::snprintf(time, sizeof time, "00.%02d.%02d ", (frame / 30) % 100, frame % 30);
        lines.push_back(std::string(time) + command + "(" + arguments(in) + ")");
    }
    level->runtime->timeline.loadLines("fuzz.ls", lines);

    // The input's own movie: the generated one with (offset, value) pairs written over it.
    {
        std::vector<uint8_t> bytes = w.movie;
        for (int n = in.byte() % 8; n > 0 && !bytes.empty(); --n) {
            const size_t offset = (size_t(in.byte()) << 8 | in.byte()) % bytes.size();
            bytes[offset] = in.byte();
        }
        writeBytes("data/movies/input.ogv", bytes);
    }
    level->start();

    for (int op = 0; op < 120 && in.more(); ++op) {
        const uint8_t kind = in.byte() % 8;
        if (kind <= 2) {
            // Frames, each drawn as the game draws them; bit 5 holds accept down, bits 0-4 count.
            const uint8_t b = in.byte();
            level->accept.pressed = b & 0x20;
            for (int f = 1 + (b & 0x1f); f > 0; --f) level->step();
            level->accept.pressed = false;
        } else if (kind == 3) {
            const int command = in.byte() % kCommandCount;
            const std::string text = std::string(kCommands[command]) + "(" + arguments(in) + ")";
            std::unique_ptr<CommandObjInstance> line(level->parsers[size_t(command)]->parse(text));
            if (line) line->execute();
        } else if (kind == 4) {
            level->movie->draw();
        } else if (kind == 5) {
            const uint8_t b = in.byte();
            switch (b % 5) {
            case 0: level->movie->setPaused(true); break;
            case 1: level->movie->setPaused(false); break;
            case 2: level->movie->setVolume(float(fuzz_numbers::special(b >> 3))); break;
            case 3: level->music->setMusicPaused(true); break;
            default: level->music->setMusicPaused(false); break;
            }
        } else if (kind == 6) {
            switch (in.byte() % 3) {
            case 0:
                level->checkpoint = std::make_unique<StateStore>();
                level->runtime->writeCheckpoint(*level->checkpoint);
                break;
            case 1:
                if (level->checkpoint) level->runtime->restoreCheckpoint(level->checkpoint.get());
                break;
            default: level->runtime->restoreCheckpoint(nullptr); break;
            }
        } else {
            const uint8_t b = in.byte();
            switch (b % 4) {
            case 0: SubtitleMechanic::showSubtitles(b & 0x80); break;
            case 1:
                level->runtime->requestSlowMotion(float(fuzz_numbers::special(b >> 2)), true, -1, 0.5f);
                break;
            case 2: level->runtime->cancelSlowMotion(-1); break;
            default: level->movie->update(); break;
            }
        }
        level->checkNotLeftPaused("after a step");
    }

    // The movie that still runs ends as a player skips it, or the level goes on until it does.
    level->accept.pressed = true;
    for (int f = 0; f < 3; ++f) level->step();
    level->accept.pressed = false;
    level->checkNotLeftPaused("after the last step");

    // A restart stops whatever movie is held and frees the mechanics.
    level->runtime->restoreCheckpoint(nullptr);
    level->checkNotLeftPaused("after a restart");

    level.reset();
    Ozra::setNoMovies(false);
    if (FakeMovie::alive != 0) {
        std::fprintf(stderr, "%d fake movies outlived their level\n", FakeMovie::alive);
        std::abort();
    }
    if (SubtitleMechanic::current() != nullptr) {
        std::fprintf(stderr, "the subtitle mechanic outlived its level\n");
        std::abort();
    }
    // The run's garbage goes now: a run that frees what it made is not searched for leaks.
    lua_gc(Ozra::getLuaState(), LUA_GCCOLLECT, 0);
    return 0;
}
