// The movie player behind IMovie: the read-ahead thread that reads the file in
// 128 KB blocks, the decoder, and the frame scheduling against the movie's
// clock, run on the game thread or on a movie thread of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/movie/movie.h"
#include "engine/movie/movie_image.h"
#include "engine/movie/ogg_theora_decoder.h"
#include "engineslowlevel/corelib/common/cond.h"
#include "engineslowlevel/corelib/common/thread.h"

namespace Ozra {

class CMovie : public Thread, public IMovie, public MovieDataSource {
public:
    enum State : int { kStopped = 0, kPaused = 1, kPlaying = 2 };

    CMovie(IFile* file, const MovieOptions& options);
    ~CMovie() override;

    // Starts the read-ahead, reads the headers, makes the audio chain and the image.
    bool open(int textureFormat, bool withAudio);

    void play(bool threaded) override;
    void pause() override;
    int currentFrame() override;
    bool isPlaying() override { return state_ == kPlaying; }
    float framesPerSecond() override { return fps_; }
    MovieImage& videoFrame() override { return *video_; }
    void audioChannel(ChannelRef& out) override { out = audio_; }
    bool update() override;

    // The movie's clock in seconds: the sound's played time while it plays, else the wall clock.
    double clock();
    int decodedCount();
    int droppedCount();
    int state() const { return state_; }

    int readData(uint8_t* dst, int maxBytes) override;

protected:
    int run() override;

private:
    class CHDDLoader;

    int64_t now() const;
    bool advanceVideo(double now);
    // Uploads the decoded frame; the tag of a deferred upload (0 for a direct one).
    uint32_t showFrame(bool deferred);
    void pushAudio();

    MovieOptions options_;
    IFile* file_;
    std::unique_ptr<CHDDLoader> loader_;
    OggTheoraDecoder decoder_;
    std::unique_ptr<MovieImage> video_;

    CriticalSection lock_;  // guards the state, the frames below and clockBase_
    Cond wake_;
    std::atomic<int> state_{kPaused};
    bool threaded_ = false;
    bool threadStarted_ = false;
    int64_t clockBase_ = 0;
    // Look-ahead frame (decoding side only).
    bool haveFrame_ = false;
    double frameTime_ = 0.0;
    int frameIndex_ = 0;
    int decodedCount_ = 0;
    int droppedCount_ = 0;
    // Uploaded and waiting to be shown.
    bool framePending_ = false;
    uint32_t pendingTag_ = 0;
    double pendingTime_ = 0.0;
    int pendingIndex_ = 0;
    // On show.
    double shownClock_ = 0.0;
    double shownTime_ = 0.0;
    double shownIndex_ = 0.0;

    float fps_ = 0.0f;
    ChannelRef audio_;
};

}  // namespace Ozra
