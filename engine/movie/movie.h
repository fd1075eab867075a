// Ogg Theora movies with optional Vorbis sound: the video goes into a dynamic
// texture through the movie image, the sound streams through a channel chain
// of the sound system and, while it plays, is the movie's clock.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/sound/sound_channels.h"

namespace Ozra {

class IFile;
class MovieImage;

class IMovie {
public:
    virtual ~IMovie() = default;
    // From the paused state: plays, decoding on the movie thread when threaded.
    virtual void play(bool threaded) = 0;
    virtual void pause() = 0;
    // Index of the frame on show.
    virtual int currentFrame() = 0;
    // Time of the frame on show in seconds.
    virtual float currentTime();
    virtual bool isPlaying() = 0;
    virtual float framesPerSecond() = 0;
    // The image that shows the movie.
    virtual MovieImage& videoFrame() = 0;
    // The channel chain of the movie's sound (handle -1 without sound).
    virtual void audioChannel(ChannelRef& out) = 0;
    // The per-frame step on the game thread; false once the movie has stopped.
    virtual bool update() = 0;
};

// What a test or a tool may set on a movie; the defaults are the program's.
struct MovieOptions {
    // The microsecond clock (empty: clockMicroseconds).
    std::function<int64_t()> clock;
};

// Opens path through the data files (archives, then disk). Null when the file does
// not open, holds no Theora or Vorbis stream the libraries accept, or breaks in its headers.
IMovie* openMovie(const std::string& path, int textureFormat, bool withAudio);
// The same over an open file (the movie takes it, also on failure).
IMovie* openMovie(IFile* file, int textureFormat, bool withAudio, const MovieOptions& options = {});

}  // namespace Ozra
