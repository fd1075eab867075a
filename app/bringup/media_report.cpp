/*
 * Turns the counters kept by the music, movie, subtitle and overlay players into printable text
 * lines, in that order. mediaReportLines fetches each player from the system and reads its
 * counters, leaving the music part to musicLines, which appends to the same vector. A missing
 * player, or a missing system, still gives its line, with "none" in it, so the four summary lines
 * are there in every case.
 */
#include "app/bringup/media_report.h"

#include <cstdio>

#include "engine/sound/sound_manager.h"
#include "game/mechanics/media/music_player.h"
#include "game/mechanics/media/overlay_image_manager.h"
#include "game/mechanics/media/subtitle_mechanic.h"
#include "game/mechanics/minigames/movie_player.h"
#include "game/mechanics/tharrow_system.h"

namespace Tharrow {

namespace {

// An empty list reads "none", so a player that started nothing reports the same word as a player
// that is absent.
std::string joined(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
    return text.empty() ? "none" : text;
}

// %g drops trailing zeros: 0.5 gives "0.5" and 1.0 gives "1", where std::to_string would give
// "0.500000".
std::string number(float value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", double(value));
    return text;
}

// system may be null only together with music: the early return below is what keeps the later
// system->soundManager() from a null pointer.
void musicLines(const TharrowSystem* system, const MusicPlayer* music, std::vector<std::string>& lines)
{
    if (!music) {
        lines.push_back("tharrow: music: none");
        return;
    }
    const MusicCounters& c = music->counters();
    lines.push_back("tharrow: music: started " + std::to_string(c.total(c.started)) + ", stopped " +
                    std::to_string(c.total(c.stopped)) + ", faded " + std::to_string(c.total(c.faded)));
    const std::vector<MusicChannel>& channels = music->channels();
    // The other per-channel counters are indexed by i without a check of their own, so they must
    // be at least as long as started.
    for (size_t i = 0; i < channels.size() && i < c.started.size(); ++i) {
        if (c.started[i] == 0) continue;
        std::vector<std::string> names;
        // startedNames mixes all channels in one list; the filter keeps its order and any repeats.
        for (const auto& [channel, name] : c.startedNames)
            if (channel == int(i)) names.push_back(name);
        const MusicChannel& channel = channels[i];
        Ozra::SoundManager* sounds = system->soundManager();
        // A voice id alone is not enough: the sound manager must still find that voice, else the
        // channel reads "now silent".
        const bool playing = channel.voice != MusicChannel::kNoVoice && sounds && sounds->voice(channel.voice);
        lines.push_back("tharrow: music channel " + std::to_string(i) + ": started " + std::to_string(c.started[i]) +
                        " (" + joined(names) + "), stopped " + std::to_string(c.stopped[i]) + ", faded " +
                        std::to_string(c.faded[i]) + ", fades finished " + std::to_string(c.fadesFinished[i]) +
                        (playing ? ", now " + channel.musicName + " at " + number(channel.volume) : ", now silent"));
    }
}

}  // namespace

std::vector<std::string> mediaReportLines(const TharrowSystem* system)
{
    std::vector<std::string> lines;
    musicLines(system, system ? system->musicPlayer() : nullptr, lines);
    const MoviePlayer* movies = system ? system->moviePlayer() : nullptr;
    if (movies) {
        const MovieCounters& c = movies->counters();
        lines.push_back("tharrow: movies: started " + std::to_string(c.started) + ", frames shown " +
                        std::to_string(c.framesShown));
        // An empty ending marks a run that has not ended, printed as "playing".
        for (const MovieRecord& run : c.movies)
            lines.push_back("tharrow: movie " + run.name + ": frames shown " + std::to_string(run.framesShown) +
                            ", ended " + (run.ending.empty() ? std::string("playing") : run.ending));
    } else {
        lines.push_back("tharrow: movies: none");
    }
    const SubtitleMechanic* subtitles = system ? system->subtitleMechanic() : nullptr;
    lines.push_back("tharrow: subtitle sets started: " + (subtitles ? joined(subtitles->counters().started) : "none"));
    const OverlayImageManager* overlays = system ? system->overlayImages() : nullptr;
    lines.push_back("tharrow: overlays shown: " + (overlays ? joined(overlays->counters().shown) : "none") + ", fades " +
                    std::to_string(overlays ? overlays->counters().fades : 0));
    return lines;
}

}  // namespace Tharrow
